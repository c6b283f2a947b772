// What a physicist's session sees of libFerlan: class versions, default construction
// through the dictionary, the LormCoord names, kernels called from the interpreter, and
// sample files written and read.
// Returns the number of failed checks.

#include <cmath>
#include <cstdio>
#include <iostream>

#include "MacroChecks.h"

namespace {
using macro::check;

bool near(double got, double want, double rel)
{
   return std::abs(got - want) <= rel * std::abs(want);
}
} // namespace

int ferlan_dictionary()
{
   check(gSystem->Load("libFerlan") >= 0, "gSystem->Load(\"libFerlan\")");

   // class versions
   const struct {
      const char *name;
      Version_t version;
   } versions[] = {{"LormPWAPoint", 1}, {"LormPWAPdf", 2}, {"LormAngular", 1}, {"LormPropogator", 1}, {"LormBackground", 1}};
   for (const auto &v : versions) {
      TClass *cl = TClass::GetClass(v.name);
      check(cl && cl->IsLoaded(), Form("%s known with its dictionary", v.name));
      check(cl && cl->GetClassVersion() == v.version, Form("%s has class version %d", v.name, v.version));
   }

   // the kernel classes and the PDF (for reading it back) can be made, singly and as arrays,
   // by the dictionary
   for (const char *name : {"LormPWAPoint", "LormAngular", "LormPropogator", "LormPWAPdf"}) {
      TClass *cl = TClass::GetClass(name);
      if (!cl) {
         check(false, Form("%s: TClass", name));
         continue;
      }
      check(cl->HasDefaultConstructor(), Form("%s has a default constructor", name));
      void *one = cl->New();
      check(one != nullptr, Form("%s: TClass::New", name));
      cl->Destructor(one);
      void *many = cl->NewArray(4);
      check(many != nullptr, Form("%s: TClass::NewArray", name));
      cl->Destructor(many, kTRUE);
   }
   // a point made by the object factory carries the Minkowski metric and no file name
   {
      auto *p = static_cast<LormPWAPoint *>(TClass::GetClass("LormPWAPoint")->New());
      bool minkowski = true;
      for (int i = 0; i < 4; i++)
         for (int j = 0; j < 4; j++)
            minkowski = minkowski && p->G[i][j] == (i != j ? 0. : (i == 0 ? 1. : -1.));
      check(minkowski, "factory-made point has the Minkowski metric");
      check(p->_phspfile.IsNull(), "factory-made point has an empty file name");
      TClass::GetClass("LormPWAPoint")->Destructor(p);
   }

   TClass *pdf = TClass::GetClass("LormPWAPdf");
   check(pdf && pdf->InheritsFrom("RooAbsPdf"), "LormPWAPdf derives from RooAbsPdf");

   // LormCoord enumerators, with the reversed pair names as aliases
   check(LormCoord::AB == 0 && LormCoord::CA == 1 && LormCoord::BC == 2, "LormCoord pairs AB, CA, BC");
   check(LormCoord::BA == 0 && LormCoord::AC == 1 && LormCoord::CB == 2, "LormCoord pairs BA, AC, CB");
   check(LormCoord::A == 0 && LormCoord::B == 1 && LormCoord::C == 2, "LormCoord indices A, B, C");
   check(gInterpreter->Calc("LormCoord::CB + 10 * LormCoord::C") == 22, "LormCoord names evaluated by the interpreter");

   // a relativistic Breit-Wigner for K*(892) -> K pi, S-wave, against its closed form
   LormPropogator prop;
   const double mK = 0.497611, mPi = 0.13957, m0 = 0.89166, w0 = 0.0508, r = 3.0;
   const double sa = mK * mK, sb = mPi * mPi;
   TComplex peak = prop.propagatorRBW(m0, w0, m0 * m0, sa, sb, r, 0);
   check(std::abs(peak.Re()) < 1e-12 && near(peak.Im(), 1 / (m0 * w0), 1e-12),
         "propagatorRBW at the nominal mass is i / (m0 w0)");
   auto momentum = [&](double s) {
      return std::sqrt((s - (mK + mPi) * (mK + mPi)) * (s - (mK - mPi) * (mK - mPi)) / (4 * s));
   };
   const double s = 0.95;
   const double gamma = w0 * momentum(s) / momentum(m0 * m0) * m0 / std::sqrt(s);
   const double re = m0 * m0 - s, im = m0 * gamma; // 1 / (re - i im)
   TComplex away = prop.propagatorRBW(m0, w0, s, sa, sb, r, 0);
   check(near(away.Re(), re / (re * re + im * im), 1e-11) && near(away.Im(), im / (re * re + im * im), 1e-11),
         "propagatorRBW away from the nominal mass");
   TComplex fixed = prop.propogator(m0, w0, s);
   check(near(fixed.Im(), m0 * w0 / (re * re + m0 * m0 * w0 * w0), 1e-12), "propogator away from the nominal mass");

   // a calculator linked to a point computes Minkowski products
   LormPWAPoint point("phsp.dat");
   LormAngular ang;
   ang.setdp(&point);
   double a[4] = {1.5, 0.25, -0.5, 2.0}, b[4] = {3.0, -1.0, 4.0, 0.5};
   check(near(ang.dot(a, b), 1.5 * 3.0 + 0.25 + 2.0 - 1.0, 1e-15), "LormAngular::dot with the point's metric");
   check(ang.Qabcs(4, 1, 4) == 1e-16, "LormAngular::Qabcs floor");

   // a sample file written and read back from the interpreter, and a refused one
   const char *file = "ferlan_dictionary_sample.dat";
   for (const char *name : {"ferlan_dictionary_sample.root", file}) { // a tree, then text
      {
         LormSampleWriter out(name, LormEventSample::kWeighted);
         const double k[4] = {0.9, 0.1, 0.2, 0.3}, p[4] = {0.4, -0.1, 0.1, 0.05}, e[4] = {0.6, 0, -0.3, -0.35};
         check(out.write(k, p, e, 0.5) && out.close(), TString::Format("LormSampleWriter writes %s", name));
      }
      LormSampleRead back = LormEventSample::read(name, LormEventSample::kWeighted);
      check(back.usable() && back.events.size() == 1 && back.events.weight(0) == 0.5 &&
               back.events.particle(2, 0)[3] == -0.35,
            TString::Format("LormEventSample::read reads %s back", name));
   }
   std::remove("ferlan_dictionary_sample.root");
   LormSampleRead read = LormEventSample::read(file, LormEventSample::kWeighted);
   {
      std::FILE *f = std::fopen(file, "a");
      std::fputs("0.9 0.1 0.2\n", f);
      std::fclose(f);
   }
   read = LormEventSample::read(file, LormEventSample::kWeighted);
   check(!read.usable() && read.events.size() == 0 && TString(read.refusal).Contains("refused whole"),
         "a sample cut short is refused whole");
   std::remove(file);

   std::cout << "ferlan_dictionary: " << macro::failures() << " failed checks" << std::endl;
   return macro::failures();
}
