#include "LormFitAnalysis.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <numeric>
#include <set>

#include "RooArgList.h"
#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooListProxy.h"
#include "RooGlobalFunc.h"
#include "RooRealVar.h"
#include "TMath.h"
#include "TMatrixDSymEigen.h"
#include "TRandom3.h"
#include "TVectorD.h"

#include "FitValidity.h"
#include "LormEventSample.h"
#include "LormKinematics.h"
#include "LormPWAPdf.h"
#include "LormPairSums.h"
#include "MomentumReader.h"
#include "ParameterState.h"
#include "QuietFits.h"

using LormAnalysisSupport::ParameterState;

// =======================================================================================
// Fit fractions

namespace {
// Resonances sharing a title are one state, as in the PDF's own fit fractions: the terms of
// a K-matrix, the knots of a binned wave. A state's coupling c_S is that of its first
// resonance without a knot's value (for a wave, rho e^(i phi); for a resonance alone, its
// own), and its unit amplitude A_S = sum_{i in S} (c_i / c_S) A_i, so that the matrix of the
// states is the matrix of the resonances summed over the states' blocks.
class States {
public:
   explicit States(const std::vector<LormPairSums::Component> &components)
   {
      for (const auto &c : components) {
         const auto it = std::find(fTitles.begin(), fTitles.end(), c.title);
         fOf.push_back(static_cast<int>(it - fTitles.begin()));
         if (it == fTitles.end())
            fTitles.push_back(c.title), fLead.push_back(static_cast<int>(fOf.size()) - 1);
      }
   }
   const std::vector<TString> &titles() const { return fTitles; }
   size_t size() const { return fTitles.size(); }
   // The states' couplings and pair sums from the resonances' couplings c (with the knots'
   // values), their couplings without the knots' values base, and their pair sums I.
   void fold(const std::vector<TComplex> &c, const std::vector<TComplex> &base, const std::vector<TComplex> &I,
             std::vector<TComplex> &stateCouplings, std::vector<TComplex> &statePairs) const
   {
      const size_t n = c.size(), m = size();
      stateCouplings.assign(m, TComplex(1, 0));
      for (size_t s = 0; s < m; s++)
         if (base[fLead[s]].Rho2() > 0) // a state at magnitude 0 has no phase: 1 stands in
            stateCouplings[s] = base[fLead[s]];
      std::vector<TComplex> ratio(n);
      for (size_t i = 0; i < n; i++) {
         const TComplex &cs = stateCouplings[fOf[i]];
         ratio[i] = c[i].Re() == cs.Re() && c[i].Im() == cs.Im() ? TComplex(1, 0) : c[i] / cs;
      }
      statePairs.assign(m * m, TComplex(0, 0));
      for (size_t i = 0; i < n; i++)
         for (size_t j = 0; j < n; j++)
            statePairs[fOf[i] * m + fOf[j]] += ratio[i] * TComplex::Conjugate(ratio[j]) * I[i * n + j];
   }

private:
   std::vector<TString> fTitles;
   std::vector<int> fOf, fLead;
};

// Fractions and state couplings at parameter vectors x of the floated parameters of a fit
// (by their names): couplings from the sampled magnitudes, phases and knot values (the fixed
// ones at their values), pair sums from the engine, recomputed only when a floated shape
// parameter (mass, width, a K-matrix's) is part of the vector.
class FractionSampler {
public:
   // The parameters of the background (the purity, a polynomial's coefficients) move no
   // signal fraction and are no shapes.
   FractionSampler(LormPairSums &sums, const ParameterState &state, const RooArgList &floated,
                   const std::set<TString> &backgroundNames)
      : fSums(sums), fState(state), fCentral(sums.compute()), fStates(fCentral.components)
   {
      std::set<TString> couplingNames;
      for (const auto &c : fCentral.components)
         couplingNames.insert({c.rho, c.phi, c.factorRe, c.factorIm});
      for (Int_t k = 0; k < floated.getSize(); k++) {
         const TString name = floated.at(k)->GetName();
         fIndex[name] = k;
         if (!couplingNames.count(name) && !backgroundNames.count(name) && state.find(name))
            fShapes.push_back({k, state.find(name)});
      }
   }
   const States &states() const { return fStates; }
   bool drawsShapes() const { return !fShapes.empty(); }

   // The states' couplings and pair sums at the PDF's current values.
   void central(std::vector<TComplex> &couplings, std::vector<TComplex> &pairs) const
   {
      const auto value = [&](const TString &name) {
         const RooRealVar *v = fState.find(name);
         return v ? v->getVal() : TMath::QuietNaN();
      };
      std::vector<TComplex> c, base;
      for (const auto &comp : fCentral.components) {
         c.push_back(comp.coupling);
         base.push_back(comp.factorRe.Length() ? coupling(comp, value, false) : comp.coupling);
      }
      fStates.fold(c, base, fCentral.pairs, couplings, pairs);
   }

