// A user's program on the analysis tools: every public header of libLormTools by its plain
// name, a fraction matrix of two resonances kept in a variable declared before it, and the
// mass of a K*(892)-like pair. Exit status 0 when all holds.
#include <cmath>
#include <iostream>

#include "LormFitAnalysis.h"
#include "LormFractionMatrix.h"
#include "LormGoodnessOfFit.h"
#include "LormKinematics.h"
#include "LormMultiStart.h"
#include "LormPhaseSpace.h"
#include "LormPlots.h"
#include "LormPullStudy.h"
#include "LormSignificance.h"
#include "LormToyMC.h"
#include "LormWrapPhase.h"

int main()
{
   int failures = 0;
   const TComplex one(1, 0);
   LormFractionMatrix kept;
   kept = LormFractionMatrix({"a", "b"}, {one, TComplex(0, 2)}, {TComplex(2, 0), TComplex(0.5, 0.3),
                                                                   TComplex(0.5, -0.3), one});
   // c1 conj(c2) I12 = (-2i)(0.5 + 0.3i) = 0.6 - i: S = 2 + 4 + 1.2
   failures += !(std::fabs(kept.value(0, 1) - 1.2 / 7.2) < 1e-14);
   failures += !(std::fabs(kept.relativePhase(0, 1) + M_PI / 2) < 1e-14);
   const double k[4] = {1, 0, 0, 0.5}, p[4] = {1, 0, 0, -0.5};
   failures += LormKinematics::invariantMass(k, p) != 2;
   std::cout << "fraction_results: " << failures << " failures" << std::endl;
   return failures == 0 ? 0 : 1;
}
