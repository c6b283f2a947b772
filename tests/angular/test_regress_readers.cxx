// Data files that once stopped the data reader path (found by fuzz/fuzz_angular_data; the
// inputs are kept in tests/data/regress/fuzz_angular_data/, which every fuzz run replays
// too). Each is read by readData in a child process under a time limit: it must come back,
// with no exception escaping, say why it made no dataset, and make none.

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "RooDataSet.h"
#include "RooRealVar.h"

#include "VessaTestSupport.h"

using namespace vessa_test;

namespace {

struct RegressionInput {
   const char *file;    // under tests/data/regress/fuzz_angular_data/
   const char *once;    // what it once did
   const char *message; // what readData now says about it
};

const RegressionInput kInputs[] = {
   {"comment-line.dat", "a line starting with '#': RooDataSet::read never returned",
    "readData: line 1 of FILE is a comment line ('#'), which RooDataSet::read cannot get past; no dataset read\n"},
   {"indented-comment-after-event.dat", "an indented '#' line after an event: RooDataSet::read never returned",
    "readData: line 2 of FILE is a comment line ('#'), which RooDataSet::read cannot get past; no dataset read\n"},
   {"non-number-token.dat", "a token that is not a number: std::invalid_argument escaped readData",
    "readData: FILE could not be read (Conversion to floating point failed); no dataset read\n"},
};

// Seconds a child may take before the read counts as hung.
constexpr unsigned kLimit = 10;

void PrintTo(const RegressionInput &input, std::ostream *os)
{
   *os << input.file;
}

std::string regressFile(const char *name)
{
   const char *data = std::getenv("FERLAN_TEST_DATA");
   return std::string(data ? data : "tests/data") + "/regress/fuzz_angular_data/" + name;
}

class ReaderRegression : public ::testing::TestWithParam<RegressionInput> {};

TEST_P(ReaderRegression, ReadDataComesBack)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   const std::string file = regressFile(GetParam().file);
   ASSERT_EQ(access(file.c_str(), R_OK), 0) << file;

   EXPECT_EXIT(
      {
         // ROOT handles SIGALRM itself; the default action ends the child when time is up.
         std::signal(SIGALRM, SIG_DFL);
         alarm(kLimit);
         AngularVars vars;
         RooRealVar weight("w", "w", 1, -1e6, 1e6);
         RooTestPdf pdf("pdf", "pdf", vars.theta1, vars.theta2, vars.a1, vars.a2, true, 0);
         std::string out;
         try {
            out = captureStdout([&] {
               std::unique_ptr<RooDataSet> events(
                  pdf.readData(file, "", "", RooArgSet(vars.theta1, vars.theta2, weight)));
               std::fprintf(stderr, "readData came back with %s\n", events ? "a dataset" : "no dataset");
            });
         } catch (const std::exception &e) {
            std::fprintf(stderr, "an exception escaped readData: %s\n", e.what());
            std::_Exit(3);
         }
         // Its own first line, then (after whatever RooFit says) the reason as its last line.
         const std::string head = "read data file from:  " + file + "\n";
         std::string tail = GetParam().message;
         tail.replace(tail.find("FILE"), 4, file);
         const bool ok = out.compare(0, head.size(), head) == 0 && out.size() >= head.size() + tail.size() &&
                         out.compare(out.size() - tail.size(), tail.size(), tail) == 0;
         if (!ok) {
            std::fprintf(stderr, "readData printed\n%s\nnot\n%s...\n%s\n", out.c_str(), head.c_str(), tail.c_str());
            std::_Exit(4);
         }
         std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "readData came back with no dataset")
      << GetParam().file << " once: " << GetParam().once;
}

INSTANTIATE_TEST_SUITE_P(FuzzFindings, ReaderRegression, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<RegressionInput> &info) {
                            std::string name = info.param.file;
                            name = name.substr(0, name.find('.'));
                            for (char &c : name)
                               if (!std::isalnum(static_cast<unsigned char>(c)))
                                  c = '_';
                            return name;
                         });

} // namespace
