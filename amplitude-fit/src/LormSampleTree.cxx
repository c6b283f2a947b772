#include "LormSampleTree.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <memory>
#include <utility>
#include <vector>

#include "TBranch.h"
#include "TBufferFile.h"
#include "TClass.h"
#include "TError.h"
#include "TFile.h"
#include "TKey.h"
#include "TLeaf.h"
#include "TTree.h"

namespace LormSampleTree {
namespace {

// The branches of a sample in record order: the three four-momenta, energy first, then the
// weight.
const char *const kBranch[LormEventSample::kWeightedFields] = {"p11", "p12", "p13", "p14", "p21", "p22", "p23",
                                                               "p24", "p31", "p32", "p33", "p34", "weight"};
constexpr const char *kDefaultTree = "events";

// ROOT's own error lines silenced while a file is opened: the reader and the writer say in
// one message of their own what went wrong.
class QuietRoot {
public:
   QuietRoot() : _saved(gErrorIgnoreLevel) { gErrorIgnoreLevel = kFatal; }
   ~QuietRoot() { gErrorIgnoreLevel = _saved; }
   QuietRoot(const QuietRoot &) = delete;
   QuietRoot &operator=(const QuietRoot &) = delete;

private:
   Int_t _saved;
};

std::string quoted(const std::string &s)
{
   return "\"" + s + "\"";
}

// "?p11=E_K,weight=w": the names given to branches; the problem with them, empty if none.
// Every number of a record has a branch of its own.
std::string parseBranchNames(const std::string &options, Source &s)
{
   for (size_t begin = 0; begin <= options.size();) {
      const size_t end = std::min(options.find(',', begin), options.size());
      const std::string item = options.substr(begin, end - begin);
      const size_t eq = item.find('=');
      const std::string key = item.substr(0, eq);
      const auto *known = std::find(std::begin(kBranch), std::end(kBranch), key);
      if (eq == std::string::npos || known == std::end(kBranch))
         return quoted(item) + " does not give a branch a name (as in \"p11=E_K\": p11 ... p34 or weight, "
                               "then the name of its branch)";
      const std::string name = item.substr(eq + 1);
      if (name.empty())
         return quoted(item) + " gives no branch name";
      s.branch[known - std::begin(kBranch)] = name;
      begin = end + 1;
   }
   for (int i = 0; i < LormEventSample::kWeightedFields; ++i)
      for (int j = i + 1; j < LormEventSample::kWeightedFields; ++j)
         if (s.branch[i] == s.branch[j])
            return std::string(kBranch[i]) + " and " + kBranch[j] + " both name the branch " + quoted(s.branch[i]);
   return "";
}

// ---------------------------------------------------------------------------------------
// Reading

// The trees among the keys of a file, each name once (a key per cycle).
std::vector<std::string> treesOf(TFile &file)
{
   std::vector<std::string> names;
   for (TObject *o : *file.GetListOfKeys()) {
      const auto *key = static_cast<TKey *>(o);
      const TClass *cl = TClass::GetClass(key->GetClassName());
      if (cl && cl->InheritsFrom(TTree::Class()) &&
          std::find(names.begin(), names.end(), key->GetName()) == names.end())
         names.emplace_back(key->GetName());
   }
   return names;
}

// The tree a source names, or the file's one tree; else null with the reason.
TTree *findTree(TFile &file, const Source &s, std::string &name, std::string &why)
{
   const std::string sample = "the sample " + quoted(s.file);
   if (s.tree.empty()) {
      const std::vector<std::string> trees = treesOf(file);
      if (trees.empty()) {
         why = sample + " holds no TTree (an RNTuple is not read as a sample)";
         return nullptr;
      }
      if (trees.size() > 1) {
         std::string list;
         for (const std::string &t : trees)
            list += (list.empty() ? "" : ", ") + t;
         why = sample + " holds " + std::to_string(trees.size()) + " trees (" + list + "): name one, as in " +
               quoted(s.file + ":" + trees[0]);
         return nullptr;
      }
      name = trees[0];
   } else {
      name = s.tree;
   }
   // The class is taken from the key, so that an object that is not a TObject (an RNTuple,
   // a std::vector) is named as what it is.
   const size_t slash = name.rfind('/');
   TDirectory *folder = slash == std::string::npos ? &file : file.GetDirectory(name.substr(0, slash).c_str());
   const TKey *key = folder ? folder->GetKey(name.substr(slash + 1).c_str()) : nullptr;
   const TClass *cl = key ? TClass::GetClass(key->GetClassName()) : nullptr;
   if (!key) {
      why = sample + " holds no tree " + quoted(name);
      return nullptr;
   }
   if (!cl || !cl->InheritsFrom(TTree::Class())) {
      why = sample + " holds " + quoted(name) + " as a " + key->GetClassName() + ", not a TTree";
      return nullptr;
   }
   auto *tree = folder->Get<TTree>(name.substr(slash + 1).c_str());
   if (!tree)
      why = sample + " holds a tree " + quoted(name) + " that cannot be read";
   return tree;
}

// What a branch holds per entry, in ROOT's words ("Double_t", "Int_t[3]", "vector<double>").
std::string typeOf(TBranch &b)
{
   if (b.IsA() != TBranch::Class() || b.GetListOfLeaves()->GetEntries() != 1)
      return b.GetClassName()[0] ? b.GetClassName() : "several leaves";
   const auto *leaf = static_cast<TLeaf *>(b.GetListOfLeaves()->At(0));
   std::string type = leaf->GetTypeName();
   if (leaf->GetLeafCount())
      type += std::string("[") + leaf->GetLeafCount()->GetName() + "]";
   else if (leaf->GetLenStatic() != 1)
      type += "[" + std::to_string(leaf->GetLenStatic()) + "]";
   return type;
}

// A branch of the sample and how its numbers are stored.
struct Column {
   TBranch *branch = nullptr;
   bool isFloat = false;
};

// A column read a basket at a time (the bulk interface hands over a whole basket,
// decompressed and in this machine's byte order), copied out a block of entries at a time.
class ColumnCursor {
public:
   explicit ColumnCursor(const Column &c) : _column(c), _buffer(std::make_unique<TBufferFile>(TBuffer::kWrite, 1 << 16))
   {
   }
   // Copies entries [e0, e1) to out[stride * (e - e0)], the blocks asked for in order.
   // Returns e1, or the first entry that cannot be read; clears finite when a number read is
   // not finite.
   Long64_t copy(Long64_t e0, Long64_t e1, Double_t *out, size_t stride, bool &finite)
   {
      constexpr std::uint64_t kExponent = 0x7ff0000000000000ull; // all ones: inf or NaN
      std::uint64_t notFinite = 0;
      for (Long64_t e = e0; e < e1;) {
         if (e >= _end) { // the next basket starts at e
            const Int_t got = _column.branch->GetBulkRead().GetBulkEntries(e, *_buffer);
            if (got <= 0)
               return e;
            _first = e;
            _end = e + got;
         }
         const Long64_t until = std::min(e1, _end);
         const char *data = _buffer->GetCurrent();
         for (Long64_t j = e; j < until; ++j) {
            Double_t x;
            if (_column.isFloat) {
               Float_t f;
               std::memcpy(&f, data + sizeof f * (j - _first), sizeof f);
               x = f;
            } else {
               std::memcpy(&x, data + sizeof x * (j - _first), sizeof x);
            }
            out[stride * (j - e0)] = x;
            std::uint64_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            notFinite |= (~bits & kExponent) == 0;
         }
         e = until;
      }
      finite = finite && !notFinite;
      return e1;
   }

private:
   Column _column;
   std::unique_ptr<TBufferFile> _buffer;
   Long64_t _first = 0, _end = 0; // the entries of the basket in the buffer
};

// The columns of a layout, or why the tree does not give them.
bool findColumns(TTree &tree, const Source &s, int fields, Column *columns, std::string &why)
{
   for (int i = 0; i < fields; ++i) {
      const std::string &name = s.branch[i];
      const std::string role = name == kBranch[i] ? "" : std::string(" (for ") + kBranch[i] + ")";
      TBranch *b = tree.GetBranch(name.c_str());
      if (!b) {
         why = "it has no branch " + quoted(name) + role;
         return false;
      }
      const std::string type = typeOf(*b);
      if (type != "Double_t" && type != "Float_t") {
         why = "branch " + quoted(name) + role + " holds " + type +
               "; a branch of a sample holds one Double_t or Float_t per entry";
         return false;
      }
      columns[i] = {b, type == "Float_t"};
   }
   return true;
}

// The events of a tree, in the store of LormEventSample, after the checks of the text reader.
void readEvents(TTree &tree, const Source &s, const std::string &sample, int fields, size_t maxEvents,
                LormSampleRead &r)
{
   const std::string whole = sample + " is refused whole: ";
   Column columns[LormEventSample::kWeightedFields];
   std::string why;
   if (!findColumns(tree, s, fields, columns, why)) {
      r.refusal = (whole + why).c_str();
      return;
   }
   const Long64_t entries = tree.GetEntries();
   if (entries <= 0) {
      r.refusal = (sample + " holds no event").c_str();
      return;
   }
   const Long64_t n = std::min<Long64_t>(entries, static_cast<Long64_t>(std::min<size_t>(maxEvents, kMaxLong64)));
   if (n == 0) {
      r.refusal = (sample + " holds no event").c_str();
      return;
   }
   if (n < entries)
      r.notice = (sample + " holds more than " + std::to_string(n) + " entries; the first " + std::to_string(n) +
                  " were read and the rest is ignored")
                    .c_str();
   std::vector<Double_t> p[3], w(n, 1.0);
   for (auto &v : p)
      v.resize(4 * n);
   // Block by block, every column copied into the block before the next: the block of the
   // event store stays in the cache while its four components of each particle are filled.
   constexpr Long64_t kBlock = 4096;
   std::vector<ColumnCursor> cursors(columns, columns + fields);
   const QuietRoot quiet; // a basket that cannot be read is said below, once
   bool allFinite = true;
   for (Long64_t e0 = 0; e0 < n; e0 += kBlock) {
      const Long64_t e1 = std::min(n, e0 + kBlock);
      for (int i = 0; i < fields; ++i) {
         const Long64_t stop = i < 12 ? cursors[i].copy(e0, e1, p[i / 4].data() + 4 * e0 + i % 4, 4, allFinite)
                                      : cursors[i].copy(e0, e1, w.data() + e0, 1, allFinite);
         if (stop < e1) {
            r.refusal = (whole + "entry " + std::to_string(stop) + " of branch " + quoted(s.branch[i]) +
                         " cannot be read")
                           .c_str();
            return;
         }
      }
   }
   // Every number finite, as in a text sample; the first few entries that are not, named.
   Long64_t bad = 0;
   std::string first;
   for (Long64_t e = 0; e < n && !allFinite; ++e) {
      int i = 0;
      while (i < fields && std::isfinite(i < 12 ? p[i / 4][4 * e + i % 4] : w[e]))
         ++i;
      if (i == fields)
         continue;
      if (bad++ < 5)
         first += (first.empty() ? "entry " : ", entry ") + std::to_string(e) + " (" + s.branch[i] + ")";
   }
   if (bad > 0) {
      r.refusal = (whole + std::to_string(bad) + " of its " + std::to_string(n) + " entries hold" +
                   (bad > 1 ? "" : "s") + " a number that is not finite (NaN or inf): " + first +
                   (bad > 5 ? ", ..." : ""))
                     .c_str();
      return;
   }
   r.events = LormEventSample(std::move(p[0]), std::move(p[1]), std::move(p[2]), std::move(w));
}

bool isLocal(const std::string &file)
{
   return file.find("://") == std::string::npos;
}

} // namespace

bool parse(const char *text, Source &s)
{
   const std::string t = text ? text : "";
   // The last ".root" that ends the text or is followed by the tree or the branch names.
   size_t at = std::string::npos;
   for (size_t pos = t.rfind(".root"); pos != std::string::npos && at == std::string::npos;
        pos = pos ? t.rfind(".root", pos - 1) : std::string::npos) {
      const size_t after = pos + 5;
      if (after == t.size() || t[after] == ':' || t[after] == '?')
         at = after;
   }
   if (at == std::string::npos)
      return false;
   s = Source();
   std::copy(std::begin(kBranch), std::end(kBranch), std::begin(s.branch));
   s.file = t.substr(0, at);
   const size_t q = t.find('?', at);
   if (at < t.size() && t[at] == ':')
      s.tree = t.substr(at + 1, q == std::string::npos ? std::string::npos : q - at - 1);
   if (q != std::string::npos)
      s.problem = parseBranchNames(t.substr(q + 1), s);
   return true;
}

LormSampleRead read(const Source &s, LormEventSample::ELayout layout, size_t maxEvents)
{
   LormSampleRead r;
   const std::string sample = "the sample " + quoted(s.file);
   if (!s.problem.empty()) {
      r.refusal = (sample + ": " + s.problem).c_str();
      return r;
   }
   struct stat st;
   if (isLocal(s.file) && stat(s.file.c_str(), &st) != 0) {
      r.openError = errno ? errno : ENOENT;
      r.refusal = (sample + " cannot be opened (" + std::strerror(r.openError) + ")").c_str();
      return r;
   }
   std::unique_ptr<TFile> file;
   {
      const QuietRoot quiet;
      const TDirectory::TContext keep; // opening makes the file the current directory
      file.reset(TFile::Open(s.file.c_str(), "READ"));
   }
   if (!file || file->IsZombie()) {
      r.refusal = (sample + " cannot be read as a ROOT file").c_str();
      return r;
   }
   std::string treeName, why;
   TTree *tree = findTree(*file, s, treeName, why);
   if (!tree) {
      r.refusal = why.c_str();
      return r;
   }
   readEvents(*tree, s, "the sample " + quoted(s.file + ":" + treeName), LormEventSample::fields(layout), maxEvents,
              r);
   return r;
}

// ---------------------------------------------------------------------------------------
// Writing

Writer::Writer(const Source &s, LormEventSample::ELayout layout)
{
   if (!s.problem.empty()) {
      _reason = s.problem;
      return;
   }
   {
      const QuietRoot quiet;
      // Opening makes the file the current directory; the caller's stays current, or a
      // context kept while closing the file would go back to the file deleted with it and
      // leave no current directory (where a canvas saved as .root then silently writes nothing).
      const TDirectory::TContext keep;
      errno = 0;
      // Not compressed: full-precision momenta shrink by a tenth at most, and read about twice
      // as fast without.
      _file.reset(TFile::Open(s.file.c_str(), "RECREATE", "", 0));
   }
   if (!_file || _file->IsZombie()) {
      _reason = errno ? std::strerror(errno) : "ROOT cannot create it";
      _file.reset();
      return;
   }
   _opened = true;
   const bool weighted = layout == LormEventSample::kWeighted;
   const TDirectory::TContext here(_file.get());
   _tree = new TTree(s.tree.empty() ? kDefaultTree : s.tree.c_str(),
                     weighted ? "K-short, pion and eta four-momenta (E, px, py, pz) and the phase-space weight"
                              : "K-short, pion and eta four-momenta (E, px, py, pz)");
   for (int i = 0; i < LormEventSample::fields(layout); ++i)
      _tree->Branch(s.branch[i].c_str(), &_values[i], (s.branch[i] + "/D").c_str());
}

Writer::~Writer()
{
   close();
}

bool Writer::write(const Double_t *p1, const Double_t *p2, const Double_t *p3, Double_t weight)
{
   if (!_tree || !_reason.empty())
      return false;
   std::copy(p1, p1 + 4, _values);
   std::copy(p2, p2 + 4, _values + 4);
   std::copy(p3, p3 + 4, _values + 8);
   _values[12] = weight;
   errno = 0;
   if (_tree->Fill() < 0 || _file->TestBit(TFile::kWriteError))
      noteFailure("ROOT could not write the tree");
   return _reason.empty();
}

// ROOT reports a failed system call by a flag, and errno still holds its reason: the
// system's words when there are some, else what failed. The first failure is the one named.
void Writer::noteFailure(const char *what)
{
   if (_reason.empty())
      _reason = errno ? std::strerror(errno) : what;
}

bool Writer::close()
{
   if (!_file)
      return _opened && _reason.empty();
   const TDirectory::TContext here(_file.get());
   errno = 0;
   if (_tree->Write() <= 0 || _file->TestBit(TFile::kWriteError))
      noteFailure("ROOT could not write the tree");
   errno = 0;
   _file->Close();
   if (_file->TestBit(TFile::kWriteError))
      noteFailure("ROOT could not close the file");
   _file.reset();
   _tree = nullptr;
   return _reason.empty();
}

} // namespace LormSampleTree
