#include "LormPWASample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "LormParallel.h"

LormPWASample::LormPWASample(std::vector<double> p1, std::vector<double> p2, std::vector<double> p3,
                             std::vector<double> w)
   : _p{std::move(p1), std::move(p2), std::move(p3)}, _w(std::move(w))
{
   const size_t n = _w.size();
   for (int k = 0; k < 3; k++) {
      _p[k].resize(4 * n);
      _p[k].shrink_to_fit();
      _rows[k].resize(n);
      for (size_t e = 0; e < n; e++)
         _rows[k][e] = &_p[k][4 * e];
   }
   _w.shrink_to_fit();
   _weightsFinite = std::all_of(_w.begin(), _w.end(), [](double x) { return std::isfinite(x); });
}

Int_t readNumbers(FILE *fp, Double_t *v, Int_t n, bool &malformed)
{
   malformed = false;
   for (Int_t k = 0; k < n; k++) {
      const int got = std::fscanf(fp, "%lf", &v[k]);
      if (got != 1) {
         malformed = (got == 0);
         return k;
      }
   }
   return n;
}

std::shared_ptr<const LormPWASample> LormPWASample::readText(const TString &fname)
{
   std::vector<double> p[3], w;
   FILE *fp = std::fopen(fname.Data(), "r");
   if (!fp) {
      std::printf("can't open input file");
      return std::make_shared<const LormPWASample>(std::move(p[0]), std::move(p[1]), std::move(p[2]), std::move(w));
   }
   Double_t v[kRecordFields];
   Int_t n = 0;
   bool malformed = false;
   while (n < kMaxEvents) {
      const Int_t got = readNumbers(fp, v, kRecordFields, malformed);
      if (got == 0 && !malformed)
         break; // end of input
      if (got < kRecordFields) {
         std::cout << "LormPWAPdf: phase-space record " << n + 1 << " of " << fname
                   << (malformed ? " is malformed" : " is cut short") << "; reading stopped there, keeping the " << n
                   << " complete records before it" << std::endl;
         break;
      }
      for (int k = 0; k < 3; k++)
         p[k].insert(p[k].end(), v + 4 * k, v + 4 * k + 4);
      w.push_back(v[12]);
      n++;
   }
   if (n == kMaxEvents && readNumbers(fp, v, 1, malformed) == 1)
      std::cout << "LormPWAPdf: " << fname << " holds more than " << kMaxEvents << " records; the first "
                << kMaxEvents << " were read and the rest is ignored" << std::endl;
   std::fclose(fp);
   return std::make_shared<const LormPWASample>(std::move(p[0]), std::move(p[1]), std::move(p[2]), std::move(w));
}

namespace {
// Events per piece of work in the component loops below.
constexpr size_t kComponentChunk = 4096;
size_t componentChunks(size_t n)
{
   return (n + kComponentChunk - 1) / kComponentChunk;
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
   if (n != _n)
      return false;
   for (int i = 0; i < kComponents; i++)
      if (len[i] != _c[i].size())
         return false;
   // Bytes compare equal exactly when the bits do (so -0, +0 and NaNs are told apart).
   std::vector<char> differs(componentChunks(n), 0);
   LormParallel::forEach(differs.size(), [&](size_t c) {
      const size_t begin = c * kComponentChunk, end = std::min(n, begin + kComponentChunk);
      for (int i = 0; i < kComponents && !differs[c]; i++) {
         const size_t b = std::min(begin, _c[i].size()), e = std::min(end, _c[i].size());
         differs[c] = e > b && std::memcmp(comp[i] + b, _c[i].data() + b, (e - b) * sizeof(double)) != 0;
      }
   });
   return std::none_of(differs.begin(), differs.end(), [](char d) { return d != 0; });
}
