// The S-wave registrations of LormPWAPdf: the LASS form in any pair (addLASS) against the
// public LASS kernel, against the 13-argument form where both apply, and the cached engine
// against the literal path.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LormPropogator.h"

#include "KinematicReference.h"
#include "ferlan_pdf_fixture.h"

using ferlan_ref::closeTo;
using namespace ferlan_test;

namespace {

double minkowski(const double *a, const double *b)
{
   return a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
}

void addLass(LormPWAPdf &pdf, Reso &r)
{
   pdf.addLASS(r.tag.c_str(), r.tag.c_str(), r.spin, r.mass, r.width, r.a, r.r0, r.rho, r.phi, r.mode, r.r1, r.r2);
}

// |rho e^(i phi) LASS(s)|^2 of a spin-0 LASS resonance on the daughters (P1, P2) of an event.
double lassValue(const Reso &r, const double *P1, const double *P2)
{
   double pR[4];
   for (int i = 0; i < 4; i++)
      pR[i] = P1[i] + P2[i];
   const TComplex f = LormPropogator().propagatorK1430(r.mass.getVal(), r.width.getVal(), r.a.getVal(), r.r0.getVal(),
                                                       minkowski(pR, pR), minkowski(P1, P1), minkowski(P2, P2), 3.0);
   const TComplex c(r.rho.getVal() * std::cos(r.phi.getVal()), r.rho.getVal() * std::sin(r.phi.getVal()));
   return (c * f).Rho2();
}

} // namespace

// In each pair, the spin-0 LASS registration is the LASS kernel of that pair's daughters.
TEST(SWaveLass, AnyPairIsTheLassKernelOfItsDaughters)
{
   const struct {
      int pair, d1, d2;
   } pairs[] = {{12, 0, 1}, {13, 0, 2}, {23, 1, 2}};
   for (const auto &p : pairs) {
      SCOPED_TRACE(p.pair);
      PdfSetup s(40, 5);
      Reso &r = s.reso("lass", 0, 1.42, 0.27, 0.8, 0.6, p.pair, 0);
      r.a.setVal(2.07), r.r0.setVal(3.32);
      addLass(*s.pdf, r);
      for (const Event &e : s.sample)
         ASSERT_TRUE(closeTo(s.calEva(e), lassValue(r, e.p[p.d1], e.p[p.d2])));
   }
}

// In pair code 13 the new registration and the 13-argument form with type 2 give the same
// bits for every spin: one LASS form, now reachable in any pair.
TEST(SWaveLass, InPairThirteenItIsTheThirteenArgumentForm)
{
   for (double spin : {0., 1., 2.}) {
      SCOPED_TRACE(spin);
      PdfSetup a(60, 9), b(60, 9);
      Reso &ra = a.reso("lass", spin, 1.42, 0.27, 0.8, 0.6, 13, 2), &rb = b.reso("lass", spin, 1.42, 0.27, 0.8, 0.6, 13, 2);
      addLass(*a.pdf, ra);
      addFormC(*b.pdf, rb);
      for (const Event &e : a.sample)
         ASSERT_EQ(a.calEva(e), b.calEva(e));
   }
}

// The cached engine against the literal path, with LASS waves in pairs 12 and 23 beside a
// Breit-Wigner and a 13-argument LASS, through steps of each LASS input and a coupling.
TEST(SWaveLass, EngineAgreesWithTheLiteralPath)
{
   PdfSetup s(1500, 21);
   Reso &k = s.reso("kpi", 0, 1.43, 0.29, 0.9, 0.4, 12, 0), &pe = s.reso("pieta", 0, 1.3, 0.2, 0.5, -1.1, 23, 0);
   Reso &bw = s.reso("kst", 1, 0.8917, 0.0514, 0.4, 1.2, 12, 1), &c = s.reso("k13", 0, 1.4, 0.25, 0.3, 2.0, 13, 2);
   addLass(*s.pdf, k);
   addLass(*s.pdf, pe);
   addFormA(*s.pdf, bw);
   addFormC(*s.pdf, c);
   std::vector<RooRealVar *> steps{&k.a, &k.r0, &k.mass, &k.width, &pe.a, &k.rho, &c.r0};
   for (size_t i = 0; i <= steps.size(); i++) {
      if (i > 0)
         steps[i - 1]->setVal(steps[i - 1]->getVal() * 1.07);
      s.pdf->setLiteral(kTRUE);
      const double lit = s.pdf->analyticalIntegral(1, nullptr);
      s.pdf->setLiteral(kFALSE);
      const double eng = s.pdf->analyticalIntegral(1, nullptr);
      ASSERT_TRUE(closeTo(eng, lit)) << "step " << i;
   }
}
