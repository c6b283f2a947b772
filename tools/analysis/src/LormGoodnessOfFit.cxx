/*
 * Tests how well a model describes points in a plane, by a chi-square over adaptive rectangles and
 * by an unbinned permutation test. The bins travel as one flat vector of four edges per rectangle:
 * adaptiveBins makes it, findBin searches it, and setBinned takes it back with counts and
 * expectations to set chi-square, ndf and p-value or a refusal. setUnbinnedFit replaces that
 * p-value, so it has to follow setBinned. setEnergyTest fills its own fields and does not need the
 * bins. The chi-square, the coloured map and its scale all take their bin deviations from pull.
 */
#include "LormGoodnessOfFit.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <numeric>

#include "TCanvas.h"
#include "TGraph.h"
#include "TH2Poly.h"
#include "TMath.h"
#include "TRandom3.h"

#include "ResultFile.h"
#include "LormPlots.h"
#include "LormPlotsStyle.h"

namespace style = LormPlotStyle;

namespace {
// A rectangle with its lower edges inside and its upper edges outside, so cells that share a cut
// never claim the same point.
struct Cell {
   double x1, y1, x2, y2;
   // Indices into the caller's coordinate and weight vectors, which therefore have to outlive the
   // splitting.
   std::vector<int> points;
};

// Points of a cell and their weights along one side, sorted by coordinate.
struct Sorted {
   // The coordinate comes first because pairs compare by their first member; the weight matters to
   // the order just between equal coordinates.
   std::vector<std::pair<double, double>> valueWeight;
   double total = 0;
};

Sorted sortedAlong(const Cell &cell, const std::vector<double> &v, const std::vector<double> &w)
{
   Sorted s;
   for (int p : cell.points)
      s.valueWeight.emplace_back(v[p], w[p]), s.total += w[p];
   std::sort(s.valueWeight.begin(), s.valueWeight.end());
   return s;
}

// The cut at the weighted median: between the two points where the running weight comes
// nearest half the total (the first such place on a tie); for unit weights the median.
double medianCut(const Sorted &s)
{
   // A cut of 0 is what fewer than two points would give, and splitCell calls this with at least
   // two.
   double running = 0, bestDistance = TMath::Infinity(), cut = 0;
   for (size_t k = 1; k < s.valueWeight.size(); k++) {
      running += s.valueWeight[k - 1].second;
      const double distance = std::abs(running - 0.5 * s.total);
      // The strict comparison keeps the first of equal places: values 1, 2, 4 with unit weights
      // have half the total at 1.5, the running weights 1 and 2 are both 0.5 away, and the cut
      // falls at 1.5, not at 3.
      if (distance < bestDistance)
         bestDistance = distance, cut = 0.5 * (s.valueWeight[k - 1].first + s.valueWeight[k].first);
   }
   return cut;
}

// Splits a cell at the weighted median of its wider side (or the other side when ties leave
// a half too light) while both halves keep a weight of at least minContent.
void splitCell(Cell cell, const std::vector<double> &x, const std::vector<double> &y, const std::vector<double> &w,
               double minContent, double xRange, double yRange, std::vector<double> &out)
{
   // Widths are taken relative to the full range of their axis, so axes of different scale can be
   // compared; on equality x is cut first.
   const bool xWider = (cell.x2 - cell.x1) / xRange >= (cell.y2 - cell.y1) / yRange;
   // A positive minimum is what ends the recursion: both halves then hold at least one point. With
   // a minimum of 0, points at one identical position would all land in the upper half again and
   // again.
   if (cell.points.size() >= 2 && minContent > 0) {
      for (bool alongX : {xWider, !xWider}) {
         const std::vector<double> &v = alongX ? x : y;
         const Sorted sorted = sortedAlong(cell, v, w);
         // The total does not depend on the side, so trying the other one cannot help. With a
         // minimum of 20, 100 distinct points of unit weight become 50 + 50, then four cells of
         // 25, and stop there because 25 is below 40.
         if (sorted.total < 2 * minContent)
            break;
         const double cut = medianCut(sorted);
         Cell lo = cell, hi = cell;
         lo.points.clear(), hi.points.clear();
         double wLo = 0;
         for (int p : cell.points) {
            // Strictly below, to match the half-open edges: a point on the cut belongs to the
            // upper half, as findBin will also decide.
            const bool below = v[p] < cut;
            (below ? lo : hi).points.push_back(p);
            wLo += below ? w[p] : 0;
         }
         const double wHi = sorted.total - wLo;
         // Ties can spoil a median cut. Coordinates 1, 1, 1, 5 give a cut at 1 with nothing below
         // it, so the lower half weighs 0 and the other side is tried.
         if (wLo < minContent || wHi < minContent)
            continue;
         (alongX ? lo.x2 : lo.y2) = cut;
         (alongX ? hi.x1 : hi.y1) = cut;
         // The halves share the cut as an edge, so the final cells tile the starting rectangle
         // without gaps. The lower half is finished first, which fixes the order of the bins.
         splitCell(std::move(lo), x, y, w, minContent, xRange, yRange, out);
         splitCell(std::move(hi), x, y, w, minContent, xRange, yRange, out);
         return;
      }
   }
   // A cell that cannot be split becomes a bin as it is, so a starting rectangle with too little
   // content, or with no points, still yields one bin.
   out.insert(out.end(), {cell.x1, cell.y1, cell.x2, cell.y2});
}

// Sums of psi(d) = exp(-d^2 / (2 sigma^2)) over the data pairs, the model pairs and the
// mixed pairs, and the statistic they make with n data and m model points.
struct PairSums {
   // Each unordered pair is counted once, hence the sums divided by n(n - 1) below are half the
   // mean psi of their kind.
   double dd = 0, mm = 0, dm = 0;
   double statistic(size_t n, size_t m) const
   {
      // The 1.0 and the cast move the products to floating point. Two data and two model points
      // all at one place give sums 1, 1 and 4, so 1/2 + 1/2 - 4/4 = 0. Fewer than two points of a
      // kind would divide by zero.
      return dd / (n * (n - 1.0)) + mm / (m * (m - 1.0)) - dm / (double(n) * m);
   }
};
} // namespace

