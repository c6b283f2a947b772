// The amplitude PDF written to a ROOT file and read back in the same process: the objects
// read back, and the clones made of them, own what they read (the point, the sample), so
// each survives the others in any order with its values and normalisation; in the
// sanitizer build (make sanitize) a survivor touching a freed point fails the run. The
// two-process round trips are in tests/roundtrip.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RooWorkspace.h"
#include "TMemFile.h"

#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

struct PdfIo : ::testing::Test {
   std::string dir = makeTempDir();
   std::string phsp = dir + "phsp.dat";
   std::vector<Event> sample = generatePhaseSpace(60, 23);
   Observables obs;
   Reso kst{"Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1};
   Reso k1430{"K1430", 0, 1.425, 0.27, 0.6, 0.8, 13, 2};
   Reso a0{"a0", 0, 0.98, 0.0, 0.7, 1.2, 23, 0};

   // Written to a file in memory and read back; the point the PDF was made with is gone by
   // the time the copy is read.
   std::unique_ptr<LormPWAPdf> savedAndRead(TMemFile &file)
   {
      writePhaseSpaceFile(phsp, sample);
      auto point = std::make_unique<LormPWAPoint>(TString(phsp.c_str()));
      LormPWAPdf pdf("pdf", "pdf", obs.p11, obs.p12, obs.p13, obs.p14, obs.p21, obs.p22, obs.p23, obs.p24, obs.p31,
                     obs.p32, obs.p33, obs.p34, point.get());
      addFormA(pdf, kst);
      addFormC(pdf, k1430);
      addFormB(pdf, a0, "a980_p");
      want = {value(pdf, sample[5]), norm(pdf)};
      file.WriteObject(&pdf, "pdf");
      point.reset();
      std::unique_ptr<LormPWAPdf> back;
      captureStdout([&] { back.reset(file.Get<LormPWAPdf>("pdf")); });
      return back;
   }

   static double value(const LormPWAPdf &pdf, const Event &e)
   {
      return pdf.calEva(e.p[0][0], e.p[0][1], e.p[0][2], e.p[0][3], e.p[1][0], e.p[1][1], e.p[1][2], e.p[1][3],
                        e.p[2][0], e.p[2][1], e.p[2][2], e.p[2][3]);
   }
   // The normalisation over the PDF's own observables (those it was read back with).
   static double norm(LormPWAPdf &pdf)
   {
      RooArgSet observables;
      for (const char *n : {"p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34"})
         observables.add(*pdf.findServer(n));
      return pdf.getNorm(observables);
   }
   std::pair<double, double> want;
};

TEST_F(PdfIo, ObjectsReadBackAndTheirClonesOutliveEachOther)
{
   // Which of the two is destroyed first: the object read back, or its clone.
   for (const bool readFirst : {true, false}) {
      SCOPED_TRACE(readFirst ? "the object read back destroyed first" : "the clone destroyed first");
      TMemFile file("pdf_io.root", "RECREATE");
      std::unique_ptr<LormPWAPdf> back = savedAndRead(file);
      ASSERT_TRUE(back);
      std::unique_ptr<LormPWAPdf> clone(static_cast<LormPWAPdf *>(back->clone("clone")));
      std::unique_ptr<LormPWAPdf> &first = readFirst ? back : clone, &last = readFirst ? clone : back;
      first.reset();
      EXPECT_EQ(value(*last, sample[5]), want.first);
      EXPECT_NEAR(norm(*last), want.second, 1e-15 * want.second);
   }
}

TEST_F(PdfIo, AWorkspaceReadBackLeavesACopyOfItsModelWhole)
{
   TMemFile file("pdf_io.root", "RECREATE");
   std::unique_ptr<LormPWAPdf> back = savedAndRead(file);
   ASSERT_TRUE(back);
   auto ws = std::make_unique<RooWorkspace>("w");
   captureStdout([&] { ws->import(*back, RooFit::Silence()); });
   file.WriteObject(ws.get(), "w");
   std::unique_ptr<RooWorkspace> read;
   captureStdout([&] { read.reset(file.Get<RooWorkspace>("w")); });
   ASSERT_TRUE(read && read->pdf("pdf"));
   // With its own copies of the variables, which the workspace owned.
   std::unique_ptr<LormPWAPdf> clone(static_cast<LormPWAPdf *>(read->pdf("pdf")->cloneTree("clone")));
   read.reset();
   ws.reset();
   back.reset();
   EXPECT_EQ(value(*clone, sample[5]), want.first);
   EXPECT_NEAR(norm(*clone), want.second, 1e-15 * want.second);
}

// The sample changed between writing and reading: one message, naming the file, and a
// normalisation that is refused rather than made of other events.
TEST_F(PdfIo, ASampleChangedSinceSavingIsRefused)
{
   TMemFile file("pdf_io.root", "RECREATE");
   writePhaseSpaceFile(phsp, sample);
   LormPWAPoint point(phsp.c_str());
   LormPWAPdf pdf("pdf", "pdf", obs.p11, obs.p12, obs.p13, obs.p14, obs.p21, obs.p22, obs.p23, obs.p24, obs.p31,
                  obs.p32, obs.p33, obs.p34, &point);
   addFormA(pdf, kst);
   file.WriteObject(&pdf, "pdf");
   std::vector<Event> changed = sample;
   changed[30].w *= 1.5;
   writePhaseSpaceFile(phsp, changed);
   std::unique_ptr<LormPWAPdf> back;
   const std::string said = captureStdout([&] { back.reset(file.Get<LormPWAPdf>("pdf")); });
   ASSERT_TRUE(back);
   EXPECT_EQ(said, "LormPWAPdf \"pdf\" read from pdf_io.root: its phase-space sample \"" + phsp +
                      "\" is not the one it was saved with (60 events, MD5 " + said.substr(said.find("MD5 ") + 4, 32) +
                      "; saved with 60 events, MD5 " + said.substr(said.rfind("MD5 ") + 4, 32) +
                      "); it has no normalisation\n");
   EXPECT_NE(said.substr(said.find("MD5 ") + 4, 32), said.substr(said.rfind("MD5 ") + 4, 32));
   EXPECT_EQ(value(*back, sample[5]), value(pdf, sample[5]));
   // The name it was saved with, for a user (or a study) to find or remake the sample.
   EXPECT_EQ(std::string(back->phaseSpaceFile().Data()), phsp);
   EXPECT_EQ(std::string(pdf.phaseSpaceFile().Data()), phsp);
   EXPECT_THROW(norm(*back), std::runtime_error);
}

} // namespace
