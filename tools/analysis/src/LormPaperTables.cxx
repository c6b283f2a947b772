// The tables of the analysis results in the formats a paper takes (LaTeX, Markdown), every
// number with an error rounded to it by the one rule of LormTables; "text" is each result's
// own plain table.
#include <algorithm>
#include <cmath>

#include "RooFitResult.h"
#include "RooRealVar.h"

#include "FitValidity.h"
#include "LormFractionMatrix.h"
#include "LormGoodnessOfFit.h"
#include "LormMultiStart.h"
#include "LormPullStudy.h"
#include "LormSignificance.h"
#include "LormTables.h"
#include "LormWrapPhase.h"
#include "TableFile.h"

using LormTables::Format;
using LormTables::Table;

namespace {

// The format of option; false (and a message) for an unknown one.
bool formatOf(const char *option, Format &format, TString *rest = nullptr)
{
   return LormTables::parseFormat(option, format, rest);
}

// The table of a result in format: its own text table, or the one paper(format) builds;
// empty for an unknown format.
template <class Result, class Paper>
TString inFormat(const Result &result, const char *format, Paper paper)
{
   // Has no value until the parsing succeeds, so the early return has to come before its first
   // use.
   Format f;
   if (!formatOf(format, f))
      return "";
   // The call without an argument picks the plain-text overload, and the builder runs just for
   // LaTeX and Markdown.
   return f == Format::kText ? result.table() : paper(f);
}

TString noteAtLimit(const TString &list)
{
   return "AT A LIMIT of its range (no minimum inside it): " + list;
}

} // namespace

// =======================================================================================
// Fit fractions

namespace {

// An upper-triangular table over the resonances: row and column titles, cell(i, j) for j >= i.
template <class Cell>
Table triangle(const LormFractionMatrix &m, Format f, const char *caption, Cell cell)
{
   // The callback is asked for entries with j >= i alone, so it need not handle the lower half.
   Table t(f, caption);
   // The empty title stands above the column of row titles; three resonances thus make four
   // columns.
   t.header("");
   for (Int_t j = 0; j < m.size(); j++)
      t.header(LormTables::title(m.title(j), f));
   for (Int_t i = 0; i < m.size(); i++) {
      t.cell(LormTables::title(m.title(i), f));
      // The lower half is written as blank cells, not left out, to keep the later values under
      // their own headers.
      for (Int_t j = 0; j < m.size(); j++)
         t.cell(j < i ? TString() : cell(i, j));
      t.endRow();
   }
   return t;
}

// The label of the entry (i, j): the title of i alone on the diagonal, "i x j" above it.
TString entryLabel(const LormFractionMatrix &m, Int_t i, Int_t j, Format f)
{
   // In LaTeX the sign brings its own math delimiters, since the titles around it are formatted
   // separately.
   const TString times = f == Format::kLatex ? " $\\times$ " : f == Format::kMarkdown ? " × " : " x ";
   return LormTables::title(m.title(i), f) + (i == j ? TString() : times + LormTables::title(m.title(j), f));
}

// Builds the fractions, the phases and, on request, the correlations as separate tables and
// returns them joined in one string.
TString paperTables(const LormFractionMatrix &m, Format f, bool correlations)
{
   using LormTables::valueWithError;
   // Value and error are both scaled to percent before the rounding, so the digits shown follow
   // from the error in percent.
   Table fractions =
      triangle(m, f, "Fit fractions (diagonal) and interference terms (above it), in %",
               [&](Int_t i, Int_t j) { return valueWithError(100 * m.value(i, j), 100 * m.error(i, j), f); });
   // Without valid errors the note gives the reason in place of the sample count, so the dashes in
   // the cells are explained.
   fractions.note(m.errorsValid() ? TString::Format("Errors from %d %s samples; sum of all terms %.1f %%.", m.samples(),
                                                    m.method().Data(), 100 * m.sum())
                                  : "NO ERRORS (shown as \"--\"): " + m.errorProblem());
   Table phases =
      triangle(m, f, "Phases (diagonal) and relative phases phi_i - phi_j (above it), in rad", [&](Int_t i, Int_t j) {
         // The diagonal holds the phase itself, because the difference of a phase with itself
         // would tell nothing.
         return i == j ? valueWithError(m.phase(i), m.phaseError(i), f)
                       : valueWithError(m.relativePhase(i, j), m.relativePhaseError(i, j), f);
      });
   // A parameter at a limit affects how both tables are to be read, so both carry the note.
   if (m.atLimit().Length())
      fractions.note(noteAtLimit(m.atLimit())), phases.note(noteAtLimit(m.atLimit()));
   const TString gap = f == Format::kMarkdown ? "" : "\n"; // a Markdown table ends in a blank line
   TString out = fractions.render() + gap + phases.render();
   if (!correlations)
      return out;
   Table c(f, "Correlations of the fit fractions and interference terms");
   // The pairs (i, j) with j >= i in row order, for two resonances (0,0), (0,1), (1,1). The list
   // serves as rows and as columns, which keeps the matrix and its labels in step.
   std::vector<std::pair<Int_t, Int_t>> entries;
   for (Int_t i = 0; i < m.size(); i++)
      for (Int_t j = i; j < m.size(); j++)
         entries.emplace_back(i, j);
   c.header("");
   for (const auto &e : entries)
      c.header(entryLabel(m, e.first, e.second, f));
   // The full square is printed, both halves included. It grows fast: three resonances have 6
   // entries and so 36 correlations, which is why the table has to be asked for.
   for (const auto &a : entries) {
      c.cell(entryLabel(m, a.first, a.second, f));
      for (const auto &b : entries)
         c.cell(LormTables::fixed(m.correlation(a.first, a.second, b.first, b.second), 2, f));
      c.endRow();
   }
   return out + gap + c.render();
}

} // namespace

