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
// it reads a table of one row of literals (FROM no table) first. A derived table it
// computes apart (a grouping, DISTINCT, LIMIT or union over its rows) has no constant
// columns, and neither has the inner side of an outer join, whose columns may be NULL.

#include <optional>
#include <vector>

#include "evaluator/expr/expr_walk.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/logical.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/optimizer/plan_utilities.h"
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

// The value each column of a stage's rows has in every row, where MySQL knows it
// before reading any (nullopt elsewhere), in the order of the stage's columns.
using ConstantColumns = std::vector<std::optional<values::SQLValue>>;

bool AnyConstant(const ConstantColumns& c) {
  for (const auto& v : c) {
    if (v.has_value()) return true;
  }
  return false;
}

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
      values.push_back(i < constants.size() && constants[i] ? *constants[i] : null);
    }
    row_ = NewRow(NewRowLayout(columns), std::move(values));
    // Texts made only of constants compare under the connection's collation, as the
    // marking of such comparisons gives them later.
    st_.collation = &cfg.Collation();
  }

  // Whether e reads some constant column (or, unless `column`, no column) and nothing
  // else that varies.
  bool ReadsOnlyConstants(const SQLExpr& e, bool column = true) const {
    bool reads = false;
    const bool only = IsStableExpr(e) && EveryExprNode(e, [&](const SQLExpr& x) {
      if (x.is<SQLColumnExpr>()) {
        const auto& c = x.as<SQLColumnExpr>();
        const size_t i = c.correlated ? Row::kNoField
                                      : row_.FieldIndex(c.selectID, c.databaseName, c.tableName,
                                                        c.columnName);
        reads = true;
        return i != Row::kNoField && i < constants_.size() && constants_[i].has_value();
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

// A derived table's columns that are constants of the query reading it: those of
// literals, or naming a constant of the table's own source, when MySQL merges the table
// (its rows are those of a FROM, filtered at most) or reads it first (one row of
// literals only).
ConstantColumns DerivedConstants(const OptimizerConfig& cfg, const SubquerySourceStage& derived) {
  const Columns columns = derived.Columns();
  ConstantColumns out(columns.size());
  const ProjectStage* project = DerivedTableProjection(derived);
  if (project == nullptr || project->projectedColumns().size() != columns.size()) return out;
  const ProjectedColumns& pcs = project->projectedColumns();
  const PlanStagePtr rows = project->source();
  if (rows->is<DualStage>()) {
    for (const ProjectedColumn& pc : pcs) {
      if (!IsLiteral(*pc.Expr)) return out;
    }
  } else {
    PlanStagePtr from = rows;
    while (from->is<FilterStage>() || from->is<OrderByStage>()) from = RowsBeneath(*from);
    if (!from->is<JoinStage>() && !from->is<DravoSourceStage>() &&
        !from->is<SubquerySourceStage>()) {
      return out;
    }
  }
  const ConstantColumns inner = ConstantsOf(cfg, *rows);
  const ConstantEvaluation eval(cfg, rows->Columns(), inner);
  for (size_t i = 0; i < pcs.size(); ++i) {
    const SQLExpr& e = *pcs[i].Expr;
    if (IsLiteral(e) || (e.is<SQLColumnExpr>() && eval.ReadsOnlyConstants(e))) {
      out[i] = eval.Value(e);
    }
  }
  return out;
}

// The constant columns of a stage's rows: a derived table's, and those its rows keep
// from the derived tables they come from (through filters, orderings and the sides of
// a join that are never NULL-extended).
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
  return ConstantColumns(stage.Columns().size());
}

// Whether a conjunct of the condition over rows of the given columns is false or NULL
// over their constants. Every conjunct that reads only constants (or nothing that
// varies) is evaluated, and one that fails decides nothing: MySQL evaluates constant
// conditions before it reads a row, so their errors are its errors too.
bool NeverHoldsOverConstants(const OptimizerConfig& cfg, const ExprPtr& condition,
                             const Columns& columns, const ConstantColumns& constants) {
  if (condition == nullptr || !AnyConstant(constants)) return false;
  const ConstantEvaluation eval(cfg, columns, constants);
  bool never = false;
  for (const ExprPtr& conjunct : splitExpression(condition)) {
    if (conjunct == nullptr || !eval.ReadsOnlyConstants(*conjunct, false)) continue;
    std::optional<values::SQLValue> v = eval.Value(*conjunct);
    if (!v) return false;
    never = never || !values::Bool(*v);
  }
  return never;
}

// A join's ON sees the rows of both sides as they are (the NULL-extended rows of an
// outer join come after it), so the constants of either side are its constants.
bool OnNeverHoldsOverConstants(const OptimizerConfig& cfg, const JoinStage& join) {
  ConstantColumns constants = ConstantsOf(cfg, *join.left());
  const ConstantColumns right = ConstantsOf(cfg, *join.right());
  constants.insert(constants.end(), right.begin(), right.end());
  return NeverHoldsOverConstants(cfg, join.matcher(), join.Columns(), constants);
}

// A table read alone computes nothing: pushdown makes an empty read of it an empty
// pipeline, above which the rest of the query can still go to the database.
bool Computes(const PlanStage& source) {
  return !source.is<DravoSourceStage>() && !source.is<EmptyStage>();
}

PlanStagePtr EmptyOf(const PlanStage& source) {
  return NewEmptyStage(source.Columns(), &source.Collation());
}

// The join with no row read of a side its ON never meets, or nullptr to keep it.
PlanStagePtr WithoutUnmetSides(const OptimizerConfig& cfg, const JoinStage& join) {
  if (join.joinKind() == kCrossJoin) return nullptr;
  if (!NeverHolds(join.matcher().get()) && !OnNeverHoldsOverConstants(cfg, join)) {
    return nullptr;
  }
  const PlanStagePtr left = join.left(), right = join.right();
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

class impossibleFilterEmptier final : public NodeVisitor {
 public:
  explicit impossibleFilterEmptier(const OptimizerConfig& cfg) : cfg_(cfg) {}

  Result<NodePtr> Visit(const NodePtr& node) override {
    if (node->IsPlanStage()) {
      const auto& stage = static_cast<const PlanStage&>(*node);
      if (stage.is<FilterStage>()) {
        const ExprPtr matcher = stage.as<FilterStage>().matcher();
        const PlanStagePtr source = stage.as<FilterStage>().source();
        if (Computes(*source) &&
            (NeverHolds(matcher.get()) ||
             NeverHoldsOverConstants(cfg_, matcher, source->Columns(),
                                     ConstantsOf(cfg_, *source)))) {
          return NodePtr(EmptyOf(*source));
        }
      }
      if (stage.is<JoinStage>()) {
        if (PlanStagePtr emptied = WithoutUnmetSides(cfg_, stage.as<JoinStage>())) {
          return Walk(*this, NodePtr(std::move(emptied)));
        }
      }
    }
    return Walk(*this, node);
  }

 private:
  const OptimizerConfig& cfg_;
};

}  // namespace

Result<NodePtr> EmptyImpossibleFilters(const OptimizerConfig& cfg, const NodePtr& n) {
  impossibleFilterEmptier v(cfg);
  return v.Visit(n);
}

}  // namespace dravo::evaluator