std::vector<Double_t> LormGoodnessOfFit::adaptiveBins(const std::vector<Double_t> &x, const std::vector<Double_t> &y,
                                                      Int_t minEvents, Double_t xlo, Double_t xhi, Double_t ylo,
                                                      Double_t yhi)
{
   // Unit weights turn the minimum content into a minimum number of events; a negative minimum
   // becomes 0, which leaves the whole rectangle as one bin.
   return adaptiveBins(x, y, std::vector<Double_t>(x.size(), 1.0), std::max(minEvents, 0), xlo, xhi, ylo, yhi);
}

std::vector<Double_t> LormGoodnessOfFit::adaptiveBins(const std::vector<Double_t> &x, const std::vector<Double_t> &y,
                                                      const std::vector<Double_t> &w, Double_t minContent,
                                                      Double_t xlo, Double_t xhi, Double_t ylo, Double_t yhi)
{
   Cell root{xlo, ylo, xhi, yhi, {}};
   // Points outside the rectangle are dropped, as are those exactly on its upper edges. The
   // vectors y and w must be as long as x.
   for (size_t i = 0; i < x.size(); i++)
      if (x[i] >= xlo && x[i] < xhi && y[i] >= ylo && y[i] < yhi)
         root.points.push_back(static_cast<int>(i));
   std::vector<Double_t> out;
   splitCell(std::move(root), x, y, w, minContent, xhi - xlo, yhi - ylo, out);
   return out;
}

// A linear search for the bin that holds the point; -1 means none does, which includes a point on
// the outer upper edges.
Int_t LormGoodnessOfFit::findBin(const std::vector<Double_t> &bins, Double_t x, Double_t y)
{
   for (size_t b = 0; 4 * b + 3 < bins.size(); b++) {
      const Double_t *r = &bins[4 * b];
      if (x >= r[0] && x < r[2] && y >= r[1] && y < r[3])
         return static_cast<Int_t>(b);
   }
   return -1;
}

