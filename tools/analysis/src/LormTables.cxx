// The numbers of the tables (formats, the rounding of a value to its errors, cells) and the
// layout of a table in each format.
#include "LormTables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace LormTables {

Bool_t parseFormat(const char *option, Format &format, TString *rest)
{
   TString opt(option ? option : "");
   opt = opt.Strip(TString::kBoth);
   const Ssiz_t end = opt.First(" ,;");
   TString word = end == kNPOS ? opt : opt(0, end);
   word.ToLower();
   const TString after = end == kNPOS ? TString() : TString(opt(end + 1, opt.Length()));
   if (word == "latex" || word == "tex")
      format = Format::kLatex;
   else if (word == "markdown" || word == "md")
      format = Format::kMarkdown;
   else if (word == "text" || word == "txt")
      format = Format::kText;
   else {
      // No format word: the whole option is the rest, in text.
      format = Format::kText;
      if (rest)
         *rest = opt;
      const bool flagsOnly = word.Length() <= 1; // "" or a one-letter flag such as "c"
      if (!flagsOnly)
         std::cout << "LormTables: unknown table format \"" << word << "\" (text, latex or markdown)" << std::endl;
      return flagsOnly;
   }
   if (rest)
      *rest = after;
   return kTRUE;
}

Format formatOfFile(const char *file)
{
   TString name(file ? file : "");
   name.ToLower();
   if (name.EndsWith(".tex"))
      return Format::kLatex;
   if (name.EndsWith(".md"))
      return Format::kMarkdown;
   return Format::kText;
}

// =======================================================================================
// Rounding

namespace {

// |x| with 15 significant decimal digits (beyond them a double holds binary noise, which
// would turn 0.0355 into 0.03549999...): the digits and the power of ten of the first.
struct Decimal {
   std::string digits; // 15 digits, the first not 0 unless x is 0
   int exponent = 0;
};

Decimal decimalOf(double x)
{
   char buffer[40];
   std::snprintf(buffer, sizeof buffer, "%.14e", std::abs(x));
   Decimal d;
   for (const char *c = buffer; *c && *c != 'e'; ++c)
      if (std::isdigit(static_cast<unsigned char>(*c)))
         d.digits += *c;
   d.exponent = std::atoi(std::strchr(buffer, 'e') + 1);
   return d;
}

// Adds one to a string of decimal digits.
std::string increment(std::string digits)
{
   for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
      if (*it != '9') {
         ++*it;
         return digits;
      }
      *it = '0';
   }
   return "1" + digits;
}

// |x| in whole units of 10^d, rounded half away from zero, as decimal digits.
std::string unitsOf(double x, int d)
{
   if (x == 0)
      return "0";
   const Decimal dec = decimalOf(x);
   // x = digits * 10^(exponent - 14): units = digits * 10^shift.
   const int shift = dec.exponent - 14 - d;
   if (shift >= 0)
      return dec.digits + std::string(shift, '0');
   const int keep = static_cast<int>(dec.digits.size()) + shift;
   if (keep < 0)
      return "0";
   std::string units = keep > 0 ? dec.digits.substr(0, keep) : "0";
   if (dec.digits[keep] >= '5')
      units = increment(units);
   const size_t first = units.find_first_not_of('0');
   return first == std::string::npos ? "0" : units.substr(first);
}

// Units of 10^d written as a decimal number with -d decimals (none when d >= 0).
std::string placePoint(std::string units, int d)
{
   if (d >= 0)
      return units == "0" ? units : units + std::string(d, '0');
   const size_t decimals = -d;
   if (units.size() <= decimals)
      units = std::string(decimals + 1 - units.size(), '0') + units;
   return units.substr(0, units.size() - decimals) + "." + units.substr(units.size() - decimals);
}

// x rounded at 10^d and written in units of 10^exponent, with its sign unless it rounds
// to zero.
TString roundedAt(double x, int d, int exponent)
{
   const std::string units = unitsOf(x, d);
   return TString(x < 0 && units != "0" ? "-" : "") + placePoint(units, d - exponent).c_str();
}

// Numbers of this size or an error of it are shown with a shared power of ten.
int sharedExponent(double value, double error)
{
   const double largest = std::max(std::abs(value), error);
   if (!(largest > 0))
      return 0;
   const int m = static_cast<int>(std::floor(std::log10(largest)));
   return m < -3 || m >= 6 ? m : 0;
}

