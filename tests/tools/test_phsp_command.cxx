// The phase-space program: refusal of nonsense arguments, and real runs of the built
// binary (same seed same file, the unweighted layout, other masses, grid and Sobol sets
// with an efficiency map).
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TFile.h"
#include "TH2D.h"

#include "FerlanVessaVersion.h"
#include "FullDisk.h"
#include "PhspCommand.h"
#include "RVersion.h"
#include "ToolsTestSupport.h"

using namespace tools_test;

namespace {

// Tests the command line of the phase-space program in two ways. Argument errors and write
// failures call LormPhspCommand::run in this process, where the streams can be captured; the other
// tests start the built binary through the shell and inspect its exit status and files. The
// statuses they hold it to are 0 for success, 1 for a sample that could not be written and 2 for
// bad arguments. The binary is found through the environment, and its output goes to scratch
// folders.
struct BadArguments {
   const char *name;
   std::vector<std::string> args;
   const char *message;
};

// Carries one row of the table below; name becomes the test's suffix, and message is a fragment
// that must occur in the error text.
class PhspBadArguments : public ::testing::TestWithParam<BadArguments> {};

TEST_P(PhspBadArguments, AreRefusedWithAClearMessageAndStatus2)
{
   const BadArguments &c = GetParam();
   // As in main(), the first entry is the program name, so the row without arguments passes a
   // count of 1. The pointers refer to strings inside the test parameter, which outlives the call.
   std::vector<const char *> argv{"lorm-phsp"};
   for (const auto &a : c.args)
      argv.push_back(a.c_str());
   testing::internal::CaptureStderr();
   testing::internal::CaptureStdout();
   const int status = LormPhspCommand::run(static_cast<int>(argv.size()), argv.data());
   const std::string out = testing::internal::GetCapturedStdout();
   const std::string err = testing::internal::GetCapturedStderr();
   EXPECT_EQ(status, 2);
   EXPECT_NE(err.find(c.message), std::string::npos) << err;
   EXPECT_NE(err.find("Try 'lorm-phsp --help'."), std::string::npos);
   // Complaints belong on standard error alone, so that nothing mixes with output a user may
   // redirect.
   EXPECT_EQ(out, "");
}

// Short and long spellings are mixed so that both forms of an option are parsed. The grid row
// names the squares around 1000, 31^2 = 961 and 32^2 = 1024. The heavy daughters add up to 2.0,
// above the default parent mass. The rows combining -u with -p or -e expect the clash itself to be
// reported, whether or not e.root exists.
INSTANTIATE_TEST_SUITE_P(
   Cases, PhspBadArguments,
   ::testing::Values(BadArguments{"NoArguments", {}, "the number of events is missing"},
                     BadArguments{"NegativeCount", {"-n", "-5"}, "the number of events must be positive, not -5"},
                     BadArguments{"ZeroCount", {"-n", "0"}, "must be positive"},
                     BadArguments{"CountWithLetters", {"-n", "12abc"}, "must be a whole number, not '12abc'"},
                     BadArguments{"CountInExponentForm", {"--events=1e6"}, "must be a whole number"},
                     BadArguments{"CountMissing", {"-n"}, "option -n needs a number of events"},
                     BadArguments{"UnknownOption", {"-n", "10", "--frobnicate"}, "unknown option '--frobnicate'"},
                     BadArguments{"StrayArgument", {"-n", "10", "extra"}, "unknown option 'extra'"},
                     BadArguments{"NegativeSeed", {"-n", "10", "--seed", "-1"}, "the seed must be a whole number"},
                     BadArguments{"SeedTooLarge", {"-n", "10", "--seed", "99999999999"}, "the seed must be a whole number"},
                     BadArguments{"ParentTooLight", {"-n", "10", "--parent", "1.0"}, "cannot decay to"},
                     BadArguments{"NegativeParent", {"-n", "10", "--parent", "-2"}, "the parent mass must be a positive number"},
                     BadArguments{"TwoDaughters", {"-n", "10", "--daughters", "0.5,0.1"}, "three positive masses"},
                     BadArguments{"FourDaughters", {"-n", "10", "--daughters", "0.5,0.1,0.2,0.3"}, "three positive masses"},
                     BadArguments{"NegativeDaughter", {"-n", "10", "--daughters", "0.5,-0.1,0.2"}, "three positive masses"},
                     BadArguments{"DaughtersTooHeavy", {"-n", "10", "--daughters", "0.9,0.5,0.6"}, "cannot decay to"},
                     BadArguments{"SwitchWithValue", {"-n", "10", "--unweighted=yes"}, "takes no value"},
                     BadArguments{"EmptyOutput", {"-n", "10", "-o", ""}, "the output file name is empty"},
                     BadArguments{"UnknownPoints", {"-n", "16", "--points", "halton"}, "must be random, grid or sobol, not 'halton'"},
                     BadArguments{"GridNotSquare", {"-n", "1000", "-p", "grid"},
                                  "a grid needs a square number of points, not 1000 (the nearest are 961 and 1024)"},
                     BadArguments{"PointsUnweighted", {"-n", "16", "-p", "sobol", "-u"}, "--points sobol needs a weighted sample"},
                     BadArguments{"EfficiencyUnweighted", {"-n", "16", "-u", "-e", "e.root:h"}, "--efficiency needs a weighted sample"},
                     BadArguments{"EfficiencyNoName", {"-n", "16", "-e", "e.root"}, "must be given as FILE:HISTOGRAM"},
                     BadArguments{"EfficiencyNoFile", {"-n", "16", "--efficiency=/nonexistent-dir/e.root:h"},
                                  "cannot open the efficiency file '/nonexistent-dir/e.root'"},
                     BadArguments{"VersionWithValue", {"--version=2"}, "takes no value"}),
   [](const ::testing::TestParamInfo<BadArguments> &info) { return std::string(info.param.name); });

// Path of the built binary; without FERLAN_BUILD it is looked up below the current folder.
std::string program()
{
   const char *build = std::getenv("FERLAN_BUILD");
   return std::string(build ? build : ".") + "/bin/lorm-phsp";
}

// Runs the binary with its output discarded and returns its exit status, or -1 if the shell itself
// was ended by a signal. The wait status from std::system has to be unpacked, since an exit status
// of 2 is not returned as 2. The arguments are pasted into a shell line, so the shell splits them
// at blanks.
int runProgram(const std::string &args)
{
   const int status = std::system((program() + " " + args + " > /dev/null 2>&1").c_str());
   return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PhspProgram, SameSeedWritesTheSameFileAndAnotherSeedDoesNot)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   ASSERT_EQ(runProgram("-n 200 --seed 17 -o " + dir + "/a.dat"), 0);
   // The long spellings of the options in the first run, so the comparison also shows that both
   // spellings mean the same.
   ASSERT_EQ(runProgram("--events=200 --seed=17 --output=" + dir + "/b.dat"), 0);
   ASSERT_EQ(runProgram("-n 200 -s 18 -o " + dir + "/c.dat"), 0);
   const std::string a = readText(dir + "/a.dat");
   // 200 events of three lines each. Without this check two empty files would count as equal.
   EXPECT_EQ(readRows(dir + "/a.dat").size(), 600u);
   EXPECT_EQ(a, readText(dir + "/b.dat"));
   EXPECT_NE(a, readText(dir + "/c.dat"));
}

