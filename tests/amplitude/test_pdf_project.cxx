// LormPWAPdf::project: the file read back with ROOT — histogram names, binning and
// weighted sums, the tree's branches and entries, update mode, and an unopenable file.
#include <cmath>

#include <gtest/gtest.h>

#include "TDirectory.h"
#include "TFile.h"
#include "TH1F.h"
#include "TKey.h"
#include "TROOT.h"
#include "TTree.h"

#include "FullDisk.h"
#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

// Signed invariant mass of a pair, as TLorentzVector defines it.
double signedMass(double m2)
{
   return m2 < 0 ? -std::sqrt(-m2) : std::sqrt(m2);
}

double pairM2(const Event &e, int a, int b)
{
   double s[4];
   for (int i = 0; i < 4; i++)
      s[i] = e.p[a][i] + e.p[b][i];
   return dot4(s, s);
}

// A sample with events in range, one unphysical event (negative squared pair masses)
// and weights that differ.
std::vector<Event> projectionSample()
{
   auto events = generatePhaseSpace(400, 301);
   Event odd{};
   odd.p[0][0] = 0.1, odd.p[0][1] = 0.9;
   odd.p[1][0] = 0.05, odd.p[1][2] = 0.8;
   odd.p[2][0] = 0.6, odd.p[2][3] = 0.1;
   odd.w = 0.7;
   events.push_back(odd);
   return events;
}

} // namespace

TEST(PdfProject, HistogramsAndTreeHoldTheWeightedModel)
{
   const auto events = projectionSample();
   PdfSetup ref(2);
   const std::string phsp = ref.dir + "phsp.dat";
   writePhaseSpaceFile(phsp, events);
   PdfSetup s(0, 0, phsp);
   // Constant lineshapes keep the unphysical event finite; the spin-1 factor varies.
   Reso &k = s.reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 0);
   Reso &a = s.reso("a0", 0, 0.98, 0.1, 0.8, 1.0, 23, 0);
   addFormA(*s.pdf, k);
   addFormA(*s.pdf, a);
   // The parameters in force are those set just before (e.g. by setPar).
   RooRealVar newRho("rho_a0", "", 1.7);
   captureStdout([&] { s.pdf->setPar(RooArgList(newRho)); });

   const std::string out = s.dir + "proj.root";
   TDirectory *before = gDirectory;
   s.pdf->project(out.c_str());
   EXPECT_EQ(gDirectory, before);
   s.pdf->project(out.c_str()); // update mode: new cycles beside the old ones

   std::unique_ptr<TFile> f(TFile::Open(out.c_str()));
   ASSERT_TRUE(f && !f->IsZombie());
   for (const char *name : {"s12", "s23", "s13", "project"}) {
      int cycles = 0;
      for (auto *key : TRangeDynCast<TKey>(f->GetListOfKeys()))
         cycles += std::string(key->GetName()) == name;
      EXPECT_EQ(cycles, 2) << name;
   }
   struct H {
      const char *name;
      double lo, hi;
      int a, b;
   };
   const H hs[] = {{"s12", 0.6, 1.4, 0, 1}, {"s23", 0.6, 1.4, 1, 2}, {"s13", 1.0, 1.75, 0, 2}};
   for (const H &h : hs) {
      auto *hist = f->Get<TH1F>(h.name);
      ASSERT_NE(hist, nullptr) << h.name;
      EXPECT_STREQ(hist->GetTitle(), h.name);
      EXPECT_EQ(hist->GetNbinsX(), 30);
      EXPECT_DOUBLE_EQ(hist->GetXaxis()->GetXmin(), h.lo);
      EXPECT_DOUBLE_EQ(hist->GetXaxis()->GetXmax(), h.hi);
      double total = 0, inRange = 0, under = 0;
      for (const Event &e : events) {
         const double we = e.w * s.calEva(e), m = signedMass(pairM2(e, h.a, h.b));
         total += we;
         if (m >= h.lo && m < h.hi)
            inRange += we;
         if (m < h.lo)
            under += we;
      }
      EXPECT_NEAR(hist->Integral(0, 31), total, 1e-5 * total) << h.name; // float bins
      EXPECT_NEAR(hist->Integral(1, 30), inRange, 1e-5 * total) << h.name;
      EXPECT_NEAR(hist->GetBinContent(0), under, 1e-5 * total) << h.name;
      EXPECT_GT(under, 0) << h.name; // the unphysical event at least
   }
   auto *t = f->Get<TTree>("project");
   ASSERT_NE(t, nullptr);
   EXPECT_STREQ(t->GetTitle(), "the project of dalitz");
   ASSERT_EQ(t->GetEntries(), Long64_t(events.size()));
   const std::vector<std::string> branches = {"eva", "m12", "m13", "m23", "m12Sq", "m13Sq", "m23Sq"};
   ASSERT_EQ(t->GetListOfBranches()->GetEntries(), 7);
   double v[7];
   for (int b = 0; b < 7; b++) {
      EXPECT_EQ(std::string(t->GetListOfBranches()->At(b)->GetName()), branches[b]);
      EXPECT_EQ(std::string(t->GetBranch(branches[b].c_str())->GetTitle()), branches[b] + "/D");
      t->SetBranchAddress(branches[b].c_str(), &v[b]);
   }
   for (std::size_t i = 0; i < events.size(); i++) {
      t->GetEntry(i);
      const Event &e = events[i];
      EXPECT_EQ(v[0], s.calEva(e));
      const double sq[3] = {pairM2(e, 0, 1), pairM2(e, 0, 2), pairM2(e, 1, 2)};
      for (int j = 0; j < 3; j++) {
         EXPECT_NEAR(v[4 + j], sq[j], 1e-12);
         EXPECT_NEAR(v[1 + j], signedMass(sq[j]), 1e-9);
      }
   }
   t->GetEntry(events.size() - 1);
   EXPECT_LT(v[1], 0); // the unphysical K-pi pair: negative root of |m12Sq|
}