// The value alone at four significant digits, for errors that set no precision.
Rounded unrounded(Double_t value, Rounded::Kind kind)
{
   Rounded r;
   r.kind = kind;
   r.value = std::isnan(value) ? TString("--") : TString::Format("%.4g", value);
   if (r.value == "-0")
      r.value = "0";
   r.down = r.up = kind == Rounded::kExact ? "0" : "--";
   return r;
}

bool usable(double error)
{
   return std::isfinite(error) && error >= 0;
}

} // namespace

Int_t lastDigit(Double_t error, Long64_t *digits)
{
   // The three highest-order digits, rounded: 100 ... 999, or 1000 after rounding up.
   const Decimal dec = decimalOf(error);
   int p = dec.exponent;
   Long64_t three = std::stoll(unitsOf(error, p - 2));
   if (three >= 1000)
      three /= 10, ++p;
   Long64_t kept;
   Int_t d;
   if (three <= 354)
      kept = (three + 5) / 10, d = p - 1; // two significant digits
   else if (three <= 949)
      kept = (three + 50) / 100, d = p; // one
   else
      kept = 10, d = p; // up to 1000, two digits: 0.0950 -> 0.10
   if (digits)
      *digits = kept;
   return d;
}

Rounded round(Double_t value, Double_t error)
{
   return round(value, error, error);
}

Rounded round(Double_t value, Double_t down, Double_t up)
{
   if (std::isnan(value) || !usable(down) || !usable(up))
      return unrounded(value, Rounded::kNoError);
   if (down == 0 && up == 0)
      return unrounded(value, Rounded::kExact);
   if (std::isinf(value))
      return unrounded(value, Rounded::kNoError);
   Rounded r;
   r.symmetric = down == up;
   // Each error at its own last digit (an error of 0 takes the other's); the value at the finer.
   Long64_t digitsDown = 0, digitsUp = 0;
   const Int_t dDown = down > 0 ? lastDigit(down, &digitsDown) : lastDigit(up);
   const Int_t dUp = up > 0 ? lastDigit(up, &digitsUp) : dDown;
   const Int_t dValue = std::min(dDown, dUp);
   const double roundedLargest = std::max(digitsDown * std::pow(10.0, dDown), digitsUp * std::pow(10.0, dUp));
   r.exponent = sharedExponent(value, roundedLargest);
   // A shared power of ten only moves the decimal point of the digits (no scaling of the
   // double, which would underflow or overflow at the ends of its range).
   r.value = roundedAt(value, dValue, r.exponent);
   r.down = placePoint(std::to_string(digitsDown), dDown - r.exponent).c_str();
   r.up = placePoint(std::to_string(digitsUp), dUp - r.exponent).c_str();
   return r;
}

// =======================================================================================
// Cells

namespace {

TString powerOfTen(Int_t exponent, Format format)
{
   switch (format) {
   case Format::kLatex: return TString::Format("\\times10^{%d}", exponent);
   case Format::kMarkdown: return TString::Format("×10^%d", exponent);
   default: return TString::Format("e%d", exponent);
   }
}

// A number's text from printf ("1.5e-07", "inf") in the format.
TString numberText(TString printed, Format format)
{
   if (printed == "nan" || printed == "-nan")
      return "--";
   if (printed.Contains("inf"))
      return format == Format::kLatex ? TString(printed.BeginsWith("-") ? "$-\\infty$" : "$\\infty$") : printed;
   const Ssiz_t e = printed.First('e');
   if (e == kNPOS || format == Format::kText)
      return format == Format::kLatex ? "$" + printed + "$" : printed;
   const TString body = printed(0, e) + powerOfTen(atoi(printed.Data() + e + 1), format);
   return format == Format::kLatex ? "$" + body + "$" : body;
}

} // namespace

TString cell(const Rounded &r, Format format)
{
   if (r.value == "--")
      return "--";
   const bool latex = format == Format::kLatex;
   if (r.kind == Rounded::kExact)
      return numberText(r.value, format);
   if (r.kind == Rounded::kNoError) {
      const TString v = numberText(r.value, format);
      return v + (latex ? " $\\pm$ --" : format == Format::kMarkdown ? " ± --" : " +- --");
   }
   TString body;
   if (r.symmetric)
      body = r.value + (latex ? " \\pm " : format == Format::kMarkdown ? " ± " : " +- ") + r.up;
   else if (latex)
      body = r.value + "^{+" + r.up + "}_{-" + r.down + "}";
   else
      body = r.value + " +" + r.up + (format == Format::kMarkdown ? "/-" : " -") + r.down;
   if (r.exponent != 0)
      body = "(" + body + ")" + powerOfTen(r.exponent, format);
   return latex ? "$" + body + "$" : body;
}

