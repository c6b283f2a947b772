// The likelihood of our own for the amplitude PDF with a background term: its value against
// RooFit's likelihood of the same PDF, its fits against RooFit's (unweighted, and weighted
// with negative weights as a sideband subtraction gives, with AsymptoticError and with
// SumW2Error), a constrained purity, and the messages for unusable backgrounds.

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGaussian.h"
#include "RooHelpers.h"
#include "RooRealVar.h"
#include "TH2D.h"

#include "../../amplitude-fit/src/LormPWANll.h"
#include "LormBackground.h"
#include "ferlan_background.h"
#include "ferlan_fits.h"
#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

// K*(892) and a0(980) over a phase-space sample, a polynomial background of order 1
// (constant and slope in m^2(pi eta) fixed, slope in m^2(K_S pi) floating) and a floating
// purity; data of 500 signal and 500 background events, and with weighted, 200 "sideband"
// background events of weight -0.5 and signal-region weights spread around 1.
struct BackgroundFit {
   PdfSetup s{3000, 41};
   RooRealVar purity{"purity", "signal purity", 0.6, 0, 1};
   RooRealVar c00{"c00", "", 1}, c10{"c10", "", 0.3, -0.45, 6}, c01{"c01", "", 0.4, -0.45, 3};
   RooRealVar w{"w", "w", 1};
   std::unique_ptr<RooDataSet> data;

   explicit BackgroundFit(bool weighted, size_t nSig = 500, size_t nBkg = 500)
   {
      Reso &kst = s.reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
      Reso &a0 = s.reso("a0", 0, 0.98, 0.0, 0.7, 1.2, 23, 0);
      addFormA(*s.pdf, kst);
      addFormB(*s.pdf, a0, "a980_p");
      for (RooRealVar *v : {&kst.mass, &kst.width, &kst.rho, &kst.phi, &a0.mass, &c01})
         v->setConstant(true);
      EXPECT_TRUE(s.pdf->setBackground(LormBackground("poly", RooArgList(c00, c10, c01), 1), purity));
      auto background = [](const Event &e) {
         double x, y;
         dalitzInvariants(e, x, y);
         return 1 + 0.8 * x + 0.4 * y;
      };
      RooArgSet vars(s.obs.all);
      vars.add(w);
      data = std::make_unique<RooDataSet>("data", "data", vars, RooFit::WeightVar(w));
      const std::vector<Event> pool = generatePhaseSpace(40000, 42);
      const std::vector<Event> events =
         signalAndBackground(pool, [&](const Event &e) { return s.calEva(e); }, background, nSig, nBkg, 43);
      TRandom3 rng(44);
      for (const Event &e : events) {
         s.obs.set(e);
         data->add(s.obs.all, weighted ? rng.Uniform(0.6, 1.4) : 1.0);
      }
      if (!weighted)
         return;
      const std::vector<Event> sideband(pool.rbegin(), pool.rbegin() + 20000);
      for (const Event &e : signalAndBackground(sideband, background, background, 0, 200, 45)) {
         s.obs.set(e);
         data->add(s.obs.all, -0.5);
      }
   }
   template <class... A>
   std::unique_ptr<RooFitResult> fit(bool own, A... args)
   {
      purity.setVal(0.5), c10.setVal(0.3), c01.setVal(0.4);
      s.resos[1].rho.setVal(0.7), s.resos[1].phi.setVal(1.2);
      s.pdf->setRooFitLikelihood(!own);
      std::unique_ptr<RooFitResult> r;
      const std::string out =
         captureStdout([&] { r.reset(s.pdf->fitTo(*data, RooFit::Save(), RooFit::PrintLevel(-1), args...)); });
      s.pdf->setRooFitLikelihood(kFALSE);
      EXPECT_EQ(out.find("RooFit's own likelihood"), std::string::npos) << out;
      return r;
   }
};

} // namespace

