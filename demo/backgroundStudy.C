// Toy study of the Dalitz model with 8 % background (BackgroundModel.C), in one of two ways:
//   mode 0  each toy holds nData events, signal and background mixed at the purity 0.92;
//           the fit floats the purity with the eight signal parameters;
//   mode 1  sideband subtraction: the same signal-region sample, and a sideband 1/ratio times
//           as wide of background alone (Poisson, (1 - f_s) nData / ratio events expected)
//           entered with weight -ratio (ratio 1/2 by default: a sideband twice as wide, weight
//           -1/2); the signal model alone (DalitzModel.C, no background term) is
//           fitted to the weighted events, with errors from RooFit::AsymptoticError(true).
// Toys first ... first+nToys-1 use the seeds seed + toy. Every fitted parameter, and every
// fit fraction F_ii with its error from the fit's covariance, goes to outDir/fits_<first>.txt
// as lines "toy name true fitted error status covQual", which toySummary.C turns into the
// pull table. The fractions' true values are those of the generated model.
//
//   root -b -q -l 'demo/backgroundStudy.C("study", 0, 25, 5000, 5000, 0)'
//
// Expects the weighted phase-space sample outDir/phsp.dat (the normalisation) and the
// unweighted outDir/flat.dat (the fit fractions). Returns the number of failed fits.

#include "BackgroundModel.C"

#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooMsgService.h"
#include "TRandom3.h"
#include "TSystem.h"

#include "LormFitAnalysis.h"
#include "LormToyMC.h"

#include <fstream>
#include <iostream>
#include <map>

namespace backgroundStudyDetail {

// The fractions F_ii of a fraction matrix by record name ("F_" + title, blanks as '_').
std::map<TString, std::pair<Double_t, Double_t>> diagonal(const LormFractionMatrix &m)
{
   std::map<TString, std::pair<Double_t, Double_t>> out;
   for (Int_t i = 0; i < m.size(); ++i) {
      TString name = "F_" + m.title(i);
      name.ReplaceAll(" ", "_");
      out[name] = {m.value(i, i), m.error(i, i)};
   }
   return out;
}

// The signal-region sample as a weighted dataset (weight 1), with the sideband's events
// (weight -ratio) added.
std::unique_ptr<RooDataSet> subtracted(const RooDataSet &signalRegion, const RooDataSet &sideband, RooRealVar &w,
                                       Double_t ratio)
{
   RooArgSet row(*signalRegion.get());
   row.add(w);
   auto out = std::make_unique<RooDataSet>("subtracted", "sideband-subtracted", row, RooFit::WeightVar(w));
   for (Int_t i = 0; i < signalRegion.numEntries(); ++i)
      out->add(*signalRegion.get(i), 1.0);
   for (Int_t i = 0; i < sideband.numEntries(); ++i)
      out->add(*sideband.get(i), -ratio);
   return out;
}

} // namespace backgroundStudyDetail

