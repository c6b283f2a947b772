#ifndef LORM_PHASE_SPACE_SOBOL_H
#define LORM_PHASE_SPACE_SOBOL_H

// The two-dimensional Sobol point set with Owen's nested uniform scrambling.
//
// Dimension 1 is the van der Corput sequence in base 2 (generator matrix the identity in
// bit-reversed order); dimension 2 comes from the primitive polynomial x + 1 with m1 = 1,
// whose direction numbers are v(k) = v(k-1) xor v(k-1)/2, i.e. Pascal's triangle mod 2.
// The first 2^m points form a (0, m, 2)-net: every dyadic box of area 2^-m holds exactly
// one point. Owen scrambling keeps that property and makes each point uniform on the
// square, so the mean over a point set is an unbiased integral whose spread over keys
// measures its error; for smooth integrands that error falls faster than 1/N.

#include <cstdint>

namespace LormSobol {

constexpr int kBits = 32;

// The unscrambled coordinate of point index in dimension 0 or 1, as a 32-bit fraction.
inline std::uint32_t coordinate(std::uint32_t index, int dim)
{
   std::uint32_t v = 1u << 31;
   std::uint32_t x = 0;
   for (int k = 0; index != 0; ++k, index >>= 1) {
      if (index & 1u)
         x ^= v;
      v = dim == 0 ? v >> 1 : v ^ (v >> 1);
   }
   return x;
}

// A 64-bit mixing function (the splitmix64 finaliser): a bijection whose output bits all
// depend on every input bit.
inline std::uint64_t mix(std::uint64_t z)
{
   z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
   z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
   return z ^ (z >> 31);
}

// Owen's nested uniform scrambling of one coordinate: digit d (counted from the most
// significant) is flipped by a coin that depends only on the key, the dimension, d and
// the d digits above it, so points sharing a dyadic box are permuted together.
inline std::uint32_t scramble(std::uint32_t x, int dim, std::uint64_t key)
{
   const std::uint64_t base = mix(key ^ (0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(dim + 1)));
   std::uint32_t out = x;
   for (int d = 0; d < kBits; ++d) {
      const std::uint64_t prefix = d == 0 ? 0 : x >> (kBits - d);
      const std::uint64_t coin = mix(base + ((static_cast<std::uint64_t>(d) << 32) | prefix));
      out ^= static_cast<std::uint32_t>(coin >> 63) << (kBits - 1 - d);
   }
   return out;
}

// Point index of the scrambled set in the open unit square: each coordinate is the middle
// of its 2^-32 cell, so no point lies on an edge of the square.
inline void point(std::uint32_t index, std::uint64_t key, double *u)
{
   for (int dim = 0; dim < 2; ++dim)
      u[dim] = (scramble(coordinate(index, dim), dim, key) + 0.5) * 0x1p-32;
}

} // namespace LormSobol

#endif
