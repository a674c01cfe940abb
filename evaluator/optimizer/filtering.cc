// Filter placement: the conjuncts of a filter above a source or a join tree (orderings
// between them allowed) move down to the lowest point whose tables cover them: right
// above a source on a left spine, or above the join that brings in their last table.
// A filter with a conjunct that finds no place stays where it was, whole. A conjunct
// holding a subquery is the costly kind: below an inner join that meets each of its rows
// at most once (on a key unique in the join's right table) it is lifted above that join,
// where the join's own conditions have already dropped the rows they drop. Placed
// with plain conjuncts, it goes in a filter of its own above theirs.
//
// Only orderings pass pending conjuncts down; every other stage that is not a
// source, a join or a union is walked by a run of its own, so no conjunct ever moves
// below a grouping, projection or limit.

#include <algorithm>

#include "evaluator/expr/comparison.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/optimizer/join_regions.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/optimizer/plan_utilities.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/union_stage.h"
#include "log/log.h"

namespace dravo::evaluator {

namespace {

bool canMoveFilter(const FilterStage& fs) {
  PlanStagePtr s = fs.source();
  while (s->is<OrderByStage>()) s = s->as<OrderByStage>().source();
  switch (s->kind()) {
    case StageKind::kSubquerySource:
    case StageKind::kEmpty:
    case StageKind::kDravoSource:
    case StageKind::kBSONSource:
    case StageKind::kDynamicSource:
    case StageKind::kJoin:
      return true;
    default:
      return false;
  }
}

// True when an expression holds a subquery outside its own subquery plans (it does not
// look into them).
bool holdsSubquery(const SQLExpr& root) {
  std::vector<const Node*> pending{&root};
  while (!pending.empty()) {
    const Node* n = pending.back();
    pending.pop_back();
    if (IsSubqueryExpr(*n)) return true;
    for (size_t i = 0; i < n->ChildCount(); ++i) pending.push_back(n->ChildAt(i).get());
  }
  return false;
}

// True when every row of the join's left side meets at most one row of its right side:
// the criterion equates a left column with a column unique in the right source, or
// left columns with every column of one of its unique indexes.
bool meetsUniqueRightKey(const JoinStage& j) {
  if (j.matcher() == nullptr || !j.right()->is<DravoSourceStage>()) return false;
  const auto& right = j.right()->as<DravoSourceStage>();
  auto in_right = [&](const SQLColumnExpr& c) {
    return c.databaseName == right.dbName_ && !right.aliasNames_.empty() &&
           c.tableName == right.aliasNames_[0];
  };
  std::vector<std::string> met;  // the right columns equated with a left one
  for (const ExprPtr& c : splitExpression(j.matcher())) {
    if (!c->is<SQLComparisonExpr>() || c->as<SQLComparisonExpr>().op != EQ) continue;
    for (size_t side = 0; side < 2; ++side) {
      const SQLExpr& r = c->Child(side);
      const SQLExpr& l = c->Child(1 - side);
      if (!r.is<SQLColumnExpr>() || !l.is<SQLColumnExpr>()) continue;
      const auto& rc = r.as<SQLColumnExpr>();
      if (!in_right(rc) || in_right(l.as<SQLColumnExpr>())) continue;
      const auto& u = right.uniqueColumns_;
      if (std::find(u.begin(), u.end(), rc.columnName) != u.end()) return true;
      met.push_back(rc.columnName);
    }
  }
  return std::any_of(
      right.uniqueKeys_.begin(), right.uniqueKeys_.end(), [&](const std::vector<std::string>& key) {
        return !key.empty() && std::all_of(key.begin(), key.end(), [&](const std::string& k) {
          return std::find(met.begin(), met.end(), k) != met.end();
        });
      });
}

class filteringOptimizer final : public NodeVisitor {
 public:
  explicit filteringOptimizer(const OptimizerConfig& cfg) : cfg_(cfg) {}

  // A run of its own over n: fresh state, and the end warning when conjuncts remain.
  static Result<NodePtr> Run(const OptimizerConfig& cfg, const NodePtr& n, bool walk_only) {
    filteringOptimizer o(cfg);
    DRAVO_ASSIGN_OR_RETURN(NodePtr out, walk_only ? Walk(o, n) : VisitLevel(o, n));
    if (!o.predicateParts_.empty()) {
      OptimizerLogger(cfg).Warnf(
          log::kAdmin,
          "filtering optimizer failed to re-add all predicate parts. skipping optimization.");
    }
    return out;
  }

