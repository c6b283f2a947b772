// Reads the fit that angular_save.C saved, in a new session: no sample file is needed.
#include <cstdio>
#include <memory>

#include "RooAbsPdf.h"
#include "RooArgSet.h"
#include "RooFitResult.h"
#include "RooRealVar.h"
#include "RooTestPdf.h"
#include "RooWorkspace.h"
#include "TFile.h"

void angular_load(const char *file = "angular_fit.root")
{
   std::unique_ptr<TFile> in(TFile::Open(file));
   auto *ws = in->Get<RooWorkspace>("w");
   RooAbsPdf *pdf = ws->pdf("pdf");
   RooRealVar *theta1 = ws->var("theta1"), *theta2 = ws->var("theta2");
   theta1->setVal(0.3);
   theta2->setVal(0.7);
   const RooArgSet angles(*theta1, *theta2);
   printf("angular_load: a2 = %.17g, value = %.17g, norm = %.17g\n", ws->var("a2")->getVal(), pdf->getVal(angles),
          pdf->getNorm(angles));
   auto *result = static_cast<RooFitResult *>(ws->genobj("fitResult"));
   printf("angular_load: fit status %d, -log(L) = %.17g\n", result->status(), result->minNll());

   // The PDF alone: written with its four variables, which come back with it.
   auto *alone = in->Get<RooTestPdf>("pdf");
   auto *t1 = static_cast<RooRealVar *>(alone->findServer("theta1"));
   auto *t2 = static_cast<RooRealVar *>(alone->findServer("theta2"));
   t1->setVal(0.3);
   t2->setVal(0.7);
   const RooArgSet aloneAngles(*t1, *t2);
   printf("angular_load: alone: value = %.17g, norm = %.17g\n", alone->getVal(aloneAngles), alone->getNorm(aloneAngles));
}
