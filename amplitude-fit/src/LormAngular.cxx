#include "LormAngular.h"

#include <cmath>

#include "LormLineshapes.h"
#include "LormPWAPoint.h"

ClassImp(LormAngular);

namespace {
// Metric of a calculator that was never given a point (e.g. one made by the interpreter's
// object factory): the same Minkowski metric every point carries, so products stay defined.
const double kMinkowski[4][4] = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
} // namespace

const double (*LormAngular::metric() const)[4]
{
   return _dp ? _dp->G : kMinkowski;
}

Double_t LormAngular::dot(Double_t *a1, Double_t *a2) const
{
   const double(*G)[4] = metric();
   Double_t sum = 0;
   for (int i = 0; i < 4; i++)
      sum += a1[i] * a2[i] * G[i][i];
   return sum;
}

Double_t LormAngular::Qabcs(Double_t sa, Double_t sb, Double_t sc) const
{
   return LormLineshapes::breakupMomentumSq(sa, sb, sc);
}

// Blatt-Weisskopf factor, not normalised to the nominal mass.
Double_t LormAngular::barrier(Double_t l, Double_t sa, Double_t sb, Double_t sc, Double_t r) const
{
   const Double_t q = std::sqrt(Qabcs(sa, sb, sc));
   const Double_t z = (q * r) * (q * r);
   Double_t F = 1;
   if (l > 2)
      F = 0;
   if (l == 0)
      F = 1;
   if (l == 1)
      F = std::sqrt(2 * z / (1 + z));
   if (l == 2)
      F = std::sqrt(13 * (z * z) / (9 + 3 * z + z * z));
   return F;
}

// Relative momentum of the daughters projected orthogonal to their total momentum.
void LormAngular::calt1(double *daug1, double *daug2, double *t1) const
{
   double pa[4], qa[4];
   for (int i = 0; i < 4; i++) {
      pa[i] = daug1[i] + daug2[i];
      qa[i] = daug1[i] - daug2[i];
   }
   const double pp = dot(pa, pa);
   const double pq = dot(pa, qa);
   for (int i = 0; i < 4; i++)
      t1[i] = qa[i] - pq / pp * pa[i];
}

void LormAngular::calt2(Double_t *daug1, Double_t *daug2, double t2[4][4]) const
{
   double t1[4], pa[4];
   calt1(daug1, daug2, t1);
   const double r = dot(t1, t1);
   for (int i = 0; i < 4; i++)
      pa[i] = daug1[i] + daug2[i];
   const double pp = dot(pa, pa);
   const double(*G)[4] = metric();
   for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++)
         t2[i][j] = t1[i] * t1[j] - r * (1.0 / 3.0) * (G[i][j] - pa[i] * pa[j] / pp);
}
