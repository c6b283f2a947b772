#ifndef LORM_TOOLS_TABLE_FILE_H
#define LORM_TOOLS_TABLE_FILE_H

#include "LormTables.h"

namespace LormAnalysisSupport {

// The option of a table written to a file: the option itself when it names a format, else
// the format the file's name asks for followed by the option's flags.
inline TString tableOption(const char *file, const char *option, Bool_t &ok)
{
   using LormTables::Format;
   Format format;
   TString rest;
   ok = LormTables::parseFormat(option, format, &rest);
   if (rest != TString(option).Strip(TString::kBoth))
      return option; // a format word was given
   const Format fromFile = LormTables::formatOfFile(file);
   return TString(fromFile == Format::kLatex ? "latex " : fromFile == Format::kMarkdown ? "markdown " : "text ") + rest;
}

// obj.table(option) into file; false with a message (from who) when the format is unknown or
// the file cannot be written.
template <class Result>
Bool_t writeTable(const Result &obj, const char *file, const char *option, const char *who)
{
   Bool_t ok;
   const TString full = tableOption(file, option, ok);
   return ok && LormTables::write(obj.table(full.Data()), file, who);
}

} // namespace LormAnalysisSupport

#endif
