// Tables for a paper: the rounding of values to their errors (a table of cases), cells and
// titles in LaTeX and Markdown, the tables of every analysis result in each format, the file
// they are written to, and a LaTeX document of all of them run through pdflatex.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "RooFitResult.h"
#include "RooGaussian.h"
#include "RooRealVar.h"
#include "TFile.h"
#include "TSystem.h"

#include "LormFitAnalysis.h"
#include "LormPullStudy.h"
#include "LormTables.h"
#include "ToolsTestSupport.h"
#include "ferlan_pdf_fixture.h"

using LormTables::Format;

namespace {

// In the case tables below a NaN upper error marks a symmetric error, and elsewhere NaN is the bad
// input itself.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Whether part is in text, runs of spaces (the padding of the columns) taken as one.
bool contains(const TString &text, const char *part)
{
   // The argument is a copy, so the caller's table stays as it was for the failure message.
   const auto squeezed = [](TString s) {
      // One pass of ReplaceAll only halves a run of spaces (four become two), so it repeats until
      // no pair is left. Each pass shortens the string, so the loop ends.
      while (s.Contains("  "))
         s.ReplaceAll("  ", " ");
      return s;
   };
   // Both sides are squeezed, so an expected row can be written with single spaces whatever the
   // column widths. Line breaks still count.
   return squeezed(text).Contains(squeezed(part));
}

} // namespace

// Each row goes through the one-error or the two-error function, as its NaNs decide, and the whole
// cell is compared, so a wrong digit count, sign or power of ten shows.
TEST(Rounding, TableOfCases)
{
   // value, error (down), error up (NaN: symmetric), the text cell.
   const struct {
      // The lower error is a magnitude, printed behind a minus sign: down 0.0949 and up 0.0354
      // give "+0.035 -0.09". A negative one counts as no error and gives "--".
      double value, down, up;
      const char *text;
   } cases[] = {
      // The three highest digits of the error decide: 100-354 two digits, 355-949 one,
      // 950-999 up to 1000 with two.
      {1.23456, 0.0354, kNaN, "1.235 +- 0.035"},
      {1.23456, 0.0355, kNaN, "1.23 +- 0.04"},
      {1.23456, 0.0949, kNaN, "1.23 +- 0.09"},
      {1.23456, 0.0950, kNaN, "1.23 +- 0.10"},
      {1.23456, 0.0999, kNaN, "1.23 +- 0.10"},
      {1.23456, 0.09996, kNaN, "1.23 +- 0.10"}, // 999.6 rounds to 1000 before the rule
      {0.5, 0.100, kNaN, "0.50 +- 0.10"},
      {5, 1.0, kNaN, "5.0 +- 1.0"},
      {7.25, 3.549, kNaN, "7 +- 4"}, // 3.549 is 355 at three digits
      {98765, 12345, kNaN, "99000 +- 12000"},
      {0.4, 12345, kNaN, "0 +- 12000"}, // a zero has no sign
      {3.2e-6, 1e-7, kNaN, "(3.20 +- 0.10)e-6"},
      {1.2345e12, 3.2e9, kNaN, "(1.2345 +- 0.0032)e12"},
      {6.02214e23, 0.00012e23, kNaN, "(6.02214 +- 0.00012)e23"},
      {0, 3e-320, kNaN, "(0.0 +- 3.0)e-320"}, // a denormal error: no power of ten overflows
      {-0.12345, 0.0354, kNaN, "-0.123 +- 0.035"},
      {-0.0004, 0.0354, kNaN, "0.000 +- 0.035"},
      {-2.5, 1.0, kNaN, "-2.5 +- 1.0"},
      {1.2345, 0.01, kNaN, "1.235 +- 0.010"}, // half away from zero on the decimal value (printf: 1.234)
      {-1.2345, 0.01, kNaN, "-1.235 +- 0.010"},
      {0.0355, 0.0355, kNaN, "0.04 +- 0.04"},
      // Asymmetric: each error by its own rule, the value at the finer of the two.
      {1.23456, 0.0949, 0.0354, "1.235 +0.035 -0.09"},
      {1.23456, 0.0354, 0.0949, "1.235 +0.09 -0.035"},
      {10.0, 2.0, 0.0, "10.0 +0.0 -2.0"},
      // No precision from the error: the value at four significant digits.
      {1.5, 0.0, kNaN, "1.5"},
      {3.14159265, 0.0, 0.0, "3.142"},
      {1.5, -0.1, kNaN, "1.5 +- --"},
      {1.5, kNaN, 0.1, "1.5 +- --"},
      {1.5, kInf, kNaN, "1.5 +- --"},
      {kNaN, 0.1, kNaN, "--"},
      {kInf, 0.1, kNaN, "inf +- --"},
   };
   for (const auto &c : cases) {
      // Only a NaN upper error beside a real lower one means symmetric. The row with down NaN and
      // up 0.1 therefore still takes the two-error function, which has to refuse the pair.
      const TString cell = std::isnan(c.up) && !std::isnan(c.down)
                              ? LormTables::valueWithError(c.value, c.down, Format::kText)
                              : LormTables::valueWithErrors(c.value, c.down, c.up, Format::kText);
      EXPECT_EQ(cell, c.text) << c.value << " " << c.down << " " << c.up;
   }
}

