// LormPWAPdf talking to its user: registrations the evaluation cannot use are named when
// they are made (and still registered as given), messages an evaluation would repeat come
// once per object and then as a count, a model without resonances is warned about, and fit
// fractions without a usable sample are NaN with one message.
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

#include "RooArgList.h"
#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooHelpers.h"

#include "../../amplitude-fit/src/LormLineshapeTable.h"
#include "LormCoord.h"

#include <gtest/gtest.h>

#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

using Registrar = std::function<void(PdfSetup &, Reso &)>;

// Returns a callable instead of registering at once, so that the test can run the registration
// inside captureStdout. The title "My resonance" must match the one in kPrefix.
Registrar formA() { return [](PdfSetup &s, Reso &r) { addFormA(*s.pdf, r, "My resonance"); }; }
Registrar formB(const char *shape)
{
   // Captures the pointer, not the characters, so shape must outlive the callable; the string
   // literals in the case table do.
   return [shape](PdfSetup &s, Reso &r) { addFormB(*s.pdf, r, shape, "My resonance"); };
}

// Holds both the name "bad", given to s.reso() in the loop below, and the title from formA and
// formB. Change them together, since messages are compared in full.
const std::string kPrefix = "Warn: LormPWAPdf::addResonance: bad (\"My resonance\"): ";
const std::string kPairs = "the valid pair codes are 12 (K-short pion), 13 (K-short eta) and 23 (pion eta)";

} // namespace

TEST(PdfMessages, RegistrationsGivingAZeroAmplitudeNameTheResonanceTheValueAndTheChoices)
{
   const Event probe = generatePhaseSpace(1, 5)[0];
   // spin, mode and g go to s.reso() unchanged; mode is the pair code, and g is the propagator
   // type in the formA rows. what only labels a failure.
   struct Case {
      const char *what;
      double spin, mode, g;
      Registrar add;
      std::string message;
   };
   // A suggestion is expected just for near misses: 32 is 23 reversed and k1430_P differs from
   // K1430_p in case alone, while 14 and propagatorsigma500 get none. The last row has two faults
   // and expects two complete lines, spin before pair code, each with its own prefix.
   const std::vector<Case> cases = {
      {"lineshape typo", 0, 23, 0, formB("a980p"),
       kPrefix + "lineshape name \"a980p\" is not known; did you mean a980_p? the named lineshapes are a980_0, "
                 "a980_p, K1430_0 and K1430_p (exact, case-sensitive); its amplitude is zero\n"},
      {"lineshape in the wrong case", 0, 12, 0, formB("k1430_P"),
       kPrefix + "lineshape name \"k1430_P\" is not known; did you mean K1430_p? the named lineshapes are a980_0, "
                 "a980_p, K1430_0 and K1430_p (exact, case-sensitive); its amplitude is zero\n"},
      {"a kernel name, not a lineshape name", 0, 23, 0, formB("propagatorsigma500"),
       kPrefix + "lineshape name \"propagatorsigma500\" is not known; the named lineshapes are a980_0, a980_p, "
                 "K1430_0 and K1430_p (exact, case-sensitive); its amplitude is zero\n"},
      {"unknown propagator type", 1, 12, 7, formA(),
       // the list of types comes from the table of lineshapes (test_lineshape_table.cxx)
       kPrefix + "propagator type 7 is not known; the valid types are " + LormLineshapeTable::validTypes() +
          "; its amplitude is zero\n"},
      {"type 2 in the 11-argument form", 0, 12, 2, formA(),
       kPrefix + "propagator type 2 (the LASS-type K1430 form) is only taken with pair code 13 through the "
                 "13-argument addResonance; with pair code 12 it is unknown; its amplitude is zero\n"},
      {"unknown pair code", 1, 99, 1, formA(), kPrefix + "pair code 99 is not known; " + kPairs + "; its amplitude is zero\n"},
      {"reversed pair code", 1, 32, 1, formA(),
       kPrefix + "pair code 32 is not known; did you mean 23? " + kPairs + "; its amplitude is zero\n"},
      {"LormCoord::BC as a pair code", 0, LormCoord::BC, 0, formB("a980_p"),
       kPrefix + "pair code 2 is LormCoord::BC, a particle-index pair, not a pair code; for the pion and eta pass 23; " +
          kPairs + "; its amplitude is zero\n"},
      {"LormCoord::AB as a pair code", 1, LormCoord::AB, 1, formA(),
       kPrefix + "pair code 0 is LormCoord::AB, a particle-index pair, not a pair code; for the K-short and pion "
                 "pass 12; " +
          kPairs + "; its amplitude is zero\n"},
      {"spin 3", 3, 12, 1, formA(), kPrefix + "spin 3 is not 0, 1 or 2; its amplitude is zero\n"},
      {"two problems at once", 4, 14, 0, formA(),
       kPrefix + "spin 4 is not 0, 1 or 2; its amplitude is zero\n" + kPrefix + "pair code 14 is not known; " +
          kPairs + "; its amplitude is zero\n"},
   };
   for (const auto &c : cases) {
      // A new PDF for each case keeps the registration count at one and stops an earlier case from
      // affecting the messages of a later one.
      PdfSetup s(5);
      Reso &bad = s.reso("bad", c.spin, 0.98, 0.1, 1.0, 0.0, c.mode, c.g);
      EXPECT_EQ(captureStdout([&] { c.add(s, bad); }), c.message) << c.what;
      // A message, not a new rule: registered as given, zero as before, the lists aligned.
      EXPECT_EQ(listProxies(*s.pdf).at("spinList")->size(), 1u) << c.what;
      // 1e-20 is the value the PDF gives when no amplitude contributes, so the comparison can be
      // exact.
      EXPECT_EQ(s.calEva(probe), 1e-20) << c.what;
      // With rho 2 the good resonance alone must give 2 * 2 = 4. Another value would mean that the
      // bad entry contributes, or that it shifted the parameter lists so that the good one reads
      // the wrong entries.
      Reso &good = s.reso("good", 0, 0.9, 0.1, 2.0, 0.0, 12, 0);
      EXPECT_EQ(captureStdout([&] { addFormA(*s.pdf, good); }), "") << c.what;
      EXPECT_NEAR(s.calEva(probe), 4.0, 1e-12) << c.what;
   }
}

