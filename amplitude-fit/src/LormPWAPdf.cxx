#include "LormPWAPdf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "RooAbsRealLValue.h"
#include "RooCmdArg.h"
#include "RooFitResult.h"
#include "RooGlobalFunc.h"
#include "RooRealVar.h"
#include "TBuffer.h"
#include "TDirectory.h"
#include "TFile.h"
#include "TH1F.h"
#include "TLorentzVector.h"
#include "TMD5.h"
#include "TTree.h"

#include "LormAmplitude.h"
#include "LormAsymptoticErrors.h"
#include "LormBackgroundColumn.h"
#include "LormOnceNotice.h"
#include "LormPWAEngine.h"
#include "LormPWANll.h"
#include "LormPWASample.h"
#include "LormRegistrationCheck.h"
#include "LormResonance.h"

ClassImp(LormPWAPdf);

// The cached evaluation of one PDF object: the phase-space sample (shared with every clone),
// the engine over it, and an engine over the last dataset given to doEval.
class LormPWAFast {
public:
   explicit LormPWAFast(const std::string &pdfName)
      : noResonance("LormPWAPdf \"" + pdfName + "\"", "no resonance is registered"),
        purityOutside("LormPWAPdf \"" + pdfName + "\"", "the purity is outside [0, 1]"),
        negativeBackground("LormPWAPdf \"" + pdfName + "\"", "the background is negative at a phase-space event")
   {
   }
   std::shared_ptr<const LormPWASample> sample;
   std::unique_ptr<LormPWAEngine> norm;
   std::unique_ptr<LormPWAEngine> data;
   std::unique_ptr<LormComponentCopy> dataSource; // the values data was made from
   TString checksum; // of the sample, made by the first write
   // A message that every evaluation of a fit would repeat: once per object, then a count.
   LormOnceNotice noResonance;
   // The background at the phase-space events and at the events of the data engine.
   std::unique_ptr<LormBackgroundColumn> normBackground;
   std::unique_ptr<LormBackgroundColumn> dataBackground;
   // I_A at the registry's parameter values of its last computation: a single-event
   // evaluation with a background needs it, and it changes only with them.
   std::vector<double> signalNormKey;
   double signalNorm = 0;
   bool signalNormMade = false;
   LormOnceNotice purityOutside, negativeBackground;
};

// Number of model values computed in this process, whatever the entry point: one per calEva
// call, and as many as the literal sum would have computed for a cached one.
int runtime = 0;

namespace {

// Raises runtime by n. Clones of one PDF may be evaluated from several threads (a parallel
// fit), so the update is atomic. A long fit counts past INT_MAX, so the sum is taken on the
// unsigned value, which wraps around modulo 2^32 where a signed sum would overflow.
void countValues(std::size_t n)
{
   static_assert(sizeof(unsigned) == sizeof(int), "runtime is counted through its unsigned twin");
   // int and unsigned int may name the same object (the signed/unsigned aliasing rule).
   __atomic_fetch_add(reinterpret_cast<unsigned *>(&runtime), static_cast<unsigned>(n), __ATOMIC_RELAXED);
}

constexpr Int_t kMaxAmps = 60; // the registry's capacity

// Batches smaller than this are evaluated event by event.
constexpr size_t kSmallBatch = 16;

// ---------------------------------------------------------------------------------
// Parameter access

Double_t valueOf(const TObject *arg)
{
   return static_cast<const RooAbsReal *>(arg)->getVal();
}

// RooRealVar::setVal no longer clips out-of-range values everywhere; the fit-fraction
// and injection steps rely on the value being brought to the nearest end of the range.
void setInRange(TObject *arg, Double_t value)
{
   if (auto *var = dynamic_cast<RooRealVar *>(arg)) {
      var->setVal(std::min(std::max(value, var->getMin()), var->getMax()));
   } else if (auto *lvalue = dynamic_cast<RooAbsRealLValue *>(arg)) {
      lvalue->setVal(value);
   }
}

// Sets every element of the list that is named `name`; optionally prints the match line
// "name value".
void injectByName(const RooListProxy &list, const char *name, Double_t value, bool printMatch)
{
   for (RooAbsArg *element : list) {
      if (std::strcmp(element->GetName(), name) != 0)
         continue;
      setInRange(element, value);
      if (printMatch)
         std::cout << name << " " << value << std::endl;
   }
}

// Injects every element of newPar by name into the magnitudes, phases, masses and widths.
// Magnitude and phase matches always print their line; mass matches only when asked.
void injectAll(const RooArgList &newPar, const RooListProxy &rho, const RooListProxy &phi, const RooListProxy &mass,
               const RooListProxy &width, bool printMass)
{
   for (const RooAbsArg *par : newPar) {
      const auto *real = dynamic_cast<const RooAbsReal *>(par);
      if (!real)
         continue;
      const Double_t value = real->getVal();
      injectByName(rho, par->GetName(), value, true);
      injectByName(phi, par->GetName(), value, true);
      injectByName(mass, par->GetName(), value, printMass);
      injectByName(width, par->GetName(), value, false);
   }
}

// A formula-type resonance as the public DDalitz forms give it.
LormResonance formulaResonance(LormForm form, Int_t g, Int_t Ang, const Double_t *r, Double_t mass,
                               Double_t width)
{
   LormResonance res;
   res.form = form;
   res.g = g;
   res.ang = Ang;
   res.r[0] = r[0], res.r[1] = r[1];
   res.mass = mass;
   res.width = width;
   res.kind = LormLineshapeTable::kindOf(form, g, res.shape);
   return res;
}

// The messages of a registration that the evaluation turns into a zero amplitude; the
// integers as the evaluation reads them.
void checkRegistration(LormForm form, const char *name, const char *title, const RooAbsReal &spin,
                       const RooAbsReal &modetype, const RooAbsReal &type, const char *lineShape = "", int own = 0)
{
   LormRegistrationCheck::report({form, name, title, LormResonance::truncated(spin), LormResonance::truncated(modetype),
                                  LormResonance::truncated(type), lineShape, own});
}

// A registration of several resonances at once is refused whole, with a message, for a
// problem with its arguments or when its resonances would overfill the registry.
bool refused(const char *method, const char *name, const char *title, std::string problem, int nAmpsAfter)
{
   if (problem.empty() && nAmpsAfter > kMaxAmps)
      problem = "its resonances do not fit in the registry (" + std::to_string(kMaxAmps) + " resonances)";
   if (problem.empty())
      return false;
   std::cout << "Warn: LormPWAPdf::" << method << ": " << name << " (\"" << title << "\"): " << problem
             << "; nothing is registered" << std::endl;
   return true;
}

// The phase-space sample, at most kMaxEvents records; refused whole (empty, with the reason
// kept) when unusable. A file that cannot be opened is said in the PDF's own words.
std::shared_ptr<const LormPWASample> readPhaseSpaceSample(const TString &file)
{
   LormSampleRead read = LormEventSample::read(file, LormEventSample::kWeighted, LormPWASample::kMaxEvents);
   if (read.openError) {
      std::printf("can't open input file");
      std::printf("\nLormPWAPdf: the phase-space sample \"%s\" cannot be opened (%s); the sample is empty\n",
                  file.Data(), std::strerror(read.openError));
   }
   return std::make_shared<const LormPWASample>(std::move(read.events), read.refusal);
}

// The fit-fraction sample when it is usable; null otherwise, with one message naming the file
// (the reader's, or MCIntG's own when the file cannot be opened).
std::shared_ptr<const LormPWASample> readFractionSample(const TString &file)
{
   LormSampleRead read = LormEventSample::read(file, LormEventSample::kMomenta);
   if (read.openError)
      std::cout << "LormPWAPdf::MCIntG: can't open the fit-fraction sample \"" << file << "\"; returning 0"
                << std::endl;
   if (!read.usable())
      return nullptr;
   return std::make_shared<const LormPWASample>(std::move(read.events));
}

// An unusable phase-space sample leaves no normalisation. A NaN or a logged evaluation error
// would not stop the fit: RooFit's minimiser takes both as a region to back out of and goes
// on for hundreds of calls, to a failed fit. An exception from the evaluation is what ends
// RooFit's minimisation at its first call (fitTo and createNLL pass it on to the caller, with
// both the "cpu" and the "legacy" back end), so that is how the fit stops, with one message
// that names the file.
void stopWithoutSample(const LormPWASample &sample, const char *pdfName)
{
   const TString &refusal = sample.refusal();
   if (!refusal.IsNull())
      throw std::runtime_error(TString::Format("LormPWAPdf \"%s\": no normalisation, so no fit: %s", pdfName,
                                               refusal.Data())
                                  .Data());
}

// calEva of event e of a sample.
Double_t calEvaOf(const LormPWAPdf &pdf, const LormPWASample &s, size_t e)
{
   const double *k = s.particle(0, e), *p = s.particle(1, e), *h = s.particle(2, e);
   return pdf.calEva(k[0], k[1], k[2], k[3], p[0], p[1], p[2], p[3], h[0], h[1], h[2], h[3]);
}

} // namespace

