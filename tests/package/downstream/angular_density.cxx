// A user's program on the angular library: RooTestPdf's density a1 theta1^2 + a2 theta2
// at a few points. Exit status 0 when every value is right.
#include <cmath>
#include <iostream>

#include "RooRealVar.h"

#include "RooTestPdf.h"

int main()
{
   RooRealVar theta1("theta1", "theta1", 0, 3.2), theta2("theta2", "theta2", 0, 3.2);
   RooRealVar a1("a1", "a1", 0.6), a2("a2", "a2", 0.25);
   const RooTestPdf pdf("pdf", "angular", theta1, theta2, a1, a2, false, 0);
   int failures = 0;
   for (const double t1 : {0.3, 1.5, 2.9}) {
      for (const double t2 : {0.1, 2.0}) {
         const double value = pdf.evaluate(t1, t2);
         const double expected = 0.6 * t1 * t1 + 0.25 * t2;
         failures += !(std::fabs(value - expected) <= 1e-12 * expected);
      }
   }
   std::cout << "angular_density: " << failures << " failures" << std::endl;
   return failures == 0 ? 0 : 1;
}