LormGoodnessOfFit::LormGoodnessOfFit(const LormGoodnessOfFit &other) = default;
LormGoodnessOfFit &LormGoodnessOfFit::operator=(const LormGoodnessOfFit &other) = default;
LormGoodnessOfFit::~LormGoodnessOfFit() = default;

// Stores the binned comparison and derives the test from it. The vector expected needs an entry
// for each count; the variance vectors may be short or empty. All of them must be stored before
// the loop, because pull reads the members.
void LormGoodnessOfFit::setBinned(const std::vector<Double_t> &bins, const std::vector<Double_t> &counts,
                                  const std::vector<Double_t> &expected, Int_t floated,
                                  const std::vector<Double_t> &expectedVariance,
                                  const std::vector<Double_t> &countVariance)
{
   fBins = bins;
   fCounts = counts;
   fExpected = expected;
   fVariance = expectedVariance;
   // Missing variances of the expectation count as 0, so that pull can index this vector for any
   // bin.
   fVariance.resize(counts.size(), 0);
   fCountVariance = countVariance;
   // An empty vector stays empty, which keeps "no variances given" distinct from variances of
   // zero.
   if (!fCountVariance.empty())
      fCountVariance.resize(counts.size(), 0);
   fFloated = floated;
   fRefusal = "";
   fChi2 = 0;
   fEmptyModelBins = 0;
   for (size_t b = 0; b < counts.size(); b++) {
      if (expected[b] > 0)
         fChi2 += std::pow(pull(static_cast<Int_t>(b)), 2);
      else
         fEmptyModelBins++;
   }
   // For example, 24 bins and 5 floated parameters leave 24 - 1 - 5 = 18.
   fNdf = static_cast<Int_t>(counts.size()) - 1 - floated;
   if (counts.empty())
      return refuse("no bins");
   if (fNdf <= 0)
      return refuse(TString::Format("%d bin(s) less 1 and %d floated parameter(s) leave ndf = %d; more data or "
                                    "a smaller minimum per bin are needed",
                                    static_cast<Int_t>(counts.size()), floated, fNdf));
   // A bin with data where the model expects nothing makes the chi-square infinite: the
   // model is excluded there whatever the rest says.
   if (fEmptyModelBins > 0) {
      std::cout << "LormGoodnessOfFit: " << fEmptyModelBins << " bin(s) without model expectation" << std::endl;
      fChi2 = TMath::Infinity();
   }
   // An infinite chi-square gets its p-value of 0 directly and does not go through TMath::Prob.
   fPValue = std::isfinite(fChi2) ? TMath::Prob(fChi2, fNdf) : 0;
}

void LormGoodnessOfFit::setUnbinnedFit(const std::vector<Double_t> &lambda)
{
   fLambda = lambda;
   // A refused test keeps its NaN and an infinite chi-square keeps its p-value of 0; the weights
   // are stored in either case.
   if (valid() && std::isfinite(fChi2))
      fPValue = pValueOf(fChi2, fNdf, fLambda);
}

// Tail probability of chi2(ndf) plus a sum of lambda_i times independent chi2(1) terms; without
// any lambda it is the plain chi-square tail.
Double_t LormGoodnessOfFit::pValueOf(Double_t chi2, Int_t ndf, const std::vector<Double_t> &lambda)
{
   if (lambda.empty())
      return TMath::Prob(chi2, ndf);
   // The mean over draws of the k weighted chi2(1) terms of the exact tail of the rest:
   // smooth in chi2, and right far in the tail too, where plain counting would give 0.
   constexpr int kDraws = 40000;
   // A fixed seed makes the p-value a reproducible function of its arguments.
   TRandom3 random(1);
   double sum = 0;
   for (int d = 0; d < kDraws; d++) {
      double rest = chi2;
      for (double l : lambda) {
         const double z = random.Gaus();
         rest -= l * z * z;
      }
      // Once the drawn terms alone reach chi2, the tail is certain and counts as 1. With chi2 = 10
      // and one lambda of 0.5, z = 2 leaves 8 for TMath::Prob, while z = 5 leaves -2.5 and adds 1.
      sum += rest > 0 ? TMath::Prob(rest, ndf) : 1;
   }
   return sum / kDraws;
}

