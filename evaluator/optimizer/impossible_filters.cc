// Impossible filters: a WHERE or HAVING whose condition is a constant false or NULL
// (or a conjunction with one)
// keeps no row whatever its source gives, so its source is never read, as MySQL sees
// an impossible condition before it reads anything. What the source would compute
// (EXP past the double range in a derived table, COT(0) under an aggregate) is then
// never evaluated, and neither are its errors. So with a join whose ON is such a
// constant: an inner join reads neither side, an outer join not its inner side, whose
// columns are NULL in every row (a derived table's POW past the range is never met).
// A condition is as impossible when it is so over the constant columns of the tables
// it reads, as MySQL sees them before it reads a row: it merges a derived table or CTE
// into the query that reads it, so the literal columns of one are constants there, and
// it reads a table of one row of literals (FROM no table) first. A grouped or DISTINCT
// derived table it computes apart, and pushes the conditions over its columns into: a
// conjunct over its constants alone that never holds empties that table alone. One
// with a LIMIT, a union or an aggregate of every row has no constant columns, and
// neither has the inner side of an outer join, whose columns may be NULL. A join whose
// kept side gives no row gives none, so its other side is not computed either.

#include <algorithm>
#include <optional>
#include <vector>

#include "evaluator/expr/expr_walk.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/logical.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/optimizer/plan_utilities.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/values/value.h"

namespace dravo::evaluator {

namespace {

// A constant false or NULL, or a conjunction with one: a condition no row passes.
bool NeverHolds(const SQLExpr* condition) {
  if (condition == nullptr) return false;
  if (condition->is<SQLAndExpr>()) {
    for (size_t i = 0; i < condition->ChildCount(); ++i) {
      const Node* operand = condition->ChildAt(i).get();
      if (operand != nullptr && NeverHolds(operand->AsExpr())) return true;
    }
    return false;
  }
  const values::SQLValue* v = LiteralValue(*condition);
  return v != nullptr && !values::Bool(*v);
}

// A value that every row of a stage has in one of its columns, as MySQL knows it before
// it reads a row. `apart` is the derived table computed apart (grouped or DISTINCT) whose
// rows hold it, into which MySQL pushes a condition over it; nullptr for a constant of
// the query itself (a literal of a table it merges).
struct Constant {
  values::SQLValue value;
  const SubquerySourceStage* apart = nullptr;
};
// One per column of a stage, in order; nullopt where the column is no constant.
using ConstantColumns = std::vector<std::optional<Constant>>;

// Evaluates e over a row of the constant columns of a stage with the given columns;
// nullopt unless e reads nothing but those (no subquery, aggregate, state of its own
// or enclosing row) and evaluates without an error.
class ConstantEvaluation {
 public:
  ConstantEvaluation(const OptimizerConfig& cfg, const Columns& columns,
                     const ConstantColumns& constants)
      : constants_(constants) {
    ecfg_.lg = cfg.lg;
    ecfg_.sqlValueKind = cfg.sqlValueKind;
    ecfg_.maxAllowedPacket = cfg.maxAllowedPacket;
    values::SQLValue null = values::NewSQLNull(cfg.sqlValueKind);
    RowValues values;
    for (size_t i = 0; i < columns.size(); ++i) {
      values.push_back(i < constants.size() && constants[i] ? constants[i]->value : null);
    }
    row_ = NewRow(NewRowLayout(columns), std::move(values));
    // Texts made only of constants compare under the connection's collation, as the
    // marking of such comparisons gives them later.
    st_.collation = &cfg.Collation();
  }