// The part of the option left after the format goes on to the text table as it is; for the paper
// formats a "c" in it adds the correlations. An unknown format gives an empty string.
TString LormFractionMatrix::table(Option_t *option) const
{
   Format f;
   TString rest;
   if (!formatOf(option, f, &rest))
      return "";
   return f == Format::kText ? textTable(rest) : paperTables(*this, f, rest.Contains("c"));
}

Bool_t LormFractionMatrix::writeTable(const char *file, Option_t *option) const
{
   return LormAnalysisSupport::writeTable(*this, file, option, "LormFractionMatrix::writeTable");
}

// =======================================================================================
// Goodness of fit

TString LormGoodnessOfFit::table(const char *format) const
{
   using namespace LormTables;
   return inFormat(*this, format, [this](Format f) {
      Table t(f, "Goodness of fit on the Dalitz plot");
      t.header(text("test", f)).header(text("value", f));
      // The header is already set, so a refused test still renders as a table, with the reason as
      // its note in place of numbers.
      if (!valid()) {
         t.note("No test: " + fRefusal);
         return t.render();
      }
      // The label goes through title because it may hold markup such as #chi^{2}; the value
      // arrives already formatted and must not be converted a second time.
      const auto row = [&](const char *label, const TString &value) { t.cell(title(label, f)).cell(value).endRow(); };
      row("adaptive bins", number(bins(), 10, f));
      row("floated parameters", number(fFloated, 10, f));
      row("#chi^{2}/ndf", fixed(fChi2, 1, f) + " / " + number(fNdf, 10, f));
      row("p-value", number(fPValue, 2, f));
      // The rows appear just when the test was run, and the note further down depends on the same
      // condition, so numbers and their explanation come together.
      if (hasEnergyTest()) {
         row("energy test T", number(fEnergyT, 3, f));
         row("energy test p-value", number(fEnergyP, 2, f));
      }
      // States which reference distribution the p-value belongs to, since the same chi-square and
      // ndf give different p-values with and without the weights.
      t.note(fLambda.empty()
                ? "p-value from chi2(ndf), as if the parameters came from a fit to these bins."
                : "p-value from chi2(ndf) + sum_i lambda_i chi2(1), for parameters from the unbinned fit.");
      if (hasEnergyTest())
         t.note(TString::Format("Energy test on %d data and %d model events, sigma %.3g GeV^2, %d permutations.",
                                fEnergyData, fEnergyModel, fSigma, fPermutations));
      return t.render();
   });
}

Bool_t LormGoodnessOfFit::writeTable(const char *file, const char *format) const
{
   return LormAnalysisSupport::writeTable(*this, file, format, "LormGoodnessOfFit::writeTable");
}

// =======================================================================================
// Significance

