#ifndef LORM_FIT_ANALYSIS_H
#define LORM_FIT_ANALYSIS_H

// What a paper reports after an amplitude fit, as plain result objects that print a table
// (Print) and write themselves into a ROOT file (write, mode "update"):
//   LormFractionMatrix  fit fractions and interference terms with errors and correlations,
//                       phases and relative phases;
//   LormGoodnessOfFit   chi-square on an adaptive Dalitz-plot binning, the energy test, the
//                       signed-pull map;
//   LormMultiStart      fits from random starting values and their distinct minima;
//   LormSignificance    the significance of each component from refits without it.
// LormFitAnalysis computes them. Formulas and defaults: docs/analysis.md.

#include <vector>

#include "Rtypes.h"
#include "TMatrixD.h"
#include "TMatrixDSym.h"
#include "TNamed.h"
#include "TObjArray.h"
#include "TString.h"
#include "TComplex.h"

class LormPWAPdf;
class RooAbsData;
class RooAbsPdf;
class RooArgList;
class RooFitResult;
class TH2Poly;

// Phase wrapped to (-pi, pi].
Double_t lormWrapPhase(Double_t phi);

// F_ii (fit fraction of resonance i) and F_ij, i < j (interference of i and j), with
//   F_ii = |c_i|^2 I_ii / S,  F_ij = 2 Re(c_i conj(c_j) I_ij) / S,  S = sum_ij c_i conj(c_j) I_ij,
// so that all of them add up to 1; errors and correlations from the spread over sampled
// parameter vectors.
class LormFractionMatrix : public TNamed {
public:
   LormFractionMatrix() : TNamed("fractions", "fit fractions and interference terms") {}
   // Central values from couplings and pair sums (row-major n x n), no errors.
   LormFractionMatrix(const std::vector<TString> &titles, const std::vector<TComplex> &couplings,
                      const std::vector<TComplex> &pairs);

   // F_ij of couplings c and pair sums I (row-major n x n), entries in the order of index().
   static std::vector<Double_t> fractions(const std::vector<TComplex> &c, const std::vector<TComplex> &I);
   // Position of (i, j) among the n (n + 1) / 2 entries (0,0), (0,1), ..., (0,n-1), (1,1), ...
   Int_t index(Int_t i, Int_t j) const;

   // The spread of the entries, phases and relative phases over samples of the couplings
   // (and pair sums): standard deviations about the central values and the correlations.
   void setSpread(const std::vector<std::vector<Double_t>> &fractionSamples,
                  const std::vector<std::vector<TComplex>> &couplingSamples, const char *method, UInt_t seed);

   Int_t size() const { return static_cast<Int_t>(fTitles.size()); }
   const TString &title(Int_t i) const { return fTitles[i]; }
   Double_t value(Int_t i, Int_t j) const { return fValue[index(i, j)]; }
   Double_t error(Int_t i, Int_t j) const { return fError[index(i, j)]; }
   // Correlation of F_ij and F_kl.
   Double_t correlation(Int_t i, Int_t j, Int_t k, Int_t l) const;
   Double_t sum() const;
   // Phase of the coupling, wrapped, and its error.
   Double_t phase(Int_t i) const { return fPhase[i]; }
   Double_t phaseError(Int_t i) const { return fPhaseError[i]; }
   // phi_i - phi_j wrapped, and its error (circular spread about the central value).
   Double_t relativePhase(Int_t i, Int_t j) const { return fRelPhase(i, j); }
   Double_t relativePhaseError(Int_t i, Int_t j) const { return fRelPhaseError(i, j); }
   Int_t samples() const { return fSamples; }
   const TString &method() const { return fMethod; }
   // Errors that cannot be had (the fit failed, or its covariance is unusable): every error
   // and correlation NaN, the reason printed once and kept for the table.
   void invalidateErrors(const char *reason);
   Bool_t errorsValid() const { return fErrorProblem.Length() == 0; }
   const TString &errorProblem() const { return fErrorProblem; }
   // The fitted parameters that sit at a limit of their range ("name = value, ..."), shown in the table.
   void setAtLimit(const TString &list) { fAtLimit = list; }
   const TString &atLimit() const { return fAtLimit; }

