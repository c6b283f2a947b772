// The background density (from a histogram, optionally efficiency-corrected, or a
// polynomial) and the amplitude PDF with a background term: both terms normalised over
// the phase-space sample, the same value through every entry point, the purity and the
// coefficients as parameters, and the object saved and read back.

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RooDataSet.h"
#include "RooFit/Evaluator.h"
#include "RooFitResult.h"
#include "RooFormulaVar.h"
#include "RooHelpers.h"
#include "TFile.h"
#include "TH2D.h"
#include "TMemFile.h"
#include "TRandom3.h"
#include "TSystem.h"

#include "LormBackground.h"
#include "ferlan_background.h"
#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

// The Dalitz plot of D+ -> K_S pi+ eta: x = m^2(K_S pi) and y = m^2(pi eta) ranges.
const double kXLo = (kMassKs + kMassPi) * (kMassKs + kMassPi), kXHi = (kMassD - kMassEta) * (kMassD - kMassEta);
const double kYLo = (kMassPi + kMassEta) * (kMassPi + kMassEta), kYHi = (kMassD - kMassKs) * (kMassD - kMassKs);

// A histogram over the plot (with a margin) filled with f per unit area at the bin centres;
// with plotOnly, only the bins that reach into the Dalitz plot.
template <class F>
TH2D plotHistogram(const char *name, int nx, int ny, F f, bool plotOnly = false, double margin = 0.02)
{
   TH2D h(name, name, nx, kXLo - margin, kXHi + margin, ny, kYLo - margin, kYHi + margin);
   h.SetDirectory(nullptr);
   for (int i = 1; i <= nx; i++)
      for (int j = 1; j <= ny; j++) {
         if (plotOnly && !reachesPlot(h, i, j))
            continue;
         const double area = h.GetXaxis()->GetBinWidth(i) * h.GetYaxis()->GetBinWidth(j);
         h.SetBinContent(i, j, f(h.GetXaxis()->GetBinCenter(i), h.GetYaxis()->GetBinCenter(j)) * area);
      }
   return h;
}

// The events as modelValues takes them.
struct Momenta {
   std::vector<double> ks, pion, eta;
   explicit Momenta(const std::vector<Event> &events)
   {
      for (const Event &e : events)
         for (int c = 0; c < 4; c++)
            ks.push_back(e.p[0][c]), pion.push_back(e.p[1][c]), eta.push_back(e.p[2][c]);
   }
   Long64_t size() const { return static_cast<Long64_t>(ks.size() / 4); }
};

// A PDF with K*(892) and a0(980) and a background at purity f.
struct BackgroundSetup : PdfSetup {
   RooRealVar purity{"purity", "signal purity", 0.8, 0, 1};
   explicit BackgroundSetup(int n = 800, unsigned seed = 3) : PdfSetup(n, seed)
   {
      addFormA(*pdf, reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1));
      addFormB(*pdf, reso("a0", 0, 0.98, 0.0, 0.7, 1.2, 23, 0), "a980_p");
   }
   // sum_e w_e v_e / n over the phase-space sample, per term.
   std::pair<double, double> sampleMeans() const
   {
      const Momenta m(sample);
      std::vector<double> sig(m.size()), bkg(m.size());
      pdf->componentValues(m.size(), m.ks.data(), m.pion.data(), m.eta.data(), sig.data(), bkg.data());
      double s = 0, b = 0;
      for (size_t e = 0; e < sample.size(); e++)
         s += sample[e].w * sig[e], b += sample[e].w * bkg[e];
      return {s / sample.size(), b / sample.size()};
   }
};

} // namespace

// ---------------------------------------------------------------------------------------
// The density

