// Lineshapes of LormPropogator: Breit-Wigner family, Gounaris-Sakurai, Flatte-type coupled
// channels, the LASS-type K-pi S-wave and the two-pion S-wave forms. Reference values
// are computed here from the physics formulas, with std::complex.

#include <cmath>
#include <complex>
#include <limits>

#include <gtest/gtest.h>

#include "KinematicReference.h"
#include "LormPropogator.h"

// Lineshape constants exported by the library under these names.
extern double pi;
extern double mpi;

using ferlan_ref::closeTo;
using ferlan_ref::cplx;
using ferlan_ref::kallenMomentumSq;

namespace {

const double kPi = 3.1415926; // the truncated value the lineshapes are defined with
const double kFullPi = 3.141592653589793;
const double kMpi = 0.13957;
const double kMK = 0.497611;
const double kMEta = 0.547862;
const cplx kI(0, 1);
const double kNaN = std::numeric_limits<double>::quiet_NaN();

double sq(double x)
{
   return x * x;
}

// Squared breakup momentum, floored at 1e-16 where it would be negative.
double flooredMomentumSq(double s, double sa, double sb)
{
   const double k2 = kallenMomentumSq(s, sa, sb);
   return k2 < 0 ? 1e-16 : k2;
}

// Gamma(s) / Gamma0 = (p/p0)^(2l+1) (m0 / sqrt s) [B'_l(p) / B'_l(p0)]^2 with the
// Blatt-Weisskopf forms B'_1 = 1/sqrt(1 + z), B'_2 = 1/sqrt(9 + 3z + z^2), z = (p r)^2;
// no running width outside l = 0, 1, 2.
double runningWidthRatio(double m0, double s, double sa, double sb, double r, int l)
{
   if (l < 0 || l > 2)
      return 0;
   const double p = std::sqrt(flooredMomentumSq(s, sa, sb)), p0 = std::sqrt(flooredMomentumSq(m0 * m0, sa, sb));
   auto bPrime = [&](double mom) {
      const double z = sq(mom * r);
      return l == 0 ? 1. : l == 1 ? 1 / std::sqrt(1 + z) : 1 / std::sqrt(9 + 3 * z + z * z);
   };
   return std::pow(p / p0, 2 * l + 1) * m0 / std::sqrt(s) * sq(bPrime(p) / bPrime(p0));
}

cplx breitWigner(double m0, double s, cplx massTimesWidth)
{
   return 1. / (m0 * m0 - s - kI * massTimesWidth);
}

// Two-body phase-space factor 2p/sqrt(s), analytically continued to +i|...| below threshold.
cplx rhoTwoBody(double s, double sa, double sb)
{
   const double k2 = kallenMomentumSq(s, sa, sb);
   return k2 >= 0 ? cplx(2 * std::sqrt(k2 / s), 0) : cplx(0, 2 * std::sqrt(-k2 / s));
}

// Gounaris-Sakurai functions of the pi-pi P-wave, with momenta k and pi passed in.
double ghH(double sqrtS, double k, double piValue)
{
   return 2 / piValue * k / sqrtS * std::log((sqrtS + 2 * k) / (2 * kMpi));
}
double ghDh(double m, double k0, double piValue)
{
   return ghH(m, k0, piValue) * (1 / (8 * k0 * k0) - 1 / (2 * m * m)) + 1 / (2 * piValue * m * m);
}
double ghD(double m, double k0, double piValue)
{
   return 3 / piValue * sq(kMpi / k0) * std::log((m + 2 * k0) / (2 * kMpi)) + m / (2 * piValue * k0) -
          sq(kMpi) * m / (piValue * k0 * k0 * k0);
}
double ghF(double m, double s, double k0, double k)
{
   return m * m / (k0 * k0 * k0) *
          (k * k * (ghH(std::sqrt(s), k, kPi) - ghH(m, k0, kPi)) + (m * m - s) * k0 * k0 * ghDh(m, k0, kPi));
}
double pionMomentum(double s)
{
   return std::sqrt(s / 4 - kMpi * kMpi);
}

cplx rhoFourPion(double s)
{
   const double t = 1 - 16 * kMpi * kMpi / s;
   const double e = 1 + std::exp(9.8 - 3.5 * s);
   return (t >= 0 ? cplx(std::sqrt(t), 0) : cplx(0, std::sqrt(-t))) / e;
}

// Resonances used throughout (GeV): mass, width, squared daughter masses, radius, spin.
struct Resonance {
   const char *name;
   double mass, width, sa, sb, r;
   int l;
};
const Resonance kKstar{"K*(892) -> K pi", 0.89166, 0.0508, sq(kMK), sq(kMpi), 3.0, 1};
const Resonance kRho{"rho(770) -> pi pi", 0.77526, 0.1491, sq(kMpi), sq(kMpi), 5.0, 1};
const Resonance kF2{"f2(1270) -> pi pi", 1.2755, 0.1867, sq(kMpi), sq(kMpi), 3.0, 2};
const Resonance kK0{"K0*(1430) -> K pi", 1.425, 0.27, sq(kMK), sq(kMpi), 1.5, 0};
const Resonance kA0{"a0(980) -> eta pi", 0.98, 0.075, sq(kMEta), sq(kMpi), 3.0, 1};
const Resonance kResonances[] = {kKstar, kRho, kF2, kK0, kA0};

bool isReal(const TComplex &c)
{
   return c.Im() == 0;
}

} // namespace

