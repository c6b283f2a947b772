#ifndef LORM_SIGNIFICANCE_H
#define LORM_SIGNIFICANCE_H

#include <vector>

#include "Rtypes.h"
#include "TNamed.h"
#include "TString.h"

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
   // The table in a format: "text" (the one above), "latex" or "markdown", numbers rounded to
   // their errors; and into a file, in format or with none in the one the file's name asks
   // for (.tex, .md, else text).
   TString table(const char *format) const;
   Bool_t writeTable(const char *file, const char *format = "") const;
   Bool_t write(const char *file) const;

private:
   std::vector<TString> fComponent, fShape, fAtLimit;
   std::vector<Double_t> fDelta;
   std::vector<Int_t> fNdf, fStatus;
   TString fRefusal, fBaselineAtLimit;

   ClassDefOverride(LormSignificance, 2)
};

#endif
