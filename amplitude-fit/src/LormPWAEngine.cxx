#include "LormPWAEngine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>

#include "RooAbsReal.h"
#include "RooArgList.h"
#include "TROOT.h"

#include "LormAngular.h"
#include "LormParallel.h"
#include "LormPropogator.h"

// ---------------------------------------------------------------------------------------
// The amplitude of one resonance, piece by piece.

namespace LormAmplitude {

namespace {
// The kernels take non-const pointers but only read through them.
double *in(const double *p)
{
   return const_cast<double *>(p);
}

// Second-channel daughter masses of the Flatte propagator type.
const double mk0 = 0.497614;
const double mass_Kaon = 0.49368;
// Between the neutral and the charged pion mass: tells the two pion charge states apart.
const double kPionThreshold = 0.136;
} // namespace

Vertices vertices(const LormAngular &amp, const double *P1, const double *P2, const double *P3)
{
   Vertices v;
   for (int i = 0; i < 4; i++) {
      v.pR[i] = P1[i] + P2[i];
      v.pD[i] = v.pR[i] + P3[i];
   }
   const double sR = amp.dot(v.pR, v.pR);
   v.sa[0] = sR;
   v.sa[1] = amp.dot(v.pD, v.pD);
   v.sb[0] = amp.dot(in(P1), in(P1));
   v.sb[1] = sR;
   v.sc[0] = amp.dot(in(P2), in(P2));
   v.sc[1] = amp.dot(in(P3), in(P3));
   return v;
}

double angularFactor(const LormAngular &amp, const double G[4][4], const double *P1, const double *P2,
                     const double *P3, const Vertices &v, int Ang)
{
   if (Ang == 0)
      return 1;
   if (Ang == 1) {
      double t1[4], T1[4];
      amp.calt1(in(P1), in(P2), t1);
      amp.calt1(in(v.pR), in(P3), T1);
      double temp = 0;
      for (int mu = 0; mu < 4; mu++)
         temp += t1[mu] * T1[mu] * G[mu][mu];
      return temp;
   }
   if (Ang == 2) {
      double t2[4][4], T2[4][4];
      amp.calt2(in(P1), in(P2), t2);
      amp.calt2(in(v.pR), in(P3), T2);
      double temp = 0;
      for (int mu = 0; mu < 4; mu++)
         for (int nu = 0; nu < 4; nu++)
            temp += t2[mu][nu] * T2[nu][mu] * G[mu][mu] * G[nu][nu];
      return temp;
   }
   return 0;
}

double barrierFactor(const LormAngular &amp, const Vertices &v, int k, int Ang, double r)
{
   if (Ang == 1)
      return amp.barrier(1.0, v.sa[k], v.sb[k], v.sc[k], r);
   if (Ang == 2)
      return amp.barrier(2.0, v.sa[k], v.sb[k], v.sc[k], r);
   return 1;
}

SpinFactors spinFactors(const LormAngular &amp, const double G[4][4], const double *P1, const double *P2,
                        const double *P3, const Vertices &v, int Ang, const double *r)
{
   return {angularFactor(amp, G, P1, P2, P3, v, Ang),
           {barrierFactor(amp, v, 0, Ang, r[0]), barrierFactor(amp, v, 1, Ang, r[1])}};
}

TComplex typeLineshape(const LormPropogator &prop, int g, int Ang, const double *r, double mass, double width,
                       double sa0, double sb0, double sc0)
{
   if (g == 0)
      return TComplex(1, 0);
   if (g == 1)
      return prop.propagatorRBW(mass, width, sa0, sb0, sc0, r[0], Ang);
   if (g == 3) {
      double Daug1[2], Daug2[2];
      if (!flatteChannels(sb0, sc0, Daug1, Daug2))
         return TComplex(0, 0);
      return prop.propagatorFlatte(mass, width, sa0, Daug1, Daug2);
   }
   return TComplex(0, 0);
}

bool flatteChannels(double sb0, double sc0, double Daug1[2], double Daug2[2])
{
   const double m1 = std::sqrt(sb0);
   if (m1 > kPionThreshold) {
      Daug1[0] = sb0, Daug1[1] = mk0 * mk0;
      Daug2[0] = sc0, Daug2[1] = mass_Kaon * mass_Kaon;
   } else if (m1 < kPionThreshold) {
      Daug1[0] = sb0, Daug1[1] = mass_Kaon * mass_Kaon;
      Daug2[0] = sc0, Daug2[1] = mass_Kaon * mass_Kaon;
   } else {
      return false; // exactly at the threshold, or not a number
   }
   return true;
}

TComplex k1430Lineshape(const LormPropogator &prop, int g, int Ang, const double *r, double mass, double width,
                        double a, double r0, double sa0, double sb0, double sc0)
{
   if (g == 1)
      return prop.propagatorRBW(mass, width, sa0, sb0, sc0, r[0], Ang);
   if (g == 2)
      return prop.propagatorK1430(mass, width, a, r0, sa0, sb0, sc0, r[0]);
   return TComplex(0, 0);
}

int namedShapeCode(const TString &lineShape)
{
   if (lineShape == "a980_0")
      return kA980_0;
   if (lineShape == "a980_p")
      return kA980_p;
   if (lineShape == "K1430_0")
      return kK1430_0;
   if (lineShape == "K1430_p")
      return kK1430_p;
   return kUnknownShape;
}

TComplex flatteType3Sigma(const LormPropogator &prop, double sa0, const double Daug1[2], const double Daug2[2])
{
   // The couplings LormPropogator::propagatorFlatte builds in.
   const double g[2] = {0.341, 0.30417200000000005};
   const TComplex rho1 = prop.Flatte_rhoab(sa0, Daug1[0], Daug2[0]);
   const TComplex rho2 = prop.Flatte_rhoab(sa0, Daug1[1], Daug2[1]);
   return g[0] * rho1 + g[1] * rho2;
}

void namedChannels(const LormPropogator &prop, int shape, double sa0, TComplex &rho1, TComplex &rho2)
{
   // Daughter masses (GeV) of the two channels of each named wrapper, in the order of the
   // shape codes: (a0, b0) and (a1, b1).
   static const double channels[4][4] = {
      {0.493766, 0.493766, 0.134977, 0.547862},   // a980_0: K+ K+, pi0 eta
      {0.493766, 0.497611, 0.13957061, 0.547862}, // a980_p: K+ K0, pi+ eta
      {0.493766, 0.13957061, 0.497611, 0.95778},  // K1430_0: K+ pi+, K0 eta'
      {0.493766, 0.134977, 0.493766, 0.95778},    // K1430_p: K+ pi0, K+ eta'
   };
   const double *c = channels[shape];
   rho1 = prop.Flatte_rhoab(sa0, c[0] * c[0], c[1] * c[1]);
   rho2 = prop.Flatte_rhoab(sa0, c[2] * c[2], c[3] * c[3]);
}

TComplex namedLineshape(const LormPropogator &prop, int shape, double mass, double G1, double G2, double sa0)
{
   Double_t GG[2] = {G1, G2};
   switch (shape) {
   case kA980_0: return prop.Flattea980_0(mass, GG, sa0);
   case kA980_p: return prop.Flattea980_p(mass, GG, sa0);
   case kK1430_0: return prop.FlatteK1430_0(mass, GG, sa0);
   case kK1430_p: return prop.FlatteK1430_p(mass, GG, sa0);
   default: return TComplex(0, 0);
   }
}

double finalValue(double value, const TComplex &pdf)
{
   if (value < 0)
      std::cout << "Warn: The PDF value is less than zero!!!" << value << " " << pdf << std::endl;
   return flooredValue(value);
}

} // namespace LormAmplitude

