// The cached engine inside LormPWAPdf against the literal path of the same PDF: random
// models through random parameter steps (normalisation and per-event values of the batch
// interface), the evaluation counter, clones, a new dataset, a full fit with each path,
// clones evaluated from two threads at once, and what follows a fit: fit fractions, the
// fit-fraction mean, model values of many events and the projection.

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RooAbsReal.h"
#include "RooArgList.h"
#include "RooArgSet.h"
#include "RooDataSet.h"
#include "RooFit/Evaluator.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooHelpers.h"
#include "RooRealVar.h"
#include "TFile.h"
#include "TH1F.h"
#include "TROOT.h"
#include "TTree.h"

#include "KinematicReference.h"
#include "ferlan_engine_models.h"
#include "ferlan_pdf_fixture.h"

using ferlan_ref::closeTo;
using namespace ferlan_test;

namespace {

// A PDF on a generated sample carrying a random model; step() moves the model and writes
// it into the RooFit variables.
struct ModelPdf {
   PdfSetup s;
   std::vector<ModelReso> model;
   std::vector<Reso *> vars;
   std::deque<RooRealVar> own; // the parameters of their own, in registration order

   // Resonance i is titled titles[i] when given (a state), else by its own name.
   ModelPdf(const std::vector<ModelReso> &m, int nEvents, unsigned seed, const std::vector<std::string> &titles = {})
      : s(nEvents, seed), model(m)
   {
      for (size_t i = 0; i < model.size(); i++) {
         const ModelReso &r = model[i];
         Reso &v = s.reso("r" + std::to_string(i), r.spin, r.mass, r.width, r.rho, r.phi, r.mode, r.g1, r.r1, r.r2);
         vars.push_back(&v);
         const char *title = i < titles.size() ? titles[i].c_str() : nullptr;
         RooArgList ownList;
         for (double value : r.own) {
            const std::string name = "own" + std::to_string(own.size());
            ownList.add(own.emplace_back(name.c_str(), name.c_str(), value));
         }
         if (r.form == LormForm::kType && !r.own.empty())
            s.pdf->addResonance(v.tag.c_str(), title ? title : v.tag.c_str(), v.spin, v.mass, v.width, v.rho, v.phi,
                                v.mode, v.r1, v.r2, v.g1, ownList);
         else if (r.form == LormForm::kType)
            addFormA(*s.pdf, v, title);
         else if (r.form == LormForm::kK1430)
            addFormC(*s.pdf, v, title);
         else
            addFormB(*s.pdf, v, r.shape.c_str(), title);
      }
      sync();
   }
   void sync()
   {
      for (size_t i = 0; i < model.size(); i++) {
         const ModelReso &r = model[i];
         Reso &v = *vars[i];
         v.mass.setVal(r.mass), v.width.setVal(r.width), v.rho.setVal(r.rho), v.phi.setVal(r.phi);
         v.r1.setVal(r.r1), v.r2.setVal(r.r2), v.a.setVal(r.a), v.r0.setVal(r.r0), v.G1.setVal(r.G1),
            v.G2.setVal(r.G2);
      }
      auto next = own.begin();
      for (const ModelReso &r : model)
         for (double value : r.own)
            (next++)->setVal(value);
   }
   void step(TRandom3 &rng)
   {
      randomStep(model, rng);
      sync();
   }
   double integral(bool literal)
   {
      s.pdf->setLiteral(literal);
      return s.pdf->analyticalIntegral(1, nullptr);
   }
};

RooDataSet makeData(Observables &obs, const std::vector<Event> &events)
{
   RooDataSet data("data", "data", obs.all);
   for (const Event &e : events) {
      obs.set(e);
      data.add(obs.all);
   }
   return data;
}

// RooFit's batch interface of a PDF over fixed events: its unnormalised values. The columns
// are kept here, as the evaluator reads them in place.
class BatchValues {
public:
   BatchValues(LormPWAPdf &pdf, const std::vector<Event> &events) : _evaluator(pdf) { refill(events); }
   // Other events in the same buffers where they fit (same addresses for the same length),
   // handed over again as RooAbsReal::setData does.
   void refill(const std::vector<Event> &events)
   {
      const char *names[12] = {"p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34"};
      for (int i = 0; i < 12; i++) {
         _comp[i].resize(events.size());
         for (size_t e = 0; e < events.size(); e++)
            _comp[i][e] = events[e].p[i / 4][i % 4];
         _evaluator.setInput(names[i], _comp[i], false);
      }
   }
   const double *address(int i) const { return _comp[i].data(); }
   std::vector<double> operator()()
   {
      const auto out = _evaluator.run();
      return std::vector<double>(out.begin(), out.end());
   }

private:
   std::vector<double> _comp[12];
   RooFit::Evaluator _evaluator;
};

std::vector<double> batchValues(LormPWAPdf &pdf, const std::vector<Event> &events)
{
   return BatchValues(pdf, events)();
}

std::vector<double> literalValues(PdfSetup &s, const std::vector<Event> &events)
{
   std::vector<double> v;
   for (const Event &e : events)
      v.push_back(s.pdf->evaluate(e.p[0][0], e.p[0][1], e.p[0][2], e.p[0][3], e.p[1][0], e.p[1][1], e.p[1][2],
                                  e.p[1][3], e.p[2][0], e.p[2][1], e.p[2][2], e.p[2][3]));
   return v;
}

} // namespace

