// The likelihood LormPWAPdf gives fitTo and createNLL: its value against
// RooFit's own likelihood of the same PDF, its gradient against differences of
// its value over every kind of lineshape, the fits it gives, and where RooFit's
// likelihood is taken instead.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RooDataHist.h"
#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooFormulaVar.h"
#include "RooGaussian.h"
#include "RooHelpers.h"
#include "RooMinimizer.h"
#include "RooProdPdf.h"
#include "RooRealVar.h"
#include "TH2D.h"
#include "TROOT.h"
#include "TRandom3.h"

#include "../../amplitude-fit/src/LormLanes.h"
#include "../../amplitude-fit/src/LormPWANll.h"
#include "../../amplitude-fit/src/LormParallel.h"
#include "../../amplitude-fit/src/LormResonance.h"
#include "../../demo/DalitzModel.C"
#include "LormBackground.h"
#include "ferlan_background.h"
#include "ferlan_engine_models.h"
#include "ferlan_fits.h"
#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

// Data events drawn from phase space, with weights w (1 when unweighted).
RooDataSet phaseSpaceData(Observables &obs, int n, unsigned seed, bool weighted)
{
   RooRealVar w("w", "w", 1);
   RooArgSet vars(obs.all);
   vars.add(w);
   RooDataSet data("data", "data", vars, RooFit::WeightVar(w));
   TRandom3 rng(seed);
   for (const Event &e : generatePhaseSpace(n, seed + 1)) {
      obs.set(e);
      data.add(obs.all, weighted ? rng.Uniform(0.3, 1.7) : 1.0);
   }
   return data;
}

// The same events drawn by accept-reject on the phase-space weight times the
// model value.
std::vector<Event> modelEvents(const std::vector<Event> &pool, const std::function<double(const Event &)> &value,
                               size_t n, unsigned seed)
{
   std::vector<double> wv(pool.size());
   double maxWV = 0;
   for (size_t i = 0; i < pool.size(); i++)
      maxWV = std::max(maxWV, wv[i] = pool[i].w * value(pool[i]));
   TRandom3 rng(seed);
   std::vector<Event> events;
   for (size_t i = 0; i < pool.size() && events.size() < n; i++)
      if (rng.Uniform(1.1 * maxWV) < wv[i])
         events.push_back(pool[i]);
   return events;
}

// A random model registered on a PDF, every parameter but spin, pair code and
// type floating. Registration warnings (unknown codes and names, which random
// models have) are dropped.
void registerModel(PdfSetup &s, const std::vector<ModelReso> &model)
{
   captureStdout([&] {
      for (const ModelReso &m : model) {
         Reso &r = s.reso("r" + std::to_string(s.resos.size()), m.spin, m.mass, m.width, m.rho, m.phi, m.mode, m.g1,
                          m.r1, m.r2);
         r.a.setVal(m.a), r.r0.setVal(m.r0), r.G1.setVal(m.G1), r.G2.setVal(m.G2);
         for (RooRealVar *v : {&r.a, &r.r0, &r.G1, &r.G2, &r.r1, &r.r2})
            v->setConstant(false);
         if (m.form == LormForm::kType)
            addFormA(*s.pdf, r);
         else if (m.form == LormForm::kK1430)
            addFormC(*s.pdf, r);
         else
            addFormB(*s.pdf, r, m.shape.c_str());
      }
   });
}

std::unique_ptr<RooAbsReal> nllOf(LormPWAPdf &pdf, RooAbsData &data, bool own)
{
   pdf.setRooFitLikelihood(!own);
   std::unique_ptr<RooAbsReal> nll(pdf.createNLL(data));
   pdf.setRooFitLikelihood(kFALSE);
   return nll;
}

// Every entry of the gradient against the central difference of the value.
void expectGradientIsDerivative(RooAbsReal &nll, const std::string &what)
{
   ASSERT_TRUE(nll.hasGradient()) << what;
   RooArgSet params;
   nll.getParameters(nullptr, params);
   std::vector<double> g(params.size());
   nll.gradient(g.data());
   size_t k = 0;
   for (RooAbsArg *arg : params) {
      auto *v = static_cast<RooRealVar *>(arg);
      const double gk = g[k++];
      if (v->isConstant())
         continue;
      const double x = v->getVal(), h = 1e-5 * std::max(1.0, std::abs(x));
      v->setVal(x + h);
      const double up = nll.getVal();
      v->setVal(x - h);
      const double down = nll.getVal();
      v->setVal(x);
      const double fd = (up - down) / (2 * h);
      EXPECT_NEAR(gk, fd, 1e-5 * std::max(1.0, std::abs(fd))) << what << " " << v->GetName();
   }
}

} // namespace

// ---------------------------------------------------------------------------------------
// The value

