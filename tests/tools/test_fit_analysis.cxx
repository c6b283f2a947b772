// The analysis of a fit: the fraction matrix (hand-computed two-resonance case, agreement
// with fitFractions, the one pass over the sample, errors against linear propagation),
// the goodness of fit (known chi-square, the adaptive binning, the energy statistic, the
// pull map and the file), the multi-start on a model with two separated minima, the
// significance by refits, and the assignment of every result to a declared variable.
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "RooAddPdf.h"
#include "RooArgList.h"
#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooFormulaVar.h"
#include "RooGaussian.h"
#include "RooRealVar.h"
#include "TBufferFile.h"
#include "TFile.h"
#include "TMath.h"
#include "TRandom3.h"
#include "TSystem.h"

#include "LormBackground.h"
#include "LormFitAnalysis.h"
#include "FigureChecks.h"
#include "LormPairSums.h"
#include "LormPhaseSpace.h"
#include "LormPlots.h"
#include "LormPullStudy.h"
#include "LormToyMC.h"
#include "ToolsTestSupport.h"
#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

// Three resonances on a phase-space sample, with a fit-fraction sample of its own.
struct ThreeResonances : PdfSetup {
   std::string frac = dir + "frac.dat";
   Reso &kst = reso("Kst", 1, 0.8917, 0.0514, 0.7, 1.1, 12, 1);
   Reso &a2 = reso("a2", 2, 1.3182, 0.107, 1.6, -0.8, 23, 1);
   Reso &nr = reso("NR", 0, 1.0, 0.1, 1.0, 2.4, 12, 0);
   explicit ThreeResonances(int nFrac = 2000) : PdfSetup(500)
   {
      writeFitFractionFile(frac, generatePhaseSpace(nFrac, 301, true));
      pdf->setFracDat(frac.c_str());
      addFormA(*pdf, kst);
      addFormA(*pdf, a2);
      addFormA(*pdf, nr);
   }
   // Up to n events of the model, by accept-reject of weighted phase-space events.
   std::unique_ptr<RooDataSet> modelData(int n, unsigned seed)
   {
      auto data = std::make_unique<RooDataSet>("data", "data", obs.all);
      const auto scan = generatePhaseSpace(6000, seed);
      double wMax = 0;
      for (const Event &e : scan)
         wMax = std::max(wMax, e.w * calEva(e));
      TRandom3 r(seed);
      for (const Event &e : generatePhaseSpace(40 * n, seed + 1))
         if (r.Uniform() * wMax < e.w * calEva(e) && data->numEntries() < n) {
            obs.set(e);
            data->add(obs.all);
         }
      return data;
   }
   // A converged fit result holding the given variables as floated, at their values, with
   // errors as its (accurate) covariance.
   static std::unique_ptr<RooFitResult> result(const RooArgList &floated, int status = 0, int covQual = 3)
   {
      std::unique_ptr<RooFitResult> r(RooFitResult::prefitResult(floated));
      r->setStatus(status);
      r->setCovQual(covQual);
      return r;
   }
};

// A background falling with m^2(K_S pi), B = 2 - x, and the purity it enters with.
struct FallingBackground {
   RooRealVar c00{"c00", "", 2}, c10{"c10", "", -1}, c01{"c01", "", 0};
   RooRealVar purity;
   LormBackground density{"falling", RooArgList(c00, c10, c01), 1};
   explicit FallingBackground(double fs) : purity("purity", "f_s", fs, 0, 1) {}
};

// Up to n events of the PDF with its background at its purity.
std::unique_ptr<RooDataSet> mixedToy(LormPWAPdf &pdf, const RooArgSet &observables, const std::string &file, int n,
                                     unsigned seed)
{
   LormToyMC toy(pdf, seed);
   toy.setVerbose(kFALSE);
   toy.setScanEvents(5000);
   EXPECT_EQ(toy.generate(n, file.c_str()), n);
   return std::unique_ptr<RooDataSet>(LormToyMC::readData(file.c_str(), RooArgList(observables)));
}

} // namespace

TEST(FractionMatrix, TwoResonancesFollowTheHandComputedForm)
{
   // c1 = 1, c2 = 2 exp(i pi/3); I11 = 2, I22 = 1, I12 = 0.5 + 0.3i. By hand:
   // Re(c1 conj(c2) I12) = Re((1 - i sqrt3)(0.5 + 0.3i)) = 0.5 + 0.3 sqrt3, S = 7 + 0.6 sqrt3.
   const std::vector<TComplex> c = {TComplex(1, 0), TComplex(2 * std::cos(M_PI / 3), 2 * std::sin(M_PI / 3))};
   const std::vector<TComplex> I = {TComplex(2, 0), TComplex(0.5, 0.3), TComplex(0.5, -0.3), TComplex(1, 0)};
   const LormFractionMatrix m({"a", "b"}, c, I);
   const double S = 7 + 0.6 * std::sqrt(3.);
   EXPECT_NEAR(m.value(0, 0), 2 / S, 1e-14);
   EXPECT_NEAR(m.value(1, 1), 4 / S, 1e-14);
   EXPECT_NEAR(m.value(0, 1), (1 + 0.6 * std::sqrt(3.)) / S, 1e-14);
   EXPECT_EQ(m.value(1, 0), m.value(0, 1));
   EXPECT_NEAR(m.sum(), 1, 1e-14);
   EXPECT_NEAR(m.phase(1), M_PI / 3, 1e-14);
   EXPECT_NEAR(m.relativePhase(0, 1), -M_PI / 3, 1e-14);
}

TEST(FractionMatrix, PhasesAreWrappedToTheHalfOpenInterval)
{
   const struct {
      double in, out;
   } cases[] = {{0, 0}, {M_PI, M_PI}, {-M_PI, M_PI}, {1.5 * M_PI, -0.5 * M_PI}, {7, 7 - 2 * M_PI}, {-7, -7 + 2 * M_PI},
                {3 * M_PI, M_PI}};
   for (const auto &k : cases)
      EXPECT_NEAR(lormWrapPhase(k.in), k.out, 1e-12) << k.in;
}

