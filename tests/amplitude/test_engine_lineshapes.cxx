// The lineshapes as the cached evaluation takes them against the public LormPropogator
// kernels: the Breit-Wigner column (the amplitude, two events at a time) and every
// other kind through its entry in the table of lineshape kinds, over many random kinematic
// points, near and below the thresholds, at the 1e-16 floor, at Q = 0, at the 0.136 channel
// switch and with non-finite inputs. Finite values must agree within 1e-12 relative, exact
// zeros must stay exact, and non-finite components must be non-finite in the same way.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TComplex.h"
#include "TRandom3.h"

#include "../../amplitude-fit/src/LormAmplitude.h"
#include "../../amplitude-fit/src/LormLineshapes.h"
#include "LormAngular.h"
#include "LormPropogator.h"

namespace {

using LormLineshapes::Cx;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

double sq(double x)
{
   return x * x;
}

// One component: NaN where the kernel has NaN, the same infinity where it has one.
bool sameSpecial(double got, double want)
{
   return std::isnan(want) ? std::isnan(got) : got == want;
}

::testing::AssertionResult agrees(const Cx &got, const TComplex &want)
{
   const double wr = want.Re(), wi = want.Im();
   bool ok;
   if (!std::isfinite(wr) || !std::isfinite(wi))
      ok = sameSpecial(got.re, wr) && sameSpecial(got.im, wi);
   else if (wr == 0 && wi == 0)
      ok = got.re == 0 && got.im == 0;
   else
      ok = std::hypot(got.re - wr, got.im - wi) <= 1e-12 * std::hypot(wr, wi);
   if (ok)
      return ::testing::AssertionSuccess();
   char buf[200];
   std::snprintf(buf, sizeof buf, "got (%.17g, %.17g), kernel (%.17g, %.17g)", got.re, got.im, wr, wi);
   return ::testing::AssertionFailure() << buf;
}

// A kinematic point of vertex 0: s of the pair and the squared daughter masses.
struct Point {
   double sa, sb, sc;
};

// Points for daughters of masses m1, m2: random ones above threshold, ones within 1e-14 ..
// 1e-3 of the threshold on both sides, far below it, with daughter masses off by rounding,
// and the special inputs.
std::vector<Point> points(double m1, double m2, TRandom3 &rng)
{
   std::vector<Point> p;
   const double thr = sq(m1 + m2);
   for (int i = 0; i < 300; i++) {
      const double jitter = 1 + 1e-15 * rng.Uniform(-4, 4);
      p.push_back({rng.Uniform(thr, 4.0), sq(m1) * jitter, sq(m2)});
   }
   for (double eps : {1e-14, 1e-12, 1e-9, 1e-6, 1e-3})
      for (double side : {-1.0, 1.0})
         p.push_back({thr * (1 + side * eps), sq(m1), sq(m2)});
   for (int i = 0; i < 40; i++)
      p.push_back({rng.Uniform(0.01, thr), sq(m1), sq(m2)});
   p.push_back({thr, sq(m1), sq(m2)});
   p.push_back({0, sq(m1), sq(m2)});          // s = 0: infinite momentum, division by zero
   p.push_back({-0.3, sq(m1), sq(m2)});       // unphysical s < 0
   p.push_back({kNaN, sq(m1), sq(m2)});       // not a number
   p.push_back({1.2, kNaN, sq(m2)});
   p.push_back({1.2, sq(m1), kNaN});
   p.push_back({kInf, sq(m1), sq(m2)});
   p.push_back({1.2, -0.01, sq(m2)});         // a negative squared mass
   return p;
}

// Exactly at threshold: Q = (0.5625 + 0.25 - 0.0625)^2 / 2.25 - 0.25 = 0 in doubles.
const Point kExactThreshold{0.5625, 0.25, 0.0625};

struct Kernels {
   LormAngular amp;
   LormPropogator prop;
};

// The per-event columns the engine keeps for a point.
double mOf(const Point &p)
{
   return std::sqrt(p.sa);
}

// A resonance of one lineshape kind, and its lineshape at a point through the table.
LormResonance ofKind(LormForm form, int g, int shape, double mass, double width)
{
   LormResonance r;
   r.form = form, r.g = g, r.shape = shape, r.mass = mass, r.width = width, r.pair = 13;
   r.kind = LormLineshapeTable::kindOf(form, g, shape);
   return r;
}
Cx tableValue(const LormResonance &r, const Point &p)
{
   const TComplex v = LormAmplitude::lineshape(r, p.sa, p.sb, p.sc);
   return {v.Re(), v.Im()};
}

} // namespace

