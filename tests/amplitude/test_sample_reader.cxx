// The text-sample reader shared by the phase-space and the fit-fraction samples: the number
// syntax against strtod and fscanf, records that must end their line, refused non-finite
// samples, faults that name the file, and a file larger than the read blocks read exactly
// as a number-at-a-time fscanf reads it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../amplitude-fit/src/LormPWASample.h"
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
std::vector<double> values(const LormPWASample &s, int fields)
{
   std::vector<double> v;
   for (size_t e = 0; e < s.size(); e++) {
      for (int k = 0; k < 3; k++)
         v.insert(v.end(), s.particle(k, e), s.particle(k, e) + 4);
      if (fields == LormPWASample::kRecordFields)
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
      const bool ok = LormPWASample::parseNumber(t, t + len, got);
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
   EXPECT_FALSE(LormPWASample::parseNumber(text, text + 5, v));
   EXPECT_TRUE(LormPWASample::parseNumber(text, text + 3, v));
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
   std::shared_ptr<const LormPWASample> s;
   EXPECT_EQ(captureStdout([&] { s = LormPWASample::readText(f.c_str()); }), "");
   ASSERT_EQ(s->size(), 6u);
   EXPECT_EQ(values(*s, 13), fscanfRecords(f, 13));
   EXPECT_EQ(s->weight(5), 2.0);
}

TEST(SampleReader, ARecordThatDoesNotEndItsLineStopsReadingThereWithTheLine)
{
   const std::string dir = makeTempDir();
   const std::string phsp = dir + "phsp.dat", frac = dir + "frac.dat";
   const std::string good13 = line(13) + line(13), good12 = line(12) + line(12);
   const std::string tail13 = "(a record must end its line: another column count or a short line would shift every "
                              "later record); reading stopped there, keeping the ";
   const std::string tail12 = "(a record must end its line: another column count or a short line would shift every "
                              "later record); the events before it are used\n";
   const struct {
      const char *what;
      int fields;
      std::string text;
      std::string message; // after "<who>: <record> <n> of <file> does not end at a line end: its "
      size_t kept;
   } cases[] = {
      {"a 12-column file where 13 are expected", 13, line(12) + line(12) + line(12),
       "13 numbers stand 12 on line 1 and 1 on line 2, and more numbers follow on line 2 " + tail13 +
          "0 complete records before it\n",
       0},
      {"one short line", 13, good13 + line(12) + good13,
       "13 numbers stand 12 on line 3 and 1 on line 4, and more numbers follow on line 4 " + tail13 +
          "2 complete records before it\n",
       2},
      {"a short line of the 4/4/5 layout", 13, line(4) + line(4) + line(5) + line(4) + line(3) + line(5) + line(4),
       "13 numbers stand 4 on line 4, 3 on line 5, 5 on line 6 and 1 on line 7, and more numbers follow on line 7 " +
          tail13 + "1 complete records before it\n",
       1},
      {"14 numbers on a line", 13, good13 + line(14), "13 numbers stand 13 on line 3, and more numbers follow on line 3 " +
                                                         tail13 + "2 complete records before it\n",
       2},
      {"two records on one line", 13, line(26),
       "13 numbers stand 13 on line 1, and more numbers follow on line 1 " + tail13 + "0 complete records before it\n",
       0},
      {"a 13-column file as the fit-fraction sample", 12, line(13) + line(13),
       "12 numbers stand 12 on line 1, and more numbers follow on line 1 " + tail12, 0},
      {"a short fit-fraction line", 12, good12 + line(11) + good12,
       "12 numbers stand 11 on line 3 and 1 on line 4, and more numbers follow on line 4 " + tail12, 2},
   };
   for (const auto &c : cases) {
      const std::string &file = c.fields == 13 ? phsp : frac;
      writeText(file, c.text);
      std::shared_ptr<const LormPWASample> s;
      const std::string out = captureStdout([&] { s = LormPWASample::readText(file.c_str(), c.fields); });
      const std::string head = c.fields == 13 ? "LormPWAPdf: phase-space record " + std::to_string(c.kept + 1) +
                                                   " of " + file
                                              : "LormPWAPdf::MCIntG: event " + std::to_string(c.kept + 1) + " of \"" +
                                                   file + "\"";
      EXPECT_EQ(out, head + " does not end at a line end: its " + c.message) << c.what;
      ASSERT_TRUE(s) << c.what;
      EXPECT_EQ(s->size(), c.kept) << c.what;
      // The records kept are the whole ones, unshifted.
      for (double x : values(*s, c.fields))
         EXPECT_EQ(x, 0.25) << c.what;
   }
}

TEST(SampleReader, NonFiniteNumbersRefuseTheWholeSample)
{
   PdfSetup ref(2);
   const std::string phsp = ref.dir + "nan.dat", frac = ref.dir + "inf.dat";
   std::string text;
   for (int i = 1; i <= 9; i++)
      text += line(4) + line(4) + (i == 3 ? "0.25 0.25 0.25 nan 1\n" : i >= 7 ? "0.25 -inf 0.25 0.25 Infinity\n" : line(5));
   writeText(phsp, text);
   std::unique_ptr<PdfSetup> s;
   const std::string out = captureStdout([&] { s = std::make_unique<PdfSetup>(0, 0, phsp); });
   EXPECT_EQ(out, "LormPWAPdf: " + phsp +
                     ": 4 phase-space records of 9 hold a number that is not finite (NaN or inf): phase-space record 3 "
                     "(line 9), phase-space record 7 (line 21), phase-space record 8 (line 24), phase-space record 9 "
                     "(line 27); the whole sample is refused (read as empty) so that they cannot poison the "
                     "normalisation\n");
   // Refused, so the normalisation says it has no sample, not a NaN.
   Reso &r = s->reso("c", 0, 0.9, 0.1, 1.0, 0.0, 12, 0);
   addFormA(*s->pdf, r);
   double norm = -1;
   EXPECT_NE(captureStdout([&] { norm = s->pdf->analyticalIntegral(1, nullptr); }).find("holds no event"),
             std::string::npos);
   EXPECT_EQ(norm, 0.0);

   // The fit-fraction sample: more than five are counted, the first five listed.
   std::string fr = line(12);
   for (int i = 0; i < 7; i++)
      fr += "0.25 0.25 0.25 0.25 0.25 0.25 0.25 0.25 0.25 0.25 0.25 -nan\n";
   writeText(frac, fr);
   s->pdf->setFracDat(frac.c_str());
   double avg = -1;
   EXPECT_EQ(captureStdout([&] { avg = s->pdf->MCIntG(); }),
             "LormPWAPdf::MCIntG: \"" + frac +
                "\": 7 events of 8 hold a number that is not finite (NaN or inf): event 2 (line 2), event 3 (line 3), "
                "event 4 (line 4), event 5 (line 5), event 6 (line 6), ...; the whole sample is refused (read as "
                "empty) so that they cannot poison the fit fractions\n"
                "LormPWAPdf::MCIntG: the fit-fraction sample \"" +
                frac + "\" holds no complete event; returning 0\n");
   EXPECT_EQ(avg, 0.0);
}

TEST(SampleReader, FaultsOfTheFileNameIt)
{
   const std::string dir = makeTempDir();
   // A folder opens but does not read.
   std::shared_ptr<const LormPWASample> s;
   std::string out = captureStdout([&] { s = LormPWASample::readText(dir.c_str()); });
   EXPECT_EQ(out, "LormPWAPdf: reading " + dir +
                     " failed at line 1 (Is a directory); reading stopped there, keeping the 0 complete records before "
                     "it\n");
   EXPECT_EQ(s->size(), 0u);
   out = captureStdout([&] { s = LormPWASample::readFractionText((dir + "missing.dat").c_str()); });
   EXPECT_EQ(out, ""); // the caller names it (MCIntG: tested with the fit fractions)
   EXPECT_EQ(s, nullptr);
   // A malformed token in the fit-fraction sample keeps MCIntG's words.
   const std::string junk = dir + "junk.dat";
   writeText(junk, line(12) + "0.5 0x1g\n");
   out = captureStdout([&] { s = LormPWASample::readFractionText(junk.c_str()); });
   EXPECT_EQ(out, "LormPWAPdf::MCIntG: event 2 of \"" + junk + "\" is malformed; the events before it are used\n");
   EXPECT_EQ(s->size(), 1u);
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
   for (auto [file, fields] : {std::pair{f13, 13}, std::pair{f12, 12}}) {
      std::shared_ptr<const LormPWASample> s;
      EXPECT_EQ(captureStdout([&] { s = LormPWASample::readText(file.c_str(), fields); }), "");
      ASSERT_EQ(s->size(), 60000u);
      const std::vector<double> got = values(*s, fields), want = fscanfRecords(file, fields);
      ASSERT_EQ(got.size(), want.size());
      size_t differ = 0;
      for (size_t i = 0; i < got.size(); i++)
         differ += bits(got[i]) != bits(want[i]);
      EXPECT_EQ(differ, 0u) << file;
   }
}
