#ifndef LORM_PWA_SAMPLE_H
#define LORM_PWA_SAMPLE_H

// Internal to libFerlan (not installed, not in the dictionary): the immutable event sample
// shared by a PDF and all its clones, and its reader.

#include <cstdio>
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

   // The phase-space sample of a text file: complete records of kRecordFields numbers, in
   // file order. Reading stops at the first malformed or cut record and at kMaxEvents
   // records, saying so; a file that cannot be opened gives an empty sample.
   static std::shared_ptr<const LormPWASample> readText(const TString &fname);
   // The fit-fraction sample of a text file: complete events of kFractionFields numbers, in
   // file order, each of weight 1. Reading stops at the end of the input (an incomplete last
   // event is ignored) or at the first token that is not a number, saying so; a file that
   // cannot be opened, or holds no complete event, gives an empty sample with a message.
   static std::shared_ptr<const LormPWASample> readFractionText(const TString &fname);
   // A sample of n events from twelve component arrays (K-short E, px, py, pz, pion ..., eta ...);
   // an array of length 1 stands for the same value in every event. Weights are 1.
   static std::shared_ptr<const LormPWASample> fromComponents(const double *const comp[12], const size_t len[12],
                                                              size_t n);
   // Whether the components are exactly those of this sample (same layout as fromComponents).
   bool sameComponents(const double *const comp[12], const size_t len[12], size_t n) const;

   size_t size() const { return _w.size(); }
   const double *particle(int k, size_t e) const { return &_p[k][4 * e]; }
   double weight(size_t e) const { return _w[e]; }
   const double *weights() const { return _w.data(); }
   bool weightsFinite() const { return _weightsFinite; }
   // Per-event pointer tables into the momenta, for the PDF's event-store members; nothing
   // writes through them.
   Double_t **rows(int k) const { return const_cast<Double_t **>(_rows[k].data()); }
   Double_t *weightRow() const { return const_cast<Double_t *>(_w.data()); }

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
   std::vector<const double *> _rows[3];
   bool _weightsFinite = true;
   mutable std::mutex _cacheMutex;
   mutable std::shared_ptr<LormColumnCache> _cache;
};

// Reads up to n numbers of a text stream; returns how many were read. `malformed` tells a
// token that is not a number apart from the end of the input.
Int_t readNumbers(FILE *fp, Double_t *v, Int_t n, bool &malformed);

#endif
