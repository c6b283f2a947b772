#ifndef LORM_MULTI_START_H
#define LORM_MULTI_START_H

#include <vector>

#include "Rtypes.h"
#include "TNamed.h"
#include "TObjArray.h"
#include "TString.h"

class RooFitResult;

// Fits from random starting values: every result kept, the best NLL, how many starts
// reached it (within tolerance, default 0.01), and the distinct minima.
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

   Int_t starts() const { return fResults.GetEntriesFast(); }
   const RooFitResult *result(Int_t k) const;
   // The start with the lowest NLL among those with status 0 (any, if none converged).
   const RooFitResult *best() const;
   Double_t bestNll() const;
   Int_t atBest() const;
   // Distinct minima: NLL values sorted upward, grouped where within the tolerance of the
   // group's lowest. For each, its NLL above the best, and how many starts reached it.
   std::vector<Double_t> minima() const;
   std::vector<Int_t> minimumCounts() const;

   void Print(Option_t *option = "") const override;
   TString table() const;
   Bool_t write(const char *file) const;

private:
   std::vector<std::vector<Int_t>> groups() const;
   void copyResults(const LormMultiStart &other);

   TObjArray fResults;
   Double_t fTolerance = 0.01;

   ClassDefOverride(LormMultiStart, 1)
};

#endif
