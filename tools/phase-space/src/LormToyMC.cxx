#include "LormToyMC.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "RooArgList.h"
#include "RooDataSet.h"
#include "RooRealVar.h"
#include "TSystem.h"

#include "LormBackground.h"
#include "LormEventSample.h"
#include "LormKinematics.h"
#include "LormPWAPdf.h"

ClassImp(LormToyMC);

namespace {
// One of the two terms of an amplitude PDF with a background, f_s |A|^2 / I_A or
// (1 - f_s) B / I_B, per event.
void pdfTerm(const LormPWAPdf &pdf, bool signal, Long64_t n, const Double_t *p1, const Double_t *p2,
             const Double_t *p3, Double_t *out)
{
   std::vector<Double_t> other(n);
   if (signal)
      pdf.componentValues(n, p1, p2, p3, out, other.data());
   else
      pdf.componentValues(n, p1, p2, p3, other.data(), out);
}
} // namespace

LormToyMC::LormToyMC(LormPWAPdf &pdf, UInt_t seed)
   : LormToyMC(BatchModel([&pdf](Long64_t n, const Double_t *p1, const Double_t *p2, const Double_t *p3,
                                 Double_t *out) {
                  // Without a background the model is calEva itself (its scale sets the maximum).
                  if (pdf.hasBackground())
                     pdfTerm(pdf, true, n, p1, p2, p3, out);
                  else
                     pdf.modelValues(n, p1, p2, p3, out);
               }),
               seed)
{
   fPdf = &pdf;
}

LormToyMC::LormToyMC(Model model, UInt_t seed)
   : LormToyMC(BatchModel([model = std::move(model)](Long64_t n, const Double_t *p1, const Double_t *p2,
                                                      const Double_t *p3, Double_t *out) {
                  for (Long64_t e = 0; e < n; ++e)
                     out[e] = model(p1 + 4 * e, p2 + 4 * e, p3 + 4 * e);
               }),
               seed)
{
}

LormToyMC::LormToyMC(BatchModel model, UInt_t seed) : fModel(std::move(model)), fPhsp(seed) {}

void LormToyMC::setSafetyFactor(Double_t factor)
{
   if (!(factor > 0)) {
      std::cout << "LormToyMC: the safety factor must be positive; keeping " << fSafety << std::endl;
      return;
   }
   fSafety = factor;
}

void LormToyMC::setScanEvents(Long64_t n)
{
   if (n <= 0) {
      std::cout << "LormToyMC: the scan needs a positive number of events; keeping " << fScanEvents << std::endl;
      return;
   }
   fScanEvents = n;
}

