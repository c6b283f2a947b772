// Comparing two fits of the same model and data: this library's likelihood against RooFit's.
#ifndef FERLAN_FITS_H
#define FERLAN_FITS_H

#include <cmath>

#include <gtest/gtest.h>

#include "RooFitResult.h"
#include "RooRealVar.h"

namespace ferlan_test {

// Same minimum within 0.01 sigma, errors within 1 %, same status and covariance
// quality.
inline void expectSameFit(const RooFitResult &ours, const RooFitResult &theirs, bool minos = false)
{
   EXPECT_EQ(ours.status(), theirs.status());
   EXPECT_EQ(ours.covQual(), theirs.covQual());
   const RooArgList &a = ours.floatParsFinal(), &b = theirs.floatParsFinal();
   ASSERT_EQ(a.size(), b.size());
   for (size_t i = 0; i < a.size(); i++) {
      const auto &x = static_cast<const RooRealVar &>(a[i]), &y = static_cast<const RooRealVar &>(b[i]);
      EXPECT_LT(std::abs(x.getVal() - y.getVal()), 0.01 * y.getError()) << x.GetName();
      EXPECT_LT(std::abs(x.getError() - y.getError()), 0.01 * y.getError()) << x.GetName();
      if (minos && y.hasAsymError()) {
         EXPECT_LT(std::abs(x.getErrorLo() - y.getErrorLo()), 0.01 * std::abs(y.getErrorLo())) << x.GetName();
         EXPECT_LT(std::abs(x.getErrorHi() - y.getErrorHi()), 0.01 * y.getErrorHi()) << x.GetName();
      }
   }
}

} // namespace ferlan_test

#endif