// The return value is the power of ten of the last digit kept, and the second output is the
// rounded error in units of it: 0.0354 gives -3 and 35, that is 35e-3. 0.0950 is rounded up to
// 0.10 and gives -2 and 10, not -1 and 1, because two digits are kept.
TEST(Rounding, LastDigitKeptOfAnError)
{
   const struct {
      double error;
      int digit;
      long long kept;
   } cases[] = {{0.0354, -3, 35}, {0.0355, -2, 4}, {0.0949, -2, 9}, {0.0950, -2, 10}, {1.0, -1, 10},
                {12345, 3, 12},   {1e-7, -8, 10},  {0.1, -2, 10},   {999.4, 2, 10}};
   for (const auto &c : cases) {
      // Reset for every case: no expected value is 0, so a call that left the output unwritten
      // would fail instead of passing on the previous case's number.
      Long64_t kept = 0;
      EXPECT_EQ(LormTables::lastDigit(c.error, &kept), c.digit) << c.error;
      EXPECT_EQ(kept, c.kept) << c.error;
   }
}

// The digits are the same in each format and only the markup differs. Equal errors down and up
// fold into one plus-minus, two zeros leave the bare value, and NaN errors become dashes, which
// LaTeX needs outside math mode, where they would be two minus signs.
TEST(Cells, EachFormatWritesTheSameRoundedNumbers)
{
   const struct {
      double value, down, up;
      Format format;
      const char *cell;
   } cases[] = {
      {1.23456, 0.0354, 0.0354, Format::kLatex, "$1.235 \\pm 0.035$"},
      {1.23456, 0.0354, 0.0354, Format::kMarkdown, "1.235 ± 0.035"},
      {1.23456, 0.0949, 0.0354, Format::kLatex, "$1.235^{+0.035}_{-0.09}$"},
      {1.23456, 0.0949, 0.0354, Format::kMarkdown, "1.235 +0.035/-0.09"},
      {3.2e-6, 1e-7, 1e-7, Format::kLatex, "$(3.20 \\pm 0.10)\\times10^{-6}$"},
      {3.2e-6, 1e-7, 1e-7, Format::kMarkdown, "(3.20 ± 0.10)×10^-6"},
      {1.5, kNaN, kNaN, Format::kLatex, "$1.5$ $\\pm$ --"},
      {1.5, 0, 0, Format::kLatex, "$1.5$"},
   };
   for (const auto &c : cases)
      EXPECT_EQ(LormTables::valueWithErrors(c.value, c.down, c.up, c.format), c.cell) << c.cell;
   // The second argument counts significant digits here: 0.0412 with 2 gives 0.041. In fixed()
   // below it counts decimals.
   EXPECT_EQ(LormTables::number(3.21e-5, 2, Format::kLatex), "$3.2\\times10^{-5}$");
   EXPECT_EQ(LormTables::number(0.0412, 2, Format::kMarkdown), "0.041");
   EXPECT_EQ(LormTables::number(kNaN, 2, Format::kLatex), "--");
   EXPECT_EQ(LormTables::number(kInf, 2, Format::kLatex), "$\\infty$");
   // -0.001 rounds to zero at two decimals, and the zero must lose its minus sign.
   EXPECT_EQ(LormTables::fixed(-0.001, 2, Format::kText), "0.00");
}

