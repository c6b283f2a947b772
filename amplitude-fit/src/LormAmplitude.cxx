/*
 * Builds the amplitude of one resonance from four-momenta. The pair code routes the particles, the
 * momenta give the invariants of both vertices, and lineshape, tensor contraction and two barrier
 * factors are then multiplied. The vertex invariants are computed once and shared by the lineshape
 * and the barriers. No state is kept between calls.
 */
#include "LormAmplitude.h"

#include <iostream>

#include "LormAngular.h"

namespace LormAmplitude {

namespace {
// The kernels take non-const pointers but only read through them.
double *in(const double *p)
{
   return const_cast<double *>(p);
}
} // namespace

void sumMomenta(const double *P1, const double *P2, const double *P3, Vertices &v)
{
   for (int i = 0; i < 4; i++) {
      v.pR[i] = P1[i] + P2[i];
      v.pD[i] = v.pR[i] + P3[i];
   }
}

// Reads v.pD, so sumMomenta must have filled v first. sR is passed in because it is also sa[0],
// which saves a second product.
void vertexOne(const LormAngular &amp, const double *P3, double sR, Vertices &v)
{
   v.sa[1] = amp.dot(v.pD, v.pD);
   v.sb[1] = sR;
   v.sc[1] = amp.dot(in(P3), in(P3));
}

Vertices vertices(const LormAngular &amp, const double *P1, const double *P2, const double *P3)
{
   Vertices v;
   sumMomenta(P1, P2, P3, v);
   const double sR = amp.dot(v.pR, v.pR);
   v.sa[0] = sR;
   v.sb[0] = amp.dot(in(P1), in(P1));
   v.sc[0] = amp.dot(in(P2), in(P2));
   vertexOne(amp, P3, sR, v);
   return v;
}

double angularFactor(const LormAngular &amp, const double *P1, const double *P2, const double *P3,
                     const Vertices &v, int Ang)
{
   if (Ang == 0)
      return 1;
   // t1 is the relative momentum inside the pair, T1 that of the pair against the spectator; their
   // metric product carries the angular dependence.
   if (Ang == 1) {
      double t1[4], T1[4];
      amp.calt1(in(P1), in(P2), t1);
      amp.calt1(in(v.pR), in(P3), T1);
      return amp.dot(t1, T1);
   }
   if (Ang == 2) {
      double t2[4][4], T2[4][4];
      amp.calt2(in(P1), in(P2), t2);
      amp.calt2(in(v.pR), in(P3), T2);
      // t2 : T2, both indices lowered by the metric's diagonal.
      const double(*G)[4] = amp.metric();
      // A term's sign is the product of two metric entries: mu = 0, nu = 1 gives -1, while mu = 1,
      // nu = 2 gives +1.
      double temp = 0;
      for (int mu = 0; mu < 4; mu++)
         for (int nu = 0; nu < 4; nu++)
            temp += t2[mu][nu] * T2[nu][mu] * G[mu][mu] * G[nu][nu];
      return temp;
   }
   return 0;
}

double barrierFactor(const LormAngular &amp, const Vertices &v, int k, int Ang, double r)
{
   if (hasSpinColumns(Ang))
      return amp.barrier(Ang, v.sa[k], v.sb[k], v.sc[k], r);
   return 1;
}

TComplex lineshape(const LormResonance &res, double sa0, double sb0, double sc0)
{
   const LormLineshapeEntry &entry = res.lineshape();
   LormLineshapePoint p;
   // A kind that does not depend on the event skips the square root and the breakup momentum.
   if (entry.perEvent) {
      p.sa = sa0, p.sb = sb0, p.sc = sc0;
      p.m = std::sqrt(sa0);
      p.qSq = LormLineshapes::breakupMomentumSq(sa0, sb0, sc0);
   }
   // Runs after the common numbers are set and before value, which receives the same p.
   if (entry.channels)
      entry.channels(res, p);
   const LormLineshapes::Cx v = entry.value(res, p);
   return TComplex(v.re, v.im);
}

TComplex ofParticles(const LormResonance &res, const LormAngular &amp, const double *P1, const double *P2,
                     const double *P3)
{
   const Vertices v = vertices(amp, P1, P2, P3);
   const TComplex pro = lineshape(res, v.sa[0], v.sb[0], v.sc[0]);
   const double temp = angularFactor(amp, P1, P2, P3, v, res.ang);
   const double B0 = barrierFactor(amp, v, 0, res.ang, res.r[0]), B1 = barrierFactor(amp, v, 1, res.ang, res.r[1]);
   return TComplex(pro.Re() * temp * B0 * B1, pro.Im() * temp * B0 * B1);
}

TComplex of(const LormResonance &res, const LormAngular &amp, const double *const particles[3])
{
   std::array<int, 3> who;
   // particlesOf fills who only for a pair code it knows, so it must succeed before who is used as
   // an index.
   if (res.form == LormForm::kNone || !LormResonance::particlesOf(res.pair, who))
      return TComplex(0, 0);
   return ofParticles(res, amp, particles[who[0]], particles[who[1]], particles[who[2]]);
}

double finalValue(double value, const TComplex &pdf)
{
   // A value of -1e-18 is reported and becomes 1e-20, 0 becomes 1e-20 silently, and NaN fails this
   // test and is returned as NaN.
   if (value < 0)
      std::cout << "Warn: The PDF value is less than zero!!!" << value << " " << pdf << std::endl;
   return flooredValue(value);
}

} // namespace LormAmplitude
