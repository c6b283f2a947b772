#ifndef LORM_FRACTION_MATRIX_H
#define LORM_FRACTION_MATRIX_H

#include <vector>

#include "Rtypes.h"
#include "TComplex.h"
#include "TMatrixD.h"
#include "TMatrixDSym.h"
#include "TNamed.h"
#include "TString.h"

// F_ii (fit fraction of resonance i) and F_ij, i < j (interference of i and j), with
//   F_ii = |c_i|^2 I_ii / S,  F_ij = 2 Re(c_i conj(c_j) I_ij) / S,  S = sum_ij c_i conj(c_j) I_ij,
// so that all of them add up to 1; errors and correlations from the spread over sampled
// parameter vectors. With a background in the model these are fractions of the signal, and
// the background's share of the sample, 1 - f_s, is a line of its own.
class LormFractionMatrix : public TNamed {
public:
   LormFractionMatrix() : TNamed("fractions", "fit fractions and interference terms") {}
   LormFractionMatrix(const LormFractionMatrix &) = default;
   // A whole copy whatever the sizes: the matrices take the other's shape first (TMatrixD's
   // own assignment refuses a matrix of another size and leaves its target as it was).
   LormFractionMatrix &operator=(const LormFractionMatrix &other);
   ~LormFractionMatrix() override = default;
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
   // The background's share of the sample, 1 - f_s, and its error: the spread of the
   // samples about it (none given: no spread, as for a fixed purity; NaN once the errors
   // are invalid).
   void setBackground(Double_t fraction, const std::vector<Double_t> &samples = {});
   Bool_t hasBackground() const { return fHasBackground; }
   Double_t backgroundFraction() const { return fBackground; }
   Double_t backgroundError() const { return fBackgroundError; }
   // The fitted parameters that sit at a limit of their range ("name = value, ..."), shown in the table.
   void setAtLimit(const TString &list) { fAtLimit = list; }
   const TString &atLimit() const { return fAtLimit; }

   // The table: fractions and interference terms with errors, the sum, phases and relative
   // phases; the correlations with option "c". The option's first word is the format: "text"
   // (or none), "latex" or "markdown" ("latex c": LaTeX with the correlations); the LaTeX and
   // Markdown tables give numbers rounded to their errors.
   void Print(Option_t *option = "") const override;
   TString table(Option_t *option = "") const;
   // The table into a file, in the option's format, or with none in the one the file's name
   // asks for (.tex, .md, else text).
   Bool_t writeTable(const char *file, Option_t *option = "") const;
   // Writes this object (and nothing else) under its name to the file (mode "update").
   Bool_t write(const char *file) const;

private:
   TString textTable(Option_t *option) const;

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
   Bool_t fHasBackground = kFALSE;
   Double_t fBackground = 0, fBackgroundError = 0;

   ClassDefOverride(LormFractionMatrix, 3)
};

#endif
