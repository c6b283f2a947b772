/*
 * Compares a data sample with an amplitude model in the three two-body masses of a three-body
 * decay. fill() bins the data, then weights phase-space events by the model to get a total, one
 * histogram per component and, if the model has one, a background. The component shapes come from
 * switching the PDF's own magnitudes off and on, so the PDF changes during fill() and is put back
 * at its end. The model is scaled to the data in each projection, and interference, pulls and
 * chi-square follow from the scaled histograms. Components must be added before fill(), and fill()
 * must succeed before draw() or the histogram getters have anything to give.
 */
#include "LormPlots.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "RooAbsData.h"
#include "RooArgList.h"
#include "RooRealVar.h"
#include "TCanvas.h"
#include "TH1D.h"
#include "TLegend.h"
#include "TPad.h"

#include "LormEventSample.h"
#include "LormKinematics.h"
#include "LormPWAPdf.h"
#include "MomentumReader.h"
#include "LormPlotsStyle.h"

namespace style = LormPlotStyle;

namespace {

// The three pairs of the final state K-short (1), pi+ (2), eta (3), in the order of the panels.
struct PairInfo {
   const char *name, *title;
   // Indices from 0 into the particles and fMass, while the names count from 1: "m23" pairs
   // indices 1 and 2. The mass of `other` sets the upper end of the pair's range.
   Int_t a, b, other;
};
constexpr PairInfo kPairInfo[LormMassProjections::kPairs] = {{"m12", "m(K_{S}^{0}#pi^{+})", 0, 1, 2},
                                                             {"m23", "m(#pi^{+}#eta)", 1, 2, 0},
                                                             {"m13", "m(K_{S}^{0}#eta)", 0, 2, 1}};

// Sets the magnitudes to the values asked and puts the values found back when it goes.
class MagnitudeGuard {
public:
   // Both vectors are held by reference and must outlive the guard. The values saved are those the
   // magnitudes have at this moment.
   MagnitudeGuard(const std::vector<RooRealVar *> &magnitudes, const std::vector<Int_t> &componentOf)
      : fVars(magnitudes), fComponentOf(componentOf)
   {
      for (const RooRealVar *v : fVars)
         fSaved.push_back(v->getVal());
   }
   // Restoring here covers the early returns of fillModel, which leave while the magnitudes are at
   // zero.
   ~MagnitudeGuard() { setAll(); }
   MagnitudeGuard(const MagnitudeGuard &) = delete;
   MagnitudeGuard &operator=(const MagnitudeGuard &) = delete;
   // Only the magnitudes of component `keep` at their values, the others at zero (all of
   // them for keep < 0); false when a magnitude's range does not hold zero.
   Bool_t keepOnly(Int_t keep)
   {
      // The loop goes on after a failure, so each magnitude is set whatever the result.
      Bool_t ok = kTRUE;
      for (size_t k = 0; k < fVars.size(); ++k) {
         // With fComponentOf = {0, 1, 1} and keep = 1, the first magnitude becomes 0 and the other
         // two get their saved values. No index is negative, so keep = -1 zeroes them all.
         const Double_t value = fComponentOf[k] == keep ? fSaved[k] : 0.0;
         fVars[k]->setVal(value);
         // RooRealVar clips a value to the variable's range, so reading it back shows whether it
         // was taken: with a range of 0.1 to 5, asking for 0 gives 0.1 and the result is false.
         ok = ok && fVars[k]->getVal() == value;
      }
      return ok;
   }
   void setAll()
   {
      for (size_t k = 0; k < fVars.size(); ++k)
         fVars[k]->setVal(fSaved[k]);
   }

private:
   const std::vector<RooRealVar *> &fVars;
   const std::vector<Int_t> &fComponentOf;
   std::vector<Double_t> fSaved;
};

std::unique_ptr<TH1D> makeHistogram(const TString &name, const style::Binning &b, const PairInfo &pair,
                                    Bool_t weighted)
{
   auto h = std::make_unique<TH1D>(name, "", b.bins, b.lo, b.hi);
   // Detached from ROOT's current directory, which would otherwise own the histogram as well and
   // delete it along with the unique_ptr.
   h->SetDirectory(nullptr);
   // Weighted fills need the sum of squared weights for their errors; plain counts keep ROOT's
   // default of sqrt(N).
   if (weighted)
      h->Sumw2();
   h->GetXaxis()->SetTitle(style::axisTitle(pair.title, "GeV"));
   h->GetYaxis()->SetTitle(style::eventsPer(b.width, "GeV"));
   return h;
}

} // namespace

