// Cross-join conversion: the conjuncts of the filter above a tree of commutative joins
// become the criteria of inner joins, and the tree (a region) is rebuilt from its
// leaves as chains of tables linked by two-table conjuncts.
//
// Scoping: a region's state (its leaves, its known tables, the pool of conjuncts)
// belongs to that region alone. Every node the pass does not handle itself is walked
// with a fresh optimizer, so a filter's conjuncts never reach a join below a
// grouping, projection or limit, and leaves met elsewhere never join another
// region. A region child that is not a table (a union, a join kept whole) is
// registered as a leaf of its own under a name no conjunct can use, so the rebuild
// keeps it. The tables of a join kept whole (a LEFT JOIN beside comma-joined tables)
// stand for that leaf: a conjunct between one of them and another leaf links the two,
// as it would link two tables, so the group is inner-joined on it, not cross-joined.

#include <algorithm>
#include <map>
#include <set>

#include "evaluator/expr/leaves.h"
#include "evaluator/optimizer/join_regions.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/optimizer/plan_utilities.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/union_stage.h"
#include "log/log.h"

namespace dravo::evaluator {

namespace {

bool isUnconstrained(const ExprPtr& matcher) {
  if (matcher == nullptr) return true;
  const values::SQLValue* v = LiteralValue(*matcher);
  return v != nullptr && values::Float64(*v) == 1;
}

// A component of linked tables for the rebuild, with the total order the chains are
// joined in: components holding a table with a single-table condition first, then
// larger ones, then by the name of their first table (names are unique, so no two
// components tie).
struct sortableComponent {
  std::vector<std::string> component;
  bool hasCardinalityAlteringPredicate = false;
};
bool componentLess(const sortableComponent& a, const sortableComponent& b) {
  if (a.hasCardinalityAlteringPredicate != b.hasCardinalityAlteringPredicate) {
    return a.hasCardinalityAlteringPredicate;
  }
  if (a.component.size() != b.component.size()) return a.component.size() > b.component.size();
  return a.component.front() < b.component.front();
}

struct crossJoinGraph {
  std::map<std::string, std::vector<std::string>> neighbors;

  // The components in discovery order: names taken in byte order, each component
  // recorded by a depth-first walk that follows neighbours in the order they were
  // linked.
  std::vector<sortableComponent> connectedComponents(
      const std::set<std::string>& cardinalityAlteringPredicates) const {
    std::vector<sortableComponent> out;
    std::set<std::string> visited;
    for (const auto& [name, ignored] : neighbors) {
      if (visited.count(name) != 0) continue;
      out.push_back(getComponents(name, visited, cardinalityAlteringPredicates));
    }
    return out;
  }

  sortableComponent getComponents(const std::string& start, std::set<std::string>& visited,
                                  const std::set<std::string>& cap) const {
    std::vector<std::string> recorded;
    // An explicit stack of (name, next neighbour): the pre-order of a recursive walk.
    std::vector<std::pair<const std::string*, size_t>> stack;
    visited.insert(start);
    recorded.push_back(start);
    stack.emplace_back(&neighbors.find(start)->first, 0);
    while (!stack.empty()) {
      auto& [name, next] = stack.back();
      const std::vector<std::string>& ns = neighbors.at(*name);
      if (next == ns.size()) {
        stack.pop_back();
        continue;
      }
      const std::string& n = ns[next++];
      if (!visited.insert(n).second) continue;
      recorded.push_back(n);
      stack.emplace_back(&neighbors.find(n)->first, 0);
    }
    sortableComponent c;
    size_t first = recorded.size();
    for (size_t i = 0; i < recorded.size(); ++i) {
      if (cap.count(recorded[i]) != 0) {
        first = i;
        break;
      }
    }
    if (first == recorded.size()) {
      c.component = std::move(recorded);
      return c;
    }
    c.hasCardinalityAlteringPredicate = true;
    c.component.push_back(recorded[first]);
    for (size_t i = first; i-- > 0;) c.component.push_back(recorded[i]);
    for (size_t i = first + 1; i < recorded.size(); ++i) c.component.push_back(recorded[i]);
    return c;
  }
};

class crossJoinOptimizer final : public NodeVisitor {
 public:
  explicit crossJoinOptimizer(const OptimizerConfig& cfg) : cfg_(cfg) {}

