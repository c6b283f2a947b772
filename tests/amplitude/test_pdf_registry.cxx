// LormPWAPdf: the fourteen parameter lists filled by the three registration forms,
// proxy names, copies and clones, and the registry's limits.
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

#include "TFile.h"
#include "TTree.h"

#include <gtest/gtest.h>

#include "LormPairSums.h"
#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

// The fourteen lists of the registry, then the background's purity and coefficients.
const std::vector<std::string> kListNames = {"spinList", "mass1List", "width1List", "aList",  "r0List",
                                             "rhoList",  "phiList",   "modeList",   "r1",     "r2",
                                             "g1",       "G1",        "G2",         "sA",     "purity",
                                             "bgCoefficients"};

// Entries of each list, by proxy name.
std::map<std::string, std::vector<const RooAbsArg *>> listContents(const RooAbsArg &pdf)
{
   // The map holds addresses, not values, so comparing two of these maps asks whether the same
   // parameter objects sit in the same order in the same lists.
   std::map<std::string, std::vector<const RooAbsArg *>> out;
   for (auto &[name, list] : listProxies(pdf))
      out[name] = std::vector<const RooAbsArg *>(list->begin(), list->end());
   return out;
}

using Contents = std::map<std::string, std::vector<const RooAbsArg *>>;

} // namespace

TEST(PdfRegistry, FreshObjectHasFourteenEmptyListsAndTwelveObservables)
{
   PdfSetup s(5);
   const auto names = proxyNames(*s.pdf);
   const std::vector<std::string> observables = {"p11", "p12", "p13", "p14", "p21", "p22",
                                                 "p23", "p24", "p31", "p32", "p33", "p34"};
   // The comparison below is on the ordered names, so it also fixes the order in which the proxies
   // are registered: the twelve observables first, then the lists.
   std::vector<std::string> expected = observables;
   expected.insert(expected.end(), kListNames.begin(), kListNames.end());
   EXPECT_EQ(names, expected);
   for (auto &[name, list] : listProxies(*s.pdf))
      EXPECT_EQ(list->size(), 0u) << name;
   for (int i = 0; i < 12; i++)
      EXPECT_TRUE(s.pdf->dependsOnValue(*s.obs.all[i]));
   // With nothing registered the model returns the small floor 1e-20 and not zero.
   EXPECT_EQ(s.pdf->calEva(0.6, 0.1, 0, 0, 0.5, -0.1, 0, 0, 0.7, 0, 0, 0), 1e-20);
}

