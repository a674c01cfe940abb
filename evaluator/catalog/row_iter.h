// The pull iterator over rows that the plan's source stages read, and the iterators
// the catalog's generated tables give: rows are made one at a time on the reader's
// thread when it asks for them, so a reader that stops early costs nothing beyond the
// rows it took and no task outlives a read.
// Thread-safety: an iterator belongs to one reader at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/expr/exec_state.h"
#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::evaluator {

class RowIter {
 public:
  virtual ~RowIter() = default;
  // Ends the iteration; later calls do nothing. Releases what the iteration holds.
  virtual Status Close() = 0;
  // The error that ended the iteration, if any.
  virtual Status Err() const = 0;
  // Fills `row` with the next row and returns true, or returns false at the end (and
  // for ever after Close).
  virtual bool Next(const Context& ctx, Row* row) = 0;
};
using RowIterPtr = std::unique_ptr<RowIter>;

// Row values from named values, in order: the value at position i (from 1) gets
// select ID i, the given database and table names and the entry's name.
Row NewNamedRow(std::string_view database, std::string_view table,
                std::vector<values::NamedSQLValue> values);

// An iterator whose rows come from `produce`, called on the reader's thread for each
// Next until it returns false. `produce` owns the iteration's state; Close drops it.
using RowProducer = std::function<bool(Row*)>;
RowIterPtr NewGeneratorRowIter(RowProducer produce);

// An iterator that ends at once; the table name is not used.
RowIterPtr NewEmptyRowIter(std::string_view table_name);

}  // namespace dravo::evaluator