TEST(Likelihood, ValueIsRooFitsForUnweightedWeightedAndSquaredWeights)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   PdfSetup s(3000, 5);
   TRandom3 rng(6);
   registerModel(s, randomModel(rng, 5));
   for (bool weighted : {false, true}) {
      RooDataSet data = phaseSpaceData(s.obs, 400, 7, weighted);
      const auto ours = nllOf(*s.pdf, data, true), theirs = nllOf(*s.pdf, data, false);
      ASSERT_NE(dynamic_cast<LormPWANll *>(ours.get()), nullptr);
      ASSERT_EQ(dynamic_cast<LormPWANll *>(theirs.get()), nullptr);
      for (bool squared : {false, true}) {
         ours->applyWeightSquared(squared), theirs->applyWeightSquared(squared);
         for (int step = 0; step < 3; step++) {
            s.resos[step].mass.setVal(s.resos[step].mass.getVal() + 0.01);
            s.resos[step + 1].rho.setVal(0.5 + step);
            const double a = ours->getVal(), b = theirs->getVal();
            EXPECT_NEAR(a, b, 1e-11 * std::abs(b)) << "weighted " << weighted << " squared " << squared;
         }
      }
      // A long run of steps in magnitudes and phases only (as MINUIT makes them), which
      // update the data's cached sums instead of summing them again.
      for (int step = 0; step < 150; step++) {
         Reso &r = s.resos[rng.Integer(s.resos.size())];
         (step % 2 ? r.rho : r.phi).setVal(rng.Uniform(0.2, 2.0));
         const double a = ours->getVal(), b = theirs->getVal();
         ASSERT_NEAR(a, b, 1e-11 * std::abs(b)) << "step " << step;
      }
   }
}

TEST(Likelihood, OffsetAsRooFitsAndTheSameForAnyThreadCount)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   PdfSetup s(5000, 15);
   TRandom3 rng(16);
   registerModel(s, randomModel(rng, 4));
   RooDataSet data = phaseSpaceData(s.obs, 3000, 17, true);
   std::unique_ptr<RooAbsReal> nll(s.pdf->createNLL(data, RooFit::Offset(true)));
   ASSERT_NE(dynamic_cast<LormPWANll *>(nll.get()), nullptr);
   std::unique_ptr<RooAbsReal> plain(s.pdf->createNLL(data));
   const double first = plain->getVal();
   EXPECT_EQ(nll->getVal(), first); // the offset shows only inside the minimiser
   RooAbsReal::setHideOffset(false);
   EXPECT_EQ(nll->getVal(), 0.0);
   s.resos[0].rho.setVal(1.7);
   EXPECT_NEAR(nll->getVal(), plain->getVal() - first, 1e-9 * std::abs(first));
   nll->enableOffsetting(false);
   EXPECT_EQ(nll->getVal(), plain->getVal());
   RooAbsReal::setHideOffset(true);

   // Value and gradient bit for bit the same on 1 and 4 threads.
   RooArgSet params;
   plain->getParameters(nullptr, params);
   std::vector<double> g1(params.size()), g4(params.size());
   const double v1 = plain->getVal();
   plain->gradient(g1.data());
   ImplicitMT mt(4);
   s.resos[1].mass.setVal(s.resos[1].mass.getVal()); // same point, evaluated again
   EXPECT_EQ(plain->getVal(), v1);
   plain->gradient(g4.data());
   EXPECT_EQ(g1, g4);
}

// ---------------------------------------------------------------------------------------
// The gradient

TEST(Likelihood, GradientIsTheDerivativeOfTheValueForEveryLineshape)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   // Random models, weighted and unweighted data, until every lineshape kind was
   // in one.
   std::set<LormLineshapeKind> seen;
   for (unsigned seed = 1; seed <= 6; seed++) {
      TRandom3 rng(seed);
      const std::vector<ModelReso> model = randomModel(rng, 6);
      for (const ModelReso &m : model) {
         const int shape = m.form == LormForm::kNamed ? namedShapeCode(m.shape.c_str()) : int(kUnknownShape);
         seen.insert(LormLineshapeTable::kindOf(m.form, static_cast<int>(m.g1), shape));
      }
      PdfSetup s(2000, 20 + seed);
      registerModel(s, model);
      RooDataSet data = phaseSpaceData(s.obs, 300, 30 + seed, seed % 2 == 0);
      std::unique_ptr<RooAbsReal> nll(s.pdf->createNLL(data));
      ASSERT_TRUE(nll->hasGradient());
      expectGradientIsDerivative(*nll, "seed " + std::to_string(seed));
   }
   for (LormLineshapeKind kind : {LormLineshapeKind::kOne, LormLineshapeKind::kBreitWigner, LormLineshapeKind::kLass,
                                  LormLineshapeKind::kFlatteType3, LormLineshapeKind::kNamedFlatte})
      EXPECT_TRUE(seen.count(kind)) << static_cast<int>(kind);
}

