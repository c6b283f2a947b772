/*
 * Generates three-body decays of a parent at rest and writes them to weighted or unweighted event
 * files. Random events come from TGenPhaseSpace; grid and Sobol events start as points (u, v) of
 * the unit square, which dalitzSlice and momentaFromInvariants turn into a Dalitz-plot point and
 * then into momenta. Both routes use the same masses, which must go through configure before the
 * generator sees them. An optional efficiency map scales the weights of weighted files, while
 * unweighted events are drawn without it. Random events, accept-reject numbers and the Sobol key
 * share one seeded stream, so the order of calls decides the output.
 */
#include "LormPhaseSpace.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "TFile.h"
#include "TMath.h"

#include "LormEventSample.h"
#include "LormPhaseSpaceSobol.h"

ClassImp(LormPhaseSpace);

namespace {

// TGenPhaseSpace draws from gRandom; for the duration of one call it draws from ours.
class RandomGuard {
public:
   explicit RandomGuard(TRandom *own) : fSaved(gRandom) { gRandom = own; }
   // Restoring in the destructor puts the global generator back even if the call throws.
   ~RandomGuard() { gRandom = fSaved; }
   RandomGuard(const RandomGuard &) = delete;
   RandomGuard &operator=(const RandomGuard &) = delete;

private:
   TRandom *fSaved;
};

void copyFourVector(const TLorentzVector &v, Double_t *p)
{
   // Energy goes first here, whereas TLorentzVector keeps it last.
   p[0] = v.E();
   p[1] = v.Px();
   p[2] = v.Py();
   p[3] = v.Pz();
}

// One progress line per tenth of a run.
class Progress {
public:
   // A total of zero or less switches reporting off, which also keeps update from dividing by
   // zero.
   Progress(Long64_t total, Bool_t on) : fTotal(total), fOn(on && total > 0) {}
   void update(Long64_t done)
   {
      if (!fOn)
         return;
      // With 250 events, the 25th gives 10 * 25 / 250 = 1 and prints 10%. In a run of 3 the first
      // event gives 3, so tenths may be skipped but none is printed twice.
      const Int_t tenth = static_cast<Int_t>(10 * done / fTotal);
      if (tenth > fLastTenth) {
         fLastTenth = tenth;
         std::cerr << "generated " << 10 * tenth << "% (" << done << " of " << fTotal << " events)" << std::endl;
      }
   }

private:
   Long64_t fTotal;
   Bool_t fOn;
   Int_t fLastTenth = 0;
};

Double_t sq(Double_t x)
{
   return x * x;
}

Double_t massSquared(const Double_t *a, const Double_t *b)
{
   return sq(a[0] + b[0]) - sq(a[1] + b[1]) - sq(a[2] + b[2]) - sq(a[3] + b[3]);
}

// The bin of value on axis, edges clamped to the first and last bin: the map is checked to
// cover the plot, so only rounding can step outside.
Int_t clampedBin(const TAxis &axis, Double_t value)
{
   // FindFixBin gives 0 below the axis and GetNbins() + 1 at or above its upper edge, so a value
   // exactly on that edge lands in the last bin.
   return std::min(std::max(axis.FindFixBin(value), 1), axis.GetNbins());
}

} // namespace

LormPhaseSpace::LormPhaseSpace(UInt_t seed)
   : fMass{kMassDplus, kMassKshort, kMassPion, kMassEta}, fRandom(seed)
{
   configure();
}

LormPhaseSpace::~LormPhaseSpace() = default;

Bool_t LormPhaseSpace::allowed(Double_t parent, Double_t m1, Double_t m2, Double_t m3)
{
   // The strict inequality leaves some kinetic energy to share, so the denominator in weightScale
   // cannot be zero. A NaN mass fails these comparisons and is refused.
   return parent > 0 && m1 > 0 && m2 > 0 && m3 > 0 && parent > m1 + m2 + m3;
}

