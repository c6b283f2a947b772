#include "LormPWASample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>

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

std::shared_ptr<const LormPWASample> LormPWASample::readFractionText(const TString &fname)
{
   std::vector<double> p[3];
   FILE *fp = std::fopen(fname.Data(), "r");
   if (!fp) {
      std::cout << "LormPWAPdf::MCIntG: can't open the fit-fraction sample \"" << fname << "\"; returning 0"
                << std::endl;
      return std::make_shared<const LormPWASample>(std::move(p[0]), std::move(p[1]), std::move(p[2]),
                                                   std::vector<double>());
   }
   Double_t v[kFractionFields];
   size_t n = 0;
   bool malformed = false;
   while (readNumbers(fp, v, kFractionFields, malformed) == kFractionFields) {
      for (int k = 0; k < 3; k++)
         p[k].insert(p[k].end(), v + 4 * k, v + 4 * k + 4);
      n++;
   }
   std::fclose(fp);
   if (malformed)
      std::cout << "LormPWAPdf::MCIntG: event " << n + 1 << " of \"" << fname
                << "\" is malformed; the events before it are used" << std::endl;
   if (n == 0)
      std::cout << "LormPWAPdf::MCIntG: the fit-fraction sample \"" << fname
                << "\" holds no complete event; returning 0" << std::endl;
   return std::make_shared<const LormPWASample>(std::move(p[0]), std::move(p[1]), std::move(p[2]),
                                                std::vector<double>(n, 1.0));
}

std::shared_ptr<const LormPWASample>
LormPWASample::fromComponents(const double *const comp[12], const size_t len[12], size_t n)
{
   std::vector<double> p[3];
   for (int k = 0; k < 3; k++) {
      p[k].resize(4 * n);
      for (int c = 0; c < 4; c++) {
         const int i = 4 * k + c;
         for (size_t e = 0; e < n; e++)
            p[k][4 * e + c] = comp[i][len[i] == 1 ? 0 : e];
      }
   }
   return std::make_shared<const LormPWASample>(std::move(p[0]), std::move(p[1]), std::move(p[2]),
                                                std::vector<double>(n, 1.0));
}

namespace {
std::uint64_t bitsOf(double x)
{
   std::uint64_t b;
   std::memcpy(&b, &x, sizeof b);
   return b;
}
} // namespace

bool LormPWASample::sameComponents(const double *const comp[12], const size_t len[12], size_t n) const
{
   if (n != size())
      return false;
   for (int k = 0; k < 3; k++)
      for (int c = 0; c < 4; c++) {
         const int i = 4 * k + c;
         for (size_t e = 0; e < n; e++)
            if (bitsOf(_p[k][4 * e + c]) != bitsOf(comp[i][len[i] == 1 ? 0 : e]))
               return false;
      }
   return true;
}
