#include "MacroChecks.h"

#include <memory>

#include "TFile.h"
#include "TSystem.h"

// The examples of docs/analysis.md, as written there, on a small toy of the demo model: the
// first C++ block runs in the interpreter with `pdf` and `data` and the file phsp.dat it
// names, and leaves the pull map (PNG and PDF) and the two results it writes; the block of
// the tables for a paper, given the fit's `result` too, leaves its four tables.
int docs_analysis()
{
   using macro::check;
   macro::demoSamples(20000, 5000);
   const std::string setup =
      "DalitzModel model(\"phsp.dat\"); model.pdf->setFracDat(\"flat.dat\");\n"
      "LormToyMC toy(*model.pdf, 6); toy.setVerbose(kFALSE); toy.generate(1000, \"data.dat\");\n"
      "std::unique_ptr<RooDataSet> toyData(RooDataSet::read(\"data.dat\", model.observables(), \"Q\"));\n"
      "LormPWAPdf &pdf = *model.pdf; RooDataSet &data = *toyData;\n";
   // Files of an earlier run would pass the checks below for a block that failed.
   for (const char *f : {"pullmap.png", "pullmap.pdf", "analysis.root", "fractions.tex", "couplings.tex", "gof.tex",
                         "significance.md"})
      gSystem->Unlink(f);
   macro::runGuideExample("analysis.md", setup);
   macro::runGuideExample("analysis.md",
                          setup + "std::unique_ptr<RooFitResult> fitted(pdf.fitTo(data, RooFit::Save(), "
                                  "RooFit::PrintLevel(-1)));\nRooFitResult *result = fitted.get();\n",
                          "## 5. Tables for a paper");
   const std::string texCouplings = macro::readFile("couplings.tex"), texFractions = macro::readFile("fractions.tex");
   check(texCouplings.find("a$_{2}$(1320)$^{+}$ &") != std::string::npos, "the couplings in LaTeX, titles in math");
   check(texFractions.find("\\begin{tabular}") != std::string::npos && texFractions.find(" \\pm ") != std::string::npos,
         "the fraction matrix in LaTeX with its errors");
   check(macro::readFile("gof.tex").find("$\\chi^{2}$/ndf") != std::string::npos, "the goodness of fit in LaTeX");
   check(macro::readFile("significance.md").find("| a₂(1320)⁺ ") != std::string::npos, "the significance in Markdown");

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
