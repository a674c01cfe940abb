// A derived table's columns that nothing reads are not computed: MySQL merges such a
// table into its query, so an expression of a column no one reads is never evaluated
// and its errors (EXP past the double range, a BIGINT past its range) never raised.

#include <unordered_map>

#include "evaluator/expr/leaves.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/plan/read_columns.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/values/value.h"

namespace dravo::evaluator {

namespace {

bool Computed(const SQLExpr& e) { return !e.is<SQLValueExpr>() && !e.is<SQLColumnExpr>(); }

// For each derived table (not a CTE, whose rows its references share) over a
// projection: which of its columns the plan reads anywhere. Only a projection's columns
// are cleared: each of its rows stands for one row of its source, so a column's value
// never decides how many rows there are (a DISTINCT, a grouping or a union above the
// projection keeps the table as it is).
using ReadFlags = std::unordered_map<const Node*, std::vector<bool>>;

void FindDerivedTables(const NodePtr& root, ReadFlags* out) {
  std::vector<const Node*> todo{root.get()};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    if (n == nullptr) continue;
    if (n->IsPlanStage()) {
      const auto& stage = static_cast<const PlanStage&>(*n);
      if (stage.is<SubquerySourceStage>()) {
        const auto& derived = stage.as<SubquerySourceStage>();
        if (!derived.fromCTE() && derived.source()->is<ProjectStage>()) {
          out->emplace(n, ColumnsReadBy(root, derived.Columns()));
        }
      }
    }
    for (size_t i = 0; i < n->ChildCount(); ++i) todo.push_back(n->ChildAt(i).get());
  }
}

class unreadColumnClearer final : public NodeVisitor {
 public:
  unreadColumnClearer(const ReadFlags& read, values::SQLValueKind kind)
      : read_(read), kind_(kind) {}

  Result<NodePtr> Visit(const NodePtr& node) override {
    auto it = read_.find(node.get());
    DRAVO_ASSIGN_OR_RETURN(NodePtr walked, Walk(*this, node));
    if (it == read_.end()) return walked;
    const auto& derived = static_cast<const PlanStage&>(*walked).as<SubquerySourceStage>();
    const auto& project = derived.source()->as<ProjectStage>();
    ProjectedColumns columns = project.projectedColumns();
    bool cleared = false;
    for (size_t i = 0; i < columns.size() && i < it->second.size(); ++i) {
      if (it->second[i] || !Computed(*columns[i].Expr)) continue;
      columns[i].Expr = std::make_shared<SQLValueExpr>(values::NewSQLNull(kind_));
      cleared = true;
    }
    if (!cleared) return walked;
    cleared_ = true;
    return NodePtr(derived.WithSource(project.WithProjectedColumns(project.source(), columns)));
  }

  bool cleared() const { return cleared_; }

 private:
  const ReadFlags& read_;
  values::SQLValueKind kind_;
  bool cleared_ = false;
};

}  // namespace

Result<NodePtr> ClearUnreadDerivedColumns(const OptimizerConfig& cfg, const NodePtr& n) {
  // A cleared column may have been the one reader of a column of a derived table
  // inside its own: the plan is read again until nothing more is cleared.
  NodePtr plan = n;
  for (;;) {
    ReadFlags read;
    FindDerivedTables(plan, &read);
    if (read.empty()) return plan;
    unreadColumnClearer clearer(read, cfg.sqlValueKind);
    DRAVO_ASSIGN_OR_RETURN(plan, clearer.Visit(plan));
    if (!clearer.cleared()) return plan;
  }
}

}  // namespace dravo::evaluator
