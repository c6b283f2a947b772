// The one reader and writer of the sample files (LormEventSample.h): the number syntax
// against strtod and fscanf, records that may spread over lines but end their line, every
// unusable sample refused whole with one message naming the file and the line, a PDF whose
// normalisation sample is refused stopping its fit at once, a file larger than the read
// blocks read exactly as a number-at-a-time fscanf reads it, and written files read back.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <locale.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include "TDirectory.h"

#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooHelpers.h"
#include "TFile.h"
#include "TH1D.h"
#include "TTree.h"

#include "LormEventSample.h"
#include "ferlan_pdf_fixture.h"

using namespace ferlan_test;

namespace {

std::uint64_t bits(double x)
{
   std::uint64_t b;
   std::memcpy(&b, &x, sizeof b);
   return b;
}

// Every stored value of a sample in file order (the weight last when there is one).
std::vector<double> values(const LormEventSample &s, int fields)
{
   std::vector<double> v;
   for (size_t e = 0; e < s.size(); e++) {
      for (int k = 0; k < 3; k++)
         v.insert(v.end(), s.particle(k, e), s.particle(k, e) + 4);
      if (fields == LormEventSample::kWeightedFields)
         v.push_back(s.weight(e));
   }
   return v;
}

// The numbers of a file as fscanf "%lf" reads them one at a time, complete records only.
std::vector<double> fscanfRecords(const std::string &file, int fields)
{
   std::vector<double> v;
   FILE *fp = std::fopen(file.c_str(), "r");
   double x;
   while (fp && std::fscanf(fp, "%lf", &x) == 1)
      v.push_back(x);
   if (fp)
      std::fclose(fp);
   v.resize(v.size() - v.size() % fields);
   return v;
}

std::string line(int n, const char *number = "0.25")
{
   std::string s;
   for (int i = 0; i < n; i++)
      s += std::string(i ? " " : "") + number;
   return s + "\n";
}

LormSampleRead readQuietly(const std::string &file, LormEventSample::ELayout layout, std::string *out = nullptr)
{
   LormSampleRead r;
   const std::string said = captureStdout([&] { r = LormEventSample::read(file.c_str(), layout); });
   if (out)
      *out = said;
   return r;
}

const char *const kBranches[13] = {"p11", "p12", "p13", "p14", "p21", "p22", "p23",
                                   "p24", "p31", "p32", "p33", "p34", "weight"};

// A tree file (recreated): every sample branch as a Double_t holding value(entry, branch)
// but those named in `leaves`, which get the leaf list given there (zero-filled; "" leaves
// the branch out), and the extra branches in it; basketSize bytes a basket.
void writeTree(const std::string &file, const char *tree, int entries, std::map<std::string, std::string> leaves = {},
               std::function<double(int, int)> value = [](int e, int i) { return 0.5 + e + 0.01 * i; },
               Int_t basketSize = 32000)
{
   TFile f(file.c_str(), "RECREATE");
   TTree t(tree, "test events");
   double v[13] = {};
   char other[16][64] = {};
   int o = 0;
   for (int i = 0; i < 13; i++)
      if (!leaves.count(kBranches[i]))
         t.Branch(kBranches[i], &v[i], (std::string(kBranches[i]) + "/D").c_str(), basketSize);
   for (const auto &[name, leaf] : leaves)
      if (!leaf.empty())
         t.Branch(name.c_str(), other[o++], leaf.c_str());
   for (int e = 0; e < entries; e++) {
      for (int i = 0; i < 13; i++)
         v[i] = value(e, i);
      t.Fill();
   }
   t.Write();
}

// A file maker of the table below: a text file, or nothing (a missing file).
std::function<void(const std::string &)> text(const std::string &content)
{
   return [content](const std::string &file) { writeText(file, content); };
}

} // namespace

