#ifndef LORM_PAIR_SUMS_H
#define LORM_PAIR_SUMS_H

// The amplitude model of a LormPWAPdf as the analysis of a fit needs it: per resonance its
// title, the names of its variables and its coupling c_i, and the pair sums
//    I_ij = <A_i conj(A_j)>
// of the unit-coupling amplitudes, averaged over an unweighted sample (twelve numbers per
// event, the layout of the fit-fraction sample). The mean model value over the sample is
// then sum_ij c_i conj(c_j) I_ij. Not part of the interpreter interface of the library:
// analysis code outside it reaches the amplitudes only through this class.

#include <memory>
#include <vector>

#include "Rtypes.h"
#include "TComplex.h"
#include "TString.h"

class LormPWAPdf;

class LormPairSums {
public:
   // One registered resonance, in registration order.
   struct Component {
      TString name, title;
      TString rho, phi;           // names of its magnitude and phase variables
      std::vector<TString> shape; // names of its mass and width (or Flatte couplings), of its lineshape's own,
                                  // of its K-matrix's parameters, of a polar binned wave's knot numbers
      // A knot of a binned wave in real and imaginary parts: the names of the knot's value,
      // which multiplies rho exp(i phi); empty for every other resonance and the reference knot.
      TString factorRe, factorIm;
      TComplex coupling; // rho exp(i phi), times the knot's value for a knot, at the current values
   };
   // One binned wave (every knot of one addBinnedWave registration), as its table and figure
   // need it: the knots, the names of each knot's two numbers (real and imaginary part, or
   // magnitude and phase; empty for the reference knot, which is 1 + 0i) and of its coupling.
   struct Wave {
      TString name, title;
      std::vector<Double_t> knots;
      Int_t pair = 0; // pair code 12, 13 or 23
      Int_t reference = 0;
      Bool_t magnitudePhase = kFALSE;
      std::vector<TString> first, second;
      TString rho, phi;
      // The wave at the pair's mass m, relative to the reference knot (without the coupling),
      // from every knot's two numbers: the spline the PDF evaluates.
      TComplex at(const std::vector<Double_t> &firstValues, const std::vector<Double_t> &secondValues,
                  Double_t m) const;
   };
   struct Result {
      std::vector<Component> components;
      std::vector<TComplex> pairs; // I_ij, row-major, n x n, I_ji = conj(I_ij)
      Long64_t events = 0;
      // Work of the evaluation engine for this object so far (amplitude columns computed,
      // pair sums formed, event-by-event passes, K-matrix solves over the events), so callers
      // can see what a call cost.
      Long64_t amplitudeColumns = 0, pairSums = 0, eventPasses = 0, kmatrixSolves = 0;

      Int_t size() const { return static_cast<Int_t>(components.size()); }
      const TComplex &pair(Int_t i, Int_t j) const { return pairs[static_cast<size_t>(i) * components.size() + j]; }
   };

   // The resonances of the PDF with their variable names and couplings; reads no sample.
   static std::vector<Component> components(const LormPWAPdf &pdf);
   // The binned waves of the PDF, in registration order.
   static std::vector<Wave> waves(const LormPWAPdf &pdf);

   // Reads the sample once; an empty name takes the PDF's fit-fraction sample. The PDF must
   // outlive this object. A sample that cannot be read gives ok() false with a message.
   LormPairSums(const LormPWAPdf &pdf, const TString &sampleFile = "");
   ~LormPairSums();
   LormPairSums(const LormPairSums &) = delete;
   LormPairSums &operator=(const LormPairSums &) = delete;

   Bool_t ok() const;
   Long64_t events() const;
   // Couplings and pair sums at the PDF's current parameter values. The amplitude columns
   // are kept between calls: a call after changing only couplings costs no pass over the
   // events, and after changing a mass or width only that resonance's column is redone.
   Result compute();

   // One call of the above.
   static Result compute(const LormPWAPdf &pdf, const TString &sampleFile = "");

private:
   struct Impl;
   std::unique_ptr<Impl> _impl;
};

#endif
