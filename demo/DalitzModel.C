// The default amplitude model of the worked Dalitz analysis of D+ -> K-short pi+ eta:
//   K*(892)+ -> K-short pi+   relativistic Breit-Wigner, spin 1, pair 12
//   a0(980)+ -> pi+ eta       coupled-channel Flatte lineshape "a980_p", pair 23 (reference)
//   a2(1320)+ -> pi+ eta      relativistic Breit-Wigner, spin 2, pair 23
//   non-resonant              constant, spin 0
// Particle 1 is the K-short, 2 the pion, 3 the eta; masses and widths in GeV, radii in
// GeV^-1, phases in radians. The a0(980) coupling is the reference (magnitude 1, phase 0,
// fixed); the other magnitudes and phases float in the fit.
//
// This file is the one description of the model and of the values toy data are generated
// with; dalitz.C, toyStudy.C and toySummary.C include it, and Python loads it through ROOT's
// interpreter (ROOT.gROOT.LoadMacro("demo/DalitzModel.C"), which returns 0 on success).
//
//   DalitzParameters            observables and parameters only, no sample needed:
//     .observables()              RooArgList of the twelve four-momentum components p11 ... p34
//     .floated() / .floatedList() the eight parameters the fit determines (vector / RooArgList);
//                                 their titles are in physics notation, e.g. "m(K*(892))"
//     .setTrue()                  puts the generated values into the floated parameters
//     .shiftStart()               the generated values, shifted: the fit's starting point
//   DalitzModel(phspFile)       the parameters plus the amplitude PDF `pdf` (a LormPWAPdf),
//                               normalised over the weighted phase-space sample phspFile
//     .resonances()               title and coupling magnitude of each registered resonance,
//                                 in registration order (for the component plots)
//
//   #include "DalitzModel.C"   then   DalitzModel m("phsp.dat");   m.pdf->fitTo(...)

#ifndef DALITZ_MODEL_C
#define DALITZ_MODEL_C

#include "RooArgList.h"
#include "RooArgSet.h"
#include "RooRealVar.h"
#include "TString.h"

#include "LormPWAPdf.h"
#include "LormPWAPoint.h"

R__LOAD_LIBRARY(libFerlan)

#include <memory>
#include <vector>

// The attribute that names the component a coupling magnitude stands for; set here, saved
// with the magnitude, so that the figures of a model read back name its components
// (DalitzFigures.C).
const char *const kComponentAttribute = "component";

struct DalitzParameters {
   // Observables: the four-momenta (E, px, py, pz) of the K-short, the pion and the eta.
   RooRealVar p11{"p11", "E(K_{S})", -2, 2}, p12{"p12", "px(K_{S})", -2, 2};
   RooRealVar p13{"p13", "py(K_{S})", -2, 2}, p14{"p14", "pz(K_{S})", -2, 2};
   RooRealVar p21{"p21", "E(#pi)", -2, 2}, p22{"p22", "px(#pi)", -2, 2};
   RooRealVar p23{"p23", "py(#pi)", -2, 2}, p24{"p24", "pz(#pi)", -2, 2};
   RooRealVar p31{"p31", "E(#eta)", -2, 2}, p32{"p32", "px(#eta)", -2, 2};
   RooRealVar p33{"p33", "py(#eta)", -2, 2}, p34{"p34", "pz(#eta)", -2, 2};

   // Integer-valued settings: spins, pair codes, propagator types, barrier radii.
   RooRealVar spin0{"spin0", "spin 0", 0}, spin1{"spin1", "spin 1", 1}, spin2{"spin2", "spin 2", 2};
   RooRealVar pair12{"pair12", "K-short pi pair", 12}, pair23{"pair23", "pi eta pair", 23};
   RooRealVar typeConst{"typeConst", "constant lineshape", 0}, typeRBW{"typeRBW", "relativistic Breit-Wigner", 1};
   RooRealVar rRes{"rRes", "barrier radius of the resonance vertex", 3.0};
   RooRealVar rD{"rD", "barrier radius of the D vertex", 5.0};

