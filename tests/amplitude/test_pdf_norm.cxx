// LormPWAPdf phase-space normalisation: reading the sample in its layouts, the integral
// code, the weighted mean, the fit-fraction average MCIntG, the faults of both files,
// and real RooFit unbinned fits on data drawn from a known model.
#include <cmath>
#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooHelpers.h"
#include "RooMsgService.h"
#include "TRandom3.h"

#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

// Reference value for the normalisation tests: the sum of weight times model value, divided by the
// number of events and not by the sum of the weights. Doubling the weights therefore doubles the
// result. The list must not be empty, or the division is 0/0.
double weightedMean(const PdfSetup &s, const std::vector<Event> &events)
{
   double sum = 0;
   for (const Event &e : events)
      sum += s.calEva(e) * e.w;
   return sum / events.size();
}

// One record as 13 numbers: four components for each of three momenta, then the weight. A space
// follows each component and a newline follows the weight, and callers rely on that when they
// rewrite the text.
std::string recordText(const Event &e)
{
   std::ostringstream os;
   // Seventeen significant digits let a double survive the trip through text unchanged; the
   // default of six would make the file's events differ from those in memory.
   os.precision(17);
   for (int k = 0; k < 3; k++)
      for (int c = 0; c < 4; c++)
         os << e.p[k][c] << " ";
   os << e.w << "\n";
   return os.str();
}

} // namespace

TEST(PdfNorm, NormalisationIsTheWeightedMeanInEveryLayout)
{
   const auto events = generatePhaseSpace(40, 101);
   PdfSetup ref(2);
   const std::string three = ref.dir + "three.dat", one = ref.dir + "one.dat", spread = ref.dir + "spread.dat";
   writePhaseSpaceFile(three, events, Layout::ThreeLines);
   writePhaseSpaceFile(one, events, Layout::OneLine);
   std::string perLine;
   for (const Event &e : events) {
      std::string t = recordText(e);
      // Each space separates two numbers, so turning spaces into newlines gives 13 lines with one
      // number each and no blank line between them.
      std::replace(t.begin(), t.end(), ' ', '\n');
      perLine += t;
   }
   writeText(spread, perLine);

   for (const std::string &file : {three, one, spread}) {
      PdfSetup s(0, 0, file);
      Reso &k = s.reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
      Reso &a = s.reso("a0", 0, 0.98, 0.1, 0.8, 2.0, 23, 1);
      addFormA(*s.pdf, k);
      addFormA(*s.pdf, a);
      // The counter is global and keeps its value between tests, so just the difference across the
      // call means anything. It is checked before weightedMean runs the model over the 40 events
      // again.
      const int before = runtime;
      const double norm = s.pdf->analyticalIntegral(1, nullptr);
      EXPECT_EQ(runtime - before, 40) << file; // Nmc events
      EXPECT_LT(std::abs(norm - weightedMean(s, events)) / norm, 1e-13) << file;
      // Asking again must give the same bits, hence the exact comparison, while the line above
      // allows for rounding between two separate summations.
      EXPECT_EQ(s.pdf->analyticalIntegral(1, nullptr), norm);
   }
   // Closed forms with a constant model: rho^2 times the mean weight (divisor: events).
   for (double w : {1.0, 2.0}) {
      // With rho 1.5 and a constant lineshape the model is 1.5 squared, 2.25, for every event.
      // Weights of 1 then give 2.25 and weights of 2 give 4.5; a division by the sum of weights
      // would give 2.25 both times.
      auto flat = events;
      for (Event &e : flat)
         e.w = w;
      writePhaseSpaceFile(three, flat);
      PdfSetup s(0, 0, three);
      Reso &c = s.reso("c", 0, 0.9, 0.1, 1.5, 0.3, 12, 0);
      addFormA(*s.pdf, c);
      EXPECT_NEAR(s.pdf->analyticalIntegral(1, nullptr), 2.25 * w, 1e-12);
   }
   // One record: its weight times its value.
   writePhaseSpaceFile(one, {events[7]}, Layout::OneLine);
   PdfSetup s(0, 0, one);
   Reso &k = s.reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
   addFormA(*s.pdf, k);
   EXPECT_DOUBLE_EQ(s.pdf->analyticalIntegral(1, nullptr), events[7].w * s.calEva(events[7]));
}

