/*
 * Gives the lineshape formulas of LormLineshapes a class interface in ROOT types. A call passes
 * its arguments to one formula, some after adding a derived one such as a square root or a breakup
 * momentum, and the structure that comes back is turned into a TComplex. The methods shown read no
 * data member, so no order of calls matters. A change to a formula belongs in LormLineshapes; only
 * argument order and derived inputs are decided here.
 */
#include "LormPropogator.h"

#include "LormLineshapes.h"

ClassImp(LormPropogator);

namespace LL = LormLineshapes;

// Constants shared by the lineshapes, exported under these names (their one definition is
// next to the formulas, in LormLineshapes.h).
double pi = LL::kPi;
// Like pi, an ordinary writable global holding a copy: assigning to it leaves the constant in
// LormLineshapes as it was.
double mpi = LL::kPionMass;

namespace {
TComplex toComplex(const LL::Cx &c)
{
   return TComplex(c.re, c.im);
}
} // namespace

// The third argument is a complex number with imaginary part 0 that does not depend on sbc: mass
// 0.8 and width 0.15 give {0.12, 0} at every sbc.
TComplex LormPropogator::propogator(Double_t mass, Double_t width, Double_t sbc) const
{
   return toComplex(LL::inverseDenominator(mass, sbc, {mass * width, 0}));
}

// Both derived arguments come from the same sa, so they describe the same point. A negative sa
// makes the square root NaN.
Double_t LormPropogator::wid(Double_t mass, Double_t sa, Double_t sb, Double_t sc, Double_t r, Int_t l) const
{
   return LL::runningWidth(mass, sb, sc, r, l, std::sqrt(sa), LL::breakupMomentumSq(sa, sb, sc));
}

Double_t LormPropogator::h(Double_t m, Double_t q) const
{
   return LL::gsH(m, q);
}

Double_t LormPropogator::dh(Double_t mass, Double_t q0) const
{
   return LL::gsDh(mass, q0);
}

Double_t LormPropogator::f(Double_t mass, Double_t sx, Double_t q0, Double_t q) const
{
   return LL::gsF(mass, sx, q0, q);
}

Double_t LormPropogator::d(Double_t mass, Double_t q0) const
{
   return LL::gsD(mass, q0);
}

// Sr also enters through its square root and the breakup momentum squared, which are worked out
// here for the formula; propagatorGS passes only the three squared masses.
TComplex LormPropogator::propagatorRBW(Double_t mass, Double_t width, Double_t Sr, Double_t Sa, Double_t Sb,
                                       Double_t r, Int_t l) const
{
   return toComplex(LL::breitWigner(mass, width, r, l, Sr, Sa, Sb, std::sqrt(Sr), LL::breakupMomentumSq(Sr, Sa, Sb)));
}

TComplex LormPropogator::propagatorGS(Double_t mass, Double_t width, Double_t Sr, Double_t Sa, Double_t Sb,
                                      Double_t r, Int_t l) const
{
   return toComplex(LL::gounarisSakurai(mass, width, r, l, Sr, Sa, Sb));
}

TComplex LormPropogator::Flatte_rhoab(Double_t sa, Double_t sb, Double_t sc) const
{
   return toComplex(LL::phaseSpaceFactor(sa, sb, sc));
}

// The arrays travel as bare pointers without a length, so the caller must supply an entry for each
// channel the formula reads.
TComplex LormPropogator::Flatte(Double_t m0, Double_t *g, Double_t sx, Double_t *Sa, Double_t *Sb) const
{
   return toComplex(LL::flatte(m0, g, sx, Sa, Sb));
}

// The couplings come last here but second in Flatte. All three arrays have the same type, so the
// compiler would accept a swapped order.
TComplex LormPropogator::propagator980(Double_t mass, Double_t sx, Double_t *sb, Double_t *sc, Double_t *g) const
{
   return Flatte(mass, g, sx, sb, sc);
}

TComplex LormPropogator::propagatorK1270(Double_t mass, Double_t sx, Double_t *Sa, Double_t *Sb, Double_t *g) const
{
   return toComplex(LL::flatte3(mass, g, sx, Sa, Sb));
}

// Two-channel Flatte with the couplings built in; width does not enter.
TComplex LormPropogator::propagatorFlatte(Double_t mass, Double_t width, Double_t sx, Double_t *Sa,
                                          Double_t *Sb) const
{
   return toComplex(LL::flatte(mass, LL::kType3Couplings, sx, Sa, Sb));
}

// This method and the three after it differ only in their index into kNamedChannels: 2, 3, 1 and 0
// in file order. Reordering that table would silently exchange their channels.
TComplex LormPropogator::FlatteK1430_0(Double_t m0, Double_t *g, Double_t sx) const
{
   return toComplex(LL::namedFlatte(LL::kNamedChannels[2], m0, g, sx));
}

TComplex LormPropogator::FlatteK1430_p(Double_t m0, Double_t *g, Double_t sx) const
{
   return toComplex(LL::namedFlatte(LL::kNamedChannels[3], m0, g, sx));
}

TComplex LormPropogator::Flattea980_p(Double_t m0, Double_t *g, Double_t sx) const
{
   return toComplex(LL::namedFlatte(LL::kNamedChannels[1], m0, g, sx));
}

TComplex LormPropogator::Flattea980_0(Double_t m0, Double_t *g, Double_t sx) const
{
   return toComplex(LL::namedFlatte(LL::kNamedChannels[0], m0, g, sx));
}

// r is accepted and not used.
TComplex LormPropogator::propagatorK1430(Double_t mass, Double_t width, Double_t a, Double_t r0, Double_t Sr,
                                         Double_t Sa, Double_t Sb, Double_t r) const
{
   return toComplex(LL::lass(mass, width, a, r0, Sr, Sa, Sb, std::sqrt(Sr), LL::breakupMomentumSq(Sr, Sa, Sb)));
}

TComplex LormPropogator::propagatorf600(Double_t mass, Double_t width, Double_t sx) const
{
   return toComplex(LL::f600(mass, width, sx));
}

TComplex LormPropogator::rho4Pi(Double_t sa) const
{
   return toComplex(LL::rho4Pi(sa));
}

TComplex LormPropogator::propagatorsigma500(Double_t sa, Double_t sb, Double_t sc) const
{
   return toComplex(LL::sigma500(sa, sb, sc));
}
