// Low-discrepancy phase-space samples: the scrambled Sobol net, the map of the unit square
// onto the Dalitz plot (kinematics, boundary, weights), the efficiency map, and the files,
// read by the amplitude PDF.
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TFile.h"
#include "TH1D.h"
#include "TH2D.h"
#include "TRandom3.h"
#include "TRotation.h"
#include "TVector3.h"

#include "LormPhaseSpace.h"
#include "LormPhaseSpaceSobol.h"
#include "ToolsTestSupport.h"
#include "ferlan_pdf_fixture.h"

using namespace tools_test;

namespace {

// Every dyadic box of area 2^-m, of every shape, holds exactly one of the first 2^m points.
void expectNet(int m, const std::function<void(std::uint32_t, double *)> &point)
{
   const std::uint32_t n = 1u << m;
   // With m = 10 this runs through 11 shapes, from 1 x 1024 boxes at a = 0 to 1024 x 1 at a = 10.
   // A set can be even in one shape and clumped in another, so all of them are counted.
   for (int a = 0; a <= m; ++a) {
      std::vector<int> count(n, 0);
      for (std::uint32_t i = 0; i < n; ++i) {
         double u[2];
         point(i, u);
         // The strict bounds also protect the count below: a coordinate of exactly 1 would give a
         // box number past the end of the vector. A failed ASSERT returns from this helper only,
         // and the calling test goes on.
         ASSERT_TRUE(u[0] > 0 && u[0] < 1 && u[1] > 0 && u[1] < 1);
         const auto bx = static_cast<std::uint32_t>(u[0] * (1u << a));
         const auto by = static_cast<std::uint32_t>(u[1] * (1u << (m - a)));
         // The column number takes the high a bits and the row number the low m - a bits, so each
         // box has its own index below n. For m = 10, a = 3 and u = (0.3, 0.6), bx = 2 and by =
         // 76, which gives 2 * 128 + 76 = 332.
         ++count[(bx << (m - a)) | by];
      }
      for (std::uint32_t b = 0; b < n; ++b)
         ASSERT_EQ(count[b], 1) << "box " << b << " of " << (1u << a) << " x " << (1u << (m - a));
   }
}

TEST(SobolSet, FirstPowerOfTwoPointsFormANetScrambledOrNot)
{
   expectNet(10, [](std::uint32_t i, double *u) {
      // The half step puts each point at the centre of its 2^-32 cell. Without it a coordinate of
      // 0 would stay exactly 0 and fail the open-interval check of expectNet.
      for (int d = 0; d < 2; ++d)
         u[d] = (LormSobol::coordinate(i, d) + 0.5) * 0x1p-32;
   });
   // Scrambling has to keep the net property, so scrambled points go through the same count, once
   // with a small key and once with one that has bits set in both halves.
   for (std::uint64_t key : {1ULL, 0x123456789abcdefULL})
      expectNet(10, [key](std::uint32_t i, double *u) { LormSobol::point(i, key, u); });
   // The second coordinate of the unscrambled set in index order (not Gray-code order).
   const double second[8] = {0, 0.5, 0.75, 0.25, 0.625, 0.125, 0.375, 0.875};
   // Exact equality is right here: the expected values are multiples of 1/8 and scaling by a power
   // of two does not round.
   for (std::uint32_t i = 0; i < 8; ++i)
      EXPECT_EQ(LormSobol::coordinate(i, 1) * 0x1p-32, second[i]);
}

TEST(SobolSet, ScramblingDependsOnTheKeyOnly)
{
   double a[2], b[2], c[2];
   int same = 0;
   for (std::uint32_t i = 0; i < 256; ++i) {
      LormSobol::point(i, 7, a);
      LormSobol::point(i, 7, b);
      LormSobol::point(i, 8, c);
      ASSERT_EQ(a[0], b[0]);
      ASSERT_EQ(a[1], b[1]);
      // A point counts as the same only when both coordinates agree, so a chance match in one of
      // them is tolerated.
      same += a[0] == c[0] && a[1] == c[1];
   }
   EXPECT_EQ(same, 0);
}

// Mean weight of a sample, and the weighted mean of m^2(12) to the power k.
struct Moments {
   // The index of s12 is the power k itself; element 0 is not filled and stays 0.
   double mean = 0, s12[3] = {0, 0, 0};
};

Moments moments(const std::vector<std::vector<double>> &rows)
{
   Moments m;
   double total = 0;
   // An event is three consecutive rows, one per particle, with the weight as the fifth number of
   // the third row. The bound i + 2 skips an incomplete event at the end.
   for (size_t i = 0; i + 2 < rows.size(); i += 3) {
      const double w = rows[i + 2][4], s12 = massSq(rows[i].data(), rows[i + 1].data());
      total += w;
      for (int k = 1; k < 3; ++k)
         m.s12[k] += w * std::pow(s12, k);
   }
   // The mean weight is divided by the number of events, while the moments are divided by the sum
   // of weights. The first therefore tests the absolute scale of the weights and the others only
   // the shape.
   m.mean = total / (rows.size() / 3);
   for (int k = 1; k < 3; ++k)
      m.s12[k] /= total;
   return m;
}

TEST(DalitzPoints, WeightsIntegrateToThePhaseSpaceOfRandomEvents)
{
   // Upper end of m^2(12), reached when particle 3 is at rest in the parent's frame: (1.86966 -
   // 0.547862)^2, about 1.747.
   const double hi = (kM - kM3) * (kM - kM3);
   auto one = [](double) { return 1.0; };
   LormPhaseSpace gen(21);
   EXPECT_NEAR(gen.dalitzArea() / integrateAlongS12(hi, one), 1, 1e-6);

   // The plain Monte-Carlo mean of the TGenPhaseSpace weight and its error.
   double p[3][4], sum = 0, sum2 = 0;
   const int n = 400000;
   for (int i = 0; i < n; ++i) {
      const double w = gen.next(p[0], p[1], p[2]);
      sum += w;
      sum2 += w * w;
   }
   // Error of the mean from the sample variance, sqrt((<w^2> - <w>^2) / n). It sets the tolerance
   // for the mean weight of the point sets below.
   const double mcMean = sum / n, mcError = std::sqrt((sum2 / n - mcMean * mcMean) / n);

   const ScratchDir scratch;
   for (auto points : {LormPhaseSpace::kGrid, LormPhaseSpace::kSobol}) {
      const std::string file = scratch.path + "/s.dat";
      // Both sizes are 16384, which is a square (128 x 128) as the grid demands and a power of two
      // for the Sobol net.
      const long long size = points == LormPhaseSpace::kGrid ? 128 * 128 : 1 << 14;
      ASSERT_EQ(gen.writeWeighted(file.c_str(), size, kFALSE, points), size);
      const auto rows = readRows(file);
      ASSERT_EQ(rows.size(), 3u * size);
      // The density along m^2(12), through its first two moments (a smooth test function:
      // a cut would measure the resolution of the set, not the weights).
      const Moments m = moments(rows);
      EXPECT_NEAR(m.mean, mcMean, 4 * mcError) << "points " << points;
      for (int k = 1; k < 3; ++k) {
         // Dividing by the integral of 1 cancels any constant factor in the density, just as the
         // moments are divided by the total weight.
         const double expected =
            integrateAlongS12(hi, [k](double s) { return std::pow(s, k); }) / integrateAlongS12(hi, one);
         EXPECT_NEAR(m.s12[k] / expected, 1, 1e-5) << "points " << points << ", moment " << k;
      }
   }
}

TEST(DalitzPoints, FilesHoldThirteenNumbersAndRepeatWithTheSeed)
{
   const ScratchDir scratch;
   // Each call builds a new generator, so a file depends on the seed and the kind of points, not
   // on what was written before it.
   auto write = [&](const char *name, unsigned seed, LormPhaseSpace::EPoints points) {
      LormPhaseSpace gen(seed);
      const std::string file = scratch.path + "/" + name;
      EXPECT_EQ(gen.writeWeighted(file.c_str(), 256, kFALSE, points), 256);
      return readText(file);
   };
   const std::string sobol = write("a", 5, LormPhaseSpace::kSobol);
   EXPECT_EQ(sobol, write("b", 5, LormPhaseSpace::kSobol));
   EXPECT_NE(sobol, write("c", 6, LormPhaseSpace::kSobol));
   EXPECT_EQ(write("d", 5, LormPhaseSpace::kGrid), write("e", 6, LormPhaseSpace::kGrid)); // no randomness
   const auto rows = readRows(scratch.path + "/a");
   ASSERT_EQ(rows.size(), 3u * 256);
   // Four components for each of the first two particles, then four and the weight for the third:
   // 4 + 4 + 5 = 13 numbers per event.
   for (size_t i = 0; i < rows.size(); ++i)
      ASSERT_EQ(rows[i].size(), i % 3 == 2 ? 5u : 4u);

   LormPhaseSpace gen;
   testing::internal::CaptureStdout();
   // 1000 lies between 31^2 = 961 and 32^2 = 1024, so no square grid has that many points and the
   // call returns -1 with a message on standard output.
   EXPECT_EQ(gen.writeWeighted((scratch.path + "/f").c_str(), 1000, kFALSE, LormPhaseSpace::kGrid), -1);
   EXPECT_NE(testing::internal::GetCapturedStdout().find("a grid needs a square number of points, not 1000"),
             std::string::npos);
}

// The bounding box of the Dalitz plot with some room, in n x n bins.
std::unique_ptr<TH2D> efficiencyMap(int n = 20)
{
   auto map = std::make_unique<TH2D>("eff", "efficiency", n, 0.3, 2.0, n, 0.4, 2.0);
   // Detached from ROOT's current directory, the histogram has the unique_ptr as its only owner.
   // Otherwise a file open at that moment would delete it too when it closes.
   map->SetDirectory(nullptr);
   // The contents run from 0 to 0.95 in steps of 0.05. Bin (1, 1) holds 0.05 * 10 = 0.5, and bin
   // (2, 2) holds 0 because 14 + 6 = 20 wraps round.
   for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
         map->SetBinContent(i, j, 0.05 * ((i * 7 + j * 3) % 20)); // zero in some bins
   return map;
}

TEST(DalitzPoints, EfficiencyMultipliesEveryWeightByItsBin)
{
   const auto map = efficiencyMap();
   const ScratchDir scratch;
   for (auto points : {LormPhaseSpace::kRandom, LormPhaseSpace::kGrid, LormPhaseSpace::kSobol}) {
      // Equal seeds make both generators produce the same events, so the files can be compared row
      // by row and differ in the weight alone.
      LormPhaseSpace plain(3), weighted(3);
      ASSERT_TRUE(weighted.setEfficiency(map.get()));
      const std::string a = scratch.path + "/plain", b = scratch.path + "/eff";
      ASSERT_EQ(plain.writeWeighted(a.c_str(), 1024, kFALSE, points), 1024);
      ASSERT_EQ(weighted.writeWeighted(b.c_str(), 1024, kFALSE, points), 1024);
      const auto ra = readRows(a), rb = readRows(b);
      ASSERT_EQ(ra.size(), rb.size());
      int zeros = 0;
      for (size_t i = 0; i < ra.size(); i += 3) {
         for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 4; ++c)
               ASSERT_EQ(ra[i + k][c], rb[i + k][c]); // the same events
         // The bin is found from the momenta read back, with m^2(12) on x and m^2(23) on y;
         // swapping the axes would pick other bins.
         const double e = map->GetBinContent(map->FindFixBin(massSq(ra[i].data(), ra[i + 1].data()),
                                                             massSq(ra[i + 1].data(), ra[i + 2].data())));
         ASSERT_NEAR(rb[i + 2][4], e * ra[i + 2][4], 1e-11 * ra[i + 2][4]);
         zeros += rb[i + 2][4] == 0;
      }
      EXPECT_GT(zeros, 0); // weight-0 events stay in the file and keep the event count
   }
   LormPhaseSpace gen;
   ASSERT_TRUE(gen.setEfficiency(map.get()));
   ASSERT_TRUE(gen.setEfficiency(nullptr));
   EXPECT_EQ(gen.efficiency(1, 1), 1);
}

