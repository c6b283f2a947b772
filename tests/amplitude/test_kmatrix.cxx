// The K-matrix kernel with P-vector production against an implementation written here from
// the formulas (the full inverse of 1 - i K rho by cofactors, with std::complex), the unitarity
// of its T matrix above threshold, and the one-pole, one-channel Breit-Wigner.

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KinematicReference.h"

#include "../../amplitude-fit/src/LormKMatrix.h"

namespace {

using ferlan_ref::cplx;
using ferlan_ref::kallenMomentumSq;
using LormKMatrix::Channel;
using LormKMatrix::Model;
using Matrix = std::vector<std::vector<cplx>>;

const cplx kI(0, 1);

double sq(double x)
{
   return x * x;
}

// Masses (GeV) of the a0 channels pi+ eta and K+ K0bar.
const double kPiPlus = 0.13957, kEta = 0.547862, kKPlus = 0.493677, kK0 = 0.497611;
const Channel kPiEta{sq(kPiPlus), sq(kEta)}, kKKbar{sq(kKPlus), sq(kK0)};

// 2 p / sqrt(s), and i 2 |p| / sqrt(s) below threshold.
cplx rhoRef(double s, const Channel &c)
{
   const double p2 = kallenMomentumSq(s, c.sa, c.sb);
   return p2 >= 0 ? cplx(2 * std::sqrt(p2 / s), 0) : kI * (2 * std::sqrt(-p2 / s));
}

double kRef(const Model &k, double s, int i, int j)
{
   const int n = k.channels.size();
   double v = k.background.empty() ? 0 : k.background[i * n + j] * (1 - k.s0) / (s - k.s0);
   for (std::size_t a = 0; a < k.poleMass.size(); a++)
      v += k.coupling[a * n + i] * k.coupling[a * n + j] / (sq(k.poleMass[a]) - s);
   return v;
}

// Determinant by expansion along the first row.
cplx det(const Matrix &m)
{
   const int n = m.size();
   if (n == 1)
      return m[0][0];
   cplx d = 0;
   for (int j = 0; j < n; j++) {
      Matrix minor;
      for (int r = 1; r < n; r++) {
         std::vector<cplx> row;
         for (int c = 0; c < n; c++)
            if (c != j)
               row.push_back(m[r][c]);
         minor.push_back(row);
      }
      d += (j % 2 ? -1. : 1.) * m[0][j] * det(minor);
   }
   return d;
}

// The inverse as adjugate over determinant.
Matrix inverse(const Matrix &m)
{
   const int n = m.size();
   const cplx d = det(m);
   Matrix inv(n, std::vector<cplx>(n));
   for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
         if (n == 1) {
            inv[0][0] = 1. / d;
            continue;
         }
         Matrix minor;
         for (int r = 0; r < n; r++) {
            if (r == j)
               continue;
            std::vector<cplx> row;
            for (int c = 0; c < n; c++)
               if (c != i)
                  row.push_back(m[r][c]);
            minor.push_back(row);
         }
         inv[i][j] = ((i + j) % 2 ? -1. : 1.) * det(minor) / d;
      }
   return inv;
}

// (1 - i K rho)^-1 at s.
Matrix propagatorRef(const Model &k, double s)
{
   const int n = k.channels.size();
   Matrix m(n, std::vector<cplx>(n));
   for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++)
         m[i][j] = (i == j ? 1. : 0.) - kI * kRef(k, s, i, j) * rhoRef(s, k.channels[j]);
   return inverse(m);
}

struct Case {
   std::string name;
   Model model;
};