TEST(LineshapeConstants, ExportedPiAndPionMass)
{
   EXPECT_EQ(pi, 3.1415926);
   EXPECT_EQ(mpi, 0.13957);
}

TEST(LineshapeWidth, UnitAtNominalMassForSWavePWaveDWave)
{
   const LormPropogator prop;
   for (const auto &res : kResonances)
      for (int l : {0, 1, 2})
         EXPECT_DOUBLE_EQ(prop.wid(res.mass, res.mass * res.mass, res.sa, res.sb, res.r, l), 1.)
            << res.name << " l=" << l;
}

TEST(LineshapeWidth, NoRunningWidthOutsideZeroToTwo)
{
   const LormPropogator prop;
   for (const auto &res : kResonances)
      for (int l : {3, 4, -1, -2})
         for (double s : {res.mass * res.mass, 0.7 * res.mass * res.mass, 2.0, 0.03})
            EXPECT_EQ(prop.wid(res.mass, s, res.sa, res.sb, res.r, l), 0.) << res.name << " l=" << l << " s=" << s;
   // also at the exact threshold, where the momentum ratio is 0 (daughters of mass 1 and 2)
   for (int l : {3, -1})
      EXPECT_EQ(prop.wid(3.5, 9, 1, 4, 2, l), 0.) << "threshold, l=" << l;
}

TEST(LineshapeWidth, RunningWidthAwayFromNominalMass)
{
   const LormPropogator prop;
   const double sCases[] = {0.45, 0.6, 0.9, 1.3, 2.5, 4.0};
   for (const auto &res : kResonances)
      for (int l : {0, 1, 2})
         for (double s : sCases) {
            if (kallenMomentumSq(s, res.sa, res.sb) <= 0)
               continue;
            EXPECT_TRUE(closeTo(prop.wid(res.mass, s, res.sa, res.sb, res.r, l),
                                runningWidthRatio(res.mass, s, res.sa, res.sb, res.r, l), 1e-12))
               << res.name << " l=" << l << " s=" << s;
         }
   // S-wave: the plain momentum ratio times m0 / sqrt(s)
   const double s = 1.7;
   EXPECT_TRUE(closeTo(prop.wid(kK0.mass, s, kK0.sa, kK0.sb, kK0.r, 0),
                       std::sqrt(kallenMomentumSq(s, kK0.sa, kK0.sb) / kallenMomentumSq(sq(kK0.mass), kK0.sa, kK0.sb)) *
                          kK0.mass / std::sqrt(s)));
}

