#ifndef LORM_PWA_NLL_H
#define LORM_PWA_NLL_H

// Internal to libFerlan (not installed, not in the dictionary): the negative log-likelihood
// of LormPWAPdf over an unbinned dataset, which LormPWAPdf::createNLLImpl returns when nothing
// asked of it needs RooFit's own likelihood.
//
//   NLL = -sum_e w_e log v_e + W log N,   W = sum_e w_e,
//
// with v_e the PDF's value of data event e (the squared coherent sum F_e = sum_i c_i A_i(e),
// floored at 1e-20) and N its normalisation over the phase-space sample: the same number as
// -sum_e w_e log(v_e / N), which RooFit sums. The amplitude columns of the data are made once
// per dataset (the values are copied at construction and by setData, so no call compares
// them again); a step in couplings only updates the sums F_e by the couplings that moved; the
// data term is summed on ROOT's pool in fixed chunks added in chunk order, so the result does
// not depend on the thread count.
//
// Derivatives: the coherent sum is linear in every coupling c_k = rho_k e^(i phi_k), so
//
//   d v_e = 2 Re(conj(F_e) dc_k A_k(e)),   d S = 2 Re(dc_k sum_j conj(c_j) I_kj)
//
// are exact from the cached columns and the pair sums I_kj of the normalisation (S = N x
// events). A shape parameter (mass, width, scattering length, effective range, channel
// couplings, barrier radii) enters one column. The mass and the width of a Breit-Wigner have
// exact derivative columns (its row of the table of kinds gives them, both in one pass over
// the events); any other shape parameter's derivative column is the central difference of two
// columns at the parameter moved by +-h, made by the engine like any column, so that every
// lineshape kind, present or added later, is covered by the table of kinds alone.
//
// With a background term the PDF's value is P_e = a v_e + b B_e, a = f_s / I_A,
// b = (1 - f_s) / I_B, normalised already (I_A = S / n_MC, I_B the mean of B over the same
// sample), and NLL = -sum_e w_e log P_e. The couplings' and shapes' derivatives are those
// above with w_e / v_e replaced by w_e a / P_e and W / S by sum_e (w_e a v_e / P_e) / S; the
// purity's is exact, -sum_e w_e (v_e / I_A - B_e / I_B) / P_e, and so is a polynomial
// coefficient's, as B is linear in them: dB_e / dc_k = x^i y^j at the event, dI_B / dc_k its
// mean over the sample. B at the data is made once per dataset (again only when the
// coefficients move).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Math/Util.h"
#include "RooAbsReal.h"
#include "RooArgList.h"
#include "RooArgSet.h"
#include "RooRealProxy.h"
#include "TComplex.h"

class LormBackgroundColumn;
class LormPWAEngine;
class LormPWAPdf;
class LormPWASample;
struct LormResonance;
enum class LormRole;
class RooAbsData;
class RooLinkedList;

class LormPWANll : public RooAbsReal {
public:
   // Why this likelihood cannot stand for RooFit's with these data and options
   // (a range, a constraint, conditional observables, a forced backend, binned
   // data, a literal PDF, ...); empty when it can.
   static std::string refusal(const LormPWAPdf &pdf, const RooAbsData &data, const RooLinkedList &cmdList);
   // Whether the options ask for the offset RooFit takes at the first evaluation
   // (Offset(true)).
   static bool offsetAsked(const RooLinkedList &cmdList);

   // The data are read here; pdf must outlive the likelihood. Only for data that
   // refusal accepts.
   LormPWANll(LormPWAPdf &pdf, RooAbsData &data, bool offset);
   LormPWANll(const LormPWANll &other, const char *name = nullptr);
   ~LormPWANll() override;
   TObject *clone(const char *newname) const override { return new LormPWANll(*this, newname); }

   double defaultErrorLevel() const override { return 0.5; }
   // The PDF's parameters but those in observables: its own observables, found
   // in the data, are never among them.
   bool getParameters(const RooArgSet *observables, RooArgSet &outputSet, bool stripDisconnected = true) const override;
   // Evaluated at every call, as RooFit's likelihood is: whether the offset
   // shows depends on RooAbsReal::hideOffset(), which the minimiser switches
   // around its calls.
   double getValV(const RooArgSet *) const override { return evaluate(); }
   // Other data for the same PDF (toy studies); false, with a message, for data
   // it cannot take.
   bool setData(RooAbsData &data, bool cloneData = true) override;
   // w_e^2 in place of w_e (RooFit's SumW2Error correction).
   void applyWeightSquared(bool flag) override { _weightSquared = flag; }
   // As RooFit's: on, the value of the next evaluation becomes the offset.
   void enableOffsetting(bool flag) override;
   // The columns are cached by the engines: nothing for RooFit to optimise.
   void constOptimizeTestStatistic(ConstOpCode, bool) override {}