   void at(const std::vector<double> &x, std::vector<Double_t> &fractions, std::vector<TComplex> &couplings)
   {
      const auto value = [&](const TString &name) {
         auto it = fIndex.find(name);
         if (it != fIndex.end())
            return x[it->second];
         const RooRealVar *v = fState.find(name);
         return v ? v->getVal() : 0.;
      };
      std::vector<TComplex> c, base, pairs;
      for (const auto &comp : fCentral.components) {
         c.push_back(coupling(comp, value, true));
         base.push_back(coupling(comp, value, false));
      }
      if (drawsShapes())
         // Kept inside its range: a variable refuses a value outside it.
         for (const Shape &s : fShapes)
            s.var->setVal(std::clamp(x[s.index], s.var->getMin(), s.var->getMax()));
      fStates.fold(c, base, drawsShapes() ? fSums.compute().pairs : fCentral.pairs, couplings, pairs);
      fractions = LormFractionMatrix::fractions(couplings, pairs);
   }

private:
   // rho e^(i phi) of a resonance, times its knot's value with knot.
   template <class Value>
   static TComplex coupling(const LormPairSums::Component &c, Value value, bool knot)
   {
      const double rho = value(c.rho), phi = value(c.phi);
      const TComplex out(rho * std::cos(phi), rho * std::sin(phi));
      return knot && c.factorRe.Length() ? out * TComplex(value(c.factorRe), value(c.factorIm)) : out;
   }
   struct Shape {
      Int_t index;
      RooRealVar *var;
   };
   LormPairSums &fSums;
   const ParameterState &fState;
   LormPairSums::Result fCentral;
   States fStates;
   std::map<TString, Int_t> fIndex;
   std::vector<Shape> fShapes;
};

// Values of the variables of list, in the order of the names of order (default: list's own).
std::vector<double> valuesOf(const RooArgList &list, const RooArgList *order = nullptr)
{
   std::vector<double> x;
   for (const RooAbsArg *arg : order ? *order : list)
      x.push_back(list.getRealValue(arg->GetName()));
   return x;
}

// L with L L^T = V from the eigen decomposition, negative eigenvalues (rounding of a
// nearly singular matrix) taken as 0.
TMatrixD squareRoot(const TMatrixDSym &V)
{
   const TMatrixDSymEigen eigen(V);
   TMatrixD U = eigen.GetEigenVectors();
   const TVectorD &d = eigen.GetEigenValues();
   for (Int_t j = 0; j < U.GetNcols(); j++) {
      const double s = std::sqrt(std::max(0.0, d[j]));
      for (Int_t i = 0; i < U.GetNrows(); i++)
         U(i, j) *= s;
   }
   return U;
}

LormFractionMatrix centralMatrix(const FractionSampler &sampler)
{
   std::vector<TComplex> couplings, pairs;
   sampler.central(couplings, pairs);
   return LormFractionMatrix(sampler.states().titles(), couplings, pairs);
}
} // namespace

