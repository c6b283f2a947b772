#ifndef LORM_KMATRIX_H
#define LORM_KMATRIX_H

// Internal to libFerlan (not installed, not in the dictionary): the K-matrix with P-vector
// production for an S-wave of N coupled two-body channels and P poles.
//
//   K_ij(s)  = sum_a g_i^a g_j^a / (m_a^2 - s) + f_ij (1 GeV^2 - s0) / (s - s0)
//   rho_i(s) = 2 q_i(s) / sqrt(s), continued below threshold to i 2|q_i| / sqrt(s)
//   F(s)     = (1 - i K rho)^-1 P,  P_j = sum_a beta_a g_j^a / (m_a^2 - s) + f_j^prod
//
// F is linear in the production vector, so each production term (one beta_a or one
// f_j^prod) is an amplitude of its own, F_c with P the term's unit production vector:
// pole term a has P_j = g_j^a / (m_a^2 - s), constant term j has P = e_j. Its complex
// coupling (beta_a or f_j^prod) is the component's, outside this kernel. All P + N terms of a
// channel c share one row of (1 - i K rho)^-1, which is found once per point by solving
// (1 - i K rho)^T x = e_c; a term's amplitude is then x . P.
//
// With a single channel and pole, F = g / (m^2 - s - i g^2 rho(s)): a Breit-Wigner of running
// width m Gamma(s) = g^2 rho(s), with the library's sign (positive imaginary part above
// threshold). Exactly at a pole mass, s = m_a^2, K is infinite and the result is NaN.

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "LormLineshapes.h"

namespace LormKMatrix {

using Complex = std::complex<double>;

// Channels beyond this many are refused (kept on the stack in the event loops).
constexpr int kMaxChannels = 8;

// One two-body channel: the squared masses of its two particles (GeV^2).
struct Channel {
   double sa, sb;
};

struct Model {
   std::vector<Channel> channels; // N
   std::vector<double> poleMass;  // m_a, P of them (GeV)
   std::vector<double> coupling;  // g_i^a at a * N + i (GeV)
   std::vector<double> background; // f_ij at i * N + j, symmetric; empty: no slowly varying term
   double s0 = 0;                  // of the slowly varying term (GeV^2)

   int nChannels() const { return static_cast<int>(channels.size()); }
   int nPoles() const { return static_cast<int>(poleMass.size()); }
   // Production terms: the P poles, then one constant term per channel.
   int nTerms() const { return nPoles() + nChannels(); }
   double g(int pole, int channel) const { return coupling[pole * nChannels() + channel]; }
   // Sizes consistent and within kMaxChannels.
   bool valid() const
   {
      const std::size_t n = channels.size(), p = poleMass.size();
      return n >= 1 && n <= kMaxChannels && coupling.size() == n * p && (background.empty() || background.size() == n * n);
   }
};

// rho_i(s) of every channel.
inline void phaseSpace(const Model &k, double s, Complex rho[])
{
   for (int i = 0; i < k.nChannels(); i++) {
      const LormLineshapes::Cx r = LormLineshapes::phaseSpaceFactor(s, k.channels[i].sa, k.channels[i].sb);
      rho[i] = {r.re, r.im};
   }
}

// K_ij(s), row-major N x N.
inline void kMatrix(const Model &k, double s, double K[])
{
   const int n = k.nChannels();
   const double slow = k.background.empty() ? 0 : (1 - k.s0) / (s - k.s0);
   for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
         double v = k.background.empty() ? 0 : k.background[i * n + j] * slow;
         for (int a = 0; a < k.nPoles(); a++)
            v += k.g(a, i) * k.g(a, j) / (k.poleMass[a] * k.poleMass[a] - s);
         K[i * n + j] = v;
      }
}

// Row c of (1 - i K rho)^-1 at s into row[0 .. N-1]: the solution x of
// (1 - i K rho)^T x = e_c, by Gaussian elimination with partial pivoting. False (and NaN
// in the row) where the matrix is singular or not finite.
inline bool inverseRow(const Model &k, double s, int c, Complex row[])
{
   const int n = k.nChannels();
   double K[kMaxChannels * kMaxChannels];
   Complex rho[kMaxChannels];
   kMatrix(k, s, K);
   phaseSpace(k, s, rho);
   // A = (1 - i K rho)^T: A_ij = delta_ij - i K_ji rho_i.
   Complex A[kMaxChannels][kMaxChannels + 1];
   const Complex I(0, 1);
   for (int i = 0; i < n; i++) {
      for (int j = 0; j < n; j++)
         A[i][j] = (i == j ? 1.0 : 0.0) - I * K[j * n + i] * rho[i];
      A[i][n] = i == c ? 1.0 : 0.0;
   }
   for (int col = 0; col < n; col++) {
      int pivot = col;
      for (int i = col + 1; i < n; i++)
         if (std::abs(A[i][col]) > std::abs(A[pivot][col]))
            pivot = i;
      const double size = std::abs(A[pivot][col]);
      if (!(size > 0) || !std::isfinite(size)) {
         for (int i = 0; i < n; i++)
            row[i] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
         return false;
      }
      if (pivot != col)
         for (int j = col; j <= n; j++)
            std::swap(A[pivot][j], A[col][j]);
      for (int i = col + 1; i < n; i++) {
         const Complex f = A[i][col] / A[col][col];
         for (int j = col; j <= n; j++)
            A[i][j] -= f * A[col][j];
      }
   }
   for (int i = n - 1; i >= 0; i--) {
      Complex v = A[i][n];
      for (int j = i + 1; j < n; j++)
         v -= A[i][j] * row[j];
      row[i] = v / A[i][i];
   }
   return true;
}

// The amplitude of production term t at s from the row x of (1 - i K rho)^-1 there: x . P
// with the term's unit production vector.
inline Complex termFromRow(const Model &k, double s, int t, const Complex x[])
{
   if (t >= k.nPoles())
      return x[t - k.nPoles()];
   Complex v = 0;
   for (int j = 0; j < k.nChannels(); j++)
      v += x[j] * k.g(t, j);
   return v / (k.poleMass[t] * k.poleMass[t] - s);
}

// The amplitude F_c of production term t alone (a pole for t < P, else the constant term of
// channel t - P).
inline Complex termAmplitude(const Model &k, double s, int c, int t)
{
   Complex x[kMaxChannels];
   inverseRow(k, s, c, x);
   return termFromRow(k, s, t, x);
}

// The amplitude F_c of every production term at s into amp[0 .. nTerms-1]: the poles in
// their order, then the constant terms of channels 0 .. N-1.
inline void termAmplitudes(const Model &k, double s, int c, Complex amp[])
{
   for (int t = 0; t < k.nTerms(); t++)
      amp[t] = termAmplitude(k, s, c, t);
}

} // namespace LormKMatrix

#endif