namespace {

// Trials are drawn and evaluated this many at a time, so that the model is computed for many
// events at once.
constexpr Long64_t kBatch = 16384;

// A batch of trials: the momenta of each trial's event, weight x model, and the uniform number
// of its accept-reject step.
struct Trials {
   std::vector<Double_t> p[3], value, uniform;
   const Double_t *momentum(int k, Long64_t t) const { return &p[k][4 * t]; }
};

// Draws n trials from the generator in the order trial-by-trial generation takes its numbers
// (an event, then its uniform number when withUniform), then evaluates the model over them.
void drawTrials(LormPhaseSpace &phsp, const LormToyMC::BatchModel &model, Long64_t n, bool withUniform, Trials &t)
{
   for (auto &p : t.p)
      p.resize(4 * n);
   t.value.resize(n);
   t.uniform.resize(withUniform ? n : 0);
   std::vector<Double_t> weight(n);
   for (Long64_t i = 0; i < n; ++i) {
      weight[i] = phsp.next(&t.p[0][4 * i], &t.p[1][4 * i], &t.p[2][4 * i]);
      if (withUniform)
         t.uniform[i] = phsp.uniform();
   }
   model(n, t.p[0].data(), t.p[1].data(), t.p[2].data(), t.value.data());
   for (Long64_t i = 0; i < n; ++i)
      t.value[i] = weight[i] * t.value[i];
}

// What the accept-reject steps of a generation met, over all its sources.
struct Counters {
   Long64_t trials = 0, violations = 0;
   Double_t largestRatio = 0;
};

// The accepted events of one source (the signal model or the background), drawn a batch of
// trials at a time as they are asked for, in the order trial-by-trial generation gives them.
class AcceptedEvents {
public:
   AcceptedEvents(LormPhaseSpace &phsp, const LormToyMC::BatchModel &model, Double_t maximum, Counters &counters)
      : fPhsp(phsp), fModel(model), fMaximum(maximum), fCounters(counters)
   {
   }
   // The next accepted event; with none left, batches of at most `wanted` trials are drawn
   // until one is accepted. A batch no larger than the events still missing takes no more
   // numbers from the generator than trial-by-trial generation would, had this been the
   // only source.
   Long64_t next(Long64_t wanted)
   {
      while (fNext >= fAccepted.size())
         refill(wanted);
      return fAccepted[fNext++];
   }
   const Double_t *momentum(int k, Long64_t t) const { return fTrials.momentum(k, t); }

private:
   void refill(Long64_t wanted)
   {
      const Long64_t n = std::min(kBatch, wanted);
      drawTrials(fPhsp, fModel, n, true, fTrials);
      fAccepted.clear();
      fNext = 0;
      for (Long64_t i = 0; i < n; ++i) {
         const Double_t ratio = fTrials.value[i] / fMaximum;
         ++fCounters.trials;
         fCounters.largestRatio = std::max(fCounters.largestRatio, ratio);
         if (ratio > 1)
            ++fCounters.violations;
         if (fTrials.uniform[i] < ratio) // a model value that is not a number is never accepted
            fAccepted.push_back(i);
      }
   }

   LormPhaseSpace &fPhsp;
   const LormToyMC::BatchModel &fModel;
   const Double_t fMaximum;
   Counters &fCounters;
   Trials fTrials;
   std::vector<Long64_t> fAccepted;
   size_t fNext = 0;
};

} // namespace

void LormToyMC::setBackground(Density density, Double_t purity)
{
   if (!(purity >= 0 && purity <= 1)) {
      std::cout << "LormToyMC: the purity must lie in [0, 1] (got " << purity << "); background not set" << std::endl;
      return;
   }
   if (!density) {
      std::cout << "LormToyMC: no background density given; background not set" << std::endl;
      return;
   }
   // The density is a function of the Dalitz-plot point: m^2(K_S pi) and m^2(pi eta) of each event.
   fBackground = [density = std::move(density)](Long64_t n, const Double_t *p1, const Double_t *p2,
                                                const Double_t *p3, Double_t *out) {
      for (Long64_t e = 0; e < n; ++e)
         out[e] = density(LormKinematics::invariantMassSq(p1 + 4 * e, p2 + 4 * e),
                          LormKinematics::invariantMassSq(p2 + 4 * e, p3 + 4 * e));
   };
   fPurity = purity;
}

void LormToyMC::setBackground(const LormBackground &background, Double_t purity)
{
   auto copy = std::make_shared<const LormBackground>(background);
   setBackground([copy](Double_t x, Double_t y) { return copy->density(x, y); }, purity);
}

void LormToyMC::clearBackground()
{
   fBackground = nullptr;
   fPurity = 1;
}

Double_t LormToyMC::scan(const BatchModel &model, const char *what)
{
   Trials t;
   Double_t largest = 0;
   for (Long64_t done = 0; done < fScanEvents;) {
      const Long64_t n = std::min(kBatch, fScanEvents - done);
      drawTrials(fPhsp, model, n, false, t);
      for (const Double_t v : t.value)
         if (v > largest)
            largest = v;
      done += n;
   }
   const Double_t maximum = largest * fSafety;
   if (fVerbose)
      std::cout << "LormToyMC: largest weight x " << what << " over " << fScanEvents << " phase-space events is "
                << largest << "; maximum set to " << maximum << " (safety factor " << fSafety << ")" << std::endl;
   return maximum;
}

