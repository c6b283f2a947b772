// Toy generation by accept-reject: the accepted events follow weight x model, the
// maximum, violations, seeds, the two outputs, failure cases, the amplitude PDF as the
// model (cached and literal), the order in which batches take the generator's numbers, and
// background events at a purity with their truth.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RooArgList.h"
#include "RooDataSet.h"
#include "RooRealVar.h"
#include "TFile.h"
#include "TTree.h"

#include "LormBackground.h"
#include "LormPWAPdf.h"
#include "LormPWAPoint.h"
#include "LormPhaseSpace.h"
#include "LormToyMC.h"
#include "LormEventSample.h"
#include "FullDisk.h"
#include "ToolsTestSupport.h"

using namespace tools_test;

namespace {

double s12Of(const std::vector<double> &row)
{
   return massSq(&row[0], &row[4]);
}

const double kLo = (kM1 + kM2) * (kM1 + kM2), kHi = (kM - kM3) * (kM - kM3);

TEST(ToyMC, FlatModelGivesFlatDalitzPlotWithoutViolations)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   LormToyMC toy([](const double *, const double *, const double *) { return 2.5; }, 21);
   toy.setVerbose(kFALSE);
   ASSERT_EQ(toy.generate(40000, (dir + "/toy.dat").c_str()), 40000);
   EXPECT_EQ(toy.violations(), 0);
   EXPECT_LE(toy.largestRatio(), 1.0);
   EXPECT_EQ(toy.accepted(), 40000);
   EXPECT_GT(toy.trials(), toy.accepted());
   // The maximum is the safety factor times the largest weight x model of the scan,
   // which draws the first phase-space events of the seed.
   LormPhaseSpace phsp(21);
   double p[3][4], largest = 0;
   for (int i = 0; i < 50000; ++i)
      largest = std::max(largest, phsp.next(p[0], p[1], p[2]));
   EXPECT_DOUBLE_EQ(toy.maximum(), 1.2 * 2.5 * largest);
   EXPECT_DOUBLE_EQ(toy.safetyFactor(), 1.2);

   const auto rows = readRows(dir + "/toy.dat");
   ASSERT_EQ(rows.size(), 40000u);
   const double cut = kLo + 0.4 * (kHi - kLo);
   auto one = [](double) { return 1.0; };
   const double expected = integrateAlongS12(cut, one) / integrateAlongS12(kHi, one);
   int below = 0;
   for (const auto &r : rows) {
      ASSERT_EQ(r.size(), 12u);
      below += s12Of(r) < cut;
   }
   EXPECT_NEAR(below / 40000.0, expected, 0.01);
}

TEST(ToyMC, AcceptedEventsFollowTheModel)
{
   // Model m^2(12): along m^2(12) the density becomes s x (phase-space width).
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   LormToyMC toy([](const double *p1, const double *p2, const double *) { return massSq(p1, p2); }, 22);
   toy.setVerbose(kFALSE);
   ASSERT_EQ(toy.generate(30000, (dir + "/toy.dat").c_str()), 30000);
   const auto rows = readRows(dir + "/toy.dat");
   double sum = 0, sumSq = 0;
   for (const auto &r : rows) {
      sum += s12Of(r);
      sumSq += s12Of(r) * s12Of(r);
   }
   const double mean = sum / rows.size();
   const double spread = std::sqrt(sumSq / rows.size() - mean * mean);
   const double expected = integrateAlongS12(kHi, [](double s) { return s * s; }) /
                           integrateAlongS12(kHi, [](double s) { return s; });
   const double flatMean =
      integrateAlongS12(kHi, [](double s) { return s; }) / integrateAlongS12(kHi, [](double) { return 1.0; });
   EXPECT_NEAR(mean, expected, 4 * spread / std::sqrt(rows.size()));
   EXPECT_GT(std::abs(mean - flatMean), 10 * spread / std::sqrt(rows.size())); // the test can tell
}

