// What expressions need of plans: the plan-stage interface that subquery nodes open
// and read, the projection stage whose columns subquery comparisons reconcile, and
// the projected column. The plan stages (evaluator/plan) implement these; expressions
// only drive them.
// Thread-safety: an iterator is used by one task; a plan tree, like an expression
// tree, belongs to one statement.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "evaluator/expr/expr.h"
#include "evaluator/memory/monitor.h"
#include "evaluator/results/row_iter.h"

namespace dravo::collation {
class Collation;
}  // namespace dravo::collation

namespace dravo::evaluator {

class PlanStage;
using PlanStagePtr = std::shared_ptr<PlanStage>;

// The closed set of plan stage types; kOther is for stages made outside the plan
// subsystem (tests).
enum class StageKind : uint8_t {
  kOther,
  kBSONSource,
  kCount,
  kDual,
  kDynamicSource,
  kEmpty,
  kExplain,
  kFilter,
  kGroupBy,
  kJoin,
  kLimit,
  kDravoSource,
  kOrderBy,
  kProject,
  kRowGenerator,
  kSubquerySource,
  kUnion,
};

class ProjectStageBase;

// A node of a plan tree.
class PlanStage : public Node, public KindTagged<PlanStage, StageKind> {
 public:
  bool IsPlanStage() const final { return true; }
  // The fault of as<T>() on a stage of another kind.
  [[noreturn]] void KindFault(StageKind want) const;
  // The stage as a shared pointer. REQUIRES: the stage is held by one.
  PlanStagePtr self() const {
    return std::const_pointer_cast<PlanStage>(
        std::static_pointer_cast<const PlanStage>(shared_from_this()));
  }

  // The collation under which the stage's text values compare.
  virtual const collation::Collation& Collation() const = 0;
  // The plan's result columns in order (the records themselves, shared).
  virtual evaluator::Columns Columns() const = 0;
  // Starts the plan under the statement's context, configuration and state. The
  // caller closes the iterator (destroying it closes it too). REQUIRES: the plan and
  // the configuration outlive the iterator.
  virtual Result<std::unique_ptr<RowIter>> Open(const Context& ctx, const ExecutionConfig& cfg,
                                                const ExecutionState& st) const = 0;
  // A copy of the stage tree that can be rebuilt while this one stays as it is.
  virtual PlanStagePtr clone() const = 0;
  virtual const ProjectStageBase* AsProjectStage() const { return nullptr; }
  // Whether the stage is DUAL: one row, whose values no expression above reads.
  virtual bool IsDual() const { return false; }
  // The join condition of a join stage; nullptr for every other stage.
  virtual ExprPtr JoinMatcher() const { return nullptr; }

 protected:
  explicit PlanStage(std::vector<NodePtr> children)
      : Node(std::move(children)), KindTagged(StageKind::kOther) {}
  PlanStage(StageKind kind, std::vector<NodePtr> children)
      : Node(std::move(children)), KindTagged(kind) {}
  // Plan slots hold stages; expression slots override this.
  void CheckChild(int64_t i, const NodePtr& n) const override;
};

// One projected column of a projection: the column record it reports, and the
// expression that computes its value.
struct ProjectedColumn {
  std::shared_ptr<evaluator::Column> Column;
  ExprPtr Expr;
};
using ProjectedColumns = std::vector<ProjectedColumn>;

// What subquery comparisons need of a projection over a source plan.
class ProjectStageBase : public PlanStage {
 public:
  const ProjectStageBase* AsProjectStage() const final { return this; }
  virtual const ProjectedColumns& projectedColumns() const = 0;
  virtual PlanStagePtr source() const = 0;
  // A projection of the same type over another source and columns.
  virtual PlanStagePtr WithProjectedColumns(PlanStagePtr source,
                                            ProjectedColumns columns) const = 0;

 protected:
  using PlanStage::PlanStage;
};

// The printed text of a plan or expression node, as debug logs show it (a stage
// prints itself through the plan printer).
std::string PlanText(const Node& node);

// REQUIRES: n is a plan stage, else the fault "attempted to convert Node %v to
// PlanStage in ReplaceChild for %s".
PlanStagePtr PanicIfNotPlanStage(std::string_view name, const NodePtr& n);

// Whether `allowed` holds for the kind of every stage of the plan, those of its
// expressions' subqueries included. Never recurses.
bool EveryStageKind(const PlanStage& plan, bool (*allowed)(StageKind));

}  // namespace dravo::evaluator
