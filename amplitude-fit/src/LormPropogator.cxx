#include "LormPropogator.h"

#include <cmath>

ClassImp(LormPropogator);

// Constants shared by the lineshapes, exported under these names. pi is the truncated
// decimal the lineshape formulas were tuned with, not the full double-precision value.
double pi = 3.1415926;
double mpi = 0.13957;

namespace {
const TComplex I(0, 1);

// 1 / (m0^2 - s - i*Sigma): the common denominator of the Breit-Wigner and Flatte forms.
TComplex inverseDenominator(Double_t m0, Double_t sx, const TComplex &sigma)
{
   return TComplex(1, 0) / (m0 * m0 - sx - I * sigma);
}
} // namespace

TComplex LormPropogator::propogator(Double_t mass, Double_t width, Double_t sbc) const
{
   return inverseDenominator(mass, sbc, TComplex(mass * width, 0));
}

// Ratio of the mass-dependent width to the nominal width: (p/p0)^(2l+1) * mass/sqrt(Sr)
// times the squared Blatt-Weisskopf ratio.
Double_t LormPropogator::wid(Double_t mass, Double_t sa, Double_t sb, Double_t sc, Double_t r, Int_t l) const
{
   const Double_t Sr0 = mass * mass;
   const Double_t m = std::sqrt(sa);
   const Double_t q = blatt.Qabcs(sa, sb, sc);
   const Double_t q0 = blatt.Qabcs(Sr0, sb, sc);
   const Double_t t = q / q0;
   const Double_t z = q * r * r;
   const Double_t z0 = q0 * r * r;
   Double_t F = 0;
   if (l == 0)
      F = 1;
   else if (l == 1)
      F = std::sqrt((1 + z0) / (1 + z));
   else if (l == 2)
      F = std::sqrt((9 + 3 * z0 + z0 * z0) / (9 + 3 * z + z * z));
   // No running width outside l = 0, 1, 2; returned directly because at the exact
   // threshold (t = 0) a negative l would turn 0 * pow(0, l + 0.5) into NaN.
   if (F == 0)
      return 0;
   return std::pow(t, l + 0.5) * mass / m * F * F;
}

Double_t LormPropogator::h(Double_t m, Double_t q) const
{
   return 2 / pi * q / m * std::log((m + 2 * q) / (2 * mpi));
}

Double_t LormPropogator::dh(Double_t mass, Double_t q0) const
{
   return h(mass, q0) * (1 / (8 * (q0 * q0)) - 1 / (2 * (mass * mass))) + 1 / (2 * pi * (mass * mass));
}

Double_t LormPropogator::f(Double_t mass, Double_t sx, Double_t q0, Double_t q) const
{
   const Double_t m = std::sqrt(sx);
   return (mass * mass) / (q0 * q0 * q0) *
          ((q * q) * (h(m, q) - h(mass, q0)) + (mass * mass - sx) * (q0 * q0) * dh(mass, q0));
}

Double_t LormPropogator::d(Double_t mass, Double_t q0) const
{
   return 3 / pi * (mpi * mpi) / (q0 * q0) * std::log((mass + 2 * q0) / (2 * mpi)) + mass / (2 * pi * q0) -
          (mpi * mpi) * mass / (pi * (q0 * q0 * q0));
}

TComplex LormPropogator::propagatorRBW(Double_t mass, Double_t width, Double_t Sr, Double_t Sa, Double_t Sb,
                                       Double_t r, Int_t l) const
{
   const Double_t gamma = width * wid(mass, Sr, Sa, Sb, r, l);
   return inverseDenominator(mass, Sr, TComplex(mass * gamma, 0));
}

TComplex LormPropogator::propagatorGS(Double_t mass, Double_t width, Double_t Sr, Double_t Sa, Double_t Sb,
                                      Double_t r, Int_t l) const
{
   const Double_t q = std::sqrt(blatt.Qabcs(Sr, Sa, Sb));
   const Double_t q0 = std::sqrt(blatt.Qabcs(mass * mass, Sa, Sb));
   const Double_t w = wid(mass, Sr, Sa, Sb, r, l);
   const TComplex D = TComplex(mass * mass - Sr + width * f(mass, Sr, q0, q), 0) - I * (mass * width * w);
   const Double_t N = 1 + d(mass, q0) * width / mass;
   return TComplex(N, 0) / D;
}

// Two-body phase-space factor 2p/sqrt(s), continued below threshold to a positive
// imaginary value. Not floored, unlike Qabcs.
TComplex LormPropogator::Flatte_rhoab(Double_t sa, Double_t sb, Double_t sc) const
{
   const Double_t Q = (sa + sb - sc) * (sa + sb - sc) / (4 * sa) - sb;
   TComplex rho(0, 0);
   if (Q > 0)
      rho = TComplex(std::sqrt(Q / sa), 0);
   if (Q < 0)
      rho = I * std::sqrt(-Q / sa);
   rho = 2 * rho;
   return rho;
}

TComplex LormPropogator::Flatte(Double_t m0, Double_t *g, Double_t sx, Double_t *Sa, Double_t *Sb) const
{
   const TComplex rho1 = Flatte_rhoab(sx, Sa[0], Sb[0]);
   const TComplex rho2 = Flatte_rhoab(sx, Sa[1], Sb[1]);
   return inverseDenominator(m0, sx, g[0] * rho1 + g[1] * rho2);
}

TComplex LormPropogator::propagator980(Double_t mass, Double_t sx, Double_t *sb, Double_t *sc, Double_t *g) const
{
   return Flatte(mass, g, sx, sb, sc);
}

