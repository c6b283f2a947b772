#ifndef LORM_RESONANCE_H
#define LORM_RESONANCE_H

// Internal to libFerlan (not installed, not in the dictionary): what one registered
// resonance is, made by the one walk of the registry lists that both the literal evaluation
// and the cached engine read, and the table of lineshape kinds.
//
// Adding a lineshape: its formula in LormLineshapes.h and its entry in the table of kinds in
// LormResonance.cxx (which registrations select it, which inputs enter it, which formula it
// calls), named in LormLineshapeKind. See amplitude-fit/README.md.

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "Rtypes.h"
#include "TComplex.h"
#include "TString.h"

#include "LormLineshapes.h"

class RooAbsReal;
class RooArgList;
struct LormResonance;

enum class LormLineshapeKind { kZero, kOne, kBreitWigner, kLass, kFlatteType3, kNamedFlatte };

// The parameters a lineshape may read; an entry names those that enter it, and its cache
// key is made of exactly those.
enum LormLineshapeInput : unsigned {
   kInMass = 1,       // mass
   kInWidth = 2,      // width
   kInRadius = 4,     // barrier radius r[0]
   kInSpin = 8,       // spin (the running width's power)
   kInScattering = 16, // scattering length a and effective range r0
   kInCouplings = 32  // named shape code and its couplings G1, G2
};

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
   const LormLineshapes::Cx *rho1 = nullptr, *rho2 = nullptr;
   const char *closed = nullptr;
};

struct LormLineshapeEntry {
   LormLineshapeKind kind;
   // The registrations that select this lineshape: one of the forms (bits 1 << Form), with
   // propagator type g (-1: any), and with a known shape code if knownShape.
   unsigned forms;
   int g;
   bool knownShape;
   unsigned inputs; // LormLineshapeInput flags
   bool perEvent;   // depends on the event (reads the invariants)
   // Fills the channel factors of the point from its invariants; null for single-channel forms.
   void (*channels)(const LormResonance &res, LormLineshapePoint &p);
   LormLineshapes::Cx (*value)(const LormResonance &res, const LormLineshapePoint &p);
   // value for the events [begin, end) of the columns into re, im (the cached engine's loop).
   void (*fill)(const LormResonance &res, const LormLineshapeColumns &c, size_t begin, size_t end, double *re,
                double *im);
};

// One registered resonance as the evaluation reads it from the registry.
struct LormResonance {
   enum Form {
      kNone,  // unrecognised pair code or entries ran out: no amplitude, its entries are still consumed
      kType,  // formula type, propagator-type form
      kK1430, // formula type with pair code 13 and propagator type 2
      kNamed  // named lineshape
   };
   // Named lineshapes in the order of their codes (and of LormLineshapes::kNamedChannels).
   enum NamedShape { kA980_0 = 0, kA980_p = 1, kK1430_0 = 2, kK1430_p = 3, kUnknownShape = -1 };

   Form form = kNone;
   LormLineshapeKind kind = LormLineshapeKind::kZero;
   int pair = 0; // pair code 12, 13 or 23
   int ang = 0;  // spin
   int g = 0;    // propagator type
   int shape = kUnknownShape;
   double mass = 0, width = 0, a = 0, r0 = 0, G1 = 0, G2 = 0;
   double r[2] = {0, 0};
   double rho = 0, phi = 0;
   // The index of the entry the walk took from each list for this resonance, -1 where it
   // took none: what the resonance owns of the registry, for readers of the variables.
   struct Entries {
      int spin = -1, mass1 = -1, width1 = -1, a = -1, r0 = -1, rho = -1, phi = -1, mode = -1, r1 = -1, r2 = -1,
          g1 = -1, G1 = -1, G2 = -1;
   };
   Entries entries;

   TComplex cof() const { return TComplex(rho * std::cos(phi), rho * std::sin(phi)); }
   const LormLineshapeEntry &lineshape() const;

   // The lineshape name that marks a formula-type resonance.
   static const char *const kFormulaShape;
   // Pair code 13 with propagator type 2 selects the LASS form, whose a and r0 only the
   // 13-parameter registration gives.
   static bool isLassType(int pair, int g) { return pair == 13 && g == 2; }
   // The particles (P1, P2, P3) of a pair code, 0 K-short, 1 pion, 2 eta: 12 -> (0 1 2),
   // 13 -> (0 2 1), 23 -> (1 2 0); false for any other code.
   static bool particlesOf(int pair, std::array<int, 3> &who);
   // Code of an exact, case-sensitive lineshape name; kUnknownShape for any other text.
   static int namedShapeCode(const TString &lineShape);
   // The names of the named lineshapes, in the order of their codes.
   static constexpr int kNamedShapes = 4;
   static const char *const kNamedShapeNames[kNamedShapes];
   // The lineshape a form, propagator type and shape code select (kZero when none does).
   static LormLineshapeKind kindOf(Form form, int g, int shape);
   // An integer-like parameter (spin, pair code, propagator type) as the evaluation reads
   // it: truncated toward zero.
   static int truncated(const RooAbsReal &v);
};

// The parameter lists of the PDF (all fourteen but the unused sA list) and its lineshape names.
struct LormRegistry {
   const RooArgList *spin, *mass1, *width1, *a, *r0, *rho, *phi, *mode, *r1, *r2, *g1, *G1, *G2;
   const TString *lineShape;
   int nAmps;
};

// The one walk of the registry: every resonance takes the next entry of the lists it
// consumes (every list but width1, a, r0, G1, G2; width1 for a formula type, a and r0 too
// for the LASS type, G1 and G2 for a named one), so unknown pair codes and names still
// consume theirs; a resonance whose entries ran out has no amplitude. Reads the parameters'
// current values, and the index of every entry taken, into out[0 .. nAmps-1].
void describeRegistry(const LormRegistry &reg, LormResonance *out);
std::vector<LormResonance> describeRegistry(const LormRegistry &reg);

#endif
