#ifndef LORM_PWA_ENGINE_H
#define LORM_PWA_ENGINE_H

// Internal to libFerlan (not installed, not in the dictionary).
//
// Two things live here:
//  - LormAmplitude: the decomposition of one resonance amplitude into vertex invariants,
//    angular factor, barrier factors and lineshape. LormPWAPdf::DDalitz is written with
//    these helpers, and so is the cached evaluation below, so the physics exists once.
//  - LormPWAEngine: the cached evaluation of the amplitude sum over a fixed event sample.
//    Per event and resonance it keeps the quantities that depend only on kinematics and
//    fixed settings, per resonance the amplitude column (recomputed only when that
//    resonance's own settings change), and the normalisation as the bilinear form
//    sum_ij c_i conj(c_j) I_ij, refreshed only for the rows whose column changed.

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Rtypes.h"
#include "TComplex.h"
#include "TString.h"

#include "LormFastLineshapes.h"

class LormAngular;
class LormPropogator;
class RooAbsArg;
class RooArgList;

namespace LormAmplitude {

// Kinematics of the two decay vertices of a resonance decaying to P1 P2 with spectator P3:
// vertex 0 is resonance -> P1 P2, vertex 1 is parent -> resonance P3.
struct Vertices {
   double pR[4]; // P1 + P2
   double pD[4]; // P1 + P2 + P3
   double sa[2]; // (pR.pR, pD.pD)
   double sb[2]; // (P1.P1, pR.pR)
   double sc[2]; // (P2.P2, P3.P3)
};

// Real factors of an amplitude that depend only on the kinematics, the spin and the radii.
struct SpinFactors {
   double temp; // contraction of the two orbital tensors
   double B[2]; // barrier factors of vertex 0 and vertex 1
};

// Lineshape names understood by the named-lineshape form, in the order of their codes.
enum NamedShape { kA980_0 = 0, kA980_p = 1, kK1430_0 = 2, kK1430_p = 3, kUnknownShape = -1 };

Vertices vertices(const LormAngular &amp, const double *P1, const double *P2, const double *P3);

// Orbital-tensor contraction for spin 1 and 2; 1 for spin 0 and 0 for any other spin.
double angularFactor(const LormAngular &amp, const double G[4][4], const double *P1, const double *P2,
                     const double *P3, const Vertices &v, int Ang);
// Barrier factor of vertex k (0 or 1) for spin 1 and 2; 1 for any other spin.
double barrierFactor(const LormAngular &amp, const Vertices &v, int k, int Ang, double r);
SpinFactors spinFactors(const LormAngular &amp, const double G[4][4], const double *P1, const double *P2,
                        const double *P3, const Vertices &v, int Ang, const double *r);

// Lineshape of the propagator-type form, selected by the propagator type g. sa0, sb0, sc0
// are the invariants of vertex 0 (pR.pR, P1.P1, P2.P2).
TComplex typeLineshape(const LormPropogator &prop, int g, int Ang, const double *r, double mass, double width,
                       double sa0, double sb0, double sc0);
// The channels of the type-3 propagator for the vertex-0 invariants sb0, sc0: the squared
// daughter masses of its two channels; false (no lineshape) when sqrt(sb0) is exactly the
// pion threshold 0.136 or not a number.
bool flatteChannels(double sb0, double sc0, double Daug1[2], double Daug2[2]);
// Lineshape of the K1430 form.
TComplex k1430Lineshape(const LormPropogator &prop, int g, int Ang, const double *r, double mass, double width,
                        double a, double r0, double sa0, double sb0, double sc0);
// Code of an exact, case-sensitive lineshape name; kUnknownShape for any other text.
int namedShapeCode(const TString &lineShape);
TComplex namedLineshape(const LormPropogator &prop, int shape, double mass, double G1, double G2, double sa0);
// The two Flatte phase-space factors of a named lineshape (a known shape code) at s = sa0,
// as the kernel's wrapper computes them.
void namedChannels(const LormPropogator &prop, int shape, double sa0, TComplex &rho1, TComplex &rho2);
// The coupling-weighted channel sum of the type-3 propagator's Flatte (its couplings are
// fixed), for channels from flatteChannels.
TComplex flatteType3Sigma(const LormPropogator &prop, double sa0, const double Daug1[2], const double Daug2[2]);

// pro x temp, then x B[0], then x B[1] (component by component, as TComplex times a real).
inline TComplex amplitude(const TComplex &pro, const SpinFactors &f)
{
   return TComplex(pro.Re() * f.temp * f.B[0] * f.B[1], pro.Im() * f.temp * f.B[0] * f.B[1]);
}

inline TComplex coupling(double rho, double phi)
{
   return TComplex(rho * std::cos(phi), rho * std::sin(phi));
}

// Real part of pdf x conjugate(pdf).
inline double squaredModulus(const TComplex &pdf)
{
   return (pdf * TComplex::Conjugate(pdf)).Re();
}

// The value returned for a squared sum: the value when greater than 0, NaN unchanged, 1e-20
// otherwise.
inline double flooredValue(double value)
{
   return (value > 0 || std::isnan(value)) ? value : 1e-20;
}
// The same, reporting a negative value first.
double finalValue(double value, const TComplex &pdf);

} // namespace LormAmplitude