// =====================================================================================
// Construction, copying, destruction

LormPWAPdf::LormPWAPdf(const char *name, const char *title, RooAbsReal &_p11, RooAbsReal &_p12, RooAbsReal &_p13,
                       RooAbsReal &_p14, RooAbsReal &_p21, RooAbsReal &_p22, RooAbsReal &_p23, RooAbsReal &_p24,
                       RooAbsReal &_p31, RooAbsReal &_p32, RooAbsReal &_p33, RooAbsReal &_p34, LormPWAPoint *dp)
   : RooAbsPdf(name, title),
     p11("p11", "p11", this, _p11),
     p12("p12", "p12", this, _p12),
     p13("p13", "p13", this, _p13),
     p14("p14", "p14", this, _p14),
     p21("p21", "p21", this, _p21),
     p22("p22", "p22", this, _p22),
     p23("p23", "p23", this, _p23),
     p24("p24", "p24", this, _p24),
     p31("p31", "p31", this, _p31),
     p32("p32", "p32", this, _p32),
     p33("p33", "p33", this, _p33),
     p34("p34", "p34", this, _p34),
     _spinList("spinList", "list of spins", this),
     _mass1List("mass1List", "list of mass1s", this),
     _width1List("width1List", "list of width1s", this),
     _aList("aList", "list of as", this),
     _r0List("r0List", "list of r0s", this),
     _rhoList("rhoList", "list of rhos", this),
     _phiList("phiList", "list of phis", this),
     _modeList("modeList", "list of mode", this),
     _r1List("r1", "list of r1", this),
     _r2List("r2", "list of r2", this),
     _g1List("g1", "list of g1", this),
     _G1List("G1", "list of G1", this),
     _G2List("G2", "list of G2", this),
     _sAList("sA", "list of sAs", this),
     _fracDat(),
     Nmc(0),
     _dp(dp),
     _records(std::make_unique<LormResonanceRecords>()),
     _purityList("purity", "signal purity", this),
     _bgCoefList("bgCoefficients", "coefficients of the background density", this)
{
   _amp.setdp(dp);
   initialize();
}

// The event store is sized to the sample as read (at most 2,000,000 events) rather than
// reserved at full capacity, so that building a PDF on a small sample stays cheap.
void LormPWAPdf::initialize()
{
   // The event store is an immutable sample shared with every clone.
   attachSample(readPhaseSpaceSample(_dp->_phspfile));
   Nmc = static_cast<Int_t>(_fast->sample->size());
}

void LormPWAPdf::attachSample(std::shared_ptr<const LormPWASample> sample)
{
   _fast = std::make_unique<LormPWAFast>(GetName());
   _fast->sample = std::move(sample);
}

LormPWAPdf::LormPWAPdf(const LormPWAPdf &other, const char *name)
   : RooAbsPdf(other, name),
     p11("p11", this, other.p11),
     p12("p12", this, other.p12),
     p13("p13", this, other.p13),
     p14("p14", this, other.p14),
     p21("p21", this, other.p21),
     p22("p22", this, other.p22),
     p23("p23", this, other.p23),
     p24("p24", this, other.p24),
     p31("p31", this, other.p31),
     p32("p32", this, other.p32),
     p33("p33", this, other.p33),
     p34("p34", this, other.p34),
     _spinList("spinList", this, other._spinList),
     _mass1List("mass1List", this, other._mass1List),
     _width1List("width1List", this, other._width1List),
     _aList("aList", this, other._aList),
     _r0List("r0List", this, other._r0List),
     _rhoList("rhoList", this, other._rhoList),
     _phiList("phiList", this, other._phiList),
     _modeList("modeList", this, other._modeList),
     _r1List("r1List", this, other._r1List),
     _r2List("r2List", this, other._r2List),
     _g1List("g1", this, other._g1List),
     _G1List("G1", this, other._G1List),
     _G2List("G2", this, other._G2List),
     _sAList("sA", this, other._sAList),
     _fracDat(other._fracDat),
     Nmc(other.Nmc),
     _dp(other._dp),
     _records(std::make_unique<LormResonanceRecords>(*other._records)),
     _purityList("purity", this, other._purityList),
     _bgCoefList("bgCoefficients", this, other._bgCoefList)
{
   if (other._background) {
      _background = std::make_unique<LormBackground>(*other._background);
      _background->setCoefficients(_bgCoefList);
   }
   _amp.setdp(_dp);
   _literal = other._literal;
   _rooFitLikelihood = other._rooFitLikelihood;
   _readPoint = other._readPoint;
   attachSample(other._fast->sample); // shared, not copied: the sample never changes
}

// The event store belongs to the shared sample.
LormPWAPdf::~LormPWAPdf() = default;

// =====================================================================================
// Registry

Int_t LormPWAPdf::nAmps() const
{
   return static_cast<Int_t>(_records->list.size());
}

template <class Self>
auto LormPWAPdf::roleLists(Self &self)
{
   // In the order of LormRole.
   return std::array{&self._spinList, &self._mass1List, &self._width1List, &self._aList, &self._r0List,
                     &self._rhoList,  &self._phiList,   &self._modeList,   &self._r1List, &self._r2List,
                     &self._g1List,   &self._G1List,    &self._G2List,     &self._sAList};
}

Int_t LormPWAPdf::registerResonance(Int_t form, const Char_t *name, const Char_t *title, const TString &lineShape,
                                    const RooAbsReal *const *args, const RooArgList *own)
{
   if (nAmps() >= kMaxAmps) {
      std::cout << "LormPWAPdf::addResonance: the registry is full (" << kMaxAmps << " resonances); " << name
                << " is not registered" << std::endl;
      return -1;
   }
   const auto proxies = roleLists(*this);
   LormRoleLists<RooArgList> lists;
   std::copy(proxies.begin(), proxies.end(), lists.begin());
   LormRoleArgs roles;
   std::copy(args, args + kRoles, roles.begin());
   // Only real-valued entries can be parameters; any other leaves the count short, which
   // the registration check reports.
   std::vector<const RooAbsReal *> ownArgs;
   if (own)
      for (const RooAbsArg *p : *own)
         if (const auto *real = dynamic_cast<const RooAbsReal *>(p))
            ownArgs.push_back(real);
   LormRecord rec = appendResonance(static_cast<LormForm>(form), lineShape, roles, lists, ownArgs);
   rec.name = name;
   rec.title = title;
   _records->list.push_back(std::move(rec));
   return _records->list.back().own;
}

