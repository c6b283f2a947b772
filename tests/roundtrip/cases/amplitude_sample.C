// An amplitude PDF whose phase-space sample is gone, and one whose sample was changed, after
// it was saved: read back, each says so once, naming the file, and keeps its values; its
// normalisation is refused with the same words, and saving it again keeps what it was saved
// with.
#include "../RoundTrip.h"
#include "AmplitudeModel.h"
#include <algorithm>

#include "TMemFile.h"
#include "TSystem.h"

namespace RoundTrip {

const char *const kMissingPhsp = "roundtrip_missing_phsp.dat";
const char *const kAlteredPhsp = "roundtrip_altered_phsp.dat";
const char *const kSampleFrac = "roundtrip_sample_frac.dat";

inline void buildSample(Store &s)
{
   for (const char *file : {kMissingPhsp, kAlteredPhsp})
      writePhaseSpace(file, 1000, 31, LormEventSample::kWeighted);
   writePhaseSpace(kSampleFrac, 200, 32, LormEventSample::kMomenta);
   s.put("missing", &amplitudeModel(s, "missing", kMissingPhsp, kSampleFrac));
   s.put("altered", &amplitudeModel(s, "altered", kAlteredPhsp, kSampleFrac));
}

// What the console shows while the object is written to a file in memory and read back.
inline std::string readBackSaying(LormPWAPdf &pdf, LormPWAPdf *&back)
{
   const char *log = "roundtrip_sample.log";
   TMemFile mem("roundtrip_memory.root", "RECREATE");
   mem.WriteObject(&pdf, "pdf");
   std::cout.flush();
   gSystem->RedirectOutput(log, "w");
   back = mem.Get<LormPWAPdf>("pdf");
   std::cout.flush();
   gSystem->RedirectOutput(nullptr);
   std::ifstream in(log);
   std::stringstream said;
   said << in.rdbuf();
   return said.str();
}

// One line, naming the PDF and its sample file.
inline void checkSaid(const std::string &said, const std::string &pdf, const char *file, Probes &p)
{
   const bool one = std::count(said.begin(), said.end(), '\n') == 1;
   p.check(one && said.find("LormPWAPdf \"" + pdf + "\"") == 0 && said.find(file) != std::string::npos,
           "reading " + pdf + " said \"" + said + "\"");
}

inline void probeOne(const std::string &label, const char *file, LormPWAPdf &pdf, Probes &p)
{
   // After saving: the one file is deleted, the other written anew from other events.
   gSystem->Unlink(kMissingPhsp);
   writePhaseSpace(kAlteredPhsp, 1000, 33, LormEventSample::kWeighted);

   LormPWAPdf *back = nullptr;
   const std::string said = readBackSaying(pdf, back);
   checkSaid(said, label, file, p);
   p.text(label + " said on reading", said);
   if (!back)
      return;
   const RooArgList obs = observablesOf(*back);
   const LormSampleRead events = LormEventSample::read(kSampleFrac, LormEventSample::kMomenta);
   setEvent(obs, events.events, 3);
   p.number(label + " value", back->getVal());
   try {
      p.number(label + " norm", back->getNorm(RooArgSet(obs)));
      p.check(false, label + ": a normalisation without its sample");
   } catch (const std::exception &e) {
      p.text(label + " norm refused", e.what());
   }
   // Saved and read again: the message still names what it was saved with.
   LormPWAPdf *again = nullptr;
   const std::string saidAgain = readBackSaying(*back, again);
   checkSaid(saidAgain, label, file, p);
   p.check(saidAgain == said, label + " read again says something else");
}

inline void probeSample(const Objects &o, Probes &p)
{
   for (const auto &[key, file] : {std::pair{"missing", kMissingPhsp}, {"altered", kAlteredPhsp}})
      if (auto *pdf = get<LormPWAPdf>(o, key))
         probeOne(key, file, *pdf, p);
}

const bool sampleAdded = addCase("amplitude_sample", {buildSample, probeSample});

} // namespace RoundTrip
