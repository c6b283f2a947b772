#ifndef LORM_TOOLS_PARAMETER_STATE_H
#define LORM_TOOLS_PARAMETER_STATE_H

#include <memory>
#include <vector>

#include "RooAbsData.h"
#include "RooAbsPdf.h"
#include "RooArgList.h"
#include "RooArgSet.h"
#include "RooRealVar.h"

namespace LormAnalysisSupport {

// The real parameters of a PDF (everything but the observables of data), their values and
// constant flags at construction, restored by restore() and at destruction.
class ParameterState {
public:
   ParameterState(const RooAbsPdf &pdf, const RooAbsData *data)
      : fParams(data ? pdf.getParameters(*data->get()) : pdf.getParameters(RooArgSet()))
   {
      for (RooAbsArg *arg : *fParams)
         if (auto *v = dynamic_cast<RooRealVar *>(arg))
            fSaved.push_back({v, v->getVal(), v->isConstant()});
   }
   ~ParameterState() { restore(); }
   ParameterState(const ParameterState &) = delete;
   ParameterState &operator=(const ParameterState &) = delete;

   void restore() const
   {
      for (const Saved &s : fSaved) {
         s.var->setVal(s.value);
         s.var->setConstant(s.constant);
      }
   }
   // Nothing is put back at destruction any more (what restore() did stays).
   void dismiss() { fSaved.clear(); }
   RooRealVar *find(const char *name) const { return dynamic_cast<RooRealVar *>(fParams->find(name)); }
   // Values of a fit result's final parameters set into the PDF's variables of the same names.
   void set(const RooArgList &values) const
   {
      for (const RooAbsArg *arg : values)
         if (RooRealVar *v = find(arg->GetName()))
            v->setVal(static_cast<const RooAbsReal *>(arg)->getVal());
   }

private:
   struct Saved {
      RooRealVar *var;
      double value;
      bool constant;
   };
   std::unique_ptr<RooArgSet> fParams;
   std::vector<Saved> fSaved;
};

} // namespace LormAnalysisSupport

#endif
