// Fuzz target of the angular MC sample reader: every input is the text of the file given
// to RooTestPdf::readMC. A clone made before the read, and so sharing the integral table,
// is normalised afterwards, and the objects are destroyed original first.
#include <cstdint>
#include <memory>

#include "RooRealVar.h"

#include "RooTestPdf.h"

#include "FuzzSupport.h"

namespace {

struct Fixture {
   RooRealVar theta1{"theta1", "theta1", 0.5, 0, 1}, theta2{"theta2", "theta2", 0.5, 0, 1};
   RooRealVar a1{"a1", "a1", 1, -10, 10}, a2{"a2", "a2", 2, -10, 10};
   RooArgSet angles{theta1, theta2};
   std::string path = fuzz::scratchFile("mc", ".dat");
};

Fixture *fixture = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
   fixture = fuzz::startFixture<Fixture>();
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   Fixture &f = *fixture;
   fuzz::writeFile(f.path, data, size);
   auto pdf = std::make_unique<RooTestPdf>("pdf", "pdf", f.theta1, f.theta2, f.a1, f.a2, true, 0);
   std::unique_ptr<RooTestPdf> clone(static_cast<RooTestPdf *>(pdf->clone("clone")));
   pdf->readMC(TString(f.path.c_str()), "", "", "", "", "");
   pdf.reset();
   volatile double sink = clone->getVal(&f.angles);
   (void)sink;
   return 0;
}
