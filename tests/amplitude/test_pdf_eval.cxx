// LormPWAPdf evaluation: calEva against amplitudes assembled by hand from the kernels,
// pair-code routing, lineshape selection, list consumption, floor and NaN rules, the
// runtime counter and the fixed test event.
#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

// Kernels bound to the PDF's point, for the hand computations.
struct Kernels {
   LormAngular amp;
   LormPropogator prop;
   // Binds the angular kernel at construction. The unknown-code test passes null and binds its own
   // point with amp.setdp() before the first amplitude; prop takes its whole input as arguments.
   explicit Kernels(LormPWAPoint *pt) { amp.setdp(pt); }
};

// P1 and P2 are the daughters of the resonance, P3 the remaining particle. The pointers lead into
// the Event given to route(), so that event must outlive them.
struct Routed {
   double *P1, *P2, *P3;
};

// Event slots 0, 1 and 2 are K, pi and eta, and the digits of a pair code are slot numbers plus
// one: 13 pairs slots 0 and 2 and leaves slot 1. Any code other than 12 or 13 falls through to the
// 23 routing, so an unknown code such as 14 must not be passed here.
Routed route(Event &e, int code)
{
   double *K = e.p[0], *Pi = e.p[1], *Eta = e.p[2];
   if (code == 12)
      return {K, Pi, Eta};
   if (code == 13)
      return {K, Eta, Pi};
   return {Pi, Eta, K};
}

// Relativistic Breit-Wigner resonance amplitude by hand: lineshape times spin factor.
TComplex rbwAmplitude(Kernels &k, const LormPWAPoint &pt, Event &e, int code, int spin, double m, double w,
                      const double r[2])
{
   // The pair and daughter masses squared come from the event's momenta, not from nominal masses.
   // r[0] enters the running width while the spin factor takes both radii. The coupling is left
   // out, so callers with rho other than 1 multiply it in.
   Routed p = route(e, code);
   double pR[4];
   for (int i = 0; i < 4; i++)
      pR[i] = p.P1[i] + p.P2[i];
   const TComplex bw =
      k.prop.propagatorRBW(m, w, dot4(pR, pR), dot4(p.P1, p.P1), dot4(p.P2, p.P2), r[0], spin);
   return bw * refSpinFactor(k.amp, pt, p.P1, p.P2, p.P3, spin, r);
}

// a and b are event slots, not digits of a pair code: code 13 is (0, 2).
double pairMassSq(const Event &e, int a, int b)
{
   double s[4];
   for (int i = 0; i < 4; i++)
      s[i] = e.p[a][i] + e.p[b][i];
   return dot4(s, s);
}

// Relative to b, so the reference value goes second. The 1e-300 keeps a zero reference from
// dividing by zero: two zeros compare as 0.
double rel(double a, double b)
{
   return std::abs(a - b) / std::max(std::abs(b), 1e-300);
}

} // namespace

TEST(PdfEval, ScalarConstantGivesRhoSquaredAndEmptyOrZeroGivesTheFloor)
{
   // With no resonance registered the sum is empty, so the floor value is returned, and nothing
   // may be printed.
   PdfSetup s(20);
   const Event &e = s.sample[3];
   EXPECT_EQ(captureStdout([&] { EXPECT_EQ(s.calEva(e), 1e-20); }), "");
   // Spin 0 with lineshape type 0 leaves the bare coupling, so every event gives 1.7 * 1.7 = 2.89
   // and the phase 0.4 drops out.
   Reso &r = s.reso("S", 0, 0.9, 0.1, 1.7, 0.4, 23, 0);
   addFormA(*s.pdf, r);
   for (const Event &ev : s.sample)
      EXPECT_NEAR(s.calEva(ev), 1.7 * 1.7, 1e-13);
   r.rho.setVal(0);
   EXPECT_EQ(s.calEva(e), 1e-20);
}