// ---------------------------------------------------------------------------------------
// Reading the registry.

namespace {
// The entries of one list in order, as an iterator over it delivers them: null once the
// list has run dry.
class ListCursor {
public:
   explicit ListCursor(const RooArgList *list) : _list(list) {}
   const RooAbsArg *next()
   {
      if (!_list || _pos >= static_cast<size_t>(_list->size()))
         return nullptr;
      return _list->at(_pos++);
   }

private:
   const RooArgList *_list;
   size_t _pos = 0;
};
} // namespace

std::vector<LormResonance> describeRegistry(const LormRegistry &reg,
                                            const std::function<double(const RooAbsArg &)> &valueOf)
{
   ListCursor spin(reg.spin), mass1(reg.mass1), width1(reg.width1), a(reg.a), r0(reg.r0), rho(reg.rho),
      phi(reg.phi), mode(reg.mode), r1(reg.r1), r2(reg.r2), g1(reg.g1), G1(reg.G1), G2(reg.G2);
   std::vector<LormResonance> out(reg.nAmps > 0 ? reg.nAmps : 0);
   for (size_t index = 0; index < out.size(); index++) {
      LormResonance &res = out[index];
      // A resonance whose entries ran out (a registry that breaks the alignment rule) has no
      // amplitude; when one of the common entries is missing it takes nothing further.
      const RooAbsArg *vMass = mass1.next(), *vSpin = spin.next(), *vRho = rho.next(), *vPhi = phi.next(),
                      *vMode = mode.next(), *vR1 = r1.next(), *vR2 = r2.next(), *vG = g1.next();
      if (!(vMass && vSpin && vRho && vPhi && vMode && vR1 && vR2 && vG))
         continue;
      res.mass = valueOf(*vMass);
      res.ang = static_cast<Int_t>(valueOf(*vSpin));
      res.rho = valueOf(*vRho);
      res.phi = valueOf(*vPhi);
      res.pair = static_cast<Int_t>(valueOf(*vMode));
      res.r[0] = valueOf(*vR1);
      res.r[1] = valueOf(*vR2);
      res.g = static_cast<Int_t>(valueOf(*vG));
      bool complete = true;
      LormResonance::Form form;
      if (reg.lineShape[index] == "NULL") {
         const RooAbsArg *vWidth = width1.next();
         complete = vWidth != nullptr;
         res.width = vWidth ? valueOf(*vWidth) : 0;
         form = LormResonance::kType;
         if (res.pair == 13 && res.g == 2) {
            const RooAbsArg *vA = a.next(), *vR0 = r0.next();
            complete = complete && vA && vR0;
            res.a = vA ? valueOf(*vA) : 0;
            res.r0 = vR0 ? valueOf(*vR0) : 0;
            form = LormResonance::kK1430;
         }
      } else {
         const RooAbsArg *vG1 = G1.next(), *vG2 = G2.next();
         complete = vG1 && vG2;
         res.G1 = vG1 ? valueOf(*vG1) : 0;
         res.G2 = vG2 ? valueOf(*vG2) : 0;
         res.shape = LormAmplitude::namedShapeCode(reg.lineShape[index]);
         form = LormResonance::kNamed;
      }
      const bool knownPair = res.pair == 12 || res.pair == 13 || res.pair == 23;
      res.form = complete && knownPair ? form : LormResonance::kNone;
   }
   return out;
}