// One registered resonance as the evaluation reads it from the registry.
struct LormResonance {
   enum Form {
      kNone,  // unrecognised pair code: no amplitude, its list entries are still consumed
      kType,  // formula type, propagator-type form
      kK1430, // formula type with pair code 13 and propagator type 2
      kNamed  // named lineshape
   };
   Form form = kNone;
   int pair = 0;  // pair code 12, 13 or 23
   int ang = 0;   // spin
   int g = 0;     // propagator type
   int shape = LormAmplitude::kUnknownShape;
   double mass = 0, width = 0, a = 0, r0 = 0, G1 = 0, G2 = 0;
   double r[2] = {0, 0};
   double rho = 0, phi = 0;

   TComplex cof() const { return LormAmplitude::coupling(rho, phi); }
};

// The fourteen parameter lists of the PDF (the unused sA list left out) and its lineshape names.
struct LormRegistry {
   const RooArgList *spin, *mass1, *width1, *a, *r0, *rho, *phi, *mode, *r1, *r2, *g1, *G1, *G2;
   const TString *lineShape;
   int nAmps;
};

// Walks the registry as the literal evaluation does: every resonance takes the next entry of
// the lists it consumes, so unknown pair codes and names still consume theirs; a resonance
// whose entries ran out has no amplitude. valueOf reads one parameter.
std::vector<LormResonance> describeRegistry(const LormRegistry &reg,
                                            const std::function<double(const RooAbsArg &)> &valueOf);
// The same with the parameters' current values (getVal).
std::vector<LormResonance> describeRegistry(const LormRegistry &reg);

// An immutable event sample: per particle the four-momenta of all events back to back
// (energy, px, py, pz), and one weight per event. Shared by a PDF and all its clones.
// It also holds the shared caches of per-event columns that depend only on the kinematics
// and fixed settings, so clones evaluated at the same settings share them as well.
class LormPWASample {
public:
   // p1, p2, p3 hold 4 doubles per event, w one double per event.
   LormPWASample(std::vector<double> p1, std::vector<double> p2, std::vector<double> p3, std::vector<double> w);

   // A sample of n events from twelve component arrays (K-short E, px, py, pz, pion ..., eta ...);
   // an array of length 1 stands for the same value in every event. Weights are 1.
   static std::shared_ptr<const LormPWASample> fromComponents(const double *const comp[12], const size_t len[12],
                                                              size_t n);
   // Whether the components are exactly those of this sample (same layout as fromComponents).
   bool sameComponents(const double *const comp[12], const size_t len[12], size_t n) const;

   size_t size() const { return _w.size(); }
   const double *particle(int k, size_t e) const { return &_p[k][4 * e]; }
   double weight(size_t e) const { return _w[e]; }
   const double *weights() const { return _w.data(); }
   bool weightsFinite() const { return _weightsFinite; }
   // Per-event pointer tables into the momenta, for the PDF's event-store members; nothing
   // writes through them.
   Double_t **rows(int k) const { return const_cast<Double_t **>(_rows[k].data()); }
   Double_t *weightRow() const { return const_cast<Double_t *>(_w.data()); }