TEST(SampleReader, NumbersAreWhatStrtodAndFscanfRead)
{
   const char *const tokens[] = {
      "0", "-0", "+0", "1", "+1.5", "-1.5", ".5", "5.", "+.5", "-.5e-3", "1e5", "1E+05", "1e-5", "007", "0.1",
      "0.30000000000000004", "123456789012345678901234567890", "1.7976931348623157e308",
      "1.7976931348623159e308", "1e400", "-1e400", "4.9406564584124654e-324", "2.4703282292062328e-324", "1e-400",
      "2.2250738585072011e-308", "2.2250738585072012e-308",
      "0.1000000000000000055511151231257827021181583404541015625000000000000001", "nan", "NaN", "-nan", "+nan",
      "nan(123)", "NAN(0x7ff)", "inf", "-inf", "+inf", "Infinity", "-INFINITY", "0x1p3", "0X1.8P1", "-0x10",
      "+0x.8", "infinit", "in", "na", "1e", "1e+", "0x1p", "0x.p1", "nan()", "e5", "+", "-", ".", "++1", "+-1", "-+1", "--1", "1.5x", "1,5",
      "abc", "1..2", "0.5.", "1e5.5", "0x", "1d0"};
   const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
   int accepted = 0;
   for (const char *t : tokens) {
      const size_t len = std::strlen(t);
      char *stop = nullptr;
      const double ref = strtod_l(t, &stop, c);
      const bool refWhole = stop == t + len;
      double scanned = 0;
      int used = -1;
      const bool scanWhole = std::sscanf(t, "%lf%n", &scanned, &used) == 1 && used == static_cast<int>(len);
      double got = -12345;
      const bool ok = LormEventSample::parseNumber(t, t + len, got);
      // Read when both read all of it ("1e" is fscanf's alone, "nan(123)" strtod's alone).
      EXPECT_EQ(ok, refWhole && scanWhole) << t;
      if (!ok)
         continue;
      accepted++;
      EXPECT_EQ(bits(got), bits(ref)) << t;
      EXPECT_EQ(bits(got), bits(scanned)) << t;
   }
   EXPECT_EQ(accepted, 40); // the table above, so that a parser rejecting too much shows
   // A token is whole or nothing: a number followed by more is not read as its prefix.
   double v = 0;
   const char text[] = "1.5 2";
   EXPECT_FALSE(LormEventSample::parseNumber(text, text + 5, v));
   EXPECT_TRUE(LormEventSample::parseNumber(text, text + 3, v));
   EXPECT_EQ(v, 1.5);
   freelocale(c);
}

TEST(SampleReader, RecordsMaySpreadOverLinesButEndTheirLine)
{
   const std::string dir = makeTempDir();
   const std::string f = dir + "layouts.dat";
   // 4/4/5, 13 on one line, 13 on 13 lines with blank lines between, CRLF and tabs, no final
   // line end: six records.
   std::string text = line(4) + line(4) + line(5) + line(13);
   for (int i = 0; i < 13; i++)
      text += "0.25\n\n";
   text += "0.25\t0.25 0.25 0.25\r\n" + line(9).replace(0, 0, "  ") + line(13, "-1e-3");
   text += "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 2";
   writeText(f, text);
   std::string out;
   const LormSampleRead r = readQuietly(f, LormEventSample::kWeighted, &out);
   EXPECT_EQ(out, "");
   EXPECT_TRUE(r.usable());
   ASSERT_EQ(r.events.size(), 6u);
   EXPECT_EQ(values(r.events, 13), fscanfRecords(f, 13));
   EXPECT_EQ(r.events.weight(5), 2.0);
   // The momenta alone have weight 1.
   writeText(f, line(12) + line(12, "0.5"));
   const LormSampleRead m = readQuietly(f, LormEventSample::kMomenta);
   ASSERT_EQ(m.events.size(), 2u);
   EXPECT_EQ(m.events.weight(1), 1.0);
   EXPECT_EQ(m.events.particle(2, 1)[3], 0.5);
}

