// Worked Dalitz analysis of D+ -> K-short pi+ eta with libFerlan:
//   toy data from the default model, an unbinned maximum-likelihood fit from shifted
//   starting values, fit fractions, the Dalitz projection and the plots: the three mass
//   projections split into the resonances, their interference and the total (linear and
//   logarithmic), and the Dalitz plot, each as PNG and PDF.
// Expects in outDir the weighted phase-space sample phsp.dat (normalisation) and the
// unweighted sample flat.dat (fit fractions), as written by lorm-phsp.
//
//   root -b -q -l 'demo/dalitz.C("demo-output", 5000, 2026)'
//
// Returns 0 on success, the number of problems otherwise.

#include "DalitzFigures.C"

R__LOAD_LIBRARY(libLormTools)

#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooWorkspace.h"
#include "TFile.h"
#include "TSystem.h"

#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>

int dalitz(const char *outDir = "demo-output", Int_t nData = 5000, UInt_t seed = 2026)
{
   gSystem->Load("libFerlan");
   const TString dir(outDir);
   const TString phspFile = dir + "/phsp.dat", flatFile = dir + "/flat.dat";
   const TString dataFile = dir + "/dalitz_data.dat", treeFile = dir + "/dalitz_data.root";
   const TString projFile = dir + "/dalitz_project.root", fracFile = dir + "/dalitz_fractions.txt";
   for (const TString &f : {phspFile, flatFile})
      if (gSystem->AccessPathName(f)) {
         std::cout << "dalitz: missing " << f << "; write it with lorm-phsp first" << std::endl;
         return 1;
      }

   std::cout << "\n=== Dalitz analysis: model and phase-space sample ===" << std::endl;
   DalitzModel model(phspFile);
   model.pdf->setFracDat(flatFile);
   const std::unique_ptr<RooAbsCollection> truthValues(model.floatedList().snapshot());
   const RooArgList truth(*truthValues);

   std::cout << "\n=== Toy data: " << nData << " events from the model (seed " << seed << ") ===" << std::endl;
   LormToyMC toy(*model.pdf, seed);
   if (toy.generate(nData, dataFile, treeFile) != nData)
      return 1;
   std::unique_ptr<RooDataSet> data(LormToyMC::readData(dataFile, model.observables()));
   if (!data)
      return 1;
   std::cout << "read back " << data->numEntries() << " events from " << dataFile << std::endl;

   std::cout << "\n=== True fit fractions of the generated model ===" << std::endl;
   std::unique_ptr<RooArgSet> trueFractions(model.pdf->fitFractions(truth));

   std::cout << "\n=== Fit from shifted starting values ===" << std::endl;
   model.shiftStart();
   for (RooRealVar *v : model.floated())
      std::cout << "  start " << v->GetName() << " = " << v->getVal() << std::endl;
   std::unique_ptr<RooFitResult> result(model.pdf->fitTo(*data, RooFit::Save(), RooFit::PrintLevel(-1)));
   if (!result) {
      std::cout << "dalitz: the fit returned no result; nothing to report" << std::endl;
      return 1;
   }
   result->Print("v");

   std::cout << "\n=== Fit fractions at the fitted values ===" << std::endl;
   std::ofstream fracOut(fracFile.Data());
   std::unique_ptr<RooArgSet> fractions(model.pdf->fitFractions(result->floatParsFinal(), kTRUE, fracOut));

   std::cout << "\n=== Dalitz projection and plots ===" << std::endl;
   gSystem->Unlink(projFile); // project() updates an existing file
   model.pdf->project(projFile);
   const TString projPng = dir + "/dalitz_projections.png", logPng = dir + "/dalitz_projections_log.png";
   const TString dalitzPng = dir + "/dalitz_plot.png";
   Double_t chi2 = -1;
   Int_t ndf = 0;
   dalitzFigures(*model.pdf, *data, phspFile, dir + "/dalitz_", chi2, ndf);

   // The fit saved: the model, its data, the fit result and the generated values, which
   // fromFile.C draws and tabulates again without refitting (analysis.C adds its results).
   const TString fitFile = dir + "/fit.root";
   RooWorkspace ws("w", "Dalitz fit");
   const Bool_t saved = saveFit(ws, *model.pdf, *data, *result, truth, fitFile);

   // Fitted against generated, and the summary the demo prints at the end.
   int problems = (result->status() != 0) + (chi2 < 0) + !saved;
   std::ofstream summary((dir + "/dalitz_summary.txt").Data());
   auto both = [&](const TString &line) {
      std::cout << line << std::endl;
      summary << line << "\n";
   };
   for (const TString &line : dalitzSummary(*result, truth, *fractions, *trueFractions, chi2, ndf, nData))
      both(line);
   for (const RooAbsArg *arg : result->floatParsFinal()) {
      const auto *v = static_cast<const RooRealVar *>(arg);
      const Double_t t = static_cast<const RooRealVar *>(truth.find(v->GetName()))->getVal();
      if (std::abs((v->getVal() - t) / v->getError()) > 5)
         ++problems;
   }
   both("  files: " + fitFile + " " + dataFile + " " + treeFile + " " + projFile + " " + fracFile);
   both("  plots (each also as .pdf): " + projPng + " " + logPng + " " + dalitzPng);
   for (auto [out, name] : {std::pair<std::ofstream *, TString>{&fracOut, fracFile}, {&summary, dir + "/dalitz_summary.txt"}}) {
      out->close();
      if (!*out) {
         std::cout << "dalitz: writing " << name << " failed" << std::endl;
         ++problems;
      }
   }
   return problems;
}