   // Column caches (internal to the engine).
   using Key = std::array<std::uint64_t, 14>;
   struct RealColumn {
      std::vector<double> v;
   };
   // Per event of one pair: the invariants of vertex 0 (pR.pR, P1.P1, P2.P2), sqrt(sa0) and
   // the breakup momentum squared Qabcs(sa0, sb0, sc0), the last two as the kernels give them.
   struct InvariantColumns {
      std::vector<double> sa0, sb0, sc0, mR, qSq;
   };
   // Per event of one pair, the Flatte phase-space factors of one lineshape: for a named
   // wrapper its two channels, for the type-3 propagator its coupling-weighted sum (in
   // rho1) and whether the channel choice gives no lineshape at all (zero).
   struct ChannelColumns {
      std::vector<LormFast::Cx> rho1, rho2;
      std::vector<char> zero;
   };
   // Spare per-event buffers of released amplitude columns. The next column takes one
   // instead of mapping and zeroing fresh pages, which in a fit step would cost about as much
   // as computing the lineshape.
   class BufferPool {
   public:
      explicit BufferPool(size_t n) : _n(n) {}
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
   struct AmpColumn {
      AmpColumn() = default;
      AmpColumn(const AmpColumn &) = delete;
      AmpColumn &operator=(const AmpColumn &) = delete;
      ~AmpColumn();
      std::uint64_t id;              // unique per computed column
      // The amplitude per event; left uninitialised until the (parallel) fill writes it.
      std::unique_ptr<double[]> re, im;
      bool nonFinite = false;        // some entry is infinite or NaN
      bool hasZero = false;          // some entry is exactly 0
      double norm = 0;               // sum_e w_e |A_e|^2
      double absNorm = 0;            // sum_e |w_e| |A_e|^2
      // The invariant and factor columns it was made from, kept alive with it so that the
      // next column of the same resonance finds them in the cache.
      std::vector<std::shared_ptr<const void>> inputs;
      std::shared_ptr<BufferPool> pool; // where re and im go back to
   };
   const std::shared_ptr<BufferPool> &bufferPool() const { return _pool; }
   template <class Col>
   class Store {
   public:
      std::shared_ptr<const Col> get(const Key &key, const std::function<std::shared_ptr<const Col>()> &make) const;

   private:
      mutable std::mutex _m;
      mutable std::map<Key, std::weak_ptr<const Col>> _map;
   };
   Store<InvariantColumns> invariants;
   Store<ChannelColumns> channels;
   Store<RealColumn> factors;
   Store<AmpColumn> amplitudes;

private:
   std::vector<double> _p[3];
   std::vector<double> _w;
   std::vector<const double *> _rows[3];
   bool _weightsFinite = true;
   std::shared_ptr<BufferPool> _pool;
};

// Cached evaluation of the amplitude sum over one sample. Not thread-safe by itself (one
// object per PDF object); the work is spread over ROOT's implicit-MT pool when enabled, with
// fixed chunks and an ordered reduction, so results do not depend on the number of threads.
class LormPWAEngine {
public:
   // The kernels: the PDF's angular calculator, its lineshape calculator and the metric of
   // its point. They must outlive the engine; the metric is not expected to change.
   LormPWAEngine(std::shared_ptr<const LormPWASample> sample, const LormAngular &amp, const LormPropogator &prop,
                 const double (*G)[4]);

   // sum_e w_e v_e with v_e the value of event e (the squared sum, floored at 1e-20 as the
   // literal evaluation does), not divided by the number of events.
   double weightedSum(const std::vector<LormResonance> &res);
   // v_e for every event into out[0 .. size-1].
   void values(const std::vector<LormResonance> &res, double *out);

   const std::shared_ptr<const LormPWASample> &sample() const { return _sample; }

   // What this engine has computed so far (cumulative), for tests and benchmarks.
   struct Stats {
      long amplitudeColumns = 0; // amplitude columns computed by this engine
      long factorColumns = 0;    // angular/barrier columns computed by this engine
      long pairSums = 0;         // I_ij entries summed over the events
      long eventPasses = 0;      // event-by-event sums of the amplitudes (values, fallbacks)
   };
   const Stats &stats() const { return _stats; }

   // Events per chunk of work; fixed, so sums are grouped the same way for any thread count.
   static constexpr size_t kChunk = 4096;

private:
   using AmpPtr = std::shared_ptr<const LormPWASample::AmpColumn>;
   void syncColumns(const std::vector<LormResonance> &res);
   AmpPtr amplitudeColumn(const LormResonance &res);
   std::shared_ptr<const LormPWASample::RealColumn> factorColumn(int kind, int pair, int ang, double r);
   std::shared_ptr<const LormPWASample::InvariantColumns> invariantColumns(int pair);
   std::shared_ptr<const LormPWASample::ChannelColumns> channelColumns(const LormResonance &res);
   void refreshPairs();
   double eventSum(const std::vector<TComplex> &cof, double *out);
   double floorSum(const std::vector<TComplex> &cof);

   std::shared_ptr<const LormPWASample> _sample;
   const LormAngular *_amp;
   const LormPropogator *_prop;
   const double (*_G)[4];

   std::vector<LormPWASample::Key> _keys; // per resonance: key of its current column
   std::vector<AmpPtr> _cols;            // per resonance: its current column
   // I_ij = sum_e w_e A_i conj(A_j) for i < j, row-major upper triangle, with the ids of the
   // two columns it was summed from.
   std::vector<double> _pairRe, _pairIm;
   std::vector<std::uint64_t> _pairIdI, _pairIdJ;
   size_t _nPairs = 0;
   Stats _stats;
};

#endif
