#include "LormResonance.h"

#include "RooAbsReal.h"
#include "RooArgList.h"

namespace LL = LormLineshapes;
using LL::Cx;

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

const char *const LormResonance::kNamedShapeNames[kNamedShapes] = {"a980_0", "a980_p", "K1430_0", "K1430_p"};

int LormResonance::namedShapeCode(const TString &lineShape)
{
   for (int code = 0; code < kNamedShapes; code++)
      if (lineShape == kNamedShapeNames[code])
         return code;
   return kUnknownShape;
}

// ---------------------------------------------------------------------------------------
// The table of lineshape kinds

namespace {
void type3Channels(const LormResonance &, LormLineshapePoint &p)
{
   double Sa[2], Sb[2];
   p.closed = !LL::type3Channels(p.sb, p.sc, Sa, Sb);
   p.rho1 = p.closed ? LL::kZero : LL::type3Sigma(p.sa, Sa, Sb);
}

void namedChannels(const LormResonance &res, LormLineshapePoint &p)
{
   LL::namedChannelFactors(LL::kNamedChannels[res.shape], p.sa, p.rho1, p.rho2);
}

constexpr unsigned kTypeForm = 1u << LormResonance::kType, kLassForm = 1u << LormResonance::kK1430,
                   kNamedForm = 1u << LormResonance::kNamed;

// The value of each kind at one point.
Cx zeroValue(const LormResonance &, const LormLineshapePoint &)
{
   return LL::kZero;
}
Cx oneValue(const LormResonance &, const LormLineshapePoint &)
{
   return LL::kOne;
}
Cx breitWignerValue(const LormResonance &r, const LormLineshapePoint &p)
{
   return LL::breitWigner(r.mass, r.width, r.r[0], r.ang, p.sa, p.sb, p.sc, p.m, p.qSq);
}
Cx lassValue(const LormResonance &r, const LormLineshapePoint &p)
{
   return LL::lass(r.mass, r.width, r.a, r.r0, p.sa, p.sb, p.sc, p.m, p.qSq);
}
Cx type3Value(const LormResonance &r, const LormLineshapePoint &p)
{
   return p.closed ? LL::kZero : LL::flatte(r.mass, p.sa, p.rho1);
}
Cx namedValue(const LormResonance &r, const LormLineshapePoint &p)
{
   return LL::flatte(r.mass, p.sa, LL::channelSum(r.G1, p.rho1, r.G2, p.rho2));
}

// A column of a kind's values: the point of every event from the columns, the value
// function inlined into the loop.
using Value = Cx (*)(const LormResonance &, const LormLineshapePoint &);
template <Value value>
void fillEach(const LormResonance &res, const LormLineshapeColumns &c, size_t begin, size_t end, double *re,
              double *im)
{
   LormLineshapePoint p;
   for (size_t e = begin; e < end; e++) {
      if (c.sa)
         p.sa = c.sa[e], p.sb = c.sb[e], p.sc = c.sc[e], p.m = c.m[e], p.qSq = c.qSq[e];
      if (c.rho1)
         p.rho1 = c.rho1[e], p.rho2 = c.rho2[e], p.closed = c.closed[e];
      const Cx v = value(res, p);
      re[e] = v.re, im[e] = v.im;
   }
}

// The Breit-Wigner column two events at a time, with the square-root power.
void fillBreitWigner(const LormResonance &r, const LormLineshapeColumns &c, size_t begin, size_t end, double *re,
                     double *im)
{
   LL::breitWignerColumn(r.mass, r.width, r.r[0], r.ang, c.sa, c.sb, c.sc, c.m, c.qSq, begin, end, re, im);
}

// One entry per kind, in the order of LormLineshapeKind.
const LormLineshapeEntry kTable[] = {
   {LormLineshapeKind::kZero, 0, -1, false, 0, false, nullptr, zeroValue,
    fillEach<zeroValue>},
   {LormLineshapeKind::kOne, kTypeForm, 0, false, 0, false, nullptr, oneValue,
    fillEach<oneValue>},
   {LormLineshapeKind::kBreitWigner, kTypeForm | kLassForm, 1, false,
    kInMass | kInWidth | kInRadius | kInSpin, true, nullptr, breitWignerValue, fillBreitWigner},
   {LormLineshapeKind::kLass, kLassForm, 2, false,
    kInMass | kInWidth | kInScattering, true, nullptr, lassValue, fillEach<lassValue>},
   {LormLineshapeKind::kFlatteType3, kTypeForm, 3, false, kInMass, true,
    type3Channels, type3Value, fillEach<type3Value>},
   {LormLineshapeKind::kNamedFlatte, kNamedForm, -1, true, kInMass | kInCouplings, true, namedChannels, namedValue,
    fillEach<namedValue>},
};
} // namespace

