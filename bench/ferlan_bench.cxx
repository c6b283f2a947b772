// Literal evaluation against the cached engine of LormPWAPdf, measured in one run and
// printed as one table: the normalisation after a magnitude change, after one mass change
// and with everything changed; the engine with one and two threads; the peak memory of a
// PDF with three clones; one full fit of the benchmark model with each path; the 10-resonance
// fit with RooFit's likelihood and with ours.
//
//   ferlan_bench [--quick] [--events N] [--fit-phsp N] [--fit-literal-phsp N] [--fit-data N]
//                [--comparison-data N] [--no-fit] [--scaling-only] [--comparison-only]
//                [--workdir DIR] [--ours-only] [--sample NAME] [--threads N] [--asymptotic-only]
//
// --quick shrinks every size but the comparison's data (100k events; a fit of 3k data on 20k
// phase-space events) for a run of about two minutes; the full run takes about half an hour,
// most of it the literal fit. --scaling-only prints only the table of the 4-resonance fit:
// MIGRAD through RooFit's own likelihood (before) and through the PDF's own likelihood with
// its gradient (after), on Sobol sets of 8k and 32k points and on the random sample, at 1, 2,
// 8 and all threads (the fastest of three fits each). --comparison-only prints only the 10-resonance fit with
// RooFit's likelihood and with ours (MIGRAD and HESSE), which must agree: every parameter
// within 0.01 of its error, every error within 1 %, the same status and covariance quality;
// the program (in every mode that runs this fit) exits with 1 when they do not. The
// phase-space files are written into the work directory (default: the current one) and
// reused by later runs. --ours-only, --sample NAME (a part of the sample's name, as "32768")
// and --threads N narrow the scaling table to one case, for profiling. --asymptotic-only
// prints only the weighted fit with AsymptoticError(true): RooFit's likelihood and
// correction against ours.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "RooArgList.h"
#include "RooArgSet.h"
#include "RooDataSet.h"
#include "RooFit/Evaluator.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooMinimizer.h"
#include "RooMsgService.h"
#include "RooRealVar.h"
#include "ROOT/TSeq.hxx"
#include "ROOT/TThreadExecutor.hxx"
#include "TROOT.h"
#include "TRandom3.h"

#include "LormEventSample.h"
#include "LormPWAPdf.h"
#include "LormPWAPoint.h"
#include "LormPhaseSpace.h"
#include "LormToyMC.h"

#include "../amplitude-fit/src/LormLineshapes.h"

extern int runtime;

