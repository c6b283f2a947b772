#ifndef LORM_TOOLS_PHSP_COMMAND_H
#define LORM_TOOLS_PHSP_COMMAND_H

#include <string>
#include <vector>

// The phase-space generator program: option parsing and the run, kept apart from main()
// so both can be driven from tests.
namespace LormPhspCommand {

struct Options {
   long long events = -1;
   std::string output;
   unsigned int seed = 4357;
   bool unweighted = false;
   // Points of the weighted sample: "random" (TGenPhaseSpace), "grid" or "sobol".
   std::string points = "random";
   // Efficiency map FILE:HISTOGRAM over m^2(12) and m^2(23), or empty.
   std::string efficiency;
   double parent = 0;
   double daughters[3] = {0, 0, 0};
   bool quiet = false;
   bool help = false;
   bool version = false;
};

// Parses the arguments after the program name. Returns false with a message in error
// for anything that is not a valid request.
bool parse(const std::vector<std::string> &args, Options &options, std::string &error);

std::string usage(const std::string &program);

// "<program> <our version> (ROOT <ROOT release>)".
std::string versionLine(const std::string &program);

// Runs the program; returns its exit status: 0 success, 1 failure to write, 2 bad usage
// (an efficiency map that cannot be read or used included).
int run(int argc, const char *const *argv);

} // namespace LormPhspCommand

#endif