TEST(Likelihood, GradientWithABackgroundTermCoversThePurityAndTheCoefficients)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   // A polynomial with floating coefficients, and a histogram, on random models; weighted
   // and unweighted data.
   TH2D sideband("sideband", "sideband", 12, 0.35, 1.8, 12, 0.42, 1.95);
   sideband.SetDirectory(nullptr);
   TRandom3 fill(8);
   for (int i = 1; i <= 12; i++)
      for (int j = 1; j <= 12; j++)
         sideband.SetBinContent(i, j, reachesPlot(sideband, i, j) ? 1 + fill.Uniform() : 0);
   RooRealVar c00("c00", "", 1.0, 0, 5), c10("c10", "", 0.4, -1, 3), c01("c01", "", 0.2, -1, 3),
      c20("c20", "", 0.1, -1, 1), c11("c11", "", 0.05, -1, 1), c02("c02", "", 0.1, -1, 1);
   const LormBackground polynomial("poly", RooArgList(c00, c10, c01, c20, c11, c02), 2);
   const LormBackground histogram(sideband);
   unsigned seed = 40;
   for (const LormBackground *b : {&polynomial, &histogram}) {
      for (bool weighted : {false, true}) {
         TRandom3 rng(++seed);
         PdfSetup s(1500, seed);
         registerModel(s, randomModel(rng, 3));
         RooRealVar purity("purity", "", 0.7, 0, 1);
         ASSERT_TRUE(s.pdf->setBackground(*b, purity));
         RooDataSet data = phaseSpaceData(s.obs, 300, seed, weighted);
         std::unique_ptr<RooAbsReal> nll(s.pdf->createNLL(data));
         ASSERT_NE(dynamic_cast<LormPWANll *>(nll.get()), nullptr);
         expectGradientIsDerivative(*nll, std::string(b->GetName()) + (weighted ? " weighted" : ""));
      }
   }
}

// ---------------------------------------------------------------------------------------
// Fits

namespace {

// The demo model on a phase-space sample of its own, with data drawn from it at
// the true values.
struct DemoFit {
   std::string dir = makeTempDir();
   std::unique_ptr<DalitzModel> model;
   std::unique_ptr<RooDataSet> data;
   RooRealVar w{"w", "w", 1};

   DemoFit(int phsp, size_t events, bool weighted)
   {
      writePhaseSpaceFile(dir + "phsp.dat", generatePhaseSpace(phsp, 3));
      captureStdout([&] { model = std::make_unique<DalitzModel>((dir + "phsp.dat").c_str()); });
      RooArgSet vars(model->observables());
      vars.add(w);
      data = std::make_unique<RooDataSet>("data", "data", vars, RooFit::WeightVar(w));
      const RooArgList obs = model->observables();
      auto set = [&](const Event &e) {
         for (int i = 0; i < 12; i++)
            static_cast<RooRealVar &>(obs[i]).setVal(e.p[i / 4][i % 4]);
      };
      auto value = [&](const Event &e) {
         return model->pdf->calEva(e.p[0][0], e.p[0][1], e.p[0][2], e.p[0][3], e.p[1][0], e.p[1][1], e.p[1][2],
                                   e.p[1][3], e.p[2][0], e.p[2][1], e.p[2][2], e.p[2][3]);
      };
      TRandom3 rng(9);
      for (const Event &e : modelEvents(generatePhaseSpace(40 * events, 4), value, events, 5)) {
         set(e);
         data->add(obs, weighted ? rng.Uniform(0.1, 1.9) : 1.0);
      }
   }
   // A fit from the displaced start through our likelihood or RooFit's own:
   // through a product around the PDF (which RooFit does not hand to the PDF) or
   // through the switch (a product has no expected number of events for the
   // asymptotic correction).
   enum Likelihood { kOurs, kProduct, kSwitch };
   template <class... A>
   std::unique_ptr<RooFitResult> fit(Likelihood which, A... args)
   {
      model->shiftStart();
      RooProdPdf product("product", "product", RooArgList(*model->pdf));
      RooAbsPdf &pdf = which == kProduct ? static_cast<RooAbsPdf &>(product) : *model->pdf;
      model->pdf->setRooFitLikelihood(which == kSwitch);
      std::unique_ptr<RooFitResult> r;
      const std::string out =
          captureStdout([&] { r.reset(pdf.fitTo(*data, RooFit::Save(), RooFit::PrintLevel(-1), args...)); });
      model->pdf->setRooFitLikelihood(kFALSE);
      EXPECT_EQ(out.find("RooFit's own likelihood"), std::string::npos) << out;
      return r;
   }
};

} // namespace

