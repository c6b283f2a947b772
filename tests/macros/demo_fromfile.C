#include "MacroChecks.h"

#include "TCanvas.h"
#include "TH1.h"
#include "TKey.h"
#include "TList.h"

// The Dalitz and analysis demo macros at a small size write one fit.root; fromFile.C and
// fit_from_file.py draw every figure again from it alone, without refitting: each figure
// holds the histograms of the demo's own, bin for bin.

// Every histogram drawn on a canvas and its pads, in drawing order.
void histogramsOf(const TList *primitives, std::vector<const TH1 *> &out)
{
   for (const TObject *o : *primitives) {
      if (const auto *h = dynamic_cast<const TH1 *>(o))
         out.push_back(h);
      else if (const auto *pad = dynamic_cast<const TPad *>(o))
         histogramsOf(pad->GetListOfPrimitives(), out);
   }
}

std::vector<const TH1 *> figureHistograms(const TString &file)
{
   std::vector<const TH1 *> out;
   TFile *f = TFile::Open(file); // kept open: the histograms live in its canvases
   if (!f)
      return out;
   for (TObject *k : *f->GetListOfKeys())
      if (auto *c = dynamic_cast<TCanvas *>(static_cast<TKey *>(k)->ReadObj()))
         histogramsOf(c->GetListOfPrimitives(), out);
   return out;
}

bool sameContents(const TH1 &a, const TH1 &b)
{
   if (a.GetNcells() != b.GetNcells())
      return false;
   for (Int_t i = 0; i < a.GetNcells(); ++i)
      if (a.GetBinContent(i) != b.GetBinContent(i) || a.GetBinError(i) != b.GetBinError(i))
         return false;
   return true;
}

int demo_fromfile()
{
   using macro::check;
   macro::demoSamples(30000, 5000);
   const TString source = gSystem->Getenv("FERLAN_SOURCE");
   gROOT->ProcessLine(".L " + source + "/demo/dalitz.C");
   check(gROOT->ProcessLine("dalitz(\".\", 1200, 5)") == 0, "dalitz() reports no problem");
   gROOT->ProcessLine(".L " + source + "/demo/analysis.C");
   check(gROOT->ProcessLine("analysis(\".\", 2, 9)") == 0, "analysis() reports no problem");
   // Drawn again in other sessions, without refitting.
   check(gSystem->Exec("root.exe -b -q -l '" + source + "/demo/fromFile.C(\".\")' > fromfile.log 2>&1") == 0,
         "fromFile.C reports no problem");
   check(gSystem->Exec("python3 " + source + "/demo/fit_from_file.py . > fromfile_py.log 2>&1") == 0,
         "fit_from_file.py reports no problem");
   for (const char *log : {"fromfile.log", "fromfile_py.log"}) {
      std::ifstream in(log);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      check(text.find("MIGRAD") == std::string::npos, TString(log) + ": no fit was run");
      for (const char *table : {"Dalitz fit: 1200 events, fit status 0", "K*(892)+", "Sum of all terms = 1.000000",
                                "chi2/ndf", "Multi-start: 2 fits", "Delta(-2lnL)"})
         check(text.find(table) != std::string::npos, TString(log) + ": " + table);
   }

   for (const char *figure : {"projections", "projections_log", "plot", "pullmap"}) {
      const std::vector<const TH1 *> demo = figureHistograms(TString("dalitz_") + figure + ".root");
      check(!demo.empty(), TString("histograms in the demo's ") + figure);
      for (const char *prefix : {"fromfile_", "fromfile_py_"}) {
         const std::vector<const TH1 *> again = figureHistograms(TString(prefix) + figure + ".root");
         bool same = again.size() == demo.size();
         for (size_t i = 0; same && i < demo.size(); ++i)
            same = sameContents(*demo[i], *again[i]);
         check(same, TString::Format("%s%s: %zu histograms as the demo's %zu, bin for bin", prefix, figure,
                                     again.size(), demo.size()));
      }
   }
   return macro::failures();
}