// Every way a sample can be unusable refuses it whole: no event is kept, and one line names
// the file and the line, or the file, the tree and the branch or entry (a file that cannot
// be opened is worded by the caller: nothing printed).
TEST(SampleReader, AnUnusableSampleIsRefusedWholeWithOneMessageNamingFileAndLine)
{
   const std::string dir = makeTempDir();
   const std::string good13 = line(13) + line(13), good12 = line(12) + line(12);
   const auto inFile = [&](const char *name) { return "the sample \"" + dir + name + "\""; };
   const auto tree = [](const char *name, int entries, std::map<std::string, std::string> leaves = {}) {
      return [=](const std::string &file) { writeTree(file, name, entries, leaves); };
   };
   const auto nonFinite = [](const std::string &file) {
      writeTree(file, "events", 5, {}, [](int e, int i) {
         return (e == 2 && i == 1) || (e == 4 && i == 12) ? (e == 2 ? NAN : -INFINITY) : 0.25;
      });
   };
   const auto twoTrees = [](const std::string &file) {
      writeTree(file, "a", 2);
      TFile f(file.c_str(), "UPDATE");
      TTree("b", "another").Write();
      TH1D("h", "a histogram", 2, 0, 1).Write();
      const std::vector<double> numbers{1, 2};
      f.WriteObject(&numbers, "v");
   };
   // A tree whose branch `name` is added afterwards, filled `entries` times by add.
   const auto addBranch = [](const char *name, int entries, std::function<TBranch *(TTree &)> add) {
      return [=](const std::string &file) {
         writeTree(file, "events", 3, {{name, ""}});
         TFile f(file.c_str(), "UPDATE");
         auto *t = f.Get<TTree>("events");
         TBranch *b = add(*t);
         for (int e = 0; e < entries; e++)
            b->Fill();
         t->Write("", TObject::kOverwrite);
      };
   };
   double w = 1;
   std::vector<double> momenta{1, 2};
   const auto shortBranch = addBranch("weight", 1, [&](TTree &t) { return t.Branch("weight", &w, "weight/D"); });
   const auto vectorBranch = addBranch("p31", 3, [&](TTree &t) { return t.Branch("p31", &momenta); });
   const auto histogramOnly = [](const std::string &file) {
      TFile f(file.c_str(), "RECREATE");
      TH1D("h", "a histogram", 2, 0, 1).Write();
   };
   const struct {
      const char *name; // the source after the folder
      LormEventSample::ELayout layout;
      std::function<void(const std::string &)> make; // of the file; none: no file
      std::string refusal; // after the sample's name
      const char *named = nullptr; // the sample's name in the message, when not the source
   } cases[] = {
      {"missing.dat", LormEventSample::kWeighted, {}, " cannot be opened (No such file or directory)"},
      {"empty.dat", LormEventSample::kWeighted, text(""), " holds no event"},
      {"blank.dat", LormEventSample::kMomenta, text(" \n\t\n"), " holds no event"},
      {"nan.dat", LormEventSample::kWeighted, text(good13 + line(4) + line(4) + "0.25 0.25 0.25 nan 1\n" + good13),
       " is refused whole: 1 of its 5 records holds a number that is not finite (NaN or inf): record 3 (line 5)"},
      {"inf.dat", LormEventSample::kMomenta,
       text(good12 + "0.25 -inf 0.25 0.25 0.25 0.25 0.25 0.25 0.25 0.25 0.25 Infinity\n"),
       " is refused whole: 1 of its 3 records holds a number that is not finite (NaN or inf): record 3 (line 3)"},
      {"short.dat", LormEventSample::kWeighted, text(good13 + line(12) + good13),
       " is refused whole: record 3 (line 3) does not end at a line end: its 13 numbers stand 12 on line 3 and 1 on "
       "line 4, and more numbers follow on line 4 (every record of 13 numbers ends its line: a short line or another "
       "column count would shift every later record)"},
      {"short445.dat", LormEventSample::kWeighted,
       text(line(4) + line(4) + line(5) + line(4) + line(3) + line(5) + line(4)),
       " is refused whole: record 2 (line 4) does not end at a line end: its 13 numbers stand 4 on line 4, 3 on line "
       "5, 5 on line 6 and 1 on line 7, and more numbers follow on line 7 (every record of 13 numbers ends its line: a "
       "short line or another column count would shift every later record)"},
      {"extra.dat", LormEventSample::kWeighted, text(good13 + line(14)),
       " is refused whole: record 3 (line 3) does not end at a line end: its 13 numbers stand 13 on line 3, and more "
       "numbers follow on line 3 (every record of 13 numbers ends its line: a short line or another column count "
       "would shift every later record)"},
      {"thirteen.dat", LormEventSample::kMomenta, text(line(13) + line(13)),
       " is refused whole: record 1 (line 1) does not end at a line end: its 12 numbers stand 12 on line 1, and more "
       "numbers follow on line 1 (every record of 12 numbers ends its line: a short line or another column count "
       "would shift every later record)"},
      {"word.dat", LormEventSample::kMomenta, text(good12 + "0.5 0x1g 0.5\n"),
       " is refused whole: line 3 holds \"0x1g\", which is not a number"},
      {"cut.dat", LormEventSample::kWeighted, text(good13 + line(4) + "0.5 0.1 0.2"),
       " is refused whole: it ends inside record 3 (line 3), after 7 of its 13 numbers"},
      // Trees: the file, then the tree, then its branches and entries.
      {"missing.root", LormEventSample::kWeighted, {}, " cannot be opened (No such file or directory)"},
      {"text.root", LormEventSample::kWeighted, text(good13), " cannot be read as a ROOT file"},
      {"histogram.root", LormEventSample::kWeighted, histogramOnly,
       " holds no TTree (an RNTuple is not read as a sample)"},
      {"two.root", LormEventSample::kWeighted, twoTrees, " holds 2 trees (a, b): name one, as in \"" + dir +
       "two.root:a\"", "two.root"},
      {"two.root:c", LormEventSample::kWeighted, twoTrees, " holds no tree \"c\"", "two.root"},
      {"two.root:h", LormEventSample::kWeighted, twoTrees, " holds \"h\" as a TH1D, not a TTree", "two.root"},
      {"two.root:v", LormEventSample::kWeighted, twoTrees, " holds \"v\" as a vector<double>, not a TTree", "two.root"},
      {"two.root:sel/a", LormEventSample::kWeighted, twoTrees, " holds no tree \"sel/a\"", "two.root"},
      {"two.root:b", LormEventSample::kMomenta, twoTrees, " is refused whole: it has no branch \"p11\""},
      {"noweight.root", LormEventSample::kWeighted, tree("t", 3, {{"weight", ""}}),
       " is refused whole: it has no branch \"weight\"", "noweight.root:t"},
      {"renamed.root?p23=E_pi", LormEventSample::kMomenta, tree("events", 3),
       " is refused whole: it has no branch \"E_pi\" (for p23)", "renamed.root:events"},
      {"int.root:t", LormEventSample::kMomenta, tree("t", 3, {{"p23", "p23/I"}}),
       " is refused whole: branch \"p23\" holds Int_t; a branch of a sample holds one Double_t or Float_t per entry"},
      {"array.root:t", LormEventSample::kWeighted, tree("t", 3, {{"weight", "weight[2]/D"}}),
       " is refused whole: branch \"weight\" holds Double_t[2]; a branch of a sample holds one Double_t or Float_t "
       "per entry"},
      {"nonfinite.root", LormEventSample::kWeighted, nonFinite,
       " is refused whole: 2 of its 5 entries hold a number that is not finite (NaN or inf): entry 2 (p12), entry 4 "
       "(weight)", "nonfinite.root:events"},
      {"vector.root", LormEventSample::kMomenta, vectorBranch,
       " is refused whole: branch \"p31\" holds vector<double>; a branch of a sample holds one Double_t or Float_t "
       "per entry", "vector.root:events"},
      {"empty.root:t", LormEventSample::kMomenta, tree("t", 0), " holds no event"},
      {"short.root", LormEventSample::kWeighted, shortBranch,
       " is refused whole: entry 1 of branch \"weight\" cannot be read", "short.root:events"},
      {"names.root?p11=E,q12=px", LormEventSample::kMomenta, tree("events", 3),
       ": \"q12=px\" does not give a branch a name (as in \"p11=E_K\": p11 ... p34 or weight, then the name of its "
       "branch)", "names.root"},
      {"twice.root?p11=E,p12=E", LormEventSample::kMomenta, tree("events", 3),
       ": p11 and p12 both name the branch \"E\"", "twice.root"},
      {"twice.root?p11=p12", LormEventSample::kMomenta, tree("events", 3),
       ": p11 and p12 both name the branch \"p12\"", "twice.root"},
      {"twice.root?p11", LormEventSample::kMomenta, tree("events", 3), ": \"p11\" does not give a branch a name "
       "(as in \"p11=E_K\": p11 ... p34 or weight, then the name of its branch)", "twice.root"},
   };
   for (const auto &c : cases) {
      const std::string source = dir + c.name;
      if (c.make)
         c.make(source.substr(0, source.find(".root") == std::string::npos ? source.size() : source.find(".root") + 5));
      std::string out;
      const LormSampleRead r = readQuietly(source, c.layout, &out);
      const std::string refusal = inFile(c.named ? c.named : c.name) + c.refusal;
      EXPECT_FALSE(r.usable()) << c.name;
      EXPECT_EQ(r.refusal.Data(), refusal) << c.name;
      EXPECT_EQ(r.events.size(), 0u) << c.name;
      EXPECT_EQ(out, r.openError ? "" : "LormEventSample: " + refusal + "\n") << c.name;
   }
   // A folder opens but does not read.
   std::string out;
   const LormSampleRead folder = readQuietly(dir, LormEventSample::kWeighted, &out);
   EXPECT_EQ(out, "LormEventSample: reading the sample \"" + dir +
                     "\" failed at line 1 (Is a directory); it is refused whole\n");
   EXPECT_FALSE(folder.usable());
}

