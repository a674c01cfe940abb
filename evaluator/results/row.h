// Rows of named SQL values, addressed by (select ID, database, table, column name),
// and their accounted size: the unit in which the memory monitors count row data, the
// bytes a row takes from the allocator.
// Thread-safety: plain records.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/results/column.h"
#include "evaluator/values/value.h"

namespace dravo::evaluator {

// One value of a row, with the names that column references match.
struct RowValue {
  int64_t SelectID = 0;
  std::string Database;
  std::string Table;
  std::string Name;
  values::SQLValue Data;
};
using RowValues = std::vector<RowValue>;

RowValue NewRowValue(int64_t select_id, std::string database, std::string table, std::string name,
                     values::SQLValue data);

// Byte-for-byte equality of two names, a word at a time: names are short, and every
// stage compares a row's names with those it expects.
inline bool SameNameBytes(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  auto word = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n >= 8) {
    // Whole words, then the last eight bytes (overlapping the words compared).
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (word(x + i) != word(y + i)) return false;
    }
    return word(x + n - 8) == word(y + n - 8);
  }
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

// Gives the value these names, copying only a name that differs. A stage that gets its
// own previous row back (as every consumer hands it) finds the names of a row of the
// same layout already there, so making the next row copies and allocates no name.
inline void SetNames(RowValue& v, int64_t select_id, std::string_view database,
                     std::string_view table, std::string_view name) {
  v.SelectID = select_id;
  if (!SameNameBytes(v.Database, database)) v.Database.assign(database);
  if (!SameNameBytes(v.Table, table)) v.Table.assign(table);
  if (!SameNameBytes(v.Name, name)) v.Name.assign(name);
}
// The same with the column's names.
inline void SetNames(RowValue& v, const Column& column) {
  SetNames(v, column.SelectID, column.Database, column.Table, column.Name);
}
// Select ID, database, table and name taken from the column.
RowValue NewRowValueFromColumn(const Column& column, values::SQLValue data);

// Accounted bytes of one value: what it takes from the allocator, its record and the
// blocks of its names and of its value's text or decimal (by their lengths: a copy's
// blocks are as long as its texts, so a value counts the same wherever it is copied or
// moved).
uint64_t Size(const RowValue& value);
// Accounted bytes of a row: the block of its values' records and what each holds.
uint64_t Size(const RowValues& values);

// From column name to value; with duplicate names the later value wins.
std::map<std::string, values::SQLValue> Map(const RowValues& values);

// True when the value's select ID is equal and its database, table and column names
// are equal without regard to case (Unicode simple case folding).
bool NamesColumn(const RowValue& value, int64_t select_id, std::string_view database,
                 std::string_view table, std::string_view column);

struct Row {
  RowValues Data;

  // The position of the first value for which NamesColumn holds, or kNoField.
  static constexpr size_t kNoField = static_cast<size_t>(-1);
  size_t FieldIndex(int64_t select_id, std::string_view database, std::string_view table,
                    std::string_view column) const;
  // That value, or nullptr.
  const values::SQLValue* GetField(int64_t select_id, std::string_view database,
                                   std::string_view table, std::string_view column) const {
    const size_t i = FieldIndex(select_id, database, table, column);
    return i == kNoField ? nullptr : &Data[i].Data;
  }
};

// Row values from named values, in order: the value at position i (from 1) gets
// select ID i, the given database and table names and the entry's name.
Row NewNamedRow(std::string_view database, std::string_view table,
                std::vector<values::NamedSQLValue> values);

}  // namespace dravo::evaluator
