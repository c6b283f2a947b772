// The phase-space generator: kinematics of random and mapped events, the Dalitz density of
// weighted and unweighted samples, seeds, mass settings and the two file layouts.
#include <cmath>
#include <fstream>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "TRandom3.h"

#include "LormEventSample.h"
#include "LormPhaseSpace.h"
#include "ToolsTestSupport.h"

using namespace tools_test;

namespace {

// Checks the event generator against independent yardsticks: relativistic kinematics, and the area
// of the Dalitz plot integrated by the test helpers. The two parameterised tests repeat for three
// mass sets, while the sample tests keep the generator's default masses, which therefore must
// agree with the helpers' kM to kM3. Fixed seeds make the statistical comparisons repeatable, and
// the layout test leans on the same property: a second generator with the writer's seed supplies
// the expected numbers.
struct Masses {
   const char *name;
   double M, m1, m2, m3;
};

// Empty on purpose: it only carries the mass set. Both tests built on it run once per set, six
// runs in all.
class PhaseSpaceKinematics : public ::testing::TestWithParam<Masses> {};

TEST_P(PhaseSpaceKinematics, EventsConserveFourMomentumAndLieOnMassShell)
{
   const Masses m = GetParam();
   LormPhaseSpace gen(11);
   // Stops here on refusal, because a refused call leaves the default masses in place and the
   // checks below would compare with the wrong ones.
   ASSERT_TRUE(gen.setMasses(m.M, m.m1, m.m2, m.m3));
   const double mass[3] = {m.m1, m.m2, m.m3};
   double p[3][4];
   for (int i = 0; i < 2000; ++i) {
      const double w = gen.next(p[0], p[1], p[2]);
      ASSERT_GT(w, 0);
      // maxWeight() has to bound every weight; the factor only forgives rounding for a weight at
      // the bound itself.
      ASSERT_LE(w, gen.maxWeight() * (1 + 1e-12));
      for (int k = 0; k < 3; ++k)
         ASSERT_NEAR(p[k][0] * p[k][0] - p[k][1] * p[k][1] - p[k][2] * p[k][2] - p[k][3] * p[k][3],
                     mass[k] * mass[k], 1e-9);
      // The parent is at rest, so the energies (component 0) add up to its mass and the momenta
      // (components 1 to 3) cancel.
      ASSERT_NEAR(p[0][0] + p[1][0] + p[2][0], m.M, 1e-10);
      for (int c = 1; c < 4; ++c)
         ASSERT_NEAR(p[0][c] + p[1][c] + p[2][c], 0, 1e-10);
   }
}

// Events at grid points and at the very edges of the square: on mass shell, conserving
// four-momentum, with real momenta (so inside the kinematic boundary), at the invariants
// the map promises, and with the Jacobian of the map as weight.
TEST_P(PhaseSpaceKinematics, MappedEventsLieInsideThePlotAtTheirInvariants)
{
   const Masses m = GetParam();
   LormPhaseSpace gen;
   ASSERT_TRUE(gen.setMasses(m.M, m.m1, m.m2, m.m3));
   const double mass[3] = {m.m1, m.m2, m.m3};
   // The range of m^2(12): from daughters 1 and 2 at rest relative to each other up to daughter 3
   // at rest. For the NearThreshold set this is 0.7^2 = 0.49 to 1.0^2 = 1.0.
   const double lo = std::pow(m.m1 + m.m2, 2), hi = std::pow(m.M - m.m3, 2);
   // The values next to 0 and 1 matter most: there a momentum nearly vanishes, and rounding could
   // push the argument of a square root below zero. The finiteness check below would catch the
   // resulting NaN.
   const std::vector<double> at = {1e-9, 1e-4, 0.1, 0.3, 0.5, 0.77, 0.9, 1 - 1e-4, 1 - 1e-9};
   double p[3][4];
   for (double u : at)
      for (double v : at) {
         const double w = gen.dalitzEvent(u, v, p[0], p[1], p[2]);
         for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 4; ++c)
               ASSERT_TRUE(std::isfinite(p[k][c]));
            ASSERT_GE(p[k][0], mass[k] * (1 - 1e-12));
            ASSERT_NEAR(p[k][0] * p[k][0] - p[k][1] * p[k][1] - p[k][2] * p[k][2] - p[k][3] * p[k][3],
                        mass[k] * mass[k], 1e-12);
         }
         ASSERT_NEAR(p[0][0] + p[1][0] + p[2][0], m.M, 1e-12);
         for (int c = 1; c < 4; ++c)
            ASSERT_NEAR(p[0][c] + p[1][c] + p[2][c], 0, 1e-12);
         const double s12 = massSq(p[0], p[1]);
         // The cosine map puts u = 0 at lo, 0.5 in the middle and 1 at hi, and moves slowly near
         // both ends. For NearThreshold, u = 0.1 gives 0.49 + 0.51 * 0.0245 = 0.5025, where a
         // linear map would give 0.541.
         ASSERT_NEAR(s12, lo + (hi - lo) * (1 - std::cos(M_PI * u)) / 2, 1e-12);
         // m^2(23) linear in v between the limits where the 2-3 angle is 0 and pi.
         const double width = dalitzWidth(s12, m.M, m.m1, m.m2, m.m3);
         const double s23 = massSq(p[1], p[2]);
         ASSERT_GT(w, 0);
         // In the narrow tips of the plot the width is close to zero, so the limits and the weight
         // ratio are compared only where it is a meaningful number.
         if (width > 1e-6 * (hi - lo)) {
            ASSERT_GE(s23 - v * width, std::pow(m.m2 + m.m3, 2) - 1e-12);
            ASSERT_LE(s23 + (1 - v) * width, std::pow(m.M - m.m1, 2) + 1e-12);
            // This call overwrites the momenta, so it must stay after s12 and s23 have been taken
            // from them. The Jacobian is the slope of the cosine map times the width, and neither
            // depends on v.
            ASSERT_NEAR(w / gen.dalitzEvent(u, 0.5, p[0], p[1], p[2]), 1, 1e-12); // flat in v
         }
      }
}