void LormPWAPdf::addResonance(const Char_t *name, const Char_t *title, RooAbsReal &spin, RooAbsReal &mass1,
                              RooAbsReal &width1, RooAbsReal &rho, RooAbsReal &phi, RooAbsReal &modetype,
                              RooAbsReal &r1, RooAbsReal &r2, RooAbsReal &g1)
{
   addResonance(name, title, spin, mass1, width1, rho, phi, modetype, r1, r2, g1, RooArgList());
}

void LormPWAPdf::addResonance(const Char_t *name, const Char_t *title, RooAbsReal &spin, RooAbsReal &mass1,
                              RooAbsReal &width1, RooAbsReal &rho, RooAbsReal &phi, RooAbsReal &modetype,
                              RooAbsReal &r1, RooAbsReal &r2, RooAbsReal &g1, const RooArgList &own)
{
   const RooAbsReal *args[kRoles] = {&spin, &mass1, &width1, nullptr, nullptr, &rho, &phi,
                                     &modetype, &r1, &r2, &g1, nullptr, nullptr, nullptr};
   const Int_t nOwn = registerResonance(static_cast<Int_t>(LormForm::kType), name, title, LormResonance::kFormulaShape,
                                        args, &own);
   if (nOwn >= 0)
      checkRegistration(LormForm::kType, name, title, spin, modetype, g1, "", nOwn);
}

void LormPWAPdf::addResonance(const Char_t *name, const Char_t *title, RooAbsReal &spin, RooAbsReal &mass1,
                              RooAbsReal &width1, RooAbsReal &a, RooAbsReal &r0, RooAbsReal &rho, RooAbsReal &phi,
                              RooAbsReal &modetype, RooAbsReal &r1, RooAbsReal &r2, RooAbsReal &g1)
{
   const RooAbsReal *args[kRoles] = {&spin, &mass1, &width1, &a, &r0, &rho, &phi, &modetype, &r1, &r2, &g1,
                                     nullptr, nullptr, nullptr};
   if (registerResonance(static_cast<Int_t>(LormForm::kK1430), name, title, LormResonance::kFormulaShape, args) >= 0)
      checkRegistration(LormForm::kK1430, name, title, spin, modetype, g1);
}

void LormPWAPdf::addResonance(const Char_t *name, const Char_t *title, RooAbsReal &spin, RooAbsReal &mass1,
                              RooAbsReal &G1, RooAbsReal &G2, RooAbsReal &rho, RooAbsReal &phi, RooAbsReal &modetype,
                              RooAbsReal &r1, RooAbsReal &r2, TString lineShape)
{
   // G1 fills the propagator-type slot every resonance occupies, and its own list.
   const RooAbsReal *args[kRoles] = {&spin, &mass1, nullptr, nullptr, nullptr, &rho, &phi,
                                     &modetype, &r1, &r2, &G1, &G1, &G2, nullptr};
   if (registerResonance(static_cast<Int_t>(LormForm::kNamed), name, title, lineShape, args) >= 0)
      checkRegistration(LormForm::kNamed, name, title, spin, modetype, G1, lineShape.Data());
}

void LormPWAPdf::addLASS(const Char_t *name, const Char_t *title, RooAbsReal &spin, RooAbsReal &mass1,
                         RooAbsReal &width1, RooAbsReal &a, RooAbsReal &r0, RooAbsReal &rho, RooAbsReal &phi,
                         RooAbsReal &modetype, RooAbsReal &r1, RooAbsReal &r2)
{
   const RooAbsReal *args[kRoles] = {&spin, &mass1, &width1, &a, &r0, &rho, &phi,
                                     &modetype, &r1, &r2, nullptr, nullptr, nullptr};
   if (registerResonance(static_cast<Int_t>(LormForm::kLass), name, title, LormResonance::kFormulaShape, args))
      LormRegistrationCheck::report({LormForm::kLass, name, title, LormResonance::truncated(spin),
                                     LormResonance::truncated(modetype), 0, ""});
}

void LormPWAPdf::addKMatrix(const Char_t *name, const Char_t *title, RooAbsReal &modetype,
                            const RooArgList &channelMasses, const RooArgList &poleMasses,
                            const RooArgList &couplings, const RooArgList &background, RooAbsReal &s0,
                            const RooArgList &rho, const RooArgList &phi)
{
   LormRecord::KMatrixLayout layout;
   layout.channels = channelMasses.getSize() / 2;
   layout.poles = poleMasses.getSize();
   layout.background = background.getSize() > 0;
   const int n = layout.channels, p = layout.poles, terms = p + n;
   std::string problem;
   if (channelMasses.getSize() % 2 != 0 || n < 1 || n > LormKMatrix::kMaxChannels)
      problem = "channelMasses must hold the two daughter masses of 1 to " + std::to_string(LormKMatrix::kMaxChannels) +
                " channels, not " + std::to_string(channelMasses.getSize()) + " numbers";
   else if (couplings.getSize() != p * n)
      problem = "couplings must hold " + std::to_string(p * n) + " numbers (g_i of each pole), not " +
                std::to_string(couplings.getSize());
   else if (layout.background && background.getSize() != n * (n + 1) / 2)
      problem = "background must be empty or hold " + std::to_string(n * (n + 1) / 2) + " numbers (f_ij, i <= j), not " +
                std::to_string(background.getSize());
   else if (rho.getSize() != terms || phi.getSize() != terms)
      problem = "rho and phi must hold one coupling per production term (" + std::to_string(terms) +
                ": the poles, then one constant per channel)";
   if (refused("addKMatrix", name, title, problem, nAmps() + terms))
      return;
   layout.first = _sAList.getSize();
   for (const RooArgList *list : {&channelMasses, &poleMasses, &couplings, &background})
      for (RooAbsArg *arg : *list)
         _sAList.add(*arg);
   if (layout.background)
      _sAList.add(s0);
   for (int t = 0; t < terms; t++) {
      layout.term = t;
      const std::string term = std::string(name) + (t < p ? "_pole" + std::to_string(t) : "_const" + std::to_string(t - p));
      const RooAbsReal *args[kRoles] = {nullptr, nullptr, nullptr, nullptr, nullptr, &static_cast<RooAbsReal &>(rho[t]),
                                        &static_cast<RooAbsReal &>(phi[t]), &modetype, nullptr, nullptr, nullptr,
                                        nullptr, nullptr};
      registerResonance(static_cast<Int_t>(LormForm::kKMatrix), term.c_str(), title, LormResonance::kFormulaShape, args);
      _records->list.back().kmatrix = layout;
   }
   LormRegistrationCheck::report({LormForm::kKMatrix, name, title, 0, LormResonance::truncated(modetype), 0, ""});
}

