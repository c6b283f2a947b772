// A physicist's fit with libFerlan in a root -b session: make a phase-space sample of
// D+ -> K0S pi+ eta, build the amplitude PDF with a K*(892)+ and an a0(980)+, draw
// data from it by accept-reject, fit magnitude and phase of the a0 back, then compute
// fit fractions and write the Dalitz projection. Returns the number of failed checks.

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "MacroChecks.h"

using macro::check;
using macro::writePhaseSpace;

int ferlan_fit()
{
   check(gSystem->Load("libFerlan") >= 0, "gSystem->Load(\"libFerlan\")");
   RooMsgService::instance().setGlobalKillBelow(RooFit::WARNING);

   const int nPhsp = 20000;
   writePhaseSpace("phsp.dat", nPhsp, 401, true);
   writePhaseSpace("frac.dat", 5000, 402, false);

   RooRealVar p11("p11", "K0S E", 0, 2), p12("p12", "K0S px", -1, 1), p13("p13", "K0S py", -1, 1),
      p14("p14", "K0S pz", -1, 1);
   RooRealVar p21("p21", "pi E", 0, 2), p22("p22", "pi px", -1, 1), p23("p23", "pi py", -1, 1),
      p24("p24", "pi pz", -1, 1);
   RooRealVar p31("p31", "eta E", 0, 2), p32("p32", "eta px", -1, 1), p33("p33", "eta py", -1, 1),
      p34("p34", "eta pz", -1, 1);
   RooArgSet obs(p11, p12, p13, p14, p21, p22, p23, p24);
   obs.add(RooArgSet(p31, p32, p33, p34));

   LormPWAPoint point("phsp.dat");
   LormPWAPdf pdf("pdf", "D+ -> K0S pi+ eta", p11, p12, p13, p14, p21, p22, p23, p24, p31, p32, p33, p34, &point);

   // K*(892)+ -> K0S pi+: a relativistic Breit-Wigner, the reference amplitude.
   RooRealVar spinK("spinK", "", 1), massK("massK", "", 0.89166), widthK("widthK", "", 0.0508);
   RooRealVar rhoK("rhoK", "", 1), phiK("phiK", "", 0), modeK("modeK", "", 12), r1("r1", "", 3.0),
      r2("r2", "", 5.0), bwType("bwType", "", 1);
   pdf.addResonance("Kstar", "K*(892)+", spinK, massK, widthK, rhoK, phiK, modeK, r1, r2, bwType);
   // a0(980)+ -> pi+ eta: the coupled-channel lineshape, magnitude and phase float.
   RooRealVar spinA("spinA", "", 0), massA("massA", "", 0.99), G1("G1", "", 0.35), G2("G2", "", 0.4);
   RooRealVar rhoA("rhoA", "", 1, 0, 50), phiA("phiA", "", 0, -10, 10), modeA("modeA", "", 23);
   pdf.addResonance("a0", "a0(980)+", spinA, massA, G1, G2, rhoA, phiA, modeA, r1, r2, "a980_p");

   // Scale the a0 so that both resonances have similar phase-space integrals.
   const std::vector<double> pool = writePhaseSpace(nullptr, 150000, 403, false);
   const int nPool = pool.size() / 13;
   auto weightedSum = [&]() {
      double sum = 0;
      for (int i = 0; i < nPool; i++) {
         const double *e = &pool[13 * i];
         sum += e[12] * pdf.calEva(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11]);
      }
      return sum;
   };
   rhoA.setVal(0);
   const double normK = weightedSum();
   rhoA.setVal(1);
   rhoK.setVal(0);
   const double normA = weightedSum();
   rhoK.setVal(1);
   const double rhoTrue = std::sqrt(normK / normA), phiTrue = 1.0;
   rhoA.setVal(rhoTrue);
   phiA.setVal(phiTrue);
   rhoA.setRange(0, 10 * rhoTrue);

   // Data by accept-reject of weighted phase-space events.
   std::vector<double> wv(nPool);
   double maxWV = 0;
   for (int i = 0; i < nPool; i++) {
      const double *e = &pool[13 * i];
      wv[i] = e[12] * pdf.calEva(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11]);
      maxWV = std::max(maxWV, wv[i]);
   }
   RooDataSet data("data", "data", obs);
   TRandom3 rng(404);
   RooRealVar *vars[12] = {&p11, &p12, &p13, &p14, &p21, &p22, &p23, &p24, &p31, &p32, &p33, &p34};
   for (int i = 0; i < nPool && data.numEntries() < 3000; i++) {
      if (rng.Uniform(1.1 * maxWV) >= wv[i])
         continue;
      for (int j = 0; j < 12; j++)
         vars[j]->setVal(pool[13 * i + j]);
      data.add(obs);
   }
   check(data.numEntries() == 3000, "3000 events drawn from the model");

   rhoA.setVal(0.8 * rhoTrue);
   phiA.setVal(phiTrue - 0.4);
   std::unique_ptr<RooFitResult> res(pdf.fitTo(data, RooFit::Save(), RooFit::PrintLevel(-1)));
   check(res && res->status() == 0, "fit converged");
   check(res && res->covQual() == 3, "full accurate covariance");
   std::cout << "rhoA = " << rhoA.getVal() << " +- " << rhoA.getError() << " (true " << rhoTrue << ")" << std::endl;
   std::cout << "phiA = " << phiA.getVal() << " +- " << phiA.getError() << " (true " << phiTrue << ")" << std::endl;
   check(rhoA.getError() > 0 && std::abs(rhoA.getVal() - rhoTrue) < 3 * rhoA.getError(), "rhoA within 3 sigma");
   check(phiA.getError() > 0 && std::abs(phiA.getVal() - phiTrue) < 3 * phiA.getError(), "phiA within 3 sigma");
   check(rhoA.getError() < 0.2 * rhoTrue, "rhoA measured to better than 20%");

   // Fit fractions with the fitted values, default print flag and stream.
   pdf.setFracDat("frac.dat");
   const double rhoFit = rhoA.getVal(), phiFit = phiA.getVal();
   std::unique_ptr<RooArgSet> fractions(pdf.fitFractions(res->floatParsFinal()));
   check(fractions && fractions->getSize() == 2, "two fraction variables");
   RooRealVar *fK = fractions ? (RooRealVar *)fractions->find("F_K*(892)+") : nullptr;
   RooRealVar *fA = fractions ? (RooRealVar *)fractions->find("F_a0(980)+") : nullptr;
   check(fK && fA, "fractions named F_<title>");
   if (fK && fA) {
      std::cout << "fractions: " << fK->getVal() << " " << fA->getVal() << std::endl;
      check(fK->getVal() > 0.15 && fK->getVal() < 0.85, "K* fraction sizeable");
      check(fA->getVal() > 0.15 && fA->getVal() < 0.85, "a0 fraction sizeable");
   }
   check(rhoA.getVal() == rhoFit && phiA.getVal() == phiFit, "parameters restored after fitFractions");
   check(pdf.setPar(res->floatParsFinal()) == 2, "setPar counts the given parameters");

   // The Dalitz projection, read back.
   pdf.project("proj.root");
   TFile f("proj.root");
   TTree *t = (TTree *)f.Get("project");
   check(t && t->GetEntries() == nPhsp, "projection tree has one entry per phase-space event");
   TH1F *s12 = (TH1F *)f.Get("s12");
   check(s12 && s12->GetNbinsX() == 30 && s12->Integral(0, 31) > 0, "s12 histogram filled");

   pdf.test();
   std::cout << (macro::failures() ? "ferlan_fit: FAILURES " : "ferlan_fit: all checks passed ") << macro::failures() << std::endl;
   return macro::failures();
}
