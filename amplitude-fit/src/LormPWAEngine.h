#ifndef LORM_PWA_ENGINE_H
#define LORM_PWA_ENGINE_H

// Internal to libFerlan (not installed, not in the dictionary): the cached evaluation of the
// amplitude sum over a fixed event sample. Per event and resonance it keeps the quantities
// that depend only on the kinematics, the metric and fixed settings; per resonance the
// amplitude column, recomputed only when an input that enters it changes; and the
// normalisation as the bilinear form sum_ij c_i conj(c_j) I_ij, with the pair sums I_ij
// refreshed only for the rows whose column changed. The amplitudes are those of
// LormAmplitude.h; results agree with the literal evaluation within 1e-12 (relative).

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "TComplex.h"

#include "LormPWASample.h"
#include "LormResonance.h"

class LormAngular;

// ---------------------------------------------------------------------------------------
// Cache keys: named fields made from exactly the inputs that enter a column.

// A double compared by its bits (so -0, +0 and NaNs are told apart as the kernels would).
struct LormKeyReal {
   std::uint64_t bits = 0;
   LormKeyReal() = default;
   explicit LormKeyReal(double x) { std::memcpy(&bits, &x, sizeof bits); }
   bool operator<(const LormKeyReal &o) const { return bits < o.bits; }
   bool operator==(const LormKeyReal &o) const { return bits == o.bits; }
};

// The metric of the point: every invariant and orbital tensor depends on it. Keys hold it as
// LormMetricId, the same number for the same sixteen entries in every engine.
struct LormMetricKey {
   std::array<LormKeyReal, 16> g;
   explicit LormMetricKey(const double (*G)[4] = nullptr)
   {
      if (G)
         for (int i = 0; i < 16; i++)
            g[i] = LormKeyReal(G[i / 4][i % 4]);
   }
   bool operator<(const LormMetricKey &o) const { return g < o.g; }
   bool operator==(const LormMetricKey &o) const { return g == o.g; }
};
using LormMetricId = std::uint64_t;
LormMetricId metricIdOf(const LormMetricKey &metric);

// The vertex-0 invariants of one pair.
struct LormInvariantKey {
   int pair;
   LormMetricId metric;
   bool operator<(const LormInvariantKey &o) const { return std::tie(pair, metric) < std::tie(o.pair, o.metric); }
};

// One real per-event column of a pair and spin: the orbital-tensor contraction, a barrier
// factor, their product (the spin factors of an amplitude, at the radii of both vertices) or
// the event's factor of a Breit-Wigner's running width (LormLineshapes::widthFactor).
struct LormFactorKey {
   enum Part { kAngular, kBarrier0, kBarrier1, kSpinProduct, kWidthFactor } part;
   int pair, ang;
   LormKeyReal radius;  // the barrier's or the running width's radius; not an input of the contraction
   LormKeyReal radius1; // the second vertex's radius of a product
   LormMetricId metric;
   bool operator<(const LormFactorKey &o) const
   {
      return std::tie(part, pair, ang, radius, radius1, metric) <
             std::tie(o.part, o.pair, o.ang, o.radius, o.radius1, o.metric);
   }
};

// The channel factors of a coupled-channel lineshape on one pair.
struct LormChannelKey {
   LormLineshapeKind kind;
   int pair, shape;
   LormMetricId metric;
   bool operator<(const LormChannelKey &o) const
   {
      return std::tie(kind, pair, shape, metric) < std::tie(o.kind, o.pair, o.shape, o.metric);
   }
};

// The parameters of a lineshape that enter it (its entry's inputs, in the order of
// kInputFields); the others stay 0.
struct LormLineshapeKey {
   LormLineshapeKind kind = LormLineshapeKind::kZero;
   std::array<LormKeyReal, kInputFieldCount> inputs{};
   std::vector<LormKeyReal> extra; // every number of a K-matrix or a binned wave (kInKMatrix, kInWave)
   explicit LormLineshapeKey(const LormResonance &res);
   bool operator<(const LormLineshapeKey &o) const
   {
      return std::tie(kind, inputs, extra) < std::tie(o.kind, o.inputs, o.extra);
   }
   bool operator==(const LormLineshapeKey &o) const
   {
      return std::tie(kind, inputs, extra) == std::tie(o.kind, o.inputs, o.extra);
   }
};

