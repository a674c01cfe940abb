// GROUP BY in memory: the whole input read and grouped on the first Next into running
// aggregate states, one result row per group (in first-appearance order) computed from
// the projected columns.
// Children: the projected expressions, the source, the keys.
// Thread-safety: as every plan stage; see plan_stage.h.
#pragma once

#include <memory>
#include <vector>

#include "evaluator/plan/plan_stage.h"

namespace dravo::evaluator {

class GroupByStage final : public StageBase {
 public:
  static constexpr StageKind kKind = StageKind::kGroupBy;
  // `text_collation`: the collation the keys and aggregates compare texts under (the
  // connection's when they are all texts made only of constants); nullptr: the source's.
  // `key_collations`, when not empty: one per key, the collation that key's texts group
  // under where it is not nullptr (a text of constants beside a table's text).
  GroupByStage(PlanStagePtr source, std::vector<ExprPtr> keys, ProjectedColumns projectedColumns,
               const collation::Collation* text_collation = nullptr,
               std::vector<const collation::Collation*> key_collations = {});
  const collation::Collation& Collation() const override { return source()->Collation(); }
  const collation::Collation* textCollation() const { return textCollation_; }
  const std::vector<const collation::Collation*>& keyCollations() const { return keyCollations_; }
  // A clone of each projected column's column.
  evaluator::Columns Columns() const override;
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  PlanStagePtr clone() const override;
  void ReplaceChild(int64_t i, NodePtr n) override;

  PlanStagePtr source() const { return StageAt(projectedColumns_.size()); }
  // The keys in GROUP BY order, with their current expressions.
  std::vector<ExprPtr> keys() const;
  const ProjectedColumns& projectedColumns() const { return projectedColumns_; }

 protected:
  void CheckChild(int64_t i, const NodePtr& n) const override;

 private:
  ProjectedColumns projectedColumns_;
  const collation::Collation* textCollation_;
  std::vector<const collation::Collation*> keyCollations_;
};
std::shared_ptr<GroupByStage> NewGroupByStage(
    PlanStagePtr source, std::vector<ExprPtr> keys, ProjectedColumns projectedColumns,
    const collation::Collation* text_collation = nullptr,
    std::vector<const collation::Collation*> key_collations = {});

}  // namespace dravo::evaluator
