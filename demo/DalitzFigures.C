// The figures and the summary table of the Dalitz fit, drawn from a model, its data and its
// fit result alone: dalitz.C makes them right after the fit, fromFile.C (and fit_from_file.py)
// from fit.root, so that the two are the same figures.
//
//   dalitzFigures(pdf, data, phspFile, "out/dalitz_", chi2, ndf)
//     the mass projections split into the components (linear and logarithmic) and the Dalitz
//     plot: <prefix>projections, <prefix>projections_log, <prefix>plot, each as .png and .pdf,
//     and as .root (the canvas with its histograms, which the tests compare)
//   saveFit(ws, pdf, data, result, truth, file)
//     the workspace of the fit in file (a new file): the model, "data", "fitResult" and the
//     generated values as the snapshot "truth"
//   dalitzSummary(result, truth, fractions, trueFractions, chi2, ndf)
//     the table of fitted against generated values and fit fractions

#ifndef DALITZ_FIGURES_C
#define DALITZ_FIGURES_C

#include "DalitzModel.C" // kComponentAttribute
#include "LormPWAPdf.h"
#include "LormPlots.h"
#include "RooAbsData.h"
#include "RooFitResult.h"
#include "RooListProxy.h"
#include "RooRealVar.h"
#include "RooWorkspace.h"
#include "TString.h"
#include "TSystem.h"

R__LOAD_LIBRARY(libFerlan)
R__LOAD_LIBRARY(libLormTools)

#include <iostream>
#include <memory>
#include <vector>


// The magnitudes of the PDF in registration order that name a component.
std::vector<RooRealVar *> componentMagnitudes(LormPWAPdf &pdf)
{
   std::vector<RooRealVar *> out;
   for (int i = 0; i < pdf.numProxies(); ++i) {
      auto *list = dynamic_cast<RooListProxy *>(pdf.getProxy(i));
      if (!list || TString(list->GetName()) != "rhoList")
         continue;
      for (RooAbsArg *arg : *list)
         if (arg->getStringAttribute(kComponentAttribute))
            out.push_back(static_cast<RooRealVar *>(arg));
   }
   return out;
}

Bool_t dalitzFigures(LormPWAPdf &pdf, const RooAbsData &data, const TString &phspFile, const TString &prefix,
                     Double_t &chi2, Int_t &ndf)
{
   LormMassProjections projections(pdf, phspFile);
   for (RooRealVar *m : componentMagnitudes(pdf))
      projections.addComponent(m->getStringAttribute(kComponentAttribute), *m);
   Bool_t drawn = projections.fill(data);
   for (const char *ext : {".png", ".root"})
      drawn = drawn && projections.draw(prefix + "projections" + ext);
   projections.setLogScale();
   for (const char *ext : {".png", ".root"})
      drawn = drawn && projections.draw(prefix + "projections_log" + ext);
   chi2 = drawn ? projections.chiSquare() : -1;
   ndf = projections.ndf();
   for (const char *ext : {".png", ".root"})
      drawn = LormPlots::dalitzPlot(data, prefix + "plot" + ext) && drawn;
   return drawn;
}

Bool_t saveFit(RooWorkspace &ws, LormPWAPdf &pdf, RooAbsData &data, const RooFitResult &result,
               const RooArgList &truth, const TString &file)
{
   std::unique_ptr<RooAbsData> named(static_cast<RooAbsData *>(data.Clone("data")));
   std::unique_ptr<RooFitResult> fit(static_cast<RooFitResult *>(result.Clone("fitResult")));
   Bool_t failed = ws.import(pdf, RooFit::Silence()) || ws.import(*named, RooFit::Silence()) || ws.import(*fit);
   // The snapshot holds the generated values; the workspace's parameters keep the fitted ones.
   failed = failed || !ws.saveSnapshot("truth", RooArgSet(truth), kTRUE);
   ws.writeToFile(file);
   failed = failed || gSystem->AccessPathName(file);
   if (failed)
      std::cout << "saveFit: writing the fit to " << file << " failed" << std::endl;
   return !failed;
}

// For Python, which has no references to numbers: chi2 and ndf into the first element of each.
Bool_t dalitzFiguresInto(LormPWAPdf &pdf, const RooAbsData &data, const TString &phspFile, const TString &prefix,
                         std::vector<Double_t> &chi2, std::vector<Int_t> &ndf)
{
   chi2.resize(1);
   ndf.resize(1);
   return dalitzFigures(pdf, data, phspFile, prefix, chi2[0], ndf[0]);
}

std::vector<TString> dalitzSummary(const RooFitResult &result, const RooArgList &truth, const RooArgSet &fractions,
                                   const RooArgSet &trueFractions, Double_t chi2, Int_t ndf, Int_t nData)
{
   std::vector<TString> lines;
   lines.push_back(TString::Format("Dalitz fit: %d events, fit status %d, covariance quality %d, -log(L) = %.2f",
                                   nData, result.status(), result.covQual(), result.minNll()));
   lines.push_back(TString::Format("  %-8s %10s %18s %8s", "param", "true", "fitted", "pull"));
   for (const RooAbsArg *arg : result.floatParsFinal()) {
      const auto *v = static_cast<const RooRealVar *>(arg);
      const Double_t t = static_cast<const RooRealVar *>(truth.find(v->GetName()))->getVal();
      const Double_t pull = (v->getVal() - t) / v->getError();
      lines.push_back(
         TString::Format("  %-8s %10.4f %9.4f +- %6.4f %8.2f", v->GetName(), t, v->getVal(), v->getError(), pull));
   }
   lines.push_back(TString::Format("  %-12s %10s %10s", "fit fraction", "true", "fitted"));
   for (const RooAbsArg *arg : fractions) {
      const auto *f = static_cast<const RooRealVar *>(arg);
      const auto *t = static_cast<const RooRealVar *>(trueFractions.find(f->GetName()));
      lines.push_back(TString::Format("  %-12s %10.4f %10.4f", f->GetTitle(), t->getVal(), f->getVal()));
   }
   lines.push_back(TString::Format("  mass projections: chi2 = %.1f over %d bins", chi2, ndf));
   return lines;
}

#endif