// Turns the test into a refusal: the NaN keeps a p-value from an earlier call from being read as a
// result.
void LormGoodnessOfFit::refuse(const char *reason)
{
   fRefusal = reason;
   fPValue = TMath::QuietNaN();
   std::cout << "LormGoodnessOfFit: no test: " << reason << std::endl;
}

// Takes one pooled sample with the nData data points in front and the model points after them;
// sigma is the length scale of psi and must not be 0.
Double_t LormGoodnessOfFit::energyStatistic(const std::vector<Double_t> &x, const std::vector<Double_t> &y,
                                            Int_t nData, Double_t sigma)
{
   // The sizes are unsigned, so nData must not exceed the number of points, and the statistic
   // needs two of each kind.
   const size_t N = x.size(), n = nData, m = N - n;
   const double k = 1 / (2 * sigma * sigma);
   PairSums s;
   for (size_t i = 0; i < N; i++)
      for (size_t j = i + 1; j < N; j++) {
         // Since j > i and the data come first, a first point from the model implies a model
         // second point, so that case needs no test of j.
         const double dx = x[i] - x[j], dy = y[i] - y[j], psi = std::exp(-k * (dx * dx + dy * dy));
         (i < n ? (j < n ? s.dd : s.dm) : s.mm) += psi;
      }
   return s.statistic(n, m);
}

// Compares the statistic of the true labels with its values after random relabelling of the pooled
// points, which shows how it scatters if data and model share one distribution.
void LormGoodnessOfFit::setEnergyTest(const std::vector<Double_t> &dataX, const std::vector<Double_t> &dataY,
                                      const std::vector<Double_t> &modelX, const std::vector<Double_t> &modelY,
                                      Double_t sigma, Int_t permutations, UInt_t seed)
{
   const size_t n = dataX.size(), m = modelX.size(), N = n + m;
   fSigma = sigma;
   fEnergyData = static_cast<Int_t>(n);
   fEnergyModel = static_cast<Int_t>(m);
   // Zero permutations marks the energy test as absent; table() checks it, so values left from an
   // earlier call are not printed after an early return.
   fPermutations = 0;
   if (n < 2 || m < 2 || permutations <= 0)
      return;
   std::vector<Double_t> x(dataX), y(dataY);
   x.insert(x.end(), modelX.begin(), modelX.end());
   y.insert(y.end(), modelY.begin(), modelY.end());
   // psi of every pair once (single precision keeps the table small); each permutation
   // then only relabels.
   const double k = 1 / (2 * sigma * sigma);
   // The table grows with the square of the sample: 10000 points make 49,995,000 pairs, about 200
   // MB.
   std::vector<float> psi(N * (N - 1) / 2);
   for (size_t i = 0, p = 0; i < N; i++)
      for (size_t j = i + 1; j < N; j++, p++) {
         const double dx = x[i] - x[j], dy = y[i] - y[j];
         psi[p] = static_cast<float>(std::exp(-k * (dx * dx + dy * dy)));
      }
   // Walks the pairs in the same order as the loop that filled psi, with p running on across rows.
   // A row is summed by the label of its second point, then the label of the first decides where
   // both sums go.
   auto statistic = [&](const std::vector<char> &isData) {
      PairSums s;
      for (size_t i = 0, p = 0; i < N; i++) {
         double rowD = 0, rowM = 0;
         for (size_t j = i + 1; j < N; j++, p++)
            (isData[j] ? rowD : rowM) += psi[p];
         if (isData[i])
            s.dd += rowD, s.dm += rowM;
         else
            s.mm += rowM, s.dm += rowD;
      }
      return s.statistic(n, m);
   };
   // Plain chars, since std::swap cannot take the proxy elements of a std::vector<bool>.
   std::vector<char> labels(N, 0);
   std::fill(labels.begin(), labels.begin() + n, 1);
   // The observed value comes from the same single-precision table as the permuted ones, so
   // rounding does not favour either.
   fEnergyT = statistic(labels);
   TRandom3 random(seed);
   Int_t above = 0;
   for (Int_t k2 = 0; k2 < permutations; k2++) {
      // A Fisher-Yates shuffle: Integer(i + 1) draws from 0 to i, so a label may stay in place.
      // Swapping keeps the number of data labels at n, as the statistic requires.
      for (size_t i = N - 1; i > 0; i--)
         std::swap(labels[i], labels[random.Integer(static_cast<UInt_t>(i + 1))]);
      above += statistic(labels) >= fEnergyT;
   }
   fPermutations = permutations;
   // The observed labelling counts as one of the permutations, so the p-value cannot be 0: with
   // 999 permutations and 4 at or above, it is 5 / 1000 = 0.005.
   fEnergyP = (above + 1.0) / (permutations + 1.0);
}