TEST(Likelihood, DemoFitHasRooFitsMinimumErrorsAndMinos)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   DemoFit f(20000, 2000, false);
   std::unique_ptr<RooAbsReal> nll(f.model->pdf->createNLL(*f.data));
   ASSERT_NE(dynamic_cast<LormPWANll *>(nll.get()), nullptr);
   const RooArgSet minos(f.model->mKst, f.model->phia2);
   const auto ours = f.fit(DemoFit::kOurs, RooFit::Minos(minos)),
              theirs = f.fit(DemoFit::kProduct, RooFit::Minos(minos));
   ASSERT_TRUE(ours && theirs);
   EXPECT_EQ(theirs->status(), 0);
   expectSameFit(*ours, *theirs, true);
   EXPECT_NEAR(ours->minNll(), theirs->minNll(), 1e-6);
   // The offset RooFit takes at the first evaluation changes nothing of the result.
   const auto offset = f.fit(DemoFit::kOurs, RooFit::Offset(true)),
              offsetRef = f.fit(DemoFit::kProduct, RooFit::Offset(true));
   ASSERT_TRUE(offset && offsetRef);
   expectSameFit(*offset, *offsetRef);
   expectSameFit(*offset, *ours);

   // A profile likelihood of ours against RooFit's, one sigma away in the K*
   // mass.
   f.model->pdf->setRooFitLikelihood(kTRUE);
   std::unique_ptr<RooAbsReal> roofit(f.model->pdf->createNLL(*f.data));
   f.model->pdf->setRooFitLikelihood(kFALSE);
   std::unique_ptr<RooAbsReal> pOurs(nll->createProfile(RooArgSet(f.model->mKst))),
       pTheirs(roofit->createProfile(RooArgSet(f.model->mKst)));
   const auto &best = static_cast<const RooRealVar &>(*ours->floatParsFinal().find("mKst"));
   f.model->mKst.setVal(best.getVal() + best.getError());
   const double a = pOurs->getVal(), b = pTheirs->getVal();
   EXPECT_NEAR(a, 0.5, 0.05);
   EXPECT_NEAR(a, b, 1e-3);
}

TEST(Likelihood, WeightedDemoFitHasRooFitsSumW2AndAsymptoticErrors)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   DemoFit f(5000, 600, true);
   const auto sumW2 = f.fit(DemoFit::kOurs, RooFit::SumW2Error(true)),
              sumW2Ref = f.fit(DemoFit::kProduct, RooFit::SumW2Error(true));
   ASSERT_TRUE(sumW2 && sumW2Ref);
   expectSameFit(*sumW2, *sumW2Ref);
   // The correction has to show: weights between 0.1 and 1.9 change the errors
   // by several per cent.
   const auto plain = f.fit(DemoFit::kOurs, RooFit::SumW2Error(false));
   double change = 0;
   for (size_t i = 0; i < plain->floatParsFinal().size(); i++)
      change = std::max(change, std::abs(static_cast<const RooRealVar &>(sumW2->floatParsFinal()[i]).getError() /
                                             static_cast<const RooRealVar &>(plain->floatParsFinal()[i]).getError() -
                                         1));
   EXPECT_GT(change, 0.03);
   // The asymptotic correction from our likelihood's per-event values against RooFit's
   // event-by-event derivatives of the PDF: errors and correlations (RooFit's result has no
   // global correlations after its correction; ours are those of the corrected matrix).
   const auto asym = f.fit(DemoFit::kOurs, RooFit::AsymptoticError(true)),
              asymRef = f.fit(DemoFit::kSwitch, RooFit::AsymptoticError(true));
   ASSERT_TRUE(asym && asymRef);
   expectSameFit(*asym, *asymRef);
   const int n = asym->floatParsFinal().size();
   for (int i = 0; i < n; i++)
      for (int j = 0; j < i; j++)
         EXPECT_NEAR(asym->correlationMatrix()(i, j), asymRef->correlationMatrix()(i, j), 1e-3) << i << ", " << j;
   ASSERT_EQ(asym->numStatusHistory(), asymRef->numStatusHistory());
   for (UInt_t i = 0; i < asym->numStatusHistory(); i++) {
      EXPECT_STREQ(asym->statusLabelHistory(i), asymRef->statusLabelHistory(i));
      EXPECT_EQ(asym->statusCodeHistory(i), asymRef->statusCodeHistory(i));
   }
   // Without Save nothing is returned, and the model's parameters carry the corrected errors
   // (the same fit again: they agree far closer than the several per cent of the correction).
   f.model->shiftStart();
   std::unique_ptr<RooFitResult> none;
   const std::string said = captureStdout(
      [&] { none.reset(f.model->pdf->fitTo(*f.data, RooFit::PrintLevel(-1), RooFit::AsymptoticError(true))); });
   EXPECT_EQ(none, nullptr);
   // The error treatment was chosen: RooFit's warning about weighted data has no place.
   EXPECT_EQ(said.find("weighted data"), std::string::npos) << said;
   const std::unique_ptr<RooArgSet> variables(f.model->pdf->getVariables());
   for (const RooAbsArg *arg : asym->floatParsFinal()) {
      const auto &fitted = static_cast<const RooRealVar &>(*arg);
      const auto *live = static_cast<const RooRealVar *>(variables->find(fitted.GetName()));
      ASSERT_NE(live, nullptr);
      EXPECT_NEAR(live->getError(), fitted.getError(), 1e-4 * fitted.getError()) << fitted.GetName();
   }
}