// All results for one pair. fill() initialises it by position, so a change in the order of the
// members must be made there too.
struct LormMassProjections::Panel {
   const PairInfo &pair;
   style::Binning binning;
   std::unique_ptr<TH1D> data, total, interference, pull;
   std::vector<std::unique_ptr<TH1D>> components;
   Double_t chi2 = 0;
   Int_t ndf = 0;
   std::unique_ptr<TH1D> background; // null for a model without background
};

LormMassProjections::LormMassProjections(LormPWAPdf &pdf, const char *phspFile) : fPdf(pdf), fPhspFile(phspFile)
{
   // Three particles with four momentum components each make twelve names; setObservables replaces
   // them.
   for (Int_t i = 0; i < 12; ++i)
      fObservables.push_back(LormEvents::MomentumReader::defaultName(i));
}

LormMassProjections::~LormMassProjections() = default;

// Adding titles A, B, A gives two titles, three magnitudes and the component indices 0, 1, 0. The
// variable is kept by address, so it must outlive this object, and it must be the one the PDF
// reads, since fillModel changes the model through it.
void LormMassProjections::addComponent(const char *title, RooRealVar &magnitude)
{
   // A title already listed is one more magnitude of that component (a K-matrix's terms).
   const auto it = std::find(fTitles.begin(), fTitles.end(), TString(title));
   // For a new title the search stops at the end, so the index equals the position the title is
   // about to get. It has to be taken before emplace_back, which may invalidate the iterator.
   fComponentOf.push_back(static_cast<Int_t>(it - fTitles.begin()));
   if (it == fTitles.end())
      fTitles.emplace_back(title);
   fMagnitudes.push_back(&magnitude);
}

void LormMassProjections::setObservables(const RooArgList &observables)
{
   fObservables.clear();
   for (const RooAbsArg *arg : observables)
      fObservables.emplace_back(arg->GetName());
}

Bool_t LormMassProjections::readSample(LormEventSample &events) const
{
   LormSampleRead read = LormEventSample::read(fPhspFile, LormEventSample::kWeighted);
   if (read.openError)
      std::cout << "LormMassProjections: cannot open the phase-space sample " << fPhspFile << std::endl;
   events = std::move(read.events);
   return read.usable();
}

Bool_t LormMassProjections::fill(const RooAbsData &data)
{
   // Old results go first, so after a failed fill the getters return null and draw() refuses,
   // rather than showing the previous sample.
   fPanels.clear();
   if (fTitles.empty()) {
      std::cout << "LormMassProjections: no components; add every registered resonance with addComponent" << std::endl;
      return kFALSE;
   }
   // These variables only carry the observables' names to the reader. RooArgList does not own what
   // is added this way, so `owned` keeps them alive.
   RooArgList names;
   std::vector<std::unique_ptr<RooRealVar>> owned;
   for (const TString &n : fObservables) {
      owned.push_back(std::make_unique<RooRealVar>(n, n, 0));
      names.add(*owned.back());
   }
   const LormEvents::MomentumReader reader(data, &names);
   if (!reader.error().empty()) {
      std::cout << "LormMassProjections: " << reader.error() << std::endl;
      return kFALSE;
   }
   LormEventSample events;
   if (!readSample(events))
      return kFALSE;

   // The masses come from the first phase-space event: the parent's in masses[0], then the three
   // particles'. They must be in fParent and fMass before the panels are made, because lowerLimit
   // and upperLimit read them for the binning.
   Double_t masses[4];
   LormKinematics::decayMasses(events.particle(0, 0), events.particle(1, 0), events.particle(2, 0), masses);
   fParent = masses[0];
   std::copy(masses + 1, masses + 4, fMass);

   std::vector<std::unique_ptr<Panel>> panels;
   for (Int_t i = 0; i < kPairs; ++i) {
      const PairInfo &pair = kPairInfo[i];
      auto panel = std::make_unique<Panel>(Panel{pair, style::roundBinning(lowerLimit(i), upperLimit(i), fTargetBins),
                                                 {}, {}, {}, {}, {}, 0, 0, {}});
      panel->data = makeHistogram(TString::Format("%s_data", pair.name), panel->binning, pair, data.isWeighted());
      panel->total = makeHistogram(TString::Format("%s_total", pair.name), panel->binning, pair, kTRUE);
      for (size_t k = 0; k < fTitles.size(); ++k)
         panel->components.push_back(
            makeHistogram(TString::Format("%s_component%zu", pair.name, k), panel->binning, pair, kTRUE));
      if (fPdf.hasBackground())
         panel->background = makeHistogram(TString::Format("%s_background", pair.name), panel->binning, pair, kTRUE);
      panels.push_back(std::move(panel));
   }
   Double_t p[3][4];
   for (Int_t i = 0; i < reader.entries(); ++i) {
      reader.get(i, p);
      // RooFit's weight() belongs to the entry loaded last, so it is read after reader.get(i).
      const Double_t w = data.weight();
      for (auto &panel : panels)
         panel->data->Fill(LormKinematics::invariantMass(p[panel->pair.a], p[panel->pair.b]), w);
   }
   // fillModel works on fPanels, so the panels with the data in them are handed over before the
   // call and dropped again if it fails.
   fPanels = std::move(panels);
   if (!fillModel(events)) {
      fPanels.clear();
      return kFALSE;
   }
   return kTRUE;
}

