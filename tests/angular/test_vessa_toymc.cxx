// Toy generation: phase-space and data-like samples, their exact layout and draw order,
// their statistics, and the guarded failure cases.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TMath.h"
#include "TRandom.h"
#include "TRandom3.h"
#include "FullDisk.h"
#include "VessaTestSupport.h"

using namespace vessa_test;

namespace {

// What a toy job must produce, worked out step by step from its recipe: a TRandom3 seeded
// with `seed`, 10000 search points (t1, t2), then trials t1, t2 and, for data, u in
// [0, 1.2 max), accepted unless u > f. f is a1 t1^2 + a2 t2 with negatives replaced by 1e-10.
struct ToyExpectation {
   std::string file;
   std::string stdoutText;
   int aboveEnvelope = 0;
   double max = 1e-10;
};

ToyExpectation expectedToy(int events, int seed, bool phsp, double a1, double a2)
{
   auto density = [&](double t1, double t2) {
      const double f = t1 * t1 * a1 + t2 * a2;
      return f < 0 ? 1e-10 : f;
   };
   auto negativeNote = [&](double t1, double t2) {
      const double f = t1 * t1 * a1 + t2 * a2;
      std::ostringstream s;
      if (f < 0)
         s << "negtive value: " << f << "\n";
      return s.str();
   };
   ToyExpectation e;
   std::ostringstream out;
   out << "begin generating toy MC...\n"
       << "total " << events << " events, type: toy " << (phsp ? "PHSP" : "data") << "\n";
   if (!phsp)
      out << "Initial Parameters:\na1:\t" << a1 << "\na2:\t" << a2 << "\n";
   TRandom3 r;
   r.SetSeed(seed);
   for (int ii = 0; ii < 10000; ++ii) {
      const double t1 = r.Uniform(0, 1);
      const double t2 = r.Uniform(0, 1);
      out << negativeNote(t1, t2);
      const double v = density(t1, t2);
      if (v > e.max) {
         out << ii << "'s events  max: " << v << "\n";
         e.max = v;
      }
   }
   for (int n = 0; n < events;) {
      const double t1 = r.Uniform(0, 1);
      const double t2 = r.Uniform(0, 1);
      out << negativeNote(t1, t2);
      const double v = density(t1, t2);
      if (!phsp) {
         if (r.Uniform(0, 1.2 * e.max) > v)
            continue;
         if (v > 1.2 * e.max)
            ++e.aboveEnvelope;
      }
      char line[64];
      std::snprintf(line, sizeof line, "%.8f %.8f 1.00000000\n", t1, t2);
      e.file += line;
      ++n;
   }
   out << "finalizing generate toy MC...\n";
   e.stdoutText = out.str();
   return e;
}

class RooTestPdfToyMC : public ::testing::Test {
protected:
   RooTestPdfToyMC() : pdf("pdf", "pdf", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0) {}

   std::string run(int events, const std::string &file, int seed, int type)
   {
      return captureStdout([&] { pdf.toyMC(events, file, seed, type); });
   }

