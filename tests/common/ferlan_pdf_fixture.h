// Building blocks for tests of LormPWAPdf: resonance parameter sets, the three
// registration forms, a subclass that opens the protected RooFit overrides, access to
// the list proxies through RooFit, stdout capture, and hand-made reference amplitudes
// assembled from the kernels.
#ifndef FERLAN_PDF_FIXTURE_H
#define FERLAN_PDF_FIXTURE_H

#include <cmath>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RooListProxy.h"
#include "RooRealVar.h"
#include "TComplex.h"
#include "TROOT.h"

#include "LormAngular.h"
#include "LormPWAPdf.h"
#include "LormPWAPoint.h"
#include "LormPropogator.h"
#include "ferlan_samples.h"

extern int runtime;

namespace ferlan_test {

// Opens the protected overrides for direct checks.
class ProbePdf : public LormPWAPdf {
public:
   using LormPWAPdf::LormPWAPdf;
   using LormPWAPdf::analyticalIntegral;
   using LormPWAPdf::evaluate;
   using LormPWAPdf::getAnalyticalIntegral;
};

// One resonance's parameters; spin, pair code and type are constants, the rest float.
struct Reso {
   std::string tag;
   RooRealVar spin, mass, width, rho, phi, mode, r1, r2, g1, a, r0, G1, G2;
   Reso(const std::string &t, double spinV, double massV, double widthV, double rhoV, double phiV, double modeV,
        double gV, double r1V = 3.0, double r2V = 5.0)
      : tag(t),
        spin(("spin_" + t).c_str(), "spin", spinV),
        mass(("mass_" + t).c_str(), "mass", massV, 0.1, 3.0),
        width(("width_" + t).c_str(), "width", widthV, 0.001, 1.0),
        rho(("rho_" + t).c_str(), "rho", rhoV, -100, 100),
        phi(("phi_" + t).c_str(), "phi", phiV, -20, 20),
        mode(("mode_" + t).c_str(), "mode", modeV),
        r1(("r1_" + t).c_str(), "r1", r1V),
        r2(("r2_" + t).c_str(), "r2", r2V),
        g1(("g1_" + t).c_str(), "g1", gV),
        a(("a_" + t).c_str(), "a", 2.0),
        r0(("r0_" + t).c_str(), "r0", 1.5),
        G1(("G1_" + t).c_str(), "G1", 0.35),
        G2(("G2_" + t).c_str(), "G2", 0.3)
   {
   }
   TComplex coupling() const { return TComplex(rho.getVal() * std::cos(phi.getVal()), rho.getVal() * std::sin(phi.getVal())); }
};

// ROOT's implicit multithreading with the given number of threads for one scope; 0: none.
struct ImplicitMT {
   explicit ImplicitMT(unsigned threads) : _on(threads > 0)
   {
      if (_on)
         ROOT::EnableImplicitMT(threads);
   }
   ~ImplicitMT()
   {
      if (_on)
         ROOT::DisableImplicitMT();
   }
   ImplicitMT(const ImplicitMT &) = delete;
   ImplicitMT &operator=(const ImplicitMT &) = delete;

private:
   bool _on;
};

inline void addFormA(LormPWAPdf &pdf, Reso &r, const char *title = nullptr)
{
   pdf.addResonance(r.tag.c_str(), title ? title : r.tag.c_str(), r.spin, r.mass, r.width, r.rho, r.phi, r.mode, r.r1,
                    r.r2, r.g1);
}
inline void addFormC(LormPWAPdf &pdf, Reso &r, const char *title = nullptr)
{
   pdf.addResonance(r.tag.c_str(), title ? title : r.tag.c_str(), r.spin, r.mass, r.width, r.a, r.r0, r.rho, r.phi,
                    r.mode, r.r1, r.r2, r.g1);
}
inline void addFormB(LormPWAPdf &pdf, Reso &r, const char *shape, const char *title = nullptr)
{
   pdf.addResonance(r.tag.c_str(), title ? title : r.tag.c_str(), r.spin, r.mass, r.G1, r.G2, r.rho, r.phi, r.mode,
                    r.r1, r.r2, TString(shape));
}

// A PDF on a generated phase-space sample, with its point and observables.
struct PdfSetup {
   std::string dir = makeTempDir();
   std::vector<Event> sample;
   Observables obs;
   std::unique_ptr<LormPWAPoint> point;
   std::unique_ptr<ProbePdf> pdf;
   std::deque<Reso> resos;