std::vector<Case> cases()
{
   Model one;
   one.channels = {kPiEta};
   one.poleMass = {0.98};
   one.coupling = {0.55};
   Model oneBg = one;
   oneBg.background = {0.4};
   oneBg.s0 = -0.3;
   // a0(980) and a0(1450) in pi eta and K Kbar, with a slowly varying part
   Model a0;
   a0.channels = {kPiEta, kKKbar};
   a0.poleMass = {0.95, 1.45};
   a0.coupling = {0.43, 0.52, 0.61, -0.25};
   a0.background = {0.3, -0.2, -0.2, 0.15};
   a0.s0 = -0.5;
   Model a0NoBg = a0;
   a0NoBg.background.clear();
   Model three;
   three.channels = {kPiEta, kKKbar, {sq(kPiPlus), sq(0.95778)}};
   three.poleMass = {0.95, 1.3, 1.7};
   three.coupling = {0.4, 0.5, 0.1, 0.7, -0.3, 0.35, -0.2, 0.45, 0.6};
   three.background = {0.2, 0.1, -0.1, 0.1, -0.3, 0.05, -0.1, 0.05, 0.25};
   three.s0 = -1.2;
   return {{"OnePoleOneChannel", one}, {"OneChannelBackground", oneBg}, {"A0TwoChannels", a0},
           {"A0NoBackground", a0NoBg}, {"ThreeChannels", three}};
}

// Below both thresholds, between them, above both, near each threshold and past the last
// pole (GeV^2).
const double kPoints[] = {0.45, 0.66, 0.80, 0.95, 0.9801, 0.985, 1.10, 1.40, 2.2, 3.1};

// Each production term's amplitude, weighted by its coupling and summed, is F of the full
// P vector, in every channel.
TEST(KMatrix, ProductionTermsSumToTheFullAmplitude)
{
   for (const Case &c : cases()) {
      const Model &k = c.model;
      ASSERT_TRUE(k.valid()) << c.name;
      const int n = k.nChannels();
      std::vector<cplx> beta, fProd;
      for (int a = 0; a < k.nPoles(); a++)
         beta.push_back(std::polar(1.0 + 0.3 * a, 0.7 - 1.1 * a));
      for (int j = 0; j < n; j++)
         fProd.push_back(cplx(0.2 - 0.15 * j, 0.1 + 0.05 * j));
      for (double s : kPoints) {
         std::vector<cplx> P(n);
         for (int j = 0; j < n; j++) {
            P[j] = fProd[j];
            for (int a = 0; a < k.nPoles(); a++)
               P[j] += beta[a] * k.g(a, j) / (sq(k.poleMass[a]) - s);
         }
         const Matrix inv = propagatorRef(k, s);
         for (int ch = 0; ch < n; ch++) {
            cplx want = 0;
            for (int j = 0; j < n; j++)
               want += inv[ch][j] * P[j];
            std::vector<LormKMatrix::Complex> amp(k.nTerms());
            LormKMatrix::termAmplitudes(k, s, ch, amp.data());
            cplx got = 0;
            for (int a = 0; a < k.nPoles(); a++)
               got += beta[a] * amp[a];
            for (int j = 0; j < n; j++)
               got += fProd[j] * amp[k.nPoles() + j];
            EXPECT_LE(std::abs(got - want), 1e-11 * std::abs(want))
               << c.name << " s=" << s << " channel " << ch << ": got " << got << ", want " << want;
         }
      }
   }
}

// T = (1 - i K rho)^-1 K from the kernel's rows and K matrix.
Matrix tMatrix(const Model &k, double s)
{
   const int n = k.nChannels();
   std::vector<double> K(n * n);
   LormKMatrix::kMatrix(k, s, K.data());
   Matrix T(n, std::vector<cplx>(n));
   for (int i = 0; i < n; i++) {
      std::vector<LormKMatrix::Complex> row(n);
      EXPECT_TRUE(LormKMatrix::inverseRow(k, s, i, row.data()));
      for (int j = 0; j < n; j++)
         for (int l = 0; l < n; l++)
            T[i][j] += row[l] * K[l * n + j];
   }
   return T;
}