TEST(ToyMC, MaximumBelowTheModelIsCountedAndReported)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   LormToyMC toy([](const double *, const double *, const double *) { return 1.0; }, 23);
   toy.setSafetyFactor(0.5);
   testing::internal::CaptureStdout();
   ASSERT_EQ(toy.generate(2000, (dir + "/toy.dat").c_str()), 2000);
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_GT(toy.violations(), 0);
   EXPECT_GT(toy.largestRatio(), 1.0);
   EXPECT_NE(out.find("LormToyMC: WARNING " + std::to_string(toy.violations()) + " of " +
                      std::to_string(toy.trials()) + " trials had weight x model above the maximum"),
             std::string::npos)
      << out;
   EXPECT_NE(out.find("safety factor 0.5"), std::string::npos);
}

TEST(ToyMC, SameSeedSameSampleAndBothOutputsAgree)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   auto model = [](const double *p1, const double *p2, const double *p3) { return 1 + massSq(p2, p3); };
   LormToyMC a(model, 5), b(model, 5), c(model, 6);
   for (LormToyMC *t : {&a, &b, &c})
      t->setVerbose(kFALSE);
   ASSERT_EQ(a.generate(500, (dir + "/a.dat").c_str(), (dir + "/a.root").c_str()), 500);
   ASSERT_EQ(b.generate(500, (dir + "/b.dat").c_str()), 500);
   ASSERT_EQ(c.generate(500, (dir + "/c.dat").c_str()), 500);
   EXPECT_EQ(readText(dir + "/a.dat"), readText(dir + "/b.dat"));
   EXPECT_NE(readText(dir + "/a.dat"), readText(dir + "/c.dat"));

   // The tree holds the same events under the observable names.
   const auto rows = readRows(dir + "/a.dat");
   std::unique_ptr<TFile> f(TFile::Open((dir + "/a.root").c_str()));
   ASSERT_TRUE(f && !f->IsZombie());
   auto *tree = f->Get<TTree>("toy");
   ASSERT_NE(tree, nullptr);
   ASSERT_EQ(tree->GetEntries(), 500);
   const char *names[12] = {"p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34"};
   double v[12];
   for (int k = 0; k < 12; ++k)
      tree->SetBranchAddress(names[k], &v[k]);
   for (int i = 0; i < 500; i += 37) {
      tree->GetEntry(i);
      for (int k = 0; k < 12; ++k)
         ASSERT_NEAR(v[k], rows[i][k], 1e-11);
   }

   // RooDataSet::read gives the events back to a fit.
   RooArgList vars;
   std::vector<std::unique_ptr<RooRealVar>> owned;
   for (const char *n : names) {
      owned.emplace_back(new RooRealVar(n, n, -2, 2));
      vars.add(*owned.back());
   }
   std::unique_ptr<RooDataSet> data(RooDataSet::read((dir + "/a.dat").c_str(), vars, "Q"));
   ASSERT_NE(data, nullptr);
   EXPECT_EQ(data->numEntries(), 500);
   EXPECT_NEAR(data->get(3)->getRealValue("p24"), rows[3][7], 1e-11);

   // A first file name ending in .root is a tree of the same events: bit for bit the tree
   // beside the text file, the text's 12 digits of each number, and readData reads it.
   LormToyMC d(model, 5);
   d.setVerbose(kFALSE);
   ASSERT_EQ(d.generate(500, (dir + "/d.root").c_str()), 500);
   testing::internal::CaptureStdout();
   const LormSampleRead own = LormEventSample::read((dir + "/d.root").c_str(), LormEventSample::kMomenta),
                        beside = LormEventSample::read((dir + "/a.root:toy").c_str(), LormEventSample::kMomenta);
   EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
   ASSERT_EQ(own.events.size(), 500u) << own.refusal;
   ASSERT_EQ(beside.events.size(), 500u) << beside.refusal;
   for (int k = 0; k < 3; ++k)
      EXPECT_EQ(std::memcmp(own.events.momenta(k), beside.events.momenta(k), 4 * 500 * sizeof(double)), 0);
   for (size_t e = 0; e < 500; ++e)
      for (int i = 0; i < 12; ++i) {
         char printed[32];
         std::snprintf(printed, sizeof printed, "%.12g", own.events.particle(i / 4, e)[i % 4]);
         ASSERT_EQ(std::strtod(printed, nullptr), rows[e][i]) << e << " " << i;
      }
   std::unique_ptr<RooDataSet> fromTree(LormToyMC::readData((dir + "/d.root").c_str(), vars));
   ASSERT_NE(fromTree, nullptr);
   EXPECT_EQ(fromTree->numEntries(), 500);
   EXPECT_EQ(fromTree->get(3)->getRealValue("p24"), own.events.particle(1, 3)[3]);
}