TEST(PdfMessages, EveryUsableRegistrationIsSilentAndEveryNamedLineshapeIsOneTheEvaluationKnows)
{
   const Event probe = generatePhaseSpace(1, 9)[0];
   // Silence alone would not show that a name is usable, so each one must also lift the value
   // above the 1e-20 floor.
   for (const char *shape : {"a980_0", "a980_p", "K1430_0", "K1430_p"}) {
      PdfSetup s(5);
      Reso &r = s.reso("r", 0, 0.98, 0.1, 1.0, 0.0, 23, 0);
      EXPECT_EQ(captureStdout([&] { addFormB(*s.pdf, r, shape); }), "") << shape;
      EXPECT_GT(s.calEva(probe), 1e-20) << shape; // the name reaches a lineshape
   }
   PdfSetup s(5);
   std::string out;
   // Covers 3 * 3 * 3 = 27 combinations on one PDF. Type 2 is left out because it is accepted only
   // with pair code 13 through the longer form, which follows below.
   for (int spin : {0, 1, 2})
      for (int pair : {12, 13, 23})
         for (int type : {0, 1, 3}) {
            // The running count in the name keeps the resonances apart within the one PDF.
            Reso &r = s.reso("r" + std::to_string(s.resos.size()), spin, 0.98, 0.1, 1.0, 0.0, pair, type);
            out += captureStdout([&] { addFormA(*s.pdf, r); });
         }
   Reso &k = s.reso("k", 0, 1.43, 0.27, 1.0, 0.0, 13, 2);
   out += captureStdout([&] { addFormC(*s.pdf, k); });
   // Type 4 is registered by a direct call that also passes a RooArgList, so neither formA nor the
   // loop covers it.
   Reso &w = s.reso("w", 1, 0.89, 0.05, 1.0, 0.0, 12, 4);
   out += captureStdout([&] {
      s.pdf->addResonance("w", "w", w.spin, w.mass, w.width, w.rho, w.phi, w.mode, w.r1, w.r2, w.g1, RooArgList(w.a));
   });
   EXPECT_EQ(out, "");
}

// Every evaluation of the normalisation without a sample stops, with the same message and
// nothing printed (the fit itself: test_sample_reader.cxx).
TEST(PdfMessages, AnEmptySampleStopsEveryNormalisationWithOneMessageAndPrintsNothing)
{
   // Needed only for its directory: the path of the absent file must be known before the PDF under
   // test is built with it.
   PdfSetup ref(2);
   const std::string missing = ref.dir + "missing.dat";
   std::unique_ptr<PdfSetup> s;
   // Output from construction is dropped here, so that the capture below sees only what the
   // evaluations and the destruction print.
   captureStdout([&] { s = std::make_unique<PdfSetup>(0, 0, missing); });
   Reso &r = s->reso("c", 1, 0.9, 0.1, 1.5, 0.3, 12, 1);
   addFormA(*s->pdf, r);
   const std::string message = "LormPWAPdf \"pdf\": no normalisation, so no fit: the sample \"" + missing +
                               "\" cannot be opened (No such file or directory)";
   int stopped = 0;
   EXPECT_EQ(captureStdout([&] {
                for (int i = 0; i < 1000; i++) {
                   try {
                      s->pdf->analyticalIntegral(1, nullptr);
                   } catch (const std::runtime_error &e) {
                      // Adds 1 only when the text matches. A call that returns normally, or throws
                      // with other text, leaves the total below 1000.
                      stopped += e.what() == message;
                   }
                }
                // Destroyed inside the capture, so a closing count of repeated messages would be
                // caught as well.
                s->pdf.reset();
             }),
             "");
   EXPECT_EQ(stopped, 1000);
}

