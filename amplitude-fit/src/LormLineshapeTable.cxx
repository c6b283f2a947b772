/*
 * Maps each lineshape kind to the code that evaluates it, through one constant table. A
 * registration's form, propagator type and shape code pick a kind in kindOf, and entry turns that
 * kind into a row of function pointers. For one point, a row's channels function, where it has
 * one, must run before its value function, which reads the channel factors left in the point. For
 * many events, the row's fill reads columns and writes re and im at the same absolute event
 * indices. Nothing here changes after start-up, so calls share no mutable state.
 */
#include "LormLineshapeTable.h"

#include <cstring>

namespace LL = LormLineshapes;
using LL::Cx;

// The position is the code, and the same code indexes LL::kNamedChannels, so reordering one list
// without the other would give a name another shape's daughter masses.
const char *const kNamedShapeNames[kNamedShapes] = {"a980_0", "a980_p", "K1430_0", "K1430_p"};

int namedShapeCode(const char *lineShape)
{
   for (int code = 0; code < kNamedShapes; code++)
      if (std::strcmp(lineShape, kNamedShapeNames[code]) == 0)
         return code;
   // This is -1, not a valid index: kindOf turns it away from rows with knownShape before
   // namedChannels can index with it.
   return kUnknownShape;
}

namespace {

// Leaves the whole coupling-weighted sum in rho1 and does not touch rho2, because the couplings of
// this type are constants.
void type3Channels(const LormLineshapeInputs &, LormLineshapePoint &p)
{
   double Sa[2], Sb[2];
   // The flag is needed besides the zero sum: flatte with sigma = 0 would still give 1 / (m0^2 -
   // s), not zero.
   p.closed = !LL::type3Channels(p.sb, p.sc, Sa, Sb);
   p.rho1 = p.closed ? LL::kZero : LL::type3Sigma(p.sa, Sa, Sb);
}

// Needs in.shape in 0 to 3. The factors stay unweighted, so they depend on the shape and sa but
// not on G1, G2 or the mass.
void namedChannels(const LormLineshapeInputs &in, LormLineshapePoint &p)
{
   LL::namedChannelFactors(LL::kNamedChannels[in.shape], p.sa, p.rho1, p.rho2);
}

// The value of each kind at one point.
Cx zeroValue(const LormLineshapeInputs &, const LormLineshapePoint &)
{
   return LL::kZero;
}
Cx oneValue(const LormLineshapeInputs &, const LormLineshapePoint &)
{
   return LL::kOne;
}
Cx breitWignerValue(const LormLineshapeInputs &r, const LormLineshapePoint &p)
{
   return LL::breitWigner(r.mass, r.width, r.r[0], r.ang, p.sa, p.sb, p.sc, p.m, p.qSq);
}
Cx lassValue(const LormLineshapeInputs &r, const LormLineshapePoint &p)
{
   return LL::lass(r.mass, r.width, r.a, r.r0, p.sa, p.sb, p.sc, p.m, p.qSq);
}
Cx type3Value(const LormLineshapeInputs &r, const LormLineshapePoint &p)
{
   // rho1 is already the full sigma here, so no channelSum is taken, unlike in namedValue.
   return p.closed ? LL::kZero : LL::flatte(r.mass, p.sa, p.rho1);
}
// The running width's Blatt-Weisskopf radius is the lineshape's own, not the vertex's r[0].
Cx ownRadiusValue(const LormLineshapeInputs &r, const LormLineshapePoint &p)
{
   return LL::breitWigner(r.mass, r.width, r.own[0], r.ang, p.sa, p.sb, p.sc, p.m, p.qSq);
}
Cx namedValue(const LormLineshapeInputs &r, const LormLineshapePoint &p)
{
   // The couplings enter only at this step, so the same channel factors serve for any G1 and G2.
   return LL::flatte(r.mass, p.sa, LL::channelSum(r.G1, p.rho1, r.G2, p.rho2));
}

Cx kmatrixValue(const LormLineshapeInputs &r, const LormLineshapePoint &p)
{
   // Works from the K-matrix for this one term; fillKMatrix avoids repeating that when the solved
   // rows are given.
   const LormKMatrix::Complex v = LormKMatrix::termAmplitude(*r.kmatrix, p.sa, 0, r.term);
   return {v.real(), v.imag()};
}

Cx waveKnotValue(const LormLineshapeInputs &r, const LormLineshapePoint &p)
{
   // Sized for the largest basis, so no allocation happens per event; all weights are computed
   // though one is kept.
   double w[LormSpline::kMaxKnots];
   r.basis->weights(p.m, w);
   return {w[r.knot], 0};
}
Cx wavePolarValue(const LormLineshapeInputs &r, const LormLineshapePoint &p)
{
   double w[LormSpline::kMaxKnots];
   r.basis->weights(p.m, w);
   // Magnitudes and phases go in as bare pointers, with the basis size as their only count.
   const LormSpline::Complex v = LormSpline::wave(LormSpline::Interpolation::kMagPhase, w, r.magnitude.data(),
                                                  r.phase.data(), r.basis->size());
   return {v.real(), v.imag()};
}

// A column of a kind's values: the point of every event from the columns, the value
// function inlined into the loop.
using Value = Cx (*)(const LormLineshapeInputs &, const LormLineshapePoint &);
template <Value value>
void fillEach(const LormLineshapeInputs &in, const LormLineshapeColumns &c, size_t begin, size_t end, double *re,
              double *im)
{
   // Declared outside the loop and filled only from columns that are present, so fields without a
   // column keep their defaults of zero and false.
   LormLineshapePoint p;
   for (size_t e = begin; e < end; e++) {
      // sa stands for all five invariant columns: if it is set, the other four must be too.
      if (c.sa)
         p.sa = c.sa[e], p.sb = c.sb[e], p.sc = c.sc[e], p.m = c.m[e], p.qSq = c.qSq[e];
      // rho1 likewise stands for rho2 and closed, even for a kind that reads no rho2.
      if (c.rho1)
         p.rho1 = c.rho1[e], p.rho2 = c.rho2[e], p.closed = c.closed[e];
      const Cx v = value(in, p);
      re[e] = v.re, im[e] = v.im;
   }
}

// A K-matrix term's column from the rows its K-matrix solved once for all its terms.
void fillKMatrix(const LormLineshapeInputs &in, const LormLineshapeColumns &c, size_t begin, size_t end, double *re,
                 double *im)
{
   if (!c.kmatrixRow) {
      fillEach<kmatrixValue>(in, c, begin, end, re, im);
      return;
   }
   const LormKMatrix::Model &k = *in.kmatrix;
   const size_t n = k.nChannels();
   for (size_t e = begin; e < end; e++) {
      // Rows lie end to end, n numbers per event, counted from event 0 and not from begin: with n
      // = 5, event 3 starts at element 15.
      const LormKMatrix::Complex v = LormKMatrix::termFromRow(k, c.sa[e], in.term, c.kmatrixRow + e * n);
      re[e] = v.real(), im[e] = v.imag();
   }
}

// The radius of each Breit-Wigner row's running width.
double vertexRadius(const LormLineshapeInputs &in)
{
   return in.r[0];
}
double ownRadius(const LormLineshapeInputs &in)
{
   return in.own[0];
}

// The columns of a Breit-Wigner row for the column functions of LormLineshapes.h.
LL::BreitWignerColumns breitWignerColumns(const LormLineshapeColumns &c)
{
   // Filled by position, and most members share one pointer type, so a swapped pair would still
   // compile; keep the order of LL::BreitWignerColumns.
   return {c.sa, c.sb, c.sc, c.m, c.qSq, c.widthFactor, c.spin, c.dsb, c.dsc, c.sbRef, c.scRef};
}

// A Breit-Wigner row's column: with the event factors of its running width, the amplitude
// two events at a time; without them, the formula event by event.
template <Value value, double (*radius)(const LormLineshapeInputs &)>
void fillBreitWigner(const LormLineshapeInputs &in, const LormLineshapeColumns &c, size_t begin, size_t end,
                     double *re, double *im)
{
   // This branch writes the bare lineshape and does not read c.spin, while the one below includes
   // the spin factors. value and radius must name the same radius for the two to agree.
   if (!c.widthFactor) {
      fillEach<value>(in, c, begin, end, re, im);
      return;
   }
   LL::breitWignerColumn(in.mass, in.width, radius(in), in.ang, breitWignerColumns(c), begin, end, re, im);
}

template <double (*radius)(const LormLineshapeInputs &)>
void breitWignerDerivatives(const LormLineshapeInputs &in, const LormLineshapeColumns &c, size_t begin, size_t end,
                            double *dMassRe, double *dMassIm, double *dWidthRe, double *dWidthIm)
{
   // There is no fallback on widthFactor here: when c.dsb is set, the paired loop may read
   // widthFactor, so both must be given.
   LL::breitWignerDerivativeColumns(in.mass, in.width, radius(in), in.ang, breitWignerColumns(c), begin, end, dMassRe,
                                    dMassIm, dWidthRe, dWidthIm);
}

using K = LormLineshapeKind;
using F = LormForm;

// selectedBy and parameters are the first and last columns of the guide's table of
// lineshapes (docs/model-building.md), which a test compares with these rows; the named
// Flatte row stands there once per name.
constexpr LormLineshapeEntry kTable[] = {
   {K::kZero, {}, -1, false, 0, false, "zero", "", "", nullptr, zeroValue, fillEach<zeroValue>},
   {K::kOne, {F::kType}, 0, false, 0, false, "constant", "`g1` = 0", "none (mass and width are ignored)", nullptr,
    oneValue, fillEach<oneValue>},
   {K::kBreitWigner, {F::kType, F::kK1430}, 1, false, kInMass | kInWidth | kInRadius | kInSpin, true,
    "relativistic Breit-Wigner", "`g1` = 1", "m0, Γ0, L, r1", nullptr, breitWignerValue,
    fillBreitWigner<breitWignerValue, vertexRadius>, 0, vertexRadius, breitWignerDerivatives<vertexRadius>},
   {K::kLass, {F::kK1430}, 2, false, kInMass | kInWidth | kInScattering, true, "LASS-type K1430",
    "`g1` = 2, K1430 form, pair 13", "m0, Γ0, a, r0", nullptr, lassValue, fillEach<lassValue>},
   {K::kFlatteType3, {F::kType}, 3, false, kInMass, true, "Flatte", "`g1` = 3",
    "m0 (Γ0 is not used; couplings are built in)", type3Channels, type3Value, fillEach<type3Value>},
   {K::kNamedFlatte, {F::kNamed}, -1, true, kInMass | kInCouplings, true, "named Flatte", "name", "m0, G1, G2",
    namedChannels, namedValue, fillEach<namedValue>},
   {K::kLassAnyPair, {F::kLass}, -1, false, kInMass | kInWidth | kInScattering, true, "LASS-type, any pair",
    "`addLASS`, any pair", "m0, Γ0, a, r0", nullptr, lassValue, fillEach<lassValue>},
   {K::kKMatrix, {F::kKMatrix}, -1, false, kInKMatrix, true, "K-matrix production term",
    "`addKMatrix`, one per production term", "channel masses, m_α, g_i^α, f_ij, s0", nullptr, kmatrixValue,
    fillKMatrix},
   {K::kWaveKnot, {F::kWaveKnot}, -1, false, kInWave, true, "binned wave, one knot",
    "`addBinnedWave`, one per knot", "knot masses (fixed)", nullptr, waveKnotValue, fillEach<waveKnotValue>},
   {K::kWavePolar, {F::kWavePolar}, -1, false, kInWave, true, "binned wave in magnitude and phase",
    "`addBinnedWave`, magnitude and phase", "knot masses (fixed), knot magnitudes and phases", nullptr,
    wavePolarValue, fillEach<wavePolarValue>},
   {K::kBreitWignerOwnRadius, {F::kType}, 4, false, kInMass | kInWidth | kInSpin, true,
    "Breit-Wigner with its own radius", "`g1` = 4", "m0, Γ0, L, rW (its own)", nullptr, ownRadiusValue,
    fillBreitWigner<ownRadiusValue, ownRadius>, 1, ownRadius, breitWignerDerivatives<ownRadius>},
};

// entry indexes kTable by the kind's number, so a row out of place would silently give another
// kind's formula.
constexpr bool inKindOrder()
{
   int k = 0;
   for (const LormLineshapeEntry &e : kTable)
      if (static_cast<int>(e.kind) != k++)
         return false;
   // The count is compared as well, since a missing last row would pass the loop: the rows run
   // from 0 to 10 and k must end at 11.
   return k == static_cast<int>(K::kCount);
}
static_assert(inKindOrder(), "kTable holds one row per LormLineshapeKind, in the order of the enumeration");

} // namespace