namespace {
// The purity the PDF reads (null without a background).
const RooAbsReal *purityOf(const LormPWAPdf &pdf)
{
   for (Int_t i = 0; pdf.hasBackground() && i < pdf.numProxies(); i++)
      if (const auto *list = dynamic_cast<const RooListProxy *>(pdf.getProxy(i));
          list && list->name() == TString("purity") && list->getSize() == 1)
         return static_cast<const RooAbsReal *>(list->at(0));
   return nullptr;
}

// The names of the background's parameters in the PDF: the purity (and the variables it is
// made of) and a polynomial's coefficients.
std::set<TString> backgroundNames(const LormPWAPdf &pdf)
{
   std::set<TString> names;
   if (!pdf.hasBackground())
      return names;
   for (const RooAbsArg *c : pdf.background()->coefficients())
      names.insert(c->GetName());
   if (const RooAbsReal *purity = purityOf(pdf)) {
      names.insert(purity->GetName());
      std::unique_ptr<RooArgSet> madeOf(purity->getVariables());
      for (const RooAbsArg *v : *madeOf)
         names.insert(v->GetName());
   }
   return names;
}

// 1 - f_s over the sampled parameter vectors, about its value at the fit (central). A
// floated purity is read off each vector, whatever its range (a drawn value may pass 1); a
// purity made of floated parameters is evaluated with them set, each kept inside its range
// (a variable refuses a value outside it). The fitted values are set again after.
void setBackgroundShare(LormFractionMatrix &out, double central, const LormPWAPdf &pdf, const ParameterState &state,
                        const RooArgList &floated, const std::vector<std::vector<double>> &vectors)
{
   const RooAbsReal *purity = purityOf(pdf);
   const Int_t direct = purity ? floated.index(purity->GetName()) : -1;
   std::vector<Double_t> samples;
   for (const std::vector<double> &x : vectors) {
      if (direct >= 0) {
         samples.push_back(1 - x[direct]);
         continue;
      }
      for (Int_t k = 0; k < floated.getSize(); k++)
         if (RooRealVar *v = state.find(floated.at(k)->GetName()))
            v->setVal(std::clamp(x[k], v->getMin(), v->getMax()));
      samples.push_back(1 - pdf.purity());
   }
   state.set(floated);
   out.setBackground(central, samples);
}

// The matrix at the fitted values of result, with the spread over the parameter vectors
// (of the floated parameters of result) that draw(state) returns; no spread, and errors
// NaN, where the fit cannot give one (problem, from LormAnalysisSupport::fitProblem).
template <class Draw>
LormFractionMatrix fractionsOver(LormPWAPdf &pdf, const RooAbsData *data, const RooFitResult &result,
                                 const char *fracFile, const char *method, UInt_t seed, const TString &problem,
                                 Draw draw)
{
   const ParameterState state(pdf, data);
   const RooArgList &floated = result.floatParsFinal();
   state.set(floated);
   const double backgroundShare = 1 - pdf.purity();
   LormPairSums sums(pdf, fracFile);
   if (!sums.ok())
      return LormFractionMatrix();
   FractionSampler sampler(sums, state, floated, backgroundNames(pdf));
   LormFractionMatrix out = centralMatrix(sampler);
   out.setAtLimit(LormAnalysisSupport::atLimitList(floated));
   if (problem.Length()) {
      out.invalidateErrors(problem);
      if (pdf.hasBackground())
         out.setBackground(backgroundShare);
      return out;
   }
   const std::vector<std::vector<double>> vectors = draw(state);
   if (vectors.empty()) {
      if (pdf.hasBackground())
         out.setBackground(backgroundShare);
      return out;
   }
   std::vector<std::vector<Double_t>> fSamples(vectors.size());
   std::vector<std::vector<TComplex>> cSamples(vectors.size());
   for (size_t s = 0; s < vectors.size(); s++)
      sampler.at(vectors[s], fSamples[s], cSamples[s]);
   out.setSpread(fSamples, cSamples, method, seed);
   if (pdf.hasBackground())
      setBackgroundShare(out, backgroundShare, pdf, state, floated, vectors);
   return out;
}
} // namespace

LormFractionMatrix LormFitAnalysis::fractions(LormPWAPdf &pdf, const RooFitResult &result, Int_t nSamples,
                                              UInt_t seed, const char *fracFile)
{
   // x = x0 + L z with L L^T the covariance and z standard normal.
   auto draw = [&](const ParameterState &) {
      const std::vector<double> x0 = valuesOf(result.floatParsFinal());
      const TMatrixD L = squareRoot(result.covarianceMatrix());
      TRandom3 random(seed);
      const size_t n = x0.size();
      std::vector<std::vector<double>> vectors(std::max(nSamples, 0), x0);
      std::vector<double> z(n);
      for (std::vector<double> &x : vectors) {
         for (double &zi : z)
            zi = random.Gaus();
         for (size_t i = 0; i < n; i++)
            for (size_t j = 0; j < n; j++)
               x[i] += L(i, j) * z[j];
      }
      return vectors;
   };
   return fractionsOver(pdf, nullptr, result, fracFile, "covariance", seed,
                        LormAnalysisSupport::fitProblem(result, nSamples > 0), draw);
}

LormFractionMatrix LormFitAnalysis::fractionsBootstrap(LormPWAPdf &pdf, const RooAbsData &data,
                                                       const RooFitResult &result, Int_t nBoot, UInt_t seed,
                                                       const char *fracFile)
{
   // The fitted values of refits of replicas drawn from the data with replacement.
   auto draw = [&](const ParameterState &state) {
      const LormAnalysisSupport::QuietFits quiet;
      TRandom3 random(seed);
      const Int_t N = data.numEntries();
      // A weighted event is drawn with its weight; only the refits' central values count,
      // so their own errors (which weighted data would need corrected) are not asked for.
      const bool weighted = data.isWeighted();
      std::vector<std::vector<double>> vectors;
      for (Int_t b = 0; b < nBoot; b++) {
         std::unique_ptr<RooDataSet> replica =
            weighted ? std::make_unique<RooDataSet>("bootstrap", "bootstrap replica", *data.get(),
                                                    RooFit::WeightVar("bootstrapWeight"))
                     : std::make_unique<RooDataSet>("bootstrap", "bootstrap replica", *data.get());
         for (Int_t e = 0; e < N; e++) {
            const RooArgSet *row = data.get(random.Integer(N));
            replica->add(*row, data.weight());
         }
         state.set(result.floatParsFinal());
         std::unique_ptr<RooFitResult> fit(pdf.fitTo(*replica, RooFit::Save(), RooFit::PrintLevel(-1),
                                                     RooFit::PrintEvalErrors(-1),
                                                     weighted ? RooFit::SumW2Error(false) : RooCmdArg::none()));
         if (fit && fit->status() == 0) // a replica whose fit fails says nothing about the spread
            vectors.push_back(valuesOf(fit->floatParsFinal(), &result.floatParsFinal()));
      }
      if (static_cast<Int_t>(vectors.size()) < nBoot)
         std::cout << "LormFitAnalysis::fractionsBootstrap: " << nBoot - static_cast<Int_t>(vectors.size())
                   << " replica fit(s) failed and are left out" << std::endl;
      return vectors;
   };
   return fractionsOver(pdf, &data, result, fracFile, "bootstrap", seed, LormAnalysisSupport::fitProblem(result, false),
                        draw);
}