void LormPWAPdf::addBinnedWave(const Char_t *name, const Char_t *title, RooAbsReal &modetype,
                               const std::vector<Double_t> &knotMasses, const RooArgList &first,
                               const RooArgList &second, RooAbsReal &rho, RooAbsReal &phi, Int_t referenceKnot,
                               Bool_t magnitudePhase)
{
   auto basis = std::make_shared<const LormSpline::Basis>(knotMasses);
   const int n = knotMasses.size(), records = magnitudePhase ? 1 : n;
   std::string problem;
   if (!basis->valid() || n > LormSpline::kMaxKnots)
      problem = "the knot masses must be 2 to " + std::to_string(LormSpline::kMaxKnots) +
                " finite numbers in increasing order";
   else if (referenceKnot < 0 || referenceKnot >= n)
      problem = "the reference knot " + std::to_string(referenceKnot) + " is not one of the " + std::to_string(n) +
                " knots";
   else if (first.getSize() != n - 1 || second.getSize() != n - 1)
      problem = "the knot values must be two lists of " + std::to_string(n - 1) +
                " entries (every knot but the reference, in knot order)";
   if (refused("addBinnedWave", name, title, problem, nAmps() + records))
      return;
   LormRecord::WaveLayout layout;
   layout.basis = basis;
   layout.reference = referenceKnot;
   layout.knots = n;
   std::copy(knotMasses.begin(), knotMasses.end(), layout.knotMass);
   const int start = _sAList.getSize();
   for (int k = 0; k < n - 1; k++)
      _sAList.add(first[k]), _sAList.add(second[k]);
   const RooAbsReal *args[kRoles] = {nullptr, nullptr, nullptr, nullptr, nullptr, &rho, &phi, &modetype,
                                     nullptr, nullptr, nullptr, nullptr, nullptr};
   const LormForm form = magnitudePhase ? LormForm::kWavePolar : LormForm::kWaveKnot;
   for (int r = 0; r < records; r++) {
      layout.knot = magnitudePhase ? -1 : r;
      // the knots before the reference have their two numbers at 2 k, those after at 2 (k - 1)
      layout.first = magnitudePhase ? start : r == referenceKnot ? -1 : start + 2 * (r < referenceKnot ? r : r - 1);
      const std::string knot = magnitudePhase ? std::string(name) : std::string(name) + "_knot" + std::to_string(r);
      registerResonance(static_cast<Int_t>(form), knot.c_str(), title, LormResonance::kFormulaShape, args);
      _records->list.back().wave = layout;
   }
   LormRegistrationCheck::report({form, name, title, 0, LormResonance::truncated(modetype), 0, ""});
}

void LormPWAPdf::setFracDat(TString dat)
{
   _fracDat = dat;
}

// =====================================================================================
// Evaluation

// A model without resonances is pure phase space: legal, but never what a fit intends.
// Said at the first evaluation of each object (calEva itself stays silent).
static void warnIfEmpty(Int_t nAmps, LormPWAFast &fast, const char *name)
{
   if (nAmps == 0 && fast.noResonance.first())
      std::cout << "Warn: LormPWAPdf \"" << name << "\": no resonance is registered; every value is 1e-20, so a fit "
                << "sees pure phase space (register resonances with addResonance first)" << std::endl;
}

Double_t LormPWAPdf::evaluate() const
{
   warnIfEmpty(nAmps(), *_fast, GetName());
   return evaluate(p11, p12, p13, p14, p21, p22, p23, p24, p31, p32, p33, p34);
}

Double_t LormPWAPdf::evaluate(Double_t _p11, Double_t _p12, Double_t _p13, Double_t _p14, Double_t _p21,
                              Double_t _p22, Double_t _p23, Double_t _p24, Double_t _p31, Double_t _p32,
                              Double_t _p33, Double_t _p34) const
{
   const Double_t value = calEva(_p11, _p12, _p13, _p14, _p21, _p22, _p23, _p24, _p31, _p32, _p33, _p34);
   if (!_background)
      return LormAmplitude::flooredValue(value);
   const Double_t ks[4] = {_p11, _p12, _p13, _p14}, pion[4] = {_p21, _p22, _p23, _p24}, eta[4] = {_p31, _p32, _p33, _p34};
   return mixedValue(mixture(), value, backgroundOf(1, ks, pion, eta)[0]);
}

Double_t LormPWAPdf::getVal(Double_t *p4Ks, Double_t *p4Pion, Double_t *p4Eta)
{
   const Double_t value = calEva(p4Ks[0], p4Ks[1], p4Ks[2], p4Ks[3], p4Pion[0], p4Pion[1], p4Pion[2], p4Pion[3],
                                 p4Eta[0], p4Eta[1], p4Eta[2], p4Eta[3]);
   if (!_background)
      return value;
   return mixedValue(mixture(), value, backgroundOf(1, p4Ks, p4Pion, p4Eta)[0]);
}

Double_t LormPWAPdf::calEva(Double_t _p11, Double_t _p12, Double_t _p13, Double_t _p14, Double_t _p21, Double_t _p22,
                            Double_t _p23, Double_t _p24, Double_t _p31, Double_t _p32, Double_t _p33,
                            Double_t _p34) const
{
   const Double_t K0[4] = {_p11, _p12, _p13, _p14};
   const Double_t Pion[4] = {_p21, _p22, _p23, _p24};
   const Double_t eta[4] = {_p31, _p32, _p33, _p34};
   const Double_t *const particles[3] = {K0, Pion, eta};
   // The registry never holds more than kMaxAmps resonances: no heap per call.
   LormResonance res[kMaxAmps];
   countValues(1);
   describeRegistry(registryView(), res);

   // Every resonance enters the sum, those without amplitude too (with 0).
   TComplex pdf(0, 0);
   for (Int_t index = 0; index < nAmps(); index++)
      pdf += res[index].cof() * LormAmplitude::of(res[index], _amp, particles);
   return LormAmplitude::finalValue(LormAmplitude::squaredModulus(pdf), pdf);
}

// The public forms of one amplitude: the same decomposition calEva uses (LormAmplitude.h).
TComplex LormPWAPdf::DDalitz(Double_t *P1, Double_t *P2, Double_t *P3, Int_t g, Int_t Ang, Double_t *r,
                             Double_t mass_R, Double_t width_R) const
{
   const LormResonance res = formulaResonance(LormForm::kType, g, Ang, r, mass_R, width_R);
   return LormAmplitude::ofParticles(res, _amp, P1, P2, P3);
}

TComplex LormPWAPdf::DDalitz(Double_t *P1, Double_t *P2, Double_t *P3, Int_t g, Int_t Ang, Double_t *r,
                             Double_t mass_R, Double_t width_R, Double_t a, Double_t r0) const
{
   LormResonance res = formulaResonance(LormForm::kK1430, g, Ang, r, mass_R, width_R);
   res.a = a;
   res.r0 = r0;
   return LormAmplitude::ofParticles(res, _amp, P1, P2, P3);
}

TComplex LormPWAPdf::DDalitz(Double_t *P1, Double_t *P2, Double_t *P3, TString lineShape, Int_t Ang, Double_t *r,
                             Double_t mass_R, Double_t G1, Double_t G2) const
{
   LormResonance res;
   res.form = LormForm::kNamed;
   res.ang = Ang;
   res.r[0] = r[0], res.r[1] = r[1];
   res.mass = mass_R;
   res.G1 = G1;
   res.G2 = G2;
   res.shape = namedShapeCode(lineShape.Data());
   res.kind = LormLineshapeTable::kindOf(res.form, res.g, res.shape);
   return LormAmplitude::ofParticles(res, _amp, P1, P2, P3);
}

void LormPWAPdf::test()
{
   const Double_t value =
      calEva(0.6822853105722466, -0.08084837159721134, -0.3618829442967661, 0.28356967478868167, 0.3751802131159323,
             -0.1773261029179431, -0.14257996858895317, -0.2636414481728435, 0.8294854093724011, 0.4844261825345856,
             0.39123102926804904, 0.013141162989579716);
   std::cout << "TEST calEva:\t" << value << std::endl;
}

// =====================================================================================
// Normalisation and the fit-fraction sample

Int_t LormPWAPdf::getAnalyticalIntegral(RooArgSet &allVars, RooArgSet &analVars, const char *) const
{
   const RooArgSet observables(p11.arg(), p12.arg(), p13.arg(), p14.arg(), p21.arg(), p22.arg(), p23.arg(),
                               p24.arg(), p31.arg(), p32.arg(), p33.arg(), p34.arg());
   return matchArgs(allVars, analVars, observables) ? 1 : 0;
}

Double_t LormPWAPdf::MCIntG()
{
   if (!_literal)
      return meanValue(fractionEngine().get());
   const auto sample = readFractionSample(_fracDat);
   if (!sample)
      return 0;
   Double_t sum = 0;
   for (size_t e = 0; e < sample->size(); e++)
      sum += calEvaOf(*this, *sample, e);
   return sum / sample->size();
}