// Where channels are open, S = 1 + 2i sqrt(rho) T sqrt(rho) over them is unitary: with one
// channel |1 + 2i rho T| = 1, with two (with f = 0 and without) S^dagger S = 1, so no
// probability is lost or made; between thresholds the open channels alone keep it.
TEST(KMatrix, ScatteringMatrixIsUnitaryOverTheOpenChannels)
{
   for (const Case &c : cases()) {
      const Model &k = c.model;
      const int n = k.nChannels();
      for (double s = 0.3; s < 4; s += 0.0173) {
         const Matrix T = tMatrix(k, s);
         std::vector<int> open;
         std::vector<double> rho(n);
         for (int i = 0; i < n; i++) {
            const cplx r = rhoRef(s, k.channels[i]);
            rho[i] = r.real();
            if (r.imag() == 0 && r.real() > 0)
               open.push_back(i);
         }
         auto S = [&](int i, int j) {
            return (i == j ? 1. : 0.) + 2. * kI * std::sqrt(rho[i]) * T[i][j] * std::sqrt(rho[j]);
         };
         for (int i : open)
            for (int j : open) {
               cplx sDaggerS = 0;
               for (int l : open)
                  sDaggerS += std::conj(S(l, i)) * S(l, j);
               EXPECT_NEAR(std::abs(sDaggerS - (i == j ? 1. : 0.)), 0, 1e-12)
                  << c.name << " s=" << s << " (" << i << j << ") of " << open.size() << " open";
            }
      }
   }
}

// One pole in one channel: F = g / (m^2 - s - i m Gamma(s)), a Breit-Wigner whose width at
// the pole is Gamma_0 = g^2 rho(m^2) / m and runs with rho(s); the constant term is
// 1 / (1 - i K rho).
TEST(KMatrix, OnePoleInOneChannelIsABreitWigner)
{
   const Model k = cases()[0].model;
   const double m = k.poleMass[0], g = k.coupling[0];
   const double gamma0 = g * g * rhoRef(m * m, kPiEta).real() / m;
   EXPECT_NEAR(gamma0, 0.2, 0.1); // an a0(980)-like width
   for (double s : kPoints) {
      const cplx runningMassWidth = m * gamma0 * rhoRef(s, kPiEta) / rhoRef(m * m, kPiEta);
      const cplx bw = g / (m * m - s - kI * runningMassWidth);
      const cplx K = g * g / (m * m - s);
      LormKMatrix::Complex amp[2];
      LormKMatrix::termAmplitudes(k, s, 0, amp);
      EXPECT_LE(std::abs(amp[0] - bw), 1e-12 * std::abs(bw)) << "s=" << s << ": " << amp[0] << " vs " << bw;
      const cplx constant = 1. / (1. - kI * K * rhoRef(s, kPiEta));
      EXPECT_LE(std::abs(amp[1] - constant), 1e-12 * std::abs(constant)) << "s=" << s;
   }
}

// One pole in two channels is the library's two-channel Flatte form with couplings g_i^2:
// F_0 = g_0 / (m^2 - s - i (g_0^2 rho_0 + g_1^2 rho_1)), below, between and above the
// thresholds; exactly on the pole K is infinite and the kernel says NaN rather than a number.
TEST(KMatrix, OnePoleInTwoChannelsIsTheFlatteForm)
{
   const double m = 1.01, g[2] = {0.58, 0.62};
   Model k;
   k.channels = {kPiEta, kKKbar};
   k.poleMass = {m};
   k.coupling = {g[0], g[1]};
   const double Sa[2] = {kPiEta.sa, kKKbar.sa}, Sb[2] = {kPiEta.sb, kKKbar.sb}, gSq[2] = {sq(g[0]), sq(g[1])};
   LormKMatrix::Complex amp[3];
   for (double s : kPoints) {
      const LormLineshapes::Cx f = LormLineshapes::flatte(m, gSq, s, Sa, Sb);
      const cplx want = g[0] * cplx(f.re, f.im);
      LormKMatrix::termAmplitudes(k, s, 0, amp);
      EXPECT_LE(std::abs(amp[0] - want), 1e-12 * std::abs(want)) << "s=" << s << ": " << amp[0] << " vs " << want;
   }
   LormKMatrix::termAmplitudes(k, m * m, 0, amp);
   EXPECT_TRUE(std::isnan(amp[0].real()) && std::isnan(amp[0].imag()));
}

} // namespace
