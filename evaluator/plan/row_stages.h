// The in-memory operators over one row stream: the filter (WHERE, HAVING), the
// projection (the SELECT list), LIMIT and OFFSET, and a derived table or common table
// expression presented under its alias. None starts a task; rows pass through the
// caller's row record.
// Thread-safety: as every plan stage; see plan_stage.h.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "evaluator/plan/plan_stage.h"

namespace dravo::evaluator {

// How a filter of a correlated subquery's plan finds its rows by key: its condition
// holds equalities `inner = outer` whose inner operands read only the source's rows
// and whose outer operands read only the enclosing queries' rows, over a source that
// reads nothing of the enclosing rows. Such a source gives the same rows on every open,
// so the filter reads it once for its statement, keeps its rows by the inner
// operands' equality keys, and on each open meets only the rows of the outer operands'
// key, which must still pass the other conjuncts. Those that read only the source's
// rows (own) decide once for the statement which rows are kept at all; the others (the
// residual) are evaluated on each open.
struct CorrelatedLookup {
  std::vector<ExprPtr> inner, outer;  // per key
  ExprPtr own, residual;              // nullptr: nothing
};

// Whether e holds a subquery and reads no row but those of its uncorrelated subqueries
// (NOT EXISTS (SELECT ...), (SELECT MAX(...) ...) > 3): MySQL settles such a condition
// when it plans the statement, before it reads a table, and one that fails reads none.
bool IsUncorrelatedSubqueryTest(const SQLExpr& e);

// The conjuncts of a filter's matcher that it decides before it reads a row: those made
// only of constants (a literal aside: it cannot fail), whose errors are the statement's,
// and the tests of uncorrelated subqueries alone, any of which failing (false or NULL)
// keeps every row out, so that the source is not read.
struct SettledConjuncts {
  std::vector<ExprPtr> constants, subqueryTests;
};

// Children: the matcher (an empty slot when there is none), then the source.
class FilterStage final : public StageBase {
 public:
  static constexpr StageKind kKind = StageKind::kFilter;
  FilterStage(PlanStagePtr source, ExprPtr matcher)
      : StageBase(kKind, {std::move(matcher), std::move(source)}) {}
  const collation::Collation& Collation() const override { return source()->Collation(); }
  evaluator::Columns Columns() const override { return source()->Columns(); }
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  PlanStagePtr clone() const override;

  ExprPtr matcher() const { return ExprAt(0); }
  PlanStagePtr source() const { return StageAt(1); }

  // Gives the filter its lookup (the optimizer's, for its current matcher and source).
  void SetCorrelatedLookup(CorrelatedLookup lookup);
  // The lookup, or nullptr when the filter has none or its matcher or source was
  // replaced since it was given (a clone has none either).
  const CorrelatedLookup* correlatedLookup() const;

  // Decides, for the current matcher, which of its conjuncts are made only of
  // constants or test only uncorrelated subqueries (SettledConjuncts): each open
  // evaluates those before it reads a row, since MySQL settles such a condition when it
  // plans the statement. The plan's last pass decides it, so
  // that a correlated subquery's filter, opened once per outer row, does not walk its
  // condition on every open; a filter not decided, or whose matcher was replaced
  // since, walks it at the open.
  void SettleConstantConjuncts();
  // The conjuncts of constants decided for the current matcher, in the order they are
  // evaluated, or nullptr when they are not decided.
  const std::vector<ExprPtr>* settledConjuncts() const;

 protected:
  void CheckChild(int64_t i, const NodePtr& n) const override;

 private:
  // The children the lookup was made for: what it refers to stays alive, and a
  // replaced child is told apart even at the old one's address.
  struct Lookup {
    CorrelatedLookup keys;
    NodePtr matcher, source;
  };
  std::shared_ptr<const Lookup> lookup_;
  // The matcher the settled conjuncts were decided for, held as the lookup's is.
  struct Settled {
    SettledConjuncts conjuncts;
    NodePtr matcher;
  };
  std::shared_ptr<const Settled> settled_;
};
std::shared_ptr<FilterStage> NewFilterStage(PlanStagePtr source, ExprPtr predicate);

// Children: each projected expression in order, then the source.
class ProjectStage final : public ProjectStageBase {
 public:
  static constexpr StageKind kKind = StageKind::kProject;
  ProjectStage(PlanStagePtr source, evaluator::ProjectedColumns projectedColumns);

  std::string String() const override;
  std::string TypeName() const override { return "*evaluator.ProjectStage"; }
  const collation::Collation& Collation() const override { return source()->Collation(); }
  // A clone of each projected column; the source's columns when there are none.
  evaluator::Columns Columns() const override;
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  PlanStagePtr clone() const override;
  void ReplaceChild(int64_t i, NodePtr n) override;
  void OnReconciled() override;