TComplex LormPropogator::propagatorK1270(Double_t mass, Double_t sx, Double_t *Sa, Double_t *Sb, Double_t *g) const
{
   const TComplex rho1 = Flatte_rhoab(sx, Sa[0], Sb[0]);
   const TComplex rho2 = Flatte_rhoab(sx, Sa[1], Sb[1]);
   const TComplex rho3 = Flatte_rhoab(sx, Sa[2], Sb[2]);
   return inverseDenominator(mass, sx, (g[0] * rho1 + g[1] * rho2) + g[2] * rho3);
}

// Two-channel Flatte with the couplings built in; width does not enter.
TComplex LormPropogator::propagatorFlatte(Double_t mass, Double_t width, Double_t sx, Double_t *Sa,
                                          Double_t *Sb) const
{
   Double_t g[2] = {0.341, 0.30417200000000005};
   return Flatte(mass, g, sx, Sa, Sb);
}

namespace {
// Daughter masses of the named Flatte wrappers (GeV).
const Double_t mKp = 0.493766;
const Double_t mK0 = 0.497611;
const Double_t mEtap = 0.95778;
const Double_t mPip = 0.13957061;
const Double_t mPi0 = 0.134977;
const Double_t mEta = 0.547862;

// Flatte over the channels (a0 b0) and (a1 b1), given by their daughter masses.
TComplex flatteOnChannels(const LormPropogator &prop, Double_t m0, Double_t *g, Double_t sx, Double_t a0,
                          Double_t b0, Double_t a1, Double_t b1)
{
   Double_t Sa[2] = {a0 * a0, a1 * a1};
   Double_t Sb[2] = {b0 * b0, b1 * b1};
   return prop.Flatte(m0, g, sx, Sa, Sb);
}
} // namespace

TComplex LormPropogator::FlatteK1430_0(Double_t m0, Double_t *g, Double_t sx) const
{
   return flatteOnChannels(*this, m0, g, sx, mKp, mPip, mK0, mEtap);
}

TComplex LormPropogator::FlatteK1430_p(Double_t m0, Double_t *g, Double_t sx) const
{
   return flatteOnChannels(*this, m0, g, sx, mKp, mPi0, mKp, mEtap);
}

TComplex LormPropogator::Flattea980_p(Double_t m0, Double_t *g, Double_t sx) const
{
   return flatteOnChannels(*this, m0, g, sx, mKp, mK0, mPip, mEta);
}

TComplex LormPropogator::Flattea980_0(Double_t m0, Double_t *g, Double_t sx) const
{
   return flatteOnChannels(*this, m0, g, sx, mKp, mKp, mPi0, mEta);
}

// LASS-type K-pi S-wave: effective-range background plus a Breit-Wigner, the latter
// rotated by the background phase. r is accepted and not used.
TComplex LormPropogator::propagatorK1430(Double_t mass, Double_t width, Double_t a, Double_t r0, Double_t Sr,
                                         Double_t Sa, Double_t Sb, Double_t r) const
{
   const Double_t qSq = blatt.Qabcs(Sr, Sa, Sb);
   const Double_t q = std::sqrt(qSq);
   const Double_t cot_delta = 1 / a / q + 0.5 * r0 * q;
   const Double_t qR = std::sqrt(blatt.Qabcs(mass * mass, Sa, Sb));
   const Double_t m = std::sqrt(Sr);
   const Double_t gamma = width * q / qR * mass / m;
   const TComplex elasticprob = TComplex(1, 0) / (cot_delta - I);
   const TComplex resprob = ((cot_delta + I) / (cot_delta - I)) * mass * gamma /
                            (TComplex(mass * mass - Sr, 0) - I * (mass * gamma));
   return (m / q) * (elasticprob + resprob);
}

TComplex LormPropogator::propagatorf600(Double_t mass, Double_t width, Double_t sx) const
{
   const Double_t factor = std::sqrt(1 - 4 * mpi * mpi / sx);
   return inverseDenominator(mass, sx, TComplex(width * factor, 0));
}

TComplex LormPropogator::rho4Pi(Double_t sa) const
{
   const Double_t temp = 1 - 16 * mpi * mpi / sa;
   const Double_t E = 1 + std::exp(9.8 - 3.5 * sa);
   if (temp > 0)
      return TComplex(std::sqrt(temp) / E, 0);
   if (temp < 0)
      return I * (std::sqrt(-temp) / E);
   return TComplex(0, 0);
}

TComplex LormPropogator::propagatorsigma500(Double_t sa, Double_t sb, Double_t sc) const
{
   const Double_t M = 0.9264;
   const Double_t mass2 = 0.85821696;
   const Double_t mpi2 = mpi * mpi;
   const Double_t f = 1.6663 * sa + 0.5843;
   const Double_t g1 = f * (sa - 0.5 * mpi2) / (mass2 - 0.5 * mpi2) * std::exp((mass2 - sa) / 1.082);
   const TComplex rho1s = Flatte_rhoab(sa, sb, sc);
   const TComplex rho1M = Flatte_rhoab(mass2, sb, sc);
   const TComplex rho2s = rho4Pi(sa);
   const TComplex rho2M = rho4Pi(mass2);
   const TComplex sigma = g1 * rho1s / rho1M + 0.0024 * rho2s / rho2M;
   return TComplex(1, 0) / (TComplex(mass2 - sa, 0) - (I * M) * sigma);
}
