/*
 * Computes fit fractions and interference terms from complex couplings and an n by n array of pair
 * factors, then holds them with phases, errors and correlations. The constructor fixes the central
 * values and sizes every array; setSpread must come after it, since it measures resampled values
 * about those centres and writes into those arrays. Terms live in one packed upper-triangle order,
 * shared by fractions, index, the errors, the correlation matrix and the printed table. Where
 * errors cannot be had, invalidateErrors marks them NaN, which textTable shows as "--".
 */
#include "LormFractionMatrix.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "TMath.h"

#include "ResultFile.h"
#include "LormWrapPhase.h"

namespace {
// Standard deviation of the samples about a central value (not about their mean: the
// central value is the fit's), with the difference taken by diff.
template <class Diff>
double spreadAbout(double central, const std::vector<double> &samples, Diff diff)
{
   // With no samples the spread is reported as 0, which also avoids dividing by zero below.
   if (samples.empty())
      return 0;
   double s = 0;
   for (double x : samples) {
      const double d = diff(x, central);
      s += d * d;
   }
   // A shift of the samples away from the central value counts towards the result. Samples 1 and 3
   // about a central 0 give sqrt((1 + 9) / 2) = 2.24, whereas about their own mean of 2 they would
   // give 1.
   return std::sqrt(s / samples.size());
}

double plainDiff(double x, double c)
{
   return x - c;
}

// Angles need their difference wrapped: 3.1 and -3.1 differ by 6.2 as plain numbers but lie only
// about 0.083 apart on the circle, and the raw value would inflate a phase error.
double phaseDiff(double x, double c)
{
   return lormWrapPhase(x - c);
}

template <class Matrix>
void assignResized(Matrix &to, const Matrix &from)
{
   // ROOT matrix assignment does not change the target's shape and rejects a mismatch, so the
   // target must take the source's dimensions first.
   to.ResizeTo(from);
   to = from;
}
} // namespace

// Copies field by field so that the matrices can go through assignResized. A field added to the
// class must be added here too, or assignment will silently leave its old value.
LormFractionMatrix &LormFractionMatrix::operator=(const LormFractionMatrix &other)
{
   if (this == &other)
      return *this;
   TNamed::operator=(other);
   fTitles = other.fTitles;
   fCouplings = other.fCouplings;
   fValue = other.fValue;
   fError = other.fError;
   assignResized(fCorrelation, other.fCorrelation);
   fPhase = other.fPhase;
   fPhaseError = other.fPhaseError;
   assignResized(fRelPhase, other.fRelPhase);
   assignResized(fRelPhaseError, other.fRelPhaseError);
   fSamples = other.fSamples;
   fSeed = other.fSeed;
   fMethod = other.fMethod;
   fErrorProblem = other.fErrorProblem;
   fAtLimit = other.fAtLimit;
   fHasBackground = other.fHasBackground;
   fBackground = other.fBackground;
   fBackgroundError = other.fBackgroundError;
   return *this;
}

// Couplings and titles must be in the same order and of the same number, and pairs holds n * n
// entries row by row. Until setSpread runs, the errors are 0 and the correlation matrix is the
// identity.
LormFractionMatrix::LormFractionMatrix(const std::vector<TString> &titles, const std::vector<TComplex> &couplings,
                                       const std::vector<TComplex> &pairs)
   : LormFractionMatrix()
{
   fTitles = titles;
   fCouplings = couplings;
   const Int_t n = size();
   fValue = fractions(couplings, pairs);
   fError.assign(fValue.size(), 0);
   fCorrelation.ResizeTo(fValue.size(), fValue.size());
   fCorrelation.UnitMatrix();
   fPhase.resize(n);
   fPhaseError.assign(n, 0);
   fRelPhase.ResizeTo(n, n);
   fRelPhaseError.ResizeTo(n, n);
   for (Int_t i = 0; i < n; i++)
      fPhase[i] = lormWrapPhase(couplings[i].Theta());
   // The difference of two wrapped phases can leave the wrapped range again, hence the second
   // wrap.
   for (Int_t i = 0; i < n; i++)
      for (Int_t j = 0; j < n; j++)
         fRelPhase(i, j) = lormWrapPhase(fPhase[i] - fPhase[j]);
}