// The fit-fraction sample, read once, with an engine over it; null without an event (said).
std::unique_ptr<LormPWAEngine> LormPWAPdf::fractionEngine() const
{
   auto sample = readFractionSample(_fracDat);
   if (!sample)
      return nullptr;
   return std::make_unique<LormPWAEngine>(std::move(sample), _amp);
}

// Mean model value over the engine's (unweighted) sample at the current parameters; 0
// without a sample. Only the columns whose inputs changed are redone: switching magnitudes
// costs no pass over the events.
Double_t LormPWAPdf::meanValue(LormPWAEngine *engine) const
{
   if (!engine)
      return 0;
   const size_t n = engine->sample()->size();
   countValues(n); // the values the literal mean would have computed
   return engine->weightedSum(describeRegistry(registryView())) / n;
}

// =====================================================================================
// Parameter injection and fit fractions

Int_t LormPWAPdf::setPar(const RooArgList &newPar)
{
   std::cout.precision(15);
   injectAll(newPar, _rhoList, _phiList, _mass1List, _width1List, false);
   return newPar.getSize();
}

RooArgSet *LormPWAPdf::fitFractions(const RooArgList &newPar, Bool_t print, std::ostream &os)
{
   // Save: the variables of every resonance and their values before the call.
   struct Saved {
      TObject *rho, *phi, *mass, *width;
      Double_t a, b, m, w;
   };
   std::vector<Saved> saved;
   saved.reserve(nAmps());
   auto valueOrZero = [](const TObject *arg) { return arg ? valueOf(arg) : 0.; };
   // The parameters each resonance owns, as its record holds them.
   const LormRegistry reg = registryView();
   for (const LormRecord &rec : _records->list) {
      auto param = [&](LormRole role) { return const_cast<RooAbsReal *>(rec.param(reg.lists, role)); };
      Saved s{param(LormRole::kRho), param(LormRole::kPhi), param(LormRole::kMass), param(LormRole::kWidth), 0, 0, 0, 0};
      s.a = valueOrZero(s.rho);
      s.b = valueOrZero(s.phi);
      s.m = valueOrZero(s.mass);
      s.w = valueOrZero(s.width);
      saved.push_back(s);
   }

   // Inject.
   injectAll(newPar, _rhoList, _phiList, _mass1List, _width1List, true);

   // The mean over the fit-fraction sample at the current parameters. Literal: MCIntG, which
   // reads the file and evaluates every event again at each call. Cached: the file is read
   // once for the whole call, and every state's mean comes from the pair sums of the same
   // amplitude columns, which switching magnitudes leaves as they are.
   // Without a usable phase-space sample the model was never fitted: its fractions would be
   // those of the starting values, so they are refused as those of an unusable fit-fraction
   // sample are, without reading it.
   const TString &unfitted = _fast->sample->refusal();
   const std::unique_ptr<LormPWAEngine> engine = _literal || !unfitted.IsNull() ? nullptr : fractionEngine();
   auto mean = [&] { return _literal ? MCIntG() : meanValue(engine.get()); };

   const Double_t norm = unfitted.IsNull() ? mean() : std::numeric_limits<Double_t>::quiet_NaN();
   std::cout << norm << std::endl;

   // One fraction variable per distinct title; the set owns them.
   auto *fractions = new RooArgSet();
   std::vector<Double_t> injected;
   injected.reserve(nAmps());
   for (const Saved &s : saved)
      injected.push_back(valueOrZero(s.rho));
   for (const LormRecord &rec : _records->list) {
      const TString fname = "F_" + rec.title;
      if (fractions->find(fname))
         continue;
      fractions->addOwned(std::make_unique<RooRealVar>(fname, rec.title, 0, 0, 1000000, ""), true);
   }

   // Without a usable total (no sample, an empty one, or a value that is not a number) a
   // fraction means nothing: said once, and every fraction is NaN rather than a plausible
   // number.
   const bool usable = std::isfinite(norm) && norm > 0;
   if (!usable) {
      if (!unfitted.IsNull())
         std::cout << "LormPWAPdf::fitFractions: the model has no normalisation (" << unfitted
                   << "); every fraction is NaN" << std::endl;
      else
         std::cout << "LormPWAPdf::fitFractions: the fit-fraction sample \"" << _fracDat << "\" gives no usable total ("
                   << norm << "); every fraction is NaN" << std::endl;
      for (RooAbsArg *arg : *fractions)
         static_cast<RooRealVar *>(arg)->setVal(std::numeric_limits<Double_t>::quiet_NaN());
   }
   for (RooAbsArg *arg : *fractions) {
      if (!usable)
         break;
      auto *F = static_cast<RooRealVar *>(arg);
      std::cout << "Fit Fraction ====> " << F->GetTitle() << std::endl;
      for (Int_t i = 0; i < nAmps(); i++) {
         if (!saved[i].rho)
            continue;
         setInRange(saved[i].rho, injected[i]);
         if (_records->list[i].title != F->GetTitle())
            setInRange(saved[i].rho, 0);
      }
      const Double_t numerator = mean();
      std::cout << numerator << std::endl;
      setInRange(F, numerator / norm);
   }

   // Restore every magnitude, phase, mass and width.
   for (const Saved &s : saved) {
      for (auto [var, value] : {std::pair{s.rho, s.a}, {s.phi, s.b}, {s.mass, s.m}, {s.width, s.w}})
         if (var)
            setInRange(var, value);
   }

   if (print) {
      os << std::endl;
      Double_t total = 0;
      for (RooAbsArg *arg : *fractions) {
         const auto *F = static_cast<RooRealVar *>(arg);
         std::cout << "Fraction of " << F->GetTitle() << " = " << F->getVal() << "\n" << std::endl;
         os << "Fraction of " << F->GetTitle() << " = " << F->getVal() << "\n" << std::endl;
         total += F->getVal();
      }
      std::cout << "total=" << total << std::endl;
      os << "Total = " << total << std::endl;
   }
   return fractions;
}

// =====================================================================================
// Dalitz projection

void LormPWAPdf::project(const char *fname)
{
   TDirectory::TContext keepCurrentDirectory;
   std::unique_ptr<TFile> file{TFile::Open(fname, "update", "", 1)};
   if (!file || file->IsZombie()) {
      std::cout << "LormPWAPdf::project: can't open the projection file \"" << fname << "\"; nothing written"
                << std::endl;
      return;
   }
   file->cd();
   auto *s12 = new TH1F("s12", "s12", 30, 0.6, 1.4);
   auto *s23 = new TH1F("s23", "s23", 30, 0.6, 1.4);
   auto *s13 = new TH1F("s13", "s13", 30, 1.0, 1.75);
   for (TH1F *h : {s12, s23, s13})
      h->SetDirectory(file.get());
   auto *tree = new TTree("project", "the project of dalitz", 99, file.get());
   Double_t eva, m12, m13, m23, m12Sq, m13Sq, m23Sq;
   tree->Branch("eva", &eva, "eva/D", 32000);
   tree->Branch("m12", &m12, "m12/D", 32000);
   tree->Branch("m13", &m13, "m13/D", 32000);
   tree->Branch("m23", &m23, "m23/D", 32000);
   tree->Branch("m12Sq", &m12Sq, "m12Sq/D", 32000);
   tree->Branch("m13Sq", &m13Sq, "m13Sq/D", 32000);
   tree->Branch("m23Sq", &m23Sq, "m23Sq/D", 32000);

   std::vector<Double_t> values(Nmc);
   sampleValues(values.data());
   const LormPWASample &sample = *_fast->sample;
   auto fourVector = [&](int k, Int_t e) {
      const double *p = sample.particle(k, e);
      return TLorentzVector(p[1], p[2], p[3], p[0]);
   };
   for (Int_t i = 0; i < Nmc; i++) {
      const TLorentzVector ks = fourVector(0, i), pion = fourVector(1, i), eta = fourVector(2, i);
      const TLorentzVector ksPion = ks + pion, ksEta = ks + eta, pionEta = pion + eta;
      m12 = ksPion.M();
      m13 = ksEta.M();
      m23 = pionEta.M();
      m12Sq = ksPion.M2();
      m13Sq = ksEta.M2();
      m23Sq = pionEta.M2();
      eva = values[i];
      const Double_t w = sample.weight(i) * eva;
      s12->Fill(m12, w);
      s23->Fill(m23, w);
      s13->Fill(m13, w);
      tree->Fill();
   }
   // A full disk shows only as ROOT errors on the way: say which file lost the projection.
   const bool written = file->Write() > 0 && !file->TestBit(TFile::kWriteError);
   file->Close();
   if (!written || file->TestBit(TFile::kWriteError))
      std::cout << "LormPWAPdf::project: writing the projection file \"" << fname
                << "\" failed; it is incomplete" << std::endl;
}

