#ifndef LORM_PWA_PDF_H
#define LORM_PWA_PDF_H

#include <iostream>
#include <memory>
#include <vector>

#include "RooAbsPdf.h"
#include "RooAbsReal.h"
#include "RooArgList.h"
#include "RooArgSet.h"
#include "RooListProxy.h"
#include "RooRealProxy.h"
#include "TComplex.h"
#include "TString.h"

#include "LormAngular.h"
#include "LormBackground.h"
#include "LormPWAPoint.h"

class LormBackgroundColumn;
class LormPWAFast;
class LormPWAEngine;
class LormPWASample;
struct LormRegistry;
struct LormResonance;
struct LormResonanceRecords;

// Dalitz-plot amplitude density for a decay to K-short, pion and eta: the squared
// modulus of a coherent sum of registered resonances, normalised over a weighted
// phase-space sample read at construction.
// Particle 1 is the K-short, 2 the pion, 3 the eta; four-momenta are (E, px, py, pz) in GeV.
// The user's guide is docs/model-building.md.
class LormPWAPdf : public RooAbsPdf {
public:
   // name, title: as for any RooFit object.
   // _p11 ... _p14, _p21 ... _p24, _p31 ... _p34: E, px, py, pz of particle 1, 2 and 3 (GeV).
   // dp: names the phase-space sample (13 numbers per event: the three four-momenta and a
   //     weight; at most 2,000,000 events), read here; must outlive this PDF and its clones.
   LormPWAPdf(const char *name, const char *title, RooAbsReal &_p11, RooAbsReal &_p12, RooAbsReal &_p13,
              RooAbsReal &_p14, RooAbsReal &_p21, RooAbsReal &_p22, RooAbsReal &_p23, RooAbsReal &_p24,
              RooAbsReal &_p31, RooAbsReal &_p32, RooAbsReal &_p33, RooAbsReal &_p34, LormPWAPoint *dp);
   LormPWAPdf(const LormPWAPdf &other, const char *name = 0);
   TObject *clone(const char *newname) const override { return new LormPWAPdf(*this, newname); }
   ~LormPWAPdf() override;

   TComplex DDalitz(Double_t *P1, Double_t *P2, Double_t *P3, Int_t g, Int_t Ang, Double_t *r, Double_t mass_R,
                    Double_t width_R) const;
   TComplex DDalitz(Double_t *P1, Double_t *P2, Double_t *P3, Int_t g, Int_t Ang, Double_t *r, Double_t mass_R,
                    Double_t width_R, Double_t a, Double_t r0) const;
   TComplex DDalitz(Double_t *P1, Double_t *P2, Double_t *P3, TString lineShape, Int_t Ang, Double_t *r,
                    Double_t mass_R, Double_t G1, Double_t G2) const;

   // Writes the histograms s12, s23, s13 (pair masses, weighted by phase-space weight x model)
   // and the tree "project" over the phase-space sample.
   // fname: ROOT file, opened in mode "update" (an existing file receives new cycles).
   void project(const char *fname);
   // dat: the fit-fraction sample (12 numbers per event, unweighted), read anew by every MCIntG and
   // once by every fitFractions call (by each of its MCIntG calls when literal).
   void setFracDat(TString dat);