TEST(EnginePdf, RandomModelsAgreeWithTheLiteralPathThroughRandomSteps)
{
   const auto data = generatePhaseSpace(400, 991);
   for (unsigned seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
      SCOPED_TRACE(seed);
      TRandom3 rng(seed);
      ModelPdf m(randomModel(rng, 2 + rng.Integer(7)), 1500, seed);
      for (int step = 0; step < 12; step++) {
         m.step(rng);
         const double lit = m.integral(true), eng = m.integral(false);
         ASSERT_TRUE(closeTo(eng, lit)) << "step " << step;
         if (step % 4 == 0) {
            m.s.pdf->setLiteral(kFALSE);
            const auto got = batchValues(*m.s.pdf, data);
            const auto want = literalValues(m.s, data);
            ASSERT_EQ(got.size(), want.size());
            for (size_t e = 0; e < got.size(); e++)
               ASSERT_TRUE(closeTo(got[e], want[e])) << "step " << step << " event " << e;
         }
      }
   }
}

TEST(EnginePdf, FloorAndNotANumberMatchTheLiteralPath)
{
   ModelPdf m({ModelReso{}, ModelReso{}}, 500, 3);
   m.model[0].spin = 1, m.model[1].mode = 23, m.model[1].g1 = 3;
   m.s.resos[0].spin.setVal(1), m.s.resos[1].mode.setVal(23), m.s.resos[1].g1.setVal(3);
   auto data = generatePhaseSpace(50, 4);
   for (int c = 0; c < 4; c++)
      data[7].p[1][c] = -data[7].p[0][c]; // s12 = 0: the Breit-Wigner of this event is not a number

   struct Case {
      const char *what;
      double rho0, rho1;
   };
   for (const Case &c : {Case{"ordinary", 1.0, 0.5}, Case{"all couplings zero", 0, 0}, Case{"tiny", 1e-13, 0}}) {
      SCOPED_TRACE(c.what);
      m.model[0].rho = c.rho0, m.model[1].rho = c.rho1;
      m.sync();
      EXPECT_TRUE(closeTo(m.integral(false), m.integral(true)));
      m.s.pdf->setLiteral(kFALSE);
      const auto got = batchValues(*m.s.pdf, data);
      const auto want = literalValues(m.s, data);
      for (size_t e = 0; e < got.size(); e++) {
         if (std::isnan(want[e])) {
            EXPECT_TRUE(std::isnan(got[e])) << e;
         } else {
            EXPECT_TRUE(closeTo(got[e], want[e])) << e;
         }
      }
      // Even a zero coupling times the NaN amplitude is NaN.
      EXPECT_TRUE(std::isnan(got[7]));
      if (c.rho0 == 0) {
         EXPECT_EQ(got[3], 1e-20);
      }
   }
}

