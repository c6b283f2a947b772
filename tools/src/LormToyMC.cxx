/*
 * Draws three-body events distributed as phase-space weight times a model, by accept-reject, and
 * writes them to a text file, a ROOT tree or both. Each generate() call first scans for a maximum,
 * then accepts trials against it. Scan and trials draw from the same fPhsp generator, so a sample
 * depends on the seed, the scan size and the calls made before. The counters describe the latest
 * generate() call. readData() turns a text file into a RooDataSet and uses none of that state.
 */
#include "LormToyMC.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "RooArgList.h"
#include "RooDataSet.h"
#include "TFile.h"
#include "TSystem.h"
#include "TTree.h"

#include "EventText.h"
#include "LormPWAPdf.h"

ClassImp(LormToyMC);

LormToyMC::LormToyMC(LormPWAPdf &pdf, UInt_t seed)
   : LormToyMC(
        [&pdf](const Double_t *p1, const Double_t *p2, const Double_t *p3) {
           // The PDF is captured by reference: it must outlive this object, and later changes to
           // its parameters take effect here.
           return pdf.calEva(p1[0], p1[1], p1[2], p1[3], p2[0], p2[1], p2[2], p2[3], p3[0], p3[1], p3[2], p3[3]);
        },
        seed)
{
}

LormToyMC::LormToyMC(Model model, UInt_t seed) : fModel(std::move(model)), fPhsp(seed) {}

void LormToyMC::setSafetyFactor(Double_t factor)
{
   // This form also refuses a factor that is not a number.
   if (!(factor > 0)) {
      std::cout << "LormToyMC: the safety factor must be positive; keeping " << fSafety << std::endl;
      return;
   }
   fSafety = factor;
}

void LormToyMC::setScanEvents(Long64_t n)
{
   if (n <= 0) {
      std::cout << "LormToyMC: the scan needs a positive number of events; keeping " << fScanEvents << std::endl;
      return;
   }
   fScanEvents = n;
}

Double_t LormToyMC::weightedValue(Double_t *p1, Double_t *p2, Double_t *p3)
{
   // Must come before the model call, since it fills the momenta the model reads.
   const Double_t weight = fPhsp.next(p1, p2, p3);
   return weight * fModel(p1, p2, p3);
}

Double_t LormToyMC::scanMaximum()
{
   Double_t p[3][4];
   // Starting from zero means a model that is never positive gives a maximum of 0, which
   // generate() treats as failure. Values that are not numbers fail the comparison below and are
   // skipped.
   Double_t largest = 0;
   for (Long64_t i = 0; i < fScanEvents; ++i) {
      const Double_t v = weightedValue(p[0], p[1], p[2]);
      if (v > largest)
         largest = v;
   }
   // A largest value of 2.0 with a safety factor of 1.2 gives a maximum of 2.4.
   fMaximum = largest * fSafety;
   if (fVerbose)
      std::cout << "LormToyMC: largest weight x model over " << fScanEvents << " phase-space events is " << largest
                << "; maximum set to " << fMaximum << " (safety factor " << fSafety << ")" << std::endl;
   return fMaximum;
}

namespace {

// The optional tree output: twelve double branches named like the PDF observables.
class TreeOutput {
public:
   TreeOutput(const char *fname, const char *treeName)
   {
      // Without a file name the object stays inactive: fill() does nothing and close() reports
      // success.
      if (!fname || !fname[0])
         return;
      fFile.reset(TFile::Open(fname, "RECREATE"));
      if (!fFile || fFile->IsZombie()) {
         fFile.reset();
         fFailed = true;
         return;
      }
      // The tree attaches to the file just opened, which is the current directory. Its branches
      // store the addresses of fValues, so this object must stay where it was built.
      fTree = new TTree(treeName, "toy events: K-short, pion, eta four-momenta (E, px, py, pz)");
      const char *names[12] = {"p11", "p12", "p13", "p14", "p21", "p22", "p23", "p24", "p31", "p32", "p33", "p34"};
      for (int i = 0; i < 12; ++i)
         fTree->Branch(names[i], &fValues[i], TString::Format("%s/D", names[i]));
   }
   bool failed() const { return fFailed; }
   void fill(const Double_t *p1, const Double_t *p2, const Double_t *p3)
   {
      if (!fTree)
         return;
      // Slots 0-3, 4-7 and 8-11 hold the three particles, so p2[1] lands in slot 5, branch p22.
      for (int k = 0; k < 4; ++k) {
         fValues[k] = p1[k];
         fValues[4 + k] = p2[k];
         fValues[8 + k] = p3[k];
      }
      fTree->Fill();
   }
   // False when the tree did not reach the file completely (a full disk, for instance).
   bool close()
   {
      if (!fFile)
         return true;
      // Write() goes to the current directory, which may have changed since the file was opened.
      fFile->cd();
      const bool written = fTree->Write() > 0 && !fFile->TestBit(TFile::kWriteError);
      fFile->Close();
      // Checked again because closing the file still writes to it. Closing also deletes the tree,
      // so fill() must not be called afterwards.
      const bool closed = !fFile->TestBit(TFile::kWriteError);
      fFile.reset();
      return written && closed;
   }

private:
   std::unique_ptr<TFile> fFile;
   TTree *fTree = nullptr; // belongs to fFile
   Double_t fValues[12] = {};
   bool fFailed = false;
};

// Closes the text file on the early returns of generate(); the normal end closes it by hand to see
// the result.
struct FileCloser {
   void operator()(std::FILE *f) const
   {
      if (f)
         std::fclose(f);
   }
};

} // namespace

