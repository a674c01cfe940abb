// The optimizer's driver: the pass list, the loop that runs it with a
// cancellation poll and the normal form of the tree before each pass, and the
// recursion into nested pipelines.

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "dravoast/optimizer/optimizer.h"
#include "dravoast/optimizer/optimizer_internal.h"
#include "dravoast/parser/parser.h"
#include "internal/concurrency/statement_stack.h"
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

// The normal form of the trees the passes see, made stage by stage. A stage of
// the last normal tree is normal as it is, and a stage that writes as one of
// them did reads back as that one, so only the stages a pass built anew and
// changed are written and read back (reading back was most of the optimizer's
// cost). The stages of a pipeline are read independently of each other, so the
// result is the tree the whole pipeline reads back as.
class Normalizer {
 public:
  // The normal form of `current`: the last one itself when nothing changed. A
  // tree too deep to be written, or with a path hung below a computed value,
  // gives TreeTooDeepError; another failure to write or read back is a fault
  // of a pass.
  Result<PipelinePtr> Normalize(const PipelinePtr& current) {
    if (current == last_) return last_;
    // The pipeline's own level, as when it is written and read whole.
    const TreeLevel level;
    if (!level.ok()) return ast::TreeTooDeepError();
    std::vector<bool> taken(known_.size(), false);
    std::vector<Known> next;
    next.reserve(current->Stages.size());
    bool same = last_ != nullptr && current->Stages.size() == known_.size();
    for (const ast::StagePtr& stage : current->Stages) {
      size_t j = find(taken, [&](const Known& k) { return k.stage == stage; });
      if (j == known_.size()) {
        if (!internal::WellFormedPaths(stage)) return ast::TreeTooDeepError();
        DRAVO_ASSIGN_OR_RETURN(ast::RawValue written, parser::DeparseStageErr(stage));
        j = find(taken, [&](const Known& k) {
          return k.bytes.Type == written.Type && std::ranges::equal(k.bytes.Data, written.Data);
        });
        if (j == known_.size()) {
          DRAVO_ASSIGN_OR_RETURN(ast::StagePtr read, parser::ParseStage(written));
          same = false;
          next.push_back({std::move(read), std::move(written)});
          continue;
        }
      }
      // A stage met twice is read back a second time rather than shared.
      taken[j] = true;
      same = same && j == next.size();
      next.push_back(known_[j]);
    }
    if (same) return last_;
    std::vector<ast::StagePtr> stages;
    stages.reserve(next.size());
    for (const Known& k : next) stages.push_back(k.stage);
    known_ = std::move(next);
    return last_ = ast::NewPipeline(std::move(stages));
  }

  // The last tree that normalised; null before the first.
  const PipelinePtr& last() const { return last_; }

 private:
  struct Known {
    ast::StagePtr stage;  // a stage of the last normal tree
    ast::RawValue bytes;  // its written form
  };

  // The first stage of the last normal tree not yet taken for which `match`
  // holds; known_.size() when none does.
  template <typename F>
  size_t find(const std::vector<bool>& taken, F match) const {
    for (size_t i = 0; i < known_.size(); ++i) {
      if (!taken[i] && match(known_[i])) return i;
    }
    return known_.size();
  }

  PipelinePtr last_;
  std::vector<Known> known_;
};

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
  Normalizer normalizer;
  auto normalized = [&]() -> PipelinePtr {
    Result<PipelinePtr> n = normalizer.Normalize(current);
    if (n.ok()) return *n;
    if (!n.status().Is(ast::TreeTooDeepError())) {
      throw InternalFault("normalizing pipeline: " + n.status().ToString());
    }
    return normalizer.last();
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