TEST(LineshapeWidth, ThresholdAndUnphysicalWindow)
{
   const LormPropogator prop;
   // daughters of mass 1 and 2: threshold at s = 9, window (1, 9); nominal mass above threshold
   for (int l : {0, 1, 2}) {
      EXPECT_EQ(prop.wid(3.5, 9, 1, 4, 2, l), 0.) << "threshold, l=" << l;
      for (double s : {1.5, 4.0, 8.5}) {
         const double w = prop.wid(3.5, s, 1, 4, 2, l);
         EXPECT_FALSE(std::isnan(w));
         EXPECT_TRUE(closeTo(w, runningWidthRatio(3.5, s, 1, 4, 2, l), 1e-12)) << "window s=" << s << " l=" << l;
         EXPECT_LT(w, 1e-7) << "window s=" << s << " l=" << l;
      }
   }
}

TEST(LineshapeBreitWigner, PurelyImaginaryAtNominalMass)
{
   const LormPropogator prop;
   for (const auto &res : kResonances) {
      const double s = res.mass * res.mass;
      const cplx want = kI / (res.mass * res.width);
      EXPECT_TRUE(closeTo(prop.propogator(res.mass, res.width, s), want, 1e-15)) << res.name;
      for (int l : {0, 1, 2})
         EXPECT_TRUE(closeTo(prop.propagatorRBW(res.mass, res.width, s, res.sa, res.sb, res.r, l), want, 1e-14))
            << res.name << " l=" << l;
   }
}

TEST(LineshapeBreitWigner, AwayFromNominalMass)
{
   const LormPropogator prop;
   for (const auto &res : kResonances)
      for (double x : {0.6, 0.9, 0.97, 1.02, 1.1, 1.6}) {
         const double s = sq(x * res.mass);
         EXPECT_TRUE(closeTo(prop.propogator(res.mass, res.width, s), breitWigner(res.mass, s, res.mass * res.width)))
            << res.name << " x=" << x;
         if (kallenMomentumSq(s, res.sa, res.sb) <= 0)
            continue;
         const double gamma = res.width * runningWidthRatio(res.mass, s, res.sa, res.sb, res.r, res.l);
         const TComplex got = prop.propagatorRBW(res.mass, res.width, s, res.sa, res.sb, res.r, res.l);
         EXPECT_TRUE(closeTo(got, breitWigner(res.mass, s, res.mass * gamma))) << res.name << " x=" << x;
         EXPECT_GT(got.Im(), 0) << res.name << " x=" << x;
      }
}

TEST(LineshapeBreitWigner, RealPoleWithoutRunningWidth)
{
   const LormPropogator prop;
   for (const auto &res : kResonances)
      for (int l : {3, -1})
         for (double s : {0.5, 1.0, res.mass * res.mass * 1.2}) {
            const TComplex got = prop.propagatorRBW(res.mass, res.width, s, res.sa, res.sb, res.r, l);
            EXPECT_TRUE(isReal(got)) << res.name << " l=" << l << " s=" << s;
            EXPECT_TRUE(closeTo(got.Re(), 1 / (res.mass * res.mass - s), 1e-14)) << res.name << " l=" << l;
         }
   // at threshold the running width vanishes as well
   EXPECT_TRUE(closeTo(prop.propagatorRBW(3.5, 0.3, 9, 1, 4, 2, 1), cplx(1 / (3.5 * 3.5 - 9), 0), 1e-14));
}

TEST(LineshapeBreitWigner, FiniteBelowThreshold)
{
   const LormPropogator prop;
   // K pi below threshold but above (mK - mpi)^2: the floored momentum leaves a tiny width
   for (int l : {0, 1, 2}) {
      const double s = 0.2;
      const TComplex got = prop.propagatorRBW(kKstar.mass, kKstar.width, s, kKstar.sa, kKstar.sb, kKstar.r, l);
      const double gamma = kKstar.width * runningWidthRatio(kKstar.mass, s, kKstar.sa, kKstar.sb, kKstar.r, l);
      EXPECT_TRUE(closeTo(got, breitWigner(kKstar.mass, s, kKstar.mass * gamma))) << "l=" << l;
      EXPECT_TRUE(std::isfinite(got.Re()) && std::isfinite(got.Im()));
   }
}

