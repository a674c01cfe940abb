#include "evaluator/expr/equality_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::evaluator {
namespace {

// Short and long keys, across several growths of the table: each keeps the number it
// got first, and a key is never found by another's bytes (a prefix, a longer key with
// the same start). The empty key and keys that are prefixes of one another lie side by
// side in the one buffer.
TEST(ByteKeySetTest, KeysKeepTheirNumbersAcrossGrowth) {
  ByteKeySet set;
  std::vector<std::string> keys = {"", "ab", "a", std::string("a\0", 2), "abc"};
  for (int i = 0; i < 3000; ++i) {
    keys.push_back(i % 2 == 0 ? std::to_string(i) : std::string(40, 'k') + std::to_string(i));
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    const ByteKeySet::Inserted in = set.Insert(keys[i]);
    EXPECT_TRUE(in.fresh);
    EXPECT_EQ(in.id, i);
  }
  EXPECT_EQ(set.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const ByteKeySet::Inserted again = set.Insert(keys[i]);
    EXPECT_FALSE(again.fresh);
    EXPECT_EQ(again.id, i);
    EXPECT_EQ(set.Find(keys[i]), i);
  }
  EXPECT_EQ(set.Find(std::string(40, 'k')), ByteKeySet::kNone);
  EXPECT_EQ(set.Find("30000"), ByteKeySet::kNone);
  EXPECT_EQ(set.Find(std::string_view("1\0", 2)), ByteKeySet::kNone);
  EXPECT_EQ(set.Find("b"), ByteKeySet::kNone);
  EXPECT_EQ(ByteKeySet().Find("a"), ByteKeySet::kNone);
}

// Each key's rows come back in the order they were added, and rows of other keys never.
TEST(JoinKeyTableTest, RowsOfAKeyInTheOrderAdded) {
  JoinKeyTable table;
  const std::vector<std::string> keyOfRow = {"a", "b", "a", std::string(30, 'c'), "a", "b"};
  for (uint32_t row = 0; row < keyOfRow.size(); ++row) table.Add(keyOfRow[row], row);
  auto rowsOf = [&](const std::string& key) {
    std::vector<uint32_t> rows;
    for (uint32_t r = table.Find(key); r != JoinKeyTable::kNone; r = table.Next(r)) {
      rows.push_back(r);
    }
    return rows;
  };
  EXPECT_EQ(rowsOf("a"), (std::vector<uint32_t>{0, 2, 4}));
  EXPECT_EQ(rowsOf("b"), (std::vector<uint32_t>{1, 5}));
  EXPECT_EQ(rowsOf(std::string(30, 'c')), (std::vector<uint32_t>{3}));
  EXPECT_TRUE(rowsOf("d").empty());
  EXPECT_GT(table.Bytes(), 0u);
}

}  // namespace
}  // namespace dravo::evaluator
