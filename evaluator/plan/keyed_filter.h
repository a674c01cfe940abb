// The filter that finds its rows by key (CorrelatedLookup): what its statement keeps
// of its source, and the opening that reads it.
// Thread-safety: the kept rows belong to the subquery node whose plan holds the
// filter, which one task evaluates.
#pragma once

#include "evaluator/plan/row_stages.h"

namespace dravo::evaluator {

// Opens the filter over the rows of the outer operands' key, reading and keeping its
// source on the statement's first open (st.sourceRows holds what is kept). nullptr
// when the filter must read its source as a plain filter: the monitor refused the
// kept bytes, or the source could not be keyed.
Result<RowIterPtr> OpenKeyedFilter(const FilterStage& filter, const CorrelatedLookup& lookup,
                                   const Context& ctx, const ExecutionConfig& cfg,
                                   const ExecutionState& st);

}  // namespace dravo::evaluator
