// The analysis results of libLormTools, each under its own name as its write() stores it:
// a fraction matrix with a spread, a goodness of fit with an energy test, a multi-start of
// the angular fit and a significance table.
#include "../RoundTrip.h"
#include "AngularFit.h"

namespace RoundTrip {

inline LormFractionMatrix *fractionMatrix()
{
   const std::vector<TString> titles{"K*(892)+", "a0(980)+", "non-resonant"};
   const std::vector<TComplex> couplings{{1, 0.2}, {0.5, -0.4}, {0.3, 0.1}};
   // A Hermitian matrix of pair sums.
   const std::vector<TComplex> pairs{{1.0, 0},    {0.2, 0.1},  {0.05, 0}, {0.2, -0.1}, {0.8, 0},
                                     {0.1, 0.02}, {0.05, 0},   {0.1, -0.02}, {0.5, 0}};
   auto *m = new LormFractionMatrix(titles, couplings, pairs);
   TRandom3 random(5);
   std::vector<std::vector<Double_t>> fractions;
   std::vector<std::vector<TComplex>> samples;
   for (int s = 0; s < 50; ++s) {
      std::vector<TComplex> c;
      for (const TComplex &z : couplings)
         c.emplace_back(z.Re() + random.Gaus(0, 0.02), z.Im() + random.Gaus(0, 0.02));
      fractions.push_back(LormFractionMatrix::fractions(c, pairs));
      samples.push_back(c);
   }
   m->setSpread(fractions, samples, "covariance", 5);
   return m;
}

inline LormGoodnessOfFit *goodnessOfFit()
{
   TRandom3 random(6);
   std::vector<Double_t> x, y, mx, my;
   for (int k = 0; k < 400; ++k)
      x.push_back(random.Uniform()), y.push_back(random.Uniform());
   for (int k = 0; k < 200; ++k)
      mx.push_back(random.Uniform()), my.push_back(random.Uniform());
   const std::vector<Double_t> bins = LormGoodnessOfFit::adaptiveBins(x, y, 20, 0, 1, 0, 1);
   const size_t n = bins.size() / 4;
   std::vector<Double_t> counts(n, 0), expected(n);
   for (size_t k = 0; k < x.size(); ++k)
      counts[LormGoodnessOfFit::findBin(bins, x[k], y[k])] += 1;
   for (size_t b = 0; b < n; ++b)
      expected[b] = x.size() * (bins[4 * b + 2] - bins[4 * b]) * (bins[4 * b + 3] - bins[4 * b + 1]);
   auto *g = new LormGoodnessOfFit;
   g->setBinned(bins, counts, expected, 2);
   g->setEnergyTest({x.begin(), x.begin() + 100}, {y.begin(), y.begin() + 100}, mx, my, 0.1, 20, 6);
   g->setMasses(1.86966, 0.497611, 0.13957, 0.547862);
   return g;
}

inline void buildAnalysis(Store &s)
{
   s.put("fractions", fractionMatrix());
   s.put("goodnessOfFit", goodnessOfFit());
   const AngularFit fit = angularFit(s);
   const RooArgList magnitudes(*fit.pdf->findServer("a2"));
   s.put("multiStart", new LormMultiStart(LormFitAnalysis::multiStart(*fit.pdf, *fit.data, magnitudes, RooArgList(),
                                                                      0.1, 3, 3, 7)));
   auto &sig = s.put("significance", new LormSignificance);
   sig.add("K*(892)+", 150.25, 2, 0);
   sig.add("a0(980)+", 3.5, 2, 0);
   sig.add("non-resonant", 0.75, 1, 1);
}

inline void probeAnalysis(const Objects &o, Probes &p)
{
   if (auto *m = get<LormFractionMatrix>(o, "fractions")) {
      p.text("fractions table", m->table("c").Data());
      p.number("fractions sum", m->sum());
      for (int i = 0; i < m->size(); ++i) {
         p.text("fractions title", m->title(i).Data());
         p.number("fractions phase", m->phase(i));
         p.number("fractions phase error", m->phaseError(i));
         for (int j = i; j < m->size(); ++j) {
            p.number("fractions value", m->value(i, j));
            p.number("fractions error", m->error(i, j));
            p.number("fractions relative phase", m->relativePhase(i, j));
            p.number("fractions relative phase error", m->relativePhaseError(i, j));
            p.number("fractions correlation with (0,0)", m->correlation(i, j, 0, 0));
         }
      }
      p.number("fractions samples", m->samples());
      p.text("fractions method", m->method().Data());
   }
   if (auto *g = get<LormGoodnessOfFit>(o, "goodnessOfFit")) {
      p.text("goodness table", g->table().Data());
      p.number("goodness chi2", g->chi2());
      p.number("goodness ndf", g->ndf());
      p.number("goodness p-value", g->pValue());
      p.number("goodness floated", g->floated());
      p.number("goodness bins", g->bins());
      for (int b = 0; b < g->bins(); ++b) {
         p.number("goodness count", g->count(b));
         p.number("goodness expected", g->expected(b));
         p.number("goodness pull", g->pull(b));
      }
      p.number("goodness energy T", g->energyT());
      p.number("goodness energy p-value", g->energyPValue());
      p.number("goodness permutations", g->permutations());
   }
   if (auto *ms = get<LormMultiStart>(o, "multiStart")) {
      p.text("multi-start table", ms->table().Data());
      p.number("multi-start starts", ms->starts());
      p.number("multi-start best NLL", ms->bestNll());
      p.number("multi-start at best", ms->atBest());
      for (int k = 0; k < ms->starts(); ++k) {
         p.number("multi-start NLL", ms->result(k)->minNll());
         p.number("multi-start status", ms->result(k)->status());
      }
      for (const Double_t m : ms->minima())
         p.number("multi-start minimum", m);
   }
   if (auto *sig = get<LormSignificance>(o, "significance")) {
      p.text("significance table", sig->table().Data());
      for (int k = 0; k < sig->size(); ++k) {
         p.text("significance component", sig->component(k).Data());
         p.number("significance delta", sig->delta(k));
         p.number("significance ndf", sig->ndf(k));
         p.number("significance p-value", sig->pValue(k));
         p.number("significance Z", sig->significance(k));
         p.number("significance status", sig->status(k));
      }
   }
}

const bool analysisAdded = addCase("analysis", {buildAnalysis, probeAnalysis});

} // namespace RoundTrip
