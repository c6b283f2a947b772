// RooTestPdf written to a ROOT file, alone or in a RooWorkspace, and read back in this
// process: values, norm and settings survive, objects that shared one integral table share
// one again, and a damaged table gives one message naming the file instead of a crash.
// (Reading in a fresh process: tests/roundtrip.)

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RooWorkspace.h"
#include "TClass.h"
#include "TFile.h"

#include "VessaTestSupport.h"

using namespace vessa_test;

namespace {

// Two events, (0.5, 0.25, w 2) and (0.25, 0.5, w 1): table entries (0.5 + 0.0625) / 2 and
// (0.5 + 0.5) / 2, exact in binary, so their bytes can be looked for in a file.
const char *const kTwoEvents = "0.5 0.25 2\n0.25 0.5 1\n";
constexpr double kEntry0 = 0.28125;
constexpr double kEntry1 = 0.5;

// Objects read back from a file, with whatever owns them (the workspace, or a list).
struct ReadBack {
   std::shared_ptr<void> owner;
   std::vector<RooTestPdf *> pdfs;
};

// Everything an object read alone came with: RooFit writes the clients of a server too,
// so the file held the whole graph around it in the writing session (other PDFs of the same
// variables, their normalisation integrals), which nothing owns. Deleted from the top
// down: an object goes once no other object is its client.
class ReadGraph {
public:
   void add(RooAbsArg *start)
   {
      std::vector<RooAbsArg *> todo{start};
      while (!todo.empty()) {
         RooAbsArg *arg = todo.back();
         todo.pop_back();
         if (std::find(fArgs.begin(), fArgs.end(), arg) != fArgs.end())
            continue;
         fArgs.push_back(arg);
         todo.insert(todo.end(), arg->servers().begin(), arg->servers().end());
         todo.insert(todo.end(), arg->clients().begin(), arg->clients().end());
      }
   }
   ~ReadGraph()
   {
      while (!fArgs.empty()) {
         auto top = std::find_if(fArgs.begin(), fArgs.end(), [](RooAbsArg *a) { return a->clients().empty(); });
         if (top == fArgs.end())
            top = fArgs.begin(); // a cycle: cannot happen in RooFit's graphs, but never loop for ever
         RooAbsArg *arg = *top;
         fArgs.erase(top);
         delete arg;
      }
   }

private:
   std::vector<RooAbsArg *> fArgs;
};

// One way of putting PDFs into a file and taking them out again.
struct Carrier {
   const char *name;
   std::function<void(TFile &, const std::vector<RooTestPdf *> &)> write;
   std::function<ReadBack(TFile &, const std::vector<std::string> &)> read;
};

const std::vector<Carrier> &carriers()
{
   static const std::vector<Carrier> all{
      {"workspace",
       [](TFile &file, const std::vector<RooTestPdf *> &pdfs) {
          RooWorkspace ws("w");
          for (RooTestPdf *p : pdfs)
             ws.import(*p, RooFit::Silence());
          file.WriteObject(&ws, "w");
       },
       [](TFile &file, const std::vector<std::string> &names) {
          std::shared_ptr<RooWorkspace> ws(file.Get<RooWorkspace>("w"));
          ReadBack back{ws, {}};
          for (const std::string &n : names)
             back.pdfs.push_back(ws ? dynamic_cast<RooTestPdf *>(ws->pdf(n.c_str())) : nullptr);
          return back;
       }},
      {"plain objects",
       [](TFile &file, const std::vector<RooTestPdf *> &pdfs) {
          for (RooTestPdf *p : pdfs)
             file.WriteObject(p, p->GetName());
       },
       [](TFile &file, const std::vector<std::string> &names) {
          auto graph = std::make_shared<ReadGraph>();
          ReadBack back{graph, {}};
          for (const std::string &n : names) {
             back.pdfs.push_back(file.Get<RooTestPdf>(n.c_str()));
             if (back.pdfs.back())
                graph->add(back.pdfs.back());
          }
          return back;
       }},
   };
   return all;
}

// The carrier's name in the test's messages, not its bytes.
void PrintTo(const Carrier &c, std::ostream *os)
{
   *os << c.name;
}

class RooTestPdfPersistence : public ::testing::TestWithParam<Carrier> {
protected:
   void SetUp() override
   {
      vars.set(1, 10);
      mcFile = dir.file("two.dat");
      writeFile(mcFile, kTwoEvents);
      rootFile = dir.file("pdf.root");
   }

