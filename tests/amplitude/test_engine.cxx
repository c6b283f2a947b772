// The cached evaluation on its own: each resonance read from its record, agreement with a plain event-by-event
// evaluation through random parameter sequences, what each kind of step recomputes, the
// 1e-20 floor, non-finite values, thread-count independence and sharing between clones.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "RooArgList.h"
#include "RooRealVar.h"
#include "ROOT/TSeq.hxx"
#include "TROOT.h"

#include "../../amplitude-fit/src/LormAmplitude.h"
#include "../../amplitude-fit/src/LormPWAEngine.h"
#include "KinematicReference.h"
#include "LormAngular.h"
#include "LormPWAPoint.h"
#include "LormPropogator.h"
#include "ferlan_engine_models.h"
#include "ferlan_samples.h"

using ferlan_ref::closeTo;
using namespace ferlan_test;

namespace {

// A registry filled from a model by the library's registration rule, with one RooRealVar
// per parameter so steps can change them.
struct Registry {
   std::deque<RooRealVar> vars;
   std::array<RooArgList, kRoles> lists;
   std::vector<LormRecord> records;
   std::vector<ModelReso> model;
   std::vector<std::vector<RooRealVar *>> own; // each resonance's parameters of its own

   explicit Registry(const std::vector<ModelReso> &m) : model(m)
   {
      for (const ModelReso &r : model)
         add(r);
   }
   // The values of the roles of a model resonance, in the order of LormRole.
   static std::array<double, kRoles> values(const ModelReso &r)
   {
      return {r.spin, r.mass, r.width, r.a, r.r0, r.rho, r.phi, r.mode, r.r1, r.r2, r.g1, r.G1, r.G2};
   }
   void add(const ModelReso &r)
   {
      LormRoleArgs args;
      const auto v = values(r);
      for (int k = 0; k < kRoles; k++) {
         const std::string name = "v" + std::to_string(vars.size());
         args[k] = &vars.emplace_back(name.c_str(), name.c_str(), v[k]);
      }
      LormRoleLists<RooArgList> to;
      for (int k = 0; k < kRoles; k++)
         to[k] = &lists[k];
      std::vector<const RooAbsReal *> ownArgs;
      own.emplace_back();
      for (double value : r.own) {
         const std::string name = "v" + std::to_string(vars.size());
         ownArgs.push_back(own.back().emplace_back(&vars.emplace_back(name.c_str(), name.c_str(), value)));
      }
      records.push_back(
         appendResonance(r.form, r.form == LormForm::kNamed ? r.shape.c_str() : "NULL", args, to, ownArgs));
   }
   // Writes the model's current values into the variables each resonance holds.
   void sync()
   {
      for (size_t i = 0; i < model.size(); i++) {
         const auto v = values(model[i]);
         for (int k = 0; k < kRoles; k++)
            if (auto *p = const_cast<RooAbsReal *>(records[i].param(view().lists, static_cast<LormRole>(k))))
               static_cast<RooRealVar *>(p)->setVal(v[k]);
         for (size_t k = 0; k < own[i].size(); k++)
            own[i][k]->setVal(model[i].own[k]);
      }
   }
   LormRegistry view() const
   {
      LormRegistry reg;
      for (int k = 0; k < kRoles; k++)
         reg.lists[k] = &lists[k];
      reg.records = records.data();
      reg.nAmps = static_cast<int>(records.size());
      return reg;
   }
   std::vector<LormResonance> describe()
   {
      sync();
      return describeRegistry(view());
   }
};

// A sample and the kernels bound to a point.
struct Kernels {
   LormPWAPoint point{TString("unused.dat")};
   LormAngular amp;
   LormPropogator prop;
   Kernels() { amp.setdp(&point); }
};

std::shared_ptr<const LormPWASample> makeSample(const std::vector<Event> &events)
{
   std::vector<double> p[3], w;
   for (const Event &e : events) {
      for (int k = 0; k < 3; k++)
         p[k].insert(p[k].end(), e.p[k], e.p[k] + 4);
      w.push_back(e.w);
   }
   return std::make_shared<const LormPWASample>(p[0], p[1], p[2], w);
}

// The lineshape of a resonance from the public LormPropogator kernels, chosen by its kind.
TComplex kernelLineshape(const Kernels &k, const LormResonance &res, double sa, double sb, double sc)
{
   switch (res.kind) {
   case LormLineshapeKind::kOne: return TComplex(1, 0);
   case LormLineshapeKind::kBreitWigner: return k.prop.propagatorRBW(res.mass, res.width, sa, sb, sc, res.r[0], res.ang);
   case LormLineshapeKind::kBreitWignerOwnRadius:
      return k.prop.propagatorRBW(res.mass, res.width, sa, sb, sc, res.own[0], res.ang);
   case LormLineshapeKind::kLass: return k.prop.propagatorK1430(res.mass, res.width, res.a, res.r0, sa, sb, sc, res.r[0]);
   case LormLineshapeKind::kFlatteType3: {
      double Sa[2], Sb[2];
      if (!LormLineshapes::type3Channels(sb, sc, Sa, Sb))
         return TComplex(0, 0);
      return k.prop.propagatorFlatte(res.mass, res.width, sa, Sa, Sb);
   }
   case LormLineshapeKind::kNamedFlatte: {
      Double_t G[2] = {res.G1, res.G2};
      using Named = TComplex (LormPropogator::*)(Double_t, Double_t *, Double_t) const;
      const Named named[4] = {&LormPropogator::Flattea980_0, &LormPropogator::Flattea980_p,
                              &LormPropogator::FlatteK1430_0, &LormPropogator::FlatteK1430_p};
      return (k.prop.*named[res.shape])(res.mass, G, sa);
   }
   default: return TComplex(0, 0);
   }
}

// One amplitude straight from the kernels, without any cache.
TComplex directAmplitude(const Kernels &k, const LormResonance &res, const Event &ev)
{
   using namespace LormAmplitude;
   if (res.form == LormForm::kNone)
      return TComplex(0, 0);
   const int who[3] = {res.pair == 23 ? 1 : 0, res.pair == 12 ? 1 : 2, res.pair == 12 ? 2 : (res.pair == 13 ? 1 : 0)};
   const double *P1 = ev.p[who[0]], *P2 = ev.p[who[1]], *P3 = ev.p[who[2]];
   const Vertices v = vertices(k.amp, P1, P2, P3);
   const TComplex pro = kernelLineshape(k, res, v.sa[0], v.sb[0], v.sc[0]);
   const double f = angularFactor(k.amp, P1, P2, P3, v, res.ang) *
                    barrierFactor(k.amp, v, 0, res.ang, res.r[0]) * barrierFactor(k.amp, v, 1, res.ang, res.r[1]);
   return TComplex(pro.Re() * f, pro.Im() * f);
}

double directValue(const Kernels &k, const std::vector<LormResonance> &res, const Event &ev)
{
   TComplex pdf(0, 0);
   for (const LormResonance &r : res)
      pdf += r.cof() * directAmplitude(k, r, ev);
   return LormAmplitude::flooredValue(LormAmplitude::squaredModulus(pdf));
}

double directSum(const Kernels &k, const std::vector<LormResonance> &res, const std::vector<Event> &events)
{
   double sum = 0;
   for (const Event &ev : events)
      sum += directValue(k, res, ev) * ev.w;
   return sum;
}

ModelReso reso(LormForm form, double spin, double mode, double g, const char *shape = "NULL")
{
   ModelReso r;
   r.form = form, r.spin = spin, r.mode = mode, r.g1 = g, r.shape = shape;
   if (form == LormForm::kNamed)
      r.g1 = r.G1;
   return r;
}

} // namespace

