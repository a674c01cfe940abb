/*
 * Pins the sizes of the function type and name tables and checks that no prefix or name occurs
 * twice, so an added type or alias must change the counts here too.
 */
#include "evaluator/function/function_types.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace dravo::evaluator {
namespace {

TEST(FunctionTypesTest, TableShape) {
  EXPECT_EQ(AllFunctionTypes().size(), 106u);
  EXPECT_EQ(FunctionNameRows().size(), 92u);
  EXPECT_EQ(ReplacedFunctionNames().size(), 26u);
  std::set<std::string_view> prefixes;
  std::set<std::string_view> names;
  for (const FunctionType& t : AllFunctionTypes()) {
    EXPECT_TRUE(prefixes.insert(t.prefix).second) << t.prefix;
    // A variadic type repeats its last expected type, so it has one.
    if (t.variadic) {
      EXPECT_GT(t.expected_count, 0) << t.prefix;
    }
  }
  size_t ten_rows_with_two_names = 0;
  size_t rows_with_several_types = 0;
  for (const FunctionNameRow& r : FunctionNameRows()) {
    for (std::string_view n : r.names) {
      if (!n.empty()) {
        // The factory's index keeps the first row it meets for a name, so a repeated name would
        // leave the later row unreachable by it.
        EXPECT_TRUE(names.insert(n).second) << n;
      }
    }
    ten_rows_with_two_names += r.names[1].empty() ? 0 : 1;
    rows_with_several_types += r.type_count > 1 ? 1 : 0;
  }
  EXPECT_EQ(ten_rows_with_two_names, 10u);
  EXPECT_EQ(rows_with_several_types, 13u);
  // In that index a name also found in a row would keep the row, losing its -1 mark.
  for (std::string_view n : ReplacedFunctionNames()) EXPECT_EQ(names.count(n), 0u) << n;
}

}  // namespace
}  // namespace dravo::evaluator