TEST(ToyMC, ModelValuesThatAreNotNumbersAreNeverAccepted)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   const double cut = kLo + 0.5 * (kHi - kLo);
   LormToyMC toy(
      [cut](const double *p1, const double *p2, const double *) {
         return massSq(p1, p2) < cut ? std::numeric_limits<double>::quiet_NaN() : 1.0;
      },
      24);
   toy.setVerbose(kFALSE);
   ASSERT_EQ(toy.generate(1000, (dir + "/toy.dat").c_str()), 1000);
   for (const auto &r : readRows(dir + "/toy.dat"))
      ASSERT_GE(s12Of(r), cut);
}

TEST(ToyMC, FailuresEndWithAMessageAndNoEvents)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   LormToyMC zero([](const double *, const double *, const double *) { return 0.0; });
   LormToyMC flat([](const double *, const double *, const double *) { return 1.0; });
   flat.setVerbose(kFALSE);
   testing::internal::CaptureStdout();
   EXPECT_EQ(zero.generate(10, (dir + "/z.dat").c_str()), -1);
   EXPECT_EQ(flat.generate(-1, (dir + "/n.dat").c_str()), -1);
   EXPECT_EQ(flat.generate(10, "/nonexistent-dir/t.dat"), -1);
   EXPECT_EQ(flat.generate(10, "", "/nonexistent-dir/t.root"), -1);
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_NE(out.find("the model is not positive anywhere in the scan"), std::string::npos) << out;
   EXPECT_NE(out.find("the number of events must not be negative (got -1)"), std::string::npos);
   EXPECT_NE(out.find("cannot open /nonexistent-dir/t.dat for writing: No such file or directory"), std::string::npos)
      << out;
   EXPECT_NE(out.find("cannot open /nonexistent-dir/t.root for writing: No such file or directory"), std::string::npos)
      << out;
   testing::internal::CaptureStdout();
   flat.setSafetyFactor(0);
   flat.setSafetyFactor(-2);
   flat.setScanEvents(0);
   const std::string refused = testing::internal::GetCapturedStdout();
   EXPECT_NE(refused.find("the safety factor must be positive; keeping 1.2"), std::string::npos) << refused;
   EXPECT_NE(refused.find("the scan needs a positive number of events; keeping 50000"), std::string::npos);
   EXPECT_EQ(flat.safetyFactor(), 1.2);
   EXPECT_EQ(flat.generate(0, (dir + "/empty.dat").c_str()), 0);
   EXPECT_EQ(readText(dir + "/empty.dat"), "");
}

// An amplitude PDF without resonances on a small phase-space sample of its scratch folder.
struct ToyPdf {
   const ScratchDir scratch;
   std::vector<std::unique_ptr<RooRealVar>> obs;
   std::unique_ptr<LormPWAPoint> point;
   std::unique_ptr<LormPWAPdf> pdf;
   RooRealVar spin{"spin", "spin", 0}, mass{"mass", "mass", 1}, width{"width", "width", 0.1};
   RooRealVar rho{"rho", "rho", 2}, phi{"phi", "phi", 0.7}, mode{"mode", "mode", 12};
   RooRealVar r1{"r1", "r1", 3}, r2{"r2", "r2", 5}, type{"type", "type", 0};
   // A single constant term of magnitude 2: calEva = 4 everywhere.
   void addConstantTerm() { pdf->addResonance("NR", "NR", spin, mass, width, rho, phi, mode, r1, r2, type); }
   ToyPdf()
   {
      LormPhaseSpace phsp(3);
      const std::string file = scratch.path + "/phsp.dat";
      EXPECT_EQ(phsp.writeWeighted(file.c_str(), 100), 100);
      const char *names[12] = {"p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34"};
      for (const char *n : names)
         obs.emplace_back(new RooRealVar(n, n, -2, 2));
      point = std::make_unique<LormPWAPoint>(file.c_str());
      pdf = std::make_unique<LormPWAPdf>("pdf", "pdf", *obs[0], *obs[1], *obs[2], *obs[3], *obs[4], *obs[5], *obs[6],
                                         *obs[7], *obs[8], *obs[9], *obs[10], *obs[11], point.get());
   }
};

