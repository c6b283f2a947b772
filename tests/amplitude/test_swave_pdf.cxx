// The S-wave registrations of LormPWAPdf: the LASS form in any pair (addLASS) against the
// public LASS kernel, against the 13-argument form where both apply, and the cached engine
// against the literal path.

#include <cmath>
#include <complex>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LormPairSums.h"
#include "LormPropogator.h"
#include "RooArgList.h"
#include "RooDataSet.h"
#include "RooHelpers.h"
#include "RooRealVar.h"
#include "TROOT.h"

#include "../../amplitude-fit/src/LormKMatrix.h"
#include "../../amplitude-fit/src/LormPWANll.h"
#include "../../amplitude-fit/src/LormSpline.h"

#include "KinematicReference.h"
#include "ferlan_pdf_fixture.h"

using ferlan_ref::closeTo;
using namespace ferlan_test;

namespace {

double minkowski(const double *a, const double *b)
{
   return a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
}

void addLass(LormPWAPdf &pdf, Reso &r)
{
   pdf.addLASS(r.tag.c_str(), r.tag.c_str(), r.spin, r.mass, r.width, r.a, r.r0, r.rho, r.phi, r.mode, r.r1, r.r2);
}

// |rho e^(i phi) LASS(s)|^2 of a spin-0 LASS resonance on the daughters (P1, P2) of an event.
double lassValue(const Reso &r, const double *P1, const double *P2)
{
   double pR[4];
   for (int i = 0; i < 4; i++)
      pR[i] = P1[i] + P2[i];
   const TComplex f = LormPropogator().propagatorK1430(r.mass.getVal(), r.width.getVal(), r.a.getVal(), r.r0.getVal(),
                                                       minkowski(pR, pR), minkowski(P1, P1), minkowski(P2, P2), 3.0);
   const TComplex c(r.rho.getVal() * std::cos(r.phi.getVal()), r.rho.getVal() * std::sin(r.phi.getVal()));
   return (c * f).Rho2();
}

// The cached engine's normalisation against the literal path's, before and after each step
// (one parameter scaled by 1.05).
void expectEngineMatchesLiteral(PdfSetup &s, const std::vector<RooRealVar *> &steps)
{
   for (size_t i = 0; i <= steps.size(); i++) {
      if (i > 0)
         steps[i - 1]->setVal(steps[i - 1]->getVal() * 1.05);
      s.pdf->setLiteral(kTRUE);
      const double lit = s.pdf->analyticalIntegral(1, nullptr);
      s.pdf->setLiteral(kFALSE);
      const double eng = s.pdf->analyticalIntegral(1, nullptr);
      ASSERT_TRUE(closeTo(eng, lit)) << "step " << i << (i > 0 ? std::string(" (") + steps[i - 1]->GetName() + ")" : "");
   }
}

} // namespace

// In each pair, the spin-0 LASS registration is the LASS kernel of that pair's daughters.
TEST(SWaveLass, AnyPairIsTheLassKernelOfItsDaughters)
{
   const struct {
      int pair, d1, d2;
   } pairs[] = {{12, 0, 1}, {13, 0, 2}, {23, 1, 2}};
   for (const auto &p : pairs) {
      SCOPED_TRACE(p.pair);
      PdfSetup s(40, 5);
      Reso &r = s.reso("lass", 0, 1.42, 0.27, 0.8, 0.6, p.pair, 0);
      r.a.setVal(2.07), r.r0.setVal(3.32);
      addLass(*s.pdf, r);
      for (const Event &e : s.sample)
         ASSERT_TRUE(closeTo(s.calEva(e), lassValue(r, e.p[p.d1], e.p[p.d2])));
   }
}

// In pair code 13 the new registration and the 13-argument form with type 2 give the same
// bits for every spin: one LASS form, now reachable in any pair.
TEST(SWaveLass, InPairThirteenItIsTheThirteenArgumentForm)
{
   for (double spin : {0., 1., 2.}) {
      SCOPED_TRACE(spin);
      PdfSetup a(60, 9), b(60, 9);
      Reso &ra = a.reso("lass", spin, 1.42, 0.27, 0.8, 0.6, 13, 2), &rb = b.reso("lass", spin, 1.42, 0.27, 0.8, 0.6, 13, 2);
      addLass(*a.pdf, ra);
      addFormC(*b.pdf, rb);
      for (const Event &e : a.sample)
         ASSERT_EQ(a.calEva(e), b.calEva(e));
   }
}

