#include "LormPlots.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "RooAbsData.h"
#include "RooAbsPdf.h"
#include "RooArgSet.h"
#include "RooHist.h"
#include "RooPlot.h"
#include "RooRealVar.h"
#include "TCanvas.h"
#include "TGraph.h"
#include "TH1D.h"
#include "TH2D.h"
#include "TLegend.h"

#include "LormKinematics.h"
#include "MomentumReader.h"
#include "LormPlotsStyle.h"

using LormEvents::MomentumReader;
namespace style = LormPlotStyle;

TH1D *LormPlots::normalisedModel(const TH1 &model, const TH1 &data)
{
   auto *h = new TH1D();
   model.Copy(*h);
   h->SetDirectory(nullptr);
   if (h->GetSumw2N() == 0)
      h->Sumw2();
   const Int_t n = model.GetNbinsX();
   const Double_t total = h->Integral(0, n + 1);
   if (total != 0)
      h->Scale(data.Integral(0, data.GetNbinsX() + 1) / total);
   return h;
}

TH1D *LormPlots::pulls(const TH1 &data, const TH1 &model)
{
   auto *h = new TH1D();
   data.Copy(*h);
   h->SetDirectory(nullptr);
   h->Reset();
   h->SetName(TString::Format("%s_pull", data.GetName()));
   for (Int_t i = 1; i <= data.GetNbinsX(); ++i) {
      const Double_t m = model.GetBinContent(i);
      const Double_t em = model.GetBinError(i);
      const Double_t variance = m + em * em;
      h->SetBinContent(i, variance > 0 ? (data.GetBinContent(i) - m) / std::sqrt(variance) : 0);
      h->SetBinError(i, 0);
   }
   return h;
}

Double_t LormPlots::chiSquare(const TH1 &pull)
{
   Double_t sum = 0;
   for (Int_t i = 1; i <= pull.GetNbinsX(); ++i)
      sum += pull.GetBinContent(i) * pull.GetBinContent(i);
   return sum;
}

TGraph *LormPlots::dalitzBoundary(Double_t parent, Double_t m1, Double_t m2, Double_t m3, Int_t n)
{
   auto *g = new TGraph();
   const Double_t lo = (m1 + m2) * (m1 + m2), hi = (parent - m3) * (parent - m3);
   std::vector<Double_t> xs, upper, lower;
   for (Int_t i = 0; i <= n; ++i) {
      const Double_t s12 = lo + (hi - lo) * i / n;
      const Double_t m12 = std::sqrt(s12);
      // Energies of particles 2 and 3 in the rest frame of the pair 1 2.
      const Double_t e2 = (s12 - m1 * m1 + m2 * m2) / (2 * m12);
      const Double_t e3 = (parent * parent - s12 - m3 * m3) / (2 * m12);
      const Double_t q2 = std::sqrt(std::max(0.0, e2 * e2 - m2 * m2));
      const Double_t q3 = std::sqrt(std::max(0.0, e3 * e3 - m3 * m3));
      xs.push_back(s12);
      lower.push_back((e2 + e3) * (e2 + e3) - (q2 + q3) * (q2 + q3));
      upper.push_back((e2 + e3) * (e2 + e3) - (q2 - q3) * (q2 - q3));
   }
   for (size_t i = 0; i < xs.size(); ++i)
      g->SetPoint(g->GetN(), xs[i], lower[i]);
   for (size_t i = xs.size(); i-- > 0;)
      g->SetPoint(g->GetN(), xs[i], upper[i]);
   g->SetPoint(g->GetN(), xs[0], lower[0]);
   return g;
}

Bool_t LormPlots::dalitzPlot(const RooAbsData &data, const char *outFile, const RooArgList *observables)
{
   MomentumReader reader(data, observables);
   if (!reader.error().empty() || reader.entries() == 0) {
      std::cout << "LormPlots::dalitzPlot: "
                << (reader.error().empty() ? std::string("the data are empty") : reader.error()) << std::endl;
      return kFALSE;
   }
   Double_t p[3][4];
   reader.get(0, p);
   Double_t masses[4];
   LormKinematics::decayMasses(p[0], p[1], p[2], masses);
   const Double_t M = masses[0], *mass = masses + 1;
   std::unique_ptr<TGraph> boundary(dalitzBoundary(M, mass[0], mass[1], mass[2]));
   const style::Binning bx = style::roundBinning(std::pow(mass[0] + mass[1], 2), std::pow(M - mass[2], 2), 40);
   const style::Binning by = style::roundBinning(std::pow(mass[1] + mass[2], 2), std::pow(M - mass[0], 2), 40);

   const style::Scope scope(style::kDalitzPlaneHeight);
   TH2D h("lormDalitz", "", bx.bins, bx.lo, bx.hi, by.bins, by.lo, by.hi);
   h.SetDirectory(nullptr);
   for (Int_t i = 0; i < reader.entries(); ++i) {
      reader.get(i, p);
      h.Fill(LormKinematics::invariantMassSq(p[0], p[1]), LormKinematics::invariantMassSq(p[1], p[2]));
   }
   // Only bins whose centre lies inside the boundary are drawn; empty ones among them get a
   // content just above the minimum, so they show the lowest colour instead of a hole.
   constexpr Double_t kEmpty = 1e-6;
   for (Int_t ix = 1; ix <= bx.bins; ++ix)
      for (Int_t iy = 1; iy <= by.bins; ++iy) {
         const Bool_t inside =
            boundary->IsInside(h.GetXaxis()->GetBinCenter(ix), h.GetYaxis()->GetBinCenter(iy));
         if (!inside)
            h.SetBinContent(ix, iy, 0);
         else if (h.GetBinContent(ix, iy) == 0)
            h.SetBinContent(ix, iy, 2 * kEmpty);
      }
   h.SetMinimum(kEmpty);
   h.GetXaxis()->SetTitle("m^{2}(K_{S}^{0}#pi^{+}) [GeV^{2}]");
   h.GetYaxis()->SetTitle("m^{2}(#pi^{+}#eta) [GeV^{2}]");
   h.GetZaxis()->SetTitle(TString::Format("Events / %g GeV^{4}", bx.width * by.width));

   TCanvas canvas("lormDalitzPlot", "Dalitz plot", style::kCanvasWidth, style::kDalitzPlaneHeight);
   canvas.SetRightMargin(style::kPaletteRightMargin);
   h.Draw("COLZ");
   boundary->SetLineColor(style::kTotalColour);
   boundary->SetLineWidth(2);
   boundary->Draw("L SAME");
   style::label(canvas.GetLeftMargin(), 1 - canvas.GetTopMargin() + 0.015,
                TString::Format("%d events", reader.entries()));
   return style::save(canvas, outFile);
}