TEST(FractionMatrix, DiagonalAgreesWithFitFractionsFromOnePassOverTheSample)
{
   ThreeResonances s;
   std::unique_ptr<RooArgSet> design;
   double mean = 0;
   captureStdout([&] {
      design.reset(s.pdf->fitFractions(RooArgList()));
      mean = s.pdf->MCIntG();
   });
   LormPairSums sums(*s.pdf);
   const LormPairSums::Result r = sums.compute();
   ASSERT_EQ(r.size(), 3);
   EXPECT_EQ(r.events, 2000);
   // One amplitude column per resonance, each pair summed once, no event-by-event pass.
   EXPECT_EQ(r.amplitudeColumns, 3);
   EXPECT_EQ(r.pairSums, 3);
   EXPECT_EQ(r.eventPasses, 0);

   std::vector<TComplex> c;
   for (const auto &comp : r.components)
      c.push_back(comp.coupling);
   const LormFractionMatrix m({"Kst", "a2", "NR"}, c, r.pairs);
   for (int i = 0; i < 3; i++) {
      auto *F = dynamic_cast<RooRealVar *>(design->find(TString("F_") + r.components[i].title));
      ASSERT_NE(F, nullptr);
      EXPECT_NEAR(m.value(i, i), F->getVal(), 1e-10) << r.components[i].title;
   }
   EXPECT_NEAR(m.sum(), 1, 1e-12);
   // The whole bilinear form is the mean model value, which checks the interference terms.
   double total = 0;
   for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
         total += (c[i] * TComplex::Conjugate(c[j]) * r.pair(i, j)).Re();
   EXPECT_NEAR(total / mean, 1, 1e-12);
   // A new phase (imaginary parts of I_ij) costs no pass; a new mass one column.
   s.a2.phi.setVal(0.7);
   s.kst.mass.setVal(0.9);
   const LormPairSums::Result r2 = sums.compute();
   EXPECT_EQ(r2.amplitudeColumns, 4);
   EXPECT_EQ(r2.eventPasses, 0);
   double mean2 = 0;
   captureStdout([&] { mean2 = s.pdf->MCIntG(); });
   double total2 = 0;
   for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
         total2 += (r2.components[i].coupling * TComplex::Conjugate(r2.components[j].coupling) * r2.pair(i, j)).Re();
   EXPECT_NEAR(total2 / mean2, 1, 1e-12);
}

TEST(FractionMatrix, SampledErrorsMatchLinearPropagation)
{
   ThreeResonances s;
   const double sigma = 2e-3;
   s.a2.rho.setError(sigma);
   auto fit = ThreeResonances::result(RooArgList(s.a2.rho));
   const LormFractionMatrix m = LormFitAnalysis::fractions(*s.pdf, *fit, 2000, 7);
   ASSERT_EQ(m.size(), 3);
   EXPECT_EQ(m.samples(), 2000);
   EXPECT_EQ(s.a2.rho.getVal(), 1.6); // put back
   // Derivatives by finite differences of the central values.
   auto at = [&](double rho) {
      s.a2.rho.setVal(rho);
      auto f = ThreeResonances::result(RooArgList(s.a2.rho));
      const LormFractionMatrix c = LormFitAnalysis::fractions(*s.pdf, *f, 0);
      s.a2.rho.setVal(1.6);
      return c;
   };
   const LormFractionMatrix up = at(1.6 + 1e-4), down = at(1.6 - 1e-4);
   for (int i = 0; i < 3; i++)
      for (int j = i; j < 3; j++) {
         const double linear = std::abs(up.value(i, j) - down.value(i, j)) / 2e-4 * sigma;
         EXPECT_NEAR(m.error(i, j), linear, 0.08 * linear + 1e-12) << i << j;
      }
   // One parameter drives everything: the entries are fully (anti)correlated.
   EXPECT_NEAR(std::abs(m.correlation(1, 1, 0, 0)), 1, 1e-3);
   // Only the magnitude varies, so the phases have no spread.
   EXPECT_NEAR(m.phaseError(1), 0, 1e-12);
   const TString text = m.table();
   EXPECT_TRUE(text.Contains("Sum of all terms = 1.000000")) << text;
}

// With a background the fractions stay those of the signal, and the background's share
// 1 - f_s is a line of the table with the purity's error.
TEST(FractionMatrix, BackgroundShareFromThePurity)
{
   ThreeResonances s;
   s.a2.rho.setError(2e-3);
   auto noBackground = ThreeResonances::result(RooArgList(s.a2.rho));
   const LormFractionMatrix signalOnly = LormFitAnalysis::fractions(*s.pdf, *noBackground, 0);
   EXPECT_FALSE(signalOnly.hasBackground());
   EXPECT_FALSE(signalOnly.table().Contains("Background"));

   FallingBackground b(0.8);
   ASSERT_TRUE(s.pdf->setBackground(b.density, b.purity));
   b.purity.setError(0.03);
   const struct {
      const char *what;
      RooArgList floated;
      int status;
      double error; // < 0: NaN
   } cases[] = {{"purity floated", RooArgList(s.a2.rho, b.purity), 0, 0.03},
                {"purity fixed", RooArgList(s.a2.rho), 0, 0},
                {"the fit failed", RooArgList(s.a2.rho, b.purity), 4, -1}};
   for (const auto &k : cases) {
      SCOPED_TRACE(k.what);
      auto fit = ThreeResonances::result(k.floated, k.status);
      std::optional<LormFractionMatrix> m;
      captureStdout([&] { m.emplace(LormFitAnalysis::fractions(*s.pdf, *fit, 2000, 5)); });
      ASSERT_TRUE(m->hasBackground());
      EXPECT_NEAR(m->backgroundFraction(), 0.2, 1e-12);
      if (k.error < 0)
         EXPECT_TRUE(std::isnan(m->backgroundError()));
      else
         EXPECT_NEAR(m->backgroundError(), k.error, 0.05 * k.error + 1e-15);
      for (int i = 0; i < 3; i++)
         EXPECT_NEAR(m->value(i, i), signalOnly.value(i, i), 1e-12) << i;
      EXPECT_NEAR(m->sum(), 1, 1e-12);
      EXPECT_TRUE(m->table().Contains("Background, 1 - purity, in % of the sample")) << m->table();
      EXPECT_EQ(b.purity.getVal(), 0.8); // put back
   }
   // Near the end of its range the drawn purities pass 1, which the spread takes as drawn.
   b.purity.setVal(0.99);
   auto nearOne = ThreeResonances::result(RooArgList(s.a2.rho, b.purity));
   const LormFractionMatrix m = LormFitAnalysis::fractions(*s.pdf, *nearOne, 2000, 5);
   EXPECT_NEAR(m.backgroundFraction(), 0.01, 1e-12);
   EXPECT_NEAR(m.backgroundError(), 0.03, 0.05 * 0.03);
}