// The amplitude PDF as model: a single constant term of magnitude 2 has calEva = 4, so
// the toy sample is the one of the constant model 4 with the same seed.
TEST(ToyMC, UsesTheAmplitudePdfThroughItsModelValue)
{
   ToyPdf toyPdf;
   const std::string &dir = toyPdf.scratch.path;
   LormPWAPdf &pdf = *toyPdf.pdf;
   toyPdf.addConstantTerm();

   LormToyMC fromPdf(pdf, 31);
   LormToyMC constant([](const double *, const double *, const double *) { return 4.0; }, 31);
   fromPdf.setVerbose(kFALSE);
   constant.setVerbose(kFALSE);
   ASSERT_EQ(fromPdf.generate(300, (dir + "/pdf.dat").c_str()), 300);
   ASSERT_EQ(constant.generate(300, (dir + "/const.dat").c_str()), 300);
   EXPECT_NEAR(fromPdf.maximum(), constant.maximum(), 1e-9 * constant.maximum());
   EXPECT_EQ(readText(dir + "/pdf.dat"), readText(dir + "/const.dat"));
}

// A PDF with a background of its own: signal events from its signal term, background
// events from its density at its purity, as a generator told the same shapes would draw
// them with the same seed; a background set on the generator takes precedence.
TEST(ToyMC, APdfWithABackgroundGivesBothTermsAtItsPurity)
{
   ToyPdf toyPdf;
   const std::string &dir = toyPdf.scratch.path;
   LormPWAPdf &pdf = *toyPdf.pdf;
   toyPdf.addConstantTerm();
   RooRealVar c00("c00", "", 2), c10("c10", "", -1), c01("c01", "", 0), purity("purity", "", 0.6, 0, 1);
   const LormBackground falling("falling", RooArgList(c00, c10, c01), 1);
   ASSERT_TRUE(pdf.setBackground(falling, purity));

   LormToyMC fromPdf(pdf, 33), byHand([](const double *, const double *, const double *) { return 1.0; }, 33);
   byHand.setBackground([](double x, double) { return 2 - x; }, 0.6);
   for (LormToyMC *t : {&fromPdf, &byHand}) {
      t->setVerbose(kFALSE);
      t->setScanEvents(5000);
   }
   ASSERT_EQ(fromPdf.generate(2000, (dir + "/pdf.dat").c_str()), 2000);
   ASSERT_EQ(byHand.generate(2000, (dir + "/hand.dat").c_str()), 2000);
   EXPECT_FALSE(fromPdf.hasBackground()); // nothing set on the generator itself
   EXPECT_EQ(readText(dir + "/pdf.dat"), readText(dir + "/hand.dat"));
   EXPECT_EQ(fromPdf.truth(), byHand.truth());
   EXPECT_NEAR(fromPdf.backgroundEvents(), 800, 4 * std::sqrt(2000 * 0.24));

   // The purity as it is at the call; a background on the generator replaces the PDF's.
   purity.setVal(1);
   ASSERT_EQ(fromPdf.generate(300, (dir + "/pure.dat").c_str()), 300);
   EXPECT_EQ(fromPdf.backgroundEvents(), 0);
   fromPdf.setBackground(falling, 0);
   ASSERT_EQ(fromPdf.generate(300, (dir + "/bkg.dat").c_str()), 300);
   EXPECT_EQ(fromPdf.backgroundEvents(), 300);
}

} // namespace

