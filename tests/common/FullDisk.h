// A full disk for writer tests: while a FullDisk exists, every write of this process past
// `bytes` into any file fails (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write call
// returns an error instead of ending the process). Where the system has the /dev/full
// device, fullDevice() names it for a second check.
#ifndef FERLAN_TEST_FULL_DISK_H
#define FERLAN_TEST_FULL_DISK_H

#include <csignal>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

class FullDisk {
public:
   explicit FullDisk(rlim_t bytes = 2048)
   {
      getrlimit(RLIMIT_FSIZE, &fOld);
      fOldHandler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit = fOld;
      limit.rlim_cur = bytes;
      setrlimit(RLIMIT_FSIZE, &limit);
   }
   FullDisk(const FullDisk &) = delete;
   FullDisk &operator=(const FullDisk &) = delete;
   ~FullDisk()
   {
      setrlimit(RLIMIT_FSIZE, &fOld);
      std::signal(SIGXFSZ, fOldHandler);
   }

   // "/dev/full" when it is the character device that fails every write, else empty.
   static std::string fullDevice()
   {
      struct stat st;
      return stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode) ? "/dev/full" : "";
   }

private:
   rlimit fOld{};
   void (*fOldHandler)(int) = SIG_DFL;
};

#endif
