// Test helpers for the amplitude PDF: phase-space samples of D+ -> K0S pi+ eta made
// with TGenPhaseSpace, written in the two text layouts the library reads, plus a set
// of twelve observables and scratch directories.
#ifndef FERLAN_SAMPLES_H
#define FERLAN_SAMPLES_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RooArgSet.h"
#include "RooRealVar.h"
#include "TGenPhaseSpace.h"
#include "TLorentzVector.h"
#include "TRandom3.h"

namespace ferlan_test {

constexpr double kMassD = 1.86966;
constexpr double kMassKs = 0.497611;
constexpr double kMassPi = 0.13957;
constexpr double kMassEta = 0.547862;

// One event: K-short, pion, eta four-momenta (energy first) and a weight.
struct Event {
   double p[3][4];
   double w;
};

// Phase-space events of D+ at rest; weights are TGenPhaseSpace's (or 1 with unit=true).
inline std::vector<Event> generatePhaseSpace(int n, unsigned seed, bool unitWeights = false)
{
   TRandom3 rng(seed);
   TRandom *saved = gRandom;
   gRandom = &rng; // TGenPhaseSpace draws from gRandom
   TLorentzVector parent(0, 0, 0, kMassD);
   double masses[3] = {kMassKs, kMassPi, kMassEta};
   TGenPhaseSpace gen;
   gen.SetDecay(parent, 3, masses);
   std::vector<Event> events(n);
   for (auto &e : events) {
      e.w = unitWeights ? 1.0 : gen.Generate();
      if (unitWeights)
         gen.Generate();
      for (int k = 0; k < 3; k++) {
         const TLorentzVector *d = gen.GetDecay(k);
         e.p[k][0] = d->E();
         e.p[k][1] = d->Px();
         e.p[k][2] = d->Py();
         e.p[k][3] = d->Pz();
      }
   }
   gRandom = saved;
   return events;
}

enum class Layout { ThreeLines, OneLine };

// The 13-number phase-space file: 4/4/5 numbers per line, or 13 on one line.
inline void writePhaseSpaceFile(const std::string &path, const std::vector<Event> &events,
                                Layout layout = Layout::ThreeLines)
{
   FILE *fp = std::fopen(path.c_str(), "w");
   ASSERT_NE(fp, nullptr) << path;
   const char *brk = layout == Layout::ThreeLines ? "\n" : " ";
   for (const auto &e : events) {
      for (int k = 0; k < 3; k++) {
         for (int c = 0; c < 4; c++)
            std::fprintf(fp, "%.17g ", e.p[k][c]);
         if (k < 2)
            std::fputs(brk, fp);
      }
      std::fprintf(fp, "%.17g\n", e.w);
   }
   std::fclose(fp);
}

// The 12-number fit-fraction file (no weight), optionally without a final line end.
inline void writeFitFractionFile(const std::string &path, const std::vector<Event> &events, bool finalNewline = true)
{
   FILE *fp = std::fopen(path.c_str(), "w");
   ASSERT_NE(fp, nullptr) << path;
   for (std::size_t i = 0; i < events.size(); i++) {
      for (int k = 0; k < 3; k++)
         for (int c = 0; c < 4; c++)
            std::fprintf(fp, "%.17g%s", events[i].p[k][c], (k == 2 && c == 3) ? "" : " ");
      if (finalNewline || i + 1 < events.size())
         std::fputs("\n", fp);
   }
   std::fclose(fp);
}

inline void writeText(const std::string &path, const std::string &text)
{
   FILE *fp = std::fopen(path.c_str(), "w");
   ASSERT_NE(fp, nullptr) << path;
   std::fputs(text.c_str(), fp);
   std::fclose(fp);
}

// A fresh scratch directory per call.
inline std::string makeTempDir()
{
   std::string tmpl = ::testing::TempDir() + "ferlan_pdf_XXXXXX";
   std::vector<char> buf(tmpl.begin(), tmpl.end());
   buf.push_back('\0');
   const char *dir = mkdtemp(buf.data());
   EXPECT_NE(dir, nullptr);
   return dir ? std::string(dir) + "/" : std::string();
}

// The twelve observables p11 ... p34, with ranges wide enough for D+ decays.
struct Observables {
   RooRealVar p11{"p11", "K0S E", 0.4, 0, 2}, p12{"p12", "K0S px", 0, -1, 1}, p13{"p13", "K0S py", 0, -1, 1},
      p14{"p14", "K0S pz", 0, -1, 1};
   RooRealVar p21{"p21", "pi E", 0.4, 0, 2}, p22{"p22", "pi px", 0, -1, 1}, p23{"p23", "pi py", 0, -1, 1},
      p24{"p24", "pi pz", 0, -1, 1};
   RooRealVar p31{"p31", "eta E", 0.6, 0, 2}, p32{"p32", "eta px", 0, -1, 1}, p33{"p33", "eta py", 0, -1, 1},
      p34{"p34", "eta pz", 0, -1, 1};
   RooArgSet all{p11, p12, p13, p14, p21, p22, p23, p24, p31, p32, p33, p34};

   RooRealVar *at(int particle, int component)
   {
      RooRealVar *v[3][4] = {{&p11, &p12, &p13, &p14}, {&p21, &p22, &p23, &p24}, {&p31, &p32, &p33, &p34}};
      return v[particle][component];
   }
   void set(const Event &e)
   {
      for (int k = 0; k < 3; k++)
         for (int c = 0; c < 4; c++)
            at(k, c)->setVal(e.p[k][c]);
   }
};

} // namespace ferlan_test

#endif
