#ifndef LORM_SIGNIFICANCE_H
#define LORM_SIGNIFICANCE_H

#include <vector>

#include "Rtypes.h"
#include "TNamed.h"
#include "TString.h"

// One row per tested component: Delta(-2 ln L) of the refit without it, the change in the
// number of floated parameters, p = Prob(chi2 = Delta, ndf) and Z = sqrt(2) erfc^-1(p).
class LormSignificance : public TNamed {
public:
   LormSignificance() : TNamed("significance", "significance of each component") {}
   void add(const char *component, Double_t delta, Int_t ndf, Int_t status);

   Int_t size() const { return static_cast<Int_t>(fComponent.size()); }
   const TString &component(Int_t k) const { return fComponent[k]; }
   Double_t delta(Int_t k) const { return fDelta[k]; }
   Int_t ndf(Int_t k) const { return fNdf[k]; }
   Double_t pValue(Int_t k) const;
   Double_t significance(Int_t k) const;
   Int_t status(Int_t k) const { return fStatus[k]; }
   // Z of a p-value, two-sided convention: Z = sqrt(Delta) for one degree of freedom.
   static Double_t zOf(Double_t delta, Int_t ndf);

   void Print(Option_t *option = "") const override;
   TString table() const;
   Bool_t write(const char *file) const;

private:
   std::vector<TString> fComponent;
   std::vector<Double_t> fDelta;
   std::vector<Int_t> fNdf, fStatus;

   ClassDefOverride(LormSignificance, 1)
};

#endif
