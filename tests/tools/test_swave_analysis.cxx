// The analysis layer over the S-wave forms: a K-matrix (its production terms) and a 10-knot
// binned wave are each one state in the fraction matrix, as in the PDF's fit fractions; the
// knots' values enter the sampled errors; the binned wave's table and figure; the mass
// projections draw a K-matrix as one component.
#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RooArgList.h"
#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooRealVar.h"
#include "TGraph.h"
#include "TRandom3.h"
#include "TGraphErrors.h"
#include "TH1D.h"

#include "FigureChecks.h"
#include "LormFitAnalysis.h"
#include "LormPairSums.h"
#include "LormPlots.h"
#include "ToolsTestSupport.h"
#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

const std::vector<double> kKnots{0.69, 0.75, 0.85, 0.92, 0.96, 1.00, 1.05, 1.12, 1.22, 1.36};

// K*(892)+ and a pi-eta S-wave, as a K-matrix or as a binned wave (real and imaginary part
// or magnitude and phase, knot 2 the reference), on a fit-fraction sample of its own.
struct SWaveModel : PdfSetup {
   enum Kind { kKMatrix, kWave, kPolarWave };
   std::string frac = dir + "frac.dat";
   Reso &kst = reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
   std::deque<RooRealVar> v;
   RooArgList first, second, rho, phi;
   // A constant, or a floating parameter with a range.
   RooRealVar &var(const char *name, double value, double lo = 0, double hi = 0)
   {
      return lo < hi ? v.emplace_back(name, name, value, lo, hi) : v.emplace_back(name, name, value);
   }
   explicit SWaveModel(Kind form, int nFrac = 1500) : PdfSetup(300)
   {
      writeFitFractionFile(frac, generatePhaseSpace(nFrac, 77, true));
      pdf->setFracDat(frac.c_str());
      addFormA(*pdf, kst);
      RooRealVar &pair = var("pair23", 23);
      if (form == kKMatrix) {
         for (int t = 0; t < 4; t++)
            rho.add(var(TString::Format("kmRho%d", t).Data(), 1.5 - 0.3 * t, 0, 20)), phi.add(var(TString::Format("kmPhi%d", t).Data(), 0.4 * t, -10, 10));
         pdf->addKMatrix("a0", "a0 S-wave", pair,
                         RooArgList(var("mPi", 0.13957), var("mEta", 0.547862), var("mK", 0.493677), var("mK0", 0.497611)),
                         RooArgList(var("m1", 0.95), var("m2", 1.45)),
                         RooArgList(var("g11", 0.43), var("g12", 0.52), var("g21", 0.61), var("g22", -0.25)),
                         RooArgList(var("f11", 0.3), var("f12", -0.2), var("f22", 0.15)), var("s0", -0.5), rho, phi);
         return;
      }
      const bool polar = form == kPolarWave;
      for (int k = 0; k < 10; k++)
         if (k != 2) {
            const double re = 1 + 0.5 * std::sin(k), im = 0.3 * k - 0.8;
            first.add(var(TString::Format("w1_%d", k).Data(), polar ? std::hypot(re, im) : re));
            second.add(var(TString::Format("w2_%d", k).Data(), polar ? std::atan2(im, re) : im));
         }
      rho.add(var("rhoW", 2.0, 0, 50)), phi.add(var("phiW", 0.5, -10, 10));
      pdf->addBinnedWave("wave", "pi eta S-wave", pair, kKnots, first, second, static_cast<RooRealVar &>(rho[0]),
                         static_cast<RooRealVar &>(phi[0]), 2, polar);
   }
   RooRealVar &at(RooArgList &list, int k) { return static_cast<RooRealVar &>(list[k]); }
   // A converged fit result holding the given variables as floated, errors as covariance.
   static std::unique_ptr<RooFitResult> result(const RooArgList &floated)
   {
      std::unique_ptr<RooFitResult> r(RooFitResult::prefitResult(floated));
      r->setStatus(0);
      r->setCovQual(3);
      return r;
   }
};

const char *formName(SWaveModel::Kind f)
{
   return f == SWaveModel::kKMatrix ? "K-matrix" : f == SWaveModel::kWave ? "binned wave" : "polar binned wave";
}

} // namespace