  Result<NodePtr> Visit(const NodePtr& node) override {
    if (node->AsExpr() != nullptr) {
      // Subquery plans are runs of their own (RunOverEveryPlan).
      if (IsSubqueryExpr(*node)) return node;
      return Walk(*this, node);
    }
    if (!node->IsPlanStage()) return Walk(*this, node);
    const StageKind kind = static_cast<const PlanStage&>(*node).kind();
    // Orderings pass pending conjuncts down; other stages without a rule get a run of
    // their own.
    if (kind == StageKind::kOrderBy) return Walk(*this, node);
    if (hasPassRule(kind)) return VisitStage(node);
    return RunOwn(node);
  }

 private:
  // Out of line, so that the frame every level of the recursion passes through stays
  // small.
  [[gnu::noinline]] Result<NodePtr> VisitStage(const NodePtr& node) {
    auto stage = std::static_pointer_cast<PlanStage>(node);
    switch (stage->kind()) {
      case StageKind::kFilter:
        return VisitFilter(std::static_pointer_cast<FilterStage>(stage));
      case StageKind::kDravoSource: {
        const auto& s = stage->as<DravoSourceStage>();
        for (const std::string& alias : s.aliasNames_) {
          qualifiedTableNames_.push_back(QualifiedTableName(s.dbName_, alias));
        }
        return Place(stage);
      }
      case StageKind::kDynamicSource: {
        const auto& s = stage->as<DynamicSourceStage>();
        qualifiedTableNames_.push_back(QualifiedTableName(s.dbName(), s.aliasName()));
        return Place(stage);
      }
      case StageKind::kSubquerySource: {
        auto s = std::static_pointer_cast<SubquerySourceStage>(stage);
        for (const std::string& db : generateDbSetFromColumns(s->Columns())) {
          qualifiedTableNames_.push_back(QualifiedTableName(db, s->aliasName()));
        }
        DRAVO_ASSIGN_OR_RETURN(NodePtr src, Run(cfg_, s->source(), false));
        if (src != s->source()) {
          s = s->WithSource(PanicIfNotPlanStage("SubquerySourceStage", src));
        }
        return Place(s);
      }
      case StageKind::kJoin:
        return VisitJoin(std::static_pointer_cast<JoinStage>(stage));
      case StageKind::kUnion: {
        auto u = std::static_pointer_cast<UnionStage>(stage);
        DRAVO_ASSIGN_OR_RETURN(NodePtr l, Run(cfg_, u->left(), false));
        DRAVO_ASSIGN_OR_RETURN(NodePtr r, Run(cfg_, u->right(), false));
        if (l == u->left() && r == u->right()) return node;
        return NodePtr(NewUnionStage(u->unionKind(), PanicIfNotPlanStage("UnionStage", l),
                                     PanicIfNotPlanStage("UnionStage", r)));
      }
      default:
        return RunOwn(node);
    }
  }

  [[gnu::noinline]] Result<NodePtr> RunOwn(const NodePtr& node) { return Run(cfg_, node, true); }

  Result<NodePtr> VisitFilter(const std::shared_ptr<FilterStage>& fs) {
    if (fs->matcher() == nullptr || !canMoveFilter(*fs)) return Walk(*this, fs);
    DRAVO_ASSIGN_OR_RETURN(expressionParts parts, getConjunctiveTerms(fs->matcher()));
    // A test of uncorrelated subqueries alone keeps every row or none: it stays above the
    // whole source, whose open it decides before anything is read, so that a failing one
    // reads no table of a join below (nor computes a derived table's errors).
    std::vector<ExprPtr> decided;
    for (expressionPart& p : parts) {
      if (p.qualifiedTableNames.empty() && IsUncorrelatedSubqueryTest(*p.expr)) {
        decided.push_back(std::move(p.expr));
      } else {
        predicateParts_.push_back(std::move(p));
      }
    }
    DRAVO_ASSIGN_OR_RETURN(NodePtr src, VisitLevel(*this, fs->source()));
    if (predicateParts_.empty()) {
      if (decided.empty()) return src;
      return NodePtr(NewFilterStage(PanicIfNotPlanStage("FilterStage", src),
                                    combineExpressions(decided)));
    }
    if (src != fs->source()) fs->ReplaceChild(1, src);
    return NodePtr(fs);
  }