   // The table: fractions and interference terms with errors, the sum, phases and relative
   // phases; the correlations with option "c".
   void Print(Option_t *option = "") const override;
   TString table(Option_t *option = "") const;
   // Writes this object (and nothing else) under its name to the file (mode "update").
   Bool_t write(const char *file) const;

private:
   std::vector<TString> fTitles;
   std::vector<TComplex> fCouplings;
   std::vector<Double_t> fValue, fError;
   TMatrixDSym fCorrelation;
   std::vector<Double_t> fPhase, fPhaseError;
   TMatrixD fRelPhase, fRelPhaseError;
   Int_t fSamples = 0;
   UInt_t fSeed = 0;
   TString fMethod = "none";
   TString fErrorProblem, fAtLimit;

   ClassDefOverride(LormFractionMatrix, 2)
};

// chi2 = sum_b (n_b - nu_b)^2 / (nu_b + var_b) over adaptive bins of the model's expectation
// in (m^2(K_S pi), m^2(pi eta)) (var_b: the spread of nu_b from the finite phase-space
// sample); ndf = bins - 1 - floated parameters; the p-value; and, when asked, the energy test
// with its permutation p-value. Parameters from an unbinned fit take out less than one
// degree of freedom each: with the weights lambda_i of setUnbinnedFit, chi2 follows
// chi2(ndf) + sum_i lambda_i chi2(1) (Chernoff and Lehmann) and the p-value is taken from
// that. A test that cannot be made (no bins, ndf <= 0, no usable sample) is refused:
// valid() false, the reason in refusal(), the p-value NaN.
class LormGoodnessOfFit : public TNamed {
public:
   LormGoodnessOfFit() : TNamed("goodnessOfFit", "goodness of fit on the Dalitz plot") {}
   LormGoodnessOfFit(const LormGoodnessOfFit &other);
   LormGoodnessOfFit &operator=(const LormGoodnessOfFit &) = delete;
   ~LormGoodnessOfFit() override;

   // Cells of at least minEvents points: a cell is split at the median of its wider side
   // (measured in units of the whole range) while both halves keep minEvents points.
   // Returns the bins as rectangles x1, y1, x2, y2 (four numbers per bin).
   static std::vector<Double_t> adaptiveBins(const std::vector<Double_t> &x, const std::vector<Double_t> &y,
                                             Int_t minEvents, Double_t xlo, Double_t xhi, Double_t ylo,
                                             Double_t yhi);
   // The same for weighted points: split at the weighted median while both halves keep a
   // weight of at least minContent.
   static std::vector<Double_t> adaptiveBins(const std::vector<Double_t> &x, const std::vector<Double_t> &y,
                                             const std::vector<Double_t> &w, Double_t minContent, Double_t xlo,
                                             Double_t xhi, Double_t ylo, Double_t yhi);
   // Bin of a point among rectangles from adaptiveBins (lower edges inclusive), -1 if none.
   static Int_t findBin(const std::vector<Double_t> &bins, Double_t x, Double_t y);

