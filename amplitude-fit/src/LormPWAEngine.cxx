/*
 * Computes what a fit needs from a set of resonances on one sample: weighted sums of the squared
 * coherent amplitude, per-event values, pair sums and shape derivatives. Event columns are built
 * in layers, invariants first, then factors, then complex amplitudes, and are shared through
 * stores that hold them weakly, so a column lives as long as somebody uses it. The calls that take
 * a whole list of resonances first match the engine's current columns to it, and the later steps
 * read those columns. The total then comes from cached pair sums and the couplings, or from a pass
 * over the events where that form would be imprecise or not finite. Work is split into fixed
 * chunks whose partial sums are added in chunk order, so a result does not depend on which thread
 * finishes first.
 */
#include "LormPWAEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "LormAmplitude.h"
#include "LormAngular.h"
#include "LormLanes.h"
#include "LormParallel.h"

namespace LL = LormLineshapes;
using namespace LormLanes;

// ---------------------------------------------------------------------------------------
// Keys

LormLineshapeKey::LormLineshapeKey(const LormResonance &res) : kind(res.kind)
{
   // The mask names the inputs this lineshape reads, and the other fields keep their default. Two
   // resonances that differ in an unread parameter therefore get equal keys and share a column; a
   // lineshape that reads a field missing from its mask would be handed a stale one.
   const unsigned in = res.lineshape().keyInputs();
   for (int k = 0; k < kInputFieldCount; k++)
      if (in & kInputFields[k].flag)
         inputs[k] = LormKeyReal(kInputFields[k].value(res));
   if ((in & kInKMatrix) && res.kmatrix) {
      const LormKMatrix::Model &m = *res.kmatrix;
      auto add = [this](double x) { extra.push_back(LormKeyReal(x)); };
      // The two counts come before the lists of variable length, so keys of models with different
      // dimensions differ early in the sequence.
      add(res.term), add(m.nChannels()), add(m.nPoles()), add(m.s0);
      for (const LormKMatrix::Channel &ch : m.channels)
         add(ch.sa), add(ch.sb);
      // Each list is preceded by its length, since the numbers alone would be ambiguous. Pole
      // masses {1, 2} with coupling {3} give 2, 1, 2, 1, 3, while {1} with {2, 3} gives 1, 1, 2,
      // 2, 3; without lengths both would read 1, 2, 3.
      for (const std::vector<double> *v : {&m.poleMass, &m.coupling, &m.background}) {
         add(v->size());
         for (double x : *v)
            add(x);
      }
   }
   // The tabulated wave enters by value, knots, magnitudes and phases alike, so changing one
   // number of the table changes the key even though the basis object stays the same.
   if ((in & kInWave) && res.basis) {
      auto add = [this](double x) { extra.push_back(LormKeyReal(x)); };
      add(res.knot);
      for (const std::vector<double> *v : {&res.basis->knots(), &res.magnitude, &res.phase}) {
         add(v->size());
         for (double x : *v)
            add(x);
      }
   }
}

LormMetricId metricIdOf(const LormMetricKey &metric)
{
   // Shared by the whole process, so equal metrics get the same id in different engines and their
   // columns can be found across them. The map is not pruned, which keeps an id valid for the life
   // of the process.
   static std::mutex m;
   static std::map<LormMetricKey, LormMetricId> ids;
   std::lock_guard<std::mutex> lock(m);
   // The candidate id is the size before insertion plus one, so the first metric gets 1 and the
   // second 2. For a metric already present emplace inserts nothing and the old id is returned.
   return ids.emplace(metric, ids.size() + 1).first->second;
}

// With the form kNone the pair, spin and lineshape are replaced by neutral values, so all such
// resonances share one zero column per metric. The initialisers read none, which must therefore be
// declared before the other members.
LormAmplitudeKey::LormAmplitudeKey(const LormResonance &res, LormMetricId m)
   : none(res.form == LormForm::kNone), pair(none ? 0 : res.pair), ang(none ? 0 : res.ang),
     lineshape(none ? LormResonance() : res), metric(m)
{
   // The radii count only where barrier columns are used. Without them a change of radius leaves
   // the key, and so the column, as it was.
   if (!none && LormAmplitude::hasSpinColumns(res.ang))
      r1 = LormKeyReal(res.r[0]), r2 = LormKeyReal(res.r[1]);
}

// ---------------------------------------------------------------------------------------
// Stores and buffers

std::unique_ptr<double[]> LormBufferPool::take()
{
   {
      std::lock_guard<std::mutex> lock(_m);
      if (!_spare.empty()) {
         auto buffer = std::move(_spare.back());
         _spare.pop_back();
         return buffer;
      }
   }
   // Neither a new buffer nor a spare one is cleared, so whoever takes it must write all n entries
   // before reading any.
   return std::unique_ptr<double[]>(new double[_n]);
}

void LormBufferPool::give(std::unique_ptr<double[]> buffer)
{
   if (!buffer)
      return;
   std::lock_guard<std::mutex> lock(_m);
   // When the list is full the buffer is not stored, and its unique_ptr frees it on return. This
   // bounds the memory held by idle buffers.
   if (_spare.size() < kMaxSpare)
      _spare.push_back(std::move(buffer));
}

LormAmpColumn::~LormAmpColumn()
{
   // The buffers go back for the next column of the same sample size. The column holds the pool by
   // a shared pointer, so the pool still exists here even if the cache has gone.
   if (pool) {
      pool->give(std::move(re));
      pool->give(std::move(im));
   }
}

template <class Key, class Col>
template <class Make>
std::shared_ptr<const Col> LormColumnStore<Key, Col>::get(const Key &key, Make make) const
{
   {
      // The map holds weak pointers, so an entry can outlive its column. Such an entry fails to
      // lock and counts as a miss.
      std::lock_guard<std::mutex> lock(_m);
      auto it = _map.find(key);
      if (it != _map.end())
         if (auto col = it->second.lock())
            return col;
   }
   // Computed without the lock: another object may compute the same column meanwhile, and
   // then the first one stored wins.
   std::shared_ptr<const Col> made = make();
   std::lock_guard<std::mutex> lock(_m);
   // Dead entries are swept on a miss, when the map is about to grow, so hits do not pay for the
   // walk and the map stays near the number of live columns.
   for (auto it = _map.begin(); it != _map.end();)
      it = it->second.expired() ? _map.erase(it) : std::next(it);
   auto &slot = _map[key];
   // The loser of a race takes the stored column, so equal keys lead to one object and one column
   // id. Its own copy is released after the lock, because made was declared before it and is
   // destroyed later.
   if (auto col = slot.lock())
      return col;
   slot = made;
   return made;
}

template <class Key, class Col>
std::shared_ptr<const Col> LormColumnStore<Key, Col>::find(const Key &key) const
{
   // Unlike get, this does not compute on a miss: it returns null both for an unknown key and for
   // a column that has been released.
   std::lock_guard<std::mutex> lock(_m);
   auto it = _map.find(key);
   return it == _map.end() ? nullptr : it->second.lock();
}

// ---------------------------------------------------------------------------------------
// Work in chunks