TEST(BackgroundDensity, HistogramInterpolatesBilinearlyBetweenCentresPerUnitArea)
{
   // A linear function is reproduced exactly by bilinear interpolation, and unequal bins
   // show that the content is taken per unit area.
   auto linear = [](double x, double y) { return 2 + 3 * x - y; };
   TH2D h = plotHistogram("sideband", 12, 9, linear);
   const LormBackground b(h);
   ASSERT_TRUE(b.valid());
   for (auto [x, y] : {std::pair{0.6, 0.8}, {1.2, 1.5}, {kXLo + 0.1, kYHi - 0.2}, {1.7, 0.6}})
      EXPECT_NEAR(b.density(x, y), linear(x, y), 1e-12) << x << " " << y;
   // Beyond the outermost centres the value is held.
   const double xFirst = h.GetXaxis()->GetBinCenter(1), yFirst = h.GetYaxis()->GetBinCenter(1);
   EXPECT_NEAR(b.density(xFirst - 0.01, yFirst - 0.01), linear(xFirst, yFirst), 1e-12);
   EXPECT_STREQ(b.GetName(), "sideband");

   // Variable binning: content per unit area.
   const double xEdges[] = {0.3, 0.5, 1.0, 2.2}, yEdges[] = {0.4, 1.0, 2.0};
   TH2D v("variable", "variable", 3, xEdges, 2, yEdges);
   v.SetDirectory(nullptr);
   for (int i = 1; i <= 3; i++)
      for (int j = 1; j <= 2; j++)
         v.SetBinContent(i, j, 5.0 * v.GetXaxis()->GetBinWidth(i) * v.GetYaxis()->GetBinWidth(j));
   EXPECT_NEAR(LormBackground(v).density(0.9, 1.3), 5.0, 1e-12);
}

TEST(BackgroundDensity, EfficiencyDividesAtTheDensitysCentresWithItsOwnBinning)
{
   auto flat = [](double, double) { return 4.0; };
   auto efficiency = [](double x, double) { return 0.2 + 0.3 * x; };
   TH2D d = plotHistogram("sideband", 10, 10, flat);
   // Efficiency is a ratio, not per unit area: filled with its values.
   TH2D eff("eff", "eff", 7, kXLo - 0.05, kXHi + 0.05, 5, kYLo - 0.05, kYHi + 0.05);
   eff.SetDirectory(nullptr);
   for (int i = 1; i <= 7; i++)
      for (int j = 1; j <= 5; j++)
         eff.SetBinContent(i, j, efficiency(eff.GetXaxis()->GetBinCenter(i), 0));
   const LormBackground b(d, &eff);
   ASSERT_TRUE(b.valid());
   for (int i = 2; i <= 9; i++) {
      const double x = d.GetXaxis()->GetBinCenter(i), y = d.GetYaxis()->GetBinCenter(5);
      EXPECT_NEAR(b.density(x, y), 4.0 / efficiency(x, y), 1e-12) << x;
   }
}

TEST(BackgroundDensity, PolynomialTakesItsCoefficientsInDegreeOrder)
{
   RooRealVar c00("c00", "", 1), c10("c10", "", 2), c01("c01", "", -0.5), c20("c20", "", 0.25), c11("c11", "", 0.5),
      c02("c02", "", -0.125);
   const LormBackground b("poly", RooArgList(c00, c10, c01, c20, c11, c02), 2);
   ASSERT_TRUE(b.valid());
   EXPECT_EQ(b.numCoefficients(), 6);
   auto expected = [&](double x, double y) {
      return 1 + 2 * x - 0.5 * y + 0.25 * x * x + 0.5 * x * y - 0.125 * y * y;
   };
   EXPECT_NEAR(b.density(1.1, 0.7), expected(1.1, 0.7), 1e-14);
   // The coefficients are read at their current values; below 0 the density is 0.
   c00.setVal(-50);
   EXPECT_EQ(b.density(1.1, 0.7), 0.0);
}