TEST(PdfEval, TwoResonancesInterfereAsTheHandMadeCoherentSum)
{
   // The three resonances differ in spin, pair code and radii, so an entry read from the wrong
   // resonance changes the sum.
   PdfSetup s(50, 21);
   Kernels k(s.point.get());
   Reso &kst = s.reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1, 3.0, 5.0);
   Reso &a0 = s.reso("a0", 0, 0.98, 0.09, 2.3, 1.1, 23, 1, 2.0, 4.0);
   Reso &d2 = s.reso("d2", 2, 1.32, 0.11, 0.7, -0.6, 13, 1, 1.5, 4.5);
   addFormA(*s.pdf, kst);
   addFormA(*s.pdf, a0);
   addFormA(*s.pdf, d2);
   // Counts events well above the 1e-20 floor, so that the agreement is tested on real amplitudes
   // and not on vanishing ones.
   int checked = 0;
   for (Event e : s.sample) {
      TComplex sum(0, 0);
      for (Reso *r : {&kst, &a0, &d2}) {
         const double radii[2] = {r->r1.getVal(), r->r2.getVal()};
         sum += r->coupling() * rbwAmplitude(k, *s.point, e, int(r->mode.getVal()), int(r->spin.getVal()),
                                             r->mass.getVal(), r->width.getVal(), radii);
      }
      // Squared after summing: the cross terms between the resonances are what the phases 0.0, 1.1
      // and -0.6 act on.
      const double expected = sum.Rho2();
      EXPECT_LT(rel(s.calEva(e), expected), 1e-11) << expected;
      checked += expected > 1e-6;
   }
   EXPECT_GT(checked, 40);
}

TEST(PdfEval, EachPairCodeRoutesItsParticles)
{
   PdfSetup s(10, 31);
   Kernels k(s.point.get());
   for (int spin : {1, 2}) {
      std::map<int, double> values;
      for (int code : {12, 13, 23}) {
         PdfSetup t(1, 31 + spin); // fresh registry, same kind of sample
         // Type 0 removes the lineshape, leaving rho^2 f^2 with 1.3 * 1.3 = 1.69, so a mismatch
         // points to the routing or the spin factor.
         Reso &r = t.reso("R", spin, 0.9, 0.1, 1.3, 0.2, code, 0, 2.5, 4.0);
         addFormA(*t.pdf, r);
         Event e = s.sample[4];
         const double radii[2] = {2.5, 4.0};
         Routed p = route(e, code);
         const double f = refSpinFactor(k.amp, *s.point, p.P1, p.P2, p.P3, spin, radii);
         EXPECT_LT(rel(t.calEva(e), 1.69 * f * f), 1e-12) << "spin " << spin << " code " << code;
         values[code] = t.calEva(e);
      }
      // Were two codes to give nearly equal values on this event, swapped routing could pass the
      // comparison above.
      EXPECT_GT(rel(values[12], values[13]), 1e-3);
      EXPECT_GT(rel(values[12], values[23]), 1e-3);
      EXPECT_GT(rel(values[13], values[23]), 1e-3);
   }
}