// ---------------------------------------------------------------------------------------

TEST(EngineRegistry, WalksTheListsAsTheRegistrationFormsFilledThem)
{
   // A (12, RBW), C (13, K1430), B (23, "a980_p"), A with unknown pair 14, B with an
   // unknown name, then A again: each must read its own entries.
   std::vector<ModelReso> m{reso(LormForm::kType, 1, 12, 1), reso(LormForm::kK1430, 0, 13, 2),
                            reso(LormForm::kNamed, 2, 23, 0, "a980_p"), reso(LormForm::kType, 0, 14, 1),
                            reso(LormForm::kNamed, 0, 12, 0, "A980_p"), reso(LormForm::kType, 2.9, 23, 3)};
   for (size_t i = 0; i < m.size(); i++) {
      m[i].mass = 1.0 + 0.1 * i, m[i].width = 0.01 * (i + 1), m[i].rho = i + 1.0, m[i].phi = 0.1 * i;
      m[i].r1 = 2 + i, m[i].r2 = 3 + i, m[i].a = 1.1 * i, m[i].r0 = 0.7 * i, m[i].G1 = 0.2 + i, m[i].G2 = 0.3 + i;
   }
   Registry reg(m);
   const auto d = reg.describe();
   ASSERT_EQ(d.size(), 6u);
   const LormForm forms[6] = {LormForm::kType, LormForm::kK1430, LormForm::kNamed,
                                         LormForm::kNone, LormForm::kNamed, LormForm::kType};
   for (size_t i = 0; i < 6; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(d[i].form, forms[i]);
      EXPECT_EQ(d[i].mass, m[i].mass);
      EXPECT_EQ(d[i].rho, m[i].rho);
      EXPECT_EQ(d[i].phi, m[i].phi);
      EXPECT_EQ(d[i].r[0], m[i].r1);
      EXPECT_EQ(d[i].r[1], m[i].r2);
      EXPECT_EQ(d[i].ang, static_cast<int>(m[i].spin));
      EXPECT_EQ(d[i].pair, static_cast<int>(m[i].mode));
      if (m[i].form == LormForm::kNamed) {
         EXPECT_EQ(d[i].G1, m[i].G1);
         EXPECT_EQ(d[i].G2, m[i].G2);
      } else {
         EXPECT_EQ(d[i].width, m[i].width); // the resonance after pair code 14 reads its own width
         EXPECT_EQ(d[i].g, static_cast<int>(m[i].g1));
      }
   }
   EXPECT_EQ(d[1].a, m[1].a);
   EXPECT_EQ(d[1].r0, m[1].r0);
   EXPECT_EQ(d[2].shape, kA980_p);
   EXPECT_EQ(d[4].shape, kUnknownShape);
   EXPECT_EQ(d[5].ang, 2);
}

