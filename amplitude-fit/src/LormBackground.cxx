/*
 * Gives a background density over the plane x = m^2(K_S pi), y = m^2(pi eta), either interpolated
 * from a histogram or summed as a polynomial. Construction checks the input and, for a histogram,
 * converts it to content per unit area and divides by an optional efficiency. Bad input does not
 * throw: the reason is stored and printed, and the grid is dropped. Evaluation then reads the
 * prepared grid or the current coefficient values. A separate check compares a histogram with the
 * kinematic boundary for given masses.
 */
#include "LormBackground.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "RooAbsReal.h"
#include "TH2.h"

ClassImp(LormBackground);

namespace {

// The number of coefficients of a polynomial of this order in two variables.
int coefficientCount(int order)
{
   // Order 2 gives 3 * 4 / 2 = 6 terms: 1, x, y, x^2, xy, y^2.
   return (order + 1) * (order + 2) / 2;
}

// Where x falls between the centres c: the lower index and the weight of the upper one,
// held at the outermost centre beyond the ends.
void bracket(const std::vector<Double_t> &c, Double_t x, size_t &i, Double_t &t)
{
   // An axis with a single centre also ends here, so the division below has two centres to work
   // with.
   if (c.size() < 2 || x <= c.front()) {
      i = 0, t = 0;
      return;
   }
   if (x >= c.back()) {
      // The last interval with weight 1 yields the outermost value while i + 1 remains a valid
      // index.
      i = c.size() - 2, t = 1;
      return;
   }
   // upper_bound finds the first centre above x. For centres 0.5, 1.5, 2.5 and x = 1.75 that is
   // index 2, so i = 1 and t = 0.25.
   i = static_cast<size_t>(std::upper_bound(c.begin(), c.end(), x) - c.begin()) - 1;
   t = (x - c[i]) / (c[i + 1] - c[i]);
}

// Bilinear interpolation of the grid v (v[ix * ny + iy]) over the centres cx, cy.
Double_t bilinear(const std::vector<Double_t> &cx, const std::vector<Double_t> &cy, const std::vector<Double_t> &v,
                  Double_t x, Double_t y)
{
   size_t i, j;
   Double_t s, t;
   bracket(cx, x, i, s);
   bracket(cy, y, j, t);
   // On an axis with one bin i + 1 would lie past the end, so the upper index is held at the last
   // one, where its weight is 0.
   const size_t ny = cy.size(), i1 = std::min(i + 1, cx.size() - 1), j1 = std::min(j + 1, ny - 1);
   // With s = 0.25 and t = 0.5 the four corners get weights 0.375, 0.375, 0.125 and 0.125, which
   // add up to 1.
   return (1 - s) * ((1 - t) * v[i * ny + j] + t * v[i * ny + j1]) + s * ((1 - t) * v[i1 * ny + j] + t * v[i1 * ny + j1]);
}

std::vector<Double_t> centres(const TAxis &axis)
{
   std::vector<Double_t> c(axis.GetNbins());
   // ROOT numbers the bins from 1, with 0 and N + 1 for underflow and overflow, hence the shift by
   // one.
   for (int b = 1; b <= axis.GetNbins(); b++)
      c[b - 1] = axis.GetBinCenter(b);
   return c;
}

std::vector<Double_t> edges(const TAxis &axis)
{
   std::vector<Double_t> e(axis.GetNbins() + 1);
   // The low edge of bin N + 1 is the upper limit of the axis, so N bins give N + 1 edges.
   for (int b = 1; b <= axis.GetNbins() + 1; b++)
      e[b - 1] = axis.GetBinLowEdge(b);
   return e;
}

// The content of every bin per unit area, [ix * ny + iy]; the first bin that is not a
// number or negative, if any, in bad.
std::vector<Double_t> densityGrid(const TH2 &h, std::string &bad)
{
   const int nx = h.GetNbinsX(), ny = h.GetNbinsY();
   std::vector<Double_t> v(static_cast<size_t>(nx) * ny);
   for (int ix = 1; ix <= nx; ix++)
      for (int iy = 1; iy <= ny; iy++) {
         const Double_t c = h.GetBinContent(ix, iy);
         // Written as a negation so that NaN, which fails every comparison, is caught as well as a
         // negative content.
         if (bad.empty() && !(c >= 0))
            bad = "bin (" + std::to_string(ix) + ", " + std::to_string(iy) + ") holds " +
                  (std::isnan(c) ? std::string("NaN") : std::to_string(c));
         const Double_t area = h.GetXaxis()->GetBinWidth(ix) * h.GetYaxis()->GetBinWidth(iy);
         // Makes bins of unequal size comparable: 12 entries in 0.2 x 0.3 and 6 entries in 0.1 x
         // 0.3 both give 200.
         v[static_cast<size_t>(ix - 1) * ny + (iy - 1)] = c / area;
      }
   return v;
}

std::string quoted(const TH2 &h)
{
   return std::string("\"") + h.GetName() + "\"";
}

} // namespace

