/*
 * Measures how far the fitted parameters of toy fits lie from their true values, in units of the
 * fit error, and sums these pulls up in a text table and a figure. True values have to be set
 * before fits are added: a pull is computed once, when it is recorded, and a parameter without a
 * true value is passed over. Table and figure both walk the parameters in the order in which their
 * first pull arrived.
 */
#include "LormPullStudy.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

#include "RooAbsArg.h"
#include "RooArgList.h"
#include "RooFitResult.h"
#include "RooRealVar.h"
#include "TCanvas.h"
#include "TF1.h"
#include "TH1D.h"
#include "TLegend.h"
#include "TPad.h"

#include "LormPlots.h"
#include "LormPlotsStyle.h"

ClassImp(LormPullStudy);

void LormPullStudy::setTrue(const char *name, Double_t value)
{
   // A later call replaces the true value, but pulls already recorded keep the one they were
   // computed with.
   fTrue[name] = value;
}

void LormPullStudy::setTrue(const RooArgList &parameters)
{
   // Arguments that are not real-valued are skipped. The titles are kept as well, so that
   // drawPulls can label its axes with more than the bare name.
   for (const RooAbsArg *arg : parameters)
      if (const auto *v = dynamic_cast<const RooAbsReal *>(arg)) {
         setTrue(v->GetName(), v->getVal());
         setTitle(v->GetName(), v->GetTitle());
      }
}

Bool_t LormPullStudy::hasTrue(const char *name) const
{
   return fTrue.count(name) > 0;
}

Bool_t LormPullStudy::add(const char *name, Double_t fitted, Double_t error)
{
   const auto truth = fTrue.find(name);
   // Written as !(error > 0) so that a NaN error is refused along with zero and negative ones. The
   // check comes before fPulls[name], which would create an empty entry for a refused fit.
   if (truth == fTrue.end() || !(error > 0) || !std::isfinite(fitted))
      return kFALSE;
   auto &values = fPulls[name];
   // An empty vector means the first pull of this name, so fOrder lists it once. A fitted 1.2 with
   // error 0.1 and true value 1.0 gives a pull of 2.
   if (values.empty())
      fOrder.emplace_back(name);
   values.push_back((fitted - truth->second) / error);
   return kTRUE;
}

Int_t LormPullStudy::addFit(const RooFitResult &result)
{
   // Can end below the number of floated parameters, since add turns down some of them.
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
   // Static because the caller receives a reference, which has to outlive this call.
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
   // The 0 also stands for "no pulls"; entries tells the two cases apart.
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
   if (v.size() < 2)
      return 0;
   const Double_t m = mean(name);
   Double_t sum = 0;
   for (Double_t x : v)
      sum += (x - m) * (x - m);
   // Divides by n - 1 because the mean comes from the same pulls. Pulls of 1 and 3 have mean 2 and
   // squares summing to 2, so the width is 1.41 and meanError gives 1.41 / sqrt(2) = 1.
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
   // Holds for Gaussian pulls: a width of 1 from 101 toys has the error 1 / sqrt(200) = 0.071.
   return n < 2 ? 0 : width(name) / std::sqrt(2.0 * (n - 1));
}

TString LormPullStudy::table() const
{
   // The estimators named in the table, as on the plot of drawPulls.
   TString out = "# pull mean and width: sample mean and standard deviation of the pulls, +- their errors\n";
   out += TString::Format("# %-14s %5s %12s %18s %18s\n", "parameter", "toys", "true", "pull mean", "pull width");
   for (const auto &name : fOrder) {
      const char *n = name.c_str();
      // The lookup with at() finds its key, as a name enters fOrder in add after it was found in
      // fTrue.
      out += TString::Format("  %-14s %5d %12.6g %8.3f +- %6.3f %8.3f +- %6.3f\n", n, entries(n), fTrue.at(name),
                             mean(n), meanError(n), width(n), widthError(n));
   }
   if (fFailed > 0)
      out += TString::Format("# %d toy fit(s) failed and are not included\n", fFailed);
   return out;
}

void LormPullStudy::setTitle(const char *name, const char *title)
{
   fTitles[name] = title;
}

TString LormPullStudy::title(const char *name) const
{
   const auto it = fTitles.find(name);
   return it == fTitles.end() ? TString(name) : it->second;
}