// calEva of every phase-space event: event by event when literal, else through the
// normalisation's engine, whose columns a fit has mostly built already.
void LormPWAPdf::sampleValues(Double_t *out) const
{
   if (Nmc <= 0)
      return;
   if (!_literal) {
      normEngine().values(describeRegistry(registryView()), out);
      countValues(Nmc);
   } else {
      for (Int_t i = 0; i < Nmc; i++)
         out[i] = calEvaOf(*this, *_fast->sample, i);
   }
   if (!_background)
      return;
   const Mixture m = mixture();
   const std::vector<Double_t> &b = backgroundAt(*_fast->normBackground);
   for (Int_t i = 0; i < Nmc; i++)
      out[i] = mixedValue(m, out[i], b[i]);
}

void LormPWAPdf::modelValues(Long64_t n, const Double_t *p4Ks, const Double_t *p4Pion, const Double_t *p4Eta,
                             Double_t *out) const
{
   signalValues(n, p4Ks, p4Pion, p4Eta, out);
   if (!_background || n <= 0)
      return;
   const Mixture m = mixture();
   const std::vector<Double_t> b = backgroundOf(n, p4Ks, p4Pion, p4Eta);
   for (Long64_t e = 0; e < n; e++)
      out[e] = mixedValue(m, out[e], b[e]);
}

void LormPWAPdf::componentValues(Long64_t n, const Double_t *p4Ks, const Double_t *p4Pion, const Double_t *p4Eta,
                                 Double_t *signal, Double_t *background) const
{
   signalValues(n, p4Ks, p4Pion, p4Eta, signal);
   if (n <= 0)
      return;
   const Mixture m = _background ? mixture() : Mixture{1 / signalNorm(), 0};
   const std::vector<Double_t> b = _background ? backgroundOf(n, p4Ks, p4Pion, p4Eta) : std::vector<Double_t>(n, 0.);
   for (Long64_t e = 0; e < n; e++) {
      signal[e] = m.signal * LormAmplitude::flooredValue(signal[e]);
      background[e] = m.background * b[e];
   }
}

void LormPWAPdf::signalValues(Long64_t n, const Double_t *p4Ks, const Double_t *p4Pion, const Double_t *p4Eta,
                              Double_t *out) const
{
   if (n <= 0)
      return;
   const size_t events = static_cast<size_t>(n);
   if (_literal) {
      for (size_t e = 0; e < events; e++) {
         const Double_t *k = p4Ks + 4 * e, *p = p4Pion + 4 * e, *h = p4Eta + 4 * e;
         out[e] = calEva(k[0], k[1], k[2], k[3], p[0], p[1], p[2], p[3], h[0], h[1], h[2], h[3]);
      }
      return;
   }
   auto sample = std::make_shared<const LormPWASample>(
      std::vector<double>(p4Ks, p4Ks + 4 * events), std::vector<double>(p4Pion, p4Pion + 4 * events),
      std::vector<double>(p4Eta, p4Eta + 4 * events), std::vector<double>(events, 1.0));
   LormPWAEngine(std::move(sample), _amp).values(describeRegistry(registryView()), out);
   countValues(events);
}

Double_t LormPWAPdf::analyticalIntegral(Int_t code, const char *) const
{
   R__ASSERT(code==1); // in every build, as in every ROOT assertion
   if (!_background)
      return signalNorm();
   // Both terms are normalised over the sample, so this is 1 up to rounding (NaN when the
   // background term is unusable).
   // mixture() has just made (or kept) I_A for the current parameters: not summed again here.
   const Mixture m = mixture();
   return mixedValue(m, _fast->signalNorm, _fast->normBackground->weightedMean());
}

Double_t LormPWAPdf::signalNorm(const std::vector<LormResonance> &res) const
{
   warnIfEmpty(nAmps(), *_fast, GetName());
   stopWithoutSample(*_fast->sample, GetName());
   countValues(Nmc); // the values the literal sum would have computed
   return normEngine().weightedSum(res) / Nmc;
}

Double_t LormPWAPdf::signalNorm() const
{
   if (!_literal)
      return signalNorm(describeRegistry(registryView()));
   warnIfEmpty(nAmps(), *_fast, GetName());
   stopWithoutSample(*_fast->sample, GetName());
   Double_t sum = 0;
   for (Int_t i = 0; i < Nmc; i++)
      sum += calEvaOf(*this, *_fast->sample, i) * _fast->sample->weight(i);
   return sum / Nmc;
}

// =====================================================================================
// Background

namespace {

Double_t massOf(const double *p)
{
   return std::sqrt(std::max(0.0, p[0] * p[0] - p[1] * p[1] - p[2] * p[2] - p[3] * p[3]));
}

// Why the purity cannot be f_s: a value outside [0, 1], or a floating variable whose range
// would let a fit step outside (MINUIT keeps a variable within its range).
std::string purityProblem(const RooAbsReal &purity)
{
   const Double_t f = purity.getVal();
   if (!(f >= 0 && f <= 1))
      return std::string("the purity ") + purity.GetName() + " is " + std::to_string(f) + ", outside [0, 1]";
   const auto *var = dynamic_cast<const RooAbsRealLValue *>(&purity);
   if (var && !var->isConstant() && (var->getMin() < 0 || var->getMax() > 1))
      return std::string("the range of the purity ") + purity.GetName() + ", [" + std::to_string(var->getMin()) +
             ", " + std::to_string(var->getMax()) + "], is not within [0, 1]";
   return "";
}

std::string negativeAt(const LormBackground &b, const LormBackgroundColumn &column, double value)
{
   const size_t e = static_cast<size_t>(column.firstNegative());
   return std::string("the polynomial \"") + b.GetName() + "\" is negative (" + std::to_string(value) +
          ") at phase-space event " + std::to_string(e) + ", (m^2(K_S pi), m^2(pi eta)) = (" +
          std::to_string(column.m2KsPi(e)) + ", " + std::to_string(column.m2PiEta(e)) + ") GeV^2";
}

std::vector<Double_t> valuesOf(const RooAbsCollection &list)
{
   std::vector<Double_t> v;
   for (const RooAbsArg *arg : list)
      v.push_back(valueOf(arg));
   return v;
}

} // namespace

