#ifndef LORM_REGISTRATION_CHECK_H
#define LORM_REGISTRATION_CHECK_H

// Internal to libFerlan (not installed, not in the dictionary).
//
// Messages for resonance registrations that the evaluation will turn into a zero amplitude.
// They name the resonance, the offending value and the valid choices. Nothing here changes
// the registry: a resonance the evaluation cannot use is still registered, yields zero and
// leaves every other resonance as it would be without it.

#include <string>
#include <vector>

#include "Rtypes.h"

#include "LormLineshapeTable.h"

namespace LormRegistrationCheck {

struct Registration {
   LormForm form;
   const char *name;
   const char *title;
   Int_t spin; // spin, pair code and propagator type as the evaluation reads them
   Int_t pair;
   Int_t type;            // not read by the evaluation for the named-lineshape form
   std::string lineShape; // named-lineshape form only
   int own = 0;           // the number of parameters of its own given (propagator-type form)
};

// One line per problem, each starting "Warn: LormPWAPdf::addResonance: "; none for a
// registration the evaluation uses as given.
std::vector<std::string> problems(const Registration &r);
// Writes the lines of problems() to standard output.
void report(const Registration &r);

// The lineshape names the named-lineshape form understands, and those of them closest to
// `given` (letter case ignored); empty when none is close.
const std::vector<std::string> &namedLineshapes();
std::vector<std::string> nearestLineshapes(const std::string &given);

} // namespace LormRegistrationCheck

#endif