TEST(LineshapeGounarisSakurai, AuxiliaryFunctionsWithTruncatedPi)
{
   const LormPropogator prop;
   struct Case {
      double mass, s; // nominal mass and s (pion pair)
   };
   const Case cases[] = {{0.77526, 0.3}, {0.77526, 0.6}, {0.77526, 1.2}, {1.465, 2.5}, {0.5, 0.09}};
   for (const auto &c : cases) {
      const double k = pionMomentum(c.s), k0 = pionMomentum(c.mass * c.mass), m = std::sqrt(c.s);
      SCOPED_TRACE(testing::Message() << "mass=" << c.mass << " s=" << c.s);
      EXPECT_TRUE(closeTo(prop.h(m, k), ghH(m, k, kPi), 1e-13));
      EXPECT_TRUE(closeTo(prop.dh(c.mass, k0), ghDh(c.mass, k0, kPi), 1e-13));
      EXPECT_TRUE(closeTo(prop.d(c.mass, k0), ghD(c.mass, k0, kPi), 1e-13));
      EXPECT_TRUE(closeTo(prop.f(c.mass, c.s, k0, k), ghF(c.mass, c.s, k0, k), 1e-11));
      // with the full double-precision pi the values differ in about the eighth digit
      EXPECT_FALSE(closeTo(prop.h(m, k), ghH(m, k, kFullPi), 1e-9));
      EXPECT_FALSE(closeTo(prop.d(c.mass, k0), ghD(c.mass, k0, kFullPi), 1e-9));
      EXPECT_NEAR(prop.f(c.mass, c.mass * c.mass, k0, k0), 0., 1e-14);
   }
   // the classic normalisation constant of the rho: d(m_rho) close to 0.48
   EXPECT_NEAR(prop.d(0.7755, pionMomentum(sq(0.7755))), 0.4785, 5e-4);
}

TEST(LineshapeGounarisSakurai, DhIsTheSlopeOfHAtTheNominalMass)
{
   const LormPropogator prop;
   for (double mass : {0.77526, 1.0, 1.465}) {
      const double s0 = mass * mass, eps = 1e-5 * s0;
      auto hOfS = [&](double s) { return prop.h(std::sqrt(s), pionMomentum(s)); };
      const double slope = (hOfS(s0 + eps) - hOfS(s0 - eps)) / (2 * eps);
      EXPECT_TRUE(closeTo(prop.dh(mass, pionMomentum(s0)), slope, 1e-7)) << "mass=" << mass;
   }
}

TEST(LineshapeGounarisSakurai, PropagatorAtAndAwayFromNominalMass)
{
   const LormPropogator prop;
   for (const auto &res : {kRho, Resonance{"rho(1450)", 1.465, 0.4, sq(kMpi), sq(kMpi), 3.0, 1}}) {
      const double k0 = pionMomentum(res.mass * res.mass);
      const double numerator = 1 + ghD(res.mass, k0, kPi) * res.width / res.mass;
      EXPECT_TRUE(closeTo(prop.propagatorGS(res.mass, res.width, res.mass * res.mass, res.sa, res.sb, res.r, res.l),
                          numerator * kI / (res.mass * res.width), 1e-13))
         << res.name;
      for (double s : {0.1, 0.35, 0.55, 0.9, 1.8, 3.0}) {
         const double k = pionMomentum(s);
         const cplx denominator = res.mass * res.mass - s + res.width * ghF(res.mass, s, k0, k) -
                                  kI * res.mass * res.width * runningWidthRatio(res.mass, s, res.sa, res.sb, res.r, 1);
         EXPECT_TRUE(closeTo(prop.propagatorGS(res.mass, res.width, s, res.sa, res.sb, res.r, res.l),
                             numerator / denominator, 1e-11))
            << res.name << " s=" << s;
      }
   }
}

