#include "LormPWASample.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <locale.h>
#include <memory>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <utility>

#include "TError.h"

#include "LormParallel.h"

LormPWASample::LormPWASample(std::vector<double> p1, std::vector<double> p2, std::vector<double> p3,
                             std::vector<double> w)
   : _p{std::move(p1), std::move(p2), std::move(p3)}, _w(std::move(w))
{
   const size_t n = _w.size();
   for (int k = 0; k < 3; k++) {
      _p[k].resize(4 * n);
      _p[k].shrink_to_fit();
   }
   _w.shrink_to_fit();
   _weightsFinite = std::all_of(_w.begin(), _w.end(), [](double x) { return std::isfinite(x); });
}

namespace {

// ---------------------------------------------------------------------------------------
// Numbers

// The white space of fscanf in the C locale.
constexpr bool isBlank(char c)
{
   return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

locale_t cLocale()
{
   static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
   return loc;
}

// strtod in the C locale over a whole token: the rare spellings from_chars does not take
// (hexadecimal, values out of range, the signs of NaN). A NaN payload, "nan(...)", is not a
// number here: fscanf "%lf" stops at its parenthesis.
bool strtodWhole(const char *begin, const char *end, double &value)
{
   const std::string token(begin, end);
   if (token.find('(') != std::string::npos)
      return false;
   char *stop = nullptr;
   const double v = strtod_l(token.c_str(), &stop, cLocale());
   if (token.empty() || stop != token.c_str() + token.size())
      return false;
   value = v;
   return true;
}

// The token starting at p (not blank) within [p, end): its value and its end.
bool parseToken(const char *p, const char *end, double &value, const char *&tokenEnd)
{
   const char *q = p;
   if (*q == '+' && q + 1 < end && q[1] != '+' && q[1] != '-')
      ++q; // from_chars takes no leading '+', strtod does
   const auto r = std::from_chars(q, end, value);
   if (r.ec == std::errc() && (r.ptr == end || isBlank(*r.ptr)) && !std::isnan(value)) {
      tokenEnd = r.ptr;
      return true;
   }
   tokenEnd = p;
   while (tokenEnd < end && !isBlank(*tokenEnd))
      ++tokenEnd;
   return strtodWhole(p, tokenEnd, value);
}

// ---------------------------------------------------------------------------------------
// Storage while reading

// A column of `width` doubles per event, filled in blocks of its own pages and handed over
// as one vector of the exact size, each block unmapped as soon as it is copied: while the
// store is built the process holds it plus one block, whatever the allocator would keep.
class BlockColumn {
public:
   explicit BlockColumn(size_t width) : _width(width) {}
   void push(const double *v)
   {
      if (_blocks.empty() || _used == kEvents) {
         _blocks.emplace_back(kEvents * _width);
         _used = 0;
      }
      std::memcpy(_blocks.back().data + _used * _width, v, _width * sizeof(double));
      ++_used;
   }
   std::vector<double> take()
   {
      std::vector<double> out;
      if (_blocks.empty())
         return out;
      out.reserve(((_blocks.size() - 1) * kEvents + _used) * _width);
      for (size_t b = 0; b < _blocks.size(); b++) {
         const size_t n = (b + 1 == _blocks.size() ? _used : kEvents) * _width;
         out.insert(out.end(), _blocks[b].data, _blocks[b].data + n);
         _blocks[b] = Block();
      }
      _blocks.clear();
      return out;
   }

private:
   static constexpr size_t kEvents = 1 << 16;
   struct Block {
      double *data = nullptr;
      size_t bytes = 0;
      Block() = default;
      explicit Block(size_t doubles) : bytes(doubles * sizeof(double))
      {
         void *m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         if (m == MAP_FAILED)
            throw std::bad_alloc();
         data = static_cast<double *>(m);
      }
      Block(Block &&o) noexcept : data(std::exchange(o.data, nullptr)), bytes(o.bytes) {}
      Block &operator=(Block &&o) noexcept
      {
         std::swap(data, o.data);
         std::swap(bytes, o.bytes);
         return *this;
      }
      ~Block()
      {
         if (data)
            munmap(data, bytes);
      }
   };
   size_t _width;
   size_t _used = 0;
   std::vector<Block> _blocks;
};

// ---------------------------------------------------------------------------------------
// The two layouts and their words

struct SampleFormat {
   Int_t fields;
   size_t maxEvents;
   const char *who;    // prefix of the messages
   const char *record; // what one record is called
   bool quoted;        // the file name in quotes
   bool reportCut;     // say that the last record is cut short
   const char *usedBy; // what a refused value would have poisoned
};

constexpr SampleFormat kPhaseSpaceFormat{LormPWASample::kRecordFields,
                                         LormPWASample::kMaxEvents,
                                         "LormPWAPdf",
                                         "phase-space record",
                                         false,
                                         true,
                                         "the normalisation"};
// The fit-fraction file is the input of MCIntG: its messages keep MCIntG's words.
constexpr SampleFormat kFractionFormat{
   LormPWASample::kFractionFields, std::numeric_limits<size_t>::max(), "LormPWAPdf::MCIntG", "event", true, false,
   "the fit fractions"};

// One text sample read from a file: its records as columns, and what went wrong.
class SampleParser {
public:
   SampleParser(std::FILE *fp, const SampleFormat &f, const TString &fname) : _fp(fp), _f(f), _fname(fname) {}

   void run();
   std::shared_ptr<const LormPWASample> sample();

private:
   enum class Stop { None, Malformed, Misaligned, Cap };
   bool parseRegion(const char *p, const char *end);
   void commit();
   std::string name() const { return _f.quoted ? "\"" + std::string(_fname.Data()) + "\"" : _fname.Data(); }
   std::string keptPhrase() const;
   void reportStop() const;
   void reportNonFinite() const;

   std::FILE *_fp;
   const SampleFormat &_f;
   const TString &_fname;
   BlockColumn _cols[4] = {BlockColumn(4), BlockColumn(4), BlockColumn(4), BlockColumn(1)};
   double _rec[LormPWASample::kRecordFields];
   long _recLine[LormPWASample::kRecordFields];
   int _k = 0;               // numbers of the record being read
   bool _pending = false;    // a complete record not yet known to end its line
   long _line = 1;           // the line being read
   size_t _n = 0;            // committed records
   Stop _stop = Stop::None;
   long _stopLine = 0;
   int _readError = 0;       // errno of a failed read
   size_t _nonFinite = 0;    // committed records holding a NaN or inf
   std::vector<std::pair<size_t, long>> _firstNonFinite; // record and line of the first few
};

// Records are committed once the next number is seen on a later line (or the file ends):
// only then is it certain that the record ended its line.
bool SampleParser::parseRegion(const char *p, const char *end)
{
   for (;;) {
      while (p < end && isBlank(*p)) {
         if (*p == '\n')
            ++_line;
         ++p;
      }
      if (p == end)
         return true;
      if (_pending) {
         if (_recLine[_f.fields - 1] == _line) {
            _stop = Stop::Misaligned;
            _stopLine = _line;
            return false;
         }
         commit();
      }
      if (_n == _f.maxEvents) {
         _stop = Stop::Cap;
         return false;
      }
      const char *tokenEnd;
      if (!parseToken(p, end, _rec[_k], tokenEnd)) {
         _stop = Stop::Malformed;
         _stopLine = _line;
         return false;
      }
      _recLine[_k] = _line;
      if (++_k == _f.fields) {
         _k = 0;
         _pending = true;
      }
      p = tokenEnd;
   }
}

void SampleParser::commit()
{
   _pending = false;
   ++_n;
   const int bad = static_cast<int>(
      std::find_if(_rec, _rec + _f.fields, [](double x) { return !std::isfinite(x); }) - _rec);
   if (bad < _f.fields) {
      if (_nonFinite++ < 5)
         _firstNonFinite.emplace_back(_n, _recLine[bad]);
   }
   static const double kUnitWeight = 1.0;
   for (int k = 0; k < 3; k++)
      _cols[k].push(_rec + 4 * k);
   _cols[3].push(_f.fields > 12 ? _rec + 12 : &kUnitWeight);
}

// Reads the file in large blocks; each block is parsed up to its last blank, the token cut
// at its end moves to the front of the next one.
void SampleParser::run()
{
   std::setvbuf(_fp, nullptr, _IONBF, 0); // the blocks are the buffer
   // 8 MB blocks, or the whole of a smaller file in one (it grows if one token fills it).
   constexpr size_t kBlock = size_t(8) << 20, kSmallest = 4096;
   struct stat st;
   const size_t size = fstat(fileno(_fp), &st) == 0 && st.st_size > 0 ? size_t(st.st_size) + 1 : kBlock;
   std::vector<char> buf(std::clamp(size, kSmallest, kBlock));
   size_t have = 0;
   bool more = true;
   while (more && _stop == Stop::None) {
      const size_t got = std::fread(buf.data() + have, 1, buf.size() - have, _fp);
      have += got;
      if (got == 0) {
         more = false;
         if (std::ferror(_fp))
            _readError = errno ? errno : EIO;
      }
      size_t cut = have;
      if (more) {
         while (cut > 0 && !isBlank(buf[cut - 1]))
            --cut;
         if (cut == 0) { // no blank yet: read on, and grow if one token fills the buffer
            if (have == buf.size())
               buf.resize(2 * buf.size());
            continue;
         }
      }
      if (!parseRegion(buf.data(), buf.data() + cut) || !more)
         break;
      std::memmove(buf.data(), buf.data() + cut, have - cut);
      have -= cut;
   }
   // At the end of the file the last record ends its line; after a misaligned line it is the
   // one that does not, and after a failed read nobody knows.
   if (_stop == Stop::None && _pending && !_readError)
      commit();
   reportStop();
   reportNonFinite();
}

std::string SampleParser::keptPhrase() const
{
   if (_f.quoted)
      return "the events before it are used";
   return "reading stopped there, keeping the " + std::to_string(_n) + " complete records before it";
}

void SampleParser::reportStop() const
{
   const std::string head = std::string(_f.who) + ": ";
   const std::string rec = head + _f.record + " " + std::to_string(_n + 1) + " of " + name();
   if (_readError) {
      std::cout << head << "reading " << name() << " failed at line " << _line << " (" << std::strerror(_readError)
                << "); " << keptPhrase() << std::endl;
   } else if (_stop == Stop::Malformed) {
      std::cout << rec << " is malformed; " << keptPhrase() << std::endl;
   } else if (_stop == Stop::Misaligned) {
      // Where the numbers of the record stand: "12 on line 1 and 1 on line 2".
      std::string where;
      for (int k = 0; k < _f.fields;) {
         int j = k;
         while (j < _f.fields && _recLine[j] == _recLine[k])
            ++j;
         where += (k ? (j == _f.fields ? " and " : ", ") : "") + std::to_string(j - k) + " on line " +
                  std::to_string(_recLine[k]);
         k = j;
      }
      std::cout << rec << " does not end at a line end: its " << _f.fields << " numbers stand " << where
                << ", and more numbers follow on line " << _stopLine
                << " (a record must end its line: another column count or a short line would shift every later "
                   "record); "
                << keptPhrase() << std::endl;
   } else if (_stop == Stop::Cap) {
      std::cout << head << _fname << " holds more than " << _f.maxEvents << " records; the first " << _f.maxEvents
                << " were read and the rest is ignored" << std::endl;
   } else if (_k > 0 && _f.reportCut) {
      std::cout << rec << " is cut short; " << keptPhrase() << std::endl;
   }
}

void SampleParser::reportNonFinite() const
{
   if (_nonFinite == 0)
      return;
   std::cout << _f.who << ": " << name() << ": " << _nonFinite << " " << _f.record << (_nonFinite > 1 ? "s" : "")
             << " of " << _n << " hold a number that is not finite (NaN or inf): ";
   for (size_t i = 0; i < _firstNonFinite.size(); i++)
      std::cout << (i ? ", " : "") << _f.record << " " << _firstNonFinite[i].first << " (line "
                << _firstNonFinite[i].second << ")";
   std::cout << (_nonFinite > _firstNonFinite.size() ? ", ..." : "") << "; the whole sample is refused (read as "
             << "empty) so that they cannot poison " << _f.usedBy << std::endl;
}

std::shared_ptr<const LormPWASample> SampleParser::sample()
{
   std::vector<double> p[4];
   if (_nonFinite == 0)
      for (int k = 0; k < 4; k++)
         p[k] = _cols[k].take();
   return std::make_shared<const LormPWASample>(std::move(p[0]), std::move(p[1]), std::move(p[2]), std::move(p[3]));
}

} // namespace

bool LormPWASample::parseNumber(const char *begin, const char *end, double &value)
{
   const char *tokenEnd;
   return begin < end && !isBlank(*begin) && parseToken(begin, end, value, tokenEnd) && tokenEnd == end;
}

std::shared_ptr<const LormPWASample> LormPWASample::readText(const TString &fname, Int_t fields)
{
   const SampleFormat &f = fields == kFractionFields ? kFractionFormat : kPhaseSpaceFormat;
   R__ASSERT(fields == f.fields);
   struct Closer {
      void operator()(std::FILE *f) const { std::fclose(f); }
   };
   std::unique_ptr<std::FILE, Closer> fp(std::fopen(fname.Data(), "r"));
   if (!fp)
      return nullptr;
   SampleParser parser(fp.get(), f, fname);
   parser.run();
   fp.reset();
   return parser.sample();
}

std::shared_ptr<const LormPWASample> LormPWASample::readText(const TString &fname)
{
   auto sample = readText(fname, kRecordFields);
   if (sample)
      return sample;
   const int why = errno;
   std::printf("can't open input file");
   std::printf("\nLormPWAPdf: the phase-space sample \"%s\" cannot be opened (%s); the sample is empty\n",
               fname.Data(), std::strerror(why));
   return std::make_shared<const LormPWASample>(std::vector<double>(), std::vector<double>(), std::vector<double>(),
                                                std::vector<double>());
}

std::shared_ptr<const LormPWASample> LormPWASample::readFractionText(const TString &fname)
{
   return readText(fname, kFractionFields);
}

namespace {
// Events per piece of work in the component loops below.
constexpr size_t kComponentChunk = 4096;
size_t componentChunks(size_t n)
{
   return LormParallel::chunksOf(n, kComponentChunk);
}
} // namespace

std::shared_ptr<const LormPWASample>
LormPWASample::fromComponents(const double *const comp[12], const size_t len[12], size_t n)
{
   std::vector<double> p[3];
   for (auto &pk : p)
      pk.resize(4 * n);
   LormParallel::forEach(componentChunks(n), [&](size_t c) {
      const size_t end = std::min(n, (c + 1) * kComponentChunk);
      for (int i = 0; i < 12; i++)
         for (size_t e = c * kComponentChunk; e < end; e++)
            p[i / 4][4 * e + i % 4] = comp[i][len[i] == 1 ? 0 : e];
   });
   return std::make_shared<const LormPWASample>(std::move(p[0]), std::move(p[1]), std::move(p[2]),
                                                std::vector<double>(n, 1.0));
}

LormComponentCopy::LormComponentCopy(const double *const comp[kComponents], const size_t len[kComponents], size_t n)
   : _n(n)
{
   for (int i = 0; i < kComponents; i++)
      _c[i].assign(comp[i], comp[i] + len[i]);
}

bool LormComponentCopy::matches(const double *const comp[kComponents], const size_t len[kComponents], size_t n) const
{
   if (n != _n)
      return false;
   for (int i = 0; i < kComponents; i++)
      if (len[i] != _c[i].size())
         return false;
   // Bytes compare equal exactly when the bits do (so -0, +0 and NaNs are told apart).
   std::vector<char> differs(componentChunks(n), 0);
   LormParallel::forEach(differs.size(), [&](size_t c) {
      const size_t begin = c * kComponentChunk, end = std::min(n, begin + kComponentChunk);
      for (int i = 0; i < kComponents && !differs[c]; i++) {
         const size_t b = std::min(begin, _c[i].size()), e = std::min(end, _c[i].size());
         differs[c] = e > b && std::memcmp(comp[i] + b, _c[i].data() + b, (e - b) * sizeof(double)) != 0;
      }
   });
   return std::none_of(differs.begin(), differs.end(), [](char d) { return d != 0; });
}
