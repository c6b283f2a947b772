/*
 * Collects pulls, (fitted - true) / error, per parameter over many toy fits and summarises them as
 * a text table and a page of plots. A true value has to be set before fits are added, because a
 * parameter without one is not recorded. The pulls are kept by name, while fOrder holds the names
 * in order of first recording, which fixes the order of rows and pads. Means, widths and their
 * errors are computed from the stored pulls at each call.
 */
#include "LormPullStudy.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "RooAbsArg.h"
#include "RooArgList.h"
#include "RooFitResult.h"
#include "RooRealVar.h"
#include "TCanvas.h"
#include "TF1.h"
#include "TH1D.h"
#include "TLatex.h"
#include "TROOT.h"
#include "TStyle.h"

ClassImp(LormPullStudy);

void LormPullStudy::setTrue(const char *name, Double_t value)
{
   // Replaces an earlier value for the same name; pulls already stored are not recomputed.
   fTrue[name] = value;
}

void LormPullStudy::setTrue(const RooArgList &parameters)
{
   for (const RooAbsArg *arg : parameters)
      if (const auto *v = dynamic_cast<const RooAbsReal *>(arg))
         setTrue(v->GetName(), v->getVal());
}

Bool_t LormPullStudy::hasTrue(const char *name) const
{
   return fTrue.count(name) > 0;
}

Bool_t LormPullStudy::add(const char *name, Double_t fitted, Double_t error)
{
   const auto truth = fTrue.find(name);
   // Written as !(error > 0) so that an error that is not a number is refused as well as zero and
   // negative ones.
   if (truth == fTrue.end() || !(error > 0) || !std::isfinite(fitted))
      return kFALSE;
   // The entry is created only after the checks, so a refused value leaves no empty list behind
   // and a name enters fOrder once, with its first pull.
   auto &values = fPulls[name];
   if (values.empty())
      fOrder.emplace_back(name);
   // A fit of 1.2 with error 0.1 and true value 1.0 gives a pull of +2.
   values.push_back((fitted - truth->second) / error);
   return kTRUE;
}

Int_t LormPullStudy::addFit(const RooFitResult &result)
{
   Int_t recorded = 0;
   for (const RooAbsArg *arg : result.floatParsFinal()) {
      const auto *v = dynamic_cast<const RooRealVar *>(arg);
      if (v && add(v->GetName(), v->getVal(), v->getError()))
         ++recorded;
   }
   return recorded;
}

const std::vector<Double_t> &LormPullStudy::pullValues(const char *name) const
{
   // The method returns a reference, so an unknown name needs an empty vector that outlives the
   // call.
   static const std::vector<Double_t> none;
   const auto it = fPulls.find(name);
   return it == fPulls.end() ? none : it->second;
}

Int_t LormPullStudy::entries(const char *name) const
{
   return static_cast<Int_t>(pullValues(name).size());
}

Double_t LormPullStudy::mean(const char *name) const
{
   const auto &v = pullValues(name);
   if (v.empty())
      return 0;
   Double_t sum = 0;
   for (Double_t x : v)
      sum += x;
   return sum / v.size();
}

Double_t LormPullStudy::width(const char *name) const
{
   const auto &v = pullValues(name);
   // One pull has no spread to measure, and the division by n - 1 would be 0 / 0.
   if (v.size() < 2)
      return 0;
   const Double_t m = mean(name);
   Double_t sum = 0;
   for (Double_t x : v)
      sum += (x - m) * (x - m);
   // Sample standard deviation: pulls -1, 0 and 1 have mean 0 and squared sum 2, so the width is
   // sqrt(2 / 2) = 1.
   return std::sqrt(sum / (v.size() - 1));
}

Double_t LormPullStudy::meanError(const char *name) const
{
   const Int_t n = entries(name);
   return n < 2 ? 0 : width(name) / std::sqrt(static_cast<Double_t>(n));
}

Double_t LormPullStudy::widthError(const char *name) const
{
   const Int_t n = entries(name);
   // Gaussian approximation for the error of a standard deviation: 51 toys of width 1 give 1 /
   // sqrt(100) = 0.1.
   return n < 2 ? 0 : width(name) / std::sqrt(2.0 * (n - 1));
}

