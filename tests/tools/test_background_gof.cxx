// A background-only sample fitted with a model that has no background term is a bad fit,
// and the goodness of fit says so; the same sample with the background term is not.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooHelpers.h"
#include "RooRealVar.h"

#include "LormBackground.h"
#include "LormFitAnalysis.h"
#include "ferlan_background.h"
#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

TEST(BackgroundGoodnessOfFit, BackgroundSampleFittedWithoutBackgroundHasABadPValue)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   PdfSetup s(20000, 61);
   const std::string phspFile = s.dir + "phsp.dat";
   Reso &kst = s.reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
   Reso &a0 = s.reso("a0", 0, 0.98, 0.0, 0.7, 1.2, 23, 0);
   addFormA(*s.pdf, kst);
   addFormB(*s.pdf, a0, "a980_p");
   for (RooRealVar *v : {&kst.mass, &kst.width, &kst.rho, &kst.phi, &a0.mass})
      v->setConstant(true);
   // Background only: a density rising with m^2(K_S pi).
   auto background = [](const Event &e) {
      double x, y;
      dalitzInvariants(e, x, y);
      return 1 + 2 * x;
   };
   RooDataSet data("data", "data", s.obs.all);
   for (const Event &e : signalAndBackground(generatePhaseSpace(30000, 62), background, background, 0, 1000, 63)) {
      s.obs.set(e);
      data.add(s.obs.all);
   }
   ASSERT_EQ(data.numEntries(), 1000);

   std::unique_ptr<RooFitResult> signalOnly(s.pdf->fitTo(data, RooFit::Save(), RooFit::PrintLevel(-1)));
   ASSERT_TRUE(signalOnly);
   const LormGoodnessOfFit bad = LormFitAnalysis::goodnessOfFit(*s.pdf, data, s.point->_phspfile.Data(), 2);
   ASSERT_TRUE(bad.valid()) << bad.refusal();
   EXPECT_LT(bad.pValue(), 1e-4) << "chi2 " << bad.chi2() << " ndf " << bad.ndf();

   // With the background term (its true shape) and the purity floated the fit is good.
   RooRealVar purity("purity", "", 0.5, 0, 1), c00("c00", "", 1), c10("c10", "", 2), c01("c01", "", 0);
   ASSERT_TRUE(s.pdf->setBackground(LormBackground("rising", RooArgList(c00, c10, c01), 1), purity));
   std::unique_ptr<RooFitResult> withBackground(s.pdf->fitTo(data, RooFit::Save(), RooFit::PrintLevel(-1)));
   ASSERT_TRUE(withBackground);
   EXPECT_LT(purity.getVal(), 0.05 + 2 * purity.getError());
   const LormGoodnessOfFit good = LormFitAnalysis::goodnessOfFit(*s.pdf, data, s.point->_phspfile.Data(), 3);
   ASSERT_TRUE(good.valid()) << good.refusal();
   EXPECT_GT(good.pValue(), 1e-3) << "chi2 " << good.chi2() << " ndf " << good.ndf();
}
