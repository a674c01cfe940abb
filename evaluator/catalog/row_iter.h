// The iterators the catalog's generated tables give: rows are made one at a time on the reader's
// thread when it asks for them, so a reader that stops early costs nothing beyond the
// rows it took and no task outlives a read.
// Thread-safety: an iterator belongs to one reader at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/results/row_iter.h"
#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::evaluator {

// An iterator whose rows come from `produce`, called on the reader's thread for each
// Next until it returns false. `produce` owns the iteration's state; Close drops it.
using RowProducer = std::function<bool(Row*)>;
RowIterPtr NewGeneratorRowIter(RowProducer produce);

// An iterator that ends at once; the table name is not used.
RowIterPtr NewEmptyRowIter(std::string_view table_name);

}  // namespace dravo::evaluator
