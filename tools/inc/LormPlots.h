#ifndef LORM_PLOTS_H
#define LORM_PLOTS_H

#include "Rtypes.h"

class TH1;
class TH1D;
class TGraph;
class RooAbsData;
class RooAbsPdf;
class RooArgList;
class RooRealVar;

// Plots of the worked analysis, drawn in ROOT's batch mode and saved as PNG files (the
// file type follows the name's extension, so .pdf or .root work as well). A class of static
// functions, so that macros and PyROOT find it through the library's class map.
class LormPlots {
public:
   LormPlots() = delete;

   // Invariant mass squared of the sum of two four-momenta (energy first), and the mass
   // itself, negative root of the magnitude when the square is negative.
   static Double_t invariantMassSq(const Double_t *a, const Double_t *b);
   static Double_t invariantMass(const Double_t *a, const Double_t *b);

   // A copy of model scaled so its content, under- and overflow included, equals the data's.
   // The caller owns it.
   static TH1D *normalisedModel(const TH1 &model, const TH1 &data);

   // Pull per bin, (data - model) / sqrt(model + model error squared): the Poisson spread
   // expected of the data plus the statistical error of the model histogram. Bins where
   // that variance is 0 get pull 0. Binnings must agree. The caller owns the result.
   static TH1D *pulls(const TH1 &data, const TH1 &model);

   // Sum of squared pulls over the bins of a pull histogram.
   static Double_t chiSquare(const TH1 &pull);

   // The three two-body mass projections of the data, each with the model from a projection
   // file (its histograms "s12", "s23", "s13", normalised to the data) and a pull panel
   // underneath. The data hold the twelve four-momentum components as the variables named
   // in observables, or p11 ... p34 when none are given. Returns the chi-square summed over
   // the three pull panels, or -1 with a message on failure.
   static Double_t massProjections(const RooAbsData &data, const char *projFile, const char *outFile,
                                   const RooArgList *observables = nullptr);

   // Dalitz plot of the data: m^2(12) against m^2(23), with the kinematic boundary of the
   // masses found in the first event. Returns false with a message on failure.
   static Bool_t dalitzPlot(const RooAbsData &data, const char *outFile, const RooArgList *observables = nullptr);

   // Kinematic boundary of the Dalitz plot m^2(12) against m^2(23) of parent -> 1 2 3, as a
   // closed curve of about 2n points. The caller owns it.
   static TGraph *dalitzBoundary(Double_t parent, Double_t m1, Double_t m2, Double_t m3, Int_t n = 200);

   // Projections of a two-observable fit onto each observable: data, the fitted density
   // integrated over the other observable, and a pull panel. Returns false on failure.
   static Bool_t fitProjections(RooAbsPdf &pdf, RooAbsData &data, RooRealVar &x, RooRealVar &y,
                                const char *outFile, Int_t bins = 25);
};

#endif