TEST(PdfEval, SpinIsTruncatedAndSpinThreeVanishes)
{
   PdfSetup s(5, 41);
   // 1.9 must act as 1, not round to 2; the exact equality below holds because both settings take
   // the same path.
   Reso &r = s.reso("R", 1.9, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
   addFormA(*s.pdf, r);
   const Event &e = s.sample[1];
   const double v19 = s.calEva(e);
   r.spin.setVal(1.0);
   EXPECT_EQ(s.calEva(e), v19);
   // Shows that a changed spin reaches the next evaluation without registering the resonance
   // again; otherwise the equality above would prove nothing.
   r.spin.setVal(2.0);
   EXPECT_GT(rel(s.calEva(e), v19), 1e-3);
   r.spin.setVal(3.0);
   EXPECT_EQ(s.calEva(e), 1e-20);
}

TEST(PdfEval, UnknownPairCodeOrLineshapeConsumesItsEntries)
{
   const Event probe = generatePhaseSpace(1, 51)[0];
   Kernels k(nullptr);
   LormPWAPoint pt("none");
   k.amp.setdp(&pt);
   const double s23 = pairMassSq(probe, 1, 2);
   const double radii[2] = {3.0, 5.0};
   Event e = probe;

   // Formula type: code 14 then a Breit-Wigner that must read its own width.
   {
      PdfSetup s(2);
      // Contributes nothing, yet its width 0.5 still occupies a place in the list. Were it not
      // consumed, the next resonance would be evaluated with 0.5 instead of 0.07.
      Reso &lost = s.reso("lost", 0, 0.9, 0.5, 3.0, 0.0, 14, 1);
      Reso &bw = s.reso("bw", 0, 0.98, 0.07, 1.0, 0.0, 23, 1);
      addFormA(*s.pdf, lost);
      addFormA(*s.pdf, bw);
      const double expected = rbwAmplitude(k, pt, e, 23, 0, 0.98, 0.07, radii).Rho2();
      EXPECT_LT(rel(s.calEva(probe), expected), 1e-12);
      // Confirms that the wrong width would move the result by more than 1%, far beyond the 1e-12
      // tolerance.
      EXPECT_GT(rel(rbwAmplitude(k, pt, e, 23, 0, 0.98, 0.5, radii).Rho2(), expected), 1e-2);
   }
   // Named lineshapes: an unknown code, and names that differ in case or lack the suffix.
   for (auto [code, name] : {std::pair<int, const char *>{14, "a980_p"}, {23, "A980_p"}, {23, "a980"}}) {
      PdfSetup s(2);
      Reso &lost = s.reso("lost", 0, 0.99, 0, 2.0, 0.0, code, 0);
      // Couplings unlike those of the good resonance, so that reading 0.9 and 0.8 in place of 0.35
      // and 0.3 shows up in the final comparison.
      lost.G1.setVal(0.9), lost.G2.setVal(0.8);
      Reso &good = s.reso("good", 0, 0.98, 0, 1.0, 0.3, 23, 0);
      good.G1.setVal(0.35), good.G2.setVal(0.3);
      addFormB(*s.pdf, lost, name);
      // Checked before the second resonance is added: the rejected one alone must leave the sum at
      // zero.
      EXPECT_EQ(s.calEva(probe), 1e-20) << name;
      addFormB(*s.pdf, good, "a980_p");
      double GG[2] = {0.35, 0.3};
      const double expected = k.prop.Flattea980_p(0.98, GG, s23).Rho2();
      EXPECT_LT(rel(s.calEva(probe), expected), 1e-12) << code << " " << name;
   }
}

TEST(PdfEval, NamedLineshapesSelectTheirWrapper)
{
   const Event e = generatePhaseSpace(1, 61)[0];
   LormPropogator prop;
   // a and b are the event slots of the pair that code selects, kept as a separate statement of
   // the routing.
   struct Case {
      const char *name;
      int code;
      TComplex (LormPropogator::*fn)(Double_t, Double_t *, Double_t) const;
      int a, b;
   };
   const Case cases[] = {{"a980_0", 23, &LormPropogator::Flattea980_0, 1, 2},
                         {"a980_p", 12, &LormPropogator::Flattea980_p, 0, 1},
                         {"K1430_0", 13, &LormPropogator::FlatteK1430_0, 0, 2},
                         {"K1430_p", 23, &LormPropogator::FlatteK1430_p, 1, 2}};
   for (const Case &c : cases) {
      PdfSetup s(2);
      Reso &r = s.reso("R", 0, 1.0, 0, 1.4, 0.7, c.code, 0);
      addFormB(*s.pdf, r, c.name);
      double GG[2] = {r.G1.getVal(), r.G2.getVal()};
      // 1.96 is rho squared, 1.4 * 1.4; the phase 0.7 cancels for a single resonance.
      const double expected = 1.96 * (prop.*c.fn)(1.0, GG, pairMassSq(e, c.a, c.b)).Rho2();
      EXPECT_LT(rel(s.calEva(e), expected), 1e-12) << c.name;
   }
}

TEST(PdfEval, K1430FormAndTypeTwoElsewhere)
{
   const Event probe = generatePhaseSpace(1, 71)[0];
   LormPropogator prop;
   const double s13 = pairMassSq(probe, 0, 2);
   const double mK2 = dot4(probe.p[0], probe.p[0]), mEta2 = dot4(probe.p[2], probe.p[2]);
   PdfSetup s(2);
   // Type 2 in pair code 12 contributes nothing and takes no a or r0 entry.
   Reso &nothing = s.reso("n", 0, 1.43, 0.27, 5.0, 0.0, 12, 2);
   // The LASS form is the one given a and r0, and its radius argument is r1 = 2.0. The factor 1.44
   // below is 1.2 * 1.2.
   Reso &lass = s.reso("K0st", 0, 1.425, 0.27, 1.2, 0.5, 13, 2, 2.0, 5.0);
   lass.a.setVal(2.07), lass.r0.setVal(3.32);
   addFormA(*s.pdf, nothing);
   EXPECT_EQ(s.calEva(probe), 1e-20);
   addFormC(*s.pdf, lass);
   const double expected = 1.44 * prop.propagatorK1430(1.425, 0.27, 2.07, 3.32, s13, mK2, mEta2, 2.0).Rho2();
   EXPECT_LT(rel(s.calEva(probe), expected), 1e-12);
}

TEST(PdfEval, FlatteTypeUsesTheChannelOfTheFirstDaughtersCharge)
{
   LormPropogator prop;
   const double mk0 = 0.497614, mK = 0.49368;
   // pi eta at rest frame pieces; a charged and a neutral pion as first daughter of pair 23.
   for (double mPion : {0.13957, 0.1349766}) {
      Event e{};
      // The eta energy uses p = 0.25 but its momentum is (-0.125, 0.2, 0), so its mass squared is
      // 0.547862^2 + 0.006875, about 0.307. The reference therefore takes sEta from the
      // four-vector.
      const double p = 0.25;
      e.p[1][0] = std::sqrt(mPion * mPion + p * p), e.p[1][1] = p;
      e.p[2][0] = std::sqrt(0.547862 * 0.547862 + p * p), e.p[2][1] = -p * 0.5, e.p[2][2] = 0.2;
      e.p[0][0] = std::sqrt(0.497611 * 0.497611 + 0.09), e.p[0][3] = 0.3;
      PdfSetup s(2);
      Reso &a0 = s.reso("a0", 0, 0.98, 0.1, 1.0, 0.0, 23, 3);
      addFormA(*s.pdf, a0);
      const double sPi = dot4(e.p[1], e.p[1]), sEta = dot4(e.p[2], e.p[2]);
      // Channel 0 is the pair itself. Channel 1 is K0 K for a charged pion and K K for a neutral
      // one; the cut 0.136 lies between the two pion masses.
      double Sa[2] = {sPi, mPion > 0.136 ? mk0 * mk0 : mK * mK};
      double Sb[2] = {sEta, mK * mK};
      const double expected = prop.propagatorFlatte(0.98, 0.1, pairMassSq(e, 1, 2), Sa, Sb).Rho2();
      EXPECT_LT(rel(s.calEva(e), expected), 1e-12) << mPion;
   }
}

TEST(PdfEval, NotANumberPassesThroughCalEvaAndEvaluate)
{
   PdfSetup s(2);
   Reso &r = s.reso("R", 0, 0.9, 0.1, 1.0, 0.0, 12, 0);
   addFormA(*s.pdf, r);
   // A NaN coupling makes the sum NaN. The floor has to let it through, since replacing it by
   // 1e-20 would hide the failure from the caller.
   r.rho.setVal(std::numeric_limits<double>::quiet_NaN());
   const Event &e = s.sample[0];
   EXPECT_TRUE(std::isnan(s.calEva(e)));
   EXPECT_TRUE(std::isnan(s.pdf->evaluate(e.p[0][0], e.p[0][1], e.p[0][2], e.p[0][3], e.p[1][0], e.p[1][1],
                                          e.p[1][2], e.p[1][3], e.p[2][0], e.p[2][1], e.p[2][2], e.p[2][3])));
   // evaluate() without arguments reads the observables, so they must be set first.
   s.obs.set(e);
   EXPECT_TRUE(std::isnan(s.pdf->evaluate()));
}

TEST(PdfEval, EvaluateReadsTheObservablesAndFloors)
{
   PdfSetup s(10, 81);
   Reso &r = s.reso("R", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
   addFormA(*s.pdf, r);
   for (const Event &e : s.sample) {
      s.obs.set(e);
      EXPECT_EQ(s.pdf->evaluate(), s.calEva(e));
      EXPECT_EQ(s.pdf->getVal(), s.calEva(e)); // RooFit's unnormalised value
   }
   r.rho.setVal(0);
   EXPECT_EQ(s.pdf->evaluate(), 1e-20);
}

TEST(PdfEval, RuntimeCountsEveryCalEvaCall)
{
   PdfSetup s(37, 91);
   Reso &r = s.reso("R", 0, 0.9, 0.1, 1.0, 0.0, 12, 0);
   addFormA(*s.pdf, r);
   const std::string frac = s.dir + "frac.dat";
   // 13 events against 37 in the sample, so the count for MCIntG tells which set it loops over.
   writeFitFractionFile(frac, generatePhaseSpace(13, 92));
   s.pdf->setFracDat(frac.c_str());
   Event e = s.sample[0];
   const std::string root = s.dir + "p.root";
   const struct {
      const char *what;
      std::function<void()> call;
      int calls;
   } cases[] = {
      {"calEva", [&] { s.calEva(e); }, 1},
      {"getVal", [&] { s.pdf->getVal(e.p[0], e.p[1], e.p[2]); }, 1},
      {"test", [&] { captureStdout([&] { s.pdf->test(); }); }, 1},
      {"evaluate()", [&] { s.pdf->evaluate(); }, 1},
      {"evaluate(12)", [&] { s.pdf->evaluate(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0); }, 1},
      {"analyticalIntegral", [&] { s.pdf->analyticalIntegral(1, nullptr); }, 37},
      {"MCIntG", [&] { s.pdf->MCIntG(); }, 13},
      {"project", [&] { s.pdf->project(root.c_str()); }, 37},
   };
   for (const auto &c : cases) {
      // The counter is global and keeps growing, so each case compares the difference across its
      // own call.
      const int before = runtime;
      c.call();
      EXPECT_EQ(runtime - before, c.calls) << c.what;
   }
}

TEST(PdfEval, TestPrintsTheFixedEventAndGetValAgrees)
{
   PdfSetup s(2);
   Reso &k = s.reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
   Reso &a = s.reso("a0", 0, 0.98, 0.1, 0.6, 1.0, 23, 1);
   addFormA(*s.pdf, k);
   addFormA(*s.pdf, a);
   // These momenta must stay identical to the event inside test(), whose printed value is compared
   // below.
   double ks[4] = {0.6822853105722466, -0.08084837159721134, -0.3618829442967661, 0.28356967478868167};
   double pi[4] = {0.3751802131159323, -0.1773261029179431, -0.14257996858895317, -0.2636414481728435};
   double eta[4] = {0.8294854093724011, 0.4844261825345856, 0.39123102926804904, 0.013141162989579716};
   const double value = s.pdf->getVal(ks, pi, eta);
   EXPECT_EQ(value, s.pdf->calEva(ks[0], ks[1], ks[2], ks[3], pi[0], pi[1], pi[2], pi[3], eta[0], eta[1], eta[2],
                                  eta[3]));
   // Rules out agreement at the floor value.
   EXPECT_GT(value, 1e-6);
   std::ostringstream expected;
   // Takes over the precision of std::cout, as test() prints through it and the strings are
   // compared character by character.
   expected.precision(std::cout.precision());
   expected << "TEST calEva:\t" << value << "\n";
   EXPECT_EQ(captureStdout([&] { s.pdf->test(); }), expected.str());
}