   // The three registration forms; each resonance adds one term rho e^(i phi) x amplitude.
   // Propagator-type form (11 arguments):
   //   name: identifier; title: state label (equal titles form one state in fitFractions)
   //   spin: orbital angular momentum 0, 1 or 2 (a constant)
   //   mass1, width1: nominal mass and width (GeV)
   //   rho, phi: coupling magnitude and phase (radians); fix one resonance as the reference
   //   modetype: pair code 12 (K-short pi), 13 (K-short eta) or 23 (pi eta) (a constant)
   //   r1, r2: barrier radii of the resonance vertex and of the parent vertex (GeV^-1)
   //   g1: propagator type (a constant), which selects the lineshape: the table of lineshapes of
   //       docs/model-building.md; type 2, the LASS type, takes the K1430 form below
   void addResonance(const Char_t *name, const Char_t *title, RooAbsReal &spin, RooAbsReal &mass1,
                     RooAbsReal &width1, RooAbsReal &rho, RooAbsReal &phi, RooAbsReal &modetype, RooAbsReal &r1,
                     RooAbsReal &r2, RooAbsReal &g1);
   // The same for a lineshape with parameters of its own (the table of lineshapes of
   // docs/model-building.md names them): own holds them in that order, as many as it takes.
   void addResonance(const Char_t *name, const Char_t *title, RooAbsReal &spin, RooAbsReal &mass1,
                     RooAbsReal &width1, RooAbsReal &rho, RooAbsReal &phi, RooAbsReal &modetype, RooAbsReal &r1,
                     RooAbsReal &r2, RooAbsReal &g1, const RooArgList &own);
   // Named-lineshape form (12 arguments): as above, with
   //   G1, G2: couplings of the first and second Flatte channel (GeV^2), in place of the width
   //   lineShape: the name of a two-channel Flatte form (exact; the table of lineshapes of
   //              docs/model-building.md), in place of g1
   void addResonance(const Char_t *name, const Char_t *title, RooAbsReal &spin, RooAbsReal &mass1, RooAbsReal &G1,
                     RooAbsReal &G2, RooAbsReal &rho, RooAbsReal &phi, RooAbsReal &modetype, RooAbsReal &r1,
                     RooAbsReal &r2, TString lineShape);
   // K1430 form (13 arguments), only for pair code 13 with g1 = 2 (LASS-type K-pi S-wave):
   //   as the propagator-type form, with a, r0: scattering length and effective range (GeV^-1).
   // A registration that does not fit its form (this one with another pair code or type, the
   // propagator-type form with pair code 13 and g1 = 2, the name "NULL" in the named form) is
   // warned about, has a zero amplitude and leaves every other resonance as it is.
   void addResonance(const Char_t *name, const Char_t *title, RooAbsReal &spin, RooAbsReal &mass1,
                     RooAbsReal &width1, RooAbsReal &a, RooAbsReal &r0, RooAbsReal &rho, RooAbsReal &phi,
                     RooAbsReal &modetype, RooAbsReal &r1, RooAbsReal &r2, RooAbsReal &g1);
   // The LASS-type S-wave (the lineshape of the K1430 form) in any pair, e.g. K-short pi
   // (modetype 12): the arguments of the K1430 form without g1. It changes nothing of what
   // the K1430 form computes in pair code 13.
   void addLASS(const Char_t *name, const Char_t *title, RooAbsReal &spin, RooAbsReal &mass1, RooAbsReal &width1,
                RooAbsReal &a, RooAbsReal &r0, RooAbsReal &rho, RooAbsReal &phi, RooAbsReal &modetype, RooAbsReal &r1,
                RooAbsReal &r2);
   // An S-wave as a K-matrix with P-vector production in the pair modetype names, with N
   // channels and P poles; the pair's first channel enters the sum, with the spin factor and
   // barriers of L = 0:
   //   K_ij(s) = sum_a g_i^a g_j^a / (m_a^2 - s) + f_ij (1 GeV^2 - s0) / (s - s0),
   //   F = (1 - i K rho)^-1 P, P_j = sum_a beta_a g_j^a / (m_a^2 - s) + f_j^prod.
   //   channelMasses: the two daughter masses of each channel (GeV), 2N entries, the first
   //                  channel that of the pair (e.g. pi+ eta, then K+ K0bar)
   //   poleMasses: m_a (GeV), P entries; couplings: g_i^a (GeV), pole by pole, P N entries
   //   background: f_ij for i <= j row by row, N(N+1)/2 entries, or empty for none; s0 (GeV^2)
   //               is read only with a background
   //   rho, phi: the coupling beta_a or f_j^prod of each production term as magnitude and
   //             phase, P + N entries (the poles, then one constant per channel)
   // Each production term is a resonance of its own named <name>_pole<a> or <name>_const<j>,
   // all with this title (one state in fitFractions). m_a, g, f and s0 may float.
   void addKMatrix(const Char_t *name, const Char_t *title, RooAbsReal &modetype, const RooArgList &channelMasses,
                   const RooArgList &poleMasses, const RooArgList &couplings, const RooArgList &background,
                   RooAbsReal &s0, const RooArgList &rho, const RooArgList &phi);
   // A model-independent (binned) S-wave in the pair modetype names: its complex value at N
   // knots of the pair's mass and, between them, a natural cubic spline of the real and
   // imaginary parts (or, with magnitudePhase, of magnitude and phase), continued along the
   // end tangents outside the knots; spin factor and barriers of L = 0.
   //   knotMasses: the N knot positions (GeV), increasing, fixed
   //   first, second: the real and imaginary parts (or magnitude and phase, radians) of every
   //                  knot but the reference, in knot order, N - 1 entries each; may float
   //   rho, phi: the wave's coupling, its value at the reference knot
   //   referenceKnot: the knot held at 1 + 0i (magnitude 1, phase 0), with no parameters
   // In real and imaginary parts each knot is a resonance of its own, <name>_knot<k>, whose
   // coupling is rho e^(i phi) times the knot's value, so a knot moves as a coupling does; in
   // magnitude and phase the wave is one resonance. Both carry this title (one state).
   void addBinnedWave(const Char_t *name, const Char_t *title, RooAbsReal &modetype,
                      const std::vector<Double_t> &knotMasses, const RooArgList &first, const RooArgList &second,
                      RooAbsReal &rho, RooAbsReal &phi, Int_t referenceKnot = 0, Bool_t magnitudePhase = kFALSE);