namespace {

TEST(ToyMC, EverySampleScansTheMaximumOfTheModelAsItIsThen)
{
   const ScratchDir scratch;
   double scale = 1;
   LormToyMC toy([&scale](const double *, const double *, const double *) { return scale; }, 41);
   toy.setVerbose(kFALSE);
   ASSERT_EQ(toy.generate(200, (scratch.path + "/a.dat").c_str()), 200);
   const double first = toy.maximum();
   scale = 10; // a user changes the model's parameters between samples
   ASSERT_EQ(toy.generate(200, (scratch.path + "/b.dat").c_str()), 200);
   EXPECT_EQ(toy.violations(), 0);
   EXPECT_NEAR(toy.maximum() / first, 10, 1.5); // a new scan over other events
}

} // namespace

// Toy data that do not reach the disk: the generation fails with the file's name, for the
// text file and for the tree, and no success line follows.
TEST(ToyMC, AFullDiskFailsTheGenerationWithTheFileName)
{
   const ScratchDir scratch;
   const std::string text = scratch.path + "/full.dat", tree = scratch.path + "/full.root";
   LormToyMC flat([](const double *, const double *, const double *) { return 1.0; });
   flat.setScanEvents(1000);
   struct Case {
      const char *textFile, *rootFile, *named;
   } cases[] = {{text.c_str(), "", text.c_str()}, {"", tree.c_str(), tree.c_str()}};
   for (const auto &c : cases) {
      Long64_t n = 0;
      testing::internal::CaptureStdout();
      {
         FullDisk full(4096);
         n = flat.generate(20000, c.textFile, c.rootFile);
      }
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(n, -1) << c.named;
      EXPECT_NE(out.find(std::string("LormToyMC: writing ") + c.named + " failed: File too large"), std::string::npos)
         << out;
      EXPECT_EQ(out.find("events accepted out of"), std::string::npos) << out;
   }
}

// Trials are drawn and evaluated in batches. The generator's numbers must still be taken as
// trial-by-trial generation takes them (the scan's events; then per trial an event and its
// uniform number), across batch boundaries and across samples of one object.
TEST(ToyMC, BatchesTakeTheGeneratorsNumbersInTrialOrder)
{
   const ScratchDir scratch;
   auto model = [](const double *p1, const double *p2, const double *) { return massSq(p1, p2); };
   LormToyMC toy(model, 77);
   toy.setVerbose(kFALSE);
   toy.setScanEvents(40000); // more than one batch
   LormPhaseSpace reference(77);
   double p[3][4];
   for (long n : {3000L, 17L, 1L}) {
      SCOPED_TRACE(n);
      const std::string file = scratch.path + "/toy" + std::to_string(n) + ".dat", want = file + ".want";
      ASSERT_EQ(toy.generate(n, file.c_str()), n);
      double largest = 0;
      for (int i = 0; i < 40000; ++i)
         largest = std::max(largest, reference.next(p[0], p[1], p[2]) * model(p[0], p[1], p[2]));
      const double maximum = largest * 1.2;
      LormSampleWriter out(want.c_str(), LormEventSample::kMomenta);
      ASSERT_TRUE(out.isOpen());
      Long64_t trials = 0;
      for (long accepted = 0; accepted < n; ++trials) {
         const double ratio = reference.next(p[0], p[1], p[2]) * model(p[0], p[1], p[2]) / maximum;
         if (reference.uniform() < ratio) {
            out.write(p[0], p[1], p[2]);
            ++accepted;
         }
      }
      ASSERT_TRUE(out.close());
      EXPECT_EQ(toy.maximum(), maximum);
      EXPECT_EQ(toy.trials(), trials);
      EXPECT_EQ(readText(file), readText(want));
   }
}

