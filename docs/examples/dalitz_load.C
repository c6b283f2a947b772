// Reads the model that dalitz_save.C saved, in a new session; the PDF reads its phase-space
// sample again and checks that it holds the events it was saved with.
#include <cstdio>
#include <memory>

#include "RooAbsPdf.h"
#include "RooArgSet.h"
#include "RooRealVar.h"
#include "RooWorkspace.h"
#include "TFile.h"

void dalitz_load(const char *file = "dalitz_model.root")
{
   std::unique_ptr<TFile> in(TFile::Open(file));
   auto *ws = in->Get<RooWorkspace>("w");
   RooAbsPdf *pdf = ws->pdf("dalitz");
   RooArgSet observables;
   for (const char *name : {"p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34"})
      observables.add(*ws->var(name));
   printf("dalitz_load: value = %.17g, norm = %.17g\n", pdf->getVal(), pdf->getNorm(observables));
}
