/*
 * Builds the warning lines for registrations that end up with a zero amplitude. problems() runs
 * five independent checks on one Registration, and each returns either an empty string or a
 * finished line; report() prints what is left. The checks ask the same functions and tables that
 * describe() uses in the evaluation, so a rule changed there is followed here, while the wording
 * of the choices is partly written by hand. Apart from a constant list of names, nothing is kept
 * between calls.
 */
#include "LormRegistrationCheck.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iostream>

#include "LormResonance.h"

namespace LormRegistrationCheck {

namespace {

// Written by hand, whereas knownPair() follows LormResonance::particlesOf: a pair code added there
// has to be added to this text too.
const char *const kPairChoices = "the valid pair codes are 12 (K-short pion), 13 (K-short eta) and 23 (pion eta)";
// Begins with a semicolon because it closes a message and is appended last.
const char *const kZero = "; its amplitude is zero";

// The name and the title are plain C strings added to a std::string, so neither may be null.
std::string prefix(const Registration &r)
{
   return std::string("Warn: LormPWAPdf::addResonance: ") + r.name + " (\"" + r.title + "\"): ";
}

// Only the answer matters; the particle indices written to who are dropped.
bool knownPair(Int_t pair)
{
   std::array<int, 3> who;
   return LormResonance::particlesOf(pair, who);
}

// Whether the propagator-type form with type g selects a lineshape (the table of kinds).
bool knownType(Int_t g)
{
   return LormLineshapeTable::kindOf(LormForm::kType, g, kUnknownShape) != LormLineshapeKind::kZero;
}

// Edit distance with letter case ignored, so "A980P" is one step from "a980_p".
std::size_t distance(const std::string &a, const std::string &b)
{
   // One row of the edit-distance table is enough. Before pass i, row[j] is the distance between
   // the first i - 1 letters of a and the first j letters of b. For "ab" and "b" the row goes from
   // {0, 1} to {1, 1} to {2, 1}, so the result is 1.
   std::vector<std::size_t> row(b.size() + 1);
   for (std::size_t j = 0; j <= b.size(); ++j)
      row[j] = j;
   for (std::size_t i = 1; i <= a.size(); ++i) {
      // Keeps the previous pass's row[j - 1], which has been overwritten by the time column j
      // needs it.
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= b.size(); ++j) {
         // std::tolower is undefined for negative values other than EOF, which a plain char beyond
         // ASCII can be, hence the casts.
         const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                           std::tolower(static_cast<unsigned char>(b[j - 1]));
         // The three candidates drop a letter of a, insert a letter of b, or match or replace one.
         // row[j] is still the previous pass's value here, while row[j - 1] is already this
         // pass's.
         const std::size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
         diagonal = row[j];
         row[j] = next;
      }
   }
   return row[b.size()];
}

// Puts last before the final word and commas elsewhere: three words x, y, z with " or " give "x, y
// or z". A single word gets no separator, since k == 0 is tested first.
std::string joined(const std::vector<std::string> &words, const char *last)
{
   std::string out;
   for (std::size_t k = 0; k < words.size(); ++k)
      out += (k == 0 ? "" : k + 1 == words.size() ? last : ", ") + words[k];
   return out;
}

std::string spinProblem(const Registration &r)
{
   if (r.spin >= 0 && r.spin <= 2)
      return "";
   return prefix(r) + "spin " + std::to_string(r.spin) + " is not 0, 1 or 2" + kZero;
}

std::string pairProblem(const Registration &r)
{
   if (knownPair(r.pair))
      return "";
   // LormCoord::Pair values name the same pairs by particle index (A K-short, B pion, C eta).
   static const struct {
      const char *coord, *particles, *code;
   } coords[] = {{"AB", "K-short and pion", "12"}, {"CA", "K-short and eta", "13"}, {"BC", "pion and eta", "23"}};
   const std::string code = std::to_string(r.pair);
   // The pair value is itself the index into coords, so the rows must stay in the order of the
   // LormCoord values: 1 selects "CA" and advises 13.
   if (r.pair >= 0 && r.pair <= 2) {
      const auto &c = coords[r.pair];
      return prefix(r) + "pair code " + code + " is LormCoord::" + c.coord +
             ", a particle-index pair, not a pair code; for the " + c.particles + " pass " + c.code + "; " +
             kPairChoices + kZero;
   }
   // Catches swapped digits: 21 reversed is "12", a known code. The length test comes before
   // std::stoi, so a long number cannot overflow it, and a negative digit such as -1 becomes "1-",
   // which parses as 1 and is not known.
   const std::string reversed(code.rbegin(), code.rend());
   const bool isReversed = reversed.size() == 2 && knownPair(std::stoi(reversed));
   return prefix(r) + "pair code " + code + " is not known; " + (isReversed ? "did you mean " + reversed + "? " : "") +
          kPairChoices + kZero;
}

std::string typeProblem(const Registration &r)
{
   // A registration that does not fit its form is kept, with a zero amplitude, and reads
   // nothing of the others.
   if (r.form == LormForm::kK1430) {
      if (LormResonance::isLassType(r.pair, r.type))
         return "";
      return prefix(r) + "the 13-parameter form is only for pair code 13 with propagator type 2" + kZero;
   }
   // Past this point the form is kType and its type selects no lineshape; what remains is to
   // choose the most helpful message.
   if (r.form != LormForm::kType || knownType(r.type))
      return "";
   // Type 2 is the LASS type, which only pair code 13 takes.
   if (LormResonance::isLassType(13, r.type)) {
      if (LormResonance::isLassType(r.pair, r.type))
         return prefix(r) + "pair code 13 with propagator type 2 needs a and r0, given only by the 13-parameter form" +
                kZero;
      if (!knownPair(r.pair))
         return ""; // already zero through its pair code
      return prefix(r) + "propagator type 2 (the LASS-type K1430 form) is only taken with pair code 13 through the " +
             "13-argument addResonance; with pair code " + std::to_string(r.pair) + " it is unknown" + kZero;
   }
   return prefix(r) + "propagator type " + std::to_string(r.type) + " is not known; the valid types are " +
          LormLineshapeTable::validTypes() + kZero;
}

// A known propagator type takes exactly as many parameters of its own as its row names.
std::string ownProblem(const Registration &r)
{
   // An unknown type is left to typeProblem(), so it does not also draw a message about its
   // parameter count.
   if (r.form != LormForm::kType || !knownType(r.type))
      return "";
   const LormLineshapeKind kind = LormLineshapeTable::kindOf(r.form, r.type, kUnknownShape);
   const int takes = LormLineshapeTable::entry(kind).own;
   // describe() compares the same table entry with the record's count, so one parameter too many
   // gives zero just as one too few does.
   if (takes == r.own)
      return "";
   return prefix(r) + "propagator type " + std::to_string(r.type) + " (" + LormLineshapeTable::entry(kind).label +
          ") takes " + std::to_string(takes) + (takes == 1 ? " parameter" : " parameters") +
          " of its own, in the list after g1; " +
          std::to_string(r.own) + " given" + kZero;
}

std::string shapeProblem(const Registration &r)
{
   if (r.form != LormForm::kNamed)
      return "";
   // Tested before the lookup so that this reserved name gets its own explanation instead of a
   // spelling suggestion.
   if (r.lineShape == LormResonance::kFormulaShape)
      return prefix(r) + "the lineshape name \"NULL\" marks a formula-type resonance, which the named form cannot "
                         "register" +
             kZero;
   if (namedShapeCode(r.lineShape.c_str()) != kUnknownShape)
      return "";
   const auto &names = namedLineshapes();
   const std::vector<std::string> near = nearestLineshapes(r.lineShape);
   return prefix(r) + "lineshape name \"" + r.lineShape + "\" is not known; " +
          (near.empty() ? "" : "did you mean " + joined(near, " or ") + "? ") + "the named lineshapes are " +
          joined(names, " and ") + " (exact, case-sensitive)" + kZero;
}

} // namespace

