#include "LormFitAnalysis.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

#include "RooFitResult.h"
#include "RooRealVar.h"
#include "TMath.h"

#include "AnalysisSupport.h"

// ---------------------------------------------------------------------------------------
// Multi-start

LormMultiStart::LormMultiStart() : TNamed("multiStart", "fits from random starting values")
{
   fResults.SetOwner(kTRUE);
}

LormMultiStart::LormMultiStart(const LormMultiStart &other) : TNamed(other), fTolerance(other.fTolerance)
{
   fResults.SetOwner(kTRUE);
   for (Int_t k = 0; k < other.starts(); k++)
      fResults.Add(new RooFitResult(*other.result(k)));
}

LormMultiStart::~LormMultiStart() = default;

void LormMultiStart::add(RooFitResult *result)
{
   result->SetName(TString::Format("start%d", starts()));
   fResults.Add(result);
}

const RooFitResult *LormMultiStart::result(Int_t k) const
{
   return static_cast<const RooFitResult *>(fResults.At(k));
}

namespace {
bool converged(const RooFitResult &r)
{
   return r.status() == 0 && std::isfinite(r.minNll());
}
} // namespace

const RooFitResult *LormMultiStart::best() const
{
   const RooFitResult *b = nullptr;
   for (bool needConverged : {true, false}) {
      for (Int_t k = 0; k < starts(); k++) {
         const RooFitResult *r = result(k);
         if ((!needConverged || converged(*r)) && (!b || r->minNll() < b->minNll()))
            b = r;
      }
      if (b)
         return b;
   }
   return nullptr;
}

Double_t LormMultiStart::bestNll() const
{
   const RooFitResult *b = best();
   return b ? b->minNll() : TMath::QuietNaN();
}

std::vector<std::vector<Int_t>> LormMultiStart::groups() const
{
   std::vector<Int_t> order;
   for (Int_t k = 0; k < starts(); k++)
      if (converged(*result(k)))
         order.push_back(k);
   std::sort(order.begin(), order.end(), [&](Int_t a, Int_t b) { return result(a)->minNll() < result(b)->minNll(); });
   std::vector<std::vector<Int_t>> out;
   for (Int_t k : order) {
      if (out.empty() || result(k)->minNll() - result(out.back().front())->minNll() > fTolerance)
         out.emplace_back();
      out.back().push_back(k);
   }
   return out;
}

Int_t LormMultiStart::atBest() const
{
   const auto g = groups();
   return g.empty() ? 0 : static_cast<Int_t>(g.front().size());
}

std::vector<Double_t> LormMultiStart::minima() const
{
   std::vector<Double_t> out;
   const Double_t b = bestNll();
   for (const auto &g : groups())
      out.push_back(result(g.front())->minNll() - b);
   return out;
}

std::vector<Int_t> LormMultiStart::minimumCounts() const
{
   std::vector<Int_t> out;
   for (const auto &g : groups())
      out.push_back(static_cast<Int_t>(g.size()));
   return out;
}

TString LormMultiStart::table() const
{
   const std::vector<Int_t> counts = minimumCounts();
   const Int_t nConverged = std::accumulate(counts.begin(), counts.end(), 0);
   TString out = TString::Format("Multi-start: %d fits from random starts, %d converged (status 0)\n", starts(),
                                 nConverged);
   if (!best())
      return out;
   out += TString::Format("  best -log(L) = %.4f, reached by %d start(s) within %.3g\n", bestNll(), atBest(),
                          fTolerance);
   out += "  distinct minima:\n  Delta(-log L)  starts  parameters at the lowest start reaching it\n";
   for (const auto &g : groups()) {
      const RooFitResult *r = result(g.front());
      TString pars;
      for (const RooAbsArg *arg : r->floatParsFinal()) {
         const auto *v = static_cast<const RooRealVar *>(arg);
         const TString name = v->GetName();
         const double value = name.BeginsWith("phi") ? lormWrapPhase(v->getVal()) : v->getVal();
         pars += TString::Format(" %s=%.3f", name.Data(), value);
      }
      out += TString::Format("  %13.4f %7d %s\n", r->minNll() - bestNll(), static_cast<Int_t>(g.size()), pars.Data());
   }
   return out;
}

void LormMultiStart::Print(Option_t *) const
{
   std::cout << table() << std::flush;
}

Bool_t LormMultiStart::write(const char *file) const
{
   return LormAnalysisSupport::writeObject(*this, file, "LormMultiStart::write");
}

// ---------------------------------------------------------------------------------------
// Significance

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