LormBackground::LormBackground() : TNamed("background", "background density") {}

LormBackground::LormBackground(const TH2 &density, const TH2 *efficiency) : LormBackground(&density, efficiency) {}

// Takes a pointer so that a null histogram can be reported by refuse instead of being
// dereferenced.
LormBackground::LormBackground(const TH2 *density, const TH2 *efficiency)
   : TNamed(density ? density->GetName() : "background", "background density from a histogram")
{
   _kind = kHistogram;
   fromHistograms(density, efficiency);
}

LormBackground::LormBackground(const char *name, const RooArgList &coefficients, Int_t order)
   : TNamed(name, "background density as a polynomial")
{
   _kind = kPolynomial;
   _order = order;
   // The type is checked here because density() casts the coefficients without a test.
   for (RooAbsArg *arg : coefficients)
      if (!dynamic_cast<RooAbsReal *>(arg)) {
         refuse(std::string("the coefficient ") + arg->GetName() + " is not a real-valued RooAbsReal");
         return;
      }
   // The limit also bounds the power arrays in rawDensity, which have kMaxOrder + 1 entries.
   if (order < 0 || order > kMaxOrder) {
      refuse("the order of the polynomial must be 0 to " + std::to_string(kMaxOrder) + ", not " +
             std::to_string(order));
      return;
   }
   if (coefficients.getSize() != coefficientCount(order)) {
      refuse("a polynomial of order " + std::to_string(order) + " takes " + std::to_string(coefficientCount(order)) +
             " coefficients, not " + std::to_string(coefficients.getSize()));
      return;
   }
   // Reached only after every check has passed; a refused polynomial keeps an empty list.
   _coefficients.add(coefficients);
}

LormBackground::LormBackground(const LormBackground &other)
   : TNamed(other), _kind(other._kind), _order(other._order), _xCentres(other._xCentres), _yCentres(other._yCentres),
     _values(other._values), _xEdges(other._xEdges), _yEdges(other._yEdges), _efficiencyName(other._efficiencyName),
     _problem(other._problem)
{
   // add enters the same coefficient objects rather than clones, so the copy follows the same
   // parameters.
   _coefficients.add(other._coefficients);
}

LormBackground &LormBackground::operator=(const LormBackground &other)
{
   // Without this test a self-assignment would lose the coefficients, since setCoefficients
   // empties the list before it adds.
   if (this == &other)
      return *this;
   TNamed::operator=(other);
   _kind = other._kind;
   _order = other._order;
   _xCentres = other._xCentres, _yCentres = other._yCentres, _values = other._values;
   _xEdges = other._xEdges, _yEdges = other._yEdges;
   _efficiencyName = other._efficiencyName;
   _problem = other._problem;
   setCoefficients(other._coefficients);
   return *this;
}

LormBackground::~LormBackground() = default;

// Does not throw or leave the caller, so each caller returns right after it.
void LormBackground::refuse(const std::string &why)
{
   _problem = why.c_str();
   _values.clear();
   std::cout << "LormBackground \"" << GetName() << "\": " << why << "; it cannot be used (its density is 0)"
             << std::endl;
}

