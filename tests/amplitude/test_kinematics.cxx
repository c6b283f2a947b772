// Kinematic point, Minkowski products, breakup momenta, Blatt-Weisskopf barriers and the
// covariant orbital tensors of rank 1 and 2.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KinematicReference.h"
#include "LormAngular.h"
#include "LormPWAPoint.h"

using ferlan_ref::closeTo;
using ferlan_ref::kallenMomentumSq;

namespace {

using P4 = std::array<double, 4>;

// Compared as a whole with the captured output, newline included, so any change to the printed
// text makes the copy test fail.
const char *const kCopyLine = "[LormPWAPoint] ==> Copying LormPWAPoint !\n";

// The energy is derived from the mass, so minkowski(p, p) gives back m^2 up to rounding. Energy
// sits at index 0, the entry where the metric is +1.
P4 onShell(double m, double px, double py, double pz)
{
   return {std::sqrt(m * m + px * px + py * py + pz * pz), px, py, pz};
}

P4 operator+(const P4 &a, const P4 &b)
{
   return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}

// E1 E2 - p1.p2, written out.
double minkowski(const P4 &a, const P4 &b)
{
   return a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
}

void expectMinkowskiMetric(const LormPWAPoint &p)
{
   for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++)
         EXPECT_EQ(p.G[i][j], i != j ? 0. : (i == 0 ? 1. : -1.)) << "G[" << i << "][" << j << "]";
}

// Exact equality is right here because a copy moves the entries and does no arithmetic on them.
void expectSameMetric(const LormPWAPoint &a, const LormPWAPoint &b)
{
   for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++)
         EXPECT_EQ(a.G[i][j], b.G[i][j]) << "G[" << i << "][" << j << "]";
}

// Ends the capture as well as reading it, so each call needs its own CaptureStdout before it. Both
// cout and stdio are flushed first, so text still buffered in either one lands in this capture and
// not in a later one.
std::string captured()
{
   std::cout.flush();
   fflush(stdout);
   return testing::internal::GetCapturedStdout();
}

// Daughter pairs of real-looking K-short pi eta events (GeV): two-body pairs and the
// (pair, spectator) combinations the amplitude evaluation forms.
struct DaughterPair {
   // Holds the event's name only, so the six pairs of one event share a label in failure messages.
   const char *what;
   P4 d1, d2;
};

// Three events with six pairs each give 18 pairs. In the last three of each event d1 is itself a
// sum of two particles, so its mass varies from event to event and has to be computed from its
// momentum.
std::vector<DaughterPair> daughterPairs()
{
   const double mKs = 0.497611, mPi = 0.13957, mEta = 0.547862;
   struct Event {
      const char *name;
      P4 ks, pi, eta;
   };
   // The slow K-short event also has momenta that sum to zero; only the boosted one has a moving
   // three-body parent.
   const Event events[] = {
      // parent at rest: the three momenta sum to zero
      {"rest frame", onShell(mKs, 0.31, -0.12, 0.45), onShell(mPi, -0.52, 0.33, -0.08),
       onShell(mEta, 0.21, -0.21, -0.37)},
      {"boosted", onShell(mKs, 1.2, 0.4, 3.1), onShell(mPi, 0.2, -0.5, 1.7), onShell(mEta, -0.3, 0.1, 2.2)},
      {"slow K-short", onShell(mKs, 0.01, 0.0, -0.02), onShell(mPi, 0.6, 0.1, 0.2),
       onShell(mEta, -0.61, -0.1, -0.18)},
   };
   std::vector<DaughterPair> pairs;
   for (const auto &e : events) {
      pairs.push_back({e.name, e.ks, e.pi});
      pairs.push_back({e.name, e.ks, e.eta});
      pairs.push_back({e.name, e.pi, e.eta});
      pairs.push_back({e.name, e.ks + e.pi, e.eta});
      pairs.push_back({e.name, e.pi + e.eta, e.ks});
      pairs.push_back({e.name, e.eta + e.ks, e.pi});
   }
   return pairs;
}

