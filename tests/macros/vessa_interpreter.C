// libVessa from the interpreter, as a physicist uses it: load the library, build the
// angular PDF, check its dictionary entries and the constants, and run a small fit.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "MacroChecks.h"

int vessa_interpreter()
{
   using macro::check;
   const int &failed = macro::failures();
   auto near = [](double value, double expected, double tolerance, const std::string &what) {
      check(std::abs(value - expected) <= tolerance,
            what + " = " + std::to_string(value) + ", expected " + std::to_string(expected));
   };

   check(gSystem->Load("libVessa") >= 0, "gSystem->Load(\"libVessa\")");

   // Class description: version 1, with a default constructor for reading objects back.
   TClass *cls = TClass::GetClass("RooTestPdf");
   check(cls != nullptr, "TClass of RooTestPdf");
   if (cls) {
      check(cls->GetClassVersion() == 1, "class version of RooTestPdf");
      check(cls->GetNew() != nullptr, "a new operation for RooTestPdf");
      check(cls->GetDelete() != nullptr && cls->GetDeleteArray() != nullptr && cls->GetDestructor() != nullptr,
            "delete, array delete and destruct operations of RooTestPdf");
      check(cls->InheritsFrom("RooAbsPdf"), "RooTestPdf derives from RooAbsPdf");
      check(std::string(cls->GetSharedLibs() ? cls->GetSharedLibs() : "").find("libVessa") != std::string::npos,
            "RooTestPdf is provided by libVessa");
   }
   check(RooTestPdf::Class_Version() == 1, "RooTestPdf::Class_Version()");
   check(std::string(RooTestPdf::Class_Name()) == "RooTestPdf", "RooTestPdf::Class_Name()");

   // The namespaces.
   for (const char *ns : {"LauConstants", "LineShape"}) {
      TClass *n = TClass::GetClass(ns);
      check(n != nullptr && (n->Property() & kIsNamespace), std::string("namespace ") + ns + " is registered");
   }

   // LauConstants: fixed values, squares and the six computed at load.
   near(LauConstants::mD, 1.86961, 0, "mD");
   near(LauConstants::mPi, 0.13957018, 0, "mPi");
   near(LauConstants::mEtaPrime, 0.95778, 0, "mEtaPrime");
   near(LauConstants::mDSq, 3.4954415521, 1e-15, "mDSq");
   near(LauConstants::mPiSq, 0.019479835145232396, 1e-18, "mPiSq");
   near(LauConstants::mKSq, 0.493677 * 0.493677, 0, "mKSq");
   near(LauConstants::mEtaPrimeSq, 0.95778 * 0.95778, 0, "mEtaPrimeSq");
   near(LauConstants::tauB0, 1.519, 0, "tauB0");
   near(LauConstants::deltaMd, 0.51, 0, "deltaMd");
   near(LauConstants::beta, 21.5 * 3.141592653589793 / 180, 1e-16, "beta");
   near(LauConstants::sin2beta, 0.6819983600624985, 1e-15, "sin2beta");
   near(LauConstants::rootPi, 1.7724538509055159, 1e-15, "rootPi");
   near(LauConstants::pim4, 0.7511255444649425, 1e-15, "pim4");
   near(LauConstants::rootPiBy2, 1.2533141373155001, 1e-15, "rootPiBy2");
   near(LauConstants::root2, 1.4142135623730951, 1e-15, "root2");
   near(LauConstants::log4, 1.3862943611198906, 1e-15, "log4");
   near(LauConstants::sixPi, 18.84955592153876, 0, "sixPi");
   near(LauConstants::invPi, 0.3183098861837907, 0, "invPi");

   // Objects are written to a ROOT file and read back (more in tests/roundtrip).
   {
      RooRealVar t1("t1", "t1", 0, 1), t2("t2", "t2", 0, 1), c1("c1", "c1", 1), c2("c2", "c2", 0.5);
      RooTestPdf stored("stored", "stored", t1, t2, c1, c2, true, 0);
      {
         TFile out("stored.root", "RECREATE");
         check(stored.Write() > 0, "a RooTestPdf is written to a ROOT file");
      }
      TFile in("stored.root");
      check(in.GetListOfKeys()->FindObject("stored") != nullptr, "the written RooTestPdf has a key");
      check(in.Get<RooTestPdf>("stored") != nullptr, "a RooTestPdf is read back");
   }

   // A small fit from start to end.
   RooRealVar theta1("theta1", "theta1", 0, 1), theta2("theta2", "theta2", 0, 1), w("w", "w", 0, 2);
   RooRealVar a1("a1", "a1", 1), a2("a2", "a2", 0.8, 0, 5);
   a1.setConstant(true);
   RooTestPdf pdf("pdf", "angular pdf", theta1, theta2, a1, a2, true, 0);
   pdf.toyMC(50000, "phsp.dat", 21, 0);
   pdf.toyMC(2000, "toy.dat", 22, 1);
   pdf.readMC("phsp.dat", "", "", "", "", "");
   std::unique_ptr<RooDataSet> data(pdf.readData("toy.dat", "", "", RooArgSet(theta1, theta2, w)));
   check(data && data->numEntries() == 2000, "readData reads the 2000 toy events");
   if (data) {
      a2.setVal(2.0);
      std::unique_ptr<RooFitResult> result(pdf.fitTo(*data, RooFit::Save(), RooFit::PrintLevel(-1)));
      check(result && result->status() == 0, "fit status 0");
      std::cout << "fitted a2 = " << a2.getVal() << " +- " << a2.getError() << std::endl;
      check(a2.getError() > 0 && std::abs(a2.getVal() - 0.8) < 3 * a2.getError(), "fitted a2 within 3 sigma of 0.8");
   }
   // The normalised density at a point: f / (a1 <t1^2> + a2 <t2>) with the MC averages.
   theta1.setVal(0.5);
   theta2.setVal(0.5);
   const RooArgSet observables(theta1, theta2);
   const double norm = pdf.getVal(observables);
   const double f = 0.25 + a2.getVal() * 0.5;
   near(norm, f / (1.0 / 3 + a2.getVal() / 2), 0.01 * norm, "normalised density at (0.5, 0.5)");

   std::cout << (failed ? "vessa_interpreter: FAILED checks: " : "vessa_interpreter: all checks passed") ;
   if (failed)
      std::cout << failed;
   std::cout << std::endl;
   return failed;
}