std::vector<Double_t> LormFractionMatrix::fractions(const std::vector<TComplex> &c, const std::vector<TComplex> &I)
{
   const size_t n = c.size();
   std::vector<Double_t> f;
   f.reserve(n * (n + 1) / 2);
   double total = 0;
   for (size_t i = 0; i < n; i++)
      for (size_t j = i; j < n; j++) {
         const double term = (c[i] * TComplex::Conjugate(c[j]) * I[i * n + j]).Re();
         f.push_back(i == j ? term : 2 * term);
         total += f.back();
      }
   // The total includes the interference terms, so it is all entries together that add up to 1,
   // not the diagonal ones; an interference term may be negative.
   for (Double_t &x : f)
      x /= total;
   return f;
}

// Position of a pair in the packed order, the same for (i,j) and (j,i). For n = 3, (1,2) gives 1 *
// 3 - 0 + 1 = 4, after the three entries of row 0 and (1,1).
Int_t LormFractionMatrix::index(Int_t i, Int_t j) const
{
   if (i > j)
      std::swap(i, j);
   const Int_t n = size();
   return i * n - i * (i - 1) / 2 + (j - i);
}

Double_t LormFractionMatrix::correlation(Int_t i, Int_t j, Int_t k, Int_t l) const
{
   return fCorrelation(index(i, j), index(k, l));
}

Double_t LormFractionMatrix::sum() const
{
   double s = 0;
   for (Double_t x : fValue)
      s += x;
   return s;
}

// Each fraction sample must list its terms in the order of fractions(), and each coupling sample
// must follow the order of the titles. The two sets may differ in length; fSamples records the
// number of fraction samples.
void LormFractionMatrix::setSpread(const std::vector<std::vector<Double_t>> &fractionSamples,
                                   const std::vector<std::vector<TComplex>> &couplingSamples, const char *method,
                                   UInt_t seed)
{
   const size_t m = fValue.size(), n = fTitles.size(), S = fractionSamples.size();
   fSamples = static_cast<Int_t>(S);
   fMethod = method;
   fSeed = seed;
   // Transposed to one contiguous array per term, as spreadAbout and TMath::Mean need.
   std::vector<std::vector<double>> column(m, std::vector<double>(S));
   for (size_t s = 0; s < S; s++)
      for (size_t k = 0; k < m; k++)
         column[k][s] = fractionSamples[s][k];
   for (size_t k = 0; k < m; k++)
      fError[k] = spreadAbout(fValue[k], column[k], plainDiff);
   // Correlations about the sample means.
   std::vector<double> mean(m, 0);
   for (size_t k = 0; k < m; k++)
      mean[k] = S ? TMath::Mean(S, column[k].data()) : 0;
   for (size_t a = 0; a < m; a++)
      for (size_t b = a; b < m; b++) {
         double sab = 0, saa = 0, sbb = 0;
         for (size_t s = 0; s < S; s++) {
            const double da = column[a][s] - mean[a], db = column[b][s] - mean[b];
            sab += da * db, saa += da * da, sbb += db * db;
         }
         // A term that does not vary has no defined correlation; it gets 0 with the others and
         // keeps 1 with itself.
         const double r = a == b ? 1 : (saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0);
         fCorrelation(a, b) = fCorrelation(b, a) = r;
      }
   std::vector<std::vector<double>> phases(n, std::vector<double>(couplingSamples.size()));
   for (size_t s = 0; s < couplingSamples.size(); s++)
      for (size_t i = 0; i < n; i++)
         phases[i][s] = couplingSamples[s][i].Theta();
   for (size_t i = 0; i < n; i++) {
      fPhaseError[i] = spreadAbout(fPhase[i], phases[i], phaseDiff);
      for (size_t j = 0; j < n; j++) {
         // Differences are taken within each sample, so a phase shift common to both couplings
         // cancels. The two single phase errors could not give this, as they ignore the
         // correlation.
         std::vector<double> rel(phases[i].size());
         for (size_t s = 0; s < rel.size(); s++)
            rel[s] = phases[i][s] - phases[j][s];
         fRelPhaseError(i, j) = spreadAbout(fRelPhase(i, j), rel, phaseDiff);
      }
   }
}

// If the errors are already invalid, the background error becomes NaN as well, so calling
// invalidateErrors before or after this gives the same result.
void LormFractionMatrix::setBackground(Double_t fraction, const std::vector<Double_t> &samples)
{
   fHasBackground = kTRUE;
   fBackground = fraction;
   fBackgroundError = errorsValid() ? spreadAbout(fraction, samples, plainDiff) : TMath::QuietNaN();
}