   // Exact for couplings and for the masses and widths of Breit-Wigners; for other
   // shape parameters to the error of a central difference (about 1e-10 relative). False when some parameter of the
   // registry is not a plain variable (a formula of others), where MINUIT then
   // differentiates the value itself.
   bool hasGradient() const override { return _plainParameters; }
   // One entry per parameter of getParameters(nullptr, ...), in its order.
   void gradient(double *out) const override;
   // log P_e of every data event at the PDF's current parameters, normalised as in the value
   // (the weights not applied).
   std::vector<double> eventLogValues() const;
   // The squared weight of every data event.
   const std::vector<double> &squaredWeights() const { return _w2; }

protected:
   double evaluate() const override;

private:
   // Where a parameter enters: the resonance and the role it plays there (a coupling or a
   // shape parameter; one parameter may enter several resonances and several roles).
   struct Place {
      size_t res;
      LormRole role;
      // The real or imaginary value of a binned wave's knot, which multiplies the knot's
      // coupling (role kRho then): a coupling derivative too.
      enum Knot { kNotAKnot, kKnotRe, kKnotIm } knot = kNotAKnot;
   };
   // d c / d x of the coupling c of a resonance, for a coupling place.
   static TComplex couplingDerivative(const LormResonance &r, const Place &at);

   // The field of a resonance that the parameter of a shape role sets.
   static double &fieldOf(LormResonance &r, LormRole role);
   const LormPWAPdf &pdf() const;
   void readData(RooAbsData &data);
   LormPWAEngine &engine() const;
   const std::vector<double> &weights() const { return _weightSquared ? _w2 : _w; }
   double weightTotal() const { return _weightSquared ? _sumW2 : _sumW; }
   ROOT::Math::KahanSum<double> fullValue() const;
   // Says once when the model nearly vanishes at an event of negative weight (the weighted
   // likelihood has no lower bound there); reads the coherent sums fullValue just made.
   void noticeVanishingAtNegativeWeight() const;
   // B at the data events, at the PDF's current coefficients.
   const std::vector<double> &dataBackground() const;
   // What turns an event's signal value into the PDF's: with a background a |A|^2 + b B_e
   // (the mixture and B at the data events), without one the signal value itself.
   struct DataMixture; // defined where LormPWAPdf is known
   DataMixture dataMixture() const;
   // The derivatives of the background term: the purity's and each coefficient's, given
   // u_e = w_e a / P_e and I_A.
   struct BackgroundDerivatives {
      double purity = 0;
      std::vector<double> coefficients;
   };
   BackgroundDerivatives backgroundDerivatives(const std::vector<double> &u, double iA) const;
   const std::vector<std::vector<Place>> &places() const;

   RooRealProxy _pdf;
   RooArgSet _observables; // the twelve four-momentum components (not owned)
   std::shared_ptr<const LormPWASample> _events;
   std::vector<double> _w, _w2;
   double _sumW = 0, _sumW2 = 0;
   bool _unitWeights = false; // every weight (and squared weight) is 1
   std::vector<size_t> _negative;            // the events of negative weight
   mutable bool _vanishingNoticed = false;
   mutable double _dataMean = 0; // the model's mean over the data when last made
   bool _weightSquared = false;
   bool _doOffset = false;
   bool _plainParameters = false;
   mutable ROOT::Math::KahanSum<double> _offset{0.};
   mutable std::unique_ptr<LormPWAEngine> _engine;
   // Per parameter of getParameters, in its order: the places it enters.
   mutable std::vector<std::vector<Place>> _places;
   mutable bool _placesMade = false;
   // F_e of the data at the given resonances into _fRe, _fIm: updated by the moved couplings
   // when no column changed (a step of MINUIT in magnitudes and phases), else summed afresh,
   // and afresh after kMaxUpdates updates, which keeps their rounding below 1e-13 relative.
   // then, if given, runs for each chunk [begin, end) of events in the task that made its sums.
   void coherentSums(const std::vector<LormResonance> &res,
                     const std::function<void(size_t begin, size_t end)> &then = {}) const;
   static constexpr int kMaxUpdates = 64;
   struct SumsState {
      bool valid = false;
      int updates = 0;
      std::vector<std::uint64_t> columns; // the ids of the columns the sums hold
      std::vector<TComplex> couplings;    // and the couplings
   };
   mutable SumsState _sums;
   // Scratch of the value call, kept so that a call allocates nothing: the ids and couplings
   // being gathered (swapped with _sums'), the moved couplings, the chunks' log-sums.
   mutable SumsState _next;
   mutable std::vector<size_t> _moved;
   mutable std::vector<double> _partial;
   mutable std::vector<LormResonance> _res; // the registry as the value call last read it
   // The coherent sums of the data and of the phase-space sample, per event.
   mutable std::vector<double> _fRe, _fIm, _gRe, _gIm;
   // The background at the data events (null without a background or until first asked),
   // and x^i y^j of each coefficient there, made once per dataset.
   mutable std::unique_ptr<LormBackgroundColumn> _background;
   mutable std::vector<std::vector<double>> _basis;
};

// Raises the model-value counter `runtime` by n (the values a literal
// evaluation would compute).
void lormCountValues(std::size_t n);

#endif