TEST(BackgroundDensity, InsidePlotFollowsTheKinematicBoundary)
{
   // Events of the phase-space generator are inside; points beyond the corners are not.
   for (const Event &e : generatePhaseSpace(200, 4)) {
      double x, y;
      dalitzInvariants(e, x, y);
      EXPECT_TRUE(inside(x, y)) << x << " " << y;
   }
   EXPECT_FALSE(inside(kXLo + 0.01, kYHi - 0.01));
   EXPECT_FALSE(inside(kXHi - 0.01, kYHi - 0.01));
   EXPECT_FALSE(inside(kXLo - 0.01, 1.0));
}

// ---------------------------------------------------------------------------------------
// The PDF with a background

TEST(PdfBackground, BothTermsAreNormalisedOverThePhaseSpaceSample)
{
   RooRealVar c00("c00", "", 1), c10("c10", "", 0.5), c01("c01", "", 0.3);
   const TH2D h = plotHistogram("sideband", 15, 15, [](double x, double y) { return 1 + x * y; }, true);
   const LormBackground fromHistogram(h);
   const LormBackground polynomial("poly", RooArgList(c00, c10, c01), 1);
   for (const LormBackground *b : {&fromHistogram, &polynomial}) {
      SCOPED_TRACE(b->GetName());
      BackgroundSetup s;
      ASSERT_TRUE(s.pdf->setBackground(*b, s.purity));
      EXPECT_TRUE(s.pdf->hasBackground());
      for (double f : {0.8, 0.3, 1.0, 0.0}) {
         s.purity.setVal(f);
         const auto [sig, bkg] = s.sampleMeans();
         EXPECT_NEAR(sig, f, 1e-12);
         EXPECT_NEAR(bkg, 1 - f, 1e-12);
         EXPECT_NEAR(s.pdf->analyticalIntegral(1, nullptr), 1.0, 1e-12);
      }
   }
}

TEST(PdfBackground, EveryEntryPointGivesSignalPlusBackground)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   BackgroundSetup s;
   const TH2D h = plotHistogram("sideband", 15, 15, [](double x, double y) { return 1 + x * y; }, true);
   const LormBackground b(h);
   ASSERT_TRUE(s.pdf->setBackground(b, s.purity));
   // I_B by hand over the phase-space sample.
   double iB = 0;
   for (const Event &e : s.sample) {
      double x, y;
      dalitzInvariants(e, x, y);
      iB += e.w * b.density(x, y) / s.sample.size();
   }
   const std::vector<Event> events = generatePhaseSpace(40, 77);
   const Momenta m(events);
   std::vector<double> sig(m.size()), bkg(m.size()), model(m.size());
   s.pdf->componentValues(m.size(), m.ks.data(), m.pion.data(), m.eta.data(), sig.data(), bkg.data());
   s.pdf->modelValues(m.size(), m.ks.data(), m.pion.data(), m.eta.data(), model.data());

   // The signal term from the signal alone: f |A|^2 / I_A.
   BackgroundSetup alone;
   const double iA = alone.pdf->analyticalIntegral(1, nullptr);

   for (size_t e = 0; e < events.size(); e++) {
      double x, y;
      dalitzInvariants(events[e], x, y);
      EXPECT_NEAR(sig[e], 0.8 * alone.calEva(events[e]) / iA, 1e-10 * sig[e]);
      EXPECT_NEAR(bkg[e], 0.2 * b.density(x, y) / iB, 1e-12 * bkg[e]);
      EXPECT_NEAR(model[e], sig[e] + bkg[e], 1e-12 * model[e]);
      s.obs.set(events[e]);
      // The normalised value one event at a time, and the raw value.
      EXPECT_NEAR(s.pdf->getVal(s.obs.all), model[e], 1e-10 * model[e]);
      Event copy = events[e];
      EXPECT_NEAR(s.pdf->getVal(copy.p[0], copy.p[1], copy.p[2]), model[e], 1e-10 * model[e]);
   }
   // The batch evaluation (doEval) of the same events, as a fit hands them over.
   RooFit::Evaluator evaluator(*s.pdf);
   const char *names[12] = {"p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34"};
   std::vector<double> comp[12];
   for (int i = 0; i < 12; i++) {
      for (const Event &e : events)
         comp[i].push_back(e.p[i / 4][i % 4]);
      evaluator.setInput(names[i], comp[i], false);
   }
   const std::span<const double> batch = evaluator.run();
   ASSERT_EQ(batch.size(), events.size());
   for (size_t e = 0; e < events.size(); e++)
      EXPECT_NEAR(batch[e], model[e], 1e-10 * model[e]) << e;
}