TEST(EnginePdf, ANewDatasetIsEvaluatedAfresh)
{
   TRandom3 rng(8);
   ModelPdf m(randomModel(rng, 4), 300, 8);
   m.s.pdf->setLiteral(kFALSE);
   const auto first = generatePhaseSpace(120, 1), second = generatePhaseSpace(120, 2);
   auto expectLiteral = [&](const std::vector<double> &got, const std::vector<Event> &events) {
      const auto want = literalValues(m.s, events);
      ASSERT_EQ(got.size(), want.size());
      for (size_t e = 0; e < got.size(); e++)
         EXPECT_TRUE(closeTo(got[e], want[e])) << e;
   };
   for (const auto *events : {&first, &second})
      expectLiteral(batchValues(*m.s.pdf, *events), *events);

   // Another dataset in the very buffers of the last one: same addresses, same length, other
   // values; once alone, once together with a parameter step (a toy loop's setData and the
   // reset of the start values before the next fit).
   BatchValues values(*m.s.pdf, first);
   expectLiteral(values(), first);
   const double *const where = values.address(0);
   for (bool withStep : {false, true}) {
      const auto &events = withStep ? first : second;
      values.refill(events);
      ASSERT_EQ(values.address(0), where);
      if (withStep)
         m.step(rng);
      expectLiteral(values(), events);
   }
}

TEST(EnginePdf, AResonanceRegisteredAfterAnEvaluationTakesPartInTheNext)
{
   TRandom3 rng(31);
   ModelPdf m(randomModel(rng, 2), 600, 31);
   const double before = m.integral(false);
   Reso &extra = m.s.reso("late", 2, 1.32, 0.11, 0.9, 0.4, 23, 1);
   addFormA(*m.s.pdf, extra);
   const double eng = m.integral(false), lit = m.integral(true);
   EXPECT_TRUE(closeTo(eng, lit));
   EXPECT_FALSE(closeTo(eng, before, 1e-6));
}

TEST(EnginePdf, RuntimeAdvancesAsTheLiteralPathWouldCount)
{
   TRandom3 rng(3);
   ModelPdf m(randomModel(rng, 3), 700, 3);
   const auto data = generatePhaseSpace(90, 5);
   for (bool literal : {true, false}) {
      SCOPED_TRACE(literal);
      int before = runtime;
      m.integral(literal);
      EXPECT_EQ(runtime - before, 700);
      m.model[0].mass += 0.01;
      m.sync();
      before = runtime;
      m.integral(literal);
      EXPECT_EQ(runtime - before, 700);
      before = runtime;
      batchValues(*m.s.pdf, data);
      EXPECT_EQ(runtime - before, 90);
   }
}

TEST(EnginePdf, ClonesShareTheSampleAndOutliveTheirSource)
{
   TRandom3 rng(21);
   ModelPdf m(randomModel(rng, 5), 800, 21);
   const double want = m.integral(true);
   // Clones are LormPWAPdf objects; their normalisation is reached through RooFit's public
   // entry (no normalisation set: the plain analytic integral).
   std::unique_ptr<LormPWAPdf> clone(static_cast<LormPWAPdf *>(m.s.pdf->clone("copy")));
   std::unique_ptr<LormPWAPdf> second(static_cast<LormPWAPdf *>(clone->clone("copy2")));
   m.s.pdf.reset();
   clone->setLiteral(kFALSE);
   EXPECT_TRUE(closeTo(clone->analyticalIntegralWN(1, nullptr), want));
   EXPECT_TRUE(clone->isLiteral() == kFALSE);
   EXPECT_TRUE(second->isLiteral() == kTRUE); // the switch is copied with the PDF
   EXPECT_TRUE(closeTo(second->analyticalIntegralWN(1, nullptr), want));
}