// The amplitude PDF with every kind of amplitude: its cached values and its literal ones
// (calEva event by event) give the same toy sample, and the literal one is the sample of
// calEva as a model function.
TEST(ToyMC, TheCachedAndTheLiteralPdfGiveTheSameSample)
{
   ToyPdf toyPdf;
   const std::string &dir = toyPdf.scratch.path;
   LormPWAPdf &pdf = *toyPdf.pdf;
   std::deque<RooRealVar> v;
   auto var = [&](double x) -> RooRealVar & { return v.emplace_back(("v" + std::to_string(v.size())).c_str(), "", x); };
   pdf.addResonance("Kst", "Kst", var(1), var(0.8917), var(0.0514), var(1), var(0), var(12), var(3), var(5), var(1));
   pdf.addResonance("a2", "a2", var(2), var(1.318), var(0.107), var(0.6), var(-0.8), var(23), var(3), var(5), var(1));
   pdf.addResonance("a0", "a0", var(0), var(0.98), var(0.35), var(0.3), var(0.9), var(1.2), var(23), var(3), var(5),
                    TString("a980_p"));
   pdf.addResonance("Keta", "Keta", var(0), var(1.425), var(0.27), var(2.07), var(3.32), var(0.8), var(-2.2), var(13),
                    var(3), var(5), var(2));

   auto sample = [&](LormToyMC &toy, const std::string &file) {
      toy.setVerbose(kFALSE);
      toy.setScanEvents(5000);
      EXPECT_EQ(toy.generate(400, file.c_str()), 400);
      return readText(file);
   };
   LormToyMC cached(pdf, 9);
   const std::string fromCache = sample(cached, dir + "/cached.dat");
   pdf.setLiteral(kTRUE);
   LormToyMC literal(pdf, 9);
   LormToyMC function(
      [&pdf](const double *k, const double *p, const double *e) {
         return pdf.calEva(k[0], k[1], k[2], k[3], p[0], p[1], p[2], p[3], e[0], e[1], e[2], e[3]);
      },
      9);
   EXPECT_EQ(sample(literal, dir + "/literal.dat"), fromCache);
   EXPECT_EQ(sample(function, dir + "/function.dat"), fromCache);
   EXPECT_EQ(literal.maximum(), function.maximum());
   EXPECT_NEAR(cached.maximum(), literal.maximum(), 1e-12 * literal.maximum());
}

TEST(ToyMC, BackgroundEventsAtThePurityFollowTheirDensity)
{
   // Flat signal, background rising with m^2(12): each class follows its own shape, and the
   // background's share is binomial about 1 - purity.
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   const int n = 20000;
   const double purity = 0.7;
   LormToyMC toy([](const double *, const double *, const double *) { return 3.0; }, 51);
   toy.setVerbose(kFALSE);
   toy.setBackground([](double x, double) { return x; }, purity);
   ASSERT_TRUE(toy.hasBackground());
   ASSERT_EQ(toy.generate(n, (dir + "/toy.dat").c_str()), n);
   EXPECT_EQ(toy.violations(), 0);
   const auto rows = readRows(dir + "/toy.dat");
   ASSERT_EQ(rows.size(), static_cast<size_t>(n));
   ASSERT_EQ(toy.truth().size(), static_cast<size_t>(n));
   const double nb = toy.backgroundEvents();
   EXPECT_NEAR(nb, n * (1 - purity), 4 * std::sqrt(n * purity * (1 - purity)));
   double sum[2] = {0, 0}, sumSq[2] = {0, 0}, count[2] = {0, 0};
   for (int e = 0; e < n; ++e) {
      const int k = toy.truth()[e];
      const double s = s12Of(rows[e]);
      sum[k] += s, sumSq[k] += s * s, count[k] += 1;
   }
   const auto one = [](double) { return 1.0; };
   const auto lin = [](double s) { return s; };
   const double expectedMean[2] = {integrateAlongS12(kHi, lin) / integrateAlongS12(kHi, one),
                                   integrateAlongS12(kHi, [](double s) { return s * s; }) / integrateAlongS12(kHi, lin)};
   for (int k = 0; k < 2; ++k) {
      const double mean = sum[k] / count[k], spread = std::sqrt(sumSq[k] / count[k] - mean * mean);
      EXPECT_NEAR(mean, expectedMean[k], 4 * spread / std::sqrt(count[k])) << k;
   }
   EXPECT_GT(expectedMean[1] - expectedMean[0], 0.05); // the two shapes can be told apart

   // The truth file: one flag a line, in the sample's order.
   ASSERT_TRUE(toy.writeTruth((dir + "/truth.dat").c_str()));
   const auto flags = readRows(dir + "/truth.dat");
   ASSERT_EQ(flags.size(), static_cast<size_t>(n));
   for (int e = 0; e < n; e += 997)
      EXPECT_EQ(flags[e][0], toy.truth()[e]) << e;
   testing::internal::CaptureStdout();
   EXPECT_FALSE(toy.writeTruth("/nonexistent-dir/truth.dat"));
   EXPECT_NE(testing::internal::GetCapturedStdout().find("LormToyMC::writeTruth: cannot open"), std::string::npos);
}

