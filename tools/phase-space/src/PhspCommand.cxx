/*
 * Turns a command line into a phase-space sample on disk. Arguments pass through a first loop that
 * checks each one by itself, then through checks that need the whole set, where defaults are also
 * filled in. The outcome sits in one Options object, in which a negative event count and masses of
 * 0 mean "not given". Only after parsing succeeds does the run set up the generator, attach an
 * optional efficiency map, write the file and print a summary. Each failure ends in an exit
 * status, not an exception thrown by this code.
 */
#include "PhspCommand.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>

#include "FerlanVessaVersion.h"
#include "LormPhaseSpace.h"
#include "RVersion.h"

namespace LormPhspCommand {

namespace {

// Accepts the text only if strtoll consumed all of it: for "12x" end stops at the x and the result
// is false. The value is written even on failure, so callers must test the return first.
bool parseCount(const std::string &text, long long &value)
{
   // With empty text strtoll leaves end on the terminator, so without this test "" would pass as
   // 0.
   if (text.empty())
      return false;
   // strtoll sets errno on overflow but does not clear it on success; a leftover error would
   // reject a good number.
   errno = 0;
   char *end = nullptr;
   value = std::strtoll(text.c_str(), &end, 10);
   return errno == 0 && *end == '\0';
}

// Same scheme as parseCount, for a floating-point number. The sign is left to the callers, which
// require masses above 0.
bool parseMass(const std::string &text, double &value)
{
   if (text.empty())
      return false;
   errno = 0;
   char *end = nullptr;
   value = std::strtod(text.c_str(), &end);
   // strtod also reads "inf" and "nan" as complete numbers; isfinite turns them away.
   return errno == 0 && *end == '\0' && std::isfinite(value);
}

// Fills masses as it goes, so a list that fails at the third item has already changed the first
// two.
bool parseDaughters(const std::string &text, double *masses)
{
   std::stringstream in(text);
   std::string item;
   int n = 0;
   while (std::getline(in, item, ',')) {
      // The count is tested before parseMass, so a fourth item never writes past the three-element
      // array.
      if (n == 3 || !parseMass(item, masses[n]))
         return false;
      ++n;
   }
   // getline yields no empty item after a final comma, so "1,2,3," also counts three; the last
   // character tells them apart. It is read only when n is 3, hence never on empty text.
   return n == 3 && text.back() != ',';
}

} // namespace

std::string versionLine(const std::string &program)
{
   // Both version macros must expand to string literals, as the compiler joins them with their
   // neighbours.
   return program + " " FERLANVESSA_VERSION " (ROOT " ROOT_RELEASE ")";
}

std::string usage(const std::string &program)
{
   // The defaults are written out as text here, while the values live in Options and parse; change
   // them together.
   return "Usage: " + program +
          " -n N [options]\n"
          "Generates phase-space events of parent -> 1 2 3 (default D+ -> K-short pi+ eta) with TGenPhaseSpace.\n"
          "  -n, --events N         number of events to write (positive)\n"
          "  -o, --output FILE      output file (default phsp.dat, or flat.dat with --unweighted)\n"
          "  -s, --seed S           seed of the random generator (default 4357; 0 picks a unique seed)\n"
          "  -u, --unweighted       unweighted sample by accept-reject on the weight: twelve numbers per\n"
          "                         event on one line (the fit-fraction layout); without it, thirteen numbers\n"
          "                         per event, three four-momenta (E, px, py, pz) and the weight\n"
          "  -p, --points KIND      points of the weighted sample: random (TGenPhaseSpace, the default),\n"
          "                         grid (midpoints of a k x k grid, N = k^2; the seed is not used) or\n"
          "                         sobol (an Owen-scrambled Sobol set, scrambled by the seed; best with\n"
          "                         N a power of 2), both mapped onto the Dalitz plot with exact weights\n"
          "  -e, --efficiency F:H   multiply every weight by the efficiency map H, a TH2 in the ROOT file F\n"
          "                         with x = m^2(12) and y = m^2(23) in GeV^2 (weighted samples only)\n"
          "      --parent M         parent mass in GeV (default 1.86966)\n"
          "      --daughters A,B,C  masses of particles 1, 2, 3 in GeV (default 0.497611,0.13957039,0.547862)\n"
          "  -q, --quiet            no progress or summary lines\n"
          "  -h, --help             this text\n"
          "      --version          version of the program and of ROOT\n";
}

// Options may come in any order, and a repeated one overrides the earlier: "-n 5 -n 7" gives 7. On
// failure options may be partly filled.
bool parse(const std::vector<std::string> &args, Options &options, std::string &error)
{
   for (size_t i = 0; i < args.size(); ++i) {
      std::string arg = args[i];
      std::string value;
      bool hasValue = false;
      const auto eq = arg.find('=');
      // Only long options split at "=", and at the first one: "--output=a=b" gives the value
      // "a=b", while "-n=5" stays whole and ends as an unknown option.
      if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
         value = arg.substr(eq + 1);
         arg = arg.substr(0, eq);
         hasValue = true;
      }
      // Takes the value after "=" or else the next argument, whatever it looks like, so "-s -1"
      // reaches the seed's range check. Advancing i here keeps the loop from reading the value as
      // an option.
      auto needValue = [&](const char *what) {
         if (hasValue)
            return true;
         if (i + 1 >= args.size()) {
            error = "option " + arg + " needs " + what;
            return false;
         }
         value = args[++i];
         return true;
      };
      auto noValue = [&]() {
         if (hasValue)
            error = "option " + arg + " takes no value";
         return !hasValue;
      };

      if (arg == "-h" || arg == "--help") {
         if (!noValue())
            return false;
         options.help = true;
      } else if (arg == "--version") {
         if (!noValue())
            return false;
         options.version = true;
      } else if (arg == "-u" || arg == "--unweighted") {
         if (!noValue())
            return false;
         options.unweighted = true;
      } else if (arg == "-q" || arg == "--quiet") {
         if (!noValue())
            return false;
         options.quiet = true;
      } else if (arg == "-n" || arg == "--events") {
         if (!needValue("a number of events"))
            return false;
         if (!parseCount(value, options.events)) {
            error = "the number of events must be a whole number, not '" + value + "'";
            return false;
         }
         if (options.events <= 0) {
            error = "the number of events must be positive, not " + value;
            return false;
         }
      } else if (arg == "-o" || arg == "--output") {
         if (!needValue("a file name"))
            return false;
         // "--output=" counts as having a value, so needValue lets the empty name through to this
         // test.
         if (value.empty()) {
            error = "the output file name is empty";
            return false;
         }
         options.output = value;
      } else if (arg == "-s" || arg == "--seed") {
         if (!needValue("a seed"))
            return false;
         long long seed = 0;
         // The range is checked in long long before the cast; 4294967296 would otherwise wrap to
         // 0, which asks for a unique seed.
         if (!parseCount(value, seed) || seed < 0 || seed > std::numeric_limits<unsigned int>::max()) {
            error = "the seed must be a whole number from 0 to 4294967295, not '" + value + "'";
            return false;
         }
         options.seed = static_cast<unsigned int>(seed);
      } else if (arg == "-p" || arg == "--points") {
         if (!needValue("random, grid or sobol"))
            return false;
         // run treats any name other than grid and sobol as random, so a misspelling has to be
         // caught here.
         if (value != "random" && value != "grid" && value != "sobol") {
            error = "the points must be random, grid or sobol, not '" + value + "'";
            return false;
         }
         options.points = value;
      } else if (arg == "-e" || arg == "--efficiency") {
         if (!needValue("a map FILE:HISTOGRAM"))
            return false;
         options.efficiency = value;
      } else if (arg == "--parent") {
         if (!needValue("a mass"))
            return false;
         // A mass of 0 must be refused, because 0 later stands for "use the default".
         if (!parseMass(value, options.parent) || options.parent <= 0) {
            error = "the parent mass must be a positive number in GeV, not '" + value + "'";
            return false;
         }
      } else if (arg == "--daughters") {
         if (!needValue("three masses"))
            return false;
         if (!parseDaughters(value, options.daughters) || options.daughters[0] <= 0 || options.daughters[1] <= 0 ||
             options.daughters[2] <= 0) {
            error = "--daughters needs three positive masses in GeV separated by commas, not '" + value + "'";
            return false;
         }
      } else {
         // Quotes args[i], since arg has already lost its "=value" part.
         error = "unknown option '" + args[i] + "'";
         return false;
      }
   }
   // Help and version need no event count, so they leave before the checks below; a bad argument
   // elsewhere on the line still fails in the loop.
   if (options.help || options.version)
      return true;
   if (options.events < 0) {
      error = "the number of events is missing (-n N)";
      return false;
   }
   if (options.unweighted && (options.points != "random" || !options.efficiency.empty())) {
      error = std::string(options.points != "random" ? "--points " + options.points : "--efficiency") +
              " needs a weighted sample; drop --unweighted";
      return false;
   }
   // Waits until the loop is over because -n may follow -p. gridSide gives 0 when the count is not
   // a square.
   if (options.points == "grid" && LormPhaseSpace::gridSide(options.events) == 0) {
      // Truncation gives the side just below: for 10 events side is 3, and the message offers 9
      // and 16.
      const long long side = static_cast<long long>(std::sqrt(static_cast<double>(options.events)));
      error = "a grid needs a square number of points, not " + std::to_string(options.events) + " (the nearest are " +
              std::to_string(side * side) + " and " + std::to_string((side + 1) * (side + 1)) + ")";
      return false;
   }
   if (options.parent == 0)
      options.parent = LormPhaseSpace::kMassDplus;
   // The three masses are set together and must be positive, so the first alone shows whether any
   // were given.
   if (options.daughters[0] == 0) {
      options.daughters[0] = LormPhaseSpace::kMassKshort;
      options.daughters[1] = LormPhaseSpace::kMassPion;
      options.daughters[2] = LormPhaseSpace::kMassEta;
   }
   const double *d = options.daughters;
   // Runs after the defaults so that a given parent is also tested against default daughters. The
   // default daughters sum to 1.18504339 GeV, below the parent's 1.86966.
   if (!LormPhaseSpace::allowed(options.parent, d[0], d[1], d[2])) {
      std::ostringstream msg;
      msg << "a parent of mass " << options.parent << " GeV cannot decay to " << d[0] << " + " << d[1] << " + "
          << d[2] << " GeV (sum " << d[0] + d[1] + d[2] << ")";
      error = msg.str();
      return false;
   }
   if (options.output.empty())
      options.output = options.unweighted ? "flat.dat" : "phsp.dat";
   return true;
}

