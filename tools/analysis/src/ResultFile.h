#ifndef LORM_TOOLS_RESULT_FILE_H
#define LORM_TOOLS_RESULT_FILE_H

#include <iostream>
#include <memory>

#include "TDirectory.h"
#include "TFile.h"
#include "TObject.h"

namespace LormAnalysisSupport {

// Writes obj under its name into file (mode "update"); false with a message on failure.
inline bool writeObject(const TObject &obj, const char *file, const char *who)
{
   TDirectory::TContext keepDirectory;
   std::unique_ptr<TFile> f(TFile::Open(file, "update"));
   if (!f || f->IsZombie()) {
      std::cout << who << ": can't open \"" << file << "\" for writing" << std::endl;
      return false;
   }
   const bool written = f->WriteTObject(&obj, obj.GetName(), "Overwrite") > 0;
   f->Close();
   if (!written)
      std::cout << who << ": could not write " << obj.GetName() << " to \"" << file << "\"" << std::endl;
   return written;
}

} // namespace LormAnalysisSupport

#endif
