// A user's program: K*(892)+ -> K0S pi+ and a0(980)+ -> eta pi+ as relativistic
// Breit-Wigner resonances in LormPWAPdf, evaluated at the events of a phase-space sample.
// RooFit's normalised value must be calEva divided by the phase-space integral, which is
// the weighted mean of calEva over the sample. Exit status 0 when all holds.
#include <cmath>
#include <cstdio>
#include <deque>
#include <iostream>
#include <string>
#include <vector>

#include "RooArgSet.h"
#include "RooRealVar.h"

#include "FerlanVessaVersion.h"
#include "LormPWAPdf.h"
#include "LormPWAPoint.h"

namespace {

// Thirteen numbers per event: three four-momenta (energy first) and the weight.
std::vector<std::vector<double>> readSample(const char *file)
{
   std::vector<std::vector<double>> events;
   FILE *fp = std::fopen(file, "r");
   // A file that can't be opened gives an empty vector, which main then reports as too few events.
   if (!fp)
      return events;
   std::vector<double> e(13);
   while (true) {
      int n = 0;
      // The %lf conversion skips blanks and line ends alike, so an event may lie on one line or be
      // split over several.
      while (n < 13 && std::fscanf(fp, "%lf", &e[n]) == 1)
         ++n;
      // A partial last event is dropped: 27 numbers give two events, and the odd one is discarded.
      // A token that isn't a number ends the reading here too.
      if (n < 13)
         break;
      events.push_back(e);
   }
   std::fclose(fp);
   return events;
}

// Built without ranges, these variables are constant in RooFit. The tag keeps the names of two
// resonances apart, as in mKst and ma0.
struct Resonance {
   RooRealVar spin, mass, width, rho, phi, pair, r1, r2, type;
   Resonance(const std::string &tag, double s, double m, double w, double rhoV, double phiV, double pairCode)
      : spin(("spin" + tag).c_str(), "", s), mass(("m" + tag).c_str(), "", m), width(("w" + tag).c_str(), "", w),
        rho(("rho" + tag).c_str(), "", rhoV), phi(("phi" + tag).c_str(), "", phiV),
        pair(("pair" + tag).c_str(), "", pairCode), r1(("r1" + tag).c_str(), "", 3.0),
        r2(("r2" + tag).c_str(), "", 5.0), type(("type" + tag).c_str(), "", 1)
   {
   }
};

} // namespace

int main(int argc, char **argv)
{
   if (argc != 2) {
      std::cerr << "usage: two_resonances PHASE_SPACE_FILE" << std::endl;
      return 2;
   }
   const auto sample = readSample(argv[1]);
   if (sample.size() < 100) {
      std::cerr << "two_resonances: too few events in " << argv[1] << std::endl;
      return 1;
   }
   // A deque leaves its elements in place as it grows, so the pointers held by the set stay valid.
   std::deque<RooRealVar> p;
   RooArgSet observables;
   // The order matters: p[0] to p[11] must match the first twelve numbers of an event.
   for (const char *name : {"p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34"})
      observables.add(p.emplace_back(name, name, 0.0, -2.0, 2.0));
   LormPWAPoint point(argv[1]);
   LormPWAPdf pdf("pdf", "two resonances", p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11],
                  &point);
   Resonance kst("Kst", 1, 0.89166, 0.0508, 1.0, 0.0, 12);
   Resonance a0("a0", 0, 0.980, 0.092, 0.8, 1.2, 23);
   for (Resonance *r : {&kst, &a0})
      pdf.addResonance(r->mass.GetName(), r->mass.GetName(), r->spin, r->mass, r->width, r->rho, r->phi, r->pair,
                       r->r1, r->r2, r->type);

   auto raw = [&](const std::vector<double> &e) {
      return pdf.calEva(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11]);
   };
   double integral = 0;
   // The sum is divided by the event count, not by the total weight: weights 0.5 and 1 with values
   // 2 and 4 give (1 + 4) / 2 = 2.5.
   for (const auto &e : sample)
      integral += e[12] * raw(e);
   integral /= sample.size();

   int failures = 0;
   for (std::size_t i = 0; i < 5; ++i) {
      std::vector<double> e = sample[i];
      // setVal clips to the range of -2 to 2, so a component outside it would make the two
      // densities disagree.
      for (int k = 0; k < 12; ++k)
         p[k].setVal(e[k]);
      // Passing the observables asks for the normalised density; without them getVal would return
      // the unnormalised value.
      const double value = pdf.getVal(&observables);
      const double expected = raw(e) / integral;
      // The normalised value may differ by 1e-9 relative, but the overload taking three
      // four-momentum arrays must equal calEva exactly.
      const bool ok = std::isfinite(value) && value > 0 && std::fabs(value - expected) <= 1e-9 * expected &&
                      pdf.getVal(&e[0], &e[4], &e[8]) == raw(e);
      failures += !ok;
      std::cout << "event " << i << ": density " << value;
      if (!ok)
         std::cout << "  FAILED, expected " << expected;
      std::cout << "\n";
   }
   std::cout << "two_resonances: Ferlan " << FERLANVESSA_VERSION << ", " << sample.size()
             << " phase-space events, integral " << integral << ", " << failures << " failures" << std::endl;
   return failures == 0 ? 0 : 1;
}
