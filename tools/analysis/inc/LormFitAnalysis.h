#ifndef LORM_FIT_ANALYSIS_H
#define LORM_FIT_ANALYSIS_H

// What a paper reports after an amplitude fit, as plain result objects that print a table
// (Print; table(format) as text, LaTeX or Markdown) and write themselves into a ROOT file
// (write, mode "update"):
//   LormCouplings       magnitudes and phases of the couplings with the fit's errors;
//   LormFractionMatrix  fit fractions and interference terms with errors and correlations,
//                       phases and relative phases;
//   LormGoodnessOfFit   chi-square on an adaptive Dalitz-plot binning, the energy test, the
//                       signed-pull map;
//   LormMultiStart      fits from random starting values and their distinct minima;
//   LormSignificance    the significance of each component from refits without it;
//   LormBinnedWave      a fitted binned wave's knots with errors, and its spline.
// LormFitAnalysis computes them; each result has a header of its own, and this one
// includes them all. Formulas and defaults: docs/analysis.md.

#include "Rtypes.h"

#include "LormCouplings.h"
#include "LormBinnedWave.h"
#include "LormFractionMatrix.h"
#include "LormGoodnessOfFit.h"
#include "LormMultiStart.h"
#include "LormSignificance.h"
#include "LormWrapPhase.h"

class LormPWAPdf;
class RooAbsData;
class RooAbsPdf;
class RooArgList;
class RooFitResult;

// The analyses themselves. Each sets the PDF's parameters to the values it needs and puts
// every value and constant flag back before it returns (the multi-start leaves the best
// fit in place).
class LormFitAnalysis {
public:
   LormFitAnalysis() = delete;

   // F_ij at the fitted values of result, over the fit-fraction sample (empty: the PDF's),
   // with errors from nSamples parameter vectors drawn from the fit's covariance matrix.
   // Floated masses and widths are drawn as well, and the pair sums recomputed for each
   // sample in that case. nSamples 0 gives central values only.
   static LormFractionMatrix fractions(LormPWAPdf &pdf, const RooFitResult &result, Int_t nSamples = 1000,
                                       UInt_t seed = 12345, const char *fracFile = "");
   // The same with errors from refits of nBoot bootstrap replicas of the data.
   static LormFractionMatrix fractionsBootstrap(LormPWAPdf &pdf, const RooAbsData &data,
                                                const RooFitResult &result, Int_t nBoot = 100, UInt_t seed = 12345,
                                                const char *fracFile = "");

   // The magnitude and phase of each resonance's coupling with its errors from result.
   static LormCouplings couplings(const LormPWAPdf &pdf, const RooFitResult &result);

   // chi2 on adaptive bins of at least minEvents expected events, the expectation from the
   // weighted phase-space sample phspFile (thirteen numbers per event) times the model;
   // with permutations > 0 also the energy test on at most energyEvents data events against
   // twice as many model events (sigma in GeV^2). Given the fit's result (status 0 needed),
   // the p-value allows for its parameters coming from the unbinned fit; given only their
   // number, it is Prob(chi2, ndf).
   static LormGoodnessOfFit goodnessOfFit(LormPWAPdf &pdf, const RooAbsData &data, const char *phspFile,
                                          Int_t floated, Int_t minEvents = 20, Int_t permutations = 0,
                                          UInt_t seed = 12345, Int_t energyEvents = 1000, Double_t sigma = 0.1);
   static LormGoodnessOfFit goodnessOfFit(LormPWAPdf &pdf, const RooAbsData &data, const char *phspFile,
                                          const RooFitResult &result, Int_t minEvents = 20, Int_t permutations = 0,
                                          UInt_t seed = 12345);

   // nStarts fits from random starting values: phases uniform in (-pi, pi], magnitudes
   // uniform in [magMin, magMax]; every other floated parameter starts at its value at the
   // call. Any RooFit PDF.
   static LormMultiStart multiStart(RooAbsPdf &pdf, RooAbsData &data, const RooArgList &magnitudes,
                                    const RooArgList &phases, Double_t magMin, Double_t magMax, Int_t nStarts,
                                    UInt_t seed = 12345);
   // The same with the floated magnitudes and phases of the amplitude PDF.
   static LormMultiStart multiStart(LormPWAPdf &pdf, RooAbsData &data, Double_t magMin, Double_t magMax,
                                    Int_t nStarts, UInt_t seed = 12345);

   // The binned wave registered under name (addBinnedWave) at the fitted values of result:
   // each knot's value with errors from the fit's covariance, and the spline between them.
   // An empty result with a message when the PDF has no such wave.
   static LormBinnedWave binnedWave(LormPWAPdf &pdf, const RooFitResult &result, const char *name);

   // For each component (titles or names, comma-separated; empty: all) a refit with its
   // magnitude at 0 and its phase and own shape parameters fixed, from the fitted values.
   static LormSignificance significance(LormPWAPdf &pdf, RooAbsData &data, const RooFitResult &result,
                                        const char *components = "");
};

#endif
