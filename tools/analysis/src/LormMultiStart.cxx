/*
 * Gathers the results of fits begun at random values and works out which of them found the same
 * minimum. add takes a result over and names it by its index; the summaries then sort the fits
 * into failed, converged at a parameter limit, and converged inside the ranges. groups uses the
 * last kind alone, while best falls back on the others when that kind is missing. Nothing derived
 * is stored, so each summary reflects the results added so far.
 */
#include "LormMultiStart.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

#include "RooFitResult.h"
#include "RooRealVar.h"
#include "TMath.h"

#include "FitValidity.h"
#include "ResultFile.h"
#include "LormWrapPhase.h"

LormMultiStart::LormMultiStart() : TNamed("multiStart", "fits from random starting values")
{
   // The collection deletes its results, so a result passed to add must not be deleted elsewhere.
   fResults.SetOwner(kTRUE);
}

// The results are cloned, not shared, because both objects own and delete theirs.
LormMultiStart::LormMultiStart(const LormMultiStart &other)
   : TNamed(other), fTolerance(other.fTolerance), fPhases(other.fPhases)
{
   fResults.SetOwner(kTRUE);
   copyResults(other);
}

LormMultiStart &LormMultiStart::operator=(const LormMultiStart &other)
{
   // Without this check a self-assignment would delete the results it is about to copy.
   if (this == &other)
      return *this;
   TNamed::operator=(other);
   fTolerance = other.fTolerance;
   fPhases = other.fPhases;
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

// Takes ownership of the result, which must not be null. The name uses the count before adding, so
// it equals the index: the first is start0.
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
   // The finite check also matters for groups, where a NaN would break the ordering std::sort
   // relies on.
   return r.status() == 0 && std::isfinite(r.minNll());
}

bool atLimit(const RooFitResult &r)
{
   return LormAnalysisSupport::atLimitList(r.floatParsFinal()).Length() > 0;
}
} // namespace

// A failed fit at a limit is not stuck; it simply counts as not converged.
Bool_t LormMultiStart::stuck(Int_t k) const
{
   return converged(*result(k)) && atLimit(*result(k));
}

// Makes up to three passes with ever weaker demands and returns the lowest fit of the first pass
// that finds one. A converged fit inside its ranges at -100 therefore wins over one at a limit at
// -105. Null is returned when there are no starts; the pointer stays owned by this object.
const RooFitResult *LormMultiStart::best() const
{
   const auto fine = [](const RooFitResult &r) { return converged(r) && !atLimit(r); };
   const std::function<bool(const RooFitResult &)> accepts[] = {fine, converged, [](const RooFitResult &) {
                                                                   return true;
                                                                }};
   for (const auto &accept : accepts) {
      const RooFitResult *b = nullptr;
      for (Int_t k = 0; k < starts(); k++) {
         const RooFitResult *r = result(k);
         if (accept(*r) && (!b || r->minNll() < b->minNll()))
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

// Sorts the converged fits that are not at a limit by -log L and cuts the list into minima, the
// deepest first, with the lowest fit at the front of each group.
std::vector<std::vector<Int_t>> LormMultiStart::groups() const
{
   std::vector<Int_t> order;
   for (Int_t k = 0; k < starts(); k++)
      if (converged(*result(k)) && !stuck(k))
         order.push_back(k);
   std::sort(order.begin(), order.end(), [&](Int_t a, Int_t b) { return result(a)->minNll() < result(b)->minNll(); });
   std::vector<std::vector<Int_t>> out;
   for (Int_t k : order) {
      // The distance is measured from the group's lowest fit, not from the previous one, so a
      // chain of small steps cannot stretch a group. With a tolerance of 0.01, fits at 0, 0.008
      // and 0.016 make two groups.
      if (out.empty() || result(k)->minNll() - result(out.back().front())->minNll() > fTolerance)
         out.emplace_back();
      out.back().push_back(k);
   }
   return out;
}

// This can be 0 although best() returns a fit, namely when that fit failed or sits at a limit.
Int_t LormMultiStart::atBest() const
{
   const auto g = groups();
   return g.empty() ? 0 : static_cast<Int_t>(g.front().size());
}

// Heights above the best fit; the first is 0, since any group at all means best() chose from the
// same fits.
std::vector<Double_t> LormMultiStart::minima() const
{
   std::vector<Double_t> out;
   const Double_t b = bestNll();
   for (const auto &g : groups())
      out.push_back(result(g.front())->minNll() - b);
   return out;
}

// Same order as minima(), so the two vectors can be read side by side.
std::vector<Int_t> LormMultiStart::minimumCounts() const
{
   std::vector<Int_t> out;
   for (const auto &g : groups())
      out.push_back(static_cast<Int_t>(g.size()));
   return out;
}

// The floated parameters of a fit, phases wrapped, each one at a limit shown as it is and marked.
TString LormMultiStart::parameters(const RooFitResult &r) const
{
   TString out;
   for (const RooAbsArg *arg : r.floatParsFinal()) {
      const auto *v = static_cast<const RooRealVar *>(arg);
      // A value at a limit is left unwrapped, because wrapping could move it away from the limit
      // it is marked for.
      const bool limit = LormAnalysisSupport::atLimit(*v);
      const bool phase = std::find(fPhases.begin(), fPhases.end(), v->GetName()) != fPhases.end();
      out += TString::Format(" %s=%.3f%s", v->GetName(), phase && !limit ? lormWrapPhase(v->getVal()) : v->getVal(),
                             limit ? "[AT LIMIT]" : "");
   }
   return out;
}

TString LormMultiStart::table() const
{
   Int_t nConverged = 0;
   std::vector<Int_t> stuckFits;
   for (Int_t k = 0; k < starts(); k++) {
      nConverged += converged(*result(k));
      if (stuck(k))
         stuckFits.push_back(k);
   }
   TString out = TString::Format("Multi-start: %d fits from random starts, %d converged (status 0)", starts(),
                                 nConverged);
   out += stuckFits.empty() ? TString("\n")
                            : TString::Format(", %d of them with a parameter at a limit\n", Int_t(stuckFits.size()));
   // Without a best fit there is no reference for the differences below, so the table ends after
   // its first line.
   if (!best())
      return out;
   out += TString::Format("  best -log(L) = %.4f, reached by %d start(s) within %.3g\n", bestNll(), atBest(),
                          fTolerance);
   out += "  distinct minima:\n  Delta(-log L)  starts  parameters at the lowest start reaching it\n";
   for (const auto &g : groups()) {
      const RooFitResult *r = result(g.front());
      out += TString::Format("  %13.4f %7d %s\n", r->minNll() - bestNll(), static_cast<Int_t>(g.size()),
                             parameters(*r).Data());
   }
   if (!stuckFits.empty()) {
      out += "  stuck at a limit of a parameter's range (no minimum there; not counted as minima):\n";
      // The difference may be negative here: a stuck fit can lie below the best one, which is
      // chosen among fits off the limits first.
      for (Int_t k : stuckFits)
         out += TString::Format("  %13.4f %7s %s\n", result(k)->minNll() - bestNll(), result(k)->GetName(),
                                parameters(*result(k)).Data());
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
