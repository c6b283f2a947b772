// LormPWAPdf fit fractions and parameter injection: closed forms with constant
// amplitudes, shared titles, exact restore, the printed lines on both streams, the
// precision side effect of setPar and magnitudes whose range excludes 0.
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "RooArgList.h"

#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

// A PDF with a fit-fraction sample of a few events.
struct FracSetup : PdfSetup {
   // Tests that only call setPar, or that need the sample to be missing, use the plain PdfSetup
   // base instead.
   FracSetup() : PdfSetup(3)
   {
      const std::string frac = dir + "frac.dat";
      writeFitFractionFile(frac, generatePhaseSpace(10, 201));
      pdf->setFracDat(frac.c_str());
   }
};

// Looks up the variable fitFractions names "F_" plus the title. A missing one is recorded as a
// failure and returned as NAN instead of being dereferenced, so the test goes on; the returned NAN
// also fails a later EXPECT_NEAR.
double fraction(const RooArgSet &set, const std::string &title)
{
   auto *F = dynamic_cast<RooRealVar *>(set.find(("F_" + title).c_str()));
   EXPECT_NE(F, nullptr) << title;
   return F ? F->getVal() : NAN;
}

// Formats a number at the precision std::cout has at that moment, so expected strings carry the
// same digits as the printed ones. Call it after the captured call, because setPar leaves
// std::cout at 15 digits.
std::string fmt(double v)
{
   std::ostringstream os;
   os.precision(std::cout.precision());
   os << v;
   return os.str();
}

} // namespace

TEST(PdfFractions, SingleStateIsOneAndSharedTitlesMakeOneVariable)
{
   FracSetup s;
   Reso &k = s.reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
   Reso &a = s.reso("a0", 0, 0.98, 0.1, 0.8, 1.0, 23, 1);
   addFormA(*s.pdf, k, "S");
   addFormA(*s.pdf, a, "S");
   std::unique_ptr<RooArgSet> f;
   captureStdout([&] { f.reset(s.pdf->fitFractions(RooArgList())); });
   ASSERT_EQ(f->size(), 1u);
   // Exact equality is meant: the one title holds both states, so its numerator and the total are
   // the same sum.
   EXPECT_EQ(fraction(*f, "S"), 1.0);
}

TEST(PdfFractions, StatesOfConstantAmplitudesFollowTheClosedForm)
{
   FracSetup s;
   Reso &r1 = s.reso("r1", 0, 0.9, 0.1, 1.0, 0.0, 12, 0);
   Reso &r2 = s.reso("r2", 0, 0.9, 0.1, 0.5, 1.0, 23, 0);
   Reso &r3 = s.reso("r3", 0, 0.9, 0.1, 0.8, -2.0, 13, 0);
   addFormA(*s.pdf, r1, "A");
   addFormA(*s.pdf, r2, "A");
   addFormA(*s.pdf, r3, "B");
   // Inject new magnitude and phase values by name for the duration of the call.
   RooRealVar newRho("rho_r1", "", 1.3), newPhi("phi_r3", "", 0.4), unknown("nobody", "", 7);
   std::unique_ptr<RooArgSet> f;
   // "nobody" matches no parameter and must simply be ignored.
   captureStdout([&] { f.reset(s.pdf->fitFractions(RooArgList(newRho, newPhi, unknown))); });
   // Expected couplings after injection: r1 takes magnitude 1.3, r3 keeps 0.8 but takes phase 0.4,
   // r2 is untouched. The third argument true makes TComplex read magnitude and phase.
   const TComplex c1(1.3, 0), c2 = TComplex(0.5, 1.0, true), c3 = TComplex(0.8, 0.4, true);
   // States sharing a title are added before squaring. Here |c1+c2|^2 is about 2.642, |c3|^2 is
   // 0.64 and the total about 5.858, giving A = 0.451 and B = 0.109. They don't add up to 1,
   // because the interference between the titles belongs to neither.
   const double total = (c1 + c2 + c3).Rho2();
   ASSERT_EQ(f->size(), 2u); // fewer variables than the three registrations
   EXPECT_EQ(std::string((*f)[0]->GetName()), "F_A");
   EXPECT_EQ(std::string((*f)[1]->GetName()), "F_B");
   EXPECT_NEAR(fraction(*f, "A"), (c1 + c2).Rho2() / total, 1e-12);
   EXPECT_NEAR(fraction(*f, "B"), c3.Rho2() / total, 1e-12);
   auto *F = static_cast<RooRealVar *>(f->find("F_A"));
   EXPECT_STREQ(F->GetTitle(), "A");
   EXPECT_EQ(F->getMin(), 0.0);
   EXPECT_EQ(F->getMax(), 1000000.0);
   EXPECT_STREQ(F->getUnit(), "");
   // The set owns its variables, so F and the other pointers taken from it are valid only as long
   // as f lives.
   EXPECT_TRUE(f->isOwning());
   EXPECT_EQ(r1.rho.getVal(), 1.0);
   EXPECT_EQ(r3.phi.getVal(), -2.0);
}

