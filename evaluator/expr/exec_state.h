// The per-statement records that expression evaluation and folding read (the
// execution and optimizer settings, the rows in scope) and the row and column
// records they look at. The plan stages and the statement driver fill them; only
// the fields expressions use are declared here.
// Thread-safety: plain records; read-only while a plan runs.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/types/eval_type.h"
#include "evaluator/values/value.h"

namespace dravo::collation {
class Collation;
}  // namespace dravo::collation
namespace dravo::log {
class Logger;
}  // namespace dravo::log
namespace dravo::memory {
class Monitor;
}  // namespace dravo::memory

namespace dravo::evaluator {

// One value of a row, with the names that column references match.
struct RowValue {
  int64_t SelectID = 0;
  std::string Database;
  std::string Table;
  std::string Name;
  values::SQLValue Data;
};
using RowValues = std::vector<RowValue>;

// Accounted bytes of a row: names plus 8 plus each value's size.
uint64_t Size(const RowValues& values);

struct Row {
  RowValues Data;

  // The first value whose select ID is equal and whose database, table and column
  // names are equal without regard to case (Unicode simple case folding), or nullptr.
  const values::SQLValue* GetField(int64_t select_id, std::string_view database,
                                   std::string_view table, std::string_view column) const;
};

// The declared type of a column.
struct ColumnType {
  types::EvalType EvalType = types::EvalPolymorphic;
  std::string DravoType;
  types::EvalType UUIDSubType = types::EvalBinary;
};

// A result column of a plan or a catalog table. The first two fields are the ones
// expressions read; aggregate initialisers elsewhere give just those two.
struct Column {
  std::shared_ptr<evaluator::ColumnType> ColumnType;
  std::string Database;
  int64_t SelectID = 0;
  std::string Table;
  std::string OriginalTable;
  std::string Name;
  std::string OriginalName;
  std::string MappingRegistryName;
  std::string DravoName;
  bool PrimaryKey = false;
  std::string Comments;
  bool IsPolymorphic = false;
  bool HasAlteredType = false;
  bool Nullable = false;

  // A copy whose type record is its own, so that the copy's owner may set its type.
  Column Clone() const;
};

// One per statement: what evaluation makes its values with.
struct ExecutionConfig {
  values::SQLValueKind sqlValueKind = values::DravoSQLValueKind;
  memory::Monitor* memoryMonitor = nullptr;  // the connection's; not owned
};

// The random generators of RAND() expressions, one per expression id (filled by the
// scalar functions).
struct RandomExprs;

// What one evaluation sees: the rows in scope and those of enclosing queries (the
// nearest first), and the collation strings compare under. The rows are not owned:
// the plan stage that evaluates keeps them alive for the call.
struct ExecutionState {
  std::span<const Row> rows;
  std::span<const Row* const> correlatedRows;
  const collation::Collation* collation = nullptr;  // nullptr: the default collation
  std::shared_ptr<RandomExprs> randomExprs;

  // The same state over other rows.
  ExecutionState WithRows(std::span<const Row> r) const {
    ExecutionState s = *this;
    s.rows = r;
    return s;
  }
  const collation::Collation& Collation() const;
};

// The state a subquery's plan is opened with: no rows of its own, the caller's rows
// followed by the caller's correlated rows as its correlated rows (the innermost
// scope first), and the caller's collation and random generators. It owns the new
// list of correlated rows, so it stays where it was made.
class SubqueryState {
 public:
  explicit SubqueryState(const ExecutionState& st);
  SubqueryState(const SubqueryState&) = delete;
  SubqueryState& operator=(const SubqueryState&) = delete;
  const ExecutionState& state() const { return state_; }

 private:
  std::vector<const Row*> correlated_;
  ExecutionState state_;
};

// One per statement: the settings of constant folding and reconciliation.
struct OptimizerConfig {
  std::shared_ptr<log::Logger> lg;                  // nullptr: the process logger
  const collation::Collation* collation = nullptr;  // nullptr: the default collation
  values::SQLValueKind sqlValueKind = values::DravoSQLValueKind;
  bool optimizeEvaluations = true;
  bool reconcileArithmeticAggFunctions = true;

  const collation::Collation& Collation() const;
};

}  // namespace dravo::evaluator
