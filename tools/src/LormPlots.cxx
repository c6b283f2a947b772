/*
 * Draws three-body events against a model: mass projections with pulls, the Dalitz plot with its
 * kinematic boundary, and the projections of a RooFit fit. MomentumReader turns a data row into
 * p[3][4], one particle per row with the energy first, which the invariant-mass functions expect.
 * For the mass projections, normalisedModel() feeds pulls(), and pulls() feeds chiSquare().
 * Histograms, graphs and frames are drawn by pointer, so their owners must outlive the
 * saveCanvas() call that ends each figure.
 */
#include "LormPlots.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "RooAbsData.h"
#include "RooAbsPdf.h"
#include "RooAbsReal.h"
#include "RooArgList.h"
#include "RooArgSet.h"
#include "RooHist.h"
#include "RooPlot.h"
#include "RooRealVar.h"
#include "TCanvas.h"
#include "TFile.h"
#include "TGraph.h"
#include "TH1D.h"
#include "TH2D.h"
#include "TLatex.h"
#include "TLegend.h"
#include "TLine.h"
#include "TPad.h"
#include "TROOT.h"
#include "TStyle.h"
#include "TSystem.h"

namespace {

// Drawing happens in batch mode; the caller's mode is restored afterwards.
class BatchGuard {
public:
   BatchGuard() : fWasBatch(gROOT->IsBatch()) { gROOT->SetBatch(kTRUE); }
   ~BatchGuard() { gROOT->SetBatch(fWasBatch); }
   BatchGuard(const BatchGuard &) = delete;
   BatchGuard &operator=(const BatchGuard &) = delete;

private:
   Bool_t fWasBatch;
};

// Event access by the names of the twelve four-momentum components.
class MomentumReader {
public:
   // Takes the names from a list of twelve, or the defaults without a list; a list of another
   // length is an error. Only the first missing name is reported. The data are held by reference
   // and must outlive the reader.
   MomentumReader(const RooAbsData &data, const RooArgList *observables) : fData(data)
   {
      static const char *defaults[12] = {"p11", "p12", "p13", "p14", "p21", "p22",
                                         "p23", "p24", "p31", "p32", "p33", "p34"};
      for (int i = 0; i < 12; ++i) {
         if (observables && observables->getSize() == 12)
            fNames.emplace_back(observables->at(i)->GetName());
         else
            fNames.emplace_back(defaults[i]);
      }
      if (observables && observables->getSize() != 12)
         fError = "the observable list must hold twelve variables";
      else if (const RooArgSet *row = data.get()) {
         for (const auto &name : fNames)
            if (!dynamic_cast<const RooAbsReal *>(row->find(name.c_str()))) {
               fError = "the data have no variable " + name;
               break;
            }
      }
   }
   const std::string &error() const { return fError; }
   Int_t entries() const { return fData.numEntries(); }
   // Call only when error() is empty: the cast relies on the constructor having found every name.
   // Index k = 6 goes to p[1][2], which is "p23" by default. The values are copied because the
   // data set reuses its row for the next event.
   void get(Int_t i, Double_t p[3][4]) const
   {
      const RooArgSet *row = fData.get(i);
      for (int k = 0; k < 12; ++k)
         p[k / 4][k % 4] = static_cast<const RooAbsReal *>(row->find(fNames[k].c_str()))->getVal();
   }

private:
   const RooAbsData &fData;
   std::vector<std::string> fNames;
   std::string fError;
};

// ROOT reports a failed save only by a message; the file tells.
Bool_t saveCanvas(TCanvas &c, const char *outFile)
{
   // A file left from an earlier run would make a failed save look successful, so it goes first.
   gSystem->Unlink(outFile);
   c.SaveAs(outFile);
   // AccessPathName returns true when the path can not be accessed.
   if (gSystem->AccessPathName(outFile)) {
      std::cout << "LormPlots: could not write " << outFile << std::endl;
      return kFALSE;
   }
   return kTRUE;
}

// ROOT measures these sizes as fractions of the pad, so a lower pad needs a larger scale for equal
// text. The heights 0.7 and 0.3 give 7/3: a label of 0.105 in the lower pad and one of 0.045 in
// the upper are both 0.0315 of the whole.
void styleAxes(TH1 &h, Double_t scale)
{
   h.GetXaxis()->SetLabelSize(0.045 * scale);
   h.GetXaxis()->SetTitleSize(0.05 * scale);
   h.GetYaxis()->SetLabelSize(0.045 * scale);
   h.GetYaxis()->SetTitleSize(0.05 * scale);
   h.GetYaxis()->SetTitleOffset(1.3 / scale);
}

// Upper pad with data and model, lower pad with the pulls, in the current pad.
void drawWithPulls(TH1D &data, TH1D &model, TH1D &pull, const char *xTitle)
{
   // Remembered because the cd() calls below change gPad; the caller's pad is made current again
   // at the end.
   TPad *current = static_cast<TPad *>(gPad);
   auto *upper = new TPad(TString::Format("%s_up", data.GetName()), "", 0, 0.3, 1, 1); // owned by the canvas
   auto *lower = new TPad(TString::Format("%s_lo", data.GetName()), "", 0, 0, 1, 0.3);
   upper->SetBottomMargin(0.02);
   upper->SetLeftMargin(0.15);
   lower->SetTopMargin(0.03);
   lower->SetBottomMargin(0.35);
   lower->SetLeftMargin(0.15);
   upper->Draw();
   lower->Draw();

   upper->cd();
   data.SetMarkerStyle(20);
   data.SetMarkerSize(0.7);
   data.SetLineColor(kBlack);
   data.GetYaxis()->SetTitle(TString::Format("Events / %.3g GeV", data.GetXaxis()->GetBinWidth(1)));
   styleAxes(data, 1.0);
   data.GetXaxis()->SetLabelSize(0); // the pull panel carries the axis
   data.SetMinimum(0);
   // Room for the highest error bar and for the legend: a data peak of 100 and a model peak of 104
   // give max(110, 104) times 1.25, or 137.5.
   data.SetMaximum(1.25 * std::max(data.GetMaximum() + std::sqrt(data.GetMaximum()), model.GetMaximum()));
   data.SetStats(kFALSE);
   // The first drawing sets up the axes; the second, after the model, puts the points on top of
   // the line.
   data.Draw("E1");
   model.SetLineColor(kRed + 1);
   model.SetLineWidth(2);
   model.Draw("HIST SAME");
   data.Draw("E1 SAME");
   auto *legend = new TLegend(0.62, 0.74, 0.88, 0.88);
   legend->SetBit(kCanDelete); // the pad deletes it
   legend->SetBorderSize(0);
   legend->SetFillStyle(0);
   legend->AddEntry(&data, "data", "lep");
   legend->AddEntry(&model, "model", "l");
   legend->Draw();

   lower->cd();
   pull.SetStats(kFALSE);
   pull.SetFillColor(kGray + 1);
   pull.SetLineColor(kGray + 2);
   pull.GetXaxis()->SetTitle(xTitle);
   pull.GetYaxis()->SetTitle("pull");
   pull.GetYaxis()->SetNdivisions(505);
   styleAxes(pull, 7.0 / 3.0);
   pull.GetYaxis()->SetTitleOffset(0.55);
   // Symmetric, so that zero stays in the middle, and never narrower than +-4. Extremes of 3.1 and
   // -6 give +-6.6.
   const Double_t range = std::max(4.0, 1.1 * std::max(pull.GetMaximum(), -pull.GetMinimum()));
   pull.SetMinimum(-range);
   pull.SetMaximum(range);
   pull.Draw("HIST");
   // DrawLine adds a new line to the pad, which owns it, so the temporary TLine may go at once.
   TLine().DrawLine(pull.GetXaxis()->GetXmin(), 0, pull.GetXaxis()->GetXmax(), 0);
   current->cd();
}

// Returns null when the name is absent or is not a histogram. The object from Get belongs to the
// file, so a detached copy is returned that survives closing it.
std::unique_ptr<TH1D> readHistogram(TFile &file, const char *name)
{
   auto *h = dynamic_cast<TH1 *>(file.Get(name));
   if (!h)
      return nullptr;
   std::unique_ptr<TH1D> copy(new TH1D());
   h->Copy(*copy);
   copy->SetDirectory(nullptr);
   return copy;
}

} // namespace

