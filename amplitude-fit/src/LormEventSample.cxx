#include "LormEventSample.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <locale.h>
#include <memory>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <utility>

LormEventSample::LormEventSample(std::vector<Double_t> p1, std::vector<Double_t> p2, std::vector<Double_t> p3,
                                 std::vector<Double_t> w)
   : _p{std::move(p1), std::move(p2), std::move(p3)}, _w(std::move(w))
{
   const size_t n = _w.size();
   for (auto &p : _p) {
      p.resize(4 * n);
      p.shrink_to_fit();
   }
   _w.shrink_to_fit();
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
// The text reader

// One text sample read from a file: its records as columns, or why it is refused.
class TextParser {
public:
   TextParser(std::FILE *fp, Int_t fields, size_t maxEvents, const std::string &name)
      : _fp(fp), _fields(fields), _maxEvents(maxEvents), _name(name)
   {
   }

   void run();
   // The refusal of the sample, empty when it is usable.
   std::string refusal() const;
   std::string notice() const;
   LormEventSample take();

private:
   enum class Stop { None, Malformed, Misaligned, Cap };
   bool parseRegion(const char *p, const char *end);
   void commit();
   // Record n, named with the line of its first number.
   std::string record(size_t n) const
   {
      return "record " + std::to_string(n) + " (line " + std::to_string(_recLine[0]) + ")";
   }
   std::string misalignment() const;

   std::FILE *_fp;
   const Int_t _fields;
   const size_t _maxEvents;
   const std::string &_name;
   BlockColumn _cols[4] = {BlockColumn(4), BlockColumn(4), BlockColumn(4), BlockColumn(1)};
   double _rec[LormEventSample::kWeightedFields];
   long _recLine[LormEventSample::kWeightedFields];
   int _k = 0;               // numbers of the record being read
   bool _pending = false;    // a complete record not yet known to end its line
   long _line = 1;           // the line being read
   size_t _n = 0;            // committed records
   Stop _stop = Stop::None;
   long _stopLine = 0;
   std::string _token;       // the token that is not a number
   int _readError = 0;       // errno of a failed read
   size_t _nonFinite = 0;    // committed records holding a NaN or inf
   std::vector<std::pair<size_t, long>> _firstNonFinite; // record and line of the first few
};

// Records are committed once the next number is seen on a later line (or the file ends):
// only then is it certain that the record ended its line.
bool TextParser::parseRegion(const char *p, const char *end)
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
         if (_recLine[_fields - 1] == _line) {
            _stop = Stop::Misaligned;
            _stopLine = _line;
            return false;
         }
         commit();
      }
      if (_n == _maxEvents) {
         _stop = Stop::Cap;
         return false;
      }
      const char *tokenEnd;
      if (!parseToken(p, end, _rec[_k], tokenEnd)) {
         _stop = Stop::Malformed;
         _stopLine = _line;
         _token.assign(p, std::find_if(p, std::min(end, p + 40), isBlank));
         return false;
      }
      _recLine[_k] = _line;
      if (++_k == _fields) {
         _k = 0;
         _pending = true;
      }
      p = tokenEnd;
   }
}

void TextParser::commit()
{
   _pending = false;
   ++_n;
   const double *bad = std::find_if(_rec, _rec + _fields, [](double x) { return !std::isfinite(x); });
   if (bad != _rec + _fields && _nonFinite++ < 5)
      _firstNonFinite.emplace_back(_n, _recLine[bad - _rec]);
   static const double kUnitWeight = 1.0;
   for (int k = 0; k < 3; k++)
      _cols[k].push(_rec + 4 * k);
   _cols[3].push(_fields > 12 ? _rec + 12 : &kUnitWeight);
}

// Reads the file in large blocks; each block is parsed up to its last blank, the token cut
// at its end moves to the front of the next one.
void TextParser::run()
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
   // At the end of the file the last record ends its line; at the limit it is the last one
   // read; after a misaligned line it is the one that does not end it.
   if ((_stop == Stop::None || _stop == Stop::Cap) && _pending)
      commit();
}

// Where the numbers of the record stand: "12 on line 1 and 1 on line 2".
std::string TextParser::misalignment() const
{
   std::string where;
   for (int k = 0; k < _fields;) {
      int j = k;
      while (j < _fields && _recLine[j] == _recLine[k])
         ++j;
      where += (k ? (j == _fields ? " and " : ", ") : "") + std::to_string(j - k) + " on line " +
               std::to_string(_recLine[k]);
      k = j;
   }
   return where;
}