// Checks the density before the efficiency, and stores centres and edges before dividing because
// the division is made at the density's centres. A refusal at any stage discards the grid,
// including one already partly divided.
void LormBackground::fromHistograms(const TH2 *density, const TH2 *efficiency)
{
   if (!density) {
      refuse("the density histogram is missing (null)");
      return;
   }
   std::string bad;
   _values = densityGrid(*density, bad);
   if (!bad.empty()) {
      refuse("the density histogram " + quoted(*density) + " has a bin that is negative or not a number: " + bad);
      return;
   }
   if (std::none_of(_values.begin(), _values.end(), [](Double_t v) { return v > 0; })) {
      refuse("the density histogram " + quoted(*density) + " is empty");
      return;
   }
   _xCentres = centres(*density->GetXaxis()), _yCentres = centres(*density->GetYaxis());
   _xEdges = edges(*density->GetXaxis()), _yEdges = edges(*density->GetYaxis());
   if (!efficiency)
      return;
   _efficiencyName = efficiency->GetName();
   std::string badEff;
   // This call checks the contents and sizes the vector; its per-area values are overwritten
   // below. An efficiency is a ratio, so 0.5 in a bin of area 0.01 must stay 0.5 and not become
   // 50.
   std::vector<Double_t> eff = densityGrid(*efficiency, badEff);
   if (!badEff.empty()) {
      refuse("the efficiency histogram " + quoted(*efficiency) + " has a bin that is negative or not a number: " +
             badEff);
      return;
   }
   // The map itself, not per unit area.
   const int ny = efficiency->GetNbinsY();
   for (int ix = 1; ix <= efficiency->GetNbinsX(); ix++)
      for (int iy = 1; iy <= ny; iy++)
         eff[static_cast<size_t>(ix - 1) * ny + (iy - 1)] = efficiency->GetBinContent(ix, iy);
   const std::vector<Double_t> ex = centres(*efficiency->GetXaxis()), ey = centres(*efficiency->GetYaxis());
   // Divided at the density's centres, so the corrected density interpolates as smoothly
   // as the density itself and a small efficiency between two bins makes no spike.
   const size_t nyd = _yCentres.size();
   for (size_t i = 0; i < _xCentres.size(); i++)
      for (size_t j = 0; j < nyd; j++) {
         Double_t &v = _values[i * nyd + j];
         // An empty bin stays 0 whatever the efficiency, so a map that vanishes where there is no
         // density is accepted.
         if (v == 0)
            continue;
         // The two histograms may be binned differently. A centre beyond the efficiency's
         // outermost centres takes the value held at the end.
         const Double_t e = bilinear(ex, ey, eff, _xCentres[i], _yCentres[j]);
         // Stops division by 0 and also catches NaN. refuse clears _values, which v refers to, so
         // v must not be used after it.
         if (!(e > 0)) {
            refuse("the efficiency histogram " + quoted(*efficiency) + " is " + std::to_string(e) + " at (" +
                   std::to_string(_xCentres[i]) + ", " + std::to_string(_yCentres[j]) +
                   ") GeV^2, where the density histogram " + quoted(*density) + " is not 0");
            return;
         }
         v /= e;
      }
}

Int_t LormBackground::numCoefficients() const
{
   return _coefficients.getSize();
}

// Expects the number and order the constructor took, since rawDensity picks the coefficients by
// position.
void LormBackground::setCoefficients(const RooArgList &coefficients)
{
   _coefficients.removeAll();
   _coefficients.add(coefficients);
}

Double_t LormBackground::interpolate(Double_t x, Double_t y) const
{
   return bilinear(_xCentres, _yCentres, _values, x, y);
}

// coefs is read for a polynomial and ignored for a histogram. The polynomial may come out negative
// here; density() does the clipping.
Double_t LormBackground::rawDensity(Double_t x, Double_t y, const Double_t *coefs) const
{
   if (!valid())
      return 0;
   if (_kind == kHistogram)
      return interpolate(x, y);
   if (_kind != kPolynomial)
      return 0;
   // Degree by degree: x^i y^j with i from d down to 0, j = d - i.
   Double_t xp[kMaxOrder + 1], yp[kMaxOrder + 1];
   xp[0] = yp[0] = 1;
   for (int i = 1; i <= _order; i++)
      xp[i] = xp[i - 1] * x, yp[i] = yp[i - 1] * y;
   // k walks through the coefficients in step with the terms: c0 + c1 x + c2 y + c3 x^2 + c4 xy +
   // c5 y^2 for order 2. With all six equal to 1, x = 2 and y = 3 the sum is 1 + 2 + 3 + 4 + 6 + 9
   // = 25.
   Double_t sum = 0;
   int k = 0;
   for (int d = 0; d <= _order; d++)
      for (int i = d; i >= 0; i--)
         sum += coefs[k++] * xp[i] * yp[d - i];
   return sum;
}

Double_t LormBackground::density(Double_t m2KsPi, Double_t m2PiEta) const
{
   // Values are fetched on each call, so a change of a parameter shows at once. The vector is
   // empty for a histogram, which does not read it.
   std::vector<Double_t> coefs;
   for (const RooAbsArg *arg : _coefficients)
      coefs.push_back(static_cast<const RooAbsReal *>(arg)->getVal());
   // With 0.0 as the first argument, std::max turns NaN into 0 as well as a negative value.
   return std::max(0.0, rawDensity(m2KsPi, m2PiEta, coefs.data()));
}