  Result<NodePtr> VisitJoin(const std::shared_ptr<JoinStage>& j) {
    if (!isCommutativeJoinKind(j->joinKind())) {
      DRAVO_ASSIGN_OR_RETURN(NodePtr l, Run(cfg_, j->left(), false));
      DRAVO_ASSIGN_OR_RETURN(NodePtr r, Run(cfg_, j->right(), false));
      if (l == j->left() && r == j->right()) return NodePtr(j);
      return NodePtr(NewJoinStage(j->joinKind(), PanicIfNotPlanStage("JoinStage", l),
                                  PanicIfNotPlanStage("JoinStage", r), j->matcher()));
    }
    const bool allow = allowPredicate_;
    const bool hold = holdSubqueries_;
    allowPredicate_ = true;
    holdSubqueries_ = hold || (j->joinKind() != kCrossJoin && meetsUniqueRightKey(*j));
    qualifiedTableNames_.clear();
    DRAVO_ASSIGN_OR_RETURN(NodePtr l, VisitLevel(*this, j->left()));
    holdSubqueries_ = hold;
    allowPredicate_ = false;
    std::vector<std::string> left_names = std::move(qualifiedTableNames_);
    qualifiedTableNames_.clear();
    DRAVO_ASSIGN_OR_RETURN(NodePtr r, VisitLevel(*this, j->right()));
    left_names.insert(left_names.end(), qualifiedTableNames_.begin(), qualifiedTableNames_.end());
    qualifiedTableNames_ = std::move(left_names);
    allowPredicate_ = allow;
    NodePtr out = j;
    if (l != j->left() || r != j->right()) {
      out = NewJoinStage(j->joinKind(), PanicIfNotPlanStage("JoinStage", l),
                         PanicIfNotPlanStage("JoinStage", r), j->matcher());
    }
    return Place(PanicIfNotPlanStage("JoinStage", out));
  }

  // Wraps the stage in a filter of the pending conjuncts whose tables are all known
  // here; the others stay pending. On the right side of a join only a conjunct holding
  // a subquery is placed: evaluated before the join multiplies the rows, it runs once
  // per row of its table (and an uncorrelated one, pushed down, ahead of the lookups).
  // Below a join that multiplies no left row such a conjunct waits for that join.
  NodePtr Place(const PlanStagePtr& stage) {
    std::vector<ExprPtr> matching;
    expressionParts rest;
    for (expressionPart& p : predicateParts_) {
      const bool subquery = holdsSubquery(*p.expr);
      const bool ok =
          (allowPredicate_ ? !(subquery && holdSubqueries_) : subquery) &&
          std::all_of(p.qualifiedTableNames.begin(), p.qualifiedTableNames.end(),
                      [&](const std::string& n) {
                        return std::find(qualifiedTableNames_.begin(), qualifiedTableNames_.end(),
                                         n) != qualifiedTableNames_.end();
                      });
      if (ok) {
        matching.push_back(std::move(p.expr));
      } else {
        rest.push_back(std::move(p));
      }
    }
    predicateParts_ = std::move(rest);
    if (matching.empty()) return stage;
    // Conjunctions evaluate every operand, so the costly ones go in a filter of their
    // own above the others: they run only for the rows the plain conjuncts keep.
    std::vector<ExprPtr> costly;
    std::vector<ExprPtr> plain;
    for (ExprPtr& e : matching) (holdsSubquery(*e) ? costly : plain).push_back(std::move(e));
    PlanStagePtr out = stage;
    if (!plain.empty()) out = NewFilterStage(out, combineExpressions(plain));
    if (!costly.empty()) out = NewFilterStage(out, combineExpressions(costly));
    return out;
  }

  const OptimizerConfig& cfg_;
  expressionParts predicateParts_;
  std::vector<std::string> qualifiedTableNames_;
  bool allowPredicate_ = true;
  // Set below the left side of a join that meets each left row at most once.
  bool holdSubqueries_ = false;
};

}  // namespace

Result<NodePtr> optimizeFiltering(const OptimizerConfig& cfg, const NodePtr& n) {
  if (!cfg.optimizeFiltering) {
    OptimizerLogger(cfg).Warnf(log::kAdmin,
                               "optimize_filtering is false: skipping filtering optimizer");
    return n;
  }
  return RunOverEveryPlan(cfg, n, [](const OptimizerConfig& c, const NodePtr& plan) {
    return filteringOptimizer::Run(c, plan, false);
  });
}

}  // namespace dravo::evaluator
