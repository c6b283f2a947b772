#ifndef LORM_LINESHAPE_TABLE_H
#define LORM_LINESHAPE_TABLE_H

// Internal to libFerlan (not installed; only LormForm is in the dictionary, as a member of the
// records a PDF writes): the table of lineshape kinds.
// One row per kind says which registrations select it, which parameters of the resonance
// enter it and which formula of LormLineshapes.h it calls, for one point (the literal
// evaluation) and for a column of events (the cached engine). The rows read a small struct
// of inputs, not the whole resonance, so this file knows nothing of the registry.
//
// Adding a lineshape: its formula in LormLineshapes.h, its name in LormLineshapeKind and
// its row in LormLineshapeTable.cxx. See amplitude-fit/README.md.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "LormKMatrix.h"
#include "LormLineshapes.h"
#include "LormSpline.h"

// The registration forms of a resonance: propagator type (11 arguments), K1430 (13
// arguments, the LASS type), named lineshape and LASS in any pair (addLASS); kNone for a
// resonance without amplitude; kKMatrix for one production term of a K-matrix (addKMatrix);
// kWaveKnot for one knot of a binned wave splined in real and imaginary part, kWavePolar for a
// whole binned wave splined in magnitude and phase (addBinnedWave).
enum class LormForm { kNone, kType, kK1430, kNamed, kLass, kKMatrix, kWaveKnot, kWavePolar };

enum class LormLineshapeKind { kZero, kOne, kBreitWigner, kLass, kFlatteType3, kNamedFlatte, kLassAnyPair, kKMatrix,
                               kWaveKnot, kWavePolar, kBreitWignerOwnRadius, kCount };

// The named lineshapes in the order of their codes (and of LormLineshapes::kNamedChannels).
enum LormNamedShape { kA980_0 = 0, kA980_p = 1, kK1430_0 = 2, kK1430_p = 3, kUnknownShape = -1 };
constexpr int kNamedShapes = 4;
extern const char *const kNamedShapeNames[kNamedShapes];
// Code of an exact, case-sensitive lineshape name; kUnknownShape for any other text.
int namedShapeCode(const char *lineShape);

// How many parameters of its own a lineshape may take (beyond the inputs below that every
// registration gives).
constexpr int kMaxOwnParameters = 2;

// What a lineshape may read of its resonance.
struct LormLineshapeInputs {
   double mass = 0, width = 0, a = 0, r0 = 0, G1 = 0, G2 = 0;
   double r[2] = {0, 0}; // barrier radii: r[0] of the resonance vertex (the running width's), r[1] of the parent's
   // The lineshape's parameters of its own, in the order its row names them (0 past its count).
   double own[kMaxOwnParameters] = {0, 0};
   int ang = 0;          // spin
   int shape = kUnknownShape;
   // A K-matrix production term: the K-matrix at the parameters' values and the term (its
   // poles first, then the constant term of each channel).
   std::shared_ptr<const LormKMatrix::Model> kmatrix;
   int term = -1;
   // A binned wave: the spline basis over its knots (in the pair's mass), and the knot whose
   // basis function this resonance is (real and imaginary splines), or the magnitudes and
   // phases of every knot (the polar spline).
   std::shared_ptr<const LormSpline::Basis> basis;
   int knot = -1;
   std::vector<double> magnitude, phase;
};

// The inputs a row names as entering its lineshape; its cache key is made of exactly those.
enum LormLineshapeInput : unsigned {
   kInMass = 1,        // mass
   kInWidth = 2,       // width
   kInRadius = 4,      // barrier radius r[0]
   kInSpin = 8,        // spin (the running width's power)
   kInScattering = 16, // scattering length a and effective range r0
   kInCouplings = 32,  // named shape code and its couplings G1, G2
   kInKMatrix = 64,    // the K-matrix (channel masses, poles, couplings, f, s0) and the term
   kInWave = 128,      // the knots, the knot (kWaveKnot) or every magnitude and phase (kWavePolar)
   kInOwn = 256        // the parameters of its own (set for every row that has any)
};

// Every input as a number, with the flag that names it: a cache key holds those of its row's
// flags (LormLineshapeKey), so a new input needs a field above, a flag and a line here. A
// parameter of one lineshape's own needs none of them: it is one of the row's `own`.
struct LormInputField {
   unsigned flag;
   double (*value)(const LormLineshapeInputs &in);
};
inline constexpr LormInputField kInputFields[] = {
   {kInMass, [](const LormLineshapeInputs &in) { return in.mass; }},
   {kInWidth, [](const LormLineshapeInputs &in) { return in.width; }},
   {kInRadius, [](const LormLineshapeInputs &in) { return in.r[0]; }},
   {kInSpin, [](const LormLineshapeInputs &in) { return double(in.ang); }},
   {kInScattering, [](const LormLineshapeInputs &in) { return in.a; }},
   {kInScattering, [](const LormLineshapeInputs &in) { return in.r0; }},
   {kInCouplings, [](const LormLineshapeInputs &in) { return double(in.shape); }},
   {kInCouplings, [](const LormLineshapeInputs &in) { return in.G1; }},
   {kInCouplings, [](const LormLineshapeInputs &in) { return in.G2; }},
   {kInOwn, [](const LormLineshapeInputs &in) { return in.own[0]; }},
   {kInOwn, [](const LormLineshapeInputs &in) { return in.own[1]; }},
};
static_assert(kMaxOwnParameters == 2, "kInputFields holds one line per parameter of its own");
constexpr int kInputFieldCount = sizeof kInputFields / sizeof kInputFields[0];