namespace {

// ---------------------------------------------------------------------------------------
// Options and small utilities

struct Options {
   bool quick = false, fit = true, scalingOnly = false, comparisonOnly = false, waveOnly = false,
        asymptoticOnly = false;
   long events = 2000000;      // normalisation sample
   long fitPhsp = 500000;      // phase-space sample of the benchmark fit
   long fitLiteralPhsp = -1;   // the literal fit's sample, if smaller (default: the same)
   long fitData = 20000;
   long comparisonData = 100000; // the 10-resonance fit with each likelihood
   std::string workdir = ".";
   // The scaling table only: skip RooFit's likelihood, one sample (by a part of its name),
   // one thread count (0: 1, 2, 8 and all); for profiling one case.
   bool oursOnly = false;
   std::string sample;
   int threads = 0;
};

Options parse(int argc, char **argv)
{
   Options o;
   for (int i = 1; i < argc; i++) {
      const std::string a = argv[i];
      auto value = [&]() -> long { return i + 1 < argc ? std::atol(argv[++i]) : 0; };
      if (a == "--quick") {
         o.quick = true;
         o.events = 100000, o.fitPhsp = 20000, o.fitData = 3000;
      } else if (a == "--events")
         o.events = value();
      else if (a == "--fit-phsp")
         o.fitPhsp = value();
      else if (a == "--fit-literal-phsp")
         o.fitLiteralPhsp = value();
      else if (a == "--fit-data")
         o.fitData = value();
      else if (a == "--comparison-data")
         o.comparisonData = value();
      else if (a == "--no-fit")
         o.fit = false;
      else if (a == "--scaling-only")
         o.scalingOnly = true;
      else if (a == "--comparison-only")
         o.comparisonOnly = true;
      else if (a == "--ours-only")
         o.oursOnly = true;
      else if (a == "--sample" && i + 1 < argc)
         o.sample = argv[++i];
      else if (a == "--threads")
         o.threads = static_cast<int>(value());
      else if (a == "--wave-only")
         o.waveOnly = true;
      else if (a == "--asymptotic-only")
         o.asymptoticOnly = true;
      else if (a == "--workdir" && i + 1 < argc)
         o.workdir = argv[++i];
      else {
         std::fprintf(stderr, "unknown option %s\n", a.c_str());
         std::exit(2);
      }
   }
   if (o.fitLiteralPhsp < 0)
      o.fitLiteralPhsp = o.fitPhsp;
   return o;
}

double seconds(const std::function<void()> &f)
{
   const auto t0 = std::chrono::steady_clock::now();
   f();
   return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Resident and peak resident memory of this process, MB.
double statusMB(const char *key)
{
   std::ifstream in("/proc/self/status");
   std::string line;
   while (std::getline(in, line))
      if (line.rfind(key, 0) == 0)
         return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
   return 0;
}

std::string fmtTime(double s)
{
   char buf[32];
   if (s < 1e-3)
      std::snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
   else if (s < 1)
      std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
   else
      std::snprintf(buf, sizeof buf, "%.2f s", s);
   return buf;
}

// ---------------------------------------------------------------------------------------
// Samples: D+ -> K-short pi+ eta phase space (LormPhaseSpace)

// The file at path, written by write(temporary name) once and reused by later runs.
std::string writtenOnce(const std::string &path, const std::function<bool(const char *)> &write)
{
   struct stat st;
   if (stat(path.c_str(), &st) == 0)
      return path;
   std::fprintf(stderr, "writing %s ...\n", path.c_str());
   const std::string tmp = path + ".part";
   if (!write(tmp.c_str()))
      std::exit(1);
   std::rename(tmp.c_str(), path.c_str());
   return path;
}

// The phase-space file of n events with the given seed.
std::string phaseSpaceFile(const Options &o, long n, unsigned seed)
{
   return writtenOnce(o.workdir + "/phsp_" + std::to_string(n) + "_" + std::to_string(seed) + ".dat",
                      [&](const char *tmp) { return LormPhaseSpace(seed).writeWeighted(tmp, n) == n; });
}

// ---------------------------------------------------------------------------------------
// The benchmark models

// Opens the protected normalisation for direct timing.
class BenchPdf : public LormPWAPdf {
public:
   using LormPWAPdf::LormPWAPdf;
   using LormPWAPdf::analyticalIntegral;
   BenchPdf(const BenchPdf &other, const char *name = nullptr) : LormPWAPdf(other, name) {}
   TObject *clone(const char *newname) const override { return new BenchPdf(*this, newname); }
};

struct Observables {
   RooRealVar v[12] = {{"p11", "K0S E", 0.5, 0, 2}, {"p12", "K0S px", 0, -1, 1}, {"p13", "K0S py", 0, -1, 1},
                       {"p14", "K0S pz", 0, -1, 1}, {"p21", "pi E", 0.5, 0, 2},  {"p22", "pi px", 0, -1, 1},
                       {"p23", "pi py", 0, -1, 1},  {"p24", "pi pz", 0, -1, 1},  {"p31", "eta E", 0.6, 0, 2},
                       {"p32", "eta px", 0, -1, 1}, {"p33", "eta py", 0, -1, 1}, {"p34", "eta pz", 0, -1, 1}};
   RooArgSet all() const
   {
      RooArgSet s;
      for (const auto &x : v)
         s.add(x);
      return s;
   }
};

// One resonance of the benchmark: its parameters and how it is registered.
struct Reso {
   std::string name;
   char form; // 'A', 'B' or 'C'
   std::string shape;
   std::deque<RooRealVar> vars;
   RooRealVar *spin, *mass, *width, *a, *r0, *rho, *phi, *mode, *r1, *r2, *g1, *G1, *G2;
   Reso(const std::string &n, char f, double s, double m, double w, double rhoV, double phiV, int code, int g,
        const std::string &sh = "NULL")
      : name(n), form(f), shape(sh)
   {
      auto mk = [&](const char *what, double v, double lo, double hi) {
         const std::string id = what + std::string("_") + n;
         return &(lo < hi ? vars.emplace_back(id.c_str(), id.c_str(), v, lo, hi)
                          : vars.emplace_back(id.c_str(), id.c_str(), v));
      };
      spin = mk("spin", s, 0, 0), mass = mk("mass", m, m - 0.2, m + 0.2), width = mk("width", w, 0.01, 0.6);
      a = mk("a", 2.07, 0, 0), r0 = mk("r0", 3.32, 0, 0);
      rho = mk("rho", rhoV, 0, 10), phi = mk("phi", phiV, -2 * M_PI, 2 * M_PI);
      mode = mk("mode", code, 0, 0), r1 = mk("r1", 3.0, 0, 0), r2 = mk("r2", 5.0, 0, 0), g1 = mk("g1", g, 0, 0);
      G1 = mk("G1", 0.35, 0, 0), G2 = mk("G2", 0.3, 0, 0);
      for (auto &v : vars)
         v.setConstant(true);
   }
   void addTo(LormPWAPdf &pdf)
   {
      if (form == 'A')
         pdf.addResonance(name.c_str(), name.c_str(), *spin, *mass, *width, *rho, *phi, *mode, *r1, *r2, *g1);
      else if (form == 'C')
         pdf.addResonance(name.c_str(), name.c_str(), *spin, *mass, *width, *a, *r0, *rho, *phi, *mode, *r1, *r2,
                          *g1);
      else
         pdf.addResonance(name.c_str(), name.c_str(), *spin, *mass, *G1, *G2, *rho, *phi, *mode, *r1, *r2,
                          TString(shape.c_str()));
   }
};

// Ten resonances over the three pairs, every spin and every kind of lineshape.
std::deque<Reso> model10()
{
   std::deque<Reso> m;
   m.emplace_back("Kst892", 'A', 1, 0.89555, 0.0473, 1.0, 0.0, 12, 1);
   m.emplace_back("Kst1410", 'A', 1, 1.414, 0.232, 0.6, 1.2, 12, 1);
   m.emplace_back("K0st1430", 'B', 0, 1.425, 0, 0.9, -0.7, 12, 0, "K1430_p");
   m.emplace_back("K2st1430", 'A', 2, 1.4273, 0.100, 0.5, 2.1, 12, 1);
   m.emplace_back("a0_980", 'B', 0, 0.980, 0, 1.1, 0.4, 23, 0, "a980_p");
   m.emplace_back("a2_1320", 'A', 2, 1.3182, 0.1078, 0.7, -1.5, 23, 1);
   m.emplace_back("a0_1450", 'A', 0, 1.474, 0.265, 0.4, 2.7, 23, 1);
   m.emplace_back("Keta_S", 'C', 0, 1.425, 0.270, 0.8, -2.2, 13, 2);
   m.emplace_back("a0_Flatte", 'A', 0, 0.990, 0.08, 0.3, 0.9, 23, 3);
   m.emplace_back("Kst1680", 'A', 1, 1.718, 0.322, 0.35, -0.3, 12, 1);
   return m;
}

// The fit models: the leading n of the ten; K*(892) is the reference (magnitude and phase
// fixed), the other magnitudes and phases float, and the K*(892) mass and width float too.
std::deque<Reso> fitModel(size_t n)
{
   std::deque<Reso> m = model10();
   while (m.size() > n)
      m.pop_back();
   for (size_t i = 1; i < m.size(); i++) {
      m[i].rho->setConstant(false);
      m[i].phi->setConstant(false);
   }
   m[0].mass->setConstant(false);
   m[0].width->setConstant(false);
   return m;
}

struct Setup {
   Observables obs;
   std::unique_ptr<LormPWAPoint> point;
   std::unique_ptr<BenchPdf> pdf;
   std::deque<Reso> model;
   Setup(const std::string &file, std::deque<Reso> &&m) : model(std::move(m))
   {
      point = std::make_unique<LormPWAPoint>(TString(file.c_str()));
      auto &v = obs.v;
      pdf = std::make_unique<BenchPdf>("pdf", "pdf", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                       v[10], v[11], point.get());
      for (auto &r : model)
         r.addTo(*pdf);
   }
   double integral() const { return pdf->analyticalIntegral(1, nullptr); }
};

// ---------------------------------------------------------------------------------------
// The table

struct Table {
   std::vector<std::vector<std::string>> rows;
   void row(std::vector<std::string> r) { rows.push_back(std::move(r)); }
   void rule() { rows.push_back({}); }
   void print() const
   {
      std::vector<size_t> width;
      for (const auto &r : rows)
         for (size_t i = 0; i < r.size(); i++) {
            if (width.size() <= i)
               width.push_back(0);
            width[i] = std::max(width[i], r[i].size());
         }
      size_t total = 0;
      for (size_t w : width)
         total += w + 3;
      for (const auto &r : rows) {
         if (r.empty()) {
            std::printf("%s\n", std::string(total, '-').c_str());
            continue;
         }
         std::string line;
         for (size_t i = 0; i < r.size(); i++) {
            std::string cell = r[i];
            cell.resize(width[i], ' ');
            line += (i ? " | " : "") + cell;
         }
         std::printf("%s\n", line.c_str());
      }
   }
};

std::string num(double x, const char *fmt = "%.3g")
{
   char buf[64];
   std::snprintf(buf, sizeof buf, fmt, x);
   return buf;
}

// ---------------------------------------------------------------------------------------
// Normalisation timings

struct NormCase {
   const char *what;
   std::function<void(std::deque<Reso> &, int)> change; // the k-th change of this kind
   int engineRepeats;
};

void normalisation(const Options &o, Table &t)
{
   const std::string file = phaseSpaceFile(o, o.events, 101);
   std::fprintf(stderr, "reading %ld events ...\n", o.events);
   const double rss0 = statusMB("VmRSS:");
   Setup s(file, model10());
   const double rssPdf = statusMB("VmRSS:");
   const long N = o.events;
   const int n = static_cast<int>(s.model.size());
   auto perEventRes = [&](double sec) { return num(sec / N / n * 1e9, "%.3g"); };

   const NormCase cases[] = {
      {"magnitude change", [](std::deque<Reso> &m, int k) { m[3].rho->setVal(0.5 + 0.001 * (k + 1)); }, 2000},
      {"one mass change", [](std::deque<Reso> &m, int k) { m[1].mass->setVal(1.414 + 0.0005 * (k + 1)); }, 6},
      {"everything changed",
       [](std::deque<Reso> &m, int k) {
          for (auto &r : m) {
             r.mass->setVal(r.mass->getVal() + 1e-4);
             r.width->setVal(r.width->getVal() * 1.001);
             r.G1->setVal(r.G1->getVal() * 1.001);
             r.rho->setVal(r.rho->getVal() * 1.001);
             r.phi->setVal(r.phi->getVal() + 0.001);
          }
       },
       3},
   };

   t.row({"Normalisation, " + std::to_string(N) + " events x " + std::to_string(n) + " resonances: time per call",
          "literal", "engine", "speed-up", "literal ns/event/res", "engine ns/event/res"});
   t.rule();

   // The engine, warm: first call builds every column.
   s.pdf->setLiteral(kFALSE);
   double value = 0;
   const double cold = seconds([&] { value = s.integral(); });
   for (const NormCase &c : cases) {
      s.pdf->setLiteral(kTRUE);
      c.change(s.model, 0);
      double lit = 0, eng = 0;
      const double tLit = seconds([&] { lit = s.integral(); });
      s.pdf->setLiteral(kFALSE);
      const double check = s.integral(); // the same parameters through the engine
      const double tEng = seconds([&] {
                             for (int k = 1; k <= c.engineRepeats; k++) {
                                c.change(s.model, k);
                                eng = s.integral();
                             }
                          }) /
                          c.engineRepeats;
      (void)eng;
      t.row({c.what, fmtTime(tLit), fmtTime(tEng), num(tLit / tEng, "%.0fx"), perEventRes(tLit), perEventRes(tEng)});
      if (std::abs(check - lit) > 1e-12 * std::abs(lit))
         t.row({"  ** engine differs from literal", num(lit, "%.17g"), num(check, "%.17g")});
   }
   t.row({"engine, first call (all columns)", "", fmtTime(cold), "", "", perEventRes(cold)});

   // Threads: the same steps with one and with two threads.
   t.rule();
   t.row({"Engine threads", "1 thread", "2 threads", "speed-up"});
   t.rule();
   for (int ci : {1, 2}) {
      const NormCase &c = cases[ci];
      const double t1 = seconds([&] {
                           for (int k = 100; k < 100 + c.engineRepeats; k++) {
                              c.change(s.model, k);
                              s.integral();
                           }
                        }) /
                        c.engineRepeats;
      ROOT::EnableImplicitMT(2);
      const double t2 = seconds([&] {
                           for (int k = 200; k < 200 + c.engineRepeats; k++) {
                              c.change(s.model, k);
                              s.integral();
                           }
                        }) /
                        c.engineRepeats;
      ROOT::DisableImplicitMT();
      t.row({c.what, fmtTime(t1), fmtTime(t2), num(t1 / t2, "%.2fx")});
   }

   // Memory: the PDF and three clones, each normalised once.
   t.rule();
   t.row({"Memory (resident, MB)", "value"});
   t.rule();
   const double rssEngine = statusMB("VmRSS:");
   std::vector<std::unique_ptr<TObject>> clones;
   for (int i = 0; i < 3; i++) {
      clones.emplace_back(s.pdf->clone(("clone" + std::to_string(i)).c_str()));
      static_cast<BenchPdf *>(clones.back().get())->analyticalIntegral(1, nullptr);
   }
   const double rssClones = statusMB("VmRSS:");
   t.row({"before the PDF", num(rss0, "%.0f")});
   t.row({"PDF with its sample read", num(rssPdf, "%.0f")});
   t.row({"PDF after engine normalisation", num(rssEngine, "%.0f")});
   t.row({"PDF + 3 clones, each normalised", num(rssClones, "%.0f")});
   t.row({"peak of the process so far", num(statusMB("VmHWM:"), "%.0f")});
   t.row({"(one event-store copy would be, per clone)", num(N * (13.0 + 3.0) * sizeof(double) / (1 << 20), "%.0f")});
}

// ---------------------------------------------------------------------------------------
// The Breit-Wigner column of the engine (event factors of the running width made once,
// two events at a time) against the formula event by event

void breitWignerColumn(const Options &o, Table &t)
{
   namespace LL = LormLineshapes;
   const size_t n = static_cast<size_t>(o.events);
   // K-short pi+ invariants over the Dalitz range, as the engine keeps them.
   std::vector<double> sa(n), sb(n, 0.497611 * 0.497611), sc(n, 0.13957 * 0.13957), m(n), qSq(n), re(n), im(n);
   for (size_t e = 0; e < n; e++) {
      m[e] = 0.64 + 0.68 * (e + 0.5) / n;
      sa[e] = m[e] * m[e];
      qSq[e] = LL::breakupMomentumSq(sa[e], sb[e], sc[e]);
   }
   auto best = [](const std::function<void()> &f) {
      double b = 1e30;
      for (int k = 0; k < 7; k++)
         b = std::min(b, seconds(f));
      return b;
   };
   t.rule();
   t.row({"Breit-Wigner column, " + std::to_string(n) + " events", "formula, event by event", "column", "speed-up"});
   t.rule();
   // The daughters' masses are those of the first event (as the engine's reference) in every one.
   std::vector<double> K(n), dsb(n, 0.0), dsc(n, 0.0);
   for (int l : {0, 1, 2}) {
      // The event factors of the running width are made once per sample, as the engine keeps them.
      for (size_t e = 0; e < n; e++)
         K[e] = LL::widthFactor(l, 3.0, m[e], qSq[e]);
      const LL::BreitWignerColumns c{sa.data(), sb.data(), sc.data(), m.data(), qSq.data(), K.data(),
                                     nullptr,   dsb.data(), dsc.data(), sb[0],      sc[0]};
      const double vec = best([&] { LL::breitWignerColumn(1.414, 0.232, 3.0, l, c, 0, n, re.data(), im.data()); });
      const double scalar = best([&] {
         for (size_t e = 0; e < n; e++) {
            const LL::Cx v = LL::breitWigner(1.414, 0.232, 3.0, l, sa[e], sb[e], sc[e], m[e], qSq[e], LL::SqrtPow{});
            re[e] = v.re, im[e] = v.im;
         }
      });
      t.row({"spin " + std::to_string(l), fmtTime(scalar), fmtTime(vec), num(scalar / vec, "%.2fx")});
   }
}

// ---------------------------------------------------------------------------------------
// After the fit: fit fractions, projection values and toy data, literal against cached

// The fit-fraction file of n unweighted events.
std::string fractionFile(const Options &o, long n, unsigned seed)
{
   return writtenOnce(o.workdir + "/frac_" + std::to_string(n) + "_" + std::to_string(seed) + ".dat",
                      [&](const char *tmp) { return LormPhaseSpace(seed).writeUnweighted(tmp, n) == n; });
}

// Largest |a - b| / |a| over two lists of the same length.
double largestRelative(const std::vector<double> &a, const std::vector<double> &b)
{
   double worst = 0;
   for (size_t i = 0; i < a.size(); i++)
      worst = std::max(worst, std::abs(a[i] - b[i]) / std::abs(a[i]));
   return worst;
}

// The fractions of every state, in set order; the console lines of fitFractions are dropped.
std::vector<double> fractionsOf(Setup &s)
{
   std::unique_ptr<RooArgSet> set;
   const RooArgList none;
   std::ostringstream sink;
   std::streambuf *keep = std::cout.rdbuf(sink.rdbuf());
   set.reset(s.pdf->fitFractions(none));
   std::cout.rdbuf(keep);
   std::vector<double> out;
   for (const RooAbsArg *arg : *set)
      out.push_back(static_cast<const RooRealVar *>(arg)->getVal());
   return out;
}

// One toy sample of n events into path; its text.
std::string toySample(Setup &s, long n, const std::string &path)
{
   LormToyMC toy(*s.pdf, 505);
   toy.setVerbose(kFALSE);
   if (toy.generate(n, path.c_str()) != n)
      std::exit(1);
   std::ifstream in(path);
   return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Literal (before) against cached (after) in one run, the cached path also with 8 threads.
void afterTheFit(const Options &o, Table &t)
{
   const long nFrac = o.quick ? 100000 : 1000000, nToy = o.quick ? 10000 : 100000;
   const std::string frac = fractionFile(o, nFrac, 404);
   Setup s(phaseSpaceFile(o, o.fitPhsp, 202), model10());
   s.pdf->setFracDat(frac.c_str());
   const int n = static_cast<int>(s.model.size());
   auto withThreads = [](int threads, const std::function<void()> &f) {
      ROOT::EnableImplicitMT(threads);
      const double sec = seconds(f);
      ROOT::DisableImplicitMT();
      return sec;
   };

   t.rule();
   t.row({"After the fit, " + std::to_string(n) + " resonances", "literal (before)", "cached (after)", "speed-up",
          "cached, 8 threads", "largest relative difference"});
   t.rule();

   std::fprintf(stderr, "fit fractions over %ld events ...\n", nFrac);
   std::vector<double> fLit, fEng, fEng8;
   s.pdf->setLiteral(kTRUE);
   const double tLit = seconds([&] { fLit = fractionsOf(s); });
   s.pdf->setLiteral(kFALSE);
   const double tEng = seconds([&] { fEng = fractionsOf(s); });
   const double tEng8 = withThreads(8, [&] { fEng8 = fractionsOf(s); });
   const double tRead = seconds([&] { LormEventSample::read(frac.c_str(), LormEventSample::kMomenta); });
   t.row({"fit fractions, " + std::to_string(nFrac) + " events, " + std::to_string(fLit.size()) + " states",
          fmtTime(tLit), fmtTime(tEng), num(tLit / tEng, "%.1fx"), fmtTime(tEng8),
          num(std::max(largestRelative(fLit, fEng), largestRelative(fLit, fEng8)), "%.1e")});
   t.row({"  of which reading the sample (once cached, " + std::to_string(fLit.size() + 1) + " times literal)", "",
          fmtTime(tRead), "", "", ""});

   // The model values that project and the toy take for many events at once.
   std::fprintf(stderr, "model values over %ld phase-space events ...\n", o.fitPhsp);
   const LormSampleRead read =
      LormEventSample::read(phaseSpaceFile(o, o.fitPhsp, 202).c_str(), LormEventSample::kWeighted);
   const LormEventSample *events = &read.events;
   const Long64_t N = static_cast<Long64_t>(events->size());
   std::vector<double> vLit(N), vEng(N);
   auto valuesInto = [&](std::vector<double> &out) {
      s.pdf->modelValues(N, events->particle(0, 0), events->particle(1, 0), events->particle(2, 0), out.data());
   };
   s.pdf->setLiteral(kTRUE);
   const double mLit = seconds([&] { valuesInto(vLit); });
   s.pdf->setLiteral(kFALSE);
   const double mEng = seconds([&] { valuesInto(vEng); });
   const double mEng8 = withThreads(8, [&] { valuesInto(vEng); });
   t.row({"modelValues, " + std::to_string(N) + " new events", fmtTime(mLit), fmtTime(mEng), num(mLit / mEng, "%.1fx"),
          fmtTime(mEng8), num(largestRelative(vLit, vEng), "%.1e")});

   std::fprintf(stderr, "projection of %ld phase-space events ...\n", o.fitPhsp);
   const std::string proj = o.workdir + "/projection_bench.root";
   s.pdf->setLiteral(kTRUE);
   const double pLit = seconds([&] { s.pdf->project(proj.c_str()); });
   s.pdf->setLiteral(kFALSE);
   const double pCold = seconds([&] { s.pdf->project(proj.c_str()); });
   const double pWarm = seconds([&] { s.pdf->project(proj.c_str()); });
   const double pWarm8 = withThreads(8, [&] { s.pdf->project(proj.c_str()); });
   std::remove(proj.c_str());
   t.row({"project, " + std::to_string(o.fitPhsp) + " events, engine cold", fmtTime(pLit), fmtTime(pCold),
          num(pLit / pCold, "%.1fx"), "", ""});
   t.row({"project, engine warm (as after a fit)", fmtTime(pLit), fmtTime(pWarm), num(pLit / pWarm, "%.1fx"),
          fmtTime(pWarm8), ""});

   std::fprintf(stderr, "toy samples of %ld events ...\n", nToy);
   const std::string toyLit = o.workdir + "/toy_literal.dat", toyEng = o.workdir + "/toy_cached.dat";
   std::string textLit, textEng, textEng8;
   s.pdf->setLiteral(kTRUE);
   const double yLit = seconds([&] { textLit = toySample(s, nToy, toyLit); });
   s.pdf->setLiteral(kFALSE);
   const double yEng = seconds([&] { textEng = toySample(s, nToy, toyEng); });
   const double yEng8 = withThreads(8, [&] { textEng8 = toySample(s, nToy, toyEng); });
   std::remove(toyLit.c_str());
   std::remove(toyEng.c_str());
   t.row({"LormToyMC, " + std::to_string(nToy) + " events (scan of 50000 included)", fmtTime(yLit), fmtTime(yEng),
          num(yLit / yEng, "%.1fx"), fmtTime(yEng8),
          textLit == textEng && textLit == textEng8 ? "same events" : "** events differ"});
}

// ---------------------------------------------------------------------------------------
// The fit

struct FitOutcome {
   double seconds = 0;
   long calls = 0;
   std::vector<double> values, errors;
   std::vector<std::string> names;
   int status = -1, covQual = -1;
};

// Toy data of the model (LormToyMC: accept-reject on weighted phase space with the literal
// value of the model), written to the work directory and read back.
std::unique_ptr<RooDataSet> generateData(const Options &o, Setup &s, long n, unsigned seed)
{
   const std::string path = o.workdir + "/data_" + std::to_string(n) + "_" + std::to_string(seed) + ".dat";
   struct stat st;
   if (stat(path.c_str(), &st) != 0) {
      LormToyMC toy(*s.pdf, seed);
      toy.setScanEvents(20000);
      toy.setVerbose(kFALSE);
      if (toy.generate(n, path.c_str()) != n)
         std::exit(1);
   }
   RooArgList obs;
   for (auto &v : s.obs.v)
      obs.add(v);
   return std::unique_ptr<RooDataSet>(LormToyMC::readData(path.c_str(), obs));
}

// Every fit starts from the same displaced point: magnitudes up by a tenth, phases on by 0.1,
// the K*(892) mass and width off their true values.
void displaceStart(Setup &s)
{
   const auto truth = model10(); // every benchmark model is its leading resonances
   for (size_t i = 0; i < s.model.size(); i++) {
      s.model[i].rho->setVal(truth[i].rho->getVal() * 1.1);
      s.model[i].phi->setVal(truth[i].phi->getVal() + 0.1);
   }
   s.model[0].mass->setVal(0.893);
   s.model[0].width->setVal(0.050);
}

// Status, covariance quality and the floated parameters of a fit result (null: none).
void takeResult(const RooFitResult *r, FitOutcome &out)
{
   out.status = r ? r->status() : -1;
   out.covQual = r ? r->covQual() : -1;
   if (r)
      for (const RooAbsArg *arg : r->floatParsFinal()) {
         const auto *v = static_cast<const RooRealVar *>(arg);
         out.names.push_back(v->GetName());
         out.values.push_back(v->getVal());
         out.errors.push_back(v->getError());
      }
}

// Literal: RooFit's likelihood over the literal evaluation (a literal PDF never takes its own
// likelihood); engine: the PDF's own likelihood over the cached engine, or RooFit's over the
// cached engine with rooFitLikelihood.
FitOutcome fit(Setup &s, RooDataSet &data, bool literal, bool rooFitLikelihood = false)
{
   displaceStart(s);
   s.pdf->setLiteral(literal);
   s.pdf->setRooFitLikelihood(rooFitLikelihood);
   FitOutcome out;
   const int before = runtime;
   std::unique_ptr<RooFitResult> r;
   out.seconds = seconds([&] {
      r.reset(s.pdf->fitTo(data, RooFit::Save(true), RooFit::PrintLevel(-1), RooFit::Verbose(false)));
   });
   out.calls = runtime - before;
   takeResult(r.get(), out);
   return out;
}

void benchmarkFit(const Options &o, Table &t)
{
   const std::string fileEngine = phaseSpaceFile(o, o.fitPhsp, 202);
   Setup s(fileEngine, fitModel(8));
   std::fprintf(stderr, "generating %ld data events ...\n", o.fitData);
   auto data = generateData(o, s, o.fitData, 303);

   std::fprintf(stderr, "engine fit ...\n");
   const FitOutcome eng = fit(s, *data, false);
   FitOutcome lit;
   std::unique_ptr<Setup> reduced;
   Setup *litSetup = &s;
   if (o.fitLiteralPhsp != o.fitPhsp) {
      reduced = std::make_unique<Setup>(phaseSpaceFile(o, o.fitLiteralPhsp, 202), fitModel(8));
      litSetup = reduced.get();
   }
   std::fprintf(stderr, "literal fit ...\n");
   lit = fit(*litSetup, *data, true);
   // The engine on the literal fit's sample, when it is smaller, for a like-for-like check.
   FitOutcome engSame = eng;
   if (reduced)
      engSame = fit(*reduced, *data, false);

   t.rule();
   std::string head = "Fit: 8 resonances, " + std::to_string(o.fitData) + " data, " + std::to_string(o.fitPhsp) +
                      " phase-space events";
   t.row({head, "literal (RooFit's likelihood)", "engine (own likelihood)", "speed-up"});
   t.rule();
   if (reduced) {
      t.row({"literal fit on a reduced sample of " + std::to_string(o.fitLiteralPhsp) + " events", "", "", ""});
      t.row({"wall time (literal sample size)", fmtTime(lit.seconds), fmtTime(engSame.seconds),
             num(lit.seconds / engSame.seconds, "%.0fx")});
      t.row({"wall time (engine at " + std::to_string(o.fitPhsp) + ")", "", fmtTime(eng.seconds), ""});
   } else {
      t.row({"wall time", fmtTime(lit.seconds), fmtTime(eng.seconds), num(lit.seconds / eng.seconds, "%.0fx")});
   }
   t.row({"model values computed (runtime)", std::to_string(lit.calls), std::to_string(engSame.calls), ""});
   t.row({"fit status", std::to_string(lit.status), std::to_string(engSame.status), ""});
   double worst = 0;
   for (size_t i = 0; i < lit.values.size() && i < engSame.values.size(); i++) {
      const double pull = std::abs(lit.values[i] - engSame.values[i]) / engSame.errors[i];
      worst = std::max(worst, pull);
      t.row({"  " + lit.names[i], num(lit.values[i], "%.6f") + " +- " + num(lit.errors[i], "%.6f"),
             num(engSame.values[i], "%.6f") + " +- " + num(engSame.errors[i], "%.6f"), num(pull, "%.1e sigma")});
   }
   t.row({"largest difference / error", "", "", num(worst, "%.1e")});
   if (reduced)
      for (size_t i = 0; i < eng.values.size(); i++)
         t.row({"  " + eng.names[i] + " (engine, full sample)", "",
                num(eng.values[i], "%.6f") + " +- " + num(eng.errors[i], "%.6f"), ""});
}

// ---------------------------------------------------------------------------------------
// A weighted fit with the asymptotic correction

// The 4-resonance fit (K*(892) mass and width and three couplings floating) of 5000 events
// with weights spread between 0.1 and 1.9, on a Sobol set of 32768 events, one thread, with
// AsymptoticError(true): RooFit's likelihood and its event-by-event correction (before)
// against ours, whose correction takes the per-event values of the likelihood (after).
void asymptoticErrors(const Options &o, Table &t)
{
   const long nData = o.quick ? 2000 : 5000, nPhsp = o.quick ? 8192 : 32768;
   const std::string sobol =
       writtenOnce(o.workdir + "/phsp_sobol_" + std::to_string(nPhsp) + ".dat", [&](const char *tmp) {
          return LormPhaseSpace(1).writeWeighted(tmp, nPhsp, kFALSE, LormPhaseSpace::kSobol) == nPhsp;
       });
   Setup s(sobol, fitModel(4));
   std::fprintf(stderr, "generating %ld data events (4 resonances) ...\n", nData);
   const std::unique_ptr<RooDataSet> plain = generateData(o, s, nData, 505);
   RooRealVar w("w", "weight", 1);
   RooArgSet row(s.obs.all());
   row.add(w);
   RooDataSet data("weighted", "weighted", row, RooFit::WeightVar(w));
   TRandom3 rng(506);
   for (Int_t i = 0; i < plain->numEntries(); i++)
      data.add(*plain->get(i), rng.Uniform(0.1, 1.9));
   auto run = [&](bool rooFit, bool correction, FitOutcome &out) {
      displaceStart(s);
      s.pdf->setRooFitLikelihood(rooFit);
      std::unique_ptr<RooFitResult> r;
      out.seconds = seconds([&] {
         r.reset(s.pdf->fitTo(data, RooFit::Save(true), RooFit::PrintLevel(-1),
                              correction ? RooFit::AsymptoticError(true) : RooFit::SumW2Error(false)));
      });
      s.pdf->setRooFitLikelihood(kFALSE);
      takeResult(r.get(), out);
   };
   FitOutcome before, after, uncorrected;
   std::fprintf(stderr, "weighted fit, RooFit's likelihood and correction ...\n");
   run(true, true, before);
   std::fprintf(stderr, "weighted fit, ours ...\n");
   run(false, true, after);
   run(false, false, uncorrected);
   double worstValue = 0, worstError = 0;
   for (size_t i = 0; i < before.values.size() && i < after.values.size(); i++) {
      worstValue = std::max(worstValue, std::abs(before.values[i] - after.values[i]) / before.errors[i]);
      worstError = std::max(worstError, std::abs(after.errors[i] / before.errors[i] - 1));
   }
   t.rule();
   t.row({"Weighted fit, AsymptoticError(true): 4 resonances, " + std::to_string(nData) + " events, Sobol " +
              std::to_string(nPhsp) + ", 1 thread",
          "RooFit's likelihood and correction", "ours", "speed-up"});
   t.rule();
   t.row({"whole fit", fmtTime(before.seconds), fmtTime(after.seconds), num(before.seconds / after.seconds, "%.0fx")});
   t.row({"of which the correction (ours: fit with it - fit without)", "",
          fmtTime(std::max(0.0, after.seconds - uncorrected.seconds)), ""});
   t.row({"status, covariance quality", std::to_string(before.status) + ", " + std::to_string(before.covQual),
          std::to_string(after.status) + ", " + std::to_string(after.covQual), ""});
   t.row({"largest difference of a value / its error; of an error", "", num(worstValue, "%.1e") + "; " +
          num(100 * worstError, "%.2f %%"), ""});
}

// ---------------------------------------------------------------------------------------
// The 10-resonance fit with RooFit's likelihood and with ours

// The resonances whose couplings stay at their true values in the comparison: each is a near
// copy of another one in the same pair and spin (the K*(1410) and K*(1680) of the broad
// vector tail, the type-3 Flatte of the named a0(980)), so with them free the minimum is a
// flat valley that neither likelihood's MIGRAD converges in (status 1 or 3, errors up to 90 %
// apart at 100k events); the comparison is of the likelihoods, not of that valley.
constexpr const char *kLookalikes[] = {"Kst1410", "Kst1680", "a0_Flatte"};

// Both fits (MIGRAD and HESSE through fitTo) from the same displaced start over the cached
// engine: true when every parameter agrees within 0.01 of its error, every error within 1 %,
// and the status and covariance quality are the same. 100k data: at 20k the likelihood is
// far enough from a parabola that the two HESSE runs (from different step sizes, one from
// the analytic gradient) give errors up to 3 % apart.
bool likelihoodComparison(const Options &o, Table &t)
{
   Setup s(phaseSpaceFile(o, o.fitPhsp, 202), fitModel(10));
   for (Reso &r : s.model)
      if (std::find(std::begin(kLookalikes), std::end(kLookalikes), r.name) != std::end(kLookalikes)) {
         r.rho->setConstant(true);
         r.phi->setConstant(true);
      }
   std::fprintf(stderr, "generating %ld data events (10 resonances) ...\n", o.comparisonData);
   auto data = generateData(o, s, o.comparisonData, 505);
   std::fprintf(stderr, "10-resonance fit, RooFit's likelihood ...\n");
   const FitOutcome theirs = fit(s, *data, false, true);
   std::fprintf(stderr, "10-resonance fit, our likelihood ...\n");
   const FitOutcome ours = fit(s, *data, false, false);

   constexpr double kValueTolerance = 0.01, kErrorTolerance = 0.01;
   t.rule();
   t.row({"Fit: 10 resonances (3 couplings fixed), " + std::to_string(o.comparisonData) + " data, " +
              std::to_string(o.fitPhsp) + " phase-space events",
          "RooFit's likelihood", "ours", "difference / error, error ratio - 1"});
   t.rule();
   t.row({"wall time", fmtTime(theirs.seconds), fmtTime(ours.seconds), num(theirs.seconds / ours.seconds, "%.1fx")});
   t.row({"model values computed (runtime)", std::to_string(theirs.calls), std::to_string(ours.calls), ""});
   t.row({"fit status, covariance quality", std::to_string(theirs.status) + ", " + std::to_string(theirs.covQual),
          std::to_string(ours.status) + ", " + std::to_string(ours.covQual), ""});
   const bool sameParameters = theirs.names == ours.names && !theirs.names.empty();
   double worstValue = 0, worstError = 0;
   for (size_t i = 0; sameParameters && i < theirs.values.size(); i++) {
      const double dv = std::abs(ours.values[i] - theirs.values[i]) / theirs.errors[i];
      const double de = ours.errors[i] / theirs.errors[i] - 1;
      worstValue = std::max(worstValue, dv);
      worstError = std::max(worstError, std::abs(de));
      t.row({"  " + theirs.names[i], num(theirs.values[i], "%.6f") + " +- " + num(theirs.errors[i], "%.6f"),
             num(ours.values[i], "%.6f") + " +- " + num(ours.errors[i], "%.6f"),
             num(dv, "%.1e sigma") + ", " + num(de, "%+.1e")});
   }
   const bool agrees = sameParameters && theirs.status == ours.status && theirs.covQual == ours.covQual &&
                       worstValue <= kValueTolerance && worstError <= kErrorTolerance;
   t.row({"largest difference / error (at most 0.01), largest error change (at most 1 %)", "", "",
          num(worstValue, "%.1e") + ", " + num(100 * worstError, "%.2g %%") + (agrees ? ": agree" : ": DO NOT AGREE")});
   return agrees;
}

// ---------------------------------------------------------------------------------------
// Thread scaling of the 4-resonance fit

// A likelihood seen by MINUIT through this wrapper, which counts and times its value and
// gradient calls.
class TimedNll : public RooAbsReal {
public:
   explicit TimedNll(RooAbsReal &nll) : RooAbsReal("timed", "timed"), _nll(&nll) {}
   TObject *clone(const char *) const override { return new TimedNll(*_nll); }
   double defaultErrorLevel() const override { return _nll->defaultErrorLevel(); }
   bool getParameters(const RooArgSet *obs, RooArgSet &out, bool strip = true) const override
   {
      return _nll->getParameters(obs, out, strip);
   }
   double getValV(const RooArgSet *) const override { return evaluate(); }
   bool hasGradient() const override { return _nll->hasGradient(); }
   void gradient(double *out) const override
   {
      gradientSeconds += seconds([&] { _nll->gradient(out); });
      gradientCalls++;
      phase = kSearch;
   }
   void enableOffsetting(bool flag) override { _nll->enableOffsetting(flag); }
   void constOptimizeTestStatistic(ConstOpCode op, bool alsoTracking) override
   {
      _nll->constOptimizeTestStatistic(op, alsoTracking);
   }
   mutable double valueSeconds = 0, gradientSeconds = 0;
   mutable long valueCalls = 0, gradientCalls = 0;
   // The value calls by what moved since the previous call (a shape parameter, couplings
   // only, nothing) and by when they came: before the first gradient (MINUIT's seed) or
   // after it (line searches and the closing second derivatives).
   enum Moved { kShape, kCouplings, kNothing };
   enum Phase { kSeed, kSearch };
   mutable long calls[2][3] = {};
   mutable double callSeconds[2][3] = {};

protected:
   double evaluate() const override
   {
      const Moved moved = whatMoved();
      double v = 0;
      const double s = seconds([&] { v = _nll->getVal(); });
      valueSeconds += s;
      valueCalls++;
      calls[phase][moved]++;
      callSeconds[phase][moved] += s;
      return v;
   }

private:
   // Shape parameters are the masses and widths of the benchmark models.
   Moved whatMoved() const
   {
      RooArgSet params;
      _nll->getParameters(nullptr, params);
      bool shape = false, coupling = false;
      size_t k = 0;
      _last.resize(params.size(), std::nan(""));
      for (const RooAbsArg *arg : params) {
         const double x = static_cast<const RooAbsReal *>(arg)->getVal();
         if (x != _last[k]) {
            const std::string name = arg->GetName();
            (name.rfind("mass_", 0) == 0 || name.rfind("width_", 0) == 0 ? shape : coupling) = true;
         }
         _last[k++] = x;
      }
      return shape ? kShape : coupling ? kCouplings : kNothing;
   }
   RooAbsReal *_nll;
   mutable Phase phase = kSeed;
   mutable std::vector<double> _last;
};

struct ScalingRow {
   double fit = 0, coupling = 0;
   double valueSeconds = 0, gradientSeconds = 0;
   long valueCalls = 0, gradientCalls = 0;
   long calls[2][3] = {};
   double callSeconds[2][3] = {};
   int status = -1;
   std::vector<double> values, errors;
};

// The calls the minimiser made and the parameters it ended at.
void takeOutcome(ScalingRow &r, const TimedNll &timed, RooMinimizer &m)
{
   r.valueSeconds = timed.valueSeconds, r.gradientSeconds = timed.gradientSeconds;
   r.valueCalls = timed.valueCalls, r.gradientCalls = timed.gradientCalls;
   std::memcpy(r.calls, timed.calls, sizeof r.calls);
   std::memcpy(r.callSeconds, timed.callSeconds, sizeof r.callSeconds);
   std::unique_ptr<RooFitResult> res(m.save());
   for (const RooAbsArg *arg : res->floatParsFinal()) {
      r.values.push_back(static_cast<const RooRealVar *>(arg)->getVal());
      r.errors.push_back(static_cast<const RooRealVar *>(arg)->getError());
   }
}

// Mean time of one eval() after change(k), over as many repeats as fit in about budget s.
double perValue(const std::function<void()> &eval, const std::function<void(int)> &change, double budget)
{
   int k = 0;
   double spent = 0;
   while (spent < budget || k < 5) {
      change(k);
      spent += seconds(eval);
      k++;
   }
   return spent / k;
}

// MIGRAD of the 4-resonance model from the displaced start, through RooFit's own
// likelihood (before) or ours (after).
ScalingRow scalingRow(const std::string &phsp, RooDataSet &data, bool own)
{
   ScalingRow r;
   Setup s(phsp, fitModel(4));
   s.pdf->setRooFitLikelihood(!own);
   displaceStart(s);
   std::unique_ptr<RooAbsReal> nll{s.pdf->createNLL(data)};
   nll->getVal(); // the columns of both samples, as the fit's first call makes them
   TimedNll timed(*nll);
   RooMinimizer m(timed);
   m.setPrintLevel(-1);
   m.setVerbose(false);
   r.fit = seconds([&] { r.status = m.migrad(); });
   takeOutcome(r, timed, m);
   Reso &other = s.model[1];
   const double rho = other.rho->getVal();
   r.coupling = perValue([&] { nll->getVal(); },
                         [&](int k) { other.rho->setVal(rho * (1 + 1e-4 * (k % 2 ? 1 : -1))); }, 0.3);
   return r;
}

// The fastest of three fits (the machine is shared; the calls are the same every time).
ScalingRow bestOf3(const std::string &phsp, RooDataSet &data, bool own)
{
   ScalingRow best = scalingRow(phsp, data, own);
   for (int k = 1; k < 3; k++) {
      const ScalingRow r = scalingRow(phsp, data, own);
      if (r.fit < best.fit)
         best = r;
   }
   return best;
}

std::string perCall(double s, long n)
{
   return n > 0 ? fmtTime(s / n) : "-";
}

// A 10-knot binned pi-eta S-wave (real and imaginary parts splined) beside the four
// resonances of pair 12, which stay fixed: the knot at 1.00 GeV the reference (1 + 0i; a
// reference at threshold, where there are few events, leaves the wave's magnitude and the
// scale of all knots nearly degenerate), the other nine knots' two numbers and the wave's
// coupling free (20 parameters).
struct WaveSetup : Setup {
   static constexpr int kReference = 5;
   RooRealVar mode{"bwMode", "pi eta", 23}, rho{"bwRho", "", 1.0, 0, 10}, phi{"bwPhi", "", 0.3, -7, 7};
   std::deque<RooRealVar> re, im;
   explicit WaveSetup(const std::string &phsp) : Setup(phsp, fitModel(4))
   {
      const std::vector<double> knots{0.69, 0.75, 0.85, 0.92, 0.96, 1.00, 1.05, 1.12, 1.22, 1.36};
      RooArgList reList, imList;
      for (int k = 1; k < 10; k++) {
         re.emplace_back(("bwRe" + std::to_string(k)).c_str(), "", 1.0 - 0.08 * k, -10, 10);
         im.emplace_back(("bwIm" + std::to_string(k)).c_str(), "", 0.1 * k, -10, 10);
         reList.add(re.back()), imList.add(im.back());
      }
      pdf->addBinnedWave("swave", "pi eta S-wave", mode, knots, reList, imList, rho, phi, kReference);
      for (Reso &r : model)
         for (RooRealVar *v : {r.rho, r.phi, r.mass, r.width})
            v->setConstant(true);
   }
   // Every knot moved off its value by 0.1, and the wave's coupling.
   void displace()
   {
      for (int k = 0; k < 9; k++) {
         re[k].setVal(1.0 - 0.08 * (k + 1) + 0.1);
         im[k].setVal(0.1 * (k + 1) - 0.1);
      }
      rho.setVal(1.1), phi.setVal(0.4);
   }
};

// MIGRAD and HESSE of the wave model from the displaced start through one likelihood, with
// its analytic gradient where it has one (or MINUIT's differences without analytic).
ScalingRow waveFit(WaveSetup &s, RooDataSet &data, bool own, bool analytic = true)
{
   ScalingRow r;
   s.pdf->setRooFitLikelihood(!own);
   s.displace();
   std::unique_ptr<RooAbsReal> nll{s.pdf->createNLL(data)};
   TimedNll timed(*nll);
   RooMinimizer::Config config;
   config.useGradient = analytic;
   RooMinimizer m(timed, config);
   m.setPrintLevel(-1);
   m.setVerbose(false);
   r.fit = seconds([&] {
      r.status = m.migrad();
      m.hesse();
   });
   takeOutcome(r, timed, m);
   return r;
}

// The wave model: one normalisation call after one knot moved against one after a coupling
// moved (each knot is a resonance whose coupling carries the knot's value, so both are
// coupling calls), and the whole fit with the knots free, through RooFit's likelihood and ours.
void binnedWave(const Options &o, Table &t)
{
   const std::string phsp = phaseSpaceFile(o, o.fitPhsp, 202);
   WaveSetup s(phsp);
   const double first = seconds([&] { s.integral(); });
   auto integral = [&] { s.integral(); };
   Reso &other = s.model[1];
   const double rho0 = other.rho->getVal(), knot0 = s.re[4].getVal();
   const double coupling =
      perValue(integral, [&](int k) { other.rho->setVal(rho0 * (1 + 1e-4 * (k % 2 ? 1 : -1))); }, 0.3);
   const double knot = perValue(integral, [&](int k) { s.re[4].setVal(knot0 * (1 + 1e-4 * (k % 2 ? 1 : -1))); }, 0.3);
   other.rho->setVal(rho0), s.re[4].setVal(knot0);
   t.rule();
   t.row({"Binned wave: 10 knots + 4 resonances, " + std::to_string(o.fitPhsp) + " phase-space events; normalisation",
          "first call", "coupling moved", "one knot moved", "knot / coupling"});
   t.rule();
   t.row({"one call", fmtTime(first), fmtTime(coupling), fmtTime(knot), num(knot / coupling, "%.2f")});
   if (!o.fit)
      return;

   std::fprintf(stderr, "generating %ld data events (4 resonances and a binned wave) ...\n", o.fitData);
   auto data = generateData(o, s, o.fitData, 607);
   std::fprintf(stderr, "binned-wave fit, RooFit's likelihood ...\n");
   const ScalingRow theirs = waveFit(s, *data, false);
   std::fprintf(stderr, "binned-wave fit, our likelihood ...\n");
   const ScalingRow ours = waveFit(s, *data, true);
   std::fprintf(stderr, "binned-wave fit, our likelihood without its gradient ...\n");
   const ScalingRow numeric = waveFit(s, *data, true, false);
   double worstValue = 0, worstError = 0;
   for (size_t i = 0; i < theirs.values.size() && i < ours.values.size(); i++) {
      worstValue = std::max(worstValue, std::abs(theirs.values[i] - ours.values[i]) / theirs.errors[i]);
      worstError = std::max(worstError, std::abs(ours.errors[i] / theirs.errors[i] - 1));
   }
   t.rule();
   t.row({"Fit: 10-knot wave (" + std::to_string(ours.values.size()) + " free) + 4 fixed resonances, " +
             std::to_string(o.fitData) + " data, MIGRAD + HESSE",
          "RooFit's likelihood", "ours, MINUIT's differences", "ours, its gradient", "RooFit's / ours"});
   t.rule();
   t.row({"whole fit", fmtTime(theirs.fit), fmtTime(numeric.fit), fmtTime(ours.fit), num(theirs.fit / ours.fit, "%.1fx")});
   auto calls = [](const ScalingRow &r) { return std::to_string(r.valueCalls) + ", " + std::to_string(r.gradientCalls); };
   t.row({"value calls, gradient calls", calls(theirs), calls(numeric), calls(ours), ""});
   t.row({"per value call", perCall(theirs.valueSeconds, theirs.valueCalls),
          perCall(numeric.valueSeconds, numeric.valueCalls), perCall(ours.valueSeconds, ours.valueCalls), ""});
   t.row({"per gradient call", "", "", perCall(ours.gradientSeconds, ours.gradientCalls), ""});
   t.row({"MIGRAD status", std::to_string(theirs.status), std::to_string(numeric.status), std::to_string(ours.status),
          ""});
   t.row({"largest value difference / error, error ratio - 1 (ours, its gradient, against RooFit's)", "", "",
          num(worstValue, "%.1e") + ", " + num(worstError, "%.1e"), ""});
}

// The a0 K-matrix of two channels, two poles and a slowly varying part (four production
// terms) beside the four resonances: one normalisation call after a pole mass moved (every
// term's column anew) against one after a production coupling moved.
void kmatrixCalls(const Options &o, Table &t)
{
   Setup s(phaseSpaceFile(o, o.fitPhsp, 202), fitModel(4));
   std::deque<RooRealVar> v;
   auto var = [&v](const char *name, double x) -> RooRealVar & { return v.emplace_back(name, name, x); };
   RooArgList rho, phi;
   for (int k = 0; k < 4; k++)
      rho.add(var(("kmRho" + std::to_string(k)).c_str(), 1.0 - 0.2 * k)),
         phi.add(var(("kmPhi" + std::to_string(k)).c_str(), 0.5 * k));
   RooRealVar &m1 = var("kmM1", 0.95);
   s.pdf->addKMatrix("a0", "a0 S-wave", var("kmPair", 23),
                     RooArgList(var("kmPi", 0.13957), var("kmEta", 0.547862), var("kmK", 0.493677), var("kmK0", 0.497611)),
                     RooArgList(m1, var("kmM2", 1.45)),
                     RooArgList(var("kmG11", 0.43), var("kmG12", 0.52), var("kmG21", 0.61), var("kmG22", -0.25)),
                     RooArgList(var("kmF11", 0.3), var("kmF12", -0.2), var("kmF22", 0.15)), var("kmS0", -0.5), rho, phi);
   const double first = seconds([&] { s.integral(); });
   auto integral = [&] { s.integral(); };
   RooRealVar &beta = static_cast<RooRealVar &>(rho[1]);
   const double beta0 = beta.getVal(), mass0 = m1.getVal();
   const double coupling = perValue(integral, [&](int k) { beta.setVal(beta0 * (1 + 1e-4 * (k % 2 ? 1 : -1))); }, 0.3);
   const double pole = perValue(integral, [&](int k) { m1.setVal(mass0 * (1 + 1e-4 * (k % 2 ? 1 : -1))); }, 0.5);
   t.rule();
   t.row({"K-matrix: 2 channels, 2 poles, 4 production terms + 4 resonances, " + std::to_string(o.fitPhsp) +
             " phase-space events; normalisation",
          "first call", "coupling moved", "pole mass moved", "pole / coupling"});
   t.rule();
   t.row({"one call", fmtTime(first), fmtTime(coupling), fmtTime(pole), num(pole / coupling, "%.0f")});
}

// "a + b, t; c, u": the value calls that moved a shape parameter in MINUIT's seed and after
// it with their mean time, then those that moved couplings only.
std::string movedCalls(const ScalingRow &r)
{
   enum { kShape, kCouplings };
   auto both = [&](int moved) {
      const long n = r.calls[0][moved] + r.calls[1][moved];
      return std::make_pair(n, perCall(r.callSeconds[0][moved] + r.callSeconds[1][moved], n));
   };
   const auto shape = both(kShape), couplings = both(kCouplings);
   return std::to_string(r.calls[0][kShape]) + " + " + std::to_string(r.calls[1][kShape]) + ", " + shape.second +
          "; " + std::to_string(couplings.first) + ", " + couplings.second;
}

// How fast this machine streams memory on n threads of ROOT's pool: sum a b over two 64 MB
// arrays, each thread its own equal part, best of ten. Eight partial sums per thread, so the
// additions do not wait on each other and only the memory sets the pace. A pass of the
// random-sample fit is bounded by this rate, and so is its speed-up with threads.
double streamRate(int threads)
{
   const size_t n = size_t(8) << 20;
   const std::vector<double> a(n, 1.0), b(n, 0.5);
   std::vector<double> part(threads);
   auto sum = [&](unsigned t) {
      const size_t lo = n * t / threads, hi = n * (t + 1) / threads;
      double s[8] = {};
      for (size_t i = lo; i + 8 <= hi; i += 8)
         for (int k = 0; k < 8; k++)
            s[k] += a[i + k] * b[i + k];
      part[t] = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
   };
   double best = 1e30;
   for (int r = 0; r < 10; r++)
      best = std::min(best, seconds([&] {
                         if (threads == 1)
                            sum(0);
                         else
                            ROOT::TThreadExecutor().Foreach(sum, ROOT::TSeq<unsigned>(threads));
                      }));
   double total = 0;
   for (double x : part)
      total += x;
   if (std::abs(total - 0.5 * n) > 1e-6 * n) // the sum must be the right one, or nothing was read
      std::fprintf(stderr, "memory rate: wrong sum %g\n", total);
   return 2.0 * n * sizeof(double) / best;
}

void threadScaling(const Options &o, Table &t)
{
   std::unique_ptr<RooDataSet> data;
   {
      Setup gen(phaseSpaceFile(o, o.fitPhsp, 202), fitModel(4));
      std::fprintf(stderr, "generating %ld data events (4 resonances) ...\n", o.fitData);
      data = generateData(o, gen, o.fitData, 404);
   }
   struct Sample {
      std::string name, file;
   };
   const long sobolSmall = o.quick ? 2048 : 8192, sobolLarge = o.quick ? 8192 : 32768;
   auto sobol = [&](long n) {
      return writtenOnce(o.workdir + "/phsp_sobol_" + std::to_string(n) + ".dat", [&](const char *tmp) {
         return LormPhaseSpace(1).writeWeighted(tmp, n, kFALSE, LormPhaseSpace::kSobol) == n;
      });
   };
   const std::vector<Sample> samples{{"Sobol " + std::to_string(sobolSmall), sobol(sobolSmall)},
                                     {"Sobol " + std::to_string(sobolLarge), sobol(sobolLarge)},
                                     {"random " + std::to_string(o.fitPhsp), phaseSpaceFile(o, o.fitPhsp, 202)}};
   t.rule();
   t.row({"Fit: 4 resonances, " + std::to_string(o.fitData) +
             " data, MIGRAD, RooFit's likelihood -> ours; sample, threads",
          "whole fit", "value calls", "gradient calls", "per value call", "per gradient call",
          "coupling-only value call", "largest difference / error",
          "ours: value calls moving a mass or width (seed + later), per call; couplings only, per call"});
   t.rule();
   const int all = static_cast<int>(std::thread::hardware_concurrency());
   std::vector<int> counts{1, 2, 8, all};
   if (o.threads > 0)
      counts = {o.threads};
   for (const Sample &sample : samples) {
      if (sample.name.find(o.sample) == std::string::npos)
         continue;
      double fit1 = 0;
      for (int n : counts) {
         if (n > 1)
            ROOT::EnableImplicitMT(n);
         std::fprintf(stderr, "%s, %d thread(s) ...\n", sample.name.c_str(), n);
         const ScalingRow before = o.oursOnly ? ScalingRow() : bestOf3(sample.file, *data, false),
                          after = bestOf3(sample.file, *data, true);
         const int used = n > 1 ? static_cast<int>(ROOT::GetThreadPoolSize()) : 1;
         ROOT::DisableImplicitMT();
         if (n == 1)
            fit1 = after.fit;
         double worst = 0;
         for (size_t i = 0; i < before.values.size() && i < after.values.size(); i++)
            worst = std::max(worst, std::abs(before.values[i] - after.values[i]) / before.errors[i]);
         auto status = [](const ScalingRow &r) { return r.status ? " (status " + std::to_string(r.status) + ")" : ""; };
         t.row({sample.name + ", " + std::to_string(used) + (n == all ? " (all)" : ""),
                fmtTime(before.fit) + status(before) + " -> " + fmtTime(after.fit) + status(after) +
                   (n > 1 ? " (" + num(fit1 / after.fit, "%.1fx") + " 1 thread)" : ""),
                std::to_string(before.valueCalls) + " -> " + std::to_string(after.valueCalls),
                std::to_string(before.gradientCalls) + " -> " + std::to_string(after.gradientCalls),
                perCall(before.valueSeconds, before.valueCalls) + " -> " + perCall(after.valueSeconds, after.valueCalls),
                perCall(after.gradientSeconds, after.gradientCalls),
                fmtTime(before.coupling) + " -> " + fmtTime(after.coupling),
                num(worst, "%.1e"), movedCalls(after)});
      }
   }
   t.rule();
   t.row({"Memory: a sum over 128 MB (two 64 MB arrays), threads", "GB/s (x 1 thread)"});
   t.rule();
   double rate1 = 0;
   for (int n : counts) {
      if (n > 1)
         ROOT::EnableImplicitMT(n);
      const double rate = streamRate(n);
      ROOT::DisableImplicitMT();
      if (n == 1)
         rate1 = rate;
      t.row({std::to_string(n) + (n == all ? " (all)" : ""),
             num(rate / 1e9, "%.1f") + (n > 1 && rate1 > 0 ? " (" + num(rate / rate1, "%.1fx") + ")" : "")});
   }
}
} // namespace

int main(int argc, char **argv)
{
   const Options o = parse(argc, argv);
   RooMsgService::instance().setGlobalKillBelow(RooFit::WARNING);
   Table t;
   bool agrees = true;
   if (o.comparisonOnly)
      agrees = likelihoodComparison(o, t);
   else if (o.asymptoticOnly)
      asymptoticErrors(o, t);
   else if (o.waveOnly) {
      binnedWave(o, t);
      kmatrixCalls(o, t);
   }
   else {
      if (!o.scalingOnly) {
         normalisation(o, t);
         breitWignerColumn(o, t);
         afterTheFit(o, t);
         if (o.fit) {
            benchmarkFit(o, t);
            agrees = likelihoodComparison(o, t);
         }
         binnedWave(o, t);
         kmatrixCalls(o, t);
         asymptoticErrors(o, t);
      }
      threadScaling(o, t);
   }
   std::printf("\n");
   t.print();
   return agrees ? 0 : 1;
}
