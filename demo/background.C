// Worked Dalitz analysis of D+ -> K-short pi+ eta with 8 % background (BackgroundModel.C):
//   toy data from the model with its background at the purity 0.92 (which events are
//   background is kept), a fit from shifted starting values with the purity floated, the
//   fraction table with the background line, the goodness of fit of the model with its
//   background, and the mass projections with the background as a filled curve under the
//   signal. The fit is saved in background_fit.root and its projections drawn again from
//   that file alone.
// Expects in outDir the weighted phase-space sample phsp.dat and the unweighted flat.dat.
//
//   root -b -q -l 'demo/background.C("demo-output", 5000, 2029)'
//
// Returns 0 on success, the number of problems otherwise.

#include "BackgroundModel.C"
#include "DalitzFigures.C"

#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooWorkspace.h"
#include "TFile.h"
#include "TSystem.h"

#include "LormFitAnalysis.h"
#include "LormToyMC.h"

#include <cmath>
#include <fstream>
#include <iostream>

int background(const char *outDir = "demo-output", Int_t nData = 5000, UInt_t seed = 2029)
{
   gSystem->Load("libFerlan");
   const TString dir(outDir), phspFile = dir + "/phsp.dat", flatFile = dir + "/flat.dat";
   const TString dataFile = dir + "/background_data.dat", truthFile = dir + "/background_truth.dat";
   const TString fitFile = dir + "/background_fit.root", prefix = dir + "/background_";
   for (const TString &f : {phspFile, flatFile})
      if (gSystem->AccessPathName(f)) {
         std::cout << "background: missing " << f << "; write it with lorm-phsp first" << std::endl;
         return 1;
      }

   std::cout << "\n=== Model with background: purity " << BackgroundModel::kTruePurity << ", density from the "
             << "sideband histogram ===" << std::endl;
   BackgroundModel model(phspFile);
   model.pdf->setFracDat(flatFile);
   model.setTrueAll();
   RooArgList truthList;
   for (RooRealVar *v : model.floatedAll())
      truthList.add(*v);
   const std::unique_ptr<RooAbsCollection> truthValues(truthList.snapshot());
   const RooArgList truth(*truthValues);

   std::cout << "\n=== Toy data: " << nData << " events, signal and background (seed " << seed << ") ===" << std::endl;
   LormToyMC toy(*model.pdf, seed);
   if (toy.generate(nData, dataFile) != nData || !toy.writeTruth(truthFile))
      return 1;
   std::unique_ptr<RooDataSet> data(LormToyMC::readData(dataFile, model.observables()));
   if (!data)
      return 1;
   std::cout << toy.backgroundEvents() << " of the " << nData << " events are background" << std::endl;

   std::cout << "\n=== Fit from shifted starting values, purity floated ===" << std::endl;
   model.shiftStart();
   model.purity.setVal(0.8);
   std::unique_ptr<RooFitResult> result(model.pdf->fitTo(*data, RooFit::Save(), RooFit::PrintLevel(-1)));
   if (!result) {
      std::cout << "background: the fit returned no result" << std::endl;
      return 1;
   }
   result->Print("v");

   const LormFractionMatrix fractions = LormFitAnalysis::fractions(*model.pdf, *result, 500, seed);
   std::cout << "\n=== Fit fractions (of the signal) and the background ===\n" << fractions.table() << std::flush;
   const LormGoodnessOfFit gof = LormFitAnalysis::goodnessOfFit(*model.pdf, *data, phspFile, *result);
   std::cout << "\n=== Goodness of fit, background in the model ===\n" << gof.table() << std::flush;

   std::cout << "\n=== Projections with the background ===" << std::endl;
   Double_t chi2 = -1;
   Int_t ndf = 0;
   const Bool_t drawn = dalitzFigures(*model.pdf, *data, phspFile, prefix, chi2, ndf) &&
                        gof.drawPullMap(prefix + "pullmap.png");
   RooWorkspace ws("w", "Dalitz fit with background");
   Bool_t saved = saveFit(ws, *model.pdf, *data, *result, truth, fitFile) && fractions.write(fitFile) &&
                  gof.write(fitFile);

   // The same projections from the saved fit alone: the background travels with the PDF.
   Double_t chi2Again = -1;
   Int_t ndfAgain = 0;
   {
      std::unique_ptr<TFile> in(TFile::Open(fitFile));
      auto *w = in ? in->Get<RooWorkspace>("w") : nullptr;
      auto *pdf = w ? dynamic_cast<LormPWAPdf *>(w->pdf("dalitz")) : nullptr;
      RooAbsData *back = w ? w->data("data") : nullptr;
      saved = saved && pdf && pdf->hasBackground() && back &&
              dalitzFigures(*pdf, *back, phspFile, prefix + "fromfile_", chi2Again, ndfAgain);
   }

   std::ofstream summary((dir + "/background_summary.txt").Data());
   const auto both = [&](const TString &line) {
      std::cout << line << std::endl;
      summary << line << "\n";
   };
   both(TString::Format("Dalitz fit with background: %d events (%lld background), fit status %d, covariance "
                        "quality %d",
                        nData, toy.backgroundEvents(), result->status(), result->covQual()));
   int problems = (result->status() != 0) + !drawn + !saved + !gof.valid() + !fractions.errorsValid();
   for (const RooAbsArg *arg : result->floatParsFinal()) {
      const auto *v = static_cast<const RooRealVar *>(arg);
      const Double_t t = static_cast<const RooRealVar *>(truth.find(v->GetName()))->getVal(),
                     pull = (v->getVal() - t) / v->getError();
      both(TString::Format("  %-8s %10.4f %9.4f +- %6.4f %8.2f", v->GetName(), t, v->getVal(), v->getError(), pull));
      problems += std::abs(pull) > 5;
   }
   both(TString::Format("  background fraction 1 - purity = %.4f +- %.4f (generated %.4f)",
                        fractions.backgroundFraction(), fractions.backgroundError(), 1 - BackgroundModel::kTruePurity));
   both(TString::Format("  goodness of fit: chi2/ndf = %.1f/%d, p-value %.3g", gof.chi2(), gof.ndf(), gof.pValue()));
   both(TString::Format("  mass projections: chi2 = %.1f over %d bins (from %s: %.1f)", chi2, ndf, fitFile.Data(),
                        chi2Again));
   problems += std::abs(chi2 - chi2Again) > 1e-6 * chi2;
   both("  files: " + fitFile + " " + dataFile + " " + truthFile);
   both("  plots (each also as .pdf): " + prefix + "projections.png " + prefix + "projections_log.png " + prefix +
        "pullmap.png " + prefix + "fromfile_projections.png");
   summary.close();
   return problems + !summary;
}