TEST(FractionMatrix, FloatedShapeParametersAndPhasesAreDrawnToo)
{
   ThreeResonances s(800);
   s.kst.mass.setError(0.01);
   s.a2.phi.setError(0.2);
   auto fit = ThreeResonances::result(RooArgList(s.kst.mass, s.a2.phi));
   const LormFractionMatrix m = LormFitAnalysis::fractions(*s.pdf, *fit, 200, 3);
   EXPECT_GT(m.error(0, 0), 0); // the K* mass moves its fraction
   EXPECT_NEAR(m.phaseError(1), 0.2, 0.03);
   EXPECT_NEAR(m.relativePhaseError(0, 1), 0.2, 0.03);
   EXPECT_NEAR(s.kst.mass.getVal(), 0.8917, 0);
}

TEST(FractionMatrix, WritesItselfAndReadsBack)
{
   ThreeResonances s(300);
   s.a2.rho.setError(0.05);
   auto fit = ThreeResonances::result(RooArgList(s.a2.rho));
   const LormFractionMatrix m = LormFitAnalysis::fractions(*s.pdf, *fit, 50, 1);
   const std::string file = s.dir + "analysis.root";
   ASSERT_TRUE(m.write(file.c_str()));
   TFile f(file.c_str());
   // Read-back objects that are not histograms belong to the reader.
   std::unique_ptr<LormFractionMatrix> back(f.Get<LormFractionMatrix>("fractions"));
   ASSERT_NE(back, nullptr);
   EXPECT_EQ(back->value(0, 1), m.value(0, 1));
   EXPECT_EQ(back->error(1, 1), m.error(1, 1));
   EXPECT_EQ(back->title(2), "NR");
   EXPECT_FALSE(m.write("/nonexistent-dir/x.root"));
}

TEST(FractionMatrix, ErrorsOnlyFromAConvergedFitWithAUsableCovariance)
{
   ThreeResonances s(300);
   s.a2.rho.setError(0.05);
   const struct {
      int status, covQual, samples;
      bool errors;
   } cases[] = {{0, 3, 50, true}, {302, 0, 50, false}, {0, 1, 50, false}, {4, 3, 0, false}, {0, 0, 0, true}};
   for (const auto &k : cases) {
      auto fit = ThreeResonances::result(RooArgList(s.a2.rho), k.status, k.covQual);
      std::optional<LormFractionMatrix> result;
      const std::string out =
         captureStdout([&] { result.emplace(LormFitAnalysis::fractions(*s.pdf, *fit, k.samples, 1)); });
      const LormFractionMatrix &m = *result;
      const TString text = m.table();
      SCOPED_TRACE(testing::Message() << "status " << k.status << ", quality " << k.covQual << "\n" << text);
      EXPECT_EQ(m.errorsValid(), k.errors);
      EXPECT_EQ(std::isnan(m.error(1, 1)), !k.errors);
      EXPECT_EQ(std::isnan(m.phaseError(1)), !k.errors);
      EXPECT_EQ(std::isnan(m.correlation(0, 0, 1, 1)), !k.errors);
      EXPECT_EQ(text.Contains("NO ERRORS"), !k.errors);
      EXPECT_EQ(text.Contains("+- --"), !k.errors);
      EXPECT_FALSE(!k.errors && text.Contains("+- 0.00"));
      // One message, and only when the errors are refused.
      size_t messages = 0;
      for (size_t at = out.find("no errors"); at != std::string::npos; at = out.find("no errors", at + 1))
         messages++;
      EXPECT_EQ(messages, k.errors ? 0u : 1u) << out;
      EXPECT_NEAR(m.sum(), 1, 1e-12); // the central values are there either way
   }
   // A fitted parameter at a limit of its range is named in the table.
   s.a2.phi.setVal(20 - 1e-4);
   auto stuck = ThreeResonances::result(RooArgList(s.a2.rho, s.a2.phi));
   const LormFractionMatrix m = LormFitAnalysis::fractions(*s.pdf, *stuck, 0);
   EXPECT_TRUE(m.atLimit().Contains("phi_a2")) << m.atLimit();
   EXPECT_FALSE(m.atLimit().Contains("rho_a2"));
   EXPECT_TRUE(m.table().Contains("AT A LIMIT of its range (no minimum inside it): phi_a2")) << m.table();
}

TEST(GoodnessOfFit, KnownChiSquareOnFixedBins)
{
   const std::vector<double> bins = {0, 0, 1, 1, 1, 0, 2, 1, 2, 0, 3, 1};
   LormGoodnessOfFit g;
   g.setBinned(bins, {10, 20, 30}, {12, 18, 30}, 0);
   EXPECT_NEAR(g.chi2(), 4. / 12 + 4. / 18, 1e-14);
   EXPECT_EQ(g.ndf(), 2);
   EXPECT_NEAR(g.pValue(), std::exp(-g.chi2() / 2), 1e-12); // chi-square with 2 d.o.f.
   EXPECT_NEAR(g.pull(0), -2 / std::sqrt(12.), 1e-14);
   g.setBinned(bins, {10, 20, 30}, {12, 18, 30}, 1);
   EXPECT_EQ(g.ndf(), 1);
   EXPECT_NEAR(g.pValue(), TMath::Erfc(std::sqrt(g.chi2() / 2)), 1e-12);
   // Data where the model expects nothing exclude the model.
   g.setBinned(bins, {10, 20, 30}, {12, 18, 0}, 0);
   EXPECT_TRUE(std::isinf(g.chi2()));
   EXPECT_EQ(g.pValue(), 0);
}

TEST(GoodnessOfFit, AdaptiveBinsTileTheRangeWithAtLeastTheMinimum)
{
   TRandom3 r(5);
   std::vector<double> x, y;
   for (int i = 0; i < 3000; i++) {
      x.push_back(r.Uniform(0, 2));
      y.push_back(r.Gaus(1, 0.3)); // some fall outside the range
   }
   const std::vector<double> bins = LormGoodnessOfFit::adaptiveBins(x, y, 20, 0, 2, 0, 2);
   const size_t n = bins.size() / 4;
   std::vector<int> counts(n, 0);
   int inside = 0;
   for (size_t e = 0; e < x.size(); e++) {
      const int b = LormGoodnessOfFit::findBin(bins, x[e], y[e]);
      if (b >= 0)
         counts[b]++, inside++;
   }
   double area = 0;
   for (size_t b = 0; b < n; b++) {
      area += (bins[4 * b + 2] - bins[4 * b]) * (bins[4 * b + 3] - bins[4 * b + 1]);
      EXPECT_GE(counts[b], 20);
      EXPECT_LT(counts[b], 40);
   }
   EXPECT_NEAR(area, 4, 1e-12);
   EXPECT_GT(inside, 2900);
   EXPECT_GE(n, static_cast<size_t>(inside / 40));
   // Too few points: one bin.
   EXPECT_EQ(LormGoodnessOfFit::adaptiveBins({0.5, 1.5}, {0.5, 0.5}, 20, 0, 2, 0, 2).size(), 4u);
}

