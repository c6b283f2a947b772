#include "MacroChecks.h"

// The analysis demo macro at a small size, on toy data of the demo model as the Dalitz
// demo writes them: it must run through, print the four tables and leave the pull map (PNG
// and PDF) and the result file, from which every result reads back.
int demo_analysis()
{
   using macro::check;
   macro::demoSamples(30000, 5000); // as the demo writes them, with the program
   const TString source = gSystem->Getenv("FERLAN_SOURCE");
   gROOT->ProcessLine(".L " + source + "/demo/analysis.C"); // with the model of DalitzModel.C
   gROOT->ProcessLine("{ DalitzModel m(\"phsp.dat\"); LormToyMC toy(*m.pdf, 6); toy.setVerbose(kFALSE);"
                      " toy.generate(1500, \"dalitz_data.dat\"); }");
   check(!gSystem->AccessPathName("dalitz_data.dat"), "toy data");
   check(gROOT->ProcessLine("analysis(\".\", 2, 9)") == 0, "analysis() reports no problem");

   for (const char *f : {"fit.root", "dalitz_pullmap.png", "dalitz_pullmap.pdf", "analysis_summary.txt"})
      check(!gSystem->AccessPathName(f), f);
   std::ifstream in("analysis_summary.txt");
   std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   for (const char *p : {"Fit fractions F_ii", "Sum of all terms = 1.000000", "chi2/ndf", "energy test",
                         "Multi-start: 2 fits", "distinct minima", "Delta(-2lnL)", "a2(1320)+"})
      check(text.find(p) != std::string::npos, p);

   std::unique_ptr<TFile> file(TFile::Open("fit.root"));
   auto *fractions = file ? file->Get<LormFractionMatrix>("fractions") : nullptr;
   check(fractions && fractions->size() == 4 && fractions->samples() == 1000, "fraction matrix read back");
   check(fractions && std::abs(fractions->sum() - 1) < 1e-9, "fractions add up to 1");
   auto *gof = file ? file->Get<LormGoodnessOfFit>("goodnessOfFit") : nullptr;
   check(gof && gof->bins() > 10 && gof->ndf() == gof->bins() - 9, "goodness of fit read back");
   check(file && file->Get<LormMultiStart>("multiStart") && file->Get<LormMultiStart>("multiStart")->starts() == 2,
         "multi-start read back");
   auto *sig = file ? file->Get<LormSignificance>("significance") : nullptr;
   check(sig && sig->size() == 4, "significance read back");
   return macro::failures();
}