// x is the squared mass of particles 1 and 2, y that of 2 and 3, and M the parent mass. Points on
// the boundary count as inside.
Bool_t LormBackground::insidePlot(Double_t x, Double_t y, Double_t M, Double_t m1, Double_t m2, Double_t m3)
{
   // The negated form sends a NaN x out here; the range also keeps x within what the square roots
   // below expect.
   if (!(x >= (m1 + m2) * (m1 + m2) && x <= (M - m3) * (M - m3)))
      return kFALSE;
   // The energies of 2 and 3 in the rest frame of the pair 12.
   const Double_t m12 = std::sqrt(x);
   const Double_t e2 = (x - m1 * m1 + m2 * m2) / (2 * m12), e3 = (M * M - x - m3 * m3) / (2 * m12);
   // At the ends of the range a momentum is 0 and rounding can make its square slightly negative,
   // hence the clamp.
   const Double_t q2 = std::sqrt(std::max(0.0, e2 * e2 - m2 * m2)), q3 = std::sqrt(std::max(0.0, e3 * e3 - m3 * m3));
   // y is (e2 + e3)^2 minus the squared sum of the two momentum vectors, so parallel momenta give
   // the minimum and opposite ones the maximum. With massless daughters, M = 2 and x = 1, e2 = 0.5
   // and e3 = 1.5 give lo = 0 and hi = 3.
   const Double_t lo = (e2 + e3) * (e2 + e3) - (q2 + q3) * (q2 + q3);
   const Double_t hi = (e2 + e3) * (e2 + e3) - (q2 - q3) * (q2 - q3);
   return y >= lo && y <= hi;
}

// An empty string means nothing to report. That includes a polynomial, which has no grid to
// compare, and a histogram already refused.
std::string LormBackground::plotProblem(Double_t M, Double_t m1, Double_t m2, Double_t m3) const
{
   if (_kind != kHistogram || !valid())
      return "";
   const std::string name = std::string("the density histogram \"") + GetName() + "\"";
   // A margin for the rounding of axis limits written as decimals.
   constexpr Double_t kMargin = 1e-6;
   // Each pair mass runs from the sum of its two masses to the parent mass less the third
   // particle's.
   const Double_t xLo = (m1 + m2) * (m1 + m2), xHi = (M - m3) * (M - m3);
   const Double_t yLo = (m2 + m3) * (m2 + m3), yHi = (M - m1) * (M - m1);
   // Compares bin edges rather than centres, so the outer half of a border bin counts as covered.
   if (_xEdges.front() > xLo + kMargin || _xEdges.back() < xHi - kMargin || _yEdges.front() > yLo + kMargin ||
       _yEdges.back() < yHi - kMargin)
      return name + " spans [" + std::to_string(_xEdges.front()) + ", " + std::to_string(_xEdges.back()) + "] x [" +
             std::to_string(_yEdges.front()) + ", " + std::to_string(_yEdges.back()) +
             "] GeV^2 and does not cover the Dalitz plot [" + std::to_string(xLo) + ", " + std::to_string(xHi) +
             "] x [" + std::to_string(yLo) + ", " + std::to_string(yHi) + "] GeV^2 (x = m^2(K_S pi), y = m^2(pi eta))";
   // A bin whose centre is outside but which reaches into the plot is the density at the
   // edge; content in a bin wholly outside cannot come from these decays.
   constexpr int kProbe = 9;
   const size_t ny = _yCentres.size();
   for (size_t i = 0; i < _xCentres.size(); i++)
      for (size_t j = 0; j < ny; j++) {
         if (_values[i * ny + j] == 0)
            continue;
         bool reaches = false;
         for (int a = 0; a < kProbe && !reaches; a++)
            for (int b = 0; b < kProbe && !reaches; b++) {
               // a = 0 and a = 8 are the two edges of the bin, so the probe is a 9 x 9 lattice in
               // steps of an eighth that includes the corners. The search stops at the first point
               // inside.
               const Double_t x = _xEdges[i] + (_xEdges[i + 1] - _xEdges[i]) * a / (kProbe - 1);
               const Double_t y = _yEdges[j] + (_yEdges[j + 1] - _yEdges[j]) * b / (kProbe - 1);
               reaches = insidePlot(x, y, M, m1, m2, m3);
            }
         // The indices are raised by one to match ROOT's bin numbering in the message.
         if (!reaches)
            return name + " has content in bin (" + std::to_string(i + 1) + ", " + std::to_string(j + 1) +
                   "), centred at (" + std::to_string(_xCentres[i]) + ", " + std::to_string(_yCentres[j]) +
                   ") GeV^2, which lies wholly outside the kinematic boundary";
      }
   return "";
}