// GoogleTest builds a fresh fixture for each test. The calculator is handed the address of point,
// which is declared first and therefore outlives ang on destruction.
class KinematicTensors : public ::testing::Test {
protected:
   void SetUp() override { ang.setdp(&point); }
   LormPWAPoint point{"phsp.dat"};
   LormAngular ang;
};

} // namespace

TEST(KinematicPoint, NamedPointCarriesMinkowskiMetricAndFileName)
{
   const LormPWAPoint p("phsp_sample.dat");
   EXPECT_STREQ(p._phspfile.Data(), "phsp_sample.dat");
   expectMinkowskiMetric(p);
}

TEST(KinematicPoint, DefaultPointHasMinkowskiMetricAndNoFileName)
{
   const LormPWAPoint p;
   EXPECT_TRUE(p._phspfile.IsNull());
   expectMinkowskiMetric(p);
}

TEST(KinematicPoint, CopyPrintsOneLinePerCopyAndAssignmentPrintsNothing)
{
   LormPWAPoint original("phsp.dat");
   original.G[1][2] = 0.25; // a metric no constructor makes: the copy must take all 16 entries
   original.G[3][3] = -2;

   // Capture starts after the original is built, so that only output of the copy itself is
   // compared.
   testing::internal::CaptureStdout();
   const LormPWAPoint copy(original);
   EXPECT_EQ(captured(), kCopyLine);
   EXPECT_STREQ(copy._phspfile.Data(), "phsp.dat");
   expectSameMetric(copy, original);

   testing::internal::CaptureStdout();
   // The fill constructor copy-constructs each of the three elements from original, hence three
   // lines.
   std::vector<LormPWAPoint> copies(3, original);
   EXPECT_EQ(captured(), std::string(kCopyLine) + kCopyLine + kCopyLine);

   // Built before the capture, so that assignment is the only operation whose output is checked.
   LormPWAPoint assigned("other.dat");
   testing::internal::CaptureStdout();
   assigned = original;
   EXPECT_EQ(captured(), "");
   EXPECT_STREQ(assigned._phspfile.Data(), "phsp.dat");
   expectSameMetric(assigned, original);
}

TEST(KinematicDot, MinkowskiProductOfFourMomenta)
{
   LormPWAPoint point("phsp.dat");
   LormAngular ang;
   ang.setdp(&point);

   P4 along{5, 0, 0, 3}; // E^2 - p^2 = 16 exactly
   EXPECT_EQ(ang.dot(along.data(), along.data()), 16.);

   for (const auto &pr : daughterPairs()) {
      // Local copies, because pr is const and its data() would give pointers to const.
      P4 a = pr.d1, b = pr.d2;
      // The squares below get ten times this tolerance, since E^2 and p^2 nearly cancel for a
      // light, fast particle: the boosted pion has p^2 = 3.18 but a mass squared of only about
      // 0.0195.
      EXPECT_TRUE(closeTo(ang.dot(a.data(), b.data()), minkowski(a, b), 1e-14)) << pr.what;
      // an on-shell four-momentum squares to its mass squared
      EXPECT_TRUE(closeTo(ang.dot(a.data(), a.data()), minkowski(a, a), 1e-13)) << pr.what;
   }
}

TEST(KinematicDot, UsesOnlyTheDiagonalOfThePointsMetric)
{
   LormPWAPoint point("phsp.dat");
   point.G[0][0] = 2;
   point.G[2][2] = 0.5;
   point.G[0][3] = 7; // off-diagonal entries do not take part
   point.G[1][2] = -3;
   LormAngular ang;
   ang.setdp(&point);
   P4 a{1.5, 0.25, -0.5, 2}, b{3, -1, 4, 0.5};
   // The sum is 9 + 0.25 - 1 - 1 = 7.25. If the off-diagonal entries took part they would add 7 *
   // 1.5 * 0.5 = 5.25 and -3 * 0.25 * 4 = -3, giving 9.5.
   EXPECT_DOUBLE_EQ(ang.dot(a.data(), b.data()), 2 * 1.5 * 3 - 0.25 * -1 + 0.5 * -0.5 * 4 - 2 * 0.5);
}