TEST(SampleReader, RecordsBeyondTheLimitAreIgnoredAndSaid)
{
   const std::string file = makeTempDir() + "three.dat";
   writeText(file, line(12, "1") + line(12, "2") + line(12, "3"));
   LormSampleRead r;
   EXPECT_EQ(captureStdout([&] { r = LormEventSample::read(file.c_str(), LormEventSample::kMomenta, 2); }),
             "LormEventSample: the sample \"" + file +
                "\" holds more than 2 records; the first 2 were read and the rest is ignored\n");
   EXPECT_TRUE(r.usable());
   ASSERT_EQ(r.events.size(), 2u);
   EXPECT_EQ(r.events.particle(0, 1)[0], 2.0);
}

// An unusable normalisation sample stops a fit at its first evaluation with one error naming
// the file (no NaN errors, no failed-fit status), and fitFractions gives NaN with one message.
TEST(SampleReader, AnUnusablePhaseSpaceSampleStopsTheFitAtOnce)
{
   PdfSetup ref(2);
   const auto events = generatePhaseSpace(30, 5);
   std::string good;
   for (const Event &e : events)
      for (int k = 0; k < 3; k++)
         good += std::to_string(e.p[k][0]) + " " + std::to_string(e.p[k][1]) + " " + std::to_string(e.p[k][2]) + " " +
                 std::to_string(e.p[k][3]) + (k == 2 ? " 1\n" : "\n");
   const std::string cut = ref.dir + "cut.dat", nan = ref.dir + "nan.dat", missing = ref.dir + "missing.dat";
   writeText(cut, good + "0.5 0.1 0.2\n");
   writeText(nan, good + line(4) + line(4) + "0.25 0.25 0.25 nan 1\n");
   writeFitFractionFile(ref.dir + "frac.dat", events);
   for (const std::string &file : {cut, nan, missing}) {
      std::unique_ptr<PdfSetup> s;
      const std::string built = captureStdout([&] { s = std::make_unique<PdfSetup>(0, 0, file); });
      EXPECT_NE(built.find(file), std::string::npos) << built;
      Reso &r = s->reso("c", 1, 0.9, 0.1, 1.5, 0.3, 12, 1);
      addFormA(*s->pdf, r);
      EXPECT_THROW(s->pdf->analyticalIntegral(1, nullptr), std::runtime_error) << file;
      RooDataSet data("data", "data", s->obs.all);
      for (const Event &e : events) {
         s->obs.set(e);
         data.add(s->obs.all);
      }
      std::string why;
      const int before = runtime;
      const std::string out = captureStdout([&] {
         try {
            std::unique_ptr<RooFitResult>(s->pdf->fitTo(data, RooFit::Save(), RooFit::PrintLevel(-1)));
         } catch (const std::runtime_error &e) {
            why = e.what();
         }
      });
      EXPECT_EQ(why.rfind("LormPWAPdf \"pdf\": no normalisation, so no fit: the sample \"" + file + "\"", 0), 0u)
         << file << ": " << why;
      EXPECT_LE(runtime - before, static_cast<int>(events.size())) << file; // at most one pass over the data
      EXPECT_EQ(out.find("NaN"), std::string::npos) << out.substr(0, 2000);
      EXPECT_EQ(out.find("ERROR"), std::string::npos) << out.substr(0, 2000);

      s->pdf->setFracDat((ref.dir + "frac.dat").c_str());
      std::unique_ptr<RooArgSet> f;
      const std::string said = captureStdout([&] { f.reset(s->pdf->fitFractions(RooArgList())); });
      EXPECT_NE(said.find("LormPWAPdf::fitFractions: the model has no normalisation (the sample \"" + file),
                std::string::npos)
         << said;
      EXPECT_EQ(said.find("Fit Fraction ====>"), std::string::npos) << said;
      ASSERT_EQ(f->size(), 1u);
      EXPECT_TRUE(std::isnan(static_cast<const RooRealVar *>(f->first())->getVal()));
   }
}