  // The recursion passes through here on every level; the stages with rules of
  // their own are handled out of line, so this frame stays small.
  Result<NodePtr> Visit(const NodePtr& node) override {
    // Subquery plans are runs of their own (RunOverEveryPlan).
    if (IsSubqueryExpr(*node)) return node;
    if (!node->IsPlanStage()) return WalkFresh(node);
    if (hasPassRule(static_cast<const PlanStage&>(*node).kind())) return VisitStage(node);
    return WalkFresh(node);
  }

 private:
  [[gnu::noinline]] Result<NodePtr> VisitStage(const NodePtr& node) {
    auto stage = std::static_pointer_cast<PlanStage>(node);
    switch (stage->kind()) {
      case StageKind::kFilter:
        return VisitFilter(std::static_pointer_cast<FilterStage>(stage));
      case StageKind::kUnion: {
        auto u = std::static_pointer_cast<UnionStage>(stage);
        DRAVO_ASSIGN_OR_RETURN(NodePtr l, Fresh(u->left()));
        DRAVO_ASSIGN_OR_RETURN(NodePtr r, Fresh(u->right()));
        NodePtr out = u;
        if (l != u->left() || r != u->right()) {
          out = NewUnionStage(u->unionKind(), PanicIfNotPlanStage("UnionStage", l),
                              PanicIfNotPlanStage("UnionStage", r));
        }
        return RegisterOpaqueIfChild(out);
      }
      case StageKind::kSubquerySource: {
        auto s = std::static_pointer_cast<SubquerySourceStage>(stage);
        DRAVO_ASSIGN_OR_RETURN(NodePtr src, Fresh(s->source()));
        if (src != s->source()) {
          s = s->WithSource(PanicIfNotPlanStage("SubquerySourceStage", src));
        }
        const std::string name = QualifiedTableName(s->dbName(), s->aliasName());
        Register(name, s);
        qualifiedTableNames_.insert(name);
        return NodePtr(s);
      }
      case StageKind::kDravoSource: {
        const auto& s = stage->as<DravoSourceStage>();
        for (const std::string& alias : s.aliasNames_) {
          qualifiedTableNames_.insert(QualifiedTableName(s.dbName_, alias));
        }
        Register(QualifiedTableName(s.dbName_, s.aliasNames_.at(0)), stage);
        return node;
      }
      case StageKind::kDynamicSource: {
        // Known as a leaf only: no conjunct naming it becomes a criterion or a link.
        const auto& s = stage->as<DynamicSourceStage>();
        Register(QualifiedTableName(s.dbName(), s.aliasName()), stage);
        return node;
      }
      case StageKind::kJoin:
        return VisitJoin(std::static_pointer_cast<JoinStage>(stage));
      default:
        return WalkFresh(node);
    }
  }

  Result<NodePtr> Fresh(const NodePtr& n) {
    crossJoinOptimizer o(cfg_);
    return VisitLevel(o, n);
  }
  // Walks n's children with state of their own. Outside a region and without pending
  // conjuncts this optimizer's state matters to nothing below (regions make their own),
  // so it walks them itself: deep chains of stages then cost no optimizer per level.
  Result<NodePtr> WalkFresh(const NodePtr& n) {
    if (!isChildJoinNode_ && filter_.empty()) return Walk(*this, n);
    return WalkWithFreshState(n);
  }
  [[gnu::noinline]] Result<NodePtr> WalkWithFreshState(const NodePtr& n) {
    crossJoinOptimizer o(cfg_);
    return Walk(o, n);
  }

