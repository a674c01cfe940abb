// The plan-tree contracts beyond what expressions need: the raw-document variant of a
// plan stage, the command, the common base of the stages built here (names, printing,
// child access), and the small shared helpers of stage execution.
// Thread-safety: a plan tree belongs to one statement; see node.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/expr/exec_state.h"
#include "evaluator/expr/plan.h"
#include "evaluator/results/row_iter.h"
#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::log {
class Logger;
}  // namespace dravo::log

namespace dravo::evaluator {

// The logger of a configuration, or the process logger when it has none.
const log::Logger& LoggerOf(const ExecutionConfig& cfg);

// The name of a stage type ("FilterStage").
std::string_view StageKindName(StageKind kind);

// A stage built in this subsystem: its type names come from its kind and it prints
// through the plan printer.
class StageBase : public PlanStage {
 public:
  std::string String() const override;
  std::string TypeName() const override;

 protected:
  using PlanStage::PlanStage;
  std::string ReplaceChildName() const override;
  // Child i as a stage or expression. REQUIRES: the slot holds one.
  PlanStagePtr StageAt(size_t i) const { return std::static_pointer_cast<PlanStage>(children_[i]); }
  ExprPtr ExprAt(size_t i) const { return std::static_pointer_cast<SQLExpr>(children_[i]); }
};

// A stage whose result the host may stream as the database's raw documents.
class FastPlanStage : public StageBase {
 public:
  virtual Result<DocIterPtr> FastOpen(const Context& ctx, const ExecutionConfig& cfg,
                                      const ExecutionState& st) const = 0;

 protected:
  using StageBase::StageBase;
};
using FastPlanStagePtr = std::shared_ptr<FastPlanStage>;

// The closed set of command types.
enum class CommandKind : uint8_t {
  kUse,
  kSet,
  kKill,
  kFlush,
  kInsert,
  kCreateDatabase,
  kCreateTable,
  kDropDatabase,
  kDropTable,
};

// A statement that changes state instead of returning rows; executed once.
class Command : public Node, public KindTagged<Command, CommandKind> {
 public:
  // The fault of as<T>() on a command of another kind.
  [[noreturn]] void KindFault(CommandKind want) const;
  // Performs the effect through the configuration's command handler.
  virtual Status Execute(const Context& ctx, const ExecutionConfig& cfg,
                         const ExecutionState& st) const = 0;
  std::string String() const override;
  std::string TypeName() const override;

 protected:
  Command(CommandKind kind, std::vector<NodePtr> children)
      : Node(std::move(children)), KindTagged(kind) {}
  std::string ReplaceChildName() const override;
};
using CommandPtr = std::shared_ptr<Command>;

std::string_view CommandKindName(CommandKind kind);

// A fresh state for a statement: no rows, the default collation, new random
// generators.
ExecutionState NewExecutionState();

// The host value as an SQL value of `kind`: absent is NULL, booleans, signed and
// unsigned integers, doubles and texts map to their SQL forms.
using NativeValue = std::variant<std::monostate, bool, int64_t, double, uint64_t, std::string>;
values::SQLValue NativeValueToSQLValue(values::SQLValueKind kind, const NativeValue& value);

// A new list holding a Clone of each column.
inline evaluator::Columns cloneColumns(const evaluator::Columns& columns) {
  return CloneColumns(columns);
}

// The error of a stage whose execution is not in this build.
Status NotBuiltYet(std::string_view stage);

}  // namespace dravo::evaluator