// The input is ROOT's title markup (#pi, ^{+}, _{0}) or a plain name. A trailing + becomes a
// charge superscript and the 0 of a0 a subscript, while the underscore of mass_Kst is only
// escaped. Where Unicode has no subscript, as for the S of K_{S}, Markdown keeps an escaped
// underscore.
TEST(Titles, PhysicsNotationInEachFormat)
{
   const struct {
      const char *title, *latex, *markdown;
   } cases[] = {
      {"K*(892)+", "K*(892)$^{+}$", "K\\*(892)⁺"},
      {"a0(980)+", "a$_{0}$(980)$^{+}$", "a₀(980)⁺"},
      {"m(#pi^{+}#eta)", "m($\\pi^{+}\\eta$)", "m(π⁺η)"},
      {"#Gamma(K*(892))", "$\\Gamma$(K*(892))", "Γ(K\\*(892))"},
      {"m^{2}(K_{S}^{0}#pi^{+})", "m$^{2}$(K$_{S}^{0}\\pi^{+}$)", "m²(K\\_S⁰π⁺)"},
      {"#bar{K}^{0}", "$\\bar{K}^{0}$", "K\u0304⁰"},
      {"#sqrt{s}", "$\\sqrt{s}$", "√s"},
      // Plain text: what LaTeX and Markdown would read as markup is escaped.
      {"mass_Kst", "mass\\_Kst", "mass\\_Kst"},
      {"50% & #foo $x", "50\\% \\& \\#foo \\$x", "50% & #foo $x"},
      {"non-resonant | S-wave", "non-resonant | S-wave", "non-resonant \\| S-wave"},
      {"x^", "x\\textasciicircum{}", "x^"},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(LormTables::title(c.title, Format::kLatex), c.latex) << c.title;
      EXPECT_EQ(LormTables::title(c.title, Format::kMarkdown), c.markdown) << c.title;
      // Text output passes the title through untouched, markup included.
      EXPECT_EQ(LormTables::title(c.title, Format::kText), c.title);
   }
}

TEST(Formats, NamedByOptionOrFileAndRefusedWhenUnknown)
{
   Format f = Format::kText;
   TString rest;
   // The format word is matched without regard to case and taken off the option; what remains is
   // handed back as the table's own flags.
   ASSERT_TRUE(LormTables::parseFormat("LaTeX c", f, &rest));
   EXPECT_EQ(f, Format::kLatex);
   EXPECT_EQ(rest, "c");
   // f still holds kLatex from the call above, so this also checks that an option without a format
   // word sets it back to text.
   ASSERT_TRUE(LormTables::parseFormat("c", f, &rest)); // flags alone: text
   EXPECT_EQ(f, Format::kText);
   EXPECT_EQ(rest, "c");
   EXPECT_EQ(LormTables::formatOfFile("a/b.TEX"), Format::kLatex);
   EXPECT_EQ(LormTables::formatOfFile("b.md"), Format::kMarkdown);
   EXPECT_EQ(LormTables::formatOfFile("b.txt"), Format::kText);

   // One valid row, so the empty string returned below can only come from the refused format.
   LormSignificance s;
   s.add("a0(980)+", 12.5, 2, 0);
   // The capture spans both the table and the write, as both are given the unknown format.
   testing::internal::CaptureStdout();
   EXPECT_EQ(s.table("html"), "");
   tools_test::ScratchDir scratch;
   EXPECT_FALSE(s.writeTable((scratch.path + "/s.html").c_str(), "html"));
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_NE(out.find("LormTables: unknown table format \"html\" (text, latex or markdown)"), std::string::npos) << out;
   // AccessPathName returns true when the path can not be accessed, the reverse of what its name
   // suggests.
   EXPECT_TRUE(gSystem->AccessPathName((scratch.path + "/s.html").c_str())); // nothing written
}