// Each mistaken registration (the 11-parameter form with pair code 13 and type 2, the
// 13-parameter form elsewhere, the name "NULL" in the named form) has no amplitude, and the
// resonances around it read their own parameters.
TEST(EngineRegistry, AMistakenRegistrationHasNoAmplitudeAndTakesNothingOfTheOthers)
{
   for (const ModelReso &bad : {reso(LormForm::kType, 0, 13, 2), reso(LormForm::kK1430, 0, 12, 1),
                                reso(LormForm::kK1430, 0, 13, 1), reso(LormForm::kNamed, 0, 12, 0, "NULL")}) {
      SCOPED_TRACE(static_cast<int>(bad.form));
      Registry reg({reso(LormForm::kK1430, 0, 13, 2), bad, reso(LormForm::kK1430, 0, 13, 2), reso(LormForm::kType, 0, 12, 1)});
      reg.model[1].a = 9, reg.model[1].r0 = 8, reg.model[1].width = 7;
      reg.model[2].a = 1.25, reg.model[2].r0 = 0.75, reg.model[3].width = 0.125;
      const auto d = reg.describe();
      EXPECT_EQ(d[1].form, LormForm::kNone);
      EXPECT_EQ(d[1].kind, LormLineshapeKind::kZero);
      EXPECT_EQ(d[2].kind, LormLineshapeKind::kLass);
      EXPECT_EQ(d[2].a, 1.25);
      EXPECT_EQ(d[2].r0, 0.75);
      EXPECT_EQ(d[3].width, 0.125);
   }
}

// ---------------------------------------------------------------------------------------

TEST(EngineIntegral, AgreesWithTheEventByEventSumThroughRandomSteps)
{
   Kernels k;
   const auto events = generatePhaseSpace(3000, 21);
   auto sample = makeSample(events);
   for (unsigned seed : {1u, 2u, 3u, 4u}) {
      SCOPED_TRACE(seed);
      TRandom3 rng(seed);
      Registry reg(randomModel(rng, 3 + rng.Integer(6)));
      LormPWAEngine engine(sample, k.amp);
      std::vector<double> values(events.size());
      for (int step = 0; step < 25; step++) {
         randomStep(reg.model, rng);
         const auto res = reg.describe();
         ASSERT_TRUE(closeTo(engine.weightedSum(res), directSum(k, res, events)));
         if (step % 6 == 0) {
            engine.values(res, values.data());
            for (size_t e = 0; e < events.size(); e++)
               ASSERT_TRUE(closeTo(values[e], directValue(k, res, events[e]))) << "event " << e;
         }
      }
   }
}

