// Builds an amplitude model over a phase-space sample and saves it in a workspace "w"; the
// sample file stays where it is, and the file records which events it held.
#include <cstdio>

#include "LormEventSample.h"
#include "LormPWAPdf.h"
#include "LormPWAPoint.h"
#include "RooArgList.h"
#include "RooArgSet.h"
#include "RooRealVar.h"
#include "RooWorkspace.h"
#include "TGenPhaseSpace.h"
#include "TLorentzVector.h"
#include "TRandom3.h"
#include "TSystem.h"

// n phase-space events of D+ -> K-short pi+ eta with their weights (13 numbers per event).
void writePhaseSpace(const char *file, int n)
{
   gRandom->SetSeed(7);
   TLorentzVector parent(0, 0, 0, 1.86966);
   const double masses[3] = {0.497611, 0.13957, 0.547862};
   TGenPhaseSpace phsp;
   phsp.SetDecay(parent, 3, masses);
   LormSampleWriter out(file, LormEventSample::kWeighted);
   for (int e = 0; e < n; ++e) {
      const double w = phsp.Generate();
      double p[3][4];
      for (int k = 0; k < 3; ++k)
         for (int c = 0; c < 4; ++c)
            p[k][c] = (*phsp.GetDecay(k))[(c + 3) % 4]; // E, px, py, pz
      out.write(p[0], p[1], p[2], w);
   }
   out.close();
}

void dalitz_save(const char *file = "dalitz_model.root")
{
   gSystem->Load("libFerlan");
   writePhaseSpace("dalitz_phsp.dat", 5000);
   RooRealVar p11("p11", "p11", 0.9, 0, 2), p12("p12", "p12", 0.1, -2, 2), p13("p13", "p13", 0.2, -2, 2),
      p14("p14", "p14", 0.3, -2, 2), p21("p21", "p21", 0.4, 0, 2), p22("p22", "p22", -0.2, -2, 2),
      p23("p23", "p23", 0.1, -2, 2), p24("p24", "p24", -0.1, -2, 2), p31("p31", "p31", 0.6, 0, 2),
      p32("p32", "p32", 0.1, -2, 2), p33("p33", "p33", -0.3, -2, 2), p34("p34", "p34", -0.2, -2, 2);
   LormPWAPoint point("dalitz_phsp.dat");
   LormPWAPdf pdf("dalitz", "Dalitz model", p11, p12, p13, p14, p21, p22, p23, p24, p31, p32, p33, p34, &point);
   RooRealVar spin("spin", "spin", 1), mass("mass", "mass", 0.8955), width("width", "width", 0.0473),
      rho("rho", "rho", 1), phi("phi", "phi", 0), mode("mode", "mode", 12), r1("r1", "r1", 3), r2("r2", "r2", 5),
      g1("g1", "g1", 1);
   pdf.addResonance("Kst", "K*(892)", spin, mass, width, rho, phi, mode, r1, r2, g1);
   RooRealVar spin0("spin0", "spin0", 0), ma0("ma0", "ma0", 0.99), G1("G1", "G1", 0.341), G2("G2", "G2", 0.304),
      rhoA0("rhoA0", "rhoA0", 0.9, 0, 10), phiA0("phiA0", "phiA0", -0.6, -7, 7), mode23("mode23", "mode23", 23);
   pdf.addResonance("a0", "a0(980)", spin0, ma0, G1, G2, rhoA0, phiA0, mode23, r1, r2, "a980_p");

   RooWorkspace ws("w");
   ws.import(pdf);
   ws.writeToFile(file);

   const RooArgSet observables(RooArgList(p11, p12, p13, p14, p21, p22, p23, p24, p31, p32, p33, p34));
   printf("dalitz_save: value = %.17g, norm = %.17g\n", pdf.getVal(), pdf.getNorm(observables));
}