   // From counts n_b and expectations nu_b on given bins (nu_b normalised already) and, when
   // given, the variance of each nu_b from the finite sample it was summed over.
   void setBinned(const std::vector<Double_t> &bins, const std::vector<Double_t> &counts,
                  const std::vector<Double_t> &expected, Int_t floated,
                  const std::vector<Double_t> &expectedVariance = {});
   // The weights lambda_i in [0, 1] of the floated parameters (one minus the eigenvalues of
   // N V J: V the fit's covariance, J the information per event of the bin probabilities);
   // the p-value is recomputed from them.
   void setUnbinnedFit(const std::vector<Double_t> &lambda);
   const std::vector<Double_t> &unbinnedWeights() const { return fLambda; }
   // P(chi2(ndf) + sum_i lambda_i chi2(1) >= chi2): the exact chi2(ndf) tail averaged over
   // 40000 seeded draws of the weighted terms (Prob(chi2, ndf) without weights).
   static Double_t pValueOf(Double_t chi2, Int_t ndf, const std::vector<Double_t> &lambda);
   // No test: the reason is printed once and kept; the p-value is NaN.
   void refuse(const char *reason);
   Bool_t valid() const { return fRefusal.Length() == 0; }
   const TString &refusal() const { return fRefusal; }
   // Energy test of data against a model sample: the statistic
   //   T = 1/(n(n-1)) sum_{i<j in D} psi + 1/(m(m-1)) sum_{i<j in M} psi - 1/(nm) sum_{D,M} psi,
   // psi = exp(-d^2 / (2 sigma^2)), d the distance in the plane; its p-value from
   // permutations of the pooled points (seeded).
   void setEnergyTest(const std::vector<Double_t> &dataX, const std::vector<Double_t> &dataY,
                      const std::vector<Double_t> &modelX, const std::vector<Double_t> &modelY, Double_t sigma,
                      Int_t permutations, UInt_t seed);
   static Double_t energyStatistic(const std::vector<Double_t> &x, const std::vector<Double_t> &y, Int_t nData,
                                   Double_t sigma);
   // Masses for the kinematic boundary of the pull map.
   void setMasses(Double_t parent, Double_t m1, Double_t m2, Double_t m3);

   Double_t chi2() const { return fChi2; }
   Int_t ndf() const { return fNdf; }
   Double_t pValue() const { return fPValue; }
   Int_t bins() const { return static_cast<Int_t>(fCounts.size()); }
   // The bins as rectangles x1, y1, x2, y2.
   const std::vector<Double_t> &binEdges() const { return fBins; }
   Int_t floated() const { return fFloated; }
   Double_t count(Int_t b) const { return fCounts[b]; }
   Double_t expected(Int_t b) const { return fExpected[b]; }
   // (n_b - nu_b) / sqrt(nu_b + var_b).
   Double_t pull(Int_t b) const;
   Bool_t hasEnergyTest() const { return fPermutations > 0; }
   Double_t energyT() const { return fEnergyT; }
   Double_t energyPValue() const { return fEnergyP; }
   Int_t permutations() const { return fPermutations; }

   // The bins with the pulls as contents; the caller owns it.
   TH2Poly *pullHistogram(const char *name = "lormPulls") const;
   // The signed-pull map with the kinematic boundary, chi2/ndf and p-value on it, in the
   // tools' figure style: a .png or .pdf name writes both (one-column size). Returns false
   // with a message on failure.
   Bool_t drawPullMap(const char *outFile) const;

   void Print(Option_t *option = "") const override;
   TString table() const;
   // Writes this object and the pull histogram (name + "_pulls") into the file.
   Bool_t write(const char *file) const;

private:
   std::vector<Double_t> fBins, fCounts, fExpected, fVariance, fLambda;
   TString fRefusal;
   Double_t fChi2 = 0, fPValue = 0;
   Int_t fNdf = 0, fFloated = 0, fEmptyModelBins = 0;
   Double_t fEnergyT = 0, fEnergyP = -1, fSigma = 0;
   Int_t fPermutations = 0, fEnergyData = 0, fEnergyModel = 0;
   Double_t fMasses[4] = {0, 0, 0, 0};

   ClassDefOverride(LormGoodnessOfFit, 2)
};

// Fits from random starting values: every result kept, the best NLL, how many starts
// reached it (within tolerance, default 0.01), and the distinct minima. A fit that ends with
// a parameter within 1e-3 of a limit of its range found no minimum there: it is listed as
// stuck, never as a minimum, and is the best only when no other fit converged.
class LormMultiStart : public TNamed {
public:
   LormMultiStart();
   LormMultiStart(const LormMultiStart &other);
   LormMultiStart &operator=(const LormMultiStart &) = delete;
   ~LormMultiStart() override;

   // Takes ownership of one fit result.
   void add(RooFitResult *result);
   void setTolerance(Double_t tolerance) { fTolerance = tolerance; }
   // The parameters that are phases (printed wrapped to (-pi, pi]).
   void setPhases(const std::vector<TString> &names) { fPhases = names; }
   const std::vector<TString> &phases() const { return fPhases; }