// A parent mass above 0 is what switches on the kinematic boundary in the histogram and the map.
void LormGoodnessOfFit::setMasses(Double_t parent, Double_t m1, Double_t m2, Double_t m3)
{
   fMasses[0] = parent, fMasses[1] = m1, fMasses[2] = m2, fMasses[3] = m3;
}

// Signed deviation in units of its error, with the variances of count and expectation added. A
// count of 26 on an expected 16 with variances 16 and 9 gives 10 / 5 = 2. Without expectation or
// variance the result is 0.
Double_t LormGoodnessOfFit::pull(Int_t b) const
{
   const double variance = countVariance(b) + fVariance[b];
   return fExpected[b] > 0 && variance > 0 ? (fCounts[b] - fExpected[b]) / std::sqrt(variance) : 0;
}

// Builds a new histogram that belongs to the caller.
TH2Poly *LormGoodnessOfFit::pullHistogram(const char *name) const
{
   // The unit square stands in as the range when there are no bins.
   double xlo = 0, xhi = 1, ylo = 0, yhi = 1;
   if (!fBins.empty()) {
      xlo = ylo = TMath::Infinity(), xhi = yhi = -TMath::Infinity();
      for (size_t b = 0; 4 * b + 3 < fBins.size(); b++) {
         xlo = std::min(xlo, fBins[4 * b]), ylo = std::min(ylo, fBins[4 * b + 1]);
         xhi = std::max(xhi, fBins[4 * b + 2]), yhi = std::max(yhi, fBins[4 * b + 3]);
      }
   }
   auto *h = new TH2Poly(name,
                         ";m^{2}(K_{S}^{0}#pi^{+}) [GeV^{2}];m^{2}(#pi^{+}#eta) [GeV^{2}];(n - #nu) / #sqrt{#nu + s^{2}}",
                         xlo, xhi, ylo, yhi);
   // Detached from the current directory, which would otherwise also own it while the callers here
   // hold it in a unique_ptr.
   h->SetDirectory(nullptr);
   // With the masses known, each bin is the part of its rectangle inside the kinematic
   // boundary, so nothing outside the phase space is coloured.
   std::unique_ptr<TGraph> boundary(
      fMasses[0] > 0 ? LormPlots::dalitzBoundary(fMasses[0], fMasses[1], fMasses[2], fMasses[3]) : nullptr);
   for (size_t b = 0; 4 * b + 3 < fBins.size(); b++) {
      const Double_t *r = &fBins[4 * b];
      TGraph *inside = boundary ? LormPlots::clipRectangle(*boundary, r[0], r[1], r[2], r[3]) : nullptr;
      if (boundary && !inside)
         continue;
      // Skipped bins make the histogram's numbering differ from b, so the content goes to the
      // returned number and the pull is read with b.
      const Int_t bin = inside ? h->AddBin(inside) : h->AddBin(r[0], r[1], r[2], r[3]); // the bin owns the polygon
      h->SetBinContent(bin, pull(static_cast<Int_t>(b)));
   }
   return h;
}

