// Pair sums of the resonance amplitudes over an unweighted sample, from the cached
// evaluation engine. The engine keeps I_ij = sum_e A_i conj(A_j) for the resonances of a
// model and forms the weighted sum of the model as the bilinear form sum_ij c_i conj(c_j)
// I_ij; with unit and imaginary test couplings that form gives back every I_ij without a
// further pass over the events (polarisation):
//    S(c_i = 1)            = I_ii
//    S(c_i = 1, c_j = 1)   = I_ii + I_jj + 2 Re I_ij
//    S(c_i = 1, c_j = i)   = I_ii + I_jj + 2 Im I_ij

#include "LormPairSums.h"

#include <cstdio>
#include <iostream>

#include "RooAbsReal.h"

#include "LormPWAEngine.h"
#include "LormPWAPdf.h"

namespace {
constexpr int kFields = 12;

// Complete events of twelve numbers in file order, as the fit-fraction average reads them.
bool readSample(const TString &file, std::vector<double> p[3], Long64_t &n)
{
   FILE *fp = std::fopen(file.Data(), "r");
   if (!fp)
      return false;
   double v[kFields];
   n = 0;
   for (;;) {
      int k = 0;
      while (k < kFields && std::fscanf(fp, "%lf", &v[k]) == 1)
         k++;
      if (k < kFields)
         break;
      for (int i = 0; i < 3; i++)
         p[i].insert(p[i].end(), v + 4 * i, v + 4 * i + 4);
      n++;
   }
   std::fclose(fp);
   return true;
}

TString nameAt(const RooArgList &list, int i)
{
   return i < list.getSize() ? TString(list.at(i)->GetName()) : TString();
}

double valueAt(const RooArgList &list, int i)
{
   return i < list.getSize() ? static_cast<const RooAbsReal *>(list.at(i))->getVal() : 0.;
}
} // namespace

struct LormPairSums::Impl {
   const LormPWAPdf &pdf;
   std::unique_ptr<LormPWAEngine> engine;
   Long64_t events = 0;
};

std::vector<LormPairSums::Component> LormPairSums::components(const LormPWAPdf &pdf)
{
   std::vector<Component> out;
   int width = 0, named = 0; // walks of the lists only some forms take entries from
   for (int i = 0; i < pdf.nAmps; i++) {
      Component c;
      c.name = pdf.nameList[i];
      c.title = pdf.titleListT[i];
      c.rho = nameAt(pdf._rhoList, i);
      c.phi = nameAt(pdf._phiList, i);
      c.shape.push_back(nameAt(pdf._mass1List, i));
      if (pdf._LineShape[i] == "NULL")
         c.shape.push_back(nameAt(pdf._width1List, width++));
      else {
         c.shape.push_back(nameAt(pdf._G1List, named));
         c.shape.push_back(nameAt(pdf._G2List, named++));
      }
      c.coupling = LormAmplitude::coupling(valueAt(pdf._rhoList, i), valueAt(pdf._phiList, i));
      out.push_back(c);
   }
   return out;
}

LormPairSums::LormPairSums(const LormPWAPdf &pdf, const TString &sampleFile) : fImpl(new Impl{pdf, nullptr, 0})
{
   const TString file = sampleFile.Length() ? sampleFile : pdf._fracDat;
   std::vector<double> p[3];
   if (!readSample(file, p, fImpl->events)) {
      std::cout << "LormPairSums: can't open the sample \"" << file << "\"" << std::endl;
      return;
   }
   if (fImpl->events == 0) {
      std::cout << "LormPairSums: the sample \"" << file << "\" holds no complete event" << std::endl;
      return;
   }
   std::vector<double> w(fImpl->events, 1.0);
   auto sample = std::make_shared<const LormPWASample>(std::move(p[0]), std::move(p[1]), std::move(p[2]), std::move(w));
   fImpl->engine = std::make_unique<LormPWAEngine>(sample, pdf._amp, pdf._prop, pdf._dp->G);
}

LormPairSums::~LormPairSums() = default;

Bool_t LormPairSums::ok() const
{
   return fImpl->engine != nullptr;
}

Long64_t LormPairSums::events() const
{
   return fImpl->events;
}

LormPairSums::Result LormPairSums::compute()
{
   Result r;
   r.components = components(fImpl->pdf);
   const size_t n = r.components.size();
   r.pairs.assign(n * n, TComplex(0, 0));
   if (!ok())
      return r;
   r.events = fImpl->events;
   LormPWAEngine &engine = *fImpl->engine;
   const std::vector<LormResonance> model = describeRegistry(fImpl->pdf.registryView());
   // The model's value summed over the events with the test couplings (i, ci), (j, cj).
   auto sum = [&](size_t i, TComplex ci, size_t j, TComplex cj) {
      std::vector<LormResonance> test = model;
      for (LormResonance &res : test)
         res.rho = 0, res.phi = 0;
      test[i].rho = ci.Rho(), test[i].phi = ci.Theta();
      if (j != i)
         test[j].rho = cj.Rho(), test[j].phi = cj.Theta();
      return engine.weightedSum(test);
   };
   std::vector<double> diag(n);
   for (size_t i = 0; i < n; i++)
      diag[i] = sum(i, 1, i, 1);
   const double N = static_cast<double>(fImpl->events);
   for (size_t i = 0; i < n; i++) {
      r.pairs[i * n + i] = TComplex(diag[i] / N, 0);
      for (size_t j = i + 1; j < n; j++) {
         const double re = 0.5 * (sum(i, 1, j, 1) - diag[i] - diag[j]);
         const double im = 0.5 * (sum(i, 1, j, TComplex(0, 1)) - diag[i] - diag[j]);
         r.pairs[i * n + j] = TComplex(re / N, im / N);
         r.pairs[j * n + i] = TComplex(re / N, -im / N);
      }
   }
   const LormPWAEngine::Stats &s = engine.stats();
   r.amplitudeColumns = s.amplitudeColumns;
   r.pairSums = s.pairSums;
   r.eventPasses = s.eventPasses;
   return r;
}

LormPairSums::Result LormPairSums::compute(const LormPWAPdf &pdf, const TString &sampleFile)
{
   LormPairSums sums(pdf, sampleFile);
   return sums.compute();
}