   // Fraction of the total intensity per state over the fit-fraction sample; parameters are
   // restored afterwards. Returns a new set of F_<title> variables (NaN without a usable sample).
   //   newPar: values put in by name (magnitudes, phases, masses, widths) during the call
   //   print: also print "Fraction of <title> = value" lines and the total
   //   os: the stream those lines also go to
   RooArgSet *fitFractions(const RooArgList &newPar, Bool_t print = kFALSE, std::ostream &os = std::cout);
   // newPar: values put in by name (magnitudes, phases, masses, widths) and left there.
   Int_t setPar(const RooArgList &newPar);
   // Mean model value over the fit-fraction sample.
   Double_t MCIntG();
   void test();
   // By default the normalisation, the batch evaluation of data (doEval), MCIntG,
   // fitFractions, project and modelValues go through a cached engine that agrees with the
   // literal evaluation within 1e-12; setLiteral(kTRUE) makes every evaluation of this object
   // (and of clones made afterwards) literal.
   void setLiteral(Bool_t literal = kTRUE) { _literal = literal; }
   Bool_t isLiteral() const { return _literal; }
   // fitTo and createNLL take a likelihood of this library's own, with exact derivatives for
   // MINUIT, whenever nothing asked of them needs RooFit's (a range, constraints, conditional
   // observables, a forced EvalBackend, binned data, a literal object: RooFit's is then used,
   // and one line says why). setRooFitLikelihood(kTRUE) makes this object (and clones made
   // afterwards) always use RooFit's own likelihood.
   void setRooFitLikelihood(Bool_t use = kTRUE) { _rooFitLikelihood = use; }
   Bool_t usesRooFitLikelihood() const { return _rooFitLikelihood; }
   // The name of the phase-space sample the PDF is normalised over: as given to its point, or,
   // for a PDF read back, as it was saved with (read again by that name); empty without a point.
   TString phaseSpaceFile() const { return _dp ? _dp->_phspfile : TString(); }

   // ---- Background (docs/background.md) --------------------------------------------
   // With a background the density per event is
   //   P(x) = f_s |A(x)|^2 / I_A + (1 - f_s) B(x) / I_B,  I_A = <|A|^2>, I_B = <B>,
   // both means over the same weighted phase-space sample, so the value is normalised
   // already (the integral is 1). B must be efficiency-corrected when the phase-space
   // sample carries the efficiency. The background lives inside this PDF (rather than in a
   // RooAddPdf) so that fits keep this PDF's own likelihood and its derivatives.
   //   b: the density (copied); a histogram must cover the Dalitz plot of the phase-space
   //      sample, a polynomial must not be negative at any of its events
   //   purity: f_s, fixed or floating; its value and, for a variable, its range within [0, 1]
   // A polynomial's coefficients become parameters of the PDF. Returns whether the
   // background is set; otherwise one line says why and the PDF is left as it was. A
   // second call replaces the background and the purity.
   Bool_t setBackground(const LormBackground &b, RooAbsReal &purity);
   Bool_t hasBackground() const { return _background != nullptr; }
   // f_s now (1 without a background).
   Double_t purity() const;
   // The background as set (null without one); its coefficients are the PDF's.
   const LormBackground *background() const { return _background.get(); }
   // Per event, as modelValues takes them, the two normalised terms f_s |A|^2 / I_A into
   // signal and (1 - f_s) B / I_B into background; their sum is the PDF's normalised value.
   // Without a background: |A|^2 / I_A and 0.
   void componentValues(Long64_t n, const Double_t *p4Ks, const Double_t *p4Pion, const Double_t *p4Eta,
                        Double_t *signal, Double_t *background) const;