// What a lineshape reads of one event: the vertex-0 invariants (pR.pR, P1.P1, P2.P2),
// m = sqrt(sa) and the breakup momentum squared, and the channel factors of a coupled-channel
// form (closed: the channel choice gives no lineshape).
struct LormLineshapePoint {
   double sa = 0, sb = 0, sc = 0, m = 0, qSq = 0;
   LormLineshapes::Cx rho1{0, 0}, rho2{0, 0};
   bool closed = false;
};

// The same for the events of a sample, as per-event columns (null where a kind reads none).
struct LormLineshapeColumns {
   const double *sa = nullptr, *sb = nullptr, *sc = nullptr, *m = nullptr, *qSq = nullptr;
   // The daughters' squared masses of a reference event and each event's differences from them.
   const double *dsb = nullptr, *dsc = nullptr;
   double sbRef = 0, scRef = 0;
   const LormLineshapes::Cx *rho1 = nullptr, *rho2 = nullptr;
   const char *closed = nullptr;
   // A K-matrix's first row of (1 - i K rho)^-1 per event, N numbers each: one solve for
   // all its production terms (null: each term solves for itself).
   const LormKMatrix::Complex *kmatrixRow = nullptr;
   // For a row with a running width (widthRadius) and spin 0 to 2: the event's factor of
   // its running width at the row's radius and spin (LormLineshapes::widthFactor). Given
   // it, the fill writes the amplitude: the lineshape times the spin factors `spin` (null
   // for 1), in the same pass.
   const double *widthFactor = nullptr, *spin = nullptr;
};

// The forms that select a row, as a set.
class LormFormSet {
public:
   constexpr LormFormSet() = default;
   constexpr LormFormSet(LormForm a) : _bits(bit(a)) {}
   constexpr LormFormSet(LormForm a, LormForm b) : _bits(bit(a) | bit(b)) {}
   constexpr bool has(LormForm f) const { return _bits & bit(f); }

private:
   static constexpr unsigned bit(LormForm f) { return 1u << static_cast<unsigned>(f); }
   unsigned _bits = 0;
};

struct LormLineshapeEntry {
   LormLineshapeKind kind;
   // The registrations that select it: one of the forms, with propagator type g (-1: any),
   // and with a known shape code if knownShape. The first row that selects a resonance gives
   // its lineshape.
   LormFormSet forms;
   int g;
   bool knownShape;
   unsigned inputs; // LormLineshapeInput flags
   bool perEvent;   // depends on the event (reads the invariants)
   // For the messages and the user's guide: the lineshape's name, how a registration selects
   // it, and the parameters that enter it (as the guide's table of lineshapes gives them).
   const char *label;
   const char *selectedBy;
   const char *parameters;
   // Fills the channel factors of the point from its invariants; null for single-channel forms.
   void (*channels)(const LormLineshapeInputs &in, LormLineshapePoint &p);
   LormLineshapes::Cx (*value)(const LormLineshapeInputs &in, const LormLineshapePoint &p);
   // value for the events [begin, end) of the columns into re, im (the cached engine's loop).
   void (*fill)(const LormLineshapeInputs &in, const LormLineshapeColumns &c, size_t begin, size_t end, double *re,
                double *im);
   // The number of parameters of its own (read as in.own[0 ..]), which the propagator-type
   // form with a list of them gives; a registration selects the row only with exactly as
   // many. They enter the cache key with the inputs above.
   int own = 0;
   // The radius of the running width of a Breit-Wigner row (null for the other rows): the
   // engine keeps the per-event factor of that running width for it (see widthFactor above).
   double (*widthRadius)(const LormLineshapeInputs &in) = nullptr;
   // For such a row, the derivatives of the amplitude (with the spin factors `spin`) in the
   // mass and in the width for the events [begin, end), from the same columns.
   void (*derivatives)(const LormLineshapeInputs &in, const LormLineshapeColumns &c, size_t begin, size_t end,
                       double *dMassRe, double *dMassIm, double *dWidthRe, double *dWidthIm) = nullptr;
   constexpr unsigned keyInputs() const { return own > 0 ? inputs | kInOwn : inputs; }
};

namespace LormLineshapeTable {
// The rows, in the order of LormLineshapeKind.
const LormLineshapeEntry *begin();
const LormLineshapeEntry *end();
const LormLineshapeEntry &entry(LormLineshapeKind kind);
// The lineshape a form, propagator type and shape code select (kZero when none does).
LormLineshapeKind kindOf(LormForm form, int g, int shape);
// "0 (constant), 1 (...) ... and 2 (...)": the propagator types the numbered forms select.
std::string validTypes();
} // namespace LormLineshapeTable

#endif