TEST(PhspProgram, WritesUnweightedEventsOfTheRequestedMasses)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   const std::string file = dir + "/flat.dat";
   ASSERT_EQ(runProgram("-n 300 -u --parent 1.96835 --daughters 0.493677,0.13957039,0.547862 -o " + file), 0);
   const auto rows = readRows(file);
   ASSERT_EQ(rows.size(), 300u);
   // Must stay in step with the --daughters list in the command above, in the same order.
   const double masses[3] = {0.493677, 0.13957039, 0.547862};
   for (const auto &r : rows) {
      ASSERT_EQ(r.size(), 12u);
      for (int k = 0; k < 3; ++k) {
         const double *p = &r[4 * k];
         // The mass comes from a difference of squares, which magnifies the rounding of the
         // printed numbers; hence a wider tolerance than for the energy sum.
         ASSERT_NEAR(std::sqrt(p[0] * p[0] - p[1] * p[1] - p[2] * p[2] - p[3] * p[3]), masses[k], 1e-8);
      }
      ASSERT_NEAR(r[0] + r[4] + r[8], 1.96835, 1e-9);
   }
}

TEST(PhspProgram, WritesGridAndSobolSetsWithAnEfficiencyMap)
{
   const ScratchDir scratch;
   const std::string &dir = scratch.path;
   {
      // The inner block closes the file before the program opens it.
      TFile out((dir + "/eff.root").c_str(), "RECREATE");
      TH2D map("eff", "", 4, 0.3, 2.0, 4, 0.4, 2.0);
      // The efficiency depends on the x bin alone: 0.25, 0.5, 0.75 and 1 from left to right. That
      // lets the check below work from m^2(12) only.
      for (int i = 1; i <= 4; ++i)
         for (int j = 1; j <= 4; ++j)
            map.SetBinContent(i, j, 0.25 * i);
      map.Write();
      // Reaches only from 0.5 to 1.0 on both axes, less than the plot needs; it serves the refusal
      // at the end.
      TH2D("small", "", 4, 0.5, 1.0, 4, 0.5, 1.0).Write();
   }
   ASSERT_EQ(runProgram("-n 1024 -p sobol -s 3 -o " + dir + "/a.dat"), 0);
   // Same points and seed as the run before, so the events match one by one and only the weights
   // differ, by the efficiency. The count 1024 is also 32^2, which the grid run needs.
   ASSERT_EQ(runProgram("-n 1024 --points=sobol --seed=3 --efficiency=" + dir + "/eff.root:eff -o " + dir + "/b.dat"), 0);
   ASSERT_EQ(runProgram("-n 1024 -p grid -o " + dir + "/g.dat"), 0);
   const auto a = readRows(dir + "/a.dat"), b = readRows(dir + "/b.dat");
   ASSERT_EQ(a.size(), 3u * 1024);
   ASSERT_EQ(b.size(), a.size());
   ASSERT_EQ(readRows(dir + "/g.dat").size(), 3u * 1024);
   for (size_t i = 0; i < a.size(); i += 3) {
      // Repeats the bin search on the x axis, whose bins are (2.0 - 0.3) / 4 = 0.425 wide. An
      // m^2(12) of 1.0 gives 0.7 / 0.425 = 1.65, hence bin 2 and efficiency 0.5.
      const int bin = 1 + static_cast<int>((massSq(a[i].data(), a[i + 1].data()) - 0.3) / 0.425);
      ASSERT_NEAR(b[i + 2][4], 0.25 * bin * a[i + 2][4], 1e-11 * a[i + 2][4]);
   }
   // A map that does not cover the plot is a bad argument, and nothing is written.
   EXPECT_EQ(runProgram("-n 16 -p sobol -e " + dir + "/eff.root:small -o " + dir + "/c.dat"), 2);
   // The map has to be checked before the output file is opened, or an empty file would be left
   // behind.
   EXPECT_FALSE(std::filesystem::exists(dir + "/c.dat"));
}