// The cached engine against the literal path, with LASS waves in pairs 12 and 23 beside a
// Breit-Wigner and a 13-argument LASS, through steps of each LASS input and a coupling.
TEST(SWaveLass, EngineAgreesWithTheLiteralPath)
{
   PdfSetup s(1500, 21);
   Reso &k = s.reso("kpi", 0, 1.43, 0.29, 0.9, 0.4, 12, 0), &pe = s.reso("pieta", 0, 1.3, 0.2, 0.5, -1.1, 23, 0);
   Reso &bw = s.reso("kst", 1, 0.8917, 0.0514, 0.4, 1.2, 12, 1), &c = s.reso("k13", 0, 1.4, 0.25, 0.3, 2.0, 13, 2);
   addLass(*s.pdf, k);
   addLass(*s.pdf, pe);
   addFormA(*s.pdf, bw);
   addFormC(*s.pdf, c);
   expectEngineMatchesLiteral(s, {&k.a, &k.r0, &k.mass, &k.width, &pe.a, &k.rho, &c.r0});
}

// ---------------------------------------------------------------------------------------
// The K-matrix

namespace {

// a0(980) and a0(1450) in pi+ eta and K+ K0bar with a slowly varying part, registered in
// pair code 23, with its parameters as RooFit variables.
struct A0KMatrix {
   RooRealVar mode{"kmMode", "", 23};
   RooRealVar mPi{"kmPi", "", 0.13957}, mEta{"kmEta", "", 0.547862}, mK{"kmK", "", 0.493677}, mK0{"kmK0", "", 0.497611};
   RooRealVar m1{"kmM1", "", 0.95, 0.5, 2}, m2{"kmM2", "", 1.45, 0.5, 2};
   RooRealVar g11{"kmG11", "", 0.43, -3, 3}, g12{"kmG12", "", 0.52, -3, 3}, g21{"kmG21", "", 0.61, -3, 3},
      g22{"kmG22", "", -0.25, -3, 3};
   RooRealVar f11{"kmF11", "", 0.3, -3, 3}, f12{"kmF12", "", -0.2, -3, 3}, f22{"kmF22", "", 0.15, -3, 3};
   RooRealVar s0{"kmS0", "", -0.5, -3., 0.};
   std::deque<RooRealVar> rho, phi;
   A0KMatrix()
   {
      for (int t = 0; t < 4; t++) {
         rho.emplace_back(("kmRho" + std::to_string(t)).c_str(), "", 1.0 - 0.2 * t, 0, 10);
         phi.emplace_back(("kmPhi" + std::to_string(t)).c_str(), "", 0.3 + 0.9 * t, -7, 7);
      }
   }
   RooArgList list(std::deque<RooRealVar> &v) const
   {
      RooArgList l;
      for (RooRealVar &x : v)
         l.add(x);
      return l;
   }
   void add(LormPWAPdf &pdf, bool withBackground = true)
   {
      pdf.addKMatrix("a0", "a0 S-wave", mode, RooArgList(mPi, mEta, mK, mK0), RooArgList(m1, m2),
                     RooArgList(g11, g12, g21, g22), withBackground ? RooArgList(f11, f12, f22) : RooArgList(), s0,
                     list(rho), list(phi));
   }
   // The same K-matrix built directly.
   LormKMatrix::Model model(bool withBackground = true) const
   {
      LormKMatrix::Model k;
      k.channels = {{mPi.getVal() * mPi.getVal(), mEta.getVal() * mEta.getVal()},
                    {mK.getVal() * mK.getVal(), mK0.getVal() * mK0.getVal()}};
      k.poleMass = {m1.getVal(), m2.getVal()};
      k.coupling = {g11.getVal(), g12.getVal(), g21.getVal(), g22.getVal()};
      if (withBackground) {
         k.background = {f11.getVal(), f12.getVal(), f12.getVal(), f22.getVal()};
         k.s0 = s0.getVal();
      }
      return k;
   }
};

} // namespace

