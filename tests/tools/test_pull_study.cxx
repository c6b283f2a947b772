// The pull study: pulls, their mean and width with errors, the table and the plot.
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "RooArgList.h"
#include "RooArgSet.h"
#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGaussian.h"
#include "RooRealVar.h"
#include "TF1.h"
#include "TLatex.h"
#include "TRandom3.h"

#include "FigureChecks.h"
#include "LormPullStudy.h"
#include "LormPlotsStyle.h"
#include "ToolsTestSupport.h"

using namespace tools_test;

namespace {

// The pull is the value minus the true value, over the error, so the second one is (0.5 - 1.0) /
// 0.5 = -1. The third has an error of 1.0 instead of 0.5, so a pull that ignored the error would
// come out wrong.
TEST(PullStudy, MeanAndWidthOfAFewPullsByHand)
{
   LormPullStudy study;
   study.setTrue("rho", 1.0);
   // Pulls 1, -1 and 1.
   EXPECT_TRUE(study.add("rho", 1.5, 0.5));
   EXPECT_TRUE(study.add("rho", 0.5, 0.5));
   EXPECT_TRUE(study.add("rho", 2.0, 1.0));
   EXPECT_EQ(study.entries("rho"), 3);
   EXPECT_NEAR(study.mean("rho"), 1 / 3.0, 1e-14);
   // The squares 4/9 + 16/9 + 4/9 sum to 8/3, and dividing by 2 gives the variance 4/3.
   const double width = std::sqrt(4 / 3.0); // deviations 2/3, -4/3, 2/3 over n - 1 = 2
   EXPECT_NEAR(study.width("rho"), width, 1e-14);
   EXPECT_NEAR(study.meanError("rho"), width / std::sqrt(3.0), 1e-14);
   // The width's error is width / sqrt(2(n - 1)), which for n = 3 is width / 2; with n in place of
   // n - 1 it would be width / sqrt(6).
   EXPECT_NEAR(study.widthError("rho"), width / 2, 1e-14);
}

TEST(PullStudy, RefusesPullsItCannotForm)
{
   LormPullStudy study;
   study.setTrue("phi", 0.0);
   // No true value was set under this name, so there is nothing to measure the pull from.
   EXPECT_FALSE(study.add("unknown", 1, 1));
   EXPECT_FALSE(study.add("phi", 1, 0));
   EXPECT_FALSE(study.add("phi", 1, -1));
   EXPECT_FALSE(study.add("phi", std::nan(""), 1));
   EXPECT_EQ(study.entries("phi"), 0);
   // A true value alone does not list a parameter: it needs at least one accepted pull.
   EXPECT_TRUE(study.parameters().empty());
   EXPECT_TRUE(study.add("phi", 2, 1));
   EXPECT_EQ(study.width("phi"), 0); // a single pull has no width
   EXPECT_EQ(study.meanError("phi"), 0);
}

TEST(PullStudy, GaussianPullsGiveTheirMeanAndWidthWithinErrors)
{
   LormPullStudy study;
   study.setTrue("a", 0.0);
   study.setTrue("b", 10.0);
   // The fixed seed repeats the same numbers on every run, so the 4-sigma limits below cannot fail
   // now and then by chance.
   TRandom3 rng(1);
   for (int i = 0; i < 4000; ++i) {
      // Values are drawn with mean 0.6 and width 3 around the true value 0; the error 2 scales
      // them to 0.3 and 1.5.
      study.add("a", rng.Gaus(0.3 * 2, 1.5 * 2), 2); // pulls N(0.3, 1.5)
      study.add("b", 10 + rng.Gaus(0, 0.5), 0.5);    // pulls N(0, 1)
   }
   EXPECT_NEAR(study.mean("a"), 0.3, 4 * study.meanError("a"));
   EXPECT_NEAR(study.width("a"), 1.5, 4 * study.widthError("a"));
   EXPECT_NEAR(study.meanError("a"), 1.5 / std::sqrt(4000.0), 0.002);
   // About 0.0168 here, against 0.0237 for the mean's error, so the 0.002 tolerance tells the two
   // formulas apart.
   EXPECT_NEAR(study.widthError("a"), 1.5 / std::sqrt(2 * 3999.0), 0.002);
   EXPECT_NEAR(study.mean("b"), 0, 4 * study.meanError("b"));
   EXPECT_NEAR(study.width("b"), 1, 4 * study.widthError("b"));
   ASSERT_EQ(study.parameters().size(), 2u);
   EXPECT_EQ(study.parameters()[0], "a");
}

TEST(PullStudy, TakesTheFloatedParametersOfAFitResult)
{
   RooRealVar x("x", "x", -10, 10), mean("mean", "#mu", 1.0, -5, 5), sigma("sigma", "sigma", 2.0, 0.1, 10);
   RooGaussian gauss("gauss", "gauss", x, mean, sigma);
   LormPullStudy study;
   // This has to come before the fit, which overwrites mean and sigma in place; afterwards the
   // fitted values would pass for the true ones.
   study.setTrue(RooArgList(mean, sigma));
   std::unique_ptr<RooDataSet> data(gauss.generate(RooArgSet(x), 500));
   // Without Save() fitTo returns a null pointer, and addFit below would dereference it.
   std::unique_ptr<RooFitResult> result(gauss.fitTo(*data, RooFit::Save(), RooFit::PrintLevel(-1)));
   // Two, for mean and sigma: x is the observable, not a floated parameter.
   EXPECT_EQ(study.addFit(*result), 2);
   EXPECT_EQ(study.title("mean"), "#mu"); // the titles come with the true values
   ASSERT_EQ(study.entries("mean"), 1);
   EXPECT_NEAR(study.pullValues("mean")[0], (mean.getVal() - 1.0) / mean.getError(), 1e-12);
   EXPECT_NEAR(study.pullValues("sigma")[0], (sigma.getVal() - 2.0) / sigma.getError(), 1e-12);
}

TEST(PullStudy, WritesTheTableAndThePlot)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   LormPullStudy study;
   study.setTrue("rhoKst", 0.5);
   study.add("rhoKst", 0.75, 0.25); // pulls exactly 1 and -1
   study.add("rhoKst", 0.25, 0.25);
   // A failed fit adds no pull, so the mean and width below still come from two entries, but the
   // table reports it.
   study.addFailed();
   const std::string table = study.table().Data();
   EXPECT_NE(table.find("rhoKst"), std::string::npos);
   // Mean 0 with error sqrt(2)/sqrt(2), width sqrt(2) with error sqrt(2)/sqrt(2).
   EXPECT_NE(table.find("0.000 +-  1.000    1.414 +-  1.000"), std::string::npos) << table;
   EXPECT_NE(table.find("1 toy fit(s) failed"), std::string::npos);
   ASSERT_TRUE(study.writeTable((dir + "/pulls.txt").c_str()));
   EXPECT_EQ(readText(dir + "/pulls.txt"), table);
   EXPECT_EQ(study.title("rhoKst"), "rhoKst"); // the code name until a title is given
   study.setTitle("rhoKst", "#rho(K*(892))");
   EXPECT_EQ(study.title("rhoKst"), "#rho(K*(892))");
   EXPECT_TRUE(study.drawPulls((dir + "/pulls.png").c_str()));
   expectFigure(dir + "/pulls.png", 5000); // one panel