  // Whether e reads some constant column (or, unless `column`, no column) and nothing
  // else that varies; the tables computed apart that hold what it reads go to `apart`.
  bool ReadsOnlyConstants(const SQLExpr& e, bool column = true,
                          std::vector<const SubquerySourceStage*>* apart = nullptr) const {
    bool reads = false;
    const bool only = IsStableExpr(e) && EveryExprNode(e, [&](const SQLExpr& x) {
      if (x.is<SQLColumnExpr>()) {
        const auto& c = x.as<SQLColumnExpr>();
        const size_t i = c.correlated ? Row::kNoField
                                      : row_.FieldIndex(c.selectID, c.databaseName, c.tableName,
                                                        c.columnName);
        reads = true;
        if (i == Row::kNoField || i >= constants_.size() || !constants_[i]) return false;
        const SubquerySourceStage* table = constants_[i]->apart;
        if (apart != nullptr && table != nullptr &&
            std::find(apart->begin(), apart->end(), table) == apart->end()) {
          apart->push_back(table);
        }
        return true;
      }
      return x.kind() != ExprKind::kLetRef && x.kind() != ExprKind::kDravoFilter;
    });
    return only && (reads || !column);
  }

  std::optional<values::SQLValue> Value(const SQLExpr& e) const {
    if (!ReadsOnlyConstants(e, false)) return std::nullopt;
    ExecutionState st = st_;
    st.rows = std::span<const Row>(&row_, 1);
    Result<values::SQLValue> v = e.Evaluate(*Context::Background(), ecfg_, st);
    if (!v.ok()) return std::nullopt;
    return *std::move(v);
  }

  // The constant a column reference names, or nullptr.
  const Constant* Named(const SQLColumnExpr& c) const {
    if (c.correlated) return nullptr;
    const size_t i = row_.FieldIndex(c.selectID, c.databaseName, c.tableName, c.columnName);
    if (i == Row::kNoField || i >= constants_.size() || !constants_[i]) return nullptr;
    return &*constants_[i];
  }

