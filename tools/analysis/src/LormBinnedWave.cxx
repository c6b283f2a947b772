/*
 * Reads the complex knot values of one binned wave out of a fit and keeps them as real and
 * imaginary part and as magnitude and phase, with errors, beside a finely sampled curve between
 * the outer knots. binnedWave sets the PDF to the fitted values while it runs, converts the knots
 * and fills the result through set, setCurve and, for a fit without a usable covariance,
 * invalidateErrors. That order is needed: the curve takes its turn of the phase from the stored
 * knots, and errors can be blanked only once the knots are in. Printing uses the stored numbers
 * alone, not the fit.
 */
#include "LormBinnedWave.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "RooFitResult.h"
#include "RooRealVar.h"
#include "TMath.h"

#include "FitValidity.h"
#include "LormFitAnalysis.h"
#include "LormPWAPdf.h"
#include "LormPairSums.h"
#include "ParameterState.h"
#include "ResultFile.h"

ClassImp(LormBinnedWave);

namespace {

// The multiple of 2 pi that brings phase within pi of near.
double nearestTurn(double phase, double near)
{
   // With phase -3.0 and near 3.1 the quotient is 6.1 / 6.283 = 0.97, which rounds to one turn and
   // gives 3.283.
   return phase + TMath::TwoPi() * std::round((near - phase) / TMath::TwoPi());
}

// A knot's two fitted numbers and their covariance: the values at the fit, the covariance
// from the fit's matrix for the floated ones (0 for a fixed one).
struct Pair {
   double a = 0, b = 0, Vaa = 0, Vbb = 0, Vab = 0;
};

Pair fitted(const RooFitResult &result, const LormAnalysisSupport::ParameterState &state, const TString &first,
            const TString &second)
{
   Pair p;
   // The values come from the PDF's variables, so the caller must have set the fit's results
   // through state first; a name the PDF lacks gives NaN.
   p.a = state.find(first) ? state.find(first)->getVal() : TMath::QuietNaN();
   p.b = state.find(second) ? state.find(second)->getVal() : TMath::QuietNaN();
   const RooArgList &floated = result.floatParsFinal();
   // index gives -1 for a parameter that did not float, which leaves its variance and the
   // covariance at 0.
   const Int_t i = floated.index(first), j = floated.index(second);
   const TMatrixDSym V = result.covarianceMatrix();
   if (i >= 0)
      p.Vaa = V(i, i);
   if (j >= 0)
      p.Vbb = V(j, j);
   if (i >= 0 && j >= 0)
      p.Vab = V(i, j);
   return p;
}

// Both forms of a knot from its real and imaginary part, errors by linear propagation.
LormBinnedWave::Knot fromReIm(const Pair &p)
{
   LormBinnedWave::Knot k;
   const double x = p.a, y = p.b, r2 = x * x + y * y;
   k.re = x, k.im = y, k.reError = std::sqrt(p.Vaa), k.imError = std::sqrt(p.Vbb), k.covariance = p.Vab;
   k.magnitude = std::sqrt(r2);
   k.phase = std::atan2(y, x);
   // From the derivatives of sqrt(x^2 + y^2) and atan2(y, x). For 3 + 4i with both variances 0.01
   // and no covariance this gives 0.1 for the magnitude and 0.1 / 5 = 0.02 rad for the phase. At
   // the origin both are 0/0, hence NaN.
   k.magnitudeError = std::sqrt((x * x * p.Vaa + y * y * p.Vbb + 2 * x * y * p.Vab) / r2);
   k.phaseError = std::sqrt((y * y * p.Vaa + x * x * p.Vbb - 2 * x * y * p.Vab) / (r2 * r2));
   return k;
}

// The same from magnitude and phase.
LormBinnedWave::Knot fromPolar(const Pair &p)
{
   LormBinnedWave::Knot k;
   const double r = p.a, c = std::cos(p.b), s = std::sin(p.b);
   k.magnitude = r, k.phase = p.b, k.magnitudeError = std::sqrt(p.Vaa), k.phaseError = std::sqrt(p.Vbb);
   k.re = r * c, k.im = r * s;
   k.reError = std::sqrt(c * c * p.Vaa + r * r * s * s * p.Vbb - 2 * r * c * s * p.Vab);
   k.imError = std::sqrt(s * s * p.Vaa + r * r * c * c * p.Vbb + 2 * r * c * s * p.Vab);
   // Off-diagonal element of J V J^T, where J has the rows (c, -r s) and (s, r c). At phase 0 it
   // reduces to r Vab, and the errors above to sqrt(Vaa) and r sqrt(Vbb).
   k.covariance = c * s * p.Vaa - r * r * s * c * p.Vbb + r * (c * c - s * s) * p.Vab;
   return k;
}

// The step divides by this number less one, so it must be at least 2; 200 points make 199 equal
// steps with both outer knots on the curve.
constexpr int kCurvePoints = 200;

} // namespace