TEST(PdfNorm, IntegralCodeOneOnlyWithAllTwelveObservables)
{
   PdfSetup s(3);
   RooRealVar extra("extra", "extra", 0, -1, 1);
   RooArgSet all(s.obs.all);
   // A variable the PDF does not know is offered too. It must not stop the match, nor may it
   // appear among the variables reported as integrated.
   all.add(extra);
   RooArgSet anal;
   EXPECT_EQ(s.pdf->getAnalyticalIntegral(all, anal, nullptr), 1);
   EXPECT_EQ(anal.size(), 12u);
   EXPECT_TRUE(anal.equals(s.obs.all));
   // Drops each observable in turn. Code 0 tells RooFit that there is no analytical integral for
   // the request, and the output set must then stay empty, because its content is what RooFit
   // takes as already integrated.
   for (int missing = 0; missing < 12; missing++) {
      RooArgSet some(s.obs.all);
      some.remove(*s.obs.all[missing]);
      RooArgSet none;
      EXPECT_EQ(s.pdf->getAnalyticalIntegral(some, none, "anyRange"), 0) << missing;
      EXPECT_EQ(none.size(), 0u);
   }
}

TEST(PdfNormDeathTest, IntegralCodeOtherThanOneStops)
{
   // The threadsafe style runs the death statement in a freshly started copy of the test program
   // instead of a plain fork. The pattern given to EXPECT_DEATH is matched against what that child
   // writes to stderr.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   PdfSetup s(3);
   EXPECT_DEATH(s.pdf->analyticalIntegral(2, nullptr), "code==1");
}

TEST(PdfNorm, UnreadableOrEmptySampleGivesAnEmptyStoreAndNoNormalisation)
{
   PdfSetup ref(2);
   const std::string empty = ref.dir + "empty.dat";
   writeText(empty, "  \n");
   const struct {
      std::string file;
      std::string message;
   } cases[] = {{ref.dir + "missing.dat",
                 "can't open input file\nLormPWAPdf: the phase-space sample \"" + ref.dir +
                    "missing.dat\" cannot be opened (No such file or directory); the sample is empty\n"},
                {empty, "LormEventSample: the sample \"" + empty + "\" holds no event\n"}};
   for (const auto &c : cases) {
      // Declared outside the lambda because the constructor reads the sample and prints the
      // message: the construction has to be captured, yet the object is needed afterwards.
      std::unique_ptr<PdfSetup> s;
      EXPECT_EQ(captureStdout([&] { s = std::make_unique<PdfSetup>(0, 0, c.file); }), c.message);
      Reso &r = s->reso("c", 0, 0.9, 0.1, 1.5, 0.3, 12, 0);
      addFormA(*s->pdf, r);
      const int before = runtime;
      // No normalisation: the evaluation stops, silently (the exception is the message).
      EXPECT_EQ(captureStdout([&] { EXPECT_THROW(s->pdf->analyticalIntegral(1, nullptr), std::runtime_error); }), "");
      EXPECT_EQ(runtime, before); // Nmc = 0: nothing evaluated
      // So does a copy, which shares the sample. (What a fit does with it: test_sample_reader.cxx;
      // a bare getVal(observables) is left out here, as RooAbsPdf::syncNormalization does not
      // free the integral object it made when the evaluation throws.)
      ProbePdf copy(*s->pdf);
      EXPECT_THROW(copy.analyticalIntegral(1, nullptr), std::runtime_error);
   }
}

