#ifndef LORM_RESONANCE_H
#define LORM_RESONANCE_H

// Internal to libFerlan (not installed; in the dictionary only so that the records of a PDF
// are written with it, member-wise): what one registered resonance is. Registration appends its parameters to the PDF's lists by the one rule of
// which lists each form fills (rolesOf) and keeps a record of the entry it appended for each
// role; the literal evaluation and the cached engine read every resonance from its own
// record, so a registration the evaluation cannot use shifts nothing for the others.

#include <array>
#include <memory>
#include <cmath>
#include <vector>

#include "Rtypes.h"
#include "TComplex.h"
#include "TString.h"

#include "LormLineshapeTable.h"

class RooAbsReal;
class RooArgList;

// One registered resonance as the evaluation reads it: its lineshape inputs (mass, width,
// a, r0, G1, G2, radii, spin, shape code) and the rest.
struct LormResonance : LormLineshapeInputs {
   LormForm form = LormForm::kNone;
   LormLineshapeKind kind = LormLineshapeKind::kZero;
   int pair = 0; // pair code 12, 13 or 23
   int g = 0;    // propagator type
   double rho = 0, phi = 0;
   // What the coupling is multiplied by: the knot's value for a knot of a binned wave.
   double factorRe = 1, factorIm = 0;

   TComplex cof() const
   {
      const TComplex c(rho * std::cos(phi), rho * std::sin(phi));
      return factorRe == 1 && factorIm == 0 ? c : c * TComplex(factorRe, factorIm);
   }
   const LormLineshapeEntry &lineshape() const { return LormLineshapeTable::entry(kind); }

   // The lineshape name that marks a formula-type resonance.
   static const char *const kFormulaShape;
   // Pair code 13 with propagator type 2 selects the LASS form, whose a and r0 only the
   // 13-parameter registration gives.
   static bool isLassType(int pair, int g) { return pair == 13 && g == 2; }
   // The particles (P1, P2, P3) of a pair code, 0 K-short, 1 pion, 2 eta: 12 -> (0 1 2),
   // 13 -> (0 2 1), 23 -> (1 2 0); false for any other code.
   static bool particlesOf(int pair, std::array<int, 3> &who);
   // An integer-like parameter (spin, pair code, propagator type) as the evaluation reads
   // it: truncated toward zero.
   static int truncated(const RooAbsReal &v);
};

// The parameter lists of the PDF, by the role their entries play. A form B registration
// passes its G1 for both kG1 and kCouplingG1. kOwn, the sA list, holds the lineshapes'
// parameters of their own, each resonance's consecutive from its entry; the same list holds
// the parameters of the K-matrices and binned waves, which their records' layouts locate.
enum class LormRole { kSpin, kMass, kWidth, kA, kR0, kRho, kPhi, kMode, kR1, kR2, kG1, kCouplingG1, kCouplingG2, kOwn };
constexpr int kRoles = 14;
using LormRoleArgs = std::array<const RooAbsReal *, kRoles>;
template <class List>
using LormRoleLists = std::array<List *, kRoles>;

// The roles a registration form appends, in the order it appends them: which lists each
// form fills, said once.
const std::vector<LormRole> &rolesOf(LormForm form);

// What registration keeps of one resonance: its form and lineshape name, the entry it
// appended to the list of each role (-1 where it appended none) and how many parameters of
// its own its lineshape has.
struct LormRecord {
   TString name, title, lineShape;
   LormForm form = LormForm::kNone;
   std::array<int, kRoles> at;
   // A K-matrix production term: where its K-matrix's parameters start in the list of wave
   // parameters (the two daughter masses of each channel, the pole masses, the couplings
   // g_i^a pole by pole, then with a slowly varying part f_ij for i <= j row by row and s0),
   // their layout, and the term.
   struct KMatrixLayout {
      int first = -1, channels = 0, poles = 0, term = -1;
      bool background = false;
      int size() const { return 2 * channels + poles * (1 + channels) + (background ? channels * (channels + 1) / 2 + 1 : 0); }
   } kmatrix;
   // A binned wave: its spline basis, the knot (kWaveKnot; -1 for the polar form), the
   // reference knot (held at 1 + 0i, no parameters) and where the two numbers of the other
   // knots start in the list of wave parameters: this knot's real and imaginary part
   // (kWaveKnot; -1 for the reference knot itself), or the magnitude and phase of every
   // other knot in knot order (kWavePolar).
   struct WaveLayout {
      std::shared_ptr<const LormSpline::Basis> basis; //! made from the knot masses (again after reading)
      int knot = -1, reference = 0, first = -1;
      int knots = 0;                                  // the knot masses, as registered
      double knotMass[LormSpline::kMaxKnots] = {};
   } wave;
   int own = 0;
   // The parameter of a role (the k-th of kOwn), null where the resonance has none.
   const RooAbsReal *param(const LormRoleLists<const RooArgList> &lists, LormRole role, int k = 0) const;
};

// The resonances of one PDF, in registration order.
struct LormResonanceRecords {
   std::vector<LormRecord> list;
};

// Appends the parameters of one registration to the lists of the roles its form fills, and
// its lineshape's parameters of its own to the kOwn list, and returns its record.
LormRecord appendResonance(LormForm form, const TString &lineShape, const LormRoleArgs &args,
                           const LormRoleLists<RooArgList> &lists, const std::vector<const RooAbsReal *> &own = {});

// The registry as the evaluation reads it: the lists and the records of the resonances.
struct LormRegistry {
   LormRoleLists<const RooArgList> lists;
   const RooArgList *wave = nullptr; // the parameters of the K-matrices and binned waves
   const LormRecord *records;
   int nAmps;
};

// Every resonance from its own record, at the parameters' current values, into
// out[0 .. nAmps-1]. A registration that does not fit its form (the 13-parameter form
// outside pair code 13 with type 2, the 11-parameter form with them, the name "NULL" in the
// named form, another number of parameters of its own than its lineshape takes), like an
// unknown pair code, gives a resonance without amplitude.
void describeRegistry(const LormRegistry &reg, LormResonance *out);
std::vector<LormResonance> describeRegistry(const LormRegistry &reg);

#endif
