/*
 * Reads the options of a fit and replaces the covariance of a finished one by the weighted-event
 * form. The option helpers look commands up by name and build filtered lists. The correction
 * differentiates the event log values for one floated parameter after another, sums the weighted
 * score products, and sandwiches that matrix between two copies of the fit's covariance. It moves
 * the live parameters while it works and puts each back before going on.
 */
#include "LormAsymptoticErrors.h"

#include <cmath>
#include <set>
#include <vector>

#include "RooArgList.h"
#include "RooArgSet.h"
#include "RooCmdArg.h"
#include "RooFitResult.h"
#include "RooRealVar.h"
#include "TMatrixDSym.h"

#include "LormPWANll.h"

namespace LormAsymptoticErrors {

namespace {

// Returns the first command of that name, or null when the list has none.
const RooCmdArg *command(const RooLinkedList &cmdList, const char *name)
{
   for (TObject *obj : cmdList)
      if (std::string(obj->GetName()) == name)
         return static_cast<const RooCmdArg *>(obj);
   return nullptr;
}

bool switchedOn(const RooLinkedList &cmdList, const char *name)
{
   const RooCmdArg *cmd = command(cmdList, name);
   // The first integer of the command carries the boolean; an absent command counts as off.
   return cmd && cmd->getInt(0) != 0;
}

// The fitTo commands RooFit passes on to createNLL.
const std::set<std::string> kLikelihoodCommands = {
   "RangeWithName", "SumCoefRange",         "GlobalObservablesTag", "GlobalObservablesSource", "Range",
   "SplitRange",    "Extended",             "NumCPU",               "Verbose",                 "Optimize",
   "CloneData",     "ProjectedObservables", "Constrain",            "GlobalObservables",       "OffsetLikelihood",
   "ExternalConstraints", "EvalBackend",    "IntegrateBins",        "ModularL"};

// The score of every event for one parameter: the central difference of log P_e, one-sided
// where a step would leave the parameter's range. Empty when there is no step to take.
std::vector<double> scores(const LormPWANll &nll, RooRealVar &v, double step)
{
   // The likelihood is evaluated at the live parameter, so its value is kept here and restored
   // after the second pass.
   const double x = v.getVal();
   const double up = v.inRange(x + step, nullptr) ? x + step : x;
   const double down = v.inRange(x - step, nullptr) ? x - step : x;
   // With x = 1 at the top of [0, 1] and step 0.001, up is 1, down is 0.999 and the divisor below
   // is 0.001. A step of 0 or NaN ends here, before any division.
   if (!(up > down))
      return {};
   v.setVal(up);
   std::vector<double> s = nll.eventLogValues();
   v.setVal(down);
   const std::vector<double> lower = nll.eventLogValues();
   v.setVal(x);
   for (size_t e = 0; e < s.size(); e++)
      s[e] = (s[e] - lower[e]) / (up - down);
   return s;
}

// Global correlation coefficients of a covariance matrix: sqrt(1 - 1 / (C_ii (C^-1)_ii)).
std::vector<double> globalCorrelations(const TMatrixDSym &cov)
{
   TMatrixDSym inverse(cov);
   double det = 0;
   inverse.Invert(&det);
   std::vector<double> gc(cov.GetNrows(), 0.0);
   // A singular matrix has no inverse, so its coefficients are reported as 0.
   if (det == 0)
      return gc;
   for (int i = 0; i < cov.GetNrows(); i++) {
      // For two parameters with correlation 0.6, C_ii (C^-1)_ii is 1 / (1 - 0.36) = 1.5625, so r
      // is 0.36 and the coefficient 0.6. Rounding can push r just below 0, which would make the
      // root NaN.
      const double r = 1 - 1 / (cov(i, i) * inverse(i, i));
      gc[i] = r > 0 ? std::sqrt(r) : 0;
   }
   return gc;
}

} // namespace

bool wanted(const RooLinkedList &cmdList)
{
   return switchedOn(cmdList, "AsymptoticError") && !switchedOn(cmdList, "SumW2Error") &&
          !switchedOn(cmdList, "Minos");
}

bool saveAsked(const RooLinkedList &cmdList)
{
   return switchedOn(cmdList, "Save");
}

RooLinkedList likelihoodCommands(const RooLinkedList &cmdList)
{
   RooLinkedList out;
   for (TObject *obj : cmdList)
      if (kLikelihoodCommands.count(obj->GetName()))
         out.Add(obj);
   return out;
}

RooLinkedList withoutCorrection(const RooLinkedList &cmdList, RooCmdArg &noCorrection, RooCmdArg &save)
{
   RooLinkedList out;
   for (TObject *obj : cmdList) {
      const std::string name = obj->GetName();
      // Both are dropped here and appended once below, so the list never holds two conflicting
      // settings.
      if (name != "AsymptoticError" && name != "Save")
         out.Add(obj);
   }
   out.Add(&noCorrection);
   out.Add(&save);
   return out;
}

bool correct(const LormPWANll &nll, const RooArgSet &params, RooFitResult &result, std::string &why)
{
   const RooArgList &floated = result.floatParsFinal();
   const int n = floated.size();
   std::vector<std::vector<double>> s(n);
   std::vector<RooRealVar *> live(n);
   for (int k = 0; k < n; k++) {
      const auto &fitted = static_cast<const RooRealVar &>(floated[k]);
      live[k] = dynamic_cast<RooRealVar *>(params.find(fitted.GetName()));
      // An error of 0.02 gives a step of 2e-6. An error of 0 gives no scores, and the function
      // leaves before the result is touched.
      s[k] = live[k] ? scores(nll, *live[k], 1e-4 * fitted.getError()) : std::vector<double>{};
      if (s[k].empty()) {
         why = std::string("no step to differentiate by in ") + fitted.GetName() + " (error " +
               std::to_string(fitted.getError()) + ")";
         return false;
      }
   }
   // sum_e w_e^2 s_e s_e^T, then V (...) V.
   const std::vector<double> &w2 = nll.squaredWeights();
   TMatrixDSym cov(n);
   for (int k = 0; k < n; k++)
      for (int l = 0; l <= k; l++) {
         // The sum is symmetric, so the lower triangle is computed and mirrored. Each score vector
         // must have an entry per squared weight, in the same event order.
         double sum = 0;
         for (size_t e = 0; e < w2.size(); e++)
            sum += w2[e] * s[k][e] * s[l][e];
         cov(k, l) = cov(l, k) = sum;
      }
   // This uses the fit's own covariance, so it must come before fillCorrMatrix replaces that
   // matrix.
   cov.Similarity(result.covarianceMatrix());

   TMatrixDSym corr(cov);
   for (int k = 0; k < n; k++)
      for (int l = 0; l < n; l++)
         corr(k, l) = cov(k, l) / std::sqrt(cov(k, k) * cov(l, l));
   // Read before the matrices are replaced and put back afterwards, so the corrected result keeps
   // the quality of the fit.
   const int quality = result.covQual();
   result.fillCorrMatrix(globalCorrelations(cov), corr, cov);
   result.setCovQual(quality);
   // floated belongs to the result, so the new errors go into clones, which then replace the final
   // list.
   RooArgList final;
   final.addClone(floated);
   for (int k = 0; k < n; k++) {
      const double error = std::sqrt(cov(k, k));
      static_cast<RooRealVar &>(final[k]).setError(error);
      live[k]->setError(error);
   }
   result.setFinalParList(final);
   return true;
}

} // namespace LormAsymptoticErrors