// Fills the model histograms by summing event weight times model value over the phase-space
// sample, then normalises them and derives the rest. The data histograms must be full already,
// since they fix the scale.
Bool_t LormMassProjections::fillModel(const LormEventSample &events)
{
   // calEva takes the three four-momenta as twelve numbers.
   auto value = [&](size_t i) {
      const Double_t *k = events.particle(0, i), *p = events.particle(1, i), *h = events.particle(2, i);
      return fPdf.calEva(k[0], k[1], k[2], k[3], p[0], p[1], p[2], p[3], h[0], h[1], h[2], h[3]);
   };
   MagnitudeGuard guard(fMagnitudes, fComponentOf);
   const Int_t n = components();
   // With every listed magnitude at zero nothing may remain: otherwise a registered
   // resonance is missing from the list and its share would land in the interference.
   const size_t probe = std::min<size_t>(events.size(), 200);
   // Up to 200 events are enough for the check: their sum with all magnitudes on sets the scale
   // against which the remainder is judged.
   Double_t rest = 0, total = 0;
   for (size_t i = 0; i < probe; ++i)
      total += value(i);
   if (!guard.keepOnly(-1)) {
      std::cout << "LormMassProjections: a magnitude cannot be set to zero (its range excludes 0)" << std::endl;
      return kFALSE;
   }
   for (size_t i = 0; i < probe; ++i)
      rest += value(i);
   // Written as a negated comparison so that a NaN in either sum is refused too. With total = 50,
   // a remainder above 5e-8 is an error.
   if (!(rest <= 1e-9 * total)) {
      std::cout << "LormMassProjections: the components leave out a registered resonance: with every listed "
                   "magnitude at zero the model is not zero"
                << std::endl;
      return kFALSE;
   }

   // The factor below must be found with all the magnitudes on, and the check has left them at
   // zero.
   guard.setAll();
   // With a background the signal enters as f_s |A|^2 / I_A and the background as
   // (1 - f_s) B / I_B, both from the PDF; the components share the signal's factor
   // f_s / I_A, found once at the full set of couplings.
   Double_t signalFactor = 1;
   std::vector<Double_t> background;
   if (fPdf.hasBackground()) {
      const Long64_t nEvents = static_cast<Long64_t>(events.size());
      std::vector<Double_t> signal(events.size());
      background.resize(events.size());
      fPdf.componentValues(nEvents, events.momenta(0), events.momenta(1), events.momenta(2), signal.data(),
                           background.data());
      // The ratio of signal to value is the same for each event, so the ratio of the sums gives it
      // without dividing by one event's possibly tiny value. Signals 0.2 and 0.6 with values 1 and
      // 3 give 0.8 / 4 = 0.2.
      Double_t sumSignal = 0, sumValue = 0;
      for (size_t i = 0; i < events.size(); ++i)
         sumSignal += signal[i], sumValue += value(i);
      signalFactor = sumValue > 0 ? sumSignal / sumValue : 0;
   }

   // The magnitudes change once per histogram, not once per event: the total with all of
   // them, then each component with only its own.
   auto fill = [&](auto histogramOf, auto valueOf) {
      // One pass over the sample fills the same histogram in each panel, so the costly model value
      // is computed once per event, not once per projection.
      for (size_t i = 0; i < events.size(); ++i) {
         const Double_t w = events.weight(i) * valueOf(i);
         for (auto &panel : fPanels)
            histogramOf(*panel)->Fill(
               LormKinematics::invariantMass(events.particle(panel->pair.a, i), events.particle(panel->pair.b, i)), w);
      }
   };
   // Evaluates the PDF at whatever the magnitudes are when it is called, so the same function
   // serves the total and, after keepOnly(k), component k.
   const auto signalValue = [&](size_t i) { return signalFactor * value(i); };
   fill([](Panel &panel) { return panel.total.get(); }, signalValue);
   for (Int_t k = 0; k < n; ++k) {
      // The result needs no check: keepOnly(-1) has already shown that each magnitude accepts
      // zero, and the saved values were in range.
      guard.keepOnly(k);
      fill([k](Panel &panel) { return panel.components[k].get(); }, signalValue);
   }
   guard.setAll();
   // These values were computed above, before the magnitudes were changed again, and need no new
   // evaluation.
   if (!background.empty())
      fill([](Panel &panel) { return panel.background.get(); }, [&](size_t i) { return background[i]; });

   for (auto &panel : fPanels) {
      const Int_t bins = panel->binning.bins;
      // Added before the scale is found, so that signal plus background, not the signal alone, is
      // matched to the data.
      if (panel->background)
         panel->total->Add(panel->background.get());
      // Bins 0 and bins + 1 count too, because the rounded binning can stop short of the upper
      // limit: a range of 0.97 in bins of 0.02 gives 48 bins up to 0.96, and events in the last
      // 0.01 go to the overflow.
      const Double_t model = panel->total->Integral(0, bins + 1);
      const Double_t scale = model != 0 ? panel->data->Integral(0, bins + 1) / model : 0;
      panel->total->Scale(scale);
      // Starts as the scaled total and loses the background and each component, all with the same
      // scale. A bin with total 100, background 10 and components 60 and 45 ends at -15, which is
      // destructive interference.
      panel->interference.reset(static_cast<TH1D *>(panel->total->Clone(TString::Format("%s_interference", panel->pair.name))));
      panel->interference->SetDirectory(nullptr);
      if (panel->background) {
         panel->background->Scale(scale);
         panel->interference->Add(panel->background.get(), -1);
      }
      for (auto &c : panel->components) {
         c->Scale(scale);
         panel->interference->Add(c.get(), -1);
      }
      // The unique_ptr takes over the histogram that pulls() returns.
      panel->pull.reset(LormPlots::pulls(*panel->data, *panel->total));
      panel->pull->GetYaxis()->SetTitle("pull");
      panel->chi2 = LormPlots::chiSquare(*panel->pull);
      // Counts the bins where the model's content plus its squared error is above zero, so bins
      // the phase-space sample never reached are left out. No fitted parameters are subtracted.
      panel->ndf = 0;
      for (Int_t i = 1; i <= bins; ++i)
         panel->ndf += panel->total->GetBinContent(i) + std::pow(panel->total->GetBinError(i), 2) > 0;
   }
   return kTRUE;
}