std::vector<LormResonance> describeRegistry(const LormRegistry &reg)
{
   return describeRegistry(reg, [](const RooAbsArg &arg) { return static_cast<const RooAbsReal &>(arg).getVal(); });
}

// ---------------------------------------------------------------------------------------
// The sample.

namespace {
// The (P1, P2, P3) particle indices of a pair code: 12 -> K0 Pion eta, 13 -> K0 eta Pion,
// 23 -> Pion eta K0.
std::array<int, 3> particlesOf(int pair)
{
   if (pair == 13)
      return {0, 2, 1};
   if (pair == 23)
      return {1, 2, 0};
   return {0, 1, 2};
}

std::uint64_t bitsOf(double x)
{
   std::uint64_t b;
   std::memcpy(&b, &x, sizeof b);
   return b;
}

std::atomic<std::uint64_t> gColumnId{0};

size_t chunksOf(size_t n)
{
   return (n + LormPWAEngine::kChunk - 1) / LormPWAEngine::kChunk;
}

// Runs f(chunk) for every chunk, on ROOT's implicit-MT pool when the user enabled it.
template <class F>
void forEachChunk(size_t nChunks, F &&f)
{
   LormParallel::forEach(nChunks, std::forward<F>(f));
}
} // namespace

LormPWASample::LormPWASample(std::vector<double> p1, std::vector<double> p2, std::vector<double> p3,
                             std::vector<double> w)
   : _p{std::move(p1), std::move(p2), std::move(p3)}, _w(std::move(w))
{
   const size_t n = _w.size();
   for (int k = 0; k < 3; k++) {
      _p[k].resize(4 * n);
      _p[k].shrink_to_fit();
      _rows[k].resize(n);
      for (size_t e = 0; e < n; e++)
         _rows[k][e] = &_p[k][4 * e];
   }
   _w.shrink_to_fit();
   _pool = std::make_shared<BufferPool>(n);
   _weightsFinite = std::all_of(_w.begin(), _w.end(), [](double x) { return std::isfinite(x); });
}

std::shared_ptr<const LormPWASample>
LormPWASample::fromComponents(const double *const comp[12], const size_t len[12], size_t n)
{
   std::vector<double> p[3];
   for (int k = 0; k < 3; k++) {
      p[k].resize(4 * n);
      for (int c = 0; c < 4; c++) {
         const int i = 4 * k + c;
         for (size_t e = 0; e < n; e++)
            p[k][4 * e + c] = comp[i][len[i] == 1 ? 0 : e];
      }
   }
   return std::make_shared<const LormPWASample>(std::move(p[0]), std::move(p[1]), std::move(p[2]),
                                                std::vector<double>(n, 1.0));
}

bool LormPWASample::sameComponents(const double *const comp[12], const size_t len[12], size_t n) const
{
   if (n != size())
      return false;
   for (int k = 0; k < 3; k++)
      for (int c = 0; c < 4; c++) {
         const int i = 4 * k + c;
         for (size_t e = 0; e < n; e++)
            if (bitsOf(_p[k][4 * e + c]) != bitsOf(comp[i][len[i] == 1 ? 0 : e]))
               return false;
      }
   return true;
}

std::unique_ptr<double[]> LormPWASample::BufferPool::take()
{
   {
      std::lock_guard<std::mutex> lock(_m);
      if (!_spare.empty()) {
         auto buffer = std::move(_spare.back());
         _spare.pop_back();
         return buffer;
      }
   }
   return std::unique_ptr<double[]>(new double[_n]);
}

void LormPWASample::BufferPool::give(std::unique_ptr<double[]> buffer)
{
   if (!buffer)
      return;
   std::lock_guard<std::mutex> lock(_m);
   if (_spare.size() < kMaxSpare)
      _spare.push_back(std::move(buffer));
}

LormPWASample::AmpColumn::~AmpColumn()
{
   if (pool) {
      pool->give(std::move(re));
      pool->give(std::move(im));
   }
}