const LormLineshapeEntry &LormResonance::lineshape() const
{
   return kTable[static_cast<int>(kind)];
}

LormLineshapeKind LormResonance::kindOf(Form form, int g, int shape)
{
   for (const LormLineshapeEntry &entry : kTable)
      if ((entry.forms >> form & 1) && (entry.g < 0 || entry.g == g) && (!entry.knownShape || shape != kUnknownShape))
         return entry.kind;
   return LormLineshapeKind::kZero;
}

int LormResonance::truncated(const RooAbsReal &v)
{
   return static_cast<int>(v.getVal());
}

// ---------------------------------------------------------------------------------------
// The walk

namespace {
// The entries of one list in order: null once the list has run dry (a registry that breaks
// the alignment rule must never make evaluation read past the end).
class ListCursor {
public:
   explicit ListCursor(const RooArgList *list) : _list(list) {}
   // The next entry, its index into taken; null (taken left as it is) once the list is dry.
   const RooAbsReal *next(int &taken)
   {
      if (!_list || _pos >= static_cast<int>(_list->size()))
         return nullptr;
      taken = _pos;
      return static_cast<const RooAbsReal *>(_list->at(_pos++));
   }

private:
   const RooArgList *_list;
   int _pos = 0;
};

double valueOrZero(const RooAbsReal *v)
{
   return v ? v->getVal() : 0;
}
} // namespace

void describeRegistry(const LormRegistry &reg, LormResonance *out)
{
   ListCursor spin(reg.spin), mass1(reg.mass1), width1(reg.width1), a(reg.a), r0(reg.r0), rho(reg.rho),
      phi(reg.phi), mode(reg.mode), r1(reg.r1), r2(reg.r2), g1(reg.g1), G1(reg.G1), G2(reg.G2);
   for (int index = 0; index < reg.nAmps; index++) {
      LormResonance &res = out[index];
      res = LormResonance();
      LormResonance::Entries &at = res.entries;
      // When one of the common entries is missing the resonance takes nothing further.
      const RooAbsReal *vMass = mass1.next(at.mass1), *vSpin = spin.next(at.spin), *vRho = rho.next(at.rho),
                       *vPhi = phi.next(at.phi), *vMode = mode.next(at.mode), *vR1 = r1.next(at.r1),
                       *vR2 = r2.next(at.r2), *vG = g1.next(at.g1);
      if (!(vMass && vSpin && vRho && vPhi && vMode && vR1 && vR2 && vG))
         continue;
      res.mass = vMass->getVal();
      res.ang = LormResonance::truncated(*vSpin);
      res.rho = vRho->getVal();
      res.phi = vPhi->getVal();
      res.pair = LormResonance::truncated(*vMode);
      res.r[0] = vR1->getVal();
      res.r[1] = vR2->getVal();
      res.g = LormResonance::truncated(*vG);
      bool complete = true;
      LormResonance::Form form;
      if (reg.lineShape[index] == LormResonance::kFormulaShape) {
         const RooAbsReal *vWidth = width1.next(at.width1);
         complete = vWidth != nullptr;
         res.width = valueOrZero(vWidth);
         form = LormResonance::kType;
         if (LormResonance::isLassType(res.pair, res.g)) {
            const RooAbsReal *vA = a.next(at.a), *vR0 = r0.next(at.r0);
            complete = complete && vA && vR0;
            res.a = valueOrZero(vA);
            res.r0 = valueOrZero(vR0);
            form = LormResonance::kK1430;
         }
      } else {
         const RooAbsReal *vG1 = G1.next(at.G1), *vG2 = G2.next(at.G2);
         complete = vG1 && vG2;
         res.G1 = valueOrZero(vG1);
         res.G2 = valueOrZero(vG2);
         res.shape = LormResonance::namedShapeCode(reg.lineShape[index]);
         form = LormResonance::kNamed;
      }
      std::array<int, 3> who;
      res.form = complete && LormResonance::particlesOf(res.pair, who) ? form : LormResonance::kNone;
      res.kind = LormResonance::kindOf(res.form, res.g, res.shape);
   }
}

std::vector<LormResonance> describeRegistry(const LormRegistry &reg)
{
   std::vector<LormResonance> out(reg.nAmps > 0 ? reg.nAmps : 0);
   describeRegistry(reg, out.data());
   return out;
}
