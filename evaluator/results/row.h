// Rows of SQL values whose places are named, through the row's shared layout, by
// (select ID, database, table, column name), and their accounted size: the unit in
// which the memory monitors count row data, the bytes a row takes from the allocator.
// Thread-safety: rows are plain records; a layout is immutable and shared.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/results/column.h"
#include "evaluator/values/value.h"

namespace dravo::evaluator {

// The names a column reference matches, of one place of a row.
struct PlaceName {
  int64_t SelectID = 0;
  std::string Database;
  std::string Table;
  std::string Name;
};

// The column's select ID, database, table and name.
inline PlaceName NameOf(const Column& c) { return {c.SelectID, c.Database, c.Table, c.Name}; }

// Byte-for-byte equality of two names, a word at a time: names are short, and stages
// compare the names of a layout with those they expect.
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

// True when the select ID is equal and the database, table and column names are equal
// without regard to case (Unicode simple case folding).
bool NamesColumn(const PlaceName& name, int64_t select_id, std::string_view database,
                 std::string_view table, std::string_view column);

// The names of a row's values, place by place. The rows of one stage share one layout,
// made once when the stage opens (a source's from its columns, a projection's from the
// columns it makes) and handed on by every stage that keeps its input's places, so a
// row carries its values and one pointer, never a copy of a name.
// Thread-safety: immutable once made; shared between tasks by pointer.
class RowLayout {
 public:
  explicit RowLayout(std::vector<PlaceName> names) : names_(std::move(names)) {}
  size_t size() const { return names_.size(); }
  const PlaceName& operator[](size_t i) const { return names_[i]; }
  const std::vector<PlaceName>& names() const { return names_; }

  // The first of the first n places whose names NamesColumn accepts, one whose column
  // name is spelled as `column` first, or kNoField.
  static constexpr size_t kNoField = static_cast<size_t>(-1);
  size_t FieldIndex(size_t n, int64_t select_id, std::string_view database, std::string_view table,
                    std::string_view column) const;

 private:
  std::vector<PlaceName> names_;
};
using RowLayoutPtr = std::shared_ptr<const RowLayout>;

RowLayoutPtr NewRowLayout(std::vector<PlaceName> names);
// Each column's select ID, database, table and name, in order.
RowLayoutPtr NewRowLayout(const Columns& columns);
// The places of a, then those of b (either may be null: no places).
RowLayoutPtr ConcatRowLayouts(const RowLayout* a, const RowLayout* b);
// True when both layouts name their places alike, byte for byte (null: no places).
bool SameRowLayout(const RowLayout* a, const RowLayout* b);

// A row's values, in the places of its layout.
using RowValues = std::vector<values::SQLValue>;

// Accounted bytes of a row's values: what they take from the allocator, the block of
// their records and what each holds (its text or decimal, by length: a copy's blocks
// are as long as its texts, so a value counts the same wherever it is copied or
// moved). The layout is the stage's, not the row's, and is not counted.
uint64_t Size(const RowValues& values);

struct Row {
  // The names of Data's places; a row with values has a layout of as many places. A
  // row emptied by a stage keeps its layout for the next row the stage makes into it.
  RowLayoutPtr Layout;
  RowValues Data;

  // Gives the row this layout; a row of the same layout is left as it is (no count
  // of the shared pointer changes).
  void SetLayout(const RowLayoutPtr& layout) {
    if (Layout != layout) Layout = layout;
  }
  // The names of place i. REQUIRES: i < Data.size().
  const PlaceName& NameAt(size_t i) const { return (*Layout)[i]; }

  // The position of the first value for which NamesColumn holds, or kNoField.
  static constexpr size_t kNoField = RowLayout::kNoField;
  size_t FieldIndex(int64_t select_id, std::string_view database, std::string_view table,
                    std::string_view column) const {
    if (Layout == nullptr) return kNoField;
    return Layout->FieldIndex(Data.size(), select_id, database, table, column);
  }
  // That value, or nullptr.
  const values::SQLValue* GetField(int64_t select_id, std::string_view database,
                                   std::string_view table, std::string_view column) const {
    const size_t i = FieldIndex(select_id, database, table, column);
    return i == kNoField ? nullptr : &Data[i];
  }
};

// A row of these values in the places of this layout.
Row NewRow(RowLayoutPtr layout, RowValues values);

// From column name to value; with duplicate names the later value wins.
std::map<std::string, values::SQLValue> Map(const Row& row);

// Row values from named values, in order: the value at position i (from 1) gets
// select ID i, the given database and table names and the entry's name.
Row NewNamedRow(std::string_view database, std::string_view table,
                std::vector<values::NamedSQLValue> values);

}  // namespace dravo::evaluator