// ---------------------------------------------------------------------------------------
// Where RooFit's own likelihood is taken

TEST(Likelihood, FallsBackToRooFitsWithOneLineSayingWhy)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::ERROR);
   PdfSetup s(500, 41);
   Reso &kst = s.reso("Kst", 1, 0.89, 0.05, 1.0, 0.0, 12, 1);
   addFormA(*s.pdf, kst);
   RooDataSet data = phaseSpaceData(s.obs, 100, 42, false);
   RooRealVar mean("mean", "mean", 0.89), sigma("sigma", "sigma", 0.01);
   RooGaussian constraint("constraint", "constraint", kst.mass, mean, sigma);
   // Data with a parameter among their columns, and data without one observable.
   RooArgSet withMass(s.obs.all);
   withMass.add(kst.mass);
   RooDataSet massData("massData", "massData", withMass);
   massData.add(withMass);
   RooArgSet eleven(s.obs.all);
   eleven.remove(s.obs.p34);
   RooDataSet shortData("shortData", "shortData", eleven);
   shortData.add(eleven);
   for (int k = 0; k < 12; k++)
      s.obs.at(k / 4, k % 4)->setBins(1);
   RooDataHist binned("binned", "binned", s.obs.all);

   struct Case {
      const char *why;
      RooAbsData *data;
      RooCmdArg arg;
   };
   const Case cases[] = {
       {"a fit range", &data, RooFit::Range(-1, 1)},
       {"an evaluation backend is forced", &data, RooFit::EvalBackend::Legacy()},
       {"conditional or projected observables", &data, RooFit::ConditionalObservables(RooArgSet(s.obs.p11))},
       {"constraint terms", &data, RooFit::ExternalConstraints(RooArgSet(constraint))},
       {"an extended likelihood", &data, RooFit::Extended(true)},
       {"offsetting by bin", &data, RooFit::Offset("bin")},
       {"a parameter of the PDF", &massData, RooCmdArg()},
       {"the data have no column p34", &shortData, RooCmdArg()},
       {"the data are binned", &binned, RooCmdArg()},
   };
   for (const Case &c : cases) {
      std::unique_ptr<RooAbsReal> nll;
      const std::string out = captureStdout([&] { nll.reset(s.pdf->createNLL(*c.data, c.arg)); });
      ASSERT_NE(nll, nullptr) << c.why;
      EXPECT_EQ(dynamic_cast<LormPWANll *>(nll.get()), nullptr) << c.why;
      const std::string line = "LormPWAPdf \"pdf\": the fit takes RooFit's own likelihood: ";
      EXPECT_NE(out.find(line), std::string::npos) << out;
      EXPECT_EQ(out.find(line), out.rfind(line)) << out; // one line
      EXPECT_NE(out.find(c.why), std::string::npos) << out;
   }
   // The literal object and the switch: RooFit's likelihood, said only for the
   // first.
   s.pdf->setLiteral(kTRUE);
   std::unique_ptr<RooAbsReal> literal;
   EXPECT_NE(captureStdout([&] { literal.reset(s.pdf->createNLL(data)); }).find("literally"), std::string::npos);
   EXPECT_EQ(dynamic_cast<LormPWANll *>(literal.get()), nullptr);
   s.pdf->setLiteral(kFALSE);
   s.pdf->setRooFitLikelihood(kTRUE);
   std::unique_ptr<LormPWAPdf> clone(static_cast<LormPWAPdf *>(s.pdf->clone("clone")));
   std::unique_ptr<RooAbsReal> forced;
   EXPECT_EQ(captureStdout([&] { forced.reset(clone->createNLL(data)); }), "");
   EXPECT_EQ(dynamic_cast<LormPWANll *>(forced.get()), nullptr);
   // Harmless options keep ours.
   s.pdf->setRooFitLikelihood(kFALSE);
   std::unique_ptr<RooAbsReal> ours(s.pdf->createNLL(data, RooFit::Offset(true), RooFit::Verbose(false),
                                                     RooFit::Extended(false), RooFit::NumCPU(1)));
   EXPECT_NE(dynamic_cast<LormPWANll *>(ours.get()), nullptr);
}

