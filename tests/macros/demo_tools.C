#include "MacroChecks.h"

// The tools from an interpreted macro: phase-space samples, and toy data from an
// amplitude PDF the macro builds itself (a lone K*(892) in the K-short pi+ pair).
int demo_tools()
{
   gSystem->Load("libFerlan");
   gSystem->Load("libLormTools");
   using macro::check;
   LormPhaseSpace phsp(12);
   check(phsp.writeWeighted("phsp.dat", 2000) == 2000, "phase-space sample");

   RooRealVar p11("p11", "", -2, 2), p12("p12", "", -2, 2), p13("p13", "", -2, 2), p14("p14", "", -2, 2);
   RooRealVar p21("p21", "", -2, 2), p22("p22", "", -2, 2), p23("p23", "", -2, 2), p24("p24", "", -2, 2);
   RooRealVar p31("p31", "", -2, 2), p32("p32", "", -2, 2), p33("p33", "", -2, 2), p34("p34", "", -2, 2);
   RooRealVar spin("spin", "", 1), mass("mass", "", 0.89167), width("width", "", 0.0514), rho("rho", "", 1);
   RooRealVar phi("phi", "", 0), pair("pair", "", 12), r1("r1", "", 3), r2("r2", "", 5), type("type", "", 1);
   LormPWAPoint point("phsp.dat");
   LormPWAPdf pdf("kstar", "K*(892) only", p11, p12, p13, p14, p21, p22, p23, p24, p31, p32, p33, p34, &point);
   pdf.addResonance("Kst", "K*(892)+", spin, mass, width, rho, phi, pair, r1, r2, type);

   LormToyMC toy(pdf, 99);
   check(toy.generate(3000, "kstar.dat") == 3000, "toy generation");
   check(toy.violations() == 0, "no event above the maximum");

   // A Breit-Wigner of width 0.0514 puts about half of its events within one width of
   // its mass; flat phase space puts about a tenth of its events there.
   RooArgList obs(p11, p12, p13, p14, p21, p22, p23, p24, p31, p32, p33, p34);
   std::unique_ptr<RooDataSet> data(RooDataSet::read("kstar.dat", obs, "Q"));
   check(data && data->numEntries() == 3000, "data read back");
   auto fractionNearPeak = [&](RooDataSet &d) {
      int near = 0;
      for (int i = 0; i < d.numEntries(); ++i) {
         const RooArgSet *row = d.get(i);
         const double k[4] = {row->getRealValue("p11"), row->getRealValue("p12"), row->getRealValue("p13"),
                              row->getRealValue("p14")};
         const double p[4] = {row->getRealValue("p21"), row->getRealValue("p22"), row->getRealValue("p23"),
                              row->getRealValue("p24")};
         near += std::abs(LormKinematics::invariantMass(k, p) - 0.89167) < 0.0514;
      }
      return double(near) / d.numEntries();
   };
   const double peak = fractionNearPeak(*data);
   LormToyMC flat([](const double *, const double *, const double *) { return 1.0; }, 98);
   flat.generate(3000, "flat.dat");
   std::unique_ptr<RooDataSet> flatData(RooDataSet::read("flat.dat", obs, "Q"));
   const double base = fractionNearPeak(*flatData);
   check(peak > 0.4 && peak < 0.8, TString::Format("K*(892) peak holds %.3f of the events", peak));
   check(base > 0.05 && base < 0.2, TString::Format("phase space near the peak: %.3f", base));
   return macro::failures();
}
