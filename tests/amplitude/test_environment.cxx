// env.sh, as a user sources it: this build's programs come first on PATH even when ROOT (or
// another build's lorm-phsp) is on PATH already.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

// The standard output of a bash command line, without its last newline.
std::string shellOutput(const std::string &command)
{
   std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(("bash -c '" + command + "'").c_str(), "r"), pclose);
   std::string out;
   std::array<char, 256> buf;
   while (pipe && std::fgets(buf.data(), buf.size(), pipe.get()))
      out += buf.data();
   if (!out.empty() && out.back() == '\n')
      out.pop_back();
   return out;
}

} // namespace

TEST(Environment, OurProgramsComeFirstWhateverIsOnPathAlready)
{
   const char *source = std::getenv("FERLAN_SOURCE"), *build = std::getenv("FERLAN_BUILD");
   ASSERT_TRUE(source && build) << "run through ctest";
   const std::string top(source), bin = std::string(build) + "/bin";
   const std::string rootBin = shellOutput("cat " + top + "/.venv/rootsys") + "/bin";
   // PATH as it is, with ROOT already on it, and with a decoy lorm-phsp before ROOT.
   const std::string decoy = shellOutput("d=$(mktemp -d); printf \"#!/bin/sh\\n\" > $d/lorm-phsp; chmod +x $d/lorm-phsp; echo $d");
   for (const std::string &path : {std::string("$PATH"), rootBin + ":$PATH", decoy + ":" + rootBin + ":$PATH"}) {
      SCOPED_TRACE(path);
      const std::string found = shellOutput("PATH=" + path + "; source " + top + "/env.sh && command -v lorm-phsp");
      EXPECT_EQ(found, bin + "/lorm-phsp");
      // Sourced twice, it stays first and is not added again.
      const std::string twice =
         shellOutput("PATH=" + path + "; source " + top + "/env.sh && source " + top + "/env.sh && echo $PATH");
      EXPECT_EQ(twice.rfind(bin + ":", 0), 0u);
      EXPECT_EQ(twice.find(bin + ":", 1), std::string::npos);
   }
   shellOutput("rm -rf " + decoy);
}
