// root.exe -b -q 'roundtrip.C("write"|"read", "<case>", "<file>.root")': builds the case's
// objects and writes them with the figures beside the file, or reads the file back in a
// fresh process and compares. Returns the number of failures.
#include "RoundTrip.h"

int roundtrip(const char *mode, const char *name, const char *file)
{
   const TString here = gSystem->DirName(gInterpreter->GetCurrentMacroName());
   if (gROOT->ProcessLine(".L " + here + "/cases/" + name + ".C") != 0 || !RoundTrip::findCase(name))
      return 1;
   const TString m = mode;
   if (m == "write")
      return RoundTrip::write(name, file);
   if (m == "read")
      return RoundTrip::read(name, file);
   std::cout << "roundtrip: mode is write or read, not " << mode << std::endl;
   return 1;
}
