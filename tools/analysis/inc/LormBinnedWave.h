#ifndef LORM_BINNED_WAVE_H
#define LORM_BINNED_WAVE_H

#include <vector>

#include "Rtypes.h"
#include "TNamed.h"
#include "TString.h"

// A fitted binned (model-independent) wave: at each knot of the pair's mass its value
// relative to the reference knot (1 + 0i there, without the wave's coupling), as real and
// imaginary part and as magnitude and phase, with errors from the fit's covariance of the
// knot's two numbers; and the spline between the knots that the PDF evaluates, sampled for
// the figure. Phases are unwrapped along the mass (each knot within pi of the one before),
// so a rising phase stays rising through +-pi.
class LormBinnedWave : public TNamed {
public:
   LormBinnedWave() : TNamed("binnedWave", "binned wave") {}
   ~LormBinnedWave() override = default;

   // Knots, as the fit gave them. errors NaN where the fit cannot give them (the reason in
   // errorProblem()); a knot held fixed, the reference among them, has errors 0.
   struct Knot {
      Double_t mass = 0, re = 1, im = 0, reError = 0, imError = 0, covariance = 0;
      Double_t magnitude = 1, phase = 0, magnitudeError = 0, phaseError = 0;
   };
   void set(const char *wave, const char *title, Int_t pair, Int_t reference, Bool_t magnitudePhase,
            const std::vector<Knot> &knots);
   // The spline between the knots at masses m, as (re, im) pairs.
   void setCurve(const std::vector<Double_t> &m, const std::vector<Double_t> &re, const std::vector<Double_t> &im);
   void invalidateErrors(const char *reason);

   Bool_t valid() const { return !fKnots.empty(); }
   const TString &wave() const { return fWave; }
   const TString &waveTitle() const { return fWaveTitle; }
   Int_t pair() const { return fPair; } // the pair code, 12, 13 or 23
   Int_t knots() const { return static_cast<Int_t>(fKnots.size()); }
   const Knot &knot(Int_t k) const { return fKnots[k]; }
   Int_t reference() const { return fReference; }
   Bool_t magnitudePhase() const { return fMagnitudePhase; }
   Bool_t errorsValid() const { return fErrorProblem.Length() == 0; }
   const TString &errorProblem() const { return fErrorProblem; }
   // The sampled spline: masses, real and imaginary parts, magnitude and unwrapped phase.
   Int_t curvePoints() const { return static_cast<Int_t>(fCurveMass.size()); }
   Double_t curveMass(Int_t i) const { return fCurveMass[i]; }
   Double_t curveRe(Int_t i) const { return fCurveRe[i]; }
   Double_t curveIm(Int_t i) const { return fCurveIm[i]; }
   Double_t curveMagnitude(Int_t i) const;
   Double_t curvePhase(Int_t i) const { return fCurvePhase[i]; }

   // The table: one row per knot, mass, Re, Im, magnitude and phase with their errors.
   void Print(Option_t *option = "") const override;
   TString table() const;
   // Writes this object (and nothing else) under its name to the file (mode "update").
   Bool_t write(const char *file) const;

private:
   TString fWave, fWaveTitle;
   Int_t fPair = 0, fReference = 0;
   Bool_t fMagnitudePhase = kFALSE;
   std::vector<Knot> fKnots;
   std::vector<Double_t> fCurveMass, fCurveRe, fCurveIm, fCurvePhase;
   TString fErrorProblem;

   ClassDefOverride(LormBinnedWave, 1)
};

#endif
