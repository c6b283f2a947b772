// The amplitude PDF with one resonance of each registration form: in a workspace, and alone
// through plain WriteObject; read back, it re-reads its phase-space sample and checks it.
#include "../RoundTrip.h"
#include "AmplitudeModel.h"

namespace RoundTrip {

const char *const kAmplitudePhsp = "roundtrip_dalitz_phsp.dat";
const char *const kAmplitudeFrac = "roundtrip_dalitz_frac.dat";

// Values at a few events, unnormalised and normalised, the norm, the registry as the list
// proxies hold it, and the fit fractions.
inline void probeDalitz(const std::string &label, LormPWAPdf &pdf, Probes &p)
{
   const RooArgList obs = observablesOf(pdf);
   if (obs.size() != 12) {
      p.text(label, "no observables");
      return;
   }
   const RooArgSet normSet(obs);
   const LormSampleRead events = LormEventSample::read(kAmplitudeFrac, LormEventSample::kMomenta);
   for (size_t e : {0, 7, 500}) {
      setEvent(obs, events.events, e);
      const std::string at = label + " event " + std::to_string(e);
      p.number(at + " value", pdf.getVal());
      p.number(at + " normalised", pdf.getVal(normSet));
   }
   p.number(label + " norm", pdf.getNorm(normSet));
   p.number(label + " proxies", pdf.numProxies());
   for (const char *list : {"mass1List", "width1List", "aList", "rhoList", "G1", "G2"}) {
      for (int i = 0; i < pdf.numProxies(); ++i)
         if (const auto *l = dynamic_cast<const RooListProxy *>(pdf.getProxy(i)); l && std::string(l->GetName()) == list)
            p.number(label + " " + list + " entries", l->size());
   }
   std::unique_ptr<RooArgSet> fractions(pdf.fitFractions(RooArgList()));
   for (const RooAbsArg *f : *fractions)
      p.number(label + " " + f->GetName(), static_cast<const RooAbsReal *>(f)->getVal());
}

inline void buildAmplitude(Store &s)
{
   writePhaseSpace(kAmplitudePhsp, 3000, 21, LormEventSample::kWeighted);
   writePhaseSpace(kAmplitudeFrac, 2000, 22, LormEventSample::kMomenta);
   LormPWAPdf &pdf = s.keep(&amplitudeModel(s, "dalitz", kAmplitudePhsp, kAmplitudeFrac));
   RooWorkspace &w = s.put("w", new RooWorkspace("w", "amplitude model"));
   w.import(pdf, RooFit::Silence());
   s.put("pdf", static_cast<LormPWAPdf *>(pdf.clone("pdf")));
}

inline void probeAmplitude(const Objects &o, Probes &p)
{
   auto *w = get<RooWorkspace>(o, "w");
   auto *pdf = get<LormPWAPdf>(o, "pdf");
   if (!w || !pdf)
      return;
   auto *inWorkspace = dynamic_cast<LormPWAPdf *>(w->pdf("dalitz"));
   if (!inWorkspace) {
      p.text("workspace", "no amplitude PDF");
      return;
   }
   probeDalitz("workspace pdf", *inWorkspace, p);
   probeDalitz("plain pdf", *pdf, p);
   // A clone of the object read back keeps its point when the object is gone.
   std::unique_ptr<LormPWAPdf> clone(static_cast<LormPWAPdf *>(pdf->clone("clone")));
   p.number("clone norm", clone->getNorm(RooArgSet(observablesOf(*clone))));
}

const bool amplitudeAdded = addCase("amplitude", {buildAmplitude, probeAmplitude});

} // namespace RoundTrip