TEST(PdfBackground, PurityAndCoefficientsAreParametersAndCloneWithThePdf)
{
   BackgroundSetup s;
   RooRealVar c00("c00", "", 1, 0, 10), c10("c10", "", 0.5, -5, 5), c01("c01", "", 0.3, -5, 5);
   ASSERT_TRUE(s.pdf->setBackground(LormBackground("poly", RooArgList(c00, c10, c01), 1), s.purity));
   for (const RooAbsArg *p : {(const RooAbsArg *)&s.purity, (const RooAbsArg *)&c10, (const RooAbsArg *)&c01})
      EXPECT_TRUE(s.pdf->dependsOnValue(*p)) << p->GetName();
   EXPECT_DOUBLE_EQ(s.pdf->purity(), 0.8);

   const Event e = generatePhaseSpace(1, 9)[0];
   s.obs.set(e);
   const double before = s.pdf->getVal(s.obs.all);
   std::unique_ptr<LormPWAPdf> clone(static_cast<LormPWAPdf *>(s.pdf->clone("clone")));
   EXPECT_TRUE(clone->hasBackground());
   EXPECT_DOUBLE_EQ(clone->getVal(s.obs.all), before);
   // A clone whose servers RooFit replaced reads the new coefficients, its background too.
   RooRealVar c10b("c10", "", 1.5, -5, 5);
   std::unique_ptr<LormPWAPdf> redirected(static_cast<LormPWAPdf *>(s.pdf->clone("redirected")));
   redirected->recursiveRedirectServers(RooArgSet(c10b));
   EXPECT_EQ(&redirected->background()->coefficients()[1], &c10b);
   EXPECT_DOUBLE_EQ(redirected->background()->density(1.0, 1.0), 1 + 1.5 + 0.3);
   // A coefficient and the purity move the value of the PDF and of its clone alike.
   c10.setVal(2.0);
   s.purity.setVal(0.5);
   const double after = s.pdf->getVal(s.obs.all);
   EXPECT_NE(after, before);
   EXPECT_DOUBLE_EQ(clone->getVal(s.obs.all), after);
   EXPECT_NEAR(s.sampleMeans().second, 0.5, 1e-12);
}

TEST(PdfBackground, FloatedPurityIsFoundByAFit)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   BackgroundSetup s(4000, 21);
   // A background flat in the plot: drawn as phase space.
   RooRealVar c00("c00", "", 1);
   ASSERT_TRUE(s.pdf->setBackground(LormBackground("flat", RooArgList(c00), 0), s.purity));
   // 900 signal events by accept-reject on weight x |A|^2, 600 background events on the weight.
   RooDataSet data("data", "data", s.obs.all);
   for (const Event &e : signalAndBackground(
           generatePhaseSpace(60000, 22), [&](const Event &e) { return s.calEva(e); },
           [](const Event &) { return 1.0; }, 900, 600, 5)) {
      s.obs.set(e);
      data.add(s.obs.all);
   }
   ASSERT_EQ(data.numEntries(), 1500);
   // Only the purity floats.
   for (Reso &r : s.resos)
      for (RooRealVar *v : {&r.mass, &r.width, &r.rho, &r.phi})
         v->setConstant(true);
   s.purity.setVal(0.3);
   std::unique_ptr<RooFitResult> r(s.pdf->fitTo(data, RooFit::Save(), RooFit::PrintLevel(-1)));
   ASSERT_TRUE(r);
   EXPECT_EQ(r->status(), 0);
   const auto *f = static_cast<const RooRealVar *>(r->floatParsFinal().find("purity"));
   ASSERT_TRUE(f);
   EXPECT_NEAR(f->getVal(), 0.6, 3 * f->getError());
   EXPECT_GT(f->getError(), 0.005);
   EXPECT_LT(f->getError(), 0.05);
}

