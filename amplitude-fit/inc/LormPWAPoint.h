#ifndef LORM_PWA_POINT_H
#define LORM_PWA_POINT_H

#include "Rtypes.h"
#include "TString.h"

// The kinematic point: the Minkowski metric used by every four-vector product of the
// library, and the name of the phase-space sample the amplitude PDF normalises over.
class LormPWAPoint {
public:
   LormPWAPoint();
   LormPWAPoint(TString phspfile);
   LormPWAPoint(const LormPWAPoint &other);
   LormPWAPoint &operator=(const LormPWAPoint &other);
   ~LormPWAPoint() {}

   TString _phspfile;
   double G[4][4];

   ClassDef(LormPWAPoint, 1) // stored with the amplitude PDF: a later version reads _phspfile and G
};

#endif