TEST(EnginePdf, FitGivesTheSameParametersWithEitherPath)
{
   PdfSetup s(4000, 61);
   Reso &kst = s.reso("Kst", 1, 0.89166, 0.0508, 1.0, 0.0, 12, 1, 3.0, 5.0);
   Reso &a0 = s.reso("a0", 0, 0.98, 0.0, 0.9, 1.2, 23, 0);
   Reso &a2 = s.reso("a2", 2, 1.318, 0.107, 0.6, -0.8, 23, 1, 3.0, 5.0);
   kst.rho.setConstant(), kst.phi.setConstant();
   for (Reso *r : {&a0, &a2})
      r->mass.setConstant(), r->width.setConstant();
   addFormA(*s.pdf, kst);
   addFormB(*s.pdf, a0, "a980_p");
   addFormA(*s.pdf, a2);
   // Data drawn from the model by accept-reject on the phase-space weight times the value.
   auto pool = generatePhaseSpace(60000, 67);
   std::vector<double> wv(pool.size());
   double maxWV = 0;
   for (size_t i = 0; i < pool.size(); i++)
      maxWV = std::max(maxWV, wv[i] = pool[i].w * s.calEva(pool[i]));
   TRandom3 rng(68);
   std::vector<Event> events;
   for (size_t i = 0; i < pool.size() && events.size() < 1500; i++)
      if (rng.Uniform(1.1 * maxWV) < wv[i])
         events.push_back(pool[i]);
   RooDataSet data = makeData(s.obs, events);

   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   std::vector<std::unique_ptr<RooFitResult>> results;
   for (bool literal : {true, false}) {
      kst.mass.setVal(0.895), kst.width.setVal(0.048);
      a0.rho.setVal(1.0), a0.phi.setVal(1.0), a2.rho.setVal(0.5), a2.phi.setVal(-0.6);
      s.pdf->setLiteral(literal);
      captureStdout([&] {
         results.emplace_back(s.pdf->fitTo(data, RooFit::Save(), RooFit::PrintLevel(-1),
                                           RooFit::EvalBackend::Cpu()));
      });
      ASSERT_NE(results.back(), nullptr);
      EXPECT_EQ(results.back()->status(), 0);
   }
   const RooArgList &lit = results[0]->floatParsFinal(), &eng = results[1]->floatParsFinal();
   ASSERT_EQ(lit.size(), 6u);
   for (size_t i = 0; i < lit.size(); i++) {
      const auto &a = static_cast<const RooRealVar &>(lit[i]);
      const auto &b = static_cast<const RooRealVar &>(eng[i]);
      EXPECT_LT(std::abs(a.getVal() - b.getVal()), 1e-3 * a.getError()) << a.GetName();
      EXPECT_LT(std::abs(a.getError() - b.getError()), 1e-3 * a.getError()) << a.GetName();
   }
   EXPECT_TRUE(closeTo(results[0]->minNll(), results[1]->minNll(), 1e-9));
}

// ---------------------------------------------------------------------------------------
// A parallel fit: every thread evaluates a clone of its own.