TEST(EngineLineshapes, BreitWignerMatchesTheKernelForEverySpin)
{
   Kernels k;
   ASSERT_EQ(k.amp.Qabcs(kExactThreshold.sa, kExactThreshold.sb, kExactThreshold.sc), 0.0);
   struct Case {
      double mass, width, r;
      int l;
   };
   const std::vector<Case> cases{
      {0.89555, 0.0473, 3.0, 1}, {1.4273, 0.1, 3.0, 2}, {1.474, 0.265, 3.0, 0}, {1.3, 0.2, 0.0, 1},
      {1.3, 0.2, 5.0, 2},        {1.3, 0.2, 3.0, 3},    {1.3, 0.2, 3.0, -1},  {0.5, 0.1, 3.0, 1}, // mass below threshold
      {0.62, 0.1, 2.0, 2},                                                                    // mass at threshold
      {1.3, 0.0, 3.0, 1},        {0.0, 0.2, 3.0, 1},    {1.3, kInf, 3.0, 2},  {1.3, 0.2, kNaN, 1},
   };
   TRandom3 rng(2024);
   for (const Case &c : cases) {
      SCOPED_TRACE("mass " + std::to_string(c.mass) + " width " + std::to_string(c.width) + " r " +
                   std::to_string(c.r) + " l " + std::to_string(c.l));
      auto bw = [&](double sa, double sb, double sc, double m, double qSq) {
         return LormLineshapes::breitWigner(c.mass, c.width, c.r, c.l, sa, sb, sc, m, qSq, LormLineshapes::SqrtPow{});
      };
      for (double m1 : {0.497611, 0.13957}) {
         auto pts = points(m1, 0.547862, rng);
         pts.push_back(kExactThreshold);
         std::vector<double> sa, sb, sc, m, qSq;
         for (const Point &p : pts) {
            const double q = k.amp.Qabcs(p.sa, p.sb, p.sc);
            sa.push_back(p.sa), sb.push_back(p.sb), sc.push_back(p.sc), m.push_back(mOf(p)), qSq.push_back(q);
            const Cx got = bw(p.sa, p.sb, p.sc, mOf(p), q);
            EXPECT_TRUE(agrees(got, k.prop.propagatorRBW(c.mass, c.width, p.sa, p.sb, p.sc, c.r, c.l)))
               << "at s = " << p.sa << ", sb = " << p.sb << ", sc = " << p.sc;
         }
         // The column (two events at a time, an odd count for the tail) is the amplitude: the
         // kernel times the spin factors, from the event factors of the running width; about
         // the daughters of a reference event (the first point, whose sb is off by rounding
         // from most others') and without one.
         if (c.l < 0 || c.l > 2)
            continue; // the engine takes the formula event by event for these
         std::vector<double> K, S, dsb, dsc;
         for (size_t e = 0; e < pts.size(); e++) {
            K.push_back(LormLineshapes::widthFactor(c.l, c.r, m[e], qSq[e]));
            S.push_back(e % 7 == 3 ? 0.0 : rng.Uniform(-2, 2));
            dsb.push_back(sb[e] - sb[0]), dsc.push_back(sc[e] - sc[0]);
         }
         for (bool reference : {true, false}) {
            std::vector<double> re(pts.size(), -1), im(pts.size(), -1);
            LormLineshapes::BreitWignerColumns cols{sa.data(), sb.data(), sc.data(), m.data(), qSq.data(), K.data(),
                                                    S.data()};
            if (reference)
               cols.dsb = dsb.data(), cols.dsc = dsc.data(), cols.sbRef = sb[0], cols.scRef = sc[0];
            LormLineshapes::breitWignerColumn(c.mass, c.width, c.r, c.l, cols, 1, pts.size(), re.data(), im.data());
            EXPECT_EQ(re[0], -1); // outside the range: untouched
            for (size_t e = 1; e < pts.size(); e++)
               EXPECT_TRUE(agrees({re[e], im[e]},
                                  k.prop.propagatorRBW(c.mass, c.width, sa[e], sb[e], sc[e], c.r, c.l) * S[e]))
                  << "at s = " << sa[e] << ", sb = " << sb[e] << ", sc = " << sc[e] << ", S = " << S[e]
                  << (reference ? ", about the reference" : "");
         }
      }
   }
}

