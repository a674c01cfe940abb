#include "evaluator/results/row.h"

#include <algorithm>

#include "internal/memdebug/allocation.h"
#include "internal/numutil/ascii.h"
#include "internal/strutil/strutil.h"

namespace dravo::evaluator {

namespace {

// Case-insensitive equality with a fast path for ASCII names (nearly all of them);
// any other byte hands the comparison to Unicode simple case folding.
bool EqualFold(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if ((x | y) >= 0x80) return strutil::CompareStrings(a, b, false);
    if (x == y) continue;
    if (numutil::AsciiLower(static_cast<char>(x)) != numutil::AsciiLower(static_cast<char>(y)))
      return false;
  }
  // An ASCII prefix ran out on one side: the rest of the other cannot fold to nothing.
  return a.size() == b.size();
}

}  // namespace

RowValue NewRowValue(int64_t select_id, std::string database, std::string table, std::string name,
                     values::SQLValue data) {
  return RowValue{select_id, std::move(database), std::move(table), std::move(name),
                  std::move(data)};
}

RowValue NewRowValueFromColumn(const Column& column, values::SQLValue data) {
  return RowValue{column.SelectID, column.Database, column.Table, column.Name, std::move(data)};
}

uint64_t Size(const RowValue& v) {
  return sizeof(RowValue) - sizeof(v.Data) + memdebug::TextBytes(v.Database.size()) +
         memdebug::TextBytes(v.Table.size()) + memdebug::TextBytes(v.Name.size()) + v.Data.Size();
}

uint64_t Size(const RowValues& values) {
  // The values' block rounds up what their records take.
  uint64_t total = memdebug::BlockBytes(values.size() * sizeof(RowValue));
  for (const RowValue& v : values) total += Size(v) - sizeof(RowValue);
  return total;
}

std::map<std::string, values::SQLValue> Map(const RowValues& values) {
  std::map<std::string, values::SQLValue> out;
  for (const RowValue& v : values) out.insert_or_assign(v.Name, v.Data);
  return out;
}

bool NamesColumn(const RowValue& v, int64_t select_id, std::string_view database,
                 std::string_view table, std::string_view column) {
  return v.SelectID == select_id && EqualFold(v.Name, column) && EqualFold(v.Table, table) &&
         EqualFold(v.Database, database);
}

size_t Row::FieldIndex(int64_t select_id, std::string_view database, std::string_view table,
                       std::string_view column) const {
  for (size_t i = 0; i < Data.size(); ++i) {
    if (NamesColumn(Data[i], select_id, database, table, column)) return i;
  }
  return kNoField;
}

Row NewNamedRow(std::string_view database, std::string_view table,
                std::vector<values::NamedSQLValue> values) {
  Row row;
  row.Data.reserve(values.size());
  int64_t select_id = 1;
  for (values::NamedSQLValue& v : values) {
    row.Data.push_back(RowValue{select_id++, std::string(database), std::string(table),
                                std::move(v.Name), std::move(v.Value)});
  }
  return row;
}

}  // namespace dravo::evaluator
