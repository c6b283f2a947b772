// The model-independent partial wave's spline against a natural cubic spline written here
// the other way round: through its slopes at the knots (a dense linear system) and cubic
// Hermite pieces, continued linearly along the end slopes outside the knots.

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TRandom3.h"

#include "../../amplitude-fit/src/LormSpline.h"

namespace {

using LormSpline::Basis;
using LormSpline::Interpolation;
using cplx = std::complex<double>;

// Solves A x = b by Gauss-Jordan elimination with partial pivoting.
std::vector<double> solve(std::vector<std::vector<double>> A, std::vector<double> b)
{
   const int n = b.size();
   for (int c = 0; c < n; c++) {
      int p = c;
      for (int r = c + 1; r < n; r++)
         if (std::abs(A[r][c]) > std::abs(A[p][c]))
            p = r;
      std::swap(A[p], A[c]);
      std::swap(b[p], b[c]);
      for (int r = 0; r < n; r++) {
         if (r == c)
            continue;
         const double f = A[r][c] / A[c][c];
         for (int k = c; k < n; k++)
            A[r][k] -= f * A[c][k];
         b[r] -= f * b[c];
      }
   }
   for (int r = 0; r < n; r++)
      b[r] /= A[r][r];
   return b;
}

// The natural cubic spline through (x_i, y_i) at t: the slopes k_i solve
//   2 k_0 + k_1 = 3 d_0,   k_{n-2} + 2 k_{n-1} = 3 d_{n-2},
//   k_{i-1}/h_{i-1} + 2 k_i (1/h_{i-1} + 1/h_i) + k_{i+1}/h_i = 3 (d_{i-1}/h_{i-1} + d_i/h_i),
// with d_i = (y_{i+1} - y_i) / h_i (zero second derivative at both ends).
double naturalSpline(const std::vector<double> &x, const std::vector<double> &y, double t)
{
   const int n = x.size();
   std::vector<std::vector<double>> A(n, std::vector<double>(n, 0));
   std::vector<double> b(n);
   auto h = [&](int i) { return x[i + 1] - x[i]; };
   auto d = [&](int i) { return (y[i + 1] - y[i]) / h(i); };
   A[0][0] = 2, A[0][1] = 1, b[0] = 3 * d(0);
   A[n - 1][n - 2] = 1, A[n - 1][n - 1] = 2, b[n - 1] = 3 * d(n - 2);
   for (int i = 1; i < n - 1; i++) {
      A[i][i - 1] = 1 / h(i - 1);
      A[i][i] = 2 * (1 / h(i - 1) + 1 / h(i));
      A[i][i + 1] = 1 / h(i);
      b[i] = 3 * (d(i - 1) / h(i - 1) + d(i) / h(i));
   }
   const std::vector<double> k = solve(A, b);
   if (t < x[0])
      return y[0] + k[0] * (t - x[0]);
   if (t > x[n - 1])
      return y[n - 1] + k[n - 1] * (t - x[n - 1]);
   int i = 0;
   while (i < n - 2 && t > x[i + 1])
      i++;
   const double u = (t - x[i]) / h(i);
   const double h00 = 2 * u * u * u - 3 * u * u + 1, h10 = u * u * u - 2 * u * u + u, h01 = -2 * u * u * u + 3 * u * u,
                h11 = u * u * u - u * u;
   return h00 * y[i] + h10 * h(i) * k[i] + h01 * y[i + 1] + h11 * h(i) * k[i + 1];
}

struct Layout {
   std::string name;
   std::vector<double> knots;
};

const Layout kLayouts[] = {
   {"TwoKnots", {0.8, 1.2}},
   {"ThreeKnots", {0.70, 0.95, 1.60}},
   // ten uneven knots over the pi-eta mass range of D+ -> K_S pi+ eta (GeV)
   {"TenKnots", {0.69, 0.75, 0.85, 0.92, 0.96, 1.00, 1.05, 1.12, 1.22, 1.36}},
};

// The knots, midpoints, random points and points outside both ends.
std::vector<double> points(const std::vector<double> &x, TRandom3 &rnd)
{
   std::vector<double> t(x);
   for (std::size_t i = 0; i + 1 < x.size(); i++)
      t.push_back(0.5 * (x[i] + x[i + 1]));
   for (int i = 0; i < 40; i++)
      t.push_back(rnd.Uniform(x.front() - 0.2, x.back() + 0.2));
   t.push_back(x.front() - 0.05);
   t.push_back(x.back() + 0.3);
   return t;
}

// Both interpolations of a complex wave at random knot values, from the basis weights,
// against the reference spline of each of the two numbers: a linear or a wrong curvature
// term, a wrong interval or a wrong end continuation shows.
TEST(Spline, WaveMatchesTheNaturalSplineOfEachPart)
{
   TRandom3 rnd(7);
   for (const Layout &l : kLayouts) {
      const Basis basis(l.knots);
      ASSERT_TRUE(basis.valid()) << l.name;
      const int n = basis.size();
      std::vector<double> a(n), b(n), w(n);
      for (int trial = 0; trial < 3; trial++) {
         for (int k = 0; k < n; k++)
            a[k] = rnd.Uniform(-2, 2), b[k] = rnd.Uniform(-4, 4);
         for (double t : points(l.knots, rnd)) {
            basis.weights(t, w.data());
            const double u = naturalSpline(l.knots, a, t), v = naturalSpline(l.knots, b, t);
            const cplx reIm = LormSpline::wave(Interpolation::kReIm, w.data(), a.data(), b.data(), n);
            const cplx magPhase = LormSpline::wave(Interpolation::kMagPhase, w.data(), a.data(), b.data(), n);
            EXPECT_NEAR(reIm.real(), u, 1e-12 * (1 + std::abs(u))) << l.name << " m=" << t;
            EXPECT_NEAR(reIm.imag(), v, 1e-12 * (1 + std::abs(v))) << l.name << " m=" << t;
            EXPECT_LE(std::abs(magPhase - u * std::exp(cplx(0, v))), 1e-11 * (1 + std::abs(u)))
               << l.name << " m=" << t;
         }
      }
   }
}

// A basis needs at least two finite, strictly increasing knots; without one, and at a NaN
// mass, every weight is NaN rather than a plausible number.
TEST(Spline, RefusesKnotsItCannotSpline)
{
   const double nan = std::numeric_limits<double>::quiet_NaN();
   const std::vector<std::vector<double>> bad = {{}, {1.0}, {1.0, 1.0}, {1.0, 0.9}, {0.8, nan, 1.2}, {0.8, 1.0, 0.95}};
   for (const auto &knots : bad) {
      const Basis basis(knots);
      EXPECT_FALSE(basis.valid()) << knots.size() << " knots";
      std::vector<double> w(knots.size() + 1, 0.0);
      basis.weights(1.0, w.data());
      for (std::size_t k = 0; k < knots.size(); k++)
         EXPECT_TRUE(std::isnan(w[k]));
   }
   const Basis good(kLayouts[1].knots);
   double w[3];
   good.weights(nan, w);
   for (double v : w)
      EXPECT_TRUE(std::isnan(v));
}

} // namespace
