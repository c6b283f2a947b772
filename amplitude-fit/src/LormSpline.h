#ifndef LORM_SPLINE_H
#define LORM_SPLINE_H

// Internal to libFerlan (not installed, not in the dictionary): the model-independent
// partial wave, a complex function of the pair's mass m given by its values at N fixed knots
// m_0 < ... < m_{N-1} and a natural cubic spline between them (second derivative zero at
// both end knots). Below m_0 and above m_{N-1} the wave continues along the spline's end
// tangent, the natural spline's own (twice differentiable) extension.
//
// A spline through fixed knots is linear in the knot values: S(m) = sum_k y_k B_k(m), with
// B_k the spline through the unit values e_k. Basis::weights gives every B_k(m) of a point,
// so a cache holds one column per knot and a change of knot values costs a weighted sum of
// cached columns, as a change of couplings does.
//
// Two ways to spline a complex value: its real and imaginary parts (linear in the knot
// values), or, by option, its magnitude and phase (the knot's two numbers are then
// magnitude and phase in radians; the wave is |A|(m) exp(i phi(m)), both splined on the same
// basis, which keeps phase rotations across a knot smooth and never wraps the phase).
//
// The wave's overall size and phase are those of the component's coupling, so one knot,
// the reference knot, is held at 1 + 0i (magnitude 1, phase 0) and the others are measured
// against it; which knot that is belongs to the registration.

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace LormSpline {

using Complex = std::complex<double>;

// Knots beyond this many are refused (the weights of a point are kept on the stack).
constexpr int kMaxKnots = 64;

class Basis {
public:
   Basis() = default;
   // Knot positions, strictly increasing, at least two; anything else gives an invalid basis.
   explicit Basis(std::vector<double> knots) : x_(std::move(knots))
   {
      if (!increasing())
         return;
      const int n = size();
      curvature_.assign(n * n, 0.0);
      // Interior second derivatives M_1 .. M_{n-2} solve, for j = 1 .. n-2,
      // h_{j-1} M_{j-1} + 2 (h_{j-1} + h_j) M_j + h_j M_{j+1} = 6 (d_j - d_{j-1}),
      // d_j = (y_{j+1} - y_j) / h_j, with M_0 = M_{n-1} = 0: one tridiagonal matrix,
      // factored once (Thomas) and solved for the unit values of every knot.
      const int m = n - 2;
      std::vector<double> diag(m), upper(m);
      for (int j = 0; j < m; j++) {
         const double hl = h(j), hr = h(j + 1);
         diag[j] = 2 * (hl + hr);
         upper[j] = hr;
         if (j > 0) {
            const double f = hl / diag[j - 1];
            diag[j] -= f * upper[j - 1];
         }
      }
      std::vector<double> r(m);
      for (int k = 0; k < n; k++) {
         auto y = [k](int j) { return j == k ? 1.0 : 0.0; };
         for (int j = 0; j < m; j++) {
            const int i = j + 1; // knot of this row
            r[j] = 6 * ((y(i + 1) - y(i)) / h(i) - (y(i) - y(i - 1)) / h(i - 1));
            if (j > 0)
               r[j] -= h(j) / diag[j - 1] * r[j - 1];
         }
         for (int j = m - 1; j >= 0; j--) {
            const double next = j + 1 < m ? curvature_[(j + 2) * n + k] : 0.0;
            curvature_[(j + 1) * n + k] = (r[j] - upper[j] * next) / diag[j];
         }
      }
   }

   bool valid() const { return !curvature_.empty(); }
   int size() const { return static_cast<int>(x_.size()); }
   const std::vector<double> &knots() const { return x_; }

   // B_k(m) for k = 0 .. N-1 into w; NaN everywhere for a NaN m or an invalid basis.
   void weights(double m, double w[]) const
   {
      const int n = size();
      if (!valid() || std::isnan(m)) {
         std::fill(w, w + n, std::numeric_limits<double>::quiet_NaN());
         return;
      }
      std::fill(w, w + n, 0.0);
      if (m < x_[0]) {
         // y_0 + S'(m_0) (m - m_0), S'(m_0) = d_0 - h_0 M_1 / 6
         const double dx = m - x_[0], h0 = h(0);
         w[0] += 1 - dx / h0;
         w[1] += dx / h0;
         for (int k = 0; k < n; k++)
            w[k] -= dx * h0 / 6 * M(1, k);
         return;
      }
      if (m > x_[n - 1]) {
         // y_{N-1} + S'(m_{N-1}) (m - m_{N-1}), S'(m_{N-1}) = d_{N-2} + h_{N-2} M_{N-2} / 6
         const double dx = m - x_[n - 1], hl = h(n - 2);
         w[n - 1] += 1 + dx / hl;
         w[n - 2] -= dx / hl;
         for (int k = 0; k < n; k++)
            w[k] += dx * hl / 6 * M(n - 2, k);
         return;
      }
      const int j = std::min<int>(std::upper_bound(x_.begin(), x_.end(), m) - x_.begin() - 1, n - 2);
      const double hj = h(j), t = (m - x_[j]) / hj, u = 1 - t;
      const double cu = hj * hj / 6 * (u * u * u - u), ct = hj * hj / 6 * (t * t * t - t);
      w[j] += u;
      w[j + 1] += t;
      for (int k = 0; k < n; k++)
         w[k] += cu * M(j, k) + ct * M(j + 1, k);
   }

private:
   double h(int j) const { return x_[j + 1] - x_[j]; }
   // dM_j / dy_k: the second derivative at knot j of the spline through e_k.
   double M(int j, int k) const { return curvature_[j * size() + k]; }
   bool increasing() const
   {
      if (x_.size() < 2)
         return false;
      for (std::size_t j = 0; j < x_.size(); j++)
         if (!std::isfinite(x_[j]) || (j > 0 && !(x_[j] > x_[j - 1])))
            return false;
      return true;
   }

   std::vector<double> x_;
   std::vector<double> curvature_; // N x N
};

enum class Interpolation { kReIm, kMagPhase };

// sum_k y_k w_k over the weights of one point.
inline double combine(const double w[], const double y[], int n)
{
   double v = 0;
   for (int k = 0; k < n; k++)
      v += w[k] * y[k];
   return v;
}

// The wave at a point from its basis weights w and the knots' two numbers (a_k, b_k): real
// and imaginary parts, or magnitude and phase.
inline Complex wave(Interpolation how, const double w[], const double a[], const double b[], int n)
{
   const double u = combine(w, a, n), v = combine(w, b, n);
   // not std::polar, which requires a magnitude >= 0 and the spline may dip below zero
   return how == Interpolation::kReIm ? Complex(u, v) : Complex(u * std::cos(v), u * std::sin(v));
}

} // namespace LormSpline

#endif