Double_t LormPlots::invariantMassSq(const Double_t *a, const Double_t *b)
{
   const Double_t e = a[0] + b[0], x = a[1] + b[1], y = a[2] + b[2], z = a[3] + b[3];
   return e * e - (x * x + y * y + z * z);
}

// A negative square, as rounding can give for nearly massless pairs, yields a negative mass
// instead of NaN: -0.0001 becomes -0.01. Such a value still lands in a histogram, in the underflow
// if the axis starts above it.
Double_t LormPlots::invariantMass(const Double_t *a, const Double_t *b)
{
   const Double_t m2 = invariantMassSq(a, b);
   return m2 >= 0 ? std::sqrt(m2) : -std::sqrt(-m2);
}

// Scales a copy of the model to the data's total; the caller owns it. Both integrals include
// underflow and overflow, so events outside the axis count in the normalisation. With 1000 data
// events and a model total of 50000 the factor is 0.02, and a bin of 400 +- 20 becomes 8 +- 0.4.
// An empty model is returned unscaled.
TH1D *LormPlots::normalisedModel(const TH1 &model, const TH1 &data)
{
   auto *h = new TH1D();
   model.Copy(*h);
   h->SetDirectory(nullptr);
   // Stores the errors of the unscaled contents, so that Scale shrinks them by the same factor;
   // pulls() reads them as the model's statistical uncertainty.
   if (h->GetSumw2N() == 0)
      h->Sumw2();
   const Int_t n = model.GetNbinsX();
   const Double_t total = h->Integral(0, n + 1);
   if (total != 0)
      h->Scale(data.Integral(0, data.GetNbinsX() + 1) / total);
   return h;
}

