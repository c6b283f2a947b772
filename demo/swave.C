// The pi-eta S-wave of D+ -> K-short pi+ eta two ways: toy data from K*(892)+ and an a0
// K-matrix (a0(980), a0(1450) in pi+ eta and K+ K0bar), fitted once with that K-matrix
// (production couplings free) and once with a 10-knot binned wave in its place; the binned
// wave's magnitude and phase at the knots, with their errors, and the spline between them as a
// figure; the fraction matrix of both fits and the wave's table of knots in the summary.
// Writes into outDir: swave_phsp.dat, swave_flat.dat (the fit-fraction sample), swave_data.dat, swave_wave.png/.pdf,
// swave_projections.png/.pdf (the K-matrix fit), swave_summary.txt.
//
//   root -b -q -l 'demo/swave.C("demo-output", 4000, 60000, 7)'
//
// Returns 0 on success, the number of problems otherwise.

#include "RooArgList.h"
#include "RooDataSet.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooRealVar.h"
#include "TSystem.h"

#include "LormFitAnalysis.h"
#include "LormPWAPdf.h"
#include "LormPWAPoint.h"
#include "LormPhaseSpace.h"
#include "LormPlots.h"
#include "LormToyMC.h"

R__LOAD_LIBRARY(libFerlan)
R__LOAD_LIBRARY(libLormTools)

#include <cmath>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <tuple>
#include <vector>

namespace swaveDemo {

// The twelve observables, the point and the PDF, with K*(892)+ as the reference amplitude.
struct Model {
   std::deque<RooRealVar> v; // every variable, kept alive with the PDF
   RooArgList obs;
   std::unique_ptr<LormPWAPoint> point;
   std::unique_ptr<LormPWAPdf> pdf;
   RooRealVar *find(const char *name)
   {
      for (RooRealVar &x : v)
         if (x.GetName() == TString(name))
            return &x;
      return nullptr;
   }
   RooRealVar &var(const char *name, double value, double lo = 0, double hi = 0)
   {
      if (lo < hi)
         v.emplace_back(name, name, value, lo, hi);
      else
         v.emplace_back(name, name, value);
      return v.back();
   }
   explicit Model(const TString &phsp)
   {
      for (int i = 1; i <= 3; i++)
         for (int j = 1; j <= 4; j++)
            obs.add(var(Form("p%d%d", i, j), 0, -2, 2));
      point = std::make_unique<LormPWAPoint>(phsp);
      auto o = [&](int i) -> RooAbsReal & { return static_cast<RooAbsReal &>(obs[i]); };
      pdf = std::make_unique<LormPWAPdf>("swave", "pi eta S-wave", o(0), o(1), o(2), o(3), o(4), o(5), o(6), o(7),
                                         o(8), o(9), o(10), o(11), point.get());
      pdf->addResonance("Kst892", "K*(892)+", var("spin1", 1), var("mKst", 0.89167), var("wKst", 0.0514),
                        var("rhoKst", 1.0), var("phiKst", 0.0), var("pair12", 12), var("rRes", 3.0), var("rD", 5.0),
                        var("rbw", 1));
   }
   // The a0 K-matrix in pair 23; production couplings free when free is true.
   RooArgList kmatrix(bool free)
   {
      RooArgList rho, phi, floated;
      const double b[4] = {2.2, 1.1, 0.6, 0.0}, p[4] = {0.5, 2.0, -1.0, 0.0};
      for (int t = 0; t < 4; t++) {
         const bool f = free && t < 3; // the K Kbar constant stays at 0
         rho.add(f ? var(Form("kmRho%d", t), b[t], 0, 20) : var(Form("kmRho%d", t), b[t]));
         phi.add(f ? var(Form("kmPhi%d", t), p[t], -10, 10) : var(Form("kmPhi%d", t), p[t]));
         if (f)
            floated.add(rho[t]), floated.add(phi[t]);
      }
      pdf->addKMatrix("a0", "a0 S-wave", var("pair23", 23),
                      RooArgList(var("mPi", 0.13957), var("mEta", 0.547862), var("mK", 0.493677), var("mK0", 0.497611)),
                      RooArgList(var("m1", 0.95), var("m2", 1.45)),
                      RooArgList(var("g11", 0.43), var("g12", 0.52), var("g21", 0.61), var("g22", -0.25)),
                      RooArgList(var("f11", 0.3), var("f12", -0.2), var("f22", 0.15)), var("s0", -0.5), rho, phi);
      return floated;
   }
};

// Over the pi-eta mass range of the decay, 0.687 to 1.372 GeV.
const std::vector<double> kKnots{0.69, 0.75, 0.85, 0.92, 0.96, 1.00, 1.05, 1.12, 1.22, 1.36};
const int kReference = 5; // the knot at 1.00 GeV, held at 1 + 0i

// The 10-knot binned wave "wave" in pair 23, its knots' values and coupling free.
void addWave(Model &m)
{
   RooArgList re, im;
   for (int k = 0; k < 10; k++)
      if (k != kReference) {
         re.add(m.var(Form("re%d", k), 0.5, -20, 20));
         im.add(m.var(Form("im%d", k), 0.0, -20, 20));
      }
   RooRealVar &rhoW = m.var("rhoW", 2.0, 0, 50), &phiW = m.var("phiW", 0.5, -10, 10);
   m.pdf->addBinnedWave("wave", "pi eta S-wave", m.var("pair23", 23), kKnots, re, im, rhoW, phiW, kReference);
}

std::unique_ptr<RooFitResult> fit(LormPWAPdf &pdf, RooDataSet &data)
{
   return std::unique_ptr<RooFitResult>(
      pdf.fitTo(data, RooFit::Save(), RooFit::PrintLevel(-1), RooFit::Strategy(1)));
}

} // namespace swaveDemo