// The amplitude column of a resonance: its lineshape, the pair and spin of its spin
// factors, their radii (spin 1 and 2 only) and the metric.
struct LormAmplitudeKey {
   bool none; // no amplitude: a column of zeros, nothing else enters
   int pair, ang;
   LormKeyReal r1, r2;
   LormLineshapeKey lineshape;
   LormMetricId metric;
   LormAmplitudeKey(const LormResonance &res, LormMetricId metric);
   bool operator<(const LormAmplitudeKey &o) const
   {
      return std::tie(none, pair, ang, r1, r2, lineshape, metric) <
             std::tie(o.none, o.pair, o.ang, o.r1, o.r2, o.lineshape, o.metric);
   }
   bool operator==(const LormAmplitudeKey &o) const
   {
      return std::tie(none, pair, ang, r1, r2, lineshape, metric) ==
             std::tie(o.none, o.pair, o.ang, o.r1, o.r2, o.lineshape, o.metric);
   }
};

// ---------------------------------------------------------------------------------------
// The columns and where they are kept

struct LormRealColumn {
   std::vector<double> v;
};
// Per event of one pair: the invariants of vertex 0 (pR.pR, P1.P1, P2.P2), sqrt(sa0) and the
// breakup momentum squared; and the daughters' squared masses of a reference event (the first
// with both finite and positive) with each event's differences from them.
struct LormInvariantColumns {
   std::vector<double> sa0, sb0, sc0, mR, qSq;
   std::vector<double> dsb0, dsc0;
   double sbRef = 0, scRef = 0;
};
// Per event of one pair, the channel factors of one lineshape (LormLineshapePoint's rho1,
// rho2 and closed).
struct LormChannelColumns {
   std::vector<LormLineshapes::Cx> rho1, rho2;
   std::vector<char> closed;
};

// Per event of one pair, the first row of (1 - i K rho)^-1 of one K-matrix, N numbers each;
// its key holds the K-matrix's numbers without the production term, so all its terms share it.
struct LormKMatrixRowKey {
   LormInvariantKey pair;
   LormLineshapeKey kmatrix;
   bool operator<(const LormKMatrixRowKey &o) const { return std::tie(pair, kmatrix) < std::tie(o.pair, o.kmatrix); }
};
struct LormKMatrixRows {
   std::vector<LormKMatrix::Complex> x;
};

// Spare per-event buffers of released amplitude columns. The next column takes one instead of
// mapping and zeroing fresh pages, which in a fit step would cost about as much as computing
// the lineshape.
class LormBufferPool {
public:
   explicit LormBufferPool(size_t n) : _n(n) {}
   // A buffer of n doubles, uninitialised.
   std::unique_ptr<double[]> take();
   // Keeps the buffer for the next column, or frees it when enough are kept already.
   void give(std::unique_ptr<double[]> buffer);

private:
   static constexpr size_t kMaxSpare = 4;
   size_t _n;
   std::mutex _m;
   std::vector<std::unique_ptr<double[]>> _spare;
};

struct LormAmpColumn {
   LormAmpColumn() = default;
   LormAmpColumn(const LormAmpColumn &) = delete;
   LormAmpColumn &operator=(const LormAmpColumn &) = delete;
   ~LormAmpColumn();
   std::uint64_t id; // unique per computed column
   // The amplitude per event; left uninitialised until the (parallel) fill writes it.
   std::unique_ptr<double[]> re, im;
   bool nonFinite = false; // some entry is infinite or NaN
   bool hasZero = false;   // some entry is exactly 0
   double norm = 0;        // sum_e w_e |A_e|^2
   double absNorm = 0;     // sum_e |w_e| |A_e|^2
   // The invariant and factor columns it was made from, kept alive with it so that the next
   // column of the same resonance finds them in the cache.
   std::vector<std::shared_ptr<const void>> inputs;
   std::shared_ptr<LormBufferPool> pool; // where re and im go back to
};

// Columns by key, held weakly: a column lives as long as some engine uses it.
template <class Key, class Col>
class LormColumnStore {
public:
   template <class Make>
   std::shared_ptr<const Col> get(const Key &key, Make make) const;
   // The column if some engine holds it; null otherwise.
   std::shared_ptr<const Col> find(const Key &key) const;

private:
   mutable std::mutex _m;
   mutable std::map<Key, std::weak_ptr<const Col>> _map;
};

// Everything the engines over one sample share.
class LormColumnCache {
public:
   explicit LormColumnCache(size_t n) : pool(std::make_shared<LormBufferPool>(n)) {}
   std::shared_ptr<LormBufferPool> pool;
   LormColumnStore<LormInvariantKey, LormInvariantColumns> invariants;
   LormColumnStore<LormChannelKey, LormChannelColumns> channels;
   LormColumnStore<LormFactorKey, LormRealColumn> factors;
   LormColumnStore<LormKMatrixRowKey, LormKMatrixRows> kmatrixRows;
   LormColumnStore<LormAmplitudeKey, LormAmpColumn> amplitudes;
};