namespace {

// One of each analysis result, small and with the cases a table has to show: errors, a fixed
// coupling, a parameter at a limit, a row where Wilks does not apply, a failed refit.
struct Results {
   LormFractionMatrix fractions;
   LormGoodnessOfFit gof;
   LormSignificance significance;
   LormPullStudy pulls;
   LormMultiStart starts;
   LormCouplings couplings;

   // The inputs are picked so that the cells can be worked out by hand; the tests below spell out
   // the resulting strings, so a number changed here has to be changed there too.
   Results()
   {
      // Couplings and their 2x2 integral matrix, row by row. The two off-diagonal entries are
      // complex conjugates, as a real total rate requires.
      const std::vector<TComplex> c = {TComplex(1, 0), TComplex(0.5, 0.8)};
      const std::vector<TComplex> I = {TComplex(2, 0), TComplex(0.5, 0.3), TComplex(0.5, -0.3), TComplex(1, 0)};
      fractions = LormFractionMatrix({"K*(892)+", "a0(980)+"}, c, I);
      // Two samples about the central values give each entry a known spread.
      std::vector<std::vector<Double_t>> f(2, std::vector<Double_t>(3));
      // k runs over the upper triangle of the matrix: 0 is (0,0), 1 is (0,1) and 2 is (1,1). Two
      // samples at plus and minus 0.00354 have that as their r.m.s. about the mean, so every
      // fraction shows an error of 0.354 %, printed as 0.35.
      for (int k = 0; k < 3; k++) {
         const double central = fractions.value(k == 2 ? 1 : 0, k == 0 ? 0 : 1);
         f[0][k] = central + 0.00354, f[1][k] = central - 0.00354;
      }
      // The samples differ only in the second coupling's phase, by plus and minus 0.12 at fixed
      // magnitude (kTRUE: polar form). The relative phase thus gets the error 0.12.
      std::vector<std::vector<TComplex>> cs = {c, c};
      cs[0][1] = TComplex(c[1].Rho(), c[1].Theta() + 0.12, kTRUE);
      cs[1][1] = TComplex(c[1].Rho(), c[1].Theta() - 0.12, kTRUE);
      fractions.setSpread(f, cs, "covariance", 1);
      fractions.setAtLimit("phi_a0 = 3.14");

      // Four numbers for each of three bins, then the observed and the expected counts, both
      // adding up to 53, and one fitted parameter.
      gof.setBinned({0, 0, 1, 1, 1, 0, 2, 1, 2, 0, 3, 1}, {12, 25, 16}, {15, 20, 18}, 1);

      // For two degrees of freedom p = exp(-30.2/2) = 2.8e-7, which is 5.1 standard deviations
      // two-sided.
      significance.add("a0(980)+", 30.2, 2, 0);
      // The list of shape parameters floated in the fit is what marks this row as one where Wilks
      // does not apply.
      significance.add("K*(892)+", 18.0, 4, 0, "mass_Kst, width_Kst");
      // The last number is the refit's status; anything but 0 here stands for a failed refit.
      significance.add("NR", 2.0, 2, 3);

      pulls.setTrue("mass_Kst", 0.8917);
      pulls.setTitle("mass_Kst", "m(K*(892)+)");
      // Each value lies p errors from the true one, so the pulls are these five numbers
      // themselves.
      for (double p : {-1.2, 0.3, 0.5, 1.1, -0.4})
         pulls.add("mass_Kst", 0.8917 + 0.002 * p, 0.002);

      RooRealVar mu("mu", "#mu", 0.5, -3, 3), sigma("sigma", "#sigma_{x}", 1.1, 0.1, 5);
      // Errors have to be set before prefitResult, which copies the parameters as they are at that
      // moment.
      mu.setError(0.0354);
      sigma.setError(0.0949);
      // RooFit takes the lower error with its minus sign; the tables print its magnitude.
      sigma.setAsymError(-0.0949, 0.0354);
      std::unique_ptr<RooFitResult> r(RooFitResult::prefitResult(RooArgList(mu, sigma)));
      r->setStatus(0);
      r->setCovQual(3);
      r->setMinNLL(100);
      // The start gets a copy of its own, as r is still read for the couplings below.
      starts.add(new RooFitResult(*r));
      // Neither "fixed" nor "no" is a parameter of r, so the given numbers, 1 and 0, are used and
      // shown as fixed.
      couplings.add("K*(892)+", LormCouplings::parameterOf(*r, "fixed", 1.0), LormCouplings::parameterOf(*r, "no", 0));
      couplings.add("a0(980)+", LormCouplings::parameterOf(*r, "sigma"), LormCouplings::parameterOf(*r, "mu"));
   }

