#ifndef LORM_PLOTS_H
#define LORM_PLOTS_H

#include <array>
#include <memory>
#include <vector>

#include "Rtypes.h"
#include "TString.h"

class TH1;
class TH1D;
class TGraph;
class RooAbsData;
class RooAbsPdf;
class RooArgList;
class RooRealVar;
class LormEventSample;
class LormPWAPdf;
class LormBinnedWave;
class RooFitResult;

// Plots of the worked analysis, drawn in ROOT's batch mode in one style and saved at the size
// of a one-column paper figure. The file type follows the name's extension; a .png file gets
// its .pdf twin and the other way round. A class of static functions, so that macros and
// PyROOT find it through the library's class map.
class LormPlots {
public:
   LormPlots() = delete;

   // A copy of model scaled so its content, under- and overflow included, equals the data's.
   // The caller owns it.
   static TH1D *normalisedModel(const TH1 &model, const TH1 &data);

   // Pull per bin, (data - model) / sqrt(model + model error squared): the Poisson spread
   // expected of the data plus the statistical error of the model histogram; for weighted
   // data (a data histogram with Sumw2) the data's own variance, the sum of the squared
   // weights, in place of the model (where the bin holds data). Bins where that variance is
   // 0 get pull 0. Binnings must agree. The caller owns the result.
   static TH1D *pulls(const TH1 &data, const TH1 &model);

   // Sum of squared pulls over the bins of a pull histogram.
   static Double_t chiSquare(const TH1 &pull);

   // Dalitz plot of the data: m^2(12) against m^2(23) over the kinematic limits of the masses
   // found in the first event, bins in round widths drawn only inside the boundary, which is
   // drawn as a line. Returns false with a message on failure.
   static Bool_t dalitzPlot(const RooAbsData &data, const char *outFile, const RooArgList *observables = nullptr);

   // Kinematic boundary of the Dalitz plot m^2(12) against m^2(23) of parent -> 1 2 3, as a
   // closed curve of about 2n points. The caller owns it.
   static TGraph *dalitzBoundary(Double_t parent, Double_t m1, Double_t m2, Double_t m3, Int_t n = 200);
   // The part of the rectangle [x1, x2] x [y1, y2] that lies inside the closed polygon
   // region (such as dalitzBoundary), as a closed polygon; null when they do not overlap.
   // The caller owns it.
   static TGraph *clipRectangle(const TGraph &region, Double_t x1, Double_t y1, Double_t x2, Double_t y2);

   // A particle name as the registrations and printed tables write it ("K*(892)+",
   // "a0(980)+", "pi+ eta") in TLatex physics notation ("K*(892)^{+}", "a_{0}(980)^{+}",
   // "#pi^{+} #eta"), as the legends of the figures show it. Names already in TLatex and
   // words that are not particle names pass unchanged.
   static TString latexName(const char *plain);

   // Projections of a two-observable fit onto each observable: data in bins of a round width
   // (about bins of them over the variable's range), the fitted density integrated over the
   // other observable, the floated parameters with their errors, and a pull panel. Axis
   // titles are the variables' titles with their units. Returns false on failure.
   static Bool_t fitProjections(RooAbsPdf &pdf, RooAbsData &data, RooRealVar &x, RooRealVar &y,
                                const char *outFile, Int_t bins = 25);

   // A fitted binned wave (addBinnedWave) against the pair's mass: its magnitude above its
   // phase, relative to the reference knot, the knots with error bars from the fit's
   // covariance and between them the spline the PDF evaluates (of real and imaginary part,
   // or of magnitude and phase, as registered). Returns false with a message on failure.
   static Bool_t binnedWave(LormPWAPdf &pdf, const RooFitResult &result, const char *name, const char *outFile);
   // The same from the wave's table (LormFitAnalysis::binnedWave).
   static Bool_t binnedWave(const LormBinnedWave &wave, const char *outFile);
};

