// Phase-space normalisation of LormPWAPdf: plain Monte-Carlo events against a regular
// grid and Owen-scrambled Sobol sets over the Dalitz plot, all written by LormPhaseSpace.
//
//   phsp_convergence [--quick] [--data N] [--small N] [--large N] [--samples K] [--workdir DIR]
//
// 1. Fit spread: one fixed toy data set of the demo model (demo/DalitzModel.C) is fitted with
//    K normalisation samples of each kind (different seeds): Sobol sets and random events of
//    the small size (32768) and random events of the large size (500000), and the grid of
//    181 x 181 = 32761 points. For every floating parameter the spread (standard deviation
//    over the K fits) and the largest distance from the fit with a 2^20-point Sobol set are
//    given in units of that fit's error.
// 2. Integral convergence: the model's normalisation at its true parameters against the
//    number of points, each kind's relative error against a 2^22-point Sobol reference (root
//    mean square over K seeds for random events and Sobol sets).
//
// The files are written into the work directory (default: the current one) and reused.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooMsgService.h"

#include "DalitzModel.C"
#include "LormPhaseSpace.h"
#include "LormPhaseSpaceSobol.h"
#include "LormToyMC.h"

namespace {

struct Options {
   long data = 20000, small = 32768, large = 500000;
   int samples = 5;
   int convergenceMaxPower = 20; // largest sample of the integral table: 2^this
   std::string workdir = ".";
};

Options parse(int argc, char **argv)
{
   Options o;
   for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      const bool hasValue = i + 1 < argc;
      if (a == "--quick") {
         o.data = 5000, o.large = 100000, o.samples = 3, o.convergenceMaxPower = 16;
      } else if (a == "--data" && hasValue) {
         o.data = std::atol(argv[++i]);
      } else if (a == "--small" && hasValue) {
         o.small = std::atol(argv[++i]);
      } else if (a == "--large" && hasValue) {
         o.large = std::atol(argv[++i]);
      } else if (a == "--samples" && hasValue) {
         o.samples = std::atoi(argv[++i]);
      } else if (a == "--workdir" && hasValue) {
         o.workdir = argv[++i];
      } else {
         std::fprintf(stderr, "phsp_convergence: unknown option or missing value: %s\n", a.c_str());
         std::exit(2);
      }
   }
   if (o.data <= 0 || o.small <= 0 || o.large <= 0 || o.samples < 2) {
      std::fprintf(stderr, "phsp_convergence: sizes must be positive and --samples at least 2\n");
      std::exit(2);
   }
   return o;
}