TEST(SampleWriter, WritesTheLayoutsTheReaderReads)
{
   const std::string dir = makeTempDir();
   const double p1[4] = {0.9, 0.1, -0.2, 1.0 / 3}, p2[4] = {0.4, -0.1, 0.1, 0.05}, p3[4] = {0.6, 0, -0.3, 1e-20};
   for (auto layout : {LormEventSample::kWeighted, LormEventSample::kMomenta}) {
      const std::string file = dir + (layout == LormEventSample::kWeighted ? "w.dat" : "m.dat");
      LormSampleWriter out(file.c_str(), layout);
      ASSERT_TRUE(out.isOpen());
      EXPECT_TRUE(out.write(p1, p2, p3, 2.5));
      EXPECT_TRUE(out.write(p3, p2, p1, 0.5));
      EXPECT_TRUE(out.close());
      EXPECT_EQ(out.reason(), "");
      const LormSampleRead r = readQuietly(file, layout);
      ASSERT_TRUE(r.usable()) << r.refusal;
      ASSERT_EQ(r.events.size(), 2u);
      for (int c = 0; c < 4; c++) {
         char want[32];
         std::snprintf(want, sizeof want, "%.12g", p1[c]);
         EXPECT_EQ(r.events.particle(0, 0)[c], std::atof(want)) << c;
         EXPECT_EQ(r.events.particle(2, 1)[c], std::atof(want)) << c;
      }
      EXPECT_EQ(r.events.weight(0), layout == LormEventSample::kWeighted ? 2.5 : 1.0);
   }
   // The weighted layout is three lines of 4, 4 and 5 numbers, the momenta one line of 12.
   std::FILE *fp = std::fopen((dir + "w.dat").c_str(), "r");
   char text[512] = {};
   ASSERT_EQ(std::fread(text, 1, sizeof text - 1, fp) > 0, true);
   std::fclose(fp);
   EXPECT_EQ(std::string(text).substr(0, std::string(text).find('\n', std::string(text).find('\n') + 1)),
             "0.9 0.1 -0.2 0.333333333333\n0.4 -0.1 0.1 0.05");
   for (const char *file : {"/nonexistent-dir/x.dat", "/nonexistent-dir/x.root"}) {
      LormSampleWriter nowhere(file, LormEventSample::kMomenta);
      EXPECT_FALSE(nowhere.isOpen()) << file;
      EXPECT_FALSE(nowhere.write(p1, p2, p3)) << file;
      EXPECT_FALSE(nowhere.close()) << file;
      EXPECT_EQ(nowhere.reason(), "No such file or directory") << file;
   }
}