TEST(LineshapeFlatte, TwoBodyPhaseSpaceFactor)
{
   const LormPropogator prop;
   // massless daughters: 1 for every s (to rounding of the (s + 0 - 0)^2 / 4s step)
   for (double s : {0.01, 0.25, 0.5, 0.97, 1.0, 2.0, 7.3, 100.0}) {
      const TComplex rho = prop.Flatte_rhoab(s, 0, 0);
      EXPECT_DOUBLE_EQ(rho.Re(), 1.) << "s=" << s;
      EXPECT_EQ(rho.Im(), 0.) << "s=" << s;
   }
   // daughters of mass 1 and 2: threshold 9 and pseudo-threshold 1 give exactly 0
   for (double s : {9.0, 1.0}) {
      const TComplex rho = prop.Flatte_rhoab(s, 1, 4);
      EXPECT_EQ(rho.Re(), 0.);
      EXPECT_EQ(rho.Im(), 0.);
   }
   struct Case {
      const char *what;
      double s, sa, sb;
   };
   const Case cases[] = {
      {"open, mass 1 and 2", 16, 1, 4},         {"inside the window", 4, 1, 4},
      {"below the pseudo-threshold", 0.5, 1, 4}, {"eta pi open", 1.1, sq(kMEta), sq(kMpi)},
      {"K K closed", 0.9, sq(kMK), sq(kMK)},     {"pi pi just above threshold", 0.08, sq(kMpi), sq(kMpi)},
   };
   for (const auto &c : cases)
      EXPECT_TRUE(closeTo(prop.Flatte_rhoab(c.s, c.sa, c.sb), rhoTwoBody(c.s, c.sa, c.sb), 1e-13)) << c.what;
   // the window gives a positive imaginary value: 2 sqrt(15/16 / 4) = sqrt(15)/4
   const TComplex inWindow = prop.Flatte_rhoab(4, 1, 4);
   EXPECT_EQ(inWindow.Re(), 0.);
   EXPECT_DOUBLE_EQ(inWindow.Im(), std::sqrt(15.) / 4);
}

namespace {
// a0(980)-like channels: eta pi and K Kbar, plus pi pi for a third one
Double_t kChanSa[3] = {sq(kMEta), sq(kMK), sq(kMpi)};
Double_t kChanSb[3] = {sq(kMpi), sq(kMK), sq(kMpi)};

cplx flatteRef(double m0, const double *g, double s, int n)
{
   cplx sigma = 0;
   for (int k = 0; k < n; k++)
      sigma += g[k] * rhoTwoBody(s, kChanSa[k], kChanSb[k]);
   return breitWigner(m0, s, sigma);
}
} // namespace

TEST(LineshapeFlatte, ZeroCouplingsGiveRealPole)
{
   const LormPropogator prop;
   Double_t g0[3] = {0, 0, 0};
   for (double s : {0.3, 0.9, 1.1, 2.0}) {
      const double want = 1 / (0.98 * 0.98 - s);
      for (const TComplex &got : {prop.Flatte(0.98, g0, s, kChanSa, kChanSb),
                                  prop.propagator980(0.98, s, kChanSa, kChanSb, g0),
                                  prop.propagatorK1270(0.98, s, kChanSa, kChanSb, g0)}) {
         EXPECT_TRUE(isReal(got)) << "s=" << s;
         EXPECT_TRUE(closeTo(got.Re(), want, 1e-14)) << "s=" << s;
      }
   }
}

