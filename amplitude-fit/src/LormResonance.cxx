/*
 * Stores resonances as positions in shared parameter lists and turns them into plain numbers for
 * the evaluation. appendResonance() adds a resonance's parameters to one list per role and notes
 * in a LormRecord where each went; describeRegistry() later follows those positions and reads the
 * current values. Entries must therefore keep their places once a record points at them. A
 * LormResonance is a snapshot, so it has to be made again after a parameter changes. A record that
 * cannot be used still gets its slot, with form kNone and kind kZero, which keeps the indices of
 * the others.
 */
#include "LormResonance.h"

#include "RooAbsReal.h"
#include "RooArgList.h"

// The four-letter text, not a null pointer; it is compared by content.
const char *const LormResonance::kFormulaShape = "NULL";

// The first two entries are the particles of the pair, the digits of the code less one, and the
// last is the remaining particle: 13 gives {0, 2, 1}. An unknown code leaves who untouched.
bool LormResonance::particlesOf(int pair, std::array<int, 3> &who)
{
   switch (pair) {
   case 12: who = {0, 1, 2}; return true;
   case 13: who = {0, 2, 1}; return true;
   case 23: who = {1, 2, 0}; return true;
   default: return false;
   }
}

// The cast cuts toward zero and does not round: 12.9 gives 12, and so would a 13 stored slightly
// too low. The value must fit an int.
int LormResonance::truncated(const RooAbsReal &v)
{
   return static_cast<int>(v.getVal());
}

// ---------------------------------------------------------------------------------------
// Registration

const std::vector<LormRole> &rolesOf(LormForm form)
{
   using R = LormRole;
   // These lists drive both sides: appendResonance() stores exactly these roles, and describe()
   // refuses a record that lacks one of them. A role added here must therefore be supplied by
   // whoever registers that form.
   static const std::vector<LormRole> type{R::kSpin, R::kMass, R::kWidth, R::kRho, R::kPhi,
                                           R::kMode, R::kR1,   R::kR2,    R::kG1},
      k1430{R::kSpin, R::kMass, R::kWidth, R::kA, R::kR0, R::kRho, R::kPhi, R::kMode, R::kR1, R::kR2, R::kG1},
      named{R::kSpin, R::kMass, R::kRho, R::kPhi, R::kMode, R::kR1, R::kR2, R::kG1, R::kCouplingG1, R::kCouplingG2},
      lass{R::kSpin, R::kMass, R::kWidth, R::kA, R::kR0, R::kRho, R::kPhi, R::kMode, R::kR1, R::kR2},
      wave{R::kRho, R::kPhi, R::kMode}, none;
   switch (form) {
   case LormForm::kType: return type;
   case LormForm::kK1430: return k1430;
   case LormForm::kNamed: return named;
   case LormForm::kLass: return lass;
   case LormForm::kKMatrix:
   case LormForm::kWaveKnot:
   case LormForm::kWavePolar: return wave;
   default: return none;
   }
}

const RooAbsReal *LormRecord::param(const LormRoleLists<const RooArgList> &lists, LormRole role, int k) const
{
   // A missing role is kept apart before k is added; otherwise -1 + 1 would point at the first
   // entry of the list, another resonance's parameter.
   const int i = at[static_cast<int>(role)] < 0 ? -1 : at[static_cast<int>(role)] + k;
   const RooArgList *list = lists[static_cast<int>(role)];
   return i >= 0 && list && i < list->getSize() ? static_cast<const RooAbsReal *>(list->at(i)) : nullptr;
}

LormRecord appendResonance(LormForm form, const TString &lineShape, const LormRoleArgs &args,
                           const LormRoleLists<RooArgList> &lists, const std::vector<const RooAbsReal *> &own)
{
   LormRecord rec;
   rec.form = form;
   rec.lineShape = lineShape;
   // Roles the form does not have stay at -1, for which param() returns null.
   rec.at.fill(-1);
   for (LormRole role : rolesOf(form)) {
      RooArgList &list = *lists[static_cast<int>(role)];
      // The size before the addition is the index the new entry will get, so this must come before
      // list.add. The list and the argument of each role of the form must not be null.
      rec.at[static_cast<int>(role)] = list.getSize();
      list.add(*args[static_cast<int>(role)]);
   }
   RooArgList &ownList = *lists[static_cast<int>(LormRole::kOwn)];
   // With no parameters of its own the position stays -1, since the list's size would later be
   // where the next resonance's first one lands.
   if (!own.empty())
      rec.at[static_cast<int>(LormRole::kOwn)] = ownList.getSize();
   // Added in one run, so the k-th one is found at the stored position plus k.
   for (const RooAbsReal *p : own)
      ownList.add(*p);
   rec.own = static_cast<int>(own.size());
   return rec;
}