TEST(GoodnessOfFit, EnergyStatisticOfAHandCase)
{
   // Data (0,0), (1,0); model (0,1), (5,5); sigma 1: psi = exp(-d^2/2).
   const std::vector<double> x = {0, 1, 0, 5}, y = {0, 0, 1, 5};
   const double dd = std::exp(-0.5) / 2, mm = std::exp(-20.5) / 2;
   const double dm = (std::exp(-0.5) + std::exp(-25.) + std::exp(-1.) + std::exp(-20.5)) / 4;
   EXPECT_NEAR(LormGoodnessOfFit::energyStatistic(x, y, 2, 1.0), dd + mm - dm, 1e-14);
}

TEST(GoodnessOfFit, EnergyTestTellsAShiftFromTheSameDistribution)
{
   TRandom3 r(9);
   auto cloud = [&](int n, double shift, std::vector<double> &x, std::vector<double> &y) {
      for (int i = 0; i < n; i++)
         x.push_back(r.Gaus(shift, 0.3)), y.push_back(r.Gaus(0, 0.3));
   };
   std::vector<double> dx, dy, mx, my, sx, sy;
   cloud(150, 0, dx, dy);
   cloud(300, 0, mx, my);
   cloud(150, 0.25, sx, sy);
   LormGoodnessOfFit same, shifted;
   same.setEnergyTest(dx, dy, mx, my, 0.1, 100, 1);
   shifted.setEnergyTest(sx, sy, mx, my, 0.1, 100, 1);
   EXPECT_GT(same.energyPValue(), 0.01);
   EXPECT_NEAR(shifted.energyPValue(), 1 / 101., 1e-12); // no permutation reaches it
   std::vector<double> px(sx), py(sy);
   px.insert(px.end(), mx.begin(), mx.end());
   py.insert(py.end(), my.begin(), my.end());
   EXPECT_NEAR(shifted.energyT(), LormGoodnessOfFit::energyStatistic(px, py, 150, 0.1), 1e-6);
}

TEST(GoodnessOfFit, AmplitudeModelCountsPullMapAndFile)
{
   ThreeResonances s(100);
   const std::string phspFile = s.dir + "gof_phsp.dat";
   writePhaseSpaceFile(phspFile, generatePhaseSpace(20000, 77));
   const std::unique_ptr<RooDataSet> toy = s.modelData(800, 3);
   const RooDataSet &data = *toy;
   ASSERT_EQ(data.numEntries(), 800);
   const LormGoodnessOfFit g = LormFitAnalysis::goodnessOfFit(*s.pdf, data, phspFile.c_str(), 2, 20, 20, 4, 300);
   ASSERT_GT(g.bins(), 5);
   double n = 0, nu = 0;
   for (int b = 0; b < g.bins(); b++)
      n += g.count(b), nu += g.expected(b);
   EXPECT_EQ(n, data.numEntries());
   EXPECT_NEAR(nu, n, 1e-9 * n);
   EXPECT_EQ(g.ndf(), g.bins() - 3);
   EXPECT_GT(g.pValue(), 1e-4); // data from the model itself
   EXPECT_TRUE(g.hasEnergyTest());
   const std::string png = s.dir + "pulls.png", file = s.dir + "gof.root";
   EXPECT_TRUE(g.drawPullMap(png.c_str()));
   tools_test::expectFigure(png);
   ASSERT_TRUE(g.write(file.c_str()));
   TFile f(file.c_str());
   std::unique_ptr<LormGoodnessOfFit> back(f.Get<LormGoodnessOfFit>("goodnessOfFit"));
   ASSERT_NE(back, nullptr);
   EXPECT_EQ(back->chi2(), g.chi2());
   EXPECT_NE(f.Get("goodnessOfFit_pulls"), nullptr);
   // A missing sample is reported, not fatal; so are a map without bins and one that
   // cannot be written.
   testing::internal::CaptureStdout();
   const LormGoodnessOfFit none = LormFitAnalysis::goodnessOfFit(*s.pdf, data, "/nonexistent.dat", 2);
   EXPECT_EQ(none.bins(), 0);
   EXPECT_FALSE(none.drawPullMap(png.c_str()));
   EXPECT_FALSE(g.drawPullMap("/nonexistent-dir/pulls.png"));
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_NE(out.find("LormGoodnessOfFit::drawPullMap: no bins"), std::string::npos) << out;
   EXPECT_NE(out.find("LormPlots: could not write /nonexistent-dir/pulls.png"), std::string::npos) << out;
}

TEST(GoodnessOfFit, RefusedWhereThereIsNoTest)
{
   ThreeResonances s(100);
   const std::string phspFile = s.dir + "gof_phsp.dat", zeroFile = s.dir + "gof_zero.dat";
   std::vector<Event> events = generatePhaseSpace(20000, 77);
   writePhaseSpaceFile(phspFile, events);
   for (Event &e : events)
      e.w = 0;
   writePhaseSpaceFile(zeroFile, events);
   const std::unique_ptr<RooDataSet> toy = s.modelData(800, 3), tiny = s.modelData(30, 4);
   s.a2.rho.setError(0.05);
   const auto failed = ThreeResonances::result(RooArgList(s.a2.rho), 302, 0);
   const struct {
      const RooDataSet &data;
      std::string file;
      const RooFitResult *fit; // else 8 floated parameters
      const char *reason;
   } cases[] = {{*tiny, phspFile, nullptr, "leave ndf = "},
                {*toy, "/nonexistent.dat", nullptr, "no phase-space sample from \"/nonexistent.dat\""},
                {*toy, zeroFile, nullptr, "the model weights over"},
                {*toy, phspFile, failed.get(), "the fit failed (status 302)"}};
   for (const auto &k : cases) {
      std::optional<LormGoodnessOfFit> result;
      const std::string out = captureStdout([&] {
         result.emplace(k.fit ? LormFitAnalysis::goodnessOfFit(*s.pdf, k.data, k.file.c_str(), *k.fit)
                              : LormFitAnalysis::goodnessOfFit(*s.pdf, k.data, k.file.c_str(), 8));
      });
      const LormGoodnessOfFit &g = *result;
      SCOPED_TRACE(k.reason);
      EXPECT_FALSE(g.valid());
      EXPECT_TRUE(std::isnan(g.pValue()));
      EXPECT_TRUE(g.refusal().Contains(k.reason)) << g.refusal();
      EXPECT_TRUE(g.table().BeginsWith("Goodness of fit: no test (")) << g.table();
      EXPECT_NE(out.find("no test: "), std::string::npos) << out;
      captureStdout([&] { EXPECT_FALSE(g.drawPullMap((s.dir + "refused.png").c_str())); });
   }
}

