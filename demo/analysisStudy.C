// Validation study of the analysis of a fit (not part of make demo; minutes, not seconds):
//   toys of the default model, each fitted from the true values; per toy the fractions with
//   their errors from covariance samples (pulls against the true fractions) and chi2/ndf of
//   the adaptive-bin goodness of fit. Mode "wrong": toys of the default model fitted with the
//   model without a2(1320), and their goodness-of-fit p-value.
// Expects phsp.dat and flat.dat in outDir (lorm-phsp). Writes one line per toy to outFile.
//
//   root -b -q -l 'demo/analysisStudy.C("demo-output", "study.txt", 50, 2000, 1)'

#include "DalitzModel.C"

R__LOAD_LIBRARY(libLormTools)

#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooMsgService.h"
#include "TSystem.h"

#include <fstream>
#include <iostream>

int analysisStudy(const char *outDir, const char *outFile, Int_t nToys = 50, Int_t nData = 2000, UInt_t seed = 1,
                  const char *mode = "pulls", Int_t nSamples = 1000)
{
   gSystem->Load("libFerlan");
   RooMsgService::instance().setGlobalKillBelow(RooFit::WARNING);
   const TString dir(outDir), phspFile = dir + "/phsp.dat", flatFile = dir + "/flat.dat";
   const bool wrong = TString(mode) == "wrong";
   DalitzModel model(phspFile);
   model.pdf->setFracDat(flatFile);
   std::ofstream out(outFile);
   const TString dataFile = TString::Format("%s.toy.dat", outFile);
   for (Int_t t = 0; t < nToys; t++) {
      model.setTrue();
      model.rhoa2.setConstant(kFALSE);
      model.phia2.setConstant(kFALSE);
      const std::unique_ptr<RooAbsCollection> truth(model.floatedList().snapshot());
      const LormFractionMatrix trueF = [&] {
         std::unique_ptr<RooFitResult> r(RooFitResult::prefitResult(model.floatedList()));
         return LormFitAnalysis::fractions(*model.pdf, *r, 0);
      }();
      LormToyMC toy(*model.pdf, seed * 100000 + t);
      toy.setVerbose(kFALSE);
      if (toy.generate(nData, dataFile) != nData)
         return 1;
      std::unique_ptr<RooDataSet> data(RooDataSet::read(dataFile, model.observables(), "Q"));
      if (wrong) { // the model without a2(1320)
         model.rhoa2.setVal(0);
         model.rhoa2.setConstant(kTRUE);
         model.phia2.setConstant(kTRUE);
      }
      std::unique_ptr<RooFitResult> fit(model.pdf->fitTo(*data, RooFit::Save(), RooFit::PrintLevel(-1)));
      const LormGoodnessOfFit gof = LormFitAnalysis::goodnessOfFit(*model.pdf, *data, phspFile, *fit);
      out << "toy " << t << " status " << fit->status() << " chi2 " << gof.chi2() << " ndf " << gof.ndf() << " p "
          << gof.pValue();
      if (!wrong) {
         const LormFractionMatrix F = LormFitAnalysis::fractions(*model.pdf, *fit, nSamples, seed + t);
         for (Int_t i = 0; i < F.size(); i++)
            out << " " << F.title(i) << " " << trueF.value(i, i) << " " << F.value(i, i) << " " << F.error(i, i);
      }
      out << std::endl;
      std::cout << "toy " << t << " done" << std::endl;
   }
   gSystem->Unlink(dataFile);
   return 0;
}
