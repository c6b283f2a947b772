// The two-angle density a1 * theta1^2 + a2 * theta2 as a sum over 50 term slots, and its
// guard against negative values.

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "VessaTestSupport.h"

using namespace vessa_test;

namespace {

struct DensityCase {
   double a1, a2, theta1, theta2;
   double value;        // what evaluate returns
   std::string message; // what it prints
};

// Closed forms: f = a1 t1^2 + a2 t2; negative f is reported and replaced by 1e-10.
const DensityCase kDensityCases[] = {
   {2, -3, 0.5, 0.2, 1e-10, "negtive value: -0.1\n"}, // 0.5 - 0.6
   {0, 0, 0.7, 0.3, 0, ""},                          // zero stays zero, silently
   {1, 1, -0.5, 0.25, 0.5, ""},                      // sign of theta1 does not matter
   {1, 1, 0.5, 0.25, 0.5, ""},
   {1, 1, 0.5, -0.5, 1e-10, "negtive value: -0.25\n"}, // sign of theta2 does
   {3, 0.5, 0.8, 0.6, 3 * 0.64 + 0.3, ""},
};

TEST(RooTestPdfDensity, GuardedDensityThroughBothEvaluateForms)
{
   for (const auto &c : kDensityCases) {
      SCOPED_TRACE("a1=" + std::to_string(c.a1) + " a2=" + std::to_string(c.a2) + " t1=" + std::to_string(c.theta1) +
                   " t2=" + std::to_string(c.theta2));
      AngularVars v;
      v.set(c.a1, c.a2);
      ProbePdf pdf("pdf", "pdf", v.theta1, v.theta2, v.a1, v.a2, true, 0);

      // The observables hold other values: the two-argument form must ignore them.
      v.theta1.setVal(0.9);
      v.theta2.setVal(-0.9);
      double direct = -1;
      EXPECT_EQ(captureStdout([&] { direct = pdf.evaluate(c.theta1, c.theta2); }), c.message);
      EXPECT_DOUBLE_EQ(direct, c.value);

      // The RooFit path: the unnormalised value at the observables' values.
      v.theta1.setVal(c.theta1);
      v.theta2.setVal(c.theta2);
      double viaGetVal = -1;
      EXPECT_EQ(captureStdout([&] { viaGetVal = pdf.getVal(); }), c.message);
      EXPECT_DOUBLE_EQ(viaGetVal, c.value);
   }
}

TEST(RooTestPdfDensity, GuardReportsEveryNegativeEvaluation)
{
   AngularVars v;
   v.set(2, -3);
   ProbePdf pdf("pdf", "pdf", v.theta1, v.theta2, v.a1, v.a2, true, 0);
   const std::string out = captureStdout([&] {
      for (int i = 0; i < 3; ++i)
         pdf.evaluate(0.5, 0.2);
   });
   EXPECT_EQ(out, "negtive value: -0.1\nnegtive value: -0.1\nnegtive value: -0.1\n");
}

TEST(RooTestPdfDensity, OnlySlotsZeroAndOneCarryTerms)
{
   AngularVars v;
   ProbePdf pdf("pdf", "pdf", v.theta1, v.theta2, v.a1, v.a2, true, 0);
   const double a1 = 1.7, a2 = -2.3, t1 = -0.6, t2 = 0.45;

   EXPECT_DOUBLE_EQ(pdf.paraterm(a1, a2, 0), a1);
   EXPECT_DOUBLE_EQ(pdf.paraterm(a1, a2, 1), a2);
   EXPECT_DOUBLE_EQ(pdf.TTG(t1, t2, 0), 0.36);
   EXPECT_DOUBLE_EQ(pdf.TTG(t1, t2, 1), t2);
   for (int i : {-1, -50, INT_MIN, 2, 3, 25, 49, 50, 1000, INT_MAX}) {
      EXPECT_EQ(pdf.paraterm(a1, a2, i), 0) << "slot " << i;
      EXPECT_EQ(pdf.TTG(t1, t2, i), 0) << "slot " << i;
   }
   // WTTG is unguarded: it returns the negative sum as it is.
   EXPECT_DOUBLE_EQ(pdf.WTTG(t1, t2, a1, a2), 1.7 * 0.36 - 2.3 * 0.45);

   // Table entries beyond slot 1 have coefficient 0 and never enter the integral.
   double table[50];
   for (double &e : table)
      e = 1000;
   table[0] = 0.25;
   table[1] = 0.5;
   EXPECT_DOUBLE_EQ(pdf.MCIntegral(table, a1, a2), a1 * 0.25 + a2 * 0.5);
}

} // namespace