// Every production term or knot is one state with the wave's title: the matrix has two rows,
// its diagonal is the PDF's own fit fractions and all terms add up to 1.
TEST(SWaveAnalysis, EachWaveIsOneStateOfTheFractionMatrix)
{
   for (SWaveModel::Kind form : {SWaveModel::kKMatrix, SWaveModel::kWave, SWaveModel::kPolarWave}) {
      SCOPED_TRACE(formName(form));
      SWaveModel s(form);
      std::unique_ptr<RooArgSet> design;
      captureStdout([&] { design.reset(s.pdf->fitFractions(RooArgList())); });
      auto fit = SWaveModel::result(RooArgList(s.kst.rho));
      const LormFractionMatrix m = LormFitAnalysis::fractions(*s.pdf, *fit, 0);
      ASSERT_EQ(m.size(), 2);
      const std::string wave = form == SWaveModel::kKMatrix ? "a0 S-wave" : "pi eta S-wave";
      EXPECT_EQ(m.title(1), wave);
      for (int i = 0; i < 2; i++) {
         auto *F = dynamic_cast<RooRealVar *>(design->find(TString("F_") + m.title(i)));
         ASSERT_NE(F, nullptr);
         EXPECT_NEAR(m.value(i, i), F->getVal(), 1e-10) << m.title(i);
      }
      EXPECT_NEAR(m.sum(), 1, 1e-12);
      EXPECT_GT(m.value(1, 1), 0.05); // the wave carries rate: a lost knot or term would show
      // The state's phase is the wave's coupling (its first term's for a K-matrix).
      EXPECT_NEAR(m.phase(1), form == SWaveModel::kKMatrix ? 0.0 : 0.5, 1e-12);
   }
}

// A floated knot value moves the wave's fraction through its coupling: the sampled error is
// the linear propagation of the knot's error, in both spline forms.
TEST(SWaveAnalysis, SampledErrorsFollowAFloatedKnotValue)
{
   for (SWaveModel::Kind form : {SWaveModel::kWave, SWaveModel::kPolarWave}) {
      SCOPED_TRACE(formName(form));
      SWaveModel s(form, 600);
      RooRealVar &knot = s.at(s.first, 4);
      const double x0 = knot.getVal(), sigma = 2e-3;
      knot.setConstant(false);
      knot.setError(sigma);
      auto fit = SWaveModel::result(RooArgList(knot));
      const LormFractionMatrix m = LormFitAnalysis::fractions(*s.pdf, *fit, 1000, 5);
      EXPECT_EQ(knot.getVal(), x0); // put back
      auto at = [&](double x) {
         knot.setVal(x);
         auto f = SWaveModel::result(RooArgList(knot));
         const LormFractionMatrix c = LormFitAnalysis::fractions(*s.pdf, *f, 0);
         knot.setVal(x0);
         return c.value(1, 1);
      };
      const double linear = std::abs(at(x0 + 1e-4) - at(x0 - 1e-4)) / 2e-4 * sigma;
      ASSERT_GT(linear, 1e-5);
      EXPECT_NEAR(m.error(1, 1), linear, 0.1 * linear);
   }
}

