// The amplitude PDF that the cases store: a small phase-space sample and fit-fraction sample
// made with TGenPhaseSpace, and a model of one resonance of each registration form.
#ifndef ROUND_TRIP_AMPLITUDE_MODEL_H
#define ROUND_TRIP_AMPLITUDE_MODEL_H

#include "../RoundTrip.h"
#include "LormEventSample.h"
#include "LormPWAPdf.h"
#include "LormPWAPoint.h"
#include "RooRealVar.h"
#include "TGenPhaseSpace.h"
#include "TLorentzVector.h"
#include "TRandom3.h"

namespace RoundTrip {

// Phase-space events of D+ -> K-short pi+ eta at rest, with TGenPhaseSpace's weights, written
// in the layout given (the reader runs in the writer's folder and reads them again).
inline void writePhaseSpace(const char *file, int n, unsigned seed, LormEventSample::ELayout layout)
{
   TRandom3 random(seed);
   TRandom *keep = gRandom;
   gRandom = &random;
   TLorentzVector parent(0, 0, 0, 1.86966);
   const double masses[3] = {0.497611, 0.13957, 0.547862};
   TGenPhaseSpace phsp;
   phsp.SetDecay(parent, 3, masses);
   LormSampleWriter out(file, layout);
   for (int e = 0; e < n; ++e) {
      const double w = phsp.Generate();
      double p[3][4];
      for (int k = 0; k < 3; ++k) {
         const TLorentzVector *d = phsp.GetDecay(k);
         p[k][0] = d->E(), p[k][1] = d->Px(), p[k][2] = d->Py(), p[k][3] = d->Pz();
      }
      out.write(p[0], p[1], p[2], w);
   }
   out.close();
   gRandom = keep;
}

// The twelve observables, named as the PDF's proxies see them.
inline RooArgList observables(Store &s)
{
   RooArgList all;
   const char *names[12] = {"p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34"};
   for (int i = 0; i < 12; ++i)
      all.add(s.keep(new RooRealVar(names[i], names[i], i % 4 == 0 ? 0.6 : 0, i % 4 == 0 ? 0 : -2, 2)));
   return all;
}

inline RooRealVar &constant(Store &s, const std::string &name, double value)
{
   return s.keep(new RooRealVar(name.c_str(), name.c_str(), value));
}

inline RooRealVar &floating(Store &s, const std::string &name, double value)
{
   return s.keep(new RooRealVar(name.c_str(), name.c_str(), value, -50, 50));
}

// A K*(892) (propagator type 1, pair 12), the LASS K-eta S-wave (K1430 form, pair 13) and an
// a0(980) (named Flatte, pair 23), over the phase-space sample phsp; fit fractions over frac.
// The caller stores the PDF (its parameters are kept in s).
inline LormPWAPdf &amplitudeModel(Store &s, const char *name, const char *phsp, const char *frac)
{
   const RooArgList o = observables(s);
   // The point outlives the PDF and its clones: it is not a TObject the store could keep.
   static std::vector<std::unique_ptr<LormPWAPoint>> points;
   points.push_back(std::make_unique<LormPWAPoint>(phsp));
   LormPWAPoint &point = *points.back();
   auto v = [&](int i) -> RooAbsReal & { return static_cast<RooAbsReal &>(o[i]); };
   auto &pdf = *(new LormPWAPdf(name, "Dalitz model", v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8),
                                     v(9), v(10), v(11), &point));
   const std::string n = name;
   pdf.addResonance("Kst", "K*(892)", constant(s, n + "_spin1", 1), floating(s, n + "_mKst", 0.8955),
                    floating(s, n + "_wKst", 0.0473), constant(s, n + "_rhoKst", 1), constant(s, n + "_phiKst", 0),
                    constant(s, n + "_mode12", 12), constant(s, n + "_r1", 3), constant(s, n + "_r2", 5),
                    constant(s, n + "_g1", 1));
   pdf.addResonance("K1430", "K0*(1430)", constant(s, n + "_spin0", 0), floating(s, n + "_mK0", 1.425),
                    floating(s, n + "_wK0", 0.27), floating(s, n + "_a", 2.07), floating(s, n + "_r0", 3.32),
                    floating(s, n + "_rhoK0", 0.7), floating(s, n + "_phiK0", 1.1), constant(s, n + "_mode13", 13),
                    constant(s, n + "_r1b", 3), constant(s, n + "_r2b", 5), constant(s, n + "_g2", 2));
   pdf.addResonance("a0", "a0(980)", constant(s, n + "_spin0b", 0), floating(s, n + "_ma0", 0.99),
                    floating(s, n + "_G1", 0.341), floating(s, n + "_G2", 0.304), floating(s, n + "_rhoa0", 0.9),
                    floating(s, n + "_phia0", -0.6), constant(s, n + "_mode23", 23), constant(s, n + "_r1c", 3),
                    constant(s, n + "_r2c", 5), "a980_p");
   pdf.setFracDat(frac);
   return pdf;
}

// The observables of a PDF (as it was read back), or an empty list.
inline RooArgList observablesOf(const RooAbsArg &pdf)
{
   RooArgList all;
   for (const char *name : {"p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34"})
      if (RooAbsArg *v = pdf.findServer(name))
         all.add(*v);
   return all;
}

// Puts event e of the sample file into the observables.
inline void setEvent(const RooArgList &obs, const LormEventSample &events, size_t e)
{
   for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 4; ++c)
         static_cast<RooRealVar &>(obs[4 * k + c]).setVal(events.particle(k, e)[c]);
}

} // namespace RoundTrip

#endif
