#ifndef LORM_TOOLS_ANALYSIS_SUPPORT_H
#define LORM_TOOLS_ANALYSIS_SUPPORT_H

// Helpers shared by the analysis results: writing an object into a ROOT file, putting the
// values and constant flags of a model's parameters back after an analysis, and telling
// whether a fit can be built on (its status, its covariance, parameters at a limit).

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include "RooAbsData.h"
#include "RooAbsPdf.h"
#include "RooArgSet.h"
#include "RooFitResult.h"
#include "RooMsgService.h"
#include "RooRealVar.h"
#include "TDirectory.h"
#include "TFile.h"
#include "TString.h"

#include "LormPlots.h"
#include "MomentumReader.h"

namespace LormAnalysisSupport {

// Writes obj under its name into file (mode "update"); false with a message on failure.
inline bool writeObject(const TObject &obj, const char *file, const char *who)
{
   TDirectory::TContext keepDirectory;
   std::unique_ptr<TFile> f(TFile::Open(file, "update"));
   if (!f || f->IsZombie()) {
      std::cout << who << ": can't open \"" << file << "\" for writing" << std::endl;
      return false;
   }
   const bool written = f->WriteTObject(&obj, obj.GetName(), "Overwrite") > 0;
   f->Close();
   if (!written)
      std::cout << who << ": could not write " << obj.GetName() << " to \"" << file << "\"" << std::endl;
   return written;
}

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

// A parameter this close to a limit of its range sits on it: the fit found no minimum inside
// the range in that direction, so its value and error say nothing about the likelihood.
constexpr double kLimitDistance = 1e-3;

inline bool atLimit(const RooRealVar &v)
{
   return (v.hasMin() && v.getVal() - v.getMin() < kLimitDistance) ||
          (v.hasMax() && v.getMax() - v.getVal() < kLimitDistance);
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

// RooFit's progress messages kept below warnings while an analysis runs its fits.
class QuietFits {
public:
   QuietFits() : fLevel(RooMsgService::instance().globalKillBelow())
   {
      RooMsgService::instance().setGlobalKillBelow(RooFit::WARNING);
   }
   ~QuietFits() { RooMsgService::instance().setGlobalKillBelow(fLevel); }
   QuietFits(const QuietFits &) = delete;
   QuietFits &operator=(const QuietFits &) = delete;

private:
   RooFit::MsgLevel fLevel;
};

// Minkowski square of a four-momentum (energy first); of the sum of two, LormPlots::invariantMassSq.
inline double square(const double *p)
{
   return p[0] * p[0] - p[1] * p[1] - p[2] * p[2] - p[3] * p[3];
}

// The Dalitz coordinates of the events of a dataset holding p11 ... p34, and the masses of
// the parent and the three particles from its first event; false with a message if the
// variables are missing or the data empty.
inline bool dalitzPoints(const RooAbsData &data, std::vector<double> &x, std::vector<double> &y, double masses[4],
                         const char *who)
{
   const LormPlotEvents::MomentumReader reader(data, nullptr);
   if (!reader.error().empty()) {
      std::cout << who << ": " << reader.error() << std::endl;
      return false;
   }
   if (data.numEntries() == 0) {
      std::cout << who << ": the data are empty" << std::endl;
      return false;
   }
   for (int i = 0; i < data.numEntries(); i++) {
      double p[3][4];
      reader.get(i, p);
      x.push_back(LormPlots::invariantMassSq(p[0], p[1]));
      y.push_back(LormPlots::invariantMassSq(p[1], p[2]));
      if (i == 0) {
         double parent[4];
         for (int c = 0; c < 4; c++)
            parent[c] = p[0][c] + p[1][c] + p[2][c];
         masses[0] = std::sqrt(std::max(0.0, square(parent)));
         for (int k = 0; k < 3; k++)
            masses[k + 1] = std::sqrt(std::max(0.0, square(p[k])));
      }
   }
   return true;
}

} // namespace LormAnalysisSupport

#endif
