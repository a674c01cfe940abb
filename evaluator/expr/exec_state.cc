/*
 * Builds the state a subquery's plan is opened with, flattening the caller's scopes into one list
 * of row pointers, and resolves an unset collation to the default one.
 */
#include "evaluator/expr/exec_state.h"

#include "collation/collation.h"

namespace dravo::evaluator {

SubqueryState::SubqueryState(const ExecutionState& st, std::shared_ptr<SourceRowsCache> sources)
    : state_(st) {
  const size_t n = st.rows.size() + st.correlatedRows.size();
  std::span<const Row*> out(inPlace_.data(), n);
  if (n > inPlace_.size()) {
    correlated_.resize(n);
    out = correlated_;
  }
  size_t i = 0;
  // Only addresses are stored, so the caller's rows must outlive this object. Two rows and three
  // correlated rows give five pointers, innermost scope first.
  for (const Row& r : st.rows) out[i++] = &r;
  for (const Row* r : st.correlatedRows) out[i++] = r;
  state_.rows = {};
  state_.correlatedRows = out;
  state_.sourceRows = std::move(sources);
}

const collation::Collation& ExecutionState::Collation() const {
  return collation != nullptr ? *collation : collation::Default();
}

const collation::Collation& OptimizerConfig::Collation() const {
  return collation != nullptr ? *collation : collation::Default();
}

}  // namespace dravo::evaluator
