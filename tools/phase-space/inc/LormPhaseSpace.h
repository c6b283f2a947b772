#ifndef LORM_PHASE_SPACE_H
#define LORM_PHASE_SPACE_H

#include <memory>

#include "Rtypes.h"
#include "TGenPhaseSpace.h"
#include "TH2.h"
#include "TLorentzVector.h"
#include "TRandom3.h"
#include "TString.h"

// Three-body phase-space events for the Dalitz analysis, by default D+ -> K-short pi+ eta.
// Each event is three four-momenta (energy, px, py, pz) of particles 1, 2, 3 in the parent
// rest frame and the TGenPhaseSpace weight. The object owns its random generator, so a
// given seed always gives the same events whatever else uses gRandom.
//
// Besides the random events of TGenPhaseSpace, the weighted sample can be a regular grid or
// a scrambled Sobol point set over the Dalitz plot, which integrates smooth functions of
// the invariants with an error falling about as 1/N instead of 1/sqrt(N). Any weighted
// sample can carry a detector efficiency given as a map over m^2(12) and m^2(23).
class LormPhaseSpace {
public:
   // How the points of a weighted sample are chosen.
   enum EPoints {
      kRandom, // TGenPhaseSpace events
      kGrid,   // the midpoints of a k x k grid over the unit square mapped onto the Dalitz plot
      kSobol   // an Owen-scrambled Sobol set mapped the same way; its scrambling comes from the seed
   };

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

   // The event at the point (u, v) of the open unit square, mapped onto the inside of the
   // Dalitz plot: m^2(12) = lo + (hi - lo) (1 - cos(pi u)) / 2 and m^2(23) linear in v between
   // its limits at that m^2(12). Particle 1 moves along +z and particle 2 in the xz-plane
   // with px >= 0; the amplitudes are Lorentz scalars, so the orientation is immaterial.
   // Returns the weight: the Jacobian of the map times the efficiency, in the scale of the
   // TGenPhaseSpace weight, so that its mean over the square equals the mean weight of
   // random events. The cosine makes the weight vanish smoothly at both ends of m^2(12),
   // where the width of the plot has square-root edges, so the integrand stays smooth.
   Double_t dalitzEvent(Double_t u, Double_t v, Double_t *p1, Double_t *p2, Double_t *p3) const;
   // Area of the Dalitz plot in (m^2(12), m^2(23)), GeV^4.
   Double_t dalitzArea() const;

   // Efficiency map: a TH2 over x = m^2(12) and y = m^2(23) in GeV^2, whose bin contents
   // multiply the weight of every weighted event. The map is copied; null removes it.
   // A map whose axes do not cover the Dalitz plot of the current masses, or with a bin
   // content that is negative or not finite, is refused with a message.
   Bool_t setEfficiency(const TH2 *map);
   const TH2 *efficiencyMap() const { return fEfficiency.get(); }
   // The efficiency at (m^2(12), m^2(23)): the content of the map's bin, 1 without a map.
   Double_t efficiency(Double_t s12, Double_t s23) const;
   // Why the map cannot serve as the efficiency of the current masses; empty when it can.
   TString efficiencyProblem(const TH2 &map) const;
   // Reads the map spec = "file.root:name" (the name may include folders of the file).
   // Returns it, or null with the reason in why.
   static std::unique_ptr<TH2> readEfficiency(const char *spec, TString &why);

   // Write n events to a text file: weighted, thirteen numbers per event (three
   // four-momenta and the weight, as three lines of 4, 4 and 5 numbers), or unweighted,
   // twelve numbers per event on one line. Return the number of events written, or -1
   // with a message when the file cannot be written. With progress on, a line on the
   // standard error stream reports every tenth of the run. A grid needs a square n.
   Long64_t writeWeighted(const char *fname, Long64_t n, Bool_t progress = kFALSE, EPoints points = kRandom);
   // Side of the grid of n points, or 0 when n is not a square.
   static Long64_t gridSide(Long64_t n);
   Long64_t writeUnweighted(const char *fname, Long64_t n, Bool_t progress = kFALSE);
   // Weighted events drawn by the last writeUnweighted (its accept-reject trials).
   Long64_t lastTrials() const { return fTrials; }

private:
   // Writes n events in the weighted layout or the momenta alone, each by writeEvent(writer).
   template <class Writer>
   Long64_t writeFile(const char *fname, Long64_t n, Bool_t progress, Bool_t weighted, Writer writeEvent);
   void configure();
   Double_t efficiencyOf(const Double_t *p1, const Double_t *p2, const Double_t *p3) const;
   // One line of constant m^2(12) of the map from the unit square onto the Dalitz plot.
   struct DalitzSlice {
      Double_t s12, s23min, width, ds12du;
   };
   DalitzSlice dalitzSlice(Double_t u) const;
   Double_t weightScale() const;
   void momentaFromInvariants(Double_t s12, Double_t s23, Double_t *p1, Double_t *p2, Double_t *p3) const;

   Double_t fMass[4];
   TRandom3 fRandom;
   TGenPhaseSpace fGen;
   Long64_t fTrials = 0;
   std::unique_ptr<TH2> fEfficiency; //! copy of the efficiency map, if any

   ClassDef(LormPhaseSpace, 0)
};

#endif