TEST(EngineIntegral, BilinearFormOfTwoResonancesByHand)
{
   // Spin 0, type 0: both amplitudes are exactly 1, so the sum is |c1 + c2|^2 sum(w).
   Kernels k;
   const auto events = generatePhaseSpace(500, 5);
   double sumW = 0;
   for (const Event &e : events)
      sumW += e.w;
   Registry reg({reso(LormForm::kType, 0, 12, 0), reso(LormForm::kType, 0, 23, 0)});
   reg.model[0].rho = 1.5, reg.model[0].phi = 0.3, reg.model[1].rho = 0.5, reg.model[1].phi = 2.0;
   LormPWAEngine engine(makeSample(events), k.amp);
   const std::complex<double> c = std::polar(1.5, 0.3) + std::polar(0.5, 2.0);
   EXPECT_TRUE(closeTo(engine.weightedSum(reg.describe()), std::norm(c) * sumW));
}

TEST(EngineCost, EachStepRecomputesOnlyWhatItChanged)
{
   Kernels k;
   const auto events = generatePhaseSpace(2000, 8);
   // Spin 1 RBW (12), spin 2 Flatte type (23), spin 0 named (13), spin 1 constant (12).
   Registry reg({reso(LormForm::kType, 1, 12, 1), reso(LormForm::kType, 2, 23, 3), reso(LormForm::kNamed, 0, 13, 0, "K1430_0"),
                 reso(LormForm::kType, 1, 12, 0)});
   reg.model[3].r1 = reg.model[0].r1 + 1;
   LormPWAEngine engine(makeSample(events), k.amp);
   LormPWAEngine::Counters count;
   engine.countInto(&count);
   engine.weightedSum(reg.describe());
   const auto first = count;
   EXPECT_EQ(first.amplitudeColumns, 4);
   // Angular factors are shared by the two spin-1 12 resonances; each radius has its column:
   // spin 1 (12): angular, B0(r1), B0(r1+1), B1(r2); spin 2 (23): angular, B0, B1.
   EXPECT_EQ(first.factorColumns, 7);
   EXPECT_EQ(first.pairSums, 6);

   struct Step {
      const char *what;
      void (*change)(std::vector<ModelReso> &);
      long columns, factors, pairs;
   };
   const Step steps[] = {
      {"magnitude", [](std::vector<ModelReso> &m) { m[1].rho *= 1.3; }, 0, 0, 0},
      {"phase", [](std::vector<ModelReso> &m) { m[2].phi += 0.4; }, 0, 0, 0},
      {"mass of the RBW", [](std::vector<ModelReso> &m) { m[0].mass += 0.01; }, 1, 0, 3},
      // As MINUIT's second derivatives step out and back: the column and its pair sums of
      // before are still held.
      {"mass of the RBW doubled", [](std::vector<ModelReso> &m) { m[0].mass *= 2; }, 1, 0, 3},
      {"and back", [](std::vector<ModelReso> &m) { m[0].mass *= 0.5; }, 0, 0, 0},
      {"width of the constant (unused)", [](std::vector<ModelReso> &m) { m[3].width += 0.01; }, 0, 0, 0},
      {"width of the type-3 Flatte (unused)", [](std::vector<ModelReso> &m) { m[1].width += 0.01; }, 0, 0, 0},
      {"coupling of the named", [](std::vector<ModelReso> &m) { m[2].G2 += 0.01; }, 1, 0, 3},
      {"barrier radius r2 of the spin 2", [](std::vector<ModelReso> &m) { m[1].r2 += 0.5; }, 1, 1, 3},
      {"all masses", [](std::vector<ModelReso> &m) {
          for (auto &r : m)
             r.mass += 0.01;
       }, 3, 0, 6},
   };
   for (const Step &s : steps) {
      SCOPED_TRACE(s.what);
      const auto before = count;
      s.change(reg.model);
      engine.weightedSum(reg.describe());
      EXPECT_EQ(count.amplitudeColumns - before.amplitudeColumns, s.columns);
      EXPECT_EQ(count.factorColumns - before.factorColumns, s.factors);
      EXPECT_EQ(count.pairSums - before.pairSums, s.pairs);
      EXPECT_EQ(count.eventPasses, before.eventPasses);
   }
}

