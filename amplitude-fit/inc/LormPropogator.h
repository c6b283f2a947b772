/*
 * Declares functions that turn masses, widths, couplings and invariants into complex lineshape
 * values, beside real-valued helpers. A call receives its physics input as arguments and returns
 * its result by value, so calls pass nothing to each other and need no order. The one data member
 * is an angular calculator, held by value and therefore copied with the object.
 */
#ifndef LORM_PROPOGATOR_H
#define LORM_PROPOGATOR_H

#include "Rtypes.h"
#include "TComplex.h"

#include "LormAngular.h"

// Lineshape calculator: single-channel Breit-Wigner forms, Gounaris-Sakurai,
// Flatte-type coupled channels, the LASS-type K-pi S-wave and the two-pion S-wave.
// Stateless; every lineshape operation is const.
class LormPropogator {
public:
   LormPropogator() {}
   virtual ~LormPropogator() {}

   TComplex propogator(Double_t mass, Double_t width, Double_t sbc) const;
   Double_t wid(Double_t mass, Double_t sa, Double_t sb, Double_t sc, Double_t r, Int_t l) const;
   Double_t h(Double_t m, Double_t q) const;
   Double_t dh(Double_t mass, Double_t q0) const;
   Double_t f(Double_t mass, Double_t sx, Double_t q0, Double_t q) const;
   Double_t d(Double_t mass, Double_t q0) const;
   TComplex Flatte_rhoab(Double_t sa, Double_t sb, Double_t sc) const;
   TComplex propagatorRBW(Double_t mass, Double_t width, Double_t Sr, Double_t Sa, Double_t Sb, Double_t r,
                          Int_t l) const;
   TComplex propagatorGS(Double_t mass, Double_t width, Double_t Sr, Double_t Sa, Double_t Sb, Double_t r,
                         Int_t l) const;
   // Sa and Sb arrive as bare pointers that carry no length, so the caller must supply as many
   // entries as the calculation reads.
   TComplex propagatorFlatte(Double_t mass, Double_t width, Double_t sx, Double_t *Sa, Double_t *Sb) const;
   TComplex propagatorK1270(Double_t mass, Double_t sx, Double_t *Sa, Double_t *Sb, Double_t *g) const;
   TComplex propagatorK1430(Double_t mass, Double_t width, Double_t a, Double_t r0, Double_t Sr, Double_t Sa,
                            Double_t Sb, Double_t r) const;
   TComplex propagator980(Double_t mass, Double_t sx, Double_t *sb, Double_t *sc, Double_t *g) const;
   TComplex propagatorf600(Double_t mass, Double_t width, Double_t sx) const;
   TComplex propagatorsigma500(Double_t sa, Double_t sb, Double_t sc) const;
   TComplex rho4Pi(Double_t sa) const;
   TComplex Flatte(Double_t m0, Double_t *g, Double_t sx, Double_t *Sa, Double_t *Sb) const;
   TComplex FlatteK1430_0(Double_t m0, Double_t *g, Double_t sx) const;
   TComplex FlatteK1430_p(Double_t m0, Double_t *g, Double_t sx) const;
   TComplex Flattea980_p(Double_t m0, Double_t *g, Double_t sx) const;
   TComplex Flattea980_0(Double_t m0, Double_t *g, Double_t sx) const;

private:
   // Its barrier factor is 1 for l = 0 and 0 for l above 2; without a point its metric falls back
   // to the built-in Minkowski one.
   LormAngular blatt;

   // The version number is written with stored objects, so a change of the persistent members
   // needs a new one.
   ClassDef(LormPropogator, 1)
};

#endif
