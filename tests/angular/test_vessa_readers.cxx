// Monte-Carlo normalisation (readMC and the analytic integral) and data input (readData).

#include <memory>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "RooAbsReal.h"
#include "RooArgSet.h"
#include "RooDataSet.h"
#include "VessaTestSupport.h"

using namespace vessa_test;

namespace {

// Six numbers with a line break after the third and after the fourth: two events,
// (0.5, 0.2, w 2) and (0.1, 0.4, w 1).
const char *const kTwoEvents = "0.5 0.2 2\n0.1\n0.4 1";

// The full printout of a successful readMC: 1 + 1 + 50 + 50 lines, only slots 0 and 1 non-zero.
std::string readMCPrintout(const std::string &file, int count, const std::string &sum0, const std::string &sum1,
                           const std::string &avg0, const std::string &avg1)
{
   // The sums and averages are passed as text, not numbers, because the result is compared
   // character by character: they must be spelled as the stream prints them, "0.8" and not "0.80".
   std::string out = "read MC file from:  " + file + "\n" + "total events of MC is:  " + std::to_string(count) + "\n";
   for (int i = 0; i < 50; ++i)
      out += "Before divide Nmc: TTG Itgr[" + std::to_string(i) + "]:\t" + (i == 0 ? sum0 : i == 1 ? sum1 : "0") + "\n";
   for (int i = 0; i < 50; ++i)
      out += "After divide Nmc: TTG Itgr[" + std::to_string(i) + "]:\t" + (i == 0 ? avg0 : i == 1 ? avg1 : "0") + "\n";
   return out;
}

// Each test gets a fresh directory, variables and PDF, so the integral table starts at zero. This
// matters because readMC adds to what the table already holds.
class RooTestPdfReaders : public ::testing::Test {
protected:
   RooTestPdfReaders() : pdf("pdf", "pdf", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0) {}

   // Entries 0 and 1 of the table, read back through the integral at unit coefficients.
   std::pair<double, double> entries()
   {
      // The integral is a1 * entry0 + a2 * entry1, so coefficients (1, 0) isolate the first entry
      // and (0, 1) the second. The call leaves a1 = 0 and a2 = 1 behind; a test that needs other
      // coefficients must set them afterwards.
      vars.set(1, 0);
      const double e0 = fullIntegral(pdf);
      vars.set(0, 1);
      const double e1 = fullIntegral(pdf);
      return {e0, e1};
   }

   std::string readMC(const std::string &file)
   {
      // The tree, cut and branch strings do not affect the result: NameTestOfBothReaders passes
      // empty ones for the same events and expects the same 0.255.
      return captureStdout([&] { pdf.readMC(file, "tree", "cut", "t1", "t2", "w"); });
   }

