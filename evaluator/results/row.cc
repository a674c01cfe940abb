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

bool NamesColumn(const PlaceName& v, int64_t select_id, std::string_view database,
                 std::string_view table, std::string_view column) {
  return v.SelectID == select_id && EqualFold(v.Name, column) && EqualFold(v.Table, table) &&
         EqualFold(v.Database, database);
}

size_t RowLayout::FieldIndex(size_t n, int64_t select_id, std::string_view database,
                             std::string_view table, std::string_view column) const {
  n = std::min(n, names_.size());
  // A name spelled as the reference spells it wins over one that only folds to it: the
  // names of computed columns hold their literals (MAX(CONCAT(name, 'x')) beside
  // MAX(CONCAT(name, 'X'))), whose letter case tells them apart.
  size_t folded = kNoField;
  for (size_t i = 0; i < n; ++i) {
    const PlaceName& v = names_[i];
    if (!NamesColumn(v, select_id, database, table, column)) continue;
    if (SameNameBytes(v.Name, column)) return i;
    if (folded == kNoField) folded = i;
  }
  return folded;
}

RowLayoutPtr NewRowLayout(std::vector<PlaceName> names) {
  return std::make_shared<const RowLayout>(std::move(names));
}

RowLayoutPtr NewRowLayout(const Columns& columns) {
  std::vector<PlaceName> names;
  names.reserve(columns.size());
  for (const ColumnPtr& c : columns) names.push_back(NameOf(*c));
  return NewRowLayout(std::move(names));
}

RowLayoutPtr ConcatRowLayouts(const RowLayout* a, const RowLayout* b) {
  std::vector<PlaceName> names;
  names.reserve((a != nullptr ? a->size() : 0) + (b != nullptr ? b->size() : 0));
  for (const RowLayout* l : {a, b}) {
    if (l != nullptr) names.insert(names.end(), l->names().begin(), l->names().end());
  }
  return NewRowLayout(std::move(names));
}

bool SameRowLayout(const RowLayout* a, const RowLayout* b) {
  if (a == b) return true;
  const size_t n = a != nullptr ? a->size() : 0;
  if (n != (b != nullptr ? b->size() : 0)) return false;
  for (size_t i = 0; i < n; ++i) {
    const PlaceName& x = (*a)[i];
    const PlaceName& y = (*b)[i];
    if (x.SelectID != y.SelectID || !SameNameBytes(x.Name, y.Name) ||
        !SameNameBytes(x.Table, y.Table) || !SameNameBytes(x.Database, y.Database)) {
      return false;
    }
  }
  return true;
}

uint64_t Size(const RowValues& values) {
  // The values' block rounds up what their records take.
  uint64_t total = memdebug::BlockBytes(values.size() * sizeof(values::SQLValue));
  for (const values::SQLValue& v : values) total += v.Size() - sizeof(values::SQLValue);
  return total;
}

Row NewRow(RowLayoutPtr layout, RowValues values) {
  return Row{std::move(layout), std::move(values)};
}

std::map<std::string, values::SQLValue> Map(const Row& row) {
  std::map<std::string, values::SQLValue> out;
  for (size_t i = 0; i < row.Data.size(); ++i)
    out.insert_or_assign(row.NameAt(i).Name, row.Data[i]);
  return out;
}

Row NewNamedRow(std::string_view database, std::string_view table,
                std::vector<values::NamedSQLValue> values) {
  std::vector<PlaceName> names;
  RowValues data;
  names.reserve(values.size());
  data.reserve(values.size());
  int64_t select_id = 1;
  for (values::NamedSQLValue& v : values) {
    names.push_back({select_id++, std::string(database), std::string(table), std::move(v.Name)});
    data.push_back(std::move(v.Value));
  }
  return NewRow(NewRowLayout(std::move(names)), std::move(data));
}

}  // namespace dravo::evaluator
