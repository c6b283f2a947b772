/*
 * Computes squared and plain masses of four-momenta stored energy first; massSq alone holds the
 * metric, and the other functions build on it.
 */
#include "LormKinematics.h"

#include <algorithm>
#include <cmath>

Double_t LormKinematics::massSq(const Double_t *p)
{
   return p[0] * p[0] - (p[1] * p[1] + p[2] * p[2] + p[3] * p[3]);
}

Double_t LormKinematics::mass(const Double_t *p)
{
   // Rounding can leave a light particle's square just below zero; the clamp then gives 0 instead
   // of NaN.
   return std::sqrt(std::max(0.0, massSq(p)));
}

Double_t LormKinematics::invariantMassSq(const Double_t *a, const Double_t *b)
{
   const Double_t sum[4] = {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
   return massSq(sum);
}

Double_t LormKinematics::invariantMass(const Double_t *a, const Double_t *b)
{
   const Double_t m2 = invariantMassSq(a, b);
   // The sign survives the root, so a square of -4 gives -2, not NaN.
   return m2 >= 0 ? std::sqrt(m2) : -std::sqrt(-m2);
}

void LormKinematics::decayMasses(const Double_t *p1, const Double_t *p2, const Double_t *p3, Double_t masses[4])
{
   Double_t parent[4];
   for (int c = 0; c < 4; ++c)
      parent[c] = p1[c] + p2[c] + p3[c];
   masses[0] = mass(parent);
   masses[1] = mass(p1);
   masses[2] = mass(p2);
   masses[3] = mass(p3);
}
