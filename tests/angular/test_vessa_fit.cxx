// End-to-end angular fits: toy samples from toyMC, the MC normalisation from readMC, data
// from readData, and RooFit's unbinned likelihood fit, cross-checked against the same
// density written as a RooGenericPdf with its exact (numerical) norm over the unit square.

#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGenericPdf.h"
#include "RooGlobalFunc.h"
#include "RooMsgService.h"
#include "RooRealVar.h"
#include "VessaTestSupport.h"

using namespace vessa_test;

namespace {

struct FitOutcome {
   double a2, error;
   int status;
};

FitOutcome fitA2(RooAbsPdf &pdf, RooDataSet &data, RooRealVar &a2, double start)
{
   a2.setVal(start);
   a2.setError(0.1);
   std::unique_ptr<RooFitResult> result(
      pdf.fitTo(data, RooFit::Save(), RooFit::PrintLevel(-1), RooFit::Verbose(false)));
   return {a2.getVal(), a2.getError(), result ? result->status() : -1};
}

TEST(RooTestPdfFit, RecoversA2AndAgreesWithTheAnalyticNorm)
{
   RooMsgService::instance().setGlobalKillBelow(RooFit::WARNING);
   ScratchDir dir;
   RooRealVar theta1("theta1", "theta1", 0, 1), theta2("theta2", "theta2", 0, 1), w("w", "w", 0, 2);
   RooRealVar a1("a1", "a1", 1), a2("a2", "a2", 0.5, 0, 5);
   a1.setConstant(true);
   RooTestPdf pdf("pdf", "pdf", theta1, theta2, a1, a2, true, 0);

   const double trueA2 = 0.5;
   const std::string phsp = dir.file("phsp.dat"), toy = dir.file("toy.dat");
   std::unique_ptr<RooDataSet> data;
   captureStdout([&] {
      pdf.toyMC(500000, phsp, 11, 0);
      pdf.toyMC(4000, toy, 12, 1);
      pdf.readMC(phsp, "", "", "", "", "");
      data.reset(pdf.readData(toy, "", "", RooArgSet(theta1, theta2, w)));
   });
   ASSERT_NE(data, nullptr);
   ASSERT_EQ(data->numEntries(), 4000);

   const FitOutcome mc = fitA2(pdf, *data, a2, 1.5);
   EXPECT_EQ(mc.status, 0);
   EXPECT_GT(mc.error, 0.01);
   EXPECT_LT(mc.error, 0.2);
   EXPECT_NEAR(mc.a2, trueA2, 3 * mc.error);

   RooGenericPdf generic("generic", "generic", "a1*theta1*theta1 + a2*theta2", RooArgList(theta1, theta2, a1, a2));
   const FitOutcome exact = fitA2(generic, *data, a2, 1.5);
   EXPECT_EQ(exact.status, 0);
   EXPECT_NEAR(exact.error, mc.error, 0.05 * mc.error);
   // The only difference is the MC estimate of the norm (500000 phase-space points).
   EXPECT_NEAR(mc.a2, exact.a2, 0.2 * mc.error) << "MC-normalised " << mc.a2 << ", exact " << exact.a2;
   RooMsgService::instance().setGlobalKillBelow(RooFit::PROGRESS);
}

} // namespace
