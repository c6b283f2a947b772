// The words of the tables: plain text escaped for LaTeX and Markdown, and physics titles in
// TLatex turned into LaTeX math or Unicode.
#include "LormTables.h"

#include <cctype>
#include <cstring>
#include <string>

#include "LormPlots.h"

namespace LormTables {

namespace {

// The characters LaTeX takes after a backslash, in text and in math alike.
bool escapedByBackslash(char c)
{
   return c != '\0' && std::strchr("{}$&#_%", c) != nullptr;
}

TString latexEscaped(char c)
{
   if (escapedByBackslash(c))
      return TString("\\") + c;
   switch (c) {
   case '\\': return "\\textbackslash{}";
   case '~': return "\\textasciitilde{}";
   case '^': return "\\textasciicircum{}";
   default: return TString(c);
   }
}

// A character LaTeX math cannot take as it is; a stray ^ or _ (without an argument) would
// open a script.
std::string mathEscaped(char c)
{
   if (escapedByBackslash(c))
      return std::string("\\") + c;
   switch (c) {
   case '^': return "\\wedge ";
   case '~': return "\\sim ";
   case '\\': return "\\backslash ";
   default: return std::string(1, c);
   }
}

TString markdownEscaped(char c)
{
   return c != '\0' && std::strchr("|*_\\", c) ? TString("\\") + c : TString(c);
}

// TLatex commands that are the same command in LaTeX math, and their Unicode letters.
struct Symbol {
   const char *name, *unicode;
};
constexpr Symbol kSymbols[] = {
   {"alpha", "α"}, {"beta", "β"},   {"gamma", "γ"},      {"delta", "δ"},     {"epsilon", "ε"}, {"varepsilon", "ε"},
   {"zeta", "ζ"},  {"eta", "η"},    {"theta", "θ"},      {"kappa", "κ"},     {"lambda", "λ"},  {"mu", "μ"},
   {"nu", "ν"},    {"xi", "ξ"},     {"pi", "π"},         {"rho", "ρ"},       {"sigma", "σ"},   {"tau", "τ"},
   {"phi", "φ"},   {"varphi", "φ"}, {"chi", "χ"},        {"psi", "ψ"},       {"omega", "ω"},   {"Gamma", "Γ"},
   {"Delta", "Δ"}, {"Theta", "Θ"},  {"Lambda", "Λ"},     {"Xi", "Ξ"},        {"Pi", "Π"},      {"Sigma", "Σ"},
   {"Phi", "Φ"},   {"Psi", "Ψ"},    {"Omega", "Ω"},      {"pm", "±"},        {"mp", "∓"},      {"times", "×"},
   {"cdot", "·"},  {"infty", "∞"},  {"leq", "≤"},        {"geq", "≥"},       {"neq", "≠"},     {"approx", "≈"},
   {"sim", "~"},   {"to", "→"},     {"rightarrow", "→"}, {"leftarrow", "←"}, {"circ", "°"},    {"ell", "ℓ"},
   {"prime", "′"},
};
// TLatex commands of one argument, what LaTeX math writes for them, and the Unicode
// combining mark that follows the argument in Markdown (the root sign goes before it).
struct Accent {
   const char *name, *latex, *mark;
};
constexpr Accent kAccents[] = {{"it", "\\mathit", ""},     {"bf", "\\mathbf", ""},         {"bar", "\\bar", "\u0304"},
                               {"hat", "\\hat", "\u0302"}, {"tilde", "\\tilde", "\u0303"}, {"vec", "\\vec", "\u20d7"},
                               {"dot", "\\dot", "\u0307"}, {"sqrt", "\\sqrt", ""}};

const Symbol *symbolNamed(const std::string &name)
{
   for (const Symbol &s : kSymbols)
      if (name == s.name)
         return &s;
   return nullptr;
}

const Accent *accentNamed(const std::string &name)
{
   for (const Accent &a : kAccents)
      if (name == a.name)
         return &a;
   return nullptr;
}

// The {group} that opens at s[at] (a brace), without its braces, and the position after
// it; npos when the brace is not closed.
size_t bracedGroupAt(const std::string &s, size_t at, std::string &group)
{
   int depth = 0;
   for (size_t i = at; i < s.size(); ++i) {
      depth += s[i] == '{' ? 1 : s[i] == '}' ? -1 : 0;
      if (depth == 0) {
         group = s.substr(at + 1, i - at - 1);
         return i + 1;
      }
   }
   return std::string::npos;
}

// The {group} that opens at s[at], without its braces, and the position after it; a
// single character stands for itself. npos when the brace is not closed.
size_t groupAt(const std::string &s, size_t at, std::string &group)
{
   if (at >= s.size())
      return std::string::npos;
   if (s[at] != '{') {
      group = s.substr(at, 1);
      return at + 1;
   }
   return bracedGroupAt(s, at, group);
}

// The argument of a script at s[at]: a {group}, or one digit or sign (m^2, pi^+). Any other
// character makes the ^ or _ plain text: a name such as "mass_Kst" is no subscript.
size_t scriptAt(const std::string &s, size_t at, std::string &group)
{
   if (at < s.size() && s[at] != '{' && !std::strchr("0123456789+-*", s[at]))
      return std::string::npos;
   return groupAt(s, at, group);
}

size_t commandEnd(const std::string &s, size_t at)
{
   size_t i = at + 1;
   while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
      ++i;
   return i;
}

// TLatex inside math: commands become LaTeX commands, the characters LaTeX math cannot take
// plainly are escaped.
std::string mathOf(const std::string &s);

// One TLatex element at s[at] as LaTeX math, and the position after it; 0 (no advance) when
// the element is not math.
size_t mathElement(const std::string &s, size_t at, std::string &math)
{
   const char c = s[at];
   std::string group;
   if (c == '^' || c == '_') {
      const size_t next = scriptAt(s, at + 1, group);
      if (next == std::string::npos)
         return 0;
      math = std::string(1, c) + "{" + mathOf(group) + "}";
      return next;
   }
   if (c != '#')
      return 0;
   const size_t end = commandEnd(s, at);
   const std::string name = s.substr(at + 1, end - at - 1);
   if (symbolNamed(name)) {
      math = "\\" + name + (end < s.size() && std::isalpha(static_cast<unsigned char>(s[end])) ? " " : "");
      return end;
   }
   if (const Accent *a = accentNamed(name)) {
      const size_t next = groupAt(s, end, group);
      if (next == std::string::npos)
         return 0;
      math = std::string(a->latex) + "{" + mathOf(group) + "}";
      return next;
   }
   if (name == "frac") {
      std::string denominator;
      const size_t mid = groupAt(s, end, group);
      const size_t next = mid == std::string::npos ? mid : groupAt(s, mid, denominator);
      if (next == std::string::npos)
         return 0;
      math = "\\frac{" + mathOf(group) + "}{" + mathOf(denominator) + "}";
      return next;
   }
   return 0;
}

std::string mathOf(const std::string &s)
{
   std::string out;
   for (size_t at = 0; at < s.size();) {
      std::string math;
      if (const size_t next = mathElement(s, at, math)) {
         out += math;
         at = next;
         continue;
      }
      out += mathEscaped(s[at++]);
   }
   return out;
}

TString latexTitle(const std::string &s)
{
   TString out;
   std::string math; // math elements in a row share one $...$
   const auto flush = [&]() {
      if (!math.empty())
         out += ("$" + math + "$").c_str();
      math.clear();
   };
   for (size_t at = 0; at < s.size();) {
      std::string element;
      if (const size_t next = mathElement(s, at, element)) {
         math += element;
         at = next;
         continue;
      }
      flush();
      out += latexEscaped(s[at++]);
   }
   flush();
   return out;
}

// Unicode super- and subscripts of the characters that have one.
const char *scriptOf(char c, bool super)
{
   static const char *const superDigits[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
   static const char *const subDigits[] = {"₀", "₁", "₂", "₃", "₄", "₅", "₆", "₇", "₈", "₉"};
   if (std::isdigit(static_cast<unsigned char>(c)))
      return (super ? superDigits : subDigits)[c - '0'];
   switch (c) {
   case '+': return super ? "⁺" : "₊";
   case '-': return super ? "⁻" : "₋";
   case '*': return super ? "\\*" : nullptr; // K*: the star stays on the line, escaped
   default: return nullptr;
   }
}

TString markdownTitle(const std::string &s)
{
   TString out;
   for (size_t at = 0; at < s.size();) {
      const char c = s[at];
      std::string group;
      if (c == '^' || c == '_') {
         const size_t next = scriptAt(s, at + 1, group);
         if (next != std::string::npos) {
            TString script;
            bool all = true;
            for (char g : group)
               if (const char *u = scriptOf(g, c == '^'))
                  script += u;
               else
                  all = false;
            out += all ? script : markdownEscaped(c) + markdownTitle(group);
            at = next;
            continue;
         }
      }
      if (c == '#') {
         const size_t end = commandEnd(s, at);
         const std::string name = s.substr(at + 1, end - at - 1);
         if (const Symbol *sym = symbolNamed(name)) {
            out += sym->unicode;
            at = end;
            continue;
         }
         const Accent *accent = accentNamed(name);
         const size_t next = accent ? groupAt(s, end, group) : std::string::npos;
         if (next != std::string::npos) {
            out += (name == "sqrt" ? "√" : "") + markdownTitle(group) + accent->mark;
            at = next;
            continue;
         }
      }
      out += c == '{' || c == '}' ? TString() : markdownEscaped(c);
      ++at;
   }
   return out;
}

} // namespace

TString text(const char *plain, Format format)
{
   const std::string s = plain ? plain : "";
   if (format == Format::kText)
      return s.c_str();
   TString out;
   for (char c : s)
      out += format == Format::kLatex ? latexEscaped(c) : markdownEscaped(c);
   return out;
}

TString title(const char *name, Format format)
{
   if (format == Format::kText)
      return name ? name : "";
   const std::string tlatex = LormPlots::latexName(name).Data();
   return format == Format::kLatex ? latexTitle(tlatex) : markdownTitle(tlatex);
}

} // namespace LormTables
