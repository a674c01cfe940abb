#include "evaluator/expr/exec_state.h"

#include "collation/collation.h"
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
  if (a.size() == b.size()) return true;
  // An ASCII prefix ran out on one side: the rest of the other cannot fold to nothing.
  return false;
}

}  // namespace

uint64_t Size(const RowValues& values) {
  uint64_t total = 0;
  for (const RowValue& v : values) {
    total += v.Database.size() + v.Table.size() + v.Name.size() + 8 + v.Data.Size();
  }
  return total;
}

const values::SQLValue* Row::GetField(int64_t select_id, std::string_view database,
                                      std::string_view table, std::string_view column) const {
  for (const RowValue& v : Data) {
    if (v.SelectID == select_id && EqualFold(v.Name, column) && EqualFold(v.Table, table) &&
        EqualFold(v.Database, database)) {
      return &v.Data;
    }
  }
  return nullptr;
}

Column Column::Clone() const {
  Column c = *this;
  if (ColumnType) c.ColumnType = std::make_shared<evaluator::ColumnType>(*ColumnType);
  return c;
}

SubqueryState::SubqueryState(const ExecutionState& st) : state_(st) {
  correlated_.reserve(st.rows.size() + st.correlatedRows.size());
  for (const Row& r : st.rows) correlated_.push_back(&r);
  correlated_.insert(correlated_.end(), st.correlatedRows.begin(), st.correlatedRows.end());
  state_.rows = {};
  state_.correlatedRows = correlated_;
}

const collation::Collation& ExecutionState::Collation() const {
  return collation != nullptr ? *collation : collation::Default();
}

const collation::Collation& OptimizerConfig::Collation() const {
  return collation != nullptr ? *collation : collation::Default();
}

}  // namespace dravo::evaluator
