// Plot helpers: masses, model normalisation, pulls, the Dalitz boundary, and the PNG
// files of the three plot kinds on synthetic inputs.
#include <cmath>
#include <memory>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "RooArgList.h"
#include "RooArgSet.h"
#include "RooDataSet.h"
#include "RooGenericPdf.h"
#include "RooRealVar.h"
#include "TFile.h"
#include "TGraph.h"
#include "TH1D.h"
#include "TH1F.h"

#include "LormPhaseSpace.h"
#include "LormPlots.h"
#include "ToolsTestSupport.h"

using namespace tools_test;

namespace {

long fileSize(const std::string &f)
{
   struct stat st;
   return stat(f.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(Plots, InvariantMassOfTwoFourMomenta)
{
   const double a[4] = {1, 0, 0, 0.5}, b[4] = {1, 0, 0, -0.5};
   EXPECT_DOUBLE_EQ(LormPlots::invariantMassSq(a, b), 4.0);
   EXPECT_DOUBLE_EQ(LormPlots::invariantMass(a, b), 2.0);
   const double c[4] = {0.1, 1, 0, 0}; // spacelike sum: negative root of the magnitude
   EXPECT_NEAR(LormPlots::invariantMassSq(c, c), 0.04 - 4, 1e-15);
   EXPECT_NEAR(LormPlots::invariantMass(c, c), -std::sqrt(3.96), 1e-15);
}

TEST(Plots, ModelIsScaledToTheDataIncludingOverflow)
{
   TH1D model("model", "", 3, 0, 3), data("data", "", 3, 0, 3);
   model.SetDirectory(nullptr);
   data.SetDirectory(nullptr);
   const double content[5] = {0, 1, 2, 3, 4}; // last one is the overflow
   for (int i = 0; i < 5; ++i) {
      model.SetBinContent(i, content[i]);
      model.SetBinError(i, 0.5);
   }
   for (int i = 1; i <= 3; ++i)
      data.SetBinContent(i, 5); // 15 events
   data.SetBinContent(4, 5);    // and 5 in the overflow: 20 in all
   std::unique_ptr<TH1D> scaled(LormPlots::normalisedModel(model, data));
   for (int i = 1; i <= 4; ++i) {
      EXPECT_DOUBLE_EQ(scaled->GetBinContent(i), 2 * content[i]);
      EXPECT_DOUBLE_EQ(scaled->GetBinError(i), 1.0);
   }
   EXPECT_DOUBLE_EQ(model.GetBinContent(2), 2.0); // the input stays as it was
}

TEST(Plots, PullsUseTheExpectedSpreadAndTheModelError)
{
   TH1D model("m", "", 4, 0, 4), data("d", "", 4, 0, 4);
   model.SetDirectory(nullptr);
   data.SetDirectory(nullptr);
   const double d[4] = {5, 0, 10, 3}, m[4] = {4, 0, 9, 4}, e[4] = {1, 0, 0, 0};
   for (int i = 0; i < 4; ++i) {
      data.SetBinContent(i + 1, d[i]);
      model.SetBinContent(i + 1, m[i]);
      model.SetBinError(i + 1, e[i]);
   }
   std::unique_ptr<TH1D> pull(LormPlots::pulls(data, model));
   EXPECT_NEAR(pull->GetBinContent(1), 1 / std::sqrt(5.0), 1e-14);
   EXPECT_EQ(pull->GetBinContent(2), 0); // nothing expected, nothing seen
   EXPECT_NEAR(pull->GetBinContent(3), 1 / 3.0, 1e-14);
   EXPECT_NEAR(pull->GetBinContent(4), -0.5, 1e-14);
   EXPECT_NEAR(LormPlots::chiSquare(*pull), 0.2 + 1 / 9.0 + 0.25, 1e-14);
}

TEST(Plots, DalitzBoundaryEnclosesThePhaseSpace)
{
   std::unique_ptr<TGraph> g(LormPlots::dalitzBoundary(kM, kM1, kM2, kM3, 400));
   double ymin = 1e9, ymax = -1e9, xmin = 1e9, xmax = -1e9;
   for (int i = 0; i < g->GetN(); ++i) {
      xmin = std::min(xmin, g->GetX()[i]);
      xmax = std::max(xmax, g->GetX()[i]);
      ymin = std::min(ymin, g->GetY()[i]);
      ymax = std::max(ymax, g->GetY()[i]);
   }
   EXPECT_NEAR(xmin, (kM1 + kM2) * (kM1 + kM2), 1e-12);
   EXPECT_NEAR(xmax, (kM - kM3) * (kM - kM3), 1e-12);
   EXPECT_NEAR(ymin, (kM2 + kM3) * (kM2 + kM3), 2e-3);
   EXPECT_NEAR(ymax, (kM - kM1) * (kM - kM1), 2e-3);
   LormPhaseSpace phsp(4);
   double p[3][4];
   int inside = 0;
   for (int i = 0; i < 2000; ++i) {
      phsp.next(p[0], p[1], p[2]);
      inside += g->IsInside(massSq(p[0], p[1]), massSq(p[1], p[2]));
   }
   EXPECT_GE(inside, 1990); // only the polygon's chords can miss events at the very edge
}

// Twelve observables and a phase-space data set.
struct DalitzData {
   std::vector<std::unique_ptr<RooRealVar>> vars;
   RooArgList list;
   std::unique_ptr<RooDataSet> data;
   explicit DalitzData(int n, const char *prefix = "p")
   {
      for (int k = 1; k <= 3; ++k)
         for (int c = 1; c <= 4; ++c) {
            const std::string name = prefix + std::to_string(k) + std::to_string(c);
            vars.emplace_back(new RooRealVar(name.c_str(), name.c_str(), -2, 2));
            list.add(*vars.back());
         }
      data.reset(new RooDataSet("data", "data", RooArgSet(list)));
      LormPhaseSpace phsp(8);
      double p[3][4];
      for (int i = 0; i < n; ++i) {
         phsp.nextUnweighted(p[0], p[1], p[2]);
         for (int k = 0; k < 12; ++k)
            vars[k]->setVal(p[k / 4][k % 4]);
         data->add(RooArgSet(list));
      }
   }
};

// A projection file like the amplitude PDF writes: flat phase space as the model.
void writeProjection(const std::string &file, bool withS13 = true)
{
   TFile f(file.c_str(), "RECREATE");
   TH1F s12("s12", "s12", 30, 0.6, 1.4), s23("s23", "s23", 30, 0.6, 1.4), s13("s13", "s13", 30, 1.0, 1.75);
   LormPhaseSpace phsp(10);
   double p[3][4];
   for (int i = 0; i < 50000; ++i) {
      const double w = phsp.next(p[0], p[1], p[2]);
      s12.Fill(std::sqrt(massSq(p[0], p[1])), w * 3);
      s23.Fill(std::sqrt(massSq(p[1], p[2])), w * 3);
      s13.Fill(std::sqrt(massSq(p[0], p[2])), w * 3);
   }
   s12.Write();
   s23.Write();
   if (withS13)
      s13.Write();
   f.Close();
}

TEST(Plots, MassProjectionsOfDataMatchingTheModel)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   writeProjection(dir + "/proj.root");
   DalitzData sample(3000);
   const std::string png = dir + "/proj.png";
   const double chi2 = LormPlots::massProjections(*sample.data, (dir + "/proj.root").c_str(), png.c_str());
   // Data from the model itself: the chi-square is of the order of the 90 bins (some
   // empty at the edges contribute nothing).
   EXPECT_GT(chi2, 20);
   EXPECT_LT(chi2, 160);
   EXPECT_GT(fileSize(png), 10000);
}

TEST(Plots, MassProjectionsReportBadInput)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   writeProjection(dir + "/no13.root", false);
   DalitzData sample(50), other(10, "q");
   testing::internal::CaptureStdout();
   EXPECT_EQ(LormPlots::massProjections(*sample.data, (dir + "/missing.root").c_str(), (dir + "/a.png").c_str()), -1);
   EXPECT_EQ(LormPlots::massProjections(*sample.data, (dir + "/no13.root").c_str(), (dir + "/b.png").c_str()), -1);
   EXPECT_EQ(LormPlots::massProjections(*other.data, (dir + "/no13.root").c_str(), (dir + "/c.png").c_str()), -1);
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_NE(out.find("cannot open projection file " + dir + "/missing.root"), std::string::npos) << out;
   EXPECT_NE(out.find("has no histogram s13"), std::string::npos);
   EXPECT_NE(out.find("the data have no variable p11"), std::string::npos) << out;
   EXPECT_EQ(fileSize(dir + "/a.png"), -1);

   // Other variable names work when they are given.
   writeProjection(dir + "/proj.root");
   EXPECT_GE(LormPlots::massProjections(*other.data, (dir + "/proj.root").c_str(), (dir + "/d.png").c_str(),
                                        &other.list),
             0);
}

TEST(Plots, DalitzPlotAndFitProjectionsWritePictures)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   DalitzData sample(2000);
   EXPECT_TRUE(LormPlots::dalitzPlot(*sample.data, (dir + "/dalitz.png").c_str()));
   EXPECT_GT(fileSize(dir + "/dalitz.png"), 10000);

   RooRealVar x("x", "x", 0, 1), y("y", "y", 0, 1);
   RooGenericPdf pdf("pdf", "pdf", "x*x + 0.5*y", RooArgList(x, y));
   std::unique_ptr<RooDataSet> data(pdf.generate(RooArgSet(x, y), 2000));
   EXPECT_TRUE(LormPlots::fitProjections(pdf, *data, x, y, (dir + "/fit.png").c_str()));
   EXPECT_GT(fileSize(dir + "/fit.png"), 10000);

   RooDataSet empty("empty", "empty", RooArgSet(sample.list));
   testing::internal::CaptureStdout();
   EXPECT_FALSE(LormPlots::dalitzPlot(empty, (dir + "/none.png").c_str()));
   EXPECT_FALSE(LormPlots::dalitzPlot(*sample.data, "/nonexistent-dir/dalitz.png"));
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_NE(out.find("the data are empty"), std::string::npos);
   EXPECT_NE(out.find("could not write /nonexistent-dir/dalitz.png"), std::string::npos) << out;
}

} // namespace