   using RooAbsReal::getVal;
   // calEva of one event; with a background, the PDF's normalised value there.
   Double_t getVal(Double_t *p4Ks, Double_t *p4Pion, Double_t *p4Eta);
   Double_t calEva(Double_t _p11, Double_t _p12, Double_t _p13, Double_t _p14, Double_t _p21, Double_t _p22,
                   Double_t _p23, Double_t _p24, Double_t _p31, Double_t _p32, Double_t _p33, Double_t _p34) const;
   // calEva of n events at once into out[0 .. n-1]: p4Ks, p4Pion and p4Eta hold the four-momenta
   // of the events back to back (4 n numbers each, energy first). Through the cached engine
   // (agreeing with calEva within 1e-12), or event by event when the object is literal.
   // With a background, the PDF's normalised value (the sum of componentValues).
   void modelValues(Long64_t n, const Double_t *p4Ks, const Double_t *p4Pion, const Double_t *p4Eta,
                    Double_t *out) const;

protected:
   RooRealProxy p11;
   RooRealProxy p12;
   RooRealProxy p13;
   RooRealProxy p14;
   RooRealProxy p21;
   RooRealProxy p22;
   RooRealProxy p23;
   RooRealProxy p24;
   RooRealProxy p31;
   RooRealProxy p32;
   RooRealProxy p33;
   RooRealProxy p34;

   Double_t evaluate() const override;
   Double_t evaluate(Double_t _p11, Double_t _p12, Double_t _p13, Double_t _p14, Double_t _p21, Double_t _p22,
                     Double_t _p23, Double_t _p24, Double_t _p31, Double_t _p32, Double_t _p33,
                     Double_t _p34) const;
   Int_t getAnalyticalIntegral(RooArgSet &allVars, RooArgSet &analVars, const char *rangeName = 0) const override;
   Double_t analyticalIntegral(Int_t code, const char *rangeName) const override;
   void doEval(RooFit::EvalContext &ctx) const override;
   std::unique_ptr<RooAbsReal> createNLLImpl(RooAbsData &data, const RooLinkedList &cmdList) override;
   // With AsymptoticError(true) and our likelihood, the correction is made from our
   // likelihood's per-event values (see LormAsymptoticErrors.h) instead of RooFit's evaluation
   // of the PDF event by event; anything else is RooFit's fitTo.
   std::unique_ptr<RooFitResult> fitToImpl(RooAbsData &data, const RooLinkedList &cmdList) override;
   // Keeps the background's coefficients those of the PDF when RooFit replaces its servers.
   bool redirectServersHook(const RooAbsCollection &newServerList, bool mustReplaceAll, bool nameChange,
                            bool isRecursiveStep) override;

private:
   // Reads the registry and the kernels to form the amplitude pair sums for the analysis.
   friend class LormPairSums;
   // Reads the registry, the samples and the normalisation to form the likelihood and its derivatives.
   friend class LormPWANll;

