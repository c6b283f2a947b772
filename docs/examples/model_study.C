// The example model of model_example.C (D+ -> K-short pi+ eta: K*(892)+, a0(980)+ and a
// non-resonant term) as lorm-study takes a model from a macro: a function that is given the
// name of the phase-space sample and returns a new object owning the PDF and everything it
// uses, with the PDF as its member `pdf`. The values set here are the values toys are
// generated from; the parameters with a range (not constant) are the ones that float.
//   lorm-study toys model_study.toml
#include "RooRealVar.h"
#include "TString.h"

#include "LormPWAPdf.h"
#include "LormPWAPoint.h"

R__LOAD_LIBRARY(libFerlan)

#include <memory>

struct ExampleModel {
   // Observables: E, px, py, pz of particle 1 (K-short), 2 (pion), 3 (eta), in GeV.
   RooRealVar p11{"p11", "", -2, 2}, p12{"p12", "", -2, 2}, p13{"p13", "", -2, 2}, p14{"p14", "", -2, 2};
   RooRealVar p21{"p21", "", -2, 2}, p22{"p22", "", -2, 2}, p23{"p23", "", -2, 2}, p24{"p24", "", -2, 2};
   RooRealVar p31{"p31", "", -2, 2}, p32{"p32", "", -2, 2}, p33{"p33", "", -2, 2}, p34{"p34", "", -2, 2};
   // Constant settings: spins, pair codes, propagator types, barrier radii (GeV^-1).
   RooRealVar spin0{"spin0", "", 0}, spin1{"spin1", "", 1};
   RooRealVar pair12{"pair12", "K-short pi", 12}, pair23{"pair23", "pi eta", 23};
   RooRealVar rbw{"rbw", "relativistic Breit-Wigner", 1}, flatConst{"flatConst", "constant", 0};
   RooRealVar rRes{"rRes", "", 3.0}, rD{"rD", "", 5.0};
   // K*(892)+ with its mass and width fixed; the a0(980)+ is the reference.
   RooRealVar mKst{"mKst", "", 0.89167}, wKst{"wKst", "", 0.0514};
   RooRealVar rhoKst{"rhoKst", "#rho(K*(892))", 0.33, 0, 10}, phiKst{"phiKst", "#phi(K*(892))", 1.2, -7, 7};
   RooRealVar ma0{"ma0", "", 0.990}, g1a0{"g1a0", "K Kbar coupling, GeV^2", 0.304}, g2a0{"g2a0", "", 0.341};
   RooRealVar rhoa0{"rhoa0", "", 1.0}, phia0{"phia0", "", 0.0};
   RooRealVar mNR{"mNR", "unused", 1.0}, wNR{"wNR", "unused", 0.1};
   RooRealVar rhoNR{"rhoNR", "#rho(NR)", 1.0, 0, 10}, phiNR{"phiNR", "#phi(NR)", 2.4, -7, 7};

   LormPWAPoint point; // names the phase-space sample; declared before the PDF, so it outlives it
   std::unique_ptr<LormPWAPdf> pdf;

   explicit ExampleModel(const char *phspFile) : point(phspFile)
   {
      pdf = std::make_unique<LormPWAPdf>("model", "D+ -> K-short pi+ eta", p11, p12, p13, p14, p21, p22, p23, p24,
                                         p31, p32, p33, p34, &point);
      pdf->addResonance("Kst892", "K*(892)+", spin1, mKst, wKst, rhoKst, phiKst, pair12, rRes, rD, rbw);
      pdf->addResonance("a0980", "a0(980)+", spin0, ma0, g1a0, g2a0, rhoa0, phia0, pair23, rRes, rD,
                        TString("a980_p"));
      pdf->addResonance("NR", "non-resonant", spin0, mNR, wNR, rhoNR, phiNR, pair12, rRes, rD, flatConst);
   }
};

// The entry point lorm-study calls, once per toy: a fresh model each time.
ExampleModel *studyModel(const char *phspFile)
{
   return new ExampleModel(phspFile);
}
