#ifndef LORM_ANGULAR_H
#define LORM_ANGULAR_H

#include "Rtypes.h"

class LormPWAPoint;

// Four-vector algebra on the metric of a LormPWAPoint: Minkowski products, two-body
// breakup momenta, Blatt-Weisskopf barriers and the covariant orbital tensors of
// rank 1 and 2. Every calculating operation is const and keeps no state.
class LormAngular {
public:
   LormAngular() {}
   virtual ~LormAngular() {}

   void setdp(LormPWAPoint *dp) { _dp = dp; }

   Double_t dot(Double_t *a1, Double_t *a2) const;
   // The metric of the products: the point's, or diag(1, -1, -1, -1) before setdp.
   const double (*metric() const)[4];
   Double_t Qabcs(Double_t sa, Double_t sb, Double_t sc) const;
   Double_t barrier(Double_t l, Double_t sa, Double_t sb, Double_t sc, Double_t r) const;
   void calt1(double *daug1, double *daug2, double *t1) const;
   void calt2(Double_t *daug1, Double_t *daug2, double t2[4][4]) const;

private:
   LormPWAPoint *_dp = nullptr;

   ClassDef(LormAngular, 1)
};

#endif
