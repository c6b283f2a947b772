// Pair sums of the resonance amplitudes over an unweighted sample, read from the cached
// evaluation engine, which keeps I_ij = sum_e A_i conj(A_j) for the normalisation anyway.

#include "LormPairSums.h"

#include <iostream>

#include "RooAbsReal.h"
#include "RooArgList.h"
#include "TMath.h"

#include "LormPWAEngine.h"
#include "LormPWAPdf.h"
#include "LormPWASample.h"
#include "LormResonance.h"
#include "LormSpline.h"

namespace {

// The name of a resonance's parameter; empty where it has none.
TString nameOf(const RooAbsReal *param)
{
   return param ? TString(param->GetName()) : TString();
}

// The name of the k-th entry of the list of wave parameters; empty past its end.
TString waveName(const LormRegistry &reg, int k)
{
   return reg.wave && k >= 0 && k < reg.wave->getSize() ? TString(reg.wave->at(k)->GetName()) : TString();
}

// The wave parameters that enter a resonance's lineshape: a K-matrix's, or every knot
// number of a binned wave in magnitude and phase (a knot's value in real and imaginary
// parts multiplies its coupling instead).
std::vector<TString> waveShape(const LormRegistry &reg, const LormRecord &rec)
{
   int first = -1, n = 0;
   if (rec.form == LormForm::kKMatrix)
      first = rec.kmatrix.first, n = rec.kmatrix.size();
   if (rec.form == LormForm::kWavePolar)
      first = rec.wave.first, n = 2 * (rec.wave.knots - 1);
   std::vector<TString> out;
   for (int k = 0; k < n; k++)
      out.push_back(waveName(reg, first + k));
   return out;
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
      for (const TString &name : waveShape(reg, rec))
         c.shape.push_back(name);
      if (rec.form == LormForm::kWaveKnot && rec.wave.knot != rec.wave.reference)
         c.factorRe = waveName(reg, rec.wave.first), c.factorIm = waveName(reg, rec.wave.first + 1);
      c.coupling = model[i].cof();
      out.push_back(c);
   }
   return out;
}

std::vector<LormPairSums::Wave> LormPairSums::waves(const LormPWAPdf &pdf)
{
   std::vector<Wave> out;
   const LormRegistry reg = pdf.registryView();
   for (int i = 0; i < reg.nAmps; i++) {
      const LormRecord &rec = reg.records[i];
      const LormRecord::WaveLayout &l = rec.wave;
      // A wave starts at its polar record or at the record of its knot 0.
      const bool polar = rec.form == LormForm::kWavePolar;
      if (!(polar || (rec.form == LormForm::kWaveKnot && l.knot == 0)) || i + (polar ? 1 : l.knots) > reg.nAmps)
         continue;
      Wave w;
      w.name = rec.name;
      if (!polar)
         w.name.Remove(w.name.Length() - TString("_knot0").Length());
      w.title = rec.title;
      w.knots.assign(l.knotMass, l.knotMass + l.knots);
      w.reference = l.reference;
      if (const RooAbsReal *mode = rec.param(reg.lists, LormRole::kMode))
         w.pair = LormResonance::truncated(*mode);
      w.magnitudePhase = polar;
      w.rho = nameOf(rec.param(reg.lists, LormRole::kRho));
      w.phi = nameOf(rec.param(reg.lists, LormRole::kPhi));
      for (int k = 0, at = l.first; k < l.knots; k++) {
         // in real and imaginary parts each knot's record says where its two numbers are
         const int first = k == l.reference ? -1 : polar ? at : reg.records[i + k].wave.first;
         w.first.push_back(first < 0 ? TString() : waveName(reg, first));
         w.second.push_back(first < 0 ? TString() : waveName(reg, first + 1));
         if (k != l.reference)
            at += 2;
      }
      out.push_back(w);
   }
   return out;
}

TComplex LormPairSums::Wave::at(const std::vector<Double_t> &firstValues, const std::vector<Double_t> &secondValues,
                                Double_t m) const
{
   const int n = static_cast<int>(knots.size());
   const LormSpline::Basis basis(knots);
   if (!basis.valid() || static_cast<int>(firstValues.size()) != n || static_cast<int>(secondValues.size()) != n)
      return TComplex(TMath::QuietNaN(), TMath::QuietNaN());
   double w[LormSpline::kMaxKnots];
   basis.weights(m, w);
   const LormSpline::Complex v =
      LormSpline::wave(magnitudePhase ? LormSpline::Interpolation::kMagPhase : LormSpline::Interpolation::kReIm, w,
                       firstValues.data(), secondValues.data(), n);
   return TComplex(v.real(), v.imag());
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
   r.kmatrixSolves = _impl->counters.kmatrixSolves;
   return r;
}

LormPairSums::Result LormPairSums::compute(const LormPWAPdf &pdf, const TString &sampleFile)
{
   LormPairSums sums(pdf, sampleFile);
   return sums.compute();
}