TEST(KinematicDot, CalculatorWithoutPointUsesMinkowskiMetric)
{
   const LormAngular ang; // as made by the interpreter's object factory
   P4 a{1.5, 0.25, -0.5, 2}, b{3, -1, 4, 0.5};
   EXPECT_DOUBLE_EQ(ang.dot(a.data(), b.data()), minkowski(a, b));
   P4 t1;
   ang.calt1(a.data(), b.data(), t1.data());
   P4 pa = a + b;
   // Orthogonality under the Minkowski product shows that calt1, and not just dot, falls back to
   // that metric when no point is set. The parent a + b has s = 1.1875, so projecting against it
   // is well defined.
   EXPECT_NEAR(minkowski(t1, pa), 0, 1e-12);
}

TEST(KinematicBreakup, SquaredMomentumAndItsFloor)
{
   const LormAngular ang;
   const double mK = 0.497611, mPi = 0.13957, mEta = 0.547862;
   struct Case {
      const char *what;
      // All three arguments are squared masses, and want is a squared momentum.
      double Sr, Sa, Sb, want;
   };
   // The expected value is (Sr + Sa - Sb)^2 / (4 Sr) - Sa. For (0.5, 1, 4) that is 6.25 / 2 - 1 =
   // 2.125: below the pseudo-threshold the square is positive again, so it must not be floored.
   // The reversed case swaps Sa and Sb in the reference, which checks that the daughters' order
   // does not matter.
   const Case cases[] = {
      {"K* -> K pi", 0.89166 * 0.89166, mK * mK, mPi * mPi,
       kallenMomentumSq(0.89166 * 0.89166, mK * mK, mPi * mPi)},
      {"a0 -> eta pi", 0.98 * 0.98, mEta * mEta, mPi * mPi, kallenMomentumSq(0.98 * 0.98, mEta * mEta, mPi * mPi)},
      {"reversed daughters", 2.0, mPi * mPi, mK * mK, kallenMomentumSq(2.0, mK * mK, mPi * mPi)},
      {"below the pseudo-threshold (1 - 2)^2", 0.5, 1, 4, 2.125},
      {"threshold (1 + 2)^2", 9, 1, 4, 0},
      {"pseudo-threshold (2 - 1)^2", 1, 1, 4, 0},
      {"massless daughters", 2.6, 0, 0, 2.6 / 4},
      {"massless daughters, small Sr", 1e-3, 0, 0, 1e-3 / 4},
   };
   for (const auto &c : cases)
      EXPECT_TRUE(closeTo(ang.Qabcs(c.Sr, c.Sa, c.Sb), c.want, 1e-13)) << c.what;

   // strictly inside ((m1 - m2)^2, (m1 + m2)^2) the square is negative: floored at 1e-16
   const double floorCases[][3] = {{4, 1, 4}, {1.0001, 1, 4}, {8.9999, 1, 4}, {0.2, mK * mK, mPi * mPi},
                                   {0.2, mEta * mEta, mPi * mPi}};
   // For (4, 1, 4) the unfloored value would be 1/16 - 1 = -0.9375. The floor is a fixed constant,
   // so it is compared exactly.
   for (const auto &c : floorCases)
      EXPECT_EQ(ang.Qabcs(c[0], c[1], c[2]), 1e-16) << "Sr=" << c[0] << " Sa=" << c[1] << " Sb=" << c[2];

   // Comparisons with NaN are false, so a floor written with the test the other way round could
   // turn a bad input into 1e-16. NaN has to come through from each argument position.
   const double nan = std::numeric_limits<double>::quiet_NaN();
   EXPECT_TRUE(std::isnan(ang.Qabcs(nan, 1, 4)));
   EXPECT_TRUE(std::isnan(ang.Qabcs(9, nan, 4)));
   EXPECT_TRUE(std::isnan(ang.Qabcs(9, 1, nan)));
}

