// Placeholder while the PDF is written; replaced in full.
#include "LormPWAPdf.h"
ClassImp(LormPWAPdf);
LormPWAPdf::LormPWAPdf(const char *name, const char *title, RooAbsReal &_p11, RooAbsReal &_p12, RooAbsReal &_p13,
              RooAbsReal &_p14, RooAbsReal &_p21, RooAbsReal &_p22, RooAbsReal &_p23, RooAbsReal &_p24,
              RooAbsReal &_p31, RooAbsReal &_p32, RooAbsReal &_p33, RooAbsReal &_p34, LormPWAPoint *dp)
   : RooAbsPdf(name, title) {}
LormPWAPdf::LormPWAPdf(const LormPWAPdf &other, const char *name) : RooAbsPdf(other, name) {}
LormPWAPdf::~LormPWAPdf() {}
Double_t LormPWAPdf::evaluate() const { return 1; }
Int_t LormPWAPdf::getAnalyticalIntegral(RooArgSet &, RooArgSet &, const char *) const { return 0; }
Double_t LormPWAPdf::analyticalIntegral(Int_t, const char *) const { return 1; }