TEST(LineshapeFlatte, CoupledChannelValues)
{
   const LormPropogator prop;
   Double_t g[3] = {0.324, 0.29, 0.12};
   // 1.1: every channel open; 0.9: K Kbar closed, so it shifts the real part;
   // 0.3: eta pi and K Kbar both closed (inside their windows)
   for (double s : {0.3, 0.5, 0.9, 0.975, 1.1, 1.6}) {
      EXPECT_TRUE(closeTo(prop.Flatte(0.98, g, s, kChanSa, kChanSb), flatteRef(0.98, g, s, 2))) << "s=" << s;
      EXPECT_TRUE(closeTo(prop.propagatorK1270(1.272, s, kChanSa, kChanSb, g), flatteRef(1.272, g, s, 3)))
         << "s=" << s;
   }
   // below both thresholds every factor is imaginary: real couplings give a real value
   const TComplex closed = prop.Flatte(0.98, g, 0.3, kChanSa, kChanSb);
   EXPECT_NEAR(closed.Im(), 0, 1e-15 * std::abs(closed.Re()));
   EXPECT_TRUE(closeTo(closed.Re(), 1 / (0.98 * 0.98 - 0.3 + g[0] * std::abs(rhoTwoBody(0.3, kChanSa[0], kChanSb[0])) +
                                         g[1] * std::abs(rhoTwoBody(0.3, kChanSa[1], kChanSb[1])))));
}

TEST(LineshapeFlatte, Propagator980IsFlatteWithReorderedArguments)
{
   const LormPropogator prop;
   Double_t g[2] = {0.324, 0.29};
   for (double s : {0.3, 0.9, 0.975, 1.1, 1.6}) {
      const TComplex a = prop.Flatte(0.98, g, s, kChanSa, kChanSb);
      const TComplex b = prop.propagator980(0.98, s, kChanSa, kChanSb, g);
      EXPECT_EQ(a.Re(), b.Re()) << "s=" << s;
      EXPECT_EQ(a.Im(), b.Im()) << "s=" << s;
   }
}

TEST(LineshapeFlatte, BuiltInCouplingsIgnoreTheWidth)
{
   const LormPropogator prop;
   // the second coupling is the double one unit in the last place above 0.304172
   Double_t gBuiltIn[2] = {0.341, std::nextafter(0.304172, 1.0)};
   for (double s : {0.3, 0.9, 1.1, 1.6}) {
      const TComplex want = prop.Flatte(0.98, gBuiltIn, s, kChanSa, kChanSb);
      EXPECT_TRUE(closeTo(want, flatteRef(0.98, gBuiltIn, s, 2)));
      for (double width : {0.0, 0.075, 10.0, kNaN}) {
         const TComplex got = prop.propagatorFlatte(0.98, width, s, kChanSa, kChanSb);
         EXPECT_EQ(got.Re(), want.Re()) << "s=" << s << " width=" << width;
         EXPECT_EQ(got.Im(), want.Im()) << "s=" << s << " width=" << width;
      }
   }
   // a case where that last unit shows: channel 0 at threshold (0), channel 1 massless (1),
   // at the nominal mass the result is i / g1
   Double_t sa[2] = {1, 0}, sb[2] = {4, 0};
   const TComplex atPeak = prop.propagatorFlatte(3, 0.1, 9, sa, sb);
   EXPECT_EQ(atPeak.Re(), 0.);
   EXPECT_EQ(atPeak.Im(), gBuiltIn[1] / (gBuiltIn[1] * gBuiltIn[1]));
   Double_t gRounded[2] = {0.341, 0.304172};
   EXPECT_NE(atPeak.Im(), prop.Flatte(3, gRounded, 9, sa, sb).Im());
}

