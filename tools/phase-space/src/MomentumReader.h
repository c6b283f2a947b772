// Event access of datasets, for the plots and the analysis: the data's twelve
// four-momentum components by name.
#ifndef LORM_MOMENTUM_READER_H
#define LORM_MOMENTUM_READER_H

#include <iostream>
#include <string>
#include <vector>

#include "RooAbsData.h"
#include "RooAbsReal.h"
#include "RooArgList.h"
#include "RooArgSet.h"
#include "TString.h"

#include "LormKinematics.h"

namespace LormEvents {

// Event access by the names of the twelve four-momentum components.
class MomentumReader {
public:
   MomentumReader(const RooAbsData &data, const RooArgList *observables) : fData(data)
   {
      if (observables && observables->getSize() != 12) {
         fError = "the observable list must hold twelve variables";
         return;
      }
      for (int i = 0; i < 12; ++i)
         fNames.emplace_back(observables ? observables->at(i)->GetName() : defaultName(i).Data());
      if (const RooArgSet *row = data.get()) {
         for (const auto &name : fNames) {
            const auto *v = dynamic_cast<const RooAbsReal *>(row->find(name.c_str()));
            if (!v) {
               fError = "the data have no variable " + name;
               break;
            }
            fVars.push_back(v);
         }
      }
   }
   const std::string &error() const { return fError; }
   Int_t entries() const { return fData.numEntries(); }
   // The variables are found once: get(i) loads event i into the same row.
   void get(Int_t i, Double_t p[3][4]) const
   {
      fData.get(i);
      for (int k = 0; k < 12; ++k)
         p[k / 4][k % 4] = fVars[k]->getVal();
   }

   // p11 ... p34: particle, then component (energy first).
   static TString defaultName(int i) { return TString::Format("p%d%d", i / 4 + 1, i % 4 + 1); }

private:
   const RooAbsData &fData;
   std::vector<std::string> fNames;
   std::vector<const RooAbsReal *> fVars;
   std::string fError;
};

// The Dalitz coordinates of the events of a dataset holding p11 ... p34 (and, when asked,
// their weights: 1 for an unweighted dataset), and the masses of the parent and the three
// particles from its first event; false with a message if the variables are missing or the
// data empty.
inline bool dalitzPoints(const RooAbsData &data, std::vector<double> &x, std::vector<double> &y, double masses[4],
                         const char *who, std::vector<double> *weights = nullptr)
{
   const MomentumReader reader(data, nullptr);
   if (!reader.error().empty()) {
      std::cout << who << ": " << reader.error() << std::endl;
      return false;
   }
   if (data.numEntries() == 0) {
      std::cout << who << ": the data are empty" << std::endl;
      return false;
   }
   for (int i = 0; i < data.numEntries(); i++) {
      double p[3][4];
      reader.get(i, p);
      x.push_back(LormKinematics::invariantMassSq(p[0], p[1]));
      y.push_back(LormKinematics::invariantMassSq(p[1], p[2]));
      if (weights)
         weights->push_back(data.weight());
      if (i == 0)
         LormKinematics::decayMasses(p[0], p[1], p[2], masses);
   }
   return true;
}

} // namespace LormEvents

#endif
