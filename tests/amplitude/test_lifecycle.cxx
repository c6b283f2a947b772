// Lifecycle of LormPWAPdf: construction, resonance registration, copies, copies of
// copies and clones, destroyed in every order. Each survivor must keep its own registry
// and event store (and its share of the cached sample): its values and its
// normalisation stay what they were, and it can still take new resonances. In the
// sanitizer build (make sanitize) a survivor touching memory of a destroyed object, or
// anything of ours left allocated at exit, fails the run.

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RooWorkspace.h"

#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

constexpr int kObjects = 5; // original, copy, copy of the copy, clone, clone of the copy of the copy
const char *const kNames[kObjects] = {"original", "copy", "copyOfCopy", "clone", "cloneOfCopyOfCopy"};

class PdfLifecycle : public ::testing::Test {
protected:
   void SetUp() override
   {
      sample = generatePhaseSpace(40, 17);
      phsp = dir + "phsp.dat";
      writePhaseSpaceFile(phsp, sample);
      point = std::make_unique<LormPWAPoint>(TString(phsp.c_str()));
   }

   std::unique_ptr<LormPWAPdf> construct(const char *name)
   {
      std::unique_ptr<LormPWAPdf> pdf;
      quietly([&] {
         pdf = std::make_unique<LormPWAPdf>(name, name, obs.p11, obs.p12, obs.p13, obs.p14, obs.p21, obs.p22,
                                            obs.p23, obs.p24, obs.p31, obs.p32, obs.p33, obs.p34, point.get());
      });
      return pdf;
   }

   // One resonance of each registration form: Breit-Wigner vector (A), K*0(1430) form (C),
   // named a0(980) lineshape (B).
   void registerThree(LormPWAPdf &pdf)
   {
      addFormA(pdf, kst);
      addFormC(pdf, k1430);
      addFormB(pdf, a0, "a980_p");
   }
   void registerFourth(LormPWAPdf &pdf) { addFormA(pdf, a2); }

   double at(const LormPWAPdf &pdf, const Event &e) const
   {
      return pdf.calEva(e.p[0][0], e.p[0][1], e.p[0][2], e.p[0][3], e.p[1][0], e.p[1][1], e.p[1][2], e.p[1][3],
                        e.p[2][0], e.p[2][1], e.p[2][2], e.p[2][3]);
   }

   // The phase-space average the normalisation must equal: sum of weight x value over the
   // events as the test wrote them, divided by their number.
   double weightedMean(const LormPWAPdf &pdf) const
   {
      double sum = 0;
      for (const Event &e : sample)
         sum += e.w * at(pdf, e);
      return sum / sample.size();
   }

   // Value and normalised value (evaluate / analyticalIntegral through RooFit) of pdf at e.
   std::pair<double, double> values(LormPWAPdf &pdf, const Event &e)
   {
      obs.set(e);
      double normalised = 0;
      quietly([&] { normalised = pdf.getVal(&obs.all); });
      return {at(pdf, e), normalised};
   }

   template <class F>
   void quietly(F &&f)
   {
      captureStdout(std::forward<F>(f));
   }