Double_t LormToyMC::scanMaximum()
{
   return fMaximum = scan(fModel, "model");
}

Long64_t LormToyMC::generate(Long64_t nEvents, const char *textFile, const char *rootFile, const char *treeName)
{
   fTrials = fAccepted = fViolations = 0;
   fLargestRatio = 0;
   fTruth.clear();
   if (nEvents < 0) {
      std::cout << "LormToyMC: the number of events must not be negative (got " << nEvents << ")" << std::endl;
      return -1;
   }
   // The two outputs, each optional: whatever the name of the first ("toy.dat", "toy.root"),
   // and the second as the tree treeName of its ROOT file.
   std::unique_ptr<LormSampleWriter> outputs[2];
   const TString names[2] = {textFile ? textFile : "",
                             rootFile && rootFile[0] ? TString::Format("%s:%s", rootFile, treeName) : TString()};
   const auto failed = [&](int o, const char *before, const char *after) {
      std::cout << "LormToyMC: " << before << (o ? rootFile : textFile) << after << ": " << outputs[o]->reason()
                << std::endl;
      return -1;
   };
   for (int o = 0; o < 2; ++o) {
      if (names[o].IsNull())
         continue;
      outputs[o] = std::make_unique<LormSampleWriter>(names[o], LormEventSample::kMomenta);
      if (!outputs[o]->isOpen())
         return failed(o, "cannot open ", " for writing");
   }
   // The background set here, else the PDF's own at its purity now.
   const bool fromPdf = !hasBackground() && fPdf && fPdf->hasBackground();
   const BatchModel pdfBackground =
      fromPdf ? BatchModel([pdf = fPdf](Long64_t n, const Double_t *p1, const Double_t *p2, const Double_t *p3,
                                        Double_t *out) { pdfTerm(*pdf, false, n, p1, p2, p3, out); })
              : BatchModel();
   const BatchModel &backgroundModel = fromPdf ? pdfBackground : fBackground;
   const bool withBackground = static_cast<bool>(backgroundModel);
   const Double_t purity = fromPdf ? fPdf->purity() : fPurity;
   if (withBackground && !(purity >= 0 && purity <= 1)) {
      std::cout << "LormToyMC: the PDF's purity is " << purity << ", outside [0, 1]; no events generated" << std::endl;
      return -1;
   }
   // Scanned afresh for every sample: the model's parameters may have changed since. A
   // source that no event can come from (purity 0 or 1) needs no maximum.
   const bool signalPossible = !withBackground || purity > 0, backgroundPossible = withBackground && purity < 1;
   if (signalPossible && !(scanMaximum() > 0)) {
      std::cout << "LormToyMC: the model is not positive anywhere in the scan; no events generated" << std::endl;
      return -1;
   }
   fBackgroundMaximum = backgroundPossible ? scan(backgroundModel, "background density") : 0;
   if (backgroundPossible && !(fBackgroundMaximum > 0)) {
      std::cout << "LormToyMC: the background density is not positive anywhere in the scan; no events generated"
                << std::endl;
      return -1;
   }

   Counters counters;
   AcceptedEvents signal(fPhsp, fModel, fMaximum, counters),
      background(fPhsp, backgroundModel, fBackgroundMaximum, counters);
   fTruth.reserve(nEvents);
   while (fAccepted < nEvents) {
      // Signal with probability purity, one uniform number an event (none without a background).
      const bool isBackground = withBackground && !(fPhsp.uniform() < purity);
      AcceptedEvents &source = isBackground ? background : signal;
      const Long64_t t = source.next(nEvents - fAccepted);
      const Double_t *p1 = source.momentum(0, t), *p2 = source.momentum(1, t), *p3 = source.momentum(2, t);
      for (int o = 0; o < 2; ++o)
         if (outputs[o] && !outputs[o]->write(p1, p2, p3))
            return failed(o, "writing ", " failed");
      fTruth.push_back(isBackground);
      ++fAccepted;
   }
   fTrials = counters.trials;
   fViolations = counters.violations;
   fLargestRatio = counters.largestRatio;
   for (int o = 0; o < 2; ++o)
      if (outputs[o] && !outputs[o]->close())
         return failed(o, "writing ", " failed");

   if (fVerbose)
      std::cout << "LormToyMC: " << fAccepted << " events accepted out of " << fTrials << " trials"
                << (withBackground ? TString::Format(", %lld of them background", backgroundEvents()) : TString())
                << std::endl;
   if (fViolations > 0)
      std::cout << "LormToyMC: WARNING " << fViolations << " of " << fTrials
                << " trials had weight x model above the maximum (largest ratio " << fLargestRatio
                << "); raise the safety factor or the scan size" << std::endl;
   return fAccepted;
}