namespace {

// The floated parameters of pdf, one "title = value #pm error" line each.
std::vector<TString> floatedValues(const RooAbsPdf &pdf, const RooAbsData &data)
{
   std::vector<TString> lines;
   std::unique_ptr<RooArgSet> params(pdf.getParameters(data));
   for (const RooAbsArg *arg : *params)
      if (const auto *v = dynamic_cast<const RooRealVar *>(arg); v && !v->isConstant())
         lines.push_back(TString::Format("%s = %s", v->GetTitle(), style::valueWithError(v->getVal(), v->getError()).Data()));
   return lines;
}

} // namespace

Bool_t LormPlots::fitProjections(RooAbsPdf &pdf, RooAbsData &data, RooRealVar &x, RooRealVar &y,
                                 const char *outFile, Int_t bins)
{
   if (data.numEntries() == 0) {
      std::cout << "LormPlots::fitProjections: the data are empty" << std::endl;
      return kFALSE;
   }
   constexpr Int_t panelHeight = 420;
   const style::Scope scope(2 * panelHeight);
   TCanvas canvas("lormFitProjections", "fit projections", style::kCanvasWidth, 2 * panelHeight);
   canvas.Divide(1, 2, 0, 0);
   RooRealVar *vars[2] = {&x, &y};
   const std::vector<TString> values = floatedValues(pdf, data);
   std::unique_ptr<RooPlot> frames[2], pullFrames[2];
   for (int k = 0; k < 2; ++k) {
      RooRealVar &v = *vars[k];
      const style::Binning b = style::roundBinning(v.getMin(), v.getMax(), bins);
      frames[k].reset(v.frame(RooFit::Range(b.lo, b.hi), RooFit::Bins(b.bins), RooFit::Title(" ")));
      data.plotOn(frames[k].get(), RooFit::Name("data"), RooFit::XErrorSize(0));
      pdf.plotOn(frames[k].get(), RooFit::Name("fit"), RooFit::LineColor(style::kTotalColour), RooFit::LineWidth(2));
      RooHist *pull = frames[k]->pullHist("data", "fit");
      pullFrames[k].reset(v.frame(RooFit::Range(b.lo, b.hi), RooFit::Title(" ")));
      Double_t maxPull = 0;
      for (Int_t i = 0; i < pull->GetN(); ++i)
         maxPull = std::max(maxPull, std::abs(pull->GetPointY(i)));
      pull->SetMarkerSize(0.5);
      pullFrames[k]->addPlotable(pull, "P"); // the frame takes ownership

      canvas.cd(k + 1);
      const style::SplitPad pads = style::splitPad(TString::Format("fit%d", k));
      pads.upper->cd();
      const TString xTitle = style::axisTitle(v.GetTitle(), v.getUnit());
      style::styleAxes(*frames[k]->GetXaxis(), *frames[k]->GetYaxis(), 1 - style::SplitPad::kLowerFraction);
      frames[k]->GetXaxis()->SetLabelSize(0);
      frames[k]->GetXaxis()->SetTitle(xTitle);
      frames[k]->GetXaxis()->SetTitleSize(0);
      frames[k]->GetYaxis()->SetTitle(style::eventsPer(b.width, v.getUnit()));
      frames[k]->SetMinimum(0);
      frames[k]->SetMaximum(1.45 * frames[k]->GetMaximum());
      frames[k]->Draw();
      TLegend *legend = style::legend(0.62, 0.72, 0.93, 0.88);
      legend->AddEntry(frames[k]->findObject("data"), "data", "pe");
      legend->AddEntry(frames[k]->findObject("fit"), "fit", "l");
      for (size_t i = 0; i < values.size(); ++i)
         style::label(0.2, 0.82 - 0.07 * i, values[i]);

      pads.lower->cd();
      TH1 &frame = *static_cast<TH1 *>(pullFrames[k]->GetXaxis()->GetParent());
      style::stylePullFrame(frame, style::SplitPad::kLowerFraction, maxPull);
      pullFrames[k]->GetXaxis()->SetTitle(xTitle);
      pullFrames[k]->SetMinimum(frame.GetMinimum());
      pullFrames[k]->SetMaximum(frame.GetMaximum());
      pullFrames[k]->Draw();
      style::drawZeroLine(b.lo, b.hi);
   }
   return style::save(canvas, outFile);
}
