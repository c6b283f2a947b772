// The Dalitz fit of the worked analysis read back from fit.root, without refitting: every
// figure of dalitz.C and analysis.C drawn again, every table printed again. The model reads
// its phase-space sample again (by the name it was saved with, checked against what it held).
//
//   root -b -q -l 'demo/fromFile.C("demo-output")'
//
// Writes fromfile_projections, fromfile_projections_log, fromfile_plot and fromfile_pullmap
// (each .png, .pdf and .root) into outDir. Returns 0 on success, the number of problems
// otherwise.

#include "DalitzFigures.C"

#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooWorkspace.h"
#include "TFile.h"

#include <iostream>
#include <memory>

int fromFile(const char *outDir = "demo-output")
{
   const TString dir(outDir), fitFile = dir + "/fit.root", prefix = dir + "/fromfile_";
   std::unique_ptr<TFile> in(TFile::Open(fitFile));
   auto *ws = in ? in->Get<RooWorkspace>("w") : nullptr;
   auto *pdf = ws ? dynamic_cast<LormPWAPdf *>(ws->pdf("dalitz")) : nullptr;
   RooAbsData *data = ws ? ws->data("data") : nullptr;
   auto *result = ws ? dynamic_cast<RooFitResult *>(ws->genobj("fitResult")) : nullptr;
   const RooArgSet *truth = ws ? ws->getSnapshot("truth") : nullptr;
   if (!pdf || !data || !result || !truth) {
      std::cout << "fromFile: " << fitFile << " holds no complete Dalitz fit; run dalitz.C first" << std::endl;
      return 1;
   }

   std::cout << "\n=== Dalitz fit read from " << fitFile << " ===" << std::endl;
   result->Print("v");
   std::cout << "\n=== Fit fractions at the fitted values ===" << std::endl;
   std::unique_ptr<RooArgSet> fractions(pdf->fitFractions(result->floatParsFinal(), kTRUE));
   std::unique_ptr<RooArgSet> trueFractions(pdf->fitFractions(RooArgList(*truth)));

   std::cout << "\n=== Figures ===" << std::endl;
   Double_t chi2 = -1;
   Int_t ndf = 0;
   int problems = !dalitzFigures(*pdf, *data, dir + "/phsp.dat", prefix, chi2, ndf);
   for (const TString &line :
        dalitzSummary(*result, RooArgList(*truth), *fractions, *trueFractions, chi2, ndf, data->numEntries()))
      std::cout << line << std::endl;

   // The results of analysis.C, as it printed them.
   auto *matrix = in->Get<LormFractionMatrix>("fractions");
   auto *gof = in->Get<LormGoodnessOfFit>("goodnessOfFit");
   auto *starts = in->Get<LormMultiStart>("multiStart");
   auto *significance = in->Get<LormSignificance>("significance");
   if (!matrix || !gof || !starts || !significance) {
      std::cout << "fromFile: " << fitFile << " holds no analysis results; run analysis.C first" << std::endl;
      return problems + 1;
   }
   std::cout << "\n=== Fit fractions and interference terms ===\n" << matrix->table() << std::flush;
   std::cout << "\n=== Goodness of fit ===\n" << gof->table() << std::flush;
   std::cout << "\n=== Multi-start (" << starts->starts() << " starts) ===\n" << starts->table() << std::flush;
   std::cout << "\n=== Significance ===\n" << significance->table() << std::flush;
   for (const char *ext : {".png", ".root"})
      problems += !gof->drawPullMap(prefix + "pullmap" + ext);
   std::cout << "\nfromFile: figures " << prefix << "* drawn from " << fitFile << std::endl;
   return problems;
}
