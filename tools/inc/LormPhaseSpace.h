#ifndef LORM_PHASE_SPACE_H
#define LORM_PHASE_SPACE_H

#include <memory>

#include "Rtypes.h"
#include "TGenPhaseSpace.h"
#include "TLorentzVector.h"
#include "TRandom3.h"

// Three-body phase-space events for the Dalitz analysis, by default D+ -> K-short pi+ eta.
// Each event is three four-momenta (energy, px, py, pz) of particles 1, 2, 3 in the parent
// rest frame and the TGenPhaseSpace weight. The object owns its random generator, so a
// given seed always gives the same events whatever else uses gRandom.
class LormPhaseSpace {
public:
   // Default masses, GeV.
   static constexpr Double_t kMassDplus = 1.86966;
   static constexpr Double_t kMassKshort = 0.497611;
   static constexpr Double_t kMassPion = 0.13957039;
   static constexpr Double_t kMassEta = 0.547862;

   explicit LormPhaseSpace(UInt_t seed = 4357);
   LormPhaseSpace(const LormPhaseSpace &) = delete;
   LormPhaseSpace &operator=(const LormPhaseSpace &) = delete;
   ~LormPhaseSpace();

   // Sets the parent and daughter masses. Masses that are not positive, or a parent too
   // light for the decay, are refused with a message; the previous masses are kept.
   Bool_t setMasses(Double_t parent, Double_t m1, Double_t m2, Double_t m3);
   // True when the given masses allow the decay parent -> 1 2 3.
   static Bool_t allowed(Double_t parent, Double_t m1, Double_t m2, Double_t m3);
   Double_t parentMass() const { return fMass[0]; }
   Double_t daughterMass(Int_t i) const { return (i >= 1 && i <= 3) ? fMass[i] : 0; }

   // Restarts the random sequence; seed 0 lets TRandom3 choose a unique seed.
   void setSeed(UInt_t seed);

   // One weighted event: fills the three four-momenta and returns the weight,
   // 0 < weight <= maxWeight().
   Double_t next(Double_t *p1, Double_t *p2, Double_t *p3);
   // One event of an unweighted sample (accept-reject on the weight); returns the number
   // of weighted events it took.
   Long64_t nextUnweighted(Double_t *p1, Double_t *p2, Double_t *p3);
   // Upper bound of the weight for the current masses.
   Double_t maxWeight() const { return fGen.GetWtMax(); }
   // Uniform number in (0, 1) from the generator's own sequence.
   Double_t uniform();

   // Write n events to a text file: weighted, thirteen numbers per event (three
   // four-momenta and the weight, as three lines of 4, 4 and 5 numbers), or unweighted,
   // twelve numbers per event on one line. Return the number of events written, or -1
   // with a message when the file cannot be written. With progress on, a line on the
   // standard error stream reports every tenth of the run.
   Long64_t writeWeighted(const char *fname, Long64_t n, Bool_t progress = kFALSE);
   Long64_t writeUnweighted(const char *fname, Long64_t n, Bool_t progress = kFALSE);
   // Weighted events drawn by the last writeUnweighted (its accept-reject trials).
   Long64_t lastTrials() const { return fTrials; }

private:
   template <class Writer>
   Long64_t writeFile(const char *fname, Long64_t n, Bool_t progress, Writer writeEvent);
   void configure();

   Double_t fMass[4];
   TRandom3 fRandom;
   TGenPhaseSpace fGen;
   Long64_t fTrials = 0;

   ClassDef(LormPhaseSpace, 0)
};

#endif