template <class Col>
std::shared_ptr<const Col>
LormPWASample::Store<Col>::get(const Key &key, const std::function<std::shared_ptr<const Col>()> &make) const
{
   {
      std::lock_guard<std::mutex> lock(_m);
      auto it = _map.find(key);
      if (it != _map.end())
         if (auto col = it->second.lock())
            return col;
   }
   // Computed without the lock: another object may compute the same column meanwhile, and
   // then the first one stored wins.
   auto made = make();
   std::lock_guard<std::mutex> lock(_m);
   for (auto it = _map.begin(); it != _map.end();)
      it = it->second.expired() ? _map.erase(it) : std::next(it);
   auto &slot = _map[key];
   if (auto col = slot.lock())
      return col;
   slot = made;
   return made;
}

template class LormPWASample::Store<LormPWASample::RealColumn>;
template class LormPWASample::Store<LormPWASample::InvariantColumns>;
template class LormPWASample::Store<LormPWASample::ChannelColumns>;
template class LormPWASample::Store<LormPWASample::AmpColumn>;

// ---------------------------------------------------------------------------------------
// The engine.

namespace {
enum ColumnKind : std::uint64_t {
   kInvariantKey = 1,
   kAngularKey,
   kBarrier0Key,
   kBarrier1Key,
   kAmplitudeKey,
   kChannelKey
};

bool hasSpinColumns(int ang)
{
   return ang == 1 || ang == 2;
}

// The lineshape a resonance's settings select, as typeLineshape, k1430Lineshape and
// namedLineshape select it.
enum class Shape { kZero, kOne, kBreitWigner, kLass, kFlatteType3, kNamedFlatte };

Shape shapeOf(const LormResonance &res)
{
   switch (res.form) {
   case LormResonance::kType:
      return res.g == 0 ? Shape::kOne
                        : res.g == 1 ? Shape::kBreitWigner : res.g == 3 ? Shape::kFlatteType3 : Shape::kZero;
   case LormResonance::kK1430:
      return res.g == 1 ? Shape::kBreitWigner : res.g == 2 ? Shape::kLass : Shape::kZero;
   case LormResonance::kNamed:
      return res.shape != LormAmplitude::kUnknownShape ? Shape::kNamedFlatte : Shape::kZero;
   default: return Shape::kZero;
   }
}

// Whether the lineshape of a resonance is computed per event (and so needs the invariants).
bool hasLineshape(const LormResonance &res)
{
   const Shape shape = shapeOf(res);
   return shape != Shape::kZero && shape != Shape::kOne;
}

bool hasChannels(const LormResonance &res)
{
   const Shape shape = shapeOf(res);
   return shape == Shape::kFlatteType3 || shape == Shape::kNamedFlatte;
}

// The lineshape of one resonance for the events [begin, end) into re[e], im[e]: the kernels'
// values (LormFastLineshapes.h), from the per-event columns of its pair.
void fillLineshape(const LormResonance &res, const LormPWASample::InvariantColumns *inv,
                   const LormPWASample::ChannelColumns *ch, size_t begin, size_t end, double *re, double *im)
{
   using LormFast::Cx;
   auto fill = [&](auto &&valueAt) {
      for (size_t e = begin; e < end; e++) {
         const Cx v = valueAt(e);
         re[e] = v.re, im[e] = v.im;
      }
   };
   switch (shapeOf(res)) {
   case Shape::kZero: fill([](size_t) { return Cx{0, 0}; }); break;
   case Shape::kOne: fill([](size_t) { return Cx{1, 0}; }); break;
   case Shape::kBreitWigner: {
      const LormFast::BreitWigner bw(res.mass, res.width, res.r[0], res.ang);
      const double *sa = inv->sa0.data(), *sb = inv->sb0.data(), *sc = inv->sc0.data(), *m = inv->mR.data(),
                   *qSq = inv->qSq.data();
      bw.fill(sa, sb, sc, m, qSq, begin, end, re, im);
      break;
   }
   case Shape::kLass: {
      const LormFast::Lass lass(res.mass, res.width, res.a, res.r0);
      const double *sa = inv->sa0.data(), *sb = inv->sb0.data(), *sc = inv->sc0.data(), *m = inv->mR.data(),
                   *qSq = inv->qSq.data();
      fill([&](size_t e) { return lass(sa[e], sb[e], sc[e], m[e], qSq[e]); });
      break;
   }
   case Shape::kFlatteType3: {
      const LormFast::FlatteDenominator flatte(res.mass);
      const double *sa = inv->sa0.data();
      const Cx *sigma = ch->rho1.data();
      const char *zero = ch->zero.data();
      fill([&](size_t e) { return zero[e] ? Cx{0, 0} : flatte(sa[e], sigma[e]); });
      break;
   }
   case Shape::kNamedFlatte: {
      const LormFast::FlatteDenominator flatte(res.mass);
      const double *sa = inv->sa0.data(), G1 = res.G1, G2 = res.G2;
      const Cx *rho1 = ch->rho1.data(), *rho2 = ch->rho2.data();
      fill([&](size_t e) { return flatte(sa[e], LormFast::channelSum(G1, rho1[e], G2, rho2[e])); });
      break;
   }
   }
}

// Everything the amplitude column of a resonance depends on, and nothing else, so that a
// change of any other parameter (its coupling, or an unused width) keeps the column.
LormPWASample::Key amplitudeKey(const LormResonance &res)
{
   LormPWASample::Key key{};
   key[0] = kAmplitudeKey;
   key[1] = res.form;
   if (res.form == LormResonance::kNone)
      return key;
   key[2] = static_cast<std::uint64_t>(res.pair);
   key[3] = static_cast<std::uint64_t>(static_cast<std::int64_t>(res.ang));
   if (hasSpinColumns(res.ang)) {
      key[12] = bitsOf(res.r[0]);
      key[13] = bitsOf(res.r[1]);
   }
   switch (res.form) {
   case LormResonance::kType:
   case LormResonance::kK1430:
      key[4] = static_cast<std::uint64_t>(static_cast<std::int64_t>(res.g));
      if (hasLineshape(res)) {
         key[6] = bitsOf(res.mass);
         key[7] = bitsOf(res.width);
         key[12] = bitsOf(res.r[0]); // the relativistic Breit-Wigner (and K1430) take r[0]
      }
      if (res.form == LormResonance::kK1430 && res.g == 2) {
         key[8] = bitsOf(res.a);
         key[9] = bitsOf(res.r0);
      }
      break;
   case LormResonance::kNamed:
      key[5] = static_cast<std::uint64_t>(static_cast<std::int64_t>(res.shape));
      if (hasLineshape(res)) {
         key[6] = bitsOf(res.mass);
         key[10] = bitsOf(res.G1);
         key[11] = bitsOf(res.G2);
      }
      break;
   default: break;
   }
   return key;
}

// Sum over the chunk partials in chunk order.
double orderedSum(const std::vector<double> &partials)
{
   double s = 0;
   for (double x : partials)
      s += x;
   return s;
}

// Events whose amplitude sum is exactly 0 get the value 1e-20.
constexpr double kFloor = 1e-20;
// Below this ratio of the bilinear form to its bound by magnitudes, rounding could show at
// the 1e-12 level, so the sum is taken event by event instead.
constexpr double kConditionLimit = 1e-3;
} // namespace