// ---------------------------------------------------------------------------------------
// The engine

// Not thread-safe by itself (one object per PDF object); the work is spread over ROOT's
// implicit-MT pool when enabled, with fixed chunks and an ordered reduction, so results do
// not depend on the number of threads.
class LormPWAEngine {
public:
   // The PDF's angular calculator, which must outlive the engine; the metric is its point's.
   // The metric is read at every evaluation, since the point's G is the user's to change: a
   // changed metric gives new columns.
   LormPWAEngine(std::shared_ptr<const LormPWASample> sample, const LormAngular &amp);

   // sum_e w_e v_e with v_e the value of event e (the squared sum, floored at 1e-20 as the
   // literal evaluation does), not divided by the number of events.
   double weightedSum(const std::vector<LormResonance> &res);
   // v_e for every event into out[0 .. size-1].
   void values(const std::vector<LormResonance> &res, double *out);

   // The building blocks of the normalisation at the given resonances, read-only for the
   // caller: I_ij = sum_e w_e A_i(e) conj(A_j(e)) for every i, j (hermitian, the diagonal
   // holds the column norms) and the couplings c_i, so that sum_ij c_i conj(c_j) I_ij is
   // weightedSum when every amplitude is finite and no event sum is exactly 0. The mean
   // <A_i A_j*> of the normalisation is I_ij / events.
   struct PairSums {
      size_t n = 0, events = 0;
      std::vector<TComplex> I;         // row-major n x n
      std::vector<TComplex> couplings; // c_i
      const TComplex &at(size_t i, size_t j) const { return I[i * n + j]; }
   };
   PairSums pairSums(const std::vector<LormResonance> &res);

   const std::shared_ptr<const LormPWASample> &sample() const { return _sample; }

   // For a likelihood and its derivatives. The coherent sum F_e = sum_i c_i A_i(e) of every
   // event into re[e], im[e], summed as values() sums it (so |F_e|^2 floored is v_e); then,
   // if given, is called for each chunk [begin, end) of events in the same task, once its sums
   // are written.
   void coherentSums(const std::vector<LormResonance> &res, double *re, double *im,
                     const std::function<void(size_t begin, size_t end)> &then = {});
   // The columns at the given resonances, made or found (what every call above does first).
   void sync(const std::vector<LormResonance> &res) { syncColumns(res); }
   // Keeps the current columns alive (with their pair sums) until the next call, beside the
   // recent ones: for the point of a minimiser's last gradient, to which its second
   // derivatives come back after every step out, however many steps they take. Only while
   // they take no more memory than the recent ones may (otherwise nothing is kept).
   void keepCurrent();
   // The amplitude column of resonance i as the last call at some resonances left it.
   const LormAmpColumn &column(size_t i) const { return *_cols[i]; }
   // The amplitude column of a resonance given by itself (one parameter moved, for a
   // derivative), found in the shared cache or made; released when the caller drops it.
   std::shared_ptr<const LormAmpColumn> columnOf(const LormResonance &res);

   // The derivatives of the amplitude column of a resonance in its mass and in its width
   // (in this order), exact, where its lineshape's row gives them (LormLineshapeEntry::
   // derivatives); null otherwise. Made afresh at each call, not kept.
   std::array<std::shared_ptr<const LormAmpColumn>, 2> shapeDerivatives(const LormResonance &res);
   // For a gradient over a large sample: sum_e w_e X_e conj(F_e) with F_e the coherent sum
   // of event e and X the exact derivative of the column of resonance k in its mass ([0])
   // and in its width ([1]), at the given resonances; none where shapeDerivatives gives none.
   // One pass over the events that makes the derivatives and the coherent sums a chunk at a
   // time and stores neither, chunk partials added in chunk order.
   std::optional<std::array<TComplex, 2>> shapeProjections(const std::vector<LormResonance> &res, size_t k);

   // Test seam: counts of what this engine computes, written into *c from now on (null to stop).
   struct Counters {
      long amplitudeColumns = 0; // amplitude columns computed
      long factorColumns = 0;    // angular/barrier columns computed
      long productColumns = 0;   // spin-factor products and running-width factors computed
      long pairSums = 0;         // I_ij entries summed over the events
      long fusedPairSums = 0;    // of those, summed in the pass that made one of the two columns
      long eventPasses = 0;      // event-by-event sums of the amplitudes (values, fallbacks)
      long kmatrixSolves = 0;    // K-matrix row columns solved (one per K-matrix, for all its terms)
   };
   void countInto(Counters *c) { _count = c ? c : &_ignored; }