   std::string dir = makeTempDir();
   std::vector<Event> sample;
   std::string phsp;
   Observables obs;
   std::unique_ptr<LormPWAPoint> point;
   Reso kst{"Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1};
   Reso k1430{"K1430", 0, 1.425, 0.27, 0.6, 0.8, 13, 2};
   Reso a0{"a0", 0, 0.98, 0.0, 0.7, 1.2, 23, 0};
   Reso a2{"a2", 2, 1.318, 0.107, 0.4, -0.8, 23, 1};
};

// The five objects of one family, made in the way RooFit and a physicist make them.
std::array<std::unique_ptr<LormPWAPdf>, kObjects> family(std::unique_ptr<LormPWAPdf> original)
{
   std::array<std::unique_ptr<LormPWAPdf>, kObjects> f;
   f[0] = std::move(original);
   f[1] = std::make_unique<LormPWAPdf>(*f[0], kNames[1]);
   f[2] = std::make_unique<LormPWAPdf>(*f[1], kNames[2]);
   f[3].reset(static_cast<LormPWAPdf *>(f[0]->clone(kNames[3])));
   f[4].reset(static_cast<LormPWAPdf *>(f[2]->clone(kNames[4])));
   return f;
}

TEST_F(PdfLifecycle, EveryDestructionOrderLeavesTheSurvivorsWhole)
{
   // Reference values, from an object of its own, and the averages they must agree with.
   auto reference = construct("reference");
   registerThree(*reference);
   const std::array<const Event *, 3> probes{&sample[0], &sample[13], &sample[39]};
   std::array<std::pair<double, double>, 3> want;
   const double norm3 = weightedMean(*reference);
   for (int k = 0; k < 3; k++) {
      want[k] = values(*reference, *probes[k]);
      ASSERT_GT(want[k].first, 0);
      EXPECT_NEAR(want[k].second, want[k].first / norm3, 1e-9 * want[k].second);
   }
   registerFourth(*reference);
   const double norm4 = weightedMean(*reference);
   const auto want4 = values(*reference, *probes[1]);
   ASSERT_NE(want4.first, want[1].first);
   reference.reset();

   std::array<int, kObjects> order;
   std::iota(order.begin(), order.end(), 0);
   int orders = 0;
   do {
      auto original = construct(kNames[0]);
      registerThree(*original);
      original->setFracDat(TString((dir + "frac.dat").c_str()));
      auto objects = family(std::move(original));

      for (int step = 0; step + 1 < kObjects; step++) {
         objects[order[step]].reset();
         for (auto &p : objects) {
            if (!p)
               continue;
            for (int k = 0; k < 3; k++) {
               const auto got = values(*p, *probes[k]);
               EXPECT_EQ(got.first, want[k].first) << p->GetName() << ", order " << orders << ", step " << step;
               EXPECT_NEAR(got.second, want[k].second, 1e-12 * want[k].second)
                  << p->GetName() << ", order " << orders << ", step " << step;
            }
         }
      }

      // The last survivor registers one more resonance, and a clone of it made now has it too.
      LormPWAPdf &last = *objects[order[kObjects - 1]];
      registerFourth(last);
      std::unique_ptr<LormPWAPdf> late(static_cast<LormPWAPdf *>(last.clone("late")));
      objects[order[kObjects - 1]].reset();
      const auto got = values(*late, *probes[1]);
      EXPECT_EQ(got.first, want4.first) << "order " << orders;
      EXPECT_NEAR(got.second, want4.first / norm4, 1e-9 * got.second) << "order " << orders;
      ++orders;
   } while (std::next_permutation(order.begin(), order.end()));
   EXPECT_EQ(orders, 120);
}

// A clone made before a registration keeps the registry it had, whichever object dies first.
TEST_F(PdfLifecycle, RegistrationAfterCloningStaysWithItsObject)
{
   for (bool originalFirst : {true, false}) {
      auto original = construct(kNames[0]);
      registerThree(*original);
      const double norm3 = weightedMean(*original);
      const double before = at(*original, sample[5]);
      std::unique_ptr<LormPWAPdf> clone(static_cast<LormPWAPdf *>(original->clone("clone")));
      registerFourth(*original);
      const double after = at(*original, sample[5]);
      ASSERT_NE(before, after);
      std::unique_ptr<LormPWAPdf> extended(static_cast<LormPWAPdf *>(original->clone("extended")));
      if (originalFirst)
         original.reset();
      EXPECT_EQ(at(*clone, sample[5]), before);
      EXPECT_NEAR(values(*clone, sample[5]).second, before / norm3, 1e-9 * before / norm3);
      EXPECT_EQ(at(*extended, sample[5]), after);
      clone.reset();
      EXPECT_EQ(at(*extended, sample[5]), after);
      if (original) {
         EXPECT_EQ(at(*original, sample[5]), after);
      }
   }
}

// A workspace holds a copy made by RooFit, on its own copies of the parameters: it gives
// the same values, and outlives the user's object (or dies first) without harm to either.
TEST_F(PdfLifecycle, WorkspaceCopyIsIndependentOfTheUsersObject)
{
   for (bool workspaceFirst : {false, true}) {
      auto original = construct(kNames[0]);
      registerThree(*original);
      const double value = at(*original, sample[7]);
      const double norm = weightedMean(*original);
      auto ws = std::make_unique<RooWorkspace>("ws");
      quietly([&] { ws->import(*original, RooFit::Silence()); });
      auto *held = dynamic_cast<LormPWAPdf *>(ws->pdf(kNames[0]));
      ASSERT_NE(held, nullptr);
      ASSERT_NE(held, original.get());
      EXPECT_EQ(at(*held, sample[7]), value);
      if (workspaceFirst) {
         ws.reset();
         EXPECT_EQ(at(*original, sample[7]), value);
         EXPECT_NEAR(values(*original, sample[7]).second, value / norm, 1e-9 * value / norm);
      } else {
         original.reset();
         EXPECT_EQ(at(*held, sample[7]), value);
         // The workspace's pdf is normalised over its own copies of the observables.
         obs.set(sample[7]);
         RooArgSet observables;
         for (const RooAbsArg *mine : obs.all) {
            RooRealVar *theirs = ws->var(mine->GetName());
            ASSERT_NE(theirs, nullptr) << mine->GetName();
            theirs->setVal(static_cast<const RooRealVar *>(mine)->getVal());
            observables.add(*theirs);
         }
         double normalised = 0;
         quietly([&] { normalised = held->getVal(&observables); });
         EXPECT_NEAR(normalised, value / norm, 1e-9 * value / norm);
      }
   }
}

// Objects whose sample could not be read, or was empty, or held one event, copy, clone
// and die in any order just as well (the event store may be empty).
TEST_F(PdfLifecycle, EmptyAndSingleEventStoresCopyAndDieCleanly)
{
   const std::string empty = dir + "empty.dat", single = dir + "single.dat";
   writeText(empty, "");
   writePhaseSpaceFile(single, std::vector<Event>(sample.begin(), sample.begin() + 1));
   for (const std::string &file : {dir + "missing.dat", empty, single}) {
      point->_phspfile = file.c_str();
      std::array<int, kObjects> order;
      std::iota(order.begin(), order.end(), 0);
      int orders = 0;
      do {
         auto original = construct(kNames[0]);
         registerThree(*original);
         auto objects = family(std::move(original));
         const double value = at(*objects[0], sample[0]);
         for (int step = 0; step < kObjects; step++) {
            objects[order[step]].reset();
            for (auto &p : objects) {
               if (p) {
                  EXPECT_EQ(at(*p, sample[0]), value) << file << " " << p->GetName();
               }
            }
         }
         ++orders;
      } while (std::next_permutation(order.begin(), order.end()));
      EXPECT_EQ(orders, 120);
      // With one event the normalisation is that event's weight times its value.
      if (file == single) {
         auto p = construct("single");
         registerThree(*p);
         std::unique_ptr<LormPWAPdf> c(static_cast<LormPWAPdf *>(p->clone("c")));
         p.reset();
         const auto v = values(*c, sample[0]);
         EXPECT_NEAR(v.second, 1 / sample[0].w, 1e-9 / sample[0].w);
      }
   }
}

} // namespace