TEST(SampleReader, AFileLargerThanTheReadBlocksReadsAsFscanfReadsIt)
{
   // 60k records of 13 numbers in many spellings (about 14 MB, beyond one 8 MB block): every
   // value bit for bit what fscanf reads, the weights included, in both layouts.
   const std::string dir = makeTempDir();
   const std::string f13 = dir + "big13.dat", f12 = dir + "big12.dat";
   const char *const formats[] = {"%.17g", "%+.6e", "%.3f", "%a", "%.0f", "%G"};
   FILE *a = std::fopen(f13.c_str(), "w"), *b = std::fopen(f12.c_str(), "w");
   ASSERT_TRUE(a && b);
   std::uint64_t x = 88172645463325252ull;
   for (int e = 0; e < 60000; e++)
      for (int k = 0; k < 13; k++) {
         x ^= x << 13, x ^= x >> 7, x ^= x << 17;
         const double v = (static_cast<double>(x >> 11) / 9007199254740992.0 - 0.3) * std::pow(10.0, int(x % 9) - 4);
         std::fprintf(a, formats[(e + k) % 6], v);
         std::fputs(k == 3 || k == 7 || k == 12 ? "\n" : " ", a);
         if (k < 12) {
            std::fprintf(b, formats[(e + 2 * k) % 6], v);
            std::fputs(k == 11 ? "\n" : "\t", b);
         }
      }
   std::fclose(a);
   std::fclose(b);
   for (auto [file, layout] : {std::pair{f13, LormEventSample::kWeighted}, std::pair{f12, LormEventSample::kMomenta}}) {
      const int fields = LormEventSample::fields(layout);
      LormSampleRead r;
      EXPECT_EQ(captureStdout([&] { r = LormEventSample::read(file.c_str(), layout); }), "");
      ASSERT_EQ(r.events.size(), 60000u);
      const std::vector<double> got = values(r.events, fields), want = fscanfRecords(file, fields);
      ASSERT_EQ(got.size(), want.size());
      size_t differ = 0;
      for (size_t i = 0; i < got.size(); i++)
         differ += bits(got[i]) != bits(want[i]);
      EXPECT_EQ(differ, 0u) << file;
   }
}