TString LormPullStudy::table() const
{
   // The 18-character headings match the rows below, where "%8.3f +- %6.3f" takes 8 + 4 + 6
   // characters.
   TString out = TString::Format("# %-14s %5s %12s %18s %18s\n", "parameter", "toys", "true", "pull mean", "pull width");
   for (const auto &name : fOrder) {
      const char *n = name.c_str();
      out += TString::Format("  %-14s %5d %12.6g %8.3f +- %6.3f %8.3f +- %6.3f\n", n, entries(n), fTrue.at(name),
                             mean(n), meanError(n), width(n), widthError(n));
   }
   if (fFailed > 0)
      out += TString::Format("# %d toy fit(s) failed and are not included\n", fFailed);
   return out;
}

Bool_t LormPullStudy::writeTable(const char *fname) const
{
   std::ofstream out(fname);
   if (!out) {
      std::cout << "LormPullStudy: cannot open " << fname << " for writing" << std::endl;
      return kFALSE;
   }
   out << table().Data();
   return static_cast<Bool_t>(out);
}

Bool_t LormPullStudy::drawPulls(const char *fname, Int_t bins) const
{
   if (fOrder.empty()) {
      std::cout << "LormPullStudy: no pulls to draw" << std::endl;
      return kFALSE;
   }
   const Bool_t wasBatch = gROOT->IsBatch();
   gROOT->SetBatch(kTRUE);
   const Int_t n = static_cast<Int_t>(fOrder.size());
   const Int_t columns = n <= 3 ? n : (n <= 4 ? 2 : (n <= 9 ? 3 : 4));
   // Division rounded up: 5 parameters in 3 columns need (5 + 2) / 3 = 2 rows.
   const Int_t rows = (n + columns - 1) / columns;
   // Declared outside the canvas block because the canvas keeps plain pointers to what is drawn;
   // it must be destroyed before these objects.
   std::vector<std::unique_ptr<TH1D>> histograms;
   std::vector<std::unique_ptr<TF1>> gaussians;
   {
      TCanvas canvas("lormPulls", "pull distributions", 400 * columns, 350 * rows);
      canvas.Divide(columns, rows);
      TLatex label;
      label.SetNDC();
      label.SetTextSize(0.055);
      for (Int_t k = 0; k < n; ++k) {
         const char *name = fOrder[k].c_str();
         canvas.cd(k + 1);
         histograms.emplace_back(new TH1D(TString::Format("pull_%s", name), "", bins, -5, 5));
         TH1D &h = *histograms.back();
         // Detached from the current ROOT directory, which would otherwise also delete the
         // histogram.
         h.SetDirectory(nullptr);
         // Pulls beyond -5 to 5 are not visible in the plot but still count in the printed mean
         // and width.
         for (Double_t x : pullValues(name))
            h.Fill(x);
         h.SetStats(kFALSE);
         h.GetXaxis()->SetTitle(TString::Format("pull of %s", name));
         h.GetYaxis()->SetTitle("toys");
         h.SetFillColor(kAzure - 9);
         h.SetMaximum(1.6 * h.GetMaximum() + 1); // room for the labels
         h.GetXaxis()->SetTitleSize(0.05);
         h.GetXaxis()->SetLabelSize(0.045);
         h.GetYaxis()->SetTitleSize(0.05);
         h.GetYaxis()->SetLabelSize(0.045);
         h.Draw("HIST");
         // Unit Gaussian scaled to the number of toys, the expectation for unbiased fits.
         const Double_t scale = entries(name) * h.GetBinWidth(1) / std::sqrt(2 * M_PI);
         gaussians.emplace_back(new TF1(TString::Format("unit_%s", name), "[0]*exp(-0.5*x*x)", -5, 5));
         // Expected height at zero in toys per bin: 100 toys with bins 0.2 wide give 100 * 0.2 /
         // 2.507, about 8.
         gaussians.back()->SetParameter(0, scale);
         gaussians.back()->SetLineColor(kRed + 1);
         gaussians.back()->Draw("SAME");
         label.DrawLatex(0.15, 0.83, TString::Format("mean %.2f #pm %.2f", mean(name), meanError(name)));
         label.DrawLatex(0.15, 0.77, TString::Format("width %.2f #pm %.2f", width(name), widthError(name)));
         label.DrawLatex(0.65, 0.83, TString::Format("%d toys", entries(name)));
      }
      canvas.SaveAs(fname);
   }
   gROOT->SetBatch(wasBatch);
   return kTRUE;
}