INSTANTIATE_TEST_SUITE_P(Decays, PhaseSpaceKinematics,
                         ::testing::Values(Masses{"DplusToKshortPiEta", kM, kM1, kM2, kM3},
                                           Masses{"D0ToKshortPi0Eta", 1.86484, 0.497611, 0.1349768, 0.547862},
                                           Masses{"NearThreshold", 1.2, 0.4, 0.3, 0.2}),
                         [](const ::testing::TestParamInfo<Masses> &info) { return std::string(info.param.name); });

// Fraction of the Dalitz plot (flat phase space) below m^2(12) = cut.
double areaFractionBelow(double cut)
{
   // Integrating up to the top of the range gives the whole plot, so the ratio runs from 0 to 1
   // and any constant factor in the integral cancels.
   const double top = (kM - kM3) * (kM - kM3);
   auto one = [](double) { return 1.0; };
   return integrateAlongS12(cut, one) / integrateAlongS12(top, one);
}

TEST(PhaseSpace, WeightedAndUnweightedSamplesAreFlatInTheDalitzPlot)
{
   const double lo = (kM1 + kM2) * (kM1 + kM2), hi = (kM - kM3) * (kM - kM3);
   // Three cuts test the shape of the distribution; a single one could agree by accident with a
   // distorted sample.
   for (double t : {0.25, 0.5, 0.8}) {
      const double cut = lo + t * (hi - lo);
      const double expected = areaFractionBelow(cut);

      // Built anew with the same seed for each cut, so the three cuts look at the same events and
      // are not independent trials.
      LormPhaseSpace weighted(5);
      double p[3][4], below = 0, total = 0;
      for (int i = 0; i < 200000; ++i) {
         const double w = weighted.next(p[0], p[1], p[2]);
         total += w;
         if (massSq(p[0], p[1]) < cut)
            below += w;
      }
      EXPECT_NEAR(below / total, expected, 0.006) << "weighted, cut at " << cut;

      LormPhaseSpace unweighted(6);
      int n = 0;
      for (int i = 0; i < 100000; ++i) {
         unweighted.nextUnweighted(p[0], p[1], p[2]);
         n += massSq(p[0], p[1]) < cut;
      }
      // With 100000 events the statistical error of a fraction is at most sqrt(0.25 / 1e5) =
      // 0.0016, so the tolerance is nearly four standard deviations.
      EXPECT_NEAR(n / 1e5, expected, 0.006) << "unweighted, cut at " << cut;
   }
}