TEST(GoodnessOfFit, BinsComeFromTheModelAndThePValueFromTheUnbinnedFit)
{
   ThreeResonances s(100);
   const std::string phspFile = s.dir + "gof_phsp.dat";
   writePhaseSpaceFile(phspFile, generatePhaseSpace(20000, 77));
   const std::unique_ptr<RooDataSet> one = s.modelData(800, 3), two = s.modelData(800, 13);
   std::optional<LormGoodnessOfFit> ra, rb;
   captureStdout([&] {
      ra.emplace(LormFitAnalysis::goodnessOfFit(*s.pdf, *one, phspFile.c_str(), 2));
      rb.emplace(LormFitAnalysis::goodnessOfFit(*s.pdf, *two, phspFile.c_str(), 2));
   });
   const LormGoodnessOfFit &a = *ra, &b = *rb;
   // The same model and number of events: the same bins, whatever the data, each holding
   // at least the minimum expected.
   ASSERT_GT(a.bins(), 10);
   ASSERT_EQ(a.bins(), b.bins());
   for (size_t e = 0; e < a.binEdges().size(); e++) // the range from the masses of each data set's first event
      EXPECT_NEAR(a.binEdges()[e], b.binEdges()[e], 1e-9) << e;
   for (int bin = 0; bin < a.bins(); bin++)
      EXPECT_GE(a.expected(bin), 20 * (1 - 1e-9));
   EXPECT_NE(a.chi2(), b.chi2());

   // From a fit of two parameters: each takes out a part of a degree of freedom, and the
   // p-value lies between those of chi2(ndf) and chi2(ndf + 2).
   for (Reso &x : s.resos)
      for (RooRealVar *v : {&x.mass, &x.width, &x.rho, &x.phi})
         v->setConstant(v != &s.a2.rho && v != &s.a2.phi);
   std::unique_ptr<RooFitResult> fit(s.pdf->fitTo(*one, RooFit::Save(), RooFit::PrintLevel(-1)));
   ASSERT_EQ(fit->status(), 0);
   ASSERT_GE(fit->covQual(), 2);
   std::optional<LormGoodnessOfFit> rg;
   captureStdout([&] { rg.emplace(LormFitAnalysis::goodnessOfFit(*s.pdf, *one, phspFile.c_str(), *fit)); });
   const LormGoodnessOfFit &g = *rg;
   ASSERT_EQ(g.unbinnedWeights().size(), 2u) << g.table();
   for (double l : g.unbinnedWeights()) {
      EXPECT_GT(l, 0);
      EXPECT_LT(l, 1);
   }
   EXPECT_GT(g.pValue(), TMath::Prob(g.chi2(), g.ndf()));
   EXPECT_LT(g.pValue(), TMath::Prob(g.chi2(), g.ndf() + 2));
   EXPECT_TRUE(g.table().Contains("the unbinned fit takes out")) << g.table();

   // The weighted tail at its two ends: no weight, and a whole degree of freedom each.
   const struct {
      std::vector<double> lambda;
      int extra;
   } ends[] = {{{}, 0}, {{0, 0, 0}, 0}, {{1, 1, 1}, 3}};
   for (const auto &k : ends)
      for (double chi2 : {10., 30., 60.})
         EXPECT_NEAR(LormGoodnessOfFit::pValueOf(chi2, 30, k.lambda), TMath::Prob(chi2, 30 + k.extra),
                     0.01 * TMath::Prob(chi2, 30 + k.extra) + 1e-12)
            << chi2 << " " << k.extra;
}

TEST(GoodnessOfFit, WeightedCountsEnterWithTheirOwnVariance)
{
   const std::vector<double> bins = {0, 0, 1, 1, 1, 0, 2, 1, 2, 0, 3, 1};
   const std::vector<double> expected = {12, 18, 30};
   const struct {
      const char *what;
      std::vector<double> counts, countVariance;
      double chi2;
   } cases[] = {
      {"unit weights: Pearson's nu_b", {10, 20, 30}, {}, 4. / 12 + 4. / 18},
      {"weighted: the sum of squared weights", {10, 20, 30}, {20, 9, 60}, 4. / 20 + 4. / 9},
      {"a negative sum of weights is a deviation like any other", {-3, 20, 30}, {25, 18, 30}, 225. / 25 + 4. / 18},
   };
   for (const auto &k : cases) {
      SCOPED_TRACE(k.what);
      LormGoodnessOfFit g;
      g.setBinned(bins, k.counts, expected, 0, {}, k.countVariance);
      EXPECT_NEAR(g.chi2(), k.chi2, 1e-12);
      const double var0 = k.countVariance.empty() ? expected[0] : k.countVariance[0];
      EXPECT_NEAR(g.pull(0), (k.counts[0] - 12) / std::sqrt(var0), 1e-12);
      // The model sample's own spread adds to the count's.
      g.setBinned(bins, k.counts, expected, 0, {3, 0, 0}, k.countVariance);
      EXPECT_NEAR(g.pull(0), (k.counts[0] - 12) / std::sqrt(var0 + 3), 1e-12);
      EXPECT_EQ(g.weightedCounts(), !k.countVariance.empty());
      EXPECT_EQ(g.table().Contains("weighted data"), !k.countVariance.empty()) << g.table();
   }
}

