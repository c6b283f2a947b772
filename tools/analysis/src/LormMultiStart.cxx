#include "LormMultiStart.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

#include "RooFitResult.h"
#include "RooRealVar.h"
#include "TMath.h"

#include "ResultFile.h"
#include "LormWrapPhase.h"

LormMultiStart::LormMultiStart() : TNamed("multiStart", "fits from random starting values")
{
   fResults.SetOwner(kTRUE);
}

LormMultiStart::LormMultiStart(const LormMultiStart &other) : TNamed(other), fTolerance(other.fTolerance)
{
   fResults.SetOwner(kTRUE);
   copyResults(other);
}

LormMultiStart &LormMultiStart::operator=(const LormMultiStart &other)
{
   if (this == &other)
      return *this;
   TNamed::operator=(other);
   fTolerance = other.fTolerance;
   fResults.Delete();
   copyResults(other);
   return *this;
}

void LormMultiStart::copyResults(const LormMultiStart &other)
{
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