   // Every table of every result in one format.
   TString all(const char *format) const
   {
      // The c flag goes to the fraction matrix alone.
      const TString with = TString(format) + " c";
      return fractions.table(with) + "\n" + gof.table(format) + "\n" + significance.table(format) + "\n" +
             pulls.table(format) + "\n" + starts.table(format) + "\n" + couplings.table(format);
   }
};

} // namespace

// Full string equality rather than contains(), so the padding of the columns has to agree as well.
TEST(ResultTables, TextStaysTheTableOfEachResult)
{
   const Results r;
   EXPECT_EQ(r.fractions.table("text"), r.fractions.table());
   EXPECT_EQ(r.fractions.table("text c"), r.fractions.table("c"));
   EXPECT_EQ(r.gof.table("text"), r.gof.table());
   EXPECT_EQ(r.significance.table("text"), r.significance.table());
   EXPECT_EQ(r.pulls.table("text"), r.pulls.table());
   EXPECT_EQ(r.starts.table("text"), r.starts.table());
   EXPECT_EQ(r.couplings.table("text"), r.couplings.table());
}

TEST(ResultTables, RoundedNumbersAndFlagsInLatexAndMarkdown)
{
   const Results r;
   const TString latex = r.all("latex"), markdown = r.all("markdown");
   // Fractions in percent: F_11 = 2/S with S = 2 + 0.25 + 0.89... , errors 0.354 %.
   const double f11 = 100 * r.fractions.value(0, 0);
   // The fraction is computed from the result rather than typed in, so this checks the conversion
   // to percent and the cell's place in the table, not the rounding rule.
   EXPECT_TRUE(contains(latex, LormTables::valueWithError(f11, 0.354, Format::kLatex))) << latex;
   EXPECT_TRUE(contains(latex, "\\pm 0.35$ & $")) << latex;
   EXPECT_TRUE(contains(latex, "\\pm 0.12$")) << latex; // the relative phase
   EXPECT_TRUE(contains(latex, "& K*(892)$^{+}$ & a$_{0}$(980)$^{+}$ \\\\")) << latex;
   EXPECT_TRUE(contains(latex, "AT A LIMIT of its range (no minimum inside it): phi\\_a0 = 3.14")) << latex;
   EXPECT_TRUE(contains(latex, "Correlations")) << latex;
   // Goodness of fit: chi2 = 9/15 + 25/20 + 4/18, ndf = 3 - 1 - 1.
   EXPECT_TRUE(contains(latex, "$\\chi^{2}$/ndf & $2.1$ / $1$")) << latex;
   EXPECT_TRUE(contains(markdown, "| χ²/ndf | 2.1 / 1 |")) << markdown;
   // Significance: Wilks applies to the first row only; the failed refit has no p or Z.
   EXPECT_TRUE(contains(latex, "a$_{0}$(980)$^{+}$ & $30.2$ & $2$ & $2.8\\times10^{-7}$ & $5.1$")) << latex;
   EXPECT_TRUE(contains(latex, "K*(892)$^{+}$\\textsuperscript{*} & $18.0$ & $4$")) << latex;
   // Adjacent math pieces arise easily, since title and number converters each open their own.
   EXPECT_FALSE(contains(latex, "$$")) << latex; // two math pieces in a row would open display math
   EXPECT_TRUE(contains(latex, "NR & $2.0$ & $2$ & -- & --")) << latex;
   EXPECT_TRUE(contains(markdown, "REFIT FAILED (status 3)")) << markdown;
   // Pulls: mean 0.06, width 0.885 (sample s.d.), errors 0.396 and 0.313.
   EXPECT_TRUE(contains(latex, "m(K*(892)$^{+}$) & $5$ & $0.8917$ & $0.1 \\pm 0.4$ & $0.88 \\pm 0.31$")) << latex;
   // Couplings and starts: the asymmetric MINOS errors of sigma, the fixed reference.
   EXPECT_TRUE(contains(latex, "a$_{0}$(980)$^{+}$ & $1.100^{+0.035}_{-0.09}$ & $0.500 \\pm 0.035$")) << latex;
   // Parameters appear here in the order of the fit result, mu before sigma; the coupling row
   // above has sigma first, as magnitude. Sigma's 1.1 gains two zeros to match its finer error,
   // 0.035.
   EXPECT_TRUE(contains(latex, "$0$ & $0.000$ & $1$ & $0.500 \\pm 0.035$ & $1.100^{+0.035}_{-0.09}$")) << latex;
   EXPECT_TRUE(contains(latex, "$1$ (fixed)")) << latex;
   EXPECT_TRUE(contains(latex, "$\\sigma_{x}$")) << latex;
   EXPECT_TRUE(contains(markdown, "| 1.100 +0.035/-0.09 |")) << markdown;
   // A missing number has to appear as dashes, never as what printf makes of a NaN.
   for (const TString &t : {latex, markdown})
      EXPECT_FALSE(contains(t, "nan")) << t;
}