TEST(GoodnessOfFit, WeightedDataSidebandSubtracted)
{
   ThreeResonances s(100);
   const std::string phspFile = s.dir + "gof_phsp.dat";
   writePhaseSpaceFile(phspFile, generatePhaseSpace(20000, 77));
   const std::unique_ptr<RooDataSet> signal = s.modelData(800, 3);
   // Flat background: phase-space events accepted by their weight; one set under the signal,
   // one as the sideband that is subtracted with weight -1.
   std::vector<Event> flat;
   {
      const std::vector<Event> trials = generatePhaseSpace(8000, 91);
      double wMax = 0;
      for (const Event &e : trials)
         wMax = std::max(wMax, e.w);
      TRandom3 r(92);
      for (const Event &e : trials)
         if (r.Uniform() * wMax < e.w && flat.size() < 600)
            flat.push_back(e);
   }
   ASSERT_EQ(flat.size(), 600u);
   RooRealVar w("w", "w", 1);
   RooArgSet rowWithWeight(s.obs.all, w);
   const auto weighted = [&](double signalWeight, double sidebandWeight, bool withSideband) {
      auto d = std::make_unique<RooDataSet>("wdata", "wdata", rowWithWeight, RooFit::WeightVar(w));
      for (int i = 0; i < signal->numEntries(); i++)
         d->add(*signal->get(i), signalWeight);
      for (size_t i = 0; i < flat.size(); i++) {
         if (i >= 300 && !withSideband)
            break;
         s.obs.set(flat[i]);
         d->add(s.obs.all, i < 300 ? signalWeight : sidebandWeight);
      }
      return d;
   };
   const auto unitWeighted = weighted(1, 1, false);
   const auto subtracted = weighted(1, -1, true);
   RooDataSet signalRegion("sr", "sr", s.obs.all);
   for (int i = 0; i < unitWeighted->numEntries(); i++)
      signalRegion.add(*unitWeighted->get(i));
   std::optional<LormGoodnessOfFit> plain, unit, sub;
   captureStdout([&] {
      plain.emplace(LormFitAnalysis::goodnessOfFit(*s.pdf, signalRegion, phspFile.c_str(), 2));
      unit.emplace(LormFitAnalysis::goodnessOfFit(*s.pdf, *unitWeighted, phspFile.c_str(), 2));
      sub.emplace(LormFitAnalysis::goodnessOfFit(*s.pdf, *subtracted, phspFile.c_str(), 2));
   });
   // Weights of 1 are the unweighted test, bit for bit.
   EXPECT_EQ(unit->chi2(), plain->chi2());
   EXPECT_EQ(unit->bins(), plain->bins());
   EXPECT_FALSE(unit->weightedCounts());
   // The signal model does not describe the signal region with its background; it does
   // describe what is left once the sideband is subtracted, with the variances of the
   // weights (the same sums as unit counts would give a far too small chi-square).
   EXPECT_LT(plain->pValue(), 1e-4) << plain->table();
   ASSERT_TRUE(sub->valid()) << sub->refusal();
   EXPECT_TRUE(sub->weightedCounts());
   EXPECT_GT(sub->pValue(), 1e-3) << sub->table();
   double sumW = 0, sumW2 = 0, chi2Poisson = 0;
   for (int b = 0; b < sub->bins(); b++) {
      sumW += sub->count(b);
      sumW2 += sub->countVariance(b);
      EXPECT_GE(sub->countVariance(b), sub->expected(b) * (1 - 1e-12)); // floored at the Poisson size at least
      chi2Poisson += std::pow(sub->count(b) - sub->expected(b), 2) / sub->expected(b);
   }
   EXPECT_NEAR(sumW, 800, 1e-9);
   EXPECT_GT(sumW2, 1.5 * sumW);
   EXPECT_GT(chi2Poisson, 1.3 * sub->chi2());
   // Weights adding up to nothing leave nothing to test.
   const auto cancelled = weighted(0, 0, true);
   std::optional<LormGoodnessOfFit> none;
   captureStdout([&] { none.emplace(LormFitAnalysis::goodnessOfFit(*s.pdf, *cancelled, phspFile.c_str(), 2)); });
   EXPECT_FALSE(none->valid());
   EXPECT_TRUE(none->refusal().Contains("the data weights add up to 0")) << none->refusal();
}

// A sample with 30 % background: the signal model fitted alone is excluded, the model
// with its background term (purity floated) describes it.
TEST(GoodnessOfFit, BackgroundSampleNeedsTheBackgroundTerm)
{
   ThreeResonances s(100);
   const std::string phspFile = s.dir + "gof_phsp.dat";
   writePhaseSpaceFile(phspFile, generatePhaseSpace(20000, 77));
   FallingBackground b(0.7);
   ASSERT_TRUE(s.pdf->setBackground(b.density, b.purity));
   const std::unique_ptr<RooDataSet> data = mixedToy(*s.pdf, s.obs.all, s.dir + "mixed.dat", 1500, 8);
   ASSERT_TRUE(data);
   for (Reso &x : s.resos)
      for (RooRealVar *v : {&x.mass, &x.width, &x.rho, &x.phi})
         v->setConstant(v != &s.a2.rho && v != &s.a2.phi);
   const struct {
      const char *what;
      bool withBackground;
   } cases[] = {{"without the background term", false}, {"with it", true}};
   for (const auto &k : cases) {
      SCOPED_TRACE(k.what);
      b.purity.setVal(k.withBackground ? 0.8 : 1);
      b.purity.setConstant(!k.withBackground);
      std::unique_ptr<RooFitResult> fit(s.pdf->fitTo(*data, RooFit::Save(), RooFit::PrintLevel(-1)));
      ASSERT_EQ(fit->status(), 0);
      std::optional<LormGoodnessOfFit> g;
      captureStdout([&] { g.emplace(LormFitAnalysis::goodnessOfFit(*s.pdf, *data, phspFile.c_str(), *fit)); });
      ASSERT_TRUE(g->valid()) << g->refusal();
      if (k.withBackground) {
         EXPECT_GT(g->pValue(), 1e-3) << g->table();
         EXPECT_NEAR(b.purity.getVal(), 0.7, 5 * b.purity.getError());
      } else
         EXPECT_LT(g->pValue(), 1e-4) << g->table();
   }
}