TString LormSignificance::table(const char *format) const
{
   using namespace LormTables;
   return inFormat(*this, format, [this](Format f) {
      Table t(f, "Significance of each component, from the refit without it");
      t.header(text("component", f)).header(title("#Delta(-2 ln L)", f)).header(title("#Delta ndf", f));
      t.header(text("p-value", f)).header(title("Z [#sigma]", f));
      // The columns are declared before this check, so a refusal keeps the table's shape and
      // explains itself in a note.
      if (!valid()) {
         t.note("No significance: " + fRefusal);
         return t.render();
      }
      // A baseline at a limit touches all the comparisons, so it is noted once, ahead of the notes
      // on single components.
      if (fBaselineAtLimit.Length())
         t.note("Baseline fit " + noteAtLimit(fBaselineAtLimit));
      // Remembers whether a row got the star, so its explanation appears once at the end, or not
      // at all when no row needs it.
      bool shapes = false;
      // The index k runs through the component names, differences, ndf, statuses and limit lists
      // together, so these must stay equally long and in one order.
      for (Int_t k = 0; k < size(); k++) {
         const double p = pValue(k);
         // Not in math: a cell that ends in math followed by "$^{*}$" would read as "$$".
         const TString mark = wilksApplies(k)          ? ""
                              : f == Format::kLatex    ? "\\textsuperscript{*}"
                              : f == Format::kMarkdown ? "\\*"
                                                       : "*";
         // Shown for a p-value that is not above 0: the probability is then too small for a
         // double, and a printed 0 would claim an impossibility.
         const TString underflow = f == Format::kLatex      ? "$<10^{-300}$"
                                   : f == Format::kMarkdown ? "<10^-300"
                                                            : "< 1e-300";
         // Three cases: NaN becomes a dash, a positive value is printed, and anything else becomes
         // the bound. NaN has to be tested first, because it fails p > 0 and would otherwise be
         // shown as the bound.
         const TString pText = std::isnan(p) ? TString("--") : p > 0 ? number(p, 2, f) : underflow;
         // The star goes on the name and on Z, but a dash in the last column stays bare, since
         // there is no number to qualify.
         t.cell(title(fComponent[k], f) + mark)
            .cell(fixed(fDelta[k], 1, f))
            .cell(number(fNdf[k], 10, f))
            .cell(pText)
            .cell(std::isnan(p) ? TString("--") : fixed(significance(k), 1, f) + mark)
            .endRow();
         // A failed refit keeps its row, and the note with its status tells why there is nothing
         // to read off there.
         if (fStatus[k] != 0)
            t.note(TString::Format("%s: REFIT FAILED (status %d), no p or Z.", fComponent[k].Data(), fStatus[k]));
         if (fAtLimit[k].Length())
            t.note(fComponent[k] + ": refit " + noteAtLimit(fAtLimit[k]));
         // Accumulates over the rows; one component outside the theorem is enough to ask for the
         // closing note.
         shapes = shapes || !wilksApplies(k);
      }
      if (shapes)
         t.note(
            "*: Wilks' theorem does not apply (the component's mass and width, or couplings, float), so p and Z are "
            "not calibrated; take them from toys generated without the component.");
      return t.render();
   });
}

Bool_t LormSignificance::writeTable(const char *file, const char *format) const
{
   return LormAnalysisSupport::writeTable(*this, file, format, "LormSignificance::writeTable");
}

// =======================================================================================
// Pull study

TString LormPullStudy::table(const char *format) const
{
   using namespace LormTables;
   return inFormat(*this, format, [this](Format f) {
      Table t(f, "Pulls (fitted - true) / error of the toy fits");
      t.header(text("parameter", f)).header(text("toys", f)).header(text("true value", f));
      t.header(text("pull mean", f)).header(text("pull width", f));
      // The rows follow the order of the names in fOrder, and each name must have an entry in
      // fTrue, since at() throws for a missing one.
      for (const auto &name : fOrder) {
         const char *n = name.c_str();
         // Inside a member function a class member called title is found before the one from
         // LormTables, so the outer call, which converts the markup to the format, has to name its
         // namespace.
         t.cell(LormTables::title(title(n), f))
            .cell(number(entries(n), 10, f))
            .cell(number(fTrue.at(name), 4, f))
            .cell(valueWithError(mean(n), meanError(n), f))
            .cell(valueWithError(width(n), widthError(n), f))
            .endRow();
      }
      t.note("Pull mean and width: the sample mean and standard deviation of the pulls, with their errors.");
      // Failed toys do not enter the pulls, so their number is given when there are any; a reader
      // could not tell from the rows.
      if (fFailed > 0)
         t.note(TString::Format("%d toy fit(s) failed and are not included.", fFailed));
      return t.render();
   });
}

