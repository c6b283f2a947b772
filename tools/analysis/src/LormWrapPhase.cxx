/*
 * Wraps an angle in radians into (-pi, pi].
 */
#include "LormWrapPhase.h"

#include <cmath>

#include "TMath.h"

Double_t lormWrapPhase(Double_t phi)
{
   Double_t r = std::remainder(phi, 2 * TMath::Pi());
   // remainder turns 3 pi into -pi, which must become +pi.
   if (r <= -TMath::Pi())
      r += 2 * TMath::Pi();
   return r;
}
