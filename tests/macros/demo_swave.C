#include "MacroChecks.h"

#include <fstream>
#include <sstream>
#include <string>

// The S-wave demo macro at a small size: both fits converge, the figure and the summary are
// written, and the binned wave finds the a0(980) of the generating K-matrix: its largest
// magnitude at a knot next to 0.98 GeV, and its phase rising by more than 1.5 rad across it.
int demo_swave()
{
   using macro::check;
   const TString dir = "swave output";
   const TString source = gSystem->Getenv("FERLAN_SOURCE");
   gROOT->ProcessLine(".L " + source + "/demo/swave.C");
   const Long_t problems = gROOT->ProcessLine("swave(\"" + dir + "\", 2500, 30000, 11)");
   check(problems == 0, "swave() reports no problem");
   for (const char *f : {"swave_phsp.dat", "swave_data.dat", "swave_wave.png", "swave_wave.pdf", "swave_summary.txt"})
      check(!gSystem->AccessPathName(dir + "/" + f), f);

   std::ifstream in((dir + "/swave_summary.txt").Data());
   std::string line;
   int fits = 0;
   double bestMass = 0, bestMag = -1, phaseLow = 0, phaseHigh = 0;
   while (std::getline(in, line)) {
      if (line.find("fit status 0") != std::string::npos)
         fits++;
      double m, mag, sMag, phase, sPhase;
      int k;
      if (std::sscanf(line.c_str(), "knot %d m=%lf |A|=%lf +- %lf phase=%lf +- %lf", &k, &m, &mag, &sMag, &phase,
                      &sPhase) == 6) {
         if (mag > bestMag)
            bestMag = mag, bestMass = m;
         if (k == 1)
            phaseLow = phase;
         if (k == 7)
            phaseHigh = phase;
      }
   }
   check(fits == 2, "both fits have status 0");
   check(bestMass > 0.9 && bestMass < 1.03, "the largest magnitude at a knot next to the a0(980)");
   check(phaseHigh - phaseLow > 1.5, "the phase rises across the a0(980)");
   return macro::failures();
}
