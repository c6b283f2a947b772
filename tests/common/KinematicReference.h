#ifndef FERLAN_TESTS_KINEMATIC_REFERENCE_H
#define FERLAN_TESTS_KINEMATIC_REFERENCE_H

// Reference physics for the kernel tests, written from the textbook formulas and kept
// apart from the library's own arithmetic.

#include <cmath>
#include <complex>
#include <sstream>

#include <gtest/gtest.h>

#include "TComplex.h"

namespace ferlan_ref {

using cplx = std::complex<double>;

// Squared breakup momentum of a -> 1 2 in the rest frame of a, from the Kallen function:
// lambda(s, m1^2, m2^2) / (4 s) = (s - (m1 + m2)^2) (s - (m1 - m2)^2) / (4 s).
inline double kallenMomentumSq(double s, double m1Sq, double m2Sq)
{
   const double m1 = std::sqrt(m1Sq), m2 = std::sqrt(m2Sq);
   return (s - (m1 + m2) * (m1 + m2)) * (s - (m1 - m2) * (m1 - m2)) / (4 * s);
}

// |got - want| <= rel * |want|, on the complex plane.
inline ::testing::AssertionResult closeTo(const TComplex &got, cplx want, double rel = 1e-12)
{
   const cplx g(got.Re(), got.Im());
   if (std::abs(g - want) <= rel * std::abs(want))
      return ::testing::AssertionSuccess();
   std::ostringstream os;
   os.precision(17);
   os << "got " << g << ", want " << want << " (relative difference " << std::abs(g - want) / std::abs(want)
      << ", allowed " << rel << ")";
   return ::testing::AssertionFailure() << os.str();
}

inline ::testing::AssertionResult closeTo(double got, double want, double rel = 1e-12)
{
   if (std::abs(got - want) <= rel * std::abs(want))
      return ::testing::AssertionSuccess();
   std::ostringstream os;
   os.precision(17);
   os << "got " << got << ", want " << want << " (relative difference " << std::abs(got - want) / std::abs(want)
      << ", allowed " << rel << ")";
   return ::testing::AssertionFailure() << os.str();
}

} // namespace ferlan_ref

#endif
