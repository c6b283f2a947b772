// Toy study of the default Dalitz model: toys first ... first+nToys-1 each generate nData
// events from the model (seed + toy number) and fit them, starting from the generated
// values. Every fit is recorded as lines "toy parameter true fitted error status covQual"
// in outDir/fits_<first>.txt, so several runs with different first toys can share the
// work; toySummary.C turns the records into the pull table and plot.
//
//   root -b -q -l 'demo/toyStudy.C("demo-output/toys", 0, 10, 2000, 1000)'
//
// Expects the phase-space sample outDir/phsp.dat. Returns the number of failed fits.

#include "DalitzModel.C"

#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooMsgService.h"
#include "TSystem.h"

#include <fstream>
#include <iostream>

R__LOAD_LIBRARY(libLormTools)

int toyStudy(const char *outDir = "demo-output/toys", Int_t first = 0, Int_t nToys = 10, Int_t nData = 2000,
             UInt_t seed = 1000)
{
   gSystem->Load("libFerlan");
   const TString dir(outDir);
   const TString phspFile = dir + "/phsp.dat";
   if (gSystem->AccessPathName(phspFile)) {
      std::cout << "toyStudy: missing " << phspFile << "; write it with lorm-phsp first" << std::endl;
      return -1;
   }
   RooMsgService::instance().setGlobalKillBelow(RooFit::WARNING);
   DalitzModel model(phspFile);
   const std::unique_ptr<RooAbsCollection> truth(model.floatedList().snapshot());
   const TString dataFile = TString::Format("%s/toy_%d.dat", outDir, first);
   std::ofstream records(TString::Format("%s/fits_%d.txt", outDir, first).Data());
   records.precision(10);

   int failed = 0;
   for (Int_t toy = first; toy < first + nToys; ++toy) {
      model.setTrue();
      LormToyMC generator(*model.pdf, seed + toy);
      generator.setVerbose(kFALSE);
      if (generator.generate(nData, dataFile) != nData)
         return -1;
      std::unique_ptr<RooDataSet> data(LormToyMC::readData(dataFile, model.observables()));
      if (!data)
         return -1;
      std::unique_ptr<RooFitResult> result(
         model.pdf->fitTo(*data, RooFit::Save(), RooFit::PrintLevel(-1), RooFit::Verbose(false)));
      if (!result) {
         std::cout << "toy " << toy << ": the fit returned no result" << std::endl;
         ++failed;
         continue;
      }
      const bool good = result->status() == 0 && result->covQual() >= 2;
      failed += !good;
      for (const RooAbsArg *arg : result->floatParsFinal()) {
         const auto *v = static_cast<const RooRealVar *>(arg);
         const auto *t = static_cast<const RooRealVar *>(truth->find(v->GetName()));
         records << toy << " " << v->GetName() << " " << t->getVal() << " " << v->getVal() << " " << v->getError()
                 << " " << result->status() << " " << result->covQual() << "\n";
      }
      records.flush();
      if (!records) {
         std::cout << "toyStudy: writing the fit records of toy " << toy << " to " << outDir << " failed" << std::endl;
         return -1;
      }
      std::cout << "toy " << toy << ": status " << result->status() << ", covariance quality " << result->covQual()
                << ", -log(L) " << result->minNll() << std::endl;
   }
   gSystem->Unlink(dataFile);
   return failed;
}
