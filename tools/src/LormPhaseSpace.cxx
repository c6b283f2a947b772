/*
 * Generates three-body decays of a parent at rest with TGenPhaseSpace and writes them to text
 * files. The masses in fMass take effect through configure(), which the constructor and
 * setMasses() call. next() gives one weighted event, and nextUnweighted() repeats it with
 * accept-reject until an event is kept. Both file writers hand their event step to writeFile(),
 * which does the opening, counting and error handling. The decays and the accept-reject decisions
 * draw from the same fRandom, so its seed governs the whole sequence.
 */
#include "LormPhaseSpace.h"

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "EventText.h"

ClassImp(LormPhaseSpace);

namespace {

// TGenPhaseSpace draws from gRandom; for the duration of one call it draws from ours.
class RandomGuard {
public:
   explicit RandomGuard(TRandom *own) : fSaved(gRandom) { gRandom = own; }
   ~RandomGuard() { gRandom = fSaved; }
   RandomGuard(const RandomGuard &) = delete;
   RandomGuard &operator=(const RandomGuard &) = delete;

private:
   TRandom *fSaved;
};

void copyFourVector(const TLorentzVector &v, Double_t *p)
{
   p[0] = v.E();
   p[1] = v.Px();
   p[2] = v.Py();
   p[3] = v.Pz();
}

// One progress line per tenth of a run.
class Progress {
public:
   Progress(Long64_t total, Bool_t on) : fTotal(total), fOn(on && total > 0) {}
   void update(Long64_t done)
   {
      if (!fOn)
         return;
      // Integer division, so a line appears only when a new tenth is reached: of 250 events the
      // first comes at event 25. Short runs skip tenths; 4 events report 20, 50, 70 and 100%.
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

} // namespace

LormPhaseSpace::LormPhaseSpace(UInt_t seed)
   : fMass{kMassDplus, kMassKshort, kMassPion, kMassEta}, fRandom(seed)
{
   configure();
}

LormPhaseSpace::~LormPhaseSpace() = default;

// The last comparison is strict, as a decay exactly at threshold has no phase space. A NaN mass
// fails the comparisons and is refused too.
Bool_t LormPhaseSpace::allowed(Double_t parent, Double_t m1, Double_t m2, Double_t m3)
{
   return parent > 0 && m1 > 0 && m2 > 0 && m3 > 0 && parent > m1 + m2 + m3;
}

// The check comes before any assignment, so refused masses leave both fMass and the generator as
// they were.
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
   msg << std::setprecision(10) << "LormPhaseSpace: ";
   // Written as a negation so that a NaN mass is reported here and not as a decay above threshold.
   if (!(parent > 0 && m1 > 0 && m2 > 0 && m3 > 0))
      msg << "masses must be positive, not " << parent << " -> " << m1 << " " << m2 << " " << m3;
   else
      msg << "a parent of mass " << parent << " cannot decay to " << m1 << " + " << m2 << " + " << m3 << " (sum "
          << m1 + m2 + m3 << ")";
   std::cout << msg.str() << "; keeping " << fMass[0] << " -> " << fMass[1] << " " << fMass[2] << " " << fMass[3]
             << std::endl;
   return kFALSE;
}

// Must run after each change of fMass, since SetDecay takes the masses over and derives the
// maximum weight from them. The daughters start at fMass + 1, after the parent.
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
   return fRandom.Rndm();
}

Double_t LormPhaseSpace::next(Double_t *p1, Double_t *p2, Double_t *p3)
{
   Double_t weight;
   {
      RandomGuard guard(&fRandom);
      // The guard's block covers only this call, so gRandom is the caller's again before the
      // copying starts.
      weight = fGen.Generate();
   }
   // GetDecay points into the generator's own storage, which the next Generate overwrites; the
   // daughters come in the order of fMass[1] to fMass[3].
   copyFourVector(*fGen.GetDecay(0), p1);
   copyFourVector(*fGen.GetDecay(1), p2);
   copyFourVector(*fGen.GetDecay(2), p3);
   return weight;
}

Long64_t LormPhaseSpace::nextUnweighted(Double_t *p1, Double_t *p2, Double_t *p3)
{
   const Double_t wmax = maxWeight();
   for (Long64_t trials = 1;; ++trials) {
      const Double_t weight = next(p1, p2, p3);
      // Accepts with probability weight / wmax: with wmax 0.5 and weight 0.2, a uniform number
      // below 0.4 keeps the event. A rejected event is overwritten by the next trial.
      if (uniform() * wmax < weight)
         return trials;
   }
}

template <class Writer>
Long64_t LormPhaseSpace::writeFile(const char *fname, Long64_t n, Bool_t progress, Writer writeEvent)
{
   FILE *out = std::fopen(fname, "w");
   if (!out) {
      std::cout << "LormPhaseSpace: cannot open " << fname << " for writing" << std::endl;
      return -1;
   }
   Progress report(n, progress);
   Long64_t written = 0;
   for (; written < n; ++written) {
      if (!writeEvent(out))
         break;
      report.update(written + 1);
   }
   // fclose stands first so that the file is closed in either case; it also flushes, so a full
   // disk may show only here. A failed file stays on disk, incomplete.
   if (std::fclose(out) != 0 || written < n) {
      std::cout << "LormPhaseSpace: writing " << fname << " failed after " << written << " events" << std::endl;
      return -1;
   }
   return written;
}

Long64_t LormPhaseSpace::writeWeighted(const char *fname, Long64_t n, Bool_t progress)
{
   Double_t p[3][4];
   return writeFile(fname, n, progress, [&](FILE *out) {
      const Double_t w = next(p[0], p[1], p[2]);
      return LormEventText::writeWeighted(out, p[0], p[1], p[2], w);
   });
}

Long64_t LormPhaseSpace::writeUnweighted(const char *fname, Long64_t n, Bool_t progress)
{
   Double_t p[3][4];
   // Counts the trials of this file alone, so n / fTrials is its acceptance after a complete run.
   fTrials = 0;
   return writeFile(fname, n, progress, [&](FILE *out) {
      fTrials += nextUnweighted(p[0], p[1], p[2]);
      return LormEventText::writeMomenta(out, p[0], p[1], p[2]);
   });
}