std::string TextParser::refusal() const
{
   const std::string sample = "the sample \"" + _name + "\"";
   const std::string whole = sample + " is refused whole: ";
   const std::string fields = std::to_string(_fields);
   if (_readError)
      return "reading " + sample + " failed at line " + std::to_string(_line) + " (" + std::strerror(_readError) +
             "); it is refused whole";
   if (_stop == Stop::Malformed)
      return whole + "line " + std::to_string(_stopLine) + " holds \"" + _token + "\", which is not a number";
   if (_stop == Stop::Misaligned)
      return whole + record(_n + 1) + " does not end at a line end: its " + fields + " numbers stand " +
             misalignment() + ", and more numbers follow on line " + std::to_string(_stopLine) +
             " (every record of " + fields + " numbers ends its line: a short line or another column count would "
             "shift every later record)";
   if (_k > 0)
      return whole + "it ends inside " + record(_n + 1) + ", after " + std::to_string(_k) + " of its " + fields +
             " numbers";
   if (_nonFinite > 0) {
      std::string first;
      for (size_t i = 0; i < _firstNonFinite.size(); i++)
         first += (i ? ", record " : "record ") + std::to_string(_firstNonFinite[i].first) + " (line " +
                  std::to_string(_firstNonFinite[i].second) + ")";
      return whole + std::to_string(_nonFinite) + " of its " + std::to_string(_n) + " records hold" +
             (_nonFinite > 1 ? "" : "s") + " a number that is not finite (NaN or inf): " + first +
             (_nonFinite > _firstNonFinite.size() ? ", ..." : "");
   }
   if (_n == 0)
      return sample + " holds no event";
   return "";
}

std::string TextParser::notice() const
{
   if (_stop != Stop::Cap)
      return "";
   return "the sample \"" + _name + "\" holds more than " + std::to_string(_maxEvents) + " records; the first " +
          std::to_string(_maxEvents) + " were read and the rest is ignored";
}

LormEventSample TextParser::take()
{
   std::vector<double> p[4];
   for (int k = 0; k < 4; k++)
      p[k] = _cols[k].take();
   return LormEventSample(std::move(p[0]), std::move(p[1]), std::move(p[2]), std::move(p[3]));
}

LormSampleRead readText(const char *file, Int_t fields, size_t maxEvents)
{
   LormSampleRead r;
   r.source = file;
   const std::string name = file;
   struct Closer {
      void operator()(std::FILE *f) const { std::fclose(f); }
   };
   std::unique_ptr<std::FILE, Closer> fp(std::fopen(file, "r"));
   if (!fp) {
      r.openError = errno ? errno : ENOENT;
      r.refusal = ("the sample \"" + name + "\" cannot be opened (" + std::strerror(r.openError) + ")").c_str();
      return r;
   }
   TextParser parser(fp.get(), fields, maxEvents, name);
   parser.run();
   fp.reset();
   r.refusal = parser.refusal().c_str();
   r.notice = parser.notice().c_str();
   if (r.usable())
      r.events = parser.take();
   return r;
}

} // namespace

LormSampleRead LormEventSample::read(const char *source, ELayout layout, size_t maxEvents)
{
   // Every input format is chosen here, by the form of the source; so far every source is a
   // text file. A ROOT file ("file.root", "file.root:tree") gets a reader of its own beside
   // readText, returning the same LormSampleRead, so that its refusals read and print alike.
   LormSampleRead r = readText(source ? source : "", fields(layout), maxEvents);
   for (const TString *said : {&r.notice, r.openError ? nullptr : &r.refusal})
      if (said && !said->IsNull())
         std::cout << "LormEventSample: " << *said << std::endl;
   return r;
}

bool LormEventSample::parseNumber(const char *begin, const char *end, Double_t &value)
{
   const char *tokenEnd;
   return begin < end && !isBlank(*begin) && parseToken(begin, end, value, tokenEnd) && tokenEnd == end;
}

// ---------------------------------------------------------------------------------------
// The writer

LormSampleWriter::LormSampleWriter(const char *file, LormEventSample::ELayout layout)
   : _file(std::fopen(file, "w")), _layout(layout)
{
   if (!_file)
      _error = errno ? errno : EIO;
}

LormSampleWriter::~LormSampleWriter()
{
   close();
}

Bool_t LormSampleWriter::write(const Double_t *p1, const Double_t *p2, const Double_t *p3, Double_t weight)
{
   if (!_file || _error)
      return kFALSE;
   const int written =
      _layout == LormEventSample::kWeighted
         ? std::fprintf(_file, "%.12g %.12g %.12g %.12g\n%.12g %.12g %.12g %.12g\n%.12g %.12g %.12g %.12g %.12g\n",
                        p1[0], p1[1], p1[2], p1[3], p2[0], p2[1], p2[2], p2[3], p3[0], p3[1], p3[2], p3[3], weight)
         : std::fprintf(_file, "%.12g %.12g %.12g %.12g %.12g %.12g %.12g %.12g %.12g %.12g %.12g %.12g\n", p1[0],
                        p1[1], p1[2], p1[3], p2[0], p2[1], p2[2], p2[3], p3[0], p3[1], p3[2], p3[3]);
   if (written < 0)
      _error = errno ? errno : EIO;
   return written >= 0;
}

Bool_t LormSampleWriter::close()
{
   if (_file && std::fclose(std::exchange(_file, nullptr)) != 0 && !_error)
      _error = errno ? errno : EIO;
   return _error == 0;
}

TString LormSampleWriter::reason() const
{
   return _error ? std::strerror(_error) : "";
}