TEST(ToyMC, BackgroundSamplesRepeatWithTheSeedAndTheEndsOfThePurity)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   auto signal = [](const double *p1, const double *p2, const double *) { return massSq(p1, p2); };
   auto density = [](double, double y) { return 1 + y * y; };
   const struct {
      unsigned seed;
      double purity;
      const char *file;
   } cases[] = {{61, 0.9, "a"}, {61, 0.9, "b"}, {62, 0.9, "c"}, {61, 0.0, "none"}, {61, 1.0, "all"}};
   std::map<std::string, std::string> text, truth;
   std::map<std::string, Long64_t> background;
   for (const auto &k : cases) {
      LormToyMC toy(signal, k.seed);
      toy.setVerbose(kFALSE);
      toy.setScanEvents(5000);
      toy.setBackground(density, k.purity);
      const std::string file = dir + "/" + k.file;
      ASSERT_EQ(toy.generate(800, (file + ".dat").c_str()), 800) << k.file;
      ASSERT_TRUE(toy.writeTruth((file + ".truth").c_str()));
      text[k.file] = readText(file + ".dat");
      truth[k.file] = readText(file + ".truth");
      background[k.file] = toy.backgroundEvents();
   }
   EXPECT_EQ(text["a"], text["b"]); // same seed, same file, bit for bit
   EXPECT_EQ(truth["a"], truth["b"]);
   EXPECT_NE(text["a"], text["c"]);
   EXPECT_GT(background["a"], 0);
   EXPECT_EQ(background["none"], 800); // purity 0: every event background
   EXPECT_EQ(background["all"], 0);

   // Without a signal anywhere, a sample of background alone can still be had; a
   // background that is zero everywhere gives none.
   LormToyMC zeroSignal([](const double *, const double *, const double *) { return 0.0; }, 63);
   zeroSignal.setVerbose(kFALSE);
   zeroSignal.setScanEvents(2000);
   zeroSignal.setBackground(density, 0);
   EXPECT_EQ(zeroSignal.generate(50, (dir + "/bkg.dat").c_str()), 50);
   zeroSignal.clearBackground();
   EXPECT_FALSE(zeroSignal.hasBackground());
   LormToyMC flat([](const double *, const double *, const double *) { return 1.0; }, 64);
   flat.setScanEvents(2000);
   flat.setBackground([](double, double) { return 0.0; }, 0.5);
   testing::internal::CaptureStdout();
   EXPECT_EQ(flat.generate(50, (dir + "/zero.dat").c_str()), -1);
   EXPECT_NE(testing::internal::GetCapturedStdout().find("the background density is not positive anywhere"),
             std::string::npos);
}

TEST(ToyMC, RefusesAPurityOutsideTheUnitIntervalAndAnEmptyDensity)
{
   const struct {
      double purity;
      bool emptyDensity;
      const char *message;
   } cases[] = {{-0.1, false, "the purity must lie in [0, 1] (got -0.1)"},
                {1.5, false, "the purity must lie in [0, 1] (got 1.5)"},
                {std::numeric_limits<double>::quiet_NaN(), false, "the purity must lie in [0, 1] (got nan)"},
                {0.5, true, "no background density given"}};
   for (const auto &k : cases) {
      LormToyMC toy([](const double *, const double *, const double *) { return 1.0; }, 65);
      testing::internal::CaptureStdout();
      toy.setBackground(k.emptyDensity ? LormToyMC::Density() : LormToyMC::Density([](double, double) { return 1.0; }),
                        k.purity);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_NE(out.find(k.message), std::string::npos) << out;
      EXPECT_FALSE(toy.hasBackground()) << k.message;
      EXPECT_EQ(toy.purity(), 1);
   }
}
