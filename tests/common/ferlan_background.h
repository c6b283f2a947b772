// Test helpers for the amplitude PDF with a background: signal and background events drawn
// from a phase-space pool, and the Dalitz invariants of an event.
#ifndef FERLAN_BACKGROUND_H
#define FERLAN_BACKGROUND_H

#include <algorithm>
#include <functional>
#include <vector>

#include "TH2.h"
#include "TRandom3.h"

#include "LormBackground.h"

#include "ferlan_samples.h"

namespace ferlan_test {

// x = m^2(K_S pi), y = m^2(pi eta) of an event.
inline void dalitzInvariants(const Event &e, double &x, double &y)
{
   auto sq = [&](int a, int b) {
      const double E = e.p[a][0] + e.p[b][0], px = e.p[a][1] + e.p[b][1], py = e.p[a][2] + e.p[b][2],
                   pz = e.p[a][3] + e.p[b][3];
      return E * E - px * px - py * py - pz * pz;
   };
   x = sq(0, 1), y = sq(1, 2);
}

// Whether (x, y) lies in the Dalitz plot of D+ -> K_S pi+ eta.
inline bool inside(double x, double y)
{
   return LormBackground::insidePlot(x, y, kMassD, kMassKs, kMassPi, kMassEta);
}

// Whether some point of bin (i, j) lies in the Dalitz plot.
inline bool reachesPlot(const TH2 &h, int i, int j)
{
   const TAxis &ax = *h.GetXaxis(), &ay = *h.GetYaxis();
   for (int a = 0; a <= 8; a++)
      for (int b = 0; b <= 8; b++)
         if (inside(ax.GetBinLowEdge(i) + ax.GetBinWidth(i) * a / 8, ay.GetBinLowEdge(j) + ay.GetBinWidth(j) * b / 8))
            return true;
   return false;
}

// nSig events by accept-reject on the phase-space weight times signal(e), then nBkg on the
// weight times background(e), from the pool in its order (each event used once); the
// signal events come first. Fewer when the pool runs out.
inline std::vector<Event> signalAndBackground(const std::vector<Event> &pool,
                                              const std::function<double(const Event &)> &signal,
                                              const std::function<double(const Event &)> &background, size_t nSig,
                                              size_t nBkg, unsigned seed)
{
   double maxS = 0, maxB = 0;
   for (const Event &e : pool)
      maxS = std::max(maxS, e.w * signal(e)), maxB = std::max(maxB, e.w * background(e));
   TRandom3 rng(seed);
   std::vector<Event> sig, bkg;
   for (const Event &e : pool) {
      if (sig.size() < nSig && rng.Uniform(1.05 * maxS) < e.w * signal(e))
         sig.push_back(e);
      else if (bkg.size() < nBkg && rng.Uniform(1.05 * maxB) < e.w * background(e))
         bkg.push_back(e);
      if (sig.size() == nSig && bkg.size() == nBkg)
         break;
   }
   sig.insert(sig.end(), bkg.begin(), bkg.end());
   return sig;
}

} // namespace ferlan_test

#endif
