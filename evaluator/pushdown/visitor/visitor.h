// The state of one pushdown run and the visit operation of each plan-stage kind.
// Private to the pushdown visitor library.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "evaluator/optimizer/plan_utilities.h"
#include "evaluator/optimizer/self_join.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/union_stage.h"
#include "evaluator/pushdown/visitor/pushdown.h"

namespace dravo::evaluator {

class pushdownVisitor final : public NodeVisitor, public SubqueryPushdownVisitor {
 public:
  // The run ends with the context's error once the context ends.
  pushdownVisitor(const PushdownConfig& cfg, const Context& ctx)
      : cfg(cfg), logger(cfg.lg), tracker(cfg.isCaseSensitive), ctx_(ctx) {}

  Result<NodePtr> Visit(const NodePtr& node) override;

  // SubqueryPushdownVisitor.
  bool canPushdownCorrelated() const override { return canPushdownCorrelated_; }
  void setCanPushdownCorrelated(bool allowed) override { canPushdownCorrelated_ = allowed; }
  ast::Ptr<ast::VariableRef> addCorrelatedColumnName(std::string_view database,
                                                     std::string_view table,
                                                     std::string_view column) override;
  std::vector<CorrelatedColumn> correlatedColumns() const override { return correlated_; }
  std::shared_ptr<const void> savePushdownStateForSubquery() const override;
  void restorePushdownStateForSubquery(const std::shared_ptr<const void>& saved) override;
  Status WalkSubqueryPlans(SQLExpr& node) override;
  std::shared_ptr<const PushedDownSource> AsPushedDownSource(const PlanStage& plan) const override {
    return PushedDownSourceOf(plan);
  }

  void addNewPushdownFailure(const PlanStage* stage, PushdownFailurePtr failure);
  void addTransitivePushdownFailure(const PlanStage* stage, const std::string& name);
  void addSelectIDsInScope(const std::vector<int64_t>& ids);
  void addTableNamesInScope(const std::string& db, const std::vector<std::string>& names);

  // A translator over the registry's fields, reporting to this visitor.
  PushdownTranslator newInternalPushdownTranslator(const mappingRegistry& registry);
  // "$addFields" of the items from 3.4.0, else a "$project" that assigns them and
  // keeps every field of the registries (less those under the prefixes).
  ast::StagePtr buildAddFieldsOrProject(const std::vector<ast::Ptr<ast::AddFieldsItem>>& items,
                                        std::vector<std::string> prefixes,
                                        const std::vector<const mappingRegistry*>& registries);
  bool versionAtLeast(uint8_t major, uint8_t minor, uint8_t patch) const;

  Result<PlanStagePtr> visitFilter(const std::shared_ptr<FilterStage>& f);
  Result<PlanStagePtr> visitProject(const std::shared_ptr<ProjectStage>& p);
  Result<PlanStagePtr> visitGroupBy(const std::shared_ptr<GroupByStage>& g);
  Result<PlanStagePtr> visitOrderBy(const std::shared_ptr<OrderByStage>& o);
  Result<PlanStagePtr> visitLimit(const std::shared_ptr<LimitStage>& l);
  Result<PlanStagePtr> visitSubquerySource(const std::shared_ptr<SubquerySourceStage>& q);
  Result<PlanStagePtr> visitUnion(const std::shared_ptr<UnionStage>& u);
  // A projection of exactly the mapped ones of the columns, pushed into the source of
  // `source` as far as it goes.
  Result<PlanStagePtr> pushdownProject(const std::vector<std::shared_ptr<SQLColumnExpr>>& columns,
                                       const PlanStagePtr& source);
  // The source trimmed to the columns still needed above it, or the source itself when
  // the trimming does not fold into it.
  Result<PlanStagePtr> projectSource(const std::shared_ptr<DravoSourceStage>& source);
  // The plain lookup form of join pushdown (join.cc): the merged source, a filter over
  // it, an empty stage, or the join itself with the reason recorded.
  Result<PlanStagePtr> visitJoin(const PlanStagePtr& j);

  const PushdownConfig& cfg;
  std::shared_ptr<const log::Logger> logger;
  std::vector<int64_t> selectIDsInScope;
  std::map<std::string, std::vector<std::string>> tableNamesInScope;
  int64_t depth = 0;
  // The columns still needed above the stage being handled.
  columnTracker tracker;
  PushdownFailures pushdownFailures;
  // The field each column of a left self join's foreign side had before the merge
  // moved it.
  dbData leftJoinOriginalNames;

 private:
  // True when the subquery node's plans are those its last walk without correlation
  // left.
  bool PreWalked(const Node& node) const;

  const Context& ctx_;
  bool canPushdownCorrelated_ = false;
  std::vector<CorrelatedColumn> correlated_;
  // The plans each subquery node held after its walk without correlation. Keys are
  // nodes of the plan being pushed down, which outlives the run.
  std::unordered_map<const Node*, std::vector<NodePtr>> preWalked_;
  int64_t freshCorrelatedVarCounter_ = 0;
};

// The source stage when the plan is one, else null.
std::shared_ptr<DravoSourceStage> AsSource(const PlanStagePtr& p);
// A clone of the source stage, typed.
std::shared_ptr<DravoSourceStage> CloneSource(const DravoSourceStage& s);
// The stages of the source's pipeline, as a new list.
std::vector<ast::StagePtr> StagesOf(const DravoSourceStage& s);
// Whether the registry's column that `c` names holds datetimes of whole seconds.
bool ReadsWholeSeconds(const mappingRegistry& reg, const SQLColumnExpr& c);

}  // namespace dravo::evaluator