// =======================================================================================
// Goodness of fit

namespace {
// The events of a weighted phase-space file, as the shared reader gives them, and their
// Dalitz coordinates.
struct ModelSample {
   LormEventSample events;
   std::vector<double> x, y;
   size_t size() const { return events.size(); }
};

// False with a message if the file cannot be read or is refused (the reader says why).
bool readModelSample(const char *file, ModelSample &s)
{
   LormSampleRead read = LormEventSample::read(file, LormEventSample::kWeighted);
   if (read.openError)
      std::cout << "LormFitAnalysis::goodnessOfFit: can't open the phase-space sample \"" << file << "\"" << std::endl;
   if (!read.usable())
      return false;
   s.events = std::move(read.events);
   const size_t n = s.events.size();
   s.x.resize(n), s.y.resize(n);
   for (size_t e = 0; e < n; e++) {
      s.x[e] = LormKinematics::invariantMassSq(s.events.particle(0, e), s.events.particle(1, e));
      s.y[e] = LormKinematics::invariantMassSq(s.events.particle(1, e), s.events.particle(2, e));
   }
   return true;
}

// Weight times model value of each event, at the PDF's current parameters, through its
// cached evaluation (many events at once).
std::vector<double> modelWeights(LormPWAPdf &pdf, const ModelSample &s)
{
   const LormEventSample &ev = s.events;
   std::vector<double> w(ev.size());
   pdf.modelValues(static_cast<Long64_t>(ev.size()), ev.momenta(0), ev.momenta(1), ev.momenta(2),
                   w.data());
   for (size_t e = 0; e < w.size(); e++)
      w[e] *= ev.weight(e);
   return w;
}

// Finds the bin of a point quickly: a grid over the range, each grid cell listing the bins
// that overlap it.
class BinLocator {
public:
   explicit BinLocator(const std::vector<Double_t> &bins) : fBins(bins)
   {
      fX0 = fY0 = TMath::Infinity();
      double x1 = -TMath::Infinity(), y1 = -TMath::Infinity();
      for (size_t b = 0; 4 * b + 3 < bins.size(); b++) {
         fX0 = std::min(fX0, bins[4 * b]), fY0 = std::min(fY0, bins[4 * b + 1]);
         x1 = std::max(x1, bins[4 * b + 2]), y1 = std::max(y1, bins[4 * b + 3]);
      }
      fDx = (x1 - fX0) / kGrid, fDy = (y1 - fY0) / kGrid;
      fCells.resize(kGrid * kGrid);
      for (size_t b = 0; 4 * b + 3 < bins.size(); b++)
         for (int i = cell(bins[4 * b], fX0, fDx); i <= cell(bins[4 * b + 2], fX0, fDx); i++)
            for (int j = cell(bins[4 * b + 1], fY0, fDy); j <= cell(bins[4 * b + 3], fY0, fDy); j++)
               fCells[i * kGrid + j].push_back(static_cast<int>(b));
   }
   int find(double x, double y) const
   {
      if (!(x >= fX0 && y >= fY0))
         return -1;
      const int i = cell(x, fX0, fDx), j = cell(y, fY0, fDy);
      for (int b : fCells[i * kGrid + j]) {
         const double *r = &fBins[4 * b];
         if (x >= r[0] && x < r[2] && y >= r[1] && y < r[3])
            return b;
      }
      return -1;
   }

private:
   static constexpr int kGrid = 64;
   static int cell(double v, double v0, double dv)
   {
      return std::clamp(static_cast<int>((v - v0) / dv), 0, kGrid - 1);
   }
   const std::vector<Double_t> &fBins;
   double fX0, fY0, fDx, fDy;
   std::vector<std::vector<int>> fCells;
};

// Up to n indices of 0 .. size-1 without repetition, in random order.
std::vector<size_t> subsample(size_t size, size_t n, TRandom3 &random)
{
   std::vector<size_t> idx(size);
   for (size_t i = 0; i < size; i++)
      idx[i] = i;
   for (size_t i = size; i > 1; i--)
      std::swap(idx[i - 1], idx[random.Integer(static_cast<UInt_t>(i))]);
   idx.resize(std::min(size, n));
   return idx;
}
} // namespace

