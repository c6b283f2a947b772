// Run in root.exe -b with an installed prefix's env.sh sourced: every class is reached by
// name alone, so ROOT must find each library through its installed rootmap, and the
// library it loads must be the one in PREFIX/lib. Returns the number of failures.
#include <iostream>

#include "TClass.h"
#include "TInterpreter.h"
#include "TString.h"
#include "TSystem.h"

#include "../macros/MacroChecks.h"

int rootmaps(const char *prefix)
{
   using macro::check;
   const int &failures = macro::failures();
   // The amplitude library, used through the interpreter as a macro would.
   const double bw = gInterpreter->ProcessLine("LormPropogator().propagatorRBW(0.89166, 0.0508, 0.80, 0.2476, "
                                               "0.01948, 3.0, 1).Rho();");
   check(bw > 0, "LormPropogator::propagatorRBW through the autoloaded libFerlan");
   // The tools' headers by their plain names from the prefix's include/, as a macro starts.
   for (const char *header : {"LormFitAnalysis.h", "LormKinematics.h", "LormPlots.h", "LormPullStudy.h",
                              "LormToyMC.h"})
      check(gInterpreter->Declare(TString::Format("#include \"%s\"", header)), header);
   for (const char *cls : {"LormPWAPdf", "RooTestPdf", "LormPhaseSpace", "LormFractionMatrix", "LormKinematics"}) {
      TClass *cl = TClass::GetClass(cls);
      check(cl && cl->IsLoaded() && cl->HasDictionary(), TString::Format("%s has its dictionary", cls));
   }
   const TString loaded = gSystem->GetLibraries();
   for (const char *lib : {"libFerlan.so", "libVessa.so", "libLormTools.so"}) {
      const TString path = TString::Format("%s/lib/%s", prefix, lib);
      check(loaded.Contains(path), TString::Format("%s loaded from %s", lib, path.Data()));
   }
   if (failures)
      std::cout << "loaded libraries: " << loaded << std::endl;
   std::cout << "rootmaps: " << failures << " failures" << std::endl;
   return failures;
}
