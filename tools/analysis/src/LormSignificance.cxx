/*
 * Keeps, for each component of a model, the change of -2lnL when the fit is repeated without it,
 * and turns it into a p-value and a Gaussian Z. Results come in through add, or refuse records why
 * there are none. Both numbers are computed from the stored values on request, and a failed refit
 * passes through as NaN, which the table shows as dashes.
 */
#include "LormSignificance.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "TMath.h"

#include "ResultFile.h"

void LormSignificance::add(const char *component, Double_t delta, Int_t ndf, Int_t status, const char *floatedShape,
                           const char *atLimit)
{
   // The six vectors run in parallel: index k means the same component in each, so they must grow
   // together.
   fComponent.emplace_back(component);
   fDelta.push_back(delta);
   fNdf.push_back(ndf);
   fStatus.push_back(status);
   fShape.emplace_back(floatedShape);
   fAtLimit.emplace_back(atLimit);
}

void LormSignificance::refuse(const char *reason)
{
   fRefusal = reason;
   std::cout << "LormSignificance: no significance: " << reason << std::endl;
}

Double_t LormSignificance::pValue(Int_t k) const
{
   if (fStatus[k] != 0)
      return TMath::QuietNaN();
   // A negative delta counts as 0 and gives p = 1. Without the clipping, TMath::Prob would return
   // 0 for it, which reads as the strongest possible evidence.
   return fNdf[k] > 0 ? TMath::Prob(std::max(0.0, fDelta[k]), fNdf[k]) : 1;
}

Double_t LormSignificance::zOf(Double_t delta, Int_t ndf)
{
   if (ndf <= 0 || !(delta > 0))
      return 0;
   const Double_t p = TMath::Prob(delta, ndf);
   // Here p is taken as two-sided: delta = 9 gives Z = 3 for ndf = 1, but p = 0.011 and Z = 2.54
   // for ndf = 2.
   if (p > 1e-290)
      return std::sqrt(2.) * TMath::ErfcInverse(p);
   // Far in the tail p underflows: from the leading terms of both tails,
   //   ln p = (k/2 - 1) ln(delta/2) - delta/2 - ln Gamma(k/2)   (chi-square, k = ndf)
   //   ln p = ln(sqrt(2/pi) / Z) - Z^2/2                         (two-sided normal),
   // solved for Z by iteration (exact sqrt(delta) for one degree of freedom).
   const Double_t lnP = (0.5 * ndf - 1) * std::log(delta / 2) - delta / 2 - TMath::LnGamma(0.5 * ndf);
   Double_t z = std::sqrt(-2 * lnP);
   // Each pass puts the last z into the slowly varying ln Z term. With Z around 36 or more, that
   // term hardly moves and the iteration settles within a few passes.
   for (int i = 0; i < 20; i++)
      z = std::sqrt(-2 * lnP + std::log(2 / TMath::Pi()) - 2 * std::log(z));
   return z;
}

Double_t LormSignificance::significance(Int_t k) const
{
   return fStatus[k] != 0 ? TMath::QuietNaN() : zOf(fDelta[k], fNdf[k]);
}

TString LormSignificance::table() const
{
   if (!valid())
      return "Significance of each component: none (" + fRefusal + ")\n";
   TString out = "Significance of each component (refit without it; p and Z by Wilks' theorem):\n";
   if (fBaselineAtLimit.Length())
      out += "  baseline fit AT A LIMIT: " + fBaselineAtLimit + "\n";
   out += TString::Format("  %-18s %14s %6s %12s %8s %7s  %s\n", "component", "Delta(-2lnL)", "ndf", "p-value", "Z",
                          "status", "notes");
   bool shapes = false;
   for (Int_t k = 0; k < size(); k++) {
      const double p = pValue(k);
      TString notes;
      const auto note = [&notes](const TString &text) { notes += (notes.Length() ? "; " : "") + text; };
      if (fStatus[k] != 0)
         note(TString::Format("REFIT FAILED (status %d): no p or Z", fStatus[k]));
      if (!wilksApplies(k)) {
         note("* Wilks does not apply: " + fShape[k] + " float");
         shapes = true;
      }
      if (fAtLimit[k].Length())
         note("refit AT A LIMIT: " + fAtLimit[k]);
      // NaN is tested first, since it would fail p > 0 and be printed as a tiny p. A p of exactly
      // 0 is underflow: delta = 1500 with ndf = 1 prints "< 1e-300", while zOf still gives Z =
      // 38.73.
      const TString pText = std::isnan(p) ? TString("--") : p > 0 ? TString::Format("%.3g", p) : TString("< 1e-300");
      // The blank in place of the star keeps the decimal points aligned.
      const TString zText = std::isnan(p) ? TString("--")
                                          : TString::Format("%.2f%s", significance(k), wilksApplies(k) ? " " : "*");
      out += TString::Format("  %-18s %14.2f %6d %12s %8s %7d", fComponent[k].Data(), fDelta[k], fNdf[k],
                             pText.Data(), zText.Data(), fStatus[k]);
      out += (notes.Length() ? "  " + notes : TString()) + "\n";
   }
   // Explains the star once below the rows, however many of them carry it.
   if (shapes)
      out += "  * Its mass and width (or couplings) do not exist once the component is removed, so Delta(-2lnL)\n"
             "    does not follow chi2(ndf) and p, Z above are not calibrated: take the significance from toys\n"
             "    generated without the component, each fitted with and without it (the fraction of toys whose\n"
             "    Delta(-2lnL) reaches the one of the data is the p-value).\n";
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
