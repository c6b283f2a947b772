#ifndef LORM_BACKGROUND_H
#define LORM_BACKGROUND_H

#include <string>
#include <vector>

#include "RooArgList.h"
#include "TH2.h"
#include "TNamed.h"
#include "TString.h"

// An incoherent background density over the Dalitz plot of D -> K-short pi eta, in
// x = m^2(K_S pi) (pair 12) and y = m^2(pi eta) (pair 23), both in GeV^2. It is not
// normalised: the amplitude PDF divides it by its mean over the phase-space sample
// (LormPWAPdf::setBackground; docs/background.md).
//
// A density that cannot be used (a missing, empty, negative or NaN histogram, an
// efficiency map that is zero where the density is not, a polynomial with the wrong number
// of coefficients) says why once, at construction, naming the histogram; it is then not
// valid(), its density is 0 everywhere, and setBackground refuses it.
class LormBackground : public TNamed {
public:
   // The highest order of a polynomial density.
   static constexpr Int_t kMaxOrder = 8;

   LormBackground();
   // From a histogram in (m^2(K_S pi), m^2(pi eta)) in GeV^2, its content per unit area
   // interpolated bilinearly between bin centres (constant beyond the outermost centres);
   // optionally divided by an efficiency map over the same plot (any binning, interpolated
   // the same way at the density's bin centres). Named after the density histogram.
   explicit LormBackground(const TH2 &density, const TH2 *efficiency = nullptr);
   // The same from a pointer, so that a missing histogram (null) is said rather than
   // dereferenced.
   explicit LormBackground(const TH2 *density, const TH2 *efficiency = nullptr);
   // A polynomial sum_{i+j<=order} c_k x^i y^j, the coefficients in the order
   // (0,0),(1,0),(0,1),(2,0),(1,1),(0,2),...: (order + 1)(order + 2)/2 of them. They are
   // RooAbsReal and may float: setBackground makes them parameters of the PDF.
   LormBackground(const char *name, const RooArgList &coefficients, Int_t order);
   LormBackground(const LormBackground &other);
   LormBackground &operator=(const LormBackground &other);
   ~LormBackground() override;

   // B(m2KsPi, m2PiEta) >= 0 at the coefficients' current values (a polynomial below 0 gives 0).
   Double_t density(Double_t m2KsPi, Double_t m2PiEta) const;

   Bool_t valid() const { return _problem.IsNull(); }
   // Why the density cannot be used; empty when it can.
   const TString &problem() const { return _problem; }
   Bool_t isPolynomial() const { return _kind == kPolynomial; }
   Int_t order() const { return _order; }
   // The polynomial's coefficients (empty for a histogram); not owned.
   const RooArgList &coefficients() const { return _coefficients; }
   Int_t numCoefficients() const;

   // ---- For the PDF, which holds the coefficients as its own servers ----------------
   // The raw value (a polynomial may be negative) with the coefficients coefs.
   Double_t rawDensity(Double_t m2KsPi, Double_t m2PiEta, const Double_t *coefs) const;
   // Why the density does not fit the Dalitz plot of parent -> 1 2 3 with these masses
   // (GeV): a histogram that does not cover the plot, or content in a bin that lies wholly
   // outside the kinematic boundary. Empty when it fits.
   std::string plotProblem(Double_t parentMass, Double_t m1, Double_t m2, Double_t m3) const;
   // The coefficients the PDF reads through its own list (after cloning or reading back).
   void setCoefficients(const RooArgList &coefficients);

   // Whether (x, y) lies inside the Dalitz plot of parent -> 1 2 3 (x = m^2_12, y = m^2_23).
   static Bool_t insidePlot(Double_t x, Double_t y, Double_t parentMass, Double_t m1, Double_t m2, Double_t m3);

private:
   enum Kind { kNone = 0, kHistogram = 1, kPolynomial = 2 };
   void fromHistograms(const TH2 *density, const TH2 *efficiency);
   void refuse(const std::string &why);
   Double_t interpolate(Double_t x, Double_t y) const;

   Int_t _kind = kNone;
   Int_t _order = 0;
   // The histogram: bin centres and the corrected density there, _values[ix * ny + iy].
   std::vector<Double_t> _xCentres, _yCentres, _values;
   // Bin edges, for the check against the kinematic boundary.
   std::vector<Double_t> _xEdges, _yEdges;
   TString _efficiencyName;
   TString _problem;
   RooArgList _coefficients; //! the polynomial's coefficients, not owned; set anew by the PDF

   ClassDefOverride(LormBackground, 1) // background density over the Dalitz plot
};

#endif