namespace {
// Incremented before use, so the first column gets 1, and 0 is free to mean that no column has
// been recorded yet. Ids are not reused, unlike addresses, which makes them fit to name cached
// pair sums.
std::atomic<std::uint64_t> gColumnId{0};

size_t chunksOf(size_t n)
{
   return LormParallel::chunksOf(n, LormPWAEngine::kChunk);
}

// Sum over the chunk partials in chunk order.
double orderedSum(const std::vector<double> &partials)
{
   // Floating-point addition depends on the order, so adding the partials as threads finish could
   // change the last digits from run to run.
   double s = 0;
   for (double x : partials)
      s += x;
   return s;
}

// A real column of n events, entry e being value(e), filled chunk by chunk on the pool.
template <class Value>
std::shared_ptr<const LormRealColumn> realColumn(size_t n, Value value)
{
   auto col = std::make_shared<LormRealColumn>();
   col->v.resize(n);
   // The chunks cover disjoint ranges, so no lock is needed for the writes. In return value must
   // be callable from several threads at once.
   LormParallel::forEach(chunksOf(n), [&](size_t c) {
      const size_t end = std::min(n, (c + 1) * LormPWAEngine::kChunk);
      for (size_t e = c * LormPWAEngine::kChunk; e < end; e++)
         col->v[e] = value(e);
   });
   return col;
}

// Below this ratio of the bilinear form to its bound by magnitudes, rounding could show at
// the 1e-12 level, so the sum is taken event by event instead.
constexpr double kConditionLimit = 1e-3;

// The two factors of one pair sum, sum w a conj(b): a = (ar, ai), b = (br, bi).
struct PairFactors {
   const double *ar, *ai, *br, *bi;
};

LORM_LANES_QUIET_BEGIN
// The pair sums sum over [begin, end) of w a conj(b) of G pairs in one pass over the events,
// so that the columns of all G stream from memory together. Each sum in four interleaved
// lanes, events e = 0, 1, 2, 3 (mod 4) from begin, the odd tail onto lane 0, and the lanes
// added as (0 + 1) + (2 + 3): a fixed grouping, whatever G and the vector width.
template <int G>
LORM_LANES_INLINE void pairSumGroup(const double *w, const PairFactors *f, size_t begin, size_t end, double *re,
                                    double *im)
{
   Double4 r[G], i[G];
   for (int g = 0; g < G; g++)
      r[g] = Double4{0, 0, 0, 0}, i[g] = Double4{0, 0, 0, 0};
   size_t e = begin;
   for (; e + 4 <= end; e += 4) {
      const Double4 we = load<Double4>(w + e);
      for (int g = 0; g < G; g++)
         prefetchAhead(e, f[g].ar, f[g].ai, f[g].br, f[g].bi);
      for (int g = 0; g < G; g++) {
         const Double4 a = load<Double4>(f[g].ar + e), c = load<Double4>(f[g].ai + e),
                       b = load<Double4>(f[g].br + e), d = load<Double4>(f[g].bi + e);
         // These are the real and imaginary parts of w a conj(b). With w = 1, a = 1 + 2i and b = 3
         // + 4i they are 1 x 3 + 2 x 4 = 11 and 2 x 3 - 1 x 4 = 2.
         r[g] += we * (a * b + c * d);
         i[g] += we * (c * b - a * d);
      }
   }
   for (int g = 0; g < G; g++) {
      double r0 = r[g][0], i0 = i[g][0];
      const PairFactors &p = f[g];
      // At most three events remain. For the range 0 to 10 the vector loop stops at e = 8, and
      // events 8 and 9 are added to lane 0 here before the lanes are combined.
      for (size_t t = e; t < end; t++) {
         r0 += w[t] * (p.ar[t] * p.br[t] + p.ai[t] * p.bi[t]);
         i0 += w[t] * (p.ai[t] * p.br[t] - p.ar[t] * p.bi[t]);
      }
      re[g] = (r0 + r[g][1]) + (r[g][2] + r[g][3]);
      im[g] = (i0 + i[g][1]) + (i[g][2] + i[g][3]);
   }
}

// The n pair sums of f into re, im, up to four in one pass.
LORM_LANES_INLINE void pairSumsBody(const double *w, const PairFactors *f, size_t n, size_t begin, size_t end,
                                    double *re, double *im)
{
   // Seven pairs are taken as one pass of four and one of three. With n = 0 the loop does not run,
   // so re and im stay untouched and may point to empty storage.
   for (size_t k = 0; k < n; k += 4) {
      const size_t g = std::min<size_t>(4, n - k);
      if (g == 4)
         pairSumGroup<4>(w, f + k, begin, end, re + k, im + k);
      else if (g == 3)
         pairSumGroup<3>(w, f + k, begin, end, re + k, im + k);
      else if (g == 2)
         pairSumGroup<2>(w, f + k, begin, end, re + k, im + k);
      else
         pairSumGroup<1>(w, f + k, begin, end, re + k, im + k);
   }
}
LORM_WIDE(void, pairSumPass,
          (const double *w, const PairFactors *f, size_t n, size_t begin, size_t end, double *re, double *im),
          (w, f, n, begin, end, re, im), pairSumsBody)
LORM_LANES_QUIET_END

// The spin-factor columns of a resonance (null without: then the angular factor is t and
// the barriers 1).
struct SpinFactors {
   const double *temp, *b0, *b1;
   double t;
};
struct ChunkStats {
   double norm = 0, absNorm = 0; // sum w |A|^2, sum |w| |A|^2
   bool nonFinite = false, hasZero = false;
};

// How the spin factors enter a chunk of a column: as a constant t (spin 0 and spins without
// an amplitude), as the columns t, b0, b1, or already (the Breit-Wigner fills the amplitude).
enum class SpinPart { kConstant, kColumns, kApplied };

// A = lineshape x t x b0 x b1 in place for [begin, end), on the components as
// LormAmplitude::ofParticles takes the product (so the same bits), two events to a vector;
// the sums of the chunk in two lanes.
template <SpinPart kSpin>
ChunkStats spinProduct(const SpinFactors &f, const double *w, size_t begin, size_t end, double *re, double *im)
{
   // Known at compile time, so the tests on them inside the event loops need not cost anything per
   // event.
   constexpr bool kColumns = kSpin == SpinPart::kColumns, kApplied = kSpin == SpinPart::kApplied;
   const Double2 one = {1, 1}, zero = {0, 0};
   Double2 t = {f.t, f.t}, b0 = one, b1 = one, n2 = zero, a2 = zero, bad2 = zero;
   // The start value 1 is arbitrary, as the test below is for exact 0 and any positive start would
   // do. A NaN size compares false and leaves the minimum alone; the nonFinite flag records that
   // case.
   Double2 least = {1, 1}; // of |Re A| + |Im A|: 0 exactly when some entry is exactly 0
   size_t e = begin;
   for (; e + 2 <= end; e += 2) {
      prefetchAhead(e, w);
      if (kColumns) {
         prefetchAhead(e, f.temp, f.b0, f.b1);
         t = load2(f.temp + e), b0 = load2(f.b0 + e), b1 = load2(f.b1 + e);
      }
      Double2 ar = load2(re + e), ai = load2(im + e);
      // The factors are multiplied from left to right, one after the other. Forming t x b0 x b1
      // first would round differently and break the agreement in bits with the amplitude taken
      // event by event.
      if (!kApplied) {
         ar = ar * t * b0 * b1, ai = ai * t * b0 * b1;
         store2(re + e, ar);
         store2(im + e, ai);
      }
      const Double2 we = load2(w + e);
      const Double2 m2 = ar * ar + ai * ai;
      n2 += we * m2;
      a2 += abs2(we) * m2;
      // A finite number times zero is zero, while infinity or NaN times zero is NaN, and a NaN
      // stays in the sum once it is there. One accumulator thus checks a whole chunk without a
      // branch.
      bad2 += ar * zero + ai * zero; // NaN once some entry is infinite or NaN
      const Double2 size = abs2(ar) + abs2(ai);
      least = size < least ? size : least;
   }
   ChunkStats st;
   st.norm = n2[0] + n2[1], st.absNorm = a2[0] + a2[1];
   // Written as a negated equality because a NaN compares unequal to 0, which makes the flag true.
   st.nonFinite = !(bad2[0] == 0 && bad2[1] == 0);
   st.hasZero = least[0] == 0 || least[1] == 0;
   // Takes the last event of a range of odd length, with the same order of factors and the same
   // two flags as the vector loop.
   for (; e < end; e++) {
      double ar = re[e], ai = im[e];
      if (!kApplied) {
         const double te = kColumns ? f.temp[e] : f.t, b0e = kColumns ? f.b0[e] : 1, b1e = kColumns ? f.b1[e] : 1;
         ar = ar * te * b0e * b1e, ai = ai * te * b0e * b1e;
         re[e] = ar, im[e] = ai;
      }
      const double m2 = ar * ar + ai * ai;
      st.norm += w[e] * m2;
      st.absNorm += std::abs(w[e]) * m2;
      st.nonFinite |= !std::isfinite(ar) || !std::isfinite(ai);
      st.hasZero |= ar == 0 && ai == 0;
   }
   return st;
}

// The coherent sums p = sum over i upward of c_i x A_i for the m events from event b, from
// 0 and term by term as addScaled adds them (so the same bits), two events at a time with
// the sums in registers over all resonances.
void coherentBlock(const std::vector<double> &cRe, const std::vector<double> &cIm,
                   const std::vector<const double *> &re, const std::vector<const double *> &im, size_t b, size_t m,
                   double *pRe, double *pIm)
{
   const size_t n = cRe.size();
   size_t k = 0;
   // The resonances are the inner loop, so the running sums of two events stay in registers and
   // are stored once. Upward order of i is part of the result, since another order would round
   // differently.
   for (; k + 2 <= m; k += 2) {
      for (size_t i = 0; i < n; i++)
         prefetchAhead(b + k, re[i], im[i]);
      Double2 sr = {0, 0}, si = {0, 0};
      for (size_t i = 0; i < n; i++) {
         const Double2 cr = {cRe[i], cRe[i]}, ci = {cIm[i], cIm[i]}, a = load2(re[i] + b + k),
                       d = load2(im[i] + b + k);
         sr = sr + (cr * a - ci * d);
         si = si + (cr * d + ci * a);
      }
      store2(pRe + k, sr);
      store2(pIm + k, si);
   }
   // The last event of an odd m starts from zero as well, because the output buffers are not
   // cleared by the callers.
   if (k < m) {
      pRe[k] = 0, pIm[k] = 0;
      for (size_t i = 0; i < n; i++)
         addScaled(cRe[i], cIm[i], re[i] + b + k, im[i] + b + k, 1, pRe + k, pIm + k);
   }
}
} // namespace

