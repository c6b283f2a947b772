// One refusal for every user of a sample: a phase-space file with a short line or a NaN gives
// the PDF, the goodness of fit and the mass projections the same message, from the one
// reader, and none of them a result computed from part of the file.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "RooDataSet.h"
#include "RooRealVar.h"

#include "LormFitAnalysis.h"
#include "LormPlots.h"
#include "LormToyMC.h"
#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

TEST(SampleRefusals, AShortLineOrANaNGivesEveryUserTheSameRefusal)
{
   PdfSetup s(400, 7);
   Reso &kst = s.reso("Kst", 1, 0.8917, 0.0514, 0.7, 1.1, 12, 1);
   Reso &nr = s.reso("NR", 0, 1.0, 0.1, 1.0, 2.4, 12, 0);
   addFormA(*s.pdf, kst);
   addFormA(*s.pdf, nr);
   RooDataSet data("data", "data", s.obs.all);
   for (const Event &e : generatePhaseSpace(300, 8)) {
      s.obs.set(e);
      data.add(s.obs.all);
   }
   // A good sample (4, 4 and 5 numbers a line) with record 21 broken in the middle, written
   // on one line: its weight missing, or a NaN.
   std::string head, tail;
   const auto events = generatePhaseSpace(40, 9);
   for (size_t i = 0; i < events.size(); i++) {
      std::string record;
      for (int k = 0; k < 3; k++)
         for (int c = 0; c < 4; c++)
            record += std::to_string(events[i].p[k][c]) + (c == 3 ? "\n" : " ");
      (i < 20 ? head : tail) += record.insert(record.size() - 1, " " + std::to_string(events[i].w));
   }
   const struct {
      const char *name;
      std::string broken; // record 21, on line 61
      std::string refusal; // after the sample's name
   } cases[] = {
      {"short.dat", "0.6 0.1 0.2 0.3 0.4 0.1 0.1 0.1 0.7 0.1 0.1 0.1\n",
       " is refused whole: record 21 (line 61) does not end at a line end: its 13 numbers stand 12 on line 61 and 1 "
       "on line 62, and more numbers follow on line 62 (every record of 13 numbers ends its line: a short line or "
       "another column count would shift every later record)"},
      {"nan.dat", "0.6 0.1 0.2 0.3 0.4 0.1 0.1 0.1 0.7 0.1 0.1 0.1 nan\n",
       " is refused whole: 1 of its 41 records holds a number that is not finite (NaN or inf): record 21 (line 61)"},
   };
   for (const auto &c : cases) {
      const std::string file = s.dir + c.name;
      writeText(file, head + c.broken + tail);
      const std::string line = "LormEventSample: the sample \"" + file + "\"" + c.refusal + "\n";

      std::unique_ptr<PdfSetup> other;
      EXPECT_EQ(captureStdout([&] { other = std::make_unique<PdfSetup>(0, 0, file); }), line) << c.name;

      // The reader's line first, then the test's own refusal, which names the file again.
      Int_t bins = -1;
      Bool_t valid = kTRUE;
      EXPECT_EQ(captureStdout([&] {
                   const LormGoodnessOfFit g = LormFitAnalysis::goodnessOfFit(*s.pdf, data, file.c_str(), 2);
                   bins = g.bins(), valid = g.valid();
                }),
                line + "LormGoodnessOfFit: no test: no phase-space sample from \"" + file + "\"\n")
         << c.name;
      EXPECT_EQ(bins, 0) << c.name;
      EXPECT_FALSE(valid) << c.name;

      LormMassProjections proj(*s.pdf, file.c_str());
      proj.addComponent("K*", kst.rho);
      proj.addComponent("NR", nr.rho);
      Bool_t filled = kTRUE;
      EXPECT_EQ(captureStdout([&] { filled = proj.fill(data); }), line) << c.name;
      EXPECT_FALSE(filled) << c.name;
      EXPECT_EQ(proj.data(0), nullptr) << c.name;
   }
}

// Toy data go through the same reader: a short line gives no dataset, and an event outside an
// observable's range is left out and counted, not dropped in silence.
TEST(SampleRefusals, ToyDataAreReadWholeOrRefused)
{
   const std::string dir = makeTempDir();
   Observables obs;
   const RooArgList list(obs.all);
   const std::string ok = "0.6 0.1 0.2 0.3 0.4 0.1 0.1 0.1 0.7 0.1 0.1 0.1\n";
   const std::string outside = "0.6 0.1 0.2 0.3 0.4 0.1 0.1 0.1 0.7 0.1 0.1 1.5\n"; // eta pz beyond 1
   const std::string good = dir + "good.dat", shortLine = dir + "short.dat";
   writeText(good, ok + outside + ok);
   writeText(shortLine, ok + "0.6 0.1 0.2\n" + ok);
   std::unique_ptr<RooDataSet> data;
   EXPECT_EQ(captureStdout([&] { data.reset(LormToyMC::readData(good.c_str(), list)); }),
             "LormToyMC::readData: 1 of the 3 events of " + good +
                " lie outside the range of an observable and are left out\n");
   ASSERT_NE(data, nullptr);
   EXPECT_EQ(data->numEntries(), 2);
   EXPECT_DOUBLE_EQ(data->get(1)->getRealValue("p31"), 0.7);
   EXPECT_EQ(captureStdout([&] { data.reset(LormToyMC::readData(shortLine.c_str(), list)); }),
             "LormEventSample: the sample \"" + shortLine +
                "\" is refused whole: record 2 (line 2) does not end at a line end: its 12 numbers stand 3 on line 2 "
                "and 9 on line 3, and more numbers follow on line 3 (every record of 12 numbers ends its line: a short "
                "line or another column count would shift every later record)\n");
   EXPECT_EQ(data, nullptr);
}
