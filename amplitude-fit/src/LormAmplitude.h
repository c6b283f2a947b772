#ifndef LORM_AMPLITUDE_H
#define LORM_AMPLITUDE_H

// Internal to libFerlan (not installed, not in the dictionary): the amplitude of one
// resonance for one event, from its description: the vertex invariants, the orbital-tensor
// contraction, the barrier factors and the lineshape. The literal evaluation (calEva,
// DDalitz) is written with these; the cached engine fills its columns with the same pieces.

#include <cmath>

#include "TComplex.h"

#include "LormResonance.h"

class LormAngular;

namespace LormAmplitude {

// Kinematics of the two decay vertices of a resonance decaying to P1 P2 with spectator P3:
// vertex 0 is resonance -> P1 P2, vertex 1 is parent -> resonance P3.
struct Vertices {
   double pR[4]; // P1 + P2
   double pD[4]; // P1 + P2 + P3
   double sa[2]; // (pR.pR, pD.pD)
   double sb[2]; // (P1.P1, pR.pR)
   double sc[2]; // (P2.P2, P3.P3)
};

Vertices vertices(const LormAngular &amp, const double *P1, const double *P2, const double *P3);
// Parts of vertices, for a caller that has the rest: pR and pD; the invariants of vertex 1
// from pD, P3 and sR = pR.pR.
void sumMomenta(const double *P1, const double *P2, const double *P3, Vertices &v);
void vertexOne(const LormAngular &amp, const double *P3, double sR, Vertices &v);

// Orbital-tensor contraction for spin 1 and 2 on the calculator's metric; 1 for spin 0 and
// 0 for any other spin.
double angularFactor(const LormAngular &amp, const double *P1, const double *P2,
                     const double *P3, const Vertices &v, int Ang);
// Barrier factor of vertex k (0 or 1) for spin 1 and 2; 1 for any other spin.
double barrierFactor(const LormAngular &amp, const Vertices &v, int k, int Ang, double r);
// Whether the spin factors depend on the event (spin 1 and 2).
inline bool hasSpinColumns(int ang)
{
   return ang == 1 || ang == 2;
}

// The lineshape of a resonance at the vertex-0 invariants of an event, through its entry
// in the table of kinds.
TComplex lineshape(const LormResonance &res, double sa0, double sb0, double sc0);

// The amplitude of a resonance of a known pair for the routed particles P1, P2, P3:
// lineshape x contraction x B0 x B1 (component by component, as TComplex times a real).
TComplex ofParticles(const LormResonance &res, const LormAngular &amp, const double *P1, const double *P2,
                     const double *P3);
// The same with the particles routed by the resonance's pair code from (K-short, pion, eta);
// 0 for a resonance without amplitude.
TComplex of(const LormResonance &res, const LormAngular &amp, const double *const particles[3]);

// Real part of pdf x conjugate(pdf).
inline double squaredModulus(const TComplex &pdf)
{
   return (pdf * TComplex::Conjugate(pdf)).Re();
}

// The value of an event whose squared sum is not greater than 0.
constexpr double kFloor = 1e-20;
// The value returned for a squared sum: the value when greater than 0, NaN unchanged, kFloor
// otherwise.
inline double flooredValue(double value)
{
   return (value > 0 || std::isnan(value)) ? value : kFloor;
}
// The same, reporting a negative value first.
double finalValue(double value, const TComplex &pdf);

} // namespace LormAmplitude

#endif
