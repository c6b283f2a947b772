// Fuzz target of the fit-fraction sample reader: every input is the text of the file that
// setFracDat names, read by MCIntG (LormEventSample::read, the momenta alone) and averaged over the
// amplitude model. The model holds one resonance of each lineshape family (Breit-Wigner
// vector, K*0(1430) form, named a0(980) lineshape), so the events read reach all the
// amplitude kernels.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "RooRealVar.h"
#include "TString.h"

#include "LormPWAPdf.h"
#include "LormPWAPoint.h"

#include "FuzzSupport.h"

namespace {

// One resonance's parameters.
struct Reso {
   RooRealVar spin, mass, width, a, r0, rho, phi, mode, r1, r2, g1, G1, G2;
   Reso(const char *t, double s, double m, double w, double md, double g)
      : spin(Form("spin_%s", t), "", s), mass(Form("mass_%s", t), "", m), width(Form("width_%s", t), "", w),
        a(Form("a_%s", t), "", 2.0), r0(Form("r0_%s", t), "", 1.5), rho(Form("rho_%s", t), "", 1),
        phi(Form("phi_%s", t), "", 0.3), mode(Form("mode_%s", t), "", md), r1(Form("r1_%s", t), "", 3),
        r2(Form("r2_%s", t), "", 5), g1(Form("g1_%s", t), "", g), G1(Form("G1_%s", t), "", 0.35),
        G2(Form("G2_%s", t), "", 0.3)
   {
   }
};

// A valid two-event phase-space sample, so that construction itself is not what is fuzzed.
const char *const kPhaseSpace = "0.9 0.1 0.2 0.3\n0.4 -0.1 0.1 0.05\n0.6 0.0 -0.3 -0.35 1.0\n"
                                "0.8 -0.2 0.1 0.1\n0.5 0.3 -0.1 0.2\n0.57 -0.1 0.0 -0.3 0.5\n";

struct Fixture : fuzz::Target {
   fuzz::AmplitudeObservables obs;
   Reso kst{"Kst", 1, 0.8917, 0.0514, 12, 1};
   Reso k1430{"K1430", 0, 1.425, 0.27, 13, 2};
   Reso a980{"a980", 0, 0.98, 0.0, 23, 0};
   std::string phsp = fuzz::scratchFile("frac-phsp", ".dat");
   LormPWAPoint point;
   std::unique_ptr<LormPWAPdf> pdf;

   Fixture() : fuzz::Target("frac")
   {
      fuzz::writeFile(phsp, reinterpret_cast<const std::uint8_t *>(kPhaseSpace), std::strlen(kPhaseSpace));
      point = LormPWAPoint(TString(phsp.c_str()));
      auto &o = obs;
      pdf = std::make_unique<LormPWAPdf>("pdf", "pdf", o.p11, o.p12, o.p13, o.p14, o.p21, o.p22, o.p23, o.p24, o.p31,
                                         o.p32, o.p33, o.p34, &point);
      auto &k = kst, &c = k1430, &b = a980;
      pdf->addResonance("Kst", "Kst", k.spin, k.mass, k.width, k.rho, k.phi, k.mode, k.r1, k.r2, k.g1);
      pdf->addResonance("K1430", "K1430", c.spin, c.mass, c.width, c.a, c.r0, c.rho, c.phi, c.mode, c.r1, c.r2,
                        c.g1);
      pdf->addResonance("a980", "a980", b.spin, b.mass, b.G1, b.G2, b.rho, b.phi, b.mode, b.r1, b.r2,
                        TString("a980_0"));
      pdf->setFracDat(TString(path().c_str()));
   }
   void run(const std::uint8_t *, std::size_t) override
   {
      volatile double sink = pdf->MCIntG();
      (void)sink;
   }
};

} // namespace

std::unique_ptr<fuzz::Target> fuzz::makeTarget()
{
   return std::make_unique<Fixture>();
}