namespace LormLineshapeTable {

const LormLineshapeEntry *begin()
{
   return kTable;
}

const LormLineshapeEntry *end()
{
   return kTable + sizeof kTable / sizeof kTable[0];
}

const LormLineshapeEntry &entry(LormLineshapeKind kind)
{
   // No range check: kCount is not a valid argument.
   return kTable[static_cast<int>(kind)];
}

LormLineshapeKind kindOf(LormForm form, int g, int shape)
{
   // A negative g in a row matches any type. For example, the K1430 form with g = 1 gives
   // kBreitWigner and with g = 2 kLass, while kType with g = 2 matches no row. The kZero row has
   // an empty form set and is never matched here.
   for (const LormLineshapeEntry &e : kTable)
      if (e.forms.has(form) && (e.g < 0 || e.g == g) && (!e.knownShape || shape != kUnknownShape))
         return e.kind;
   return K::kZero;
}

std::string validTypes()
{
   // The propagator-type form's types first, then those only the 13-argument form takes.
   std::string typeForm, otherForms;
   for (const LormLineshapeEntry &e : kTable) {
      // Rows that take any type have no number to list.
      if (e.g < 0)
         continue;
      std::string &to = e.forms.has(F::kType) ? typeForm : otherForms;
      to += (to.empty() ? "" : ", ") + std::to_string(e.g) + " (" + e.label +
            (e.forms.has(F::kType) ? ")" : ", 13-argument form with pair code 13 only)");
   }
   // With the present rows this gives 0, 1, 3 and 4 with their labels, then "and 2 (LASS-type
   // K1430, 13-argument form with pair code 13 only)".
   return otherForms.empty() ? typeForm : typeForm + " and " + otherForms;
}

} // namespace LormLineshapeTable