// The model value is |sum_t c_t F_t(s)|^2 over the production terms, with s of the pi eta
// pair, the kernel's pi-eta amplitude and no spin factor; each term is a resonance of its own.
TEST(SWaveKMatrix, ValueIsTheCoherentSumOfItsProductionTerms)
{
   for (bool background : {true, false}) {
      SCOPED_TRACE(background);
      PdfSetup s(60, 4);
      A0KMatrix km;
      km.add(*s.pdf, background);
      const LormKMatrix::Model k = km.model(background);
      for (const Event &e : s.sample) {
         double pR[4];
         for (int i = 0; i < 4; i++)
            pR[i] = e.p[1][i] + e.p[2][i];
         const double sPair = minkowski(pR, pR);
         std::complex<double> sum = 0;
         for (int t = 0; t < 4; t++)
            sum += std::polar(km.rho[t].getVal(), km.phi[t].getVal()) * LormKMatrix::termAmplitude(k, sPair, 0, t);
         ASSERT_TRUE(closeTo(s.calEva(e), std::norm(sum)));
      }
   }
}

// The cached engine against the literal path through steps of every kind of K-matrix
// parameter (a pole mass, a coupling g, f, s0) and of a production coupling, with a
// Breit-Wigner beside it.
TEST(SWaveKMatrix, EngineAgreesWithTheLiteralPath)
{
   PdfSetup s(1500, 23);
   A0KMatrix km;
   km.add(*s.pdf);
   Reso &bw = s.reso("kst", 1, 0.8917, 0.0514, 0.4, 1.2, 12, 1);
   addFormA(*s.pdf, bw);
   expectEngineMatchesLiteral(s, {&km.m1, &km.g12, &km.f22, &km.s0, &km.rho[1], &km.phi[3], &km.m2});
}

// A K-matrix whose lists do not fit together is refused whole, with a message naming the
// list, and registers nothing.
TEST(SWaveKMatrix, ListsThatDoNotFitAreRefusedWhole)
{
   A0KMatrix km;
   RooRealVar x("x", "", 0.5);
   const RooArgList channels(km.mPi, km.mEta, km.mK, km.mK0), poles(km.m1, km.m2),
      g(km.g11, km.g12, km.g21, km.g22), f(km.f11, km.f12, km.f22);
   const RooArgList rho = km.list(km.rho), phi = km.list(km.phi);
   const struct {
      const char *what;
      RooArgList channels, poles, g, f, rho;
   } cases[] = {
      {"channelMasses", RooArgList(km.mPi, km.mEta, km.mK), poles, g, f, rho},
      {"couplings", channels, poles, RooArgList(km.g11, km.g12, km.g21), f, rho},
      {"background", channels, poles, g, RooArgList(km.f11, km.f12), rho},
      {"rho and phi", channels, poles, g, f, RooArgList(km.rho[0], km.rho[1], km.rho[2])},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      PdfSetup s(20, 4);
      testing::internal::CaptureStdout();
      s.pdf->addKMatrix("a0", "a0 S-wave", km.mode, c.channels, c.poles, c.g, c.f, km.s0, c.rho, phi);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_NE(out.find(std::string("addKMatrix: a0 (\"a0 S-wave\"): ") + c.what), std::string::npos) << out;
      EXPECT_EQ(s.calEva(s.sample[0]), 1e-20);
   }
}

// ---------------------------------------------------------------------------------------
// The binned wave

