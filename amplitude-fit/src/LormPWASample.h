#ifndef LORM_PWA_SAMPLE_H
#define LORM_PWA_SAMPLE_H

// Internal to libFerlan (not installed, not in the dictionary): the immutable event sample
// shared by a PDF and all its clones. Its files are read and written by LormEventSample.h.

#include <memory>
#include <mutex>
#include <vector>

#include "Rtypes.h"
#include "TString.h"

#include "LormEventSample.h"

class LormColumnCache;

// The event sample of a PDF (the phase-space sample, a fit-fraction sample, a dataset):
// the events as LormEventSample holds them, per-event row pointers for the PDF's event-store
// members, and the column caches of the engines over it. Shared by a PDF and all its clones.
class LormPWASample : public LormEventSample {
public:
   // Capacity of the event store.
   static constexpr Int_t kMaxEvents = 2000000;

   // p1, p2, p3 hold 4 doubles per event, w one double per event.
   LormPWASample(std::vector<double> p1, std::vector<double> p2, std::vector<double> p3, std::vector<double> w);
   // The events of a sample as read; refusal is why it is not usable (empty when it is), kept
   // with the sample so that the PDF and every clone can say it when they are asked to use it.
   explicit LormPWASample(LormEventSample events, TString refusal = "");

   // A sample of n events from twelve component arrays (K-short E, px, py, pz, pion ..., eta ...);
   // an array of length 1 stands for the same value in every event. Weights are 1.
   static std::shared_ptr<const LormPWASample> fromComponents(const double *const comp[12], const size_t len[12],
                                                              size_t n);

   bool weightsFinite() const { return _weightsFinite; }
   const TString &refusal() const { return _refusal; }

   // The column caches of the engines over this sample (LormPWAEngine.h), shared by all of
   // them and so by a PDF and its clones; made by the first engine that asks.
   template <class Make>
   std::shared_ptr<LormColumnCache> columnCache(Make make) const
   {
      std::lock_guard<std::mutex> lock(_cacheMutex);
      if (!_cache)
         _cache = make();
      return _cache;
   }

private:
   bool _weightsFinite = true;
   TString _refusal;
   mutable std::mutex _cacheMutex;
   mutable std::shared_ptr<LormColumnCache> _cache;
};

// The twelve component arrays of a dataset as RooFit handed them to doEval, kept so that
// the next call can tell the same events from new ones.
//
// RooFit 6.40 gives a node nothing to recognise a dataset by: EvalContext::at only hands out
// spans, and RooFit::Evaluator::setInput (what RooAbsReal::setData ends in) merely marks every
// node dirty, exactly as a parameter change does; the output buffers it then hands out again
// are recycled by size. A new dataset can also come in the same place with the same length
// (RooFit's likelihood remakes its own copies of the data right after freeing the old ones),
// so neither the addresses, the length nor a few sampled values prove it unchanged. Only the
// values do: `matches` compares every one bit by bit, as twelve contiguous runs (memcmp) in
// fixed chunks over the pool (about 0.06 ms for 20k events on one thread).
class LormComponentCopy {
public:
   static constexpr int kComponents = 12;
   LormComponentCopy(const double *const comp[kComponents], const size_t len[kComponents], size_t n);
   // Whether these components hold exactly the values of the copy, bit for bit.
   bool matches(const double *const comp[kComponents], const size_t len[kComponents], size_t n) const;

private:
   size_t _n;
   std::vector<double> _c[kComponents];
};

#endif