TEST(PdfBackground, SavedAndReadBackWithItsDensityPurityAndCoefficients)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   const TH2D h = plotHistogram("sideband", 15, 15, [](double x, double y) { return 1 + x * y; }, true);
   RooRealVar c00("c00", "", 1), c10("c10", "", 0.5, -1, 3), c01("c01", "", 0.3, -1, 3);
   const LormBackground fromHistogram(h), polynomial("poly", RooArgList(c00, c10, c01), 1);
   for (const LormBackground *b : {&fromHistogram, &polynomial}) {
      SCOPED_TRACE(b->GetName());
      BackgroundSetup s;
      ASSERT_TRUE(s.pdf->setBackground(*b, s.purity));
      const Event e = generatePhaseSpace(1, 9)[0];
      s.obs.set(e);
      const double want = s.pdf->getVal(s.obs.all);

      TMemFile file("bg_io.root", "RECREATE");
      file.WriteObject(s.pdf.get(), "pdf");
      std::unique_ptr<LormPWAPdf> back;
      captureStdout([&] { back.reset(file.Get<LormPWAPdf>("pdf")); });
      ASSERT_TRUE(back);
      ASSERT_TRUE(back->hasBackground());
      EXPECT_STREQ(back->background()->GetName(), b->GetName());
      EXPECT_DOUBLE_EQ(back->purity(), 0.8);
      // Its own observables, purity and coefficients, read with it.
      RooArgSet observables;
      for (const char *n : {"p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34"}) {
         auto *v = static_cast<RooRealVar *>(back->findServer(n));
         ASSERT_TRUE(v) << n;
         v->setVal(s.obs.all.getRealValue(n));
         observables.add(*v);
      }
      EXPECT_NEAR(back->getVal(observables), want, 1e-12 * want);
      for (const char *moved : {"purity", "c10"}) {
         auto *v = static_cast<RooRealVar *>(back->findServer(moved));
         if (!b->isPolynomial() && std::string(moved) == "c10") {
            EXPECT_EQ(v, nullptr);
            continue;
         }
         ASSERT_TRUE(v) << moved;
         v->setVal(0.4);
         EXPECT_NE(back->getVal(observables), want) << moved;
         EXPECT_NEAR(back->getNorm(observables), 1.0, 1e-12);
      }
   }
}

TEST(PdfBackground, VersionOneFilesReadAsPdfsWithoutBackgroundThatCanTakeOne)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   // Written by the library of class version 1 (K*(892) and a0(980) on 200 phase-space
   // events); the phase-space file is named relative to its folder.
   const char *data = std::getenv("FERLAN_TEST_DATA");
   ASSERT_TRUE(data);
   const std::string here = gSystem->WorkingDirectory();
   ASSERT_TRUE(gSystem->ChangeDirectory((std::string(data) + "/pdf_v1").c_str()));
   std::unique_ptr<LormPWAPdf> back;
   {
      TFile file("pdf_v1.root");
      captureStdout([&] { back.reset(file.Get<LormPWAPdf>("pdf")); });
   }
   ASSERT_TRUE(back);
   EXPECT_FALSE(back->hasBackground());
   double p1[4] = {0.6822853105722466, -0.08084837159721134, -0.3618829442967661, 0.28356967478868167};
   double p2[4] = {0.3751802131159323, -0.1773261029179431, -0.14257996858895317, -0.2636414481728435};
   double p3[4] = {0.8294854093724011, 0.4844261825345856, 0.39123102926804904, 0.013141162989579716};
   // The value and normalisation the version-1 library printed when it wrote the file.
   EXPECT_NEAR(back->getVal(p1, p2, p3), 4.1455642780634783, 1e-12);
   RooArgSet observables;
   for (const char *n : {"p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34"})
      observables.add(*back->findServer(n));
   EXPECT_NEAR(back->getNorm(observables), 7.4024172181539223, 1e-12);

   RooRealVar purity("purity", "", 0.6, 0, 1), c00("c00", "", 1);
   ASSERT_TRUE(back->setBackground(LormBackground("flat", RooArgList(c00), 0), purity));
   EXPECT_TRUE(back->dependsOnValue(purity));
   EXPECT_NEAR(back->getNorm(observables), 1.0, 1e-12);
   gSystem->ChangeDirectory(here.c_str());
}

