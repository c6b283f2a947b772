#ifndef LORM_TOY_MC_H
#define LORM_TOY_MC_H

#include <functional>
#include <vector>

#include "Rtypes.h"
#include "TString.h"

#include "LormPhaseSpace.h"

class LormBackground;
class LormPWAPdf;
class RooArgList;
class RooDataSet;

// Toy data from an amplitude model: phase-space events are accepted with probability
// weight x model / maximum. The maximum of weight x model is scanned first over fresh
// phase-space events and multiplied by a safety factor; events of the generation that
// exceed it are counted and reported, since there the sample under-represents the model.
//
// With a background (setBackground), each event of the sample is a background event with
// probability 1 - purity, decided event by event, so the number of background events is
// binomial as in a real sample of fixed size; a background event is drawn by the same
// accept-reject from weight x density, with a maximum scanned for it. Which events are
// background is kept (truth(), writeTruth).
class LormToyMC {
public:
   // Model value of one event from the three four-momenta (energy first).
   using Model = std::function<Double_t(const Double_t *, const Double_t *, const Double_t *)>;
   // Model values of n events at once, out[0 .. n-1], from the three particles' four-momenta
   // back to back (4 n numbers each).
   using BatchModel = std::function<void(Long64_t n, const Double_t *, const Double_t *, const Double_t *, Double_t *out)>;
   // A background density over the Dalitz plot, B(m^2(K_S pi), m^2(pi eta)) >= 0 in GeV^2.
   using Density = std::function<Double_t(Double_t m2KsPi, Double_t m2PiEta)>;

   // Any amplitude PDF a user built; its unnormalised value calEva is the model, taken for
   // many phase-space events at once through the PDF's cached evaluation (event by event
   // when the PDF is set literal). A PDF with a background of its own
   // (LormPWAPdf::setBackground) gives signal events from its signal term and background
   // events from its background at its purity, both as they are at each generate call,
   // unless setBackground here says otherwise. The PDF must outlive this object.
   explicit LormToyMC(LormPWAPdf &pdf, UInt_t seed = 4357);
   // Any model function, for users and tests outside the amplitude library.
   explicit LormToyMC(Model model, UInt_t seed = 4357);

   // The phase-space generator, for instance to change the masses or the seed.
   LormPhaseSpace &phaseSpace() { return fPhsp; }

   // Settings of the maximum search. A factor or a count that is not positive is refused
   // with a message.
   void setSafetyFactor(Double_t factor);
   void setScanEvents(Long64_t n);
   void setVerbose(Bool_t verbose) { fVerbose = verbose; }

   // Background events at the given purity (the probability that an event is signal), from
   // a density such as LormBackground::density. A purity outside [0, 1] or an empty density
   // is refused with a message, and the generator stays as it was.
   void setBackground(Density density, Double_t purity);
   // The same from a background density as the amplitude PDF takes it (copied; a
   // polynomial's coefficients are read at their values at each event).
   void setBackground(const LormBackground &background, Double_t purity);
   // No background: every event signal (the default).
   void clearBackground();
   Bool_t hasBackground() const { return static_cast<bool>(fBackground); }
   Double_t purity() const { return fPurity; }

   // Scans weight x model over the scan events; stores and returns the scaled maximum.
   Double_t scanMaximum();

   // Generates nEvents accepted events, scanning the maximum first (every call, since the
   // model may have changed since the last). Writes them to textFile through LormSampleWriter
   // (the momenta alone: twelve columns a line, or, for a name ending in ".root", the tree
   // "events" with branches p11 ... p34), which readData reads, and, when rootFile is not
   // empty, as the tree treeName of rootFile, branches alike (file recreated). Either file
   // name may be empty. Returns the number of events written,
   // or -1 with a message on failure.
   Long64_t generate(Long64_t nEvents, const char *textFile, const char *rootFile = "", const char *treeName = "toy");

   // Reads a sample as generate writes it (a text file, or a tree as LormEventSample::read
   // names it: "toy.root", "toy.root:toy") into a new dataset of the given twelve
   // observables (the caller owns it), through LormEventSample::read: a file refused there
   // (a short line, a NaN, ...) gives no dataset. Events outside an observable's range are
   // left out, and said. Returns null, with a message naming the file, when it cannot be
   // read, is refused or holds no event inside the ranges.
   static RooDataSet *readData(const char *textFile, const RooArgList &observables);

   Double_t maximum() const { return fMaximum; }
   Double_t safetyFactor() const { return fSafety; }
   // Counters of the last generate call.
   Long64_t trials() const { return fTrials; }
   Long64_t accepted() const { return fAccepted; }
   Long64_t violations() const { return fViolations; }
   // Largest weight x model / maximum met in the last generation (above 1 means violated).
   Double_t largestRatio() const { return fLargestRatio; }
   // The background's maximum of weight x density from the last generation's scan.
   Double_t backgroundMaximum() const { return fBackgroundMaximum; }
   // Per event of the last sample, in file order: 1 for a background event, 0 for signal.
   const std::vector<Char_t> &truth() const { return fTruth; }
   Long64_t backgroundEvents() const;
   // The truth as text, one flag a line in the sample's order; false with a message on failure.
   Bool_t writeTruth(const char *file) const;

private:
   explicit LormToyMC(BatchModel model, UInt_t seed);
   // Scans weight x model of one source over the scan events; the scaled maximum.
   Double_t scan(const BatchModel &model, const char *what);

   BatchModel fModel;
   LormPWAPdf *fPdf = nullptr; // the PDF the model comes from, if any
   BatchModel fBackground; // empty: no background set here
   Double_t fPurity = 1;
   LormPhaseSpace fPhsp;
   Double_t fSafety = 1.2;
   Long64_t fScanEvents = 50000;
   Double_t fMaximum = 0, fBackgroundMaximum = 0;
   std::vector<Char_t> fTruth;
   Bool_t fVerbose = kTRUE;
   Long64_t fTrials = 0;
   Long64_t fAccepted = 0;
   Long64_t fViolations = 0;
   Double_t fLargestRatio = 0;

   ClassDef(LormToyMC, 0)
};

#endif
