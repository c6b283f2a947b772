// What a paper reports after the Dalitz fit of the worked analysis, with libLormTools:
//   1. the fit fractions and interference terms with errors from 1000 parameter vectors
//      drawn from the fit's covariance, the phases and relative phases;
//   2. the chi-square on an adaptive binning of the model's expectation, its p-value for the
//      parameters of the unbinned fit, the energy test and the signed-pull map;
//   3. fits from random starting values (a small number here);
//   4. the significance of each component by a refit without it.
// Expects in outDir the samples phsp.dat and flat.dat and the toy data dalitz_data.dat of
// dalitz.C; fits the default model to the data again from shifted starting values.
//
//   root -b -q -l 'demo/analysis.C("demo-output", 6)'
//
// Adds the four results to fit.root (which dalitz.C writes; made here when it is not there),
// writes dalitz_pullmap.png, .pdf and .root, and analysis_summary.txt.
// Returns 0 on success, the number of problems otherwise (a refused or flagged result is one).

#include "DalitzModel.C"

R__LOAD_LIBRARY(libLormTools)

#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "TSystem.h"

#include <fstream>
#include <iostream>

int analysis(const char *outDir = "demo-output", Int_t nStarts = 6, UInt_t seed = 2028)
{
   gSystem->Load("libFerlan");
   const TString dir(outDir);
   const TString phspFile = dir + "/phsp.dat", flatFile = dir + "/flat.dat", dataFile = dir + "/dalitz_data.dat";
   const TString rootFile = dir + "/fit.root", pullPng = dir + "/dalitz_pullmap.png";
   for (const TString &f : {phspFile, flatFile, dataFile})
      if (gSystem->AccessPathName(f)) {
         std::cout << "analysis: missing " << f << "; run dalitz.C first" << std::endl;
         return 1;
      }
   DalitzModel model(phspFile);
   model.pdf->setFracDat(flatFile);
   std::unique_ptr<RooDataSet> data(RooDataSet::read(dataFile, model.observables(), "Q"));
   model.shiftStart();
   std::unique_ptr<RooFitResult> result(model.pdf->fitTo(*data, RooFit::Save(), RooFit::PrintLevel(-1)));
   std::cout << "fit of " << data->numEntries() << " events: status " << result->status() << ", -log(L) = "
             << result->minNll() << std::endl;
   std::ofstream summary((dir + "/analysis_summary.txt").Data());
   auto show = [&](const TString &title, const TString &table) {
      std::cout << "\n=== " << title << " ===\n" << table << std::flush;
      summary << table << "\n";
   };

   const LormFractionMatrix fractions = LormFitAnalysis::fractions(*model.pdf, *result, 1000, seed);
   show("Fit fractions and interference terms", fractions.table());

   const LormGoodnessOfFit gof = LormFitAnalysis::goodnessOfFit(*model.pdf, *data, phspFile, *result, 20, 100, seed);
   show("Goodness of fit", gof.table());
   const Bool_t drawn = gof.drawPullMap(pullPng) && gof.drawPullMap(dir + "/dalitz_pullmap.root");

   const LormMultiStart starts = LormFitAnalysis::multiStart(*model.pdf, *data, 0.1, 3.0, nStarts, seed);
   show(TString::Format("Multi-start (%d starts)", nStarts), starts.table());

   // The refits compare with the deepest minimum found, by the first fit or a start.
   const RooFitResult &best = starts.best() && starts.bestNll() < result->minNll() ? *starts.best() : *result;
   const LormSignificance significance = LormFitAnalysis::significance(*model.pdf, *data, best);
   show("Significance", significance.table());

   const Bool_t written = fractions.write(rootFile) && gof.write(rootFile) && starts.write(rootFile) &&
                          significance.write(rootFile);
   summary << "  files: " << rootFile << "\n  plots (also as .pdf): " << pullPng << "\n";
   std::cout << "\nwrote " << rootFile << " and " << pullPng << std::endl;
   return (result->status() != 0) + !drawn + !written + (std::abs(fractions.sum() - 1) > 1e-9) +
          (starts.best() == nullptr) + !fractions.errorsValid() + !gof.valid() + !significance.valid();
}