TEST(PdfRegistry, EachFormAppendsToItsOwnLists)
{
   PdfSetup s(5);
   Reso &A1 = s.reso("A1", 1, 0.89, 0.05, 1.0, 0.0, 12, 1);
   Reso &B = s.reso("B", 0, 0.98, 0.0, 0.8, 0.5, 23, 0);
   Reso &A2 = s.reso("A2", 0, 1.2, 0.1, 0.4, 1.0, 23, 1);
   Reso &C = s.reso("C", 0, 1.43, 0.27, 0.3, 2.0, 13, 2);
   Reso &D = s.reso("D", 0, 1.2, 0.1, 0.4, 1.0, 12, 1);

   // One registration with the entries it should add, by list name. A list that a step does not
   // mention has to stay as it was.
   struct Step {
      std::function<void()> add;
      std::map<std::string, std::vector<const RooAbsArg *>> appended;
      bool warns = false;
   };
   // The steps act on one PDF in turn, so their order matters. The named form adds no width and
   // puts its G1 variable into both g1 and G1; the 13-parameter form alone adds to aList and
   // r0List.
   const std::vector<Step> steps = {
      {[&] { addFormA(*s.pdf, A1); },
       {{"spinList", {&A1.spin}}, {"mass1List", {&A1.mass}}, {"width1List", {&A1.width}}, {"rhoList", {&A1.rho}},
        {"phiList", {&A1.phi}}, {"modeList", {&A1.mode}}, {"r1", {&A1.r1}}, {"r2", {&A1.r2}}, {"g1", {&A1.g1}}}},
      {[&] { addFormB(*s.pdf, B, "a980_p"); },
       {{"spinList", {&B.spin}}, {"mass1List", {&B.mass}}, {"rhoList", {&B.rho}}, {"phiList", {&B.phi}},
        {"modeList", {&B.mode}}, {"r1", {&B.r1}}, {"r2", {&B.r2}}, {"g1", {&B.G1}}, {"G1", {&B.G1}},
        {"G2", {&B.G2}}}},
      {[&] { addFormA(*s.pdf, A2); },
       {{"spinList", {&A2.spin}}, {"mass1List", {&A2.mass}}, {"width1List", {&A2.width}}, {"rhoList", {&A2.rho}},
        {"phiList", {&A2.phi}}, {"modeList", {&A2.mode}}, {"r1", {&A2.r1}}, {"r2", {&A2.r2}}, {"g1", {&A2.g1}}}},
      {[&] { addFormC(*s.pdf, C); },
       {{"spinList", {&C.spin}}, {"mass1List", {&C.mass}}, {"width1List", {&C.width}}, {"aList", {&C.a}},
        {"r0List", {&C.r0}}, {"rhoList", {&C.rho}}, {"phiList", {&C.phi}}, {"modeList", {&C.mode}},
        {"r1", {&C.r1}}, {"r2", {&C.r2}}, {"g1", {&C.g1}}}},
      // Parameters of its own go to the sA list, in the order given (type 1 takes none, so
      // this one is warned about and zero, but still recorded).
      {[&] {
          s.pdf->addResonance("D", "D", D.spin, D.mass, D.width, D.rho, D.phi, D.mode, D.r1, D.r2, D.g1,
                              RooArgList(D.r0, D.a));
       },
       {{"spinList", {&D.spin}}, {"mass1List", {&D.mass}}, {"width1List", {&D.width}}, {"rhoList", {&D.rho}},
        {"phiList", {&D.phi}}, {"modeList", {&D.mode}}, {"r1", {&D.r1}}, {"r2", {&D.r2}}, {"g1", {&D.g1}},
        {"sA", {&D.r0, &D.a}}},
       true},
   };
   // Every list starts out present and empty, so an entry that ends up in a list not named by the
   // step shows as a difference.
   Contents expected;
   for (const auto &n : kListNames)
      expected[n] = {};
   for (std::size_t k = 0; k < steps.size(); k++) {
      const std::string out = captureStdout(steps[k].add);
      // Works both ways: a step marked as warning has to print something, and the others have to
      // stay silent.
      EXPECT_EQ(out.empty(), !steps[k].warns) << "step " << k << ": " << out;
      for (auto &[name, args] : steps[k].appended)
         expected[name].insert(expected[name].end(), args.begin(), args.end());
      // Compares the whole registry after each step. Lists of different length no longer share an
      // index: after A1, B and A2 the width of A2 is entry 1 of width1List, while its mass is
      // entry 2 of mass1List.
      EXPECT_EQ(listContents(*s.pdf), expected) << "after step " << k;
   }
   // A, B, A, C, D: four widths and one G1 are held, as the alignment rule needs.
   EXPECT_EQ(expected["width1List"].size(), 4u);
   EXPECT_EQ(expected["G1"].size(), 1u);
   // Parameters become value servers of the PDF.
   for (const RooAbsArg *arg :
        {(const RooAbsArg *)&A1.rho, (const RooAbsArg *)&B.G2, (const RooAbsArg *)&C.a, (const RooAbsArg *)&D.r0})
      EXPECT_TRUE(s.pdf->dependsOnValue(*arg)) << arg->GetName();
}

TEST(PdfRegistry, SameObjectInSeveralSlotsIsHeldOncePerAppend)
{
   PdfSetup s(5);
   Reso &r = s.reso("R", 0, 0.9, 0.1, 1.0, 0.0, 12, 0);
   // One variable used as spin, pair-code-free slots and radius alike.
   s.pdf->addResonance("x", "x", r.spin, r.mass, r.width, r.rho, r.phi, r.mode, r.rho, r.rho, r.g1);
   s.pdf->addResonance("y", "y", r.spin, r.mass, r.width, r.rho, r.phi, r.mode, r.r1, r.r2, r.g1);
   auto c = listContents(*s.pdf);
   EXPECT_EQ(c["rhoList"], (std::vector<const RooAbsArg *>{&r.rho, &r.rho}));
   EXPECT_EQ(c["r1"], (std::vector<const RooAbsArg *>{&r.rho, &r.r1}));
   EXPECT_EQ(c["mass1List"], (std::vector<const RooAbsArg *>{&r.mass, &r.mass}));
}

