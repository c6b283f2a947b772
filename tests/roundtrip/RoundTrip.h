// Objects written to a ROOT file in one process and read in a fresh one, through root.exe
// (roundtrip.C) or PyROOT (roundtrip.py). A case builds named objects; the writer stores
// each under its name, measures them (the case's probe) and saves the figures beside the
// file; the reader measures what it reads back with the same probe and compares. Adding a
// model is one file cases/<name>.C that calls addCase, and one line in CMakeLists.txt.
#ifndef ROUND_TRIP_H
#define ROUND_TRIP_H

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TFile.h"
#include "TKey.h"
#include "TObject.h"
#include "TString.h"

namespace RoundTrip {

// What a probe measured: a label and a number (compared to 1e-15 relative) or a text
// (compared exactly).
struct Probe {
   std::string label;
   bool isNumber;
   double number;
   std::string text;
};

class Probes {
public:
   void number(const std::string &label, double value) { fAll.push_back({label, true, value, ""}); }
   void text(const std::string &label, const std::string &value) { fAll.push_back({label, false, 0, value}); }
   // A property that must hold on either side, whatever the other side measured.
   void check(bool ok, const std::string &what)
   {
      if (!ok) {
         fFailures.push_back(what);
         std::cout << "roundtrip: check failed: " << what << std::endl;
      }
   }
   const std::vector<Probe> &all() const { return fAll; }
   const std::vector<std::string> &failures() const { return fFailures; }

private:
   std::vector<Probe> fAll;
   std::vector<std::string> fFailures;
};

// The objects of a case by the name they are stored under.
using Objects = std::map<std::string, TObject *>;

// The writer's objects: the named ones in the file, and everything they need to outlive
// them (variables, data), destroyed in the reverse order of their making.
class Store {
public:
   Store() = default;
   Store(const Store &) = delete;
   Store &operator=(const Store &) = delete;
   ~Store()
   {
      while (!fOwned.empty())
         fOwned.pop_back();
   }

   template <class T>
   T &keep(T *object)
   {
      fOwned.emplace_back(object);
      return *object;
   }
   template <class T>
   T &put(const char *key, T *object)
   {
      fNamed[key] = object;
      return keep(object);
   }
   const Objects &named() const { return fNamed; }

private:
   std::vector<std::unique_ptr<TObject>> fOwned;
   Objects fNamed;
};

struct Case {
   std::function<void(Store &)> build;
   std::function<void(const Objects &, Probes &)> probe;
};

inline std::map<std::string, Case> &cases()
{
   static std::map<std::string, Case> all;
   return all;
}

inline bool addCase(const std::string &name, Case c)
{
   cases()[name] = std::move(c);
   return true;
}

inline const Case *findCase(const std::string &name)
{
   const auto it = cases().find(name);
   if (it == cases().end())
      std::cout << "roundtrip: no case \"" << name << "\"" << std::endl;
   return it == cases().end() ? nullptr : &it->second;
}

// The case's two steps by its name (for PyROOT, which calls these rather than the
// std::function members); false when there is no such case.
inline bool build(const std::string &name, Store &store)
{
   const Case *c = findCase(name);
   if (c)
      c->build(store);
   return c;
}

inline bool probe(const std::string &name, const Objects &objects, Probes &probes)
{
   const Case *c = findCase(name);
   if (c)
      c->probe(objects, probes);
   return c;
}

// The object stored under key, of type T, or null with a message.
template <class T>
T *get(const Objects &objects, const std::string &key)
{
   const auto it = objects.find(key);
   T *object = it == objects.end() ? nullptr : dynamic_cast<T *>(it->second);
   if (!object)
      std::cout << "roundtrip: no object of the expected type under \"" << key << "\"" << std::endl;
   return object;
}

// The figures file: one probe a line, label TAB kind TAB value; line ends and tabs in
// texts escaped.
inline std::string escape(const std::string &s)
{
   std::string out;
   for (const char c : s)
      out += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : c == '\\' ? std::string("\\\\") : std::string(1, c);
   return out;
}

inline std::string unescape(const std::string &s)
{
   std::string out;
   for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size()) {
         const char c = s[++i];
         out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
         out += s[i];
      }
   }
   return out;
}

