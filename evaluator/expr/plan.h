// What expressions need of plans: the plan-stage and row-iterator interfaces that
// subquery nodes open and read, the projection stage whose columns subquery
// comparisons reconcile, and the byte accounting of the rows a plan hands out. The
// plan stages implement these interfaces; expressions only drive them.
// Thread-safety: an iterator is used by one task; a plan tree, like an expression
// tree, belongs to one statement.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "evaluator/expr/expr.h"

namespace dravo::memory {

// Hierarchical byte accounting of one connection, as far as expressions use it.
class Monitor {
 public:
  virtual ~Monitor() = default;
  // Gives n bytes back; more than was acquired fails.
  virtual Status Release(uint64_t n) = 0;
  // Acquires n bytes that stay held until the statement's result is closed; a total
  // over the limit fails and acquires nothing.
  virtual Status AcquireGlobal(uint64_t n) = 0;
};

}  // namespace dravo::memory

namespace dravo::evaluator {

// The rows of an opened plan. Consume with Next until it returns false, then Close;
// the read failed when Close reports an error or, failing that, Err does.
class RowIter {
 public:
  virtual ~RowIter() = default;
  // Fills row with the next row and returns true; false at the end or after a
  // failure. The row's accounted size (Size of its values) was acquired in the
  // configuration's memory monitor; its last consumer releases it.
  virtual bool Next(const Context& ctx, Row& row) = 0;
  // The error that ended the iteration, or OK.
  virtual Status Err() const = 0;
  // Releases the iterator and its children; reports only an error of its own.
  virtual Status Close() = 0;
};

class ProjectStage;
class PlanStage;
using PlanStagePtr = std::shared_ptr<PlanStage>;

// A node of a plan tree.
class PlanStage : public Node {
 public:
  bool IsPlanStage() const final { return true; }
  // The plan's result columns in order.
  virtual std::vector<Column> Columns() const = 0;
  // Starts the plan under the statement's context, configuration and state.
  virtual Result<std::unique_ptr<RowIter>> Open(const Context& ctx, const ExecutionConfig& cfg,
                                                const ExecutionState& st) const = 0;
  // A copy of the stage tree that can be rebuilt while this one stays as it is.
  virtual PlanStagePtr clone() const = 0;
  virtual const ProjectStage* AsProjectStage() const { return nullptr; }
  // The join condition of a join stage; nullptr for every other stage.
  virtual ExprPtr JoinMatcher() const { return nullptr; }

 protected:
  explicit PlanStage(std::vector<NodePtr> children) : Node(std::move(children)) {}
};

// One projected column of a projection: the column record it reports, and the
// expression that computes its value.
struct ProjectedColumn {
  std::shared_ptr<evaluator::Column> Column;
  ExprPtr Expr;
};

// A projection over a source plan.
class ProjectStage : public PlanStage {
 public:
  const ProjectStage* AsProjectStage() const final { return this; }
  virtual const std::vector<ProjectedColumn>& projectedColumns() const = 0;
  virtual PlanStagePtr source() const = 0;

 protected:
  using PlanStage::PlanStage;
};

// The plan stages install the builder of their projection at start-up.
using ProjectStageFactory = PlanStagePtr (*)(PlanStagePtr source,
                                             std::vector<ProjectedColumn> columns);
void SetProjectStageFactory(ProjectStageFactory factory);
// A projection through the installed builder; none installed is a programming fault.
PlanStagePtr NewProjectStage(PlanStagePtr source, std::vector<ProjectedColumn> columns);

// The printed text of a plan or expression node, as debug logs show it.
std::string PrettyPrintPlan(const Node& node);

// REQUIRES: n is a plan stage, else the fault "attempted to convert Node %v to
// PlanStage in ReplaceChild for %s".
PlanStagePtr PanicIfNotPlanStage(std::string_view name, const NodePtr& n);

}  // namespace dravo::evaluator
