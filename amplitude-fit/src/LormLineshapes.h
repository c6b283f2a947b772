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

#include "LormLanes.h"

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

// The part of the running width of spin l (0, 1 or 2) and radius r that depends on the event
// alone: q^(2l+1) / (m B_l(z)), with q^2 = qSq, m = sqrt(sa), z = qSq r^2 and B_l the
// Blatt-Weisskopf denominator 1, 1 + z or 9 + 3z + z^2. With it
//    runningWidth = K mass n_l(z0) / q0^(l+1/2),
// n_l the same polynomial at z0 = q0 r^2, q0 the squared breakup momentum at the nominal mass.
inline double widthFactor(int l, double r, double m, double qSq)
{
   const double q = std::sqrt(qSq), z = qSq * r * r;
   if (l == 1)
      return qSq * q / (m * (1 + z));
   if (l == 2)
      return qSq * qSq * q / (m * (9 + 3 * z + z * z));
   return q / m;
}

// Per-event columns of one pair for breitWignerColumn.
struct BreitWignerColumns {
   const double *sa, *sb, *sc, *m, *qSq; // the vertex-0 invariants, m = sqrt(sa), qSq its breakup momentum squared
   const double *widthFactor;            // widthFactor(l, r, m, qSq) of each event
   const double *spin;                   // the spin factors of each event to multiply by; null for 1
   // The daughters' squared masses of a reference event and each event's differences from
   // them, sb - sbRef and sc - scRef (null: no reference).
   const double *dsb = nullptr, *dsc = nullptr;
   double sbRef = 0, scRef = 0;
};

namespace Detail {
using LormLanes::Double2;

// S / (m0^2 - s - i m0 Gamma w) for two events, with w = K m0 n_l(z0) / P and P = q0^(l+1/2).
// Multiplied out by P^2 it is S P (a + i b) / (a^2 + b^2) with a = (m0^2 - s) P and
// b = Gamma m0^2 K n_l(z0): one square root (of q0) and two divisions (q0 itself and the
// reciprocal), where the formula takes six and two. The lanes it returns (as
// LormLanes::lanesOf) leave out those whose result is not finite or whose a^2 + b^2 leaves
// the normal range: those are for the formula.
struct BreitWignerLanes {
   double mass, width, r;
   int l;
   int operator()(Double2 sa, Double2 sb, Double2 sc, Double2 K, Double2 S, Double2 &re, Double2 &im) const
   {
      const double m0sq = mass * mass;
      const Double2 vm0sq = {m0sq, m0sq}, four = {4 * m0sq, 4 * m0sq}, rr = {r * r, r * r}, zero = {0, 0},
                    one = {1, 1}, three = {3, 3}, nine = {9, 9}, floor = {1e-16, 1e-16};
      // breakupMomentumSq(mass^2, sb, sc), bit for bit
      const Double2 x = (vm0sq + sb) - sc, Q0 = x * x / four - sb;
      const Double2 q0 = Q0 < zero ? floor : Q0;
      const Double2 root = LormLanes::sqrt2(q0), z0 = q0 * rr;
      Double2 P = root, n = one;
      if (l == 1)
         P = q0 * root, n = one + z0;
      else if (l == 2)
         P = (q0 * q0) * root, n = (nine + three * z0) + z0 * z0;
      return amplitude(sa, K, S, P, n, re, im);
   }
   // S P (a + i b) / (a^2 + b^2) from P and n_l(z0).
   int amplitude(Double2 sa, Double2 K, Double2 S, Double2 P, Double2 n, Double2 &re, Double2 &im) const
   {
      const double m0sq = mass * mass;
      const Double2 vm0sq = {m0sq, m0sq}, C = {width * m0sq, width * m0sq}, zero = {0, 0}, tiny = {1e-280, 1e-280},
                    huge = {1e280, 1e280};
      const Double2 a = (vm0sq - sa) * P, b = C * K * n, den = a * a + b * b;
      const Double2 g = S * P / den;
      re = g * a, im = g * b;
      // g finite and den normal make a, b and the results finite
      using LormLanes::lanesOf;
      return lanesOf(den >= tiny) & lanesOf(den <= huge) & lanesOf(g * zero == zero);
   }
};

// The same with q0, P and n_l(z0) taken to first order about their values at the reference
// daughters (sbRef, scRef): q0 is a quadratic in sb and sc whose second-order term is
// (dsb - dsc)^2 / (4 m0^2), so where |dsb| + |dsc| <= 1e-8 q0 (daughter masses that differ
// by rounding, as on-shell four-momenta give) the dropped terms are below 1e-15 relative, and
// no square root nor division is left but the reciprocal's. A reference whose q0 is floored,
// or cancels to below 1e-3 of sbRef (a nominal mass at threshold, where rounding of the
// formula's own q0 shows), is not used (valid false); nor is an event further from it, whose
// lane it leaves out.
struct LinearBreitWignerLanes {
   BreitWignerLanes exact;
   bool valid = false;
   double q0, P, dP, n, dn, alpha, beta, limit;
   LinearBreitWignerLanes(double mass, double width, double r, int l, double sbRef, double scRef)
      : exact{mass, width, r, l}
   {
      const double m0sq = mass * mass, x = (m0sq + sbRef) - scRef;
      q0 = x * x / (4 * m0sq) - sbRef;
      valid = sbRef > 0 && q0 > 1e-3 * sbRef && q0 < 1e100 && std::isfinite(r) && l >= 0 && l <= 2;
      const double root = std::sqrt(q0), z0 = q0 * r * r;
      P = l == 0 ? root : l == 1 ? q0 * root : q0 * q0 * root;
      dP = (l + 0.5) * P / q0;
      n = l == 0 ? 1 : l == 1 ? 1 + z0 : 9 + 3 * z0 + z0 * z0;
      dn = l == 0 ? 0 : l == 1 ? r * r : (3 + 2 * z0) * r * r;
      alpha = x / (2 * m0sq) - 1, beta = -x / (2 * m0sq);
      limit = 1e-8 * q0;
   }
   int operator()(Double2 sa, Double2 dsb, Double2 dsc, Double2 K, Double2 S, Double2 &re, Double2 &im) const
   {
      const Double2 vAlpha = {alpha, alpha}, vBeta = {beta, beta}, vP = {P, P}, vdP = {dP, dP}, vn = {n, n},
                    vdn = {dn, dn}, vLimit = {limit, limit};
      const Double2 dq = vAlpha * dsb + vBeta * dsc;
      return exact.amplitude(sa, K, S, vP + vdP * dq, vn + vdn * dq, re, im) &
             LormLanes::lanesOf(LormLanes::abs2(dsb) + LormLanes::abs2(dsc) <= vLimit);
   }
};
} // namespace Detail

