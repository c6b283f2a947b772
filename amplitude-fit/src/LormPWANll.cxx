#include "LormPWANll.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "RooAbsData.h"
#include "RooCmdArg.h"
#include "RooDataHist.h"
#include "RooLinkedList.h"

#include "LormAmplitude.h"
#include "LormBackground.h"
#include "LormBackgroundColumn.h"
#include "LormLanes.h"
#include "LormPWAEngine.h"
#include "LormPWAPdf.h"
#include "LormPWASample.h"
#include "LormParallel.h"
#include "LormResonance.h"

namespace {

constexpr size_t kChunk = LormPWAEngine::kChunk;

size_t chunksOf(size_t n)
{
   return LormParallel::chunksOf(n, kChunk);
}

// The value of an event from its coherent sum, as the engine's values()
// computes it.
double valueOf(double re, double im)
{
   return LormAmplitude::flooredValue(re * re - im * -im);
}

// sum_e log v_e over [begin, end) of unit-weight events. v = m 2^k with m in [1, 2) taken
// from the bits: the exponents are added and the mantissas multiplied 64 at a time, in four
// lanes (events e, e + 1, e + 2, e + 3) so that the products do not wait for each other (at
// most 2^64 in all), so one logarithm serves 64 events; the sum differs from the sum of the
// logarithms by rounding only. A block with a value that is not a positive normal number
// (NaN, infinity, below DBL_MIN) takes the logarithm of each value.
LORM_LANES_QUIET_BEGIN
LORM_LANES_INLINE double logSumBody(const double *re, const double *im, size_t begin, size_t end)
{
   using namespace LormLanes;
   constexpr size_t kBlock = 64;
   constexpr double f = LormAmplitude::kFloor;
   const Double4 floor = {f, f, f, f}, zero = {0, 0, 0, 0}, least = {DBL_MIN, DBL_MIN, DBL_MIN, DBL_MIN},
                 most = {DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
   constexpr unsigned long long kMantissa = 0x000fffffffffffffULL, kUnit = 0x3ff0000000000000ULL;
   const Bits4 mantissa = {kMantissa, kMantissa, kMantissa, kMantissa}, unit = {kUnit, kUnit, kUnit, kUnit};
   double sum = 0;
   std::int64_t exponents = 0;
   for (size_t b = begin; b < end; b += kBlock) {
      const size_t stop = std::min(end, b + kBlock);
      Double4 l = {1, 1, 1, 1};
      Bits4 fields = {0, 0, 0, 0}; // the biased exponents, added
      Mask4 normal = ~Mask4{};     // every value a positive normal number
      size_t e = b;
      for (; e + 4 <= stop; e += 4) {
         // valueOf for four events
         const Double4 r = load<Double4>(re + e), i = load<Double4>(im + e), s = r * r - i * -i;
         const Double4 v = (s > zero) | (s != s) ? s : floor;
         Bits4 bits;
         std::memcpy(&bits, &v, sizeof bits);
         normal &= (v >= least) & (v <= most);
         fields += bits >> 52;
         const Bits4 m = (bits & mantissa) | unit;
         Double4 x;
         std::memcpy(&x, &m, sizeof x);
         l *= x;
      }
      double l0 = l[0];
      std::int64_t blockExponents =
          static_cast<std::int64_t>(fields[0] + fields[1] + fields[2] + fields[3]) - 1023 * std::int64_t(e - b);
      bool abnormal = !(normal[0] && normal[1] && normal[2] && normal[3]);
      for (; e < stop; e++) {
         const double v = valueOf(re[e], im[e]);
         std::uint64_t bits;
         std::memcpy(&bits, &v, sizeof bits);
         abnormal |= !(v >= DBL_MIN && v <= DBL_MAX);
         blockExponents += static_cast<std::int64_t>(bits >> 52) - 1023;
         bits = (bits & kMantissa) | kUnit;
         double m;
         std::memcpy(&m, &bits, sizeof m);
         l0 *= m;
      }
      if (abnormal) {
         for (e = b; e < stop; e++)
            sum += std::log(valueOf(re[e], im[e]));
         continue;
      }
      exponents += blockExponents;
      sum += std::log((l0 * l[1]) * (l[2] * l[3]));
   }
   return sum + static_cast<double>(exponents) * 0.6931471805599453; // ln 2
}
LORM_WIDE(double, logSum, (const double *re, const double *im, size_t begin, size_t end), (re, im, begin, end),
          logSumBody)
LORM_LANES_QUIET_END

// Step of the central difference of a column, relative to the parameter's size:
// the lineshapes vary on the scale of a width (0.05 GeV and more), so the
// truncation error is about (h / width)^2 / 6 < 1e-9 and the rounding error
// about 1e-16 x width / h ~ 1e-11.
constexpr double kRelativeStep = 1e-6;

// The commands that leave the likelihood as this class computes it: RooFit's
// printing and data handling options. Every other command sends the fit to
// RooFit's own likelihood.
bool harmless(const std::string &name)
{
   return name.empty() || name == "Verbose" || name == "CloneData" || name == "Optimize";
}

std::string refusalOfCommand(const RooCmdArg &cmd, const LormPWAPdf &pdf)
{
   const std::string name = cmd.GetName();
   if (harmless(name))
      return "";
   if (name == "Extended") {
      // 0: not extended; 2: RooFit's automatic choice, which is "not extended"
      // for a PDF that gives no expected number of events.
      const int ext = cmd.getInt(0);
      if (ext == 0 || (ext == 2 && !pdf.canBeExtended()))
         return "";
      return "an extended likelihood is asked for";
   }
   if (name == "OffsetLikelihood") {
      const int mode = cmd.getInt(0);
      if (mode == static_cast<int>(RooFit::OffsetMode::None) || mode == static_cast<int>(RooFit::OffsetMode::Initial))
         return "";
      return "offsetting by bin is asked for";
   }
   if (name == "NumCPU" && cmd.getInt(0) <= 1)
      return "";
   if (name == "ModularL" && cmd.getInt(0) == 0)
      return "";
   if (name == "EvalBackend")
      return "an evaluation backend is forced (EvalBackend)";
   if (name == "Range" || name == "RangeWithName" || name == "SplitRange" || name == "SumCoefRange")
      return "a fit range is given (" + name + ")";
   if (name == "ProjectedObservables")
      return "conditional or projected observables are given";
   if (name == "Constrain" || name == "Constrained" || name == "ExternalConstraints" || name == "GlobalObservables" ||
       name == "GlobalObservablesTag" || name == "GlobalObservablesSource")
      return "constraint terms are asked for (" + name + ")";
   return "the option " + name + " is not one it takes";
}

// X_e conj(F_e) summed over the events with the factors u_e, where X = P - M (M
// null: X = P); an event with u_e = 0 takes no part (even where F_e is not a number). Two
// events to a vector, each chunk's lanes added, chunk partials added in chunk order.
struct ColumnPair {
   const double *pRe, *pIm, *mRe = nullptr, *mIm = nullptr;
};

template <bool kDifference>
void projectChunk(size_t begin, size_t end, const double *u, const ColumnPair &x, const double *fRe,
                  const double *fIm, double &re, double &im)
{
   using namespace LormLanes;
   const Double2 zero = {0, 0};
   Double2 sr = zero, si = zero;
   size_t e = begin;
   for (; e + 2 <= end; e += 2) {
      const Double2 ue = load2(u + e), f = load2(fRe + e), g = load2(fIm + e);
      const Double2 xr = kDifference ? load2(x.pRe + e) - load2(x.mRe + e) : load2(x.pRe + e);
      const Double2 xi = kDifference ? load2(x.pIm + e) - load2(x.mIm + e) : load2(x.pIm + e);
      const Mask2 take = ue != zero;
      sr += take ? ue * (xr * f + xi * g) : zero;
      si += take ? ue * (xi * f - xr * g) : zero;
   }
   re = sr[0] + sr[1], im = si[0] + si[1];
   for (; e < end; e++) {
      if (u[e] == 0)
         continue;
      const double xr = kDifference ? x.pRe[e] - x.mRe[e] : x.pRe[e], xi = kDifference ? x.pIm[e] - x.mIm[e] : x.pIm[e];
      re += u[e] * (xr * fRe[e] + xi * fIm[e]);
      im += u[e] * (xi * fRe[e] - xr * fIm[e]);
   }
}

TComplex projection(size_t n, const double *u, const ColumnPair &x, const double *fRe, const double *fIm)
{
   const size_t nChunks = chunksOf(n);
   std::vector<double> partRe(nChunks, 0.0), partIm(nChunks, 0.0);
   LormParallel::forEach(nChunks, [&](size_t c) {
      const size_t begin = c * kChunk, end = std::min(n, (c + 1) * kChunk);
      if (x.mRe)
         projectChunk<true>(begin, end, u, x, fRe, fIm, partRe[c], partIm[c]);
      else
         projectChunk<false>(begin, end, u, x, fRe, fIm, partRe[c], partIm[c]);
   });
   double sr = 0, si = 0;
   for (size_t c = 0; c < nChunks; c++)
      sr += partRe[c], si += partIm[c];
   return TComplex(sr, si);
}

// The PDF's value a v + b B_e of event e from its signal value v: v itself without a
// background (B null).
double mixed(double a, double b, double v, const double *B, size_t e)
{
   return B ? a * v + b * B[e] : v;
}

ColumnPair columnsOf(const LormAmpColumn &p, const LormAmpColumn *m = nullptr)
{
   ColumnPair x{p.re.get(), p.im.get()};
   if (m)
      x.mRe = m->re.get(), x.mIm = m->im.get();
   return x;
}

// The roles whose parameters have a derivative: the couplings and the shape parameters.
// Spin, pair code and propagator type are integers to the evaluation (the propagator-type
// role of a named lineshape holds its G1, whose derivative comes through kCouplingG1).
constexpr LormRole kDifferentiable[] = {LormRole::kRho,        LormRole::kPhi,       LormRole::kMass, LormRole::kWidth,
                                        LormRole::kA,          LormRole::kR0,        LormRole::kR1,   LormRole::kR2,
                                        LormRole::kCouplingG1, LormRole::kCouplingG2};

} // namespace

// =====================================================================================
// Whether it can stand for RooFit's likelihood

std::string LormPWANll::refusal(const LormPWAPdf &pdf, const RooAbsData &data, const RooLinkedList &cmdList)
{
   for (TObject *obj : cmdList) {
      const std::string why = refusalOfCommand(*static_cast<const RooCmdArg *>(obj), pdf);
      if (!why.empty())
         return why;
   }
   if (pdf.isLiteral())
      return "the PDF evaluates literally (setLiteral)";
   if (pdf.Nmc <= 0)
      return "the phase-space sample holds no event";
   if (dynamic_cast<const RooDataHist *>(&data))
      return "the data are binned";
   const RooArgSet &columns = *data.get();
   const RooRealProxy *obs[12] = {&pdf.p11, &pdf.p12, &pdf.p13, &pdf.p14, &pdf.p21, &pdf.p22,
                                  &pdf.p23, &pdf.p24, &pdf.p31, &pdf.p32, &pdf.p33, &pdf.p34};
   RooArgSet observables;
   for (const RooRealProxy *p : obs) {
      const RooAbsArg *column = columns.find(p->arg().GetName());
      if (!column || !dynamic_cast<const RooAbsReal *>(column))
         return std::string("the data have no column ") + p->arg().GetName();
      observables.add(p->arg());
   }
   // A parameter among the data's columns would be an observable for RooFit.
   std::unique_ptr<RooArgSet> vars(pdf.getVariables());
   for (const RooAbsArg *var : *vars)
      if (!observables.find(*var) && columns.find(var->GetName()))
         return std::string("the data hold ") + var->GetName() + ", a parameter of the PDF";
   return "";
}

bool LormPWANll::offsetAsked(const RooLinkedList &cmdList)
{
   for (TObject *obj : cmdList) {
      const auto *cmd = static_cast<const RooCmdArg *>(obj);
      if (std::string(cmd->GetName()) == "OffsetLikelihood")
         return cmd->getInt(0) == static_cast<int>(RooFit::OffsetMode::Initial);
   }
   return false;
}

namespace {
// Whether entry k of the list of wave parameters is the real or imaginary value of a knot of
// a binned wave in real and imaginary part (1 or 2), or neither (0).
int knotPart(const LormRegistry &reg, int record, int k)
{
   const LormRecord &rec = reg.records[record];
   if (rec.form != LormForm::kWaveKnot || rec.wave.knot == rec.wave.reference || rec.wave.first < 0)
      return 0;
   return k == rec.wave.first ? 1 : k == rec.wave.first + 1 ? 2 : 0;
}
bool isKnotValue(const LormRegistry &reg, int k)
{
   for (int i = 0; i < reg.nAmps; i++)
      if (knotPart(reg, i, k))
         return true;
   return false;
}
} // namespace

// =====================================================================================
// Construction and data

LormPWANll::LormPWANll(LormPWAPdf &pdf, RooAbsData &data, bool offset)
    : RooAbsReal((std::string("nll_") + pdf.GetName() + "_" + data.GetName()).c_str(), "-log(likelihood)"),
      _pdf("pdf", "the amplitude PDF", this, pdf, true, false), _doOffset(offset)
{
   for (const RooRealProxy *p : {&pdf.p11, &pdf.p12, &pdf.p13, &pdf.p14, &pdf.p21, &pdf.p22, &pdf.p23, &pdf.p24,
                                 &pdf.p31, &pdf.p32, &pdf.p33, &pdf.p34})
      _observables.add(p->arg());
   // The chain rule through the registry is the identity only for plain
   // variables, and the derivatives below know the roles of the registration forms and the
   // knot values of a binned wave in real and imaginary part (parts of a coupling): any
   // other floating parameter of a K-matrix or a binned wave leaves the gradient to MINUIT.
   const LormRegistry reg = pdf.registryView();
   _plainParameters = true;
   for (const RooArgList *list : reg.lists)
      for (const RooAbsArg *arg : *list)
         _plainParameters = _plainParameters && arg->isFundamental();
   if (reg.wave)
      for (int k = 0; k < reg.wave->getSize(); k++) {
         const RooAbsArg *arg = reg.wave->at(k);
         _plainParameters = _plainParameters && (arg->isConstant() || (arg->isFundamental() && isKnotValue(reg, k)));
      }
   for (const RooListProxy *list : {&pdf._purityList, &pdf._bgCoefList})
      for (const RooAbsArg *arg : *list)
         _plainParameters = _plainParameters && arg->isFundamental();
   readData(data);
}

LormPWANll::LormPWANll(const LormPWANll &other, const char *name)
    : RooAbsReal(other, name), _pdf("pdf", this, other._pdf), _observables(other._observables), _events(other._events),
      _w(other._w), _w2(other._w2), _sumW(other._sumW), _sumW2(other._sumW2), _unitWeights(other._unitWeights),
      _weightSquared(other._weightSquared), _doOffset(other._doOffset), _plainParameters(other._plainParameters),
      _offset(other._offset)
{
}

LormPWANll::~LormPWANll() = default;

const LormPWAPdf &LormPWANll::pdf() const
{
   return static_cast<const LormPWAPdf &>(_pdf.arg());
}

void LormPWANll::readData(RooAbsData &data)
{
   const RooArgSet &row = *data.get();
   std::vector<const RooAbsReal *> columns;
   for (const RooAbsArg *obs : _observables)
      columns.push_back(static_cast<const RooAbsReal *>(row.find(obs->GetName())));
   const size_t n = data.numEntries();
   std::vector<double> p[3];
   for (auto &v : p)
      v.resize(4 * n);
   _w.resize(n), _w2.resize(n);
   ROOT::Math::KahanSum<double> sumW, sumW2;
   for (size_t e = 0; e < n; e++) {
      data.get(e);
      for (size_t k = 0; k < 12; k++)
         p[k / 4][4 * e + k % 4] = columns[k]->getVal();
      _w[e] = data.weight();
      _w2[e] = data.weightSquared();
      sumW += _w[e];
      sumW2 += _w2[e];
   }
   _sumW = sumW.Sum(), _sumW2 = sumW2.Sum();
   _unitWeights = std::all_of(_w.begin(), _w.end(), [](double x) { return x == 1; }) && _w == _w2;
   _negative.clear();
   for (size_t e = 0; e < n; e++)
      if (_w[e] < 0)
         _negative.push_back(e);
   _vanishingNoticed = false;
   _dataMean = 0;
   // The engine reads the sample's weights only for its own column norms.
   _events = std::make_shared<const LormPWASample>(std::move(p[0]), std::move(p[1]), std::move(p[2]),
                                                   std::vector<double>(n, 1.0));
   _engine.reset();
   _sums.valid = false;
   _background.reset();
   _basis.clear();
}

bool LormPWANll::setData(RooAbsData &data, bool)
{
   const std::string why = refusal(pdf(), data, RooLinkedList());
   if (!why.empty()) {
      std::cout << "LormPWAPdf \"" << pdf().GetName() << "\": the likelihood keeps its data: " << why << std::endl;
      return false;
   }
   readData(data);
   // An offset taken on other data means nothing for these.
   _offset = ROOT::Math::KahanSum<double>{};
   return true;
}

void LormPWANll::enableOffsetting(bool flag)
{
   _doOffset = flag;
   _offset = ROOT::Math::KahanSum<double>{};
}

bool LormPWANll::getParameters(const RooArgSet *observables, RooArgSet &outputSet, bool stripDisconnected) const
{
   RooArgSet notParameters(_observables);
   if (observables)
      notParameters.add(*observables, true);
   return pdf().getParameters(&notParameters, outputSet, stripDisconnected);
}

LormPWAEngine &LormPWANll::engine() const
{
   if (!_engine)
      _engine = std::make_unique<LormPWAEngine>(_events, pdf()._amp);
   return *_engine;
}

// =====================================================================================
// Value

struct LormPWANll::DataMixture {
   bool background;
   LormPWAPdf::Mixture m; // {1, 0} without a background
   const double *B;       // null without a background
};

void LormPWANll::coherentSums(const std::vector<LormResonance> &res,
                              const std::function<void(size_t begin, size_t end)> &then) const
{
   LormPWAEngine &eng = engine();
   eng.sync(res);
   const size_t nRes = res.size(), n = _events->size();
   // Into the scratch of the previous call (no allocation once the sizes are known), swapped
   // with the state at the end.
   std::vector<std::uint64_t> &ids = _next.columns;
   std::vector<TComplex> &couplings = _next.couplings;
   ids.resize(nRes), couplings.resize(nRes);
   bool finite = true;
   for (size_t i = 0; i < nRes; i++) {
      ids[i] = eng.column(i).id;
      couplings[i] = res[i].cof();
      finite =
          finite && !eng.column(i).nonFinite && std::isfinite(couplings[i].Re()) && std::isfinite(couplings[i].Im());
   }
   // Only couplings moved since the sums were made: F_e += (c_k - c_k') A_k(e) for those k.
   std::vector<size_t> &moved = _moved;
   moved.clear();
   bool update = _sums.valid && finite && ids == _sums.columns && _sums.updates < kMaxUpdates;
   for (size_t i = 0; update && i < nRes; i++)
      if (couplings[i].Re() != _sums.couplings[i].Re() || couplings[i].Im() != _sums.couplings[i].Im())
         moved.push_back(i);
   update = update && 2 * moved.size() <= nRes;
   if (!update) {
      _fRe.resize(n), _fIm.resize(n);
      eng.coherentSums(res, _fRe.data(), _fIm.data(), then);
      _sums.updates = 0;
   } else if (!moved.empty() || then) {
      LormParallel::forEach(chunksOf(n), [&](size_t c) {
         const size_t begin = c * kChunk, end = std::min(n, (c + 1) * kChunk);
         for (size_t k : moved) {
            const TComplex dc = couplings[k] - _sums.couplings[k];
            const LormAmpColumn &A = eng.column(k);
            LormLanes::addScaled(dc.Re(), dc.Im(), A.re.get() + begin, A.im.get() + begin, end - begin,
                                 _fRe.data() + begin, _fIm.data() + begin);
         }
         if (then)
            then(begin, end);
      });
      _sums.updates += !moved.empty();
   }
   _sums.valid = finite;
   std::swap(_sums.columns, ids);
   std::swap(_sums.couplings, couplings);
}

ROOT::Math::KahanSum<double> LormPWANll::fullValue() const
{
   const LormPWAPdf &p = pdf();
   const LormRegistry reg = p.registryView();
   std::vector<LormResonance> &res = _res;
   res.resize(reg.nAmps);
   describeRegistry(reg, res.data());
   const size_t n = _events->size();
   std::vector<double> &partial = _partial;
   partial.assign(chunksOf(n), 0.0);
   const auto [background, m, B] = dataMixture();
   _fRe.resize(n), _fIm.resize(n); // as the sums will be: their addresses are final
   // What each chunk's task reads, behind one pointer so that the callback is held without
   // an allocation.
   const struct {
      const double *w, *B, *fRe, *fIm;
      LormPWAPdf::Mixture m;
      bool logSumOnly;
      double *partial;
   } pass{weights().data(), B, _fRe.data(), _fIm.data(), m, _unitWeights && !background, partial.data()};
   // The logarithms of each chunk in the task that has just made its sums.
   coherentSums(res, [&pass](size_t begin, size_t end) {
      const double *fRe = pass.fRe, *fIm = pass.fIm;
      double &out = pass.partial[begin / kChunk];
      if (pass.logSumOnly) {
         out = logSum(fRe, fIm, begin, end);
         return;
      }
      double sum = 0;
      // As RooFit, an event of weight 0 takes no part (even with a value that is not a number).
      const double *w = pass.w;
      for (size_t e = begin; e < end; e++)
         if (w[e] != 0)
            sum += w[e] * std::log(mixed(pass.m.signal, pass.m.background, valueOf(fRe[e], fIm[e]), pass.B, e));
      out = sum;
   });
   lormCountValues(n); // one value per event, as RooFit's likelihood would ask for
   ROOT::Math::KahanSum<double> result;
   for (double x : partial)
      result += -x;
   // The normalisation through the PDF itself, with its messages and its count of values;
   // without a background from the resonances just read.
   result += weightTotal() * std::log(background ? p.analyticalIntegral(1, nullptr) : p.signalNorm(res));
   return result;
}

// Below this ratio of the model at an event of negative weight to its mean over the data,
// the term -w log P of that event is pulling the fit down towards a zero of the model, which
// lowers -sum w log P without limit. In toys of a sideband subtraction (weight -1/2) every fit
// that MINUIT called converged had its smallest such ratio above 1e-3, every failed one below
// 1e-6.
constexpr double kVanishingRatio = 1e-4;

void LormPWANll::noticeVanishingAtNegativeWeight() const
{
   if (_negative.empty() || _vanishingNoticed || _weightSquared)
      return;
   const LormPWAPdf &p = pdf();
   const auto [background, m, B] = dataMixture();
   const auto valueAt = [&, m = m, B = B](size_t e) {
      return mixed(m.signal, m.background, valueOf(_fRe[e], _fIm[e]), B, e);
   };
   size_t lowest = _negative.front();
   double low = valueAt(lowest);
   for (size_t e : _negative)
      if (const double v = valueAt(e); v < low)
         lowest = e, low = v;
   // The mean moves little from call to call: made afresh only when the lowest value comes
   // near the mark, so a fit that stays clear of it pays one pass over the negative weights.
   if (_dataMean == 0 || low < 100 * kVanishingRatio * _dataMean) {
      const size_t n = _events->size();
      double mean = 0;
      for (size_t e = 0; e < n; e++)
         mean += valueAt(e);
      _dataMean = mean / n;
   }
   const double ratio = low / _dataMean;
   if (!(ratio < kVanishingRatio))
      return;
   _vanishingNoticed = true;
   std::cout << "LormPWAPdf \"" << p.GetName() << "\": at data event " << lowest << " (weight " << _w[lowest]
             << ") the model is " << ratio
             << " of its mean over the data: with negative weights the weighted likelihood has no lower bound "
                "where the model vanishes, and a minimum found there is not a measurement" << std::endl;
}

double LormPWANll::evaluate() const
{
   const ROOT::Math::KahanSum<double> full = fullValue();
   noticeVanishingAtNegativeWeight();
   if (_doOffset && _offset.Sum() == 0 && _offset.Carry() == 0 && (full.Sum() != 0 || full.Carry() != 0))
      _offset = full;
   return hideOffset() ? full.Sum() : (full - _offset).Sum();
}

std::vector<double> LormPWANll::eventLogValues() const
{
   const LormPWAPdf &p = pdf();
   const std::vector<LormResonance> res = describeRegistry(p.registryView());
   const auto [background, m, B] = dataMixture();
   coherentSums(res);
   const double logNorm = std::log(p.analyticalIntegral(1, nullptr));
   std::vector<double> out(_events->size());
   for (size_t e = 0; e < out.size(); e++)
      out[e] = std::log(mixed(m.signal, m.background, valueOf(_fRe[e], _fIm[e]), B, e)) - logNorm;
   return out;
}

// =====================================================================================
// Gradient

const std::vector<std::vector<LormPWANll::Place>> &LormPWANll::places() const
{
   if (_placesMade)
      return _places;
   const LormRegistry reg = pdf().registryView();
   RooArgSet params;
   getParameters(nullptr, params);
   _places.assign(params.size(), {});
   size_t i = 0;
   for (const RooAbsArg *param : params) {
      for (int k = 0; k < reg.nAmps; k++) {
         for (LormRole role : kDifferentiable)
            if (reg.records[k].param(reg.lists, role) == param)
               _places[i].push_back({static_cast<size_t>(k), role});
         const int at = reg.wave ? reg.wave->index(param) : -1;
         if (const int part = at >= 0 ? knotPart(reg, k, at) : 0)
            _places[i].push_back({static_cast<size_t>(k), LormRole::kRho, part == 1 ? Place::kKnotRe : Place::kKnotIm});
      }
      i++;
   }
   _placesMade = true;
   return _places;
}

double &LormPWANll::fieldOf(LormResonance &r, LormRole role)
{
   switch (role) {
   case LormRole::kMass: return r.mass;
   case LormRole::kWidth: return r.width;
   case LormRole::kA: return r.a;
   case LormRole::kR0: return r.r0;
   case LormRole::kCouplingG1: return r.G1;
   case LormRole::kCouplingG2: return r.G2;
   case LormRole::kR1: return r.r[0];
   default: return r.r[1];
   }
}

TComplex LormPWANll::couplingDerivative(const LormResonance &r, const Place &at)
{
   // c = rho e^(i phi) f, f the knot's value of a binned wave (1 for any other resonance)
   const TComplex unit(std::cos(r.phi), std::sin(r.phi)), f(r.factorRe, r.factorIm);
   switch (at.knot) {
   case Place::kKnotRe: return r.rho * unit;
   case Place::kKnotIm: return TComplex(0, 1) * r.rho * unit;
   default: return at.role == LormRole::kRho ? unit * f : TComplex(0, 1) * r.cof();
   }
}

void LormPWANll::gradient(double *out) const
{
   const std::vector<std::vector<Place>> &where = places();
   std::fill(out, out + where.size(), 0.0);
   const LormPWAPdf &p = pdf();
   const std::vector<LormResonance> res = describeRegistry(p.registryView());
   RooArgSet params;
   getParameters(nullptr, params);

   // The data: F_e and the factors u_e = w_e / v_e of d log v_e.
   LormPWAEngine &data = engine();
   const size_t n = _events->size();
   coherentSums(res);
   const std::vector<double> &w = weights();
   // With a background, d log P_e = a dv_e / P_e + (v_e / P_e) da, and da = -a dS / S.
   const auto [background, m, B] = dataMixture();
   std::vector<double> u(n);
   double signalShare = 0; // sum_e w_e a v_e / P_e: W without a background
   for (size_t e = 0; e < n; e++) {
      if (w[e] == 0)
         continue;
      const double v = valueOf(_fRe[e], _fIm[e]);
      u[e] = w[e] * m.signal / mixed(m.signal, m.background, v, B, e);
      signalShare += u[e] * v;
   }

   // The normalisation S = sum_e w_e v_e over the phase-space sample and its
   // pair sums.
   LormPWAEngine &norm = p.normEngine();
   const double S = norm.weightedSum(res);
   const LormPWAEngine::PairSums I = norm.pairSums(res);
   data.keepCurrent(), norm.keepCurrent();
   const double scale = (background ? signalShare : weightTotal()) / S; // d(W log S) = W dS / S
   const BackgroundDerivatives dB =
       background ? backgroundDerivatives(u, S / norm.sample()->size()) : BackgroundDerivatives{};
   bool normSums = false;                  // _gRe, _gIm hold the sample's coherent sums
   // Per resonance, for the magnitude and the phase alike: sum_e u_e A_k(e) conj(F_e) and
   // sum_j conj(c_j) I_kj, made when first needed.
   std::vector<std::pair<TComplex, TComplex>> couplingTerms(res.size());
   std::vector<char> couplingTermsMade(res.size(), 0);
   auto couplingTermsOf = [&](size_t k) -> const std::pair<TComplex, TComplex> & {
      if (!couplingTermsMade[k]) {
         TComplex rk(0, 0);
         for (size_t j = 0; j < I.n; j++)
            rk += TComplex::Conjugate(I.couplings[j]) * I.at(k, j);
         couplingTerms[k] = {projection(n, u.data(), columnsOf(data.column(k)), _fRe.data(), _fIm.data()), rk};
         couplingTermsMade[k] = 1;
      }
      return couplingTerms[k];
   };

   // The sample's coherent sums, made when first needed.
   const size_t nNorm = norm.sample()->size();
   auto normCoherentSums = [&] {
      if (!normSums) {
         _gRe.resize(nNorm), _gIm.resize(nNorm);
         norm.coherentSums(res, _gRe.data(), _gIm.data());
         normSums = true;
      }
   };
   // d/dx of sum_e u_e log-terms and of S from sum_e u_e X_e conj(F_e) over the data and
   // sum_e w_e X_e conj(G_e) over the sample, X the derivative of the column of resonance k.
   auto shapeTerm = [&](size_t k, const TComplex &dData, const TComplex &dNorm) {
      const TComplex c = res[k].cof();
      return -2 * (c * dData).Re() + scale * 2 * (c * dNorm).Re();
   };
   // The same from a column difference on both (with the column at -h, over 2h).
   auto differenceTerm = [&](size_t k, const ColumnPair &xData, const ColumnPair &xNorm, double over) {
      normCoherentSums();
      return shapeTerm(k, projection(n, u.data(), xData, _fRe.data(), _fIm.data()) / over,
                       projection(nNorm, norm.sample()->weights(), xNorm, _gRe.data(), _gIm.data()) / over);
   };
   // Per resonance, where its lineshape has them, the exact derivative columns in mass and
   // width on the data, and their sums with G_e over the sample (which the sample's pass
   // makes without storing either); made when first needed.
   struct Exact {
      bool made = false;
      std::array<std::shared_ptr<const LormAmpColumn>, 2> data;
      std::optional<std::array<TComplex, 2>> norm;
   };
   std::vector<Exact> exact(res.size());
   auto exactOf = [&](size_t k) -> const Exact & {
      if (!exact[k].made)
         exact[k] = {true, data.shapeDerivatives(res[k]), norm.shapeProjections(res, k)};
      return exact[k];
   };

   size_t i = 0;
   for (const RooAbsArg *param : params) {
      const size_t index = i++;
      if (param->isConstant())
         continue;
      double d = 0;
      if (background) {
         if (param == p._purityList.at(0))
            d += dB.purity;
         for (size_t k = 0; k < dB.coefficients.size(); k++)
            if (param == p._bgCoefList.at(k))
               d += dB.coefficients[k];
      }
      for (const Place &at : where[index]) {
         const LormResonance &r = res[at.res];
         const TComplex c = r.cof();
         if (at.role == LormRole::kRho || at.role == LormRole::kPhi) {
            const TComplex dc = couplingDerivative(r, at);
            const auto &[q, rk] = couplingTermsOf(at.res);
            d += -2 * (dc * q).Re() + scale * 2 * (dc * rk).Re();
            continue;
         }
         // A mass or width of a lineshape with exact derivative columns: those.
         if (at.role == LormRole::kMass || at.role == LormRole::kWidth) {
            const Exact &x = exactOf(at.res);
            const int which = at.role == LormRole::kMass ? 0 : 1;
            if (x.data[which] && x.norm) {
               d += shapeTerm(at.res, projection(n, u.data(), columnsOf(*x.data[which]), _fRe.data(), _fIm.data()),
                              (*x.norm)[which]);
               continue;
            }
         }
         // Any other shape parameter: the central difference of its resonance's column.
         LormResonance up = r, down = r;
         const double x = fieldOf(up, at.role);
         const double h = kRelativeStep * std::max(1.0, std::abs(x));
         fieldOf(up, at.role) = x + h;
         fieldOf(down, at.role) = x - h;
         const auto dataUp = data.columnOf(up), dataDown = data.columnOf(down);
         if (dataUp == dataDown)
            continue; // the parameter does not enter this resonance's amplitude
         const auto normUp = norm.columnOf(up), normDown = norm.columnOf(down);
         d += differenceTerm(at.res, columnsOf(*dataUp, dataDown.get()), columnsOf(*normUp, normDown.get()), 2 * h);
      }
      out[index] = d;
   }
}

// =====================================================================================
// Background

LormPWANll::DataMixture LormPWANll::dataMixture() const
{
   const LormPWAPdf &p = pdf();
   if (!p.hasBackground())
      return {false, {1, 0}, nullptr};
   return {true, p.mixture(), dataBackground().data()};
}

const std::vector<double> &LormPWANll::dataBackground() const
{
   if (!_background)
      _background = std::make_unique<LormBackgroundColumn>(*_events);
   return pdf().backgroundAt(*_background);
}

LormPWANll::BackgroundDerivatives LormPWANll::backgroundDerivatives(const std::vector<double> &u, double iA) const
{
   const LormPWAPdf &p = pdf();
   const LormBackground &bg = *p._background;
   const LormPWAPdf::Mixture m = p.mixture();
   const LormBackgroundColumn &norm = p.normBackgroundColumn();
   const double iB = norm.weightedMean();
   const std::vector<double> &B = dataBackground();
   const std::vector<double> &w = weights();
   const size_t n = _events->size();
   BackgroundDerivatives d;
   // w_e / P_e, from u_e = w_e a / P_e where a > 0; afresh where the signal has no weight.
   std::vector<double> wOverP(n, 0.0);
   for (size_t e = 0; e < n; e++)
      if (w[e] != 0)
         wOverP[e] = m.signal > 0 ? u[e] / m.signal : w[e] / (m.background * B[e]);
   for (size_t e = 0; e < n; e++)
      d.purity -= wOverP[e] * (valueOf(_fRe[e], _fIm[e]) / iA - B[e] / iB);

   // x^i y^j of each coefficient at every data event (once per dataset) and its mean over
   // the phase-space sample.
   const int nCoef = bg.numCoefficients();
   if (nCoef == 0 || m.background == 0)
      return d.coefficients.assign(nCoef, 0.0), d;
   std::vector<double> unit(nCoef, 0.0);
   auto basisAt = [&](int k, double x, double y) {
      unit[k] = 1;
      const double b = bg.rawDensity(x, y, unit.data());
      unit[k] = 0;
      return b;
   };
   if (_basis.empty()) {
      _basis.assign(nCoef, std::vector<double>(n));
      for (int k = 0; k < nCoef; k++)
         for (size_t e = 0; e < n; e++)
            _basis[k][e] = basisAt(k, _background->m2KsPi(e), _background->m2PiEta(e));
   }
   const double *wMC = p.normEngine().sample()->weights();
   d.coefficients.assign(nCoef, 0.0);
   for (int k = 0; k < nCoef; k++) {
      double moment = 0;
      for (size_t e = 0; e < norm.size(); e++)
         moment += wMC[e] * basisAt(k, norm.m2KsPi(e), norm.m2PiEta(e));
      moment /= norm.size();
      double sum = 0;
      for (size_t e = 0; e < n; e++)
         sum += wOverP[e] * (_basis[k][e] - B[e] * moment / iB);
      d.coefficients[k] = -m.background * sum;
   }
   return d;
}