   LormPullStudy empty;
   // The capture has to start before the two failing calls, since their messages go to standard
   // output.
   testing::internal::CaptureStdout();
   EXPECT_FALSE(empty.drawPulls((dir + "/none.png").c_str()));
   EXPECT_FALSE(empty.writeTable("/nonexistent-dir/pulls.txt"));
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_NE(out.find("no pulls to draw"), std::string::npos);
   EXPECT_NE(out.find("cannot open /nonexistent-dir/pulls.txt for writing"), std::string::npos);
}

// The plot shows what the table prints: the Gaussian drawn has the table's mean and width,
// the numbers on the plot are the table's, and both name the estimator.
TEST(PullStudy, PlotAndTableShowTheSameEstimator)
{
   const ScratchDir scratch;
   LormPullStudy study;
   study.setTrue("a", 0.0);
   TRandom3 rng(5);
   // With true value 0 and error 1 each value is its own pull. Ten of the 200 are set to 6, which
   // lifts the sample mean to about 0.95 * 0.1 + 0.05 * 6 = 0.4, while a fitted Gaussian would
   // stay nearer the core.
   for (int i = 0; i < 200; ++i)
      study.add("a", i % 20 == 0 ? 6 : rng.Gaus(0.1, 1), 1); // tails pull a fit and the sample apart
   const std::string table = study.table().Data();
   // Position 0 means the table opens with this line.
   EXPECT_EQ(table.find("# pull mean and width: sample mean and standard deviation"), 0u) << table;
   EXPECT_NE(table.find(TString::Format("%8.3f +- %6.3f %8.3f +- %6.3f", study.mean("a"), study.meanError("a"),
                                        study.width("a"), study.widthError("a"))
                           .Data()),
             std::string::npos)
      << table;
   // A .root file keeps the canvas as objects, so the curve's parameters and the labels can be
   // read back, which an image would not allow.
   ASSERT_TRUE(study.drawPulls((scratch.path + "/pulls.root").c_str()));
   const std::unique_ptr<TCanvas> canvas = readCanvas(scratch.path + "/pulls.root");
   ASSERT_NE(canvas, nullptr);
   const TF1 *sample = nullptr;
   for (TF1 *f : drawnIn<TF1>(*canvas))
      if (std::string(f->GetName()) == "sample_a")
         sample = f;
   ASSERT_NE(sample, nullptr);
   // Parameters 1 and 2 are the Gaussian's mean and sigma; parameter 0 is its height.
   EXPECT_DOUBLE_EQ(sample->GetParameter(1), study.mean("a"));
   EXPECT_DOUBLE_EQ(sample->GetParameter(2), study.width("a"));
   // The labels are joined so that the checks do not depend on which one holds which text.
   std::string text;
   for (TLatex *l : drawnIn<TLatex>(*canvas))
      text += std::string(l->GetTitle()) + "\n";
   using LormPlotStyle::valueWithError;
   EXPECT_NE(text.find(("#mu = " + valueWithError(study.mean("a"), study.meanError("a"))).Data()), std::string::npos)
      << text;
   EXPECT_NE(text.find(("#sigma = " + valueWithError(study.width("a"), study.widthError("a"))).Data()),
             std::string::npos)
      << text;
   EXPECT_NE(text.find("#mu, #sigma: sample mean, s.d."), std::string::npos) << text;
}

} // namespace