   // Writes the PDFs uncompressed (so that a test can find the table's bytes), then reads them.
   ReadBack roundTrip(const std::vector<RooTestPdf *> &pdfs)
   {
      {
         TFile out(rootFile.c_str(), "RECREATE", "", 0);
         GetParam().write(out, pdfs);
      }
      return readBack(pdfs);
   }

   ReadBack readBack(const std::vector<RooTestPdf *> &pdfs)
   {
      std::vector<std::string> names;
      for (RooTestPdf *p : pdfs)
         names.push_back(p->GetName());
      TFile in(rootFile.c_str());
      ReadBack back = GetParam().read(in, names);
      for (size_t k = 0; k < pdfs.size(); ++k)
         EXPECT_NE(back.pdfs[k], nullptr) << names[k] << " is read back";
      return back;
   }

   // Overwrites the bytes of the file that equal from (which must occur exactly once).
   void alter(const std::string &from, const std::string &to)
   {
      std::string bytes = readFile(rootFile);
      const size_t at = bytes.find(from);
      ASSERT_NE(at, std::string::npos);
      ASSERT_EQ(bytes.find(from, at + 1), std::string::npos) << "the bytes to alter occur once";
      bytes.replace(at, from.size(), to);
      writeFile(rootFile, bytes);
   }