TString valueWithError(Double_t value, Double_t error, Format format)
{
   return cell(round(value, error), format);
}

TString valueWithErrors(Double_t value, Double_t down, Double_t up, Format format)
{
   return cell(round(value, down, up), format);
}

TString number(Double_t x, Int_t significant, Format format)
{
   return numberText(TString::Format("%.*g", significant, x), format);
}

TString fixed(Double_t x, Int_t decimals, Format format)
{
   TString printed = TString::Format("%.*f", decimals, x);
   if (printed.BeginsWith("-") && std::atof(printed.Data()) == 0) // "-0.00": no sign on a zero
      printed.Remove(0, 1);
   return numberText(printed, format);
}

// =======================================================================================
// The table

Table &Table::header(const TString &c)
{
   fHeader.emplace_back(c);
   return *this;
}

Table &Table::cell(const TString &c)
{
   fRow.emplace_back(c);
   return *this;
}

Table &Table::endRow()
{
   fRows.push_back(fRow);
   fRow.clear();
   return *this;
}

Table &Table::note(const TString &plain)
{
   fNotes.emplace_back(plain);
   return *this;
}

namespace {

// Display width of UTF-8 text: continuation bytes take no column.
size_t columnsOf(const TString &s)
{
   size_t n = 0;
   for (Ssiz_t i = 0; i < s.Length(); ++i)
      n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
   return n;
}

TString padded(const TString &s, size_t width)
{
   return s + TString(' ', static_cast<Ssiz_t>(width - std::min(width, columnsOf(s))));
}

} // namespace

TString Table::render() const
{
   std::vector<std::vector<TString>> lines{fHeader};
   lines.insert(lines.end(), fRows.begin(), fRows.end());
   size_t nColumns = 0;
   for (const auto &l : lines)
      nColumns = std::max(nColumns, l.size());
   for (auto &l : lines)
      l.resize(nColumns);
   std::vector<size_t> width(nColumns, 0);
   for (const auto &l : lines)
      for (size_t c = 0; c < nColumns; ++c)
         width[c] = std::max(width[c], columnsOf(l[c]));
   const auto joined = [&](const std::vector<TString> &l, const char *open, const char *separator, const char *close) {
      TString out = open;
      for (size_t c = 0; c < nColumns; ++c)
         out += (c ? TString(separator) : TString()) + padded(l[c], width[c]);
      return out + close + "\n";
   };
   TString out;
   if (fFormat == Format::kLatex) {
      out = "\\begin{table}[htbp]\n\\centering\n\\caption{" + text(fCaption, fFormat) + "}\n\\begin{tabular}{l" +
            TString('c', static_cast<Ssiz_t>(nColumns ? nColumns - 1 : 0)) + "}\n\\hline\n";
      out += joined(lines[0], "", " & ", " \\\\") + "\\hline\n";
      for (size_t r = 1; r < lines.size(); ++r)
         out += joined(lines[r], "", " & ", " \\\\");
      out += "\\hline\n\\end{tabular}\n";
      for (const TString &n : fNotes)
         out += "\\par\\smallskip{\\footnotesize " + text(n, fFormat) + "}\n";
      return out + "\\end{table}\n";
   }
   if (fFormat == Format::kMarkdown) {
      out = "**" + text(fCaption, fFormat) + "**\n\n";
      out += joined(lines[0], "| ", " | ", " |");
      std::vector<TString> rule;
      for (size_t c = 0; c < nColumns; ++c)
         rule.emplace_back(TString('-', static_cast<Ssiz_t>(std::max<size_t>(3, width[c]))));
      out += joined(rule, "| ", " | ", " |");
      for (size_t r = 1; r < lines.size(); ++r)
         out += joined(lines[r], "| ", " | ", " |");
      out += "\n";
      for (const TString &n : fNotes)
         out += text(n, fFormat) + "\n";
      // A blank line ends the notes' paragraph, so that tables written one after the
      // other stay apart.
      return fNotes.empty() ? out : out + "\n";
   }
   out = fCaption + "\n";
   for (const auto &l : lines)
      out += joined(l, "  ", "  ", "");
   for (const TString &n : fNotes)
      out += "  " + n + "\n";
   return out;
}

Bool_t write(const TString &table, const char *file, const char *who)
{
   std::ofstream out(file);
   if (!out) {
      std::cout << who << ": cannot open " << file << " for writing" << std::endl;
      return kFALSE;
   }
   out << table.Data();
   out.close();
   if (!out)
      std::cout << who << ": could not write " << file << std::endl;
   return static_cast<Bool_t>(out);
}

} // namespace LormTables
