// The angular fit that the cases store: a phase-space sample and toy data from toyMC, the
// integral table from readMC, and a fit of a2 from a shifted start.
#ifndef ROUND_TRIP_ANGULAR_FIT_H
#define ROUND_TRIP_ANGULAR_FIT_H

#include "../RoundTrip.h"

namespace RoundTrip {

// Read again by the reader, which runs in the writer's folder.
const char *const kAngularPhsp = "roundtrip_phsp.dat";

struct AngularFit {
   RooTestPdf *pdf;
   RooDataSet *data;
   RooFitResult *result;
};

inline AngularFit angularFit(Store &s)
{
   auto &theta1 = s.keep(new RooRealVar("theta1", "theta1", 0, 1));
   auto &theta2 = s.keep(new RooRealVar("theta2", "theta2", 0, 1));
   auto &weight = s.keep(new RooRealVar("w", "w", 0, 2));
   auto &a1 = s.keep(new RooRealVar("a1", "a1", 1));
   auto &a2 = s.keep(new RooRealVar("a2", "a2", 0.6, 0, 5));
   auto &pdf = s.keep(new RooTestPdf("angular", "angular pdf", theta1, theta2, a1, a2, true, 0));
   pdf.toyMC(20000, kAngularPhsp, 11, 0);
   pdf.toyMC(2000, "roundtrip_data.dat", 12, 1);
   pdf.readMC(kAngularPhsp, "", "", "", "", "");
   auto &data = s.keep(pdf.readData("roundtrip_data.dat", "", "", RooArgSet(theta1, theta2, weight)));
   data.SetName("angularData");
   a2.setVal(1.0);
   auto &result = s.keep(pdf.fitTo(data, RooFit::Save(), RooFit::PrintLevel(-1)));
   result.SetName("angularFit");
   return {&pdf, &data, &result};
}

} // namespace RoundTrip

#endif