namespace Detail {
// Event e of breitWignerColumn by the formula.
inline void formula(double mass, double width, double r, int l, const BreitWignerColumns &c, std::size_t e,
                    double *re, double *im)
{
   const Cx v = breitWigner(mass, width, r, l, c.sa[e], c.sb[e], c.sc[e], c.m[e], c.qSq[e], SqrtPow{});
   const double S = c.spin ? c.spin[e] : 1;
   re[e] = v.re * S, im[e] = v.im * S;
}
} // namespace Detail

// S x breitWigner(mass, width, r, l, ...) with SqrtPow for the events [begin, end) of the
// columns into re, im, for l = 0, 1 or 2: the amplitude of a Breit-Wigner resonance when
// S is its spin factors. Two events at a time: about the reference daughters where they are
// close to it (Detail::LinearBreitWignerLanes), else with the event's own q0
// (Detail::BreitWignerLanes), each within a few units of 1e-16 (relative) of the formula,
// and where neither can be trusted, the formula. The odd last event goes through the same
// lanes, so an event's value does not depend on where a range of events starts.
inline void breitWignerColumn(double mass, double width, double r, int l, const BreitWignerColumns &c,
                              std::size_t begin, std::size_t end, double *re, double *im)
{
   using namespace LormLanes;
   const Detail::LinearBreitWignerLanes linear(mass, width, r, l, c.sbRef, c.scRef);
   const Detail::BreitWignerLanes &exact = linear.exact;
   const Double2 one = {1, 1};
   // Events e and f (f = e + 1, or e again for the last one) into their lanes, each lane by
   // the first form that can be trusted for its event alone.
   auto lanes = [&](std::size_t e, std::size_t f) {
      auto two = [&](const double *x) { return Double2{x[e], x[f]}; };
      const Double2 S = c.spin ? two(c.spin) : one, sa = two(c.sa), K = two(c.widthFactor);
      Double2 ar, ai, er, ei;
      const int near = linear.valid && c.dsb ? linear(sa, two(c.dsb), two(c.dsc), K, S, ar, ai) : 0;
      const int far = near == 3 ? 0 : exact(sa, two(c.sb), two(c.sc), K, S, er, ei);
      for (std::size_t k = 0; k <= f - e; k++)
         if (near & (1 << k))
            re[e + k] = ar[k], im[e + k] = ai[k];
         else if (far & (1 << k))
            re[e + k] = er[k], im[e + k] = ei[k];
         else
            Detail::formula(mass, width, r, l, c, e + k, re, im);
   };
   std::size_t e = begin;
   if (linear.valid && c.dsb) {
      // The common case written out with everything it reads in locals (the stores to re and
      // im could alias the members of c and of linear), so that it compiles to a plain loop.
      const double *sa = c.sa, *dsb = c.dsb, *dsc = c.dsc, *K = c.widthFactor, *spin = c.spin;
      const double m0sq = mass * mass;
      const Double2 vm0sq = {m0sq, m0sq}, C = {width * m0sq, width * m0sq}, alpha = {linear.alpha, linear.alpha},
                    beta = {linear.beta, linear.beta}, P0 = {linear.P, linear.P}, dP = {linear.dP, linear.dP},
                    n0 = {linear.n, linear.n}, dn = {linear.dn, linear.dn}, limit = {linear.limit, linear.limit},
                    zero = {0, 0}, tiny = {1e-280, 1e-280}, huge = {1e280, 1e280};
      for (; e + 2 <= end; e += 2) {
         prefetchAhead(e, sa, dsb, dsc, K, spin);
         const Double2 db = load2(dsb + e), dc = load2(dsc + e), dq = alpha * db + beta * dc;
         const Double2 P = P0 + dP * dq, n = n0 + dn * dq;
         const Double2 a = (vm0sq - load2(sa + e)) * P, b = C * load2(K + e) * n, den = a * a + b * b;
         const Double2 g = (spin ? load2(spin + e) : one) * P / den;
         const Double2 ar = g * a, ai = g * b;
         // as Detail::LinearBreitWignerLanes judges it
         const int ok = lanesOf(den >= tiny) & lanesOf(den <= huge) & lanesOf(g * zero == zero) &
                        lanesOf(abs2(db) + abs2(dc) <= limit);
         if (ok != 3) {
            lanes(e, e + 1);
            continue;
         }
         store2(re + e, ar);
         store2(im + e, ai);
      }
   }
   for (; e + 2 <= end; e += 2)
      lanes(e, e + 1);
   if (e < end)
      lanes(e, e);
}

