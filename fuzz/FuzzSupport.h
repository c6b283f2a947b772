// Shared pieces of the fuzz targets of the text readers: the prologue (libFuzzer's entry
// points, the input as a file on a memory-backed file system, since the readers take file
// names, and quiet output), and the RooFit variables the amplitude PDF is built on.
#ifndef FERLAN_FUZZ_SUPPORT_H
#define FERLAN_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "RooArgSet.h"
#include "RooRealVar.h"

namespace fuzz {

// The one prologue of every target. A target defines makeTarget(), which builds its fixture
// once for the whole run (ROOT is quiet while it starts, and libFuzzer gets its signals back
// afterwards: ROOT's TUnixSystem takes SIGALRM, SIGSEGV and more at start-up, and libFuzzer
// leaves a signal alone once somebody handles it, so its -timeout would never fire). For every
// input, FuzzSupport.cxx writes it to the target's file and calls run.
class Target {
public:
   // The input file, "<dir>/ferlan-fuzz-<tag>-<pid>.dat", in /dev/shm when it is writable
   // (else $TMPDIR or /tmp), removed when the process ends.
   explicit Target(const char *tag);
   virtual ~Target() = default;
   const std::string &path() const { return _path; }
   // One input, already in path().
   virtual void run(const std::uint8_t *data, std::size_t size) = 0;

private:
   std::string _path;
};

// Defined by each target.
std::unique_ptr<Target> makeTarget();

// A further scratch file of this process, as Target's, removed at the end.
std::string scratchFile(const char *tag, const char *suffix);

// Replaces the content of path by the given bytes.
void writeFile(const std::string &path, const std::uint8_t *data, std::size_t size);

// The twelve four-momentum observables of the amplitude PDF, in the order p11 ... p34.
struct AmplitudeObservables {
   RooRealVar p11{"p11", "p11", 0.5, -5, 5}, p12{"p12", "p12", 0, -5, 5}, p13{"p13", "p13", 0, -5, 5},
      p14{"p14", "p14", 0, -5, 5};
   RooRealVar p21{"p21", "p21", 0.5, -5, 5}, p22{"p22", "p22", 0, -5, 5}, p23{"p23", "p23", 0, -5, 5},
      p24{"p24", "p24", 0, -5, 5};
   RooRealVar p31{"p31", "p31", 0.6, -5, 5}, p32{"p32", "p32", 0, -5, 5}, p33{"p33", "p33", 0, -5, 5},
      p34{"p34", "p34", 0, -5, 5};
   RooArgSet all{p11, p12, p13, p14, p21, p22, p23, p24, p31, p32, p33, p34};
};

} // namespace fuzz

#endif
