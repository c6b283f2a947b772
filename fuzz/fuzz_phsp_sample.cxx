// Fuzz target of the phase-space sample reader: every input is the text of the file that
// a LormPWAPoint names, read by the LormPWAPdf constructor into the event store. The
// store is then walked the ways the library walks it: shared with a clone, and summed
// over by the normalisation of both objects, once through the cached engine and once
// literally (one resonance registered, so every momentum component of every stored event
// is used). Every token of the input is also checked against the C library: the reader's
// number syntax takes a token exactly when strtod and sscanf "%lf" (C locale) both read all
// of it, with the same bits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>

#include "RooRealVar.h"

#include "LormPWAPdf.h"
#include "LormPWAPoint.h"

#include "FuzzSupport.h"
#include "../amplitude-fit/src/LormPWASample.h"

namespace {

struct Fixture {
   fuzz::AmplitudeObservables obs;
   // A K*(892)-like vector resonance on the K-short pion pair, relativistic Breit-Wigner.
   RooRealVar spin{"spin", "spin", 1}, mass{"mass", "mass", 0.8917}, width{"width", "width", 0.0514},
      rho{"rho", "rho", 1}, phi{"phi", "phi", 0}, mode{"mode", "mode", 12}, r1{"r1", "r1", 3}, r2{"r2", "r2", 5},
      g1{"g1", "g1", 1};
   std::string path = fuzz::scratchFile("phsp", ".dat");
   LormPWAPoint point{TString(path.c_str())};
};

Fixture *fixture = nullptr;

bool isBlank(char c)
{
   return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The reader's verdict and value on one token against strtod and sscanf; aborts on a difference.
void checkToken(const std::string &t)
{
   static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
   if (t.find('\0') != std::string::npos)
      return; // the C functions would stop there; the reader rejects it (a whole-token rule)
   char *stop = nullptr;
   const double ref = strtod_l(t.c_str(), &stop, c);
   double scanned = 0;
   int used = -1;
   const bool scanWhole = std::sscanf(t.c_str(), "%lf%n", &scanned, &used) == 1 && used == int(t.size());
   const bool want = stop == t.c_str() + t.size() && scanWhole;
   double got = 0;
   const bool ok = LormPWASample::parseNumber(t.data(), t.data() + t.size(), got);
   if (ok != want || (ok && (std::memcmp(&got, &ref, sizeof got) || std::memcmp(&got, &scanned, sizeof got)))) {
      std::fprintf(stderr, "number syntax differs on \"%s\": reader %d, C library %d\n", t.c_str(), ok, want);
      std::abort();
   }
}

void checkTokens(const std::uint8_t *data, std::size_t size)
{
   const char *p = reinterpret_cast<const char *>(data), *end = p + size;
   while (p < end) {
      while (p < end && isBlank(*p))
         ++p;
      const char *q = p;
      while (q < end && !isBlank(*q))
         ++q;
      if (q > p && q - p <= 64) // longer tokens: the file reading covers them, sscanf's buffer need not
         checkToken(std::string(p, q));
      p = q;
   }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
   fixture = fuzz::startFixture<Fixture>();
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   Fixture &f = *fixture;
   checkTokens(data, size);
   fuzz::writeFile(f.path, data, size);
   auto &o = f.obs;
   LormPWAPdf pdf("pdf", "pdf", o.p11, o.p12, o.p13, o.p14, o.p21, o.p22, o.p23, o.p24, o.p31, o.p32, o.p33, o.p34,
                  &f.point);
   pdf.addResonance("Kst", "Kst", f.spin, f.mass, f.width, f.rho, f.phi, f.mode, f.r1, f.r2, f.g1);
   std::unique_ptr<LormPWAPdf> clone(static_cast<LormPWAPdf *>(pdf.clone("clone")));
   // The original normalises through the cached engine, the clone by the literal sum over
   // the event store; getVal with all twelve observables is evaluate / analyticalIntegral.
   clone->setLiteral(kTRUE);
   volatile double sink = pdf.getVal(&o.all) + clone->getVal(&o.all);
   (void)sink;
   return 0;
}
