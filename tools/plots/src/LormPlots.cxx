#include "LormPlots.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "RooAbsData.h"
#include "RooAbsPdf.h"
#include "RooArgSet.h"
#include "RooCurve.h"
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
      // Weighted data carry their own variance, the sum of the squared weights; a bin
      // without data falls back to the Poisson variance of the expectation.
      const Double_t sumW2 = data.GetSumw2N() > 0 ? std::pow(data.GetBinError(i), 2) : 0;
      const Double_t variance = (sumW2 > 0 ? sumW2 : m) + em * em;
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

TGraph *LormPlots::clipRectangle(const TGraph &region, Double_t x1, Double_t y1, Double_t x2, Double_t y2)
{
   struct Point {
      Double_t x, y;
   };
   std::vector<Point> poly;
   for (Int_t i = 0; i < region.GetN(); ++i)
      poly.push_back({region.GetX()[i], region.GetY()[i]});
   if (poly.size() > 1 && poly.front().x == poly.back().x && poly.front().y == poly.back().y)
      poly.pop_back(); // the closing point repeats the first
   // The region clipped by each side of the rectangle in turn (Sutherland-Hodgman): the
   // rectangle is convex, so the region itself may have any shape.
   struct Side {
      Bool_t alongX; // the side bounds x (else y)
      Double_t at;
      Bool_t keepAbove;
   };
   for (const Side &side : {Side{kTRUE, x1, kTRUE}, Side{kTRUE, x2, kFALSE}, Side{kFALSE, y1, kTRUE},
                            Side{kFALSE, y2, kFALSE}}) {
      const auto coordinate = [&side](const Point &p) { return side.alongX ? p.x : p.y; };
      const auto inside = [&](const Point &p) { return side.keepAbove ? coordinate(p) >= side.at : coordinate(p) <= side.at; };
      std::vector<Point> out;
      for (size_t i = 0; i < poly.size(); ++i) {
         const Point &a = poly[i], &b = poly[(i + 1) % poly.size()];
         if (inside(a))
            out.push_back(a);
         if (inside(a) != inside(b)) {
            const Double_t t = (side.at - coordinate(a)) / (coordinate(b) - coordinate(a));
            out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
         }
      }
      poly = std::move(out);
   }
   Double_t area = 0;
   for (size_t i = 0; i < poly.size(); ++i) {
      const Point &a = poly[i], &b = poly[(i + 1) % poly.size()];
      area += a.x * b.y - b.x * a.y;
   }
   if (poly.size() < 3 || !(std::abs(area) / 2 > 1e-12 * (x2 - x1) * (y2 - y1)))
      return nullptr;
   auto *g = new TGraph();
   for (const Point &p : poly)
      g->AddPoint(p.x, p.y);
   g->AddPoint(poly.front().x, poly.front().y);
   return g;
}