TEST(PdfFractions, EveryParameterIsRestoredExactly)
{
   FracSetup s;
   Reso &k = s.reso("Kst", 1, 0.89166, 0.0508, 1.0, 0.0, 12, 1);
   Reso &a = s.reso("a0", 0, 0.98, 0.0, 0.7, 0.9, 23, 0);
   Reso &b = s.reso("b", 2, 1.3183, 0.107, 0.37, -1.1, 13, 1);
   addFormA(*s.pdf, k, "K");
   addFormB(*s.pdf, a, "a980_p", "a");
   // The second formula resonance shares the K* mass variable.
   s.pdf->addResonance("b", "b", b.spin, k.mass, b.width, b.rho, b.phi, b.mode, b.r1, b.r2, b.g1);
   // The list mixes injected parameters with ones left alone, since the call may also move
   // magnitudes it was not given. b.mass is absent because k.mass was registered in its place.
   std::vector<RooRealVar *> vars = {&k.rho, &k.phi, &k.mass, &k.width, &a.rho, &a.phi,
                                     &a.mass, &b.rho, &b.phi, &b.width, &a.G1};
   std::vector<double> before;
   for (auto *v : vars)
      before.push_back(v->getVal());
   RooRealVar p1("width_b", "", 0.2), p2("mass_Kst", "", 0.9), p3("rho_a0", "", 3.3), p4("phi_Kst", "", 2.2),
      p5("width_Kst", "", 0.06), p6("mass_a0", "", 0.99);
   std::unique_ptr<RooArgSet> f;
   const std::string out = captureStdout([&] { f.reset(s.pdf->fitFractions(RooArgList(p1, p2, p3, p4, p5, p6))); });
   // Compared with EXPECT_EQ, not a tolerance: a restore that lost even the last bit would shift
   // the starting point of whatever uses the model next.
   for (std::size_t i = 0; i < vars.size(); i++)
      EXPECT_EQ(vars[i]->getVal(), before[i]) << vars[i]->GetName();
   // Match lines: masses and magnitudes and phases, never widths; a shared mass twice.
   const std::string lines = "mass_Kst " + fmt(0.9) + "\nmass_Kst " + fmt(0.9) + "\nrho_a0 " + fmt(3.3) +
                             "\nphi_Kst " + fmt(2.2) + "\nmass_a0 " + fmt(0.99) + "\n";
   // Only the beginning is compared, as further output follows the match lines. They come in the
   // order of the injected list, and mass_Kst appears twice because two resonances hold that
   // variable.
   EXPECT_EQ(out.substr(0, lines.size()), lines);
   EXPECT_EQ(f->size(), 3u);
   // The injected widths were in force during the call: the fractions differ from
   // those at the original values.
   std::unique_ptr<RooArgSet> plain;
   captureStdout([&] { plain.reset(s.pdf->fitFractions(RooArgList())); });
   EXPECT_GT(std::abs(fraction(*f, "K") - fraction(*plain, "K")), 1e-6);
}

