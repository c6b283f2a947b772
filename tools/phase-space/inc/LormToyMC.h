#ifndef LORM_TOY_MC_H
#define LORM_TOY_MC_H

#include <functional>

#include "Rtypes.h"
#include "TString.h"

#include "LormPhaseSpace.h"

class LormPWAPdf;
class RooArgList;
class RooDataSet;

// Toy data from an amplitude model: phase-space events are accepted with probability
// weight x model / maximum. The maximum of weight x model is scanned first over fresh
// phase-space events and multiplied by a safety factor; events of the generation that
// exceed it are counted and reported, since there the sample under-represents the model.
class LormToyMC {
public:
   // Model value of one event from the three four-momenta (energy first).
   using Model = std::function<Double_t(const Double_t *, const Double_t *, const Double_t *)>;
   // Model values of n events at once, out[0 .. n-1], from the three particles' four-momenta
   // back to back (4 n numbers each).
   using BatchModel = std::function<void(Long64_t n, const Double_t *, const Double_t *, const Double_t *, Double_t *out)>;

   // Any amplitude PDF a user built; its unnormalised value calEva is the model, taken for
   // many phase-space events at once through the PDF's cached evaluation (event by event
   // when the PDF is set literal). The PDF must outlive this object.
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

   // Scans weight x model over the scan events; stores and returns the scaled maximum.
   Double_t scanMaximum();

   // Generates nEvents accepted events, scanning the maximum first (every call, since the
   // model may have changed since the last). Writes them as twelve columns per line
   // to textFile (LormSampleWriter, the momenta alone), which readData reads, and, when rootFile
   // is not empty, as the tree treeName with branches p11 ... p34 to rootFile (mode
   // "recreate"). Either file name may be empty. Returns the number of events written,
   // or -1 with a message on failure.
   Long64_t generate(Long64_t nEvents, const char *textFile, const char *rootFile = "", const char *treeName = "toy");

   // Reads a text file as generate writes it into a new dataset of the given twelve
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

private:
   explicit LormToyMC(BatchModel model, UInt_t seed);

   BatchModel fModel;
   LormPhaseSpace fPhsp;
   Double_t fSafety = 1.2;
   Long64_t fScanEvents = 50000;
   Double_t fMaximum = 0;
   Bool_t fVerbose = kTRUE;
   Long64_t fTrials = 0;
   Long64_t fAccepted = 0;
   Long64_t fViolations = 0;
   Double_t fLargestRatio = 0;

   ClassDef(LormToyMC, 0)
};

#endif