// The columns at a kept point come back without a pass however many steps lay between, as
// MINUIT's second derivatives return to its last gradient point after every step out; the
// recent ones alone hold only the last few.
TEST(EngineCost, AKeptPointComesBackAfterAnyNumberOfSteps)
{
   Kernels k;
   const auto events = generatePhaseSpace(2000, 8);
   for (const bool keep : {true, false}) {
      SCOPED_TRACE(keep ? "kept" : "not kept");
      Registry reg({reso(LormForm::kType, 1, 12, 1), reso(LormForm::kType, 0, 23, 0)});
      LormPWAEngine engine(makeSample(events), k.amp);
      LormPWAEngine::Counters count;
      engine.countInto(&count);
      const double atKept = engine.weightedSum(reg.describe());
      if (keep)
         engine.keepCurrent();
      const double mass = reg.model[0].mass;
      for (int step = 1; step <= 12; step++) {
         reg.model[0].mass = mass + 0.001 * step;
         engine.weightedSum(reg.describe());
      }
      const auto before = count;
      reg.model[0].mass = mass;
      EXPECT_EQ(engine.weightedSum(reg.describe()), atKept);
      EXPECT_EQ(count.amplitudeColumns - before.amplitudeColumns, keep ? 0 : 1);
      EXPECT_EQ(count.pairSums - before.pairSums, keep ? 0 : 1);
   }
}

// ---------------------------------------------------------------------------------------

TEST(EngineThreads, ANewColumnIsSummedWithTheOthersInItsOwnPassAsASeparatePassSumsThem)
{
   // Random steps through random models: an engine that was asked for the pair sums sums
   // each column it makes with the others in the pass that makes it. On four threads its sums
   // are bit for bit those of a fresh engine on one thread, which sums every pair in a pass
   // of its own.
   Kernels k;
   const auto events = generatePhaseSpace(3 * LormPWAEngine::kChunk + 77, 41);
   struct Walk {
      std::vector<std::vector<LormResonance>> steps;
      std::vector<LormPWAEngine::PairSums> separate; // of steps 1, 2, ...
   };
   std::vector<Walk> walks;
   for (unsigned seed : {5u, 6u, 7u}) {
      TRandom3 rng(seed);
      Registry reg(randomModel(rng, 6));
      Walk &w = walks.emplace_back();
      w.steps.push_back(reg.describe());
      for (int step = 0; step < 10; step++) {
         randomStep(reg.model, rng);
         w.steps.push_back(reg.describe());
         w.separate.push_back(LormPWAEngine(makeSample(events), k.amp).pairSums(w.steps.back()));
      }
   }
   ROOT::EnableImplicitMT(4);
   for (size_t walk = 0; walk < walks.size(); walk++) {
      SCOPED_TRACE(walk);
      const Walk &w = walks[walk];
      LormPWAEngine fused(makeSample(events), k.amp);
      LormPWAEngine::Counters count;
      fused.countInto(&count);
      fused.pairSums(w.steps[0]); // asked for once: every later pair sum is fused
      const long first = count.pairSums;
      for (size_t step = 1; step < w.steps.size(); step++) {
         const LormPWAEngine::PairSums a = fused.pairSums(w.steps[step]), &b = w.separate[step - 1];
         EXPECT_EQ(a.I.size(), b.I.size());
         for (size_t e = 0; e < std::min(a.I.size(), b.I.size()); e++) {
            EXPECT_EQ(a.I[e].Re(), b.I[e].Re()) << "step " << step << " entry " << e;
            EXPECT_EQ(a.I[e].Im(), b.I[e].Im()) << "step " << step << " entry " << e;
         }
      }
      EXPECT_GT(count.fusedPairSums, 0);
      EXPECT_EQ(count.pairSums - first, count.fusedPairSums);
   }
   ROOT::DisableImplicitMT();
}