TEST(DalitzPoints, EfficiencyMapsThatCannotServeAreRefused)
{
   struct Case {
      const char *what;
      std::function<std::unique_ptr<TH2D>()> make;
      const char *message;
   };
   // The plot spans about [0.406, 1.747] in m^2(12) and [0.473, 1.883] in m^2(23). An x axis
   // starting at 0.5 and a y axis ending at 1.5 each leave part of it uncovered.
   const Case cases[] = {
      {"short x axis", [] { return std::make_unique<TH2D>("a", "", 10, 0.5, 2.0, 10, 0.4, 2.0); },
       "the axis x = m^2(12) of 'a' spans [0.5, 2]"},
      {"short y axis", [] { return std::make_unique<TH2D>("b", "", 10, 0.3, 2.0, 10, 0.4, 1.5); },
       "the axis y = m^2(23) of 'b' spans"},
      {"negative bin",
       [] {
          auto h = efficiencyMap();
          h->SetBinContent(3, 4, -0.1);
          return h;
       },
       "bin (3, 4) of 'eff' holds -0.1"},
      {"not a number",
       [] {
          auto h = efficiencyMap();
          h->SetBinContent(5, 5, std::nan(""));
          return h;
       },
       "an efficiency must be a number >= 0"},
   };
   for (const Case &c : cases) {
      LormPhaseSpace gen;
      const auto map = c.make();
      // The two short-axis cases build their histograms directly, so they are still attached to
      // ROOT's directory until this call.
      map->SetDirectory(nullptr);
      testing::internal::CaptureStdout();
      EXPECT_FALSE(gen.setEfficiency(map.get())) << c.what;
      EXPECT_NE(testing::internal::GetCapturedStdout().find(c.message), std::string::npos) << c.what;
      EXPECT_EQ(gen.efficiencyMap(), nullptr);
   }
   // A map that fits the plot of the default masses but not of a heavier parent.
   LormPhaseSpace gen;
   const auto map = efficiencyMap();
   ASSERT_TRUE(gen.setEfficiency(map.get()));
   // With a parent of 2.2 the upper end of m^2(12) becomes (2.2 - 0.547862)^2, about 2.73, beyond
   // the map's 2.0. The new masses are accepted all the same, and it is the writing that refuses.
   ASSERT_TRUE(gen.setMasses(2.2, kM1, kM2, kM3));
   const ScratchDir scratch;
   testing::internal::CaptureStdout();
   EXPECT_EQ(gen.writeWeighted((scratch.path + "/x").c_str(), 16, kFALSE, LormPhaseSpace::kSobol), -1);
   EXPECT_NE(testing::internal::GetCapturedStdout().find("nothing written"), std::string::npos);
}

