// The default Dalitz model (DalitzModel.C) with an incoherent background, as the worked
// analysis and the background toy study fit it:
//   P(x) = f_s |A(x)|^2 / I_A + (1 - f_s) B(x) / I_B,   f_s = purity, 0.92 when generated,
// B from a sideband-like histogram over (m^2(K_S pi), m^2(pi eta)): a smooth shape, falling
// with m^2(K_S pi) and raised at low m^2(pi eta), filled from flat phase-space events as a
// sideband of a real sample would give it (the bins along the boundary, only partly inside
// the plot, hold less per unit area, as in a real sideband).
//
//   BackgroundModel(phspFile)    DalitzModel plus
//     .purity                      f_s, floated in the fit, range [0, 1]
//     .sideband                    the TH2D the background density comes from
//     .background                  the LormBackground made from it, set into pdf
//     .floatedAll()                the eight signal parameters and the purity
//     .setTrueAll()                the generated values, the purity included
//
//   #include "BackgroundModel.C"   then   BackgroundModel m("phsp.dat");   m.pdf->fitTo(...)

#ifndef BACKGROUND_MODEL_C
#define BACKGROUND_MODEL_C

#include "DalitzModel.C"

#include "TH2D.h"

#include "LormBackground.h"
#include "LormKinematics.h"
#include "LormPhaseSpace.h"

R__LOAD_LIBRARY(libLormTools)

#include <cmath>
#include <memory>
#include <vector>

// The background shape the sideband is filled with (not normalised), x = m^2(K_S pi) and
// y = m^2(pi eta) in GeV^2.
inline Double_t sidebandShape(Double_t x, Double_t y)
{
   return (2.0 - x) * (1 + 1.5 * std::exp(-(y - 0.47) / 0.3));
}

// The sideband histogram: 24 x 24 bins over the kinematic limits of D+ -> K_S pi+ eta,
// filled with nEvents flat phase-space events, each weighted by the shape.
inline std::unique_ptr<TH2D> sidebandHistogram(Long64_t nEvents = 200000, UInt_t seed = 77)
{
   LormPhaseSpace phsp(seed);
   const Double_t M = phsp.parentMass(), m1 = phsp.daughterMass(1), m2 = phsp.daughterMass(2),
                  m3 = phsp.daughterMass(3);
   auto h = std::make_unique<TH2D>("sideband", "sideband;m^{2}(K_{S}^{0}#pi^{+}) [GeV^{2}];m^{2}(#pi^{+}#eta) [GeV^{2}]",
                                   24, (m1 + m2) * (m1 + m2), (M - m3) * (M - m3), 24, (m2 + m3) * (m2 + m3),
                                   (M - m1) * (M - m1));
   h->SetDirectory(nullptr);
   Double_t p1[4], p2[4], p3[4];
   for (Long64_t e = 0; e < nEvents; ++e) {
      phsp.nextUnweighted(p1, p2, p3);
      const Double_t x = LormKinematics::invariantMassSq(p1, p2), y = LormKinematics::invariantMassSq(p2, p3);
      h->Fill(x, y, sidebandShape(x, y));
   }
   return h;
}

struct BackgroundModel : DalitzModel {
   static constexpr Double_t kTruePurity = 0.92;
   RooRealVar purity{"purity", "f_{s}", kTruePurity, 0, 1};
   std::unique_ptr<TH2D> sideband = sidebandHistogram();
   LormBackground background{*sideband};

   explicit BackgroundModel(const char *phspFile) : DalitzModel(phspFile) { pdf->setBackground(background, purity); }

   std::vector<RooRealVar *> floatedAll()
   {
      std::vector<RooRealVar *> all = floated();
      all.push_back(&purity);
      return all;
   }

   void setTrueAll()
   {
      setTrue();
      purity.setVal(kTruePurity);
   }
};

#endif