// ---------------------------------------------------------------------------------------
// Evaluation

namespace {

// Whether the registration fits its form: the 13-parameter form exactly for pair code 13
// with type 2, a formula-type name for the numbered forms, any other name for the named.
bool fitsItsForm(LormForm form, int pair, int g, const TString &lineShape)
{
   const bool formula = lineShape == LormResonance::kFormulaShape;
   switch (form) {
   case LormForm::kType: return formula && !LormResonance::isLassType(pair, g);
   case LormForm::kK1430: return formula && LormResonance::isLassType(pair, g);
   case LormForm::kNamed: return !formula;
   // For these forms only the name is tested here; describe() tests the pair code separately.
   case LormForm::kLass:
   case LormForm::kKMatrix:
   case LormForm::kWaveKnot:
   case LormForm::kWavePolar: return formula;
   default: return false;
   }
}

// The roles whose value is a lineshape input of its own, and the input each one is; 0
// where the form has no such role.
constexpr struct {
   LormRole role;
   // A pointer to member lets one loop in describe() fill all these inputs; a new one needs only a
   // row here.
   double LormLineshapeInputs::*input;
} kInputRoles[] = {{LormRole::kWidth, &LormLineshapeInputs::width},
                   {LormRole::kA, &LormLineshapeInputs::a},
                   {LormRole::kR0, &LormLineshapeInputs::r0},
                   {LormRole::kCouplingG1, &LormLineshapeInputs::G1},
                   {LormRole::kCouplingG2, &LormLineshapeInputs::G2}};

// The K-matrix of a production term from its parameters' values; null where its list
// entries are missing or the layout cannot be a K-matrix.
std::shared_ptr<const LormKMatrix::Model> kmatrixOf(const LormRegistry &reg, const LormRecord::KMatrixLayout &l)
{
   // The whole block is checked once, because next() below reads without a bound of its own.
   if (!reg.wave || l.first < 0 || l.first + l.size() > reg.wave->getSize())
      return nullptr;
   int at = l.first;
   // Each call moves one entry on, so the order of the reads is the storage layout: two masses per
   // channel, pole masses, couplings, then the background and s0. Two channels and one pole with
   // background take 4 + 1 + 2 + 3 + 1 = 11 entries.
   auto next = [&] { return static_cast<const RooAbsReal *>(reg.wave->at(at++))->getVal(); };
   auto m = std::make_shared<LormKMatrix::Model>();
   const int n = l.channels;
   for (int i = 0; i < n; i++) {
      // Two declarators are evaluated in order; two next() calls as arguments of one function
      // would not be. The channel keeps the squares of the masses.
      const double ma = next(), mb = next();
      m->channels.push_back({ma * ma, mb * mb});
   }
   for (int a = 0; a < l.poles; a++)
      m->poleMass.push_back(next());
   for (int k = 0; k < l.poles * n; k++)
      m->coupling.push_back(next());
   if (l.background) {
      m->background.assign(n * n, 0.0);
      for (int i = 0; i < n; i++)
         for (int j = i; j < n; j++)
            m->background[i * n + j] = m->background[j * n + i] = next();
      m->s0 = next();
   }
   if (!m->valid() || l.term < 0 || l.term >= m->nTerms())
      return nullptr;
   return m;
}

// The values of n wave parameters from first on; false where the list is short.
bool waveValues(const LormRegistry &reg, int first, int n, double *out)
{
   // A short list is refused before the first write, so out keeps what the caller put there.
   if (!reg.wave || first < 0 || first + n > reg.wave->getSize())
      return false;
   for (int k = 0; k < n; k++)
      out[k] = static_cast<const RooAbsReal *>(reg.wave->at(first + k))->getVal();
   return true;
}

// A binned wave's inputs: the knot's value as the factor of the coupling (kWaveKnot), or
// every knot's magnitude and phase (kWavePolar), the reference knot's being 1 and 0.
bool describeWave(const LormRegistry &reg, const LormRecord::WaveLayout &l, LormForm form, LormResonance &res)
{
   if (!l.basis || !l.basis->valid())
      return false;
   res.basis = l.basis;
   const int n = l.basis->size();
   if (form == LormForm::kWaveKnot) {
      res.knot = l.knot;
      // The reference knot has no stored parameters and keeps this start value, a factor of one
      // that leaves the coupling unchanged.
      double v[2] = {1, 0};
      if (l.knot != l.reference && !waveValues(reg, l.first, 2, v))
         return false;
      res.factorRe = v[0], res.factorIm = v[1];
      return true;
   }
   res.magnitude.assign(n, 1.0);
   res.phase.assign(n, 0.0);
   // at advances only past knots that have parameters. With 4 knots, reference 1 and first 10,
   // knots 0, 2 and 3 read from 10, 12 and 14.
   for (int k = 0, at = l.first; k < n; k++) {
      if (k == l.reference)
         continue;
      double v[2];
      if (!waveValues(reg, at, 2, v))
         return false;
      res.magnitude[k] = v[0], res.phase[k] = v[1];
      at += 2;
   }
   return true;
}

LormResonance describe(const LormRegistry &reg, const LormRecord &rec)
{
   using R = LormRole;
   LormResonance res;
   auto param = [&](R role) { return rec.param(reg.lists, role); };
   // Every role of its form must have its entry, else the resonance has no amplitude.
   for (R role : rolesOf(rec.form))
      if (!param(role))
         return res;
   auto value = [&](R role, double otherwise) {
      const RooAbsReal *v = param(role);
      return v ? v->getVal() : otherwise;
   };
   auto integer = [&](R role, int otherwise) {
      const RooAbsReal *v = param(role);
      return v ? LormResonance::truncated(*v) : otherwise;
   };
   res.mass = value(R::kMass, 0);
   res.ang = integer(R::kSpin, 0); // the forms without a spin are S-waves
   res.rho = value(R::kRho, 0);
   res.phi = value(R::kPhi, 0);
   res.pair = integer(R::kMode, 0);
   res.r[0] = value(R::kR1, 0);
   res.r[1] = value(R::kR2, 0);
   res.g = integer(R::kG1, -1); // -1: a form without propagator type
   for (const auto &in : kInputRoles)
      if (const RooAbsReal *v = param(in.role))
         res.*in.input = v->getVal();
   // Reading stops at the capacity of res.own, but rec.own itself is not capped, so the count test
   // below still sees an excess.
   for (int k = 0; k < rec.own && k < kMaxOwnParameters; k++)
      if (const RooAbsReal *v = rec.param(reg.lists, R::kOwn, k))
         res.own[k] = v->getVal();
   if (rec.form == LormForm::kNamed)
      res.shape = namedShapeCode(rec.lineShape.Data());
   bool complete = true;
   if (rec.form == LormForm::kKMatrix) {
      res.kmatrix = kmatrixOf(reg, rec.kmatrix);
      res.term = rec.kmatrix.term;
      complete = res.kmatrix != nullptr;
   }
   if (rec.form == LormForm::kWaveKnot || rec.form == LormForm::kWavePolar)
      complete = describeWave(reg, rec.wave, rec.form, res);
   // A resonance without amplitude has the kind no form selects.
   std::array<int, 3> who;
   const LormLineshapeKind kind = LormLineshapeTable::kindOf(rec.form, res.g, res.shape);
   // Each condition can make the amplitude zero by itself. Pair code 13 with type 2 fails
   // fitsItsForm() when registered as kType but passes it as kK1430.
   const bool usable = complete && fitsItsForm(rec.form, res.pair, res.g, rec.lineShape) &&
                       LormResonance::particlesOf(res.pair, who) && LormLineshapeTable::entry(kind).own == rec.own;
   res.form = usable ? rec.form : LormForm::kNone;
   res.kind = usable ? kind : LormLineshapeKind::kZero;
   return res;
}

} // namespace

// out must have room for reg.nAmps entries; each one is overwritten, whether its record is usable
// or not.
void describeRegistry(const LormRegistry &reg, LormResonance *out)
{
   for (int index = 0; index < reg.nAmps; index++)
      out[index] = describe(reg, reg.records[index]);
}

std::vector<LormResonance> describeRegistry(const LormRegistry &reg)
{
   // A negative count is cut to zero, since converted to the vector's unsigned size it would
   // become enormous.
   std::vector<LormResonance> out(reg.nAmps > 0 ? reg.nAmps : 0);
   describeRegistry(reg, out.data());
   return out;
}