TEST(DalitzPoints, EfficiencyMapsAreReadFromRootFiles)
{
   const ScratchDir scratch;
   const std::string file = scratch.path + "/eff.root";
   {
      TFile out(file.c_str(), "RECREATE");
      out.mkdir("maps")->cd();
      // The detached map goes to whichever directory is current, hence the cd() into maps before
      // it and back to the top before oneD.
      efficiencyMap()->Write("eff");
      out.cd();
      TH1D("oneD", "", 10, 0, 1).Write();
   }
   TString why;
   const auto map = LormPhaseSpace::readEfficiency((file + ":maps/eff").c_str(), why);
   ASSERT_NE(map, nullptr) << why;
   EXPECT_EQ(map->GetNbinsX(), 20);
   EXPECT_EQ(map->GetDirectory(), nullptr);

   const std::pair<std::string, const char *> bad[] = {
      {file, "must be given as FILE:HISTOGRAM"},
      {file + ":", "must be given as FILE:HISTOGRAM"},
      {":eff", "must be given as FILE:HISTOGRAM"},
      {scratch.path + "/none.root:eff", "cannot open the efficiency file"},
      {file + ":maps/nothing", "holds no histogram 'maps/nothing'"},
      {file + ":oneD", "is a TH1D, not a TH2"},
   };
   for (const auto &[spec, message] : bad) {
      // Cleared each time, so that a message left by the previous case cannot satisfy the check.
      why = "";
      EXPECT_EQ(LormPhaseSpace::readEfficiency(spec.c_str(), why), nullptr) << spec;
      EXPECT_NE(std::string(why.Data()).find(message), std::string::npos) << spec << ": " << why;
   }
}