const std::vector<std::string> &namedLineshapes()
{
   static const std::vector<std::string> names(kNamedShapeNames, kNamedShapeNames + kNamedShapes);
   return names;
}

std::vector<std::string> nearestLineshapes(const std::string &given)
{
   // Farther than this is not a typo of the name but another name.
   constexpr std::size_t kFarthest = 3;
   std::vector<std::string> nearest;
   std::size_t best = kFarthest + 1;
   for (const std::string &name : namedLineshapes()) {
      const std::size_t d = distance(given, name);
      // A strictly closer name discards those collected so far and an equally close one joins
      // them, in table order: distances 3, 2, 2 leave the second and third names.
      if (d < best)
         nearest.clear(), best = d;
      if (d == best)
         nearest.push_back(name);
   }
   return nearest;
}

std::vector<std::string> problems(const Registration &r)
{
   std::vector<std::string> out;
   // The braces evaluate the checks from left to right, which fixes the order of the lines.
   // Elements of an initializer list are const, so line is a copy that can then be moved into the
   // result.
   for (std::string line : {spinProblem(r), pairProblem(r), typeProblem(r), ownProblem(r), shapeProblem(r)})
      if (!line.empty())
         out.push_back(std::move(line));
   return out;
}

void report(const Registration &r)
{
   for (const std::string &line : problems(r))
      std::cout << line << std::endl;
}

} // namespace LormRegistrationCheck