TEST(PhaseSpace, SameSeedSameEventsWhateverElseUsesGRandom)
{
   LormPhaseSpace a(42), b(42), c(43);
   TRandom *before = gRandom;
   double pa[3][4], pb[3][4], pc[3][4];
   bool differs = false;
   for (int i = 0; i < 100; ++i) {
      gRandom->Rndm(); // someone else drawing in between must not matter
      const double wa = a.next(pa[0], pa[1], pa[2]);
      const double wb = b.next(pb[0], pb[1], pb[2]);
      const double wc = c.next(pc[0], pc[1], pc[2]);
      // Exact equality is intended: equal seeds must take the same arithmetic path, so no rounding
      // difference is allowed.
      ASSERT_EQ(wa, wb);
      for (int k = 0; k < 3; ++k)
         for (int j = 0; j < 4; ++j)
            ASSERT_EQ(pa[k][j], pb[k][j]);
      // One differing weight among the 100 events is enough to tell the seeds apart.
      differs |= wa != wc;
   }
   EXPECT_TRUE(differs);
   // The generator must not leave an engine of its own behind in ROOT's global pointer.
   EXPECT_EQ(gRandom, before);

   a.setSeed(42); // restarts the sequence
   LormPhaseSpace fresh(42);
   EXPECT_EQ(a.next(pa[0], pa[1], pa[2]), fresh.next(pb[0], pb[1], pb[2]));
}

TEST(PhaseSpace, RefusesMassesThatDoNotAllowTheDecay)
{
   struct Case {
      double M, m1, m2, m3;
   };
   // In turn: a parent lighter than its daughters, a negative daughter, a massless one, a negative
   // parent, and a parent exactly at the sum 0.5 + 0.135 + 0.55 = 1.185. At that threshold no
   // phase space is left, so equality is refused too; 1.19 is allowed below.
   for (const Case c : {Case{1.0, kM1, kM2, kM3}, Case{kM, -0.1, kM2, kM3}, Case{kM, kM1, 0, kM3},
                        Case{-kM, kM1, kM2, kM3}, Case{1.185, 0.5, 0.135, 0.55}}) {
      LormPhaseSpace gen;
      testing::internal::CaptureStdout();
      EXPECT_FALSE(gen.setMasses(c.M, c.m1, c.m2, c.m3));
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_NE(out.find("LormPhaseSpace:"), std::string::npos);
      // Holds because each case starts from a fresh generator. Daughters are counted from 1, so 3
      // is the last.
      EXPECT_EQ(gen.parentMass(), LormPhaseSpace::kMassDplus); // nothing changed
      EXPECT_EQ(gen.daughterMass(3), LormPhaseSpace::kMassEta);
   }
   EXPECT_TRUE(LormPhaseSpace::allowed(1.19, 0.5, 0.135, 0.55));
}

TEST(PhaseSpace, FilesHoldTheEventsInTheTwoLayouts)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   const std::string weighted = dir + "/phsp.dat", flat = dir + "/flat.dat";
   LormPhaseSpace writer(9);
   ASSERT_EQ(writer.writeWeighted(weighted.c_str(), 50), 50);

   // Three lines of 4, 4 and 5 numbers per event, the events of the same seed.
   const auto rows = readRows(weighted);
   ASSERT_EQ(rows.size(), 150u);
   // Same seed as the writer, so it replays the events in the file one by one.
   LormPhaseSpace reference(9);
   double p[3][4];
   for (int i = 0; i < 50; ++i) {
      const double w = reference.next(p[0], p[1], p[2]);
      ASSERT_EQ(rows[3 * i].size(), 4u);
      ASSERT_EQ(rows[3 * i + 1].size(), 4u);
      ASSERT_EQ(rows[3 * i + 2].size(), 5u);
      for (int k = 0; k < 3; ++k)
         for (int j = 0; j < 4; ++j)
            ASSERT_NEAR(rows[3 * i + k][j], p[k][j], 1e-11);
      ASSERT_NEAR(rows[3 * i + 2][4], w, 1e-11 * w);
   }

   // Twelve numbers on one line per event; unweighted takes more trials than events.
   ASSERT_EQ(writer.writeUnweighted(flat.c_str(), 40), 40);
   // The writer went on with its sequence after the weighted file, so these events have no
   // reference to match; only the layout and the energy sum are checked.
   const auto flatRows = readRows(flat);
   ASSERT_EQ(flatRows.size(), 40u);
   for (const auto &row : flatRows) {
      ASSERT_EQ(row.size(), 12u);
      ASSERT_NEAR(row[0] + row[4] + row[8], kM, 1e-10);
   }
   EXPECT_GT(writer.lastTrials(), 40);
}