TEST(MultiStart, FindsTheDeeperOfTwoSeparatedMinima)
{
   // 80 % at +mu and 20 % at -mu: the mirror mu -> -mu is a second, worse minimum.
   RooRealVar x("x", "x", -5, 5), mu("mu", "mu", 1, -3, 3), sig("sig", "sig", 0.5), f("f", "f", 0.8);
   RooFormulaVar minus("minus", "-mu", RooArgList(mu));
   RooGaussian g1("g1", "", x, mu, sig), g2("g2", "", x, minus, sig);
   RooAddPdf pdf("pdf", "", RooArgList(g1, g2), RooArgList(f));
   mu.setVal(2);
   std::unique_ptr<RooDataSet> data(pdf.generate(RooArgSet(x), 1000));
   mu.setVal(1);
   const LormMultiStart m = LormFitAnalysis::multiStart(pdf, *data, RooArgList(mu), RooArgList(), -3, 3, 12, 11);
   ASSERT_EQ(m.starts(), 12);
   ASSERT_NE(m.best(), nullptr);
   const auto minima = m.minima();
   ASSERT_EQ(minima.size(), 2u) << m.table();
   EXPECT_EQ(minima[0], 0);
   EXPECT_GT(minima[1], 100);
   const auto counts = m.minimumCounts();
   EXPECT_EQ(counts[0], m.atBest());
   EXPECT_GT(counts[0], 0);
   EXPECT_GT(counts[1], 0);
   EXPECT_NEAR(static_cast<RooRealVar *>(m.best()->floatParsFinal().find("mu"))->getVal(), 2, 0.1);
   EXPECT_NEAR(mu.getVal(), 2, 0.1); // the best fit is left in place
   EXPECT_TRUE(m.table().Contains("distinct minima"));
}

TEST(MultiStart, PhasesByRoleAndFitsAtALimitAreNoMinima)
{
   // A phase called "pa" (not "phi..."), range [-7, 7]; the lowest fit has it at its limit.
   RooRealVar pa("pa", "phase", 0, -7, 7), r("r", "magnitude", 1, 0, 5);
   const auto fitAt = [&](double nll, double phase, int status) {
      pa.setVal(phase);
      RooFitResult *f = RooFitResult::prefitResult(RooArgList(pa, r));
      f->setMinNLL(nll);
      f->setStatus(status);
      return f;
   };
   LormMultiStart m;
   m.setPhases({"pa"});
   m.add(fitAt(10, 1.0, 0));
   m.add(fitAt(9.5, 7.0 - 1e-4, 0)); // stuck
   m.add(fitAt(12, 4.0, 0));
   m.add(fitAt(10.005, 1.0, 0));
   m.add(fitAt(8, 1.0, 4)); // failed
   const TString text = m.table();
   EXPECT_EQ(m.best(), m.result(0)) << text;
   EXPECT_TRUE(m.stuck(1));
   EXPECT_FALSE(m.stuck(0) || m.stuck(4));
   EXPECT_EQ(m.minima(), (std::vector<Double_t>{0, 2})) << text;
   EXPECT_EQ(m.minimumCounts(), (std::vector<Int_t>{2, 1}));
   EXPECT_TRUE(text.Contains("pa=-2.283")) << text; // 4 - 2 pi
   EXPECT_FALSE(text.Contains("pa=4.000")) << text;
   EXPECT_TRUE(text.Contains("pa=7.000[AT LIMIT]")) << text; // as it is, not wrapped
   EXPECT_TRUE(text.Contains("4 converged (status 0), 1 of them with a parameter at a limit")) << text;
   // The amplitude PDF's phases are the phase arguments of its resonances.
   ThreeResonances s(100);
   const std::unique_ptr<RooDataSet> data = s.modelData(50, 2);
   EXPECT_EQ(LormFitAnalysis::multiStart(*s.pdf, *data, 0.1, 3, 0).phases(),
             (std::vector<TString>{"phi_Kst", "phi_a2", "phi_NR"}));
}

TEST(Significance, WilksConversion)
{
   const struct {
      double delta;
      int ndf;
      double z;
   } cases[] = {{9, 1, 3}, {4, 1, 2}, {-2 * std::log(TMath::Erfc(3 / std::sqrt(2.))), 2, 3}, {0, 1, 0}, {5, 0, 0},
                 {2000, 1, std::sqrt(2000.)}}; // p underflows here
   for (const auto &k : cases)
      EXPECT_NEAR(LormSignificance::zOf(k.delta, k.ndf), k.z, 1e-9) << k.delta << " " << k.ndf;
   // Across the underflow of p (about delta = 1335 for two degrees of freedom) Z goes on
   // as it did: ln p = -delta/2 exactly there, so Z^2 + 2 ln Z + ln(pi/2) = delta.
   for (double delta : {1300., 1400., 3000.}) {
      const double z = LormSignificance::zOf(delta, 2);
      EXPECT_NEAR(z * z + 2 * std::log(z) + std::log(M_PI / 2), delta, 1e-3 * delta) << delta;
   }
}

TEST(Significance, FailedFitsAndLimitsAreMarked)
{
   // A failed baseline: no rows, the reason.
   ThreeResonances s(100);
   const std::unique_ptr<RooDataSet> data = s.modelData(50, 2);
   s.a2.rho.setError(0.05);
   const auto failed = ThreeResonances::result(RooArgList(s.a2.rho), 302, 0);
   LormSignificance refused;
   const std::string out =
      captureStdout([&] { refused = LormFitAnalysis::significance(*s.pdf, *data, *failed); });
   EXPECT_FALSE(refused.valid());
   EXPECT_EQ(refused.size(), 0);
   EXPECT_TRUE(refused.table().Contains("none (baseline: the fit failed (status 302")) << refused.table();
   EXPECT_NE(out.find("no significance"), std::string::npos) << out;
   // Rows: a failed refit has no p or Z and says so; a refit at a limit is named.
   LormSignificance sig;
   sig.add("good", 9, 1, 0);
   sig.add("broken", 25, 2, 4);
   sig.add("limited", 4, 2, 0, "", "phi_x = 7");
   const TString text = sig.table();
   EXPECT_NEAR(sig.significance(0), 3, 1e-9);
   EXPECT_TRUE(std::isnan(sig.pValue(1)) && std::isnan(sig.significance(1)));
   EXPECT_TRUE(text.Contains("REFIT FAILED (status 4): no p or Z")) << text;
   EXPECT_TRUE(text.Contains("refit AT A LIMIT: phi_x = 7")) << text;
}