Bool_t LormPullStudy::writeTable(const char *fname, const char *format) const
{
   return LormAnalysisSupport::writeTable(*this, fname, format, "LormPullStudy");
}

// =======================================================================================
// Multi-start

TString LormMultiStart::table(const char *format) const
{
   using namespace LormTables;
   return inFormat(*this, format, [this](Format f) {
      Table t(f, "Distinct minima of the fits from random starting values");
      // The best fit decides the parameter columns. It may be a failed or a stuck one when nothing
      // better exists, and the table then has its columns but no row for a minimum.
      const RooFitResult *b = best();
      t.header(text("minimum", f)).header(title("#Delta(-ln L)", f)).header(text("starts", f));
      // Without any fit the parameters are unknown, so the table ends with its three fixed columns
      // and a note.
      if (!b) {
         t.note("No fit among the starts.");
         return t.render();
      }
      // A reference into the best fit, valid as long as this object keeps its results.
      const RooArgList &floated = b->floatParsFinal();
      for (const RooAbsArg *arg : floated)
         t.header(LormTables::title(arg->GetTitle(), f));
      // The fitted values of one fit in the columns of the best one, phases wrapped.
      const auto values = [&](const RooFitResult &r) {
         // Parameters are looked up by name, so their order in another fit does not matter. One
         // that floats in that fit but not in the best has no column and is not shown.
         for (const RooAbsArg *arg : floated) {
            const auto *v = dynamic_cast<const RooRealVar *>(r.floatParsFinal().find(arg->GetName()));
            const bool phase = std::find(fPhases.begin(), fPhases.end(), arg->GetName()) != fPhases.end();
            if (!v) {
               // A parameter missing from this fit still fills its cell, otherwise the values
               // after it would slide into the wrong columns.
               t.cell("--");
               continue;
            }
            // Decides both the mark and the wrapping: a phase at its limit is printed unwrapped,
            // so it can be recognised as the limit.
            const bool limit = LormAnalysisSupport::atLimit(*v);
            double down, up;
            // The errors downwards and upwards are kept apart, so an asymmetric interval reaches
            // the table as such.
            LormAnalysisSupport::errorsOf(*v, down, up);
            t.cell(valueWithErrors(phase && !limit ? lormWrapPhase(v->getVal()) : v->getVal(), down, up, f) +
                   (limit ? " [at limit]" : ""));
         }
         // Ending the row here means the caller must have written the three leading cells before
         // calling values.
         t.endRow();
      };
      // Minima are numbered from 0 in the order of groups(), so number 0 is the deepest.
      Int_t k = 0;
      for (const auto &g : groups()) {
         // The front of a group is its lowest fit, so the values shown are those of the deepest
         // point reached, not an average over the group.
         const RooFitResult &r = *result(g.front());
         t.cell(number(k++, 10, f)).cell(fixed(r.minNll() - bestNll(), 3, f)).cell(number(g.size(), 10, f));
         values(r);
      }
      Int_t nStuck = 0;
      // Fits at a limit follow the minima in the same columns, one row for each fit, as they are
      // not grouped. Fits that failed get no row, though the total in the note includes them.
      for (Int_t s = 0; s < starts(); s++)
         if (stuck(s)) {
            // The column for the number of starts holds the name of the fit here, such as start3.
            // The difference can be negative, because best() prefers fits away from the limits.
            t.cell(text("at a limit", f)).cell(fixed(result(s)->minNll() - bestNll(), 3, f)).cell(result(s)->GetName());
            values(*result(s));
            ++nStuck;
         }
      t.note(TString::Format("%d fits from random starts; minima within %.3g in -ln L of each other are one; "
                             "values and errors of the lowest start reaching each.",
                             starts(), fTolerance));
      // The note explains the extra rows, so it is left out when there are none.
      if (nStuck)
         t.note(TString::Format("%d converged fit(s) ended at a limit of a parameter's range: no minimum there, "
                                "not counted as minima.",
                                nStuck));
      return t.render();
   });
}

Bool_t LormMultiStart::writeTable(const char *file, const char *format) const
{
   return LormAnalysisSupport::writeTable(*this, file, format, "LormMultiStart::writeTable");
}
