#include "MacroChecks.h"

#include <fstream>
#include <sstream>
#include <string>

// The S-wave demo macro at a small size: both fits converge, the figures and the summary are
// written, each fraction matrix shows its S-wave as one state, and the binned wave finds the
// a0(980) of the generating K-matrix: its largest magnitude at a knot next to 0.98 GeV, and
// its phase rising by more than 1.5 rad across it.
int demo_swave()
{
   using macro::check;
   const TString dir = "swave output";
   const TString source = gSystem->Getenv("FERLAN_SOURCE");
   gROOT->ProcessLine(".L " + source + "/demo/swave.C");
   const Long_t problems = gROOT->ProcessLine("swave(\"" + dir + "\", 2500, 30000, 11)");
   check(problems == 0, "swave() reports no problem");
   for (const char *f : {"swave_phsp.dat", "swave_data.dat", "swave_wave.png", "swave_wave.pdf", "swave_projections.png",
                         "swave_summary.txt"})
      check(!gSystem->AccessPathName(dir + "/" + f), f);

   std::ifstream in((dir + "/swave_summary.txt").Data());
   std::string line;
   int fits = 0, waveRows = 0, matrices = 0;
   double bestMass = 0, bestMag = -1, phaseLow = 0, phaseHigh = 0;
   while (std::getline(in, line)) {
      if (line.find("fit status 0") != std::string::npos)
         fits++;
      if (line.find("Fit fractions F_ii") != std::string::npos)
         matrices++;
      // each S-wave is one row of its fraction matrix (of the fractions and of the phases)
      if (line.rfind("a0 S-wave ", 0) == 0 || line.rfind("pi eta S-wave ", 0) == 0)
         waveRows++;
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
   check(matrices == 2 && waveRows == 4, "each fit's fraction matrix has the S-wave as one row");
   check(bestMass > 0.9 && bestMass < 1.03, "the largest magnitude at a knot next to the a0(980)");
   check(phaseHigh - phaseLow > 1.5, "the phase rises across the a0(980)");

   // The binned-wave example of docs/plots.md, as written there, on a fit of the demo's wave
   // to the demo's data.
   macro::runGuideExample("plots.md",
                          "swaveDemo::Model m(\"" + std::string(dir.Data()) + "/swave_phsp.dat\");\n"
                          "swaveDemo::addWave(m);\n"
                          "std::unique_ptr<RooDataSet> toy(LormToyMC::readData(\"" + std::string(dir.Data()) +
                             "/swave_data.dat\", m.obs));\n"
                          "RooDataSet &data = *toy;\n"
                          "LormPWAPdf &pdf = *m.pdf;\n"
                          "std::unique_ptr<RooFitResult> fitted = swaveDemo::fit(pdf, data);\n"
                          "RooFitResult *result = fitted.get();\n",
                          "## A fitted binned wave");
   for (const char *f : {"swave_wave.png", "swave_wave.pdf", "swave_wave.root"})
      check(!gSystem->AccessPathName(f), TString("the guide's example wrote ") + f);
   return macro::failures();
}