// Either all four masses change and the generator is set up again, or nothing changes. An
// efficiency map already set is not checked here; writeWeighted checks it against the new masses.
Bool_t LormPhaseSpace::setMasses(Double_t parent, Double_t m1, Double_t m2, Double_t m3)
{
   if (allowed(parent, m1, m2, m3)) {
      fMass[0] = parent;
      fMass[1] = m1;
      fMass[2] = m2;
      fMass[3] = m3;
      configure();
      return kTRUE;
   }
   std::ostringstream msg;
   // Ten digits keep a parent mass and a sum that differ only slightly from printing as the same
   // number.
   msg << std::setprecision(10) << "LormPhaseSpace: ";
   if (!(parent > 0 && m1 > 0 && m2 > 0 && m3 > 0))
      msg << "masses must be positive, not " << parent << " -> " << m1 << " " << m2 << " " << m3;
   else
      msg << "a parent of mass " << parent << " cannot decay to " << m1 << " + " << m2 << " + " << m3 << " (sum "
          << m1 + m2 + m3 << ")";
   std::cout << msg.str() << "; keeping " << fMass[0] << " -> " << fMass[1] << " " << fMass[2] << " " << fMass[3]
             << std::endl;
   return kFALSE;
}

// Must run after every change of fMass: SetDecay also computes the maximum weight that weightScale
// reads through GetWtMax, so skipping it would mix old and new masses.
void LormPhaseSpace::configure()
{
   TLorentzVector parent(0, 0, 0, fMass[0]);
   fGen.SetDecay(parent, 3, fMass + 1);
}

void LormPhaseSpace::setSeed(UInt_t seed)
{
   fRandom.SetSeed(seed);
}

Double_t LormPhaseSpace::uniform()
{
   // Takes its number from the same stream as next, so callers that interleave the two must keep
   // their order to reproduce a sample.
   return fRandom.Rndm();
}

// Fills the momenta in the order of the masses and returns the bare phase-space weight, without
// the efficiency.
Double_t LormPhaseSpace::next(Double_t *p1, Double_t *p2, Double_t *p3)
{
   Double_t weight;
   {
      RandomGuard guard(&fRandom);
      weight = fGen.Generate();
   }
   copyFourVector(*fGen.GetDecay(0), p1);
   copyFourVector(*fGen.GetDecay(1), p2);
   copyFourVector(*fGen.GetDecay(2), p3);
   return weight;
}

// Builds the event in a fixed orientation in the parent's rest frame: particle 1 along z, particle
// 2 in the x-z plane with non-negative x, and particle 3 balancing the rest. Only the invariants
// carry information; no random rotation is applied.
void LormPhaseSpace::momentaFromInvariants(Double_t s12, Double_t s23, Double_t *p1, Double_t *p2, Double_t *p3) const
{
   const Double_t M = fMass[0], m1s = sq(fMass[1]), m2s = sq(fMass[2]), m3s = sq(fMass[3]);
   // The three pair masses squared add up to M^2 + m1^2 + m2^2 + m3^2, which fixes s13 from the
   // other two.
   const Double_t s13 = sq(M) + m1s + m2s + m3s - s12 - s23;
   const Double_t e1 = (sq(M) + m1s - s23) / (2 * M), e2 = (sq(M) + m2s - s13) / (2 * M);
   const Double_t q1 = std::sqrt(std::max(0.0, sq(e1) - m1s)), q2 = std::sqrt(std::max(0.0, sq(e2) - m2s));
   // Projection of p2 on p1 from s12 = m1^2 + m2^2 + 2 (E1 E2 - p1.p2).
   const Double_t along = q1 > 0 ? (e1 * e2 - (s12 - m1s - m2s) / 2) / q1 : q2;
   // On the edge of the Dalitz plot the momenta are collinear, and rounding can make along exceed
   // q2; the clamp keeps the root real there.
   const Double_t across = std::sqrt(std::max(0.0, sq(q2) - sq(along)));
   const Double_t v1[4] = {e1, 0, 0, q1};
   const Double_t v2[4] = {e2, across, 0, along};
   for (int c = 0; c < 4; ++c) {
      p1[c] = v1[c];
      p2[c] = v2[c];
      // Taking particle 3 as the remainder conserves energy and momentum up to rounding; its mass
      // comes out right only if s12 and s23 are consistent.
      p3[c] = (c == 0 ? M : 0) - v1[c] - v2[c];
   }
}