namespace {
// The model's expectation binned: cells of at least minEvents expected events, cut from the
// phase-space events weighted by w f. The bins then depend on the model alone, so the data
// counts in them are Poisson (multinomial for the fixed total) about nu_b; bins cut between
// data points would fix the counts and let the expectations fluctuate instead.
struct ExpectedBins {
   std::vector<Double_t> bins, counts, expected, variance, countVariance;
};

// True when every weight is exactly 1: the counts are then Poisson and nu_b is their variance.
bool unitWeights(const std::vector<double> &w)
{
   return std::all_of(w.begin(), w.end(), [](double v) { return v == 1; });
}

// The variance of each bin's sum of weights for weighted data: the sum of the squared weights
// it holds, but at least what the bin would have if it held its expected count of events with
// the sample's mean ratio sum w^2 / sum w. A bin that happens to hold few events (or whose
// events are few and light) would otherwise enter with an almost vanishing variance and
// dominate the chi-square; with the floor an empty bin counts as a deviation of its
// expected size. A bin whose sum of weights is negative (sideband subtraction) needs
// nothing special: it is a deviation like any other.
std::vector<double> weightedCountVariance(const std::vector<double> &sumW2, const std::vector<double> &expected,
                                          double ratio)
{
   std::vector<double> v(sumW2.size());
   for (size_t b = 0; b < v.size(); b++)
      v[b] = std::max(sumW2[b], expected[b] * ratio);
   return v;
}

ExpectedBins binExpectation(const std::vector<double> &dx, const std::vector<double> &dy,
                            const std::vector<double> &dw, const std::vector<double> &mx, const std::vector<double> &my,
                            const std::vector<double> &mw, double modelTotal, Int_t minEvents, const double masses[4])
{
   // The kinematic range, a little wider so that no event sits on an outer edge.
   const double M = masses[0], m1 = masses[1], m2 = masses[2], m3 = masses[3];
   const double xlo = std::pow(m1 + m2, 2), xhi = std::pow(M - m3, 2), ylo = std::pow(m2 + m3, 2),
                yhi = std::pow(M - m1, 2);
   const double px = 1e-3 * (xhi - xlo), py = 1e-3 * (yhi - ylo);
   // In units of the data's sum of weights (their number for unit weights).
   const double dataTotal = std::accumulate(dw.begin(), dw.end(), 0.0);
   std::vector<double> nu(mw.size());
   for (size_t e = 0; e < mw.size(); e++)
      nu[e] = mw[e] * dataTotal / modelTotal;
   ExpectedBins out;
   out.bins = LormGoodnessOfFit::adaptiveBins(mx, my, nu, std::max(minEvents, 1), xlo - px, xhi + px, ylo - py,
                                              yhi + py);
   const BinLocator locate(out.bins);
   const size_t nBins = out.bins.size() / 4;
   out.counts.assign(nBins, 0), out.expected.assign(nBins, 0), out.variance.assign(nBins, 0);
   std::vector<double> sumW2(nBins, 0);
   for (size_t e = 0; e < dx.size(); e++)
      if (const int b = locate.find(dx[e], dy[e]); b >= 0)
         out.counts[b] += dw[e], sumW2[b] += dw[e] * dw[e];
   for (size_t e = 0; e < mx.size(); e++)
      if (const int b = locate.find(mx[e], my[e]); b >= 0)
         out.expected[b] += nu[e], out.variance[b] += nu[e] * nu[e];
   // The expectations add up to the data counted in the bins.
   double nData = 0, nModel = 0, nData2 = 0;
   for (size_t b = 0; b < nBins; b++)
      nData += out.counts[b], nModel += out.expected[b], nData2 += sumW2[b];
   const double scale = nModel > 0 && nData > 0 ? nData / nModel : 0;
   for (size_t b = 0; b < nBins; b++)
      out.expected[b] *= scale, out.variance[b] *= scale * scale;
   if (!unitWeights(dw) && nData > 0)
      out.countVariance = weightedCountVariance(sumW2, out.expected, nData2 / nData);
   return out;
}

// Sum of the weights w f of the model sample; NaN when one of them is not a finite number
// of at least 0 or none is positive.
double modelTotal(const std::vector<double> &mw)
{
   double total = 0;
   for (double v : mw) {
      if (!(v >= 0) || !std::isfinite(v))
         return TMath::QuietNaN();
      total += v;
   }
   return total > 0 ? total : TMath::QuietNaN();
}
} // namespace