// Compares bins by index, so both histograms must have the same binning, and the model must
// already be normalised. The caller owns the result.
TH1D *LormPlots::pulls(const TH1 &data, const TH1 &model)
{
   auto *h = new TH1D();
   data.Copy(*h);
   h->SetDirectory(nullptr);
   // Clears the contents but keeps the binning and axes taken from the data.
   h->Reset();
   h->SetName(TString::Format("%s_pull", data.GetName()));
   for (Int_t i = 1; i <= data.GetNbinsX(); ++i) {
      const Double_t m = model.GetBinContent(i);
      const Double_t em = model.GetBinError(i);
      // The variance is the Poisson one of the expectation plus the model's own; the data's error
      // bars are not used, so empty data bins still count. Data 12 against 8 +- 1 gives 4 /
      // sqrt(9) = 1.33. A bin with no variance gets pull 0.
      const Double_t variance = m + em * em;
      h->SetBinContent(i, variance > 0 ? (data.GetBinContent(i) - m) / std::sqrt(variance) : 0);
      h->SetBinError(i, 0);
   }
   return h;
}

// Sums the bins within the axis only, and does not divide by a number of degrees of freedom.
Double_t LormPlots::chiSquare(const TH1 &pull)
{
   Double_t sum = 0;
   for (Int_t i = 1; i <= pull.GetNbinsX(); ++i)
      sum += pull.GetBinContent(i) * pull.GetBinContent(i);
   return sum;
}

// Returns the chi-square summed over the three projections, or -1 when the input is unusable or
// the figure can not be written. The same events fill all three histograms, so the three terms are
// not independent.
Double_t LormPlots::massProjections(const RooAbsData &data, const char *projFile, const char *outFile,
                                    const RooArgList *observables)
{
   MomentumReader reader(data, observables);
   if (!reader.error().empty()) {
      std::cout << "LormPlots::massProjections: " << reader.error() << std::endl;
      return -1;
   }
   std::unique_ptr<TFile> file(TFile::Open(projFile, "READ"));
   if (!file || file->IsZombie()) {
      std::cout << "LormPlots::massProjections: cannot open projection file " << projFile << std::endl;
      return -1;
   }
   struct Panel {
      const char *name;
      const char *title;
      // Indices into p, counted from 0, while the histogram names count from 1: "s23" is the pair
      // 1, 2.
      Int_t a, b; // particles of the pair
      std::unique_ptr<TH1D> model, data, scaled, pull;
   };
   Panel panels[3] = {{"s12", "m(K_{S}^{0}#pi^{+}) [GeV]", 0, 1, {}, {}, {}, {}},
                      {"s23", "m(#pi^{+}#eta) [GeV]", 1, 2, {}, {}, {}, {}},
                      {"s13", "m(K_{S}^{0}#eta) [GeV]", 0, 2, {}, {}, {}, {}}};
   for (auto &panel : panels) {
      panel.model = readHistogram(*file, panel.name);
      if (!panel.model) {
         std::cout << "LormPlots::massProjections: " << projFile << " has no histogram " << panel.name << std::endl;
         return -1;
      }
      // Cloning the model gives the data the same binning, which pulls() needs.
      panel.data.reset(static_cast<TH1D *>(panel.model->Clone(TString::Format("%s_data", panel.name))));
      panel.data->SetDirectory(nullptr);
      panel.data->Reset();
      // Drops the squared weights cloned from the model, so the data errors are the square roots
      // of the counts.
      panel.data->Sumw2(kFALSE);
      panel.data->SetTitle("");
   }
   // The file can close here because the panels hold detached copies.
   file.reset();

   Double_t p[3][4];
   for (Int_t i = 0; i < reader.entries(); ++i) {
      reader.get(i, p);
      for (auto &panel : panels)
         panel.data->Fill(invariantMass(p[panel.a], p[panel.b]));
   }

   // Comes before the canvas, so that no window opens. The panels are declared earlier than the
   // canvas and so are destroyed after it.
   BatchGuard batch;
   Double_t chi2 = 0;
   for (auto &panel : panels) {
      panel.scaled.reset(normalisedModel(*panel.model, *panel.data));
      panel.pull.reset(pulls(*panel.data, *panel.scaled));
      chi2 += chiSquare(*panel.pull);
   }
   TCanvas canvas("lormMassProjections", "Dalitz-plot mass projections", 1500, 560);
   canvas.Divide(3, 1, 0.002, 0.002);
   for (Int_t k = 0; k < 3; ++k) {
      canvas.cd(k + 1);
      drawWithPulls(*panels[k].data, *panels[k].scaled, *panels[k].pull, panels[k].title);
   }
   return saveCanvas(canvas, outFile) ? chi2 : -1;
}