   ScratchDir dir;
   AngularVars vars;
   std::string mcFile, rootFile;
};

// A double as ROOT writes it: big-endian.
std::string bigEndian(double value)
{
   unsigned char in[8];
   std::memcpy(in, &value, 8);
   std::string out(8, '\0');
   for (int b = 0; b < 8; ++b)
      out[b] = static_cast<char>(in[7 - b]);
   return out;
}

// A member that has no accessor, through the class's own dictionary.
template <class T>
T member(const RooTestPdf &pdf, const char *name)
{
   const Long_t offset = RooTestPdf::Class()->GetDataMemberOffset(name);
   EXPECT_GT(offset, 0) << name;
   T value;
   std::memcpy(&value, reinterpret_cast<const char *>(&pdf) + offset, sizeof value);
   return value;
}

// The two angles of a PDF as its normalisation set. RooFit's proxies keep a pointer to the
// last set a value was asked for, so the set must outlive every later evaluation.
struct Angles {
   explicit Angles(RooAbsPdf &pdf)
   {
      for (const char *name : {"theta1", "theta2"}) {
         auto *v = dynamic_cast<RooRealVar *>(pdf.findServer(name));
         EXPECT_NE(v, nullptr) << name;
         if (v)
            set.add(*v);
      }
   }
   double normalised(RooAbsPdf &pdf, double t1, double t2)
   {
      if (set.size() != 2)
         return 0;
      static_cast<RooRealVar *>(set[0])->setVal(t1);
      static_cast<RooRealVar *>(set[1])->setVal(t2);
      return pdf.getVal(set);
   }
   RooArgSet set;
};

TEST_P(RooTestPdfPersistence, ValuesNormAndSettingsComeBack)
{
   RooTestPdf pdf("pdf", "angular pdf", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 7);
   readMCQuietly(pdf, mcFile);
   RooTestPdf off("off", "never filled", vars.theta1, vars.theta2, vars.a1, vars.a2, false, 2);
   ReadBack back = roundTrip({&pdf, &off});
   // Measured after writing: RooFit writes the clients of the variables too, and the
   // normalisation integrals made here would travel as objects that nothing owns.
   Angles angles(pdf);
   const double expected[] = {angles.normalised(pdf, 0.3, 0.7), angles.normalised(pdf, -0.9, 0.1), fullIntegral(pdf)};

   RooTestPdf *p = back.pdfs[0];
   ASSERT_TRUE(p && back.pdfs[1]);
   EXPECT_STREQ(p->GetTitle(), "angular pdf");
   EXPECT_EQ(p->numProxies(), 4);
   Angles backAngles(*p);
   const double got[] = {backAngles.normalised(*p, 0.3, 0.7), backAngles.normalised(*p, -0.9, 0.1), fullIntegral(*p)};
   for (int k = 0; k < 3; ++k)
      EXPECT_EQ(got[k], expected[k]) << k; // the same bits: nothing is recomputed
   EXPECT_EQ(fullIntegral(*p), kEntry0 + 10 * kEntry1);
   EXPECT_EQ(member<Int_t>(*p, "Nmc"), 2);
   EXPECT_EQ(member<int>(*p, "MCType"), 7);
   EXPECT_EQ(member<Int_t>(*back.pdfs[1], "Nmc"), 2147483647);
   EXPECT_EQ(member<int>(*back.pdfs[1], "MCType"), 2);
   // The switch travels: the object built with it off still ignores readMC.
   EXPECT_EQ(captureStdout([&] { back.pdfs[1]->readMC(mcFile, "", "", "", "", ""); }), "");
   EXPECT_EQ(fullIntegral(*back.pdfs[1]), 0);
   // The parameters are live servers of the object read back.
   auto *a2 = dynamic_cast<RooRealVar *>(p->findServer("a2"));
   ASSERT_NE(a2, nullptr);
   a2->setVal(0);
   EXPECT_EQ(fullIntegral(*p), kEntry0);
}

TEST_P(RooTestPdfPersistence, ObjectsThatSharedATableShareOneAgain)
{
   RooTestPdf pdf("pdf", "pdf", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0);
   RooTestPdf copy(pdf, "copy");
   RooTestPdf other("other", "other", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0);
   // Before the first readMC both tables are all 0: still two tables, not one.
   ReadBack back = roundTrip({&pdf, &copy, &other});
   ReadBack same = readBack({&pdf, &copy, &other}); // the file read again, nothing changed
   ASSERT_TRUE(back.pdfs[0] && back.pdfs[1] && back.pdfs[2] && same.pdfs[0]);

   readMCQuietly(*back.pdfs[1], mcFile);
   EXPECT_EQ(fullIntegral(*back.pdfs[0]), kEntry0 + 10 * kEntry1) << "the copy's readMC reaches the original";
   EXPECT_EQ(fullIntegral(*same.pdfs[0]), kEntry0 + 10 * kEntry1) << "and the same table read once more";
   EXPECT_EQ(fullIntegral(*back.pdfs[2]), 0) << "an unrelated table stays apart";
   EXPECT_EQ(fullIntegral(pdf), 0) << "the objects in memory are a family of their own";

   // Read after the readMC: the stored table is no longer the live one, so a new family.
   ReadBack later = readBack({&pdf, &copy, &other});
   ASSERT_TRUE(later.pdfs[0] && later.pdfs[1]);
   EXPECT_EQ(fullIntegral(*later.pdfs[1]), 0) << "a table changed since it was read is not shared any more";
   readMCQuietly(*later.pdfs[0], mcFile);
   EXPECT_EQ(fullIntegral(*later.pdfs[1]), kEntry0 + 10 * kEntry1) << "the later reading shares among itself";
   EXPECT_EQ(fullIntegral(*back.pdfs[0]), kEntry0 + 10 * kEntry1);
}

// Each way of damaging the table in the file gives one line naming the file and the
// object; the object is still read, with the table of a new object (all 0).
TEST_P(RooTestPdfPersistence, ADamagedTableGivesOneMessageNamingTheFile)
{
   const std::string entries = bigEndian(kEntry0) + bigEndian(kEntry1);
   const struct {
      const char *what;
      std::function<void()> damage;
      const char *message;
   } cases[] = {
      {"an entry altered", [&] { alter(entries, bigEndian(0.3) + bigEndian(kEntry1)); },
       "its integral table does not match its checksum (the file was altered or damaged)"},
      {"the checksum altered",
       [&] {
          const std::string bytes = readFile(rootFile);
          // The checksum: a TString of 32 hex digits (length byte 32).
          for (size_t at = 0; at + 33 <= bytes.size(); ++at)
             if (bytes[at] == 32 && std::all_of(bytes.begin() + at + 1, bytes.begin() + at + 33,
                                                [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
                const std::string sum = bytes.substr(at + 1, 32);
                std::string changed = sum;
                changed[0] = changed[0] == '0' ? '1' : '0';
                alter(sum, changed);
                return;
             }
          FAIL() << "no checksum found in the file";
       },
       "its integral table does not match its checksum (the file was altered or damaged)"},
      {"the entries cut off (count 0)",
       [&] {
          std::string count(4, '\0');
          count[3] = 50;
          alter(count + entries, std::string(4, '\0') + entries);
       },
       "it holds no integral table"},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      RooTestPdf pdf("pdf", "pdf", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0);
      readMCQuietly(pdf, mcFile);
      {
         TFile out(rootFile.c_str(), "RECREATE", "", 0);
         GetParam().write(out, {&pdf});
      }
      c.damage();
      ReadBack back;
      const std::string out = captureStdout([&] { back = readBack({&pdf}); });
      const std::vector<std::string> said = lines(out);
      ASSERT_EQ(said.size(), 1u) << out;
      EXPECT_EQ(said[0], "RooTestPdf \"pdf\" read from " + rootFile + ": " + c.message +
                            "; the table is left at 0 until readMC fills it");
      ASSERT_NE(back.pdfs[0], nullptr);
      EXPECT_EQ(fullIntegral(*back.pdfs[0]), 0);
      EXPECT_EQ(member<Int_t>(*back.pdfs[0], "Nmc"), 2147483647);
      readMCQuietly(*back.pdfs[0], mcFile);
      EXPECT_EQ(fullIntegral(*back.pdfs[0]), kEntry0 + 10 * kEntry1) << "readMC fills it again";
   }
}

INSTANTIATE_TEST_SUITE_P(Carriers, RooTestPdfPersistence, ::testing::ValuesIn(carriers()),
                         [](const auto &info) {
                            std::string n = info.param.name;
                            std::replace(n.begin(), n.end(), ' ', '_');
                            return n;
                         });

// An object read alone has its proxy list at once, and nothing of it is left for the next
// workspace read to touch after it is gone (that read crashed, or ASan reports it).
TEST(RooTestPdfIO, AnObjectReadAloneIsCompleteAndLeavesNothingBehind)
{
   ScratchDir dir;
   AngularVars vars;
   const std::string file = dir.file("alone.root");
   {
      RooTestPdf pdf("pdf", "pdf", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0);
      RooWorkspace ws("w");
      ws.import(pdf, RooFit::Silence());
      TFile out(file.c_str(), "RECREATE");
      out.WriteObject(&pdf, "pdf");
      out.WriteObject(&ws, "w");
   }
   TFile in(file.c_str());
   for (int k = 0; k < 3; ++k) {
      std::unique_ptr<RooTestPdf> alone(in.Get<RooTestPdf>("pdf"));
      ASSERT_NE(alone, nullptr);
      EXPECT_EQ(alone->numProxies(), 4);
      {
         ReadGraph graph; // the object and what came with it
         graph.add(alone.release());
      }
      std::unique_ptr<RooWorkspace> ws(in.Get<RooWorkspace>("w"));
      ASSERT_NE(ws, nullptr);
      EXPECT_EQ(ws->pdf("pdf")->numProxies(), 4);
   }
}

TEST(RooTestPdfIO, TheDictionaryCreatesObjectsForReading)
{
   TClass *cls = RooTestPdf::Class();
   EXPECT_EQ(cls->GetClassVersion(), 1);
   ASSERT_NE(cls->GetNew(), nullptr);
   // Unbound until read: nothing to evaluate yet, but it is made and destroyed cleanly.
   std::unique_ptr<RooTestPdf> fresh(static_cast<RooTestPdf *>(cls->New()));
   EXPECT_EQ(fresh->numProxies(), 0);
   EXPECT_EQ(member<Int_t>(*fresh, "Nmc"), 2147483647);
}

} // namespace