TEST(EngineLineshapes, BreitWignerDerivativesInMassAndWidthAreThoseOfTheColumn)
{
   // Against central differences of the amplitude column, with and without a reference
   // event (the vector form and the formula event by event), over an odd count of points.
   Kernels k;
   struct Case {
      double mass, width, r;
      int l;
   };
   TRandom3 rng(31);
   for (const Case &c : {Case{0.89555, 0.0473, 3.0, 1}, Case{1.4273, 0.1, 3.0, 2}, Case{1.474, 0.265, 3.0, 0},
                         Case{1.3, 0.2, 5.0, 2}, Case{1.3, 0.0, 3.0, 1}}) {
      SCOPED_TRACE("mass " + std::to_string(c.mass) + " width " + std::to_string(c.width) + " l " +
                   std::to_string(c.l));
      std::vector<Point> pts = points(0.497611, 0.13957, rng);
      pts.resize(301); // the random points above threshold
      const size_t n = pts.size();
      std::vector<double> sa, sb, sc, m, qSq, K, S, dsb, dsc;
      for (const Point &p : pts) {
         sa.push_back(p.sa), sb.push_back(p.sb), sc.push_back(p.sc), m.push_back(mOf(p));
         qSq.push_back(k.amp.Qabcs(p.sa, p.sb, p.sc));
         K.push_back(LormLineshapes::widthFactor(c.l, c.r, m.back(), qSq.back()));
         S.push_back(rng.Uniform(-2, 2));
         dsb.push_back(p.sb - pts[0].sb), dsc.push_back(p.sc - pts[0].sc);
      }
      for (bool reference : {true, false}) {
         LormLineshapes::BreitWignerColumns cols{sa.data(), sb.data(), sc.data(), m.data(), qSq.data(), K.data(),
                                                 S.data()};
         if (reference)
            cols.dsb = dsb.data(), cols.dsc = dsc.data(), cols.sbRef = pts[0].sb, cols.scRef = pts[0].sc;
         std::vector<double> dMre(n), dMim(n), dGre(n), dGim(n);
         LormLineshapes::breitWignerDerivativeColumns(c.mass, c.width, c.r, c.l, cols, 0, n, dMre.data(), dMim.data(),
                                                      dGre.data(), dGim.data());
         // The column at mass (width) +- h: the difference over 2h.
         auto difference = [&](double dMass, double dWidth, size_t e) {
            std::vector<double> upRe(n), upIm(n), downRe(n), downIm(n);
            LormLineshapes::breitWignerColumn(c.mass + dMass, c.width + dWidth, c.r, c.l, cols, 0, n, upRe.data(),
                                              upIm.data());
            LormLineshapes::breitWignerColumn(c.mass - dMass, c.width - dWidth, c.r, c.l, cols, 0, n, downRe.data(),
                                              downIm.data());
            const double h2 = 2 * (dMass + dWidth);
            return Cx{(upRe[e] - downRe[e]) / h2, (upIm[e] - downIm[e]) / h2};
         };
         const double h = 1e-6;
         for (size_t e = 0; e < n; e += 50) {
            for (const auto &[got, want] : {std::make_pair(Cx{dMre[e], dMim[e]}, difference(h, 0, e)),
                                            std::make_pair(Cx{dGre[e], dGim[e]}, difference(0, h, e))})
               EXPECT_LE(std::hypot(got.re - want.re, got.im - want.im), 1e-6 * std::hypot(want.re, want.im))
                  << "event " << e << (reference ? " about the reference" : "") << ": got (" << got.re << ", "
                  << got.im << "), differences (" << want.re << ", " << want.im << ")";
         }
         EXPECT_NE(dMre[n - 1], 0.0); // the odd last event is written too
      }
   }
}