Bool_t LormPWAPdf::setBackground(const LormBackground &b, RooAbsReal &purity)
{
   const LormPWASample &sample = *_fast->sample;
   std::string why;
   if (!b.valid())
      why = std::string("the background \"") + b.GetName() + "\" cannot be used (" + b.problem().Data() + ")";
   else if (!sample.refusal().IsNull() || sample.size() == 0)
      why = "the phase-space sample holds no event to normalise the background over";
   else
      why = purityProblem(purity);
   auto column = std::make_unique<LormBackgroundColumn>(sample);
   if (why.empty()) {
      // The masses of the decay are those of the phase-space events.
      const double *k = sample.particle(0, 0), *p = sample.particle(1, 0), *h = sample.particle(2, 0);
      const double parent[4] = {k[0] + p[0] + h[0], k[1] + p[1] + h[1], k[2] + p[2] + h[2], k[3] + p[3] + h[3]};
      why = b.plotProblem(massOf(parent), massOf(k), massOf(p), massOf(h));
   }
   if (why.empty()) {
      const std::vector<Double_t> coefs = valuesOf(b.coefficients());
      const std::vector<Double_t> &values = column->values(b, coefs);
      if (column->firstNegative() >= 0) {
         const size_t e = static_cast<size_t>(column->firstNegative());
         why = negativeAt(b, *column, b.rawDensity(column->m2KsPi(e), column->m2PiEta(e), coefs.data()));
      } else if (!(column->weightedMean() > 0) || values.empty())
         why = std::string("the background \"") + b.GetName() + "\" is 0 at every phase-space event";
   }
   if (!why.empty()) {
      std::cout << "LormPWAPdf \"" << GetName() << "\": no background is set: " << why << std::endl;
      return kFALSE;
   }
   _purityList.removeAll();
   _bgCoefList.removeAll();
   _purityList.add(purity);
   _bgCoefList.add(b.coefficients());
   _background = std::make_unique<LormBackground>(b);
   _background->setCoefficients(_bgCoefList);
   _fast->normBackground = std::move(column);
   _fast->dataBackground.reset();
   // Every value and integral RooFit holds of this PDF is of the model without this term;
   // its normalisation integrals do not know the new parameters either.
   _normMgr.reset();
   _norm = nullptr;
   _normSet = nullptr;
   setValueDirty();
   setShapeDirty();
   return kTRUE;
}

bool LormPWAPdf::redirectServersHook(const RooAbsCollection &newServerList, bool mustReplaceAll, bool nameChange,
                                     bool isRecursiveStep)
{
   const bool failed = RooAbsPdf::redirectServersHook(newServerList, mustReplaceAll, nameChange, isRecursiveStep);
   if (_background)
      _background->setCoefficients(_bgCoefList);
   return failed;
}

Double_t LormPWAPdf::purity() const
{
   return _purityList.empty() ? 1.0 : valueOf(_purityList.at(0));
}

std::vector<Double_t> LormPWAPdf::backgroundCoefficients() const
{
   return valuesOf(_bgCoefList);
}

const LormBackgroundColumn &LormPWAPdf::normBackgroundColumn() const
{
   return *_fast->normBackground;
}

const std::vector<Double_t> &LormPWAPdf::backgroundAt(LormBackgroundColumn &column) const
{
   return column.values(*_background, backgroundCoefficients());
}

std::vector<Double_t> LormPWAPdf::backgroundOf(Long64_t n, const Double_t *p4Ks, const Double_t *p4Pion,
                                               const Double_t *p4Eta) const
{
   const std::vector<Double_t> coefs = backgroundCoefficients();
   std::vector<Double_t> b(n > 0 ? n : 0);
   for (size_t e = 0; e < b.size(); e++) {
      Double_t x, y;
      lormPairInvariants(p4Ks + 4 * e, p4Pion + 4 * e, p4Eta + 4 * e, x, y);
      b[e] = std::max(0.0, _background->rawDensity(x, y, coefs.data()));
   }
   return b;
}

LormPWAPdf::Mixture LormPWAPdf::mixture() const
{
   constexpr Double_t kNaN = std::numeric_limits<Double_t>::quiet_NaN();
   LormPWAFast &fast = *_fast;
   if (!fast.normBackground)
      fast.normBackground = std::make_unique<LormBackgroundColumn>(*fast.sample);
   LormBackgroundColumn &column = *fast.normBackground;
   backgroundAt(column);
   // A fit that steps where the term is no density gets NaN, which the minimiser backs out of.
   const Double_t fs = purity();
   if (!(fs >= 0 && fs <= 1)) {
      if (fast.purityOutside.first())
         std::cout << "LormPWAPdf \"" << GetName() << "\": "
                   << purityProblem(static_cast<const RooAbsReal &>(*_purityList.at(0))) << "; the PDF is NaN there"
                   << std::endl;
      return {kNaN, kNaN};
   }
   if (column.firstNegative() >= 0) {
      if (fast.negativeBackground.first()) {
         const size_t e = static_cast<size_t>(column.firstNegative());
         const std::vector<Double_t> coefs = backgroundCoefficients();
         std::cout << "LormPWAPdf \"" << GetName() << "\": "
                   << negativeAt(*_background, column,
                                 _background->rawDensity(column.m2KsPi(e), column.m2PiEta(e), coefs.data()))
                   << "; the PDF is NaN there" << std::endl;
      }
      return {kNaN, kNaN};
   }
   // I_A again only when a parameter of the registry moved.
   std::vector<double> key;
   for (const RooListProxy *list : roleLists(*this))
      for (const RooAbsArg *arg : *list)
         key.push_back(valueOf(arg));
   if (!fast.signalNormMade || key != fast.signalNormKey) {
      fast.signalNorm = signalNorm();
      fast.signalNormKey = std::move(key);
      fast.signalNormMade = true;
   }
   // A term of weight 0 takes no part, whatever its mean.
   return {fs == 0 ? 0 : fs / fast.signalNorm, fs == 1 ? 0 : (1 - fs) / column.weightedMean()};
}

Double_t LormPWAPdf::mixedValue(const Mixture &m, Double_t signalValue, Double_t backgroundValue) const
{
   return m.signal * LormAmplitude::flooredValue(signalValue) + m.background * backgroundValue;
}

// =====================================================================================
// Likelihood

void lormCountValues(std::size_t n)
{
   countValues(n);
}

std::unique_ptr<RooAbsReal> LormPWAPdf::createNLLImpl(RooAbsData &data, const RooLinkedList &cmdList)
{
   if (!_rooFitLikelihood) {
      const std::string why = LormPWANll::refusal(*this, data, cmdList);
      if (why.empty())
         return std::make_unique<LormPWANll>(*this, data, LormPWANll::offsetAsked(cmdList));
      std::cout << "LormPWAPdf \"" << GetName() << "\": the fit takes RooFit's own likelihood: " << why << std::endl;
   }
   return RooAbsPdf::createNLLImpl(data, cmdList);
}

std::unique_ptr<RooFitResult> LormPWAPdf::fitToImpl(RooAbsData &data, const RooLinkedList &cmdList)
{
   if (_rooFitLikelihood || !LormAsymptoticErrors::wanted(cmdList) ||
       !LormPWANll::refusal(*this, data, LormAsymptoticErrors::likelihoodCommands(cmdList)).empty())
      return RooAbsPdf::fitToImpl(data, cmdList);
   RooCmdArg noCorrection = RooFit::AsymptoticError(false), save = RooFit::Save();
   std::unique_ptr<RooFitResult> result =
       RooAbsPdf::fitToImpl(data, LormAsymptoticErrors::withoutCorrection(cmdList, noCorrection, save));
   if (!result || result->floatParsFinal().empty())
      return result;
   const LormPWANll nll(*this, data, false);
   RooArgSet params;
   nll.getParameters(nullptr, params);
   std::string why;
   if (!LormAsymptoticErrors::correct(nll, params, *result, why)) {
      // As RooFit would compute it: the whole fit again, corrected by RooFit.
      std::cout << "LormPWAPdf \"" << GetName() << "\": the asymptotic correction is RooFit's: " << why << std::endl;
      return RooAbsPdf::fitToImpl(data, cmdList);
   }
   return LormAsymptoticErrors::saveAsked(cmdList) ? std::move(result) : nullptr;
}

// =====================================================================================
// Cached evaluation

