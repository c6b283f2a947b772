#ifndef ROO_TEST_PDF_H
#define ROO_TEST_PDF_H

#include <array>
#include <memory>
#include <vector>

#include "RooAbsPdf.h"
#include "RooAbsReal.h"
#include "RooArgSet.h"
#include "RooDataSet.h"
#include "RooListProxy.h"
#include "RooRealProxy.h"
#include "TIterator.h"
#include "TString.h"

// Density of two angles, f = a1 * theta1^2 + a2 * theta2, written as a sum over 50 term
// slots (coefficient x angular term) so that the norm is a weighted sum of per-slot
// Monte-Carlo averages. An object and all its copies share one integral table.
//
// Written to a ROOT file (alone or in a RooWorkspace) an object carries its integral table
// with it, under the table's identity and a checksum; objects read back that shared one
// table when they were written share one table again (see Streamer).
class RooTestPdf : public RooAbsPdf {
public:
   // For ROOT I/O only: the proxies are unbound until the object is read.
   RooTestPdf();
   RooTestPdf(const char *name, const char *title, RooAbsReal &_theta1, RooAbsReal &_theta2, RooAbsReal &_a1,
              RooAbsReal &_a2, bool _calMCIntegral, int _MCType);
   RooTestPdf(const RooTestPdf &other, const char *name = nullptr);
   TObject *clone(const char *newname = nullptr) const override { return new RooTestPdf(*this, newname); }
   ~RooTestPdf() override;

   Double_t evaluate(Double_t m_theta1, Double_t m_theta2) const;

   void readMC(TString MCFile, TString MCTree, TString Cut, TString Ttheta1, TString Ttheta2, TString TWeight);
   RooDataSet *readData(TString DataFile, TString DataTree, TString Cut, RooArgSet ArgSet);
   void toyMC(Int_t events, TString fout, Int_t sed, Int_t type);

protected:
   RooRealProxy theta;
   RooRealProxy theta1;
   RooRealProxy theta2;
   RooRealProxy phi1;
   RooRealProxy phi2;
   RooRealProxy a1;
   RooRealProxy a2;
   RooRealProxy PL;
   RooRealProxy Rg1;
   RooRealProxy Ig1;
   RooRealProxy Rg2;
   RooRealProxy Ig2;
   RooRealProxy RFA;
   RooRealProxy IFA;
   RooRealProxy RHT;
   RooRealProxy IHT;

   bool calMCIntegral;
   int MCType;
   TString readMCItgrFile;
   TString writeMCItgrFile;

   void initialize();

   Double_t paraterm(Double_t a1, Double_t a2, Int_t i) const;
   Double_t TTG(Double_t theta1, Double_t theta2, Int_t i) const;
   Double_t WTTG(Double_t theta1, Double_t theta2, Double_t a1, Double_t a2) const;
   Double_t MCIntegral(const Double_t *_TTG_Itgr, Double_t a1, Double_t a2) const;

   Double_t evaluate() const override;
   Int_t getAnalyticalIntegral(RooArgSet &allVars, RooArgSet &analVars, const char *rangeName = nullptr) const override;
   Double_t analyticalIntegral(Int_t code, const char *rangeName = nullptr) const override;

private:
   // Number of term slots, and so of entries in the integral table.
   static constexpr Int_t kSlots = 50;
   using IntegralTable = std::array<Double_t, kSlots>;

   Double_t guarded(Double_t density) const;

   RooListProxy _ParameterCol;
   TIterator *_parsItr = nullptr; //!
   Double_t _m1 = 0;
   Double_t _m2 = 0;
   Double_t _rRes = 0;
   Double_t *mcp[5] = {};         //!
   Double_t *weight = nullptr;    //!
   Double_t *TTG_Itgr = nullptr;  //! the shared integral table, kSlots entries
   Double_t *my_TTG_Itgr = nullptr; //!
   Int_t Nmc;
   Int_t _spin = 0;
   TString _mcdat;
   TString _ToyMCItgrFile;
   TString _PHSPMCItgrFile;
   Double_t *mc_theta = nullptr;  //!
   Double_t *mc_phi = nullptr;    //!
   Double_t *mc_theta1 = nullptr; //!
   Double_t *mc_theta2 = nullptr; //!
   Double_t *mc_phi1 = nullptr;   //!
   Double_t *mc_phi2 = nullptr;   //!
   Double_t *mc_weight = nullptr; //!

   // The table that TTG_Itgr points into, with its identity; every copy holds a share,
   // so the table lives exactly as long as the last object that refers to it.
   struct SharedTable;
   std::shared_ptr<SharedTable> _itgrOwner; //!

   // The table as it travels in a file: filled just before writing, read back with the
   // object and turned into the shared table at once; empty at all other times.
   std::vector<Double_t> _itgrStored; // entries of the table, kSlots of them
   TString _itgrId;                   // identity of the table the entries were taken from
   TString _itgrChecksum;             // MD5 of identity and entries, checked on reading

   void adopt(std::shared_ptr<SharedTable> table);
   void storeTable();
   void restoreTable(const TBuffer &buffer);

   // Version 1 streams, besides RooAbsPdf: the sixteen proxies, calMCIntegral, MCType,
   // the strings, Nmc and the table as _itgrStored (entry i = MC average of the angular
   // term of slot i), _itgrId and _itgrChecksum. A later version must still read version
   // 1: keep these members (or convert them in a read rule) with that meaning of entry i,
   // keep the checksum's recipe for version-1 data, and keep relinking by identity.
   ClassDefOverride(RooTestPdf, 1)
};

#endif