int swave(const char *outDir = "demo-output", Int_t nData = 4000, Int_t nPhsp = 60000, UInt_t seed = 7)
{
   gSystem->mkdir(outDir, kTRUE);
   const TString dir(outDir), phsp = dir + "/swave_phsp.dat", dataFile = dir + "/swave_data.dat",
                 flat = dir + "/swave_flat.dat";
   int problems = 0;
   LormPhaseSpace gen(seed);
   if (gen.writeWeighted(phsp, nPhsp) != nPhsp || gen.writeUnweighted(flat, nPhsp / 4) != nPhsp / 4)
      return 1;

   // Toy data from the K-matrix model.
   swaveDemo::Model truth(phsp);
   truth.kmatrix(false);
   LormToyMC toy(*truth.pdf, seed + 1);
   if (toy.generate(nData, dataFile) != nData)
      return 1;
   std::unique_ptr<RooDataSet> data(LormToyMC::readData(dataFile, truth.obs));
   if (!data)
      return 1;

   // Fit 1: the K-matrix, its three production couplings free from shifted values.
   swaveDemo::Model km(phsp);
   const RooArgList kmFloated = km.kmatrix(true);
   for (RooAbsArg *a : kmFloated) {
      auto *x = static_cast<RooRealVar *>(a);
      x->setVal(x->getVal() * 0.8 + 0.1);
   }
   std::unique_ptr<RooFitResult> kmResult = swaveDemo::fit(*km.pdf, *data);
   problems += !kmResult || kmResult->status() != 0;

   // Fit 2: a 10-knot binned wave in place of the K-matrix.
   swaveDemo::Model bw(phsp);
   swaveDemo::addWave(bw);
   std::unique_ptr<RooFitResult> bwResult = swaveDemo::fit(*bw.pdf, *data);
   problems += !bwResult || bwResult->status() != 0;

   std::ofstream summary((dir + "/swave_summary.txt").Data());
   auto report = [&](const char *what, const RooFitResult *r) {
      summary << what << ": fit status " << (r ? r->status() : -1) << ", -log L " << (r ? r->minNll() : NAN)
              << "\n";
      if (r)
         for (const RooAbsArg *a : r->floatParsFinal()) {
            const auto *x = static_cast<const RooRealVar *>(a);
            summary << "  " << x->GetName() << " " << x->getVal() << " +- " << x->getError() << "\n";
         }
   };
   report("K-matrix", kmResult.get());
   report("binned wave", bwResult.get());

   // The analysis layer shows each S-wave as one state: the fraction matrix of both fits.
   for (auto [what, model, result] : {std::make_tuple("K-matrix", &km, kmResult.get()),
                                      std::make_tuple("binned wave", &bw, bwResult.get())})
      if (result)
         summary << what << ": " << LormFitAnalysis::fractions(*model->pdf, *result, 200, 1, flat).table();

   // The mass projections of the K-matrix fit, its four production terms one component.
   if (kmResult) {
      LormMassProjections projections(*km.pdf, phsp);
      projections.addComponent("K*(892)+", *km.find("rhoKst"));
      for (int t = 0; t < 4; t++)
         projections.addComponent("a0 S-wave", *km.find(Form("kmRho%d", t)));
      problems += !(projections.fill(*data) && projections.draw(dir + "/swave_projections.png"));
   }

   // The binned wave at the knots: its value relative to the reference knot (1 + 0i there),
   // with errors from the fitted covariance, as a table and a figure.
   if (bwResult) {
      const LormBinnedWave wave = LormFitAnalysis::binnedWave(*bw.pdf, *bwResult, "wave");
      summary << wave.table();
      for (Int_t k = 0; k < wave.knots(); k++) {
         const LormBinnedWave::Knot &x = wave.knot(k);
         summary << "knot " << k << " m=" << x.mass << " |A|=" << x.magnitude << " +- " << x.magnitudeError
                 << " phase=" << x.phase << " +- " << x.phaseError << "\n";
      }
      problems += !LormPlots::binnedWave(wave, dir + "/swave_wave.png");
   }
   std::cout << "swave: " << problems << " problem(s); summary in " << dir << "/swave_summary.txt" << std::endl;
   return problems;
}
