// The asymptotically correct covariance of a fit to weighted events,
//   C = V (sum_e w_e^2 s_e s_e^T) V,   s_e = d log P(x_e) / d theta,
// V the inverse Hessian of -sum_e w_e log P(x_e) (the covariance HESSE gives the weighted
// fit). The scores s_e of all events come from our likelihood at theta +- h for one
// parameter at a time, h = 1e-4 of the parameter's error, as RooFit takes its derivatives,
// so a fit of thousands of events needs two passes over the data per parameter instead of
// RooFit's evaluations of the PDF event by event.
#ifndef LORM_ASYMPTOTIC_ERRORS_H
#define LORM_ASYMPTOTIC_ERRORS_H

#include <string>

#include "RooLinkedList.h"

class LormPWANll;
class RooArgSet;
class RooCmdArg;
class RooFitResult;

namespace LormAsymptoticErrors {

// Whether the options ask for AsymptoticError(true) in a fit whose corrected covariance this
// library can make: no MINOS (which RooFit runs after the correction, on it) and no
// SumW2Error beside it.
bool wanted(const RooLinkedList &cmdList);

// Whether the options ask for the fit result (Save(true)).
bool saveAsked(const RooLinkedList &cmdList);

// The commands of a fitTo that reach the likelihood (what RooFit hands to createNLL).
RooLinkedList likelihoodCommands(const RooLinkedList &cmdList);

// The same fit options with AsymptoticError(false) in place of AsymptoticError(true) (an
// explicit choice, so RooFit does not warn about weighted data), and with Save (which a
// caller may not have asked for). The list does not own its commands: the two given must
// outlive it.
RooLinkedList withoutCorrection(const RooLinkedList &cmdList, RooCmdArg &noCorrection, RooCmdArg &save);

// Puts the corrected covariance into the result (covariance, correlations, global
// correlations, the errors of the final parameters) and the errors into the fitted
// parameters among params. The parameters must be at the fitted values. False, with nothing
// changed, when a floated parameter has no usable error to step by. why is set then.
bool correct(const LormPWANll &nll, const RooArgSet &params, RooFitResult &result, std::string &why);

} // namespace LormAsymptoticErrors

#endif