TEST(KinematicBarrier, EveryOrbitalCase)
{
   const LormAngular ang;
   const double mK = 0.497611, mPi = 0.13957;
   const double Sr = 1.2, Sa = mK * mK, Sb = mPi * mPi, r = 3.0;
   // z is (q r)^2, about 1.6 for these masses and r = 3. Both barrier forms below equal 1 at z =
   // 1: 2 / 2 and 13 / (9 + 3 + 1).
   const double z = kallenMomentumSq(Sr, Sa, Sb) * r * r;
   // This ties the barrier to the 1e-16 floor of Qabcs: z becomes 9e-16 and the l = 1 factor about
   // 4.2e-8, which is under the 1e-7 bound at the end. Changing the floor changes these
   // expectations too.
   const double zFloor = (1e-8 * r) * (1e-8 * r); // q = 1e-8 below threshold
   const double huge = 1e8;                       // z ~ 1e15
   struct Case {
      const char *what;
      double l, Sr, r, want;
   };
   // Fractional and negative l fix the branch choice: above 2 the factor is 0, while -1, 0.5 and
   // 1.5 give 1 just as l = 0 does. At large z the factors level off at the square roots of their
   // leading coefficients, 2 and 13.
   const Case cases[] = {
      {"l = 0", 0, Sr, r, 1},
      {"l = 1", 1, Sr, r, std::sqrt(2 * z / (1 + z))},
      {"l = 2", 2, Sr, r, std::sqrt(13 * z * z / (9 + 3 * z + z * z))},
      {"l = 3", 3, Sr, r, 0},
      {"l = 2.5 (above 2)", 2.5, Sr, r, 0},
      {"l = -1", -1, Sr, r, 1},
      {"l = 1.5", 1.5, Sr, r, 1},
      {"l = 0.5", 0.5, Sr, r, 1},
      {"l = 1, large z", 1, Sr, huge, std::sqrt(2.)},
      {"l = 2, large z", 2, Sr, huge, std::sqrt(13.)},
      {"l = 0, below threshold", 0, 0.2, r, 1},
      {"l = 1, below threshold", 1, 0.2, r, std::sqrt(2 * zFloor / (1 + zFloor))},
      {"l = 2, below threshold", 2, 0.2, r, std::sqrt(13 * zFloor * zFloor / (9 + 3 * zFloor + zFloor * zFloor))},
      {"l = 3, below threshold", 3, 0.2, r, 0},
   };
   for (const auto &c : cases) {
      const double got = ang.barrier(c.l, c.Sr, Sa, Sb, c.r);
      // A zero is a chosen return value and not a rounded result, so it must be exact.
      if (c.want == 0)
         EXPECT_EQ(got, 0.) << c.what;
      else
         EXPECT_TRUE(closeTo(got, c.want, 1e-12)) << c.what;
   }
   // the below-threshold factors are tiny but real, not NaN
   EXPECT_LT(ang.barrier(1, 0.2, Sa, Sb, r), 1e-7);
}