// ---------------------------------------------------------------------------------------
// What is refused, each with one line that names the histogram (or the polynomial, or the
// purity)

TEST(PdfBackground, BadInputsAreRefusedWithOneClearLineEach)
{
   auto flat = [](double, double) { return 1.0; };
   const TH2D good = plotHistogram("sideband", 12, 12, flat, true);
   TH2D empty = plotHistogram("emptyHist", 12, 12, [](double, double) { return 0.0; });
   TH2D negative = good, withNaN = good, outside = good, eff = good, effNegative = good;
   negative.SetName("negHist"), withNaN.SetName("nanHist"), outside.SetName("outsideHist");
   negative.SetBinContent(5, 5, -2.0);
   withNaN.SetBinContent(6, 4, std::numeric_limits<double>::quiet_NaN());
   outside.SetBinContent(1, 12, 3.0); // the corner of small m^2(K_S pi) and large m^2(pi eta)
   TH2D narrow("narrowHist", "", 10, 0.5, 1.5, 10, 0.5, 1.5);
   narrow.SetDirectory(nullptr);
   narrow.SetBinContent(5, 5, 1.0);
   eff.SetName("effZero"), effNegative.SetName("effNegative");
   eff.SetBinContent(6, 6, 0.0); // a hole in the efficiency where the density is 1
   effNegative.SetBinContent(3, 7, -0.1);
   RooRealVar c00("c00", "", 1), c10("c10", "", -2.0), c01("c01", "", 0.1);

   struct Case {
      const char *what;
      std::function<std::unique_ptr<LormBackground>()> make;
      const char *atConstruction; // the message of a density that cannot be used, or ""
      const char *atSetBackground;
      double purity = 0.8, purityMin = 0, purityMax = 1;
   };
   const std::vector<Case> cases = {
      {"missing", [] { return std::make_unique<LormBackground>(static_cast<const TH2 *>(nullptr)); },
       "the density histogram is missing (null)", "cannot be used"},
      {"empty", [&] { return std::make_unique<LormBackground>(empty); },
       "the density histogram \"emptyHist\" is empty", "\"emptyHist\" cannot be used"},
      {"negative bin", [&] { return std::make_unique<LormBackground>(negative); },
       "the density histogram \"negHist\" has a bin that is negative or not a number: bin (5, 5) holds -2",
       "\"negHist\" cannot be used"},
      {"NaN bin", [&] { return std::make_unique<LormBackground>(withNaN); },
       "the density histogram \"nanHist\" has a bin that is negative or not a number: bin (6, 4) holds NaN",
       "\"nanHist\" cannot be used"},
      {"content outside the boundary", [&] { return std::make_unique<LormBackground>(outside); }, "",
       "the density histogram \"outsideHist\" has content in bin (1, 12)"},
      {"not covering the plot", [&] { return std::make_unique<LormBackground>(narrow); }, "",
       "the density histogram \"narrowHist\" spans [0.500000, 1.500000] x [0.500000, 1.500000] GeV^2 and does not "
       "cover the Dalitz plot"},
      {"efficiency zero", [&] { return std::make_unique<LormBackground>(good, &eff); },
       "the efficiency histogram \"effZero\" is 0.000000 at (", "\"sideband\" cannot be used"},
      {"efficiency negative", [&] { return std::make_unique<LormBackground>(good, &effNegative); },
       "the efficiency histogram \"effNegative\" has a bin that is negative or not a number: bin (3, 7) holds -0.1",
       "\"sideband\" cannot be used"},
      {"polynomial negative",
       [&] { return std::make_unique<LormBackground>("poly", RooArgList(c00, c10, c01), 1); }, "",
       "the polynomial \"poly\" is negative ("},
      {"polynomial of the wrong size",
       [&] { return std::make_unique<LormBackground>("poly2", RooArgList(c00, c10), 1); },
       "a polynomial of order 1 takes 3 coefficients, not 2", "\"poly2\" cannot be used"},
      {"purity above 1", [&] { return std::make_unique<LormBackground>(good); }, "",
       "the purity purity is 1.200000, outside [0, 1]", 1.2, 0, 2},
      {"purity range beyond [0, 1]", [&] { return std::make_unique<LormBackground>(good); }, "",
       "the range of the purity purity, [-0.500000, 1.000000], is not within [0, 1]", 0.8, -0.5, 1},
   };
   auto lines = [](const std::string &s) { return std::count(s.begin(), s.end(), '\n'); };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      BackgroundSetup s(300, 12);
      std::unique_ptr<LormBackground> b;
      const std::string made = captureStdout([&] { b = c.make(); });
      if (*c.atConstruction) {
         EXPECT_EQ(lines(made), 1) << made;
         EXPECT_NE(made.find(c.atConstruction), std::string::npos) << made;
         EXPECT_FALSE(b->valid());
         EXPECT_EQ(b->density(1.0, 1.0), 0.0);
      } else {
         EXPECT_EQ(made, "");
      }
      RooRealVar purity("purity", "", c.purity, c.purityMin, c.purityMax);
      purity.setConstant(false);
      bool set = true;
      const std::string refused = captureStdout([&] { set = s.pdf->setBackground(*b, purity); });
      EXPECT_FALSE(set);
      EXPECT_FALSE(s.pdf->hasBackground());
      EXPECT_EQ(lines(refused), 1) << refused;
      EXPECT_NE(refused.find("LormPWAPdf \"pdf\": no background is set: "), std::string::npos) << refused;
      EXPECT_NE(refused.find(c.atSetBackground), std::string::npos) << refused;
   }
}