namespace {

// What one fit step asks of a clone: the normalisation, the data term through the batch
// interface, and the NLL.
struct Step {
   double norm = 0;
   std::vector<double> values;
   double nll = 0;
   bool operator==(const Step &o) const { return norm == o.norm && values == o.values && nll == o.nll; }
};

// One worker of a parallel fit: a clone with its batch evaluation and its NLL, both made on
// the calling thread (RooFit builds its graphs there) and only evaluated by the worker. The
// clone still shares its phase-space sample and the caches over it with the source.
//
// Like the workers of a parallel fit, each clone has copies of the variables of its own:
// RooFit's evaluator, for a node without a batch implementation (the normalisation
// integral), writes each input's value into the input variable, so two evaluators on one
// set of variables would race inside RooFit.
class CloneWorker {
public:
   CloneWorker(const LormPWAPdf &source, const char *name, const std::vector<Event> &events, RooDataSet &data)
      : _pdf(static_cast<LormPWAPdf *>(source.clone(name))), _source(source)
   {
      std::unique_ptr<RooArgSet> vars(_pdf->getVariables());
      _vars.reset(static_cast<RooArgSet *>(vars->snapshot()));
      _pdf->recursiveRedirectServers(*_vars);
      _values = std::make_unique<BatchValues>(*_pdf, events);
      _nll.reset(_pdf->createNLL(data, RooFit::EvalBackend::Cpu()));
   }
   // Takes over the source's parameter values (on the calling thread, between steps).
   void sync() { _vars->assignValueOnly(*std::unique_ptr<RooArgSet>(_source.getVariables())); }
   Step step() { return {_pdf->analyticalIntegralWN(1, nullptr), (*_values)(), _nll->getVal()}; }

private:
   std::unique_ptr<LormPWAPdf> _pdf;
   const LormPWAPdf &_source;
   std::unique_ptr<RooArgSet> _vars;
   std::unique_ptr<BatchValues> _values;
   std::unique_ptr<RooAbsReal> _nll;
};

// Two resonances whose lineshape names select nothing: the model vanishes everywhere, so
// the normalisation is the sum of the floor over the sample.
std::vector<ModelReso> vanishingModel()
{
   ModelReso unknown;
   unknown.form = LormForm::kNamed, unknown.shape = "A980_0";
   ModelReso other = unknown;
   other.shape = "K1430", other.mode = 23;
   return {unknown, other};
}

// Several chunks of events each, so that the pool gets work from both clones at once.
constexpr int kPhsp = 12365, kData = 8242, kSteps = 3, kWorkers = 2;

// What every worker computed at every step, and how far runtime moved meanwhile.
struct StepsRun {
   std::vector<std::vector<Step>> steps;
   int calls = 0;
};

// kSteps fit steps, each moving a shape parameter (new columns) and a coupling (the same
// columns, new sums), with new clones made for the run; the workers evaluate one after the
// other or all at once.
StepsRun runSteps(ModelPdf &m, const std::vector<ModelReso> &start, const std::vector<Event> &events, RooDataSet &data,
             bool together)
{
   m.model = start;
   m.sync();
   std::vector<std::unique_ptr<CloneWorker>> workers;
   for (int w = 0; w < kWorkers; w++)
      workers.push_back(std::make_unique<CloneWorker>(*m.s.pdf, ("clone" + std::to_string(w)).c_str(), events, data));
   StepsRun run;
   run.steps.resize(kWorkers);
   const int before = runtime;
   for (int s = 0; s < kSteps; s++) {
      m.model[0].mass += 0.01;
      m.model[1].phi += 0.1;
      m.sync();
      for (auto &w : workers)
         w->sync();
      std::vector<std::thread> threads;
      for (int w = 0; w < kWorkers; w++) {
         auto work = [&run, &workers, w] { run.steps[w].push_back(workers[w]->step()); };
         if (together)
            threads.emplace_back(work);
         else
            work();
      }
      for (auto &t : threads)
         t.join();
   }
   run.calls = runtime - before;
   return run;
}

struct CloneCase {
   const char *name;
   unsigned implicitMT;
   bool literal;
   bool vanishing;
};

void PrintTo(const CloneCase &c, std::ostream *os)
{
   *os << c.name;
}

class EnginePdfThreads : public ::testing::TestWithParam<CloneCase> {};

} // namespace