// Full-precision doubles written as a tree come back bit for bit, and the events the text
// path reads, written as a tree, read back bit for bit what the text path read: the two
// paths give the same events. Several baskets a branch, both layouts.
TEST(SampleTree, ReadsBackBitForBitWhatWasWrittenAndWhatTheTextPathRead)
{
   const std::string dir = makeTempDir();
   constexpr int kEvents = 9000; // 3 baskets of a branch (32 kB each)
   std::vector<double> numbers(kEvents * 13);
   std::uint64_t x = 0x9E3779B97F4A7C15ull;
   for (double &v : numbers) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      v = (static_cast<double>(x >> 11) / 9007199254740992.0 - 0.3) * std::pow(10.0, int(x % 7) - 3);
   }
   const auto write = [&](const std::string &file, LormEventSample::ELayout layout, const std::vector<double> &v) {
      LormSampleWriter out(file.c_str(), layout);
      ASSERT_TRUE(out.isOpen()) << file;
      for (int e = 0; e < kEvents; e++)
         ASSERT_TRUE(out.write(&v[13 * e], &v[13 * e + 4], &v[13 * e + 8], v[13 * e + 12]));
      EXPECT_TRUE(out.close()) << out.reason();
   };
   for (auto layout : {LormEventSample::kWeighted, LormEventSample::kMomenta}) {
      const int fields = LormEventSample::fields(layout);
      std::vector<double> inFileOrder;
      for (int e = 0; e < kEvents; e++)
         inFileOrder.insert(inFileOrder.end(), &numbers[13 * e], &numbers[13 * e] + fields);
      const std::string tree = dir + (fields == 13 ? "w.root" : "m.root:toy");
      TDirectory *const current = gDirectory;
      write(tree, layout, numbers);
      const LormSampleRead fromTree = readQuietly(tree, layout);
      // Writing and reading leave the caller's current directory as it was (a canvas saved
      // as .root, for one, writes into it).
      EXPECT_EQ(gDirectory, current);
      ASSERT_TRUE(fromTree.usable()) << fromTree.refusal;
      const std::vector<double> got = values(fromTree.events, fields);
      ASSERT_EQ(got.size(), inFileOrder.size());
      EXPECT_EQ(std::memcmp(got.data(), inFileOrder.data(), got.size() * sizeof(double)), 0) << tree;
      EXPECT_EQ(fromTree.events.weight(kEvents - 1), fields == 13 ? numbers.back() : 1.0);

      const std::string textFile = dir + "t.dat", again = dir + "t.root";
      write(textFile, layout, numbers);
      const LormSampleRead fromText = readQuietly(textFile, layout);
      ASSERT_EQ(fromText.events.size(), size_t(kEvents));
      std::vector<double> textNumbers;
      for (size_t e = 0; e < fromText.events.size(); e++) {
         for (int k = 0; k < 3; k++)
            textNumbers.insert(textNumbers.end(), fromText.events.particle(k, e), fromText.events.particle(k, e) + 4);
         textNumbers.push_back(fromText.events.weight(e));
      }
      write(again, layout, textNumbers);
      const std::vector<double> viaText = values(fromText.events, fields),
                                viaTree = values(readQuietly(again, layout).events, fields);
      ASSERT_EQ(viaTree.size(), viaText.size());
      EXPECT_EQ(std::memcmp(viaTree.data(), viaText.data(), viaText.size() * sizeof(double)), 0);
      EXPECT_NE(viaText, got); // the text path keeps 12 digits, so the comparison above can tell
   }
}