// ---------------------------------------------------------------------------------------
// The engine

LormPWAEngine::LormPWAEngine(std::shared_ptr<const LormPWASample> sample, const LormAngular &amp)
   : _sample(std::move(sample)), _amp(&amp), _metricKey(amp.metric()), _metric(metricIdOf(_metricKey))
{
   // Sizes the cache and the list of recent columns. A column takes 16 bytes per event, so at
   // 1,000,000 events four of them fit in the 64 MB; for much larger samples the lower limit of 2
   // takes over. An empty sample counts as one event to avoid a division by zero.
   const size_t n = _sample->size();
   // The engine keeps the sample by shared pointer but the amplitude by plain pointer, so the
   // amplitude object must outlive the engine.
   _cache = _sample->columnCache([n] { return std::make_shared<LormColumnCache>(n); });
   // Recent columns: at most 64 MB of them, and between 2 (a step out and back in one
   // parameter) and 8 (one in each of two, and both, as the off-diagonal second derivatives
   // take them).
   _recentMax = std::clamp<size_t>(kRecentBytes / (2 * sizeof(double) * std::max<size_t>(n, 1)), 2, 8);
}

std::shared_ptr<const LormInvariantColumns> LormPWAEngine::invariantColumns(int pair)
{
   // The key has just the pair and the metric, so these columns stay valid through steps in
   // masses, widths, radii and couplings.
   return _cache->invariants.get(LormInvariantKey{pair, _metric}, [&] {
      const LormPWASample &s = *_sample;
      const size_t n = s.size();
      auto col = std::make_shared<LormInvariantColumns>();
      col->sa0.resize(n), col->sb0.resize(n), col->sc0.resize(n), col->mR.resize(n), col->qSq.resize(n);
      std::array<int, 3> who;
      LormResonance::particlesOf(pair, who);
      LormParallel::forEach(chunksOf(n), [&](size_t c) {
         const size_t end = std::min(n, (c + 1) * kChunk);
         for (size_t e = c * kChunk; e < end; e++) {
            const auto v =
               LormAmplitude::vertices(*_amp, s.particle(who[0], e), s.particle(who[1], e), s.particle(who[2], e));
            // Index 0 selects the vertex at which the resonance breaks up into its pair. The mass
            // is the root of sa, and a negative sa gives a NaN there that travels on with the
            // event.
            col->sa0[e] = v.sa[0], col->sb0[e] = v.sb[0], col->sc0[e] = v.sc[0];
            col->mR[e] = std::sqrt(v.sa[0]);
            col->qSq[e] = LL::breakupMomentumSq(v.sa[0], v.sb[0], v.sc[0]);
         }
      });
      // Runs serially after the parallel fill, so the reference is the first usable event in
      // sample order whatever the threads did. If no event has both values finite and positive,
      // the references keep their initial values.
      for (size_t e = 0; e < n; e++)
         if (std::isfinite(col->sb0[e]) && std::isfinite(col->sc0[e]) && col->sb0[e] > 0 && col->sc0[e] > 0) {
            col->sbRef = col->sb0[e], col->scRef = col->sc0[e];
            break;
         }
      col->dsb0.resize(n), col->dsc0.resize(n);
      // The offsets let a kernel work with a reference value plus a small difference. An event
      // with sb equal to the reference has the offset 0.
      for (size_t e = 0; e < n; e++)
         col->dsb0[e] = col->sb0[e] - col->sbRef, col->dsc0[e] = col->sc0[e] - col->scRef;
      return std::shared_ptr<const LormInvariantColumns>(std::move(col));
   });
}

