#ifndef LORM_TOOLS_FIT_VALIDITY_H
#define LORM_TOOLS_FIT_VALIDITY_H

// Whether a fit can be built on: its status, its covariance, parameters at a limit.

#include "RooArgList.h"
#include "RooFitResult.h"
#include "RooRealVar.h"
#include "TString.h"

namespace LormAnalysisSupport {

// A parameter this close to a limit of its range sits on it: the fit found no minimum inside
// the range in that direction, so its value and error say nothing about the likelihood.
constexpr double kLimitDistance = 1e-3;

inline bool atLimit(const RooRealVar &v)
{
   return (v.hasMin() && v.getVal() - v.getMin() < kLimitDistance) ||
          (v.hasMax() && v.getMax() - v.getVal() < kLimitDistance);
}

// The sizes of the errors below and above the fitted value: MINOS's interval where the fit
// ran it (RooFit keeps it as the asymmetric error, the lower one negative), else the
// parabolic error both ways.
inline void errorsOf(const RooRealVar &v, double &down, double &up)
{
   down = v.hasAsymError() ? -v.getAsymErrorLo() : v.getError();
   up = v.hasAsymError() ? v.getAsymErrorHi() : v.getError();
}

// "name = value" of each variable of list at a limit, comma-separated; empty if none.
inline TString atLimitList(const RooArgList &list)
{
   TString out;
   for (const RooAbsArg *arg : list)
      if (const auto *v = dynamic_cast<const RooRealVar *>(arg); v && atLimit(*v))
         out += TString::Format("%s%s = %.4g", out.Length() ? ", " : "", v->GetName(), v->getVal());
   return out;
}

// Why a fit cannot be built on, empty if it can: a status other than 0 and, when its
// covariance matrix is used, a quality below 2 (not positive definite, or not computed).
inline TString fitProblem(const RooFitResult &r, bool usesCovariance)
{
   if (r.status() != 0)
      return TString::Format("the fit failed (status %d, covariance quality %d)", r.status(), r.covQual());
   if (usesCovariance && r.covQual() < 2)
      return TString::Format("the covariance matrix of the fit is not usable (quality %d)", r.covQual());
   return "";
}

} // namespace LormAnalysisSupport

#endif
