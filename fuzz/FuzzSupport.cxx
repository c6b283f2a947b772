#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "RooMsgService.h"
#include "TError.h"
#include "TSystem.h"

namespace fuzz {

namespace {

std::vector<std::string> &createdFiles()
{
   static std::vector<std::string> files;
   return files;
}

void removeCreatedFiles()
{
   for (const auto &f : createdFiles())
      std::remove(f.c_str());
}

std::string scratchDir()
{
   if (access("/dev/shm", W_OK) == 0)
      return "/dev/shm";
   const char *tmp = std::getenv("TMPDIR");
   return tmp && *tmp ? tmp : "/tmp";
}

} // namespace

std::string scratchFile(const char *tag, const char *suffix)
{
   std::string path =
      scratchDir() + "/ferlan-fuzz-" + tag + "-" + std::to_string(static_cast<long>(getpid())) + suffix;
   if (createdFiles().empty())
      std::atexit(removeCreatedFiles);
   createdFiles().push_back(path);
   return path;
}

void writeFile(const std::string &path, const std::uint8_t *data, std::size_t size)
{
   std::FILE *f = std::fopen(path.c_str(), "wb");
   if (!f) {
      std::perror(path.c_str());
      std::abort(); // without its input file a target tests nothing
   }
   if (size && std::fwrite(data, 1, size, f) != size) {
      std::perror(path.c_str());
      std::abort();
   }
   std::fclose(f);
}

// Standard output (both C stdio and std::cout) goes to /dev/null, and ROOT and RooFit print
// only fatal messages, unless FUZZ_VERBOSE is set (for replaying one input by hand).
void quietOutput()
{
   if (std::getenv("FUZZ_VERBOSE"))
      return;
   std::fflush(stdout);
   const int devnull = open("/dev/null", O_WRONLY);
   if (devnull >= 0) {
      dup2(devnull, 1);
      close(devnull);
   }
   gErrorIgnoreLevel = kFatal;
   RooMsgService::instance().setGlobalKillBelow(RooFit::FATAL);
}

Target::Target(const char *tag) : _path(scratchFile(tag, ".dat")) {}

} // namespace fuzz

namespace {
std::unique_ptr<fuzz::Target> target; // lives for the whole run
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
   fuzz::quietOutput();
   target = fuzz::makeTarget();
   gSystem->ResetSignals();
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   fuzz::writeFile(target->path(), data, size);
   target->run(data, size);
   return 0;
}