Long64_t LormToyMC::backgroundEvents() const
{
   return std::count(fTruth.begin(), fTruth.end(), 1);
}

Bool_t LormToyMC::writeTruth(const char *file) const
{
   FILE *out = std::fopen(file, "w");
   if (!out) {
      std::cout << "LormToyMC::writeTruth: cannot open " << file << " for writing (" << std::strerror(errno) << ")"
                << std::endl;
      return kFALSE;
   }
   bool ok = true;
   for (const Char_t flag : fTruth)
      ok = ok && std::fprintf(out, "%d\n", flag) > 0;
   ok = (std::fclose(out) == 0) && ok;
   if (!ok)
      std::cout << "LormToyMC::writeTruth: writing " << file << " failed" << std::endl;
   return ok;
}

RooDataSet *LormToyMC::readData(const char *textFile, const RooArgList &observables)
{
   const TString path = textFile ? textFile : "";
   std::vector<RooRealVar *> vars;
   for (RooAbsArg *arg : observables)
      if (auto *v = dynamic_cast<RooRealVar *>(arg))
         vars.push_back(v);
   if (vars.size() != static_cast<size_t>(LormEventSample::kMomentaFields) ||
       observables.getSize() != LormEventSample::kMomentaFields) {
      std::cout << "LormToyMC::readData: the observables must be " << LormEventSample::kMomentaFields
                << " real variables (the momenta p11 ... p34), not " << observables.getSize() << std::endl;
      return nullptr;
   }
   LormSampleRead read = LormEventSample::read(path, LormEventSample::kMomenta);
   if (read.openError)
      std::cout << "LormToyMC::readData: cannot read " << path << " (" << std::strerror(read.openError) << ")"
                << std::endl;
   if (!read.usable())
      return nullptr;
   // An event outside an observable's range is no event of the dataset (as RooDataSet::read
   // has it); left out, and said.
   const LormEventSample &s = read.events;
   const RooArgSet row(observables);
   auto data = std::make_unique<RooDataSet>(gSystem->BaseName(path), path, row);
   size_t outside = 0;
   const auto component = [&](size_t e, int i) { return s.particle(i / 4, e)[i % 4]; };
   for (size_t e = 0; e < s.size(); ++e) {
      bool inside = true;
      for (int i = 0; i < LormEventSample::kMomentaFields; ++i)
         inside = inside && vars[i]->inRange(component(e, i), nullptr);
      if (!inside) { // RooRealVar::setVal refuses a value outside the range
         ++outside;
         continue;
      }
      for (int i = 0; i < LormEventSample::kMomentaFields; ++i)
         vars[i]->setVal(component(e, i));
      data->add(row);
   }
   if (outside)
      std::cout << "LormToyMC::readData: " << outside << " of the " << s.size() << " events of " << path
                << " lie outside the range of an observable and are left out" << std::endl;
   if (data->numEntries() == 0) {
      std::cout << "LormToyMC::readData: " << path << " holds no event inside the observables' ranges" << std::endl;
      return nullptr;
   }
   return data.release();
}