// Walks s12 over its allowed range in n steps and finds the limits of s23 at each. The result is
// one closed line, along the lower limits and back along the upper ones: n = 100 gives 203 points.
// The caller owns the graph. n must be positive, and the parent heavier than the three daughters
// together.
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
      // One of the momenta vanishes at each end of the range, where rounding could make the
      // difference slightly negative and the root NaN.
      const Double_t q2 = std::sqrt(std::max(0.0, e2 * e2 - m2 * m2));
      const Double_t q3 = std::sqrt(std::max(0.0, e3 * e3 - m3 * m3));
      xs.push_back(s12);
      // s23 is smallest when particles 2 and 3 move in the same direction, so their momenta add,
      // and largest when they move in opposite directions.
      lower.push_back((e2 + e3) * (e2 + e3) - (q2 + q3) * (q2 + q3));
      upper.push_back((e2 + e3) * (e2 + e3) - (q2 - q3) * (q2 - q3));
   }
   for (size_t i = 0; i < xs.size(); ++i)
      g->SetPoint(g->GetN(), xs[i], lower[i]);
   // The test comes before the decrement, so the unsigned index visits 0 and stops without
   // wrapping round.
   for (size_t i = xs.size(); i-- > 0;)
      g->SetPoint(g->GetN(), xs[i], upper[i]);
   g->SetPoint(g->GetN(), xs[0], lower[0]);
   return g;
}

// Takes the three masses and the parent mass from the first event, which is why empty data are
// refused. The boundary and axis ranges fit the other events only if these have the same masses.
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
   Double_t mass[3], parent[4] = {0, 0, 0, 0};
   for (int k = 0; k < 3; ++k) {
      // Rounded momenta of a light particle can give a slightly negative square, which is taken as
      // mass zero.
      mass[k] = std::sqrt(std::max(0.0, p[k][0] * p[k][0] - p[k][1] * p[k][1] - p[k][2] * p[k][2] - p[k][3] * p[k][3]));
      for (int c = 0; c < 4; ++c)
         parent[c] += p[k][c];
   }
   const Double_t M = std::sqrt(parent[0] * parent[0] - parent[1] * parent[1] - parent[2] * parent[2] -
                                parent[3] * parent[3]);
   std::unique_ptr<TGraph> boundary(dalitzBoundary(M, mass[0], mass[1], mass[2]));
   const Double_t xlo = std::pow(mass[0] + mass[1], 2), xhi = std::pow(M - mass[2], 2);
   const Double_t ylo = std::pow(mass[1] + mass[2], 2), yhi = std::pow(M - mass[0], 2);
   // A margin of 5% on each side keeps the boundary curve clear of the frame's edges.
   const Double_t xpad = 0.05 * (xhi - xlo), ypad = 0.05 * (yhi - ylo);
   TH2D h("lormDalitz", "", 60, xlo - xpad, xhi + xpad, 60, ylo - ypad, yhi + ypad);
   h.SetDirectory(nullptr);
   for (Int_t i = 0; i < reader.entries(); ++i) {
      reader.get(i, p);
      h.Fill(invariantMassSq(p[0], p[1]), invariantMassSq(p[1], p[2]));
   }

   BatchGuard batch;
   TCanvas canvas("lormDalitzPlot", "Dalitz plot", 800, 700);
   canvas.SetRightMargin(0.14);
   canvas.SetLeftMargin(0.13);
   h.SetStats(kFALSE);
   h.GetXaxis()->SetTitle("m^{2}(K_{S}^{0}#pi^{+}) [GeV^{2}]");
   h.GetYaxis()->SetTitle("m^{2}(#pi^{+}#eta) [GeV^{2}]");
   h.GetYaxis()->SetTitleOffset(1.3);
   h.Draw("COLZ");
   boundary->SetLineColor(kRed + 1);
   boundary->SetLineWidth(2);
   boundary->Draw("L SAME");
   TLatex label;
   label.SetNDC();
   label.SetTextSize(0.035);
   // Counts all entries of the data, including any that fall outside the frame.
   label.DrawLatex(0.15, 0.92, TString::Format("%d events", reader.entries()));
   return saveCanvas(canvas, outFile);
}

