// The table of lineshape kinds against what is written about it: the list of valid
// propagator types in the registration messages and the table of lineshapes in the user's
// guide (docs/model-building.md) name exactly the rows of the table.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../../amplitude-fit/src/LormLineshapeTable.h"

namespace {

using Row = std::pair<std::string, std::string>; // how selected, parameters

std::string trimmed(const std::string &s)
{
   const auto b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
   return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The rows of the first Markdown table after `heading` whose header starts with `header`:
// the first and last cells of each.
std::vector<Row> guideTable(const std::string &path, const std::string &heading, const std::string &header)
{
   std::ifstream in(path);
   std::string line;
   while (std::getline(in, line) && line != heading) {
   }
   while (std::getline(in, line) && line.rfind(header, 0) != 0) {
   }
   std::getline(in, line); // |---|...
   std::vector<Row> rows;
   while (std::getline(in, line) && !line.empty() && line[0] == '|') {
      std::vector<std::string> cells;
      std::stringstream ss(line.substr(1));
      for (std::string cell; std::getline(ss, cell, '|');)
         cells.push_back(trimmed(cell));
      rows.emplace_back(cells.front(), cells.back());
   }
   return rows;
}

// The guide's rows as the table gives them: one per kind a registration selects, the named
// Flatte one per name.
std::vector<Row> tableRows()
{
   std::vector<Row> rows;
   for (const LormLineshapeEntry *e = LormLineshapeTable::begin(); e != LormLineshapeTable::end(); ++e) {
      if (e->kind == LormLineshapeKind::kZero)
         continue;
      if (!e->knownShape) {
         rows.emplace_back(e->selectedBy, e->parameters);
         continue;
      }
      for (int code = 0; code < kNamedShapes; code++)
         rows.emplace_back(std::string(e->selectedBy) + " \"" + kNamedShapeNames[code] + "\"", e->parameters);
   }
   return rows;
}

} // namespace

TEST(LineshapeTable, TheGuidesTableOfLineshapesHoldsExactlyTheRowsOfTheTable)
{
   const char *source = std::getenv("FERLAN_SOURCE");
   ASSERT_NE(source, nullptr);
   std::vector<Row> guide = guideTable(std::string(source) + "/docs/model-building.md", "## Lineshapes",
                                             "| how selected |");
   std::vector<Row> table = tableRows();
   std::sort(guide.begin(), guide.end());
   std::sort(table.begin(), table.end());
   EXPECT_EQ(guide, table);
}

// Every propagator type that selects a lineshape in one of the numbered forms is in the list,
// with its name, and no other type is.
TEST(LineshapeTable, TheValidTypesAreTheTypesTheTableSelects)
{
   const std::string list = LormLineshapeTable::validTypes();
   for (int g = -1; g < 10; g++) {
      SCOPED_TRACE(g);
      LormLineshapeKind kind = LormLineshapeTable::kindOf(LormForm::kType, g, kUnknownShape);
      if (kind == LormLineshapeKind::kZero)
         kind = LormLineshapeTable::kindOf(LormForm::kK1430, g, kUnknownShape);
      const std::string named = std::to_string(g) + " (";
      const bool listed = (list.rfind(named, 0) == 0 || list.find(" " + named) != std::string::npos);
      EXPECT_EQ(listed, kind != LormLineshapeKind::kZero) << list;
      if (kind != LormLineshapeKind::kZero) {
         EXPECT_NE(list.find(named + LormLineshapeTable::entry(kind).label), std::string::npos) << list;
      }
   }
}