 private:
  const ConstantColumns& constants_;
  ExecutionConfig ecfg_;
  ExecutionState st_;
  Row row_;
};

ConstantColumns ConstantsOf(const OptimizerConfig& cfg, const PlanStage& stage);

// The source of a filter or an ordering, whose rows it keeps as they are.
PlanStagePtr RowsBeneath(const PlanStage& stage) {
  return stage.is<FilterStage>() ? stage.as<FilterStage>().source()
                                 : stage.as<OrderByStage>().source();
}

// How MySQL reads a derived table: merged into the query that reads it (its rows are
// those of a FROM, filtered at most), or first (one row of literals only), both
// kMerged; computed apart with the conditions over its columns pushed into it (a
// grouping by keys: GROUP BY or DISTINCT); or computed as it is (a LIMIT, a union, an
// aggregate of every row, or one CTE reference of several, whose rows they share).
enum class DerivedRead : uint8_t { kAsItIs, kMerged, kApart };

DerivedRead HowRead(const SubquerySourceStage& derived, const ProjectStage& project) {
  const PlanStagePtr rows = project.source();
  if (rows->is<DualStage>()) {
    for (const ProjectedColumn& pc : project.projectedColumns()) {
      if (!IsLiteral(*pc.Expr)) return DerivedRead::kAsItIs;
    }
    return DerivedRead::kMerged;
  }
  PlanStagePtr from = rows;
  while (from->is<FilterStage>() || from->is<OrderByStage>()) from = RowsBeneath(*from);
  if (from->is<JoinStage>() || from->is<DravoSourceStage>() || from->is<SubquerySourceStage>()) {
    return DerivedRead::kMerged;
  }
  if (!from->is<GroupByStage>() || from->as<GroupByStage>().keys().empty()) {
    return DerivedRead::kAsItIs;
  }
  const SharedCTERows* shared = derived.sharedRows();
  if (derived.fromCTE() && (shared == nullptr || shared->references != 1)) {
    return DerivedRead::kAsItIs;
  }
  return DerivedRead::kApart;
}

// A derived table's columns that are constants of the query reading it: those of
// literals, or naming a constant of the table's own source. Those of a table computed
// apart are its own (a constant of a table apart within it is none).
ConstantColumns DerivedConstants(const OptimizerConfig& cfg, const SubquerySourceStage& derived) {
  const Columns columns = derived.Columns();
  ConstantColumns out(columns.size());
  const ProjectStage* project = DerivedTableProjection(derived);
  if (project == nullptr || project->projectedColumns().size() != columns.size()) return out;
  const DerivedRead how = HowRead(derived, *project);
  if (how == DerivedRead::kAsItIs) return out;
  const ProjectedColumns& pcs = project->projectedColumns();
  const PlanStagePtr rows = project->source();
  const ConstantColumns inner = ConstantsOf(cfg, *rows);
  const ConstantEvaluation eval(cfg, rows->Columns(), inner);
  for (size_t i = 0; i < pcs.size(); ++i) {
    const SQLExpr& e = *pcs[i].Expr;
    const SubquerySourceStage* apart = nullptr;
    if (e.is<SQLColumnExpr>()) {
      const Constant* named = eval.Named(e.as<SQLColumnExpr>());
      if (named == nullptr || (how == DerivedRead::kApart && named->apart != nullptr)) continue;
      apart = named->apart;
    } else if (!IsLiteral(e)) {
      continue;
    }
    std::optional<values::SQLValue> v = eval.Value(e);
    if (v) out[i] = Constant{*std::move(v), how == DerivedRead::kApart ? &derived : apart};
  }
  return out;
}

// The constant columns of a stage's rows: a derived table's, a grouping's literals (by
// keys: each row is a group), and those its rows keep from the derived tables they come
// from (through filters, orderings and the sides of a join that are never
// NULL-extended).
ConstantColumns ConstantsOf(const OptimizerConfig& cfg, const PlanStage& stage) {
  const TreeLevel level;
  if (!level.ok()) return ConstantColumns(stage.Columns().size());
  if (stage.is<SubquerySourceStage>()) return DerivedConstants(cfg, stage.as<SubquerySourceStage>());
  if (stage.is<FilterStage>() || stage.is<OrderByStage>()) return ConstantsOf(cfg, *RowsBeneath(stage));
  if (stage.is<JoinStage>()) {
    const auto& join = stage.as<JoinStage>();
    ConstantColumns left = ConstantsOf(cfg, *join.left());
    ConstantColumns right = ConstantsOf(cfg, *join.right());
    if (join.joinKind() == kLeftJoin) right.assign(right.size(), std::nullopt);
    if (join.joinKind() == kRightJoin) left.assign(left.size(), std::nullopt);
    left.insert(left.end(), right.begin(), right.end());
    return left;
  }
  if (stage.is<GroupByStage>() && !stage.as<GroupByStage>().keys().empty()) {
    const ProjectedColumns& pcs = stage.as<GroupByStage>().projectedColumns();
    ConstantColumns out(pcs.size());
    for (size_t i = 0; i < pcs.size(); ++i) {
      if (const values::SQLValue* v = LiteralValue(*pcs[i].Expr)) out[i] = Constant{*v, nullptr};
    }
    return out;
  }
  return ConstantColumns(stage.Columns().size());
}

// What a condition over rows of the given columns rules out over their constants: every
// row, when a conjunct is false or NULL over constants of the query, or else (`push`)
// the rows of each table computed apart that MySQL pushes such a conjunct into (one
// over the constants of that table alone). Every conjunct that reads only constants (or
// nothing that varies) is evaluated, and one that fails rules out nothing: MySQL
// evaluates constant conditions before it reads a row, so their errors are its too.
struct Unmet {
  bool every = false;
  std::vector<const SubquerySourceStage*> tables;
};

Unmet UnmetOverConstants(const OptimizerConfig& cfg, const ExprPtr& condition,
                         const Columns& columns, const ConstantColumns& constants, bool push) {
  // A conjunct that reads no column at all (a decimal quotient compared, which folding
  // leaves as it is) counts even where no column is a constant.
  if (condition == nullptr) return {};
  const ConstantEvaluation eval(cfg, columns, constants);
  Unmet out;
  for (const ExprPtr& conjunct : splitExpression(condition)) {
    std::vector<const SubquerySourceStage*> apart;
    if (conjunct == nullptr || !eval.ReadsOnlyConstants(*conjunct, false, &apart)) continue;
    std::optional<values::SQLValue> v = eval.Value(*conjunct);
    if (!v) return {};
    if (values::Bool(*v)) continue;
    if (apart.empty()) {
      out.every = true;
    } else if (push && apart.size() == 1 &&
               std::find(out.tables.begin(), out.tables.end(), apart[0]) == out.tables.end()) {
      out.tables.push_back(apart[0]);
    }
  }
  return out;
}

// A join's ON sees the rows of both sides as they are (the NULL-extended rows of an
// outer join come after it), so the constants of either side are its constants; only
// an inner join's ON is a condition MySQL pushes into a table computed apart.
Unmet UnmetOn(const OptimizerConfig& cfg, const JoinStage& join) {
  ConstantColumns constants = ConstantsOf(cfg, *join.left());
  const ConstantColumns right = ConstantsOf(cfg, *join.right());
  constants.insert(constants.end(), right.begin(), right.end());
  const bool outer = join.joinKind() == kLeftJoin || join.joinKind() == kRightJoin;
  return UnmetOverConstants(cfg, join.matcher(), join.Columns(), constants, !outer);
}

// A table read alone computes nothing: pushdown makes an empty read of it an empty
// pipeline, above which the rest of the query can still go to the database.
bool Computes(const PlanStage& source) {
  return !source.is<DravoSourceStage>() && !source.is<EmptyStage>();
}

PlanStagePtr EmptyOf(const PlanStage& source) {
  return NewEmptyStage(source.Columns(), &source.Collation());
}

// The tables computed apart among `tables` as empty stages, in the plan under `stage`.
class apartTableEmptier final : public NodeVisitor {
 public:
  explicit apartTableEmptier(const std::vector<const SubquerySourceStage*>& tables)
      : tables_(tables) {}

