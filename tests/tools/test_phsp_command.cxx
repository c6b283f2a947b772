// The phase-space program: refusal of nonsense arguments, and real runs of the built
// binary (same seed same file, the unweighted layout, other masses).
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FerlanVessaVersion.h"
#include "PhspCommand.h"
#include "RVersion.h"
#include "ToolsTestSupport.h"

using namespace tools_test;

namespace {

struct BadArguments {
   const char *name;
   std::vector<std::string> args;
   const char *message;
};

class PhspBadArguments : public ::testing::TestWithParam<BadArguments> {};

TEST_P(PhspBadArguments, AreRefusedWithAClearMessageAndStatus2)
{
   const BadArguments &c = GetParam();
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
   EXPECT_EQ(out, "");
}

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
                     BadArguments{"VersionWithValue", {"--version=2"}, "takes no value"}),
   [](const ::testing::TestParamInfo<BadArguments> &info) { return std::string(info.param.name); });

std::string program()
{
   const char *build = std::getenv("FERLAN_BUILD");
   return std::string(build ? build : ".") + "/bin/lorm-phsp";
}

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
   ASSERT_EQ(runProgram("--events=200 --seed=17 --output=" + dir + "/b.dat"), 0);
   ASSERT_EQ(runProgram("-n 200 -s 18 -o " + dir + "/c.dat"), 0);
   const std::string a = readText(dir + "/a.dat");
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
   const double masses[3] = {0.493677, 0.13957039, 0.547862};
   for (const auto &r : rows) {
      ASSERT_EQ(r.size(), 12u);
      for (int k = 0; k < 3; ++k) {
         const double *p = &r[4 * k];
         ASSERT_NEAR(std::sqrt(p[0] * p[0] - p[1] * p[1] - p[2] * p[2] - p[3] * p[3]), masses[k], 1e-8);
      }
      ASSERT_NEAR(r[0] + r[4] + r[8], 1.96835, 1e-9);
   }
}

// --version needs no event count, prints one line and writes no sample.
TEST(PhspProgram, VersionNamesOurReleaseAndRoot)
{
   const ScratchDir scratch;
   const std::string run = "cd '" + scratch.path + "' && '" + program() + "' --version > version.txt 2>&1";
   ASSERT_EQ(std::system(run.c_str()), 0);
   EXPECT_EQ(readText(scratch.path + "/version.txt"), "lorm-phsp " FERLANVESSA_VERSION " (ROOT " ROOT_RELEASE ")\n");
   EXPECT_NE(std::system(("test -e '" + scratch.path + "/phsp.dat'").c_str()), 0);
}

TEST(PhspProgram, HelpAndWriteFailureStatuses)
{
   EXPECT_EQ(runProgram("--help"), 0);
   EXPECT_EQ(runProgram("-n 10 -o /nonexistent-dir/x.dat"), 1);
   EXPECT_EQ(runProgram("-n -1"), 2);
}

} // namespace