// ---------------------------------------------------------------------------------------
// Derivatives of the Breit-Wigner amplitude in its mass and width

// With BW = 1 / (m0^2 - s - i Gamma u), u = m0 w the running width over Gamma, and
// L = d ln u / d m0 = 2 / m0 + (n_l'(z0) r^2 / n_l(z0) - (l + 1/2) / q0) dq0/dm0, the
// amplitude A = S BW has
//    dA/dGamma = A V,   dA/dm0 = -A (2 m0 BW - Gamma L V),   V = i u BW,
// exactly (no step): a floored q0 has dq0/dm0 = 0.
struct BreitWignerSlope {
   double q0, dq0, n, dn; // q0, dq0/dm0, n_l(z0) and dn_l/dq0 = n_l'(z0) r^2
   BreitWignerSlope(double mass, double r, int l, double sb, double sc)
   {
      const double m0sq = mass * mass, x = (m0sq + sb) - sc, Q0 = x * x / (4 * m0sq) - sb;
      q0 = Q0 < 0 ? 1e-16 : Q0;
      dq0 = Q0 < 0 ? 0 : x / mass * (1 - x / (2 * m0sq));
      const double z0 = q0 * r * r;
      n = l == 0 ? 1 : l == 1 ? 1 + z0 : 9 + 3 * z0 + z0 * z0;
      dn = l == 0 ? 0 : l == 1 ? r * r : (3 + 2 * z0) * r * r;
   }
   double logSlope(double mass, int l) const { return 2 / mass + (dn / n - (l + 0.5) / q0) * dq0; }
};