TEST(Likelihood, SetDataTakesOtherDataOnce)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   PdfSetup s(1000, 51);
   TRandom3 rng(52);
   registerModel(s, randomModel(rng, 3));
   RooDataSet first = phaseSpaceData(s.obs, 200, 53, false), second = phaseSpaceData(s.obs, 300, 54, true);
   std::unique_ptr<RooAbsReal> nll(s.pdf->createNLL(first)), direct(s.pdf->createNLL(second));
   EXPECT_NE(nll->getVal(), direct->getVal());
   EXPECT_TRUE(nll->setData(second));
   EXPECT_EQ(nll->getVal(), direct->getVal());
}

// With negative weights, -sum w log P has no lower bound where the model vanishes at a
// negative-weight event: the likelihood says so once, naming the event; an event of negative
// weight where the model is ordinary, and the squared weights of SumW2Error, say nothing.
TEST(Likelihood, SaysOnceWhenTheModelVanishesAtANegativeWeight)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   PdfSetup s(2000, 61);
   Reso &kst = s.reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
   addFormA(*s.pdf, kst);
   // The spin-1 factor vanishes on a curve across the plot: among many phase-space events
   // the lowest value is many orders below the mean, the middle one is not.
   const std::vector<Event> pool = generatePhaseSpace(40000, 62);
   std::vector<std::pair<double, size_t>> byValue(pool.size());
   for (size_t i = 0; i < pool.size(); i++)
      byValue[i] = {s.calEva(pool[i]), i};
   const auto middle = byValue.begin() + pool.size() / 2;
   std::nth_element(byValue.begin(), middle, byValue.end());
   const Event &lowest = pool[std::min_element(byValue.begin(), byValue.end())->second];
   for (const auto &[negative, says] : {std::pair{lowest, true}, std::pair{pool[middle->second], false}}) {
      RooDataSet data = phaseSpaceData(s.obs, 300, 63, false);
      s.obs.set(negative);
      data.add(s.obs.all, -0.5);
      for (bool squared : {false, true}) {
         std::unique_ptr<RooAbsReal> nll(s.pdf->createNLL(data));
         ASSERT_NE(dynamic_cast<LormPWANll *>(nll.get()), nullptr);
         nll->applyWeightSquared(squared);
         std::string out = captureStdout([&] { nll->getVal(); });
         const bool expected = says && !squared;
         EXPECT_EQ(out.find("at data event 300 (weight -0.5) the model is ") != std::string::npos, expected) << out;
         EXPECT_EQ(out.find("the weighted likelihood has no lower bound where the model vanishes") !=
                       std::string::npos,
                   expected)
            << out;
         kst.rho.setVal(1.1);
         out = captureStdout([&] { nll->getVal(); });
         kst.rho.setVal(1.0);
         EXPECT_EQ(out, "") << "said once";
      }
   }
}

TEST(Likelihood, NoGradientWhenAParameterIsAFormulaOfOthers)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   PdfSetup s(800, 61);
   Reso &kst = s.reso("Kst", 1, 0.89, 0.05, 1.0, 0.0, 12, 1);
   Reso &nr = s.reso("NR", 0, 1.0, 0.1, 0.8, 0.5, 12, 0);
   RooFormulaVar shifted("shifted", "phi_NR + 0.3", "@0 + 0.3", RooArgList(nr.phi));
   addFormA(*s.pdf, kst);
   s.pdf->addResonance("NR", "NR", nr.spin, nr.mass, nr.width, nr.rho, shifted, nr.mode, nr.r1, nr.r2, nr.g1);
   RooDataSet data = phaseSpaceData(s.obs, 200, 62, false);
   const auto ours = nllOf(*s.pdf, data, true), theirs = nllOf(*s.pdf, data, false);
   ASSERT_NE(dynamic_cast<LormPWANll *>(ours.get()), nullptr);
   EXPECT_FALSE(ours->hasGradient());
   nr.phi.setVal(1.1);
   EXPECT_NEAR(ours->getVal(), theirs->getVal(), 1e-11 * std::abs(theirs->getVal()));
}