TEST(EngineFloor, EventsWithAZeroSumContributeTheFloorTimesTheirWeight)
{
   Kernels k;
   auto events = generatePhaseSpace(800, 17);
   // A pion at rest with mass exactly 0.136 sits on the Flatte threshold: the type-3
   // lineshape of pair 23 is then exactly 0 for that event.
   for (size_t e = 0; e < events.size(); e += 7) {
      events[e].p[1][0] = 0.136;
      events[e].p[1][1] = events[e].p[1][2] = events[e].p[1][3] = 0;
   }
   double sumW = 0, zeroW = 0;
   for (size_t e = 0; e < events.size(); e++) {
      sumW += 1e-20 * events[e].w;
      if (e % 7 == 0)
         zeroW += events[e].w;
   }
   auto sample = makeSample(events);

   struct Case {
      const char *what;
      std::vector<ModelReso> model;
      double rho;
   };
   const std::vector<Case> cases{
      {"no resonance", {}, 1},
      {"all couplings zero", {reso(LormForm::kType, 1, 12, 1), reso(LormForm::kType, 0, 23, 3)}, 0},
      {"unknown pair code only", {reso(LormForm::kType, 0, 14, 1)}, 1},
      {"tiny couplings, zero at the threshold events", {reso(LormForm::kType, 0, 23, 3)}, 1e-12},
      {"ordinary couplings, zero at the threshold events", {reso(LormForm::kType, 0, 23, 3)}, 1},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Registry reg(c.model);
      for (auto &r : reg.model)
         r.rho = c.rho;
      const auto res = reg.describe();
      LormPWAEngine engine(sample, k.amp);
      const double got = engine.weightedSum(res);
      EXPECT_TRUE(closeTo(got, directSum(k, res, events)));
      if (c.model.empty() || c.rho == 0 || c.model[0].mode == 14) {
         EXPECT_TRUE(closeTo(got, sumW));
      }
   }
   // With couplings of 1e-12 the values, about 1e-24, are below the floor: the floor of the
   // threshold events dominates the sum.
   Registry tiny({reso(LormForm::kType, 0, 23, 3)});
   tiny.model[0].rho = 1e-12;
   LormPWAEngine engine(sample, k.amp);
   EXPECT_GT(engine.weightedSum(tiny.describe()), 0.5 * 1e-20 * zeroW);
}

TEST(EngineFloor, ExactCancellationBetweenResonancesStillGivesTheFloor)
{
   // The same resonance twice with opposite magnitudes: every sum is exactly 0.
   Kernels k;
   const auto events = generatePhaseSpace(600, 3);
   Registry reg({reso(LormForm::kType, 1, 12, 1), reso(LormForm::kType, 1, 12, 1)});
   reg.model[0].rho = 0.7, reg.model[1].rho = -0.7;
   const auto res = reg.describe();
   LormPWAEngine engine(makeSample(events), k.amp);
   double floorSum = 0;
   for (const Event &e : events)
      floorSum += 1e-20 * e.w;
   EXPECT_TRUE(closeTo(engine.weightedSum(res), floorSum));
   EXPECT_TRUE(closeTo(engine.weightedSum(res), directSum(k, res, events)));
}

TEST(EngineFloor, NotANumberPropagatesToTheSumAndToItsEventOnly)
{
   Kernels k;
   auto events = generatePhaseSpace(300, 4);
   // K-short and pion with opposite four-momenta: the 12 pair has s = 0, so the
   // Breit-Wigner of that event divides by zero.
   for (int c = 0; c < 4; c++)
      events[10].p[1][c] = -events[10].p[0][c];
   Registry reg({reso(LormForm::kType, 0, 12, 1), reso(LormForm::kType, 0, 23, 0)});
   LormPWAEngine engine(makeSample(events), k.amp);
   const auto res = reg.describe();
   EXPECT_TRUE(std::isnan(engine.weightedSum(res)));
   std::vector<double> v(events.size());
   engine.values(res, v.data());
   for (size_t e = 0; e < events.size(); e++)
      EXPECT_EQ(std::isnan(v[e]), e == 10) << e;

   // A coupling that is not a number makes every value NaN.
   Registry good({reso(LormForm::kType, 0, 23, 1)});
   good.model[0].phi = std::numeric_limits<double>::quiet_NaN();
   LormPWAEngine clean(makeSample(generatePhaseSpace(100, 4)), k.amp);
   EXPECT_TRUE(std::isnan(clean.weightedSum(good.describe())));
}

// ---------------------------------------------------------------------------------------

TEST(EngineThreads, TwoThreadsGiveTheSameBitsAsOne)
{
   Kernels k;
   const auto events = generatePhaseSpace(5 * LormPWAEngine::kChunk + 123, 31);
   auto sample = makeSample(events);
   TRandom3 rng(77);
   Registry reg(randomModel(rng, 6));
   const auto res = reg.describe();

   LormPWAEngine serial(sample, k.amp);
   const double one = serial.weightedSum(res);
   std::vector<double> v1(events.size()), v2(events.size());
   serial.values(res, v1.data());

   ROOT::EnableImplicitMT(2);
   // A sample of its own, so nothing computed serially is reused.
   LormPWAEngine threaded(makeSample(events), k.amp);
   const double two = threaded.weightedSum(res);
   threaded.values(res, v2.data());
   ROOT::DisableImplicitMT();

   EXPECT_EQ(one, two);
   EXPECT_EQ(v1, v2);
}