namespace {
// The test at the PDF's current parameters, the model sample read into sample.
LormGoodnessOfFit binnedTest(LormPWAPdf &pdf, const RooAbsData &data, const char *phspFile, ModelSample &sample,
                             Int_t floated, Int_t minEvents, Int_t permutations, UInt_t seed, Int_t energyEvents,
                             Double_t sigma)
{
   LormGoodnessOfFit out;
   std::vector<double> dx, dy, dw;
   double masses[4];
   if (!LormEvents::dalitzPoints(data, dx, dy, masses, "LormFitAnalysis::goodnessOfFit", &dw)) {
      out.refuse("no usable data");
      return out;
   }
   if (const double sumW = std::accumulate(dw.begin(), dw.end(), 0.0); !(sumW > 0)) {
      out.refuse(TString::Format("the data weights add up to %g: nothing to compare with the model", sumW));
      return out;
   }
   if (!readModelSample(phspFile, sample)) {
      out.refuse(TString::Format("no phase-space sample from \"%s\"", phspFile));
      return out;
   }
   const std::vector<double> &mx = sample.x, &my = sample.y, mw = modelWeights(pdf, sample);
   const double total = modelTotal(mw);
   if (std::isnan(total)) {
      out.refuse(TString::Format("the model weights over \"%s\" are not all finite and at least 0", phspFile));
      return out;
   }
   const ExpectedBins binned = binExpectation(dx, dy, dw, mx, my, mw, total, minEvents, masses);
   out.setMasses(masses[0], masses[1], masses[2], masses[3]);
   out.setBinned(binned.bins, binned.counts, binned.expected, floated, binned.variance, binned.countVariance);
   if (permutations > 0 && out.valid()) {
      // The model sample: phase-space events accepted with probability w / max w.
      TRandom3 random(seed);
      const double wMax = *std::max_element(mw.begin(), mw.end());
      const std::vector<size_t> pick = subsample(dx.size(), static_cast<size_t>(std::max(energyEvents, 2)), random);
      std::vector<double> ex, ey, gx, gy;
      for (size_t i : pick)
         ex.push_back(dx[i]), ey.push_back(dy[i]);
      for (size_t e = 0; e < mx.size() && gx.size() < 2 * pick.size(); e++)
         if (random.Uniform() * wMax < mw[e])
            gx.push_back(mx[e]), gy.push_back(my[e]);
      if (gx.size() < 2 * pick.size())
         std::cout << "LormFitAnalysis::goodnessOfFit: the phase-space sample gives only " << gx.size()
                   << " model events for the energy test" << std::endl;
      out.setEnergyTest(ex, ey, gx, gy, sigma, permutations, seed + 1);
   }
   return out;
}
} // namespace

LormGoodnessOfFit LormFitAnalysis::goodnessOfFit(LormPWAPdf &pdf, const RooAbsData &data, const char *phspFile,
                                                 Int_t floated, Int_t minEvents, Int_t permutations, UInt_t seed,
                                                 Int_t energyEvents, Double_t sigma)
{
   ModelSample sample;
   return binnedTest(pdf, data, phspFile, sample, floated, minEvents, permutations, seed, energyEvents, sigma);
}

namespace {
// Probabilities of the bins under the model at the PDF's current parameters, over the model
// sample, normalised over the bins.
std::vector<double> binProbabilities(LormPWAPdf &pdf, const ModelSample &sample, const BinLocator &locate,
                                     size_t nBins)
{
   const std::vector<double> mw = modelWeights(pdf, sample);
   std::vector<double> p(nBins, 0);
   double total = 0;
   for (size_t e = 0; e < sample.size(); e++)
      if (const int b = locate.find(sample.x[e], sample.y[e]); b >= 0)
         p[b] += mw[e], total += mw[e];
   for (double &v : p)
      v /= total;
   return p;
}

// The Chernoff-Lehmann weights of the parameters of an unbinned fit: lambda_i = 1 - mu_i with
// mu_i the eigenvalues of N V J, V the fit's covariance and J = sum_b dp_b dp_b^T / p_b the
// information per event of the bin probabilities p_b (derivatives by central differences
// of 0.2 standard deviations, over the same model sample, so its fluctuations cancel).
std::vector<Double_t> unbinnedWeights(LormPWAPdf &pdf, const ModelSample &sample, const LormGoodnessOfFit &g,
                                      const RooFitResult &result, const ParameterState &state)
{
   const RooArgList &floated = result.floatParsFinal();
   const Int_t k = floated.getSize(), nBins = g.bins();
   const BinLocator locate(g.binEdges());
   double n = 0;
   for (Int_t b = 0; b < nBins; b++)
      n += g.count(b);
   TMatrixD derivative(nBins, k);
   for (Int_t j = 0; j < k; j++) {
      RooRealVar *v = state.find(floated.at(j)->GetName());
      const double x0 = v ? v->getVal() : 0, h = 0.2 * std::sqrt(result.covarianceMatrix()(j, j));
      if (!v || !(h > 0))
         return {};
      v->setVal(x0 + h);
      const std::vector<double> up = binProbabilities(pdf, sample, locate, nBins);
      v->setVal(x0 - h);
      const std::vector<double> down = binProbabilities(pdf, sample, locate, nBins);
      v->setVal(x0);
      for (Int_t b = 0; b < nBins; b++)
         derivative(b, j) = (up[b] - down[b]) / (2 * h);
   }
   // n^2 / sigma_b^2 is n / p_b for unit weights (sigma_b^2 = nu_b = n p_b); weighted counts
   // spread by their own variance.
   TMatrixDSym information(k);
   for (Int_t b = 0; b < nBins; b++) {
      const double s2 = g.countVariance(b);
      if (!(s2 > 0))
         continue;
      for (Int_t i = 0; i < k; i++)
         for (Int_t j = 0; j < k; j++)
            information(i, j) += n * n * derivative(b, i) * derivative(b, j) / s2;
   }
   const TMatrixD L = squareRoot(result.covarianceMatrix());
   TMatrixDSym scaled(information);
   scaled.SimilarityT(L); // L^T (N J) L: the eigenvalues of N V J
   const TVectorD mu = TMatrixDSymEigen(scaled).GetEigenValues();
   std::vector<Double_t> lambda;
   for (Int_t i = 0; i < k; i++)
      lambda.push_back(1 - std::clamp(mu[i], 0.0, 1.0));
   return lambda;
}
} // namespace