// The amplitude PDF reads a Sobol file as it reads random events, and its amplitudes do
// not change under rotations, so the fixed orientation of the mapped events loses nothing.
TEST(DalitzPoints, AmplitudePdfNormalisesOverTheSetAndIgnoresTheOrientation)
{
   const ScratchDir scratch;
   const std::string file = scratch.path + "/sobol.dat";
   LormPhaseSpace gen(8);
   ASSERT_EQ(gen.writeWeighted(file.c_str(), 512, kFALSE, LormPhaseSpace::kSobol), 512);

   ferlan_test::PdfSetup s(0, 0, file);
   ferlan_test::addFormA(*s.pdf, s.reso("kst", 1, 0.8955, 0.047, 1.0, 0.0, 12, 1));
   ferlan_test::addFormA(*s.pdf, s.reso("a2", 2, 1.318, 0.107, 0.7, -0.8, 23, 1));
   ferlan_test::addFormB(*s.pdf, s.reso("a0", 0, 0.99, 0, 0.9, 0.4, 23, 0), "a980_p");

   const auto rows = readRows(file);
   double sum = 0;
   TRandom3 rng(4);
   for (size_t i = 0; i < rows.size(); i += 3) {
      ferlan_test::Event e;
      for (int k = 0; k < 3; ++k)
         for (int c = 0; c < 4; ++c)
            e.p[k][c] = rows[i + k][c];
      const double value = s.calEva(e);
      sum += value * rows[i + 2][4];
      TRotation r;
      r.RotateX(rng.Uniform(2 * M_PI)).RotateY(rng.Uniform(M_PI)).RotateZ(rng.Uniform(2 * M_PI));
      // One rotation is applied to all three momenta and the energies stay as they are, which
      // keeps every invariant mass. Rotating the particles separately would change the event
      // itself.
      for (auto &q : e.p) {
         TVector3 v(q[1], q[2], q[3]);
         v = r * v;
         q[1] = v.X(), q[2] = v.Y(), q[3] = v.Z();
      }
      ASSERT_NEAR(s.calEva(e), value, 1e-9 * value) << "event " << i / 3;
   }
   // The integral is the weighted sum over the number of events, 512, not over the sum of weights.
   // The tolerance is relative, since the scale of the PDF is arbitrary.
   EXPECT_NEAR(s.pdf->analyticalIntegral(1, nullptr), sum / 512, 1e-12 * sum / 512);
}

} // namespace
