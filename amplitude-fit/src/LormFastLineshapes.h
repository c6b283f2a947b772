#ifndef LORM_FAST_LINESHAPES_H
#define LORM_FAST_LINESHAPES_H

// Internal to libFerlan (not installed, not in the dictionary): the lineshapes of the cached
// evaluation, written to be inlined into its event loops.
//
// Every evaluator repeats the arithmetic of its LormPropogator kernel operation for operation:
// the same products, sums and quotients in the same order, the complex ones component by
// component exactly as TComplex takes them, so the results carry the same bits. What differs
// is where the work is done:
//  - what depends only on the resonance's parameters (m0^2, 4 m0^2, 1/a, r0/2) is taken once
//    per column, in the constructor;
//  - what depends only on the kinematics (sqrt(s), the breakup momentum squared, the Flatte
//    phase-space factors) comes from per-event columns the engine fills once per sample,
//    through the kernels themselves;
//  - the running width's power t^(l+1/2) is taken through a square root instead of std::pow;
//    that one may differ from the kernel in the last bits (a few units of 1e-16, relative).
// TComplex's constructor is not inline, which is why the complex values here are plain pairs.

#include <cmath>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace LormFast {

struct Cx {
   double re, im;
};

// TComplex's operators, component for component.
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

constexpr Cx kI{0, 1};
constexpr Cx kOne{1, 0};

// LormAngular::Qabcs: breakup momentum squared, floored at 1e-16 below threshold.
inline double qabcs(double sa, double sb, double sc)
{
   const double Q = (sa + sb - sc) * (sa + sb - sc) / (4 * sa) - sb;
   return Q < 0 ? 1e-16 : Q;
}
// The same with the nominal mass: m0sq = m0^2 and fourM0sq = 4 m0^2 taken once.
inline double qabcsAt(double m0sq, double fourM0sq, double sb, double sc)
{
   const double Q = (m0sq + sb - sc) * (m0sq + sb - sc) / fourM0sq - sb;
   return Q < 0 ? 1e-16 : Q;
}

// 1 / (m0^2 - s - i Sigma), the denominator shared by the Breit-Wigner and Flatte forms.
inline Cx inverseDenominator(double m0sq, double sx, Cx sigma)
{
   return over(kOne, minus(m0sq - sx, times(kI, sigma)));
}

// t^(l + 1/2) for l = 0, 1, 2 through one square root. Zero, negative, non-finite and
// extreme arguments (where t^2 could leave the normal range) go to std::pow, so its special
// values are kept.
inline double powHalf(double t, int l)
{
   if (!(t > 1e-100 && t < 1e100))
      return std::pow(t, l + 0.5);
   const double s = std::sqrt(t);
   if (l == 0)
      return s;
   if (l == 1)
      return t * s;
   return t * t * s;
}

// Relativistic Breit-Wigner with the running width of spin l and barrier radius r
// (LormPropogator::propagatorRBW and ::wid). Per event: sa = s of the pair, sb and sc the
// squared daughter masses, m = sqrt(sa), qSq = qabcs(sa, sb, sc).
class BreitWigner {
public:
   BreitWigner(double mass, double width, double r, int l)
      : _mass(mass), _width(width), _r(r), _m0sq(mass * mass), _fourM0sq(4 * _m0sq), _l(l)
   {
   }

   double wid(double sb, double sc, double m, double qSq) const
   {
      const double q0 = qabcsAt(_m0sq, _fourM0sq, sb, sc);
      const double t = qSq / q0;
      const double z = qSq * _r * _r;
      const double z0 = q0 * _r * _r;
      double F = 0;
      if (_l == 0)
         F = 1;
      else if (_l == 1)
         F = std::sqrt((1 + z0) / (1 + z));
      else if (_l == 2)
         F = std::sqrt((9 + 3 * z0 + z0 * z0) / (9 + 3 * z + z * z));
      if (F == 0)
         return 0;
      return powHalf(t, _l) * _mass / m * F * F;
   }

   Cx operator()(double sa, double sb, double sc, double m, double qSq) const
   {
      const double gamma = _width * wid(sb, sc, m, qSq);
      return inverseDenominator(_m0sq, sa, {_mass * gamma, 0});
   }

