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
#include <locale.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooHelpers.h"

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
// the file and the line (a file that cannot be opened is worded by the caller: nothing printed).
TEST(SampleReader, AnUnusableSampleIsRefusedWholeWithOneMessageNamingFileAndLine)
{
   const std::string dir = makeTempDir();
   const std::string good13 = line(13) + line(13), good12 = line(12) + line(12);
   const auto inFile = [&](const char *name) { return "the sample \"" + dir + name + "\""; };
   const struct {
      const char *name;
      LormEventSample::ELayout layout;
      std::optional<std::string> text; // none: no file
      std::string refusal; // after the sample's name
   } cases[] = {
      {"missing.dat", LormEventSample::kWeighted, std::nullopt, " cannot be opened (No such file or directory)"},
      {"empty.dat", LormEventSample::kWeighted, "", " holds no event"},
      {"blank.dat", LormEventSample::kMomenta, " \n\t\n", " holds no event"},
      {"nan.dat", LormEventSample::kWeighted, good13 + line(4) + line(4) + "0.25 0.25 0.25 nan 1\n" + good13,
       " is refused whole: 1 of its 5 records holds a number that is not finite (NaN or inf): record 3 (line 5)"},
      {"inf.dat", LormEventSample::kMomenta,
       good12 + "0.25 -inf 0.25 0.25 0.25 0.25 0.25 0.25 0.25 0.25 0.25 Infinity\n",
       " is refused whole: 1 of its 3 records holds a number that is not finite (NaN or inf): record 3 (line 3)"},
      {"short.dat", LormEventSample::kWeighted, good13 + line(12) + good13,
       " is refused whole: record 3 (line 3) does not end at a line end: its 13 numbers stand 12 on line 3 and 1 on "
       "line 4, and more numbers follow on line 4 (every record of 13 numbers ends its line: a short line or another "
       "column count would shift every later record)"},
      {"short445.dat", LormEventSample::kWeighted, line(4) + line(4) + line(5) + line(4) + line(3) + line(5) + line(4),
       " is refused whole: record 2 (line 4) does not end at a line end: its 13 numbers stand 4 on line 4, 3 on line "
       "5, 5 on line 6 and 1 on line 7, and more numbers follow on line 7 (every record of 13 numbers ends its line: a "
       "short line or another column count would shift every later record)"},
      {"extra.dat", LormEventSample::kWeighted, good13 + line(14),
       " is refused whole: record 3 (line 3) does not end at a line end: its 13 numbers stand 13 on line 3, and more "
       "numbers follow on line 3 (every record of 13 numbers ends its line: a short line or another column count "
       "would shift every later record)"},
      {"thirteen.dat", LormEventSample::kMomenta, line(13) + line(13),
       " is refused whole: record 1 (line 1) does not end at a line end: its 12 numbers stand 12 on line 1, and more "
       "numbers follow on line 1 (every record of 12 numbers ends its line: a short line or another column count "
       "would shift every later record)"},
      {"word.dat", LormEventSample::kMomenta, good12 + "0.5 0x1g 0.5\n",
       " is refused whole: line 3 holds \"0x1g\", which is not a number"},
      {"cut.dat", LormEventSample::kWeighted, good13 + line(4) + "0.5 0.1 0.2",
       " is refused whole: it ends inside record 3 (line 3), after 7 of its 13 numbers"},
   };
   for (const auto &c : cases) {
      const std::string file = dir + c.name;
      if (c.text)
         writeText(file, *c.text);
      std::string out;
      const LormSampleRead r = readQuietly(file, c.layout, &out);
      const std::string refusal = inFile(c.name) + c.refusal;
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
   LormSampleWriter nowhere("/nonexistent-dir/x.dat", LormEventSample::kMomenta);
   EXPECT_FALSE(nowhere.isOpen());
   EXPECT_FALSE(nowhere.write(p1, p2, p3));
   EXPECT_FALSE(nowhere.close());
   EXPECT_EQ(nowhere.reason(), "No such file or directory");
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