// Overwrites every error and the whole correlation matrix with NaN, keeping the central values, so
// that a missing error cannot be mistaken for an error of 0.
void LormFractionMatrix::invalidateErrors(const char *reason)
{
   fErrorProblem = reason;
   const double nan = TMath::QuietNaN();
   fBackgroundError = nan;
   std::fill(fError.begin(), fError.end(), nan);
   std::fill(fPhaseError.begin(), fPhaseError.end(), nan);
   const auto fill = [nan](auto &m) {
      for (Int_t i = 0; i < m.GetNrows(); i++)
         for (Int_t j = 0; j < m.GetNcols(); j++)
            m(i, j) = nan;
   };
   fill(fCorrelation);
   fill(fRelPhaseError);
   std::cout << "LormFractionMatrix: no errors: " << reason << std::endl;
}

TString LormFractionMatrix::textTable(Option_t *option) const
{
   const Int_t n = size();
   size_t width = 12;
   for (const TString &t : fTitles)
      width = std::max(width, static_cast<size_t>(t.Length()));
   const int w = static_cast<int>(width);
   // The first text is a format string and needs "%%" for a percent sign; the second is joined as
   // plain text and takes a single "%".
   TString out = errorsValid() ? TString::Format("Fit fractions F_ii and interference terms F_ij (i<j), in %%; "
                                                 "errors from %d %s samples\n",
                                                 fSamples, fMethod.Data())
                               : "Fit fractions F_ii and interference terms F_ij (i<j), in %; NO ERRORS (shown as "
                                 "\"--\"): " +
                                    fErrorProblem + "\n";
   if (fAtLimit.Length())
      out += "AT A LIMIT of its range (no minimum inside it): " + fAtLimit + "\n";
   // An upper-triangular table of titled rows and columns, each cell "value +- error".
   auto triangle = [&](auto cell) {
      TString rows = TString::Format("%-*s", w, "");
      for (Int_t j = 0; j < n; j++)
         rows += TString::Format(" %*s", w + 4, fTitles[j].Data());
      rows += "\n";
      for (Int_t i = 0; i < n; i++) {
         rows += TString::Format("%-*s", w, fTitles[i].Data());
         // Cells below the diagonal are printed blank at full width to keep the columns aligned.
         for (Int_t j = 0; j < n; j++)
            rows += TString::Format(" %*s", w + 4, j < i ? "" : cell(i, j).Data());
         rows += "\n";
      }
      return rows;
   };
   // "value +- error", the error "--" where there is none.
   const auto cell = [](const char *format, double v, double e) {
      return TString::Format(format, v) + " +- " + (std::isnan(e) ? TString("--") : TString::Format(format, e));
   };
   out += triangle([&](Int_t i, Int_t j) { return cell("%.2f", 100 * value(i, j), 100 * error(i, j)); });
   // Printed as a plain fraction, unlike the percentages above: a normalised set shows 1.000000.
   out += TString::Format("Sum of all terms = %.6f\n", sum());
   if (fHasBackground)
      out += "Background, 1 - purity, in % of the sample (the terms above are of the signal): " +
             cell("%.2f", 100 * fBackground, 100 * fBackgroundError) + "\n";
   out += "Phases [rad] on the diagonal, relative phases phi_i - phi_j above it:\n";
   out += triangle([&](Int_t i, Int_t j) {
      return i == j ? cell("%.3f", phase(i), phaseError(i))
                    : cell("%.3f", relativePhase(i, j), relativePhaseError(i, j));
   });
   // The match is case-sensitive. Rows and columns follow the packed order, so for n = 3 they are
   // (0,0), (0,1), (0,2), (1,1), (1,2), (2,2).
   if (TString(option).Contains("c")) {
      out += "Correlations of the entries (i,j) in the order above:\n";
      const Int_t m = static_cast<Int_t>(fValue.size());
      for (Int_t a = 0; a < m; a++) {
         for (Int_t b = 0; b < m; b++)
            out += TString::Format(" %6.3f", fCorrelation(a, b));
         out += "\n";
      }
   }
   return out;
}

void LormFractionMatrix::Print(Option_t *option) const
{
   std::cout << table(option) << std::flush;
}

Bool_t LormFractionMatrix::write(const char *file) const
{
   return LormAnalysisSupport::writeObject(*this, file, "LormFractionMatrix::write");
}