// The command lines of the phase-space guide, run as written, in a folder holding the
// efficiency map they name.
TEST(PhspProgram, DocumentedCommandLinesRun)
{
   const char *source = std::getenv("FERLAN_SOURCE");
   // There is no fallback for this variable; the test must stop here because a null pointer cannot
   // be made into a string.
   ASSERT_NE(source, nullptr);
   std::ifstream guide(std::string(source) + "/docs/phase-space.md");
   ASSERT_TRUE(guide.good());
   const ScratchDir scratch;
   {
      TFile out((scratch.path + "/eff.root").c_str(), "RECREATE");
      TH2D map("efficiency", "", 10, 0.3, 2.0, 10, 0.4, 2.0);
      for (int i = 1; i <= 100; ++i)
         map.SetBinContent(i % 10 + 1, i / 10 + 1, 0.01 * i);
      map.Write();
   }
   std::string line;
   int commands = 0;
   while (std::getline(guide, line)) {
      // Only lines that begin with the program's name count as commands; prose and indented lines
      // are passed over.
      if (line.rfind("lorm-phsp ", 0) != 0)
         continue;
      ++commands;
      // Dropping the first 9 characters removes the bare name but keeps the blank after it, so the
      // path of the built binary takes its place. Because of the cd, FERLAN_BUILD has to be an
      // absolute path.
      const int status = std::system(("cd '" + scratch.path + "' && " + program() + line.substr(9) + " -q").c_str());
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line;
      // Relies on how the guide is written: the output file is the last word of the line, and the
      // count follows "-n ". The -q is added only to the executed command, so it does not disturb
      // this.
      const std::string file = scratch.path + "/" + line.substr(line.rfind(' ') + 1);
      const long long n = std::stoll(line.substr(line.find("-n ") + 3));
      EXPECT_EQ(readRows(file).size(), 3u * n) << line;
   }
   // Keeps the test from passing without running anything, should the guide's commands move or
   // change their form.
   EXPECT_GE(commands, 3);
}

