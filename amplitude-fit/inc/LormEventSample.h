#ifndef LORM_EVENT_SAMPLE_H
#define LORM_EVENT_SAMPLE_H

// The event samples of the amplitude fit and their files: the one reader and the one writer
// of every layout, used by the PDF (phase-space and fit-fraction samples), the tools (goodness
// of fit, projections, toy data, lorm-phsp) and the benchmarks.
//
// An event is three four-momenta (K-short, pion, eta; energy, px, py, pz) and a weight. A
// file holds one record per event in one of two layouts: the weighted one (the momenta, then
// the phase-space weight: 13 numbers) and the momenta alone (12 numbers, weight 1: the
// fit-fraction sample and toy data).

#include <cstddef>
#include <cstdio>
#include <limits>
#include <vector>

#include "Rtypes.h"
#include "TString.h"

class LormSampleRead;

// The events of a sample, per particle back to back (4 numbers per event), and a weight per
// event. Immutable once made.
class LormEventSample {
public:
   enum ELayout { kWeighted, kMomenta };
   // The numbers of one record, the only place the two sizes are written.
   static constexpr Int_t kWeightedFields = 13;
   static constexpr Int_t kMomentaFields = 12;
   static constexpr Int_t fields(ELayout layout) { return layout == kWeighted ? kWeightedFields : kMomentaFields; }
   static constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

   LormEventSample() = default;
   // p1, p2, p3 hold 4 numbers per event, w one per event (its length is the event count).
   LormEventSample(std::vector<Double_t> p1, std::vector<Double_t> p2, std::vector<Double_t> p3,
                   std::vector<Double_t> w);

   size_t size() const { return _w.size(); }
   // Particle k (0 K-short, 1 pion, 2 eta) of event e: E, px, py, pz.
   const Double_t *particle(int k, size_t e) const { return _p[k].data() + 4 * e; }
   // Particle k of every event, 4 * size() numbers.
   const Double_t *momenta(int k) const { return _p[k].data(); }
   Double_t weight(size_t e) const { return _w[e]; }
   const Double_t *weights() const { return _w.data(); }

   // Reads a sample, whole or not at all; see LormSampleRead. The source is a text file for
   // now: every input format is chosen in this one function, so a ROOT file ("file.root" or
   // "file.root:tree") is read by adding its reader there, and every caller takes it as it is.
   // At most maxEvents records are read; beyond them the rest is ignored, and said.
   static LormSampleRead read(const char *source, ELayout layout, size_t maxEvents = kNoLimit);

   // One number of a text sample: true when strtod and fscanf "%lf" both read all of
   // [begin, end) in the C locale (decimal or hexadecimal, leading sign, inf/nan spellings;
   // not "nan(...)", nor the "1e" fscanf takes), with the value bit for bit as they give it,
   // whatever the current locale.
   static bool parseNumber(const char *begin, const char *end, Double_t &value);

protected:
   std::vector<Double_t> _p[3];
   std::vector<Double_t> _w;
};

// What reading a sample gave. A sample is usable, and its events are there, only when every
// record of it is whole and finite: a file that cannot be opened or read, one without an event,
// a token that is not a number, a record that does not end its line (a short or long line, a
// file of another column count), a file that ends inside a record, or a NaN or inf anywhere
// refuses the sample whole, since a sample missing some of its records biases whatever is
// averaged over it as much as a wrong one. The refusal names the file and the line.
//
// Text files: the numbers of a record may spread over several lines (the weighted layout is
// written 4, 4 and 5 a line) but a record ends at a line end; numbers are read as fscanf "%lf"
// reads them in the C locale.
class LormSampleRead {
public:
   LormEventSample events; // empty unless usable
   TString source;
   // Why the sample is refused ("the sample "<file>" ..."), empty when it is usable. read()
   // prints it, prefixed "LormEventSample: ", except when the file cannot be opened: callers
   // word that in their own terms (openError is then the errno).
   TString refusal;
   Int_t openError = 0;
   // Said of a usable sample (more records than the limit), printed by read() too.
   TString notice;

   Bool_t usable() const { return refusal.IsNull(); }
};

// Writes a sample file record by record, in the layout of the reader: numbers with 12
// significant digits, the weighted layout as three lines of 4, 4 and 5 numbers, the momenta
// alone on one line.
class LormSampleWriter {
public:
   // Opens (truncates) the file; isOpen() says whether that worked, reason() why not.
   LormSampleWriter(const char *file, LormEventSample::ELayout layout);
   ~LormSampleWriter();
   LormSampleWriter(const LormSampleWriter &) = delete;
   LormSampleWriter &operator=(const LormSampleWriter &) = delete;

   Bool_t isOpen() const { return _file != nullptr; }
   // One event; the weight is written in the weighted layout only. False when the write fails.
   Bool_t write(const Double_t *p1, const Double_t *p2, const Double_t *p3, Double_t weight = 1);
   // Closes the file: false when opening, a write or the close failed.
   Bool_t close();
   // The C library's words for the first failure, empty without one.
   TString reason() const;

private:
   std::FILE *_file = nullptr;
   LormEventSample::ELayout _layout;
   int _error = 0;
};

#endif
