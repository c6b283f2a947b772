#ifndef LORM_PWA_PDF_H
#define LORM_PWA_PDF_H

#include <iostream>
#include <memory>

#include "RooAbsPdf.h"
#include "RooAbsReal.h"
#include "RooArgList.h"
#include "RooArgSet.h"
#include "RooListProxy.h"
#include "RooRealProxy.h"
#include "TComplex.h"
#include "TIterator.h"
#include "TString.h"

#include "LormAngular.h"
#include "LormPWAPoint.h"
#include "LormPropogator.h"

class LormPWAFast;
class LormPWAEngine;
class LormPWASample;
struct LormRegistry;

// Dalitz-plot amplitude density for a decay to K-short, pion and eta: the squared
// modulus of a coherent sum of registered resonances, normalised over a weighted
// phase-space sample read at construction.
class LormPWAPdf : public RooAbsPdf {
public:
   LormPWAPdf(const char *name, const char *title, RooAbsReal &_p11, RooAbsReal &_p12, RooAbsReal &_p13,
              RooAbsReal &_p14, RooAbsReal &_p21, RooAbsReal &_p22, RooAbsReal &_p23, RooAbsReal &_p24,
              RooAbsReal &_p31, RooAbsReal &_p32, RooAbsReal &_p33, RooAbsReal &_p34, LormPWAPoint *dp);
   LormPWAPdf(const LormPWAPdf &other, const char *name = 0);
   TObject *clone(const char *newname) const override { return new LormPWAPdf(*this, newname); }
   ~LormPWAPdf() override;

   TComplex DDalitz(Double_t *P1, Double_t *P2, Double_t *P3, Int_t g, Int_t Ang, Double_t *r, Double_t mass_R,
                    Double_t width_R) const;
   TComplex DDalitz(Double_t *P1, Double_t *P2, Double_t *P3, Int_t g, Int_t Ang, Double_t *r, Double_t mass_R,
                    Double_t width_R, Double_t a, Double_t r0) const;
   TComplex DDalitz(Double_t *P1, Double_t *P2, Double_t *P3, TString lineShape, Int_t Ang, Double_t *r,
                    Double_t mass_R, Double_t G1, Double_t G2) const;

   void project(const char *fname);
   void setFracDat(TString dat);

   void addResonance(const Char_t *name, const Char_t *title, RooAbsReal &spin, RooAbsReal &mass1,
                     RooAbsReal &width1, RooAbsReal &rho, RooAbsReal &phi, RooAbsReal &modetype, RooAbsReal &r1,
                     RooAbsReal &r2, RooAbsReal &g1);
   void addResonance(const Char_t *name, const Char_t *title, RooAbsReal &spin, RooAbsReal &mass1, RooAbsReal &G1,
                     RooAbsReal &G2, RooAbsReal &rho, RooAbsReal &phi, RooAbsReal &modetype, RooAbsReal &r1,
                     RooAbsReal &r2, TString lineShape);
   void addResonance(const Char_t *name, const Char_t *title, RooAbsReal &spin, RooAbsReal &mass1,
                     RooAbsReal &width1, RooAbsReal &a, RooAbsReal &r0, RooAbsReal &rho, RooAbsReal &phi,
                     RooAbsReal &modetype, RooAbsReal &r1, RooAbsReal &r2, RooAbsReal &g1);

   RooArgSet *fitFractions(const RooArgList &newPar, Bool_t print = kFALSE, std::ostream &os = std::cout);
   Int_t setPar(const RooArgList &newPar);
   Double_t MCIntG();
   void test();
   // By default the normalisation and the batch evaluation of data (doEval) go through a
   // cached engine that gives the same values as the literal evaluation; setLiteral(kTRUE)
   // makes every evaluation of this object (and of clones made afterwards) literal.
   void setLiteral(Bool_t literal = kTRUE) { _literal = literal; }
   Bool_t isLiteral() const { return _literal; }

   using RooAbsReal::getVal;
   Double_t getVal(Double_t *p4Ks, Double_t *p4Pion, Double_t *p4Eta);
   Double_t calEva(Double_t _p11, Double_t _p12, Double_t _p13, Double_t _p14, Double_t _p21, Double_t _p22,
                   Double_t _p23, Double_t _p24, Double_t _p31, Double_t _p32, Double_t _p33, Double_t _p34) const;

protected:
   RooRealProxy p11;
   RooRealProxy p12;
   RooRealProxy p13;
   RooRealProxy p14;
   RooRealProxy p21;
   RooRealProxy p22;
   RooRealProxy p23;
   RooRealProxy p24;
   RooRealProxy p31;
   RooRealProxy p32;
   RooRealProxy p33;
   RooRealProxy p34;

   Double_t evaluate() const override;
   Double_t evaluate(Double_t _p11, Double_t _p12, Double_t _p13, Double_t _p14, Double_t _p21, Double_t _p22,
                     Double_t _p23, Double_t _p24, Double_t _p31, Double_t _p32, Double_t _p33,
                     Double_t _p34) const;
   Int_t getAnalyticalIntegral(RooArgSet &allVars, RooArgSet &analVars, const char *rangeName = 0) const override;
   Double_t analyticalIntegral(Int_t code, const char *rangeName) const override;
   void doEval(RooFit::EvalContext &ctx) const override;

private:
   // Reads the registry and the kernels to form the amplitude pair sums for the analysis.
   friend class LormPairSums;

   void initialize();
   void attachSample(std::shared_ptr<const LormPWASample> sample);
   LormRegistry registryView() const;
   LormPWAEngine &normEngine() const;
   void createIterators();
   void resetIterators() const;
   void recordResonance(const Char_t *name, const Char_t *title, const TString &lineShape);

   RooListProxy _spinList;
   RooListProxy _mass1List;
   RooListProxy _width1List;
   RooListProxy _aList;
   RooListProxy _r0List;
   RooListProxy _rhoList;
   RooListProxy _phiList;
   RooListProxy _modeList;
   RooListProxy _r1List;
   RooListProxy _r2List;
   RooListProxy _g1List;
   RooListProxy _G1List;
   RooListProxy _G2List;
   RooListProxy _sAList;

   TString *nameList;
   TString *titleList;
   TString *_LineShape;
   TString *titleListT;
   TString _fracDat;
   Int_t Nmc;
   Int_t nAmps;
   Int_t nStates;

   TIterator *_spinIter = nullptr;
   TIterator *_mass1Iter = nullptr;
   TIterator *_width1Iter = nullptr;
   TIterator *_aIter = nullptr;
   TIterator *_r0Iter = nullptr;
   TIterator *_rhoIter = nullptr;
   TIterator *_phiIter = nullptr;
   TIterator *_modeIter = nullptr;
   TIterator *_r1Iter = nullptr;
   TIterator *_r2Iter = nullptr;
   TIterator *_g1Iter = nullptr;
   TIterator *_G1Iter = nullptr;
   TIterator *_G2Iter = nullptr;
   TIterator *_sAIter = nullptr;

   Double_t **mcp1 = nullptr;
   Double_t **mcp2 = nullptr;
   Double_t **mcp3 = nullptr;
   Double_t *_weight = nullptr;
   LormPWAPoint *_dp;
   LormAngular _amp;
   LormPropogator _prop;
   Bool_t _literal = kFALSE;            //! evaluate literally (cross-checks)
   std::unique_ptr<LormPWAFast> _fast;  //! shared sample and cached evaluation

   ClassDefOverride(LormPWAPdf, 0)
};

#endif