  Result<NodePtr> Visit(const NodePtr& node) override {
    if (!node->IsPlanStage()) return node;
    for (const SubquerySourceStage* t : tables_) {
      if (static_cast<const Node*>(t) == node.get()) {
        return NodePtr(EmptyOf(static_cast<const PlanStage&>(*node)));
      }
    }
    return Walk(*this, node);
  }

 private:
  const std::vector<const SubquerySourceStage*>& tables_;
};

PlanStagePtr WithEmptyTables(const PlanStagePtr& stage,
                             const std::vector<const SubquerySourceStage*>& tables) {
  apartTableEmptier emptier(tables);
  Result<NodePtr> out = emptier.Visit(stage);
  if (!out.ok()) return stage;
  return std::static_pointer_cast<PlanStage>(*std::move(out));
}

// The join with no row read of a side its ON never meets, or of the tables computed
// apart its ON rules out; nullptr to keep it.
PlanStagePtr WithoutUnmetSides(const OptimizerConfig& cfg, const JoinStage& join) {
  if (join.joinKind() == kCrossJoin) return nullptr;
  const PlanStagePtr left = join.left(), right = join.right();
  if (!NeverHolds(join.matcher().get())) {
    const Unmet unmet = UnmetOn(cfg, join);
    if (!unmet.every) {
      if (unmet.tables.empty()) return nullptr;
      return NewJoinStage(join.joinKind(), WithEmptyTables(left, unmet.tables),
                          WithEmptyTables(right, unmet.tables), join.matcher());
    }
  }
  if (join.joinKind() == kLeftJoin || join.joinKind() == kRightJoin) {
    const bool left_inner = join.joinKind() == kRightJoin;
    const PlanStage& inner = left_inner ? *left : *right;
    if (!Computes(inner)) return nullptr;
    return NewJoinStage(join.joinKind(), left_inner ? EmptyOf(*left) : left,
                        left_inner ? right : EmptyOf(*right), join.matcher());
  }
  if (!Computes(*left) && !Computes(*right)) return nullptr;
  return EmptyOf(join);
}

// Whether a stage has no row whatever it reads: an empty stage, or a filter that never
// holds (over a table read alone), under stages that make no row of none.
bool GivesNoRow(const PlanStage& stage) {
  const TreeLevel level;
  if (!level.ok()) return false;
  if (stage.is<EmptyStage>()) return true;
  if (stage.is<FilterStage>()) {
    return NeverHolds(stage.as<FilterStage>().matcher().get()) ||
           GivesNoRow(*stage.as<FilterStage>().source());
  }
  if (stage.is<ProjectStage>()) return GivesNoRow(*stage.as<ProjectStage>().source());
  if (stage.is<OrderByStage>()) return GivesNoRow(*stage.as<OrderByStage>().source());
  if (stage.is<SubquerySourceStage>()) return GivesNoRow(*stage.as<SubquerySourceStage>().source());
  return false;
}

// A join that has no row when a side it keeps the rows of has none (either side of an
// inner join) is empty, so the other side is never computed (a merged derived table's
// EXP past the range that MySQL evaluates only for the rows the join gives).
NodePtr WithoutRowsOfEmptySide(const NodePtr& node) {
  if (!node->IsPlanStage() || !static_cast<const PlanStage&>(*node).is<JoinStage>()) return node;
  const auto& join = static_cast<const PlanStage&>(*node).as<JoinStage>();
  const bool left_kept = join.joinKind() != kRightJoin, right_kept = join.joinKind() != kLeftJoin;
  const PlanStage& left = *join.left();
  const PlanStage& right = *join.right();
  if ((left_kept && Computes(right) && GivesNoRow(left)) ||
      (right_kept && Computes(left) && GivesNoRow(right))) {
    return EmptyOf(join);
  }
  return node;
}

class impossibleFilterEmptier final : public NodeVisitor {
 public:
  explicit impossibleFilterEmptier(const OptimizerConfig& cfg) : cfg_(cfg) {}

