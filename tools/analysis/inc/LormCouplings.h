#ifndef LORM_COUPLINGS_H
#define LORM_COUPLINGS_H

#include <vector>

#include "Rtypes.h"
#include "TNamed.h"
#include "TString.h"

class RooFitResult;

// The magnitudes and phases of the couplings c_i = rho_i exp(i phi_i) of a fit, one row per
// resonance in registration order, with the fit's errors: MINOS errors where the fit ran
// MINOS, else the parabolic ones; phases wrapped to (-pi, pi]. A fixed parameter is shown as
// such; a parameter at a limit of its range is flagged; a fit that failed or has an unusable
// covariance gives no errors ("--", with the reason).
class LormCouplings : public TNamed {
public:
   // One magnitude or phase as the fit left it: down and up are the sizes of the errors
   // below and above the value (equal when they are parabolic).
   struct Parameter {
      TString name;
      Double_t value = 0, down = 0, up = 0;
      Bool_t floated = kFALSE, atLimit = kFALSE;
   };

   LormCouplings() : TNamed("couplings", "magnitudes and phases of the couplings") {}
   ~LormCouplings() override = default;

   // The parameter called name in the fit: floated (value and errors of the fit) or constant.
   // A name the fit does not know gives a constant at value.
   static Parameter parameterOf(const RooFitResult &result, const char *name, Double_t value = 0);
   void add(const char *title, const Parameter &magnitude, const Parameter &phase);
   // No errors can be had from the fit: every error NaN, the reason kept for the table.
   void invalidateErrors(const char *reason);
   Bool_t errorsValid() const { return fErrorProblem.Length() == 0; }
   const TString &errorProblem() const { return fErrorProblem; }

   Int_t size() const { return static_cast<Int_t>(fTitles.size()); }
   const TString &title(Int_t i) const { return fTitles[i]; }
   const Parameter &magnitude(Int_t i) const { return fMagnitudes[i]; }
   const Parameter &phase(Int_t i) const { return fPhases[i]; }

   void Print(Option_t *option = "") const override;
   // "text" (or ""), "latex" or "markdown".
   TString table(const char *format = "text") const;
   // The table into a file, in format, or with none in the one its name asks for (.tex, .md,
   // else text).
   Bool_t writeTable(const char *file, const char *format = "") const;
   Bool_t write(const char *file) const;

private:
   std::vector<TString> fTitles;
   std::vector<Parameter> fMagnitudes, fPhases;
   TString fErrorProblem;

   ClassDefOverride(LormCouplings, 1)
};

#endif
