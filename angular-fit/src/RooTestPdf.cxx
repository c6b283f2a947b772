#include "RooTestPdf.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "RooArgList.h"
#include "TBuffer.h"
#include "TError.h"
#include "TFile.h"
#include "TMD5.h"
#include "TRandom.h"
#include "TRandom3.h"
#include "TUUID.h"

ClassImp(RooTestPdf);

namespace {

// Accept-reject envelope over the maximum found by the search, and that search's size.
constexpr Double_t kEnvelope = 1.2;
constexpr Int_t kMaxSearchPoints = 10000;
constexpr Double_t kStartMax = 1e-10;
// Value returned in place of a negative density.
constexpr Double_t kNegativeFloor = 1e-10;

// Closes a C stream when the reader or writer leaves, on every path.
struct FileCloser {
   void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Line (from 1) of the first line of a text file whose first non-blank character is '#', or
// 0 if there is none. RooDataSet::read of ROOT 6.40 means to skip such comment lines but
// never consumes them, so it would never return from such a file.
int firstCommentLine(const TString &fname)
{
   FilePtr file(std::fopen(fname.Data(), "r"));
   if (!file)
      return 0; // RooDataSet::read reports the file itself
   int line = 1;
   bool atLineStart = true;
   for (int c; (c = std::fgetc(file.get())) != EOF;) {
      if (c == '\n') {
         ++line;
         atLineStart = true;
      } else if (atLineStart && c == '#') {
         return line;
      } else if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') {
         atLineStart = false;
      }
   }
   return 0;
}

// The generators toyMC has replaced as gRandom. None is destroyed (a caller may still hold
// one), but each stays reachable instead of being lost; the list itself is never freed.
std::vector<TRandom *> &replacedGenerators()
{
   static auto *replaced = new std::vector<TRandom *>;
   return *replaced;
}

} // namespace

// One integral table and its identity, a UUID made when the table is made: two tables
// with equal entries (two fresh all-zero tables, say) are still two tables.
struct RooTestPdf::SharedTable {
   IntegralTable entries{}; // value-initialised: all 0
   TString id = TUUID().AsString();
};

namespace {

// MD5 of the identity and the entries, the entries as their IEEE bit patterns in
// little-endian order, so the sum is the same on every platform.
TString tableChecksum(const TString &id, const std::vector<Double_t> &entries)
{
   TMD5 md5;
   md5.Update(reinterpret_cast<const UChar_t *>(id.Data()), id.Length());
   for (const Double_t e : entries) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &e, sizeof bits);
      UChar_t bytes[8];
      for (int b = 0; b < 8; ++b)
         bytes[b] = static_cast<UChar_t>(bits >> (8 * b));
      md5.Update(bytes, sizeof bytes);
   }
   md5.Final();
   return md5.AsString();
}

// The tables made from objects read back in this process, by the checksum they were
// stored under (which covers the identity of the table they were taken from). Objects that
// shared a table when written find the same live table here, as long as its entries have
// not changed since (readMC), and share it again.
template <class Table>
class ReadTables {
public:
   template <class Make>
   auto find(const TString &checksum, const std::vector<Double_t> &entries, Make make)
   {
      const std::lock_guard<std::mutex> lock(fMutex);
      auto &slot = fTables[checksum.Data()];
      auto table = slot.lock();
      if (!table || std::memcmp(table->entries.data(), entries.data(), sizeof(table->entries)) != 0) {
         table = make();
         slot = table;
      }
      return table;
   }

private:
   std::mutex fMutex;
   std::map<std::string, std::weak_ptr<Table>> fTables;
};

// The name of the file a buffer reads from, for messages.
TString sourceOf(const TBuffer &buffer)
{
   if (const auto *file = dynamic_cast<const TFile *>(buffer.GetParent()))
      return file->GetName();
   return "a buffer that is not a file";
}

} // namespace

RooTestPdf::RooTestPdf() : calMCIntegral(false), MCType(0), Nmc(2147483647)
{
   initialize();
}

RooTestPdf::RooTestPdf(const char *name, const char *title, RooAbsReal &_theta1, RooAbsReal &_theta2,
                       RooAbsReal &_a1, RooAbsReal &_a2, bool _calMCIntegral, int _MCType)
   : RooAbsPdf(name, title),
     theta1("theta1", "theta1", this, _theta1),
     theta2("theta2", "theta2", this, _theta2),
     a1("a1", "a1", this, _a1),
     a2("a2", "a2", this, _a2),
     calMCIntegral(_calMCIntegral),
     MCType(_MCType),
     Nmc(2147483647)
{
   initialize();
}