TEST(ResultTables, NoErrorsAndRefusalsAreSaid)
{
   // Not const, unlike in the other tests: dropping the errors changes the results.
   Results r;
   r.fractions.invalidateErrors("the fit failed (status 3, covariance quality 0)");
   r.couplings.invalidateErrors("the fit failed (status 3, covariance quality 0)");
   LormGoodnessOfFit refused;
   refused.refuse("no bins");
   for (const char *format : {"latex", "markdown"}) {
      const TString f = r.fractions.table(format), c = r.couplings.table(format), g = refused.table(format);
      EXPECT_TRUE(contains(f, "NO ERRORS (shown as \"--\"): the fit failed (status 3")) << f;
      // One alternative for each format's way of writing a missing error.
      EXPECT_TRUE(contains(f, "+- --") || contains(f, "± --") || contains(f, "$\\pm$ --")) << f;
      EXPECT_TRUE(contains(c, "NO ERRORS")) << c;
      EXPECT_TRUE(contains(g, "No test: no bins")) << g;
   }
}

// Only a0 is in the floated list; the K* couplings come from the list of constants, which is how
// they are told apart as fixed.
TEST(ResultTables, CouplingsOfTheAmplitudeModelFromTheFit)
{
   ferlan_test::PdfSetup s(50);
   ferlan_test::Reso &kst = s.reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
   ferlan_test::Reso &a0 = s.reso("a0", 0, 0.98, 0.08, 0.62, 4.0, 23, 1);
   ferlan_test::addFormA(*s.pdf, kst, "K*(892)+");
   ferlan_test::addFormA(*s.pdf, a0, "a0(980)+");
   a0.rho.setError(0.0354);
   a0.phi.setError(0.12);
   // Set before the fit result is made, which copies it. The magnitude has no such pair, so its
   // symmetric error serves for both sides.
   a0.phi.setAsymError(-0.0949, 0.12);
   std::unique_ptr<RooFitResult> r(RooFitResult::prefitResult(RooArgList(a0.rho, a0.phi)));
   r->setStatus(0);
   r->setCovQual(3);
   r->setConstParList(RooArgList(kst.rho, kst.phi));
   const LormCouplings c = LormFitAnalysis::couplings(*s.pdf, *r);
   ASSERT_EQ(c.size(), 2);
   EXPECT_EQ(c.title(0), "K*(892)+");
   EXPECT_FALSE(c.magnitude(0).floated);
   EXPECT_TRUE(c.magnitude(1).floated);
   EXPECT_DOUBLE_EQ(c.magnitude(1).up, 0.0354);
   // 4.0 becomes -2.28, inside the range from -pi to pi.
   EXPECT_NEAR(c.phase(1).value, 4.0 - 2 * M_PI, 1e-12); // wrapped
   // Set as -0.0949 and handed back as a magnitude.
   EXPECT_DOUBLE_EQ(c.phase(1).down, 0.0949);
   const TString latex = c.table("latex");
   EXPECT_TRUE(contains(latex, "a$_{0}$(980)$^{+}$ & $0.620 \\pm 0.035$ & $-2.28^{+0.12}_{-0.09}$")) << latex;

   // Written into a ROOT file and read back whole, rows and flags with it.
   tools_test::ScratchDir scratch;
   const std::string file = scratch.path + "/couplings.root";
   ASSERT_TRUE(c.write(file.c_str()));
   // Declared before the object read from it, so the file is closed last.
   std::unique_ptr<TFile> in(TFile::Open(file.c_str()));
   ASSERT_TRUE(in && !in->IsZombie());
   std::unique_ptr<LormCouplings> back(in->Get<LormCouplings>("couplings"));
   ASSERT_TRUE(back);
   EXPECT_EQ(back->table("latex"), latex);
   // Assignment is checked apart from reading back, through the text table.
   LormCouplings assigned;
   assigned = *back;
   EXPECT_EQ(assigned.table(), c.table());
}

