// How long the integral table that a RooTestPdf shares with its copies lives: as long as
// any object refers to it, and no longer. Copies made by RooFit (a workspace import) share
// it like the user's own copies. The release is observed through AddressSanitizer, which
// poisons freed memory: these checks run in the sanitizer build (make sanitize) and are
// skipped elsewhere. Destruction orders of the user's own copies and the values the
// survivors see are covered in test_vessa_lifecycle.cxx.

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <string>

#include <gtest/gtest.h>

#include "RooWorkspace.h"

#include "VessaTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define VESSA_HAVE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESSA_HAVE_ASAN 1
#endif
#endif
#ifdef VESSA_HAVE_ASAN
#include <sanitizer/asan_interface.h>
#endif

using namespace vessa_test;

// The table's address, which the class keeps private: an explicit instantiation may name a
// private member, and the friend function defined by it hands the member pointer out.
namespace {
struct TableMember {
   using type = Double_t *RooTestPdf::*;
   friend type tableMember(TableMember);
};
template <class Tag, typename Tag::type M>
struct Expose {
   friend typename Tag::type tableMember(Tag) { return M; }
};
} // namespace
template struct Expose<TableMember, &RooTestPdf::TTG_Itgr>;

namespace {

constexpr std::size_t kTableBytes = 50 * sizeof(Double_t);

const Double_t *tableOf(const RooTestPdf &pdf)
{
   return pdf.*tableMember(TableMember{});
}

// True while all 50 entries are allocated memory; false once they have been freed.
bool tableAlive(const Double_t *table)
{
#ifdef VESSA_HAVE_ASAN
   return __asan_region_is_poisoned(const_cast<Double_t *>(table), kTableBytes) == nullptr;
#else
   (void)table;
   return true;
#endif
}

class TableLifetime : public ::testing::Test {
protected:
   void SetUp() override
   {
#ifndef VESSA_HAVE_ASAN
      GTEST_SKIP() << "the release of the table is observed through AddressSanitizer (make sanitize)";
#endif
      vars.set(1, 10);
      mcFile = dir.file("two.dat");
      writeFile(mcFile, "0.5 0.2 2\n0.1\n0.4 1");
   }

   ScratchDir dir;
   AngularVars vars;
   std::string mcFile;
};

TEST_F(TableLifetime, ReleasedWithTheLastOfTheObjectsThatShareIt)
{
   std::array<int, 4> order;
   std::iota(order.begin(), order.end(), 0);
   int orders = 0;
   do {
      std::array<std::unique_ptr<RooTestPdf>, 4> pdfs;
      pdfs[0] = std::make_unique<RooTestPdf>("pdf", "pdf", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0);
      pdfs[1] = std::make_unique<RooTestPdf>(*pdfs[0], "copy");
      pdfs[2] = std::make_unique<RooTestPdf>(*pdfs[1], "copyOfCopy");
      pdfs[3].reset(static_cast<RooTestPdf *>(pdfs[2]->clone("cloneOfCopyOfCopy")));
      const Double_t *table = tableOf(*pdfs[0]);
      for (const auto &p : pdfs)
         ASSERT_EQ(tableOf(*p), table);
      readMCQuietly(*pdfs[order[0]], mcFile);

      for (int k = 0; k < 4; k++) {
         ASSERT_TRUE(tableAlive(table)) << "order " << orders << ", before destroying object " << k + 1;
         pdfs[order[k]].reset();
      }
      EXPECT_FALSE(tableAlive(table)) << "order " << orders << ": the table outlived every object sharing it";
      ++orders;
   } while (std::next_permutation(order.begin(), order.end()));
   EXPECT_EQ(orders, 24);
}

// Separately built objects have tables of their own, each released with its own family.
TEST_F(TableLifetime, SeparateFamiliesReleaseSeparately)
{
   auto first = std::make_unique<RooTestPdf>("first", "first", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0);
   auto second = std::make_unique<RooTestPdf>("second", "second", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0);
   std::unique_ptr<RooTestPdf> secondClone(static_cast<RooTestPdf *>(second->clone("secondClone")));
   const Double_t *t1 = tableOf(*first), *t2 = tableOf(*second);
   ASSERT_NE(t1, t2);
   second.reset();
   first.reset();
   EXPECT_FALSE(tableAlive(t1));
   EXPECT_TRUE(tableAlive(t2));
   readMCQuietly(*secondClone, mcFile);
   EXPECT_NEAR(fullIntegral(*secondClone), 0.255 + 10 * 0.4, 1e-12);
   secondClone.reset();
   EXPECT_FALSE(tableAlive(t2));
}

// A workspace holds a copy made by RooFit, which shares the table: the table is filled
// through either object, survives the user's object and goes with the workspace.
TEST_F(TableLifetime, WorkspaceCopySharesTheTableAndOutlivesTheUsersObject)
{
   for (bool workspaceFirst : {false, true}) {
      auto pdf = std::make_unique<RooTestPdf>("pdf", "pdf", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0);
      auto ws = std::make_unique<RooWorkspace>("ws");
      captureStdout([&] { ws->import(*pdf, RooFit::Silence()); });
      auto *held = dynamic_cast<RooTestPdf *>(ws->pdf("pdf"));
      ASSERT_NE(held, nullptr);
      ASSERT_NE(held, pdf.get());
      const Double_t *table = tableOf(*pdf);
      ASSERT_EQ(tableOf(*held), table);

      readMCQuietly(*pdf, mcFile);
      // The workspace imported its own copies of the variables, at the values they had.
      EXPECT_NEAR(fullIntegral(*held), 0.255 + 10 * 0.4, 1e-12);
      if (workspaceFirst) {
         ws.reset();
         ASSERT_TRUE(tableAlive(table));
         EXPECT_NEAR(fullIntegral(*pdf), 0.255 + 10 * 0.4, 1e-12);
         pdf.reset();
      } else {
         pdf.reset();
         ASSERT_TRUE(tableAlive(table));
         EXPECT_NEAR(fullIntegral(*held), 0.255 + 10 * 0.4, 1e-12);
         ws.reset();
      }
      EXPECT_FALSE(tableAlive(table)) << (workspaceFirst ? "workspace first" : "user's object first");
   }
}

} // namespace