// Null for an index out of range and also before a successful fill; the getters below pass that on
// as null or 0.
const LormMassProjections::Panel *LormMassProjections::panel(Int_t pair) const
{
   return pair >= 0 && pair < static_cast<Int_t>(fPanels.size()) ? fPanels[pair].get() : nullptr;
}

// The text belongs to fTitles, so a later addComponent may invalidate the pointer.
const char *LormMassProjections::componentTitle(Int_t k) const
{
   return k >= 0 && k < components() ? fTitles[k].Data() : "";
}

const TH1D *LormMassProjections::data(Int_t pair) const
{
   const Panel *p = panel(pair);
   return p ? p->data.get() : nullptr;
}

const TH1D *LormMassProjections::total(Int_t pair) const
{
   const Panel *p = panel(pair);
   return p ? p->total.get() : nullptr;
}

const TH1D *LormMassProjections::component(Int_t pair, Int_t k) const
{
   const Panel *p = panel(pair);
   return p && k >= 0 && k < components() ? p->components[k].get() : nullptr;
}

// Null also when the model has no background, so a null here does not mean that fill() failed.
const TH1D *LormMassProjections::background(Int_t pair) const
{
   const Panel *p = panel(pair);
   return p ? p->background.get() : nullptr;
}

const TH1D *LormMassProjections::interference(Int_t pair) const
{
   const Panel *p = panel(pair);
   return p ? p->interference.get() : nullptr;
}