TEST(EngineThreads, DatasetComponentsAreCopiedAndComparedTheSameOnTwoThreads)
{
   // Several chunks of the component loops, the last one short.
   const auto events = generatePhaseSpace(3 * 4096 + 5, 12);
   std::vector<double> columns[12];
   const double *comp[12];
   size_t len[12];
   for (int i = 0; i < 12; i++) {
      for (const auto &e : events)
         columns[i].push_back(e.p[i / 4][i % 4]);
      comp[i] = columns[i].data(), len[i] = columns[i].size();
   }
   const size_t n = events.size();
   const auto serial = LormPWASample::fromComponents(comp, len, n);
   const LormComponentCopy copy(comp, len, n);
   ROOT::EnableImplicitMT(2);
   const auto threaded = LormPWASample::fromComponents(comp, len, n);
   const bool same = copy.matches(comp, len, n);
   columns[7].back() = std::nextafter(columns[7].back(), 2.0); // the last event of the last chunk
   const bool changed = copy.matches(comp, len, n);
   ROOT::DisableImplicitMT();
   EXPECT_TRUE(same);
   EXPECT_FALSE(changed);
   for (int k = 0; k < 3; k++)
      EXPECT_EQ(std::memcmp(serial->particle(k, 0), threaded->particle(k, 0), 4 * n * sizeof(double)), 0) << k;
}

TEST(EngineSharing, EnginesOnOneSampleShareTheirColumns)
{
   Kernels k;
   auto sample = makeSample(generatePhaseSpace(1000, 9));
   TRandom3 rng(5);
   Registry reg(randomModel(rng, 5));
   const auto res = reg.describe();
   LormPWAEngine first(sample, k.amp), second(sample, k.amp);
   LormPWAEngine::Counters count;
   second.countInto(&count);
   const double a = first.weightedSum(res);
   EXPECT_EQ(second.weightedSum(res), a);
   EXPECT_EQ(count.amplitudeColumns, 0);
   EXPECT_EQ(count.factorColumns, 0);
   EXPECT_EQ(first.sample().get(), second.sample().get());
}

TEST(EngineSample, ComponentArraysBuildAndCompareTheSample)
{
   const double e1[3] = {0.6, 0.7, 0.8}, px[3] = {0.1, 0.2, 0.3}, one[1] = {0.25};
   const double *comp[12] = {e1, px, one, one, e1, px, one, one, e1, px, one, px};
   const size_t len[12] = {3, 3, 1, 1, 3, 3, 1, 1, 3, 3, 1, 3};
   auto s = LormPWASample::fromComponents(comp, len, 3);
   ASSERT_EQ(s->size(), 3u);
   EXPECT_EQ(s->particle(0, 2)[0], 0.8);
   EXPECT_EQ(s->particle(0, 2)[2], 0.25);
   EXPECT_EQ(s->particle(2, 1)[3], 0.2);
   EXPECT_EQ(s->weight(1), 1.0);
   const LormComponentCopy copy(comp, len, 3);
   EXPECT_TRUE(copy.matches(comp, len, 3));
   const double px2[3] = {0.1, 0.2, 0.30000000000000004}, minusZero[1] = {-0.0}, zero[1] = {0.0};
   comp[11] = px2;
   EXPECT_FALSE(copy.matches(comp, len, 3));
   EXPECT_FALSE(copy.matches(comp, len, 2));
   comp[11] = px;
   const size_t longer[12] = {3, 3, 1, 1, 3, 3, 1, 1, 3, 3, 3, 3};
   EXPECT_FALSE(copy.matches(comp, longer, 3));
   comp[2] = zero;
   const LormComponentCopy withZero(comp, len, 3);
   EXPECT_TRUE(withZero.matches(comp, len, 3));
   comp[2] = minusZero;
   EXPECT_FALSE(withZero.matches(comp, len, 3));
}

