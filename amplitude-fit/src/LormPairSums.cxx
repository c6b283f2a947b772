// Pair sums of the resonance amplitudes over an unweighted sample, read from the cached
// evaluation engine, which keeps I_ij = sum_e A_i conj(A_j) for the normalisation anyway.

#include "LormPairSums.h"

#include <iostream>

#include "RooAbsReal.h"

#include "LormPWAEngine.h"
#include "LormPWAPdf.h"
#include "LormPWASample.h"
#include "LormResonance.h"

namespace {

// The name of entry i of a list; empty where the resonance took no entry (i = -1).
TString nameAt(const RooArgList &list, int i)
{
   return i >= 0 && i < list.getSize() ? TString(list.at(i)->GetName()) : TString();
}

} // namespace

struct LormPairSums::Impl {
   const LormPWAPdf &pdf;
   std::unique_ptr<LormPWAEngine> engine;
   Long64_t events = 0;
   LormPWAEngine::Counters counters; // what the engine computed for this object
};

std::vector<LormPairSums::Component> LormPairSums::components(const LormPWAPdf &pdf)
{
   std::vector<Component> out;
   const std::vector<LormResonance> model = describeRegistry(pdf.registryView());
   for (int i = 0; i < pdf.nAmps; i++) {
      const LormResonance::Entries &at = model[i].entries;
      Component c;
      c.name = pdf.nameList[i];
      c.title = pdf.titleListT[i];
      c.rho = nameAt(pdf._rhoList, at.rho);
      c.phi = nameAt(pdf._phiList, at.phi);
      c.shape.push_back(nameAt(pdf._mass1List, at.mass1));
      if (pdf._LineShape[i] == LormResonance::kFormulaShape)
         c.shape.push_back(nameAt(pdf._width1List, at.width1));
      else {
         c.shape.push_back(nameAt(pdf._G1List, at.G1));
         c.shape.push_back(nameAt(pdf._G2List, at.G2));
      }
      c.coupling = model[i].cof();
      out.push_back(c);
   }
   return out;
}

LormPairSums::LormPairSums(const LormPWAPdf &pdf, const TString &sampleFile) : fImpl(new Impl{pdf, nullptr, 0, {}})
{
   const TString file = sampleFile.Length() ? sampleFile : pdf._fracDat;
   LormSampleRead read = LormEventSample::read(file, LormEventSample::kMomenta);
   if (read.openError)
      std::cout << "LormPairSums: can't open the sample \"" << file << "\"" << std::endl;
   if (!read.usable())
      return;
   const auto sample = std::make_shared<const LormPWASample>(std::move(read.events));
   fImpl->events = sample->size();
   fImpl->engine = std::make_unique<LormPWAEngine>(sample, pdf._amp, pdf._dp->G);
   fImpl->engine->countInto(&fImpl->counters);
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
   const LormPWAEngine::PairSums sums = fImpl->engine->pairSums(describeRegistry(fImpl->pdf.registryView()));
   const double N = static_cast<double>(fImpl->events);
   for (size_t k = 0; k < n * n; k++)
      r.pairs[k] = sums.I[k] / N;
   r.amplitudeColumns = fImpl->counters.amplitudeColumns;
   r.pairSums = fImpl->counters.pairSums;
   r.eventPasses = fImpl->counters.eventPasses;
   return r;
}

LormPairSums::Result LormPairSums::compute(const LormPWAPdf &pdf, const TString &sampleFile)
{
   LormPairSums sums(pdf, sampleFile);
   return sums.compute();
}