const TH1D *LormMassProjections::pull(Int_t pair) const
{
   const Panel *p = panel(pair);
   return p ? p->pull.get() : nullptr;
}

// The pair's threshold, the sum of its two masses. An index out of range is clamped to the nearest
// pair.
Double_t LormMassProjections::lowerLimit(Int_t pair) const
{
   const PairInfo &p = kPairInfo[std::clamp(pair, 0, kPairs - 1)];
   return fMass[p.a] + fMass[p.b];
}

// The pair is heaviest when the third particle is at rest in the parent's frame. A parent of 2
// with masses 0.5, 0.1 and 0.6 gives pair 0 the range 0.6 to 1.4.
Double_t LormMassProjections::upperLimit(Int_t pair) const
{
   return fParent - fMass[kPairInfo[std::clamp(pair, 0, kPairs - 1)].other];
}

Double_t LormMassProjections::chiSquare(Int_t pair) const
{
   const Panel *p = panel(pair);
   return p ? p->chi2 : 0;
}

Int_t LormMassProjections::ndf(Int_t pair) const
{
   const Panel *p = panel(pair);
   return p ? p->ndf : 0;
}

// The three projections show the same events, so the terms of this sum, and of the matching ndf
// sum, are not independent.
Double_t LormMassProjections::chiSquare() const
{
   Double_t sum = 0;
   for (Int_t i = 0; i < kPairs; ++i)
      sum += chiSquare(i);
   return sum;
}

Int_t LormMassProjections::ndf() const
{
   Int_t sum = 0;
   for (Int_t i = 0; i < kPairs; ++i)
      sum += ndf(i);
   return sum;
}

namespace {

// A copy for drawing, so the histograms the object hands out keep their titles and ranges.
std::unique_ptr<TH1D> drawCopy(const TH1D &h, Color_t colour, Style_t lineStyle)
{
   std::unique_ptr<TH1D> copy(static_cast<TH1D *>(h.Clone(TString(h.GetName()) + "_drawn")));
   copy->SetDirectory(nullptr);
   copy->SetLineColor(colour);
   copy->SetLineStyle(lineStyle);
   copy->SetLineWidth(2);
   copy->SetMarkerColor(colour);
   return copy;
}

} // namespace