  void Register(const std::string& name, PlanStagePtr stage) {
    planStages_[name] = joinLeafSource{0, std::move(stage)};
    rightMostNames_ = {name};
  }
  // A region child that is not a table stays in the plan as a leaf of its own; the
  // tables of a join kept whole name it.
  NodePtr RegisterOpaqueIfChild(NodePtr n) {
    if (!isChildJoinNode_) return n;
    const std::string leaf = OpaqueLeafName(planStages_.size());
    PlanStagePtr stage = PanicIfNotPlanStage("JoinStage", n);
    Register(leaf, stage);
    if (stage->is<JoinStage>()) {
      for (const std::string& t : JoinedTableNames(stage)) {
        leafOf_[t] = leaf;
        qualifiedTableNames_.insert(t);
        rightMostNames_.insert(t);
      }
    }
    return n;
  }
  // The tables a join kept whole reads as tables of its own: its sources and derived
  // tables, through its joins and filters; what lies below other stages is not named
  // by the conjuncts above.
  static std::set<std::string> JoinedTableNames(const PlanStagePtr& root) {
    std::set<std::string> out;
    std::vector<PlanStagePtr> pending = {root};
    while (!pending.empty()) {
      PlanStagePtr s = std::move(pending.back());
      pending.pop_back();
      switch (s->kind()) {
        case StageKind::kJoin: {
          const auto& j = s->as<JoinStage>();
          pending.push_back(j.left());
          pending.push_back(j.right());
          break;
        }
        case StageKind::kFilter:
          pending.push_back(s->as<FilterStage>().source());
          break;
        case StageKind::kDravoSource: {
          const auto& d = s->as<DravoSourceStage>();
          for (const std::string& a : d.aliasNames_) out.insert(QualifiedTableName(d.dbName_, a));
          break;
        }
        case StageKind::kSubquerySource: {
          const auto& q = s->as<SubquerySourceStage>();
          out.insert(QualifiedTableName(q.dbName(), q.aliasName()));
          break;
        }
        default:
          break;
      }
    }
    return out;
  }
  // The leaf a table name stands for: its own, or the join kept whole it is part of.
  const std::string& LeafOf(const std::string& name) const {
    auto it = leafOf_.find(name);
    return it == leafOf_.end() ? name : it->second;
  }

  Result<NodePtr> VisitFilter(const std::shared_ptr<FilterStage>& fs) {
    if (fs->matcher() == nullptr) return WalkFresh(fs);
    expressionParts saved_filter = std::move(filter_);
    expressionParts saved_pool = std::move(filterAndJoinCriteria_);
    DRAVO_ASSIGN_OR_RETURN(filter_, getConjunctiveTerms(fs->matcher()));
    filterAndJoinCriteria_ = filter_;
    Result<NodePtr> src = VisitLevel(*this, fs->source());
    NodePtr out = fs;
    if (src.ok() && *src != fs->source()) {
      PlanStagePtr s = PanicIfNotPlanStage("FilterStage", *src);
      out = filter_.empty() ? NodePtr(s) : NodePtr(NewFilterStage(s, combine(filter_)));
    }
    filter_ = std::move(saved_filter);
    filterAndJoinCriteria_ = std::move(saved_pool);
    DRAVO_RETURN_IF_ERROR(src.status());
    return out;
  }

  // A join kept whole: each side is optimized on its own (a derived table there gets
  // its comma joins planned too), and within a region the join is one leaf.
  Result<NodePtr> VisitWholeJoin(const std::shared_ptr<JoinStage>& j) {
    DRAVO_ASSIGN_OR_RETURN(NodePtr l, Fresh(j->left()));
    DRAVO_ASSIGN_OR_RETURN(NodePtr r, Fresh(j->right()));
    NodePtr out = j;
    if (l != j->left() || r != j->right()) {
      out = NewJoinStage(j->joinKind(), PanicIfNotPlanStage("JoinStage", l),
                         PanicIfNotPlanStage("JoinStage", r), j->matcher());
    }
    return RegisterOpaqueIfChild(out);
  }

