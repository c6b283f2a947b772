// Reading of the phase-space text sample: the time of LormEventSample::read over a file
// of 2M weighted events (from the page cache: the file is read through once before) and
// the peak memory it adds to the process, next to the size of the events it builds and to
// the file buffer; and the same for the construction of a LormPWAPdf on it (the read and
// the event store with its row pointers). A checksum of every stored value (bit patterns)
// and the event count show that two builds read the same sample.
//
//   reader_bench [--quick] [--events N] [--workdir DIR] [--repeat K]
//
// --quick reads 200k events. The file is phsp_<N>_101.dat in the work directory, the one
// ferlan_bench writes and reuses.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "RooRealVar.h"

#include "LormEventSample.h"
#include "LormPWAPdf.h"
#include "LormPWAPoint.h"
#include "LormPhaseSpace.h"

namespace {

struct Options {
   long events = 2000000;
   int repeat = 3;
   std::string workdir = ".";
};

// Flags and their values; an unknown flag or a missing value prints the usage.
Options parse(int argc, char **argv)
{
   Options o;
   const std::vector<std::string> args(argv + 1, argv + argc);
   for (size_t i = 0; i < args.size(); i++) {
      const bool hasValue = i + 1 < args.size();
      if (args[i] == "--quick")
         o.events = 200000;
      else if (hasValue && args[i] == "--events")
         o.events = std::atol(args[++i].c_str());
      else if (hasValue && args[i] == "--repeat")
         o.repeat = std::max(1, std::atoi(args[++i].c_str()));
      else if (hasValue && args[i] == "--workdir")
         o.workdir = args[++i];
      else {
         std::fprintf(stderr, "usage: reader_bench [--quick] [--events N] [--workdir DIR] [--repeat K]\n");
         std::exit(2);
      }
   }
   return o;
}

// The file of n events, seed 101, written once (by this program or ferlan_bench) and reused.
std::string phaseSpaceFile(const Options &o)
{
   const std::string path = o.workdir + "/phsp_" + std::to_string(o.events) + "_101.dat";
   struct stat st;
   if (stat(path.c_str(), &st) == 0)
      return path;
   std::fprintf(stderr, "writing %s ...\n", path.c_str());
   const std::string tmp = path + ".part";
   LormPhaseSpace phsp(101);
   if (phsp.writeWeighted(tmp.c_str(), o.events) != o.events)
      std::exit(1);
   std::rename(tmp.c_str(), path.c_str());
   return path;
}

// Resident and peak resident size of this process, MB (/proc/self/status).
struct Memory {
   double rss = 0, peak = 0;
};
Memory memoryNow()
{
   Memory m;
   std::ifstream in("/proc/self/status");
   for (std::string key; in >> key;) {
      double kB = 0;
      if (key == "VmRSS:" && in >> kB)
         m.rss = kB / 1024;
      else if (key == "VmHWM:" && in >> kB)
         m.peak = kB / 1024;
   }
   return m;
}

// Sets the peak resident size of this process back to the present one (Linux).
bool resetPeak()
{
   std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
   if (!f)
      return false;
   const bool ok = std::fputs("5", f) >= 0;
   return std::fclose(f) == 0 && ok;
}

// Reads the file through once, so that every timing reads it from the page cache.
long warmUp(const std::string &path)
{
   std::FILE *f = std::fopen(path.c_str(), "rb");
   if (!f)
      return 0;
   std::vector<char> buf(1 << 20);
   long bytes = 0;
   for (size_t got; (got = std::fread(buf.data(), 1, buf.size(), f)) > 0;)
      bytes += static_cast<long>(got);
   std::fclose(f);
   return bytes;
}

// FNV-1a over the bit patterns of every stored value, in store order.
std::uint64_t checksum(const LormEventSample &s)
{
   std::uint64_t h = 1469598103934665603ull;
   auto add = [&](double x) {
      std::uint64_t b;
      std::memcpy(&b, &x, sizeof b);
      h = (h ^ b) * 1099511628211ull;
   };
   for (size_t e = 0; e < s.size(); e++) {
      for (int k = 0; k < 3; k++)
         for (int c = 0; c < 4; c++)
            add(s.particle(k, e)[c]);
      add(s.weight(e));
   }
   return h;
}

// Best time and largest peak memory added over the repeats of work().
struct Figures {
   double best = 1e30, peakAdded = 0;
};
template <class Work>
Figures measure(int repeat, Work work)
{
   Figures f;
   for (int r = 0; r < repeat; r++) {
      const bool peakKnown = resetPeak();
      const double rss0 = memoryNow().rss;
      const auto t0 = std::chrono::steady_clock::now();
      work();
      f.best = std::min(f.best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      if (peakKnown)
         f.peakAdded = std::max(f.peakAdded, memoryNow().peak - rss0);
   }
   return f;
}

} // namespace

int main(int argc, char **argv)
{
   const Options o = parse(argc, argv);
   const std::string file = phaseSpaceFile(o);
   const double fileMB = warmUp(file) / 1048576.0;

   std::unique_ptr<LormSampleRead> sample;
   const Figures read = measure(o.repeat, [&] {
      sample.reset(); // one sample at a time
      sample = std::make_unique<LormSampleRead>(
         LormEventSample::read(file.c_str(), LormEventSample::kWeighted, 2000000));
   });
   const size_t n = sample->events.size();
   const std::uint64_t sum = checksum(sample->events);
   sample.reset();
   // The PDF's way: the same read, and the event store with its three per-event row pointers.
   RooRealVar v[12];
   LormPWAPoint point(file.c_str());
   const Figures pdf = measure(o.repeat, [&] {
      LormPWAPdf built("pdf", "pdf", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], &point);
   });
   const double eventsMB = n * LormEventSample::kWeightedFields * sizeof(double) / 1048576.0;
   const double storeMB = eventsMB + n * 3.0 * sizeof(void *) / 1048576.0;
   std::printf("Phase-space text sample: %s (%.0f MB), best of %d reads\n", file.c_str(), fileMB, o.repeat);
   std::printf("%-34s | %10s | %14s | %14s | %8s | %s\n", "row", "read time", "peak added MB", "event store MB",
               "events", "checksum");
   std::printf("%-34s | %8.3f s | %14.0f | %14.0f | %8zu | %016llx\n", "LormEventSample::read", read.best,
               read.peakAdded, eventsMB, n, static_cast<unsigned long long>(sum));
   std::printf("%-34s | %8.3f s | %14.0f | %14.0f | %8zu |\n", "LormPWAPdf construction", pdf.best, pdf.peakAdded,
               storeMB, n);
   return 0;
}
