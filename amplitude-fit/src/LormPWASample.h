#ifndef LORM_PWA_SAMPLE_H
#define LORM_PWA_SAMPLE_H

// Internal to libFerlan (not installed, not in the dictionary): the immutable event sample
// shared by a PDF and all its clones, and its reader.

#include <memory>
#include <mutex>
#include <vector>

#include "Rtypes.h"
#include "TString.h"

class LormColumnCache;

// Per particle the four-momenta of all events back to back (energy, px, py, pz), and one
// weight per event.
class LormPWASample {
public:
   // Capacity of the event store, and the numbers of one phase-space record (three
   // four-momenta and a weight).
   static constexpr Int_t kMaxEvents = 2000000;
   static constexpr Int_t kRecordFields = 13;
   // The numbers of one fit-fraction event (three four-momenta, no weight).
   static constexpr Int_t kFractionFields = 12;

   // p1, p2, p3 hold 4 doubles per event, w one double per event.
   LormPWASample(std::vector<double> p1, std::vector<double> p2, std::vector<double> p3, std::vector<double> w);

   // The text samples, read by one parser. A record is `fields` numbers (kRecordFields:
   // three four-momenta and a weight; kFractionFields: the momenta only, weight 1), apart
   // by any whitespace; it may spread over several lines but ends at a line end, so a
   // file of another column count or a short line stops reading at that line, with its
   // number, instead of shifting every later record. Reading also stops at a token that is
   // not a number (the syntax of fscanf "%lf", parseNumber) and at a record cut by the end
   // of the file, keeping the complete records before it. A sample holding a number that is
   // not finite (NaN, inf) is refused as a whole: it is read as empty, with the count and
   // the first such records in the message, because such events come from a faulty
   // generator or writer, mostly at the edges of phase space, and dropping only them would
   // bias the normalisation there without a trace in the fit. Every message names the file.
   // Null when the file cannot be opened (the callers say so in their own words).
   static std::shared_ptr<const LormPWASample> readText(const TString &fname, Int_t fields);
   // The phase-space sample (kRecordFields, at most kMaxEvents records); a file that cannot
   // be opened gives an empty sample after "can't open input file" and a line naming it.
   static std::shared_ptr<const LormPWASample> readText(const TString &fname);
   // The fit-fraction sample (kFractionFields, weight 1, no cap); null when the file cannot
   // be opened. An incomplete last event is ignored without a word.
   static std::shared_ptr<const LormPWASample> readFractionText(const TString &fname);
   // One number of a text sample: true when strtod and fscanf "%lf" both read all of
   // [begin, end) in the C locale (decimal or hexadecimal, leading sign, inf/nan spellings;
   // not "nan(...)", nor the "1e" fscanf takes), with the value bit for bit as they give it,
   // whatever the current locale.
   static bool parseNumber(const char *begin, const char *end, double &value);
   // A sample of n events from twelve component arrays (K-short E, px, py, pz, pion ..., eta ...);
   // an array of length 1 stands for the same value in every event. Weights are 1.
   static std::shared_ptr<const LormPWASample> fromComponents(const double *const comp[12], const size_t len[12],
                                                              size_t n);

   size_t size() const { return _w.size(); }
   const double *particle(int k, size_t e) const { return &_p[k][4 * e]; }
   double weight(size_t e) const { return _w[e]; }
   const double *weights() const { return _w.data(); }
   bool weightsFinite() const { return _weightsFinite; }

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
   std::vector<double> _p[3];
   std::vector<double> _w;
   bool _weightsFinite = true;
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
