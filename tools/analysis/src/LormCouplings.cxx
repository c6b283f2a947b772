/*
 * Collects the magnitude and phase of each model component's coupling as a fit left them and
 * renders them as a table. LormFitAnalysis::couplings looks up both with parameterOf, appends them
 * with add and, when the fit failed or its covariance is unusable, blanks the errors once all
 * entries are in. Titles, magnitudes and phases lie in parallel lists, so entry i of each belongs
 * to the same component.
 */
#include "LormCouplings.h"

#include <cmath>
#include <iostream>

#include "RooArgList.h"
#include "RooFitResult.h"
#include "RooRealVar.h"
#include "TMath.h"

#include "FitValidity.h"
#include "LormFitAnalysis.h"
#include "LormPairSums.h"
#include "LormTables.h"
#include "LormWrapPhase.h"
#include "ResultFile.h"
#include "TableFile.h"

LormCouplings::Parameter LormCouplings::parameterOf(const RooFitResult &result, const char *name, Double_t value)
{
   Parameter p;
   p.name = name;
   p.value = value;
   // The fit's own record wins over the value passed in, which remains only for a name found in
   // neither list; the PDF therefore need not stand at the fitted point.
   if (const auto *v = dynamic_cast<const RooRealVar *>(result.floatParsFinal().find(name))) {
      p.floated = kTRUE;
      p.value = v->getVal();
      // Tested on the value as fitted, before add wraps a phase, since the limits apply to the
      // unwrapped number.
      p.atLimit = LormAnalysisSupport::atLimit(*v);
      LormAnalysisSupport::errorsOf(*v, p.down, p.up);
   } else if (const auto *c = dynamic_cast<const RooAbsReal *>(result.constPars().find(name)))
      p.value = c->getVal();
   return p;
}

void LormCouplings::add(const char *title, const Parameter &magnitude, const Parameter &phase)
{
   fTitles.emplace_back(title);
   fMagnitudes.push_back(magnitude);
   fPhases.push_back(phase);
   // Whole turns do not change the coupling, so the errors are kept as they are: 4.0 becomes 4.0 -
   // 6.283 = -2.283.
   fPhases.back().value = lormWrapPhase(phase.value);
}

void LormCouplings::invalidateErrors(const char *reason)
{
   fErrorProblem = reason;
   // Fixed parameters are passed over, as the table shows them without an error.
   for (auto *list : {&fMagnitudes, &fPhases})
      for (Parameter &p : *list)
         if (p.floated)
            p.down = p.up = TMath::QuietNaN();
   std::cout << "LormCouplings: no errors: " << reason << std::endl;
}

LormCouplings LormFitAnalysis::couplings(const LormPWAPdf &pdf, const RooFitResult &result)
{
   LormCouplings out;
   for (const LormPairSums::Component &c : LormPairSums::components(pdf))
      out.add(c.title, LormCouplings::parameterOf(result, c.rho, c.coupling.Rho()),
              LormCouplings::parameterOf(result, c.phi, c.coupling.Theta()));
   // The errors rest on the covariance, so a fit with status 0 but covariance quality 1 loses them
   // as well.
   const TString problem = LormAnalysisSupport::fitProblem(result, true);
   if (problem.Length())
      out.invalidateErrors(problem);
   return out;
}

namespace {

// "value +- error", "fixed" after a constant, "[at limit]" after a parameter on its range's edge.
TString parameterCell(const LormCouplings::Parameter &p, LormTables::Format format)
{
   using namespace LormTables;
   if (!p.floated)
      return number(p.value, 4, format) + " (fixed)";
   return valueWithErrors(p.value, p.down, p.up, format) + (p.atLimit ? " [at limit]" : "");
}

} // namespace

TString LormCouplings::table(const char *format) const
{
   using namespace LormTables;
   Format f;
   // A format that cannot be parsed gives an empty string instead of a table.
   if (!parseFormat(format, f))
      return "";
   Table t(f, "Magnitudes and phases of the couplings (phases in rad, wrapped to (-pi, pi])");
   t.header("").header(text("magnitude", f)).header(text("phase [rad]", f));
   TString limits;
   for (Int_t i = 0; i < size(); i++) {
      t.cell(LormTables::title(fTitles[i], f))
         .cell(parameterCell(fMagnitudes[i], f))
         .cell(parameterCell(fPhases[i], f))
         .endRow();
      // Listed by parameter name, because one title covers both a magnitude and a phase.
      for (const Parameter *p : {&fMagnitudes[i], &fPhases[i]})
         if (p->atLimit)
            limits += (limits.Length() ? ", " : "") + p->name;
   }
   t.note(errorsValid() ? "Errors from the fit: MINOS where it ran, else parabolic; numbers rounded to their errors."
                        : "NO ERRORS (shown as \"--\"): " + fErrorProblem);
   if (limits.Length())
      t.note("AT A LIMIT of its range (no minimum inside it): " + limits);
   return t.render();
}

void LormCouplings::Print(Option_t *) const
{
   std::cout << table() << std::flush;
}

Bool_t LormCouplings::writeTable(const char *file, const char *format) const
{
   return LormAnalysisSupport::writeTable(*this, file, format, "LormCouplings::writeTable");
}

Bool_t LormCouplings::write(const char *file) const
{
   return LormAnalysisSupport::writeObject(*this, file, "LormCouplings::write");
}
