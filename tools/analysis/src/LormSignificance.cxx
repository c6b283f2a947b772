#include "LormSignificance.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "TMath.h"

#include "ResultFile.h"

void LormSignificance::add(const char *component, Double_t delta, Int_t ndf, Int_t status)
{
   fComponent.emplace_back(component);
   fDelta.push_back(delta);
   fNdf.push_back(ndf);
   fStatus.push_back(status);
}

Double_t LormSignificance::pValue(Int_t k) const
{
   return fNdf[k] > 0 ? TMath::Prob(std::max(0.0, fDelta[k]), fNdf[k]) : 1;
}

Double_t LormSignificance::zOf(Double_t delta, Int_t ndf)
{
   if (ndf <= 0 || !(delta > 0))
      return 0;
   const Double_t p = TMath::Prob(delta, ndf);
   if (p > 1e-290)
      return std::sqrt(2.) * TMath::ErfcInverse(p);
   // Far in the tail p underflows: from the leading terms of both tails,
   //   ln p = (k/2 - 1) ln(delta/2) - delta/2 - ln Gamma(k/2)   (chi-square, k = ndf)
   //   ln p = ln(sqrt(2/pi) / Z) - Z^2/2                         (two-sided normal),
   // solved for Z by iteration (exact sqrt(delta) for one degree of freedom).
   const Double_t lnP = (0.5 * ndf - 1) * std::log(delta / 2) - delta / 2 - TMath::LnGamma(0.5 * ndf);
   Double_t z = std::sqrt(-2 * lnP);
   for (int i = 0; i < 20; i++)
      z = std::sqrt(-2 * lnP + std::log(2 / TMath::Pi()) - 2 * std::log(z));
   return z;
}

Double_t LormSignificance::significance(Int_t k) const
{
   return zOf(fDelta[k], fNdf[k]);
}

TString LormSignificance::table() const
{
   TString out = "Significance of each component (refit without it, Wilks):\n";
   out += TString::Format("  %-18s %14s %6s %12s %8s %7s\n", "component", "Delta(-2lnL)", "ndf", "p-value", "Z", "status");
   for (Int_t k = 0; k < size(); k++)
      out += TString::Format("  %-18s %14.2f %6d %12s %8.2f %7d\n", fComponent[k].Data(), fDelta[k], fNdf[k],
                             pValue(k) > 0 ? TString::Format("%.3g", pValue(k)).Data() : "< 1e-300",
                             significance(k), fStatus[k]);
   return out;
}

void LormSignificance::Print(Option_t *) const
{
   std::cout << table() << std::flush;
}

Bool_t LormSignificance::write(const char *file) const
{
   return LormAnalysisSupport::writeObject(*this, file, "LormSignificance::write");
}
