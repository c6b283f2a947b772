#ifndef LORM_LANES_H
#define LORM_LANES_H

// Internal to libFerlan: two doubles side by side (GCC/Clang vector extension: SSE2 on
// x86-64, plain pairs elsewhere) for the per-event loops of the engine and the likelihood.
// Each lane does the IEEE operations the scalar loop would, so an element-wise loop gives the
// scalar loop's bits; only a sum over lanes groups differently.

#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace LormLanes {

typedef double Double2 __attribute__((vector_size(16)));
typedef unsigned long long Bits2 __attribute__((vector_size(16)));
// What a comparison of two Double2 gives: all bits set in a lane where it holds (the very
// type GCC gives it, so that masks combine without conversions).
typedef decltype(Double2{} < Double2{}) Mask2;

inline Double2 load2(const double *p)
{
   Double2 v;
   std::memcpy(&v, p, sizeof v);
   return v;
}

inline void store2(double *p, Double2 v)
{
   std::memcpy(p, &v, sizeof v);
}

inline Bits2 bitsOf(Double2 x)
{
   Bits2 b;
   std::memcpy(&b, &x, sizeof b);
   return b;
}

inline Double2 fromBits(Bits2 b)
{
   Double2 x;
   std::memcpy(&x, &b, sizeof x);
   return x;
}

// |x| of both lanes (the sign bits cleared).
inline Double2 abs2(Double2 x)
{
   return fromBits(bitsOf(x) & Bits2{~0ULL >> 1, ~0ULL >> 1});
}

// The correctly rounded square root of both lanes (sqrtpd; lane by lane elsewhere).
inline Double2 sqrt2(Double2 x)
{
#if defined(__SSE2__)
   return (Double2)_mm_sqrt_pd((__m128d)x);
#else
   return Double2{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}

// The lanes where a comparison holds, as bits (1: the first, 2: the second). Masks are
// best combined as these bits: GCC 12 turns the & of two comparisons into a dozen instructions.
inline int lanesOf(Mask2 m)
{
#if defined(__SSE2__)
   return _mm_movemask_pd((__m128d)m);
#else
   return (m[0] ? 1 : 0) | (m[1] ? 2 : 0);
#endif
}

// Whether a comparison holds in both lanes.
inline bool both(Mask2 m)
{
   return lanesOf(m) == 3;
}

// p += c x a for the m events from a (complex, component by component as TComplex takes
// it): re p + (cr ar - ci ai), im p + (cr ai + ci ar).
inline void addScaled(double cr, double ci, const double *ar, const double *ai, std::size_t m, double *pRe,
                      double *pIm)
{
   const Double2 vcr = {cr, cr}, vci = {ci, ci};
   std::size_t k = 0;
   for (; k + 2 <= m; k += 2) {
      const Double2 a = load2(ar + k), b = load2(ai + k);
      store2(pRe + k, load2(pRe + k) + (vcr * a - vci * b));
      store2(pIm + k, load2(pIm + k) + (vcr * b + vci * a));
   }
   for (; k < m; k++) {
      pRe[k] = pRe[k] + (cr * ar[k] - ci * ai[k]);
      pIm[k] = pIm[k] + (cr * ai[k] + ci * ar[k]);
   }
}

} // namespace LormLanes

#endif
