#ifndef LORM_LINESHAPES_H
#define LORM_LINESHAPES_H

// Internal to libFerlan (not installed, not in the dictionary): every lineshape formula of
// the library, once, as a small inline function. LormPropogator's methods are one-line calls
// of these, the literal evaluation reaches them through the table of lineshape kinds
// (LormLineshapeTable.h), and the cached engine calls the same functions in its event loops.
//
// Complex values are plain pairs (TComplex's constructor is not inline, which would cost a
// call per operation in the event loops); the operators below are TComplex's, component by
// component, so every result carries the bits the TComplex form of the formula gives.

#include <cmath>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace LormLineshapes {

struct Cx {
   double re, im;
};

// TComplex's operators, component for component (double with complex as its templates).
inline Cx times(Cx a, Cx b)
{
   return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Cx times(double d, Cx c)
{
   return {d * c.re, d * c.im};
}
inline Cx plus(Cx a, Cx b)
{
   return {a.re + b.re, a.im + b.im};
}
inline Cx plus(double d, Cx c)
{
   return {d + c.re, c.im};
}
inline Cx minus(Cx a, Cx b)
{
   return {a.re - b.re, a.im - b.im};
}
inline Cx minus(double d, Cx c)
{
   return {d - c.re, -c.im};
}
inline Cx over(Cx a, Cx c)
{
   const double rho2 = c.re * c.re + c.im * c.im;
   return {(a.re * c.re + a.im * c.im) / rho2, (-a.re * c.im + a.im * c.re) / rho2};
}
// i x, as TComplex(0, 1) * x takes it.
inline Cx timesI(double x)
{
   return {0 * x, 1 * x};
}

constexpr Cx kI{0, 1};
constexpr Cx kOne{1, 0};
constexpr Cx kZero{0, 0};

// The truncated decimal of pi the lineshape formulas were tuned with, and the pion mass of
// the two-pion forms (GeV); exported by LormPropogator.cxx as pi and mpi.
constexpr double kPi = 3.1415926;
constexpr double kPionMass = 0.13957;

// ---------------------------------------------------------------------------------------
// Two-body pieces

// Squared momentum of either daughter (squared masses sb, sc) in the rest frame of a system
// of squared mass sa, floored at 1e-16 below threshold so that square roots stay real.
inline double breakupMomentumSq(double sa, double sb, double sc)
{
   const double Q = (sa + sb - sc) * (sa + sb - sc) / (4 * sa) - sb;
   return Q < 0 ? 1e-16 : Q;
}

// Two-body phase-space factor 2p/sqrt(s), continued below threshold to a positive imaginary
// value; not floored, unlike breakupMomentumSq.
inline Cx phaseSpaceFactor(double sa, double sb, double sc)
{
   const double Q = (sa + sb - sc) * (sa + sb - sc) / (4 * sa) - sb;
   Cx rho = kZero;
   if (Q > 0)
      rho = {std::sqrt(Q / sa), 0};
   if (Q < 0)
      rho = timesI(std::sqrt(-Q / sa));
   return times(2.0, rho);
}

// 1 / (m0^2 - s - i sigma): the denominator shared by the Breit-Wigner and Flatte forms.
inline Cx inverseDenominator(double m0, double sx, Cx sigma)
{
   return over(kOne, minus(m0 * m0 - sx, times(kI, sigma)));
}

// ---------------------------------------------------------------------------------------
// Breit-Wigner forms

// t^(l + 1/2) as the formula states it.
struct StdPow {
   double operator()(double t, int l) const { return std::pow(t, l + 0.5); }
};
// The same through one square root, for the engine's event loops: within a few units of
// 1e-16 (relative) of std::pow. Zero, negative, non-finite and extreme arguments (where t^2
// could leave the normal range) go to std::pow, so its special values are kept.
struct SqrtPow {
   double operator()(double t, int l) const
   {
      if (!(t > 1e-100 && t < 1e100) || l < 0 || l > 2)
         return std::pow(t, l + 0.5);
      const double s = std::sqrt(t);
      return l == 0 ? s : l == 1 ? t * s : t * t * s;
   }
};

// Ratio of the mass-dependent width to the nominal one for spin l and radius r:
// (q/q0)^(2l+1) * mass/m times the squared Blatt-Weisskopf ratio. m = sqrt(sa) and
// qSq = breakupMomentumSq(sa, sb, sc) of the event.
template <class Pow = StdPow>
inline double runningWidth(double mass, double sb, double sc, double r, int l, double m, double qSq, Pow pow = {})
{
   const double q0 = breakupMomentumSq(mass * mass, sb, sc);
   const double t = qSq / q0;
   const double z = qSq * r * r;
   const double z0 = q0 * r * r;
   double F = 0;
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
   return pow(t, l) * mass / m * F * F;
}

// Relativistic Breit-Wigner with the running width of spin l and barrier radius r.
template <class Pow = StdPow>
inline Cx breitWigner(double mass, double width, double r, int l, double sa, double sb, double sc, double m,
                      double qSq, Pow pow = {})
{
   const double gamma = width * runningWidth(mass, sb, sc, r, l, m, qSq, pow);
   return inverseDenominator(mass, sa, {mass * gamma, 0});
}

// Gounaris-Sakurai: the auxiliary functions h, its slope dh at the nominal mass, f and d.
inline double gsH(double m, double q)
{
   return 2 / kPi * q / m * std::log((m + 2 * q) / (2 * kPionMass));
}
inline double gsDh(double mass, double q0)
{
   return gsH(mass, q0) * (1 / (8 * (q0 * q0)) - 1 / (2 * (mass * mass))) + 1 / (2 * kPi * (mass * mass));
}
inline double gsF(double mass, double sx, double q0, double q)
{
   const double m = std::sqrt(sx);
   return (mass * mass) / (q0 * q0 * q0) *
          ((q * q) * (gsH(m, q) - gsH(mass, q0)) + (mass * mass - sx) * (q0 * q0) * gsDh(mass, q0));
}
inline double gsD(double mass, double q0)
{
   return 3 / kPi * (kPionMass * kPionMass) / (q0 * q0) * std::log((mass + 2 * q0) / (2 * kPionMass)) +
          mass / (2 * kPi * q0) - (kPionMass * kPionMass) * mass / (kPi * (q0 * q0 * q0));
}
inline Cx gounarisSakurai(double mass, double width, double r, int l, double sa, double sb, double sc)
{
   const double qSq = breakupMomentumSq(sa, sb, sc);
   const double q = std::sqrt(qSq);
   const double q0 = std::sqrt(breakupMomentumSq(mass * mass, sb, sc));
   const double w = runningWidth(mass, sb, sc, r, l, std::sqrt(sa), qSq);
   const Cx D = minus(Cx{mass * mass - sa + width * gsF(mass, sa, q0, q), 0}, timesI(mass * width * w));
   const double N = 1 + gsD(mass, q0) * width / mass;
   return over({N, 0}, D);
}

// Fixed-width Breit-Wigner over the two-pion phase space (the f0(600) form).
inline Cx f600(double mass, double width, double sx)
{
   const double factor = std::sqrt(1 - 4 * kPionMass * kPionMass / sx);
   return inverseDenominator(mass, sx, {width * factor, 0});
}

// LASS-type K-pi S-wave: effective-range background plus a Breit-Wigner, the latter rotated
// by the background phase; a is the scattering length, r0 the effective range.
inline Cx lass(double mass, double width, double a, double r0, double sa, double sb, double sc, double m,
               double qSq)
{
   const double q = std::sqrt(qSq);
   const double cotDelta = 1 / a / q + 0.5 * r0 * q;
   const double qR = std::sqrt(breakupMomentumSq(mass * mass, sb, sc));
   const double gamma = width * q / qR * mass / m;
   const Cx elastic = over(kOne, minus(cotDelta, kI));
   const Cx rotation = over(plus(cotDelta, kI), minus(cotDelta, kI));
   const Cx resonant = over(times(gamma, times(mass, rotation)), minus(Cx{mass * mass - sa, 0}, timesI(mass * gamma)));
   return times(m / q, plus(elastic, resonant));
}

// ---------------------------------------------------------------------------------------
// Coupled channels

// sigma = g1 rho1 + g2 rho2 of two channel factors.
inline Cx channelSum(double g1, Cx rho1, double g2, Cx rho2)
{
   return plus(times(g1, rho1), times(g2, rho2));
}

// Flatte over channel factors already summed into sigma.
inline Cx flatte(double m0, double sx, Cx sigma)
{
   return inverseDenominator(m0, sx, sigma);
}

// Flatte over two channels of squared daughter masses (Sa[k], Sb[k]).
inline Cx flatte(double m0, const double *g, double sx, const double *Sa, const double *Sb)
{
   return flatte(m0, sx, channelSum(g[0], phaseSpaceFactor(sx, Sa[0], Sb[0]), g[1], phaseSpaceFactor(sx, Sa[1], Sb[1])));
}

// Three-channel Flatte (the K1(1270) form).
inline Cx flatte3(double m0, const double *g, double sx, const double *Sa, const double *Sb)
{
   const Cx sigma = plus(channelSum(g[0], phaseSpaceFactor(sx, Sa[0], Sb[0]), g[1], phaseSpaceFactor(sx, Sa[1], Sb[1])),
                         times(g[2], phaseSpaceFactor(sx, Sa[2], Sb[2])));
   return inverseDenominator(m0, sx, sigma);
}

// The couplings built into the two-channel Flatte propagator type (type 3).
constexpr double kType3Couplings[2] = {0.341, 0.30417200000000005};

// The channels of the type-3 propagator for the vertex-0 invariants sb0, sc0: the squared
// daughter masses of its two channels. The first daughter's mass tells the two pion charge
// states apart (0.136 lies between them); exactly at it, or for a NaN, there is no
// lineshape and the result is false.
inline bool type3Channels(double sb0, double sc0, double Sa[2], double Sb[2])
{
   constexpr double kPionThreshold = 0.136;
   constexpr double kK0Mass = 0.497614, kKaonMass = 0.49368; // second-channel daughters
   const double m1 = std::sqrt(sb0);
   if (m1 > kPionThreshold) {
      Sa[0] = sb0, Sa[1] = kK0Mass * kK0Mass;
      Sb[0] = sc0, Sb[1] = kKaonMass * kKaonMass;
   } else if (m1 < kPionThreshold) {
      Sa[0] = sb0, Sa[1] = kKaonMass * kKaonMass;
      Sb[0] = sc0, Sb[1] = kKaonMass * kKaonMass;
   } else {
      return false;
   }
   return true;
}

// The coupling-weighted channel sum of the type-3 propagator at s = sa0.
inline Cx type3Sigma(double sa0, const double Sa[2], const double Sb[2])
{
   return channelSum(kType3Couplings[0], phaseSpaceFactor(sa0, Sa[0], Sb[0]), kType3Couplings[1],
                     phaseSpaceFactor(sa0, Sa[1], Sb[1]));
}

// Daughter masses (GeV) of the two channels (a0 b0) and (a1 b1) of a named Flatte form.
struct TwoChannels {
   double a0, b0, a1, b1;
};
namespace Mass {
// pi+ is the named forms' own 0.13957061, not lorm-phsp's 0.13957039: each place keeps its constants.
constexpr double kKplus = 0.493766, kK0 = 0.497611, kEtaPrime = 0.95778, kPiPlus = 0.13957061, kPi0 = 0.134977,
                 kEta = 0.547862;
}
// In the order of the named shape codes (LormNamedShape, LormLineshapeTable.h). A channel is
// given by its daughters' masses, so a charged daughter stands for either charge.
constexpr TwoChannels kNamedChannels[4] = {
   {Mass::kKplus, Mass::kKplus, Mass::kPi0, Mass::kEta},        // a980_0: K+ K-, pi0 eta
   {Mass::kKplus, Mass::kK0, Mass::kPiPlus, Mass::kEta},        // a980_p: K+ anti-K0, pi+ eta
   {Mass::kKplus, Mass::kPiPlus, Mass::kK0, Mass::kEtaPrime},   // K1430_0: K+ pi-, K0 eta'
   {Mass::kKplus, Mass::kPi0, Mass::kKplus, Mass::kEtaPrime},   // K1430_p: K+ pi0, K+ eta'
};

// The two channel factors of a named form at s = sx.
inline void namedChannelFactors(const TwoChannels &c, double sx, Cx &rho1, Cx &rho2)
{
   rho1 = phaseSpaceFactor(sx, c.a0 * c.a0, c.b0 * c.b0);
   rho2 = phaseSpaceFactor(sx, c.a1 * c.a1, c.b1 * c.b1);
}
inline Cx namedFlatte(const TwoChannels &c, double m0, const double *g, double sx)
{
   Cx rho1, rho2;
   namedChannelFactors(c, sx, rho1, rho2);
   return flatte(m0, sx, channelSum(g[0], rho1, g[1], rho2));
}

// ---------------------------------------------------------------------------------------
// Two-pion S-wave

// Four-pion phase-space factor with its exponential cut-off.
inline Cx rho4Pi(double sa)
{
   const double temp = 1 - 16 * kPionMass * kPionMass / sa;
   const double E = 1 + std::exp(9.8 - 3.5 * sa);
   if (temp > 0)
      return {std::sqrt(temp) / E, 0};
   if (temp < 0)
      return timesI(std::sqrt(-temp) / E);
   return kZero;
}

// sigma(500) with an s-dependent coupling to two pions and a fixed one to four pions.
inline Cx sigma500(double sa, double sb, double sc)
{
   const double M = 0.9264;
   const double mass2 = 0.85821696;
   const double mpi2 = kPionMass * kPionMass;
   const double f = 1.6663 * sa + 0.5843;
   const double g1 = f * (sa - 0.5 * mpi2) / (mass2 - 0.5 * mpi2) * std::exp((mass2 - sa) / 1.082);
   const Cx rho1s = phaseSpaceFactor(sa, sb, sc), rho1M = phaseSpaceFactor(mass2, sb, sc);
   const Cx rho2s = rho4Pi(sa), rho2M = rho4Pi(mass2);
   const Cx sigma = plus(over(times(g1, rho1s), rho1M), over(times(0.0024, rho2s), rho2M));
   return over(kOne, minus(Cx{mass2 - sa, 0}, times(times(M, kI), sigma)));
}

// ---------------------------------------------------------------------------------------
// The Breit-Wigner over a column of events

// breitWigner with SqrtPow for the events [begin, end) of per-event columns into re, im,
// two events at a time where SSE2 is available (the same IEEE operations in each lane, so
// the same bits as the scalar form). Kept because it fills the column 1.7x to 1.8x faster than
// the scalar loop (2M events, spins 0 to 2: the Breit-Wigner rows of make bench).
inline void breitWignerColumn(double mass, double width, double r, int l, const double *sa, const double *sb,
                              const double *sc, const double *m, const double *qSq, std::size_t begin,
                              std::size_t end, double *re, double *im)
{
   auto one = [&](std::size_t e) {
      const Cx v = breitWigner(mass, width, r, l, sa[e], sb[e], sc[e], m[e], qSq[e], SqrtPow{});
      re[e] = v.re, im[e] = v.im;
   };
   std::size_t e = begin;
#if defined(__SSE2__)
   if (l >= 0 && l <= 2) {
      const __m128d m0sq = _mm_set1_pd(mass * mass), fourM0sq = _mm_set1_pd(4 * (mass * mass)),
                    vr = _mm_set1_pd(r), vmass = _mm_set1_pd(mass), vwidth = _mm_set1_pd(width),
                    zero = _mm_setzero_pd(), vone = _mm_set1_pd(1), three = _mm_set1_pd(3), nine = _mm_set1_pd(9),
                    floor = _mm_set1_pd(1e-16), tiny = _mm_set1_pd(1e-100), huge = _mm_set1_pd(1e100),
                    sign = _mm_set1_pd(-0.0);
      for (; e + 2 <= end; e += 2) {
         const __m128d vsb = _mm_loadu_pd(sb + e), vsc = _mm_loadu_pd(sc + e), vq = _mm_loadu_pd(qSq + e);
         // breakupMomentumSq(mass^2, sb, sc)
         const __m128d x = _mm_sub_pd(_mm_add_pd(m0sq, vsb), vsc);
         const __m128d Q0 = _mm_sub_pd(_mm_div_pd(_mm_mul_pd(x, x), fourM0sq), vsb);
         const __m128d below = _mm_cmplt_pd(Q0, zero);
         const __m128d q0 = _mm_or_pd(_mm_and_pd(below, floor), _mm_andnot_pd(below, Q0));
         // runningWidth; t outside SqrtPow's square-root range goes to the scalar form
         const __m128d t = _mm_div_pd(vq, q0);
         if (_mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(t, tiny), _mm_cmplt_pd(t, huge))) != 3) {
            one(e), one(e + 1);
            continue;
         }
         const __m128d z = _mm_mul_pd(_mm_mul_pd(vq, vr), vr), z0 = _mm_mul_pd(_mm_mul_pd(q0, vr), vr);
         __m128d F = vone, p = _mm_sqrt_pd(t);
         if (l == 1) {
            F = _mm_sqrt_pd(_mm_div_pd(_mm_add_pd(vone, z0), _mm_add_pd(vone, z)));
            p = _mm_mul_pd(t, p);
         } else if (l == 2) {
            const __m128d num = _mm_add_pd(_mm_add_pd(nine, _mm_mul_pd(three, z0)), _mm_mul_pd(z0, z0));
            const __m128d den = _mm_add_pd(_mm_add_pd(nine, _mm_mul_pd(three, z)), _mm_mul_pd(z, z));
            F = _mm_sqrt_pd(_mm_div_pd(num, den));
            p = _mm_mul_pd(_mm_mul_pd(t, t), p);
         }
         __m128d w = _mm_mul_pd(_mm_mul_pd(_mm_div_pd(_mm_mul_pd(p, vmass), _mm_loadu_pd(m + e)), F), F);
         w = _mm_andnot_pd(_mm_cmpeq_pd(F, zero), w); // runningWidth returns 0 where F is 0
         // inverseDenominator(mass, sa, {mass * gamma, 0})
         const __m128d sigma = _mm_mul_pd(vmass, _mm_mul_pd(vwidth, w));
         const __m128d iRe = _mm_sub_pd(_mm_mul_pd(zero, sigma), zero), iIm = _mm_add_pd(zero, sigma);
         const __m128d dRe = _mm_sub_pd(_mm_sub_pd(m0sq, _mm_loadu_pd(sa + e)), iRe), dIm = _mm_xor_pd(iIm, sign);
         const __m128d rho2 = _mm_add_pd(_mm_mul_pd(dRe, dRe), _mm_mul_pd(dIm, dIm));
         const __m128d nRe = _mm_add_pd(dRe, _mm_mul_pd(zero, dIm));
         const __m128d nIm = _mm_add_pd(_mm_xor_pd(dIm, sign), _mm_mul_pd(zero, dRe));
         _mm_storeu_pd(re + e, _mm_div_pd(nRe, rho2));
         _mm_storeu_pd(im + e, _mm_div_pd(nIm, rho2));
      }
   }
#endif
   for (; e < end; e++)
      one(e);
}

} // namespace LormLineshapes

#endif
