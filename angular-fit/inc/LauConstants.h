#ifndef LAU_CONSTANTS_H
#define LAU_CONSTANTS_H

#include <cmath>

#include "Rtypes.h"

// Particle masses (GeV), lifetimes (ps), mixing and mathematical constants for angular
// and amplitude studies. The squares are fixed at compile time; the few that need a
// library function are computed when the library is loaded.
namespace LauConstants {

const Double_t mD = 1.86961;
const Double_t mD0 = 1.86484;
const Double_t mDs = 1.9683;
const Double_t mB = 5.27926;
const Double_t mB0 = 5.27958;
const Double_t mBs0 = 5.36677;
const Double_t mPi = 0.13957018;
const Double_t mPi0 = 0.1349766;
const Double_t mK = 0.493677;
const Double_t mK0 = 0.497614;
const Double_t mEta = 0.547862;
const Double_t mEtaPrime = 0.95778;

const Double_t mDSq = mD * mD;
const Double_t mD0Sq = mD0 * mD0;
const Double_t mDsSq = mDs * mDs;
const Double_t mBSq = mB * mB;
const Double_t mB0Sq = mB0 * mB0;
const Double_t mBs0Sq = mBs0 * mBs0;
const Double_t mPiSq = mPi * mPi;
const Double_t mPi0Sq = mPi0 * mPi0;
const Double_t mKSq = mK * mK;
const Double_t mK0Sq = mK0 * mK0;
const Double_t mEtaSq = mEta * mEta;
const Double_t mEtaPrimeSq = mEtaPrime * mEtaPrime;

const Double_t tauB = 1.638;
const Double_t tauB0 = 1.519;
const Double_t deltaMd = 0.51;

// 21.5 degrees in radians
const Double_t beta = 0.3752457891787809;
const Double_t sin2beta = std::sin(2.0 * beta);

const Double_t pi = 3.141592653589793;
const Double_t rootPi = std::sqrt(pi);
const Double_t twoPi = 6.283185307179586;
const Double_t threePi = 9.42477796076938;
const Double_t sixPi = 18.84955592153876;
const Double_t pim4 = std::pow(pi, -0.25);
const Double_t piBy2 = 1.5707963267948966;
const Double_t rootPiBy2 = std::sqrt(piBy2);
const Double_t invPi = 0.3183098861837907;
const Double_t root2 = std::sqrt(2.0);
const Double_t log4 = std::log(4.0);

} // namespace LauConstants

#endif
