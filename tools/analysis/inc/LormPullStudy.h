#ifndef LORM_PULL_STUDY_H
#define LORM_PULL_STUDY_H

#include <map>
#include <string>
#include <vector>

#include "Rtypes.h"
#include "TString.h"

class RooArgList;
class RooFitResult;

// Collects the pulls (fitted - true) / error of the floated parameters of a series of toy
// fits and summarises each parameter's pull distribution by its mean and width, each with
// its statistical error. An unbiased fit with correct errors gives mean 0 and width 1.
class LormPullStudy {
public:
   LormPullStudy() = default;

   // The value a parameter was generated with.
   void setTrue(const char *name, Double_t value);
   // The true values of all parameters of a list, by name, and their titles.
   void setTrue(const RooArgList &parameters);
   // The name a plot gives a parameter, in physics notation ("m(K*(892))"); the parameter's
   // code name when none is set.
   void setTitle(const char *name, const char *title);
   TString title(const char *name) const;
   Bool_t hasTrue(const char *name) const;

   // One fitted value; returns false (and records nothing) when the parameter has no
   // true value or the error is not positive.
   Bool_t add(const char *name, Double_t fitted, Double_t error);
   // Every floated parameter of a fit result that has a true value. Returns the number of
   // pulls recorded.
   Int_t addFit(const RooFitResult &result);
   // A toy whose fit is not used (failed or not converged).
   void addFailed() { ++fFailed; }

   // Parameters with at least one pull, in the order of their first pull.
   std::vector<std::string> parameters() const { return fOrder; }
   Int_t entries(const char *name) const;
   const std::vector<Double_t> &pullValues(const char *name) const;
   Int_t failed() const { return fFailed; }

   // Mean of the pulls and its error (width / sqrt(n)); width (sample standard deviation)
   // and its error (width / sqrt(2 (n - 1))). With fewer than two pulls width and errors are 0.
   Double_t mean(const char *name) const;
   Double_t meanError(const char *name) const;
   Double_t width(const char *name) const;
   Double_t widthError(const char *name) const;

   // The table as text: a line naming the estimators, then one line per parameter with the
   // number of toys, the true value, the pull mean and width with errors.
   TString table() const;
   // The same in a format: "text" (the one above), "latex" or "markdown", the pull means and
   // widths rounded to their errors; and into a file, in format or with none in the one the
   // file's name asks for (.tex, .md, else text).
   TString table(const char *format) const;
   Bool_t writeTable(const char *fname, const char *format = "") const;
   // One pull histogram per parameter, titled "pull of <title>" (the title in TLatex through
   // LormPlots::latexName), with the Gaussian of the table's sample mean and width, those two
   // numbers with their errors, and the unit Gaussian for reference. The file type follows the name; a .png gets its .pdf twin.
   // Returns false with a message on failure.
   Bool_t drawPulls(const char *fname, Int_t bins = 20) const;

private:
   std::map<std::string, Double_t> fTrue;
   std::map<std::string, TString> fTitles;
   std::map<std::string, std::vector<Double_t>> fPulls;
   std::vector<std::string> fOrder;
   Int_t fFailed = 0;

   ClassDef(LormPullStudy, 0)
};

#endif