TEST(PdfNorm, MalformedOrCutRecordRefusesTheWholeSample)
{
   const auto events = generatePhaseSpace(4, 111);
   PdfSetup ref(2);
   std::string good;
   for (int i = 0; i < 3; i++)
      good += recordText(events[i]);
   const std::string bad = ref.dir + "bad.dat", cut = ref.dir + "cut.dat";
   std::string broken = recordText(events[3]);
   broken.replace(broken.find(' ', 40), 1, " abc ");
   writeText(bad, good + broken + recordText(events[0]));
   writeText(cut, good + "0.5 0.1 0.2\n0.3 0.4 0.5 0.6");
   for (auto [file, what] : {std::pair{bad, "line 4 holds \"abc\", which is not a number"},
                             std::pair{cut, "it ends inside record 4 (line 4), after 7 of its 13 numbers"}}) {
      std::unique_ptr<PdfSetup> s;
      const std::string out = captureStdout([&] { s = std::make_unique<PdfSetup>(0, 0, file); });
      EXPECT_EQ(out, "LormEventSample: the sample \"" + file + "\" is refused whole: " + what + "\n");
      Reso &r = s->reso("c", 0, 0.9, 0.1, 1.0, 0.0, 12, 0);
      addFormA(*s->pdf, r);
      const int before = runtime;
      // A try block instead of EXPECT_THROW, because the text matters: it has to carry the PDF's
      // name, the file and the same reason that was printed when the sample was read.
      try {
         s->pdf->analyticalIntegral(1, nullptr);
         ADD_FAILURE() << "a normalisation over the records before the bad one";
      } catch (const std::runtime_error &e) {
         EXPECT_EQ(e.what(), "LormPWAPdf \"pdf\": no normalisation, so no fit: the sample \"" + file +
                                "\" is refused whole: " + what);
      }
      EXPECT_EQ(runtime, before);
   }
}

TEST(PdfNorm, MoreThanTwoMillionRecordsKeepsTheFirstTwoMillion)
{
   PdfSetup ref(2);
   const std::string big = ref.dir + "big.dat";
   {
      FILE *fp = std::fopen(big.c_str(), "w");
      ASSERT_NE(fp, nullptr);
      // Event i carries weight 1, except the ones past the limit, which would show.
      for (int i = 0; i < 2000003; i++)
         std::fputs(i < 2000000 ? "1 0 0 0 1 0 0 0 1 0 0 0 1\n" : "1 0 0 0 1 0 0 0 1 0 0 0 9\n", fp);
      // Closing flushes the buffered text; the sample is read by the constructor below, so the
      // file has to be complete by then.
      std::fclose(fp);
   }
   std::unique_ptr<PdfSetup> s;
   const std::string out = captureStdout([&] { s = std::make_unique<PdfSetup>(0, 0, big); });
   EXPECT_EQ(out, "LormEventSample: the sample \"" + big +
                     "\" holds more than 2000000 records; the first 2000000 were read and the rest is ignored\n");
   Reso &r = s->reso("c", 0, 0.9, 0.1, 1.0, 0.0, 12, 0);
   addFormA(*s->pdf, r);
   const int before = runtime;
   // The model is constant at 1, so the mean is exactly 1 if just the first 2000000 records count.
   // Letting in the three records of weight 9 would give 2000027 / 2000003, about 1.000012, which
   // this comparison rejects.
   EXPECT_DOUBLE_EQ(s->pdf->analyticalIntegral(1, nullptr), 1.0);
   EXPECT_EQ(runtime - before, 2000000);
}

