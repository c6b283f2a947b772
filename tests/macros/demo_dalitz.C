#include "MacroChecks.h"

// The Dalitz demo macro at a small size, writing into a folder whose name holds blanks: it
// must run through, fit near the generated values and leave every file it announces.
int demo_dalitz()
{
   using macro::check;
   const TString dir = "demo output";
   const Long_t problems = macro::runDemoMacro(dir, "dalitz", "dalitz(\"" + dir + "\", 1200, 5)");
   check(problems == 0, "dalitz() reports no problem");

   for (const char *f : {"dalitz_data.dat", "dalitz_data.root", "dalitz_project.root", "dalitz_fractions.txt",
                         "dalitz_projections.png", "dalitz_projections.pdf", "dalitz_projections_log.png",
                         "dalitz_projections_log.pdf", "dalitz_plot.png", "dalitz_plot.pdf", "dalitz_summary.txt"})
      check(!gSystem->AccessPathName(dir + "/" + f), f);

   // The summary compares every floated parameter with its generated value.
   std::ifstream in((dir + "/dalitz_summary.txt").Data());
   std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   for (const char *p : {"mKst", "wKst", "rhoKst", "phiKst", "rhoa2", "phia2", "rhoNR", "phiNR", "K*(892)+",
                         "a0(980)+", "a2(1320)+", "non-resonant", "fit status 0"})
      check(text.find(p) != std::string::npos, p);

   // The projection holds one tree entry per phase-space event.
   std::unique_ptr<TFile> proj(TFile::Open(dir + "/dalitz_project.root"));
   check(proj && proj->Get<TTree>("project") && proj->Get<TTree>("project")->GetEntries() == 30000,
         "projection tree");
   return macro::failures();
}
