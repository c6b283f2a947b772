#include "MacroChecks.h"

#include <memory>

#include "TFile.h"
#include "TSystem.h"

// The example of docs/analysis.md, as written there, on a small toy of the demo model: the
// C++ block runs in the interpreter with `pdf` and `data` and the file phsp.dat it names,
// and leaves the pull map (PNG and PDF) and the two results it writes.
int docs_analysis()
{
   using macro::check;
   macro::demoSamples(20000, 5000);
   macro::runGuideExample("analysis.md",
                          "DalitzModel model(\"phsp.dat\"); model.pdf->setFracDat(\"flat.dat\");\n"
                          "LormToyMC toy(*model.pdf, 6); toy.setVerbose(kFALSE); toy.generate(1000, \"data.dat\");\n"
                          "std::unique_ptr<RooDataSet> toyData(RooDataSet::read(\"data.dat\", model.observables(), \"Q\"));\n"
                          "LormPWAPdf &pdf = *model.pdf; RooDataSet &data = *toyData;\n");

   for (const char *f : {"pullmap.png", "pullmap.pdf", "analysis.root"})
      check(!gSystem->AccessPathName(f), f);
   std::unique_ptr<TFile> file(TFile::Open("analysis.root"));
   auto *fractions = file ? file->Get<LormFractionMatrix>("fractions") : nullptr;
   check(fractions && fractions->samples() == 1000 && std::abs(fractions->sum() - 1) < 1e-9,
         "the fraction matrix of 1000 samples, adding up to 1");
   auto *gof = file ? file->Get<LormGoodnessOfFit>("goodnessOfFit") : nullptr;
   check(gof && gof->bins() > 10, "the goodness of fit");
   return macro::failures();
}