  Result<NodePtr> VisitJoin(const std::shared_ptr<JoinStage>& j) {
    if (!canOptimizeJoinSubtree(j->left()) || !canOptimizeJoinSubtree(j->right()) ||
        !isCommutativeJoinKind(j->joinKind())) {
      return VisitWholeJoin(j);
    }
    // A constrained join is kept whole, its criteria with it. Within a region an
    // unconstrained join belongs to the region even once the filter is used up, so
    // that its leaves are registered.
    if (!isUnconstrained(j->matcher()) || (!isChildJoinNode_ && filter_.empty())) {
      return VisitWholeJoin(j);
    }
    const bool was_child = isChildJoinNode_;
    if (!was_child) {
      // The outermost join of a region: the region gets state of its own.
      crossJoinOptimizer region(cfg_);
      region.filter_ = std::move(filter_);
      region.filterAndJoinCriteria_ = filterAndJoinCriteria_;
      Result<NodePtr> r = region.VisitRegionJoin(j);
      filter_ = std::move(region.filter_);
      return r;
    }
    return VisitRegionJoin(j);
  }

  Result<NodePtr> VisitRegionJoin(const std::shared_ptr<JoinStage>& j) {
    const bool was_child = isChildJoinNode_;
    isChildJoinNode_ = true;
    Result<NodePtr> l = VisitLevel(*this, j->left());
    if (!l.ok()) return l;
    std::set<std::string> left_names = std::move(qualifiedTableNames_);
    qualifiedTableNames_.clear();
    Result<NodePtr> r = VisitLevel(*this, j->right());
    isChildJoinNode_ = was_child;
    qualifiedTableNames_.insert(left_names.begin(), left_names.end());
    if (!r.ok()) return r;

    expressionParts taken;
    expressionParts rest;
    for (expressionPart& p : filter_) {
      (canUsePredicateInJoinClause(p) ? taken : rest).push_back(std::move(p));
    }
    filter_ = std::move(rest);
    NodePtr out = j;
    if (!taken.empty() || *l != j->left() || *r != j->right()) {
      PlanStagePtr ls = PanicIfNotPlanStage("JoinStage", *l);
      PlanStagePtr rs = PanicIfNotPlanStage("JoinStage", *r);
      out = taken.empty() ? NewJoinStage(kCrossJoin, ls, rs, ConstantTrue(cfg_))
                          : NewJoinStage(kInnerJoin, ls, rs, combine(taken));
    }
    if (!was_child && planStages_.size() > 1) {
      if (PlanStagePtr rebuilt = optimizeSubtree()) return NodePtr(rebuilt);
    }
    return out;
  }