// Maps u in [0, 1] to s12 = lo + range * sin^2(pi u / 2) and finds the span of s23 there. At u =
// 0.5 both half-angle squares are 0.5, so s12 is midway. The substitution smooths the square-root
// behaviour of the width at both ends.
LormPhaseSpace::DalitzSlice LormPhaseSpace::dalitzSlice(Double_t u) const
{
   const Double_t M = fMass[0], m1 = fMass[1], m2 = fMass[2], m3 = fMass[3];
   const Double_t lo = sq(m1 + m2), hi = sq(M - m3), range = hi - lo;
   // Distances to both ends of m^2(12) from the half-angle forms, exact close to either end.
   const Double_t sinHalf = std::sin(TMath::PiOver2() * u), cosHalf = std::cos(TMath::PiOver2() * u);
   const Double_t below = range * sq(sinHalf), above = range * sq(cosHalf);
   DalitzSlice slice;
   // Adding to the nearer end keeps small distances accurate; k2 and k3 below use those distances
   // directly, since subtracting s12 from an end would lose digits.
   slice.s12 = u < 0.5 ? lo + below : hi - above;
   const Double_t m12 = std::sqrt(slice.s12);
   // Energies and momenta of particles 2 and 3 in the rest frame of the pair 1 2.
   const Double_t k2 = std::sqrt(below * (slice.s12 - sq(m1 - m2))) / (2 * m12);
   const Double_t k3 = std::sqrt(above * (sq(M + m3) - slice.s12)) / (2 * m12);
   const Double_t e2 = (slice.s12 - sq(m1) + sq(m2)) / (2 * m12), e3 = (sq(M) - slice.s12 - sq(m3)) / (2 * m12);
   // The minimum of s23 has particles 2 and 3 moving in parallel in this frame; the antiparallel
   // case lies 4 k2 k3 higher, which is the width.
   slice.s23min = sq(m2) + sq(m3) + 2 * (e2 * e3 - k2 * k3);
   slice.width = 4 * k2 * k3;
   // The derivative of s12 with respect to u, needed to turn a uniform density in u into one in
   // s12.
   slice.ds12du = range * TMath::Pi() * sinHalf * cosHalf;
   return slice;
}

Double_t LormPhaseSpace::weightScale() const
{
   // Mean TGenPhaseSpace weight = area / (8 M (M - m1 - m2 - m3)) x its maximum weight.
   return fGen.GetWtMax() / (8 * fMass[0] * (fMass[0] - fMass[1] - fMass[2] - fMass[3]));
}

// Takes v as the fraction of the way across the s23 span. The factors ds12du and width undo the
// uneven spacing in the plot, so without a map the weights average over the unit square to the
// mean TGenPhaseSpace weight.
Double_t LormPhaseSpace::dalitzEvent(Double_t u, Double_t v, Double_t *p1, Double_t *p2, Double_t *p3) const
{
   const DalitzSlice slice = dalitzSlice(u);
   const Double_t s23 = slice.s23min + v * slice.width;
   momentaFromInvariants(slice.s12, s23, p1, p2, p3);
   return weightScale() * slice.ds12du * slice.width * efficiency(slice.s12, s23);
}

Double_t LormPhaseSpace::dalitzArea() const
{
   // Midpoint rule in u: the integrand vanishes with its first derivative at both ends and
   // is smooth in between, so the error falls as the fourth power of the step.
   const Int_t n = 1000;
   Double_t sum = 0;
   for (Int_t i = 0; i < n; ++i) {
      const DalitzSlice slice = dalitzSlice((i + 0.5) / n);
      sum += slice.ds12du * slice.width;
   }
   return sum / n;
}

Double_t LormPhaseSpace::efficiency(Double_t s12, Double_t s23) const
{
   if (!fEfficiency)
      return 1;
   return fEfficiency->GetBinContent(clampedBin(*fEfficiency->GetXaxis(), s12),
                                     clampedBin(*fEfficiency->GetYaxis(), s23));
}

Double_t LormPhaseSpace::efficiencyOf(const Double_t *p1, const Double_t *p2, const Double_t *p3) const
{
   // Without a map the invariants are not computed at all.
   return fEfficiency ? efficiency(massSquared(p1, p2), massSquared(p2, p3)) : 1;
}