inline std::string figuresFile(const std::string &file)
{
   return file + ".expected";
}

inline void saveFigures(const Probes &probes, const std::string &file)
{
   std::ofstream out(figuresFile(file));
   for (const Probe &p : probes.all())
      out << p.label << '\t' << (p.isNumber ? "N" : "T") << '\t'
          << (p.isNumber ? std::string(TString::Format("%.17g", p.number).Data()) : escape(p.text)) << '\n';
}

inline std::vector<Probe> loadFigures(const std::string &file)
{
   std::vector<Probe> out;
   std::ifstream in(figuresFile(file));
   for (std::string line; std::getline(in, line);) {
      const size_t a = line.find('\t'), b = line.find('\t', a + 1);
      const std::string value = line.substr(b + 1);
      const bool isNumber = line.compare(a + 1, b - a - 1, "N") == 0;
      out.push_back({line.substr(0, a), isNumber, isNumber ? std::stod(value) : 0, isNumber ? "" : unescape(value)});
   }
   return out;
}

// Compares what the reader measured with the writer's figures; returns the number of
// differences, each printed.
inline int compare(const Probes &got, const std::string &file)
{
   const std::vector<Probe> expected = loadFigures(file);
   int failed = 0;
   auto fail = [&failed](const std::string &what) {
      ++failed;
      std::cout << "roundtrip: " << what << std::endl;
   };
   if (expected.empty())
      fail("no figures in " + figuresFile(file));
   if (got.all().size() != expected.size())
      fail(TString::Format("%zu figures read back, %zu written", got.all().size(), expected.size()).Data());
   for (size_t k = 0; k < std::min(expected.size(), got.all().size()); ++k) {
      const Probe &e = expected[k], &g = got.all()[k];
      if (e.label != g.label || e.isNumber != g.isNumber) {
         fail("figure " + std::to_string(k) + " is \"" + g.label + "\", written as \"" + e.label + "\"");
      } else if (e.isNumber) {
         const double scale = std::max(std::abs(e.number), std::abs(g.number));
         const bool same = e.number == g.number || std::abs(e.number - g.number) <= 1e-15 * scale ||
                           (std::isnan(e.number) && std::isnan(g.number));
         if (!same)
            fail(TString::Format("%s: %.17g read back, %.17g written", e.label.c_str(), g.number, e.number).Data());
      } else if (e.text != g.text) {
         fail(e.label + ": read back\n" + g.text + "\nwritten\n" + e.text);
      }
   }
   std::cout << "roundtrip: " << expected.size() << " figures compared, " << failed << " differ" << std::endl;
   return failed;
}

// Every object of a file by its key. They are never deleted: they live until the process
// ends, as a reader's would.
inline Objects readAll(TFile &file)
{
   Objects objects;
   for (TObject *k : *file.GetListOfKeys())
      objects[k->GetName()] = file.Get(k->GetName());
   return objects;
}

inline int write(const std::string &name, const std::string &file)
{
   Store store;
   if (!build(name, store))
      return 1;
   {
      TFile out(file.c_str(), "RECREATE");
      for (const auto &[key, object] : store.named())
         out.WriteTObject(object, key.c_str());
   }
   Probes probes;
   probe(name, store.named(), probes);
   saveFigures(probes, file);
   std::cout << "roundtrip: " << name << ": " << probes.all().size() << " figures of " << store.named().size()
             << " objects written to " << file << std::endl;
   return probes.all().empty() || !probes.failures().empty();
}

inline int read(const std::string &name, const std::string &file)
{
   std::unique_ptr<TFile> in(TFile::Open(file.c_str()));
   Probes probes;
   if (!in || in->IsZombie() || !probe(name, readAll(*in), probes))
      return 1;
   return compare(probes, file) + static_cast<int>(probes.failures().size());
}

} // namespace RoundTrip

#endif
