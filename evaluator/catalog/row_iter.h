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
#include "evaluator/expr/plan.h"
#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::evaluator {

// The row iterator is the plans' own (evaluator/expr/plan.h), so that source stages
// hand the generated tables' iterators on unchanged. Next returns false at the end
// and for ever after Close.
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
