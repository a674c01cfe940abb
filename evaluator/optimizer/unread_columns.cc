// A derived table's columns that nothing reads are not computed: MySQL merges such a
// table into its query, so an expression of a column no one reads is never evaluated
// and its errors (EXP past the double range, a BIGINT past its range) never raised.
// A CTE is merged the same way at each reference. The ORDER BY of a derived table
// without a LIMIT orders nothing: it goes too, and with it whatever only it computes.

#include <algorithm>
#include <unordered_map>

#include "evaluator/expr/leaves.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/optimizer/plan_utilities.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/read_columns.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/values/value.h"

namespace dravo::evaluator {

namespace {

bool Computed(const SQLExpr& e) { return !e.is<SQLValueExpr>() && !e.is<SQLColumnExpr>(); }

// `stage` (a projection) with the projection it renames, or itself, remade by `remake`
// (nullptr: unchanged), and the renames over it kept.
template <typename Remake>
PlanStagePtr BeneathRenames(const PlanStagePtr& stage, const Remake& remake) {
  const auto& project = stage->as<ProjectStage>();
  if (RenamedProjection(project) == nullptr) {
    PlanStagePtr remade = remake(project);
    return remade == nullptr ? stage : remade;
  }
  const PlanStagePtr inner = BeneathRenames(project.source(), remake);
  if (inner == project.source()) return stage;
  return project.WithProjectedColumns(inner, project.projectedColumns());
}

// Only a projection's columns are cleared: each of its rows stands for one row of its
// source, so a column's value never decides how many rows there are (a DISTINCT, a
// grouping or a union above the projection keeps the table as it is). Under renames,
// the projection renamed is the one that computes.
const ProjectStage* ClearableProjection(const Node& n) {
  if (!n.IsPlanStage()) return nullptr;
  const auto& stage = static_cast<const PlanStage&>(n);
  if (!stage.is<SubquerySourceStage>()) return nullptr;
  return DerivedTableProjection(stage.as<SubquerySourceStage>());
}

// The plan's derived tables and column references, read in one walk, and which
// columns nothing reads. Every reference of one CTE shares its rows, so the references
// of one CTE are one group and clear together only the columns none of them reads
// (their plans stay alike, and so does the key of their shared rows). A cleared
// column's own references no longer read anything, so clearing goes on from the
// tables they named until nothing more clears: each expression is walked once when the
// plan is read and once when its column clears, whatever the number of derived tables.
class UnreadColumns {
 public:
  explicit UnreadColumns(const NodePtr& root) {
    ForEachNode(root.get(), [this](const Node& n) {
      if (const SQLExpr* e = n.AsExpr(); e != nullptr && e->is<SQLColumnExpr>()) {
        const auto* ref = &e->as<SQLColumnExpr>();
        if (live_[ref]++ == 0) bySelect_[ref->selectID].push_back(ref);
      }
      if (const ProjectStage* project = ClearableProjection(n)) Met(n, *project);
    });
  }

  // The columns to clear, one flag per column, for each derived table with any.
  std::unordered_map<const Node*, std::vector<bool>> Cleared() {
    std::vector<size_t> todo;
    std::vector<bool> queued(groups_.size(), true);
    for (size_t g = 0; g < groups_.size(); ++g) todo.push_back(g);
    while (!todo.empty()) {
      const size_t g = todo.back();
      todo.pop_back();
      queued[g] = false;
      for (const int64_t select : ClearUnread(groups_[g])) {
        for (const size_t other : groupsOfSelect_[select]) {
          if (!queued[other]) {
            queued[other] = true;
            todo.push_back(other);
          }
        }
      }
    }
    std::unordered_map<const Node*, std::vector<bool>> out;
    for (const Group& group : groups_) {
      if (std::find(group.cleared.begin(), group.cleared.end(), true) == group.cleared.end()) {
        continue;
      }
      for (const size_t m : group.members) out.emplace(tables_[m].node, group.cleared);
    }
    return out;
  }

 private:
  struct Table {
    const Node* node;  // the SubquerySourceStage
    Columns columns;   // as references name them
    std::vector<ExprPtr> exprs;
    size_t walked = 0;  // times the walk went through it (a node a plan holds twice)
  };
  struct Group {
    std::vector<size_t> members;
    std::vector<bool> cleared;
  };

  void Met(const Node& n, const ProjectStage& project) {
    auto [it, first] = tableOf_.emplace(&n, tables_.size());
    if (!first) {
      ++tables_[it->second].walked;
      return;
    }
    const auto& derived = static_cast<const PlanStage&>(n).as<SubquerySourceStage>();
    Table t{&n, derived.Columns(), {}, 1};
    for (const auto& c : project.projectedColumns()) t.exprs.push_back(c.Expr);
    // A CTE's references share their rows only when they share them (a reference
    // without shared rows computes its own and is a group of its own).
    const void* key = derived.fromCTE() && derived.sharedRows() != nullptr
                          ? static_cast<const void*>(derived.sharedRows())
                          : static_cast<const void*>(&n);
    auto [g, new_group] = groupOf_.emplace(key, groups_.size());
    if (new_group) groups_.push_back({{}, std::vector<bool>(t.exprs.size(), false)});
    Group& group = groups_[g->second];
    // References whose plans came to differ in shape keep every column.
    if (group.cleared.size() != t.exprs.size() || t.columns.size() != t.exprs.size()) {
      group.cleared.clear();
    }
    group.members.push_back(tables_.size());
    for (const ColumnPtr& c : t.columns) {
      std::vector<size_t>& of = groupsOfSelect_[c->SelectID];
      if (of.empty() || of.back() != g->second) of.push_back(g->second);
    }
    tables_.push_back(std::move(t));
  }