TEST(PdfRegistry, CopyAndCloneRenameRadiusListsShareParametersAndOwnTheirStore)
{
   PdfSetup s(300, 5);
   Reso &k = s.reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
   Reso &a = s.reso("a0", 0, 0.98, 0.0, 0.7, 1.2, 23, 0);
   addFormA(*s.pdf, k);
   addFormB(*s.pdf, a, "a980_p");
   s.pdf->setFracDat("frac.dat");

   std::unique_ptr<LormPWAPdf> copy(new LormPWAPdf(*s.pdf, "copy"));
   std::unique_ptr<LormPWAPdf> clone(static_cast<LormPWAPdf *>(s.pdf->clone("clone")));
   // Without a new name the copy keeps the name of its source.
   std::unique_ptr<LormPWAPdf> unnamed(new LormPWAPdf(*s.pdf));
   EXPECT_STREQ(copy->GetName(), "copy");
   EXPECT_STREQ(clone->GetName(), "clone");
   EXPECT_STREQ(unnamed->GetName(), "pdf");

   // A copy registers the two radius lists under other proxy names than the original, r1List and
   // r2List, so code that looks a list up by name has to handle both.
   auto renamed = kListNames;
   std::replace(renamed.begin(), renamed.end(), std::string("r1"), std::string("r1List"));
   std::replace(renamed.begin(), renamed.end(), std::string("r2"), std::string("r2List"));
   for (LormPWAPdf *c : {copy.get(), clone.get()}) {
      auto names = proxyNames(*c);
      // Skips the twelve observables at the front, leaving the list names.
      EXPECT_EQ(std::vector<std::string>(names.begin() + 12, names.end()), renamed);
      // Same parameter objects as the source.
      auto src = listContents(*s.pdf), dst = listContents(*c);
      // Moves the source's radius entries to the names used by the copy, after which the two maps
      // can be compared directly, object by object.
      src["r1List"] = src["r1"], src["r2List"] = src["r2"];
      src.erase("r1"), src.erase("r2");
      EXPECT_EQ(src, dst);
   }

   // Values and normalisation agree, and stay so after the source is gone.
   const Event &e = s.sample[17];
   const double v = s.calEva(e);
   const double norm = s.pdf->analyticalIntegral(1, nullptr);
   ASSERT_GT(norm, 0);
   std::unique_ptr<ProbePdf> probeCopy(new ProbePdf(*s.pdf, "probe"));
   // Value, norm and all copies are taken before this point. The source is then destroyed, so a
   // copy that still leaned on its event store or lists would fail below. The parameters and the
   // event list belong to the setup and live on.
   s.pdf.reset();
   for (LormPWAPdf *c : {copy.get(), clone.get(), static_cast<LormPWAPdf *>(probeCopy.get())})
      EXPECT_EQ(c->calEva(e.p[0][0], e.p[0][1], e.p[0][2], e.p[0][3], e.p[1][0], e.p[1][1], e.p[1][2], e.p[1][3],
                          e.p[2][0], e.p[2][1], e.p[2][2], e.p[2][3]),
                v);
   EXPECT_EQ(probeCopy->analyticalIntegral(1, nullptr), norm);

   // A copy of a copy, and the event store component by component through the projection.
   std::unique_ptr<ProbePdf> second(new ProbePdf(*probeCopy));
   // The same again one level down: the second copy has to work after the first one, its direct
   // source, is gone.
   probeCopy.reset();
   EXPECT_EQ(second->analyticalIntegral(1, nullptr), norm);
   const std::string out = s.dir + "copy.root";
   second->project(out.c_str());
   std::unique_ptr<TFile> f(TFile::Open(out.c_str()));
   ASSERT_TRUE(f && !f->IsZombie());
   auto *t = f->Get<TTree>("project");
   ASSERT_NE(t, nullptr);
   ASSERT_EQ(t->GetEntries(), 300);
   double m12Sq, m23Sq;
   t->SetBranchAddress("m12Sq", &m12Sq);
   t->SetBranchAddress("m23Sq", &m23Sq);
   // Entry i of the tree must be event i of the sample. The pair masses are rebuilt from the
   // summed momenta, so a component lost or swapped while copying the store would show here.
   for (int i = 0; i < 300; i++) {
      t->GetEntry(i);
      Event ev = s.sample[i];
      double p12[4], p23[4];
      for (int c = 0; c < 4; c++)
         p12[c] = ev.p[0][c] + ev.p[1][c], p23[c] = ev.p[1][c] + ev.p[2][c];
      EXPECT_NEAR(m12Sq, dot4(p12, p12), 1e-12);
      EXPECT_NEAR(m23Sq, dot4(p23, p23), 1e-12);
   }
}

