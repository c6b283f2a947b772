#include "MacroChecks.h"

// Smoke test of the toy study: three small toys of the default model, then the pull
// table and plot with one line per floated parameter.
int demo_toystudy()
{
   gSystem->Load("libFerlan");
   gSystem->Load("libLormTools");
   using macro::check;
   gSystem->Unlink("fits_9000.txt"); // left by an earlier run
   LormPhaseSpace phsp(4);
   check(phsp.writeWeighted("phsp.dat", 15000) == 15000, "phase-space sample");

   const TString source = gSystem->Getenv("FERLAN_SOURCE");
   gROOT->ProcessLine(".L " + source + "/demo/toyStudy.C");
   gROOT->ProcessLine(".L " + source + "/demo/toySummary.C");
   const Long_t failed = gROOT->ProcessLine("toyStudy(\".\", 0, 3, 600, 500)");
   check(failed == 0, "every toy fit converged");
   check(gROOT->ProcessLine("toySummary(\".\")") == 0, "toySummary() succeeds");

   std::ifstream in("pulls.txt");
   std::string line;
   int parameters = 0;
   while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#')
         continue;
      std::istringstream fields(line);
      std::string name, pm1, pm2;
      int toys = 0;
      double truth, mean, meanErr, width, widthErr;
      fields >> name >> toys >> truth >> mean >> pm1 >> meanErr >> width >> pm2 >> widthErr;
      check(!fields.fail() && toys == 3 && meanErr > 0 && width > 0 && widthErr > 0, "table line: " + line);
      ++parameters;
   }
   check(parameters == 8, TString::Format("eight floated parameters, not %d", parameters));
   check(!gSystem->AccessPathName("pulls.png") && !gSystem->AccessPathName("pulls.pdf"), "pulls.png and pulls.pdf");
   check(gSystem->AccessPathName("toy_0.dat"), "the toy data file is removed");

   // Records of another seed set gathered under another file name, with the same toy numbers:
   // six toys, not three.
   check(gSystem->CopyFile("fits_0.txt", "fits_9000.txt") == 0, "copy of the records");
   gSystem->RedirectOutput("summary.txt", "w");
   const Long_t merged = gROOT->ProcessLine("toySummary(\".\")");
   gSystem->RedirectOutput(nullptr);
   std::ifstream summary("summary.txt");
   const std::string said((std::istreambuf_iterator<char>(summary)), std::istreambuf_iterator<char>());
   check(merged == 0 && said.find("Pulls of 6 toys") != std::string::npos, "merged seed sets count: " + said);
   return macro::failures();
}