// Unlike massProjections(), this leaves normalisation and pulls to RooFit and returns only whether
// the figure was written.
Bool_t LormPlots::fitProjections(RooAbsPdf &pdf, RooAbsData &data, RooRealVar &x, RooRealVar &y,
                                 const char *outFile, Int_t bins)
{
   if (data.numEntries() == 0) {
      std::cout << "LormPlots::fitProjections: the data are empty" << std::endl;
      return kFALSE;
   }
   BatchGuard batch;
   TCanvas canvas("lormFitProjections", "fit projections", 1200, 560);
   canvas.Divide(2, 1, 0.002, 0.002);
   RooRealVar *vars[2] = {&x, &y};
   std::unique_ptr<RooPlot> frames[2], pullFrames[2];
   for (int k = 0; k < 2; ++k) {
      RooRealVar &v = *vars[k];
      frames[k].reset(v.frame(RooFit::Bins(bins), RooFit::Title(" ")));
      // The data go in first, because plotOn scales the PDF to the data already in the frame. The
      // names given here are the ones pullHist looks up.
      data.plotOn(frames[k].get(), RooFit::Name("data"));
      pdf.plotOn(frames[k].get(), RooFit::Name("fit"), RooFit::LineColor(kRed + 1));
      RooHist *pull = frames[k]->pullHist("data", "fit");
      pullFrames[k].reset(v.frame(RooFit::Title(" ")));
      pullFrames[k]->addPlotable(pull, "P"); // the frame takes ownership

      canvas.cd(k + 1);
      TPad *current = static_cast<TPad *>(gPad);
      auto *upper = new TPad(TString::Format("fitUp%d", k), "", 0, 0.3, 1, 1);
      auto *lower = new TPad(TString::Format("fitLo%d", k), "", 0, 0, 1, 0.3);
      upper->SetBottomMargin(0.02);
      upper->SetLeftMargin(0.14);
      lower->SetTopMargin(0.03);
      lower->SetBottomMargin(0.35);
      lower->SetLeftMargin(0.14);
      upper->Draw();
      lower->Draw();
      upper->cd();
      // The x labels and title are blanked here, as the pull panel below shares the axis.
      frames[k]->GetXaxis()->SetLabelSize(0);
      frames[k]->GetXaxis()->SetTitle("");
      frames[k]->GetYaxis()->SetLabelSize(0.045);
      frames[k]->GetYaxis()->SetTitleSize(0.05);
      frames[k]->GetYaxis()->SetTitleOffset(1.3);
      frames[k]->SetMinimum(0);
      frames[k]->Draw();
      lower->cd();
      pullFrames[k]->GetYaxis()->SetTitle("pull");
      pullFrames[k]->GetYaxis()->SetNdivisions(505);
      pullFrames[k]->GetXaxis()->SetLabelSize(0.1);
      pullFrames[k]->GetXaxis()->SetTitleSize(0.12);
      pullFrames[k]->GetYaxis()->SetLabelSize(0.1);
      pullFrames[k]->GetYaxis()->SetTitleSize(0.12);
      pullFrames[k]->GetYaxis()->SetTitleOffset(0.5);
      // A fixed range, unlike that of drawWithPulls: pulls beyond +-4 fall outside the panel.
      pullFrames[k]->SetMinimum(-4);
      pullFrames[k]->SetMaximum(4);
      pullFrames[k]->Draw();
      TLine().DrawLine(v.getMin(), 0, v.getMax(), 0);
      current->cd();
   }
   return saveCanvas(canvas, outFile);
}