namespace {

// Ten knots over the pi-eta mass range, in pair code 23, with values for every knot but the
// reference.
struct BinnedWave {
   std::vector<double> knots{0.69, 0.75, 0.85, 0.92, 0.96, 1.00, 1.05, 1.12, 1.22, 1.36};
   RooRealVar mode{"bwMode", "", 23};
   RooRealVar rho{"bwRho", "", 1.3, 0, 10}, phi{"bwPhi", "", 0.4, -7, 7};
   std::deque<RooRealVar> a, b;
   RooArgList aList, bList;
   BinnedWave()
   {
      for (int k = 0; k < 9; k++) {
         a.emplace_back(("bwA" + std::to_string(k)).c_str(), "", 0.4 + 0.13 * k - 0.02 * k * k, -10, 10);
         b.emplace_back(("bwB" + std::to_string(k)).c_str(), "", -0.5 + 0.31 * k, -10, 10);
         aList.add(a.back()), bList.add(b.back());
      }
   }
   void add(LormPWAPdf &pdf, int reference, bool polar)
   {
      pdf.addBinnedWave("swave", "pi eta S-wave", mode, knots, aList, bList, rho, phi, reference, polar);
   }
   // The wave at the pair mass m from the spline basis: the reference knot 1 + 0i.
   std::complex<double> at(double m, int reference, bool polar) const
   {
      const LormSpline::Basis basis(knots);
      std::vector<double> w(knots.size()), u, v;
      basis.weights(m, w.data());
      for (size_t k = 0, i = 0; k < knots.size(); k++) {
         const bool ref = int(k) == reference;
         u.push_back(ref ? 1.0 : a[i].getVal());
         v.push_back(ref ? 0.0 : b[i].getVal());
         i += ref ? 0 : 1;
      }
      return LormSpline::wave(polar ? LormSpline::Interpolation::kMagPhase : LormSpline::Interpolation::kReIm,
                              w.data(), u.data(), v.data(), knots.size());
   }
};

} // namespace

// The model value is |rho e^(i phi) S(m)|^2 with S the spline through the knot values (the
// reference knot at 1 + 0i) at the pi-eta mass, in both interpolations and for a reference
// at either end and inside.
TEST(SWaveBinned, ValueIsTheSplineThroughTheKnots)
{
   for (bool polar : {false, true})
      for (int reference : {0, 4, 9}) {
         SCOPED_TRACE(std::string(polar ? "polar" : "re/im") + ", reference " + std::to_string(reference));
         PdfSetup s(60, 6);
         BinnedWave wave;
         wave.add(*s.pdf, reference, polar);
         for (const Event &e : s.sample) {
            double pR[4];
            for (int i = 0; i < 4; i++)
               pR[i] = e.p[1][i] + e.p[2][i];
            const std::complex<double> c = std::polar(wave.rho.getVal(), wave.phi.getVal());
            ASSERT_TRUE(closeTo(s.calEva(e), std::norm(c * wave.at(std::sqrt(minkowski(pR, pR)), reference, polar))));
         }
      }
}

// The cached engine against the literal path through steps of knot values and of the
// coupling, in both interpolations, beside a Breit-Wigner.
TEST(SWaveBinned, EngineAgreesWithTheLiteralPath)
{
   for (bool polar : {false, true}) {
      SCOPED_TRACE(polar);
      PdfSetup s(1500, 25);
      BinnedWave wave;
      wave.add(*s.pdf, 3, polar);
      Reso &bw = s.reso("kst", 1, 0.8917, 0.0514, 0.4, 1.2, 12, 1);
      addFormA(*s.pdf, bw);
      expectEngineMatchesLiteral(s, {&wave.a[0], &wave.b[4], &wave.a[8], &wave.rho, &wave.phi, &bw.rho});
   }
}

// The fit's own likelihood over a K-matrix and a binned wave: the value of RooFit's likelihood
// through steps of pole masses, couplings, knot values and magnitudes (the steps that move
// only couplings update cached sums), and no analytic gradient while a K-matrix parameter
// floats, since its derivative is not among the ones the likelihood knows (a knot value's is:
// Likelihood.GradientIsTheDerivativeInTheKnotValuesOfABinnedWave).
TEST(SWaveLikelihood, ValueIsRooFitsAndTheGradientIsLeftToMinuit)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   PdfSetup s(1500, 27);
   A0KMatrix km;
   km.add(*s.pdf);
   BinnedWave wave;
   wave.add(*s.pdf, 3, false);
   RooDataSet data("data", "data", s.obs.all);
   for (const Event &e : generatePhaseSpace(300, 28)) {
      s.obs.set(e);
      data.add(s.obs.all);
   }
   const auto nllOf = [&](bool ours) {
      s.pdf->setRooFitLikelihood(!ours);
      std::unique_ptr<RooAbsReal> nll(s.pdf->createNLL(data));
      s.pdf->setRooFitLikelihood(kFALSE);
      return nll;
   };
   const auto ours = nllOf(true), theirs = nllOf(false);
   ASSERT_NE(dynamic_cast<LormPWANll *>(ours.get()), nullptr);
   EXPECT_FALSE(ours->hasGradient());
   RooRealVar *steps[] = {&km.m1, &km.rho[1], &wave.a[2], &wave.b[5], &km.phi[0], &wave.rho, &km.g12, &wave.a[2]};
   for (RooRealVar *v : steps) {
      v->setVal(v->getVal() * 1.05 + 0.01);
      const double a = ours->getVal(), b = theirs->getVal();
      EXPECT_NEAR(a, b, 1e-11 * std::abs(b)) << v->GetName();
   }
}