TEST(Likelihood, GradientSumsOverEveryPlaceASharedParameterEnters)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   // x and y are the shared parameters; a is a Breit-Wigner of pair 12, b is given per case.
   using Register = std::function<void(LormPWAPdf &, Reso &a, Reso &b, RooRealVar &x, RooRealVar &y)>;
   const struct {
      const char *what;
      double spin, mass, width, mode, g; // of b
      double x, y;
      Register add;
   } cases[] = {
       {"a width and a barrier radius, each in two resonances", 2, 1.32, 0.11, 23, 1, 0.08, 3.0,
        [](LormPWAPdf &pdf, Reso &a, Reso &b, RooRealVar &x, RooRealVar &y) {
           for (Reso *r : {&a, &b})
              pdf.addResonance(r->tag.c_str(), r->tag.c_str(), r->spin, r->mass, x, r->rho, r->phi, r->mode, y, r->r2,
                               r->g1);
        }},
       {"both barrier radii of one resonance; the scattering length as the effective range", 0, 1.43, 0.27, 13, 2, 3.0,
        1.8,
        [](LormPWAPdf &pdf, Reso &a, Reso &b, RooRealVar &x, RooRealVar &y) {
           pdf.addResonance(a.tag.c_str(), a.tag.c_str(), a.spin, a.mass, a.width, a.rho, a.phi, a.mode, x, x, a.g1);
           pdf.addResonance(b.tag.c_str(), b.tag.c_str(), b.spin, b.mass, b.width, y, y, b.rho, b.phi, b.mode, b.r1,
                            b.r2, b.g1);
        }},
       {"the mass of one resonance as the channel coupling G1 of a named one", 0, 0.98, 0.1, 23, 0, 0.9, 0.0,
        [](LormPWAPdf &pdf, Reso &a, Reso &b, RooRealVar &x, RooRealVar &) {
           pdf.addResonance(a.tag.c_str(), a.tag.c_str(), a.spin, x, a.width, a.rho, a.phi, a.mode, a.r1, a.r2, a.g1);
           pdf.addResonance(b.tag.c_str(), b.tag.c_str(), b.spin, b.mass, x, b.G2, b.rho, b.phi, b.mode, b.r1, b.r2,
                            TString("a980_0"));
        }},
   };
   unsigned seed = 71;
   for (const auto &c : cases) {
      PdfSetup s(1500, seed++);
      Reso &a = s.reso("a", 1, 0.89, 0.05, 1.0, 0.0, 12, 1), &b = s.reso("b", c.spin, c.mass, c.width, 0.7, 0.9, c.mode, c.g);
      RooRealVar x("x", "shared", c.x, 0.01, 6.0), y("y", "shared", c.y, 0.01, 6.0);
      captureStdout([&] { c.add(*s.pdf, a, b, x, y); });
      RooDataSet data = phaseSpaceData(s.obs, 300, seed++, true);
      std::unique_ptr<RooAbsReal> nll(s.pdf->createNLL(data));
      ASSERT_NE(dynamic_cast<LormPWANll *>(nll.get()), nullptr) << c.what;
      RooArgSet params;
      nll->getParameters(nullptr, params);
      ASSERT_TRUE(params.find(x)) << c.what;
      expectGradientIsDerivative(*nll, c.what);
   }
}

// A binned wave in real and imaginary part: each knot's value is part of its knot's coupling,
// so the gradient is exact in the knot values and in the wave's magnitude (which the knot's
// value multiplies), with the knots floating or fixed. In magnitude and phase a knot enters
// the lineshape, and the gradient is left to MINUIT.
TEST(Likelihood, GradientIsTheDerivativeInTheKnotValuesOfABinnedWave)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   const std::vector<double> knots{0.69, 0.75, 0.85, 0.92, 0.96, 1.00, 1.05, 1.12, 1.22, 1.36};
   for (const bool polar : {false, true})
      for (const bool knotsFloat : {true, false}) {
         SCOPED_TRACE(std::string(polar ? "polar" : "real and imaginary") + (knotsFloat ? ", knots free" : ", knots fixed"));
         PdfSetup s(1500, 91);
         Reso &kst = s.reso("kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
         addFormA(*s.pdf, kst);
         kst.rho.setConstant(true), kst.phi.setConstant(true);
         std::deque<RooRealVar> v;
         RooArgList first, second;
         for (int k = 0; k < 9; k++) {
            first.add(v.emplace_back(("a" + std::to_string(k)).c_str(), "", 0.8 + 0.1 * k, -10, 10));
            second.add(v.emplace_back(("b" + std::to_string(k)).c_str(), "", 0.3 - 0.1 * k, -10, 10));
            v[v.size() - 1].setConstant(!knotsFloat), v[v.size() - 2].setConstant(!knotsFloat);
         }
         RooRealVar mode("mode", "", 23), rho("rhoW", "", 1.3, 0, 10), phi("phiW", "", 0.4, -7, 7);
         s.pdf->addBinnedWave("wave", "S-wave", mode, knots, first, second, rho, phi, 4, polar);
         RooDataSet data = phaseSpaceData(s.obs, 300, 92, false);
         std::unique_ptr<RooAbsReal> nll(s.pdf->createNLL(data));
         ASSERT_NE(dynamic_cast<LormPWANll *>(nll.get()), nullptr);
         if (polar && knotsFloat)
            EXPECT_FALSE(nll->hasGradient());
         else
            expectGradientIsDerivative(*nll, "binned wave");
      }
}

// ---------------------------------------------------------------------------------------
// Threads and lanes

