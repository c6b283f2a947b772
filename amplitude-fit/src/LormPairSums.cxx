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

// The name of a resonance's parameter; empty where it has none.
TString nameOf(const RooAbsReal *param)
{
   return param ? TString(param->GetName()) : TString();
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
   const LormRegistry reg = pdf.registryView();
   const std::vector<LormResonance> model = describeRegistry(reg);
   for (int i = 0; i < reg.nAmps; i++) {
      const LormRecord &rec = reg.records[i];
      auto param = [&](LormRole role) { return rec.param(reg.lists, role); };
      Component c;
      c.name = rec.name;
      c.title = rec.title;
      c.rho = nameOf(param(LormRole::kRho));
      c.phi = nameOf(param(LormRole::kPhi));
      // The mass and the width, or the mass and the Flatte couplings; then the lineshape's
      // parameters of its own.
      for (LormRole role : {LormRole::kMass, LormRole::kWidth, LormRole::kCouplingG1, LormRole::kCouplingG2})
         if (param(role))
            c.shape.push_back(nameOf(param(role)));
      for (int k = 0; k < rec.own; k++)
         c.shape.push_back(nameOf(rec.param(reg.lists, LormRole::kOwn, k)));
      c.coupling = model[i].cof();
      out.push_back(c);
   }
   return out;
}

LormPairSums::LormPairSums(const LormPWAPdf &pdf, const TString &sampleFile) : _impl(new Impl{pdf, nullptr, 0, {}})
{
   const TString file = sampleFile.Length() ? sampleFile : pdf._fracDat;
   LormSampleRead read = LormEventSample::read(file, LormEventSample::kMomenta);
   if (read.openError)
      std::cout << "LormPairSums: can't open the sample \"" << file << "\"" << std::endl;
   if (!read.usable())
      return;
   const auto sample = std::make_shared<const LormPWASample>(std::move(read.events));
   _impl->events = sample->size();
   _impl->engine = std::make_unique<LormPWAEngine>(sample, pdf._amp);
   _impl->engine->countInto(&_impl->counters);
}

LormPairSums::~LormPairSums() = default;

Bool_t LormPairSums::ok() const
{
   return _impl->engine != nullptr;
}

Long64_t LormPairSums::events() const
{
   return _impl->events;
}

LormPairSums::Result LormPairSums::compute()
{
   Result r;
   r.components = components(_impl->pdf);
   const size_t n = r.components.size();
   r.pairs.assign(n * n, TComplex(0, 0));
   if (!ok())
      return r;
   r.events = _impl->events;
   const LormPWAEngine::PairSums sums = _impl->engine->pairSums(describeRegistry(_impl->pdf.registryView()));
   const double N = static_cast<double>(_impl->events);
   for (size_t k = 0; k < n * n; k++)
      r.pairs[k] = sums.I[k] / N;
   r.amplitudeColumns = _impl->counters.amplitudeColumns;
   r.pairSums = _impl->counters.pairSums;
   r.eventPasses = _impl->counters.eventPasses;
   return r;
}

LormPairSums::Result LormPairSums::compute(const LormPWAPdf &pdf, const TString &sampleFile)
{
   LormPairSums sums(pdf, sampleFile);
   return sums.compute();
}
