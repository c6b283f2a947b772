#include "MacroChecks.h"

#include <fstream>
#include <memory>
#include <string>

#include "TFile.h"
#include "TROOT.h"
#include "TSystem.h"

// The example of docs/analysis.md, as written there, on a small toy of the demo model: the
// C++ block runs in the interpreter with `pdf` and `data` and the file phsp.dat it names,
// and leaves the pull map (PNG and PDF) and the two results it writes.
int docs_analysis()
{
   using macro::check;
   const TString source = gSystem->Getenv("FERLAN_SOURCE");
   macro::demoSamples(20000, 5000);

   std::ifstream in((source + "/docs/analysis.md").Data());
   const std::string guide((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   const auto begin = guide.find("```cpp\n"), end = guide.find("```", begin + 7);
   check(begin != std::string::npos && end != std::string::npos, "a C++ example in docs/analysis.md");
   if (macro::failures())
      return macro::failures();
   const std::string example = guide.substr(begin + 7, end - begin - 7);

   gROOT->ProcessLine(".L " + source + "/demo/DalitzModel.C");
   gROOT->ProcessLine("gSystem->Load(\"libLormTools\");");
   // One block, so that its `data` hides std::data of the interpreter's global scope.
   const std::string setup =
      "DalitzModel model(\"phsp.dat\"); model.pdf->setFracDat(\"flat.dat\");\n"
      "LormToyMC toy(*model.pdf, 6); toy.setVerbose(kFALSE); toy.generate(1000, \"data.dat\");\n"
      "std::unique_ptr<RooDataSet> toyData(RooDataSet::read(\"data.dat\", model.observables(), \"Q\"));\n"
      "LormPWAPdf &pdf = *model.pdf; RooDataSet &data = *toyData;\n";
   gROOT->ProcessLine(("{\n" + setup + example + "}").c_str());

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