std::shared_ptr<const LormChannelColumns> LormPWAEngine::channelColumns(const LormResonance &res)
{
   auto inv = invariantColumns(res.pair);
   // The key has the kind, pair, shape and metric but neither mass nor width. The channels
   // function must therefore depend on no other parameter of the resonance, or a cached column
   // would be wrong after a step in it.
   return _cache->channels.get(LormChannelKey{res.kind, res.pair, res.shape, _metric}, [&] {
      const size_t n = _sample->size();
      auto col = std::make_shared<LormChannelColumns>();
      col->rho1.resize(n), col->rho2.resize(n), col->closed.resize(n);
      const auto fill = res.lineshape().channels;
      LormParallel::forEach(chunksOf(n), [&](size_t c) {
         const size_t end = std::min(n, (c + 1) * kChunk);
         // Declared inside the chunk, so each task has its own point. Three inputs are set per
         // event and three outputs copied back.
         LormLineshapePoint p;
         for (size_t e = c * kChunk; e < end; e++) {
            p.sa = inv->sa0[e], p.sb = inv->sb0[e], p.sc = inv->sc0[e];
            fill(res, p);
            col->rho1[e] = p.rho1, col->rho2[e] = p.rho2, col->closed[e] = p.closed;
         }
      });
      return std::shared_ptr<const LormChannelColumns>(std::move(col));
   });
}

std::shared_ptr<const LormKMatrixRows> LormPWAEngine::kmatrixRows(const LormResonance &res)
{
   auto inv = invariantColumns(res.pair);
   // The row of the inverse does not depend on the production term, so the term is set to 0 in the
   // key alone. Two resonances with terms 0 and 3 of the same model then share one solve per
   // event.
   LormResonance anyTerm = res;
   anyTerm.term = 0;
   return _cache->kmatrixRows.get(LormKMatrixRowKey{{res.pair, _metric}, LormLineshapeKey(anyTerm)}, [&] {
      _count->kmatrixSolves++;
      const size_t n = _sample->size(), channels = res.kmatrix->nChannels();
      auto col = std::make_shared<LormKMatrixRows>();
      // The rows lie one after the other: with 5 channels, event 2 occupies the entries 10 to 14.
      // A reader has to step by the number of channels, not by one.
      col->x.resize(n * channels);
      LormParallel::forEach(chunksOf(n), [&](size_t c) {
         const size_t end = std::min(n, (c + 1) * kChunk);
         for (size_t e = c * kChunk; e < end; e++)
            LormKMatrix::inverseRow(*res.kmatrix, inv->sa0[e], 0, &col->x[e * channels]);
      });
      return std::shared_ptr<const LormKMatrixRows>(std::move(col));
   });
}

std::shared_ptr<const LormRealColumn> LormPWAEngine::factorColumn(LormFactorKey::Part part, int pair, int ang, double r)
{
   // The angular part does not read r, so its key stores 0 instead. Otherwise two radii would lead
   // to two identical columns.
   const LormFactorKey key{part, pair, ang, LormKeyReal(part == LormFactorKey::kAngular ? 0.0 : r), LormKeyReal(),
                           _metric};
   return _cache->factors.get(key, [&] {
      _count->factorColumns++;
      const LormPWASample &s = *_sample;
      const size_t n = s.size();
      auto col = std::make_shared<LormRealColumn>();
      col->v.resize(n);
      std::array<int, 3> who;
      LormResonance::particlesOf(pair, who);
      // Each part computes only what it reads: the contraction P1 + P2, the barriers the
      // invariants of their vertex, those of vertex 0 taken from the pair's columns.
      const auto inv = part == LormFactorKey::kAngular ? nullptr : invariantColumns(pair);
      LormParallel::forEach(chunksOf(n), [&](size_t c) {
         const size_t end = std::min(n, (c + 1) * kChunk);
         LormAmplitude::Vertices v;
         for (size_t e = c * kChunk; e < end; e++) {
            const double *P1 = s.particle(who[0], e), *P2 = s.particle(who[1], e), *P3 = s.particle(who[2], e);
            // This branch must end with the continue, because inv is null for the angular part and
            // is dereferenced just after it.
            if (part == LormFactorKey::kAngular) {
               LormAmplitude::sumMomenta(P1, P2, P3, v);
               col->v[e] = LormAmplitude::angularFactor(*_amp, P1, P2, P3, v, ang);
               continue;
            }
            // Vertex 0 is filled for both barriers, while the values of vertex 1 are made just for
            // the barrier that reads them. As v is reused from event to event, a new part has to
            // set all it needs here.
            v.sa[0] = inv->sa0[e], v.sb[0] = inv->sb0[e], v.sc[0] = inv->sc0[e];
            if (part == LormFactorKey::kBarrier1) {
               // The momentum sums go into v first, and vertexOne is then called with that same v,
               // so the two calls must keep this order.
               LormAmplitude::sumMomenta(P1, P2, P3, v);
               LormAmplitude::vertexOne(*_amp, P3, inv->sa0[e], v);
            }
            col->v[e] = LormAmplitude::barrierFactor(*_amp, v, part == LormFactorKey::kBarrier0 ? 0 : 1, ang, r);
         }
      });
      return std::shared_ptr<const LormRealColumn>(std::move(col));
   });
}

std::shared_ptr<const LormRealColumn> LormPWAEngine::spinColumn(int pair, int ang, double r0, double r1)
{
   const LormFactorKey key{LormFactorKey::kSpinProduct, pair, ang, LormKeyReal(r0), LormKeyReal(r1), _metric};
   // The product asks the same store for its three factors while it is being made. That works
   // because get runs make without holding its mutex; with the lock held, the nested calls would
   // deadlock.
   return _cache->factors.get(key, [&] {
      _count->productColumns++;
      const auto temp = factorColumn(LormFactorKey::kAngular, pair, ang, 0),
                 B0 = factorColumn(LormFactorKey::kBarrier0, pair, ang, r0),
                 B1 = factorColumn(LormFactorKey::kBarrier1, pair, ang, r1);
      return realColumn(_sample->size(), [&](size_t e) { return temp->v[e] * B0->v[e] * B1->v[e]; });
   });
}

std::shared_ptr<const LormRealColumn> LormPWAEngine::widthFactorColumn(int pair, int ang, double r)
{
   // The radius is the one fit parameter in the key, so a step in the mass or width of a
   // Breit-Wigner reuses this column.
   const LormFactorKey key{LormFactorKey::kWidthFactor, pair, ang, LormKeyReal(r), LormKeyReal(), _metric};
   return _cache->factors.get(key, [&] {
      _count->productColumns++;
      const auto inv = invariantColumns(pair);
      return realColumn(_sample->size(), [&](size_t e) { return LL::widthFactor(ang, r, inv->mR[e], inv->qSq[e]); });
   });
}