TEST(PdfRegistry, ResonanceRegisteredAfterCloningIsNotInTheClone)
{
   PdfSetup s(5);
   Reso &r1 = s.reso("r1x", 0, 0.9, 0.1, 2.0, 0.0, 12, 0);
   Reso &r2 = s.reso("r2x", 0, 0.9, 0.1, 3.0, 0.0, 12, 0);
   addFormA(*s.pdf, r1);
   std::unique_ptr<LormPWAPdf> clone(static_cast<LormPWAPdf *>(s.pdf->clone("c")));
   addFormA(*s.pdf, r2);
   const Event &e = s.sample[0];
   // The constant amplitudes add before squaring: the original has (2 + 3) squared, 25, while the
   // clone made before the second registration stays at 2 squared, 4.
   EXPECT_NEAR(s.calEva(e), 25.0, 1e-12);
   EXPECT_NEAR(clone->calEva(e.p[0][0], e.p[0][1], e.p[0][2], e.p[0][3], e.p[1][0], e.p[1][1], e.p[1][2], e.p[1][3],
                             e.p[2][0], e.p[2][1], e.p[2][2], e.p[2][3]),
               4.0, 1e-12);
}

TEST(PdfRegistry, SixtyFirstRegistrationIsRefusedAndRegistryUnchanged)
{
   PdfSetup s(5);
   Reso &r = s.reso("r", 0, 0.9, 0.1, 0.1, 0.0, 12, 0);
   // The same parameters are registered sixty times under different titles. The amplitudes are
   // equal and in phase, so they add up to 6 before squaring.
   for (int i = 0; i < 60; i++)
      addFormA(*s.pdf, r, ("t" + std::to_string(i)).c_str());
   const auto before = listContents(*s.pdf);
   const Event &e = s.sample[0];
   const double v60 = s.calEva(e);
   EXPECT_NEAR(v60, 36.0, 1e-9); // |60 * 0.1|^2
   // Each of the three forms is tried on the full registry, as each has to honour the limit and
   // print the same message with the resonance's name.
   for (auto form : {0, 1, 2}) {
      const std::string out = captureStdout([&] {
         if (form == 0)
            addFormA(*s.pdf, r, "extra");
         else if (form == 1)
            addFormB(*s.pdf, r, "a980_0", "extra");
         else
            addFormC(*s.pdf, r, "extra");
      });
      EXPECT_EQ(out, "LormPWAPdf::addResonance: the registry is full (60 resonances); r is not registered\n");
   }
   // The refusal has to come before the first append. Had a form filled even one list before
   // giving up, the entries would differ here and the lists would no longer match each other.
   EXPECT_EQ(listContents(*s.pdf), before);
   EXPECT_EQ(s.calEva(e), v60);
}