LormGoodnessOfFit LormFitAnalysis::goodnessOfFit(LormPWAPdf &pdf, const RooAbsData &data, const char *phspFile,
                                                 const RooFitResult &result, Int_t minEvents, Int_t permutations,
                                                 UInt_t seed)
{
   if (result.status() != 0) {
      LormGoodnessOfFit out;
      out.refuse(TString::Format("the fit failed (status %d)", result.status()));
      return out;
   }
   const ParameterState state(pdf, &data);
   state.set(result.floatParsFinal());
   ModelSample sample;
   LormGoodnessOfFit out = binnedTest(pdf, data, phspFile, sample, result.floatParsFinal().getSize(), minEvents,
                                      permutations, seed, 1000, 0.1);
   // Without a usable covariance the weights cannot be had, and the p-value stays that of chi2(ndf).
   if (out.valid() && result.covQual() >= 2 && result.floatParsFinal().getSize() > 0)
      out.setUnbinnedFit(unbinnedWeights(pdf, sample, out, result, state));
   return out;
}

// =======================================================================================
// Multi-start

namespace {
std::vector<RooRealVar *> floatingOf(const ParameterState &state, const std::vector<TString> &names)
{
   std::vector<RooRealVar *> out;
   for (const TString &name : names)
      if (RooRealVar *v = state.find(name); v && !v->isConstant())
         out.push_back(v);
   return out;
}

std::vector<TString> namesOf(const RooArgList &list)
{
   std::vector<TString> out;
   for (const RooAbsArg *arg : list)
      out.emplace_back(arg->GetName());
   return out;
}

LormMultiStart multiStartOver(RooAbsPdf &pdf, RooAbsData &data, const std::vector<TString> &magnitudes,
                              const std::vector<TString> &phases, Double_t magMin, Double_t magMax, Int_t nStarts,
                              UInt_t seed)
{
   LormMultiStart out;
   out.setPhases(phases);
   const LormAnalysisSupport::QuietFits quiet;
   ParameterState state(pdf, &data);
   const std::vector<RooRealVar *> mags = floatingOf(state, magnitudes), phis = floatingOf(state, phases);
   TRandom3 random(seed);
   for (Int_t k = 0; k < nStarts; k++) {
      state.restore();
      for (RooRealVar *v : mags)
         v->setVal(random.Uniform(magMin, magMax));
      for (RooRealVar *v : phis)
         v->setVal(lormWrapPhase(random.Uniform(-TMath::Pi(), TMath::Pi())));
      RooFitResult *fit = pdf.fitTo(data, RooFit::Save(), RooFit::PrintLevel(-1), RooFit::PrintEvalErrors(-1));
      if (fit)
         out.add(fit);
   }
   state.restore();
   if (const RooFitResult *best = out.best()) {
      state.set(best->floatParsFinal());
      state.dismiss();
   }
   return out;
}
} // namespace

LormMultiStart LormFitAnalysis::multiStart(RooAbsPdf &pdf, RooAbsData &data, const RooArgList &magnitudes,
                                           const RooArgList &phases, Double_t magMin, Double_t magMax, Int_t nStarts,
                                           UInt_t seed)
{
   return multiStartOver(pdf, data, namesOf(magnitudes), namesOf(phases), magMin, magMax, nStarts, seed);
}

LormMultiStart LormFitAnalysis::multiStart(LormPWAPdf &pdf, RooAbsData &data, Double_t magMin, Double_t magMax,
                                           Int_t nStarts, UInt_t seed)
{
   // Each once: the knots of a binned wave share its magnitude and phase.
   std::vector<TString> mags, phis;
   auto addOnce = [](std::vector<TString> &list, const TString &name) {
      if (std::find(list.begin(), list.end(), name) == list.end())
         list.push_back(name);
   };
   for (const auto &c : LormPairSums::components(pdf))
      addOnce(mags, c.rho), addOnce(phis, c.phi);
   return multiStartOver(pdf, data, mags, phis, magMin, magMax, nStarts, seed);
}