LormLineshapeColumns LormPWAEngine::ColumnInputs::columns() const
{
   // The result holds plain pointers into columns owned by this object, so it must not be used
   // after the last owner of those columns is gone. What was not requested is not set here.
   LormLineshapeColumns c;
   // The spin product is passed along with the width factor only, since it is for kernels that
   // fill the whole amplitude. It is null when there is no spin product to apply.
   if (K)
      c.widthFactor = K->v.data(), c.spin = S ? S->v.data() : nullptr;
   if (rows)
      c.kmatrixRow = rows->x.data();
   if (inv)
      c.sa = inv->sa0.data(), c.sb = inv->sb0.data(), c.sc = inv->sc0.data(), c.m = inv->mR.data(),
      c.qSq = inv->qSq.data(), c.dsb = inv->dsb0.data(), c.dsc = inv->dsc0.data(), c.sbRef = inv->sbRef,
      c.scRef = inv->scRef;
   if (ch)
      c.rho1 = ch->rho1.data(), c.rho2 = ch->rho2.data(), c.closed = ch->closed.data();
   return c;
}

LormPWAEngine::ColumnInputs LormPWAEngine::inputsOf(const LormResonance &res)
{
   // Which members end up non-null steers the callers: K means that the kernel applies the spin
   // factors itself, and temp without K means that they are multiplied in afterwards.
   const LormLineshapeEntry &entry = res.lineshape();
   ColumnInputs in;
   if (entry.perEvent)
      in.inv = invariantColumns(res.pair);
   if (entry.channels)
      in.ch = channelColumns(res);
   if (res.kind == LormLineshapeKind::kKMatrix && res.kmatrix)
      in.rows = kmatrixRows(res);
   const bool spinColumns = LormAmplitude::hasSpinColumns(res.ang);
   if (spinColumns) {
      in.temp = factorColumn(LormFactorKey::kAngular, res.pair, res.ang, 0);
      in.B0 = factorColumn(LormFactorKey::kBarrier0, res.pair, res.ang, res.r[0]);
      in.B1 = factorColumn(LormFactorKey::kBarrier1, res.pair, res.ang, res.r[1]);
   }
   // A Breit-Wigner of spin 0 to 2 fills the amplitude itself, from the event factors of its
   // running width and the product of its spin factors; any other lineshape is multiplied by
   // the spin factors after.
   if (entry.widthRadius && res.ang >= 0 && res.ang <= 2) {
      // The radius comes from the lineshape entry rather than from a fixed member of the
      // resonance, so the entry decides which radius belongs to the running width.
      in.K = widthFactorColumn(res.pair, res.ang, entry.widthRadius(res));
      if (spinColumns)
         in.S = spinColumn(res.pair, res.ang, res.r[0], res.r[1]);
   }
   return in;
}

bool LormPWAEngine::hasExactShape(const LormResonance &res)
{
   // The spin limits match those under which inputsOf supplies the width factor, so a Breit-Wigner
   // kernel asked for derivatives finds its inputs.
   return res.form != LormForm::kNone && res.lineshape().derivatives && res.ang >= 0 && res.ang <= 2;
}

std::array<std::shared_ptr<const LormAmpColumn>, 2> LormPWAEngine::shapeDerivatives(const LormResonance &res)
{
   // Gives two null pointers, so the caller has to test them before use and find the derivative in
   // another way.
   if (!hasExactShape(res))
      return {};
   const LormLineshapeEntry &entry = res.lineshape();
   const ColumnInputs in = inputsOf(res);
   const LormLineshapeColumns lc = in.columns();
   std::array<std::shared_ptr<LormAmpColumn>, 2> d;
   for (auto &col : d) {
      col = std::make_shared<LormAmpColumn>();
      // The two columns get ids and pooled buffers like amplitudes but are not put into a store: a
      // second call computes them again. Index 0 is the derivative in mass, index 1 that in width.
      col->id = ++gColumnId;
      col->pool = _cache->pool;
      col->re = col->pool->take();
      col->im = col->pool->take();
   }
   const size_t n = _sample->size();
   LormParallel::forEach(chunksOf(n), [&](size_t c) {
      const size_t begin = c * kChunk, end = std::min(n, (c + 1) * kChunk);
      // The kernel gets unshifted columns and the absolute range here, as the output buffers cover
      // the whole sample.
      entry.derivatives(res, lc, begin, end, d[0]->re.get(), d[0]->im.get(), d[1]->re.get(), d[1]->im.get());
   });
   return {d[0], d[1]};
}

namespace {
std::vector<TComplex> couplingsOf(const std::vector<LormResonance> &res)
{
   std::vector<TComplex> cof;
   for (const LormResonance &r : res)
      cof.push_back(r.cof());
   return cof;
}

// The columns from event `begin` on, as a kernel called for [0, end - begin) reads them;
// `channels` numbers per event in a K-matrix row.
LormLineshapeColumns shifted(LormLineshapeColumns c, size_t begin, size_t channels)
{
   // A pointer that is null stays null, so a kernel can still tell which inputs exist. The
   // argument was passed by value, so the caller's columns are not moved.
   for (const double **p : {&c.sa, &c.sb, &c.sc, &c.m, &c.qSq, &c.dsb, &c.dsc, &c.widthFactor, &c.spin})
      if (*p)
         *p += begin;
   for (const LL::Cx **p : {&c.rho1, &c.rho2})
      if (*p)
         *p += begin;
   if (c.closed)
      c.closed += begin;
   // With 5 channels, a start at event 1000 moves the row pointer by 5000 numbers but the other
   // pointers by 1000.
   if (c.kmatrixRow)
      c.kmatrixRow += begin * channels;
   return c;
}
} // namespace

std::optional<std::array<TComplex, 2>> LormPWAEngine::shapeProjections(const std::vector<LormResonance> &res,
                                                                        size_t k)
{
   // Must come first: the coherent sums below are built from the current columns, which this call
   // matches to res. The result is the weighted sum of derivative times conjugate coherent sum,
   // for mass and then width.
   syncColumns(res);
   const LormResonance &r = res[k];
   if (!hasExactShape(r))
      return {};
   const LormLineshapeEntry &entry = r.lineshape();
   const ColumnInputs in = inputsOf(r);
   const LormLineshapeColumns lc = in.columns();
   // The row length is needed just to shift the K-matrix rows; without rows the pointer is null
   // and 0 does no harm.
   const size_t channels = in.rows && r.kmatrix ? r.kmatrix->nChannels() : 0;
   const size_t n = _sample->size(), nChunks = chunksOf(n);
   const CoherentTerms t = coherentTerms(couplingsOf(res));
   std::vector<double> partRe(nChunks * 2), partIm(nChunks * 2); // per chunk: mass, width
   const double *w = _sample->weights();
   LormParallel::forEach(nChunks, [&](size_t c) {
      const size_t begin = c * kChunk, len = std::min(n, begin + kChunk) - begin;
      // the chunk's derivatives in mass and width and its coherent sums, real and imaginary parts
      double d[4][kChunk], fRe[kChunk], fIm[kChunk];
      // The columns are shifted so that the kernel writes from index 0 into the small arrays of
      // the chunk. No derivative column of sample length is needed, and the data are summed while
      // still in the cache.
      entry.derivatives(r, shifted(lc, begin, channels), 0, len, d[0], d[1], d[2], d[3]);
      coherentBlock(t.cRe, t.cIm, t.re, t.im, begin, len, fRe, fIm);
      const PairFactors f[2] = {{d[0], d[1], fRe, fIm}, {d[2], d[3], fRe, fIm}};
      // The weights are shifted to match, and the range starts at 0. Lanes are counted from the
      // start of the range, so the grouping is the same as with absolute indices.
      pairSumPass(w + begin, f, 2, 0, len, partRe.data() + 2 * c, partIm.data() + 2 * c);
   });
   double sumRe[2] = {}, sumIm[2] = {};
   for (size_t c = 0; c < nChunks; c++)
      for (size_t q = 0; q < 2; q++)
         sumRe[q] += partRe[2 * c + q], sumIm[q] += partIm[2 * c + q];
   return std::array<TComplex, 2>{TComplex(sumRe[0], sumIm[0]), TComplex(sumRe[1], sumIm[1])};
}