  bool canUsePredicateInJoinClause(const expressionPart& p) const {
    const auto& names = p.qualifiedTableNames;
    if (names.empty()) return false;
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& n) { return rightMostNames_.count(n) != 0; })) {
      return false;
    }
    return std::all_of(names.begin(), names.end(),
                       [&](const std::string& n) { return qualifiedTableNames_.count(n) != 0; });
  }

  PlanStagePtr optimizeSubtree() {
    const log::Logger& lg = OptimizerLogger(cfg_);
    crossJoinGraph graph;
    std::map<std::pair<std::string, std::string>, size_t> links;  // pair (sorted) -> pool index
    std::set<std::string> cap;
    for (size_t i = 0; i < filterAndJoinCriteria_.size(); ++i) {
      const auto& names = filterAndJoinCriteria_[i].qualifiedTableNames;
      const bool known = std::all_of(names.begin(), names.end(), [&](const std::string& n) {
        return qualifiedTableNames_.count(n) != 0;
      });
      if (!known) continue;
      std::vector<std::string> leaves;
      for (const std::string& n : names) {
        const std::string& l = LeafOf(n);
        if (std::find(leaves.begin(), leaves.end(), l) == leaves.end()) leaves.push_back(l);
      }
      if (leaves.size() == 1) cap.insert(leaves[0]);
      if (leaves.size() != 2) continue;
      const auto key = std::minmax(leaves[0], leaves[1]);
      if (!links.emplace(std::pair(key.first, key.second), i).second) continue;
      graph.neighbors[leaves[0]].push_back(leaves[1]);
      graph.neighbors[leaves[1]].push_back(leaves[0]);
    }
    auto link = [&](const std::string& a, const std::string& b) -> const size_t* {
      auto it = links.find(a < b ? std::pair(a, b) : std::pair(b, a));
      return it == links.end() ? nullptr : &it->second;
    };

    std::vector<sortableComponent> components = graph.connectedComponents(cap);
    std::sort(components.begin(), components.end(), componentLess);

    std::vector<bool> used(filterAndJoinCriteria_.size(), false);
    std::set<std::string> placed;
    PlanStagePtr tree;
    for (const sortableComponent& c : components) {
      for (const std::string& n : c.component) {
        // Every linked name is a registered leaf; a source known under a second
        // alias is not, and its region stays as the descent left it.
        if (planStages_.count(n) == 0) return nullptr;
      }
      PlanStagePtr chain;
      for (size_t k = 1; k < c.component.size(); ++k) {
        const size_t* l = nullptr;
        for (size_t e = 0; e < k && l == nullptr; ++e) l = link(c.component[e], c.component[k]);
        if (l == nullptr) {
          lg.Warnf(log::kDev, "cross join optimizer: couldn't find link to table {}",
                   k == 1 ? c.component[0] : c.component[k]);
          return nullptr;
        }
        used[*l] = true;
        PlanStagePtr left = k == 1 ? planStages_[c.component[0]].dataSource : chain;
        chain = NewJoinStage(kInnerJoin, left, planStages_[c.component[k]].dataSource,
                             filterAndJoinCriteria_[*l].expr);
      }
      tree = tree == nullptr ? chain : NewJoinStage(kCrossJoin, tree, chain, ConstantTrue(cfg_));
      placed.insert(c.component.begin(), c.component.end());
    }
    for (const auto& [name, leaf] : planStages_) {
      if (placed.count(name) != 0) continue;
      tree = tree == nullptr ? leaf.dataSource
                             : NewJoinStage(kCrossJoin, tree, leaf.dataSource, ConstantTrue(cfg_));
    }
    std::vector<ExprPtr> leftover;
    for (size_t i = 0; i < filterAndJoinCriteria_.size(); ++i) {
      if (!used[i]) leftover.push_back(filterAndJoinCriteria_[i].expr);
    }
    if (!leftover.empty()) tree = NewFilterStage(tree, combineExpressions(leftover));
    // Every conjunct of the filter is now a criterion or in the filter just built.
    filter_.clear();
    return tree;
  }

  const OptimizerConfig& cfg_;
  expressionParts filter_;
  expressionParts filterAndJoinCriteria_;
  bool isChildJoinNode_ = false;
  std::map<std::string, joinLeafSource> planStages_;
  std::set<std::string> qualifiedTableNames_;
  // The rightmost leaf's name and, for a join kept whole, its tables' names.
  std::set<std::string> rightMostNames_;
  // Table name -> the leaf of the join kept whole that holds it.
  std::map<std::string, std::string> leafOf_;
};

}  // namespace

Result<NodePtr> optimizeCrossJoins(const OptimizerConfig& cfg, const NodePtr& n) {
  if (!cfg.optimizeCrossJoins) {
    OptimizerLogger(cfg).Warnf(log::kAdmin,
                               "optimize_cross_joins is false: skipping cross join optimizer");
    return n;
  }
  return RunOverEveryPlan(cfg, n, [](const OptimizerConfig& c, const NodePtr& plan) {
    crossJoinOptimizer o(c);
    return VisitLevel(o, plan);
  });
}

}  // namespace dravo::evaluator
