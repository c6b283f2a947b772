#include "LormPWAEngine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>

#include "ROOT/TSeq.hxx"
#include "ROOT/TThreadExecutor.hxx"
#include "RooAbsReal.h"
#include "RooArgList.h"
#include "TROOT.h"

#include "LormAngular.h"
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
      const double m1 = std::sqrt(sb0);
      double Daug1[2], Daug2[2];
      if (m1 > kPionThreshold) {
         Daug1[0] = sb0, Daug1[1] = mk0 * mk0;
         Daug2[0] = sc0, Daug2[1] = mass_Kaon * mass_Kaon;
      } else if (m1 < kPionThreshold) {
         Daug1[0] = sb0, Daug1[1] = mass_Kaon * mass_Kaon;
         Daug2[0] = sc0, Daug2[1] = mass_Kaon * mass_Kaon;
      } else {
         return TComplex(0, 0);
      }
      return prop.propagatorFlatte(mass, width, sa0, Daug1, Daug2);
   }
   return TComplex(0, 0);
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
   if (nChunks > 1 && ROOT::IsImplicitMTEnabled()) {
      ROOT::TThreadExecutor pool;
      pool.Foreach([&f](unsigned c) { f(c); }, ROOT::TSeq<unsigned>(static_cast<unsigned>(nChunks)));
   } else {
      for (size_t c = 0; c < nChunks; c++)
         f(c);
   }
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
template class LormPWASample::Store<LormPWASample::AmpColumn>;

// ---------------------------------------------------------------------------------------
// The engine.

namespace {
enum ColumnKind : std::uint64_t { kInvariantKey = 1, kAngularKey, kBarrier0Key, kBarrier1Key, kAmplitudeKey };

bool hasSpinColumns(int ang)
{
   return ang == 1 || ang == 2;
}

// Whether the lineshape of a resonance is computed per event (and so needs the invariants).
bool hasLineshape(const LormResonance &res)
{
   switch (res.form) {
   case LormResonance::kType: return res.g == 1 || res.g == 3;
   case LormResonance::kK1430: return res.g == 1 || res.g == 2;
   case LormResonance::kNamed: return res.shape != LormAmplitude::kUnknownShape;
   default: return false;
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
      col->sa0.resize(n), col->sb0.resize(n), col->sc0.resize(n);
      const auto who = particlesOf(pair);
      forEachChunk(chunksOf(n), [&](size_t c) {
         const size_t end = std::min(n, (c + 1) * kChunk);
         for (size_t e = c * kChunk; e < end; e++) {
            const auto v =
               LormAmplitude::vertices(*_amp, s.particle(who[0], e), s.particle(who[1], e), s.particle(who[2], e));
            col->sa0[e] = v.sa[0], col->sb0[e] = v.sb[0], col->sc0[e] = v.sc[0];
         }
      });
      return std::shared_ptr<const LormPWASample::InvariantColumns>(std::move(col));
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
      col->re.reset(new double[n]);
      col->im.reset(new double[n]);
      if (res.form == LormResonance::kNone) {
         std::fill_n(col->re.get(), n, 0.0);
         std::fill_n(col->im.get(), n, 0.0);
         col->hasZero = n > 0;
         return AmpPtr(std::move(col));
      }
      std::shared_ptr<const LormPWASample::InvariantColumns> inv;
      if (hasLineshape(res))
         inv = invariantColumns(res.pair);
      std::shared_ptr<const LormPWASample::RealColumn> temp, B0, B1;
      if (hasSpinColumns(res.ang)) {
         temp = factorColumn(kAngularKey, res.pair, res.ang, 0);
         B0 = factorColumn(kBarrier0Key, res.pair, res.ang, res.r[0]);
         B1 = factorColumn(kBarrier1Key, res.pair, res.ang, res.r[1]);
      }
      col->inputs = {inv, temp, B0, B1};
      const double constTemp = res.ang == 0 ? 1 : 0;
      const size_t nChunks = chunksOf(n);
      std::vector<double> norm(nChunks, 0.0), absNorm(nChunks, 0.0);
      std::vector<char> nonFinite(nChunks, 0), hasZero(nChunks, 0);
      forEachChunk(nChunks, [&](size_t c) {
         const size_t end = std::min(n, (c + 1) * kChunk);
         double sumN = 0, sumA = 0;
         bool bad = false, zero = false;
         for (size_t e = c * kChunk; e < end; e++) {
            TComplex pro; // 0
            switch (res.form) {
            case LormResonance::kType:
               pro = inv ? LormAmplitude::typeLineshape(*_prop, res.g, res.ang, res.r, res.mass, res.width,
                                                        inv->sa0[e], inv->sb0[e], inv->sc0[e])
                         : LormAmplitude::typeLineshape(*_prop, res.g, res.ang, res.r, res.mass, res.width, 0, 0, 0);
               break;
            case LormResonance::kK1430:
               if (inv)
                  pro = LormAmplitude::k1430Lineshape(*_prop, res.g, res.ang, res.r, res.mass, res.width, res.a,
                                                      res.r0, inv->sa0[e], inv->sb0[e], inv->sc0[e]);
               break;
            case LormResonance::kNamed:
               if (inv)
                  pro = LormAmplitude::namedLineshape(*_prop, res.shape, res.mass, res.G1, res.G2, inv->sa0[e]);
               break;
            default: break;
            }
            // LormAmplitude::amplitude, spelt out on the components.
            const double t = temp ? temp->v[e] : constTemp, b0 = temp ? B0->v[e] : 1, b1 = temp ? B1->v[e] : 1;
            const double aRe = pro.Re() * t * b0 * b1, aIm = pro.Im() * t * b0 * b1;
            col->re[e] = aRe;
            col->im[e] = aIm;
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
         _cols[i] = amplitudeColumn(res[i]);
         _keys[i] = key;
      }
   }
}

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
      for (size_t k = 0; k < nStale; k++) {
         const double *ar = _cols[stale[k].i]->re.get(), *ai = _cols[stale[k].i]->im.get();
         const double *br = _cols[stale[k].j]->re.get(), *bi = _cols[stale[k].j]->im.get();
         // Four interleaved partial sums (fixed lanes, so the grouping never changes).
         double sr[4] = {0, 0, 0, 0}, si[4] = {0, 0, 0, 0};
         size_t e = begin;
         for (; e + 4 <= end; e += 4)
            for (size_t l = 0; l < 4; l++) {
               sr[l] += w[e + l] * (ar[e + l] * br[e + l] + ai[e + l] * bi[e + l]);
               si[l] += w[e + l] * (ai[e + l] * br[e + l] - ar[e + l] * bi[e + l]);
            }
         for (; e < end; e++) {
            sr[0] += w[e] * (ar[e] * br[e] + ai[e] * bi[e]);
            si[0] += w[e] * (ai[e] * br[e] - ar[e] * bi[e]);
         }
         partRe[c * nStale + k] = (sr[0] + sr[1]) + (sr[2] + sr[3]);
         partIm[c * nStale + k] = (si[0] + si[1]) + (si[2] + si[3]);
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