   ScratchDir dir;
   // Must stay declared before pdf: members are initialised in declaration order, and the
   // constructor hands these variables to the PDF.
   AngularVars vars;
   RooTestPdf pdf;
};

TEST_F(RooTestPdfReaders, TwoEventExample)
{
   EXPECT_EQ(entries(), std::make_pair(0.0, 0.0)); // zero until readMC has run
   const std::string file = dir.file("two.dat");
   writeFile(file, kTwoEvents);

   const std::string out = readMC(file);
   // Entry 0 sums w * t1^2 = 2 * 0.25 + 1 * 0.01 = 0.51 and entry 1 sums w * t2 = 2 * 0.2 + 1 *
   // 0.4 = 0.8; dividing by the two events gives 0.255 and 0.4.
   EXPECT_EQ(out, readMCPrintout(file, 2, "0.51", "0.8", "0.255", "0.4"));
   EXPECT_EQ(lines(out).size(), 1u + 1u + 50u + 50u);
   const auto [e0, e1] = entries();
   EXPECT_NEAR(e0, (2 * 0.25 + 1 * 0.01) / 2, 1e-15);
   EXPECT_NEAR(e1, 0.4, 1e-15);
   // Set after entries(), which overwrote both coefficients. The expected integral is 0.51 + 1.2 =
   // 1.71.
   vars.set(2, 3);
   EXPECT_NEAR(fullIntegral(pdf), 2 * 0.255 + 3 * 0.4, 1e-14);

   // A second read adds its sums onto the stored averages and divides by the new count.
   EXPECT_EQ(readMC(file), readMCPrintout(file, 2, "0.765", "1.2", "0.3825", "0.6"));
}

TEST_F(RooTestPdfReaders, WeightsEnterUnnormalisedAndNegativeWeightsSubtract)
{
   const std::string file = dir.file("neg.dat");
   // Tabs, spaces and the blank line all just separate numbers. The third event adds nothing to
   // either sum but raises the count to 3, while the weights sum to 5, so the two possible
   // divisors give different results.
   writeFile(file, "0.5\t0.2 -1\n\n0.1 0.4 1\n0.0 0.0 5\n");
   readMC(file);
   const auto [e0, e1] = entries();
   EXPECT_NEAR(e0, (-0.25 + 0.01) / 3, 1e-15); // divided by the count, not by the weight sum
   EXPECT_NEAR(e1, (-0.2 + 0.4) / 3, 1e-15);
}

TEST_F(RooTestPdfReaders, BadMCInputIsReportedAndLeavesTheTableAlone)
{
   const std::string good = dir.file("good.dat");
   writeFile(good, kTwoEvents);
   // A good read first makes the table non-zero, so that "left unchanged" can be told apart from
   // "reset to zero".
   readMC(good);

   struct BadCase {
      std::string name, text, message;
   };
   // Each '@' stands for the file's path, known only at run time. Events are counted from 1, and
   // several cases put complete events before the bad one, so a reader that adds to the table as
   // it goes would be caught.
   const BadCase cases[] = {
      {"word.dat", "0.5 0.2 1\n0.1 abc 1\n", "event 2 of @ holds a token that is not a number"},
      {"first.dat", "x 0.2 1\n", "event 1 of @ holds a token that is not a number"},
      {"weight.dat", "0.5 0.2 1\n0.1 0.4 w\n", "event 2 of @ holds a token that is not a number"},
      {"two-left.dat", "0.5 0.2 1\n0.1 0.4\n", "event 2 of @ is incomplete (2 of 3 numbers)"},
      {"one-left.dat", "0.5 0.2 1\n0.3 0.4 1\n0.1", "event 3 of @ is incomplete (1 of 3 numbers)"},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      const std::string file = dir.file(c.name);
      writeFile(file, c.text);
      std::string message = c.message;
      // Every message must contain an '@': without one, find returns npos and replace throws.
      message.replace(message.find('@'), 1, file);
      // The whole output is compared, so a failed read must print neither the event count nor the
      // table dumps.
      EXPECT_EQ(readMC(file), "read MC file from:  " + file + "\nreadMC: " + message +
                                 "; MC integrals left unchanged\n");
      const auto [e0, e1] = entries();
      EXPECT_NEAR(e0, 0.255, 1e-15);
      EXPECT_NEAR(e1, 0.4, 1e-15);
   }
   for (const std::string text : {"", " \n\t\n"}) {
      const std::string file = dir.file("empty.dat");
      writeFile(file, text);
      EXPECT_EQ(readMC(file),
                "read MC file from:  " + file + "\nreadMC: no events in " + file + "; MC integrals left unchanged\n");
   }
   // A directory opens but cannot be read.
   const std::string sub = dir.file("sub.dat");
   // The name ends in .dat so that it passes the name test and the failure comes from reading. If
   // mkdir failed, the path would be missing and the test would see the open error instead.
   ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
   EXPECT_EQ(readMC(sub),
             "read MC file from:  " + sub + "\nreadMC: read error at event 1 of " + sub + "; MC integrals left unchanged\n");

   // Nothing of the bad reads leaked into the sums: the next good read proceeds from (0.255, 0.4).
   EXPECT_EQ(readMC(good), readMCPrintout(good, 2, "0.765", "1.2", "0.3825", "0.6"));
}

TEST_F(RooTestPdfReaders, RefusedAndMissingMCFiles)
{
   // This message comes alone, without the "read MC file from" line and without a final newline.
   EXPECT_EQ(readMC(dir.file("missing.dat")), "can't open input file");
   EXPECT_EQ(entries(), std::make_pair(0.0, 0.0));

   // With the seventh argument false, readMC prints nothing and leaves the integral at zero, even
   // for a valid file. At coefficients (1, 1) a filled table would give 0.255 + 0.4 = 0.655.
   RooTestPdf off("off", "off", vars.theta1, vars.theta2, vars.a1, vars.a2, false, 0);
   const std::string file = dir.file("two.dat");
   writeFile(file, kTwoEvents);
   EXPECT_EQ(captureStdout([&] { off.readMC(file, "", "", "", "", ""); }), "");
   vars.set(1, 1);
   EXPECT_EQ(fullIntegral(off), 0);
}

// The file-name test is a plain, case-sensitive substring test for ".dat".
TEST_F(RooTestPdfReaders, NameTestOfBothReaders)
{
   const std::pair<const char *, bool> names[] = {
      {"events.dat", true}, {"events.dat.bak", true}, {"events.data", true}, {"events.DAT", false}, {"events.txt", false}};
   RooRealVar w("w", "w", 0, 10);
   for (const auto &[name, accepted] : names) {
      SCOPED_TRACE(name);
      // New variables and a new PDF for each name: with a shared one, the second accepted file
      // would add to the first and give 0.3825 instead of 0.255.
      AngularVars v;
      v.set(1, 0);
      RooTestPdf p("p", "p", v.theta1, v.theta2, v.a1, v.a2, true, 0);
      const std::string file = dir.file(name);
      writeFile(file, "0.5 0.2 2\n0.1 0.4 1\n");

      const std::string mcOut = captureStdout([&] { p.readMC(file, "", "", "", "", ""); });
      std::unique_ptr<RooDataSet> data;
      const std::string dataOut =
         captureStdout([&] { data.reset(p.readData(file, "", "", RooArgSet(v.theta1, v.theta2, w))); });
      if (accepted) {
         // rfind with position 0 can match only at the start, so this checks the first line and
         // leaves the rest of the output open.
         EXPECT_EQ(mcOut.rfind("read MC file from:  " + file + "\n", 0), 0u);
         EXPECT_NEAR(fullIntegral(p), 0.255, 1e-15);
         EXPECT_EQ(dataOut.rfind("read data file from:  " + file + "\n", 0), 0u);
         ASSERT_NE(data, nullptr);
         EXPECT_EQ(data->numEntries(), 2);
      } else {
         EXPECT_EQ(mcOut, "wrong input file type!");
         EXPECT_EQ(fullIntegral(p), 0);
         EXPECT_EQ(dataOut, "wrong input file type!");
         EXPECT_EQ(data, nullptr);
      }
   }
}

TEST_F(RooTestPdfReaders, ReadDataFillsTheVariablesInTheSetsOrder)
{
   const std::string file = dir.file("data.dat");
   writeFile(file, "0.1 0.2 0.7\n0.3 0.4 0.8\n-0.5 0.6 0.9\n");
   RooRealVar w("w", "w", 0, 10);
   // theta2 first: the first column goes to theta2.
   const RooArgSet set(vars.theta2, vars.theta1, w);
   std::unique_ptr<RooDataSet> data;
   captureStdout([&] { data.reset(pdf.readData(file, "ignored", "ignored", set)); });
   ASSERT_NE(data, nullptr);
   ASSERT_EQ(data->numEntries(), 3);
   // The columns are in file order, which the set maps to theta2, theta1, w. Filling theta1 first
   // would put 0.2 into theta2 in row 0.
   const double expected[3][3] = {{0.1, 0.2, 0.7}, {0.3, 0.4, 0.8}, {-0.5, 0.6, 0.9}};
   for (int i = 0; i < 3; ++i) {
      // get(i) returns the dataset's own row object, which the next get(i) refills, so the values
      // are read before moving on.
      const RooArgSet *row = data->get(i);
      EXPECT_DOUBLE_EQ(row->getRealValue("theta2"), expected[i][0]);
      EXPECT_DOUBLE_EQ(row->getRealValue("theta1"), expected[i][1]);
      EXPECT_DOUBLE_EQ(row->getRealValue("w"), expected[i][2]);
   }

   // A missing file gets whatever RooDataSet::read makes of it.
   const std::string missing = dir.file("missing.dat");
   std::unique_ptr<RooDataSet> direct;
   // The direct call serves as the reference, and only whether each result is null is compared.
   captureStdout([&] { direct.reset(RooDataSet::read(missing.c_str(), RooArgList(set), "", "", nullptr)); });
   captureStdout([&] { data.reset(pdf.readData(missing, "", "", set)); });
   EXPECT_EQ(data == nullptr, direct == nullptr);
}

TEST_F(RooTestPdfReaders, AnalyticIntegralOnlyOverBothAngles)
{
   const RooAbsReal &base = pdf;
   struct CodeCase {
      RooArgSet all;
      const char *range;
      int code;
      int analysed;
   };
   // Code 1 needs both angles in the set, in either order. An extra a1 is left out of the analysed
   // set, and a range name changes nothing.
   const CodeCase cases[] = {
      {RooArgSet(vars.theta1, vars.theta2), nullptr, 1, 2},
      {RooArgSet(vars.theta2, vars.theta1, vars.a1), nullptr, 1, 2},
      {RooArgSet(vars.theta1, vars.theta2), "someRange", 1, 2},
      {RooArgSet(vars.theta1), nullptr, 0, 0},
      {RooArgSet(vars.theta2), nullptr, 0, 0},
      {RooArgSet(vars.a1, vars.a2), nullptr, 0, 0},
   };
   for (const auto &c : cases) {
      // The method takes both sets by non-const reference, so it gets a copy of the constant case
      // and an empty set to fill.
      RooArgSet all(c.all), anal;
      EXPECT_EQ(base.getAnalyticalIntegral(all, anal, c.range), c.code) << all;
      EXPECT_EQ(anal.size(), static_cast<size_t>(c.analysed)) << all;
      if (c.code == 1) {
         EXPECT_TRUE(anal.contains(vars.theta1) && anal.contains(vars.theta2));
      }
   }

   // Through RooFit: the two-angle integral is the MC average, a one-angle integral is numeric.
   const std::string file = dir.file("two.dat");
   writeFile(file, kTwoEvents);
   readMC(file);
   vars.set(1, 10);
   // Matters only for the one-angle integral, where theta2 stays fixed: t1^2 + 10 * 0.5 over [-1,
   // 1] gives 2/3 + 10. The two-angle result, 0.255 + 4 = 4.255, does not depend on it.
   vars.theta2.setVal(0.5);
   std::unique_ptr<RooAbsReal> both(pdf.createIntegral(RooArgSet(vars.theta1, vars.theta2)));
   EXPECT_NEAR(both->getVal(), 0.255 + 10 * 0.4, 1e-12);
   std::unique_ptr<RooAbsReal> one(pdf.createIntegral(RooArgSet(vars.theta1)));
   EXPECT_NEAR(one->getVal(), 2.0 / 3.0 + 10 * 2 * 0.5, 1e-6); // theta1 over [-1, 1]
}

TEST_F(RooTestPdfReaders, AnalyticIntegralRejectsUnknownCodes)
{
   // The threadsafe style runs the test binary again for the dying child instead of only forking,
   // which is more robust when other threads exist.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   const RooAbsReal &base = pdf;
   EXPECT_DEATH(base.analyticalIntegral(2, nullptr), "code == 1");
}

} // namespace