LormPWAEngine::LormPWAEngine(std::shared_ptr<const LormPWASample> sample, const LormAngular &amp,
                             const LormPropogator &prop, const double (*G)[4])
   : _sample(std::move(sample)), _amp(&amp), _prop(&prop), _G(G)
{
}

std::shared_ptr<const LormPWASample::InvariantColumns> LormPWAEngine::invariantColumns(int pair)
{
   LormPWASample::Key key{};
   key[0] = kInvariantKey;
   key[2] = static_cast<std::uint64_t>(pair);
   return _sample->invariants.get(key, [&] {
      const LormPWASample &s = *_sample;
      const size_t n = s.size();
      auto col = std::make_shared<LormPWASample::InvariantColumns>();
      col->sa0.resize(n), col->sb0.resize(n), col->sc0.resize(n), col->mR.resize(n), col->qSq.resize(n);
      const auto who = particlesOf(pair);
      forEachChunk(chunksOf(n), [&](size_t c) {
         const size_t end = std::min(n, (c + 1) * kChunk);
         for (size_t e = c * kChunk; e < end; e++) {
            const auto v =
               LormAmplitude::vertices(*_amp, s.particle(who[0], e), s.particle(who[1], e), s.particle(who[2], e));
            col->sa0[e] = v.sa[0], col->sb0[e] = v.sb[0], col->sc0[e] = v.sc[0];
            col->mR[e] = std::sqrt(v.sa[0]);
            col->qSq[e] = _amp->Qabcs(v.sa[0], v.sb[0], v.sc[0]);
         }
      });
      return std::shared_ptr<const LormPWASample::InvariantColumns>(std::move(col));
   });
}

std::shared_ptr<const LormPWASample::ChannelColumns> LormPWAEngine::channelColumns(const LormResonance &res)
{
   const bool type3 = shapeOf(res) == Shape::kFlatteType3;
   LormPWASample::Key key{};
   key[0] = kChannelKey;
   key[1] = type3 ? 0 : 1;
   key[2] = static_cast<std::uint64_t>(res.pair);
   key[5] = type3 ? 0 : static_cast<std::uint64_t>(res.shape);
   auto inv = invariantColumns(res.pair);
   return _sample->channels.get(key, [&] {
      const size_t n = _sample->size();
      auto col = std::make_shared<LormPWASample::ChannelColumns>();
      col->rho1.resize(n);
      if (type3)
         col->zero.resize(n);
      else
         col->rho2.resize(n);
      forEachChunk(chunksOf(n), [&](size_t c) {
         const size_t end = std::min(n, (c + 1) * kChunk);
         for (size_t e = c * kChunk; e < end; e++) {
            if (type3) {
               double Daug1[2], Daug2[2];
               const bool open = LormAmplitude::flatteChannels(inv->sb0[e], inv->sc0[e], Daug1, Daug2);
               const TComplex sigma = open ? LormAmplitude::flatteType3Sigma(*_prop, inv->sa0[e], Daug1, Daug2)
                                           : TComplex(0, 0);
               col->rho1[e] = {sigma.Re(), sigma.Im()};
               col->zero[e] = !open;
            } else {
               TComplex rho1, rho2;
               LormAmplitude::namedChannels(*_prop, res.shape, inv->sa0[e], rho1, rho2);
               col->rho1[e] = {rho1.Re(), rho1.Im()};
               col->rho2[e] = {rho2.Re(), rho2.Im()};
            }
         }
      });
      return std::shared_ptr<const LormPWASample::ChannelColumns>(std::move(col));
   });
}

