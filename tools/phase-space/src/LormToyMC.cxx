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
#include "TFile.h"
#include "TSystem.h"
#include "TTree.h"

#include "LormEventSample.h"
#include "LormPWAPdf.h"

ClassImp(LormToyMC);

LormToyMC::LormToyMC(LormPWAPdf &pdf, UInt_t seed)
   : LormToyMC(BatchModel([&pdf](Long64_t n, const Double_t *p1, const Double_t *p2, const Double_t *p3,
                                 Double_t *out) { pdf.modelValues(n, p1, p2, p3, out); }),
               seed)
{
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

} // namespace

Double_t LormToyMC::scanMaximum()
{
   Trials t;
   Double_t largest = 0;
   for (Long64_t done = 0; done < fScanEvents;) {
      const Long64_t n = std::min(kBatch, fScanEvents - done);
      drawTrials(fPhsp, fModel, n, false, t);
      for (const Double_t v : t.value)
         if (v > largest)
            largest = v;
      done += n;
   }
   fMaximum = largest * fSafety;
   if (fVerbose)
      std::cout << "LormToyMC: largest weight x model over " << fScanEvents << " phase-space events is " << largest
                << "; maximum set to " << fMaximum << " (safety factor " << fSafety << ")" << std::endl;
   return fMaximum;
}

namespace {

// The optional tree output: twelve double branches named like the PDF observables.
class TreeOutput {
public:
   TreeOutput(const char *fname, const char *treeName)
   {
      if (!fname || !fname[0])
         return;
      errno = 0;
      fFile.reset(TFile::Open(fname, "RECREATE"));
      if (!fFile || fFile->IsZombie()) {
         noteReason();
         fFile.reset();
         fFailed = true;
         return;
      }
      fTree = new TTree(treeName, "toy events: K-short, pion, eta four-momenta (E, px, py, pz)");
      const char *names[12] = {"p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34"};
      for (int i = 0; i < 12; ++i)
         fTree->Branch(names[i], &fValues[i], TString::Format("%s/D", names[i]));
   }
   bool failed() const { return fFailed; }
   // Why opening or writing failed, as the system said.
   const std::string &reason() const { return fReason; }
   void fill(const Double_t *p1, const Double_t *p2, const Double_t *p3)
   {
      if (!fTree)
         return;
      for (int k = 0; k < 4; ++k) {
         fValues[k] = p1[k];
         fValues[4 + k] = p2[k];
         fValues[8 + k] = p3[k];
      }
      if (fTree->Fill() < 0) // a basket that did not reach the file
         noteReason();
   }
   // False when the tree did not reach the file completely (a full disk, for instance).
   bool close()
   {
      if (!fFile)
         return true;
      fFile->cd();
      errno = 0;
      const bool written = fTree->Write() > 0 && !fFile->TestBit(TFile::kWriteError);
      if (!written)
         noteReason();
      fFile->Close();
      const bool closed = !fFile->TestBit(TFile::kWriteError);
      if (written && !closed)
         noteReason();
      fFile.reset();
      return written && closed;
   }

private:
   // ROOT reports the failure of a system call by a flag; errno still holds its reason.
   // The first failure is the one named.
   void noteReason()
   {
      if (fReason.empty())
         fReason = errno != 0 ? std::strerror(errno) : "ROOT reported a write error";
   }

   std::unique_ptr<TFile> fFile;
   TTree *fTree = nullptr; // belongs to fFile
   Double_t fValues[12] = {};
   bool fFailed = false;
   std::string fReason;
};

} // namespace

Long64_t LormToyMC::generate(Long64_t nEvents, const char *textFile, const char *rootFile, const char *treeName)
{
   fTrials = fAccepted = fViolations = 0;
   fLargestRatio = 0;
   if (nEvents < 0) {
      std::cout << "LormToyMC: the number of events must not be negative (got " << nEvents << ")" << std::endl;
      return -1;
   }
   std::unique_ptr<LormSampleWriter> text;
   if (textFile && textFile[0]) {
      text = std::make_unique<LormSampleWriter>(textFile, LormEventSample::kMomenta);
      if (!text->isOpen()) {
         std::cout << "LormToyMC: cannot open " << textFile << " for writing: " << text->reason() << std::endl;
         return -1;
      }
   }
   TreeOutput tree(rootFile, treeName);
   if (tree.failed()) {
      std::cout << "LormToyMC: cannot open " << rootFile << " for writing: " << tree.reason() << std::endl;
      return -1;
   }
   // Scanned afresh for every sample: the model's parameters may have changed since.
   if (!(scanMaximum() > 0)) {
      std::cout << "LormToyMC: the model is not positive anywhere in the scan; no events generated" << std::endl;
      return -1;
   }

   Trials t;
   while (fAccepted < nEvents) {
      // A trial accepts at most one event, so a batch no larger than the events still
      // missing takes no more numbers from the generator than trial-by-trial generation.
      const Long64_t n = std::min(kBatch, nEvents - fAccepted);
      drawTrials(fPhsp, fModel, n, true, t);
      for (Long64_t i = 0; i < n; ++i) {
         const Double_t ratio = t.value[i] / fMaximum;
         ++fTrials;
         if (ratio > fLargestRatio)
            fLargestRatio = ratio;
         if (ratio > 1)
            ++fViolations;
         if (!(t.uniform[i] < ratio)) // a model value that is not a number is never accepted
            continue;
         const Double_t *p1 = t.momentum(0, i), *p2 = t.momentum(1, i), *p3 = t.momentum(2, i);
         if (text && !text->write(p1, p2, p3)) {
            std::cout << "LormToyMC: writing " << textFile << " failed: " << text->reason() << std::endl;
            return -1;
         }
         tree.fill(p1, p2, p3);
         ++fAccepted;
      }
   }
   if (!tree.close()) {
      std::cout << "LormToyMC: writing " << rootFile << " failed: " << tree.reason() << std::endl;
      return -1;
   }
   if (text && !text->close()) {
      std::cout << "LormToyMC: writing " << textFile << " failed: " << text->reason() << std::endl;
      return -1;
   }

   if (fVerbose)
      std::cout << "LormToyMC: " << fAccepted << " events accepted out of " << fTrials << " trials" << std::endl;
   if (fViolations > 0)
      std::cout << "LormToyMC: WARNING " << fViolations << " of " << fTrials
                << " trials had weight x model above the maximum (largest ratio " << fLargestRatio
                << "); raise the safety factor or the scan size" << std::endl;
   return fAccepted;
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