TEST(EngineLineshapes, BreitWignerOnItsPoleIsIOverMassTimesWidth)
{
   // At s = m0^2 the running width equals the nominal one: 1 / (0 - i m0 G) = i / (m0 G).
   Kernels k;
   const double mass = 1.25, width = 0.15, sb = sq(0.497611), sc = sq(0.13957);
   for (int l : {0, 1, 2}) {
      const double sa = mass * mass;
      const Cx v = LormLineshapes::breitWigner(mass, width, 3.0, l, sa, sb, sc, std::sqrt(sa), k.amp.Qabcs(sa, sb, sc),
                                               LormLineshapes::SqrtPow{});
      EXPECT_NEAR(v.re, 0, 1e-15) << l;
      EXPECT_NEAR(v.im, 1 / (mass * width), 1e-12) << l;
   }
}

TEST(EngineLineshapes, BreitWignerWithItsOwnRadiusTakesTheRunningWidthsRadiusFromIt)
{
   // r[0], the vertex's radius, must not enter: it differs from every own radius here.
   Kernels k;
   TRandom3 rng(44);
   for (int l : {0, 1, 2})
      for (double rW : {0.0, 1.5, 4.0}) {
         SCOPED_TRACE("l " + std::to_string(l) + " rW " + std::to_string(rW));
         LormResonance r = ofKind(LormForm::kType, 4, kUnknownShape, 1.25, 0.15);
         r.ang = l, r.own[0] = rW, r.r[0] = 3.0;
         for (const Point &p : points(0.497611, 0.547862, rng))
            EXPECT_TRUE(agrees(tableValue(r, p), k.prop.propagatorRBW(1.25, 0.15, p.sa, p.sb, p.sc, rW, l)))
               << "at s = " << p.sa;
      }
}

TEST(EngineLineshapes, PowerThroughTheSquareRootMatchesStdPow)
{
   TRandom3 rng(5);
   for (int l : {0, 1, 2})
      for (int i = 0; i < 2000; i++) {
         const double t = std::exp(rng.Uniform(-230, 230));
         EXPECT_NEAR(LormLineshapes::SqrtPow{}(t, l), std::pow(t, l + 0.5), 4e-16 * std::pow(t, l + 0.5)) << t;
      }
   // Outside the square-root form's range: exactly std::pow's values.
   for (double t : {0.0, -0.0, -1.0, 1e-300, 1e300, kInf, kNaN})
      for (int l : {0, 1, 2}) {
         const double want = std::pow(t, l + 0.5), got = LormLineshapes::SqrtPow{}(t, l);
         EXPECT_TRUE(std::isnan(want) ? std::isnan(got) : got == want) << t << " " << l;
      }
}

TEST(EngineLineshapes, LassMatchesTheKernel)
{
   Kernels k;
   struct Case {
      double mass, width, a, r0;
   };
   const std::vector<Case> cases{{1.425, 0.27, 2.07, 3.32}, {1.3, 0.1, 1.0, 0.5}, {0.6, 0.2, 3.0, 4.0},
                                 {1.425, 0.27, 0.0, 3.32},  {1.425, 0.0, 2.07, 0.0}};
   TRandom3 rng(77);
   for (const Case &c : cases) {
      SCOPED_TRACE("mass " + std::to_string(c.mass) + " a " + std::to_string(c.a));
      LormResonance lass = ofKind(LormForm::kK1430, 2, -1, c.mass, c.width);
      lass.a = c.a, lass.r0 = c.r0;
      auto pts = points(0.497611, 0.547862, rng);
      pts.push_back(kExactThreshold);
      for (const Point &p : pts)
         EXPECT_TRUE(agrees(tableValue(lass, p),
                            k.prop.propagatorK1430(c.mass, c.width, c.a, c.r0, p.sa, p.sb, p.sc, 3.0)))
            << "at s = " << p.sa << ", sb = " << p.sb << ", sc = " << p.sc;
   }
}

