// The pipeline optimizer: Optimize turns a pipeline into an equivalent one the
// database runs with less work, by a fixed list of rewrite passes over the
// pipeline syntax tree (filters and limits earlier, projections merged, dead
// fields dropped, constants folded, repeated sub-expressions bound once), and
// then the same list over every pipeline nested in $facet, $lookup and
// $unionWith stages.
//
// A pass never reports an error: a rewrite that cannot be expressed is not made.
// The tree given to Optimize is never changed (nodes are immutable); the passes
// keep no state, so any number of threads may optimize at once.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dravoast/ast/ast.h"
#include "internal/concurrency/context.h"

namespace dravo::dravoast::optimizer {

using ast::PipelinePtr;

// A pass: the pipeline and the memory limit in bytes (0: unlimited) in, the
// rewritten pipeline out. Only constant propagation reads the limit.
using Pass = std::function<PipelinePtr(const PipelinePtr& pipeline, uint64_t memory_limit)>;

// The field a pipeline marks rows with that a later $match drops (the elements a join's
// further condition rejects, kept in place until their array is unwound). No filter moves
// ahead of that $match: the marked rows hold no value a filter's expressions may read.
inline constexpr const char* kExcludedRowMarker = "__leftjoin_exclude";

struct ReorderCfg {
  // When false, a stage reading variables bound outside the pipeline (the let
  // variables of an enclosing $lookup) never changes places with a following
  // stage that reads none.
  bool MoveCorrelatedStages = false;
};

// ---- Driver ----

// The fifteen passes, then the nested pipelines. A context already cancelled
// returns `pipeline` itself; cancelled later, the pipeline as optimized so far.
PipelinePtr Optimize(const Context& ctx, const PipelinePtr& pipeline, uint64_t memory_limit);
// As Optimize with a list of passes of the caller's choice.
PipelinePtr RunPasses(const Context& ctx, const PipelinePtr& pipeline, uint64_t memory_limit,
                      const std::vector<Pass>& passes);
// The pipeline written as BSON and read back: an equivalent tree in the
// reader's canonical shapes sharing no node with the argument. Throws
// InternalFault when it cannot be written or read back.
PipelinePtr NormalizePipeline(const PipelinePtr& pipeline);
// The reordering pass with that configuration.
Pass CreateReorderPass(ReorderCfg cfg);

// ---- Passes, in the order Optimize first runs them ----

PipelinePtr GroupKeyExtraction(const PipelinePtr& pipeline, uint64_t memory_limit);
PipelinePtr DeadCodeElimination(const PipelinePtr& pipeline, uint64_t memory_limit);
PipelinePtr ProjectionStageCompressionUp(const PipelinePtr& pipeline, uint64_t memory_limit);
PipelinePtr ProjectionStageCompressionDown(const PipelinePtr& pipeline, uint64_t memory_limit);
PipelinePtr MatchSplit(const PipelinePtr& pipeline, uint64_t memory_limit);
PipelinePtr MatchCoalescing(const PipelinePtr& pipeline, uint64_t memory_limit);
PipelinePtr SortCoalescing(const PipelinePtr& pipeline, uint64_t memory_limit);
PipelinePtr ConstantPropagation(const PipelinePtr& pipeline, uint64_t memory_limit);
PipelinePtr LetMinimization(const PipelinePtr& pipeline, uint64_t memory_limit);
PipelinePtr LetMerging(const PipelinePtr& pipeline, uint64_t memory_limit);
PipelinePtr PartialRedundancyElimination(const PipelinePtr& pipeline, uint64_t memory_limit);

}  // namespace dravo::dravoast::optimizer