std::shared_ptr<const LormPWASample::RealColumn> LormPWAEngine::factorColumn(int kind, int pair, int ang, double r)
{
   LormPWASample::Key key{};
   key[0] = kind;
   key[2] = static_cast<std::uint64_t>(pair);
   key[3] = static_cast<std::uint64_t>(ang);
   if (kind != kAngularKey)
      key[12] = bitsOf(r);
   return _sample->factors.get(key, [&] {
      _stats.factorColumns++;
      const LormPWASample &s = *_sample;
      const size_t n = s.size();
      auto col = std::make_shared<LormPWASample::RealColumn>();
      col->v.resize(n);
      const auto who = particlesOf(pair);
      forEachChunk(chunksOf(n), [&](size_t c) {
         const size_t end = std::min(n, (c + 1) * kChunk);
         for (size_t e = c * kChunk; e < end; e++) {
            const double *P1 = s.particle(who[0], e), *P2 = s.particle(who[1], e), *P3 = s.particle(who[2], e);
            const auto v = LormAmplitude::vertices(*_amp, P1, P2, P3);
            col->v[e] = kind == kAngularKey ? LormAmplitude::angularFactor(*_amp, _G, P1, P2, P3, v, ang)
                                            : LormAmplitude::barrierFactor(*_amp, v, kind == kBarrier0Key ? 0 : 1,
                                                                           ang, r);
         }
      });
      return std::shared_ptr<const LormPWASample::RealColumn>(std::move(col));
   });
}

LormPWAEngine::AmpPtr LormPWAEngine::amplitudeColumn(const LormResonance &res)
{
   return _sample->amplitudes.get(amplitudeKey(res), [&] {
      _stats.amplitudeColumns++;
      const LormPWASample &s = *_sample;
      const size_t n = s.size();
      auto col = std::make_shared<LormPWASample::AmpColumn>();
      col->id = ++gColumnId;
      col->pool = s.bufferPool();
      col->re = col->pool->take();
      col->im = col->pool->take();
      if (res.form == LormResonance::kNone) {
         std::fill_n(col->re.get(), n, 0.0);
         std::fill_n(col->im.get(), n, 0.0);
         col->hasZero = n > 0;
         return AmpPtr(std::move(col));
      }
      std::shared_ptr<const LormPWASample::InvariantColumns> inv;
      if (hasLineshape(res))
         inv = invariantColumns(res.pair);
      std::shared_ptr<const LormPWASample::ChannelColumns> ch;
      if (hasChannels(res))
         ch = channelColumns(res);
      std::shared_ptr<const LormPWASample::RealColumn> temp, B0, B1;
      if (hasSpinColumns(res.ang)) {
         temp = factorColumn(kAngularKey, res.pair, res.ang, 0);
         B0 = factorColumn(kBarrier0Key, res.pair, res.ang, res.r[0]);
         B1 = factorColumn(kBarrier1Key, res.pair, res.ang, res.r[1]);
      }
      col->inputs = {inv, ch, temp, B0, B1};
      const double constTemp = res.ang == 0 ? 1 : 0;
      const size_t nChunks = chunksOf(n);
      std::vector<double> norm(nChunks, 0.0), absNorm(nChunks, 0.0);
      std::vector<char> nonFinite(nChunks, 0), hasZero(nChunks, 0);
      double *re = col->re.get(), *im = col->im.get();
      forEachChunk(nChunks, [&](size_t c) {
         const size_t begin = c * kChunk, end = std::min(n, (c + 1) * kChunk);
         // The lineshape first, then the spin factors over it.
         fillLineshape(res, inv.get(), ch.get(), begin, end, re, im);
         double sumN = 0, sumA = 0;
         bool bad = false, zero = false;
         for (size_t e = begin; e < end; e++) {
            // LormAmplitude::amplitude, spelt out on the components.
            const double t = temp ? temp->v[e] : constTemp, b0 = temp ? B0->v[e] : 1, b1 = temp ? B1->v[e] : 1;
            const double aRe = re[e] * t * b0 * b1, aIm = im[e] * t * b0 * b1;
            re[e] = aRe;
            im[e] = aIm;
            const double a2 = aRe * aRe + aIm * aIm;
            sumN += s.weight(e) * a2;
            sumA += std::abs(s.weight(e)) * a2;
            bad |= !std::isfinite(aRe) || !std::isfinite(aIm);
            zero |= aRe == 0 && aIm == 0;
         }
         norm[c] = sumN, absNorm[c] = sumA, nonFinite[c] = bad, hasZero[c] = zero;
      });
      col->norm = orderedSum(norm);
      col->absNorm = orderedSum(absNorm);
      col->nonFinite = std::any_of(nonFinite.begin(), nonFinite.end(), [](char x) { return x != 0; });
      col->hasZero = std::any_of(hasZero.begin(), hasZero.end(), [](char x) { return x != 0; });
      return AmpPtr(std::move(col));
   });
}