   explicit PdfSetup(int nEvents = 200, unsigned seed = 11, const std::string &file = "")
   {
      std::string path = file;
      if (path.empty()) {
         sample = generatePhaseSpace(nEvents, seed);
         path = dir + "phsp.dat";
         writePhaseSpaceFile(path, sample);
      }
      point = std::make_unique<LormPWAPoint>(TString(path.c_str()));
      pdf = std::make_unique<ProbePdf>("pdf", "pdf", obs.p11, obs.p12, obs.p13, obs.p14, obs.p21, obs.p22, obs.p23,
                                       obs.p24, obs.p31, obs.p32, obs.p33, obs.p34, point.get());
   }
   template <class... A>
   Reso &reso(A &&...args)
   {
      return resos.emplace_back(std::forward<A>(args)...);
   }
   double calEva(const Event &e) const
   {
      return pdf->calEva(e.p[0][0], e.p[0][1], e.p[0][2], e.p[0][3], e.p[1][0], e.p[1][1], e.p[1][2], e.p[1][3],
                         e.p[2][0], e.p[2][1], e.p[2][2], e.p[2][3]);
   }
};

// List proxies of a PDF by proxy name, found through RooFit's proxy registry.
inline std::map<std::string, const RooListProxy *> listProxies(const RooAbsArg &pdf)
{
   std::map<std::string, const RooListProxy *> lists;
   for (int i = 0; i < pdf.numProxies(); i++)
      if (auto *l = dynamic_cast<const RooListProxy *>(pdf.getProxy(i)))
         lists[l->name()] = l;
   return lists;
}

inline std::vector<std::string> proxyNames(const RooAbsArg &pdf)
{
   std::vector<std::string> names;
   for (int i = 0; i < pdf.numProxies(); i++)
      names.emplace_back(pdf.getProxy(i)->name());
   return names;
}

// Everything written to fd 1 (C stdio and std::cout) while f runs.
template <class F>
std::string captureStdout(F &&f)
{
   std::cout.flush();
   std::fflush(stdout);
   ::testing::internal::CaptureStdout();
   f();
   std::cout.flush();
   std::fflush(stdout);
   return ::testing::internal::GetCapturedStdout();
}

// Angular factor times both barrier factors, assembled by hand from the kernels.
inline double refSpinFactor(LormAngular &amp, const LormPWAPoint &pt, double *P1, double *P2, double *P3, int spin,
                            const double r[2])
{
   double pR[4], pD[4];
   for (int i = 0; i < 4; i++) {
      pR[i] = P1[i] + P2[i];
      pD[i] = pR[i] + P3[i];
   }
   if (spin == 0)
      return 1.0;
   const double B0 = amp.barrier(spin, amp.dot(pR, pR), amp.dot(P1, P1), amp.dot(P2, P2), r[0]);
   const double B1 = amp.barrier(spin, amp.dot(pD, pD), amp.dot(pR, pR), amp.dot(P3, P3), r[1]);
   double f = 0;
   if (spin == 1) {
      double t[4], T[4];
      amp.calt1(P1, P2, t);
      amp.calt1(pR, P3, T);
      f = t[0] * T[0] - t[1] * T[1] - t[2] * T[2] - t[3] * T[3];
   } else if (spin == 2) {
      double t[4][4], T[4][4];
      amp.calt2(P1, P2, t);
      amp.calt2(pR, P3, T);
      for (int m = 0; m < 4; m++)
         for (int n = 0; n < 4; n++)
            f += t[m][n] * T[n][m] * pt.G[m][m] * pt.G[n][n];
   }
   return f * B0 * B1;
}

inline double dot4(const double *a, const double *b)
{
   return a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
}

} // namespace ferlan_test

#endif