// Returns an empty string when the map fits the current masses, else the reason. For a parent of
// mass 5 and three particles of mass 1, each axis must cover [4, 16]; the slack forgives edges off
// by rounding.
TString LormPhaseSpace::efficiencyProblem(const TH2 &map) const
{
   const Double_t M = fMass[0], m1 = fMass[1], m2 = fMass[2], m3 = fMass[3];
   const Double_t need[2][2] = {{sq(m1 + m2), sq(M - m3)}, {sq(m2 + m3), sq(M - m1)}};
   const TAxis *axes[2] = {map.GetXaxis(), map.GetYaxis()};
   const char *names[2] = {"x = m^2(12)", "y = m^2(23)"};
   for (int a = 0; a < 2; ++a) {
      const Double_t slack = 1e-9 * need[a][1];
      if (axes[a]->GetXmin() > need[a][0] + slack || axes[a]->GetXmax() < need[a][1] - slack)
         return TString::Format("the axis %s of '%s' spans [%g, %g] GeV^2 but the Dalitz plot needs [%g, %g]",
                                names[a], map.GetName(), axes[a]->GetXmin(), axes[a]->GetXmax(), need[a][0],
                                need[a][1]);
   }
   // Underflow and overflow bins are left out because clampedBin never selects them.
   for (Int_t i = 1; i <= map.GetNbinsX(); ++i)
      for (Int_t j = 1; j <= map.GetNbinsY(); ++j) {
         const Double_t e = map.GetBinContent(i, j);
         if (!(std::isfinite(e) && e >= 0))
            return TString::Format("bin (%d, %d) of '%s' holds %g; an efficiency must be a number >= 0", i, j,
                                   map.GetName(), e);
      }
   return "";
}

// A null map removes the current one, while a rejected map leaves it in place. The caller keeps
// its own histogram, since a clone is stored.
Bool_t LormPhaseSpace::setEfficiency(const TH2 *map)
{
   if (!map) {
      fEfficiency.reset();
      return kTRUE;
   }
   const TString problem = efficiencyProblem(*map);
   if (!problem.IsNull()) {
      std::cout << "LormPhaseSpace: " << problem << "; efficiency map not set" << std::endl;
      return kFALSE;
   }
   fEfficiency.reset(static_cast<TH2 *>(map->Clone()));
   // Detaches the clone from any ROOT directory, which would otherwise also delete it when
   // closing.
   fEfficiency->SetDirectory(nullptr);
   return kTRUE;
}

std::unique_ptr<TH2> LormPhaseSpace::readEfficiency(const char *spec, TString &why)
{
   // The name follows the last colon, so the file part may itself hold colons.
   const TString text(spec ? spec : "");
   const Ssiz_t colon = text.Last(':');
   // Refuses a missing colon, an empty file name and an empty histogram name. In "a.root:h" the
   // colon is at 6, giving "a.root" and "h".
   if (colon <= 0 || colon == text.Length() - 1) {
      why = "the efficiency map must be given as FILE:HISTOGRAM, not '" + text + "'";
      return nullptr;
   }
   const TString fileName = text(0, colon), histName = text(colon + 1, text.Length());
   std::unique_ptr<TFile> file(TFile::Open(fileName, "READ"));
   if (!file || file->IsZombie()) {
      why = "cannot open the efficiency file '" + fileName + "'";
      return nullptr;
   }
   TObject *object = file->Get(histName);
   auto *map = dynamic_cast<TH2 *>(object);
   if (!map) {
      // A null object means the name was not found; otherwise the cast failed because the object
      // has another type.
      why = object ? "'" + histName + "' in '" + fileName + "' is a " + object->ClassName() + ", not a TH2"
                   : "'" + fileName + "' holds no histogram '" + histName + "'";
      return nullptr;
   }
   map->SetDirectory(nullptr); // survives the file
   return std::unique_ptr<TH2>(map);
}

Long64_t LormPhaseSpace::gridSide(Long64_t n)
{
   const Long64_t side = std::llround(std::sqrt(static_cast<Double_t>(n)));
   // Squaring the rounded root makes the test exact: 9 gives 3, while 10 also rounds to 3 but 9
   // differs from 10, so the result is 0.
   return n > 0 && side * side == n ? side : 0;
}