TEST(Significance, RefitsWithoutEachComponent)
{
   ThreeResonances s(100);
   // Data from a model with a2 only faintly present.
   s.a2.rho.setVal(0.05);
   const std::unique_ptr<RooDataSet> toy = s.modelData(1500, 55);
   RooDataSet &data = *toy;
   s.nr.rho.setConstant(kTRUE);
   s.nr.phi.setConstant(kTRUE);
   for (Reso *x : {&s.kst, &s.a2}) {
      x->rho.setRange(0, 10);
      x->phi.setRange(-7, 7);
   }
   // The K* mass floats: without the K* it does not exist, and Wilks does not apply there.
   for (Reso &x : s.resos)
      for (RooRealVar *v : {&x.mass, &x.width})
         v->setConstant(v != &s.kst.mass);
   std::unique_ptr<RooFitResult> best(s.pdf->fitTo(data, RooFit::Save(), RooFit::PrintLevel(-1)));
   ASSERT_EQ(best->status(), 0);
   const LormSignificance sig = LormFitAnalysis::significance(*s.pdf, data, *best, "Kst, a2");
   ASSERT_EQ(sig.size(), 2) << sig.table();
   EXPECT_EQ(sig.component(0), "Kst");
   EXPECT_EQ(sig.ndf(0), 3);
   EXPECT_GT(sig.significance(0), 5);
   EXPECT_FALSE(sig.wilksApplies(0));
   EXPECT_EQ(sig.floatedShape(0), "mass_Kst");
   EXPECT_TRUE(sig.wilksApplies(1));
   EXPECT_TRUE(sig.table().Contains("* Wilks does not apply: mass_Kst float")) << sig.table();
   EXPECT_TRUE(sig.table().Contains("take the significance from toys")) << sig.table();
   EXPECT_LT(sig.delta(1), 20);
   EXPECT_GE(sig.delta(1), -1e-3);
   EXPECT_FALSE(s.a2.rho.isConstant()); // flags put back
   EXPECT_EQ(s.a2.rho.getVal(), best->floatParsFinal().getRealValue("rho_a2"));

   // Bootstrap errors of the fractions: the same size as those from the covariance.
   const LormFractionMatrix cov = LormFitAnalysis::fractions(*s.pdf, *best, 400, 2);
   const LormFractionMatrix boot = LormFitAnalysis::fractionsBootstrap(*s.pdf, data, *best, 12, 2);
   EXPECT_EQ(boot.method(), "bootstrap");
   EXPECT_EQ(boot.samples(), 12);
   EXPECT_EQ(boot.value(0, 0), cov.value(0, 0));
   EXPECT_GT(boot.error(0, 0), 0.4 * cov.error(0, 0));
   EXPECT_LT(boot.error(0, 0), 2.5 * cov.error(0, 0));
}

namespace {
// The bytes ROOT writes for an object: equal bytes, equal persistent state, members a
// class gains later included.
std::string streamed(const TObject &object)
{
   TBufferFile buffer(TBuffer::kWrite);
   const_cast<TObject &>(object).Streamer(buffer);
   return std::string(buffer.Buffer(), buffer.Length());
}

// source assigned to a default variable and to one of another shape must be a whole copy.
template <class Result>
void expectAssignedWhole(const Result &source, const Result &otherShape, const char *what)
{
   for (Result target : {Result(), otherShape}) {
      target = source;
      if constexpr (std::is_base_of_v<TObject, Result>) {
         EXPECT_TRUE(streamed(target) == streamed(source)) << what << " is not copied whole";
      }
      EXPECT_EQ(target.table(), source.table()) << what;
   }
}
} // namespace

TEST(AnalysisResults, AssignmentCopiesTheWholeResult)
{
   // What owns a generator, a PDF or a file's worth of histograms is not assigned at all.
   static_assert(!std::is_copy_assignable_v<LormPhaseSpace> && !std::is_copy_assignable_v<LormToyMC> &&
                 !std::is_copy_assignable_v<LormMassProjections>);
   ThreeResonances s(300);
   s.a2.rho.setError(0.05);
   s.kst.phi.setError(0.1);
   auto fit = ThreeResonances::result(RooArgList(s.a2.rho, s.kst.phi));
   const std::string phspFile = s.dir + "assign_phsp.dat";
   writePhaseSpaceFile(phspFile, generatePhaseSpace(4000, 78));
   const std::unique_ptr<RooDataSet> toy = s.modelData(300, 4);
   for (Reso &x : s.resos)
      for (RooRealVar *v : {&x.mass, &x.width})
         v->setConstant(kTRUE);

   // The ordinary use: a variable declared first, then given what the analysis returns.
   LormFractionMatrix fractions;
   fractions = LormFitAnalysis::fractions(*s.pdf, *fit, 50, 1);
   EXPECT_TRUE(streamed(fractions) == streamed(LormFitAnalysis::fractions(*s.pdf, *fit, 50, 1)));
   EXPECT_GT(fractions.relativePhaseError(0, 1), 0);
   LormGoodnessOfFit gof;
   gof = LormFitAnalysis::goodnessOfFit(*s.pdf, *toy, phspFile.c_str(), *fit);
   ASSERT_GT(gof.bins(), 1);
   const LormMultiStart starts = LormFitAnalysis::multiStart(*s.pdf, *toy, 0.5, 2, 2, 5);
   ASSERT_EQ(starts.starts(), 2);
   const LormSignificance significance = LormFitAnalysis::significance(*s.pdf, *toy, *fit, "a2");
   ASSERT_EQ(significance.size(), 1);
   LormPullStudy pulls;
   pulls.setTrue(RooArgList(s.a2.rho, s.kst.phi));
   pulls.addFit(*fit);

   // Targets of other shapes: two resonances, two bins, one start, one component.
   const TComplex one(1, 0);
   const LormFractionMatrix twoResonances({"x", "y"}, {one, one}, {one, one, one, one});
   LormGoodnessOfFit twoBins;
   twoBins.setBinned({0, 0, 1, 1, 1, 0, 2, 1}, {3, 4}, {3.5, 3.5}, 0);
   LormMultiStart oneStart;
   oneStart.add(new RooFitResult(*fit));
   LormSignificance oneComponent;
   oneComponent.add("x", 1, 1, 0);
   LormPullStudy onePull;
   onePull.setTrue("x", 0);
   onePull.add("x", 1, 1);
   expectAssignedWhole(fractions, twoResonances, "LormFractionMatrix");
   expectAssignedWhole(gof, twoBins, "LormGoodnessOfFit");
   expectAssignedWhole(starts, oneStart, "LormMultiStart");
   expectAssignedWhole(significance, oneComponent, "LormSignificance");
   expectAssignedWhole(pulls, onePull, "LormPullStudy");
}
