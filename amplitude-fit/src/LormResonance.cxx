#include "LormResonance.h"

#include "RooAbsReal.h"
#include "RooArgList.h"

const char *const LormResonance::kFormulaShape = "NULL";

bool LormResonance::particlesOf(int pair, std::array<int, 3> &who)
{
   switch (pair) {
   case 12: who = {0, 1, 2}; return true;
   case 13: who = {0, 2, 1}; return true;
   case 23: who = {1, 2, 0}; return true;
   default: return false;
   }
}

int LormResonance::truncated(const RooAbsReal &v)
{
   return static_cast<int>(v.getVal());
}

// ---------------------------------------------------------------------------------------
// Registration

const std::vector<LormRole> &rolesOf(LormForm form)
{
   using R = LormRole;
   static const std::vector<LormRole> type{R::kSpin, R::kMass, R::kWidth, R::kRho, R::kPhi,
                                           R::kMode, R::kR1,   R::kR2,    R::kG1},
      k1430{R::kSpin, R::kMass, R::kWidth, R::kA, R::kR0, R::kRho, R::kPhi, R::kMode, R::kR1, R::kR2, R::kG1},
      named{R::kSpin, R::kMass, R::kRho, R::kPhi, R::kMode, R::kR1, R::kR2, R::kG1, R::kCouplingG1, R::kCouplingG2},
      none;
   switch (form) {
   case LormForm::kType: return type;
   case LormForm::kK1430: return k1430;
   case LormForm::kNamed: return named;
   default: return none;
   }
}

const RooAbsReal *LormRecord::param(const LormRoleLists<const RooArgList> &lists, LormRole role, int k) const
{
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
   rec.at.fill(-1);
   for (LormRole role : rolesOf(form)) {
      RooArgList &list = *lists[static_cast<int>(role)];
      rec.at[static_cast<int>(role)] = list.getSize();
      list.add(*args[static_cast<int>(role)]);
   }
   RooArgList &ownList = *lists[static_cast<int>(LormRole::kOwn)];
   if (!own.empty())
      rec.at[static_cast<int>(LormRole::kOwn)] = ownList.getSize();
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
   default: return false;
   }
}

// The roles whose value is a lineshape input of its own, and the input each one is; 0
// where the form has no such role.
constexpr struct {
   LormRole role;
   double LormLineshapeInputs::*input;
} kInputRoles[] = {{LormRole::kWidth, &LormLineshapeInputs::width},
                   {LormRole::kA, &LormLineshapeInputs::a},
                   {LormRole::kR0, &LormLineshapeInputs::r0},
                   {LormRole::kCouplingG1, &LormLineshapeInputs::G1},
                   {LormRole::kCouplingG2, &LormLineshapeInputs::G2}};

LormResonance describe(const LormRegistry &reg, const LormRecord &rec)
{
   using R = LormRole;
   LormResonance res;
   auto param = [&](R role) { return rec.param(reg.lists, role); };
   const RooAbsReal *vMass = param(R::kMass), *vSpin = param(R::kSpin), *vRho = param(R::kRho),
                    *vPhi = param(R::kPhi), *vMode = param(R::kMode), *vR1 = param(R::kR1), *vR2 = param(R::kR2),
                    *vG = param(R::kG1);
   if (!(vMass && vSpin && vRho && vPhi && vMode && vR1 && vR2 && vG))
      return res;
   res.mass = vMass->getVal();
   res.ang = LormResonance::truncated(*vSpin);
   res.rho = vRho->getVal();
   res.phi = vPhi->getVal();
   res.pair = LormResonance::truncated(*vMode);
   res.r[0] = vR1->getVal();
   res.r[1] = vR2->getVal();
   res.g = LormResonance::truncated(*vG);
   for (const auto &in : kInputRoles)
      if (const RooAbsReal *v = param(in.role))
         res.*in.input = v->getVal();
   for (int k = 0; k < rec.own && k < kMaxOwnParameters; k++)
      if (const RooAbsReal *v = rec.param(reg.lists, R::kOwn, k))
         res.own[k] = v->getVal();
   if (rec.form == LormForm::kNamed)
      res.shape = namedShapeCode(rec.lineShape.Data());
   // A resonance without amplitude has the kind no form selects.
   std::array<int, 3> who;
   const LormLineshapeKind kind = LormLineshapeTable::kindOf(rec.form, res.g, res.shape);
   const bool usable = fitsItsForm(rec.form, res.pair, res.g, rec.lineShape) &&
                       LormResonance::particlesOf(res.pair, who) && LormLineshapeTable::entry(kind).own == rec.own;
   res.form = usable ? rec.form : LormForm::kNone;
   res.kind = usable ? kind : LormLineshapeKind::kZero;
   return res;
}

} // namespace

void describeRegistry(const LormRegistry &reg, LormResonance *out)
{
   for (int index = 0; index < reg.nAmps; index++)
      out[index] = describe(reg, reg.records[index]);
}

std::vector<LormResonance> describeRegistry(const LormRegistry &reg)
{
   std::vector<LormResonance> out(reg.nAmps > 0 ? reg.nAmps : 0);
   describeRegistry(reg, out.data());
   return out;
}