// The production terms of one K-matrix share its solve: one pass of (1 - i K rho)^-1 over
// the events for all four terms' columns, again only when a K-matrix parameter moves.
TEST(SWaveKMatrix, ItsTermsShareOneSolvePerEvent)
{
   PdfSetup s(20);
   A0KMatrix km;
   km.add(*s.pdf);
   const std::string frac = s.dir + "frac.dat";
   writeFitFractionFile(frac, generatePhaseSpace(500, 31, true));
   LormPairSums sums(*s.pdf, frac.c_str());
   const struct {
      const char *what;
      RooRealVar *step;
      long columns, solves;
   } steps[] = {{"first", nullptr, 4, 1}, {"a pole mass", &km.m1, 4, 1}, {"a coupling g", &km.g21, 4, 1},
                {"a production coupling", &km.rho[2], 0, 0}};
   LormPairSums::Result before;
   for (const auto &step : steps) {
      SCOPED_TRACE(step.what);
      if (step.step)
         step.step->setVal(step.step->getVal() * 1.05);
      const LormPairSums::Result r = sums.compute();
      EXPECT_EQ(r.amplitudeColumns - before.amplitudeColumns, step.columns);
      EXPECT_EQ(r.kmatrixSolves - before.kmatrixSolves, step.solves);
      before = r;
   }
}

// The K-matrix's rows are solved in chunks on the pool: the normalisation is the same bit for
// bit on one thread and on four.
TEST(Threads, KMatrixNormalisationIsTheSameOnAnyThreadCount)
{
   PdfSetup s(3000, 33);
   A0KMatrix km;
   km.add(*s.pdf);
   const double m1 = km.m1.getVal(), one = s.pdf->analyticalIntegral(1, nullptr);
   ROOT::EnableImplicitMT(4);
   km.m1.setVal(1.1 * m1); // the rows solved on the pool
   const double moved = s.pdf->analyticalIntegral(1, nullptr);
   km.m1.setVal(m1);
   const double four = s.pdf->analyticalIntegral(1, nullptr);
   ROOT::DisableImplicitMT();
   EXPECT_NE(moved, one);
   EXPECT_EQ(four, one);
}

// Knots or lists that do not make a wave are refused whole, with a message, and register
// nothing.
TEST(SWaveBinned, KnotsAndListsThatDoNotFitAreRefusedWhole)
{
   BinnedWave wave;
   const struct {
      const char *what;
      std::vector<double> knots;
      int reference;
      int values;
   } cases[] = {
      {"the knot masses", {0.69, 0.8, 0.8, 0.96, 1.0, 1.08, 1.2, 1.35, 1.52, 1.7}, 0, 9},
      {"the knot masses", {0.9}, 0, 0},
      {"the reference knot", wave.knots, 10, 9},
      {"the knot values", wave.knots, 0, 8},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      PdfSetup s(20, 4);
      RooArgList a, b;
      for (int k = 0; k < c.values; k++)
         a.add(wave.a[k]), b.add(wave.b[k]);
      testing::internal::CaptureStdout();
      s.pdf->addBinnedWave("swave", "pi eta S-wave", wave.mode, c.knots, a, b, wave.rho, wave.phi, c.reference);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_NE(out.find(std::string("addBinnedWave: swave (\"pi eta S-wave\"): ") + c.what), std::string::npos) << out;
      EXPECT_EQ(s.calEva(s.sample[0]), 1e-20);
   }
}
