// Shared pieces of the fuzz targets of the text readers: the fuzz input as a file on a
// memory-backed file system (the readers take file names), quiet output, and the RooFit
// variables both PDFs are built on.
#ifndef FERLAN_FUZZ_SUPPORT_H
#define FERLAN_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "RooArgSet.h"
#include "RooRealVar.h"

namespace fuzz {

// A file name of this process, "<dir>/ferlan-fuzz-<tag>-<pid><suffix>", in /dev/shm when it
// is writable (else $TMPDIR or /tmp). The file is removed when the process ends.
std::string scratchFile(const char *tag, const char *suffix);

// Replaces the content of path by the fuzz input.
void writeFile(const std::string &path, const std::uint8_t *data, std::size_t size);

// Standard output (both C stdio and std::cout) goes to /dev/null, and ROOT and RooFit print
// only fatal messages, unless FUZZ_VERBOSE is set (for replaying one input by hand).
void quietOutput();

// ROOT's TUnixSystem takes SIGALRM, SIGINT, SIGSEGV and more at start-up, and libFuzzer
// leaves a signal alone once somebody handles it, so without this its -timeout never fires
// and a reader that never returns goes unnoticed. Call after the fixture has started ROOT.
void handBackSignals();

// The fixture of a target, built once for the whole run between the two steps above
// (ROOT is quiet while it starts, and libFuzzer gets its signals back afterwards).
template <class Fixture>
Fixture *startFixture()
{
   quietOutput();
   auto *fixture = new Fixture; // lives for the whole run
   handBackSignals();
   return fixture;
}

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
