/*
 * Turns twelve per-component arrays into the interleaved four-vectors of an event sample, and
 * keeps a copy of such arrays to tell whether a later set is the same. Both jobs cut the events
 * into the same fixed chunks and run them through LormParallel, each chunk writing only its own
 * elements, so no locks are needed.
 */
#include "LormPWASample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "LormParallel.h"

LormPWASample::LormPWASample(std::vector<double> p1, std::vector<double> p2, std::vector<double> p3,
                             std::vector<double> w)
   : LormPWASample(LormEventSample(std::move(p1), std::move(p2), std::move(p3), std::move(w)))
{
}

LormPWASample::LormPWASample(LormEventSample events, TString refusal)
   : LormEventSample(std::move(events)), _refusal(std::move(refusal))
{
   // Reads _w because events has already been moved from; a sample with no weights counts as
   // finite.
   _weightsFinite = std::all_of(_w.begin(), _w.end(), [](double x) { return std::isfinite(x); });
}

namespace {
// Events per piece of work in the component loops below.
constexpr size_t kComponentChunk = 4096;
size_t componentChunks(size_t n)
{
   return LormParallel::chunksOf(n, kComponentChunk);
}
} // namespace

std::shared_ptr<const LormPWASample>
LormPWASample::fromComponents(const double *const comp[12], const size_t len[12], size_t n)
{
   std::vector<double> p[3];
   for (auto &pk : p)
      pk.resize(4 * n);
   LormParallel::forEach(componentChunks(n), [&](size_t c) {
      const size_t end = std::min(n, (c + 1) * kComponentChunk);
      // Component i lands in particle i / 4, slot i % 4: for i = 6 and event 10 that is p[1][42].
      for (int i = 0; i < 12; i++)
         for (size_t e = c * kComponentChunk; e < end; e++)
            p[i / 4][4 * e + i % 4] = comp[i][len[i] == 1 ? 0 : e];
   });
   return std::make_shared<const LormPWASample>(std::move(p[0]), std::move(p[1]), std::move(p[2]),
                                                std::vector<double>(n, 1.0));
}

LormComponentCopy::LormComponentCopy(const double *const comp[kComponents], const size_t len[kComponents], size_t n)
   : _n(n)
{
   for (int i = 0; i < kComponents; i++)
      _c[i].assign(comp[i], comp[i] + len[i]);
}

bool LormComponentCopy::matches(const double *const comp[kComponents], const size_t len[kComponents], size_t n) const
{
   // Twelve arrays of length 1 would agree for any n, so the event count needs its own test.
   if (n != _n)
      return false;
   for (int i = 0; i < kComponents; i++)
      if (len[i] != _c[i].size())
         return false;
   // Bytes compare equal exactly when the bits do (so -0, +0 and NaNs are told apart).
   std::vector<char> differs(componentChunks(n), 0);
   // One char per chunk gives each task its own byte, which the packed bits of vector<bool> would
   // not.
   LormParallel::forEach(differs.size(), [&](size_t c) {
      const size_t begin = c * kComponentChunk, end = std::min(n, begin + kComponentChunk);
      for (int i = 0; i < kComponents && !differs[c]; i++) {
         // Clamping to the array size lets a length-1 component be compared once, in chunk 0; in
         // chunk 1 both bounds become 1 and memcmp is skipped.
         const size_t b = std::min(begin, _c[i].size()), e = std::min(end, _c[i].size());
         differs[c] = e > b && std::memcmp(comp[i] + b, _c[i].data() + b, (e - b) * sizeof(double)) != 0;
      }
   });
   return std::none_of(differs.begin(), differs.end(), [](char d) { return d != 0; });
}