   void initialize();
   void attachSample(std::shared_ptr<const LormPWASample> sample);
   LormRegistry registryView() const;
   LormPWAEngine &normEngine() const;
   std::unique_ptr<LormPWAEngine> fractionEngine() const;
   Double_t meanValue(LormPWAEngine *engine) const;
   void sampleValues(Double_t *out) const;
   Int_t nAmps() const;
   // I_A: the mean of |A|^2 over the phase-space sample (the normalisation without a background);
   // with the registry already read into res (the cached evaluation only).
   Double_t signalNorm() const;
   Double_t signalNorm(const std::vector<LormResonance> &res) const;
   // The weights of the two terms, value = signal |A|^2 + background B: f_s / I_A and
   // (1 - f_s) / I_B; NaN (said once) when the purity leaves [0, 1] or B is negative at a
   // phase-space event.
   struct Mixture {
      Double_t signal, background;
   };
   Mixture mixture() const;
   std::vector<Double_t> backgroundCoefficients() const;
   // B at the phase-space events, as the last mixture() made it.
   const LormBackgroundColumn &normBackgroundColumn() const;
   // B at the events of column, at the current coefficients.
   const std::vector<Double_t> &backgroundAt(LormBackgroundColumn &column) const;
   // The PDF's value from |A|^2 (floored) and B at one event.
   Double_t mixedValue(const Mixture &m, Double_t signalValue, Double_t backgroundValue) const;
   // B at each of n events given as modelValues takes them.
   std::vector<Double_t> backgroundOf(Long64_t n, const Double_t *p4Ks, const Double_t *p4Pion,
                                      const Double_t *p4Eta) const;
   // |A|^2 (unfloored, as calEva) of n events as modelValues takes them.
   void signalValues(Long64_t n, const Double_t *p4Ks, const Double_t *p4Pion, const Double_t *p4Eta,
                     Double_t *out) const;
   // The list proxies by role, in the order of LormRole.
   template <class Self>
   static auto roleLists(Self &self);
   // Appends the parameters args (one per role, null where the form has none) and the
   // lineshape's parameters of its own to the lists its form fills and records the resonance;
   // returns the number of parameters of its own recorded, or -1, and nothing registered, when full.
   Int_t registerResonance(Int_t form, const Char_t *name, const Char_t *title, const TString &lineShape,
                           const RooAbsReal *const *args, const RooArgList *own = nullptr);

   RooListProxy _spinList;
   RooListProxy _mass1List;
   RooListProxy _width1List;
   RooListProxy _aList;
   RooListProxy _r0List;
   RooListProxy _rhoList;
   RooListProxy _phiList;
   RooListProxy _modeList;
   RooListProxy _r1List;
   RooListProxy _r2List;
   RooListProxy _g1List;
   RooListProxy _G1List;
   RooListProxy _G2List;
   // The lineshapes' parameters of their own (the addResonance form with a list of them) and
   // the parameters of the K-matrices and binned waves, in the order their registrations take them.
   RooListProxy _sAList;

   TString _fracDat;
   Int_t Nmc;

   LormPWAPoint *_dp;                           //! the point (not owned, unless read back: _readPoint)
   LormAngular _amp;                            //! products on the point's metric
   Bool_t _literal = kFALSE;                    // evaluate literally (cross-checks)
   Bool_t _rooFitLikelihood = kFALSE;           //! fits take RooFit's own likelihood
   std::unique_ptr<LormResonanceRecords> _records; // the registered resonances, in registration order
   std::unique_ptr<LormPWAFast> _fast;          //! shared sample and cached evaluation
   // The background: its density, the purity (one entry) and a polynomial's coefficients.
   std::unique_ptr<LormBackground> _background; // null without a background
   RooListProxy _purityList;
   RooListProxy _bgCoefList;

   // ---- Saving and reading back (ROOT files, workspaces; docs/persistence.md) ----------
public:
   // For ROOT I/O only: a PDF with no observables and no sample, which reading fills.
   LormPWAPdf();

private:
   void storeForWriting();
   void adoptBackgroundLists();
   void restoreAfterReading(const TBuffer &buffer);

   LormPWAPoint _point;                         // the point as written: phase-space file name and metric
   TString _phspChecksum;                       // MD5 of the phase-space events the normalisation used
   Long64_t _phspEvents = 0;                    // their number
   std::shared_ptr<LormPWAPoint> _readPoint;    //! the point of an object read back, shared with its clones

   // Version 1 is the first stored one. A later version must still read it: the twelve
   // observable proxies, the fourteen list proxies, _fracDat, _literal, the records of
   // the resonances (LormRecord, streamed member-wise by its dictionary, so a new kind of
   // registration is a new value in them, not a new layout), the point, and the sample's
   // event count and MD5 (over the momenta of the three particles, then the weights).
   // Version 2 adds the background: its density, the purity and the coefficients' lists.
   ClassDefOverride(LormPWAPdf, 2)
};

#endif