// The wave's table gives each knot's fitted value with the covariance's errors; its spline is
// the amplitude the PDF evaluates, and the figure draws both.
TEST(SWaveAnalysis, BinnedWaveTableSplineAndFigure)
{
   for (SWaveModel::Kind form : {SWaveModel::kWave, SWaveModel::kPolarWave}) {
      SCOPED_TRACE(formName(form));
      SWaveModel s(form);
      RooRealVar &a = s.at(s.first, 3), &b = s.at(s.second, 3); // knot 4 (knot 2 is the reference)
      a.setConstant(false), b.setConstant(false);
      a.setError(0.05), b.setError(0.08);
      auto fit = SWaveModel::result(RooArgList(a, b));
      const LormBinnedWave w = LormFitAnalysis::binnedWave(*s.pdf, *fit, "wave");
      ASSERT_TRUE(w.valid());
      ASSERT_EQ(w.knots(), 10);
      EXPECT_EQ(w.reference(), 2);
      const LormBinnedWave::Knot &ref = w.knot(2), &k4 = w.knot(4), &k5 = w.knot(5);
      EXPECT_EQ(ref.re, 1);
      EXPECT_EQ(ref.im, 0);
      EXPECT_EQ(ref.magnitudeError, 0);
      EXPECT_EQ(k5.reError, 0); // fixed
      const bool polar = form == SWaveModel::kPolarWave;
      const double re = polar ? a.getVal() * std::cos(b.getVal()) : a.getVal();
      const double im = polar ? a.getVal() * std::sin(b.getVal()) : b.getVal();
      EXPECT_NEAR(k4.re, re, 1e-14);
      EXPECT_NEAR(k4.im, im, 1e-14);
      EXPECT_EQ(k4.mass, 0.96);
      // Uncorrelated errors: |A| and phase from (Re, Im), or the other way round.
      const double r = std::hypot(re, im);
      if (polar) {
         EXPECT_NEAR(k4.magnitudeError, 0.05, 1e-14);
         EXPECT_NEAR(k4.reError, std::hypot(re / r * 0.05, im * 0.08), 1e-12);
      } else {
         EXPECT_NEAR(k4.magnitudeError, std::hypot(re * 0.05, im * 0.08) / r, 1e-12);
         EXPECT_NEAR(k4.phaseError, std::hypot(im * 0.05, re * 0.08) / (r * r), 1e-12);
      }
      EXPECT_TRUE(w.table().Contains("0.9600")) << w.table();

      // With the K* at zero the PDF is |rho e^(i phi) W(m)|^2 at the pair's mass: the spline.
      s.kst.rho.setVal(0);
      const std::vector<LormPairSums::Wave> waves = LormPairSums::waves(*s.pdf);
      ASSERT_EQ(waves.size(), 1u);
      std::vector<double> x, y;
      for (int k = 0; k < 10; k++)
         x.push_back(w.knot(k).re), y.push_back(w.knot(k).im);
      if (polar)
         for (int k = 0; k < 10; k++)
            x[k] = w.knot(k).magnitude, y[k] = w.knot(k).phase;
      for (const Event &e : generatePhaseSpace(20, 9)) {
         const double m = std::sqrt(tools_test::massSq(e.p[1], e.p[2]));
         const double want = 4 * waves[0].at(x, y, m).Rho2();
         EXPECT_NEAR(s.calEva(e), want, 1e-10 * want) << m;
      }
      // The sampled spline runs through the knots at both ends.
      EXPECT_NEAR(w.curveRe(0), w.knot(0).re, 1e-12);
      EXPECT_NEAR(w.curveIm(w.curvePoints() - 1), w.knot(9).im, 1e-12);

      tools_test::ScratchDir dir;
      const std::string file = dir.path + "/wave.root";
      ASSERT_TRUE(LormPlots::binnedWave(*s.pdf, *fit, "wave", file.c_str()));
      auto canvas = tools_test::readCanvas(file);
      ASSERT_NE(canvas, nullptr);
      int knotsDrawn = 0, splines = 0;
      for (TGraph *g : tools_test::drawnIn<TGraph>(*canvas)) {
         if (auto *ge = dynamic_cast<TGraphErrors *>(g)) {
            knotsDrawn++;
            ASSERT_EQ(ge->GetN(), 10);
            const bool phase = TString(ge->GetName()) == "phaseKnots";
            EXPECT_NEAR(ge->GetErrorY(4), phase ? k4.phaseError : k4.magnitudeError, 1e-12);
         } else
            splines += g->GetN() > 100;
      }
      EXPECT_EQ(knotsDrawn, 2);
      EXPECT_EQ(splines, 2);
   }
   SWaveModel none(SWaveModel::kKMatrix, 100);
   auto fit = SWaveModel::result(RooArgList(none.kst.rho));
   std::string out = captureStdout([&] { EXPECT_FALSE(LormFitAnalysis::binnedWave(*none.pdf, *fit, "a0").valid()); });
   EXPECT_NE(out.find("no binned wave \"a0\""), std::string::npos) << out;
}

