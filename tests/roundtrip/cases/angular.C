// The angular PDF, fitted to toy data: in a workspace with its data and fit result, and
// alone (with a copy that shares its integral table) through plain WriteObject.
#include "../RoundTrip.h"
#include "AngularFit.h"

namespace RoundTrip {

// Values, unnormalised and normalised over both angles, and the norm, at a few points.
inline void probePdf(const std::string &label, RooAbsPdf &pdf, Probes &p)
{
   auto *t1 = dynamic_cast<RooRealVar *>(pdf.findServer("theta1"));
   auto *t2 = dynamic_cast<RooRealVar *>(pdf.findServer("theta2"));
   if (!t1 || !t2) {
      p.text(label, "no angles");
      return;
   }
   const RooArgSet angles(*t1, *t2);
   for (const auto &[x, y] : {std::pair{0.3, 0.7}, {0.95, 0.05}, {0.5, 0.5}}) {
      t1->setVal(x);
      t2->setVal(y);
      const std::string at = label + TString::Format(" at (%g, %g)", x, y).Data();
      p.number(at + " value", pdf.getVal());
      p.number(at + " normalised", pdf.getVal(angles));
   }
   p.number(label + " norm", pdf.getNorm(angles));
   p.number(label + " proxies", pdf.numProxies());
}

inline void probeFit(const std::string &label, const RooFitResult &r, Probes &p)
{
   p.number(label + " minNll", r.minNll());
   p.number(label + " status", r.status());
   p.number(label + " covQual", r.covQual());
   const auto *a2 = dynamic_cast<const RooRealVar *>(r.floatParsFinal().find("a2"));
   p.number(label + " a2", a2 ? a2->getVal() : NAN);
   p.number(label + " a2 error", a2 ? a2->getError() : NAN);
}

inline void buildAngular(Store &s)
{
   const AngularFit fit = angularFit(s);
   RooWorkspace &w = s.put("w", new RooWorkspace("w", "angular fit"));
   w.import(*fit.pdf, RooFit::Silence());
   w.import(*fit.data, RooFit::Silence());
   w.import(*fit.result);
   s.put("pdf", static_cast<RooTestPdf *>(fit.pdf->clone("pdf")));
   s.put("copy", new RooTestPdf(*fit.pdf, "copy"));
   s.put("fit", new RooFitResult(*fit.result));
}

inline void probeAngular(const Objects &o, Probes &p)
{
   auto *w = get<RooWorkspace>(o, "w");
   auto *pdf = get<RooTestPdf>(o, "pdf");
   auto *copy = get<RooTestPdf>(o, "copy");
   auto *fit = get<RooFitResult>(o, "fit");
   if (!w || !pdf || !copy || !fit)
      return;
   RooAbsPdf *inWorkspace = w->pdf("angular");
   auto *data = dynamic_cast<RooDataSet *>(w->data("angularData"));
   auto *result = dynamic_cast<RooFitResult *>(w->genobj("angularFit"));
   if (!inWorkspace || !data || !result) {
      p.text("workspace", "incomplete");
      return;
   }
   probePdf("workspace pdf", *inWorkspace, p);
   p.number("workspace data events", data->numEntries());
   p.number("workspace data theta1 of event 7", data->get(7)->getRealValue("theta1"));
   probeFit("workspace fit", *result, p);
   probePdf("plain pdf", *pdf, p);
   probeFit("plain fit", *fit, p);
   // Last, as it changes the table: the copy's readMC reaches the object it shares with.
   // (The integral itself: RooFit's cached norm does not know that the table changed.)
   const RooAbsReal &plain = *pdf;
   p.number("plain pdf integral", plain.analyticalIntegral(1));
   copy->readMC(kAngularPhsp, "", "", "", "", "");
   p.number("plain pdf integral after readMC on its copy", plain.analyticalIntegral(1));
}

const bool angularAdded = addCase("angular", {buildAngular, probeAngular});

} // namespace RoundTrip
