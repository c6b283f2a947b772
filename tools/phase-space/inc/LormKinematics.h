#ifndef LORM_KINEMATICS_H
#define LORM_KINEMATICS_H

#include "Rtypes.h"

// The kinematics of three-body events, four-momenta as four numbers with the energy
// first, once for the phase-space generator, the plots and the analysis. A class of static
// functions, so that macros and PyROOT find it through the library's class map.
class LormKinematics {
public:
   LormKinematics() = delete;

   // Minkowski square of a four-momentum, and its mass (0 where rounding makes the square
   // negative).
   static Double_t massSq(const Double_t *p);
   static Double_t mass(const Double_t *p);
   // Invariant mass squared of the sum of two four-momenta, and the mass itself, negative
   // root of the magnitude when the square is negative.
   static Double_t invariantMassSq(const Double_t *a, const Double_t *b);
   static Double_t invariantMass(const Double_t *a, const Double_t *b);
   // The masses of one event of parent -> 1 2 3: masses[0] of the parent (the sum of the
   // three), masses[1..3] of the particles.
   static void decayMasses(const Double_t *p1, const Double_t *p2, const Double_t *p3, Double_t masses[4]);
};

#endif