RooTestPdf::RooTestPdf(const RooTestPdf &other, const char *name)
   : RooAbsPdf(other, name),
     theta1("theta1", this, other.theta1),
     theta2("theta2", this, other.theta2),
     a1("a1", this, other.a1),
     a2("a2", this, other.a2),
     calMCIntegral(other.calMCIntegral),
     MCType(other.MCType),
     TTG_Itgr(other.TTG_Itgr),
     Nmc(other.Nmc),
     _itgrOwner(other._itgrOwner)
{
}

// The table is released with the last share of _itgrOwner, whichever object that is.
RooTestPdf::~RooTestPdf() = default;

void RooTestPdf::initialize()
{
   adopt(std::make_shared<SharedTable>());
}

void RooTestPdf::adopt(std::shared_ptr<SharedTable> table)
{
   _itgrOwner = std::move(table);
   TTG_Itgr = _itgrOwner->entries.data();
}

// Member-wise through the class buffer, as the generated streamer would; around it the
// shared table is copied into the streamed members before writing, and made (or found
// again) from them after reading.
void RooTestPdf::Streamer(TBuffer &buffer)
{
   if (buffer.IsReading()) {
      buffer.ReadClassBuffer(RooTestPdf::Class(), this);
      // RooFit puts the proxies read back into the proxy list only when it reads a
      // workspace, and then does so for every object read since, including objects
      // read alone and deleted in the meantime: an object read alone would lack its
      // proxy list, and a later workspace would touch freed memory. The proxies are
      // members, read by now, so the list is completed here (a workspace then finds
      // nothing left to do for this object).
      ioStreamerPass2();
      restoreTable(buffer);
   } else {
      storeTable();
      buffer.WriteClassBuffer(RooTestPdf::Class(), this);
      _itgrStored.clear();
   }
}

void RooTestPdf::storeTable()
{
   _itgrStored.assign(_itgrOwner->entries.begin(), _itgrOwner->entries.end());
   _itgrId = _itgrOwner->id;
   _itgrChecksum = tableChecksum(_itgrId, _itgrStored);
}

void RooTestPdf::restoreTable(const TBuffer &buffer)
{
   TString problem;
   if (_itgrStored.size() != static_cast<size_t>(kSlots))
      problem = _itgrStored.empty() ? TString("it holds no integral table")
                                    : TString::Format("its integral table has %zu entries instead of %d",
                                                      _itgrStored.size(), kSlots);
   else if (tableChecksum(_itgrId, _itgrStored) != _itgrChecksum)
      problem = "its integral table does not match its checksum (the file was altered or damaged)";

   if (problem.IsNull()) {
      static auto *readTables = new ReadTables<SharedTable>; // never freed: reading goes on until exit
      // A table of its own identity: the family read back is not the family written.
      adopt(readTables->find(_itgrChecksum, _itgrStored, [this] {
         auto table = std::make_shared<SharedTable>();
         std::copy(_itgrStored.begin(), _itgrStored.end(), table->entries.begin());
         return table;
      }));
   } else {
      std::cout << "RooTestPdf \"" << GetName() << "\" read from " << sourceOf(buffer) << ": " << problem
                << "; the table is left at 0 until readMC fills it" << std::endl;
      initialize();
      Nmc = 2147483647;
   }
   _itgrStored.clear();
   _itgrId.Clear();
   _itgrChecksum.Clear();
}

Double_t RooTestPdf::paraterm(Double_t a1, Double_t a2, Int_t i) const
{
   switch (i) {
   case 0: return a1;
   case 1: return a2;
   default: return 0;
   }
}

Double_t RooTestPdf::TTG(Double_t theta1, Double_t theta2, Int_t i) const
{
   switch (i) {
   case 0: return theta1 * theta1;
   case 1: return theta2;
   default: return 0;
   }
}

Double_t RooTestPdf::WTTG(Double_t theta1, Double_t theta2, Double_t a1, Double_t a2) const
{
   Double_t sum = 0;
   for (Int_t i = 0; i < kSlots; ++i)
      sum += TTG(theta1, theta2, i) * paraterm(a1, a2, i);
   return sum;
}

Double_t RooTestPdf::guarded(Double_t density) const
{
   if (density < 0) {
      std::cout << "negtive value: " << density << std::endl;
      return kNegativeFloor;
   }
   return density;
}

