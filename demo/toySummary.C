// Pull distributions of a toy study: reads the fit records outDir/fits_*.txt written by
// toyStudy.C, and writes the table outDir/pulls.txt and the plot outDir/pulls.png.
// A toy counts only when its fit converged (status 0) with a usable covariance matrix. The
// plot names the parameters by their titles in the model (DalitzModel.C); it is also
// written as outDir/pulls.pdf.
//
//   root -b -q -l 'demo/toySummary.C("demo-output/toys")'
//
// Returns 0 on success, 1 when there is nothing to summarise or no file could be written.

#include "DalitzModel.C"

#include "TString.h"
#include "TSystem.h"
#include "TSystemDirectory.h"

#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

R__LOAD_LIBRARY(libLormTools)

int toySummary(const char *outDir = "demo-output/toys")
{
   LormPullStudy study;
   DalitzParameters parameters;
   for (const RooRealVar *v : parameters.floated())
      study.setTitle(v->GetName(), v->GetTitle());
   // A toy is its file and its number: records of other seed sets may be gathered into one
   // directory under other file names, with the same toy numbers.
   std::set<std::pair<TString, int>> good, bad;
   void *dir = gSystem->OpenDirectory(outDir);
   if (!dir) {
      std::cout << "toySummary: cannot read " << outDir << std::endl;
      return 1;
   }
   std::set<TString> files;
   while (const char *entry = gSystem->GetDirEntry(dir)) {
      const TString name(entry);
      if (name.BeginsWith("fits_") && name.EndsWith(".txt"))
         files.insert(TString(outDir) + "/" + name);
   }
   gSystem->FreeDirectory(dir);

   for (const TString &file : files) {
      std::ifstream in(file.Data());
      std::string line;
      while (std::getline(in, line)) {
         std::istringstream fields(line);
         int toy, status, covQual;
         std::string name;
         double truth, fitted, error;
         if (!(fields >> toy >> name >> truth >> fitted >> error >> status >> covQual))
            continue;
         if (status != 0 || covQual < 2) {
            bad.insert({file, toy});
            continue;
         }
         good.insert({file, toy});
         study.setTrue(name.c_str(), truth);
         study.add(name.c_str(), fitted, error);
      }
   }
   for (const auto &toy : bad)
      if (!good.count(toy))
         study.addFailed();
   if (good.empty()) {
      std::cout << "toySummary: no converged toy fit in " << outDir << std::endl;
      return 1;
   }
   const TString table = TString(outDir) + "/pulls.txt", png = TString(outDir) + "/pulls.png";
   const bool written = study.writeTable(table) && study.drawPulls(png);
   std::cout << "Pulls of " << good.size() << " toys (" << table << ", " << png << "):\n" << study.table();
   return written ? 0 : 1;
}
