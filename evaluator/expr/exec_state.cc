#include "evaluator/expr/exec_state.h"

#include "collation/collation.h"

namespace dravo::evaluator {

SubqueryState::SubqueryState(const ExecutionState& st, std::shared_ptr<SourceRowsCache> sources)
    : state_(st) {
  correlated_.reserve(st.rows.size() + st.correlatedRows.size());
  for (const Row& r : st.rows) correlated_.push_back(&r);
  correlated_.insert(correlated_.end(), st.correlatedRows.begin(), st.correlatedRows.end());
  state_.rows = {};
  state_.correlatedRows = correlated_;
  state_.sourceRows = std::move(sources);
}

const collation::Collation& ExecutionState::Collation() const {
  return collation != nullptr ? *collation : collation::Default();
}

const collation::Collation& OptimizerConfig::Collation() const {
  return collation != nullptr ? *collation : collation::Default();
}

}  // namespace dravo::evaluator