double seconds(const std::function<void()> &f)
{
   const auto t0 = std::chrono::steady_clock::now();
   f();
   return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const char *kindName(LormPhaseSpace::EPoints kind)
{
   return kind == LormPhaseSpace::kGrid ? "grid" : kind == LormPhaseSpace::kSobol ? "sobol" : "random";
}

// The sample file of one kind, size and seed, written once.
std::string sampleFile(const Options &o, LormPhaseSpace::EPoints kind, long n, unsigned seed)
{
   const std::string path =
      o.workdir + "/phsp_" + kindName(kind) + "_" + std::to_string(n) + "_" + std::to_string(seed) + ".dat";
   struct stat st;
   if (stat(path.c_str(), &st) == 0)
      return path;
   std::fprintf(stderr, "writing %s ...\n", path.c_str());
   LormPhaseSpace gen(seed);
   if (gen.writeWeighted((path + ".part").c_str(), n, kFALSE, kind) != n)
      std::exit(1);
   std::rename((path + ".part").c_str(), path.c_str());
   return path;
}

struct Fit {
   std::vector<double> values, errors;
   int status = -1;
   double seconds = 0;
};

Fit fitWith(const std::string &phspFile, RooDataSet &data)
{
   DalitzModel model(phspFile.c_str());
   model.setTrue(); // every fit starts at the same point
   Fit out;
   std::unique_ptr<RooFitResult> r;
   out.seconds = seconds(
      [&] { r.reset(model.pdf->fitTo(data, RooFit::Save(true), RooFit::PrintLevel(-1), RooFit::Verbose(false))); });
   out.status = r ? r->status() : -1;
   for (RooRealVar *v : model.floated()) {
      out.values.push_back(v->getVal());
      out.errors.push_back(v->getError());
   }
   return out;
}

std::unique_ptr<RooDataSet> toyData(const Options &o)
{
   const std::string text = o.workdir + "/toy_" + std::to_string(o.data) + ".dat";
   DalitzModel model(sampleFile(o, LormPhaseSpace::kSobol, 1 << 16, 1).c_str());
   struct stat st;
   if (stat(text.c_str(), &st) != 0) {
      LormToyMC toy(*model.pdf, 2026);
      toy.setVerbose(kFALSE);
      if (toy.generate(o.data, text.c_str()) != o.data)
         std::exit(1);
   }
   return std::unique_ptr<RooDataSet>(LormToyMC::readData(text.c_str(), model.observables()));
}

struct Row {
   std::string what;
   std::vector<Fit> fits;
};

std::string format(const char *fmt, double x)
{
   char buf[64];
   std::snprintf(buf, sizeof buf, fmt, x);
   return buf;
}

// Standard deviation of parameter p over the fits, in units of the reference error.
double spread(const std::vector<Fit> &fits, size_t p, const Fit &ref)
{
   double sum = 0, sum2 = 0;
   for (const Fit &f : fits) {
      sum += f.values[p];
      sum2 += f.values[p] * f.values[p];
   }
   const double k = fits.size();
   return k > 1 ? std::sqrt(std::max(0.0, (sum2 - sum * sum / k) / (k - 1))) / ref.errors[p] : 0;
}

// Spread over the fits and largest distance from the reference, per parameter, in units
// of the reference fit's error.
void printSpread(const std::vector<Row> &rows, const Fit &ref, const std::vector<std::string> &names)
{
   std::printf("\nFit spread: %zu floating parameters; spread = standard deviation over the samples / fit error,\n"
               "offset = largest |value - value with the 2^20-point Sobol set| / fit error\n\n",
               names.size());
   std::printf("%-34s | %-14s | %-14s | %-14s | %-9s\n", "normalisation sample", "largest spread", "mean spread",
               "largest offset", "fit time");
   std::printf("%s\n", std::string(100, '-').c_str());
   for (const Row &row : rows) {
      double worst = 0, mean = 0, offset = 0, time = 0;
      bool converged = true;
      for (size_t p = 0; p < names.size(); ++p) {
         worst = std::max(worst, spread(row.fits, p, ref));
         mean += spread(row.fits, p, ref) / names.size();
      }
      for (const Fit &f : row.fits) {
         for (size_t p = 0; p < names.size(); ++p)
            offset = std::max(offset, std::abs(f.values[p] - ref.values[p]) / ref.errors[p]);
         time += f.seconds / row.fits.size();
         converged &= f.status == 0;
      }
      const bool single = row.fits.size() == 1;
      std::printf("%-34s | %-14s | %-14s | %-14s | %-9s%s\n", row.what.c_str(),
                  single ? "(one sample)" : format("%.3f sigma", worst).c_str(),
                  single ? "" : format("%.3f sigma", mean).c_str(), format("%.3f sigma", offset).c_str(),
                  format("%.2f s", time).c_str(), converged ? "" : "  (a fit did not converge)");
   }
   std::printf("\nSpread / error per parameter:\n%-34s", "");
   for (const auto &n : names)
      std::printf(" %7s", n.c_str());
   std::printf("\n");
   for (const Row &row : rows) {
      if (row.fits.size() < 2)
         continue;
      std::printf("%-34s", row.what.c_str());
      for (size_t p = 0; p < names.size(); ++p)
         std::printf(" %7.3f", spread(row.fits, p, ref));
      std::printf("\n");
   }
}

void fitSpread(const Options &o, RooDataSet &data)
{
   std::fprintf(stderr, "reference fit ...\n");
   const Fit ref = fitWith(sampleFile(o, LormPhaseSpace::kSobol, 1 << 20, 1000), data);
   std::vector<std::string> names;
   {
      DalitzModel names0(sampleFile(o, LormPhaseSpace::kSobol, 1 << 16, 1).c_str());
      for (RooRealVar *v : names0.floated())
         names.push_back(v->GetName());
   }
   const long gridN = std::lround(std::sqrt(double(o.small))) * std::lround(std::sqrt(double(o.small)));
   struct Kind {
      LormPhaseSpace::EPoints kind;
      long n;
      int samples;
   };
   const Kind kinds[] = {{LormPhaseSpace::kSobol, o.small, o.samples},
                         {LormPhaseSpace::kGrid, gridN, 1},
                         {LormPhaseSpace::kRandom, o.small, o.samples},
                         {LormPhaseSpace::kRandom, o.large, o.samples}};
   std::vector<Row> rows;
   for (const Kind &k : kinds) {
      Row row;
      row.what = std::string(kindName(k.kind)) + ", " + std::to_string(k.n) + " points" +
                 (k.samples > 1 ? " x " + std::to_string(k.samples) + " seeds" : "");
      for (int s = 0; s < k.samples; ++s) {
         std::fprintf(stderr, "fit with %s, sample %d ...\n", row.what.c_str(), s + 1);
         row.fits.push_back(fitWith(sampleFile(o, k.kind, k.n, 11 + s), data));
      }
      rows.push_back(std::move(row));
   }
   std::printf("\nReference fit (sobol, 1048576 points), status %d:\n", ref.status);
   for (size_t p = 0; p < names.size(); ++p)
      std::printf("  %-7s = %10.6f +- %.6f\n", names[p].c_str(), ref.values[p], ref.errors[p]);
   printSpread(rows, ref, names);
}

// ---------------------------------------------------------------------------------------
// Integral convergence, in memory: the mean of weight x model over each point set.

double meanOver(const DalitzModel &model, LormPhaseSpace &gen, LormPhaseSpace::EPoints kind, long n,
                std::uint64_t key)
{
   const long side = kind == LormPhaseSpace::kGrid ? LormPhaseSpace::gridSide(n) : 0;
   double sum = 0, p[3][4];
   for (long i = 0; i < n; ++i) {
      double w;
      if (kind == LormPhaseSpace::kRandom) {
         w = gen.next(p[0], p[1], p[2]);
      } else if (kind == LormPhaseSpace::kGrid) {
         w = gen.dalitzEvent((i / side + 0.5) / side, (i % side + 0.5) / side, p[0], p[1], p[2]);
      } else {
         double uv[2];
         LormSobol::point(static_cast<std::uint32_t>(i), key, uv);
         w = gen.dalitzEvent(uv[0], uv[1], p[0], p[1], p[2]);
      }
      sum += w * model.pdf->getVal(p[0], p[1], p[2]);
   }
   return sum / n;
}

void integralConvergence(const Options &o)
{
   DalitzModel model(sampleFile(o, LormPhaseSpace::kSobol, 1 << 10, 1).c_str());
   model.setTrue();
   LormPhaseSpace gen(99);
   std::fprintf(stderr, "integral reference ...\n");
   const int refPower = o.convergenceMaxPower + 2;
   const double ref =
      (meanOver(model, gen, LormPhaseSpace::kSobol, 1L << refPower, 0x5eed1) +
       meanOver(model, gen, LormPhaseSpace::kSobol, 1L << refPower, 0x5eed2)) /
      2;
   std::printf("\nIntegral convergence: normalisation of the demo model at its true parameters, relative error\n"
               "against the mean of two 2^%d-point Sobol sets (%.10g); random and sobol: root mean square over %d\n"
               "seeds, grid: the one value\n\n",
               refPower, ref, o.samples);
   std::printf("%-9s | %-12s | %-12s | %-12s | %-14s\n", "N", "random", "grid", "sobol", "random / sobol");
   std::printf("%s\n", std::string(70, '-').c_str());
   for (int power = 10; power <= o.convergenceMaxPower; power += 2) {
      const long n = 1L << power;
      double rmsRandom = 0, rmsSobol = 0;
      for (int s = 0; s < o.samples; ++s) {
         gen.setSeed(500 + s);
         rmsRandom += std::pow(meanOver(model, gen, LormPhaseSpace::kRandom, n, 0) / ref - 1, 2) / o.samples;
         rmsSobol += std::pow(meanOver(model, gen, LormPhaseSpace::kSobol, n, 0xabc0 + s) / ref - 1, 2) / o.samples;
      }
      const double grid = meanOver(model, gen, LormPhaseSpace::kGrid, n, 0) / ref - 1;
      std::printf("%-9ld | %-12.2e | %-12.2e | %-12.2e | %-14.0f\n", n, std::sqrt(rmsRandom), std::abs(grid),
                  std::sqrt(rmsSobol), std::sqrt(rmsRandom / rmsSobol));
   }
}

} // namespace

int main(int argc, char **argv)
{
   const Options o = parse(argc, argv);
   RooMsgService::instance().setGlobalKillBelow(RooFit::WARNING);
   std::fprintf(stderr, "generating %ld toy data events ...\n", o.data);
   auto data = toyData(o);
   std::printf("Phase-space normalisation: %d data events of the demo model\n", data->numEntries());
   fitSpread(o, *data);
   integralConvergence(o);
   return 0;
}