TEST(PdfProject, EmptySampleWritesEmptyObjects)
{
   PdfSetup s(0, 0, "/nonexistent/phsp.dat");
   const std::string out = s.dir + "empty.root";
   s.pdf->project(out.c_str());
   std::unique_ptr<TFile> f(TFile::Open(out.c_str()));
   ASSERT_TRUE(f && !f->IsZombie());
   for (const char *h : {"s12", "s23", "s13"}) {
      ASSERT_NE(f->Get<TH1F>(h), nullptr);
      EXPECT_EQ(f->Get<TH1F>(h)->GetEntries(), 0);
   }
   ASSERT_NE(f->Get<TTree>("project"), nullptr);
   EXPECT_EQ(f->Get<TTree>("project")->GetEntries(), 0);
}

TEST(PdfProject, UnopenableFileIsReportedAndNothingIsTouched)
{
   PdfSetup s(20);
   Reso &k = s.reso("Kst", 1, 0.8917, 0.0514, 1.0, 0.0, 12, 1);
   addFormA(*s.pdf, k);
   const std::string bad = s.dir + "no/such/dir/p.root";
   TDirectory *before = gDirectory;
   const int calls = runtime;
   const int objects = gROOT->GetList()->GetSize();
   const std::string out = captureStdout([&] { s.pdf->project(bad.c_str()); });
   EXPECT_NE(out.find("LormPWAPdf::project: can't open the projection file \"" + bad + "\"; nothing written\n"),
             std::string::npos)
      << out;
   EXPECT_EQ(runtime, calls);
   EXPECT_EQ(gDirectory, before);
   EXPECT_EQ(gROOT->GetList()->GetSize(), objects);
   EXPECT_EQ(k.rho.getVal(), 1.0);
}

// A projection that does not reach the disk is reported with the file's name.
TEST(PdfProject, AFullDiskIsReportedWithTheFileName)
{
   PdfSetup s(4000);
   Reso &r = s.reso("r", 1, 0.89, 0.05, 1.0, 0.0, 12, 1);
   addFormA(*s.pdf, r);
   const std::string file = s.dir + "full.root";
   std::string out;
   {
      FullDisk full(8192); // the tree of 4000 events needs far more
      out = captureStdout([&] { s.pdf->project(file.c_str()); });
   }
   EXPECT_NE(out.find("LormPWAPdf::project: writing the projection file \"" + file + "\" failed; it is incomplete"),
             std::string::npos)
      << out;
   const std::string fine = s.dir + "fine.root";
   EXPECT_EQ(captureStdout([&] { s.pdf->project(fine.c_str()); }), "");
}