LormPWAEngine::CoherentTerms LormPWAEngine::coherentTerms(const std::vector<TComplex> &cof) const
{
   CoherentTerms t;
   // The pointers are borrowed from the current columns and hold until those are replaced. The
   // couplings must be in the same order and at least as many.
   for (size_t i = 0; i < _cols.size(); i++) {
      t.re.push_back(_cols[i]->re.get()), t.im.push_back(_cols[i]->im.get());
      t.cRe.push_back(cof[i].Re()), t.cIm.push_back(cof[i].Im());
   }
   return t;
}

LormPWAEngine::AmpPtr LormPWAEngine::amplitudeColumn(const LormResonance &res, const LormAmplitudeKey &key,
                                                     const std::vector<Partner> &partners, std::vector<PairSum> *sums)
{
   // The sums with the partners are a by-product of making the column. If the store already has
   // it, make does not run, sums stays empty, and refreshPairs computes those pairs later.
   return _cache->amplitudes.get(key, [&] {
      _count->amplitudeColumns++;
      const size_t n = _sample->size();
      auto col = std::make_shared<LormAmpColumn>();
      col->id = ++gColumnId;
      col->pool = _cache->pool;
      col->re = col->pool->take();
      col->im = col->pool->take();
      // The zeros are written out because a pooled buffer may hold old numbers. This early return
      // also leaves sums empty, so the pairs of such a column are left to refreshPairs.
      if (res.form == LormForm::kNone) {
         std::fill_n(col->re.get(), n, 0.0);
         std::fill_n(col->im.get(), n, 0.0);
         col->hasZero = n > 0;
         return AmpPtr(std::move(col));
      }
      const ColumnInputs in = inputsOf(res);
      const bool fused = in.K != nullptr, spinColumns = in.temp != nullptr;
      // The factors stay alive with the column (a product too), for other resonances of the pair.
      col->inputs = {in.inv, in.ch, in.rows, in.temp, in.B0, in.B1, in.K, in.S};
      const LormLineshapeColumns lc = in.columns();
      // Used where there are no spin columns and the kernel has not applied the spin part: spin 0
      // is multiplied by 1, any other spin by 0, so its finite entries vanish.
      const double constTemp = res.ang == 0 ? 1 : 0;
      const size_t nChunks = chunksOf(n);
      std::vector<double> norm(nChunks, 0.0), absNorm(nChunks, 0.0);
      // Kept as char because vector<bool> packs several flags into one byte, and tasks writing
      // neighbouring flags would then race.
      std::vector<char> nonFinite(nChunks, 0), hasZero(nChunks, 0);
      const size_t nPartners = sums ? partners.size() : 0;
      std::vector<double> pairRe(nChunks * nPartners), pairIm(nChunks * nPartners);
      double *re = col->re.get(), *im = col->im.get();
      const double *w = _sample->weights();
      std::vector<PairFactors> factors(nPartners);
      // The conjugate falls on the second factor, so the order matters: it must be the resonance
      // with the higher index. Swapping the two would flip the sign of the imaginary part.
      for (size_t k = 0; k < nPartners; k++) {
         const LormAmpColumn &B = *partners[k].col;
         factors[k] = partners[k].newFirst ? PairFactors{re, im, B.re.get(), B.im.get()}
                                     : PairFactors{B.re.get(), B.im.get(), re, im};
      }
      LormParallel::forEach(nChunks, [&](size_t c) {
         const size_t begin = c * kChunk, end = std::min(n, (c + 1) * kChunk);
         // The lineshape first, then the spin factors over it (or the amplitude at once).
         res.lineshape().fill(res, lc, begin, end, re, im);
         const SpinFactors f{spinColumns ? in.temp->v.data() : nullptr, spinColumns ? in.B0->v.data() : nullptr,
                             spinColumns ? in.B1->v.data() : nullptr, constTemp};
         // Whichever variant runs also collects the norms and flags, so the fused case still needs
         // its pass although the amplitude is complete.
         const ChunkStats st = fused        ? spinProduct<SpinPart::kApplied>(f, w, begin, end, re, im)
                               : spinColumns ? spinProduct<SpinPart::kColumns>(f, w, begin, end, re, im)
                                             : spinProduct<SpinPart::kConstant>(f, w, begin, end, re, im);
         norm[c] = st.norm, absNorm[c] = st.absNorm, nonFinite[c] = st.nonFinite, hasZero[c] = st.hasZero;
         // The pair sums with the partners while the chunk is in the cache, each chunk's
         // partial as refreshPairs takes it.
         pairSumPass(w, factors.data(), nPartners, begin, end, pairRe.data() + c * nPartners,
                     pairIm.data() + c * nPartners);
      });
      if (nPartners) {
         sums->assign(nPartners, PairSum{0, 0});
         // The partials are added in chunk order per partner, as refreshPairs does, so a pair sum
         // is the same whether it was made here or there.
         for (size_t k = 0; k < nPartners; k++)
            for (size_t c = 0; c < nChunks; c++)
               (*sums)[k].re += pairRe[c * nPartners + k], (*sums)[k].im += pairIm[c * nPartners + k];
         _count->pairSums += nPartners;
         _count->fusedPairSums += nPartners;
      }
      col->norm = orderedSum(norm);
      col->absNorm = orderedSum(absNorm);
      col->nonFinite = std::any_of(nonFinite.begin(), nonFinite.end(), [](char x) { return x != 0; });
      col->hasZero = std::any_of(hasZero.begin(), hasZero.end(), [](char x) { return x != 0; });
      return AmpPtr(std::move(col));
   });
}