namespace {

// Greek particle names, longest first where one begins another; then the latin ones.
constexpr const char *kGreekNames[] = {"omega", "rho", "phi", "psi", "eta", "pi"};
constexpr const char kLatinNames[] = "KDBabfh";

Bool_t isWordChar(char c)
{
   return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The particle name that begins at text[at] in TLatex, and its length; 0 when none does.
size_t latexParticle(const std::string &text, size_t at, TString &latex)
{
   if (at > 0 && (isWordChar(text[at - 1]) || std::strchr("#_^{", text[at - 1])))
      return 0;
   TString base;
   size_t i = at;
   for (const char *greek : kGreekNames)
      if (text.compare(at, std::strlen(greek), greek) == 0) {
         base = TString("#") + greek;
         i += std::strlen(greek);
         break;
      }
   const Bool_t greek = !base.IsNull();
   if (!greek) {
      if (text[at] == '\0' || !std::strchr(kLatinNames, text[at])) // strchr finds the terminator too
         return 0;
      base = TString(text[at]);
      ++i;
   }
   const auto peek = [&text](size_t k) { return k < text.size() ? text[k] : '\0'; };
   TString subscript, mass, charge;
   Bool_t star = kFALSE;
   // A digit right after the name is a subscript (a0, K2*) unless it is the neutral charge.
   if (std::isdigit(static_cast<unsigned char>(peek(i))) && (peek(i + 1) == '*' || peek(i + 1) == '('))
      subscript = TString(text[i++]);
   if (peek(i) == '*')
      star = kTRUE, ++i;
   if (peek(i) == '(') {
      const size_t close = text.find(')', i);
      if (close != std::string::npos && close > i + 1 &&
          text.find_first_not_of("0123456789", i + 1) == close)
         mass = text.substr(i, close + 1 - i), i = close + 1;
   }
   if (peek(i) != '\0' && std::strchr("+-0", peek(i)) && !isWordChar(peek(i + 1)))
      charge = TString(text[i++]);
   if (isWordChar(peek(i)) || (!greek && subscript.IsNull() && !star && mass.IsNull() && charge.IsNull()))
      return 0;
   // The star stays on the line: the font raises it already, and as a superscript it
   // shrinks to a dot.
   latex = base;
   if (!subscript.IsNull())
      latex += "_{" + subscript + "}";
   latex += (star ? "*" : "") + mass + (charge.IsNull() ? TString() : "^{" + charge + "}");
   return i - at;
}

} // namespace

TString LormPlots::latexName(const char *plain)
{
   const std::string text = plain ? plain : "";
   TString out;
   for (size_t at = 0; at < text.size();) {
      TString particle;
      if (const size_t n = latexParticle(text, at, particle)) {
         out += particle;
         at += n;
      } else {
         out += text[at++];
      }
   }
   return out;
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
   // The bin area and its unit as one TLatex group: in a rotated title, ROOT's PNG writer
   // places a superscript that follows a run of words with spaces too far out ("GeV  4").
   h.GetZaxis()->SetTitle(TString::Format("Events / #kern[0]{%g GeV^{4}}", bx.width * by.width));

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

namespace {

// Data and model of a projection as histograms of its binning: the data points' counts and
// the fitted curve averaged over each bin, both in events per bin as the frame shows them.
std::unique_ptr<TH1D> projectionPulls(const RooPlot &frame, const style::Binning &b, const char *name)
{
   TH1D data(TString(name) + "_data", "", b.bins, b.lo, b.hi), model(TString(name) + "_model", "", b.bins, b.lo, b.hi);
   data.SetDirectory(nullptr);
   model.SetDirectory(nullptr);
   const auto *points = static_cast<const RooHist *>(frame.findObject("data", RooHist::Class()));
   auto *curve = static_cast<RooCurve *>(frame.findObject("fit", RooCurve::Class()));
   for (Int_t i = 1; i <= b.bins && points && curve; ++i) {
      const Int_t point = points->GetN() >= i ? i - 1 : -1;
      if (point >= 0)
         data.SetBinContent(i, points->GetPointY(point));
      model.SetBinContent(i, curve->average(data.GetBinLowEdge(i), data.GetBinLowEdge(i + 1)));
   }
   std::unique_ptr<TH1D> pulls(LormPlots::pulls(data, model));
   pulls->SetName(name);
   return pulls;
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
   std::unique_ptr<RooPlot> frames[2];
   for (int k = 0; k < 2; ++k) {
      RooRealVar &v = *vars[k];
      const style::Binning b = style::roundBinning(v.getMin(), v.getMax(), bins);
      frames[k].reset(v.frame(RooFit::Range(b.lo, b.hi), RooFit::Bins(b.bins), RooFit::Title(" ")));
      data.plotOn(frames[k].get(), RooFit::Name("data"), RooFit::XErrorSize(0));
      pdf.plotOn(frames[k].get(), RooFit::Name("fit"), RooFit::LineColor(style::kTotalColour), RooFit::LineWidth(2));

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
      style::drawPullPanel(*projectionPulls(*frames[k], b, TString::Format("%s_pull", v.GetName())), xTitle);
   }
   return style::save(canvas, outFile);
}