int run(int argc, const char *const *argv)
{
   std::string program = argc > 0 ? argv[0] : "lorm-phsp";
   // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, keeping the whole name.
   program = program.substr(program.find_last_of('/') + 1);
   // With argc 0 both ends of the range are argv, giving an empty list.
   std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
   Options options;
   std::string error;
   if (!parse(args, options, error)) {
      std::cerr << program << ": " << error << "\n" << "Try '" << program << " --help'." << std::endl;
      return 2;
   }
   if (options.help) {
      std::cout << usage(program);
      return 0;
   }
   if (options.version) {
      std::cout << versionLine(program) << std::endl;
      return 0;
   }
   LormPhaseSpace phsp(options.seed);
   phsp.setMasses(options.parent, options.daughters[0], options.daughters[1], options.daughters[2]);
   if (!options.efficiency.empty()) {
      TString why;
      const std::unique_ptr<TH2> map = LormPhaseSpace::readEfficiency(options.efficiency.c_str(), why);
      // The map is examined only if it was read; why then carries the message of either step.
      if (map)
         why = phsp.efficiencyProblem(*map);
      if (!why.IsNull()) {
         std::cerr << program << ": " << why << "\n" << "Try '" << program << " --help'." << std::endl;
         return 2;
      }
      phsp.setEfficiency(map.get());
   }
   const LormPhaseSpace::EPoints points = options.points == "grid"    ? LormPhaseSpace::kGrid
                                          : options.points == "sobol" ? LormPhaseSpace::kSobol
                                                                      : LormPhaseSpace::kRandom;
   const bool progress = !options.quiet && options.events >= 100000;
   // The kind of points goes to the weighted writer alone; parse has already refused grid and
   // sobol for unweighted samples.
   const long long written = options.unweighted
                                ? phsp.writeUnweighted(options.output.c_str(), options.events, progress)
                                : phsp.writeWeighted(options.output.c_str(), options.events, progress, points);
   // A short count means failure, so the summary below is never printed for an incomplete sample.
   if (written != options.events)
      return 1;
   if (!options.quiet) {
      // The stream's default six digits would cut a mass of 0.13957039 to 0.13957.
      std::cout << std::setprecision(10) << program << ": wrote " << written << (options.unweighted ? " unweighted" : " weighted")
                << " events of " << options.parent << " -> " << options.daughters[0] << " " << options.daughters[1]
                << " " << options.daughters[2] << " GeV to " << options.output;
      // The grid shows no seed because it does not use one. Both branches leave the bracket open
      // for the optional parts that follow.
      if (points == LormPhaseSpace::kGrid)
         std::cout << " (grid of " << LormPhaseSpace::gridSide(written) << " x " << LormPhaseSpace::gridSide(written);
      else
         std::cout << (points == LormPhaseSpace::kSobol ? " (Sobol set, seed " : " (seed ") << options.seed;
      if (options.unweighted)
         std::cout << ", " << phsp.lastTrials() << " weighted trials";
      if (!options.efficiency.empty())
         std::cout << ", efficiency " << options.efficiency;
      std::cout << ")" << std::endl;
   }
   return 0;
}

} // namespace LormPhspCommand