// A registration that does not fit its form is warned about by name, has no amplitude and
// changes nothing else: in front of well-formed LASS, Breit-Wigner and named resonances, the
// values, the normalisation and the fractions (literal and cached) are those of the model
// without it, bit for bit.
TEST(PdfRegistry, AMistakenRegistrationChangesNoOtherValue)
{
   // One wrong registration: pair code and propagator type for the bad resonance, the call that
   // registers it, and the end of the warning that is expected.
   struct Case {
      const char *what;
      double mode, g;
      std::function<void(LormPWAPdf &, Reso &)> add;
      const char *warning;
   };
   const std::vector<Case> cases = {
      {"11-parameter form, pair 13, type 2", 13, 2, [](LormPWAPdf &p, Reso &r) { addFormA(p, r); },
       "pair code 13 with propagator type 2 needs a and r0, given only by the 13-parameter form; its amplitude is "
       "zero\n"},
      {"13-parameter form, pair 12, type 1", 12, 1, [](LormPWAPdf &p, Reso &r) { addFormC(p, r); },
       "the 13-parameter form is only for pair code 13 with propagator type 2; its amplitude is zero\n"},
      {"13-parameter form, pair 13, type 1", 13, 1, [](LormPWAPdf &p, Reso &r) { addFormC(p, r); },
       "the 13-parameter form is only for pair code 13 with propagator type 2; its amplitude is zero\n"},
      {"13-parameter form, pair 23, type 2", 23, 2, [](LormPWAPdf &p, Reso &r) { addFormC(p, r); },
       "the 13-parameter form is only for pair code 13 with propagator type 2; its amplitude is zero\n"},
      {"named form, name NULL", 12, 0, [](LormPWAPdf &p, Reso &r) { addFormB(p, r, "NULL"); },
       "the lineshape name \"NULL\" marks a formula-type resonance, which the named form cannot register; its "
       "amplitude is zero\n"},
      {"a parameter of its own for type 1, which takes none", 12, 1,
       [](LormPWAPdf &p, Reso &r) {
          p.addResonance("bad", "bad", r.spin, r.mass, r.width, r.rho, r.phi, r.mode, r.r1, r.r2, r.g1,
                         RooArgList(r.a));
       },
       "propagator type 1 (relativistic Breit-Wigner) takes 0 parameters of its own, in the list after g1; 1 given; "
       "its amplitude is zero\n"},
      {"type 4 without its radius", 12, 4, [](LormPWAPdf &p, Reso &r) { addFormA(p, r); },
       "propagator type 4 (Breit-Wigner with its own radius) takes 1 parameter of its own, in the list after g1; 0 "
       "given; its amplitude is zero\n"},
   };
   const std::string dir = makeTempDir(), frac = dir + "frac.dat";
   writeFitFractionFile(frac, generatePhaseSpace(300, 77));
   // A deque builds its elements in place and does not move them when it grows at the end, so the
   // parameters the PDFs refer to keep their addresses.
   std::deque<Reso> good;
   good.emplace_back("lass", 0, 1.43, 0.27, 1.0, 0.0, 13, 2);
   good.emplace_back("bw", 1, 0.89, 0.05, 0.7, 1.1, 12, 1);
   good.emplace_back("a0", 0, 0.98, 0.0, 0.5, -0.4, 23, 0);
   good.emplace_back("lass2", 0, 1.6, 0.2, 0.3, 2.0, 13, 2);
   // The second LASS state gets its own a and r0. With equal values, reading the entries of the
   // wrong LASS state would change nothing and go unnoticed.
   good[3].a.setVal(3.1), good[3].r0.setVal(0.4);
   // Builds the model with the bad resonance first, ahead of the good ones, so that any entry it
   // leaves out or adds would shift the entries of all four that follow. Size and seed are the
   // same each time, which gives every model the same events.
   auto build = [&](Reso *bad, const Case *c) {
      auto s = std::make_unique<PdfSetup>(400, 5);
      s->pdf->setFracDat(frac.c_str());
      if (bad) {
         EXPECT_EQ(captureStdout([&] { c->add(*s->pdf, *bad); }),
                   "Warn: LormPWAPdf::addResonance: bad (\"bad\"): " + std::string(c->warning));
      }
      addFormC(*s->pdf, good[0]);
      addFormA(*s->pdf, good[1]);
      addFormB(*s->pdf, good[2], "a980_p");
      addFormC(*s->pdf, good[3]);
      return s;
   };
   // Every figure of a model: values of the sample's events, normalisation and fractions of
   // the well-formed states, literal and cached.
   auto figures = [&](PdfSetup &s) {
      // For 400 events this gives 410 numbers: the 400 model values, then one norm and four
      // fractions for each of the two modes.
      std::vector<double> out;
      for (const Event &e : s.sample)
         out.push_back(s.calEva(e));
      for (bool literal : {true, false}) {
         s.pdf->setLiteral(literal);
         // Used here just to keep the printed output out of the test log; the returned text is
         // dropped.
         captureStdout([&] {
            out.push_back(s.pdf->analyticalIntegral(1, nullptr));
            std::unique_ptr<RooArgSet> F(s.pdf->fitFractions(RooArgList()));
            // Looks up the four well-formed states alone, so the lists of figures have equal
            // length with and without the bad resonance.
            for (const Reso &r : good)
               out.push_back(static_cast<RooRealVar *>(F->find(("F_" + r.tag).c_str()))->getVal());
         });
      }
      return out;
   };
   const auto without = build(nullptr, nullptr);
   const std::vector<double> expected = figures(*without);
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      // Its size of 1.5 is larger than that of any good state, so an amplitude that was not zero
      // would show clearly. It is declared before the model that refers to it and so outlives it.
      Reso bad("bad", 0, 1.2, 0.2, 1.5, 0.5, c.mode, c.g);
      const auto with = build(&bad, &c);
      // Exact equality of all figures, with no tolerance: an amplitude of zero must leave every
      // bit of the sums as it was.
      EXPECT_EQ(figures(*with), expected);
   }
}

