#ifndef LORM_LANES_H
#define LORM_LANES_H

// Internal to libFerlan: two or four doubles side by side (GCC/Clang vector extension: SSE2
// on x86-64, plain pairs elsewhere) for the per-event loops of the engine and the likelihood.
// Each lane does the IEEE operations the scalar loop would, so an element-wise loop gives the
// scalar loop's bits; only a sum over lanes groups differently.
//
// A loop over Double4 is built twice on x86-64 (LORM_WIDE): for AVX2, one register of four,
// and for any x86-64, two SSE2 registers, chosen once by the processor. Without FMA in
// either, both do the same operations on every lane and so give the same bits.

#include <cmath>
#include <cstddef>
#include <cstdint>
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
typedef double Double4 __attribute__((vector_size(32)));
typedef unsigned long long Bits4 __attribute__((vector_size(32)));
typedef long long Mask4 __attribute__((vector_size(32)));

// The body of a loop over Double4, inlined into each of the two builds below.
#define LORM_LANES_INLINE inline __attribute__((always_inline))

#if defined(__x86_64__) && !defined(LORM_NO_WIDE)
// Defines name(args) to run body(args) (a LORM_LANES_INLINE function) in the AVX2 build when
// the processor has AVX2, else in the SSE2 build.
#define LORM_WIDE(ret, name, params, args, body)                                                         \
   __attribute__((target("avx2"))) inline ret name##Avx2 params { return body args; }                   \
   inline ret name##Sse2 params { return body args; }                                                    \
   inline ret name params { return LormLanes::hasAvx2() ? name##Avx2 args : name##Sse2 args; }
inline bool hasAvx2()
{
   static const bool yes = __builtin_cpu_supports("avx2");
   return yes;
}
#else
#define LORM_WIDE(ret, name, params, args, body) \
   inline ret name params { return body args; }
#endif

// A vector of four returned by value has another ABI with AVX than without; load and store
// are always inlined, so no call between the two builds ever passes one. (The loops that use
// them say so again: the note comes where they are instantiated.)
#define LORM_LANES_QUIET_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wpsabi\"")
#define LORM_LANES_QUIET_END _Pragma("GCC diagnostic pop")
LORM_LANES_QUIET_BEGIN
template <class V>
LORM_LANES_INLINE V load(const double *p)
{
   V v;
   std::memcpy(&v, p, sizeof v);
   return v;
}

template <class V>
LORM_LANES_INLINE void store(double *p, const V &v)
{
   std::memcpy(p, &v, sizeof v);
}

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

// For a loop at event e over columns read side by side: once per line of eight doubles (e a
// multiple of 8), asks the cache for the line of each column (null ones skipped) that holds
// event e + kAhead, 2 kB ahead. The processor's own prefetcher starts over at every 4 kB
// page, and with several columns (a chunk of each being two pages) it lags behind.
// Prefetches never fault, so reaching past the end of a column does no harm; the address is
// made as an integer, not as a pointer out of the column.
constexpr std::size_t kAhead = 256;
template <class... Column>
inline void prefetchAhead(std::size_t e, const Column *...x)
{
   if ((e & 7) != 0)
      return;
   const auto one = [e](const double *c) {
      if (c)
         __builtin_prefetch(
            reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(c) + (e + kAhead) * sizeof(double)));
   };
   (one(x), ...);
}

// p += c x a for the m events from a (complex, component by component as TComplex takes
// it): re p + (cr ar - ci ai), im p + (cr ai + ci ar).
LORM_LANES_INLINE void addScaledBody(double cr, double ci, const double *ar, const double *ai, std::size_t m,
                                     double *pRe, double *pIm)
{
   const Double4 vcr = {cr, cr, cr, cr}, vci = {ci, ci, ci, ci};
   std::size_t k = 0;
   for (; k + 4 <= m; k += 4) {
      const Double4 a = load<Double4>(ar + k), b = load<Double4>(ai + k);
      store(pRe + k, load<Double4>(pRe + k) + (vcr * a - vci * b));
      store(pIm + k, load<Double4>(pIm + k) + (vcr * b + vci * a));
   }
   for (; k < m; k++) {
      pRe[k] = pRe[k] + (cr * ar[k] - ci * ai[k]);
      pIm[k] = pIm[k] + (cr * ai[k] + ci * ar[k]);
   }
}
LORM_WIDE(void, addScaled,
          (double cr, double ci, const double *ar, const double *ai, std::size_t m, double *pRe, double *pIm),
          (cr, ci, ar, ai, m, pRe, pIm), addScaledBody)
LORM_LANES_QUIET_END

} // namespace LormLanes

#endif
