// Construction, copying, cloning and destruction of RooTestPdf, and the one integral table
// that an object shares with all its copies.

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VessaTestSupport.h"

using namespace vessa_test;

namespace {

// Two events, (0.5, 0.2, w 2) and (0.1, 0.4, w 1): entry 0 = (2*0.25 + 0.01)/2 = 0.255,
// entry 1 = (2*0.2 + 0.4)/2 = 0.4. With a1 = 1 and a2 = 10 the integral is 4.255.
const char *const kTwoEvents = "0.5 0.2 2\n0.1\n0.4 1";
constexpr double kTwoEventsIntegral = 0.255 + 10 * 0.4;

class RooTestPdfLifecycle : public ::testing::Test {
protected:
   void SetUp() override
   {
      vars.set(1, 10);
      mcFile = dir.file("two.dat");
      writeFile(mcFile, kTwoEvents);
   }

   ScratchDir dir;
   AngularVars vars;
   std::string mcFile;
};

TEST_F(RooTestPdfLifecycle, BindsFourValueServersAndStartsWithAZeroTable)
{
   RooTestPdf pdf("pdf", "title", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 3);
   EXPECT_STREQ(pdf.GetName(), "pdf");
   EXPECT_STREQ(pdf.GetTitle(), "title");
   // Only the four bound proxies are registered; the other twelve and the list proxy stay out.
   ASSERT_EQ(pdf.numProxies(), 4);
   const std::array<const char *, 4> names{"theta1", "theta2", "a1", "a2"};
   const std::array<RooAbsArg *, 4> servers{&vars.theta1, &vars.theta2, &vars.a1, &vars.a2};
   for (int i = 0; i < 4; ++i) {
      EXPECT_STREQ(pdf.getProxy(i)->name(), names[i]);
      EXPECT_EQ(pdf.findServer(servers[i]->GetName()), servers[i]);
      EXPECT_TRUE(servers[i]->isValueServer(pdf)) << names[i];
      EXPECT_FALSE(servers[i]->isShapeServer(pdf)) << names[i];
   }
   EXPECT_EQ(pdf.servers().size(), 4u);
   EXPECT_EQ(fullIntegral(pdf), 0);
}

TEST_F(RooTestPdfLifecycle, CopiesOfCopiesAndEarlyClonesShareOneTable)
{
   RooTestPdf pdf("pdf", "pdf", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0);
   RooTestPdf copy(pdf, "copy");
   RooTestPdf copyOfCopy(copy, "copyOfCopy");
   std::unique_ptr<RooTestPdf> clone(static_cast<RooTestPdf *>(pdf.clone("clone")));
   EXPECT_STREQ(clone->GetName(), "clone");
   EXPECT_STREQ(copyOfCopy.GetName(), "copyOfCopy");
   for (const RooTestPdf *p : {&copy, &copyOfCopy, clone.get()}) {
      EXPECT_EQ(p->numProxies(), 4);
      EXPECT_EQ(p->findServer("a2"), &vars.a2);
      EXPECT_EQ(fullIntegral(*p), 0);
   }

   readMCQuietly(pdf, mcFile);
   for (const RooTestPdf *p : {&pdf, &copy, &copyOfCopy, clone.get()})
      EXPECT_NEAR(fullIntegral(*p), kTwoEventsIntegral, 1e-12) << p->GetName();

   // A readMC on the clone adds onto the shared averages: (0.255 + 0.51)/2 and (0.4 + 0.8)/2.
   readMCQuietly(*clone, mcFile);
   for (const RooTestPdf *p : {&pdf, &copy, &copyOfCopy, clone.get()})
      EXPECT_NEAR(fullIntegral(*p), 0.3825 + 10 * 0.6, 1e-12) << p->GetName();
}

TEST_F(RooTestPdfLifecycle, CopiesCarryTheMCSwitch)
{
   RooTestPdf off("off", "off", vars.theta1, vars.theta2, vars.a1, vars.a2, false, 0);
   RooTestPdf copy(off, "copy");
   std::unique_ptr<RooTestPdf> clone(static_cast<RooTestPdf *>(copy.clone("clone")));
   for (RooTestPdf *p : {&off, &copy, clone.get()}) {
      EXPECT_EQ(captureStdout([&] { p->readMC(mcFile, "", "", "", "", ""); }), "") << p->GetName();
      EXPECT_EQ(fullIntegral(*p), 0) << p->GetName();
   }
}

// Every order of destroying the original, a copy, a copy of that copy and a clone leaves
// the table intact for the survivors (run under valgrind to see stale reads and leaks).
TEST_F(RooTestPdfLifecycle, DestructionInAnyOrderLeavesTheTableToTheSurvivors)
{
   std::array<int, 4> order{0, 1, 2, 3};
   int orders = 0;
   do {
      std::array<std::unique_ptr<RooTestPdf>, 4> pdfs;
      pdfs[0] = std::make_unique<RooTestPdf>("pdf", "pdf", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0);
      pdfs[1] = std::make_unique<RooTestPdf>(*pdfs[0], "copy");
      pdfs[2] = std::make_unique<RooTestPdf>(*pdfs[1], "copyOfCopy");
      pdfs[3].reset(static_cast<RooTestPdf *>(pdfs[0]->clone("clone")));
      readMCQuietly(*pdfs[3], mcFile);

      for (int k = 0; k < 3; ++k) {
         pdfs[order[k]].reset();
         for (const auto &p : pdfs) {
            if (p) {
               EXPECT_NEAR(fullIntegral(*p), kTwoEventsIntegral, 1e-12)
                  << p->GetName() << " after destroying " << k + 1 << " objects, order " << orders;
            }
         }
      }
      // The last survivor can still fill the table for clones made after the others died.
      RooTestPdf &last = *pdfs[order[3]];
      std::unique_ptr<RooTestPdf> late(static_cast<RooTestPdf *>(last.clone("late")));
      readMCQuietly(last, mcFile);
      EXPECT_NEAR(fullIntegral(*late), 0.3825 + 10 * 0.6, 1e-12);
      pdfs[order[3]].reset();
      EXPECT_NEAR(fullIntegral(*late), 0.3825 + 10 * 0.6, 1e-12);
      ++orders;
   } while (std::next_permutation(order.begin(), order.end()));
   EXPECT_EQ(orders, 24);
}

TEST_F(RooTestPdfLifecycle, SeparatelyBuiltObjectsHaveSeparateTables)
{
   RooTestPdf first("first", "first", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0);
   RooTestPdf second("second", "second", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0);
   readMCQuietly(first, mcFile);
   EXPECT_NEAR(fullIntegral(first), kTwoEventsIntegral, 1e-12);
   EXPECT_EQ(fullIntegral(second), 0);
}

} // namespace