Double_t RooTestPdf::evaluate() const
{
   const Double_t va2 = a2;
   const Double_t va1 = a1;
   const Double_t vtheta2 = theta2;
   const Double_t vtheta1 = theta1;
   return guarded(WTTG(vtheta1, vtheta2, va1, va2));
}

Double_t RooTestPdf::evaluate(Double_t m_theta1, Double_t m_theta2) const
{
   const Double_t va2 = a2;
   const Double_t va1 = a1;
   return guarded(WTTG(m_theta1, m_theta2, va1, va2));
}

Int_t RooTestPdf::getAnalyticalIntegral(RooArgSet &allVars, RooArgSet &analVars, const char * /*rangeName*/) const
{
   // Only the full two-angle integral is known analytically (as the MC average); any
   // named range gets the same full-sample value.
   return matchArgs(allVars, analVars, RooArgSet(theta1.arg(), theta2.arg())) ? 1 : 0;
}

Double_t RooTestPdf::analyticalIntegral(Int_t code, const char * /*rangeName*/) const
{
   R__ASSERT(code == 1);
   const Double_t va2 = a2;
   const Double_t va1 = a1;
   return MCIntegral(TTG_Itgr, va1, va2);
}

Double_t RooTestPdf::MCIntegral(const Double_t *_TTG_Itgr, Double_t a1, Double_t a2) const
{
   Double_t sum = 0;
   for (Int_t i = 0; i < kSlots; ++i)
      sum += paraterm(a1, a2, i) * _TTG_Itgr[i];
   return sum;
}

void RooTestPdf::readMC(TString MCFile, TString /*MCTree*/, TString /*Cut*/, TString /*Ttheta1*/,
                        TString /*Ttheta2*/, TString /*TWeight*/)
{
   if (!calMCIntegral)
      return;
   if (!MCFile.Contains(".dat")) {
      std::printf("wrong input file type!");
      return;
   }
   FilePtr file(std::fopen(MCFile.Data(), "r"));
   if (!file) {
      std::printf("can't open input file");
      return;
   }
   std::cout << "read MC file from:  " << MCFile << std::endl;

   // Sums go into a working copy of the table, which replaces the shared one only when
   // the whole file has been read: bad input leaves the table and Nmc as they were.
   IntegralTable sums;
   std::copy(TTG_Itgr, TTG_Itgr + kSlots, sums.begin());
   Int_t count = 0;
   for (;;) {
      Double_t t1 = 0, t2 = 0, w = 0;
      const int got = std::fscanf(file.get(), "%lf%lf%lf\n", &t1, &t2, &w);
      if (got == 3) {
         for (Int_t i = 0; i < kSlots; ++i)
            sums[i] += TTG(t1, t2, i) * w;
         ++count;
         continue;
      }
      const Int_t event = count + 1;
      if (got == EOF && !std::ferror(file.get()))
         break;
      if (got == EOF)
         std::cout << "readMC: read error at event " << event << " of " << MCFile;
      else if (std::feof(file.get()))
         std::cout << "readMC: event " << event << " of " << MCFile << " is incomplete (" << got
                   << " of 3 numbers)";
      else
         std::cout << "readMC: event " << event << " of " << MCFile << " holds a token that is not a number";
      std::cout << "; MC integrals left unchanged" << std::endl;
      return;
   }
   file.reset();
   if (count == 0) {
      std::cout << "readMC: no events in " << MCFile << "; MC integrals left unchanged" << std::endl;
      return;
   }

   std::copy(sums.begin(), sums.end(), TTG_Itgr);
   Nmc = count;
   std::cout << "total events of MC is:  " << Nmc << std::endl;
   for (Int_t i = 0; i < kSlots; ++i)
      std::cout << "Before divide Nmc: TTG Itgr[" << i << "]:\t" << TTG_Itgr[i] << std::endl;
   for (Int_t i = 0; i < kSlots; ++i) {
      TTG_Itgr[i] /= static_cast<Double_t>(Nmc);
      std::cout << "After divide Nmc: TTG Itgr[" << i << "]:\t" << TTG_Itgr[i] << std::endl;
   }
}

