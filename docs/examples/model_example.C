// A complete small amplitude model of D+ -> K-short pi+ eta: samples, model, toy data,
// fit, fit fractions and projection.   root -b -q -l 'model_example.C("example-output")'
#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooRealVar.h"
#include "TSystem.h"

#include "LormPWAPdf.h"
#include "LormPWAPoint.h"

R__LOAD_LIBRARY(libFerlan)
R__LOAD_LIBRARY(libLormTools)

#include "LormPhaseSpace.h"
#include "LormToyMC.h"

#include <iostream>
#include <memory>

int model_example(const char *outDir = "example-output")
{
   gSystem->mkdir(outDir, kTRUE);
   const TString dir(outDir), phsp = dir + "/phsp.dat", flat = dir + "/flat.dat", data = dir + "/data.dat";

   // 1. Phase-space samples: weighted for the normalisation, unweighted for the fractions.
   LormPhaseSpace gen(1);
   if (gen.writeWeighted(phsp, 50000) != 50000 || gen.writeUnweighted(flat, 10000) != 10000)
      return 1;

   // 2. Observables: E, px, py, pz of particle 1 (K-short), 2 (pion), 3 (eta), in GeV.
   RooRealVar p11("p11", "", -2, 2), p12("p12", "", -2, 2), p13("p13", "", -2, 2), p14("p14", "", -2, 2);
   RooRealVar p21("p21", "", -2, 2), p22("p22", "", -2, 2), p23("p23", "", -2, 2), p24("p24", "", -2, 2);
   RooRealVar p31("p31", "", -2, 2), p32("p32", "", -2, 2), p33("p33", "", -2, 2), p34("p34", "", -2, 2);
   LormPWAPoint point(phsp); // names the phase-space sample; must outlive the PDF
   LormPWAPdf pdf("model", "D+ -> K-short pi+ eta", p11, p12, p13, p14, p21, p22, p23, p24, p31, p32, p33, p34,
                  &point);
   pdf.setFracDat(flat);

   // 3. Settings held constant: spins, pair codes, propagator types, barrier radii (GeV^-1).
   RooRealVar spin0("spin0", "", 0), spin1("spin1", "", 1);
   RooRealVar pair12("pair12", "K-short pi", 12), pair23("pair23", "pi eta", 23);
   RooRealVar rbw("rbw", "relativistic Breit-Wigner", 1), flatConst("flatConst", "constant", 0);
   RooRealVar rRes("rRes", "", 3.0), rD("rD", "", 5.0);

   // 4. Resonances. a0(980)+ is the reference: magnitude 1 and phase 0, fixed.
   RooRealVar mKst("mKst", "", 0.89167), wKst("wKst", "", 0.0514);
   RooRealVar rhoKst("rhoKst", "", 0.33, 0, 10), phiKst("phiKst", "", 1.2, -7, 7);
   pdf.addResonance("Kst892", "K*(892)+", spin1, mKst, wKst, rhoKst, phiKst, pair12, rRes, rD, rbw);

   RooRealVar ma0("ma0", "", 0.990), g1a0("g1a0", "K Kbar coupling, GeV^2", 0.304), g2a0("g2a0", "", 0.341);
   RooRealVar rhoa0("rhoa0", "", 1.0), phia0("phia0", "", 0.0);
   pdf.addResonance("a0980", "a0(980)+", spin0, ma0, g1a0, g2a0, rhoa0, phia0, pair23, rRes, rD,
                    TString("a980_p"));

   RooRealVar mNR("mNR", "unused", 1.0), wNR("wNR", "unused", 0.1);
   RooRealVar rhoNR("rhoNR", "", 1.0, 0, 10), phiNR("phiNR", "", 2.4, -7, 7);
   pdf.addResonance("NR", "non-resonant", spin0, mNR, wNR, rhoNR, phiNR, pair12, rRes, rD, flatConst);

   // 5. Toy data from the model, read back as a dataset of the twelve observables.
   const RooArgList observables(p11, p12, p13, p14, p21, p22, p23, p24, p31, p32, p33, p34);
   LormToyMC toy(pdf, 7);
   if (toy.generate(2000, data) != 2000)
      return 1;
   std::unique_ptr<RooDataSet> events(LormToyMC::readData(data, observables));
   if (!events)
      return 1;

   // 6. Fit from shifted values; check the result before using it.
   rhoKst.setVal(0.45), phiKst.setVal(1.5), rhoNR.setVal(1.3), phiNR.setVal(2.0);
   std::unique_ptr<RooFitResult> result(pdf.fitTo(*events, RooFit::Save(), RooFit::PrintLevel(-1)));
   if (!result || result->status() != 0) {
      std::cout << "model_example: the fit failed" << std::endl;
      return 1;
   }

   // 7. Fit fractions at the fitted values, and the Dalitz projection.
   std::unique_ptr<RooArgSet> fractions(pdf.fitFractions(result->floatParsFinal(), kTRUE));
   gSystem->Unlink(dir + "/projection.root"); // project() adds to an existing file
   pdf.project(dir + "/projection.root");
   for (const RooAbsArg *f : *fractions)
      std::cout << "model_example: " << f->GetTitle() << " fraction "
                << static_cast<const RooRealVar *>(f)->getVal() << std::endl;
   return 0;
}
