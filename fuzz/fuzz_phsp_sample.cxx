// Fuzz target of the sample reader (LormEventSample::read) through the phase-space sample:
// every input is the text of the file that a LormPWAPoint names. Read directly, a sample is
// whole or refused: usable exactly when it holds 13 finite numbers per record and nothing
// else. Read by the LormPWAPdf constructor into the event store, it is then walked the ways
// the library walks it: shared with a clone, and summed over by the normalisation of both
// objects, once through the cached engine and once literally (one resonance registered, so
// every momentum component of every stored event is used); an unusable sample must stop
// the normalisation of both with the exception that ends a fit. Every token of the input is
// also checked against the C library: the reader's number syntax takes a token exactly when
// strtod and sscanf "%lf" (C locale) both read all of it, with the same bits.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <stdexcept>
#include <string>

#include "RooRealVar.h"

#include "LormEventSample.h"
#include "LormPWAPdf.h"
#include "LormPWAPoint.h"

#include "FuzzSupport.h"

namespace {

// The normalisation of any LormPWAPdf, asked without RooFit in between.
struct Probe : LormPWAPdf {
   static double normalisation(const LormPWAPdf &pdf) { return (pdf.*&Probe::analyticalIntegral)(1, nullptr); }
};

struct Fixture : fuzz::Target {
   Fixture() : fuzz::Target("phsp") {}
   void run(const std::uint8_t *data, std::size_t size) override;
   fuzz::AmplitudeObservables obs;
   // A K*(892)-like vector resonance on the K-short pion pair, relativistic Breit-Wigner.
   RooRealVar spin{"spin", "spin", 1}, mass{"mass", "mass", 0.8917}, width{"width", "width", 0.0514},
      rho{"rho", "rho", 1}, phi{"phi", "phi", 0}, mode{"mode", "mode", 12}, r1{"r1", "r1", 3}, r2{"r2", "r2", 5},
      g1{"g1", "g1", 1};
   LormPWAPoint point{TString(path().c_str())};
};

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
   const bool ok = LormEventSample::parseNumber(t.data(), t.data() + t.size(), got);
   if (ok != want || (ok && (std::memcmp(&got, &ref, sizeof got) || std::memcmp(&got, &scanned, sizeof got)))) {
      std::fprintf(stderr, "number syntax differs on \"%s\": reader %d, C library %d\n", t.c_str(), ok, want);
      std::abort();
   }
}

// The tokens of the input, checked one by one; their count.
size_t checkTokens(const std::uint8_t *data, std::size_t size)
{
   size_t n = 0;
   const char *p = reinterpret_cast<const char *>(data), *end = p + size;
   while (p < end) {
      while (p < end && isBlank(*p))
         ++p;
      const char *q = p;
      while (q < end && !isBlank(*q))
         ++q;
      if (q > p && q - p <= 64) // longer tokens: the file reading covers them, sscanf's buffer need not
         checkToken(std::string(p, q));
      n += q > p;
      p = q;
   }
   return n;
}

// Whole or refused: a usable sample holds every token of the file, 13 finite numbers a record.
void checkWholeOrRefused(const LormSampleRead &read, size_t tokens)
{
   const LormEventSample &s = read.events;
   bool finite = true;
   for (size_t e = 0; e < s.size(); e++)
      for (int k = 0; k < 3; k++)
         for (int c = 0; c < 4; c++)
            finite = finite && std::isfinite(s.particle(k, e)[c]);
   const bool whole = read.usable() && s.size() > 0 && tokens == s.size() * LormEventSample::kWeightedFields && finite;
   if (whole != read.usable() || (!read.usable() && s.size() > 0)) {
      std::fprintf(stderr, "sample neither whole nor refused: %zu records of %zu tokens, refusal \"%s\"\n", s.size(),
                   tokens, read.refusal.Data());
      std::abort();
   }
}

} // namespace

std::unique_ptr<fuzz::Target> fuzz::makeTarget()
{
   return std::make_unique<Fixture>();
}

void Fixture::run(const std::uint8_t *data, std::size_t size)
{
   const size_t tokens = checkTokens(data, size);
   const LormSampleRead read = LormEventSample::read(path().c_str(), LormEventSample::kWeighted);
   checkWholeOrRefused(read, tokens);
   auto &o = obs;
   LormPWAPdf pdf("pdf", "pdf", o.p11, o.p12, o.p13, o.p14, o.p21, o.p22, o.p23, o.p24, o.p31, o.p32, o.p33, o.p34,
                  &point);
   pdf.addResonance("Kst", "Kst", spin, mass, width, rho, phi, mode, r1, r2, g1);
   std::unique_ptr<LormPWAPdf> clone(static_cast<LormPWAPdf *>(pdf.clone("clone")));
   // The original normalises through the cached engine, the clone by the literal sum over
   // the event store; getVal with all twelve observables is evaluate / analyticalIntegral.
   clone->setLiteral(kTRUE);
   if (read.usable()) {
      volatile double sink = pdf.getVal(&o.all) + clone->getVal(&o.all);
      (void)sink;
      return;
   }
   // Refused: the normalisation itself must stop (asked directly: RooFit's getVal does not
   // free the integral object it made when an evaluation throws).
   for (LormPWAPdf *p : {&pdf, clone.get()}) {
      try {
         volatile double sink = Probe::normalisation(*p);
         (void)sink;
      } catch (const std::runtime_error &) {
         continue;
      }
      std::fprintf(stderr, "a refused sample did not stop the normalisation\n");
      std::abort();
   }
}