  // Kept small: a deep expression is walked through here one frame a level.
  Result<NodePtr> Visit(const NodePtr& node) override {
    if (node->IsPlanStage()) {
      const auto& stage = static_cast<const PlanStage&>(*node);
      if (stage.is<FilterStage>()) return VisitFilter(node);
      if (stage.is<JoinStage>()) return VisitJoin(node);
    }
    return Walk(*this, node);
  }

 private:
  [[gnu::noinline]] Result<NodePtr> VisitFilter(const NodePtr& node) {
    const auto& filter = static_cast<const PlanStage&>(*node).as<FilterStage>();
    const ExprPtr matcher = filter.matcher();
    const PlanStagePtr source = filter.source();
    if (Computes(*source)) {
      if (NeverHolds(matcher.get())) return NodePtr(EmptyOf(*source));
      const Unmet unmet =
          UnmetOverConstants(cfg_, matcher, source->Columns(), ConstantsOf(cfg_, *source), true);
      if (unmet.every) return NodePtr(EmptyOf(*source));
      if (!unmet.tables.empty()) {
        return Walk(*this, NodePtr(NewFilterStage(WithEmptyTables(source, unmet.tables), matcher)));
      }
    }
    return Walk(*this, node);
  }

  [[gnu::noinline]] Result<NodePtr> VisitJoin(const NodePtr& node) {
    PlanStagePtr emptied =
        WithoutUnmetSides(cfg_, static_cast<const PlanStage&>(*node).as<JoinStage>());
    DRAVO_ASSIGN_OR_RETURN(NodePtr walked,
                           Walk(*this, emptied != nullptr ? NodePtr(std::move(emptied)) : node));
    return WithoutRowsOfEmptySide(walked);
  }

  const OptimizerConfig& cfg_;
};

}  // namespace

Result<NodePtr> EmptyImpossibleFilters(const OptimizerConfig& cfg, const NodePtr& n) {
  impossibleFilterEmptier v(cfg);
  return v.Visit(n);
}

}  // namespace dravo::evaluator