void LormPWAEngine::syncColumns(const std::vector<LormResonance> &res)
{
   // The metric is read at every evaluation: columns made with another one are not reused.
   const LormMetricKey metric(_amp->metric());
   // A changed metric gives a new id, all keys built below then differ from the stored ones, and
   // every column is looked up again.
   if (!(metric == _metricKey))
      _metricKey = metric, _metric = metricIdOf(metric);
   const size_t n = res.size();
   if (n != _cols.size()) {
      _keys.assign(n, LormAmplitudeKey(LormResonance(), _metric));
      _cols.assign(n, nullptr);
      // One slot per pair i < j: four resonances have 4 x 3 / 2 = 6. The id 0 belongs to no
      // column, so all slots read as out of date until refreshPairs fills them.
      const size_t nPairs = n * (n - (n > 0 ? 1 : 0)) / 2;
      _pairRe.assign(nPairs, 0.0);
      _pairIm.assign(nPairs, 0.0);
      _pairIdI.assign(nPairs, 0);
      _pairIdJ.assign(nPairs, 0);
   }
   // The columns some engine holds first, so that each column made below is summed with
   // every other column it is paired with in its own pass.
   std::vector<size_t> missing;
   // Replacing a column can release the last owner of its factor columns, which the stores hold
   // weakly. Keeping them here until the new columns are made lets a step in the mass reuse the
   // spin factors instead of computing them again.
   std::vector<std::shared_ptr<const void>> inputs; // what the old columns were made from
   bool changed = false;
   for (size_t i = 0; i < n; i++) {
      LormAmplitudeKey key(res[i], _metric);
      if (_cols[i] && key == _keys[i])
         continue;
      changed = true;
      if (_cols[i])
         inputs.insert(inputs.end(), _cols[i]->inputs.begin(), _cols[i]->inputs.end());
      // The old column is moved to the recent list, so a step back to the previous parameters
      // finds it in the store. The move also leaves the slot null for the search that follows.
      keepRecent(std::move(_cols[i]));
      _cols[i] = _cache->amplitudes.find(key);
      _keys[i] = std::move(key);
      if (!_cols[i])
         missing.push_back(i);
   }
   for (size_t i : missing) {
      std::vector<Partner> partners;
      // Columns made earlier in this loop count as partners too. If 1 and 2 are missing and 0 is
      // there, 1 is summed with 0, then 2 with 0 and 1, so each new pair is covered once.
      for (size_t j = 0; _fusePairs && j < n; j++)
         if (j != i && _cols[j])
            partners.push_back({_cols[j].get(), i < j});
      std::vector<PairSum> sums;
      _cols[i] = amplitudeColumn(res[i], _keys[i], partners, &sums);
      // The loop follows sums, not partners, because sums is empty when the column came from the
      // store. The ids are stored in the order of the resonances, which fixes the sign of the
      // imaginary part.
      for (size_t k = 0; k < sums.size(); k++) {
         const std::uint64_t other = partners[k].col->id;
         _pairCache[partners[k].newFirst ? PairId{_cols[i]->id, other} : PairId{other, _cols[i]->id}] = sums[k];
      }
   }
   // With the same columns (a step in couplings only) nothing was released.
   if (!changed)
      return;
   // A column now in use is kept alive by _cols, so it need not take up one of the few recent
   // places.
   for (const AmpPtr &col : _cols)
      _recent.erase(std::remove(_recent.begin(), _recent.end(), col), _recent.end());
   prunePairCache();
}

void LormPWAEngine::keepRecent(AmpPtr col)
{
   if (!col)
      return;
   // Removing the column first avoids listing it twice. The newest stands in front, so the resize
   // below drops the one replaced longest ago.
   _recent.erase(std::remove(_recent.begin(), _recent.end(), col), _recent.end());
   _recent.insert(_recent.begin(), std::move(col));
   if (_recent.size() > _recentMax)
      _recent.resize(_recentMax);
}

void LormPWAEngine::keepCurrent()
{
   // The set is kept whole or not at all. Six columns of 100,000 events take 6 x 16 x 100,000 =
   // 9.6 MB; if the set is too large, the one kept earlier is given up as well.
   const bool fits = _cols.size() * 2 * sizeof(double) * _sample->size() <= kRecentBytes;
   _kept = fits ? _cols : std::vector<AmpPtr>();
   prunePairCache();
}

void LormPWAEngine::prunePairCache()
{
   std::vector<std::uint64_t> alive;
   // The entries of all three lists are dereferenced, so none may be null. That holds once
   // syncColumns has filled all slots.
   for (const auto *list : {&_cols, &_recent, &_kept})
      for (const AmpPtr &col : *list)
         alive.push_back(col->id);
   std::sort(alive.begin(), alive.end());
   auto isAlive = [&](std::uint64_t id) { return std::binary_search(alive.begin(), alive.end(), id); };
   // A sum is of use while both its columns can come back, so one dead column is enough to drop
   // it. As ids are not reused, a leftover entry could not match a new column; the sweep just
   // limits the size of the map.
   for (auto it = _pairCache.begin(); it != _pairCache.end();)
      it = isAlive(it->first.first) && isAlive(it->first.second) ? std::next(it) : _pairCache.erase(it);
}