TEST(PdfMessages, AModelWithoutResonancesWarnsAtItsFirstEvaluationOnly)
{
   PdfSetup s(20);
   // evaluate() takes no event argument, so the observables are given their values first.
   s.obs.set(s.sample[0]);
   EXPECT_EQ(captureStdout([&] { EXPECT_EQ(s.calEva(s.sample[0]), 1e-20); }), ""); // calEva itself is silent
   const std::string warning = "Warn: LormPWAPdf \"pdf\": no resonance is registered; every value is 1e-20, so a "
                               "fit sees pure phase space (register resonances with addResonance first)\n";
   EXPECT_EQ(captureStdout([&] { s.pdf->evaluate(); }), warning);
   // evaluate() has used up the warning for analyticalIntegral() too: both share one warning per
   // object.
   EXPECT_EQ(captureStdout([&] {
                s.pdf->evaluate();
                s.pdf->analyticalIntegral(1, nullptr);
             }),
             "");
   // A copy is its own object: RooFit's working copy of a fit warns too.
   ProbePdf copy(*s.pdf, "copy");
   // The copy was made after the original had warned and still warns, so that state is not carried
   // over. It also shows that the integral can be the first to trigger the warning.
   EXPECT_EQ(captureStdout([&] { copy.analyticalIntegral(1, nullptr); }),
             "Warn: LormPWAPdf \"copy\": no resonance is registered; every value is 1e-20, so a fit sees pure phase "
             "space (register resonances with addResonance first)\n");
}

TEST(PdfMessages, FitFractionsWithoutAUsableSampleSaySoOnceAndAreNaN)
{
   PdfSetup s(3);
   const std::string missing = s.dir + "nothing-here.dat", poisoned = s.dir + "nan.dat", good = s.dir + "good.dat";
   writeFitFractionFile(good, generatePhaseSpace(10, 201));
   // The first row is usable and only the second starts with nan, so one bad event must be enough
   // to spoil the total.
   writeText(poisoned, "0.6 0.1 0 0 0.5 -0.1 0 0 0.7 0 0 0\nnan 0.1 0 0 0.5 -0.1 0 0 0.7 0 0 0\n");
   Reso &a = s.reso("a", 1, 0.89, 0.05, 1.0, 0.0, 12, 1);
   Reso &b = s.reso("b", 0, 0.98, 0.1, 0.8, 1.0, 23, 1);
   addFormA(*s.pdf, a, "A");
   addFormA(*s.pdf, b, "B");
   // Differs from the 1.0 that resonance a starts with, so a value left behind by fitFractions
   // would show in the check on a.rho.
   RooRealVar newRho("rho_a", "", 1.7);
   // The order matters: all rows share one PDF, and the row without setFracDat must run before a
   // file name has been set. An empty cause skips that check, as for the NaN file, which does
   // open.
   const struct {
      const char *what;
      std::string file;
      bool set;
      std::string cause; // what the sample average says before fitFractions
   } cases[] = {
      {"no setFracDat", "", false, "LormPWAPdf::MCIntG: can't open the fit-fraction sample \"\"; returning 0\n0\n"},
      {"missing file", missing, true,
       "LormPWAPdf::MCIntG: can't open the fit-fraction sample \"" + missing + "\"; returning 0\n0\n"},
      {"NaN in the sample", poisoned, true, ""},
   };
   for (const auto &c : cases) {
      if (c.set)
         s.pdf->setFracDat(c.file.c_str());
      std::unique_ptr<RooArgSet> f;
      // The test owns the returned set, hence the unique_ptr.
      const std::string out = captureStdout([&] { f.reset(s.pdf->fitFractions(RooArgList(newRho))); });
      // Ends at the opening bracket, so the detail after it is not pinned down.
      const std::string said = "LormPWAPdf::fitFractions: the fit-fraction sample \"" + c.file + "\" gives no usable total (";
      EXPECT_NE(out.find(said), std::string::npos) << c.what << "\n" << out;
      // The first and last positions agree only if the text occurs once.
      EXPECT_EQ(out.find(said), out.rfind(said)) << c.what; // once
      EXPECT_EQ(out.find("Fit Fraction ====>"), std::string::npos) << c.what;
      if (!c.cause.empty()) {
         EXPECT_NE(out.find(c.cause), std::string::npos) << c.what << "\n" << out;
      }
      // One fraction for each of the two resonances is still returned without a total. ASSERT
      // stops here, so an empty set cannot pass the NaN loop unchecked.
      ASSERT_EQ(f->size(), 2u);
      for (const RooAbsArg *F : *f)
         EXPECT_TRUE(std::isnan(static_cast<const RooRealVar *>(F)->getVal())) << c.what << " " << F->GetName();
      EXPECT_EQ(a.rho.getVal(), 1.0) << c.what; // restored as always
   }
   // With a usable sample again, fractions are numbers.
   s.pdf->setFracDat(good.c_str());
   // Uses the same PDF as the failed rounds, which shows that a failure does not stick once a good
   // file is set.
   std::unique_ptr<RooArgSet> f;
   captureStdout([&] { f.reset(s.pdf->fitFractions(RooArgList())); });
   for (const RooAbsArg *F : *f)
      EXPECT_TRUE(std::isfinite(static_cast<const RooRealVar *>(F)->getVal()));
}
