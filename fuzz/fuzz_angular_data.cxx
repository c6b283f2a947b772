// Fuzz target of the angular data reader path: every input is the text of the file given
// to RooTestPdf::readData, which hands it to RooDataSet::read with the caller's variables.
// Every event of a returned dataset is visited, and the PDF is evaluated on it.
#include <cstdint>
#include <memory>

#include "RooDataSet.h"
#include "RooRealVar.h"

#include "RooTestPdf.h"

#include "FuzzSupport.h"

namespace {

struct Fixture : fuzz::Target {
   Fixture() : fuzz::Target("data") {}
   void run(const std::uint8_t *, std::size_t) override;
   RooRealVar theta1{"theta1", "theta1", 0.5, 0, 1}, theta2{"theta2", "theta2", 0.5, 0, 1};
   RooRealVar weight{"w", "w", 1, -1e6, 1e6};
   RooRealVar a1{"a1", "a1", 1, -10, 10}, a2{"a2", "a2", 2, -10, 10};
   RooTestPdf pdf{"pdf", "pdf", theta1, theta2, a1, a2, true, 0};
};

} // namespace

std::unique_ptr<fuzz::Target> fuzz::makeTarget()
{
   return std::make_unique<Fixture>();
}

void Fixture::run(const std::uint8_t *, std::size_t)
{
   std::unique_ptr<RooDataSet> events(pdf.readData(TString(path().c_str()), "", "", RooArgSet(theta1, theta2, weight)));
   if (!events)
      return;
   double sum = 0;
   for (int i = 0; i < events->numEntries(); i++) {
      const RooArgSet *row = events->get(i);
      sum += pdf.evaluate(row->getRealValue("theta1"), row->getRealValue("theta2"));
   }
   volatile double sink = sum;
   (void)sink;
}