TEST(PdfFractions, PrintedLinesOnBothStreams)
{
   FracSetup s;
   Reso &ra = s.reso("A", 0, 0.9, 0.1, 1.0, 0.0, 12, 0);
   Reso &rb = s.reso("B", 0, 0.9, 0.1, 0.5, 0.0, 12, 0);
   addFormA(*s.pdf, ra);
   addFormA(*s.pdf, rb);
   RooRealVar injectRho("rho_A", "", 1.5), injectMass("mass_B", "", 1.1), injectWidth("width_A", "", 0.2);
   const RooArgList newPar(injectRho, injectMass, injectWidth);
   std::ostringstream os;
   std::unique_ptr<RooArgSet> f;
   const std::string out = captureStdout([&] { f.reset(s.pdf->fitFractions(newPar, kTRUE, os)); });
   const double fa = fraction(*f, "A"), fb = fraction(*f, "B");
   // With both phases 0 the total is (1.5 + 0.5)^2 = 4, so A is 2.25/4 = 0.5625 and B is 0.25/4 =
   // 0.0625. The missing 0.375 is the interference, 2 * 1.5 * 0.5 / 4.
   EXPECT_NEAR(fa, 2.25 / 4.0, 1e-12);
   EXPECT_NEAR(fb, 0.25 / 4.0, 1e-12);
   const std::string frac = "Fraction of A = " + fmt(fa) + "\n\nFraction of B = " + fmt(fb) + "\n\n";
   // Standard output holds the match lines (none for the width), the total intensity, each title's
   // own intensity, then the summary. The given stream gets only the summary, with a leading blank
   // line and "Total = " in place of "total=".
   const std::string expectedOut = "rho_A " + fmt(1.5) + "\nmass_B " + fmt(1.1) + "\n" + fmt(4.0) +
                                   "\nFit Fraction ====> A\n" + fmt(2.25) + "\nFit Fraction ====> B\n" + fmt(0.25) +
                                   "\n" + frac + "total=" + fmt(fa + fb) + "\n";
   EXPECT_EQ(out, expectedOut);
   EXPECT_EQ(os.str(), "\n" + frac + "Total = " + fmt(fa + fb) + "\n");

   // Not printing: nothing on os, no summary lines.
   std::ostringstream quiet;
   // newPar can be used again with the same expected fractions because each call puts the original
   // values back.
   const std::string out2 = captureStdout([&] { f.reset(s.pdf->fitFractions(newPar, kFALSE, quiet)); });
   EXPECT_EQ(quiet.str(), "");
   EXPECT_EQ(out2.find("Fraction of"), std::string::npos);
   EXPECT_EQ(out2.find("total="), std::string::npos);

   // The default stream is std::cout: each summary line appears twice there.
   const std::string out3 = captureStdout([&] { f.reset(s.pdf->fitFractions(newPar, kTRUE)); });
   const std::string line = "Fraction of A = " + fmt(fa) + "\n\n";
   EXPECT_NE(out3.find(line + line), std::string::npos);
   EXPECT_NE(out3.find("total=" + fmt(fa + fb) + "\nTotal = " + fmt(fa + fb) + "\n"), std::string::npos);
}

// Unlike fitFractions, setPar keeps what it injects, and it prints match lines for magnitudes and
// phases but not for masses or widths.
TEST(PdfFractions, SetParInjectsByNameAndLeavesPrecisionFifteen)
{
   PdfSetup s(3);
   Reso &ra = s.reso("A", 0, 0.9, 0.1, 1.0, 0.0, 12, 0);
   Reso &rb = s.reso("B", 0, 0.9, 0.1, 0.5, 0.0, 12, 0);
   addFormA(*s.pdf, ra);
   addFormA(*s.pdf, rb);
   // Starts away from 15, so the check below shows that setPar changes the precision even for an
   // empty list.
   std::cout.precision(6);
   EXPECT_EQ(captureStdout([&] { EXPECT_EQ(s.pdf->setPar(RooArgList()), 0); }), "");
   EXPECT_EQ(std::cout.precision(), 15);

   RooRealVar v1("rho_A", "", 1.1234567890123456), v2("phi_B", "", 0.25), v3("mass_A", "", 1.2),
      v4("width_B", "", 0.3), v5("unknown", "", 4), v6("rho_B", "", 500);
   const std::string out =
      captureStdout([&] { EXPECT_EQ(s.pdf->setPar(RooArgList(v1, v2, v3, v4, v5, v6)), 6); });
   // The first value is cut to 15 significant digits only in print; the parameter keeps the full
   // double. For rho_B the requested 500 is printed, although the variable's range then clips it
   // to 100.
   EXPECT_EQ(out, "rho_A 1.12345678901235\nphi_B 0.25\nrho_B 500\n");
   EXPECT_EQ(ra.rho.getVal(), 1.1234567890123456);
   EXPECT_EQ(rb.phi.getVal(), 0.25);
   EXPECT_EQ(ra.mass.getVal(), 1.2);
   EXPECT_EQ(rb.width.getVal(), 0.3);
   EXPECT_EQ(rb.rho.getVal(), 100.0); // clipped to the top of its range
   EXPECT_EQ(ra.phi.getVal(), 0.0);
   // The injected values stay and the model uses them.
   EXPECT_NEAR(s.calEva(s.sample[0]), (TComplex(1.1234567890123456, 0) + TComplex(100, 0.25, true)).Rho2(), 1e-9);
}