TEST(EngineKeys, AColumnKeyHoldsExactlyTheInputsOfItsLineshape)
{
   // Per lineshape kind: a change of an input that enters it gives a new key, a change of
   // one that does not keeps the key (and so the column).
   LormResonance base;
   base.form = LormForm::kType, base.pair = 23, base.ang = 0, base.mass = 1.2, base.width = 0.2;
   base.r[0] = 3, base.r[1] = 5, base.a = 2, base.r0 = 1.5, base.G1 = 0.35, base.G2 = 0.3;
   auto with = [&](LormForm form, int g, int shape) {
      LormResonance r = base;
      r.form = form, r.g = g, r.shape = shape, r.kind = LormLineshapeTable::kindOf(form, g, shape);
      return r;
   };
   struct Case {
      const char *what;
      LormResonance res;
      void (*change)(LormResonance &);
      bool enters;
   };
   const LormResonance bw = with(LormForm::kType, 1, -1), lass = with(LormForm::kK1430, 2, -1),
                       type3 = with(LormForm::kType, 3, -1),
                       named = with(LormForm::kNamed, 0, kA980_p);
   const Case cases[] = {
      {"Breit-Wigner mass", bw, [](LormResonance &r) { r.mass += 0.01; }, true},
      {"Breit-Wigner radius", bw, [](LormResonance &r) { r.r[0] += 1; }, true},
      {"Breit-Wigner a", bw, [](LormResonance &r) { r.a += 1; }, false},
      {"LASS r0", lass, [](LormResonance &r) { r.r0 += 1; }, true},
      {"LASS radius", lass, [](LormResonance &r) { r.r[0] += 1; }, false},
      {"type-3 mass", type3, [](LormResonance &r) { r.mass += 0.01; }, true},
      {"type-3 width", type3, [](LormResonance &r) { r.width += 0.01; }, false},
      {"type-3 radius", type3, [](LormResonance &r) { r.r[0] += 1; }, false},
      {"named G2", named, [](LormResonance &r) { r.G2 += 0.01; }, true},
      {"named width", named, [](LormResonance &r) { r.width += 0.01; }, false},
      {"spin-0 outer radius", bw, [](LormResonance &r) { r.r[1] += 1; }, false},
      {"coupling", named, [](LormResonance &r) { r.rho += 1; }, false},
   };
   const LormMetricId metric = metricIdOf(LormMetricKey(LormPWAPoint(TString("unused.dat")).G));
   for (const Case &c : cases) {
      LormResonance changed = c.res;
      c.change(changed);
      EXPECT_EQ(!(LormAmplitudeKey(c.res, metric) == LormAmplitudeKey(changed, metric)), c.enters) << c.what;
   }
}

// A random model of n resonances over a generated sample, and an engine over it.
struct RandomSetup {
   Kernels k;
   std::vector<Event> events;
   TRandom3 rng;
   Registry reg;
   std::vector<LormResonance> res;
   LormPWAEngine engine;
   RandomSetup(int nEvents, unsigned eventSeed, unsigned modelSeed, int n)
      : events(generatePhaseSpace(nEvents, eventSeed)), rng(modelSeed), reg(randomModel(rng, n)), res(reg.describe()),
        engine(makeSample(events), k.amp)
   {
   }
};

TEST(EngineMetric, AChangedMetricGivesNewColumns)
{
   // Every invariant and orbital tensor depends on the metric: after it changes the engine
   // must not reuse a column made with the old one.
   RandomSetup t(1500, 17, 8, 5);
   const double before = t.engine.weightedSum(t.res);
   ASSERT_TRUE(closeTo(before, directSum(t.k, t.res, t.events)));
   t.k.point.G[3][3] = -0.9;
   const double after = t.engine.weightedSum(t.res);
   EXPECT_NE(after, before);
   EXPECT_TRUE(closeTo(after, directSum(t.k, t.res, t.events)));
}

TEST(EnginePairSums, TheCouplingFormOfThePairSumsIsTheNormalisation)
{
   RandomSetup t(2000, 23, 12, 6);
   const auto sums = t.engine.pairSums(t.res);
   ASSERT_EQ(sums.n, t.res.size());
   EXPECT_EQ(sums.events, t.events.size());
   TComplex form(0, 0);
   for (size_t i = 0; i < sums.n; i++) {
      EXPECT_EQ(sums.at(i, i).Im(), 0.0);
      for (size_t j = 0; j < sums.n; j++) {
         EXPECT_EQ(sums.at(i, j).Re(), sums.at(j, i).Re());
         EXPECT_EQ(sums.at(i, j).Im(), -sums.at(j, i).Im());
         form += sums.couplings[i] * TComplex::Conjugate(sums.couplings[j]) * sums.at(i, j);
      }
   }
   EXPECT_TRUE(closeTo(form.Re(), t.engine.weightedSum(t.res)));
   EXPECT_TRUE(closeTo(form.Re(), directSum(t.k, t.res, t.events)));
}
