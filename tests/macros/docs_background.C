#include "MacroChecks.h"

#include <memory>

#include "TFile.h"
#include "TInterpreter.h"
#include "TSystem.h"

// The examples of docs/background.md from "## Toys" on, as written there and in their order
// (each uses the files of the ones before), each in a fresh block given the demo model
// `model` and a toy `data`: the toy with its truth and the sideband, the fit with the purity
// floated and its projections, the sideband-subtracted fit.
int docs_background()
{
   using macro::check;
   macro::demoSamples(20000, 5000);
   gROOT->ProcessLine(".L " + TString(gSystem->Getenv("FERLAN_SOURCE")) + "/demo/DalitzModel.C");
   gROOT->ProcessLine("gSystem->Load(\"libLormTools\");");
   const std::string setup =
      "DalitzModel model(\"phsp.dat\"); model.pdf->setFracDat(\"flat.dat\");\n"
      "LormToyMC dataToy(*model.pdf, 6); dataToy.setVerbose(kFALSE); dataToy.generate(500, \"data.dat\");\n"
      "std::unique_ptr<RooDataSet> toyData(LormToyMC::readData(\"data.dat\", model.observables()));\n"
      "RooDataSet &data = *toyData;\n";
   std::ifstream in((TString(gSystem->Getenv("FERLAN_SOURCE")) + "/docs/background.md").Data());
   const std::string guide((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   int blocks = 0;
   for (size_t at = guide.find("## Toys"); at != std::string::npos;) {
      const size_t begin = guide.find("```cpp\n", at);
      if (begin == std::string::npos)
         break;
      const size_t end = guide.find("```", begin + 7);
      Int_t error = TInterpreter::kNoError;
      gROOT->ProcessLine(("{\n" + setup + guide.substr(begin + 7, end - begin - 7) + "}").c_str(), &error);
      ++blocks;
      check(error == TInterpreter::kNoError, TString::Format("example %d of docs/background.md runs", blocks));
      at = end + 3;
   }
   check(blocks == 3, TString::Format("three examples from \"## Toys\" on, not %d", blocks));

   std::ifstream truth("toy_truth.dat");
   int n = 0, background = 0, flag = 0;
   while (truth >> flag)
      ++n, background += flag;
   check(n == 1000 && background > 45 && background < 120, "the truth of the toy, about 8 % background");
   for (const char *f : {"sideband.dat", "background_projections.png", "background_projections.pdf"})
      check(!gSystem->AccessPathName(f), f);
   return macro::failures();
}
