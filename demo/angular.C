// Worked angular analysis with libVessa: a toy phase-space sample for the normalisation,
// a toy data sample from the density a1 theta1^2 + a2 theta2, the fit of a2 (a1 fixed,
// since only the ratio of the two coefficients shapes a normalised density), and the two
// angle projections with the fitted density.
//
//   root -b -q -l 'demo/angular.C("demo-output", 100000, 10000, 2027)'
//
// Returns 0 on success, the number of problems otherwise.

#include "RooArgSet.h"
#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooRealVar.h"
#include "TString.h"
#include "TSystem.h"

#include "RooTestPdf.h"

R__LOAD_LIBRARY(libLormTools)

#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>

int angular(const char *outDir = "demo-output", Int_t nPhsp = 100000, Int_t nData = 10000, UInt_t seed = 2027)
{
   gSystem->Load("libVessa");
   const TString dir(outDir);
   const TString phspFile = dir + "/angular_phsp.dat", dataFile = dir + "/angular_data.dat";
   const TString png = dir + "/angular_projections.png";
   const Double_t trueA2 = 0.6;

   RooRealVar theta1("theta1", "#theta_{1}", 0, 1, "rad"), theta2("theta2", "#theta_{2}", 0, 1, "rad");
   RooRealVar weight("weight", "event weight", -1e9, 1e9); // third column of the toy files
   RooRealVar a1("a1", "a_{1}", 1.0);                        // constant: the scale of the density
   RooRealVar a2("a2", "a_{2}", trueA2, 0, 10);
   RooTestPdf pdf("angular", "a1 theta1^2 + a2 theta2", theta1, theta2, a1, a2, true, 0);

   std::cout << "\n=== Angular toys: " << nPhsp << " phase-space and " << nData << " data points ===" << std::endl;
   pdf.toyMC(nPhsp, phspFile, seed, 0);
   pdf.toyMC(nData, dataFile, seed + 1, 1);

   std::cout << "\n=== Normalisation and data ===" << std::endl;
   pdf.readMC(phspFile, "", "", "", "", "");
   std::unique_ptr<RooDataSet> data(pdf.readData(dataFile, "", "", RooArgSet(theta1, theta2, weight)));
   if (!data || data->numEntries() != nData) {
      std::cout << "angular: the data could not be read back from " << dataFile << std::endl;
      return 1;
   }

   const Double_t norm = pdf.getNorm(RooArgSet(theta1, theta2));
   if (!(norm > 0)) {
      std::cout << "angular: the MC normalisation is " << norm << ", not positive; no fit" << std::endl;
      return 1;
   }

   std::cout << "\n=== Fit of a2 from a shifted start ===" << std::endl;
   a2.setVal(2 * trueA2);
   std::cout << "  start a2 = " << a2.getVal() << " (a1 fixed at " << a1.getVal() << ")" << std::endl;
   std::unique_ptr<RooFitResult> result(pdf.fitTo(*data, RooFit::Save(), RooFit::PrintLevel(-1)));
   if (!result) {
      std::cout << "angular: the fit returned no result; nothing to report" << std::endl;
      return 1;
   }
   result->Print("v");

   LormPlots::fitProjections(pdf, *data, theta1, theta2, png);

   const Double_t pull = (a2.getVal() - trueA2) / a2.getError();
   std::ofstream summary((dir + "/angular_summary.txt").Data());
   auto both = [&](const TString &line) {
      std::cout << line << std::endl;
      summary << line << "\n";
   };
   both(TString::Format("Angular fit: %d events, fit status %d, covariance quality %d, -log(L) = %.2f", nData,
                        result->status(), result->covQual(), result->minNll()));
   both(TString::Format("  %-8s %10s %18s %8s", "param", "true", "fitted", "pull"));
   both(TString::Format("  %-8s %10.4f %9.4f +- %6.4f %8.2f", "a2", trueA2, a2.getVal(), a2.getError(), pull));
   both("  files: " + phspFile + " " + dataFile);
   both("  plots (also as .pdf): " + png);
   summary.close();
   if (!summary) {
      std::cout << "angular: writing " << dir << "/angular_summary.txt failed" << std::endl;
      return 1;
   }
   return (result->status() != 0) + (std::abs(pull) > 5);
}