Long64_t LormToyMC::generate(Long64_t nEvents, const char *textFile, const char *rootFile, const char *treeName)
{
   // Reset before any check, so that a failed call does not leave the counts of an earlier sample.
   fTrials = fAccepted = fViolations = 0;
   fLargestRatio = 0;
   if (nEvents < 0) {
      std::cout << "LormToyMC: the number of events must not be negative (got " << nEvents << ")" << std::endl;
      return -1;
   }
   std::unique_ptr<std::FILE, FileCloser> text;
   if (textFile && textFile[0]) {
      text.reset(std::fopen(textFile, "w"));
      if (!text) {
         std::cout << "LormToyMC: cannot open " << textFile << " for writing" << std::endl;
         return -1;
      }
   }
   // Both outputs are opened before the scan, so a bad path fails early. Existing files of these
   // names are overwritten even if the scan then fails.
   TreeOutput tree(rootFile, treeName);
   if (tree.failed()) {
      std::cout << "LormToyMC: cannot open " << rootFile << " for writing" << std::endl;
      return -1;
   }
   // Scanned afresh for every sample: the model's parameters may have changed since.
   if (!(scanMaximum() > 0)) {
      // Stopping here also keeps a zero maximum out of the division in the loop.
      std::cout << "LormToyMC: the model is not positive anywhere in the scan; no events generated" << std::endl;
      return -1;
   }

   Double_t p[3][4];
   while (fAccepted < nEvents) {
      // With a maximum of 2.4, a value of 0.6 gives the ratio 0.25, and the event is kept if the
      // uniform draw is below 0.25.
      const Double_t ratio = weightedValue(p[0], p[1], p[2]) / fMaximum;
      ++fTrials;
      if (ratio > fLargestRatio)
         fLargestRatio = ratio;
      // Above 1 the acceptance cannot grow further, so the sample is too flat there; the count
      // feeds the warning at the end.
      if (ratio > 1)
         ++fViolations;
      if (!(fPhsp.uniform() < ratio)) // a model value that is not a number is never accepted
         continue;
      if (text && !LormEventText::writeMomenta(text.get(), p[0], p[1], p[2])) {
         std::cout << "LormToyMC: writing " << textFile << " failed" << std::endl;
         return -1;
      }
      tree.fill(p[0], p[1], p[2]);
      ++fAccepted;
   }
   // Errors from filling the tree are reported here, as fill() returns nothing.
   if (!tree.close()) {
      std::cout << "LormToyMC: writing " << rootFile << " failed" << std::endl;
      return -1;
   }
   // Buffered text may reach the disk only now, so the result of fclose matters. release() keeps
   // the deleter from closing the file twice.
   if (text && std::fclose(text.release()) != 0) {
      std::cout << "LormToyMC: writing " << textFile << " failed" << std::endl;
      return -1;
   }

   if (fVerbose)
      std::cout << "LormToyMC: " << fAccepted << " events accepted out of " << fTrials << " trials" << std::endl;
   if (fViolations > 0)
      std::cout << "LormToyMC: WARNING " << fViolations << " of " << fTrials
                << " trials had weight x model above the maximum (largest ratio " << fLargestRatio
                << "); raise the safety factor or the scan size" << std::endl;
   return fAccepted;
}

RooDataSet *LormToyMC::readData(const char *textFile, const RooArgList &observables)
{
   const std::string path = textFile ? textFile : "";
   // AccessPathName returns true when the path can not be accessed, the reverse of what its name
   // suggests.
   if (path.empty() || gSystem->AccessPathName(path.c_str(), kReadPermission)) {
      std::cout << "LormToyMC::readData: cannot read " << path << std::endl;
      return nullptr;
   }
   // RooDataSet::read splits its list of file names at blanks and commas but prepends the
   // common path as it is, so the folder goes there.
   const std::size_t slash = path.rfind('/');
   // The slash stays with the folder: "my runs/toy.txt" splits into "my runs/" and "toy.txt", so
   // blanks in the folder do no harm.
   const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
   const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
   if (base.find_first_of(" ,\t") != std::string::npos) {
      std::cout << "LormToyMC::readData: the file name of " << path
                << " holds a blank or a comma, which RooDataSet::read splits; rename it" << std::endl;
      return nullptr;
   }
   std::unique_ptr<RooDataSet> data;
   try {
      // The observables have to be listed in the order of the columns in the text file.
      data.reset(RooDataSet::read(base.c_str(), observables, "Q", folder.c_str()));
   } catch (const std::exception &e) {
      std::cout << "LormToyMC::readData: " << path << " could not be read (" << e.what() << ")" << std::endl;
      return nullptr;
   }
   if (!data || data->numEntries() == 0) {
      std::cout << "LormToyMC::readData: " << path << " holds no event that RooDataSet::read accepts" << std::endl;
      return nullptr;
   }
   // The caller owns the returned data set.
   return data.release();
}