// Accept-reject: a weight of half the maximum is kept for uniform numbers below 0.5. The returned
// count includes the accepted trial, and the efficiency map plays no part.
Long64_t LormPhaseSpace::nextUnweighted(Double_t *p1, Double_t *p2, Double_t *p3)
{
   const Double_t wmax = maxWeight();
   for (Long64_t trials = 1;; ++trials) {
      const Double_t weight = next(p1, p2, p3);
      if (uniform() * wmax < weight)
         return trials;
   }
}

template <class Writer>
Long64_t LormPhaseSpace::writeFile(const char *fname, Long64_t n, Bool_t progress, Bool_t weighted, Writer writeEvent)
{
   LormSampleWriter out(fname, weighted ? LormEventSample::kWeighted : LormEventSample::kMomenta);
   if (!out.isOpen()) {
      std::cout << "LormPhaseSpace: cannot open " << fname << " for writing: " << out.reason() << std::endl;
      return -1;
   }
   Progress report(n, progress);
   Long64_t written = 0;
   for (; written < n; ++written) {
      if (!writeEvent(out))
         break;
      report.update(written + 1);
   }
   // close runs first even after a failed write, so errors that only appear on closing count as
   // failures too.
   if (!out.close() || written < n) {
      std::cout << "LormPhaseSpace: writing " << fname << " failed after " << written << " events: " << out.reason()
                << std::endl;
      return -1;
   }
   return written;
}

Long64_t LormPhaseSpace::writeWeighted(const char *fname, Long64_t n, Bool_t progress, EPoints points)
{
   if (fEfficiency) {
      const TString problem = efficiencyProblem(*fEfficiency);
      if (!problem.IsNull()) { // the masses changed since the map was set
         std::cout << "LormPhaseSpace: " << problem << "; nothing written" << std::endl;
         return -1;
      }
   }
   const Long64_t side = gridSide(n);
   if (points == kGrid && side == 0) {
      std::cout << "LormPhaseSpace: a grid needs a square number of points, not " << n << "; nothing written"
                << std::endl;
      return -1;
   }
   // The point index is cast to 32 bits below, so index 2^32 would wrap to 0 and repeat the first
   // point.
   if (points == kSobol && n > (Long64_t(1) << 32)) {
      std::cout << "LormPhaseSpace: a Sobol set holds at most 2^32 points, not " << n << "; nothing written"
                << std::endl;
      return -1;
   }
   // The scrambling key comes from the seeded generator, so the same seed gives the same set.
   std::uint64_t key = 0;
   // Two 32-bit draws fill the key, high half first. Other point sets skip this, so their random
   // stream is not shifted.
   if (points == kSobol)
      for (int half = 0; half < 2; ++half)
         key = (key << 32) | static_cast<std::uint64_t>(fRandom.Rndm() * 4294967296.0);

   Double_t p[3][4];
   Long64_t index = 0;
   return writeFile(fname, n, progress, kTRUE, [&](LormSampleWriter &out) {
      Double_t w = 0;
      if (points == kRandom) {
         w = next(p[0], p[1], p[2]);
         w *= efficiencyOf(p[0], p[1], p[2]);
      } else if (points == kGrid) {
         // Cell centres, with u changing slowest: for side 3, index 5 is row 1, column 2, giving u
         // = 1.5 / 3 = 0.5 and v = 2.5 / 3 = 0.833.
         w = dalitzEvent((index / side + 0.5) / side, (index % side + 0.5) / side, p[0], p[1], p[2]);
      } else {
         Double_t uv[2];
         LormSobol::point(static_cast<std::uint32_t>(index), key, uv);
         w = dalitzEvent(uv[0], uv[1], p[0], p[1], p[2]);
      }
      ++index;
      return out.write(p[0], p[1], p[2], w);
   });
}

Long64_t LormPhaseSpace::writeUnweighted(const char *fname, Long64_t n, Bool_t progress)
{
   Double_t p[3][4];
   // Reset for each file, so after a complete run n / fTrials is the fraction of trials accepted.
   fTrials = 0;
   return writeFile(fname, n, progress, kFALSE, [&](LormSampleWriter &out) {
      fTrials += nextUnweighted(p[0], p[1], p[2]);
      return out.write(p[0], p[1], p[2]);
   });
}