TEST(PdfNorm, MCIntGIsTheUnweightedMeanOverAWholeSample)
{
   PdfSetup s(2);
   Reso &k = s.reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
   addFormA(*s.pdf, k);
   const auto events = generatePhaseSpace(25, 121);
   // The event weights are left out on purpose: a fit-fraction record has 12 numbers and no
   // weight, so the expected value is the plain average of the model.
   double mean = 0;
   for (const Event &e : events)
      mean += s.calEva(e) / events.size();
   const std::string a = s.dir + "a.dat", b = s.dir + "b.dat", cut = s.dir + "cut.dat";
   writeFitFractionFile(a, events, true);
   writeFitFractionFile(b, events, false);
   writeFitFractionFile(cut, events, true);
   {
      FILE *fp = std::fopen(cut.c_str(), "a"); // an incomplete event at the end, on its own line
      std::fputs(" 0.5 0.1 0.2 0.3", fp);
      std::fclose(fp);
   }
   for (const std::string &f : {a, b}) {
      s.pdf->setFracDat(f.c_str());
      EXPECT_EQ(captureStdout([&] { EXPECT_NEAR(s.pdf->MCIntG(), mean, 1e-12 * mean) << f; }), "");
   }
   // A sample cut short is no sample: its complete events are not averaged either.
   s.pdf->setFracDat(cut.c_str());
   EXPECT_EQ(captureStdout([&] { EXPECT_EQ(s.pdf->MCIntG(), 0.0); }),
             "LormEventSample: the sample \"" + cut + "\" is refused whole: it ends inside record 26 (line 26), after 4 "
             "of its 12 numbers\n");
}

TEST(PdfNorm, MCIntGWithoutUsableFileSaysSoAndReturnsZero)
{
   PdfSetup s(2);
   Reso &r = s.reso("c", 0, 0.9, 0.1, 1.0, 0.0, 12, 0);
   addFormA(*s.pdf, r);
   const std::string partial = s.dir + "partial.dat", missing = s.dir + "missing.dat", junk = s.dir + "junk.dat";
   writeText(partial, "0.5 0.1 0.2 0.3 0.4\n");
   // The first record is complete with its 12 numbers and the bad word comes in the second, so a
   // good beginning must not rescue the file.
   writeText(junk, "0.5 0.1 0.2 0.3 0.4 0 0 0 1 0 0 0\n0.5 x\n");
   const struct {
      std::string file;
      std::string message;
      double value;
   } cases[] = {
      {"", "LormPWAPdf::MCIntG: can't open the fit-fraction sample \"\"; returning 0\n", 0},
      {missing, "LormPWAPdf::MCIntG: can't open the fit-fraction sample \"" + missing + "\"; returning 0\n", 0},
      {partial,
       "LormEventSample: the sample \"" + partial + "\" is refused whole: it ends inside record 1 (line 1), after 5 of "
       "its 12 numbers\n",
       0},
      {junk, "LormEventSample: the sample \"" + junk + "\" is refused whole: line 2 holds \"x\", which is not a number\n",
       0},
   };
   for (const auto &c : cases) {
      // The first case leaves the path as the constructor set it, which the message shows as an
      // empty name. It has to stay first, since the later cases set a path on the same PDF.
      if (!c.file.empty())
         s.pdf->setFracDat(c.file.c_str());
      // Starts at -1 so that a returned 0 can be told from a value that was never assigned.
      double v = -1;
      EXPECT_EQ(captureStdout([&] { v = s.pdf->MCIntG(); }), c.message);
      EXPECT_NEAR(v, c.value, 1e-12) << c.file;
   }
}

// ---------------------------------------------------------------------------------
// A real unbinned maximum-likelihood fit on data drawn from a known model.

