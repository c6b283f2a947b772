#include "MacroChecks.h"

// The angular demo macro at a small size, in a folder whose name holds blanks: toys,
// normalisation, data, fit and plot.
int demo_angular()
{
   using macro::check;
   const TString source = gSystem->Getenv("FERLAN_SOURCE");
   gROOT->ProcessLine(".L " + source + "/demo/angular.C");
   const TString dir = "angular output";
   gSystem->mkdir(dir);
   const Long_t problems = gROOT->ProcessLine("angular(\"" + dir + "\", 20000, 3000, 9)");
   check(problems == 0, "angular() reports no problem");
   for (const char *f : {"angular_phsp.dat", "angular_data.dat", "angular_projections.png", "angular_projections.pdf", "angular_summary.txt"})
      check(!gSystem->AccessPathName(dir + "/" + f), f);

   std::ifstream in((dir + "/angular_summary.txt").Data());
   std::string line, text;
   while (std::getline(in, line))
      text += line + "\n";
   check(text.find("fit status 0") != std::string::npos, "converged fit in the summary");
   // The line of a2: name, true value, fitted value +- error, pull.
   const auto at = text.find("  a2 ");
   check(at != std::string::npos, "a2 line");
   if (at != std::string::npos) {
      std::istringstream fields(text.substr(at));
      std::string name, pm;
      double truth = 0, fitted = 0, error = 0;
      fields >> name >> truth >> fitted >> pm >> error;
      check(truth == 0.6 && error > 0 && std::abs(fitted - truth) < 5 * error, "a2 near its generated value");
   }
   return macro::failures();
}
