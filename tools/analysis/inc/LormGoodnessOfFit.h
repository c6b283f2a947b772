#ifndef LORM_GOODNESS_OF_FIT_H
#define LORM_GOODNESS_OF_FIT_H

#include <vector>

#include "Rtypes.h"
#include "TNamed.h"
#include "TString.h"

class TH2Poly;

// chi2 = sum_b (n_b - nu_b)^2 / (sigma_b^2 + s_b^2) over adaptive bins of the model's
// expectation in (m^2(K_S pi), m^2(pi eta)): n_b the sum of the data weights in the bin,
// sigma_b^2 its variance (nu_b for unit weights, the Poisson variance of the expected count;
// the sum of the squared weights for weighted data), s_b^2 the spread of nu_b from the
// finite phase-space sample; ndf = bins - 1 - floated parameters; the p-value; and, when asked, the energy test
// with its permutation p-value. Parameters from an unbinned fit take out less than one
// degree of freedom each: with the weights lambda_i of setUnbinnedFit, chi2 follows
// chi2(ndf) + sum_i lambda_i chi2(1) (Chernoff and Lehmann) and the p-value is taken from
// that. A test that cannot be made (no bins, ndf <= 0, no usable sample) is refused:
// valid() false, the reason in refusal(), the p-value NaN.
class LormGoodnessOfFit : public TNamed {
public:
   LormGoodnessOfFit() : TNamed("goodnessOfFit", "goodness of fit on the Dalitz plot") {}
   LormGoodnessOfFit(const LormGoodnessOfFit &other);
   LormGoodnessOfFit &operator=(const LormGoodnessOfFit &other);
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
   // given, the variance of each nu_b from the finite sample it was summed over and the
   // variance sigma_b^2 of each count (weighted data: the sum of the squared weights; not
   // given: nu_b, as for unit weights).
   void setBinned(const std::vector<Double_t> &bins, const std::vector<Double_t> &counts,
                  const std::vector<Double_t> &expected, Int_t floated,
                  const std::vector<Double_t> &expectedVariance = {},
                  const std::vector<Double_t> &countVariance = {});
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
   // sigma_b^2: nu_b for unit weights, else the variance given for the count.
   Double_t countVariance(Int_t b) const { return fCountVariance.empty() ? fExpected[b] : fCountVariance[b]; }
   Bool_t weightedCounts() const { return !fCountVariance.empty(); }
   // (n_b - nu_b) / sqrt(sigma_b^2 + s_b^2).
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
   // The table in a format: "text" (the one above), "latex" or "markdown", numbers rounded to
   // their errors; and into a file, in format or with none in the one the file's name asks
   // for (.tex, .md, else text).
   TString table(const char *format) const;
   Bool_t writeTable(const char *file, const char *format = "") const;
   // Writes this object and the pull histogram (name + "_pulls") into the file.
   Bool_t write(const char *file) const;

private:
   std::vector<Double_t> fBins, fCounts, fExpected, fVariance, fLambda;
   std::vector<Double_t> fCountVariance; // empty: unit weights, sigma_b^2 = nu_b
   TString fRefusal;
   Double_t fChi2 = 0, fPValue = 0;
   Int_t fNdf = 0, fFloated = 0, fEmptyModelBins = 0;
   Double_t fEnergyT = 0, fEnergyP = -1, fSigma = 0;
   Int_t fPermutations = 0, fEnergyData = 0, fEnergyModel = 0;
   Double_t fMasses[4] = {0, 0, 0, 0};

   ClassDefOverride(LormGoodnessOfFit, 3)
};

#endif
