#ifndef LORM_WRAP_PHASE_H
#define LORM_WRAP_PHASE_H

#include "Rtypes.h"

// Phase wrapped to (-pi, pi].
Double_t lormWrapPhase(Double_t phi);

#endif
