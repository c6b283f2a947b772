#include "LormPlotsStyle.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "TAxis.h"
#include "TCanvas.h"
#include "TColor.h"
#include "TError.h"
#include "TH1.h"
#include "TLatex.h"
#include "TLegend.h"
#include "TLine.h"
#include "TPad.h"
#include "TROOT.h"
#include "TStyle.h"
#include "TSystem.h"

namespace LormPlotStyle {

namespace {

// Left, right, top and bottom margins of a whole-canvas pad.
constexpr Double_t kLeft = 0.16, kRight = 0.05, kTop = 0.07, kBottom = 0.15;
constexpr Double_t kTickLength = 0.025;

// Made once; gROOT's list of styles owns it.
TStyle *toolsStyle()
{
   static TStyle *style = [] {
      auto *s = static_cast<TStyle *>(gROOT->GetStyle("Modern")->Clone("lormStyle"));
      s->SetTitle("style of the Lorm tools' figures");
      for (const char *axis : {"X", "Y", "Z"}) {
         s->SetLabelFont(kFont, axis);
         s->SetTitleFont(kFont, axis);
         s->SetLabelSize(kLabelSize, axis);
         s->SetTitleSize(kTitleSize, axis);
         s->SetNdivisions(505, axis);
      }
      s->SetTextFont(kFont);
      s->SetTextSize(kTextSize);
      s->SetLegendFont(kFont);
      s->SetLegendTextSize(kTextSize);
      s->SetLegendBorderSize(0);
      s->SetLegendFillColor(0);
      s->SetTitleOffset(1.3, "X");
      s->SetTitleOffset(1.7, "Y");
      s->SetTitleOffset(1.5, "Z");
      s->SetPadLeftMargin(kLeft);
      s->SetPadRightMargin(kRight);
      s->SetPadTopMargin(kTop);
      s->SetPadBottomMargin(kBottom);
      s->SetPadTickX(1);
      s->SetPadTickY(1);
      s->SetTickLength(kTickLength, "X");
      s->SetTickLength(kTickLength, "Y");
      s->SetOptStat(0);
      s->SetOptTitle(0);
      s->SetOptFit(0);
      s->SetMarkerStyle(20);
      s->SetMarkerSize(0.6);
      s->SetEndErrorSize(0);
      s->SetHistLineWidth(2);
      s->SetFuncWidth(2);
      s->SetNumberContours(99);
      return s;
   }();
   return style;
}

} // namespace

Color_t componentColour(Int_t k)
{
   static const Color_t colours[] = {kAzure + 1, kGreen + 2, kOrange + 1, kMagenta + 1, kCyan + 2, kViolet + 6};
   return colours[k % (sizeof(colours) / sizeof(colours[0]))];
}

Style_t componentLineStyle(Int_t k)
{
   // After the colours run out the lines differ by their dashes.
   return k < 6 ? 1 : 7;
}

// The palette is global to ROOT, not part of a TStyle, so it is set and put back here.
Scope::Scope(Int_t canvasHeight) : fPrevious(gStyle), fWasBatch(gROOT->IsBatch()), fPalette(TColor::GetPalette())
{
   gROOT->SetBatch(kTRUE);
   gStyle = toolsStyle();
   gStyle->SetPaperSize(static_cast<Float_t>(kPaperWidthCm),
                        static_cast<Float_t>(kPaperWidthCm * canvasHeight / kCanvasWidth));
   gStyle->SetPalette(kBird);
}

Scope::~Scope()
{
   if (fPalette.GetSize() > 0)
      gStyle->SetPalette(fPalette.GetSize(), fPalette.GetArray());
   gStyle = fPrevious;
   gROOT->SetBatch(fWasBatch);
}

void useDivergingPalette()
{
   gStyle->SetPalette(kLightTemperature);
}

Double_t roundWidth(Double_t range, Int_t targetBins)
{
   const Double_t raw = range / std::max(1, targetBins);
   const Double_t decade = std::pow(10.0, std::floor(std::log10(raw)));
   // Nearest of 1, 2, 5, 10 on a logarithmic scale.
   Double_t best = 1;
   for (Double_t m : {2.0, 5.0, 10.0})
      if (std::abs(std::log(raw / (m * decade))) < std::abs(std::log(raw / (best * decade))))
         best = m;
   return best * decade;
}

Binning roundBinning(Double_t lo, Double_t hi, Int_t targetBins)
{
   const Double_t width = roundWidth(hi - lo, targetBins);
   // The small tolerance keeps a bin that ends exactly at hi despite rounding.
   const Int_t bins = std::max(1, static_cast<Int_t>(std::floor((hi - lo) / width + 1e-9)));
   return {bins, lo, lo + bins * width, width};
}

TString eventsPer(Double_t width, const char *unit)
{
   TString w = TString::Format("%.6g", width);
   return unit && *unit ? "Events / " + w + " " + unit : "Events / " + w;
}

TString axisTitle(const char *title, const char *unit)
{
   return unit && *unit ? TString::Format("%s [%s]", title, unit) : TString(title);
}

void styleAxes(TAxis &x, TAxis &y, Double_t padFraction)
{
   for (TAxis *a : {&x, &y}) {
      a->SetLabelFont(kFont);
      a->SetTitleFont(kFont);
      a->SetLabelSize(kLabelSize);
      a->SetTitleSize(kTitleSize);
   }
   x.SetTickLength(kTickLength / padFraction);
   x.SetTitleOffset(padFraction < 0.5 ? 1.05 : 1.3);
   y.SetTitleOffset(1.7);
   y.SetNdivisions(505);
}

SplitPad splitPad(const char *name)
{
   const Double_t f = SplitPad::kLowerFraction;
   auto *upper = new TPad(TString::Format("%s_up", name), "", 0, f, 1, 1); // owned by the current pad
   auto *lower = new TPad(TString::Format("%s_lo", name), "", 0, 0, 1, f);
   upper->SetTopMargin(kTop / (1 - f));
   upper->SetBottomMargin(0.02);
   lower->SetTopMargin(0.04);
   lower->SetBottomMargin(kBottom / f);
   upper->Draw();
   lower->Draw();
   return {upper, lower};
}

namespace {

void drawZeroLine(Double_t xlo, Double_t xhi)
{
   TLine line;
   line.SetLineStyle(2);
   line.SetLineColor(kGray + 2);
   line.DrawLine(xlo, 0, xhi, 0);
}

} // namespace

TH1 *drawPullPanel(const TH1 &pulls, const char *xTitle)
{
   auto *h = static_cast<TH1 *>(pulls.Clone(TString(pulls.GetName()) + "_panel"));
   h->SetDirectory(nullptr);
   h->SetBit(kCanDelete); // the pad deletes it
   h->SetFillColor(kGray + 1);
   h->SetLineColor(kGray + 2);
   h->SetLineWidth(1);
   h->SetLineStyle(1);
   h->SetMarkerSize(0);
   styleAxes(*h->GetXaxis(), *h->GetYaxis(), SplitPad::kLowerFraction);
   h->GetXaxis()->SetTitle(xTitle);
   h->GetYaxis()->SetTitle("pull");
   h->GetYaxis()->CenterTitle();
   h->GetYaxis()->SetNdivisions(402);
   const Double_t range = std::max(4.0, 1.1 * std::max(h->GetMaximum(), -h->GetMinimum()));
   h->SetMinimum(-range);
   h->SetMaximum(range);
   h->Draw("HIST");
   drawZeroLine(h->GetXaxis()->GetXmin(), h->GetXaxis()->GetXmax());
   return h;
}

TLegend *legend(Double_t x1, Double_t y1, Double_t x2, Double_t y2, Int_t columns)
{
   auto *l = new TLegend(x1, y1, x2, y2);
   l->SetBit(kCanDelete); // the pad deletes it
   l->SetBorderSize(0);
   l->SetFillStyle(0);
   l->SetTextFont(kFont);
   l->SetTextSize(kTextSize);
   l->SetNColumns(columns);
   l->Draw();
   return l;
}

TString valueWithError(Double_t value, Double_t error)
{
   const Int_t digits =
      error > 0 && std::isfinite(error) ? std::max(0, 1 - static_cast<Int_t>(std::floor(std::log10(error)))) : 3;
   return TString::Format("%.*f #pm %.*f", digits, value, digits, error);
}

void label(Double_t x, Double_t y, const char *text, Short_t align)
{
   TLatex latex;
   latex.SetNDC();
   latex.SetTextFont(kFont);
   latex.SetTextSize(kTextSize);
   latex.SetTextAlign(align);
   latex.DrawLatex(x, y, text);
}

TString twinOf(const char *outFile)
{
   TString twin(outFile);
   if (twin.EndsWith(".png"))
      twin.Replace(twin.Length() - 4, 4, ".pdf");
   else if (twin.EndsWith(".pdf"))
      twin.Replace(twin.Length() - 4, 4, ".png");
   else
      twin = "";
   return twin;
}

namespace {

// TPDF draws the figure at gStyle's paper size, but always on a whole page of its page
// format (A4: TCanvas::Print has no option for another), the figure being shown only
// through the page's crop box. Here the media box takes the crop box's rectangle and the
// crop box goes; the new text is padded to the old length, so no byte offset moves and
// the file's cross-reference table stays valid.
Bool_t fitPageToFigure(const TString &file)
{
   std::string text;
   {
      std::ifstream in(file.Data(), std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
   }
   const std::string media = "/MediaBox [", crop = "/CropBox [";
   Int_t pages = 0;
   for (auto at = text.find(media); at != std::string::npos; at = text.find(media, at + 1), ++pages) {
      const auto mediaEnd = text.find(']', at);
      const auto cropAt = mediaEnd == std::string::npos ? mediaEnd : text.find_first_not_of(" \r\n", mediaEnd + 1);
      if (cropAt == std::string::npos || text.compare(cropAt, crop.size(), crop) != 0)
         return kFALSE;
      const auto cropEnd = text.find(']', cropAt);
      if (cropEnd == std::string::npos)
         return kFALSE;
      std::string fitted = media + text.substr(cropAt + crop.size(), cropEnd + 1 - cropAt - crop.size());
      const auto span = cropEnd + 1 - at;
      fitted.resize(span, ' ');
      text.replace(at, span, fitted);
   }
   if (pages == 0)
      return kFALSE;
   std::ofstream out(file.Data(), std::ios::binary | std::ios::trunc);
   out << text;
   out.close();
   return !out.fail();
}

// One figure file; a PDF in portrait orientation, which keeps a figure wider than tall
// unrotated, on a page of the figure's size.
Bool_t writeFigure(TCanvas &canvas, const TString &file)
{
   gSystem->Unlink(file);
   const Bool_t pdf = file.EndsWith(".pdf");
   if (pdf)
      canvas.Print(file, "pdf Portrait");
   else
      canvas.SaveAs(file);
   if (gSystem->AccessPathName(file)) {
      std::cout << "LormPlots: could not write " << file << std::endl;
      return kFALSE;
   }
   if (pdf && !fitPageToFigure(file)) {
      std::cout << "LormPlots: could not fit the page of " << file << " to its figure" << std::endl;
      return kFALSE;
   }
   return kTRUE;
}

} // namespace

// ROOT reports a failed save only by a message; the file tells.
Bool_t save(TCanvas &canvas, const char *outFile)
{
   Bool_t written = kTRUE;
   const Int_t wasIgnored = gErrorIgnoreLevel;
   gErrorIgnoreLevel = std::max(gErrorIgnoreLevel, kWarning); // no "file has been created" lines
   for (const TString &file : {TString(outFile), twinOf(outFile)})
      if (!file.IsNull())
         written = writeFigure(canvas, file) && written;
   gErrorIgnoreLevel = wasIgnored;
   return written;
}

} // namespace LormPlotStyle