   ScratchDir dir;
   AngularVars vars;
   RooTestPdf pdf;
};

// Kolmogorov-Smirnov probability that `xs` come from the distribution with CDF `cdf`.
template <class Cdf>
double ksProbability(std::vector<double> xs, Cdf cdf)
{
   std::sort(xs.begin(), xs.end());
   const double n = xs.size();
   double d = 0;
   for (size_t i = 0; i < xs.size(); ++i)
      d = std::max({d, std::abs(cdf(xs[i]) - i / n), std::abs(cdf(xs[i]) - (i + 1) / n)});
   return TMath::KolmogorovProb(d * std::sqrt(n));
}

std::vector<std::pair<double, double>> readPoints(const std::string &file)
{
   std::vector<std::pair<double, double>> points;
   for (const auto &l : lines(readFile(file))) {
      double t1, t2, w;
      if (std::sscanf(l.c_str(), "%lf %lf %lf", &t1, &t2, &w) == 3)
         points.emplace_back(t1, t2);
   }
   return points;
}

TEST_F(RooTestPdfToyMC, PhaseSpaceLayoutAndDrawOrder)
{
   vars.set(2, 3);
   const std::string file = dir.file("phsp.dat");
   const std::string out = run(1000, file, 4242, 0);
   const std::string text = readFile(file);
   const auto rows = lines(text);
   ASSERT_EQ(rows.size(), 1000u);
   const std::regex layout(R"(0\.\d{8} 0\.\d{8} 1\.00000000)");
   for (const auto &row : rows)
      ASSERT_TRUE(std::regex_match(row, layout)) << row;

   const ToyExpectation expected = expectedToy(1000, 4242, true, 2, 3);
   EXPECT_EQ(text, expected.file);
   EXPECT_EQ(out, expected.stdoutText);
}

TEST_F(RooTestPdfToyMC, DataModeFileAndPrintoutFollowTheAcceptRejectRecipe)
{
   vars.set(1, 0.5);
   const std::string file = dir.file("data.dat");
   const std::string out = run(500, file, 77, 1);
   const ToyExpectation expected = expectedToy(500, 77, false, 1, 0.5);
   EXPECT_EQ(expected.aboveEnvelope, 0);
   EXPECT_EQ(readFile(file), expected.file);
   EXPECT_EQ(out, expected.stdoutText);
}

TEST_F(RooTestPdfToyMC, SameSeedGivesIdenticalFiles)
{
   vars.set(1, 0.5);
   for (int type : {0, 1}) {
      SCOPED_TRACE(type);
      const std::string first = dir.file("first.dat"), second = dir.file("second.dat"), other = dir.file("other.dat");
      run(300, first, 123, type);
      run(300, second, 123, type);
      run(300, other, 124, type);
      EXPECT_EQ(readFile(first), readFile(second));
      EXPECT_FALSE(readFile(first).empty());
      EXPECT_NE(readFile(first), readFile(other));
   }
}

// With a1 = 1 and a2 = 0, theta1 has density 3 t^2 (CDF t^3, mean 3/4, variance 3/80)
// and theta2 is uniform.
TEST_F(RooTestPdfToyMC, DataModeFollowsTheDensity)
{
   vars.set(1, 0);
   const std::string file = dir.file("t1sq.dat");
   run(10000, file, 2024, 1);
   const auto points = readPoints(file);
   ASSERT_EQ(points.size(), 10000u);
   std::vector<double> t1s, t2s;
   for (const auto &[t1, t2] : points) {
      t1s.push_back(t1);
      t2s.push_back(t2);
   }
   const double mean1 = TMath::Mean(t1s.begin(), t1s.end());
   const double mean2 = TMath::Mean(t2s.begin(), t2s.end());
   const double sigma1 = std::sqrt(3.0 / 80 / points.size()), sigma2 = std::sqrt(1.0 / 12 / points.size());
   EXPECT_NEAR(mean1, 0.75, 4 * sigma1);
   EXPECT_NEAR(mean2, 0.5, 4 * sigma2);
   EXPECT_GT(ksProbability(t1s, [](double t) { return t * t * t; }), 1e-3);
   EXPECT_GT(ksProbability(t2s, [](double t) { return t; }), 1e-3);
   // The uniform hypothesis for theta1 must fail clearly: the test has power.
   EXPECT_LT(ksProbability(t1s, [](double t) { return t; }), 1e-10);
}

TEST_F(RooTestPdfToyMC, ReplacesTheGlobalGenerator)
{
   TRandom *before = gRandom;
   run(5, dir.file("g.dat"), 1, 0);
   EXPECT_NE(gRandom, before);
   EXPECT_NE(dynamic_cast<TRandom3 *>(gRandom), nullptr);
}

TEST_F(RooTestPdfToyMC, FewerThanOnePointWritesNone)
{
   vars.set(1, 0.5);
   for (int type : {0, 1}) {
      for (int events : {0, -3}) {
         const std::string file = dir.file("none.dat");
         writeFile(file, "stale contents\n");
         const std::string out = run(events, file, 9, type);
         EXPECT_EQ(readFile(file), "") << "type " << type << ", events " << events;
         EXPECT_EQ(out, expectedToy(events, 9, type == 0, 1, 0.5).stdoutText);
      }
   }
}

TEST_F(RooTestPdfToyMC, UnwritableOutputIsReported)
{
   TRandom *before = gRandom;
   const std::string file = dir.file("no/such/dir.dat");
   EXPECT_EQ(run(10, file, 5, 0), "begin generating toy MC...\ntotal 10 events, type: toy PHSP\n"
                                  "toyMC: can't open output file " + file + "\n");
   EXPECT_EQ(gRandom, before);
}

// a1 = a2 = 0: no trial could ever be accepted, so the data mode stops after the search.
TEST_F(RooTestPdfToyMC, NowherePositiveDensityStopsTheDataMode)
{
   vars.set(0, 0);
   const std::string file = dir.file("zero.dat");
   EXPECT_EQ(run(10, file, 5, 1), "begin generating toy MC...\ntotal 10 events, type: toy data\n"
                                  "Initial Parameters:\na1:\t0\na2:\t0\n"
                                  "toyMC: the density is not positive anywhere in the maximum search; "
                                  "no toy data written\n");
   EXPECT_EQ(readFile(file), "");
   // The phase-space mode never looks at the density's value and still writes its points.
   run(10, file, 5, 0);
   EXPECT_EQ(lines(readFile(file)).size(), 10u);
}

// f = t1^2 - 2000 t2 is positive only on a sliver of area 1/6000 along theta2 = 0. For this
// seed the search sees none of it (max stays 1e-10, the clamped value), the generation does,
// and every such point is accepted however large its density: the job says how many.
TEST_F(RooTestPdfToyMC, PointsAboveTheEnvelopeAreCounted)
{
   vars.set(1, -2000);
   const int seed = 3;
   const ToyExpectation expected = expectedToy(20000, seed, false, 1, -2000);
   ASSERT_EQ(expected.max, 1e-10);
   ASSERT_GT(expected.aboveEnvelope, 0) << "pick a seed whose generation hits the sliver";

   const std::string file = dir.file("sliver.dat");
   const std::string out = run(20000, file, seed, 1);
   EXPECT_EQ(readFile(file), expected.file);
   std::ostringstream note;
   note << "toyMC: " << expected.aboveEnvelope << " accepted points had a density above the envelope 1.2 x max = "
        << 1.2e-10 << "; the sample does not follow the density there\n";
   EXPECT_EQ(out, expected.stdoutText + note.str());
}

} // namespace

// A toy sample that does not reach the disk says so, with the file's name, and never
// reports success.
TEST_F(RooTestPdfToyMC, AFullDiskIsReportedWithTheFileNameAndNoSuccessLine)
{
   std::vector<std::string> targets = {dir.file("full.dat")};
   if (!FullDisk::fullDevice().empty())
      targets.push_back(FullDisk::fullDevice());
   for (const std::string &file : targets) {
      std::string out;
      {
         FullDisk full(4096);
         out = run(5000, file, 7, 0); // about 150 kB of points
      }
      EXPECT_NE(out.find("toyMC: writing " + file + " failed ("), std::string::npos) << file << "\n" << out;
      EXPECT_NE(out.find("the toy sample there is incomplete"), std::string::npos) << out;
      EXPECT_EQ(out.find("finalizing generate toy MC..."), std::string::npos) << out;
   }
   // Without the limit the same call succeeds as always.
   EXPECT_NE(run(5000, dir.file("full.dat"), 7, 0).find("finalizing generate toy MC..."), std::string::npos);
}