  bool Read(const Column& column) const {
    auto it = bySelect_.find(column.SelectID);
    if (it == bySelect_.end()) return false;
    const PlaceName name = NameOf(column);
    for (const SQLColumnExpr* r : it->second) {
      if (live_.at(r) > 0 &&
          NamesColumn(name, r->selectID, r->databaseName, r->tableName, r->columnName)) {
        return true;
      }
    }
    return false;
  }

  // Clears the group's computed columns that no reference reads; returns the select
  // IDs of the references that cleared columns read and that now read nothing.
  std::vector<int64_t> ClearUnread(Group& group) {
    std::vector<int64_t> freed;
    for (size_t i = 0; i < group.cleared.size(); ++i) {
      if (group.cleared[i]) continue;
      bool computed = false, read = false;
      for (const size_t m : group.members) {
        computed = computed || Computed(*tables_[m].exprs[i]);
        read = read || Read(*tables_[m].columns[i]);
      }
      if (!computed || read) continue;
      group.cleared[i] = true;
      for (const size_t m : group.members) {
        std::vector<const SQLColumnExpr*> refs;
        CollectColumnRefs(tables_[m].exprs[i], &refs);
        for (const SQLColumnExpr* ref : refs) {
          long& live = live_[ref];
          live -= static_cast<long>(tables_[m].walked);
          if (live <= 0) freed.push_back(ref->selectID);
        }
      }
    }
    return freed;
  }

  std::unordered_map<const SQLColumnExpr*, long> live_;  // the walks that met it, less the cleared
  std::unordered_map<int64_t, std::vector<const SQLColumnExpr*>> bySelect_;
  std::vector<Table> tables_;
  std::unordered_map<const Node*, size_t> tableOf_;
  std::vector<Group> groups_;
  std::unordered_map<const void*, size_t> groupOf_;
  std::unordered_map<int64_t, std::vector<size_t>> groupsOfSelect_;
};

class unreadColumnClearer final : public NodeVisitor {
 public:
  unreadColumnClearer(const std::unordered_map<const Node*, std::vector<bool>>& cleared,
                      values::SQLValueKind kind)
      : cleared_(cleared), kind_(kind) {}

  Result<NodePtr> Visit(const NodePtr& node) override {
    auto it = cleared_.find(node.get());
    DRAVO_ASSIGN_OR_RETURN(NodePtr walked, Walk(*this, node));
    if (it == cleared_.end()) return walked;
    const auto& derived = static_cast<const PlanStage&>(*walked).as<SubquerySourceStage>();
    const PlanStagePtr source = Cleared(derived.source(), it->second);
    if (source == derived.source()) return walked;
    return NodePtr(derived.WithSource(source));
  }

 private:
  // The projection with the flagged columns (of the projection it renames) cleared.
  PlanStagePtr Cleared(const PlanStagePtr& stage, const std::vector<bool>& flags) const {
    return BeneathRenames(stage, [&](const ProjectStage& project) {
      ProjectedColumns columns = project.projectedColumns();
      bool changed = false;
      for (size_t i = 0; i < columns.size() && i < flags.size(); ++i) {
        if (!flags[i] || !Computed(*columns[i].Expr)) continue;
        columns[i].Expr = std::make_shared<SQLValueExpr>(values::NewSQLNull(kind_));
        changed = true;
      }
      return changed ? project.WithProjectedColumns(project.source(), columns) : nullptr;
    });
  }

  const std::unordered_map<const Node*, std::vector<bool>>& cleared_;
  values::SQLValueKind kind_;
};

// A derived table's (or CTE reference's) ordering right under its projection (beneath
// the renames of a CTE's column list), with no LIMIT between, is dropped. A parenthesised statement is a derived table without an
// alias, whose ordering is the statement's and stays.
class unlimitedOrderDropper final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override {
    DRAVO_ASSIGN_OR_RETURN(NodePtr walked, Walk(*this, node));
    if (!walked->IsPlanStage()) return walked;
    const auto& stage = static_cast<const PlanStage&>(*walked);
    if (!stage.is<SubquerySourceStage>()) return walked;
    const auto& derived = stage.as<SubquerySourceStage>();
    if (derived.aliasName().empty() || !derived.source()->is<ProjectStage>()) return walked;
    const PlanStagePtr source =
        BeneathRenames(derived.source(), [](const ProjectStage& project) -> PlanStagePtr {
          if (!project.source()->is<OrderByStage>()) return nullptr;
          return project.WithProjectedColumns(project.source()->as<OrderByStage>().source(),
                                              project.projectedColumns());
        });
    if (source == derived.source()) return walked;
    return NodePtr(derived.WithSource(source));
  }
};

}  // namespace

Result<NodePtr> ClearUnreadDerivedColumns(const OptimizerConfig& cfg, const NodePtr& n) {
  unlimitedOrderDropper dropper;
  DRAVO_ASSIGN_OR_RETURN(const NodePtr unordered, dropper.Visit(n));
  const std::unordered_map<const Node*, std::vector<bool>> cleared =
      UnreadColumns(unordered).Cleared();
  if (cleared.empty()) return unordered;
  unreadColumnClearer clearer(cleared, cfg.sqlValueKind);
  return clearer.Visit(unordered);
}

}  // namespace dravo::evaluator
