#include "MacroChecks.h"

// The example of docs/plots.md, as written there, on a small toy of the demo model: the
// C++ block runs in the interpreter with `model` and `data`, and leaves its three figures,
// each with its PDF twin.
int docs_plots()
{
   using macro::check;
   macro::demoSamples(20000, 1000);
   macro::runGuideExample("plots.md",
                          "DalitzModel model(\"phsp.dat\");\n"
                          "LormToyMC toy(*model.pdf, 7); toy.setVerbose(kFALSE); toy.generate(1000, \"data.dat\");\n"
                          "std::unique_ptr<RooDataSet> toyData(RooDataSet::read(\"data.dat\", model.observables(), \"Q\"));\n"
                          "RooDataSet &data = *toyData;\n");
   for (const char *f : {"projections.png", "projections.pdf", "projections_log.png", "projections_log.pdf",
                         "dalitz.png", "dalitz.pdf"})
      check(!gSystem->AccessPathName(f), f);
   return macro::failures();
}