void LormPWAEngine::refreshPairs()
{
   const size_t n = _cols.size();
   struct Stale {
      size_t p, i, j;
   };
   // Set on the first request for pair sums. Until then syncColumns makes columns without
   // partners, so an engine used for event values alone does not pay for them.
   _fusePairs = true;
   std::vector<Stale> stale;
   // The slot p counts the pairs row by row: for three resonances (0,1) is 0, (0,2) is 1 and (1,2)
   // is 2. The other loops over pairs rely on this same order.
   for (size_t i = 0, p = 0; i < n; i++)
      for (size_t j = i + 1; j < n; j++, p++) {
         const PairId id{_cols[i]->id, _cols[j]->id};
         // The slot already holds the sum of exactly these two columns. A step in couplings alone
         // ends here for all pairs and reads no events.
         if (_pairIdI[p] == id.first && _pairIdJ[p] == id.second)
            continue;
         const auto known = _pairCache.find(id);
         if (known == _pairCache.end()) {
            stale.push_back({p, i, j});
            continue;
         }
         _pairRe[p] = known->second.re, _pairIm[p] = known->second.im;
         _pairIdI[p] = id.first, _pairIdJ[p] = id.second;
      }
   if (stale.empty())
      return;
   const LormPWASample &s = *_sample;
   const size_t N = s.size(), nChunks = chunksOf(N), nStale = stale.size();
   std::vector<double> partRe(nChunks * nStale, 0.0), partIm(nChunks * nStale, 0.0);
   const double *w = s.weights();
   std::vector<PairFactors> factors(nStale);
   for (size_t k = 0; k < nStale; k++) {
      const auto &A = *_cols[stale[k].i], &B = *_cols[stale[k].j];
      factors[k] = {A.re.get(), A.im.get(), B.re.get(), B.im.get()};
   }
   // One pass over the events serves all outdated pairs, in the chunks and with the kernel that
   // the fused sums use.
   LormParallel::forEach(nChunks, [&](size_t c) {
      const size_t begin = c * kChunk, end = std::min(N, (c + 1) * kChunk);
      pairSumPass(w, factors.data(), nStale, begin, end, partRe.data() + c * nStale, partIm.data() + c * nStale);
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
      // Also stored under the ids, so the sum is found again when a step is undone and both
      // columns return from the recent list.
      _pairCache[{_pairIdI[p], _pairIdJ[p]}] = {sr, si};
   }
   _count->pairSums += nStale;
}

double LormPWAEngine::eventSum(const std::vector<TComplex> &cof, double *out)
{
   _count->eventPasses++;
   const LormPWASample &s = *_sample;
   const size_t N = s.size(), nChunks = chunksOf(N);
   // Reads the current columns, so syncColumns must have run for the same resonances. A null out
   // asks for the sum alone.
   const CoherentTerms t = coherentTerms(cof);
   std::vector<double> partial(nChunks, 0.0);
   const double *w = s.weights();
   LormParallel::forEach(nChunks, [&](size_t c) {
      const size_t begin = c * kChunk, end = std::min(N, (c + 1) * kChunk);
      // The coherent sum of each event: sum over i upward of cof[i] x A_i, the products and
      // sums taken component by component exactly as TComplex takes them; a block of events
      // at a time, resonance by resonance, so that the loop over the events vectorises.
      constexpr size_t kBlock = 256;
      double pRe[kBlock], pIm[kBlock];
      double sum = 0;
      // The block length is even, so within a chunk of even length the scalar path for an odd
      // event can occur only in the last block of the sample.
      for (size_t b = begin; b < end; b += kBlock) {
         const size_t m = std::min(kBlock, end - b);
         coherentBlock(t.cRe, t.cIm, t.re, t.im, b, m, pRe, pIm);
         // The real part of p x conj(p) is written out as the complex product: p = 3 + 4i gives 3
         // x 3 - 4 x (-4) = 25. The floored value is what goes both to out and into the sum.
         for (size_t k = 0; k < m; k++) {
            // Re(pdf x conjugate(pdf)): never negative, so flooredValue has nothing to report.
            const double v = LormAmplitude::flooredValue(pRe[k] * pRe[k] - pIm[k] * -pIm[k]);
            if (out)
               out[b + k] = v;
            sum += v * w[b + k];
         }
      }
      partial[c] = sum;
   });
   return orderedSum(partial);
}

double LormPWAEngine::floorSum(const std::vector<TComplex> &cof)
{
   // The bilinear form gives 0 for an event where all amplitudes are exactly 0, while the event
   // pass gives it the floor. This sum adds that difference, weight by weight.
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
   LormParallel::forEach(nChunks, [&](size_t c) {
      const size_t end = std::min(N, (c + 1) * kChunk);
      double sum = 0;
      for (size_t e = c * kChunk; e < end; e++) {
         // With no active amplitude the test stays true for all events, so if all couplings are 0
         // the result is the floor times the sum of the weights.
         bool zero = true;
         for (size_t i : active)
            zero = zero && _cols[i]->re[e] == 0 && _cols[i]->im[e] == 0;
         if (zero)
            sum += LormAmplitude::kFloor * s.weight(e);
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
   // The weights, the couplings and the columns must all be finite before the pair form is used. A
   // single NaN in a pair sum would otherwise spread to terms it does not belong to.
   bool finite = _sample->weightsFinite();
   for (size_t i = 0; i < n; i++) {
      cof[i] = res[i].cof();
      finite = finite && std::isfinite(cof[i].Re()) && std::isfinite(cof[i].Im()) && !_cols[i]->nonFinite;
   }
   // Infinities and NaNs propagate through the event sums exactly as event by event.
   if (!finite)
      return eventSum(cof, nullptr);

   // Needed before the loop below, which reads a slot for each pair. It is skipped for non-finite
   // input, where the pair sums are not used.
   refreshPairs();
   double form = 0, bound = 0;
   for (size_t i = 0, p = 0; i < n; i++) {
      form += cof[i].Rho2() * _cols[i]->norm;
      bound += cof[i].Rho2() * _cols[i]->absNorm;
      for (size_t j = i + 1; j < n; j++, p++) {
         // The pairs (i, j) and (j, i) are conjugates of each other, so together they give twice
         // the real part of cc times the pair sum, and the imaginary parts cancel.
         const TComplex cc = cof[i] * TComplex::Conjugate(cof[j]);
         form += 2 * (cc.Re() * _pairRe[p] - cc.Im() * _pairIm[p]);
         bound += 2 * cof[i].Rho() * cof[j].Rho() * std::sqrt(_cols[i]->absNorm * _cols[j]->absNorm);
      }
   }
   // Two equal amplitudes of norm 1 with couplings 1 and -1 give form 1 + 1 - 2 = 0 and bound 4,
   // so the events are summed instead. The comparison is negated so that a NaN form takes this
   // path too.
   if (bound > 0 && !(form >= kConditionLimit * bound))
      return eventSum(cof, nullptr);
   return form + floorSum(cof);
}

void LormPWAEngine::values(const std::vector<LormResonance> &res, double *out)
{
   syncColumns(res);
   // out must have room for one number per event. The total that eventSum returns is not used.
   eventSum(couplingsOf(res), out);
}

LormPWAEngine::PairSums LormPWAEngine::pairSums(const std::vector<LormResonance> &res)
{
   // The columns have to be current before the pairs are refreshed, as the refresh compares the
   // ids of the columns with those in the slots.
   syncColumns(res);
   refreshPairs();
   PairSums out;
   out.n = res.size();
   out.events = _sample->size();
   out.I.assign(out.n * out.n, TComplex(0, 0));
   for (size_t i = 0, p = 0; i < out.n; i++) {
      out.couplings.push_back(res[i].cof());
      // The matrix is stored row by row and is Hermitian: real weighted norms on the diagonal, and
      // below it the conjugates of the entries above. The couplings are listed apart and are not
      // multiplied in.
      out.I[i * out.n + i] = TComplex(_cols[i]->norm, 0);
      for (size_t j = i + 1; j < out.n; j++, p++) {
         out.I[i * out.n + j] = TComplex(_pairRe[p], _pairIm[p]);
         out.I[j * out.n + i] = TComplex(_pairRe[p], -_pairIm[p]);
      }
   }
   return out;
}

void LormPWAEngine::coherentSums(const std::vector<LormResonance> &res, double *outRe, double *outIm,
                                 const std::function<void(size_t begin, size_t end)> &then)
{
   syncColumns(res);
   const size_t N = _sample->size();
   const CoherentTerms t = coherentTerms(couplingsOf(res));
   LormParallel::forEach(chunksOf(N), [&](size_t c) {
      const size_t begin = c * kChunk, end = std::min(N, (c + 1) * kChunk);
      coherentBlock(t.cRe, t.cIm, t.re, t.im, begin, end - begin, outRe + begin, outIm + begin);
      // Called by the task that filled the range, so both outputs are complete there, but other
      // ranges may not be. Calls can overlap in time and come in any order, so then must cope with
      // that.
      if (then)
         then(begin, end);
   });
}

std::shared_ptr<const LormAmpColumn> LormPWAEngine::columnOf(const LormResonance &res)
{
   // Uses the metric id of the last synchronisation and leaves the current columns alone. The
   // store does not keep the result alive, so the caller must hold the pointer for as long as it
   // reads the column.
   return amplitudeColumn(res, LormAmplitudeKey(res, _metric));
}