LormBinnedWave LormFitAnalysis::binnedWave(LormPWAPdf &pdf, const RooFitResult &result, const char *name)
{
   LormBinnedWave out;
   const std::vector<LormPairSums::Wave> waves = LormPairSums::waves(pdf);
   const auto w = std::find_if(waves.begin(), waves.end(), [&](const LormPairSums::Wave &x) { return x.name == name; });
   if (w == waves.end()) {
      std::cout << "LormFitAnalysis::binnedWave: the PDF has no binned wave \"" << name << "\"" << std::endl;
      return out;
   }
   // Puts the PDF's earlier values and constant flags back when the function returns.
   const LormAnalysisSupport::ParameterState state(pdf, nullptr);
   state.set(result.floatParsFinal());
   std::vector<LormBinnedWave::Knot> knots;
   std::vector<double> first, second;
   for (size_t k = 0; k < w->knots.size(); k++) {
      const bool reference = static_cast<Int_t>(k) == w->reference;
      // The reference knot is 1 + 0i with zero variances; the pair 1, 0 means that in either form,
      // as real and imaginary part or as magnitude and phase.
      const Pair p = reference ? Pair{1, 0} : fitted(result, state, w->first[k], w->second[k]);
      LormBinnedWave::Knot knot = w->magnitudePhase ? fromPolar(p) : fromReIm(p);
      knot.mass = w->knots[k];
      // back() is still the previous knot here, so turns carry on from knot to knot: a phase of 0
      // after one of 3.3 becomes 6.283. Phases that were fitted directly keep the turn the fit
      // left them on.
      if (!w->magnitudePhase && k > 0) // atan2's phases, unwrapped along the mass
         knot.phase = nearestTurn(knot.phase, knots.back().phase);
      knots.push_back(knot);
      // The spline is evaluated in the form that was fitted, so it gets the pair and not the
      // converted knot.
      first.push_back(p.a), second.push_back(p.b);
   }
   out.set(w->name, w->title, w->pair, w->reference, w->magnitudePhase, knots);
   std::vector<double> m(kCurvePoints), re(kCurvePoints), im(kCurvePoints);
   const double lo = w->knots.front(), hi = w->knots.back();
   for (int i = 0; i < kCurvePoints; i++) {
      m[i] = lo + (hi - lo) * i / (kCurvePoints - 1);
      const TComplex v = w->at(first, second, m[i]);
      re[i] = v.Re(), im[i] = v.Im();
   }
   out.setCurve(m, re, im);
   if (const TString problem = LormAnalysisSupport::fitProblem(result, true); problem.Length())
      out.invalidateErrors(problem);
   return out;
}

void LormBinnedWave::set(const char *wave, const char *title, Int_t pair, Int_t reference, Bool_t magnitudePhase,
                         const std::vector<Knot> &knots)
{
   fWave = wave, fWaveTitle = title, fPair = pair, fReference = reference, fMagnitudePhase = magnitudePhase, fKnots = knots;
}

void LormBinnedWave::setCurve(const std::vector<Double_t> &m, const std::vector<Double_t> &re,
                              const std::vector<Double_t> &im)
{
   fCurveMass = m, fCurveRe = re, fCurveIm = im;
   fCurvePhase.resize(m.size());
   for (size_t i = 0; i < m.size(); i++) {
      // atan2 jumps by 2 pi across the negative real axis; taking the turn nearest the previous
      // point removes the jump as long as neighbouring points differ by less than pi.
      const double phase = std::atan2(im[i], re[i]);
      fCurvePhase[i] = i == 0 ? phase : nearestTurn(phase, fCurvePhase[i - 1]);
   }
   // The curve starts at the first knot: on its turn of the phase.
   if (!fCurvePhase.empty() && !fKnots.empty()) {
      // A whole number of turns, added to all points alike, so the curve stays continuous.
      const double shift = nearestTurn(fCurvePhase[0], fKnots[0].phase) - fCurvePhase[0];
      for (double &p : fCurvePhase)
         p += shift;
   }
}

Double_t LormBinnedWave::curveMagnitude(Int_t i) const
{
   return std::hypot(fCurveRe[i], fCurveIm[i]);
}

void LormBinnedWave::invalidateErrors(const char *reason)
{
   fErrorProblem = reason;
   // The central values stay; the zero errors of the reference and of fixed knots become NaN too.
   for (Knot &k : fKnots)
      k.reError = k.imError = k.covariance = k.magnitudeError = k.phaseError = TMath::QuietNaN();
   std::cout << "LormBinnedWave: no errors: " << reason << std::endl;
}

TString LormBinnedWave::table() const
{
   // Has to come first, as the heading below reads fKnots[fReference].
   if (!valid())
      return "Binned wave: none\n";
   TString out = TString::Format("Binned wave %s (%s), %s splined, relative to knot %d at %.4g GeV (1 + 0i)\n",
                                 fWave.Data(), fWaveTitle.Data(),
                                 fMagnitudePhase ? "magnitude and phase" : "real and imaginary part", fReference,
                                 fKnots[fReference].mass);
   if (!errorsValid())
      out += "NO ERRORS: " + fErrorProblem + "\n";
   // Both forms are 8 + 4 + 7 = 19 characters wide, like the headings, so the columns stay aligned
   // when dashes replace the errors.
   auto cell = [&](double v, double e) {
      return errorsValid() ? TString::Format("%8.4f +- %-7.4f", v, e) : TString::Format("%8.4f +- %-7s", v, "--");
   };
   out += TString::Format("%4s %8s %-19s %-19s %-19s %-19s\n", "knot", "m [GeV]", "  Re", "  Im", "  |A|",
                          "  phase [rad]");
   for (Int_t k = 0; k < knots(); k++) {
      const Knot &x = fKnots[k];
      // The cells are temporaries: their Data() pointers are good only until this statement ends.
      out += TString::Format("%4d %8.4f %s %s %s %s\n", k, x.mass, cell(x.re, x.reError).Data(),
                             cell(x.im, x.imError).Data(), cell(x.magnitude, x.magnitudeError).Data(),
                             cell(x.phase, x.phaseError).Data());
   }
   return out;
}

void LormBinnedWave::Print(Option_t *) const
{
   std::cout << table();
}

Bool_t LormBinnedWave::write(const char *file) const
{
   return LormAnalysisSupport::writeObject(*this, file, "LormBinnedWave::write");
}