  // The projected columns with their current expressions.
  const evaluator::ProjectedColumns& projectedColumns() const override { return projectedColumns_; }
  PlanStagePtr source() const override {
    return std::static_pointer_cast<PlanStage>(children_.back());
  }
  PlanStagePtr WithProjectedColumns(PlanStagePtr source,
                                    evaluator::ProjectedColumns columns) const override;

 protected:
  std::string ReplaceChildName() const override { return "ProjectStage"; }
  void CheckChild(int64_t i, const NodePtr& n) const override;

 private:
  evaluator::ProjectedColumns projectedColumns_;
};
std::shared_ptr<ProjectStage> NewProjectStage(PlanStagePtr source,
                                              evaluator::ProjectedColumns projectedColumns);

class LimitStage final : public StageBase {
 public:
  static constexpr StageKind kKind = StageKind::kLimit;
  LimitStage(PlanStagePtr source, uint64_t offset, uint64_t limit)
      : StageBase(kKind, {std::move(source)}), limit_(limit), offset_(offset) {}
  const collation::Collation& Collation() const override { return source()->Collation(); }
  evaluator::Columns Columns() const override { return source()->Columns(); }
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  PlanStagePtr clone() const override;

  PlanStagePtr source() const { return StageAt(0); }
  uint64_t limit() const { return limit_; }
  uint64_t offset() const { return offset_; }

 private:
  uint64_t limit_;
  uint64_t offset_;
};
std::shared_ptr<LimitStage> NewLimitStage(PlanStagePtr source, uint64_t offset, uint64_t limit);

// The rows of one CTE for its statement, which every reference to it reads: a CTE
// referenced more than once is computed whole at the first reference's open and kept
// (each plan a reference opens under the key its printed form gives, so references
// whose plans came to differ keep apart); one referenced once streams.
// Thread-safety: references may open on several threads at once; `mutex` guards the
// kept rows, the keys and each reference's remembered key, and is never held while a
// plan reads.
struct SharedCTERows {
  std::mutex mutex;
  SourceRowsCache kept;              // guarded by mutex
  std::map<std::string, char> keys;  // guarded by mutex; a plan's printed form, the
                                     // node's address its key
  int references = 0;                // in the statement's text; set before sharing
};

class SubquerySourceStage final : public StageBase {
 public:
  static constexpr StageKind kKind = StageKind::kSubquerySource;
  SubquerySourceStage(PlanStagePtr source, int64_t selectID, std::string dbName,
                      std::string aliasName, bool fromCTE)
      : StageBase(kKind, {std::move(source)}),
        aliasName_(std::move(aliasName)),
        dbName_(std::move(dbName)),
        selectID_(selectID),
        fromCTE_(fromCTE) {}
  const collation::Collation& Collation() const override { return source()->Collation(); }
  // The source's columns, cloned, under the stage's select ID and alias.
  evaluator::Columns Columns() const override;
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  PlanStagePtr clone() const override;

  PlanStagePtr source() const { return StageAt(0); }
  const std::string& aliasName() const { return aliasName_; }
  const std::string& dbName() const { return dbName_; }
  int64_t selectID() const { return selectID_; }
  bool fromCTE() const { return fromCTE_; }
  // The same stage over another source, sharing the CTE's rows as this one does.
  std::shared_ptr<SubquerySourceStage> WithSource(PlanStagePtr source) const;
  // The reference reads the rows its CTE's other references computed, and keeps what it
  // computes for them; nullptr: it computes its own rows on every open.
  void ShareRows(std::shared_ptr<SharedCTERows> rows) { shared_ = std::move(rows); }
  // The rows it shares with its CTE's other references; nullptr when it shares none.
  const SharedCTERows* sharedRows() const { return shared_.get(); }

 private:
  std::string aliasName_;
  std::string dbName_;
  int64_t selectID_;
  bool fromCTE_;
  std::shared_ptr<SharedCTERows> shared_;
  // The key of the shared rows and the source it was made for (a plan is opened again
  // for every row of a correlated subquery), held so that no other plan can come to
  // sit at its address. Both guarded by shared_->mutex.
  mutable PlanStagePtr sharedKeyOf_;
  mutable const void* sharedKey_ = nullptr;
};
std::shared_ptr<SubquerySourceStage> NewSubquerySourceStage(PlanStagePtr source, int64_t selectID,
                                                            std::string dbName,
                                                            std::string aliasName, bool fromCTE);

}  // namespace dravo::evaluator