   // The values of events [begin, end) of the per-event columns into re, im: the same bits
   // as operator(), two events at a time where SSE2 is available.
   void fill(const double *sa, const double *sb, const double *sc, const double *m, const double *qSq,
             std::size_t begin, std::size_t end, double *re, double *im) const
   {
      std::size_t e = begin;
#if defined(__SSE2__)
      if (_l == 0)
         e = fillPairs<0>(sa, sb, sc, m, qSq, begin, end, re, im);
      else if (_l == 1)
         e = fillPairs<1>(sa, sb, sc, m, qSq, begin, end, re, im);
      else if (_l == 2)
         e = fillPairs<2>(sa, sb, sc, m, qSq, begin, end, re, im);
#endif
      for (; e < end; e++) {
         const Cx v = (*this)(sa[e], sb[e], sc[e], m[e], qSq[e]);
         re[e] = v.re, im[e] = v.im;
      }
   }

private:
#if defined(__SSE2__)
   // Two events per step, every operation as in wid and inverseDenominator (IEEE arithmetic
   // is the same in each lane, so the bits are too). A pair with t outside the range of
   // powHalf's square-root form is left to operator(). Returns where it stopped.
   template <int L>
   std::size_t fillPairs(const double *sa, const double *sb, const double *sc, const double *m, const double *qSq,
                         std::size_t e, std::size_t end, double *re, double *im) const
   {
      const __m128d m0sq = _mm_set1_pd(_m0sq), fourM0sq = _mm_set1_pd(_fourM0sq), r = _mm_set1_pd(_r),
                    mass = _mm_set1_pd(_mass), width = _mm_set1_pd(_width), zero = _mm_setzero_pd(),
                    one = _mm_set1_pd(1), three = _mm_set1_pd(3), nine = _mm_set1_pd(9),
                    floor = _mm_set1_pd(1e-16), tiny = _mm_set1_pd(1e-100), huge = _mm_set1_pd(1e100),
                    sign = _mm_set1_pd(-0.0);
      for (; e + 2 <= end; e += 2) {
         const __m128d vsb = _mm_loadu_pd(sb + e), vsc = _mm_loadu_pd(sc + e), vq = _mm_loadu_pd(qSq + e);
         // qabcsAt
         const __m128d x = _mm_sub_pd(_mm_add_pd(m0sq, vsb), vsc);
         const __m128d Q0 = _mm_sub_pd(_mm_div_pd(_mm_mul_pd(x, x), fourM0sq), vsb);
         const __m128d below = _mm_cmplt_pd(Q0, zero);
         const __m128d q0 = _mm_or_pd(_mm_and_pd(below, floor), _mm_andnot_pd(below, Q0));
         // wid
         const __m128d t = _mm_div_pd(vq, q0);
         if (_mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(t, tiny), _mm_cmplt_pd(t, huge))) != 3) {
            for (std::size_t k = e; k < e + 2; k++) {
               const Cx v = (*this)(sa[k], sb[k], sc[k], m[k], qSq[k]);
               re[k] = v.re, im[k] = v.im;
            }
            continue;
         }
         const __m128d z = _mm_mul_pd(_mm_mul_pd(vq, r), r), z0 = _mm_mul_pd(_mm_mul_pd(q0, r), r);
         __m128d F = one, p = _mm_sqrt_pd(t);
         if (L == 1) {
            F = _mm_sqrt_pd(_mm_div_pd(_mm_add_pd(one, z0), _mm_add_pd(one, z)));
            p = _mm_mul_pd(t, p);
         } else if (L == 2) {
            const __m128d num = _mm_add_pd(_mm_add_pd(nine, _mm_mul_pd(three, z0)), _mm_mul_pd(z0, z0));
            const __m128d den = _mm_add_pd(_mm_add_pd(nine, _mm_mul_pd(three, z)), _mm_mul_pd(z, z));
            F = _mm_sqrt_pd(_mm_div_pd(num, den));
            p = _mm_mul_pd(_mm_mul_pd(t, t), p);
         }
         __m128d w = _mm_mul_pd(_mm_mul_pd(_mm_div_pd(_mm_mul_pd(p, mass), _mm_loadu_pd(m + e)), F), F);
         w = _mm_andnot_pd(_mm_cmpeq_pd(F, zero), w); // wid returns 0 where F is 0
         // inverseDenominator(m0^2, sa, {mass * gamma, 0})
         const __m128d sigma = _mm_mul_pd(mass, _mm_mul_pd(width, w));
         const __m128d iRe = _mm_sub_pd(_mm_mul_pd(zero, sigma), zero), iIm = _mm_add_pd(zero, sigma);
         const __m128d dRe = _mm_sub_pd(_mm_sub_pd(m0sq, _mm_loadu_pd(sa + e)), iRe), dIm = _mm_xor_pd(iIm, sign);
         const __m128d rho2 = _mm_add_pd(_mm_mul_pd(dRe, dRe), _mm_mul_pd(dIm, dIm));
         const __m128d nRe = _mm_add_pd(dRe, _mm_mul_pd(zero, dIm));
         const __m128d nIm = _mm_add_pd(_mm_xor_pd(dIm, sign), _mm_mul_pd(zero, dRe));
         _mm_storeu_pd(re + e, _mm_div_pd(nRe, rho2));
         _mm_storeu_pd(im + e, _mm_div_pd(nIm, rho2));
      }
      return e;
   }
#endif

   double _mass, _width, _r, _m0sq, _fourM0sq;
   int _l;
};

// LASS-type K-pi S-wave (LormPropogator::propagatorK1430); the same per-event inputs.
class Lass {
public:
   Lass(double mass, double width, double a, double r0)
      : _mass(mass), _width(width), _invA(1 / a), _halfR0(0.5 * r0), _m0sq(mass * mass), _fourM0sq(4 * _m0sq)
   {
   }

   Cx operator()(double sa, double sb, double sc, double m, double qSq) const
   {
      const double q = std::sqrt(qSq);
      const double cotDelta = _invA / q + _halfR0 * q;
      const double qR = std::sqrt(qabcsAt(_m0sq, _fourM0sq, sb, sc));
      const double gamma = _width * q / qR * _mass / m;
      const Cx elastic = over(kOne, minus(cotDelta, kI));
      const Cx rotation = over(plus(cotDelta, kI), minus(cotDelta, kI));
      const Cx resonant = over(times(gamma, times(_mass, rotation)), minus(Cx{_m0sq - sa, 0}, times(_mass * gamma, kI)));
      return times(m / q, plus(elastic, resonant));
   }

private:
   double _mass, _width, _invA, _halfR0, _m0sq, _fourM0sq;
};

// A Flatte denominator over channel factors summed per event (the type-3 propagator and
// the named wrappers): 1 / (m0^2 - s - i sigma).
class FlatteDenominator {
public:
   explicit FlatteDenominator(double mass) : _m0sq(mass * mass) {}
   Cx operator()(double sa, Cx sigma) const { return inverseDenominator(_m0sq, sa, sigma); }

private:
   double _m0sq;
};

// sigma = g1 rho1 + g2 rho2 of two channel factors.
inline Cx channelSum(double g1, Cx rho1, double g2, Cx rho2)
{
   return plus(times(g1, rho1), times(g2, rho2));
}

} // namespace LormFast

#endif
