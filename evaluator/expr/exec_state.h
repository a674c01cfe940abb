// The per-statement records that expression evaluation and folding read (the
// execution and optimizer settings, the rows in scope) and the row and column
// records they look at. The plan stages and the statement driver fill them; only
// the fields expressions use are declared here.
// Thread-safety: plain records; read-only while a plan runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "evaluator/results/column.h"
#include "evaluator/results/row.h"
#include "evaluator/types/eval_type.h"
#include "evaluator/values/value.h"
#include "internal/procutil/version.h"
#include "internal/status/status.h"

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

class CommandHandler;

// One per statement, filled by the host and only read while the statement runs.
struct ExecutionConfig {
  std::shared_ptr<log::Logger> lg;   // component "EXECUTOR"; nullptr: the process logger
  std::string dbName;                // the current database
  procutil::Version dravoDBVersion;  // of the database server: major, minor, patch
  // Refuse a plan that is not fully pushed down (full_pushdown_exec_mode).
  bool fullPushdownOnly = false;
  // Byte limit of each buffering stage's monitor (dravodb_max_stage_size); 0: none.
  uint64_t maxStageSize = 0;
  values::SQLValueKind sqlValueKind = values::DravoSQLValueKind;
  // The session's max_allowed_packet: a longer text result is NULL, as in MySQL; 0:
  // none beyond the process-wide bound.
  uint64_t maxAllowedPacket = 0;
  CommandHandler* commandHandler = nullptr;  // the host's; not owned
  memory::Monitor* memoryMonitor = nullptr;  // the connection's; not owned; nullptr: none
};

// The random generators of RAND() expressions, one per expression id (filled by the
// scalar functions).
struct RandomExprs;

class SQLExpr;
class SQLColumnExpr;
class PlanStage;

struct KeyedFilterRows;

// The rows of the database sources that a correlated subquery's plan reads. A
// source's pipeline never reads the outer rows, so re-running it for every outer row
// only asks the database the same question again: the source stage keeps its rows
// here after its first complete read and answers later opens from them. The subquery
// node owns it, so it lives as long as the statement's plan and no longer.
struct SourceRowsCache {
  struct Entry {
    std::vector<Row> rows;
    // Not kept: the pipeline may answer differently each time, or the monitor refused
    // the bytes; every open asks the database, as without the cache.
    bool readEachTime = false;
  };
  std::unordered_map<const void*, Entry> bySource;  // keyed by the source stage
  // The rows a filter with a correlated lookup keeps by key (evaluator/plan), keyed
  // by the filter stage.
  std::unordered_map<const void*, std::shared_ptr<KeyedFilterRows>> byFilter;
};

// The value of one aggregate for the group being handed out, worked out by the
// grouping stage from the rows it took in: the node gives it instead of reading rows.
struct AggregateValue {
  const SQLExpr* node;
  Result<values::SQLValue> value;
};

// What one evaluation sees: the rows in scope and those of enclosing queries (the
// nearest first), and the collation strings compare under. The rows are not owned:
// the plan stage that evaluates keeps them alive for the call.
struct ExecutionState {
  std::span<const Row> rows;
  std::span<const Row* const> correlatedRows;
  const collation::Collation* collation = nullptr;  // nullptr: the default collation
  std::shared_ptr<RandomExprs> randomExprs;
  // Only while a grouping hands a group out: its aggregates' values.
  std::span<const AggregateValue> aggregates;
  // Only while a correlated subquery's plan runs: where its sources keep their rows.
  std::shared_ptr<SourceRowsCache> sourceRows;
  // Only while a stage opens its source: the column references that the stages above
  // make on that source's rows, for the source named here alone (any other stage reads
  // every column). The references belong to the opening stage's frame and plan, so
  // they are looked at only by the stage named, during its Open.
  const PlanStage* readingFor = nullptr;
  std::span<const SQLColumnExpr* const> readColumns;

  // The same state over other rows.
  ExecutionState WithRows(std::span<const Row> r) const {
    ExecutionState s = *this;
    s.rows = r;
    return s;
  }
  // The same state under another collation.
  ExecutionState WithCollation(const collation::Collation* c) const {
    ExecutionState s = *this;
    s.collation = c;
    return s;
  }
  // The same state for a plan that runs once: its sources keep nothing.
  ExecutionState WithoutSourceRows() const {
    ExecutionState s = *this;
    s.sourceRows = nullptr;
    return s;
  }
  const collation::Collation& Collation() const;
};

// The state a subquery's plan is opened with: no rows of its own, the caller's rows
// followed by the caller's correlated rows as its correlated rows (the innermost
// scope first), and the caller's collation and random generators. It owns the new
// list of correlated rows, so it stays where it was made. Its sources keep their rows
// in `sources` (none: they keep nothing).
class SubqueryState {
 public:
  explicit SubqueryState(const ExecutionState& st,
                         std::shared_ptr<SourceRowsCache> sources = nullptr);
  SubqueryState(const SubqueryState&) = delete;
  SubqueryState& operator=(const SubqueryState&) = delete;
  const ExecutionState& state() const { return state_; }
  void SetCollation(const collation::Collation* c) { state_.collation = c; }

 private:
  // A subquery is made for every row it is evaluated over: the usual few scopes fit
  // in place, with no allocation.
  std::array<const Row*, 6> inPlace_;
  std::vector<const Row*> correlated_;
  ExecutionState state_;
};

// One per statement: the settings of the plan optimizer (its four passes, constant
// folding and reconciliation).
struct OptimizerConfig {
  std::shared_ptr<log::Logger> lg;                  // nullptr: the process logger
  const collation::Collation* collation = nullptr;  // nullptr: the default collation
  values::SQLValueKind sqlValueKind = values::DravoSQLValueKind;
  uint64_t maxAllowedPacket = 0;  // as in ExecutionConfig: folding gives what evaluation would
  bool optimizeCrossJoins = true;
  bool optimizeEvaluations = true;
  bool optimizeFiltering = true;
  bool optimizeInnerJoins = true;
  bool reconcileArithmeticAggFunctions = true;

  const collation::Collation& Collation() const;
};

}  // namespace dravo::evaluator
