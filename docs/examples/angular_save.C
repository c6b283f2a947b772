// Fits the angular PDF to toy data and saves the fit: a workspace "w" with the PDF, the data
// and the fit result, and the PDF alone under "pdf", in one file.
#include <cstdio>
#include <memory>

#include "RooArgSet.h"
#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooRealVar.h"
#include "RooTestPdf.h"
#include "RooWorkspace.h"
#include "TFile.h"
#include "TSystem.h"

void angular_save(const char *file = "angular_fit.root")
{
   gSystem->Load("libVessa");
   RooRealVar theta1("theta1", "theta1", 0, 1), theta2("theta2", "theta2", 0, 1), w("w", "w", 0, 2);
   RooRealVar a1("a1", "a1", 1), a2("a2", "a2", 0.6, 0, 5);
   RooTestPdf pdf("pdf", "angular pdf", theta1, theta2, a1, a2, true, 0);
   pdf.toyMC(20000, "phsp.dat", 1, 0); // the normalisation sample
   pdf.toyMC(2000, "data.dat", 2, 1);  // toy data with a2 = 0.6
   pdf.readMC("phsp.dat", "", "", "", "", "");
   std::unique_ptr<RooDataSet> data(pdf.readData("data.dat", "", "", RooArgSet(theta1, theta2, w)));
   std::unique_ptr<RooFitResult> result(pdf.fitTo(*data, RooFit::Save(), RooFit::PrintLevel(-1)));
   result->SetName("fitResult");

   RooWorkspace ws("w");
   ws.import(pdf);
   ws.import(*data);
   ws.import(*result);
   ws.writeToFile(file); // a new file
   TFile out(file, "UPDATE");
   out.WriteObject(&pdf, "pdf");

   theta1.setVal(0.3);
   theta2.setVal(0.7);
   const RooArgSet angles(theta1, theta2);
   printf("angular_save: a2 = %.17g, value = %.17g, norm = %.17g\n", a2.getVal(), pdf.getVal(angles),
          pdf.getNorm(angles));
   printf("angular_save: fit status %d, -log(L) = %.17g\n", result->status(), result->minNll());
}