TEST(BackgroundLikelihood, ValueIsRooFitsAsPurityCoefficientsAndCouplingsMove)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   for (bool weighted : {false, true}) {
      SCOPED_TRACE(weighted ? "weighted" : "unweighted");
      BackgroundFit f(weighted, 150, 100);
      f.s.pdf->setRooFitLikelihood(kFALSE);
      std::unique_ptr<RooAbsReal> ours(f.s.pdf->createNLL(*f.data));
      f.s.pdf->setRooFitLikelihood(kTRUE);
      std::unique_ptr<RooAbsReal> theirs(f.s.pdf->createNLL(*f.data));
      f.s.pdf->setRooFitLikelihood(kFALSE);
      ASSERT_NE(dynamic_cast<LormPWANll *>(ours.get()), nullptr);
      ASSERT_EQ(dynamic_cast<LormPWANll *>(theirs.get()), nullptr);
      for (bool squared : {false, true}) {
         ours->applyWeightSquared(squared), theirs->applyWeightSquared(squared);
         for (int step = 0; step < 4; step++) {
            f.purity.setVal(0.2 + 0.25 * step);
            f.c10.setVal(0.1 * step);
            f.c01.setVal(0.4 - 0.1 * step);
            f.s.resos[1].rho.setVal(0.5 + 0.3 * step);
            const double a = ours->getVal(), b = theirs->getVal();
            EXPECT_NEAR(a, b, 1e-11 * std::abs(b)) << "step " << step << " squared " << squared;
         }
      }
   }
}

TEST(BackgroundLikelihood, FitsHaveRooFitsMinimumAndErrors)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   {
      BackgroundFit f(false);
      const auto ours = f.fit(true), theirs = f.fit(false);
      ASSERT_TRUE(ours && theirs);
      EXPECT_EQ(theirs->status(), 0);
      expectSameFit(*ours, *theirs);
      EXPECT_NEAR(ours->minNll(), theirs->minNll(), 1e-4);
      // The purity is measured: half of the events are signal.
      const auto &p = static_cast<const RooRealVar &>(*ours->floatParsFinal().find("purity"));
      EXPECT_NEAR(p.getVal(), 0.5, 3 * p.getError());
   }
   // Sideband subtraction: negative weights.
   BackgroundFit f(true);
   for (const char *errors : {"AsymptoticError", "SumW2Error"}) {
      SCOPED_TRACE(errors);
      const bool asym = std::string(errors) == "AsymptoticError";
      const RooCmdArg arg = asym ? RooFit::AsymptoticError(true) : RooFit::SumW2Error(true);
      const auto ours = f.fit(true, arg), theirs = f.fit(false, arg);
      ASSERT_TRUE(ours && theirs);
      EXPECT_EQ(theirs->status(), 0);
      expectSameFit(*ours, *theirs);
   }
}

TEST(BackgroundLikelihood, ConstrainedPurityFallsBackToRooFitsWithOneLine)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   BackgroundFit f(false);
   RooRealVar mean("mean", "", 0.62), sigma("sigma", "", 0.01);
   RooGaussian constraint("constraint", "", f.purity, mean, sigma);
   std::unique_ptr<RooFitResult> r;
   const std::string out = captureStdout([&] {
      r.reset(f.s.pdf->fitTo(*f.data, RooFit::Save(), RooFit::PrintLevel(-1),
                             RooFit::ExternalConstraints(RooArgSet(constraint))));
   });
   EXPECT_NE(out.find("the fit takes RooFit's own likelihood: constraint terms are asked for (ExternalConstraints)"),
             std::string::npos)
      << out;
   ASSERT_TRUE(r);
   EXPECT_EQ(r->status(), 0);
   // A constraint ten times narrower than the data's own error pins the purity.
   const auto &p = static_cast<const RooRealVar &>(*r->floatParsFinal().find("purity"));
   EXPECT_NEAR(p.getVal(), 0.62, 0.01);
   EXPECT_LT(p.getError(), 0.011);
}

TEST(BackgroundLikelihood, PolynomialOrPurityStepsOutsideGiveNaNWithOneLine)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   BackgroundFit f(false, 50, 30);
   std::unique_ptr<RooAbsReal> nll(f.s.pdf->createNLL(*f.data));
   ASSERT_NE(dynamic_cast<LormPWANll *>(nll.get()), nullptr);
   ASSERT_TRUE(std::isfinite(nll->getVal()));
   // The polynomial 1 - 0.45 x + 0.4 y goes below 0 near the largest m^2(K_S pi).
   f.c10.setVal(-0.45), f.c01.setVal(-0.45);
   std::string out = captureStdout([&] { EXPECT_TRUE(std::isnan(nll->getVal())); });
   EXPECT_NE(out.find("the polynomial \"poly\" is negative"), std::string::npos) << out;
   EXPECT_NE(out.find("at phase-space event"), std::string::npos) << out;
   out = captureStdout([&] { EXPECT_TRUE(std::isnan(nll->getVal())); });
   EXPECT_EQ(out, ""); // said once
   f.c10.setVal(0.3), f.c01.setVal(0.4);
   EXPECT_TRUE(std::isfinite(nll->getVal()));
}