TEST_P(EnginePdfThreads, TwoClonesOnTwoThreadsCountEveryValueAndMatchASerialReplay)
{
   const CloneCase &c = GetParam();
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   TRandom3 rng(41);
   ModelPdf m(c.vanishing ? vanishingModel() : randomModel(rng, 4), kPhsp, 41);
   m.s.pdf->setLiteral(c.literal);
   const auto events = generatePhaseSpace(kData, 43);
   RooDataSet data = makeData(m.s.obs, events);
   const auto start = m.model;
   ImplicitMT mt(c.implicitMT);

   // New clones for the second run, so it computes its columns afresh, side by side.
   const StepsRun serial = runSteps(m, start, events, data, false);
   const StepsRun parallel = runSteps(m, start, events, data, true);

   // Each step evaluates the normalisation and the data twice over: once asked for
   // directly, once inside the NLL.
   const int want = kSteps * kWorkers * 2 * (kPhsp + kData);
   EXPECT_EQ(serial.calls, want);
   EXPECT_EQ(parallel.calls, want);
   for (int w = 0; w < kWorkers; w++) {
      ASSERT_EQ(parallel.steps[w].size(), size_t(kSteps));
      for (int s = 0; s < kSteps; s++)
         EXPECT_TRUE(parallel.steps[w][s] == serial.steps[w][s]) << "worker " << w << " step " << s;
   }
   // The two clones agree with each other and with the source.
   EXPECT_TRUE(serial.steps[0] == serial.steps[1]);
   EXPECT_EQ(serial.steps[0].back().norm, m.s.pdf->analyticalIntegral(1, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Cases, EnginePdfThreads,
                         ::testing::Values(CloneCase{"CachedSerialPool", 0, false, false},
                                           CloneCase{"CachedPoolOfTwo", 2, false, false},
                                           CloneCase{"Literal", 0, true, false},
                                           CloneCase{"VanishingPoolOfTwo", 2, false, true}),
                         [](const ::testing::TestParamInfo<CloneCase> &info) { return std::string(info.param.name); });

TEST(EnginePdf, RuntimeWrapsAroundInsteadOfOverflowing)
{
   PdfSetup s(20, 5);
   addFormA(*s.pdf, s.reso("Kst", 1, 0.89166, 0.0508, 1.0, 0.0, 12, 1));
   const int saved = runtime;
   runtime = std::numeric_limits<int>::max() - 1;
   for (int i = 0; i < 3; i++)
      s.calEva(s.sample[i]);
   const int wrapped = runtime;
   runtime = saved;
   EXPECT_EQ(wrapped, std::numeric_limits<int>::min() + 1);
}

// ---------------------------------------------------------------------------------------
// After the fit

namespace {

// The printed lines of two runs: the same lines, where numbers may differ within 1e-12.
void expectSameLines(const std::string &literal, const std::string &cached)
{
   std::istringstream a(literal), b(cached);
   std::string la, lb;
   int line = 0;
   while (std::getline(a, la)) {
      ++line;
      ASSERT_TRUE(std::getline(b, lb)) << "cached output ends before line " << line << ": " << la;
      char *endA = nullptr, *endB = nullptr;
      const double x = std::strtod(la.c_str(), &endA), y = std::strtod(lb.c_str(), &endB);
      if (!la.empty() && *endA == 0 && !lb.empty() && *endB == 0)
         EXPECT_TRUE(closeTo(y, x)) << "line " << line;
      else
         EXPECT_EQ(lb, la) << "line " << line;
   }
   EXPECT_FALSE(std::getline(b, lb)) << "cached output has more lines: " << lb;
}

struct FractionRun {
   std::string out;
   std::vector<double> values;
   int calls;
};

FractionRun fractionsWith(ModelPdf &m, bool literal, const RooArgList &newPar)
{
   m.s.pdf->setLiteral(literal);
   FractionRun run;
   const int before = runtime;
   std::unique_ptr<RooArgSet> set;
   run.out = captureStdout([&] { set.reset(m.s.pdf->fitFractions(newPar)); });
   run.calls = runtime - before;
   for (const RooAbsArg *arg : *set)
      run.values.push_back(static_cast<const RooRealVar *>(arg)->getVal());
   return run;
}

} // namespace

// Random models of several states (shared titles) through random steps: the fractions,
// every printed line, MCIntG and the evaluation count agree with the literal path, which
// evaluates every event of the sample again for each state.
TEST(EnginePdf, FitFractionsAndTheFractionMeanAgreeWithTheLiteralPath)
{
   for (unsigned seed : {41u, 42u, 43u, 44u}) {
      SCOPED_TRACE(seed);
      TRandom3 rng(seed);
      const int n = 3 + rng.Integer(6);
      std::vector<std::string> titles;
      for (int i = 0; i < n; i++)
         titles.push_back("S" + std::to_string(rng.Integer(3)));
      ModelPdf m(randomModel(rng, n), 10, seed, titles);
      const std::string frac = m.s.dir + "frac.dat";
      writeFitFractionFile(frac, generatePhaseSpace(400, seed + 100));
      m.s.pdf->setFracDat(frac.c_str());
      for (int step = 0; step < 3; step++) {
         m.step(rng);
         // Injected by name: a phase, a mass and a magnitude, printed as they match, and a
         // name that matches nothing.
         RooRealVar nobody("nobody", "", 0), phi(m.vars[0]->phi.GetName(), "", m.model[0].phi + 0.3),
            mass(m.vars[n - 1]->mass.GetName(), "", m.model[n - 1].mass + 0.01),
            mag(m.vars[1]->rho.GetName(), "", m.model[1].rho * 1.5);
         const RooArgList newPar(nobody, phi, mass, mag);
         const FractionRun lit = fractionsWith(m, true, newPar), eng = fractionsWith(m, false, newPar);
         ASSERT_EQ(eng.values.size(), lit.values.size());
         for (size_t k = 0; k < lit.values.size(); k++)
            EXPECT_TRUE(closeTo(eng.values[k], lit.values[k])) << "state " << k;
         expectSameLines(lit.out, eng.out);
         EXPECT_EQ(eng.calls, lit.calls);
         EXPECT_EQ(lit.calls, 400 * static_cast<int>(1 + lit.values.size()));
         m.s.pdf->setLiteral(kTRUE);
         const double mean = m.s.pdf->MCIntG();
         m.s.pdf->setLiteral(kFALSE);
         EXPECT_TRUE(closeTo(m.s.pdf->MCIntG(), mean)) << "step " << step;
      }
   }
}

// A sample whose last token is not a number is refused whole by both paths, with one
// message in the call: the total is not usable, so no state's mean is taken.
TEST(EnginePdf, FitFractionsOfARefusedSampleSayItOnceAndAreNaN)
{
   TRandom3 rng(5);
   ModelPdf m(randomModel(rng, 3), 10, 5, {"A", "B", "C"});
   const std::string frac = m.s.dir + "frac.dat";
   writeFitFractionFile(frac, generatePhaseSpace(30, 6));
   {
      FILE *fp = std::fopen(frac.c_str(), "a");
      std::fputs("0.5 x\n", fp);
      std::fclose(fp);
   }
   m.s.pdf->setFracDat(frac.c_str());
   const std::string said = "LormEventSample: the sample \"" + frac + "\" is refused whole: line 31 holds \"x\", "
                            "which is not a number\n";
   auto count = [&](const std::string &out) {
      size_t k = 0;
      for (size_t at = out.find(said); at != std::string::npos; at = out.find(said, at + 1))
         k++;
      return k;
   };
   for (const FractionRun &run : {fractionsWith(m, true, RooArgList()), fractionsWith(m, false, RooArgList())}) {
      EXPECT_EQ(count(run.out), 1u) << run.out;
      for (double f : run.values)
         EXPECT_TRUE(std::isnan(f));
   }
}

// modelValues: the literal path is calEva bit for bit, the cached one within 1e-12; both
// count one value per event, and no event is no work.
TEST(EnginePdf, ModelValuesOfManyEventsAgreeWithCalEva)
{
   TRandom3 rng(17);
   ModelPdf m(randomModel(rng, 6), 10, 17);
   const auto events = generatePhaseSpace(700, 18);
   std::vector<double> p[3];
   for (const Event &e : events)
      for (int k = 0; k < 3; k++)
         p[k].insert(p[k].end(), e.p[k], e.p[k] + 4);
   const Long64_t n = static_cast<Long64_t>(events.size());
   for (bool literal : {true, false}) {
      SCOPED_TRACE(literal);
      m.s.pdf->setLiteral(literal);
      std::vector<double> out(n + 1, -7);
      const int before = runtime;
      m.s.pdf->modelValues(n, p[0].data(), p[1].data(), p[2].data(), out.data());
      EXPECT_EQ(runtime - before, n);
      for (Long64_t e = 0; e < n; e++) {
         const double want = m.s.calEva(events[e]);
         if (literal)
            ASSERT_EQ(out[e], want) << e;
         else
            ASSERT_TRUE(closeTo(out[e], want)) << e;
      }
      EXPECT_EQ(out[n], -7); // nothing written past the n values
      double untouched = -7;
      m.s.pdf->modelValues(0, nullptr, nullptr, nullptr, &untouched);
      EXPECT_EQ(untouched, -7);
   }
}

// The projection through the normalisation's engine: the same tree and histograms as the
// literal path, within 1e-12 (masses exactly), whether or not a normalisation came first.
TEST(EnginePdf, ProjectionAgreesWithTheLiteralPath)
{
   TRandom3 rng(29);
   ModelPdf m(randomModel(rng, 5), 900, 29);
   auto read = [](const std::string &file, std::vector<std::vector<double>> &rows, std::vector<double> &bins) {
      std::unique_ptr<TFile> f(TFile::Open(file.c_str()));
      ASSERT_TRUE(f && !f->IsZombie());
      auto *t = f->Get<TTree>("project");
      ASSERT_NE(t, nullptr);
      double v[7];
      const char *names[7] = {"eva", "m12", "m13", "m23", "m12Sq", "m13Sq", "m23Sq"};
      for (int b = 0; b < 7; b++)
         t->SetBranchAddress(names[b], &v[b]);
      for (Long64_t i = 0; i < t->GetEntries(); i++) {
         t->GetEntry(i);
         rows.emplace_back(v, v + 7);
      }
      for (const char *h : {"s12", "s23", "s13"})
         for (int b = 0; b <= 31; b++)
            bins.push_back(f->Get<TH1F>(h)->GetBinContent(b));
   };
   std::vector<std::vector<double>> want;
   std::vector<double> wantBins;
   m.s.pdf->setLiteral(kTRUE);
   m.s.pdf->project((m.s.dir + "literal.root").c_str());
   read(m.s.dir + "literal.root", want, wantBins);
   ASSERT_EQ(want.size(), 900u);
   for (bool normalisedFirst : {false, true}) {
      SCOPED_TRACE(normalisedFirst);
      if (normalisedFirst)
         m.integral(false);
      m.s.pdf->setLiteral(kFALSE);
      const std::string file = m.s.dir + "cached" + std::to_string(normalisedFirst) + ".root";
      const int before = runtime;
      m.s.pdf->project(file.c_str());
      EXPECT_EQ(runtime - before, 900);
      std::vector<std::vector<double>> got;
      std::vector<double> gotBins;
      read(file, got, gotBins);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); i++) {
         ASSERT_TRUE(closeTo(got[i][0], want[i][0])) << i;
         for (int b = 1; b < 7; b++)
            ASSERT_EQ(got[i][b], want[i][b]) << i;
      }
      for (size_t b = 0; b < gotBins.size(); b++)
         EXPECT_NEAR(gotBins[b], wantBins[b], 1e-6 * std::abs(wantBins[b])) << b; // float bins
   }
}