int backgroundStudy(const char *outDir = "study", Int_t first = 0, Int_t nToys = 10, Int_t nData = 5000,
                    UInt_t seed = 5000, Int_t mode = 0, Double_t ratio = 0.5)
{
   using namespace backgroundStudyDetail;
   gSystem->Load("libFerlan");
   const TString dir(outDir), phspFile = dir + "/phsp.dat", flatFile = dir + "/flat.dat";
   for (const TString &f : {phspFile, flatFile})
      if (gSystem->AccessPathName(f)) {
         std::cout << "backgroundStudy: missing " << f << "; write it with lorm-phsp first" << std::endl;
         return -1;
      }
   RooMsgService::instance().setGlobalKillBelow(RooFit::WARNING);
   BackgroundModel model(phspFile);
   model.pdf->setFracDat(flatFile);
   // The signal model alone, for the sideband-subtracted events (its parameters have the
   // names of the full model's, so the records and the true values match).
   DalitzModel signalModel(phspFile);
   signalModel.pdf->setFracDat(flatFile);
   LormPWAPdf &fitted = mode == 1 ? *signalModel.pdf : *model.pdf;
   model.setTrueAll();
   RooArgList truthList;
   for (RooRealVar *v : model.floatedAll())
      truthList.add(*v);
   const std::unique_ptr<RooAbsCollection> truth(truthList.snapshot());
   std::unique_ptr<RooFitResult> atTruth(RooFitResult::prefitResult(truthList));
   const auto trueFractions = diagonal(LormFitAnalysis::fractions(*model.pdf, *atTruth, 0));

   const TString dataFile = TString::Format("%s/toy_%d_%d.dat", outDir, mode, first),
                 sidebandFile = TString::Format("%s/sideband_%d_%d.dat", outDir, mode, first);
   std::ofstream records(TString::Format("%s/fits_%d.txt", outDir, first).Data());
   records.precision(10);
   RooRealVar weight("w", "event weight", 1);

   // n events of a generator through file into a dataset (null when that fails).
   const auto sample = [&](LormToyMC &generator, Int_t n, const TString &file) {
      generator.setVerbose(kFALSE);
      return std::unique_ptr<RooDataSet>(generator.generate(n, file) == n
                                            ? LormToyMC::readData(file, model.observables())
                                            : nullptr);
   };
   int failed = 0;
   for (Int_t toy = first; toy < first + nToys; ++toy) {
      model.setTrueAll();
      LormToyMC generator(*model.pdf, seed + toy);
      const std::unique_ptr<RooDataSet> data = sample(generator, nData, dataFile);
      if (!data)
         return -1;
      std::unique_ptr<RooDataSet> fitData;
      std::unique_ptr<RooFitResult> result;
      if (mode == 1) {
         TRandom3 poisson(seed + toy);
         LormToyMC sidebandGenerator(*model.pdf, seed + 100000 + toy);
         sidebandGenerator.setBackground(model.background, 0);
         const std::unique_ptr<RooDataSet> sideband = sample(
            sidebandGenerator, poisson.Poisson((1 - BackgroundModel::kTruePurity) * nData / ratio), sidebandFile);
         if (!sideband)
            return -1;
         fitData = subtracted(*data, *sideband, weight, ratio);
         signalModel.setTrue();
         result.reset(signalModel.pdf->fitTo(*fitData, RooFit::Save(), RooFit::PrintLevel(-1),
                                             RooFit::AsymptoticError(true)));
      } else {
         result.reset(model.pdf->fitTo(*data, RooFit::Save(), RooFit::PrintLevel(-1)));
      }
      // A toy counts as failed without a converged fit and a usable covariance.
      const bool good = result && result->status() == 0 && result->covQual() >= 2;
      failed += !good;
      if (!result) {
         std::cout << "toy " << toy << ": no fit result" << std::endl;
         continue;
      }
      const auto record = [&](const TString &name, Double_t t, Double_t fitted, Double_t error) {
         records << toy << " " << name << " " << t << " " << fitted << " " << error << " " << result->status() << " "
                 << result->covQual() << "\n";
      };
      for (const RooAbsArg *arg : result->floatParsFinal()) {
         const auto *v = static_cast<const RooRealVar *>(arg);
         record(v->GetName(), static_cast<const RooRealVar *>(truth->find(v->GetName()))->getVal(), v->getVal(),
                v->getError());
      }
      if (good)
         for (const auto &[name, value] : diagonal(LormFitAnalysis::fractions(fitted, *result, 400, seed + toy)))
            record(name, trueFractions.at(name).first, value.first, value.second);
      records.flush();
      if (!records) {
         std::cout << "backgroundStudy: writing the records of toy " << toy << " failed" << std::endl;
         return -1;
      }
      std::cout << "toy " << toy << ": status " << result->status() << ", covariance quality " << result->covQual()
                << ", " << generator.backgroundEvents() << " background events" << std::endl;
   }
   gSystem->Unlink(dataFile);
   gSystem->Unlink(sidebandFile);
   return failed;
}
