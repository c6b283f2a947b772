// The figure of a fitted binned wave: magnitude and phase against the pair's mass, the knots
// with their errors and the spline the PDF evaluates between them.

#include "LormPlots.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

#include "RooFitResult.h"
#include "TCanvas.h"
#include "TGraph.h"
#include "TGraphErrors.h"
#include "TH1D.h"
#include "TLegend.h"
#include "TPad.h"

#include "LormFitAnalysis.h"
#include "LormPlotsStyle.h"

namespace style = LormPlotStyle;

namespace {

// The mass of a pair code as the projections title it.
const char *pairMass(Int_t pair)
{
   switch (pair) {
   case 12: return "m(K_{S}^{0}#pi^{+})";
   case 13: return "m(K_{S}^{0}#eta)";
   case 23: return "m(#pi^{+}#eta)";
   default: return "m";
   }
}

// What a panel draws, kept until the figure is written.
struct Panel {
   std::unique_ptr<TH1D> frame;
   std::unique_ptr<TGraphErrors> knots;
   std::unique_ptr<TGraph> curve;
};

// One panel: the knots with error bars over the spline, in a frame spanning both.
Panel drawPanel(TPad &pad, const LormBinnedWave &w, bool phase, const char *yTitle, double padFraction)
{
   // The frame, curve and knots are drawn by pointer, not copied into the pad, so the returned
   // Panel has to stay alive until the canvas is saved.
   pad.cd();
   const Int_t n = w.knots(), m = w.curvePoints();
   auto knots = std::make_unique<TGraphErrors>(n);
   auto curve = std::make_unique<TGraph>(m);
   // Both limits start at zero, so zero is within the range even when all values lie on one side
   // of it.
   double lo = 0, hi = 0;
   auto extend = [&](double v) {
      // A value that is not finite is left out of the range; one infinity would otherwise spoil
      // the axis for the whole panel.
      if (std::isfinite(v))
         lo = std::min(lo, v), hi = std::max(hi, v);
   };
   for (Int_t k = 0; k < n; k++) {
      const LormBinnedWave::Knot &x = w.knot(k);
      const double v = phase ? x.phase : x.magnitude, e = phase ? x.phaseError : x.magnitudeError;
      knots->SetPoint(k, x.mass, v);
      // A knot whose error is not finite is still drawn, with a bar of zero length.
      knots->SetPointError(k, 0, std::isfinite(e) ? e : 0);
      extend(v - (std::isfinite(e) ? e : 0)), extend(v + (std::isfinite(e) ? e : 0));
   }
   for (Int_t i = 0; i < m; i++) {
      const double v = phase ? w.curvePhase(i) : w.curveMagnitude(i);
      curve->SetPoint(i, w.curveMass(i), v);
      extend(v);
   }
   // The first and last knots give the mass range, so at least two knots are needed for a frame of
   // nonzero width; binnedWave checks that. Knots from 1.0 to 1.5 GeV give dx = 0.02 and a frame
   // from 0.98 to 1.52.
   const double x0 = w.knot(0).mass, x1 = w.knot(n - 1).mass, dx = 0.04 * (x1 - x0), dy = 0.1 * (hi - lo);
   auto frame = std::make_unique<TH1D>(phase ? "phaseFrame" : "magnitudeFrame", "", 1, x0 - dx, x1 + dx);
   // Detached from the current directory, because the unique_ptr is the owner.
   frame->SetDirectory(nullptr);
   frame->SetStats(kFALSE);
   // A magnitude axis starts at exactly 0, so an error bar reaching below it is cut there. For 0.2
   // +- 0.5 alone, lo is -0.3 and hi 0.7, dy is 0.1 and the axis runs from 0 to 0.8.
   frame->SetMinimum(phase ? lo - dy : 0);
   frame->SetMaximum(hi + dy);
   frame->Draw("AXIS");
   style::styleAxes(*frame->GetXaxis(), *frame->GetYaxis(), padFraction);
   frame->GetXaxis()->SetTitle(style::axisTitle(pairMass(w.pair()), "GeV"));
   frame->GetYaxis()->SetTitle(yTitle);
   curve->SetName(phase ? "phaseSpline" : "magnitudeSpline");
   curve->SetLineColor(style::kTotalColour);
   curve->SetLineWidth(2);
   curve->Draw("L");
   knots->SetName(phase ? "phaseKnots" : "magnitudeKnots");
   knots->SetMarkerStyle(20);
   knots->SetMarkerColor(style::kDataColour);
   knots->SetLineColor(style::kDataColour);
   knots->Draw("P");
   if (!phase) {
      TLegend *legend = style::legend(0.55, 0.74, 0.93, 0.9);
      legend->AddEntry(knots.get(), "knots", "pe");
      legend->AddEntry(curve.get(), w.magnitudePhase() ? "spline of |A|, #phi" : "spline of Re, Im", "l");
      style::label(0.18, 0.84, LormPlots::latexName(w.waveTitle()));
   }
   // Moving the pointers leaves the objects at their addresses, so what the pad and the legend
   // refer to stays valid.
   return {std::move(frame), std::move(knots), std::move(curve)};
}

} // namespace

Bool_t LormPlots::binnedWave(const LormBinnedWave &wave, const char *outFile)
{
   if (!wave.valid() || wave.knots() < 2) {
      std::cout << "LormPlots::binnedWave: no binned wave to draw" << std::endl;
      return kFALSE;
   }
   constexpr Int_t kPanelHeight = 300;
   // Set up before the canvas so that the canvas takes the style, and destroyed after it.
   const style::Scope scope(2 * kPanelHeight);
   TCanvas canvas("lormBinnedWave", "binned wave", style::kCanvasWidth, 2 * kPanelHeight);
   canvas.cd();
   auto *upper = new TPad("magnitude", "", 0, 0.5, 1, 1);
   auto *lower = new TPad("phase", "", 0, 0, 1, 0.5);
   for (TPad *p : {upper, lower}) { // owned by the canvas
      p->SetBottomMargin(0.2);
      p->SetLeftMargin(0.16);
      p->Draw();
   }
   const TString relative = TString::Format("relative to %.3g GeV", wave.knot(wave.reference()).mass);
   // Both panels are named locals so that they live past save(); as discarded temporaries they
   // would be gone before the figure is written.
   const Panel magnitude = drawPanel(*upper, wave, false, "|A| (" + relative + ")", 0.5);
   const Panel phase = drawPanel(*lower, wave, true, "phase [rad]", 0.5);
   return style::save(canvas, outFile);
}

Bool_t LormPlots::binnedWave(LormPWAPdf &pdf, const RooFitResult &result, const char *name, const char *outFile)
{
   return binnedWave(LormFitAnalysis::binnedWave(pdf, result, name), outFile);
}