   Int_t starts() const { return fResults.GetEntriesFast(); }
   const RooFitResult *result(Int_t k) const;
   // Converged (status 0) with a parameter at a limit.
   Bool_t stuck(Int_t k) const;
   // The start with the lowest NLL among those with status 0 and no parameter at a limit
   // (else among those with status 0; else any).
   const RooFitResult *best() const;
   Double_t bestNll() const;
   Int_t atBest() const;
   // Distinct minima: NLL values sorted upward, grouped where within the tolerance of the
   // group's lowest. For each, its NLL above the best, and how many starts reached it.
   std::vector<Double_t> minima() const;
   std::vector<Int_t> minimumCounts() const;

   void Print(Option_t *option = "") const override;
   TString table() const;
   Bool_t write(const char *file) const;

private:
   std::vector<std::vector<Int_t>> groups() const;
   TString parameters(const RooFitResult &r) const;

   TObjArray fResults;
   Double_t fTolerance = 0.01;
   std::vector<TString> fPhases;

   ClassDefOverride(LormMultiStart, 2)
};

// One row per tested component: Delta(-2 ln L) of the refit without it, the change in the
// number of floated parameters, p = Prob(chi2 = Delta, ndf) and Z = sqrt(2) erfc^-1(p).
// Wilks' theorem, which gives p, needs the parameters that go with the component to stay
// defined without it: a row whose component has floated shape parameters (mass, width) is
// marked, as is a failed refit (p and Z NaN) and a refit with a parameter at a limit. A
// failed baseline fit is refused: no rows, valid() false, the reason in refusal().
class LormSignificance : public TNamed {
public:
   LormSignificance() : TNamed("significance", "significance of each component") {}
   // floatedShape: the component's shape parameters that floated in the baseline fit
   // (comma-separated, empty if none); atLimit: the refit's parameters at a limit.
   void add(const char *component, Double_t delta, Int_t ndf, Int_t status, const char *floatedShape = "",
            const char *atLimit = "");
   void refuse(const char *reason);
   Bool_t valid() const { return fRefusal.Length() == 0; }
   const TString &refusal() const { return fRefusal; }
   // The baseline fit's parameters at a limit, flagged above the rows.
   void setBaselineAtLimit(const TString &list) { fBaselineAtLimit = list; }
   const TString &baselineAtLimit() const { return fBaselineAtLimit; }

   Int_t size() const { return static_cast<Int_t>(fComponent.size()); }
   const TString &component(Int_t k) const { return fComponent[k]; }
   Double_t delta(Int_t k) const { return fDelta[k]; }
   Int_t ndf(Int_t k) const { return fNdf[k]; }
   Double_t pValue(Int_t k) const;
   Double_t significance(Int_t k) const;
   Int_t status(Int_t k) const { return fStatus[k]; }
   // Whether Delta follows chi2(ndf) without the component: no shape parameter of it floats.
   Bool_t wilksApplies(Int_t k) const { return fShape[k].Length() == 0; }
   const TString &floatedShape(Int_t k) const { return fShape[k]; }
   const TString &atLimit(Int_t k) const { return fAtLimit[k]; }
   // Z of a p-value, two-sided convention: Z = sqrt(Delta) for one degree of freedom.
   static Double_t zOf(Double_t delta, Int_t ndf);

   void Print(Option_t *option = "") const override;
   TString table() const;
   Bool_t write(const char *file) const;

private:
   std::vector<TString> fComponent, fShape, fAtLimit;
   std::vector<Double_t> fDelta;
   std::vector<Int_t> fNdf, fStatus;
   TString fRefusal, fBaselineAtLimit;

   ClassDefOverride(LormSignificance, 2)
};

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

   // For each component (titles or names, comma-separated; empty: all) a refit with its
   // magnitude at 0 and its phase and own shape parameters fixed, from the fitted values.
   static LormSignificance significance(LormPWAPdf &pdf, RooAbsData &data, const RooFitResult &result,
                                        const char *components = "");
};

#endif