// MINUIT's steps in magnitudes and phases update the data's cached sums piece by piece on
// the pool: a run of them, with a mass step among them (sums made afresh), gives the same bits
// on one thread and on four, with unit weights (logarithms taken 64 events at a time) and
// varied ones (one by one), over more pieces than threads.
TEST(Threads, CouplingStepsGiveTheSameBitsOnAnyThreadCount)
{
   RooHelpers::LocalChangeMsgLevel quiet(RooFit::WARNING);
   PdfSetup s(2000, 81);
   TRandom3 model(82);
   registerModel(s, randomModel(model, 4));
   std::vector<double> start;
   for (Reso &r : s.resos)
      start.insert(start.end(), {r.rho.getVal(), r.phi.getVal(), r.mass.getVal()});
   for (bool weighted : {false, true}) {
      RooDataSet data = phaseSpaceData(s.obs, 6 * 1024 + 123, 83, weighted);
      auto run = [&](unsigned threads) {
         for (size_t i = 0; i < s.resos.size(); i++)
            s.resos[i].rho.setVal(start[3 * i]), s.resos[i].phi.setVal(start[3 * i + 1]),
               s.resos[i].mass.setVal(start[3 * i + 2]);
         std::unique_ptr<RooAbsReal> nll(s.pdf->createNLL(data));
         ImplicitMT mt(threads);
         TRandom3 rng(84);
         std::vector<double> values;
         for (int step = 0; step < 40; step++) {
            Reso &r = s.resos[rng.Integer(s.resos.size())];
            if (step == 20)
               r.mass.setVal(r.mass.getVal() + 0.01);
            else
               (step % 2 ? r.rho : r.phi).setVal(rng.Uniform(0.2, 2.0));
            values.push_back(nll->getVal());
         }
         return values;
      };
      const std::vector<double> one = run(0), four = run(4);
      EXPECT_EQ(one, four) << "weighted " << weighted;
   }
}

// addScaled, the update of the coherent sums, gives the scalar loop's bits in the build for
// any x86-64 and in the one for AVX2 (where the processor has it), over a tail of three
// events and through infinities, NaNs, signed zeros, subnormals and overflow.
TEST(Lanes, TheUpdateOfTheSumsGivesTheScalarLoopsBitsInEveryBuild)
{
   const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
   const std::vector<double> special = {0.0, -0.0, inf, -inf, nan, 1e-310, 1e308, -1.5};
   const size_t m = 4 * 9 + 3;
   TRandom3 rng(91);
   std::vector<double> ar(m), ai(m), pRe(m), pIm(m);
   for (size_t k = 0; k < m; k++) {
      auto draw = [&] { return rng.Uniform() < 0.3 ? special[rng.Integer(special.size())] : rng.Gaus(0, 2); };
      ar[k] = draw(), ai[k] = draw(), pRe[k] = draw(), pIm[k] = draw();
   }
   const double cr = 0.7, ci = -1.3e308;
   std::vector<double> wantRe(pRe), wantIm(pIm);
   for (size_t k = 0; k < m; k++) {
      wantRe[k] = pRe[k] + (cr * ar[k] - ci * ai[k]);
      wantIm[k] = pIm[k] + (cr * ai[k] + ci * ar[k]);
   }
   auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; };
   using Update = void (*)(double, double, const double *, const double *, size_t, double *, double *);
   std::vector<std::pair<const char *, Update>> builds = {{"chosen", LormLanes::addScaled}};
#if defined(__x86_64__)
   builds.push_back({"x86-64", LormLanes::addScaledSse2});
   if (LormLanes::hasAvx2())
      builds.push_back({"AVX2", LormLanes::addScaledAvx2});
#endif
   for (const auto &[name, update] : builds) {
      std::vector<double> re(pRe), im(pIm);
      update(cr, ci, ar.data(), ai.data(), m, re.data(), im.data());
      for (size_t k = 0; k < m; k++)
         EXPECT_TRUE(same(re[k], wantRe[k]) && same(im[k], wantIm[k]))
             << name << " event " << k << ": " << re[k] << " " << im[k] << " against " << wantRe[k] << " " << wantIm[k];
   }
}

// Every piece of a pass runs once, on the pool as without it, for more pieces than threads
// and for fewer.
TEST(Threads, EveryPieceOfAPassRunsOnce)
{
   for (unsigned threads : {0u, 4u}) {
      ImplicitMT mt(threads);
      for (size_t n : {3, 1000}) {
         std::vector<std::atomic<int>> runs(n);
         LormParallel::forEach(n, [&](size_t i) { runs[i]++; });
         for (size_t i = 0; i < n; i++)
            ASSERT_EQ(runs[i].load(), 1) << threads << " threads, " << n << " pieces: piece " << i;
      }
   }
}