// The four production terms of a K-matrix listed under its title are one curve of the mass
// projections; components and interference still add up to the total.
TEST(SWaveAnalysis, ProjectionsDrawAKMatrixAsOneComponent)
{
   SWaveModel s(SWaveModel::kKMatrix);
   RooDataSet data("data", "data", s.obs.all);
   for (const Event &e : generatePhaseSpace(200, 31)) {
      s.obs.set(e);
      data.add(s.obs.all);
   }
   LormMassProjections proj(*s.pdf, (s.dir + "phsp.dat").c_str());
   proj.addComponent("Kst", s.kst.rho);
   for (int t = 0; t < 4; t++)
      proj.addComponent("a0 S-wave", s.at(s.rho, t));
   captureStdout([&] { ASSERT_TRUE(proj.fill(data)); });
   ASSERT_EQ(proj.components(), 2);
   const TH1D *wave = proj.component(1, 1), *total = proj.total(1), *kst = proj.component(1, 0);
   EXPECT_GT(wave->Integral(), 0.05 * total->Integral());
   for (int b = 1; b <= total->GetNbinsX(); b++)
      EXPECT_NEAR(kst->GetBinContent(b) + wave->GetBinContent(b) + proj.interference(1)->GetBinContent(b),
                  total->GetBinContent(b), 1e-9 * total->GetMaximum());
   EXPECT_EQ(s.at(s.rho, 2).getVal(), 0.9); // put back
}

// The significance of an S-wave is one refit without the whole state, and the multi-start
// draws its couplings like any resonance's: every production term
// of the K-matrix at zero, or the wave's magnitude at zero with its floated knot values
// fixed (they are not defined without it, so Wilks' theorem does not apply).
TEST(SWaveAnalysis, SignificanceRefitsWithoutTheWholeState)
{
   for (SWaveModel::Kind form : {SWaveModel::kKMatrix, SWaveModel::kWave}) {
      SCOPED_TRACE(formName(form));
      SWaveModel s(form, 100);
      // the K* the reference, its mass floating with and without the S-wave
      for (RooRealVar *x : {&s.kst.rho, &s.kst.phi, &s.kst.width})
         x->setConstant(true);
      RooArgList floated;
      for (RooAbsArg *a : s.rho)
         floated.add(*a);
      for (RooAbsArg *a : s.phi)
         floated.add(*a);
      if (form == SWaveModel::kWave)
         for (RooArgList *list : {&s.first, &s.second}) {
            s.at(*list, 3).setConstant(false);
            floated.add(s.at(*list, 3));
         }
      // toy data of the model by accept-reject on weighted phase space
      RooDataSet data("data", "data", s.obs.all);
      TRandom3 r(3);
      double wMax = 0;
      const std::vector<Event> pool = generatePhaseSpace(20000, 4);
      for (const Event &e : pool)
         wMax = std::max(wMax, e.w * s.calEva(e));
      for (const Event &e : pool)
         if (r.Uniform() * wMax < e.w * s.calEva(e) && data.numEntries() < 400) {
            s.obs.set(e);
            data.add(s.obs.all);
         }
      std::unique_ptr<RooFitResult> best(s.pdf->fitTo(data, RooFit::Save(), RooFit::PrintLevel(-1)));
      ASSERT_EQ(best->status(), 0);
      const char *title = form == SWaveModel::kKMatrix ? "a0 S-wave" : "pi eta S-wave";
      const LormSignificance sig = LormFitAnalysis::significance(*s.pdf, data, *best, title);
      ASSERT_EQ(sig.size(), 1) << sig.table(); // one row, however many resonances it holds
      EXPECT_EQ(sig.component(0), title);
      EXPECT_EQ(sig.ndf(0), floated.getSize());
      EXPECT_GT(sig.delta(0), 25);
      EXPECT_EQ(sig.wilksApplies(0), form == SWaveModel::kKMatrix);
      if (form == SWaveModel::kWave) {
         EXPECT_EQ(sig.floatedShape(0), "w1_4, w2_4");
      }
      for (RooAbsArg *a : floated)
         EXPECT_FALSE(static_cast<RooRealVar *>(a)->isConstant()) << a->GetName(); // flags put back

      // Random starts draw each of the S-wave's magnitudes and phases once, and leave the
      // best fit in the PDF.
      const LormMultiStart starts = LormFitAnalysis::multiStart(*s.pdf, data, 0.5, 3.0, 3, 7);
      ASSERT_NE(starts.best(), nullptr);
      EXPECT_EQ(starts.best()->status(), 0);
      for (RooAbsArg *a : floated)
         EXPECT_EQ(static_cast<RooRealVar *>(a)->getVal(), starts.best()->floatParsFinal().getRealValue(a->GetName()));
      std::vector<TString> phases = starts.phases();
      EXPECT_EQ(phases.size(), form == SWaveModel::kKMatrix ? 5u : 2u); // the K*'s and the S-wave's
      std::sort(phases.begin(), phases.end());
      EXPECT_EQ(std::unique(phases.begin(), phases.end()), phases.end());
   }
}
