#ifndef LORM_MULTI_START_H
#define LORM_MULTI_START_H

#include <vector>

#include "Rtypes.h"
#include "TNamed.h"
#include "TObjArray.h"
#include "TString.h"

class RooFitResult;

// Fits from random starting values: every result kept, the best NLL, how many starts
// reached it (within tolerance, default 0.01), and the distinct minima. A fit that ends with
// a parameter within 1e-3 of a limit of its range found no minimum there: it is listed as
// stuck, never as a minimum, and is the best only when no other fit converged.
class LormMultiStart : public TNamed {
public:
   LormMultiStart();
   LormMultiStart(const LormMultiStart &other);
   // Copies own copies of the other's fit results.
   LormMultiStart &operator=(const LormMultiStart &other);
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
   // The table in a format: "text" (the one above), "latex" or "markdown", numbers rounded to
   // their errors; and into a file, in format or with none in the one the file's name asks
   // for (.tex, .md, else text).
   TString table(const char *format) const;
   Bool_t writeTable(const char *file, const char *format = "") const;
   Bool_t write(const char *file) const;

private:
   std::vector<std::vector<Int_t>> groups() const;
   void copyResults(const LormMultiStart &other);
   TString parameters(const RooFitResult &r) const;

   TObjArray fResults;
   Double_t fTolerance = 0.01;
   std::vector<TString> fPhases;

   ClassDefOverride(LormMultiStart, 2)
};

#endif