TEST(EngineLineshapes, FlatteType3MatchesTheKernelOnBothSidesOfTheChannelSwitch)
{
   Kernels k;
   // A squared mass whose square root is exactly the switch: the lineshape is exactly 0.
   double atSwitch = 0.136 * 0.136;
   while (std::sqrt(atSwitch) < 0.136)
      atSwitch = std::nextafter(atSwitch, 1.0);
   while (std::sqrt(atSwitch) > 0.136)
      atSwitch = std::nextafter(atSwitch, 0.0);
   ASSERT_EQ(std::sqrt(atSwitch), 0.136);
   TRandom3 rng(3);
   for (double mass : {0.99, 0.7, 1.4, 0.0}) {
      SCOPED_TRACE("mass " + std::to_string(mass));
      const LormResonance flatte = ofKind(LormForm::kType, 3, -1, mass, 0.1);
      // Pions of both charges (below and above the switch), kaons, and the switch itself.
      std::vector<Point> pts;
      for (double m1 : {0.13957, 0.134977, 0.497611})
         for (const Point &p : points(m1, 0.547862, rng))
            pts.push_back(p);
      for (double s : {atSwitch, std::nextafter(atSwitch, 1.0), std::nextafter(atSwitch, 0.0)})
         for (double sa : {0.3, 0.9, 2.0})
            pts.push_back({sa, s, sq(0.547862)});
      pts.push_back(kExactThreshold);
      for (const Point &p : pts) {
         double d1[2], d2[2];
         const TComplex want = LormLineshapes::type3Channels(p.sb, p.sc, d1, d2)
                                  ? k.prop.propagatorFlatte(mass, 0.1, p.sa, d1, d2)
                                  : TComplex(0, 0);
         const Cx got = tableValue(flatte, p);
         EXPECT_TRUE(agrees(got, want)) << "at s = " << p.sa << ", sb = " << p.sb << ", sc = " << p.sc;
         if (p.sb == atSwitch) {
            EXPECT_EQ(want.Re(), 0.0);
            EXPECT_EQ(want.Im(), 0.0);
         }
      }
   }
}

TEST(EngineLineshapes, NamedFlattesMatchTheirKernels)
{
   Kernels k;
   struct Case {
      int shape;
      TComplex (LormPropogator::*kernel)(Double_t, Double_t *, Double_t) const;
      double thresholds[2]; // the two channels' thresholds, sqrt(s)
   };
   const std::vector<Case> cases{
      {kA980_0, &LormPropogator::Flattea980_0, {2 * 0.493766, 0.134977 + 0.547862}},
      {kA980_p, &LormPropogator::Flattea980_p, {0.493766 + 0.497611, 0.13957061 + 0.547862}},
      {kK1430_0, &LormPropogator::FlatteK1430_0, {0.493766 + 0.13957061, 0.497611 + 0.95778}},
      {kK1430_p, &LormPropogator::FlatteK1430_p, {0.493766 + 0.134977, 0.493766 + 0.95778}},
   };
   TRandom3 rng(11);
   for (const Case &c : cases) {
      SCOPED_TRACE(c.shape);
      std::vector<double> sx{0, -0.2, kNaN, kInf, 1e-300};
      for (int i = 0; i < 300; i++)
         sx.push_back(rng.Uniform(0.01, 4.0));
      for (double thr : c.thresholds) {
         sx.push_back(thr * thr);
         for (double eps : {1e-14, 1e-9, 1e-5, 1e-2})
            sx.push_back(thr * thr * (1 - eps)), sx.push_back(thr * thr * (1 + eps));
      }
      for (double mass : {0.98, 1.425, 0.0})
         for (double G1 : {0.35, 0.0})
            for (double G2 : {0.3, 1.7}) {
               LormResonance named = ofKind(LormForm::kNamed, 0, c.shape, mass, 0);
               named.G1 = G1, named.G2 = G2;
               for (double s : sx) {
                  Double_t g[2] = {G1, G2};
                  const TComplex want = (k.prop.*c.kernel)(mass, g, s);
                  const Cx got = tableValue(named, {s, 0, 0});
                  EXPECT_TRUE(agrees(got, want)) << "mass " << mass << " G " << G1 << " " << G2 << " at s = " << s;
               }
            }
   }
}