Bool_t LormMassProjections::draw(const char *outFile) const
{
   if (fPanels.empty()) {
      std::cout << "LormMassProjections: nothing to draw; fill() first" << std::endl;
      return kFALSE;
   }
   constexpr Int_t panelHeight = 430;
   // Must stay alive until the canvas is saved, since it holds the style, paper size and batch
   // mode the output uses. Declared before the canvas, it is also destroyed after it.
   const style::Scope scope(kPairs * panelHeight);
   TCanvas canvas("lormMassProjections", "Dalitz-plot mass projections", style::kCanvasWidth, kPairs * panelHeight);
   canvas.Divide(1, kPairs, 0, 0);
   std::vector<std::unique_ptr<TH1D>> drawn; // alive until the canvas is saved
   const Double_t upperFraction = 1 - style::SplitPad::kLowerFraction;
   for (Int_t i = 0; i < kPairs; ++i) {
      const Panel &panel = *fPanels[i];
      canvas.cd(i + 1);
      // splitPad puts its two pads into the current pad, so the cd(i + 1) has to come first.
      const style::SplitPad pads = style::splitPad(panel.pair.name);
      pads.upper->cd();
      pads.upper->SetLogy(fLogScale);

      drawn.push_back(drawCopy(*panel.data, style::kDataColour, 1));
      // The reference stays good while `drawn` grows, because the vector moves the pointers and
      // not the histograms.
      TH1D &data = *drawn.back();
      style::styleAxes(*data.GetXaxis(), *data.GetYaxis(), upperFraction);
      data.GetXaxis()->SetLabelSize(0); // the pull panel carries the axis
      data.GetXaxis()->SetTitleSize(0);
      data.SetLineWidth(1);
      data.SetMarkerStyle(20);
      data.SetMarkerSize(0.6);
      // With a data maximum of 100, a total maximum of 120 and an interference minimum of -20,
      // high is max(110, 120) = 120 and low is -23. The linear axis then runs from -23 to 228, the
      // logarithmic one from 0.5 to 4800.
      Double_t low = 0, high = data.GetMaximum() + std::sqrt(data.GetMaximum());
      high = std::max(high, panel.total->GetMaximum());
      low = std::min(low, 1.15 * panel.interference->GetMinimum());
      if (fLogScale) {
         data.SetMinimum(0.5);
         data.SetMaximum(40 * high);
      } else {
         data.SetMinimum(low);
         data.SetMaximum(1.9 * high); // room for the legend
      }
      // Drawn first without SAME, the data set the axes and the range that the curves then share.
      data.Draw("E");
      TLegend *legend = style::legend(0.42, 0.64, 0.94, 0.89, 2);
      legend->AddEntry(&data, "data", "pe");
      // The background first, as a filled area: the signal's curves and the total (signal
      // plus background) lie on top of it.
      if (panel.background) {
         drawn.push_back(drawCopy(*panel.background, style::kBackgroundColour, 1));
         drawn.back()->SetFillColor(style::kBackgroundColour);
         drawn.back()->Draw("HIST SAME");
         legend->AddEntry(drawn.back().get(), "background", "f");
      }
      for (size_t k = 0; k < panel.components.size(); ++k) {
         drawn.push_back(drawCopy(*panel.components[k], style::componentColour(k), style::componentLineStyle(k)));
         drawn.back()->Draw("HIST SAME");
         legend->AddEntry(drawn.back().get(), LormPlots::latexName(fTitles[k]), "l");
      }
      // A logarithmic axis cannot show the interference where it is negative: there its
      // magnitude is drawn, and the legend says so.
      drawn.push_back(drawCopy(*panel.interference, style::kInterferenceColour, 2));
      TH1D &interference = *drawn.back();
      if (fLogScale)
         for (Int_t b = 0; b <= interference.GetNbinsX() + 1; ++b)
            interference.SetBinContent(b, std::abs(interference.GetBinContent(b)));
      interference.Draw("HIST SAME");
      legend->AddEntry(&interference, fLogScale ? "|interference|" : "interference", "l");
      drawn.push_back(drawCopy(*panel.total, style::kTotalColour, 1));
      drawn.back()->Draw("HIST SAME");
      legend->AddEntry(drawn.back().get(), "total", "l");
      // The points once more on top of the curves, as a copy of their own: one object drawn
      // twice in a pad is read back from a ROOT file as two entries of one object, which the
      // pad then deletes twice.
      drawn.push_back(std::unique_ptr<TH1D>(static_cast<TH1D *>(data.Clone(TString(data.GetName()) + "_top"))));
      drawn.back()->SetDirectory(nullptr);
      drawn.back()->Draw("E SAME");
      style::label(1 - pads.upper->GetRightMargin(), 1 - pads.upper->GetTopMargin() + 0.02,
                   TString::Format("#chi^{2}/ndf = %.1f/%d", panel.chi2, panel.ndf), 31);

      pads.lower->cd();
      // The title comes from the stored data histogram; the upper pad's copy only hides its own.
      style::drawPullPanel(*panel.pull, panel.data->GetXaxis()->GetTitle());
   }
   // Saved while `drawn` is still in scope, because the pads refer to those histograms without
   // owning them.
   return style::save(canvas, outFile);
}