void LormPWAEngine::syncColumns(const std::vector<LormResonance> &res)
{
   const size_t n = res.size();
   if (n != _cols.size()) {
      _keys.assign(n, LormPWASample::Key{});
      _cols.assign(n, nullptr);
      _nPairs = n * (n - (n > 0 ? 1 : 0)) / 2;
      _pairRe.assign(_nPairs, 0.0);
      _pairIm.assign(_nPairs, 0.0);
      _pairIdI.assign(_nPairs, 0);
      _pairIdJ.assign(_nPairs, 0);
   }
   for (size_t i = 0; i < n; i++) {
      const auto key = amplitudeKey(res[i]);
      if (!_cols[i] || key != _keys[i]) {
         // The old column goes first, so that the new one can take its buffers, but what it
         // was made from stays until the new one is made: it mostly needs the same.
         std::vector<std::shared_ptr<const void>> inputs;
         if (_cols[i])
            inputs = _cols[i]->inputs;
         _cols[i].reset();
         _cols[i] = amplitudeColumn(res[i]);
         _keys[i] = key;
      }
   }
}

namespace {
// Two doubles side by side (GCC/Clang vector extension: SSE2 on x86-64, plain pairs elsewhere).
typedef double Double2 __attribute__((vector_size(16)));

Double2 load2(const double *p)
{
   Double2 v;
   std::memcpy(&v, p, sizeof v);
   return v;
}

// sum over [begin, end) of w a conj(b), in four interleaved lanes (fixed, so the grouping
// never changes), two lanes to a vector.
void pairSum(const double *w, const double *ar, const double *ai, const double *br, const double *bi, size_t begin,
             size_t end, double &re, double &im)
{
   Double2 r01 = {0, 0}, r23 = {0, 0}, i01 = {0, 0}, i23 = {0, 0};
   size_t e = begin;
   for (; e + 4 <= end; e += 4) {
      const Double2 w0 = load2(w + e), a0 = load2(ar + e), c0 = load2(ai + e), b0 = load2(br + e),
                    d0 = load2(bi + e);
      const Double2 w1 = load2(w + e + 2), a1 = load2(ar + e + 2), c1 = load2(ai + e + 2), b1 = load2(br + e + 2),
                    d1 = load2(bi + e + 2);
      r01 += w0 * (a0 * b0 + c0 * d0);
      i01 += w0 * (c0 * b0 - a0 * d0);
      r23 += w1 * (a1 * b1 + c1 * d1);
      i23 += w1 * (c1 * b1 - a1 * d1);
   }
   double r0 = r01[0], i0 = i01[0];
   for (; e < end; e++) {
      r0 += w[e] * (ar[e] * br[e] + ai[e] * bi[e]);
      i0 += w[e] * (ai[e] * br[e] - ar[e] * bi[e]);
   }
   re = (r0 + r01[1]) + (r23[0] + r23[1]);
   im = (i0 + i01[1]) + (i23[0] + i23[1]);
}
} // namespace

void LormPWAEngine::refreshPairs()
{
   const size_t n = _cols.size();
   struct Stale {
      size_t p, i, j;
   };
   std::vector<Stale> stale;
   for (size_t i = 0, p = 0; i < n; i++)
      for (size_t j = i + 1; j < n; j++, p++)
         if (_pairIdI[p] != _cols[i]->id || _pairIdJ[p] != _cols[j]->id)
            stale.push_back({p, i, j});
   if (stale.empty())
      return;
   const LormPWASample &s = *_sample;
   const size_t N = s.size(), nChunks = chunksOf(N), nStale = stale.size();
   std::vector<double> partRe(nChunks * nStale, 0.0), partIm(nChunks * nStale, 0.0);
   const double *w = s.weights();
   forEachChunk(nChunks, [&](size_t c) {
      const size_t begin = c * kChunk, end = std::min(N, (c + 1) * kChunk);
      double *pRe = &partRe[c * nStale], *pIm = &partIm[c * nStale];
      for (size_t k = 0; k < nStale; k++) {
         const auto &A = *_cols[stale[k].i], &B = *_cols[stale[k].j];
         pairSum(w, A.re.get(), A.im.get(), B.re.get(), B.im.get(), begin, end, pRe[k], pIm[k]);
      }
   });
   for (size_t k = 0; k < nStale; k++) {
      double sr = 0, si = 0;
      for (size_t c = 0; c < nChunks; c++)
         sr += partRe[c * nStale + k], si += partIm[c * nStale + k];
      const size_t p = stale[k].p;
      _pairRe[p] = sr;
      _pairIm[p] = si;
      _pairIdI[p] = _cols[stale[k].i]->id;
      _pairIdJ[p] = _cols[stale[k].j]->id;
   }
   _stats.pairSums += nStale;
}