TEST(ResultTables, WrittenInTheFormatTheFileAsksFor)
{
   const Results r;
   tools_test::ScratchDir scratch;
   const std::string tex = scratch.path + "/f.tex", md = scratch.path + "/f.md", txt = scratch.path + "/f.txt";
   // The name chooses LaTeX although the option holds only the c flag, and the flag still takes
   // effect.
   ASSERT_TRUE(r.fractions.writeTable(tex.c_str(), "c"));
   ASSERT_TRUE(r.pulls.writeTable(md.c_str()));
   ASSERT_TRUE(r.significance.writeTable(txt.c_str()));
   EXPECT_EQ(tools_test::readText(tex), std::string(r.fractions.table("latex c").Data()));
   EXPECT_EQ(tools_test::readText(md), std::string(r.pulls.table("markdown").Data()));
   EXPECT_EQ(tools_test::readText(txt), std::string(r.significance.table().Data()));
   // The same file is written a second time; the comparison of its whole content shows that it was
   // replaced, not appended to.
   ASSERT_TRUE(r.gof.writeTable(txt.c_str(), "markdown")); // the format named wins over the name
   EXPECT_EQ(tools_test::readText(txt), std::string(r.gof.table("markdown").Data()));
}

TEST(ResultTables, LatexCompilesWithPdflatex)
{
   // Which returns a heap array the caller must delete, or null if nothing is found. The skip
   // below leaves the test at once, so only a real path reaches the delete.
   const char *pdflatex = gSystem->Which(gSystem->Getenv("PATH"), "pdflatex", kExecutePermission);
   if (!pdflatex)
      GTEST_SKIP() << "pdflatex is not installed here (Debian: apt-get install texlive-latex-base): the LaTeX "
                      "tables are not compiled";
   delete[] pdflatex;
   Results r;
   // A copy, so that tables with and without errors both go into the document.
   LormFractionMatrix failed = r.fractions;
   // Each of &, %, _ and # has a meaning in LaTeX: unescaped, the reason would break the run or
   // lose its end as a comment.
   failed.invalidateErrors("no covariance & 100% odd_name #1");
   // The default-constructed result at the end covers a table with nothing filled.
   const TString body = r.all("latex") + "\n" + failed.table("latex") + "\n" + LormGoodnessOfFit().table("latex");
   tools_test::ScratchDir scratch;
   const std::string doc = scratch.path + "/tables.tex";
   ASSERT_TRUE(LormTables::write("\\documentclass{article}\n\\begin{document}\n" + body + "\\end{document}\n",
                                 doc.c_str(), "test"));
   // Run inside the scratch directory, where pdflatex leaves its output. The two options make an
   // error end the run with a non-zero status instead of waiting for input.
   const std::string command =
      "cd '" + scratch.path + "' && pdflatex -interaction=nonstopmode -halt-on-error tables.tex > pdflatex.log 2>&1";
   const int status = std::system(command.c_str());
   EXPECT_EQ(status, 0) << tools_test::readText(scratch.path + "/pdflatex.log");
   EXPECT_FALSE(gSystem->AccessPathName((scratch.path + "/tables.pdf").c_str()));
   // A character absent from the font is only noted in TeX's own log while the exit status stays
   // 0, so the log has to be searched too.
   const std::string log = tools_test::readText(scratch.path + "/tables.log");
   EXPECT_EQ(log.find("Missing character"), std::string::npos) << log;
}