// The analysis reads each resonance's variable names from the entries its record holds:
// with formula, LASS and named resonances interleaved, the widths, G1 and G2 are
// those of the resonance itself, not of its position in the registry.
TEST(PdfRegistry, ComponentsNameTheVariablesEachResonanceOwns)
{
   // Form A (formula), C (LASS: pair 13, type 2) or B (named; an unknown name gives no
   // amplitude, but its entries are still its own).
   const struct {
      const char *tag;
      double spin, mass, width, mode, g;
      char form;
      const char *shape;
   } rows[] = {{"bw", 1, 0.89, 0.05, 12, 1, 'A', ""},          {"lass", 0, 1.43, 0.27, 13, 2, 'C', ""},
               {"a0", 0, 0.98, 0, 23, 0, 'B', "a980_p"},       {"f3", 0, 0.98, 0, 12, 3, 'A', ""},
               {"k0", 0, 1.43, 0, 13, 0, 'B', "K1430_0"},      {"odd", 0, 1.0, 0, 12, 0, 'B', "no_such_shape"}};
   PdfSetup s(5);
   // Keeps addresses of the resonances while more are being added, which works only as long as the
   // setup leaves earlier ones where they are.
   std::vector<const Reso *> registered;
   for (const auto &row : rows) {
      // Sizes run from 0.1 to 0.6 and phases from 0 to 1.0, all different, so a coupling taken
      // from a neighbouring resonance is noticed.
      Reso &r = s.reso(row.tag, row.spin, row.mass, row.width, 0.1 * (registered.size() + 1),
                       0.2 * registered.size(), row.mode, row.g);
      // The title differs from the name, so mixing up the two cannot pass.
      const std::string title = std::string("T_") + row.tag;
      if (row.form == 'A')
         addFormA(*s.pdf, r, title.c_str());
      else if (row.form == 'C')
         addFormC(*s.pdf, r, title.c_str());
      else
         addFormB(*s.pdf, r, row.shape, title.c_str());
      registered.push_back(&r);
   }
   const std::vector<LormPairSums::Component> got = LormPairSums::components(*s.pdf);
   ASSERT_EQ(got.size(), std::size(rows));
   // Position in the registry and position in a list part ways here: f3 is resonance 3 but owns
   // width entry 2, and k0 is resonance 4 but owns G1 entry 1. Indexing the lists by the registry
   // position would name the wrong variables.
   for (std::size_t i = 0; i < got.size(); i++) {
      const Reso &r = *registered[i];
      // The expected shape names start with the mass. A named resonance adds G1 and G2, even if
      // its lineshape is unknown; the other two forms add the width. The a and r0 of the LASS
      // state are not part of this list.
      std::vector<TString> shape = {r.mass.GetName()};
      if (rows[i].form == 'B')
         shape.insert(shape.end(), {r.G1.GetName(), r.G2.GetName()});
      else
         shape.emplace_back(r.width.GetName());
      EXPECT_EQ(got[i].name, r.tag.c_str()) << i;
      EXPECT_EQ(got[i].title, ("T_" + r.tag).c_str()) << i;
      EXPECT_EQ(got[i].rho, r.rho.GetName()) << i;
      EXPECT_EQ(got[i].phi, r.phi.GetName()) << i;
      EXPECT_EQ(got[i].shape, shape) << i;
      // The coupling is computed by two routes, so it is compared by the modulus of the complex
      // difference, with room for rounding.
      EXPECT_NEAR(TComplex::Abs(got[i].coupling - r.coupling()), 0, 1e-15) << i;
   }
}