namespace {

// Accept-reject of weighted phase-space events by the model value.
std::vector<Event> drawFromModel(PdfSetup &s, int wanted, unsigned seed)
{
   const auto pool = generatePhaseSpace(150000, seed);
   std::vector<double> wv(pool.size());
   double maxWV = 0;
   // One pass stores weight times model value for each event and finds the largest, which sets the
   // scale for the acceptance below.
   for (std::size_t i = 0; i < pool.size(); i++)
      maxWV = std::max(maxWV, wv[i] = pool[i].w * s.calEva(pool[i]));
   TRandom3 rng(seed + 1);
   std::vector<Event> out;
   // An event passes with probability wv / (1.1 maxWV), at most about 0.91. The loop ends at the
   // wanted number or when the pool runs out, so the result can be shorter and the caller has to
   // check its size.
   for (std::size_t i = 0; i < pool.size() && int(out.size()) < wanted; i++)
      if (rng.Uniform(1.1 * maxWV) < wv[i])
         out.push_back(pool[i]);
   return out;
}

void fitRecoversTruth(const RooCmdArg &backend)
{
   // The normalisation sample uses another seed than the pool the data are drawn from, so the fit
   // is not normalised with its own events.
   PdfSetup s(20000, 131);
   Reso &kst = s.reso("Kst", 1, 0.89166, 0.0508, 1.0, 0.0, 12, 1, 3.0, 5.0);
   Reso &a0 = s.reso("a0", 0, 0.98, 0.1, 2.0, 1.2, 23, 1, 3.0, 5.0);
   // A common factor on all amplitudes cancels in the normalisation and a common phase drops out
   // of the squared modulus, so one resonance must be held fixed as reference or the fit has no
   // unique minimum.
   kst.rho.setConstant(), kst.phi.setConstant();
   for (Reso *r : {&kst, &a0})
      r->mass.setConstant(), r->width.setConstant();
   addFormA(*s.pdf, kst);
   addFormA(*s.pdf, a0);
   const double rhoTrue = 2.0, phiTrue = 1.2;
   // The draw has to come before the parameters are moved to their starting values, since it
   // evaluates the model with whatever they hold at that moment.
   const auto events = drawFromModel(s, 3000, 137);
   ASSERT_EQ(events.size(), 3000u);
   RooDataSet data("data", "data", s.obs.all);
   // The data set has no weight variable: the event weight was already used up in the acceptance,
   // and applying it again would count it twice.
   for (const Event &e : events) {
      s.obs.set(e);
      data.add(s.obs.all);
   }
   // Starting at 1.5 and 0.7 instead of 2.0 and 1.2 means the fit has to move to pass the checks
   // on size and phase.
   a0.rho.setVal(1.5), a0.phi.setVal(0.7);
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   std::unique_ptr<RooFitResult> res;
   captureStdout([&] {
      res.reset(s.pdf->fitTo(data, RooFit::Save(), RooFit::PrintLevel(-1), backend));
   });
   ASSERT_NE(res, nullptr);
   EXPECT_EQ(res->status(), 0);
   // Minuit's quality code 3 stands for a full, accurate covariance matrix; the comparisons below
   // divide the deviation by errors taken from it.
   EXPECT_EQ(res->covQual(), 3);
   const auto *rho = static_cast<const RooRealVar *>(res->floatParsFinal().find("rho_a0"));
   const auto *phi = static_cast<const RooRealVar *>(res->floatParsFinal().find("phi_a0"));
   ASSERT_TRUE(rho && phi);
   EXPECT_EQ(res->floatParsFinal().size(), 2u);
   EXPECT_GT(rho->getError(), 0);
   // Three standard deviations allow for the scatter of one data set. The check is only as strong
   // as the error is small: with an error of 1, any rho between -1 and 5 would pass, hence the
   // upper bounds at the end.
   EXPECT_LT(std::abs(rho->getVal() - rhoTrue), 3 * rho->getError()) << rho->getVal() << " +- " << rho->getError();
   EXPECT_LT(std::abs(phi->getVal() - phiTrue), 3 * phi->getError()) << phi->getVal() << " +- " << phi->getError();
   // The errors are those of a few thousand events, not of a degenerate likelihood.
   EXPECT_LT(rho->getError(), 0.3);
   EXPECT_LT(phi->getError(), 0.3);
}

} // namespace

TEST(PdfFit, UnbinnedFitRecoversTheModelWithTheCpuBackend)
{
   fitRecoversTruth(RooFit::EvalBackend::Cpu());
}

TEST(PdfFit, UnbinnedFitRecoversTheModelWithTheLegacyBackend)
{
   fitRecoversTruth(RooFit::EvalBackend::Legacy());
}
