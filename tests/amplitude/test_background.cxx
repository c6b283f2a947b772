// The background density (from a histogram, optionally efficiency-corrected, or a
// polynomial) and the amplitude PDF with a background term: both terms normalised over
// the phase-space sample, the same value through every entry point, the purity and the
// coefficients as parameters, and the object saved and read back.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RooDataSet.h"
#include "RooFit/Evaluator.h"
#include "RooFitResult.h"
#include "RooHelpers.h"
#include "TFile.h"
#include "TH2D.h"
#include "TMemFile.h"
#include "TRandom3.h"

#include "LormBackground.h"
#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

// The Dalitz plot of D+ -> K_S pi+ eta: x = m^2(K_S pi) and y = m^2(pi eta) ranges.
const double kXLo = (kMassKs + kMassPi) * (kMassKs + kMassPi), kXHi = (kMassD - kMassEta) * (kMassD - kMassEta);
const double kYLo = (kMassPi + kMassEta) * (kMassPi + kMassEta), kYHi = (kMassD - kMassKs) * (kMassD - kMassKs);

bool inside(double x, double y)
{
   return LormBackground::insidePlot(x, y, kMassD, kMassKs, kMassPi, kMassEta);
}

// Whether some point of bin (i, j) lies in the Dalitz plot.
bool reachesPlot(const TH2 &h, int i, int j)
{
   const TAxis &ax = *h.GetXaxis(), &ay = *h.GetYaxis();
   for (int a = 0; a <= 8; a++)
      for (int b = 0; b <= 8; b++)
         if (inside(ax.GetBinLowEdge(i) + ax.GetBinWidth(i) * a / 8, ay.GetBinLowEdge(j) + ay.GetBinWidth(j) * b / 8))
            return true;
   return false;
}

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

void invariants(const Event &e, double &x, double &y)
{
   x = dot4(e.p[0], e.p[0]) + dot4(e.p[1], e.p[1]) + 2 * dot4(e.p[0], e.p[1]);
   y = dot4(e.p[1], e.p[1]) + dot4(e.p[2], e.p[2]) + 2 * dot4(e.p[1], e.p[2]);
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
      invariants(e, x, y);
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
      invariants(e, x, y);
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
      invariants(events[e], x, y);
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
   const std::vector<Event> pool = generatePhaseSpace(60000, 22);
   double maxSig = 0, maxW = 0;
   for (const Event &e : pool)
      maxSig = std::max(maxSig, e.w * s.calEva(e)), maxW = std::max(maxW, e.w);
   TRandom3 rng(5);
   RooDataSet data("data", "data", s.obs.all);
   int nSig = 0, nBkg = 0;
   for (const Event &e : pool) {
      const bool takeSig = nSig < 900 && rng.Uniform() < e.w * s.calEva(e) / maxSig;
      const bool takeBkg = !takeSig && nBkg < 600 && rng.Uniform() < e.w / maxW;
      if (!takeSig && !takeBkg)
         continue;
      (takeSig ? nSig : nBkg)++;
      s.obs.set(e);
      data.add(s.obs.all);
   }
   ASSERT_EQ(nSig + nBkg, 1500);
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

TEST(PdfBackground, SavedAndReadBackWithItsDensityAndPurity)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   BackgroundSetup s;
   const TH2D h = plotHistogram("sideband", 15, 15, [](double x, double y) { return 1 + x * y; }, true);
   ASSERT_TRUE(s.pdf->setBackground(LormBackground(h), s.purity));
   const Event e = generatePhaseSpace(1, 9)[0];
   s.obs.set(e);
   const double want = s.pdf->getVal(s.obs.all);

   TMemFile file("bg_io.root", "RECREATE");
   file.WriteObject(s.pdf.get(), "pdf");
   std::unique_ptr<LormPWAPdf> back;
   captureStdout([&] { back.reset(file.Get<LormPWAPdf>("pdf")); });
   ASSERT_TRUE(back);
   ASSERT_TRUE(back->hasBackground());
   EXPECT_STREQ(back->background()->GetName(), "sideband");
   EXPECT_DOUBLE_EQ(back->purity(), 0.8);
   // Its own observables and purity, read with it.
   RooArgSet observables;
   for (const char *n : {"p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34"}) {
      auto *v = static_cast<RooRealVar *>(back->findServer(n));
      ASSERT_TRUE(v) << n;
      v->setVal(s.obs.all.getRealValue(n));
      observables.add(*v);
   }
   EXPECT_NEAR(back->getVal(observables), want, 1e-12 * want);
   auto *purity = static_cast<RooRealVar *>(back->findServer("purity"));
   ASSERT_TRUE(purity);
   purity->setVal(0.4);
   EXPECT_NE(back->getVal(observables), want);
}