// In the tools' figure style, on the Dalitz plot's canvas: the signed pulls in a diverging
// palette symmetric about zero, the kinematic boundary, and the test's figures on top.
Bool_t LormGoodnessOfFit::drawPullMap(const char *outFile) const
{
   if (fBins.empty() || !valid()) {
      std::cout << "LormGoodnessOfFit::drawPullMap: no bins" << (valid() ? "" : " (no test: " + fRefusal + ")")
                << std::endl;
      return kFALSE;
   }
   const style::Scope scope(style::kDalitzPlaneHeight);
   style::useDivergingPalette();
   std::unique_ptr<TH2Poly> h(pullHistogram("lormPullMap"));
   // The colour scale reaches at least 3 and at most 6: a largest pull of 1.8 gives 3, one of 4.2
   // gives 4.2, one of 9 gives 6. Small fluctuations thus stay pale and one extreme bin does not
   // wash out the rest.
   double largest = 3;
   for (Int_t b = 0; b < bins(); b++)
      largest = std::max(largest, std::abs(pull(b)));
   largest = std::min(largest, 6.0);
   h->SetMinimum(-largest);
   h->SetMaximum(largest);
   TCanvas canvas("lormPullMap", "signed pulls on the Dalitz plot", style::kCanvasWidth, style::kDalitzPlaneHeight);
   canvas.SetRightMargin(style::kPaletteRightMargin);
   h->Draw("COLZ L");
   // Declared outside the block because the canvas keeps just a pointer to it, and the graph has
   // to exist until the figure is saved.
   std::unique_ptr<TGraph> boundary;
   if (fMasses[0] > 0) {
      boundary.reset(LormPlots::dalitzBoundary(fMasses[0], fMasses[1], fMasses[2], fMasses[3]));
      boundary->SetLineColor(style::kDataColour); // the palette's red and blue are pulls
      boundary->SetLineWidth(2);
      boundary->Draw("L SAME");
   }
   style::label(canvas.GetLeftMargin(), 1 - canvas.GetTopMargin() + 0.015,
                TString::Format("#chi^{2}/ndf = %.1f/%d = %.2f,  p = %.3g,  %d bins", fChi2, fNdf,
                                fNdf > 0 ? fChi2 / fNdf : 0., fPValue, bins()));
   return style::save(canvas, outFile);
}

TString LormGoodnessOfFit::table() const
{
   if (!valid())
      return "Goodness of fit: no test (" + fRefusal + ")\n";
   TString out = TString::Format("Goodness of fit on %d adaptive Dalitz-plot bins (%d floated parameters)\n", bins(),
                                 fFloated);
   out += TString::Format("  chi2 = %.2f, ndf = %d, chi2/ndf = %.3f, p-value = %.4g\n", fChi2, fNdf,
                          fNdf > 0 ? fChi2 / fNdf : 0., fPValue);
   if (weightedCounts())
      out += "  weighted data: counts are sums of weights, their variances sums of squared weights\n";
   // A lambda of 1 gives a full degree of freedom back and a lambda of 0 none, so weights 0.2, 0.5
   // and 1 mean the fit takes out 0.8 + 0.5 + 0 = 1.3 of 3.
   double taken = 0;
   for (double l : fLambda)
      taken += 1 - l;
   out += fLambda.empty()
             ? TString("  p-value from chi2(ndf), as if the parameters came from a fit to these bins\n")
             : TString::Format("  p-value from chi2(ndf) + sum_i lambda_i chi2(1): the unbinned fit takes out %.2f of "
                               "its %d parameters' degrees of freedom\n",
                               taken, Int_t(fLambda.size()));
   if (fPermutations > 0)
      out += TString::Format("  energy test: T = %.4g on %d data and %d model events (sigma %.3g GeV^2), "
                             "p-value = %.4g from %d permutations\n",
                             fEnergyT, fEnergyData, fEnergyModel, fSigma, fEnergyP, fPermutations);
   return out;
}

void LormGoodnessOfFit::Print(Option_t *) const
{
   std::cout << table() << std::flush;
}

Bool_t LormGoodnessOfFit::write(const char *file) const
{
   if (!LormAnalysisSupport::writeObject(*this, file, "LormGoodnessOfFit::write"))
      return kFALSE;
   // The pulls go to the same file under the object's name with a suffix, and are not attempted if
   // the object itself could not be written.
   std::unique_ptr<TH2Poly> h(pullHistogram(TString(GetName()) + "_pulls"));
   return LormAnalysisSupport::writeObject(*h, file, "LormGoodnessOfFit::write");
}
