#include "MacroChecks.h"

// The background demo macro at a small size: it must fit near the generated values with
// the purity floated, print the background line of the fraction table, draw the
// projections with the background curve, and draw them again from its saved fit.
int demo_background()
{
   using macro::check;
   const TString dir = "background demo";
   const Long_t problems = macro::runDemoMacro(dir, "background", "background(\"" + dir + "\", 1000, 5)");
   check(problems == 0, "background() reports no problem");

   for (const char *f : {"background_data.dat", "background_truth.dat", "background_fit.root",
                         "background_projections.png", "background_projections.pdf", "background_pullmap.png",
                         "background_fromfile_projections.png", "background_summary.txt"})
      check(!gSystem->AccessPathName(dir + "/" + f), f);

   std::ifstream in((dir + "/background_summary.txt").Data());
   std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   for (const char *p : {"fit status 0", "purity", "mKst", "background fraction 1 - purity", "goodness of fit"})
      check(text.find(p) != std::string::npos, p);

   // The truth file: one flag an event, about 8 % of them background.
   std::ifstream truth((dir + "/background_truth.dat").Data());
   int n = 0, background = 0, flag = 0;
   while (truth >> flag)
      ++n, background += flag;
   check(n == 1000, TString::Format("1000 truth flags, not %d", n));
   check(background > 40 && background < 125, TString::Format("about 80 background events, not %d", background));

   // The saved fraction table holds the background line; the projections their background.
   std::unique_ptr<TFile> f(TFile::Open(dir + "/background_fit.root"));
   auto *matrix = f ? f->Get<LormFractionMatrix>("fractions") : nullptr;
   check(matrix && matrix->hasBackground() && matrix->table().Contains("Background, 1 - purity"),
         "fraction table with the background line");
   std::unique_ptr<TFile> proj(TFile::Open(dir + "/background_projections.root"));
   bool drawnBackground = false;
   if (auto *canvas = proj ? proj->Get<TCanvas>("lormMassProjections") : nullptr) {
      std::function<void(TList *)> find = [&](TList *list) {
         for (TObject *o : *list) {
            if (auto *pad = dynamic_cast<TPad *>(o))
               find(pad->GetListOfPrimitives());
            else if (auto *legend = dynamic_cast<TLegend *>(o))
               for (TObject *entry : *legend->GetListOfPrimitives())
                  drawnBackground = drawnBackground || TString(static_cast<TLegendEntry *>(entry)->GetLabel()) == "background";
         }
      };
      find(canvas->GetListOfPrimitives());
   }
   check(drawnBackground, "the projections' legend names the background");
   return macro::failures();
}
