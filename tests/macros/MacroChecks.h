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

// Runs the first C++ block of a guide page (docs/<page>) as written there, or the first
// after the line `after` when given, in one block after setup, with the demo model's macro
// and the tools loaded. One block, so that a `data` of the setup hides std::data of the
// interpreter's global scope.
inline void runGuideExample(const char *page, const std::string &setup, const std::string &after = "")
{
   const TString source = gSystem->Getenv("FERLAN_SOURCE");
   std::ifstream in((source + "/docs/" + page).Data());
   const std::string guide((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   const auto from = after.empty() ? 0 : guide.find("\n" + after + "\n");
   check(from != std::string::npos, TString("the line ") + after.c_str() + " in docs/" + page);
   const auto begin = guide.find("```cpp\n", from == std::string::npos ? guide.size() : from),
              end = guide.find("```", begin + 7);
   check(begin != std::string::npos && end != std::string::npos, TString("a C++ example in docs/") + page);
   if (begin == std::string::npos || end == std::string::npos)
      return;
   // Loaded once: loading the macro again unloads what the interpreter made of it the first
   // time, and a later block then finds its functions unresolved while linking.
   static const bool loaded = gROOT->ProcessLine(".L " + source + "/demo/DalitzModel.C") == 0 &&
                              gROOT->ProcessLine("gSystem->Load(\"libLormTools\");") >= 0;
   check(loaded, "the demo model and the tools loaded");
   gROOT->ProcessLine(("{\n" + setup + guide.substr(begin + 7, end - begin - 7) + "}").c_str());
}

// The whole text of a file, empty when it cannot be read.
inline std::string readFile(const char *file)
{
   std::ifstream in(file);
   return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a demo macro (demo/<name>.C) as call, in the folder dir (made here) with a weighted
// phase-space sample of 30000 events and an unweighted one of 5000; returns what it returns.
inline Long_t runDemoMacro(const TString &dir, const char *name, const TString &call)
{
   gSystem->Load("libFerlan");
   gSystem->Load("libLormTools");
   gSystem->mkdir(dir);
   LormPhaseSpace phsp(3);
   check(phsp.writeWeighted(dir + "/phsp.dat", 30000) == 30000, "weighted phase-space sample");
   check(phsp.writeUnweighted(dir + "/flat.dat", 5000) == 5000, "unweighted phase-space sample");
   gROOT->ProcessLine(".L " + TString(gSystem->Getenv("FERLAN_SOURCE")) + "/demo/" + name + ".C");
   return gROOT->ProcessLine(call);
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