LormRegistry LormPWAPdf::registryView() const
{
   const auto proxies = roleLists(*this);
   LormRegistry reg;
   std::copy(proxies.begin(), proxies.end(), reg.lists.begin());
   reg.records = _records->list.data();
   reg.wave = &_sAList;
   reg.nAmps = nAmps();
   return reg;
}

LormPWAEngine &LormPWAPdf::normEngine() const
{
   if (!_fast->norm)
      _fast->norm = std::make_unique<LormPWAEngine>(_fast->sample, _amp);
   return *_fast->norm;
}

void LormPWAPdf::doEval(RooFit::EvalContext &ctx) const
{
   warnIfEmpty(nAmps(), *_fast, GetName());
   const std::span<double> out = ctx.output();
   const size_t n = out.size();
   const RooRealProxy *obs[12] = {&p11, &p12, &p13, &p14, &p21, &p22, &p23, &p24, &p31, &p32, &p33, &p34};
   const double *comp[12];
   size_t len[12];
   for (int i = 0; i < 12; i++) {
      const std::span<const double> in = ctx.at(*obs[i]);
      comp[i] = in.data();
      len[i] = in.size();
   }
   // A handful of events (RooFit evaluating one point) goes the literal way, which leaves the
   // cached dataset in place.
   if (_literal || n < kSmallBatch) {
      auto at = [&](int i, size_t e) { return comp[i][len[i] == 1 ? 0 : e]; };
      for (size_t e = 0; e < n; e++)
         out[e] = evaluate(at(0, e), at(1, e), at(2, e), at(3, e), at(4, e), at(5, e), at(6, e), at(7, e), at(8, e),
                           at(9, e), at(10, e), at(11, e));
      return;
   }
   // The amplitude columns of the data are kept for as long as the same events come back.
   auto &data = _fast->data;
   if (!data || !_fast->dataSource->matches(comp, len, n)) {
      data = std::make_unique<LormPWAEngine>(LormPWASample::fromComponents(comp, len, n), _amp);
      _fast->dataSource = std::make_unique<LormComponentCopy>(comp, len, n);
      _fast->dataBackground.reset();
   }
   data->values(describeRegistry(registryView()), out.data());
   countValues(n); // one value per event, as evaluate would count them
   if (!_background)
      return;
   if (!_fast->dataBackground)
      _fast->dataBackground = std::make_unique<LormBackgroundColumn>(*data->sample());
   const Mixture m = mixture();
   const std::vector<Double_t> &b = backgroundAt(*_fast->dataBackground);
   for (size_t e = 0; e < n; e++)
      out[e] = mixedValue(m, out[e], b[e]);
}

// =====================================================================================
// Saving and reading back

namespace {

// MD5 of a sample's events: the momenta of the three particles, then the weights, as the
// bytes of the doubles. It tells a sample that was altered or damaged from the one a fit
// used; it is no seal against a deliberate forgery.
TString eventsChecksum(const LormEventSample &events)
{
   TMD5 md5;
   const size_t n = events.size();
   for (int k = 0; k < 3; k++)
      md5.Update(reinterpret_cast<const UChar_t *>(events.momenta(k)), static_cast<UInt_t>(4 * n * sizeof(Double_t)));
   md5.Update(reinterpret_cast<const UChar_t *>(events.weights()), static_cast<UInt_t>(n * sizeof(Double_t)));
   md5.Final();
   return md5.AsString();
}

TString sourceOf(const TBuffer &buffer)
{
   if (const auto *file = dynamic_cast<const TFile *>(buffer.GetParent()))
      return file->GetName();
   return "a buffer that is not a file";
}

} // namespace

LormPWAPdf::LormPWAPdf()
   : _dp(nullptr), _records(std::make_unique<LormResonanceRecords>())
{
   attachSample(std::make_shared<const LormPWASample>(LormEventSample(), "the PDF has not been read yet"));
   Nmc = 0;
}

// Member-wise through the class buffer, as the generated streamer would; around it the
// point and the identity of the sample are put into the streamed members before writing,
// and the sample is read again, and checked, after reading.
void LormPWAPdf::Streamer(TBuffer &buffer)
{
   if (buffer.IsReading()) {
      UInt_t start = 0, count = 0;
      const Version_t version = buffer.ReadVersion(&start, &count);
      buffer.ReadClassBuffer(LormPWAPdf::Class(), this, version, start, count);
      if (version < 2)
         adoptBackgroundLists();
      // As for every RooFit object read alone: its proxies are members, read by now, so
      // the proxy list is completed here rather than by a later workspace.
      ioStreamerPass2();
      restoreAfterReading(buffer);
   } else {
      storeForWriting();
      buffer.WriteClassBuffer(LormPWAPdf::Class(), this);
   }
}

// An object of version 1 has no background lists in its file, so they are still as the
// I/O constructor left them, without an owner; they are made this object's own (and
// empty) here, so that a background can be set on it like on any other.
void LormPWAPdf::adoptBackgroundLists()
{
   _purityList.~RooListProxy();
   new (&_purityList) RooListProxy("purity", "signal purity", this);
   _bgCoefList.~RooListProxy();
   new (&_bgCoefList) RooListProxy("bgCoefficients", "coefficients of the background density", this);
}

void LormPWAPdf::storeForWriting()
{
   if (_dp)
      _point = *_dp;
   // An object read back without its sample keeps the identity of the sample it was saved
   // with, so that saving it again does not make the missing sample its own.
   const LormPWASample &sample = *_fast->sample;
   if (_readPoint && !sample.refusal().IsNull())
      return;
   if (_fast->checksum.IsNull())
      _fast->checksum = eventsChecksum(sample);
   _phspChecksum = _fast->checksum;
   _phspEvents = static_cast<Long64_t>(sample.size());
}

// The point read is this object's own (and its clones'). The phase-space sample is read
// again from its file and used only when its events are those written; otherwise the PDF
// keeps its values but has no normalisation, said once here and again by any fit.
void LormPWAPdf::restoreAfterReading(const TBuffer &buffer)
{
   _readPoint = std::make_shared<LormPWAPoint>();
   *_readPoint = _point;
   _dp = _readPoint.get();
   _amp.setdp(_dp);
   if (!_records)
      _records = std::make_unique<LormResonanceRecords>();
   if (_background)
      _background->setCoefficients(_bgCoefList);
   // A binned wave's spline basis is not stored: it follows from its knot masses.
   for (LormRecord &r : _records->list)
      if (r.wave.knots > 0)
         r.wave.basis = std::make_shared<const LormSpline::Basis>(
            std::vector<double>(r.wave.knotMass, r.wave.knotMass + r.wave.knots));

   const TString &file = _point._phspfile;
   LormSampleRead read = LormEventSample::read(file, LormEventSample::kWeighted, LormPWASample::kMaxEvents);
   TString problem;
   if (read.openError) {
      problem = TString::Format("its phase-space sample \"%s\" cannot be opened (%s)", file.Data(),
                                std::strerror(read.openError));
   } else if (read.usable()) {
      const TString checksum = eventsChecksum(read.events);
      const Long64_t events = static_cast<Long64_t>(read.events.size());
      if (checksum != _phspChecksum || events != _phspEvents)
         problem = TString::Format("its phase-space sample \"%s\" is not the one it was saved with (%lld events, "
                                   "MD5 %s; saved with %lld events, MD5 %s)",
                                   file.Data(), events, checksum.Data(), _phspEvents, _phspChecksum.Data());
   }
   if (!problem.IsNull()) {
      std::cout << "LormPWAPdf \"" << GetName() << "\" read from " << sourceOf(buffer) << ": " << problem
                << "; it has no normalisation" << std::endl;
      read.events = LormEventSample();
      read.refusal = problem;
   }
   attachSample(std::make_shared<const LormPWASample>(std::move(read.events), read.refusal));
   if (problem.IsNull())
      _fast->checksum = _phspChecksum;
   Nmc = static_cast<Int_t>(_fast->sample->size());
}