TEST(LineshapeFlatte, NamedWrappersUseTheirDaughterMasses)
{
   using Wrapper = TComplex (LormPropogator::*)(Double_t, Double_t *, Double_t) const;
   const double mKp = 0.493766, mK0 = 0.497611, mEtap = 0.95778, mPip = 0.13957061, mPi0 = 0.134977,
                mEta = 0.547862;
   struct Case {
      const char *name;
      Wrapper wrapper;
      double a0, b0, a1, b1; // channel 0 = (a0 b0), channel 1 = (a1 b1)
   };
   const Case cases[] = {
      {"FlatteK1430_0", &LormPropogator::FlatteK1430_0, mKp, mPip, mK0, mEtap},
      {"FlatteK1430_p", &LormPropogator::FlatteK1430_p, mKp, mPi0, mKp, mEtap},
      {"Flattea980_p", &LormPropogator::Flattea980_p, mKp, mK0, mPip, mEta},
      {"Flattea980_0", &LormPropogator::Flattea980_0, mKp, mKp, mPi0, mEta},
   };
   const LormPropogator prop;
   Double_t g[2] = {0.35, 0.21};
   for (const auto &c : cases) {
      Double_t sa[2] = {c.a0 * c.a0, c.a1 * c.a1}, sb[2] = {c.b0 * c.b0, c.b1 * c.b1};
      for (double s : {0.5, 0.9, 0.98, 1.2, 2.1, 3.0}) {
         const TComplex got = (prop.*c.wrapper)(1.0, g, s);
         const TComplex want = prop.Flatte(1.0, g, s, sa, sb);
         EXPECT_EQ(got.Re(), want.Re()) << c.name << " s=" << s;
         EXPECT_EQ(got.Im(), want.Im()) << c.name << " s=" << s;
      }
   }
}

namespace {
// LASS: (sqrt s / q) [sin(delta) e^(i delta) + e^(2 i delta) m0 Gamma / (m0^2 - s - i m0 Gamma)],
// cot(delta) = 1/(a q) + r0 q / 2, Gamma = Gamma0 (q / q0) (m0 / sqrt s).
cplx lassRef(double m0, double w0, double a, double r0, double s, double sa, double sb)
{
   const double q = std::sqrt(flooredMomentumSq(s, sa, sb)), q0 = std::sqrt(flooredMomentumSq(m0 * m0, sa, sb));
   const double delta = std::atan2(1, 1 / (a * q) + r0 * q / 2);
   const double gamma = w0 * (q / q0) * (m0 / std::sqrt(s));
   const cplx background = std::sin(delta) * std::exp(kI * delta);
   const cplx resonance = std::exp(2. * kI * delta) * breitWigner(m0, s, m0 * gamma) * (m0 * gamma);
   return std::sqrt(s) / q * (background + resonance);
}
} // namespace

TEST(LineshapeLass, AtAndAwayFromNominalMass)
{
   const LormPropogator prop;
   const double a = 2.07, r0 = 3.32;
   const double s0 = kK0.mass * kK0.mass;
   // at the nominal mass the resonant term is i e^(2 i delta)
   const double q0 = std::sqrt(kallenMomentumSq(s0, kK0.sa, kK0.sb));
   const double delta0 = std::atan2(1, 1 / (a * q0) + r0 * q0 / 2);
   const cplx atPeak = kK0.mass / q0 * (std::sin(delta0) * std::exp(kI * delta0) + kI * std::exp(2. * kI * delta0));
   EXPECT_TRUE(closeTo(prop.propagatorK1430(kK0.mass, kK0.width, a, r0, s0, kK0.sa, kK0.sb, kK0.r), atPeak, 1e-13));

   // 0.2: below threshold, where the floored momentum 1e-8 makes the prefactor large
   for (double s : {0.2, 0.45, 0.8, 1.5, 2.2, 3.5}) {
      const TComplex got = prop.propagatorK1430(kK0.mass, kK0.width, a, r0, s, kK0.sa, kK0.sb, kK0.r);
      EXPECT_TRUE(closeTo(got, lassRef(kK0.mass, kK0.width, a, r0, s, kK0.sa, kK0.sb), 1e-11)) << "s=" << s;
      EXPECT_TRUE(std::isfinite(got.Re()) && std::isfinite(got.Im())) << "s=" << s;
   }
}

TEST(LineshapeLass, IgnoresTheInteractionRadius)
{
   const LormPropogator prop;
   for (double s : {0.45, 2.03, 3.5}) {
      const TComplex want = prop.propagatorK1430(1.425, 0.27, 2.07, 3.32, s, kK0.sa, kK0.sb, 0);
      for (double r : {1.5, 5.0, kNaN}) {
         const TComplex got = prop.propagatorK1430(1.425, 0.27, 2.07, 3.32, s, kK0.sa, kK0.sb, r);
         EXPECT_EQ(got.Re(), want.Re()) << "s=" << s << " r=" << r;
         EXPECT_EQ(got.Im(), want.Im()) << "s=" << s << " r=" << r;
      }
   }
}

