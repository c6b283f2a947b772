// Plot helpers: masses, model normalisation, pulls, the Dalitz boundary, round binning,
// the mass projections split into components (what a reader sees: the sums, the ranges,
// the axis titles), and the PNG and PDF files of every plot kind.
#include <cmath>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "RooArgList.h"
#include "RooArgSet.h"
#include "RooDataSet.h"
#include "RooGenericPdf.h"
#include "RooRealVar.h"
#include "TAxis.h"
#include "TF1.h"
#include "TGraph.h"
#include "TH1D.h"
#include "TH1F.h"
#include "TH2D.h"
#include "TH2Poly.h"
#include "TLatex.h"
#include "TLegend.h"
#include "TLegendEntry.h"
#include "TList.h"

#include "LormBackground.h"
#include "LormFitAnalysis.h"
#include "LormPWAPdf.h"
#include "LormPWAPoint.h"
#include "LormKinematics.h"
#include "LormPhaseSpace.h"
#include "LormPlots.h"
#include "LormPullStudy.h"
#include "LormPlotsStyle.h"
#include "LormToyMC.h"
#include "FigureChecks.h"
#include "ToolsTestSupport.h"

using namespace tools_test;

namespace {

TEST(Kinematics, InvariantMassOfTwoFourMomenta)
{
   const double a[4] = {1, 0, 0, 0.5}, b[4] = {1, 0, 0, -0.5};
   EXPECT_DOUBLE_EQ(LormKinematics::invariantMassSq(a, b), 4.0);
   EXPECT_DOUBLE_EQ(LormKinematics::invariantMass(a, b), 2.0);
   EXPECT_DOUBLE_EQ(LormKinematics::massSq(a), 0.75);
   const double c[4] = {0.1, 1, 0, 0}; // spacelike sum: negative root of the magnitude
   EXPECT_NEAR(LormKinematics::invariantMassSq(c, c), 0.04 - 4, 1e-15);
   EXPECT_NEAR(LormKinematics::invariantMass(c, c), -std::sqrt(3.96), 1e-15);
   EXPECT_EQ(LormKinematics::mass(c), 0); // a rest mass is never the root of a negative square
}

TEST(Kinematics, DecayMassesOfAPhaseSpaceEvent)
{
   LormPhaseSpace phsp(3);
   ASSERT_TRUE(phsp.setMasses(1.9, 0.5, 0.14, 0.55));
   double p[3][4], masses[4];
   phsp.next(p[0], p[1], p[2]);
   LormKinematics::decayMasses(p[0], p[1], p[2], masses);
   const double expected[4] = {1.9, 0.5, 0.14, 0.55};
   for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(masses[k], expected[k], 1e-12) << k;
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

   // Weighted data (sideband-subtracted: some weights negative) spread by their sum of
   // squared weights; a bin without data keeps the model's Poisson variance.
   TH1D weighted("w", "", 4, 0, 4);
   weighted.SetDirectory(nullptr);
   weighted.Sumw2();
   for (const auto &[x, w] : std::vector<std::pair<double, double>>{{0.5, 2}, {0.5, 2}, {0.5, 2}, {2.5, -1}})
      weighted.Fill(x, w);
   std::unique_ptr<TH1D> wpull(LormPlots::pulls(weighted, model));
   EXPECT_NEAR(wpull->GetBinContent(1), (6 - 4) / std::sqrt(12.0 + 1), 1e-14);
   EXPECT_NEAR(wpull->GetBinContent(3), (-1 - 9) / std::sqrt(1.0), 1e-14);
   EXPECT_NEAR(wpull->GetBinContent(4), (0 - 4) / std::sqrt(4.0), 1e-14);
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

TEST(Plots, ParticleNamesInTLatex)
{
   const struct {
      const char *plain, *latex;
   } cases[] = {{"K*(892)+", "K*(892)^{+}"},
                {"a0(980)+", "a_{0}(980)^{+}"},
                {"a2(1320)+", "a_{2}(1320)^{+}"},
                {"K0*(1430)0", "K_{0}*(1430)^{0}"},
                {"K*0", "K*^{0}"},
                {"f0(980)", "f_{0}(980)"},
                {"rho(770)0", "#rho(770)^{0}"},
                {"pi+ eta", "#pi^{+} #eta"},
                {"m(K*(892))", "m(K*(892))"},
                {"#rho(a_{2}(1320))", "#rho(a_{2}(1320))"}, // TLatex already
                {"K*(892)^{+}", "K*(892)^{+}"},
                {"non-resonant", "non-resonant"}, // words stay words
                {"K-short pion phase", "K-short pion phase"},
                {"phiKst", "phiKst"},
                {"", ""}};
   for (const auto &c : cases)
      EXPECT_EQ(LormPlots::latexName(c.plain), c.latex) << c.plain;
}

double polygonArea(const TGraph &g)
{
   double area = 0;
   for (int i = 0; i + 1 < g.GetN(); ++i)
      area += g.GetX()[i] * g.GetY()[i + 1] - g.GetX()[i + 1] * g.GetY()[i];
   return std::abs(area) / 2;
}

// The pull map on rectangles that cover the whole plane: its bins are the parts of the
// rectangles inside the kinematic boundary, each with its rectangle's pull, and nothing
// outside the boundary belongs to a bin.
TEST(Plots, PullMapBinsLieInsideTheKinematicBoundary)
{
   const double xlo = (kM1 + kM2) * (kM1 + kM2), xhi = (kM - kM3) * (kM - kM3);
   const double ylo = (kM2 + kM3) * (kM2 + kM3), yhi = (kM - kM1) * (kM - kM1);
   std::vector<double> bins, counts, expected;
   const int n = 6;
   for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
         const double x1 = xlo + (xhi - xlo) * i / n, y1 = ylo + (yhi - ylo) * j / n;
         bins.insert(bins.end(), {x1, y1, x1 + (xhi - xlo) / n, y1 + (yhi - ylo) / n});
         counts.push_back(100 + i + 10 * j);
         expected.push_back(100);
      }
   LormGoodnessOfFit gof;
   gof.setBinned(bins, counts, expected, 0);
   gof.setMasses(kM, kM1, kM2, kM3);
   std::unique_ptr<TH2Poly> map(gof.pullHistogram());
   std::unique_ptr<TGraph> boundary(LormPlots::dalitzBoundary(kM, kM1, kM2, kM3));
   double area = 0;
   for (TObject *o : *map->GetBins())
      area += polygonArea(*static_cast<const TGraph *>(static_cast<TH2PolyBin *>(o)->GetPolygon()));
   EXPECT_NEAR(area, polygonArea(*boundary), 1e-9);
   EXPECT_LT(map->GetNumberOfBins(), n * n); // the corner rectangles lie outside altogether
   int outside = 0;
   for (int i = 0; i < 60; ++i)
      for (int j = 0; j < 60; ++j) {
         const double x = xlo + (xhi - xlo) * (i + 0.5) / 60, y = ylo + (yhi - ylo) * (j + 0.5) / 60;
         const int bin = map->FindBin(x, y);
         if (!boundary->IsInside(x, y)) {
            ++outside;
            EXPECT_LT(bin, 0) << x << " " << y;
         } else if (bin > 0) {
            const int b = LormGoodnessOfFit::findBin(bins, x, y);
            EXPECT_DOUBLE_EQ(map->GetBinContent(bin), gof.pull(b));
         }
      }
   EXPECT_GT(outside, 500);

   // A rectangle the region does not reach has no inside part.
   EXPECT_EQ(LormPlots::clipRectangle(*boundary, xlo - 2, ylo - 2, xlo - 1, ylo - 1), nullptr);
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

TEST(PlotStyle, BinWidthsAreRoundAndStayInsideTheRange)
{
   struct Case {
      double lo, hi;
      int target;
      double width;
   } cases[] = {{0.637, 1.322, 35, 0.02}, {0.0, 1.0, 25, 0.05}, {1.0455, 1.730, 30, 0.02},
                {0.4, 1.75, 40, 0.05},    {0.0, 1.0, 10, 0.1},  {-5, 5, 20, 0.5}};
   for (const Case &c : cases) {
      const LormPlotStyle::Binning b = LormPlotStyle::roundBinning(c.lo, c.hi, c.target);
      EXPECT_DOUBLE_EQ(b.width, c.width) << c.lo << " " << c.hi;
      EXPECT_DOUBLE_EQ(b.lo, c.lo);
      EXPECT_LE(b.hi, c.hi + 1e-12);
      EXPECT_GT(b.hi, c.hi - b.width); // only the last partial bin is left out
      EXPECT_NEAR(b.bins * b.width, b.hi - b.lo, 1e-12);
   }
   EXPECT_EQ(LormPlotStyle::eventsPer(0.02, "GeV"), "Events / 0.02 GeV");
   EXPECT_EQ(LormPlotStyle::eventsPer(0.05, ""), "Events / 0.05");
   EXPECT_EQ(LormPlotStyle::valueWithError(0.61364, 0.0234), "0.614 #pm 0.023");
   EXPECT_EQ(LormPlotStyle::valueWithError(12.3456, 1.5), "12.3 #pm 1.5");
   EXPECT_EQ(LormPlotStyle::twinOf("a/b.png"), "a/b.pdf");
   EXPECT_EQ(LormPlotStyle::twinOf("b.root"), "");
}

// Every pull panel of a figure in the one style: grey bars drawn as a histogram, y title
// "pull", a symmetric range of at least +-4.
void expectPullPanels(TCanvas &canvas, size_t panels)
{
   size_t found = 0;
   for (TH1 *h : drawnIn<TH1>(canvas)) {
      if (std::string(h->GetYaxis()->GetTitle()) != "pull")
         continue;
      ++found;
      EXPECT_EQ(h->GetFillColor(), kGray + 1) << h->GetName();
      EXPECT_EQ(h->GetLineColor(), kGray + 2) << h->GetName();
      EXPECT_GE(h->GetMaximum(), 4) << h->GetName();
      EXPECT_DOUBLE_EQ(h->GetMinimum(), -h->GetMaximum()) << h->GetName();
   }
   EXPECT_EQ(found, panels);
}

// An amplitude model in the tools' final state: K*(892) in the K-short pi+ pair, a2(1320)
// in pi+ eta and a constant term, normalised over a small weighted phase-space sample.
struct SmallModel {
   std::string phsp;
   std::vector<std::unique_ptr<RooRealVar>> vars;
   RooArgList obs;
   RooRealVar spin0{"spin0", "", 0}, spin1{"spin1", "", 1}, spin2{"spin2", "", 2};
   RooRealVar pair12{"pair12", "", 12}, pair23{"pair23", "", 23}, r1{"r1", "", 3}, r2{"r2", "", 5};
   RooRealVar typeConst{"typeConst", "", 0}, typeRBW{"typeRBW", "", 1};
   RooRealVar mKst{"mKst", "", 0.89167}, wKst{"wKst", "", 0.0514}, rhoKst{"rhoKst", "", 0.33, 0, 10};
   RooRealVar phiKst{"phiKst", "", 1.2}, ma2{"ma2", "", 1.3182}, wa2{"wa2", "", 0.107};
   RooRealVar rhoa2{"rhoa2", "", 0.9, 0, 10}, phia2{"phia2", "", -0.8}, mNR{"mNR", "", 1}, wNR{"wNR", "", 0.1};
   RooRealVar rhoNR{"rhoNR", "", 1, 0, 10}, phiNR{"phiNR", "", 2.4};
   std::unique_ptr<LormPWAPoint> point;
   std::unique_ptr<LormPWAPdf> pdf;

   explicit SmallModel(const std::string &dir) : phsp(dir + "/phsp.dat")
   {
      LormPhaseSpace(21).writeWeighted(phsp.c_str(), 20000);
      for (int k = 1; k <= 3; ++k)
         for (int c = 1; c <= 4; ++c) {
            const std::string name = "p" + std::to_string(k) + std::to_string(c);
            vars.emplace_back(new RooRealVar(name.c_str(), name.c_str(), -2, 2));
            obs.add(*vars.back());
         }
      point.reset(new LormPWAPoint(phsp.c_str()));
      auto &v = vars;
      pdf.reset(new LormPWAPdf("small", "", *v[0], *v[1], *v[2], *v[3], *v[4], *v[5], *v[6], *v[7], *v[8], *v[9],
                               *v[10], *v[11], point.get()));
      pdf->addResonance("Kst", "K*(892)+", spin1, mKst, wKst, rhoKst, phiKst, pair12, r1, r2, typeRBW);
      pdf->addResonance("a2", "a2(1320)+", spin2, ma2, wa2, rhoa2, phia2, pair23, r1, r2, typeRBW);
      pdf->addResonance("NR", "non-resonant", spin0, mNR, wNR, rhoNR, phiNR, pair12, r1, r2, typeConst);
   }
   void addAll(LormMassProjections &p)
   {
      p.addComponent("K*(892)+", rhoKst);
      p.addComponent("a2(1320)+", rhoa2);
      p.addComponent("non-resonant", rhoNR);
   }
   // The projections of every resonance, filled from data (null on failure).
   std::unique_ptr<LormMassProjections> projections(const RooDataSet &data)
   {
      auto proj = std::make_unique<LormMassProjections>(*pdf, phsp.c_str());
      addAll(*proj);
      testing::internal::CaptureStdout();
      const bool filled = proj->fill(data);
      testing::internal::GetCapturedStdout();
      return filled ? std::move(proj) : nullptr;
   }
   std::unique_ptr<RooDataSet> toyData(const std::string &file, int n)
   {
      LormToyMC toy(*pdf, 5);
      toy.setVerbose(kFALSE);
      toy.generate(n, file.c_str());
      return std::unique_ptr<RooDataSet>(RooDataSet::read(file.c_str(), obs, "Q"));
   }
};

TEST(MassProjections, ComponentsPlusInterferenceMakeTheTotalWithinTheKinematicRange)
{
   const ScratchDir scratch;
   SmallModel model(scratch.path);
   const std::unique_ptr<RooDataSet> data = model.toyData(scratch.path + "/toy.dat", 3000);
   const std::unique_ptr<LormMassProjections> filled = model.projections(*data);
   ASSERT_NE(filled, nullptr);
   LormMassProjections &proj = *filled;
   EXPECT_DOUBLE_EQ(model.rhoKst.getVal(), 0.33); // the magnitudes come back
   EXPECT_DOUBLE_EQ(model.rhoa2.getVal(), 0.9);
   EXPECT_DOUBLE_EQ(model.rhoNR.getVal(), 1.0);
   EXPECT_EQ(proj.background(0), nullptr); // no background in this model

   const double limits[3][2] = {{kM1 + kM2, kM - kM3}, {kM2 + kM3, kM - kM1}, {kM1 + kM3, kM - kM2}};
   for (int pair = 0; pair < LormMassProjections::kPairs; ++pair) {
      EXPECT_NEAR(proj.lowerLimit(pair), limits[pair][0], 1e-9);
      EXPECT_NEAR(proj.upperLimit(pair), limits[pair][1], 1e-9);
      const TH1D *total = proj.total(pair), *interference = proj.interference(pair);
      std::vector<const TH1D *> all = {proj.data(pair), total, interference, proj.pull(pair)};
      for (int k = 0; k < proj.components(); ++k)
         all.push_back(proj.component(pair, k));
      for (const TH1D *h : all) {
         ASSERT_NE(h, nullptr);
         const TAxis &x = *h->GetXaxis();
         EXPECT_GE(x.GetXmin(), limits[pair][0] - 1e-9) << h->GetName();
         EXPECT_LE(x.GetXmax(), limits[pair][1] + 1e-9) << h->GetName();
         EXPECT_NE(std::string(x.GetTitle()).find("[GeV]"), std::string::npos) << h->GetName();
         const std::string y = h->GetYaxis()->GetTitle();
         EXPECT_TRUE(h == proj.pull(pair) ? y == "pull" : y.find("Events / 0.0") == 0 && y.find(" GeV") != y.npos)
            << h->GetName() << ": " << y;
      }
      // The reader's sum: resonances alone plus interference give the total, bin by bin.
      double interferenceSize = 0;
      for (int i = 0; i <= total->GetNbinsX() + 1; ++i) {
         double sum = interference->GetBinContent(i);
         for (int k = 0; k < proj.components(); ++k) {
            EXPECT_GE(proj.component(pair, k)->GetBinContent(i), 0);
            sum += proj.component(pair, k)->GetBinContent(i);
         }
         EXPECT_NEAR(sum, total->GetBinContent(i), 1e-9 * (1 + total->GetMaximum()));
         interferenceSize += std::abs(interference->GetBinContent(i));
      }
      EXPECT_GT(interferenceSize, 0.01 * total->Integral()); // the phases make it visible
      EXPECT_NEAR(total->Integral(0, total->GetNbinsX() + 1), data->numEntries(), 1e-6);
      // Data from the model itself: chi2 of the order of the bins.
      EXPECT_GT(proj.ndf(pair), 25);
      EXPECT_LT(proj.chiSquare(pair), proj.ndf(pair) + 5 * std::sqrt(2.0 * proj.ndf(pair))) << pair;
   }

   // A component is the model with the other couplings at zero: the K*(892) alone has the
   // shape of a model whose other magnitudes are zero.
   LormMassProjections alone(*model.pdf, model.phsp.c_str());
   alone.addComponent("K*(892)+", model.rhoKst);
   model.rhoa2.setVal(0);
   model.rhoNR.setVal(0);
   ASSERT_TRUE(alone.fill(*data));
   const TH1D &kst = *proj.component(0, 0), &kstModel = *alone.total(0);
   for (int i = 1; i <= kst.GetNbinsX(); ++i)
      EXPECT_NEAR(kst.GetBinContent(i) / kst.Integral(), kstModel.GetBinContent(i) / kstModel.Integral(), 1e-12);
   model.rhoa2.setVal(0.9);
   model.rhoNR.setVal(1);

   for (const char *name : {"/proj.png", "/proj_log.png"}) {
      proj.setLogScale(std::string(name) == "/proj_log.png");
      EXPECT_TRUE(proj.draw((scratch.path + name).c_str()));
      expectFigure(scratch.path + name);
   }

   // What the figure holds, read back from its canvas: legend names in TLatex; on the
   // logarithmic axis the magnitude of the interference, named so, since a negative bin
   // would drop out of the frame; the pull panels in the one pull style.
   for (const bool log : {false, true}) {
      proj.setLogScale(log);
      const std::string file = scratch.path + (log ? "/proj_log.root" : "/proj.root");
      ASSERT_TRUE(proj.draw(file.c_str()));
      const std::unique_ptr<TCanvas> canvas = readCanvas(file);
      ASSERT_NE(canvas, nullptr);
      // No object twice in a pad: the canvas read back would delete it twice.
      const std::vector<TObject *> objects = drawnIn<TObject>(*canvas);
      EXPECT_EQ(std::set<TObject *>(objects.begin(), objects.end()).size(), objects.size());
      const std::vector<TLegend *> legends = drawnIn<TLegend>(*canvas);
      ASSERT_EQ(legends.size(), 3u);
      std::vector<std::string> labels;
      const TH1 *interferenceDrawn = nullptr;
      for (TObject *o : *legends[0]->GetListOfPrimitives()) {
         const auto *entry = static_cast<TLegendEntry *>(o);
         labels.push_back(entry->GetLabel());
         if (labels.back().find("interference") != std::string::npos)
            interferenceDrawn = dynamic_cast<const TH1 *>(entry->GetObject());
      }
      const std::vector<std::string> expected = {"data",         "K*(892)^{+}",
                                                 "a_{2}(1320)^{+}", "non-resonant",
                                                 log ? "|interference|" : "interference", "total"};
      EXPECT_EQ(labels, expected);
      ASSERT_NE(interferenceDrawn, nullptr);
      const TH1D &signedInterference = *proj.interference(0);
      bool negative = false;
      for (int i = 1; i <= signedInterference.GetNbinsX(); ++i) {
         const double v = signedInterference.GetBinContent(i);
         negative = negative || v < 0;
         EXPECT_DOUBLE_EQ(interferenceDrawn->GetBinContent(i), log ? std::abs(v) : v) << i;
      }
      EXPECT_TRUE(negative); // the case the logarithmic axis must handle occurs
      expectPullPanels(*canvas, 3);
   }
}

// With a background in the PDF: the background is a histogram of its own holding 1 - f_s of
// the total, the resonances, their interference and the background make the total, and the
// figure draws it under the signal and names it.
TEST(MassProjections, BackgroundIsAComponentOfItsOwnUnderTheSignal)
{
   const ScratchDir scratch;
   SmallModel model(scratch.path);
   RooRealVar c00("c00", "", 2), c10("c10", "", -1), c01("c01", "", 0), purity("purity", "", 0.7, 0, 1);
   ASSERT_TRUE(model.pdf->setBackground(LormBackground("falling", RooArgList(c00, c10, c01), 1), purity));
   const std::unique_ptr<RooDataSet> data = model.toyData(scratch.path + "/toy.dat", 3000);
   const std::unique_ptr<LormMassProjections> filled = model.projections(*data);
   ASSERT_NE(filled, nullptr);
   LormMassProjections &proj = *filled;
   for (int pair = 0; pair < LormMassProjections::kPairs; ++pair) {
      const TH1D *total = proj.total(pair), *background = proj.background(pair);
      ASSERT_NE(background, nullptr);
      const int last = total->GetNbinsX() + 1;
      EXPECT_NEAR(background->Integral(0, last) / total->Integral(0, last), 0.3, 1e-9);
      for (int i = 0; i <= last; ++i) {
         double sum = proj.interference(pair)->GetBinContent(i) + background->GetBinContent(i);
         for (int k = 0; k < proj.components(); ++k)
            sum += proj.component(pair, k)->GetBinContent(i);
         EXPECT_NEAR(sum, total->GetBinContent(i), 1e-9 * total->GetMaximum());
      }
      // Falling with m^2(K_S pi): more background at low m(K_S pi) than at high.
      if (pair == 0) {
         EXPECT_GT(background->GetBinContent(3), background->GetBinContent(background->GetNbinsX() - 2));
      }
      EXPECT_LT(proj.chiSquare(pair), proj.ndf(pair) + 5 * std::sqrt(2.0 * proj.ndf(pair))) << pair;
   }
   const std::string file = scratch.path + "/proj.root";
   ASSERT_TRUE(proj.draw(file.c_str()));
   const std::unique_ptr<TCanvas> canvas = readCanvas(file);
   ASSERT_NE(canvas, nullptr);
   const std::vector<TLegend *> legends = drawnIn<TLegend>(*canvas);
   ASSERT_EQ(legends.size(), 3u);
   std::vector<std::string> labels;
   for (TObject *o : *legends[0]->GetListOfPrimitives())
      labels.emplace_back(static_cast<TLegendEntry *>(o)->GetLabel());
   const std::vector<std::string> expected = {"data",         "background",   "K*(892)^{+}", "a_{2}(1320)^{+}",
                                              "non-resonant", "interference", "total"};
   EXPECT_EQ(labels, expected);
}

TEST(MassProjections, RefuseWhatWouldDrawAWrongSplit)
{
   const ScratchDir scratch;
   SmallModel model(scratch.path);
   DalitzData sample(100), other(10, "q");
   LormMassProjections none(*model.pdf, model.phsp.c_str()), partial(*model.pdf, model.phsp.c_str());
   LormMassProjections missing(*model.pdf, (scratch.path + "/missing.dat").c_str());
   LormMassProjections full(*model.pdf, model.phsp.c_str());
   partial.addComponent("K*(892)+", model.rhoKst);
   partial.addComponent("a2(1320)+", model.rhoa2);
   model.addAll(missing);
   model.addAll(full);
   testing::internal::CaptureStdout();
   EXPECT_FALSE(none.fill(*sample.data));
   EXPECT_FALSE(partial.fill(*sample.data));
   EXPECT_FALSE(missing.fill(*sample.data));
   EXPECT_FALSE(full.fill(*other.data));
   EXPECT_FALSE(full.draw((scratch.path + "/never.png").c_str()));
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_NE(out.find("no components"), std::string::npos) << out;
   EXPECT_NE(out.find("the components leave out a registered resonance"), std::string::npos) << out;
   EXPECT_NE(out.find("cannot open the phase-space sample " + scratch.path + "/missing.dat"), std::string::npos);
   EXPECT_NE(out.find("the data have no variable p11"), std::string::npos);
   EXPECT_NE(out.find("nothing to draw; fill() first"), std::string::npos);
   EXPECT_EQ(fileSize(scratch.path + "/never.png"), -1);
   EXPECT_DOUBLE_EQ(model.rhoNR.getVal(), 1.0); // refused, and the model as it was

   // Other variable names work when they are given.
   full.setObservables(other.list);
   EXPECT_TRUE(full.fill(*other.data));
}

TEST(Plots, DalitzPlotAndFitProjectionsWritePictures)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   DalitzData sample(2000);
   EXPECT_TRUE(LormPlots::dalitzPlot(*sample.data, (dir + "/dalitz.png").c_str()));
   expectFigure(dir + "/dalitz.png");

   RooRealVar x("x", "x", 0, 1), y("y", "y", 0, 1);
   RooGenericPdf pdf("pdf", "pdf", "x*x + 0.5*y", RooArgList(x, y));
   std::unique_ptr<RooDataSet> data(pdf.generate(RooArgSet(x, y), 2000));
   EXPECT_TRUE(LormPlots::fitProjections(pdf, *data, x, y, (dir + "/fit.png").c_str()));
   expectFigure(dir + "/fit.png");

   // The canvases: the Dalitz plot's colour scale titled with the bin area as one TLatex
   // group (a rotated PNG title misplaces a superscript after words with spaces); the
   // angular projections' pull panels in the Dalitz figures' style, with their pulls
   // (n - nu) / sqrt(nu) against the fitted curve's bin average.
   ASSERT_TRUE(LormPlots::dalitzPlot(*sample.data, (dir + "/dalitz.root").c_str()));
   const std::unique_ptr<TCanvas> dalitz = readCanvas(dir + "/dalitz.root");
   ASSERT_NE(dalitz, nullptr);
   const std::vector<TH2D *> planes = drawnIn<TH2D>(*dalitz);
   ASSERT_EQ(planes.size(), 1u);
   const TH2D &plane = *planes[0];
   const double area = plane.GetXaxis()->GetBinWidth(1) * plane.GetYaxis()->GetBinWidth(1);
   EXPECT_EQ(std::string(plane.GetZaxis()->GetTitle()), TString::Format("Events / #kern[0]{%g GeV^{4}}", area).Data());
   ASSERT_TRUE(LormPlots::fitProjections(pdf, *data, x, y, (dir + "/fit.root").c_str()));
   const std::unique_ptr<TCanvas> fit = readCanvas(dir + "/fit.root");
   ASSERT_NE(fit, nullptr);
   expectPullPanels(*fit, 2);
   double chi2 = 0;
   for (TH1 *h : drawnIn<TH1>(*fit))
      if (std::string(h->GetYaxis()->GetTitle()) == "pull")
         chi2 += LormPlots::chiSquare(*h);
   EXPECT_GT(chi2, 10); // 2 x 25 bins of a model that describes the data
   EXPECT_LT(chi2, 100);

   RooDataSet empty("empty", "empty", RooArgSet(sample.list));
   testing::internal::CaptureStdout();
   EXPECT_FALSE(LormPlots::dalitzPlot(empty, (dir + "/none.png").c_str()));
   EXPECT_FALSE(LormPlots::dalitzPlot(*sample.data, "/nonexistent-dir/dalitz.png"));
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_NE(out.find("the data are empty"), std::string::npos);
   EXPECT_NE(out.find("could not write /nonexistent-dir/dalitz.png"), std::string::npos) << out;
}

} // namespace