   // Events per chunk of work; fixed, so sums are grouped the same way for any thread count.
   // Small enough that a dataset of 20k events still gives every one of 8 threads some.
   static constexpr size_t kChunk = 1024;

private:
   using AmpPtr = std::shared_ptr<const LormAmpColumn>;
   // I_ij of two columns by their ids, in the order (i, j) of the resonances.
   using PairId = std::pair<std::uint64_t, std::uint64_t>;
   struct PairSum {
      double re, im;
   };
   // A column the new one is summed with in its own pass: sum w A_new conj(B) when newFirst,
   // else sum w B conj(A_new), so that every pair is summed in the resonances' order.
   struct Partner {
      const LormAmpColumn *col;
      bool newFirst;
   };
   void syncColumns(const std::vector<LormResonance> &res);
   // The per-event columns a resonance's amplitude is made from (null where it takes none):
   // with K, the running-width factors, its Breit-Wigner writes the amplitude itself, with
   // the spin factors S (null for spin 0); without, the lineshape is multiplied by the
   // contraction temp and the barriers B0, B1 (null for spin 0 and other spins) after.
   struct ColumnInputs {
      std::shared_ptr<const LormInvariantColumns> inv;
      std::shared_ptr<const LormChannelColumns> ch;
      std::shared_ptr<const LormKMatrixRows> rows;
      std::shared_ptr<const LormRealColumn> temp, B0, B1, K, S;
      LormLineshapeColumns columns() const;
   };
   ColumnInputs inputsOf(const LormResonance &res);
   // Whether the lineshape's row gives the exact mass and width derivatives of this column.
   static bool hasExactShape(const LormResonance &res);
   // The column at the key, made if no engine holds it; a column made here is summed with the
   // partners in the same pass over the events, into sums (one per partner).
   AmpPtr amplitudeColumn(const LormResonance &res, const LormAmplitudeKey &key,
                          const std::vector<Partner> &partners = {}, std::vector<PairSum> *sums = nullptr);
   // Keeps a column that resonance slot has just given up among the recent ones.
   void keepRecent(AmpPtr col);
   void prunePairCache();
   std::shared_ptr<const LormRealColumn> factorColumn(LormFactorKey::Part part, int pair, int ang, double r);
   // The spin factors contraction x B0(r0) x B1(r1) of spin 1 or 2 as one column.
   std::shared_ptr<const LormRealColumn> spinColumn(int pair, int ang, double r0, double r1);
   // The event factors of a Breit-Wigner's running width of spin 0 to 2 at radius r.
   std::shared_ptr<const LormRealColumn> widthFactorColumn(int pair, int ang, double r);
   std::shared_ptr<const LormInvariantColumns> invariantColumns(int pair);
   std::shared_ptr<const LormChannelColumns> channelColumns(const LormResonance &res);
   std::shared_ptr<const LormKMatrixRows> kmatrixRows(const LormResonance &res);
   void refreshPairs();
   double eventSum(const std::vector<TComplex> &cof, double *out);
   // The current columns and the couplings cof of a coherent sum, as its kernel takes them.
   struct CoherentTerms {
      std::vector<const double *> re, im;
      std::vector<double> cRe, cIm;
   };
   CoherentTerms coherentTerms(const std::vector<TComplex> &cof) const;
   double floorSum(const std::vector<TComplex> &cof);

   std::shared_ptr<const LormPWASample> _sample;
   std::shared_ptr<LormColumnCache> _cache;
   const LormAngular *_amp;
   LormMetricKey _metricKey; // the metric of the current columns
   LormMetricId _metric;

   std::vector<LormAmplitudeKey> _keys; // per resonance: key of its current column
   std::vector<AmpPtr> _cols;           // per resonance: its current column
   // I_ij = sum_e w_e A_i conj(A_j) for i < j, row-major upper triangle, with the ids of the
   // two columns it was summed from.
   std::vector<double> _pairRe, _pairIm;
   std::vector<std::uint64_t> _pairIdI, _pairIdJ;
   // MINUIT's second derivatives step a parameter out and back, one at a time: the columns
   // the resonances held last stay alive here (most recent first, at most _recentMax), so
   // that a step back finds its column in the store, and the pair sums of the columns alive
   // are kept by their ids.
   std::vector<AmpPtr> _recent;
   static constexpr size_t kRecentBytes = size_t(64) << 20; // what they may take
   size_t _recentMax;
   std::vector<AmpPtr> _kept; // keepCurrent's
   std::map<PairId, PairSum> _pairCache;
   // Set once the pair sums were asked for: from then on a new column is summed with the
   // others in its own pass.
   bool _fusePairs = false;
   Counters _ignored;
   Counters *_count = &_ignored;
};

#endif
