// Shared by the interpreter tests: a check that counts the failures a macro returns, the
// demo's samples, and a D+ -> K0S pi+ eta phase-space sample for the amplitude PDF.
#ifndef MACRO_CHECKS_H
#define MACRO_CHECKS_H

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "TGenPhaseSpace.h"
#include "TLorentzVector.h"
#include "TROOT.h"
#include "TRandom3.h"
#include "TString.h"
#include "TSystem.h"

namespace macro {

inline int &failures()
{
   static int count = 0;
   return count;
}

inline void check(bool ok, const TString &what)
{
   if (!ok) {
      ++failures();
      std::cout << "FAILED: " << what << std::endl;
   }
}

// Runs the first C++ block of a guide page (docs/<page>), or the one after `skip` others, as
// written there, in one block after setup, with the demo model's macro and the tools loaded.
// One block, so that a `data` of the setup hides std::data of the interpreter's global scope.
inline void runGuideExample(const char *page, const std::string &setup, int skip = 0)
{
   const TString source = gSystem->Getenv("FERLAN_SOURCE");
   std::ifstream in((source + "/docs/" + page).Data());
   const std::string guide((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   auto begin = guide.find("```cpp\n");
   for (int k = 0; k < skip && begin != std::string::npos; k++)
      begin = guide.find("```cpp\n", begin + 7);
   const auto end = begin == std::string::npos ? begin : guide.find("```", begin + 7);
   check(begin != std::string::npos && end != std::string::npos, TString("a C++ example in docs/") + page);
   if (begin == std::string::npos || end == std::string::npos)
      return;
   gROOT->ProcessLine(".L " + source + "/demo/DalitzModel.C");
   gROOT->ProcessLine("gSystem->Load(\"libLormTools\");");
   gROOT->ProcessLine(("{\n" + setup + guide.substr(begin + 7, end - begin - 7) + "}").c_str());
}

// The samples of the demo for a small model: weighted (normalisation) and unweighted (fit
// fractions), written by the build's lorm-phsp into the current folder.
inline void demoSamples(int phspEvents, int flatEvents)
{
   const TString phsp = TString(gSystem->Getenv("FERLAN_BUILD")) + "/bin/lorm-phsp -q";
   check(gSystem->Exec(phsp + TString::Format(" -n %d --seed 4 -o phsp.dat", phspEvents)) == 0,
         "weighted phase-space sample");
   check(gSystem->Exec(phsp + TString::Format(" -n %d --seed 5 --unweighted -o flat.dat", flatEvents)) == 0,
         "unweighted phase-space sample");
}

// Writes n events to file (unless it is null) as three lines of E px py pz, then the
// weight when withWeight; returns all events as 13 numbers each, weight last.
inline std::vector<double> writePhaseSpace(const char *file, int n, unsigned seed, bool withWeight = true)
{
   TRandom3 rng(seed);
   TRandom *saved = gRandom;
   gRandom = &rng;
   TLorentzVector parent(0, 0, 0, 1.86966);
   double masses[3] = {0.497611, 0.13957, 0.547862};
   TGenPhaseSpace gen;
   gen.SetDecay(parent, 3, masses);
   std::vector<double> out;
   FILE *fp = file ? fopen(file, "w") : nullptr;
   for (int i = 0; i < n; i++) {
      const double w = gen.Generate();
      for (int k = 0; k < 3; k++) {
         const TLorentzVector *d = gen.GetDecay(k);
         const double c[4] = {d->E(), d->Px(), d->Py(), d->Pz()};
         for (int j = 0; j < 4; j++) {
            out.push_back(c[j]);
            if (fp)
               fprintf(fp, "%.17g%s", c[j], j == 3 ? "\n" : " ");
         }
      }
      out.push_back(w);
      if (fp && withWeight)
         fprintf(fp, "%.17g\n", w);
   }
   if (fp)
      fclose(fp);
   gRandom = saved;
   return out;
}

} // namespace macro

#endif