RooDataSet *RooTestPdf::readData(TString DataFile, TString /*DataTree*/, TString /*Cut*/, RooArgSet ArgSet)
{
   if (!DataFile.Contains(".dat")) {
      std::printf("wrong input file type!");
      return nullptr;
   }
   std::cout << "read data file from:  " << DataFile << std::endl;
   if (const int line = firstCommentLine(DataFile)) {
      std::cout << "readData: line " << line << " of " << DataFile
                << " is a comment line ('#'), which RooDataSet::read cannot get past; no dataset read" << std::endl;
      return nullptr;
   }
   const RooArgList variables(ArgSet);
   // RooDataSet::read takes a list of names split at blanks and commas, but prepends its
   // common path unsplit: the folder goes there, so a folder with a blank in it is fine.
   const Ssiz_t slash = DataFile.Last('/');
   const TString folder = slash < 0 ? TString() : TString(DataFile(0, slash + 1));
   const TString base = slash < 0 ? DataFile : TString(DataFile(slash + 1, DataFile.Length()));
   if (base.First(" ,\t") != kNPOS) {
      std::cout << "readData: the file name " << base << " holds a blank or a comma, which RooDataSet::read "
                << "splits; no dataset read" << std::endl;
      return nullptr;
   }
   try {
      return RooDataSet::read(base.Data(), variables, "", folder.Data(), nullptr);
   } catch (const std::exception &e) {
      // RooDataSet::read throws on a token that is not a number.
      std::cout << "readData: " << DataFile << " could not be read (" << e.what() << "); no dataset read"
                << std::endl;
      return nullptr;
   }
}

void RooTestPdf::toyMC(Int_t events, TString fout, Int_t sed, Int_t type)
{
   const bool phsp = (type == 0);
   std::cout << "begin generating toy MC..." << std::endl;
   std::cout << "total " << events << " events, " << (phsp ? "type: toy PHSP" : "type: toy data") << std::endl;
   if (!phsp) {
      std::cout << "Initial Parameters:" << std::endl;
      std::cout << "a1:\t" << static_cast<Double_t>(a1) << std::endl;
      std::cout << "a2:\t" << static_cast<Double_t>(a2) << std::endl;
   }

   TRandom3 rnd;
   rnd.SetSeed(sed);

   FilePtr out(std::fopen(fout.Data(), "w"));
   if (!out) {
      std::cout << "toyMC: can't open output file " << fout << std::endl;
      return;
   }

   // Replaces the global generator as the toy job always has; the previous generator is
   // not ours to delete, so it stays alive, kept reachable in replacedGenerators().
   replacedGenerators().push_back(gRandom);
   gRandom = new TRandom3(0);

   Double_t max = kStartMax;
   bool positiveSeen = false;
   for (Int_t ii = 0; ii < kMaxSearchPoints; ++ii) {
      const Double_t t1 = rnd.Uniform(0, 1);
      const Double_t t2 = rnd.Uniform(0, 1);
      const Double_t v = evaluate(t1, t2);
      positiveSeen = positiveSeen || v > 0;
      if (v > max) {
         std::cout << ii << "'s events  " << "max: " << v << std::endl;
         max = v;
      }
   }
   if (!phsp && !positiveSeen) {
      // No trial could ever be accepted: stop here instead of drawing for ever.
      std::cout << "toyMC: the density is not positive anywhere in the maximum search; no toy data written"
                << std::endl;
      return;
   }

   const Double_t envelope = kEnvelope * max;
   Int_t aboveEnvelope = 0;
   bool written = true; // every point reached the file (a full disk fails the writes)
   for (Int_t n = 0; n < events && written;) {
      const Double_t t1 = rnd.Uniform(0, 1);
      const Double_t t2 = rnd.Uniform(0, 1);
      const Double_t v = evaluate(t1, t2);
      if (!phsp) {
         if (rnd.Uniform(0, envelope) > v)
            continue;
         if (v > envelope)
            ++aboveEnvelope;
      }
      written = std::fprintf(out.get(), "%.8f %.8f %.8f\n", t1, t2, 1.0) > 0;
      ++n;
   }
   written = (std::fclose(out.release()) == 0) && written;
   if (!written) {
      std::cout << "toyMC: writing " << fout << " failed (" << std::strerror(errno)
                << "); the toy sample there is incomplete" << std::endl;
      return;
   }
   std::cout << "finalizing generate toy MC..." << std::endl;
   if (aboveEnvelope > 0)
      std::cout << "toyMC: " << aboveEnvelope << " accepted points had a density above the envelope 1.2 x max = "
                << envelope << "; the sample does not follow the density there" << std::endl;
}
