#ifndef LORM_TOOLS_QUIET_FITS_H
#define LORM_TOOLS_QUIET_FITS_H

#include "RooMsgService.h"

namespace LormAnalysisSupport {

// RooFit's progress messages kept below warnings while an analysis runs its fits.
class QuietFits {
public:
   QuietFits() : fLevel(RooMsgService::instance().globalKillBelow())
   {
      RooMsgService::instance().setGlobalKillBelow(RooFit::WARNING);
   }
   ~QuietFits() { RooMsgService::instance().setGlobalKillBelow(fLevel); }
   QuietFits(const QuietFits &) = delete;
   QuietFits &operator=(const QuietFits &) = delete;

private:
   RooFit::MsgLevel fLevel;
};

} // namespace LormAnalysisSupport

#endif
