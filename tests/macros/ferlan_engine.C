// The cached evaluation of LormPWAPdf as a root -b session sees it: the literal switch
// from the interpreter, the normalisation by either path, and the engine on ROOT's
// implicit-MT pool giving the same number as without threads. Returns the failed checks.

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

#include "MacroChecks.h"

using macro::check;
using macro::writePhaseSpace;

int ferlan_engine()
{
   check(gSystem->Load("libFerlan") >= 0, "gSystem->Load(\"libFerlan\")");
   RooMsgService::instance().setGlobalKillBelow(RooFit::WARNING);
   writePhaseSpace("phsp.dat", 9000, 77);

   RooRealVar p11("p11", "", 0, 2), p12("p12", "", -1, 1), p13("p13", "", -1, 1), p14("p14", "", -1, 1);
   RooRealVar p21("p21", "", 0, 2), p22("p22", "", -1, 1), p23("p23", "", -1, 1), p24("p24", "", -1, 1);
   RooRealVar p31("p31", "", 0, 2), p32("p32", "", -1, 1), p33("p33", "", -1, 1), p34("p34", "", -1, 1);
   RooArgSet obs(p11, p12, p13, p14, p21, p22, p23, p24);
   obs.add(RooArgSet(p31, p32, p33, p34));
   LormPWAPoint point("phsp.dat");
   LormPWAPdf pdf("pdf", "pdf", p11, p12, p13, p14, p21, p22, p23, p24, p31, p32, p33, p34, &point);

   RooRealVar spinK("spinK", "", 1), massK("massK", "", 0.89166), widthK("widthK", "", 0.0508);
   RooRealVar rhoK("rhoK", "", 1), phiK("phiK", "", 0), modeK("modeK", "", 12), gK("gK", "", 1);
   RooRealVar r1("r1", "", 3.0), r2("r2", "", 5.0);
   pdf.addResonance("Kst", "Kst", spinK, massK, widthK, rhoK, phiK, modeK, r1, r2, gK);
   RooRealVar spinA("spinA", "", 0), massA("massA", "", 0.98), G1("G1", "", 0.35), G2("G2", "", 0.3);
   RooRealVar rhoA("rhoA", "", 0.8), phiA("phiA", "", 1.1), modeA("modeA", "", 23);
   pdf.addResonance("a0", "a0", spinA, massA, G1, G2, rhoA, phiA, modeA, r1, r2, TString("a980_p"));
   RooRealVar spinT("spinT", "", 2), massT("massT", "", 1.4273), widthT("widthT", "", 0.1);
   RooRealVar rhoT("rhoT", "", 0.4), phiT("phiT", "", -2.0), modeT("modeT", "", 12);
   pdf.addResonance("K2", "K2", spinT, massT, widthT, rhoT, phiT, modeT, r1, r2, gK);

   check(!pdf.isLiteral(), "the engine is the default");
   // One integral object per path: RooFit keeps a value until a parameter changes.
   pdf.setLiteral(kTRUE);
   std::unique_ptr<RooAbsReal> literalNorm{pdf.createIntegral(obs)};
   const double literal = literalNorm->getVal();
   pdf.setLiteral(kFALSE);
   std::unique_ptr<RooAbsReal> engineNorm{pdf.createIntegral(obs)};
   const double engine = engineNorm->getVal();
   check(literal > 0 && std::abs(engine - literal) <= 1e-12 * literal, "engine normalisation equals the literal one");

   ROOT::EnableImplicitMT(2);
   massK.setVal(0.8925); // a new K* lineshape column, computed on two threads
   const double threaded = engineNorm->getVal();
   ROOT::DisableImplicitMT();
   // Moving away and back drops the threaded column, so it is computed again without threads.
   massK.setVal(0.8926);
   engineNorm->getVal();
   massK.setVal(0.8925);
   const double serial = engineNorm->getVal();
   check(threaded == serial, "two threads give the same bits as one");
   pdf.setLiteral(kTRUE);
   std::unique_ptr<RooAbsReal> literalAgain{pdf.createIntegral(obs)};
   const double literal2 = literalAgain->getVal();
   check(std::abs(threaded - literal2) <= 1e-12 * literal2, "threaded normalisation equals the literal one");
   std::cout << "literal " << literal << " engine " << engine << " threaded " << threaded << std::endl;
   return macro::failures();
}