// Trees as analysts make them: Float_t branches (widened exactly) of other names, a tree in
// a folder, branches the sample does not use, baskets of a few entries, and a limit.
TEST(SampleTree, ReadsFloatsRenamedBranchesFoldersAndTakesTheLimit)
{
   const std::string dir = makeTempDir(), file = dir + "ana.root";
   const char *names[13] = {"E_K", "px_K", "py_K", "pz_K", "E_pi", "px_pi", "py_pi", "pz_pi",
                            "E_eta", "px_eta", "py_eta", "pz_eta", "w"};
   constexpr int kEvents = 50;
   {
      TFile f(file.c_str(), "RECREATE");
      TDirectory *folder = f.mkdir("sel");
      folder->cd();
      TTree t("cands", "candidates");
      Float_t v[13];
      Int_t run = 7;
      for (int i = 0; i < 13; i++)
         t.Branch(names[i], &v[i], (std::string(names[i]) + "/F").c_str(), 64); // a few entries a basket
      t.Branch("run", &run, "run/I");
      for (int e = 0; e < kEvents; e++) {
         for (int i = 0; i < 13; i++)
            v[i] = 1.1f * e + 0.1f * i;
         t.Fill();
      }
      t.Write();
   }
   std::string source = file + ":sel/cands?";
   for (int i = 0; i < 13; i++)
      source += std::string(i ? "," : "") + kBranches[i] + "=" + names[i];
   std::string out;
   const LormSampleRead r = readQuietly(source, LormEventSample::kWeighted, &out);
   EXPECT_EQ(out, "");
   ASSERT_TRUE(r.usable()) << r.refusal;
   ASSERT_EQ(r.events.size(), size_t(kEvents));
   for (int e = 0; e < kEvents; e++)
      for (int i = 0; i < 13; i++)
         ASSERT_EQ(i < 12 ? r.events.particle(i / 4, e)[i % 4] : r.events.weight(e),
                   static_cast<double>(1.1f * e + 0.1f * i))
            << e << " " << i;
   LormSampleRead some;
   EXPECT_EQ(captureStdout([&] { some = LormEventSample::read(source.c_str(), LormEventSample::kMomenta, 20); }),
             "LormEventSample: the sample \"" + file +
                ":sel/cands\" holds more than 20 entries; the first 20 were read and the rest is ignored\n");
   ASSERT_EQ(some.events.size(), 20u);
   EXPECT_EQ(some.events.particle(2, 19)[3], static_cast<double>(1.1f * 19 + 0.1f * 11));
   EXPECT_EQ(some.events.weight(19), 1.0);
}

// The PDF takes a tree wherever it takes a file name: on a tree of the events of its text
// sample it has the same normalisation, and the same fit fractions from a fraction tree.
TEST(SampleTree, ThePdfNormalisesOnATreeAsOnTheTextOfTheSameEvents)
{
   PdfSetup text(300, 7);
   const std::string tree = text.dir + "phsp.root:phsp", fracText = text.dir + "frac.dat",
                     fracTree = text.dir + "frac.root";
   writeFitFractionFile(fracText, generatePhaseSpace(200, 8));
   for (auto [from, to, layout] : {std::tuple{text.dir + "phsp.dat", tree, LormEventSample::kWeighted},
                                   std::tuple{fracText, fracTree, LormEventSample::kMomenta}}) {
      const LormSampleRead r = readQuietly(from, layout);
      ASSERT_TRUE(r.usable()) << r.refusal;
      LormSampleWriter out(to.c_str(), layout);
      for (size_t e = 0; e < r.events.size(); e++)
         out.write(r.events.particle(0, e), r.events.particle(1, e), r.events.particle(2, e), r.events.weight(e));
      ASSERT_TRUE(out.close()) << out.reason();
   }
   PdfSetup fromTree(0, 0, tree);
   double fraction[2] = {};
   int i = 0;
   for (PdfSetup *s : {&text, &fromTree}) {
      Reso &kst = s->reso("Kst", 1, 0.8917, 0.0514, 0.7, 1.1, 12, 1);
      Reso &nr = s->reso("NR", 0, 1.0, 0.1, 1.0, 2.4, 12, 0);
      addFormA(*s->pdf, kst);
      addFormA(*s->pdf, nr);
      s->pdf->setFracDat((s == &text ? fracText : fracTree).c_str());
      std::unique_ptr<RooArgSet> f;
      captureStdout([&] { f.reset(s->pdf->fitFractions(RooArgList())); });
      ASSERT_EQ(f->size(), 2u);
      fraction[i++] = static_cast<const RooRealVar *>(f->first())->getVal();
   }
   EXPECT_EQ(text.pdf->analyticalIntegral(1, nullptr), fromTree.pdf->analyticalIntegral(1, nullptr));
   EXPECT_EQ(fraction[0], fraction[1]);
   EXPECT_GT(fraction[0], 0);
}
