// A user's macro after `source env.sh`: the line users write first, every public header of
// the tools by its plain name, and the classes they declare used with no gSystem->Load,
// so that the interpreter finds libLormTools through its rootmap.
#include "LormFitAnalysis.h"

#include <cmath>

#include "TClass.h"
#include "TComplex.h"
#include "TInterpreter.h"
#include "TMath.h"
#include "TSystem.h"

#include "MacroChecks.h"

int tools_headers()
{
   using macro::check;
   const TString tools = TString(gSystem->Getenv("FERLAN_SOURCE")) + "/tools";
   int headers = 0;
   void *concerns = gSystem->OpenDirectory(tools);
   while (const char *concern = concerns ? gSystem->GetDirEntry(concerns) : nullptr) {
      void *inc = gSystem->OpenDirectory(tools + "/" + concern + "/inc");
      while (const char *entry = inc ? gSystem->GetDirEntry(inc) : nullptr) {
         const TString name = entry;
         if (!name.EndsWith(".h") || name == "LinkDef.h")
            continue;
         ++headers;
         check(gInterpreter->Declare("#include \"" + name + "\""), "#include \"" + name + "\"");
      }
      if (inc)
         gSystem->FreeDirectory(inc);
   }
   if (concerns)
      gSystem->FreeDirectory(concerns);
   check(headers > 0, "public headers in " + tools + "/*/inc");

   const TComplex one(1, 0);
   const LormFractionMatrix m({"a", "b"}, {one, TComplex(0, 1)}, {one, one, one, one});
   check(std::abs(m.relativePhase(0, 1) + TMath::PiOver2()) < 1e-12, "a fraction matrix from the autoloaded library");
   const double a[4] = {1, 0, 0, 0.5}, b[4] = {1, 0, 0, -0.5};
   check(LormKinematics::invariantMass(a, b) == 2, "LormKinematics::invariantMass");
   for (const char *cls : {"LormPhaseSpace", "LormToyMC", "LormKinematics", "LormPlots", "LormPullStudy",
                           "LormFractionMatrix", "LormGoodnessOfFit", "LormMultiStart", "LormSignificance",
                           "LormFitAnalysis"}) {
      TClass *cl = TClass::GetClass(cls);
      check(cl && cl->HasDictionary(), TString::Format("%s has its dictionary", cls));
   }
   check(TString(gSystem->GetLibraries()).Contains("libLormTools"), "libLormTools loaded through its rootmap");
   return macro::failures();
}