TEST(LineshapeTwoPion, F600)
{
   const LormPropogator prop;
   const double mass = 0.5, width = 0.5;
   const double beta0 = std::sqrt(1 - 4 * kMpi * kMpi / (mass * mass));
   EXPECT_TRUE(closeTo(prop.propagatorf600(mass, width, mass * mass), kI / (width * beta0), 1e-14));
   for (double s : {0.08, 0.2, 0.6, 1.5})
      EXPECT_TRUE(closeTo(prop.propagatorf600(mass, width, s),
                          breitWigner(mass, s, width * std::sqrt(1 - 4 * kMpi * kMpi / s))))
         << "s=" << s;
   // below the two-pion threshold the phase-space factor is the root of a negative number
   const TComplex below = prop.propagatorf600(mass, width, 0.05);
   EXPECT_TRUE(std::isnan(below.Re()) || std::isnan(below.Im()));
}

TEST(LineshapeTwoPion, FourPionPhaseSpace)
{
   const LormPropogator prop;
   const double threshold = 16 * kMpi * kMpi;
   const TComplex atThreshold = prop.rho4Pi(threshold);
   EXPECT_EQ(atThreshold.Re(), 0.);
   EXPECT_EQ(atThreshold.Im(), 0.);
   for (double s : {0.1, 0.25, 0.3, 0.32, 0.6, 1.0, 2.5}) {
      const TComplex got = prop.rho4Pi(s);
      EXPECT_TRUE(closeTo(got, rhoFourPion(s), 1e-13)) << "s=" << s;
      if (s > threshold) {
         EXPECT_EQ(got.Im(), 0.) << "s=" << s;
         EXPECT_GT(got.Re(), 0.) << "s=" << s;
      } else {
         EXPECT_EQ(got.Re(), 0.) << "s=" << s;
         EXPECT_GT(got.Im(), 0.) << "s=" << s;
      }
   }
   // far above, the exponential damping is gone
   EXPECT_DOUBLE_EQ(prop.rho4Pi(30).Re(), std::sqrt(1 - threshold / 30));
}

TEST(LineshapeTwoPion, Sigma500)
{
   const LormPropogator prop;
   const double M = 0.9264, M2 = 0.85821696, mpi2 = kMpi * kMpi;
   // at s = M^2 both phase-space ratios are 1 and the coupling is the linear factor
   const TComplex atPeak = prop.propagatorsigma500(M2, mpi2, mpi2);
   EXPECT_EQ(atPeak.Re(), 0.);
   EXPECT_TRUE(closeTo(atPeak.Im(), 1 / (0.9264 * (1.6663 * 0.85821696 + 0.5843 + 0.0024)), 1e-14));

   // equal-mass pions: rho = sqrt(1 - 4 mpi^2 / s), +i sqrt(4 mpi^2 / s - 1) below threshold
   auto rhoPiPi = [&](double s) {
      const double b = 1 - 4 * mpi2 / s;
      return b >= 0 ? cplx(std::sqrt(b), 0) : cplx(0, std::sqrt(-b));
   };
   for (double s : {0.05, 0.1, 0.3, 0.5, 0.8, 1.5, 2.5}) {
      const double g1 = (1.6663 * s + 0.5843) * (s - mpi2 / 2) / (M2 - mpi2 / 2) * std::exp((M2 - s) / 1.082);
      const cplx sigma = g1 * rhoPiPi(s) / rhoPiPi(M2) + 0.0024 * rhoFourPion(s) / rhoFourPion(M2);
      EXPECT_TRUE(closeTo(prop.propagatorsigma500(s, mpi2, mpi2), 1. / (M2 - s - kI * M * sigma), 1e-12))
         << "s=" << s;
   }
}