   // K*(892)+
   RooRealVar mKst{"mKst", "m(K*(892))", 0.89167, 0.8, 1.0, "GeV"};
   RooRealVar wKst{"wKst", "#Gamma(K*(892))", 0.0514, 0.01, 0.2, "GeV"};
   RooRealVar rhoKst{"rhoKst", "#rho(K*(892))", 1, 0, 20}, phiKst{"phiKst", "#phi(K*(892))", 0, -7, 7, "rad"};
   // a0(980)+: Flatte couplings to K Kbar (G1) and pi eta (G2)
   RooRealVar ma0{"ma0", "a0(980) mass", 0.990}, g1a0{"g1a0", "a0(980) coupling to K Kbar", 0.304};
   RooRealVar g2a0{"g2a0", "a0(980) coupling to pi eta", 0.341};
   RooRealVar rhoa0{"rhoa0", "a0(980) magnitude", 1.0}, phia0{"phia0", "a0(980) phase", 0.0};
   // a2(1320)+
   RooRealVar ma2{"ma2", "a2(1320) mass", 1.3182}, wa2{"wa2", "a2(1320) width", 0.1070};
   RooRealVar rhoa2{"rhoa2", "#rho(a_{2}(1320))", 1, 0, 50}, phia2{"phia2", "#phi(a_{2}(1320))", 0, -7, 7, "rad"};
   // non-resonant
   RooRealVar mNR{"mNR", "unused mass of the constant term", 1.0}, wNR{"wNR", "unused width", 0.1};
   RooRealVar rhoNR{"rhoNR", "#rho(NR)", 1, 0, 20}, phiNR{"phiNR", "#phi(NR)", 0, -7, 7, "rad"};

   DalitzParameters() { setTrue(); }

   RooArgList observables() const
   {
      RooArgList l;
      for (const RooRealVar *v : {&p11, &p12, &p13, &p14, &p21, &p22, &p23, &p24, &p31, &p32, &p33, &p34})
         l.add(*v);
      return l;
   }

   // The parameters the fit determines: every other parameter is a constant.
   std::vector<RooRealVar *> floated() { return {&mKst, &wKst, &rhoKst, &phiKst, &rhoa2, &phia2, &rhoNR, &phiNR}; }

   RooArgList floatedList()
   {
      RooArgList l;
      for (RooRealVar *v : floated())
         l.add(*v);
      return l;
   }

   // The values the toy data are generated with.
   void setTrue()
   {
      mKst.setVal(0.89167);
      wKst.setVal(0.0514);
      rhoKst.setVal(0.33);
      phiKst.setVal(1.2);
      rhoa2.setVal(0.9);
      phia2.setVal(-0.8);
      rhoNR.setVal(1.0);
      phiNR.setVal(2.4);
   }

   // Starting values of the fit, away from the true ones.
   void shiftStart()
   {
      setTrue();
      for (RooRealVar *v : floated()) {
         const TString name = v->GetName();
         if (name.BeginsWith("phi"))
            v->setVal(v->getVal() + 0.4);
         else if (name.BeginsWith("m"))
            v->setVal(v->getVal() + 0.01);
         else
            v->setVal(1.3 * v->getVal());
      }
   }
};

struct DalitzModel : DalitzParameters {
   // A registered resonance: its name, its title (the label of plots and fit fractions) and
   // the magnitude of its coupling.
   struct Resonance {
      const char *name, *title;
      RooRealVar *magnitude;
   };
   std::vector<Resonance> resonances()
   {
      return {{"Kst892", "K*(892)+", &rhoKst}, {"a0980", "a0(980)+", &rhoa0}, {"a21320", "a2(1320)+", &rhoa2},
              {"NR", "non-resonant", &rhoNR}};
   }

   LormPWAPoint point;
   std::unique_ptr<LormPWAPdf> pdf;

   // Reads the weighted phase-space sample phspFile.
   explicit DalitzModel(const char *phspFile) : point(phspFile)
   {
      const std::vector<Resonance> r = resonances();
      pdf.reset(new LormPWAPdf("dalitz", "D+ -> K-short pi+ eta", p11, p12, p13, p14, p21, p22, p23, p24, p31, p32,
                               p33, p34, &point));
      pdf->addResonance(r[0].name, r[0].title, spin1, mKst, wKst, rhoKst, phiKst, pair12, rRes, rD, typeRBW);
      pdf->addResonance(r[1].name, r[1].title, spin0, ma0, g1a0, g2a0, rhoa0, phia0, pair23, rRes, rD,
                        TString("a980_p"));
      pdf->addResonance(r[2].name, r[2].title, spin2, ma2, wa2, rhoa2, phia2, pair23, rRes, rD, typeRBW);
      pdf->addResonance(r[3].name, r[3].title, spin0, mNR, wNR, rhoNR, phiNR, pair12, rRes, rD, typeConst);
      // Saved with the magnitudes: the figures of a model read back name its components.
      for (const Resonance &c : r)
         c.magnitude->setStringAttribute(kComponentAttribute, c.title);
   }
};

#endif