double LormPWAEngine::eventSum(const std::vector<TComplex> &cof, double *out)
{
   _stats.eventPasses++;
   const LormPWASample &s = *_sample;
   const size_t N = s.size(), nChunks = chunksOf(N), n = _cols.size();
   std::vector<const double *> re(n), im(n);
   std::vector<double> cRe(n), cIm(n);
   for (size_t i = 0; i < n; i++) {
      re[i] = _cols[i]->re.get(), im[i] = _cols[i]->im.get();
      cRe[i] = cof[i].Re(), cIm[i] = cof[i].Im();
   }
   // The coherent sum of event e: sum over i upward of cof[i] x A_i, the products and sums
   // taken component by component exactly as TComplex takes them.
   auto sumAt = [&](size_t e, double &pRe, double &pIm) {
      pRe = 0, pIm = 0;
      for (size_t i = 0; i < n; i++) {
         const double aRe = re[i][e], aIm = im[i][e];
         pRe = pRe + (cRe[i] * aRe - cIm[i] * aIm);
         pIm = pIm + (cRe[i] * aIm + cIm[i] * aRe);
      }
   };
   std::vector<double> partial(nChunks, 0.0);
   std::vector<char> negative(nChunks, 0);
   const double *w = s.weights();
   forEachChunk(nChunks, [&](size_t c) {
      const size_t end = std::min(N, (c + 1) * kChunk);
      double sum = 0;
      bool neg = false;
      for (size_t e = c * kChunk; e < end; e++) {
         double pRe, pIm;
         sumAt(e, pRe, pIm);
         const double value = pRe * pRe - pIm * -pIm; // Re(pdf x conjugate(pdf))
         neg |= value < 0;
         const double v = LormAmplitude::flooredValue(value);
         if (out)
            out[e] = v;
         sum += v * w[e];
      }
      partial[c] = sum;
      negative[c] = neg;
   });
   // Reported in event order, from this thread.
   for (size_t c = 0; c < nChunks; c++) {
      if (!negative[c])
         continue;
      const size_t end = std::min(N, (c + 1) * kChunk);
      for (size_t e = c * kChunk; e < end; e++) {
         double pRe, pIm;
         sumAt(e, pRe, pIm);
         const TComplex pdf(pRe, pIm);
         LormAmplitude::finalValue(LormAmplitude::squaredModulus(pdf), pdf);
      }
   }
   return orderedSum(partial);
}

double LormPWAEngine::floorSum(const std::vector<TComplex> &cof)
{
   const size_t n = _cols.size();
   std::vector<size_t> active;
   for (size_t i = 0; i < n; i++)
      if (cof[i].Re() != 0 || cof[i].Im() != 0) {
         if (!_cols[i]->hasZero)
            return 0; // this amplitude alone keeps every sum away from 0
         active.push_back(i);
      }
   const LormPWASample &s = *_sample;
   const size_t N = s.size(), nChunks = chunksOf(N);
   std::vector<double> partial(nChunks, 0.0);
   forEachChunk(nChunks, [&](size_t c) {
      const size_t end = std::min(N, (c + 1) * kChunk);
      double sum = 0;
      for (size_t e = c * kChunk; e < end; e++) {
         bool zero = true;
         for (size_t i : active)
            zero = zero && _cols[i]->re[e] == 0 && _cols[i]->im[e] == 0;
         if (zero)
            sum += kFloor * s.weight(e);
      }
      partial[c] = sum;
   });
   return orderedSum(partial);
}

double LormPWAEngine::weightedSum(const std::vector<LormResonance> &res)
{
   syncColumns(res);
   const size_t n = res.size();
   std::vector<TComplex> cof(n);
   bool finite = _sample->weightsFinite();
   for (size_t i = 0; i < n; i++) {
      cof[i] = res[i].cof();
      finite = finite && std::isfinite(cof[i].Re()) && std::isfinite(cof[i].Im()) && !_cols[i]->nonFinite;
   }
   // Infinities and NaNs propagate through the event sums exactly as event by event.
   if (!finite)
      return eventSum(cof, nullptr);

   refreshPairs();
   double form = 0, bound = 0;
   for (size_t i = 0, p = 0; i < n; i++) {
      form += cof[i].Rho2() * _cols[i]->norm;
      bound += cof[i].Rho2() * _cols[i]->absNorm;
      for (size_t j = i + 1; j < n; j++, p++) {
         const TComplex cc = cof[i] * TComplex::Conjugate(cof[j]);
         form += 2 * (cc.Re() * _pairRe[p] - cc.Im() * _pairIm[p]);
         bound += 2 * cof[i].Rho() * cof[j].Rho() * std::sqrt(_cols[i]->absNorm * _cols[j]->absNorm);
      }
   }
   if (bound > 0 && !(form >= kConditionLimit * bound))
      return eventSum(cof, nullptr);
   return form + floorSum(cof);
}

void LormPWAEngine::values(const std::vector<LormResonance> &res, double *out)
{
   syncColumns(res);
   std::vector<TComplex> cof(res.size());
   for (size_t i = 0; i < res.size(); i++)
      cof[i] = res[i].cof();
   eventSum(cof, out);
}