// dA/dm0 and dA/dGamma of one event by the formula, the spin factors S included.
inline void breitWignerDerivatives(double mass, double width, double r, int l, double sa, double sb, double sc,
                                   double m, double qSq, double S, Cx &dMass, Cx &dWidth)
{
   const Cx bw = breitWigner(mass, width, r, l, sa, sb, sc, m, qSq, SqrtPow{});
   const double u = mass * runningWidth(mass, sb, sc, r, l, m, qSq, SqrtPow{});
   const double L = BreitWignerSlope(mass, r, l, sb, sc).logSlope(mass, l);
   const Cx A = times(S, bw), V = {-u * bw.im, u * bw.re};
   dWidth = times(A, V);
   const Cx W = minus(times(2 * mass, bw), times(width * L, V));
   dMass = times(-1.0, times(A, W));
}

// dA/dm0 and dA/dGamma for the events [begin, end) of the columns of breitWignerColumn, for
// l = 0, 1 or 2, into dMass and dWidth (real and imaginary parts). Two events at a time about
// the reference daughters as breitWignerColumn takes them (L at the reference: it differs
// from an event's by its q0's relative difference, below 1e-15), and the formula for both
// events of a pair where one is further from it or that form cannot be trusted.
inline void breitWignerDerivativeColumns(double mass, double width, double r, int l, const BreitWignerColumns &c,
                                         std::size_t begin, std::size_t end, double *dMassRe, double *dMassIm,
                                         double *dWidthRe, double *dWidthIm)
{
   using namespace LormLanes;
   auto formula = [&](std::size_t e) {
      Cx dM, dW;
      breitWignerDerivatives(mass, width, r, l, c.sa[e], c.sb[e], c.sc[e], c.m[e], c.qSq[e], c.spin ? c.spin[e] : 1,
                             dM, dW);
      dMassRe[e] = dM.re, dMassIm[e] = dM.im, dWidthRe[e] = dW.re, dWidthIm[e] = dW.im;
   };
   const Detail::LinearBreitWignerLanes linear(mass, width, r, l, c.sbRef, c.scRef);
   std::size_t e = begin;
   if (linear.valid && c.dsb) {
      const double *sa = c.sa, *dsb = c.dsb, *dsc = c.dsc, *K = c.widthFactor, *spin = c.spin;
      const double m0sq = mass * mass;
      const double L = BreitWignerSlope(mass, r, l, c.sbRef, c.scRef).logSlope(mass, l);
      const Double2 vm0sq = {m0sq, m0sq}, G = {width, width}, twoM = {2 * mass, 2 * mass},
                    GL = {width * L, width * L}, alpha = {linear.alpha, linear.alpha},
                    beta = {linear.beta, linear.beta}, P0 = {linear.P, linear.P}, dP = {linear.dP, linear.dP},
                    n0 = {linear.n, linear.n}, dn = {linear.dn, linear.dn}, limit = {linear.limit, linear.limit},
                    zero = {0, 0}, one = {1, 1}, tiny = {1e-280, 1e-280}, huge = {1e280, 1e280};
      for (; e + 2 <= end; e += 2) {
         prefetchAhead(e, sa, dsb, dsc, K, spin);
         const Double2 db = load2(dsb + e), dc = load2(dsc + e), dq = alpha * db + beta * dc;
         const Double2 P = P0 + dP * dq, n = n0 + dn * dq;
         const Double2 m2Kn = vm0sq * load2(K + e) * n, a = (vm0sq - load2(sa + e)) * P, b = G * m2Kn;
         const Double2 den = a * a + b * b, h = one / den, Ph = P * h, uh = m2Kn * h;
         const Double2 S = spin ? load2(spin + e) : one;
         const Double2 Br = Ph * a, Bi = Ph * b, Ar = S * Br, Ai = S * Bi, Vr = -(uh * b), Vi = uh * a;
         const Double2 Wr = twoM * Br - GL * Vr, Wi = twoM * Bi - GL * Vi;
         const Double2 gRe = Ar * Vr - Ai * Vi, gIm = Ar * Vi + Ai * Vr;
         const Double2 mRe = -(Ar * Wr - Ai * Wi), mIm = -(Ar * Wi + Ai * Wr);
         const int ok = lanesOf(den >= tiny) & lanesOf(den <= huge) & lanesOf(abs2(db) + abs2(dc) <= limit) &
                        lanesOf((gRe + gIm + mRe + mIm) * zero == zero);
         if (ok != 3) {
            formula(e), formula(e + 1);
            continue;
         }
         store2(dMassRe + e, mRe), store2(dMassIm + e, mIm), store2(dWidthRe + e, gRe), store2(dWidthIm + e, gIm);
      }
   }
   for (; e < end; e++)
      formula(e);
}

} // namespace LormLineshapes

#endif