namespace {

// One pull distribution: the histogram, the Gaussian with the sample mean and standard
// deviation of the pulls (the numbers of the table, so plot and table agree), the unit
// Gaussian for reference, the legend and the two numbers with their errors.
void drawPullDistribution(TH1D &h, TF1 &sample, TF1 &unit, Int_t n, Double_t mean, Double_t meanError,
                          Double_t width, Double_t widthError)
{
   namespace style = LormPlotStyle;
   style::styleAxes(*h.GetXaxis(), *h.GetYaxis());
   h.GetYaxis()->SetTitle(TString::Format("Toys / %g", h.GetBinWidth(1)));
   h.SetFillColor(kAzure - 9);
   h.SetLineColor(kAzure + 2);
   h.SetLineWidth(1);
   h.SetMinimum(0);
   // A highest bin of 20 puts the top of the axis at 47. The + 1 keeps the range open when all
   // bins are empty.
   h.SetMaximum(2.3 * h.GetMaximum() + 1); // room for the legend and the values
   h.Draw("HIST");
   // Both Gaussians scaled to the number of toys; the unit one is the expectation for
   // unbiased fits with right errors.
   const Double_t scale = n * h.GetBinWidth(1) / std::sqrt(2 * M_PI);
   // A "gaus" of height A and width s has the area A * s * sqrt(2 pi), so this height matches n
   // histogram entries: 100 toys in bins of 0.5 give 19.9.
   unit.SetParameters(scale, 0, 1);
   unit.SetLineColor(kGray + 2);
   unit.SetLineStyle(2);
   unit.Draw("SAME");
   // The width is 0 for a single toy or identical pulls; scale / width would then divide by zero,
   // so the curve and its legend entry are left out.
   const Bool_t hasWidth = width > 0;
   if (hasWidth) {
      sample.SetParameters(scale / width, mean, width);
      sample.SetLineColor(style::kTotalColour);
      sample.Draw("SAME");
   }
   TLegend *legend = style::legend(0.52, 0.70, 0.95, 0.91);
   legend->AddEntry(&h, TString::Format("%d toys", n), "f");
   if (hasWidth)
      legend->AddEntry(&sample, "N(#mu, #sigma)", "l");
   legend->AddEntry(&unit, "N(0, 1)", "l");
   const Double_t x = gPad->GetLeftMargin() + 0.03;
   style::label(x, 0.63, TString::Format("#mu = %s", style::valueWithError(mean, meanError).Data()));
   style::label(x, 0.56, TString::Format("#sigma = %s", style::valueWithError(width, widthError).Data()));
   style::label(x, 0.49, "#mu, #sigma: sample mean, s.d.");
}

} // namespace

Bool_t LormPullStudy::drawPulls(const char *fname, Int_t bins) const
{
   namespace style = LormPlotStyle;
   if (fOrder.empty()) {
      std::cout << "LormPullStudy: no pulls to draw" << std::endl;
      return kFALSE;
   }
   const Int_t n = static_cast<Int_t>(fOrder.size());
   const Int_t columns = n == 1 ? 1 : 2; // a one-column figure holds two panels side by side
   // Rounds up: 5 parameters in 2 columns take 3 rows, with the last panel blank.
   const Int_t rows = (n + columns - 1) / columns;
   const Int_t height = rows * style::kCanvasWidth / columns; // square panels
   const style::Scope scope(height);
   // The pads hold pointers to the drawn objects, not copies, so these must live until the canvas
   // is saved. Declared before the canvas, they are destroyed after it.
   std::vector<std::unique_ptr<TH1D>> histograms;
   std::vector<std::unique_ptr<TF1>> functions;
   TCanvas canvas("lormPulls", "pull distributions", style::kCanvasWidth, height);
   canvas.Divide(columns, rows, 0.001, 0.001);
   for (Int_t k = 0; k < n; ++k) {
      const char *name = fOrder[k].c_str();
      // Sub-pads count from 1; cd(0) would select the whole canvas.
      canvas.cd(k + 1);
      gPad->SetLeftMargin(0.2);
      gPad->SetRightMargin(0.04);
      gPad->SetBottomMargin(0.17);
      gPad->SetTopMargin(0.04);
      // Pulls beyond +-5 are not visible in the plot, yet they count in the mean, the width and
      // the number of toys.
      histograms.emplace_back(new TH1D(TString::Format("pull_%s", name), "", bins, -5, 5));
      TH1D &h = *histograms.back();
      // Leaves the unique_ptr as the one owner; a ROOT directory would delete the histogram too
      // when closed.
      h.SetDirectory(nullptr);
      for (Double_t x : pullValues(name))
         h.Fill(x);
      h.GetXaxis()->SetTitle("pull of " + LormPlots::latexName(title(name)));
      functions.emplace_back(new TF1(TString::Format("sample_%s", name), "gaus", -5, 5));
      // Refers to the TF1 itself, so it stays valid when the next emplace_back reallocates the
      // vector.
      TF1 &sample = *functions.back();
      functions.emplace_back(new TF1(TString::Format("unit_%s", name), "gaus", -5, 5));
      drawPullDistribution(h, sample, *functions.back(), entries(name), mean(name), meanError(name), width(name),
                           widthError(name));
   }
   return style::save(canvas, fname);
}