TEST(PdfFractions, MagnitudeWhoseRangeExcludesZeroStopsAtItsLowerEnd)
{
   FracSetup s;
   Reso &ra = s.reso("A", 0, 0.9, 0.1, 1.0, 0.0, 12, 0);
   Reso &rb = s.reso("B", 0, 0.9, 0.1, 1.0, 2.0, 12, 0);
   // The current value 1.0 lies inside the new range, so setting the range does not move it.
   rb.rho.setRange(0.5, 2.0);
   addFormA(*s.pdf, ra);
   addFormA(*s.pdf, rb);
   std::unique_ptr<RooArgSet> f;
   captureStdout([&] { f.reset(s.pdf->fitFractions(RooArgList())); });
   const TComplex ca(1, 0), cb(1.0, 2.0, true);
   const double total = (ca + cb).Rho2();
   // For A's fraction B's magnitude is driven towards 0 but halts at 0.5, so half of B's amplitude
   // stays in the numerator: about 0.834 / 1.168 = 0.714. A can reach 0, so B's fraction is the
   // plain 1 / 1.168 = 0.856.
   EXPECT_NEAR(fraction(*f, "A"), (ca + 0.5 * TComplex(1.0, 2.0, true)).Rho2() / total, 1e-12);
   EXPECT_NEAR(fraction(*f, "B"), cb.Rho2() / total, 1e-12);
   EXPECT_EQ(rb.rho.getVal(), 1.0);
}

TEST(PdfFractions, MoreThanFiftyResonancesWork)
{
   FracSetup s;
   const int n = 55;
   TComplex sum(0, 0);
   std::vector<TComplex> c;
   for (int i = 0; i < n; i++) {
      const double rho = 0.1 + 0.01 * i, phi = 0.05 * i;
      Reso &r = s.reso("R" + std::to_string(i), 0, 0.9, 0.1, rho, phi, 12, 0);
      // Without a title argument each resonance gets its own fraction, named after its tag, hence
      // n variables below.
      addFormA(*s.pdf, r);
      c.push_back(TComplex(rho, phi, true));
      sum += c.back();
   }
   std::unique_ptr<RooArgSet> f;
   captureStdout([&] { f.reset(s.pdf->fitFractions(RooArgList())); });
   ASSERT_EQ(f->size(), std::size_t(n));
   for (int i = 0; i < n; i++)
      EXPECT_NEAR(fraction(*f, "R" + std::to_string(i)), c[i].Rho2() / sum.Rho2(), 1e-12) << i;
   // Recomputes the magnitude with the same expression as at registration, so exact equality holds
   // if the restore is exact.
   for (int i = 0; i < n; i++)
      EXPECT_EQ(s.resos[i].rho.getVal(), 0.1 + 0.01 * i);
}

TEST(PdfFractions, UnreadableFractionSampleGivesNotANumberFractionsWithoutCrashing)
{
   // The plain setup never calls setFracDat, so the integration has no sample to open.
   PdfSetup s(3);
   Reso &ra = s.reso("A", 0, 0.9, 0.1, 1.0, 0.0, 12, 0);
   addFormA(*s.pdf, ra);
   std::unique_ptr<RooArgSet> f;
   const std::string out = captureStdout([&] { f.reset(s.pdf->fitFractions(RooArgList())); });
   EXPECT_NE(out.find("LormPWAPdf::MCIntG: can't open the fit-fraction sample \"\"; returning 0\n"), std::string::npos);
   ASSERT_EQ(f->size(), 1u);
   EXPECT_TRUE(std::isnan(fraction(*f, "A"))); // 0 / 0
   // The magnitude has to be restored on this failing path too.
   EXPECT_EQ(ra.rho.getVal(), 1.0);
}