// The three two-body mass projections of a Dalitz fit, m(12), m(23) and m(13), with the model
// split into its components: each listed resonance alone (its coupling kept, the others set
// to zero), the sum of the interference terms (the total minus the resonances alone), and
// the total. All are summed over the same weighted phase-space sample, the one the model is
// normalised with, and scaled alike so the total holds as many events as the data. With a
// background in the PDF (LormPWAPdf::setBackground) the background is a component of its
// own, (1 - f_s) B / I_B, drawn as a filled area under the signal; the resonances then
// carry f_s |A|^2 / I_A and the total is signal plus background. Weighted data (sideband-
// subtracted, sWeights) are histogrammed with their weights. Axes cover the kinematic
// range of each mass in bins of a round width.
//
//   LormMassProjections proj(pdf, "phsp.dat");
//   proj.addComponent("K*(892)+", rhoKst);   // ... every registered resonance
//   proj.fill(data);  proj.draw("projections.png");
class LormMassProjections {
public:
   static constexpr Int_t kPairs = 3; // 0: m(12), 1: m(23), 2: m(13)

   LormMassProjections(LormPWAPdf &pdf, const char *phspFile);
   ~LormMassProjections();
   LormMassProjections(const LormMassProjections &) = delete;
   LormMassProjections &operator=(const LormMassProjections &) = delete;

   // A registered resonance by its title and the magnitude of its coupling. Every registered
   // resonance must be listed: fill() refuses a list that leaves some amplitude out. A title
   // given again adds the magnitude to that component, drawn as one curve (the production
   // terms of a K-matrix); the knots of a binned wave share one magnitude, listed once.
   void addComponent(const char *title, RooRealVar &magnitude);
   // The twelve four-momentum components of the data (default p11 ... p34).
   void setObservables(const RooArgList &observables);
   void setLogScale(Bool_t logScale = kTRUE) { fLogScale = logScale; }
   // About this many bins per mass (default 35).
   void setBins(Int_t bins) { fTargetBins = bins; }

   // Fills the histograms from the data and the phase-space sample at the model's current
   // parameters, which it leaves as they were. Returns false with a message on failure.
   Bool_t fill(const RooAbsData &data);
   // One figure, the three masses one above the other, each with data, components, total,
   // chi2/ndf and pulls. Returns false with a message on failure or before fill().
   Bool_t draw(const char *outFile) const;

   Int_t components() const { return static_cast<Int_t>(fTitles.size()); }
   const char *componentTitle(Int_t k) const;
   // The histograms drawn for a pair (0, 1, 2), or null before fill(); the object owns them.
   const TH1D *data(Int_t pair) const;
   const TH1D *total(Int_t pair) const;
   const TH1D *component(Int_t pair, Int_t k) const;
   const TH1D *interference(Int_t pair) const;
   // The background of a pair, or null for a model without one (or before fill()).
   const TH1D *background(Int_t pair) const;
   const TH1D *pull(Int_t pair) const;
   // Kinematic limits of a pair's mass, from the masses of the phase-space sample.
   Double_t lowerLimit(Int_t pair) const;
   Double_t upperLimit(Int_t pair) const;
   // Sum of squared pulls of a pair, the bins with an expectation (ndf: nothing is
   // subtracted, the projection is not what was fitted), and both summed over the pairs.
   Double_t chiSquare(Int_t pair) const;
   Int_t ndf(Int_t pair) const;
   Double_t chiSquare() const;
   Int_t ndf() const;

private:
   struct Panel;
   Bool_t readSample(LormEventSample &events) const;
   Bool_t fillModel(const LormEventSample &events);
   const Panel *panel(Int_t pair) const;

   LormPWAPdf &fPdf; //!
   TString fPhspFile; //!
   std::vector<TString> fTitles; //!
   std::vector<RooRealVar *> fMagnitudes; //!
   std::vector<Int_t> fComponentOf; //! the component of each magnitude
   std::vector<TString> fObservables; //!
   std::vector<std::unique_ptr<Panel>> fPanels; //!
   Double_t fMass[3] = {0, 0, 0}, fParent = 0; //!
   Bool_t fLogScale = kFALSE; //!
   Int_t fTargetBins = 35; //!
};

#endif