TEST_F(KinematicTensors, RankOneTensorIsOrthogonalToTheParent)
{
   for (const auto &pr : daughterPairs()) {
      P4 d1 = pr.d1, d2 = pr.d2, t1;
      ang.calt1(d1.data(), d2.data(), t1.data());
      const P4 pa = d1 + d2;
      double t1Size = 0, pSize = 0;
      for (int i = 0; i < 4; i++) {
         t1Size += std::abs(t1[i]);
         pSize += std::abs(pa[i]);
      }
      // The product of the summed absolute components bounds the terms that cancel in t1.P, so the
      // tolerance grows with the momenta instead of being absolute.
      const double scale = t1Size * pSize;
      EXPECT_NEAR(minkowski(t1, pa), 0, 1e-13 * scale) << pr.what;
      // invariant length: t1^2 = -lambda(s, m1^2, m2^2) / s = -4 k^2
      const double s = minkowski(pa, pa);
      EXPECT_TRUE(closeTo(minkowski(t1, t1), -4 * kallenMomentumSq(s, minkowski(d1, d1), minkowski(d2, d2)), 1e-9))
         << pr.what;
   }
}

TEST_F(KinematicTensors, RankTwoTensorIsSymmetricTracelessAndTransverse)
{
   for (const auto &pr : daughterPairs()) {
      P4 d1 = pr.d1, d2 = pr.d2;
      double t2[4][4];
      ang.calt2(d1.data(), d2.data(), t2);
      const P4 pa = d1 + d2;
      double size = 0;
      for (int i = 0; i < 4; i++)
         for (int j = 0; j < 4; j++)
            size = std::max(size, std::abs(t2[i][j]));
      const double pSize = std::abs(pa[0]) + std::abs(pa[1]) + std::abs(pa[2]) + std::abs(pa[3]);

      double trace = 0;
      for (int i = 0; i < 4; i++) {
         // Indices are lowered with the metric, so this is t00 - t11 - t22 - t33. The diagonal
         // suffices because the fixture's metric has no other entries.
         trace += point.G[i][i] * t2[i][i];
         double contracted = 0; // t2^{ij} g_jj p^j
         for (int j = 0; j < 4; j++) {
            // Symmetry is required bit for bit, so computing the two halves with differently
            // ordered arithmetic could fail here. It also means that contracting the second index
            // alone covers the first.
            EXPECT_EQ(t2[i][j], t2[j][i]) << pr.what << " [" << i << "][" << j << "]";
            contracted += t2[i][j] * point.G[j][j] * pa[j];
         }
         EXPECT_NEAR(contracted, 0, 1e-12 * size * pSize) << pr.what << " row " << i;
      }
      EXPECT_NEAR(trace, 0, 1e-12 * size) << pr.what;
   }
}

TEST_F(KinematicTensors, PairRestFrameClosedForms)
{
   // equal-mass daughters back to back: t1 = (0, 2p), t2 = spatial 4 p_i p_j - (4 |p|^2 / 3) delta_ij
   const double p[3] = {0.3, -0.2, 0.5};
   // Equal masses and opposite momenta give identical energies, so the difference d1 - d2 has a
   // time component of exactly 0 and the parent is at rest.
   P4 d1 = onShell(0.13957, p[0], p[1], p[2]);
   P4 d2 = onShell(0.13957, -p[0], -p[1], -p[2]);
   P4 t1;
   ang.calt1(d1.data(), d2.data(), t1.data());
   EXPECT_EQ(t1[0], 0.);
   for (int i = 0; i < 3; i++)
      EXPECT_DOUBLE_EQ(t1[i + 1], 2 * p[i]);

   double t2[4][4];
   ang.calt2(d1.data(), d2.data(), t2);
   const double pSq = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
   for (int j = 0; j < 4; j++)
      EXPECT_NEAR(t2[0][j], 0, 1e-15) << "t2[0][" << j << "]";
   // With |p|^2 = 0.38 the xx entry is 0.36 - 0.50667 = -0.14667 and the xy entry is 4 * 0.3 *
   // -0.2 = -0.24. The three diagonal entries sum to zero, as the subtracted third of the trace
   // requires.
   for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
         EXPECT_NEAR(t2[i + 1][j + 1], 4 * p[i] * p[j] - (i == j ? 4 * pSq / 3 : 0), 1e-15)
            << "t2[" << i + 1 << "][" << j + 1 << "]";
}
