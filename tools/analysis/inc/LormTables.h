#ifndef LORM_TABLES_H
#define LORM_TABLES_H

// Tables a paper takes: numbers rounded to their errors, physics titles in the notation of
// each format, and one small table type that lays the cells out as LaTeX (a table float
// with a tabular inside, nothing beyond base LaTeX), Markdown (a pipe table) or aligned text.
// Every table(format) of the result classes is built from these.

#include <vector>

#include "Rtypes.h"
#include "TString.h"

namespace LormTables {

enum class Format { kText, kLatex, kMarkdown };

// The format named by the first word of option: "text" (or none), "latex", "markdown"
// (case-insensitive; also "txt", "tex", "md"); the rest of the option, if asked for, in
// rest. A first word of one letter is a flag (the "c" of the fraction matrix), not a
// format: text, and the whole option is the rest. Any other word gives false with a
// message naming the formats.
Bool_t parseFormat(const char *option, Format &format, TString *rest = nullptr);
// The format a file's name asks for: .tex latex, .md markdown, anything else text.
Format formatOfFile(const char *file);

// A value rounded to its error(s), as digits ready to print. The rule (the Particle Data
// Group's): the error is first taken to its three highest-order digits (rounded); 100-354
// keeps two significant digits, 355-949 one, and 950-999 is rounded up to 1000 and keeps
// two. The value is rounded, half away from zero, at the last digit the error keeps; with
// two (asymmetric) errors each is rounded by its own rule and the value at the finer of
// the two. Where the larger of |value| and the rounded error is below 1e-3 or at least 1e6,
// the numbers share its power of ten (exponent). An error of 0 (an exact or fixed number) leaves the value at
// four significant digits with no error (kExact); an error that is negative, NaN or
// infinite gives the value at four significant digits and the error "--" (kNoError); a
// value that is NaN is "--" itself. A value that rounds to zero carries no sign.
struct Rounded {
   enum Kind { kRounded, kExact, kNoError };
   Kind kind = kRounded;
   TString value, down, up; // digits; down == up for a symmetric error; no signs on the errors
   Int_t exponent = 0;      // the shared power of ten (0: none)
   Bool_t symmetric = kTRUE;
};
Rounded round(Double_t value, Double_t error);
// Asymmetric errors as magnitudes: value - down, value + up.
Rounded round(Double_t value, Double_t down, Double_t up);
// The decimal position 10^d of the last digit the rule keeps of a positive finite error, and
// that error rounded (d and the kept digits: error = digits * 10^d).
Int_t lastDigit(Double_t error, Long64_t *digits = nullptr);

// A rounded value as a cell: "1.23 +- 0.05" (text), "1.23 ± 0.05" (Markdown),
// "$1.23 \pm 0.05$" (LaTeX); asymmetric "1.23 +0.05 -0.03", "$1.23^{+0.05}_{-0.03}$";
// a shared power of ten as "(1.23 +- 0.05)e-7", "(1.23 ± 0.05)×10^-7", "$(1.23 \pm 0.05)\times10^{-7}$".
TString cell(const Rounded &r, Format format);
TString valueWithError(Double_t value, Double_t error, Format format);
TString valueWithErrors(Double_t value, Double_t down, Double_t up, Format format);
// A number without an error: significant digits ("%.*g"), an exponent as 10^n in LaTeX and
// Markdown; NaN "--", infinities as such.
TString number(Double_t x, Int_t significant, Format format);
// A number with a fixed count of decimals.
TString fixed(Double_t x, Int_t decimals, Format format);

// Plain text in the format: LaTeX escapes \ { } $ & # ^ _ % ~, Markdown the characters of
// its tables and emphasis (| * _ \).
TString text(const char *plain, Format format);
// A physics title (plain, "K*(892)+", or TLatex, "m(#pi^{+}#eta)") in the format: in LaTeX
// the TLatex commands and scripts become inline math ($\pi^{+}$) and the rest escaped
// text; in Markdown Greek letters in Unicode and scripts as Unicode super- and subscripts
// where all their characters have one; text leaves the title as it is.
TString title(const char *title, Format format);

// Cells in rows under a header row, a caption above and notes below.
class Table {
public:
   Table() = default;
   Table(Format format, const char *caption) : fFormat(format), fCaption(caption) {}
   Format format() const { return fFormat; }
   // Cells are taken as they are: already in the table's format.
   Table &header(const TString &cell);
   Table &cell(const TString &cell);
   // Ends the row of cells given since the last one.
   Table &endRow();
   // A line under the table (plain text, escaped here).
   Table &note(const TString &plain);
   Int_t rows() const { return static_cast<Int_t>(fRows.size()); }
   TString render() const;

private:
   Format fFormat = Format::kText;
   TString fCaption;
   std::vector<TString> fHeader, fRow, fNotes;
   std::vector<std::vector<TString>> fRows;

   ClassDef(Table, 0)
};

// Writes text to a file; false with a message (who: the caller) on failure.
Bool_t write(const TString &text, const char *file, const char *who);

} // namespace LormTables

#endif
