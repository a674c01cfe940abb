// The optimizer's driver: the pass list, the loop that runs it with a
// cancellation poll and a normalised copy before each pass, and the recursion
// into nested pipelines.

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "dravoast/optimizer/optimizer.h"
#include "dravoast/optimizer/optimizer_internal.h"
#include "dravoast/parser/parser.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::optimizer {
namespace {

Result<PipelinePtr> normalizeErr(const PipelinePtr& pipeline) {
  DRAVO_ASSIGN_OR_RETURN(ast::RawValue written, parser::DeparsePipelineErr(*pipeline));
  return parser::ParsePipeline(written);
}

// The stage with its nested pipeline optimized, or the stage itself when it
// holds none.
ast::StagePtr optimizeNested(const Context& ctx, const ast::StagePtr& stage, uint64_t memory_limit,
                             const std::vector<Pass>& passes) {
  if (const auto* facet = stage->As<ast::FacetStage>()) {
    auto copy = std::make_shared<ast::FacetStage>(*facet);
    for (auto& item : copy->Items) {
      item = ast::NewFacetItem(item->Name, RunPasses(ctx, item->Pipeline, memory_limit, passes));
    }
    return copy;
  }
  if (const auto* lookup = stage->As<ast::LookupStage>(); lookup != nullptr && lookup->Pipeline) {
    auto copy = std::make_shared<ast::LookupStage>(*lookup);
    copy->Pipeline = RunPasses(ctx, lookup->Pipeline, memory_limit, passes);
    return copy;
  }
  if (const auto* u = stage->As<ast::UnionWithStage>(); u != nullptr && u->Pipeline) {
    auto copy = std::make_shared<ast::UnionWithStage>(*u);
    copy->Pipeline = RunPasses(ctx, u->Pipeline, memory_limit, passes);
    return copy;
  }
  return stage;
}

}  // namespace

PipelinePtr NormalizePipeline(const PipelinePtr& pipeline) {
  Result<PipelinePtr> out = normalizeErr(pipeline);
  if (!out.ok()) throw InternalFault("normalizing pipeline: " + out.status().ToString());
  return *out;
}

// A pipeline too deep to be written (the writer stops at the tree depth limit),
// or with a path hung below a computed value (which the writer would fault on
// rather than refuse), cannot be normalised. That is a property of the input, not
// a fault, so the input is then returned as it came, and a pass whose result grew
// too deep is discarded; every other failure to normalise is a broken pass.
PipelinePtr RunPasses(const Context& ctx, const PipelinePtr& pipeline, uint64_t memory_limit,
                      const std::vector<Pass>& passes) {
  PipelinePtr current = pipeline;
  PipelinePtr last_normal;   // the last tree that normalised
  ast::RawValue last_bytes;  // its written form
  auto normalized = [&]() -> PipelinePtr {
    // Most passes change nothing. A pass that hands back its input, or a tree
    // that writes as the last normal one did, normalises to that tree again, so
    // reading it back (most of the optimizer's cost) is skipped.
    if (current != nullptr && current == last_normal) return last_normal;
    Result<PipelinePtr> n = ast::TreeTooDeepError();
    if (internal::WellFormedPaths(current)) {
      Result<ast::RawValue> written = parser::DeparsePipelineErr(*current);
      if (written.ok() && last_normal != nullptr && written->Type == last_bytes.Type &&
          std::ranges::equal(written->Data, last_bytes.Data)) {
        return last_normal;
      }
      if (written.ok()) {
        n = parser::ParsePipeline(*written);
        if (n.ok()) last_bytes = *written;
      } else {
        n = written.status();
      }
      if (!n.ok() && !n.status().Is(ast::TreeTooDeepError())) {
        throw InternalFault("normalizing pipeline: " + n.status().ToString());
      }
    }
    if (n.ok()) return last_normal = *n;
    if (last_normal == nullptr) return nullptr;
    return last_normal = NormalizePipeline(last_normal);
  };
  for (const Pass& pass : passes) {
    if (ctx.Done().IsSet()) return current;
    PipelinePtr input = normalized();
    if (input == nullptr) return pipeline;
    current = pass(input, memory_limit);
  }
  PipelinePtr out = normalized();
  if (out == nullptr) return pipeline;
  std::vector<ast::StagePtr> stages = out->Stages;
  bool changed = false;
  for (ast::StagePtr& stage : stages) {
    ast::StagePtr nested = optimizeNested(ctx, stage, memory_limit, passes);
    changed = changed || nested != stage;
    stage = std::move(nested);
  }
  return changed ? ast::NewPipeline(std::move(stages)) : out;
}

PipelinePtr Optimize(const Context& ctx, const PipelinePtr& pipeline, uint64_t memory_limit) {
  const std::vector<Pass> passes = {
      GroupKeyExtraction,
      DeadCodeElimination,
      ProjectionStageCompressionUp,
      ProjectionStageCompressionDown,
      DeadCodeElimination,
      MatchSplit,
      CreateReorderPass(ReorderCfg{}),
      MatchCoalescing,
      SortCoalescing,
      ConstantPropagation,
      LetMinimization,
      LetMerging,
      PartialRedundancyElimination,
      LetMinimization,
      LetMerging,
  };
  return RunPasses(ctx, pipeline, memory_limit, passes);
}

}  // namespace dravo::dravoast::optimizer
