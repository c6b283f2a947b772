// Fuzz target of the angular MC sample reader: every input is the text of the file given
// to RooTestPdf::readMC. A clone made before the read, and so sharing the integral table,
// is normalised afterwards, and the objects are destroyed original first.
#include <cstdint>
#include <memory>

#include "RooRealVar.h"

#include "RooTestPdf.h"

#include "FuzzSupport.h"

namespace {

struct Fixture : fuzz::Target {
   Fixture() : fuzz::Target("mc") {}
   void run(const std::uint8_t *, std::size_t) override;
   RooRealVar theta1{"theta1", "theta1", 0.5, 0, 1}, theta2{"theta2", "theta2", 0.5, 0, 1};
   RooRealVar a1{"a1", "a1", 1, -10, 10}, a2{"a2", "a2", 2, -10, 10};
   RooArgSet angles{theta1, theta2};
};

} // namespace

std::unique_ptr<fuzz::Target> fuzz::makeTarget()
{
   return std::make_unique<Fixture>();
}

void Fixture::run(const std::uint8_t *, std::size_t)
{
   auto pdf = std::make_unique<RooTestPdf>("pdf", "pdf", theta1, theta2, a1, a2, true, 0);
   std::unique_ptr<RooTestPdf> clone(static_cast<RooTestPdf *>(pdf->clone("clone")));
   pdf->readMC(TString(path().c_str()), "", "", "", "", "");
   pdf.reset();
   volatile double sink = clone->getVal(&angles);
   (void)sink;
}