TEST(PdfBackground, APurityThatLeavesZeroToOneInAFitGivesNaNWithOneLine)
{
   // A purity that is a formula of a variable whose range goes beyond: MINUIT may step there.
   BackgroundSetup s(300, 12);
   RooRealVar x("x", "", 0.4, 0, 1);
   RooFormulaVar purity("f", "2 * x", RooArgList(x));
   const TH2D h = plotHistogram("sideband", 12, 12, [](double, double) { return 1.0; }, true);
   ASSERT_TRUE(s.pdf->setBackground(LormBackground(h), purity));
   EXPECT_NEAR(s.pdf->analyticalIntegral(1, nullptr), 1.0, 1e-12);
   x.setVal(0.6);
   std::string out = captureStdout([&] { EXPECT_TRUE(std::isnan(s.pdf->analyticalIntegral(1, nullptr))); });
   EXPECT_NE(out.find("LormPWAPdf \"pdf\": the purity f is 1.200000, outside [0, 1]; the PDF is NaN there"),
             std::string::npos)
      << out;
   out = captureStdout([&] { EXPECT_TRUE(std::isnan(s.pdf->analyticalIntegral(1, nullptr))); });
   EXPECT_EQ(out, "");
   x.setVal(0.3);
   EXPECT_NEAR(s.pdf->analyticalIntegral(1, nullptr), 1.0, 1e-12);
}