// Both files of the generator read back through the library's reader exactly as written,
// whatever the line breaks (the refusals of the reader: test_sample_reader.cxx).
TEST(PhaseSpace, WrittenFilesReadBackThroughTheSampleReader)
{
   const ScratchDir scratch;
   const std::string weighted = scratch.path + "/phsp.dat", flat = scratch.path + "/flat.dat";
   ASSERT_EQ(LormPhaseSpace(9).writeWeighted(weighted.c_str(), 3), 3);
   ASSERT_EQ(LormPhaseSpace(9).writeUnweighted(flat.c_str(), 3), 3);
   for (auto [file, layout] :
        {std::pair{weighted, LormEventSample::kWeighted}, std::pair{flat, LormEventSample::kMomenta}}) {
      // Flattening the rows removes the line breaks, so one comparison serves both layouts.
      std::vector<double> numbers;
      for (const auto &row : readRows(file))
         numbers.insert(numbers.end(), row.begin(), row.end());
      const int fields = LormEventSample::fields(layout);
      ASSERT_EQ(numbers.size(), 3u * fields);
      testing::internal::CaptureStdout();
      const LormSampleRead r = LormEventSample::read(file.c_str(), layout);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      ASSERT_EQ(r.events.size(), 3u) << r.refusal;
      for (size_t k = 0; k < numbers.size(); ++k) {
         // With 13 fields, number 30 belongs to event 2, field 4, which is component 0 of particle
         // 1. Field 12, the weight, occurs only in the weighted layout.
         const size_t e = k / fields, i = k % fields;
         EXPECT_EQ(i < 12 ? r.events.particle(i / 4, e)[i % 4] : r.events.weight(e), numbers[k]) << file << " " << k;
      }
   }
}

TEST(PhaseSpace, ReportsFilesThatCannotBeWritten)
{
   LormPhaseSpace gen;
   testing::internal::CaptureStdout();
   EXPECT_EQ(gen.writeWeighted("/nonexistent-dir/phsp.dat", 10), -1);
   EXPECT_EQ(gen.writeUnweighted("/nonexistent-dir/flat.dat", 10), -1);
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_NE(out.find("cannot open /nonexistent-dir/phsp.dat for writing: No such file or directory"), std::string::npos);
   EXPECT_NE(out.find("cannot open /nonexistent-dir/flat.dat for writing: No such file or directory"), std::string::npos);
}

TEST(PhaseSpace, ProgressReportsEveryTenthOnStandardError)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   LormPhaseSpace gen;
   testing::internal::CaptureStderr();
   ASSERT_EQ(gen.writeWeighted((dir + "/p.dat").c_str(), 1000, kTRUE), 1000);
   const std::string err = testing::internal::GetCapturedStderr();
   // The count in the text is 10 * pct only because 1000 events are written: 30% reads "300 of
   // 1000 events".
   for (int pct = 10; pct <= 100; pct += 10)
      EXPECT_NE(err.find("generated " + std::to_string(pct) + "% (" + std::to_string(10 * pct) + " of 1000 events)"),
                std::string::npos)
         << err;
   // Without the third argument the writer must stay silent.
   testing::internal::CaptureStderr();
   gen.writeWeighted((dir + "/q.dat").c_str(), 1000);
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