// =======================================================================================
// Significance

namespace {
// One state of the model: its title and the resonances of that title (a K-matrix's terms,
// a binned wave's knots, or one resonance).
struct State {
   TString title;
   std::vector<const LormPairSums::Component *> parts;
};

std::vector<State> statesOf(const std::vector<LormPairSums::Component> &all)
{
   std::vector<State> out;
   for (const auto &c : all) {
      auto it = std::find_if(out.begin(), out.end(), [&](const State &s) { return s.title == c.title; });
      if (it == out.end())
         it = out.insert(out.end(), State{c.title, {}});
      it->parts.push_back(&c);
   }
   return out;
}

// Whether the list (titles or names, comma-separated; empty: all) names the state.
bool selected(const State &state, const TString &list)
{
   if (list.Length() == 0)
      return true;
   std::unique_ptr<TObjArray> items(list.Tokenize(","));
   for (const TObject *item : *items) {
      TString s = item->GetName();
      s = s.Strip(TString::kBoth);
      if (s == state.title)
         return true;
      for (const auto *c : state.parts)
         if (s == c->name)
            return true;
   }
   return false;
}

// The parameters that are a state's own: its shape parameters and knot values, each used
// by no other state.
std::vector<TString> ownParameters(const State &state, const std::vector<State> &all)
{
   std::map<TString, std::set<TString>> users; // parameter -> titles of the states using it
   for (const State &s : all)
      for (const auto *c : s.parts)
         for (const TString &name : c->shape)
            users[name].insert(s.title);
   std::vector<TString> out;
   for (const auto *c : state.parts) {
      for (const TString &name : c->shape)
         if (users[name].size() == 1 && std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(name);
      for (const TString &name : {c->factorRe, c->factorIm})
         if (name.Length())
            out.push_back(name);
   }
   return out;
}
} // namespace

LormSignificance LormFitAnalysis::significance(LormPWAPdf &pdf, RooAbsData &data, const RooFitResult &result,
                                               const char *components)
{
   LormSignificance out;
   if (const TString problem = LormAnalysisSupport::fitProblem(result, false); problem.Length()) {
      out.refuse("baseline: " + problem);
      return out;
   }
   out.setBaselineAtLimit(LormAnalysisSupport::atLimitList(result.floatParsFinal()));
   const LormAnalysisSupport::QuietFits quiet;
   const ParameterState state(pdf, &data);
   const std::vector<LormPairSums::Component> all = LormPairSums::components(pdf);
   const std::vector<State> states = statesOf(all);
   const Int_t nFloatedBest = result.floatParsFinal().getSize();
   for (const State &st : states) {
      if (!selected(st, components))
         continue;
      state.restore();
      state.set(result.floatParsFinal());
      std::vector<RooRealVar *> rho, phi;
      bool reference = false;
      for (const auto *c : st.parts) {
         RooRealVar *r = state.find(c->rho), *p = state.find(c->phi);
         if (!r || !p)
            continue;
         reference = reference || r->isConstant();
         rho.push_back(r), phi.push_back(p);
      }
      if (rho.empty())
         continue;
      // Without the reference (a magnitude held fixed) the overall scale and phase would
      // be free: the next state with a floated magnitude takes its place.
      if (reference)
         for (const auto &other : all)
            if (RooRealVar *r = state.find(other.rho); other.title != st.title && r && !r->isConstant()) {
               r->setConstant(kTRUE);
               if (RooRealVar *p = state.find(other.phi))
                  p->setConstant(kTRUE);
               break;
            }
      for (RooRealVar *r : rho)
         r->setVal(0), r->setConstant(kTRUE);
      for (RooRealVar *p : phi)
         p->setConstant(kTRUE);
      // Its own floated shape parameters and knot values go with it: they are not defined without it.
      TString shape;
      for (const TString &name : ownParameters(st, states))
         if (RooRealVar *v = state.find(name)) {
            if (!v->isConstant())
               shape += (shape.Length() ? ", " : "") + name;
            v->setConstant(kTRUE);
         }
      std::unique_ptr<RooFitResult> fit(
         pdf.fitTo(data, RooFit::Save(), RooFit::PrintLevel(-1), RooFit::PrintEvalErrors(-1)));
      if (!fit)
         continue;
      const Int_t ndf = nFloatedBest - fit->floatParsFinal().getSize();
      out.add(st.title, 2 * (fit->minNll() - result.minNll()), ndf, fit->status(), shape,
              LormAnalysisSupport::atLimitList(fit->floatParsFinal()));
   }
   return out;
}