// --version needs no event count, prints one line and writes no sample.
TEST(PhspProgram, VersionNamesOurReleaseAndRoot)
{
   const ScratchDir scratch;
   // Runs inside the scratch folder so that a sample written under the default name would land
   // there and be noticed below.
   const std::string run = "cd '" + scratch.path + "' && '" + program() + "' --version > version.txt 2>&1";
   ASSERT_EQ(std::system(run.c_str()), 0);
   // The literals join into one string at compile time, and the whole text is compared, so any
   // extra line or warning fails.
   EXPECT_EQ(readText(scratch.path + "/version.txt"), "lorm-phsp " FERLANVESSA_VERSION " (ROOT " ROOT_RELEASE ")\n");
   EXPECT_NE(std::system(("test -e '" + scratch.path + "/phsp.dat'").c_str()), 0);
}

TEST(PhspProgram, HelpAndWriteFailureStatuses)
{
   EXPECT_EQ(runProgram("--help"), 0);
   EXPECT_EQ(runProgram("-n 10 -o /nonexistent-dir/x.dat"), 1);
   EXPECT_EQ(runProgram("-n -1"), 2);
}

// A sample that cannot be written fails with the file's name and the system's reason:
// a folder that does not exist, a full disk, a full device.
TEST(PhspProgram, WriteFailuresNameTheReason)
{
   const ScratchDir scratch;
   const struct {
      std::string output, reason;
      bool fullDisk;
   } cases[] = {{"/nonexistent-dir/x.dat", "cannot open /nonexistent-dir/x.dat for writing: No such file or directory",
                 false},
                {scratch.path + "/full.dat", "writing " + scratch.path + "/full.dat failed after", true},
                {FullDisk::fullDevice(), "writing /dev/full failed after", false}};
   for (const auto &c : cases) {
      if (c.output.empty())
         continue; // no /dev/full here
      // 20000 events take far more than the 4096 bytes allowed in the second case, so writing
      // starts normally and breaks off midway.
      const char *argv[] = {"lorm-phsp", "-q", "-n", "20000", "-o", c.output.c_str()};
      testing::internal::CaptureStdout();
      int status = 0;
      {
         // Destroyed at the end of this block, before the captured text is fetched.
         std::unique_ptr<FullDisk> full(c.fullDisk ? new FullDisk(4096) : nullptr);
         status = LormPhspCommand::run(6, argv);
      }
      // Write failures are reported on standard output, unlike the argument errors above.
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(status, 1) << c.output;
      EXPECT_NE(out.find(c.reason), std::string::npos) << out;
      // "No s" is the common start of "No such file or directory" and "No space left on device",
      // so one text serves both cases.
      const std::string because = c.fullDisk ? "File too large" : "No s"; // EFBIG; ENOENT or ENOSPC
      // The search begins one character into the reason, because in the first case the system's
      // text is already part of it.
      EXPECT_NE(out.find(": " + because, out.find(c.reason) + 1), std::string::npos) << out;
   }
}

} // namespace
