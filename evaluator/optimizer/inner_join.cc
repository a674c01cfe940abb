// Inner-join reordering: each region of sources combined only by commutative joins
// with criteria is rebuilt as a left-deep chain of inner joins, in the order a search
// over the column equalities between its tables ranks best (every chain, searched by
// the sets of tables joined; greedy step by step past a bound): mergeable self joins
// first; then the fewest steps that meet a table on a key unique on neither side,
// which multiply rows, and the fewest that meet it on a key unique only on the tree's
// side, those coming as late as they can; then pipeline weights position by position,
// then single-table filters; the last found among equals.
//
// A region child that is neither a source nor a join of the region (a union, a left
// or right join, a join without criteria) is registered under a name no equality
// can use, so a region holding one is never rebuilt and never loses it. Derived
// tables are visited with optimizers of their own; subquery plans are runs of their
// own (RunOverEveryPlan).

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <set>
#include <unordered_map>

#include "evaluator/expr/comparison.h"
#include "evaluator/expr/logical.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/optimizer/join_regions.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/optimizer/plan_utilities.h"
#include "evaluator/optimizer/self_join.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/printer.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/union_stage.h"
#include "log/log.h"

namespace dravo::evaluator {

// The search's bounds: regions of more tables, or whose chains pass through more
// sets of joined tables, are ordered greedily.
constexpr size_t kMaxSearchedTables = 33;
constexpr size_t kMaxSearchStates = size_t{1} << 16;

namespace {

struct innerJoinExpr {
  ExprPtr expr;
  bool isEquality = false;
};

using tableEdge = std::array<std::string, 2>;
using path = std::vector<tableEdge>;

std::string QualifiedOf(const SQLExpr& e) {
  const auto& c = e.as<SQLColumnExpr>();
  return QualifiedTableName(c.databaseName, c.tableName);
}

bool isEqualityExpr(const ExprPtr& e) {
  if (!e->is<SQLComparisonExpr>() || e->as<SQLComparisonExpr>().op != EQ) return false;
  if (!e->Child(0).is<SQLColumnExpr>() || !e->Child(1).is<SQLColumnExpr>()) return false;
  return QualifiedOf(e->Child(0)) != QualifiedOf(e->Child(1));
}

std::vector<innerJoinExpr> getInnerJoinExprs(const ExprPtr& e) {
  std::vector<innerJoinExpr> out;
  if (e == nullptr) return out;
  for (ExprPtr& c : splitExpression(e)) {
    const bool eq = isEqualityExpr(c);
    out.push_back({std::move(c), eq});
  }
  return out;
}

bool atReorderingLeaf(const PlanStagePtr& n) {
  return n->is<DravoSourceStage>() || n->is<SubquerySourceStage>();
}

bool contains(const path& p, const tableEdge& t) {
  for (const tableEdge& e : p) {
    if ((e[0] == t[0] && e[1] == t[1]) || (e[0] == t[1] && e[1] == t[0])) return true;
  }
  return false;
}

// How a step of a left-deep chain meets the table it adds: on a key unique in that
// table (each row so far finds at most one), on one unique in a table joined before
// (each added row finds at most one), or on neither, which multiplies rows.
enum class stepKind { kToUnique = 0, kFromUnique = 1, kManyToMany = 2 };

// The tables of a path in the order its chain joins them.
std::vector<std::string> chainOrder(const path& p) {
  std::vector<std::string> out;
  if (p.empty()) return out;
  out = {p[0][0], p[0][1]};
  for (size_t i = 1; i < p.size(); ++i) out.push_back(p[i][0]);
  return out;
}

// Membership in a set of tables (by index), for the step kinds.
auto Only(int t) {
  return [t](int u) { return u == t; };
}
auto InMask(uint64_t joined) {
  return [joined](int u) { return ((joined >> u) & 1) != 0; };
}

class innerJoinOptimizer final : public NodeVisitor {
 public:
  explicit innerJoinOptimizer(const OptimizerConfig& cfg, bool every_chain = false)
      : cfg_(cfg), everyChain_(every_chain) {}

  Result<NodePtr> Visit(const NodePtr& node) override {
    if (node->AsExpr() != nullptr) {
      // Subquery plans are runs of their own (RunOverEveryPlan).
      if (IsSubqueryExpr(*node)) return node;
      return Walk(*this, node);
    }
    if (!node->IsPlanStage()) return Walk(*this, node);
    ++nPlanStages_;
    if (hasPassRule(static_cast<const PlanStage&>(*node).kind())) return VisitStage(node);
    return WalkOther(node);
  }

 private:
  // Out of line, so that the frame every level of the recursion passes through stays
  // small.
  [[gnu::noinline]] Result<NodePtr> VisitStage(const NodePtr& node) {
    auto stage = std::static_pointer_cast<PlanStage>(node);
    switch (stage->kind()) {
      case StageKind::kFilter:
        return VisitFilter(std::static_pointer_cast<FilterStage>(stage));
      case StageKind::kUnion: {
        auto u = std::static_pointer_cast<UnionStage>(stage);
        innerJoinOptimizer ro(cfg_, everyChain_), lo(cfg_, everyChain_);
        DRAVO_ASSIGN_OR_RETURN(NodePtr r, VisitLevel(ro, u->right()));
        DRAVO_ASSIGN_OR_RETURN(NodePtr l, VisitLevel(lo, u->left()));
        NodePtr out = u;
        if (l != u->left() || r != u->right()) {
          out = NewUnionStage(u->unionKind(), PanicIfNotPlanStage("UnionStage", l),
                              PanicIfNotPlanStage("UnionStage", r));
        }
        return RegisterOpaqueInRegion(out);
      }
      case StageKind::kSubquerySource:
        return VisitSubquerySource(std::static_pointer_cast<SubquerySourceStage>(stage));
      case StageKind::kDravoSource: {
        const auto& s = stage->as<DravoSourceStage>();
        const int64_t weight = s.pipeline_ == nullptr ? 0 : s.pipeline_->Stages.size();
        sources_[QualifiedTableName(s.dbName_, s.aliasNames_.at(0))] = {weight, stage};
        return node;
      }
      case StageKind::kDynamicSource: {
        const auto& s = stage->as<DynamicSourceStage>();
        sources_[QualifiedTableName(s.dbName(), s.aliasName())] = {0, stage};
        return node;
      }
      case StageKind::kJoin:
        return VisitJoin(std::static_pointer_cast<JoinStage>(stage));
      default:
        return WalkOther(node);
    }
  }

  // Not a region: what lies below gets regions of its own.
  Result<NodePtr> WalkOther(const NodePtr& node) {
    const bool in_region = inRegion_;
    inRegion_ = false;
    Result<NodePtr> r = Walk(*this, node);
    inRegion_ = in_region;
    return r;
  }

  Result<NodePtr> VisitFilter(const std::shared_ptr<FilterStage>& fs) {
    if (fs->matcher() == nullptr) return Walk(*this, fs);
    DRAVO_ASSIGN_OR_RETURN(expressionParts parts, getConjunctiveTerms(fs->matcher()));
    // A column equality between two tables of the inner join below (the link a
    // comma join's rebuild left over) is one of its criteria: the order may follow it.
    PlanStagePtr source = fs->source();
    if (source->is<JoinStage>() && (source->as<JoinStage>().joinKind() == kInnerJoin ||
                                    source->as<JoinStage>().joinKind() == kCrossJoin)) {
      const auto& j = source->as<JoinStage>();
      std::set<std::string> tables;
      for (const ColumnPtr& c : j.Columns())
        tables.insert(QualifiedTableName(c->Database, c->Table));
      std::vector<ExprPtr> criteria;
      if (j.joinKind() == kInnerJoin && j.matcher() != nullptr) criteria.push_back(j.matcher());
      expressionParts rest;
      for (expressionPart& p : parts) {
        // Both columns of the join's own tables: an equality with an enclosing row's
        // column is the correlated filter that finds its rows by key, and stays one.
        if (isEqualityExpr(p.expr) && tables.count(QualifiedOf(p.expr->Child(0))) != 0 &&
            tables.count(QualifiedOf(p.expr->Child(1))) != 0) {
          criteria.push_back(p.expr);
        } else {
          rest.push_back(std::move(p));
        }
      }
      const bool moved = rest.size() != parts.size();
      parts = std::move(rest);
      if (moved) {
        source = NewJoinStage(kInnerJoin, j.left(), j.right(), combineExpressions(criteria));
      }
    }
    predicateParts_.insert(predicateParts_.end(), parts.begin(), parts.end());
    DRAVO_ASSIGN_OR_RETURN(NodePtr src, VisitLevel(*this, source));
    if (src == fs->source()) return NodePtr(fs);
    PlanStagePtr s = PanicIfNotPlanStage("FilterStage", src);
    if (parts.empty()) return NodePtr(s);
    return NodePtr(NewFilterStage(s, combine(parts)));
  }

  Result<NodePtr> VisitSubquerySource(std::shared_ptr<SubquerySourceStage> s) {
    OptimizerLogger(cfg_).Debugf(log::kDev, "attempting to optimize inner join in subquery '{}'",
                                 s->aliasName());
    innerJoinOptimizer sub(cfg_, everyChain_);
    DRAVO_ASSIGN_OR_RETURN(NodePtr src, VisitLevel(sub, s->source()));
    int64_t weight = sub.nPlanStages_;
    for (const auto& [name, leaf] : sub.sources_) weight += leaf.nPipelineStages;
    if (src != s->source()) {
      s = s->WithSource(PanicIfNotPlanStage("SubquerySourceStage", src));
    }
    nPlanStages_ += sub.nPlanStages_;
    for (const std::string& db : generateDbSetFromColumns(s->Columns())) {
      sources_[QualifiedTableName(db, s->aliasName())] = {weight, s};
    }
    hasSubquery_ = true;
    return NodePtr(s);
  }

  // A region child that is not a source: a leaf no equality names.
  NodePtr RegisterOpaqueInRegion(NodePtr n) {
    if (inRegion_) {
      sources_[OpaqueLeafName(sources_.size())] = {0, PanicIfNotPlanStage("JoinStage", n)};
    }
    return n;
  }

  Result<NodePtr> VisitJoin(const std::shared_ptr<JoinStage>& j) {
    if (!canOptimizeJoinSubtree(j->left()) || !canOptimizeJoinSubtree(j->right())) {
      return RegisterOpaqueInRegion(j);
    }
    std::vector<innerJoinExpr> criteria;
    if (isCommutativeJoinKind(j->joinKind())) criteria = getInnerJoinExprs(j->matcher());
    if (criteria.empty()) return VisitOtherJoin(j);

    exprs_.insert(exprs_.end(), criteria.begin(), criteria.end());
    const PlanStagePtr old_left = j->left();
    const bool ancestors = ancestorsAreLeft_;
    const bool in_region = inRegion_;
    inRegion_ = true;
    ancestorsAreLeft_ = false;
    Result<NodePtr> r = VisitLevel(*this, j->right());
    ancestorsAreLeft_ = ancestors;
    if (!r.ok()) return r;
    Result<NodePtr> l = VisitLevel(*this, j->left());
    inRegion_ = in_region;
    if (!l.ok()) return l;
    NodePtr current = j;
    if (*l != j->left() || *r != j->right()) {
      current = NewJoinStage(j->joinKind(), PanicIfNotPlanStage("JoinStage", *l),
                             PanicIfNotPlanStage("JoinStage", *r), j->matcher());
    }
    if (ancestorsAreLeft_ && atReorderingLeaf(old_left)) {
      DRAVO_ASSIGN_OR_RETURN(optimizedSubtree_, reorderInnerJoins());
    }
    return optimizedSubtree_ != nullptr ? optimizedSubtree_ : current;
  }

  // A join that is not part of a region: each side is optimized on its own.
  Result<NodePtr> VisitOtherJoin(const std::shared_ptr<JoinStage>& j) {
    OptimizerLogger(cfg_).Debugf(log::kDev, "attempting inner join optimization on {} subtree",
                                 j->joinKind());
    innerJoinOptimizer ro(cfg_, everyChain_), lo(cfg_, everyChain_);
    ro.predicateParts_ = std::move(predicateParts_);
    Result<NodePtr> r = VisitLevel(ro, j->right());
    lo.predicateParts_ = std::move(ro.predicateParts_);
    Result<NodePtr> l = r.ok() ? VisitLevel(lo, j->left()) : Result<NodePtr>(r.status());
    predicateParts_ = std::move(lo.predicateParts_);
    DRAVO_RETURN_IF_ERROR(r.status());
    DRAVO_RETURN_IF_ERROR(l.status());
    nPlanStages_ += ro.nPlanStages_ + lo.nPlanStages_;
    NodePtr out = j;
    if (*l != j->left() || *r != j->right()) {
      PlanStagePtr ls = PanicIfNotPlanStage("JoinStage", *l);
      PlanStagePtr rs = PanicIfNotPlanStage("JoinStage", *r);
      const bool swap = (j->joinKind() == kInnerJoin || j->joinKind() == kStraightJoin) &&
                        ro.nPlanStages_ > lo.nPlanStages_;
      out = swap ? NewJoinStage(j->joinKind(), rs, ls, j->matcher())
                 : NewJoinStage(j->joinKind(), ls, rs, j->matcher());
    }
    return RegisterOpaqueInRegion(out);
  }

  std::vector<tableEdge> getInnerJoinEqualities() const {
    std::vector<tableEdge> edges;
    for (const innerJoinExpr& e : exprs_) {
      if (!e.isEquality) continue;
      tableEdge t{QualifiedOf(e.expr->Child(0)), QualifiedOf(e.expr->Child(1))};
      if (sources_.count(t[0]) == 0 || sources_.count(t[1]) == 0) continue;
      if (!contains(edges, t)) edges.push_back(std::move(t));
    }
    return edges;
  }

  Result<PlanStagePtr> reorderInnerJoins() {
    std::vector<tableEdge> edges = getInnerJoinEqualities();
    std::vector<ExprPtr> all;
    for (const innerJoinExpr& e : exprs_) all.push_back(e.expr);
    cardinalityAlteringPredicates_.clear();
    for (const expressionPart& p : predicateParts_) {
      if (p.qualifiedTableNames.size() == 1)
        cardinalityAlteringPredicates_[p.qualifiedTableNames[0]] = p;
    }
    matcher_ = combineExpressions(all);
    paths_.clear();
    searchError_ = Status::OK();
    std::reverse(edges.begin(), edges.end());
    PrepareSearch(edges);
    SearchOrders(edges);
    memo_ = {};  // up to the bound's states: not kept past the search
    DRAVO_RETURN_IF_ERROR(searchError_);
    if (paths_.empty()) return PlanStagePtr();
    return reconstructSubtree(paths_.back());
  }

  // The search over left-deep chains. A chain starts with an edge and adds, step by
  // step, an edge that meets one table of the chain and one outside it; among chains
  // that rank alike the last in edge-list order wins (the first edge's, then the
  // next's...). Past the first edge a chain ranks only by the set of tables joined so
  // far and the steps still to come, besides whether every step so far was a self
  // join and how the tie-break over its tables stands, so the best rest of the chain
  // for each such state is worked out once: the search visits joined sets, not orders.
  // A region whose sets are too many is ordered greedily, step by step.
  void SearchOrders(const std::vector<tableEdge>& edges) {
    if (!Connected()) return;  // a table no equality reaches: no chain holds every table
    memo_.clear();
    tieIds_.clear();
    tieEndsDynamic_.assign(2, false);
    if (everyChain_ && tables_.size() <= kMaxRankedEveryChainTables) {
      RankEveryChain(edges);
      return;
    }
    if (tables_.size() <= kMaxSearchedTables) {
      if (Status twins = FindTwins(); !twins.ok()) return void(searchError_ = std::move(twins));
      if (SearchEveryState(edges)) return;
    }
    if (!searchError_.ok()) return;
    OptimizerLogger(cfg_).Debugf(
        log::kDev,
        "inner join order search past its bound ({} tables): the order is built greedily",
        tables_.size());
    memo_.clear();
    paths_.clear();
    for (size_t i = 0; i < edges.size() && searchError_.ok(); ++i) {
      auto [e, t] = FirstEdge(edges, i);
      RecordGreedy(e, t, static_cast<int>(i));
    }
  }

  // Whether the edges reach every table.
  bool Connected() const {
    if (tables_.empty()) return false;
    std::vector<char> reached(tables_.size(), 0);
    reached[0] = 1;
    for (bool grew = true; grew;) {
      grew = false;
      for (const std::array<int, 2>& ends : edgeTables_) {
        if (reached[ends[0]] == reached[ends[1]]) continue;
        reached[ends[0]] = reached[ends[1]] = 1;
        grew = true;
      }
    }
    return std::all_of(reached.begin(), reached.end(), [](char c) { return c != 0; });
  }

  // The edge as the chain's first: the heavier table first; at equal weights the
  // second is the one met on its own unique key, if either is.
  std::pair<tableEdge, std::array<int, 2>> FirstEdge(const std::vector<tableEdge>& edges,
                                                     size_t i) const {
    tableEdge e = edges[i];
    std::array<int, 2> t = edgeTables_[i];
    const int64_t w0 = tables_[t[0]].weight, w1 = tables_[t[1]].weight;
    if (w0 < w1 || (w0 == w1 && KindOf(t[0], Only(t[1])) < KindOf(t[1], Only(t[0])))) {
      std::swap(e[0], e[1]);
      std::swap(t[0], t[1]);
    }
    return {e, t};
  }

  // Records the best chain from each first edge; false past the bound on states.
  bool SearchEveryState(const std::vector<tableEdge>& edges) {
    for (size_t i = 0; i < edges.size(); ++i) {
      auto [e, t] = FirstEdge(edges, i);
      if (tables_.size() == 2) {
        RecordRanked(path{e}, {static_cast<int>(i)});
        if (!searchError_.ok()) return false;
        continue;
      }
      Result<bool> self = SelfJoinsFrom(true, static_cast<int>(i));
      if (!self.ok()) {
        searchError_ = self.status();
        return false;
      }
      const searchStep* rest =
          BestRest((uint64_t{1} << t[0]) | (uint64_t{1} << t[1]), *self, TieAfter(kTieOpen, t[0]));
      if (rest == nullptr) return false;
      path p{e};
      pathRank rank;
      rank.potential = *self ? 1 + rest->lead : 0;
      rank.kinds.push_back(KindOf(t[1], Only(t[0])));
      for (const searchStep* s = rest; s->edge >= 0; s = s->next) {
        const std::array<int, 2>& st = edgeTables_[s->edge];
        p.push_back({*tables_[s->added].name, *tables_[st[0] == s->added ? st[1] : st[0]].name});
        rank.kinds.push_back(s->kind);
      }
      Record(p, std::move(rank));
    }
    return true;
  }

  // Leaves met by one table that nothing but their names tells apart (the points of a
  // star): from a state that holds none of two such, adding one or the other leads to
  // rests alike under their names, which rank alike, so the search, where the last found
  // among equals wins, ends with the one whose edge comes later. It tries only the leaf
  // whose edge is the last among those of its kind not joined yet, and so passes k + 1
  // sets of k such leaves instead of 2^k. Not where a table is a catalog's, whose
  // tie-break lets the first found among equals win.
  Status FindTwins() {
    const size_t n = tables_.size();
    higherTwins_.assign(n, 0);
    if (std::any_of(tables_.begin(), tables_.end(), [](const searchTable& t) { return t.dynamic; }))
      return Status::OK();
    std::vector<int> degree(n, 0), edge_of(n, -1);
    for (size_t i = 0; i < edgeTables_.size(); ++i) {
      for (int end : edgeTables_[i]) {
        ++degree[end];
        edge_of[end] = static_cast<int>(i);
      }
    }
    auto center = [&](int leaf) {
      const std::array<int, 2>& e = edgeTables_[edge_of[leaf]];
      return e[0] == leaf ? e[1] : e[0];
    };
    // How the equalities of `t` meet `with`, in a fixed order.
    auto meets = [&](int t, int with) {
      std::vector<stepKind> kinds;
      for (const auto& [other, kind] : tables_[t].meets) {
        if (other == with) kinds.push_back(kind);
      }
      std::sort(kinds.begin(), kinds.end());
      return kinds;
    };
    auto partnersAlike = [&](int c, int u, int v) {
      for (const std::vector<std::vector<int>>& key : tables_[c].keyPartners) {
        for (const std::vector<int>& with : key) {
          if (std::count(with.begin(), with.end(), u) != std::count(with.begin(), with.end(), v))
            return false;
        }
      }
      return true;
    };
    for (int u = 0; u < static_cast<int>(n); ++u) {
      if (degree[u] != 1) continue;
      const int c = center(u);
      const searchTable& tu = tables_[u];
      for (int v = 0; v < static_cast<int>(n); ++v) {
        if (v == u || degree[v] != 1 || edge_of[v] < edge_of[u] || center(v) != c) continue;
        const searchTable& tv = tables_[v];
        if (tu.weight != tv.weight || tu.filtered != tv.filtered ||
            tu.keyPartners != tv.keyPartners || meets(u, c) != meets(v, c) ||
            meets(c, u) != meets(c, v) || !partnersAlike(c, u, v)) {
          continue;
        }
        DRAVO_ASSIGN_OR_RETURN(const bool self_u, SelfJoinsFrom(true, edge_of[u]));
        DRAVO_ASSIGN_OR_RETURN(const bool self_v, SelfJoinsFrom(true, edge_of[v]));
        if (self_u == self_v) higherTwins_[u] |= uint64_t{1} << v;
      }
    }
    return Status::OK();
  }

  // Records every chain, edge-list order first, each ranked whole.
  void RankEveryChain(const std::vector<tableEdge>& edges) {
    for (size_t i = 0; i < edges.size() && searchError_.ok(); ++i) {
      auto [e, t] = FirstEdge(edges, i);
      path p{e};
      std::vector<int> ids{static_cast<int>(i)};
      std::vector<char> in(tables_.size(), 0);
      in[t[0]] = in[t[1]] = 1;
      ExtendEveryWay(p, ids, in);
    }
  }
  // Recurses once per table, at most kMaxRankedEveryChainTables deep.
  void ExtendEveryWay(path& p, std::vector<int>& ids, std::vector<char>& in) {
    if (p.size() + 1 == tables_.size()) return RecordRanked(p, ids);
    for (size_t i = 0; i < edgeTables_.size() && searchError_.ok(); ++i) {
      const std::array<int, 2>& ends = edgeTables_[i];
      if ((in[ends[0]] != 0) == (in[ends[1]] != 0)) continue;
      const int added = ends[in[ends[0]] != 0 ? 1 : 0];
      p.push_back({*tables_[added].name, *tables_[ends[0] == added ? ends[1] : ends[0]].name});
      ids.push_back(static_cast<int>(i));
      in[added] = 1;
      ExtendEveryWay(p, ids, in);
      in[added] = 0;
      ids.pop_back();
      p.pop_back();
    }
  }

  // The tables of the region by index, with what the ranking reads of each.
  struct searchTable {
    const std::string* name = nullptr;
    int64_t weight = 0;
    bool dynamic = false;
    bool filtered = false;  // a condition on it alone
    // For each equality with another table of the region, that table and how a step
    // adding this one meets it.
    std::vector<std::pair<int, stepKind>> meets;
    // For each unique index of several columns, for each column, the tables of the
    // region an equality meets it with.
    std::vector<std::vector<std::vector<int>>> keyPartners;
  };
  void PrepareSearch(const std::vector<tableEdge>& edges) {
    std::map<std::string, int>& index = tableIndex_;
    index.clear();
    tables_.clear();
    for (const auto& [name, leaf] : sources_) {
      index[name] = static_cast<int>(tables_.size());
      searchTable t;
      t.name = &name;
      t.weight = leaf.nPipelineStages;
      t.dynamic = leaf.dataSource->is<DynamicSourceStage>();
      t.filtered = cardinalityAlteringPredicates_.count(name) != 0;
      tables_.push_back(std::move(t));
    }
    auto indexOf = [&](const SQLExpr& e) {
      auto it = index.find(QualifiedOf(e));
      return it == index.end() ? -1 : it->second;
    };
    for (const innerJoinExpr& x : exprs_) {
      if (!x.isEquality) continue;
      const std::array<int, 2> t{indexOf(x.expr->Child(0)), indexOf(x.expr->Child(1))};
      const std::array<bool, 2> unique{IsUniqueColumn(x.expr->Child(0)),
                                       IsUniqueColumn(x.expr->Child(1))};
      for (int side = 0; side < 2; ++side) {
        if (t[side] < 0 || t[1 - side] < 0) continue;
        const stepKind kind = unique[side]       ? stepKind::kToUnique
                              : unique[1 - side] ? stepKind::kFromUnique
                                                 : stepKind::kManyToMany;
        tables_[t[side]].meets.emplace_back(t[1 - side], kind);
      }
    }
    for (const auto& [name, leaf] : sources_) {
      if (!leaf.dataSource->is<DravoSourceStage>()) continue;
      searchTable& t = tables_[index.at(name)];
      for (const std::vector<std::string>& key :
           leaf.dataSource->as<DravoSourceStage>().uniqueKeys_) {
        std::vector<std::vector<int>> partners;
        for (const std::string& column : key) {
          std::vector<int> with;
          for (const innerJoinExpr& x : exprs_) {
            if (!x.isEquality) continue;
            for (int side = 0; side < 2; ++side) {
              const SQLExpr& a = x.expr->Child(side);
              const int other = indexOf(x.expr->Child(1 - side));
              if (other >= 0 && QualifiedOf(a) == name &&
                  a.as<SQLColumnExpr>().columnName == column) {
                with.push_back(other);
              }
            }
          }
          partners.push_back(std::move(with));
        }
        t.keyPartners.push_back(std::move(partners));
      }
    }
    edgeTables_.clear();
    for (const tableEdge& e : edges) edgeTables_.push_back({index.at(e[0]), index.at(e[1])});
    edgeSelfJoins_.assign(edges.size(), -1);
    edges_ = edges;
  }

  // The best way a step meets the added table over the equalities between it and the
  // tables `joined` holds.
  template <typename Joined>
  stepKind KindOf(int added, Joined joined) const {
    stepKind best = stepKind::kManyToMany;
    for (const auto& [other, kind] : tables_[added].meets) {
      if (joined(other)) best = std::min(best, kind);
    }
    if (best == stepKind::kToUnique) return best;
    // Equalities on every column of one of its unique indexes of several columns.
    for (const std::vector<std::vector<int>>& key : tables_[added].keyPartners) {
      const bool covered = std::all_of(key.begin(), key.end(), [&](const std::vector<int>& with) {
        return std::any_of(with.begin(), with.end(), joined);
      });
      if (covered) return stepKind::kToUnique;
    }
    return best;
  }

  // Whether a chain whose steps so far were all self joins (`so_far`) still is after
  // the edge; a failing check ends the search.
  Result<bool> SelfJoinsFrom(bool so_far, int edge) {
    if (hasSubquery_ || !so_far) return false;
    int8_t& known = edgeSelfJoins_[edge];
    if (known < 0) {
      const PlanStagePtr& a = sources_.at(edges_[edge][0]).dataSource;
      const PlanStagePtr& b = sources_.at(edges_[edge][1]).dataSource;
      bool ok = false;
      if (a->is<DravoSourceStage>() && b->is<DravoSourceStage>()) {
        DRAVO_ASSIGN_OR_RETURN(
            ok, canSelfInnerJoinTables(OptimizerLogger(cfg_), a->as<DravoSourceStage>(),
                                       b->as<DravoSourceStage>(), matcher_, emptyDbData()));
      }
      known = ok ? 1 : 0;
    }
    return known == 1;
  }

  // How the tie-break over a chain's tables stands after its shared part: still open,
  // or decided by a table there (a catalog table: the first chain found wins; a
  // filtered one: the last).
  static constexpr int kTieOpen = 0, kTieDynamic = 1, kTieFiltered = 2;
  int TieAfter(int tie, int added) const {
    if (tie != kTieOpen) return tie;
    if (tables_[added].dynamic) return kTieDynamic;
    return tables_[added].filtered ? kTieFiltered : kTieOpen;
  }

  // The best rest of a chain from a state: its first step (edge -1: every table is
  // joined) and what ranks it, summed over the steps.
  struct searchStep {
    int edge = -1;
    int added = -1;
    stepKind kind = stepKind::kToUnique;
    const searchStep* next = nullptr;
    int lead = 0;  // leading self-join steps
    int manyToMany = 0;
    int fromUnique = 0;
    uint64_t kinds = 0;  // two bits a step, the first the highest
    // The steps' tables as the tie-break reads them, up to the first that decides
    // it: equal ids, equal tie-breaks.
    int tieId = 1;
  };

  int TieIdOf(int added, int rest) {
    const searchTable& t = tables_[added];
    const int decided = t.dynamic ? kTieDynamic : t.filtered ? kTieFiltered : kTieOpen;
    const std::array<int64_t, 3> key{t.dynamic ? 0 : t.weight, decided,
                                     decided == kTieOpen ? rest : 0};
    auto [it, fresh] = tieIds_.try_emplace(key, static_cast<int>(tieEndsDynamic_.size()));
    if (fresh) {
      tieEndsDynamic_.push_back(decided == kTieDynamic ||
                                (decided == kTieOpen && tieEndsDynamic_[rest]));
    }
    return it->second;
  }

  // Whether x ranks below y, two rests from the same state.
  bool RestLess(const searchStep& x, const searchStep& y, bool self_joins, int tie) const {
    if (self_joins && x.lead != y.lead) return x.lead < y.lead;
    if (x.manyToMany != y.manyToMany) return x.manyToMany > y.manyToMany;
    if (x.fromUnique != y.fromUnique) return x.fromUnique > y.fromUnique;
    if (x.kinds != y.kinds) return x.kinds > y.kinds;
    if (tie != kTieOpen) return tie == kTieDynamic;
    for (const searchStep *a = &x, *b = &y; a->edge >= 0; a = a->next, b = b->next) {
      if (a->tieId == b->tieId) return tieEndsDynamic_[a->tieId];
      const searchTable& ta = tables_[a->added];
      const searchTable& tb = tables_[b->added];
      if (ta.dynamic) return true;
      if (tb.dynamic) return false;
      if (ta.weight != tb.weight) return ta.weight > tb.weight;
      if (ta.filtered) return false;
      if (tb.filtered) return true;
    }
    return false;
  }

  // The best rest of a chain that has joined `joined`; nullptr past the bound on
  // states or when a check fails (searchError_).
  const searchStep* BestRest(uint64_t joined, bool self_joins, int tie) {
    const uint64_t key = joined | (uint64_t{self_joins} << 62) | (uint64_t(tie) << 60);
    if (auto it = memo_.find(key); it != memo_.end()) return &it->second;
    if (memo_.size() >= kMaxSearchStates) return nullptr;
    const int n = static_cast<int>(tables_.size());
    searchStep best;
    if (joined != (uint64_t{1} << n) - 1) {
      const int later = n - std::popcount(joined) - 1;  // steps after the next
      bool found = false;
      for (size_t i = 0; i < edgeTables_.size(); ++i) {
        const uint64_t u = uint64_t{1} << edgeTables_[i][0];
        const uint64_t v = uint64_t{1} << edgeTables_[i][1];
        if (((joined & u) == 0) == ((joined & v) == 0)) continue;
        const int added = edgeTables_[i][(joined & u) != 0 ? 1 : 0];
        if ((higherTwins_[added] & ~joined) != 0) continue;  // a twin still to come wins
        Result<bool> self = SelfJoinsFrom(self_joins, static_cast<int>(i));
        if (!self.ok()) {
          searchError_ = self.status();
          return nullptr;
        }
        const searchStep* rest =
            BestRest(joined | (uint64_t{1} << added), *self, TieAfter(tie, added));
        if (rest == nullptr) return nullptr;
        searchStep c;
        c.edge = static_cast<int>(i);
        c.added = added;
        c.kind = KindOf(added, InMask(joined));
        c.next = rest;
        c.lead = *self ? 1 + rest->lead : 0;
        c.manyToMany = rest->manyToMany + (c.kind == stepKind::kManyToMany);
        c.fromUnique = rest->fromUnique + (c.kind == stepKind::kFromUnique);
        c.kinds = rest->kinds | (static_cast<uint64_t>(c.kind) << (2 * later));
        c.tieId = TieIdOf(added, rest->tieId);
        if (!found || !RestLess(c, best, self_joins, tie)) best = c;
        found = true;
      }
    }
    return &memo_.emplace(key, best).first->second;
  }

  // The chain from the first edge that takes at each step the step that ranks best
  // on its own; the last found among equals.
  void RecordGreedy(const tableEdge& first, const std::array<int, 2>& t, int edge) {
    path p{first};
    std::vector<int> ids{edge};
    std::vector<char> in(tables_.size(), 0);
    in[t[0]] = in[t[1]] = 1;
    auto joined = [&](int u) { return in[u] != 0; };
    Result<bool> self = SelfJoinsFrom(true, edge);
    if (!self.ok()) return void(searchError_ = self.status());
    bool self_joins = *self;
    while (p.size() + 1 < tables_.size()) {
      int best = -1, best_added = -1;
      bool best_self = false;
      stepKind best_kind = stepKind::kManyToMany;
      for (size_t i = 0; i < edgeTables_.size(); ++i) {
        const std::array<int, 2>& ends = edgeTables_[i];
        if ((in[ends[0]] != 0) == (in[ends[1]] != 0)) continue;
        const int added = ends[in[ends[0]] != 0 ? 1 : 0];
        Result<bool> s = SelfJoinsFrom(self_joins, static_cast<int>(i));
        if (!s.ok()) return void(searchError_ = s.status());
        const stepKind kind = KindOf(added, joined);
        if (best >= 0) {
          const searchTable& a = tables_[added];
          const searchTable& b = tables_[best_added];
          if (*s != best_self) {
            if (!*s) continue;
          } else if (kind != best_kind) {
            if (kind > best_kind) continue;
          } else if (a.dynamic ||
                     (!b.dynamic && (a.weight > b.weight ||
                                     (a.weight == b.weight && !a.filtered && b.filtered)))) {
            continue;
          }
        }
        best = static_cast<int>(i);
        best_added = added;
        best_self = *s;
        best_kind = kind;
      }
      if (best < 0) return;  // tables no equality reaches
      const std::array<int, 2>& bt = edgeTables_[best];
      p.push_back({*tables_[best_added].name, *tables_[bt[0] == best_added ? bt[1] : bt[0]].name});
      ids.push_back(best);
      in[best_added] = 1;
      self_joins = best_self;
    }
    RecordRanked(p, ids);
  }

  // How a path ranks before the tie-breaks over its tables: its self-join potential
  // (unless a subquery is joined) and how each of its steps meets its table.
  struct pathRank {
    int64_t potential = 0;
    std::vector<stepKind> kinds;
  };

  // Records the path of the edges `ids`, ranked here.
  void RecordRanked(const path& p, const std::vector<int>& ids) {
    pathRank rank;
    for (int id : ids) {
      Result<bool> self = SelfJoinsFrom(true, id);
      if (!self.ok()) return void(searchError_ = self.status());
      if (!*self) break;
      ++rank.potential;
    }
    std::vector<char> in(tables_.size(), 0);
    const std::vector<std::string> order = chainOrder(p);
    in[tableIndex_.at(order[0])] = 1;
    for (size_t k = 1; k < order.size(); ++k) {
      const int t = tableIndex_.at(order[k]);
      rank.kinds.push_back(KindOf(t, [&](int u) { return in[u] != 0; }));
      in[t] = 1;
    }
    Record(p, std::move(rank));
  }

  // Keeps the better of the kept path and p; p wins unless it ranks below.
  void Record(const path& p, pathRank rank) {
    if (paths_.empty() || !Less(p, rank, paths_.back(), bestRank_)) {
      paths_.assign(1, p);
      bestRank_ = std::move(rank);
    }
  }

  bool Less(const path& p, const pathRank& pr, const path& k, const pathRank& kr) const {
    if (!hasSubquery_ && pr.potential != kr.potential) return pr.potential < kr.potential;
    const std::vector<stepKind>& ps = pr.kinds;
    const std::vector<stepKind>& ks = kr.kinds;
    if (ps != ks) {
      auto count = [](const std::vector<stepKind>& v, stepKind kind) {
        return std::count(v.begin(), v.end(), kind);
      };
      for (stepKind kind : {stepKind::kManyToMany, stepKind::kFromUnique}) {
        if (count(ps, kind) != count(ks, kind)) return count(ps, kind) > count(ks, kind);
      }
      return ks < ps;
    }
    for (size_t i = 0; i < p.size(); ++i) {
      const joinLeafSource& a = sources_.at(p[i][0]);
      const joinLeafSource& b = sources_.at(k[i][0]);
      if (a.dataSource->is<DynamicSourceStage>()) return true;
      if (b.dataSource->is<DynamicSourceStage>()) return false;
      if (a.nPipelineStages != b.nPipelineStages) {
        return i == 0 ? a.nPipelineStages < b.nPipelineStages
                      : a.nPipelineStages > b.nPipelineStages;
      }
      if (cardinalityAlteringPredicates_.count(p[i][0]) != 0) return false;
      if (cardinalityAlteringPredicates_.count(k[i][0]) != 0) return true;
    }
    return false;
  }

  // Whether the column's values are unique among its table's rows.
  bool IsUniqueColumn(const SQLExpr& e) const {
    const auto& c = e.as<SQLColumnExpr>();
    auto it = sources_.find(QualifiedTableName(c.databaseName, c.tableName));
    if (it == sources_.end() || !it->second.dataSource->is<DravoSourceStage>()) return false;
    const auto& u = it->second.dataSource->as<DravoSourceStage>().uniqueColumns_;
    return std::find(u.begin(), u.end(), c.columnName) != u.end();
  }

  // The equality of the criterion whose added side is a unique key first, so that a
  // lookup made of the join's first equality reads the added table by that key.
  void PutUniqueKeyFirst(std::vector<ExprPtr>& operands, const std::string& added) const {
    auto keyed = [&](const ExprPtr& e) {
      if (!isEqualityExpr(e)) return false;
      for (int side = 0; side < 2; ++side) {
        if (QualifiedOf(e->Child(side)) == added && IsUniqueColumn(e->Child(side))) return true;
      }
      return false;
    };
    auto it = std::find_if(operands.begin(), operands.end(), keyed);
    if (it == operands.end()) it = FirstOfCoveredUniqueKey(operands, added);
    if (it != operands.end()) std::rotate(operands.begin(), it, it + 1);
  }

  // Without such an equality: the equality on the first column of a unique index of the
  // added table whose every column the operands equate with another table's, since that
  // column is the index's own way in (the database reads the index by its prefix); the
  // end when there is none.
  std::vector<ExprPtr>::iterator FirstOfCoveredUniqueKey(std::vector<ExprPtr>& operands,
                                                         const std::string& added) const {
    auto source = sources_.find(added);
    if (source == sources_.end() || !source->second.dataSource->is<DravoSourceStage>()) {
      return operands.end();
    }
    // The operand equating the added table's column with another table's, or the end.
    auto equating = [&](const std::string& column) {
      return std::find_if(operands.begin(), operands.end(), [&](const ExprPtr& e) {
        if (!isEqualityExpr(e)) return false;
        for (int side = 0; side < 2; ++side) {
          const SQLExpr& c = e->Child(side);
          if (QualifiedOf(c) == added && c.as<SQLColumnExpr>().columnName == column) return true;
        }
        return false;
      });
    };
    for (const std::vector<std::string>& key :
         source->second.dataSource->as<DravoSourceStage>().uniqueKeys_) {
      const bool covered = std::all_of(key.begin(), key.end(), [&](const std::string& column) {
        return equating(column) != operands.end();
      });
      if (covered) return equating(key.front());
    }
    return operands.end();
  }

  Result<PlanStagePtr> reconstructSubtree(const path& p) {
    std::vector<innerJoinExpr> pending = exprs_;
    std::vector<ExprPtr> bound;
    for (const tableEdge& e : p) {
      auto it = std::find_if(pending.begin(), pending.end(), [&](const innerJoinExpr& x) {
        if (!x.isEquality) return false;
        const std::string a = QualifiedOf(x.expr->Child(0));
        const std::string b = QualifiedOf(x.expr->Child(1));
        return (a == e[0] || a == e[1]) && (b == e[0] || b == e[1]);
      });
      if (it == pending.end()) return PlanStagePtr();
      bound.push_back(it->expr);
      pending.erase(it);
    }
    struct freeCriterion {
      ExprPtr expr;
      std::vector<std::string> tables;
    };
    std::vector<freeCriterion> free;
    for (const innerJoinExpr& x : pending) {
      DRAVO_ASSIGN_OR_RETURN(std::vector<std::string> tables, referencedTables(x.expr));
      free.push_back({x.expr, std::move(tables)});
    }
    std::set<std::string> treeTables;
    PlanStagePtr tree;
    for (size_t i = 0; i < p.size(); ++i) {
      ExprPtr c = bound[i];
      DRAVO_ASSIGN_OR_RETURN(std::vector<std::string> tables, referencedTables(c));
      treeTables.insert(tables.begin(), tables.end());
      std::vector<ExprPtr> operands{c};
      for (auto f = free.begin(); f != free.end();) {
        const bool covered = std::all_of(f->tables.begin(), f->tables.end(),
                                         [&](const auto& t) { return treeTables.count(t) != 0; });
        if (!covered) {
          ++f;
          continue;
        }
        operands.push_back(f->expr);
        f = free.erase(f);
      }
      PutUniqueKeyFirst(operands, i == 0 ? p[0][1] : p[i][0]);
      if (operands.size() > 1) c = NewSQLAndExpr(operands);
      tree = i == 0 ? NewJoinStage(kInnerJoin, sources_.at(p[0][0]).dataSource,
                                   sources_.at(p[0][1]).dataSource, c)
                    : NewJoinStage(kInnerJoin, tree, sources_.at(p[i][0]).dataSource, c);
    }
    // A criterion naming a table outside the region (a correlated column in an ON
    // clause) has no join to go to: the region keeps its shape.
    if (!free.empty()) return PlanStagePtr();
    exprs_.clear();
    return tree;
  }

  const OptimizerConfig& cfg_;
  const bool everyChain_;  // ranks every chain (the search's reference)
  std::vector<innerJoinExpr> exprs_;
  std::map<std::string, joinLeafSource> sources_;
  expressionParts predicateParts_;
  int64_t nPlanStages_ = 0;
  bool hasSubquery_ = false;
  PlanStagePtr optimizedSubtree_;
  bool ancestorsAreLeft_ = true;
  bool inRegion_ = false;

  // The search state of one reordering.
  std::vector<path> paths_;
  ExprPtr matcher_;
  std::map<std::string, expressionPart> cardinalityAlteringPredicates_;
  pathRank bestRank_;
  Status searchError_;
  std::vector<searchTable> tables_;
  std::map<std::string, int> tableIndex_;
  std::vector<std::array<int, 2>> edgeTables_;
  std::vector<tableEdge> edges_;
  std::vector<int8_t> edgeSelfJoins_;  // -1 until checked
  std::vector<uint64_t> higherTwins_;  // by table: its twins whose edges come later
  std::unordered_map<uint64_t, searchStep> memo_;
  std::map<std::array<int64_t, 3>, int> tieIds_;
  std::vector<bool> tieEndsDynamic_;  // by tie id
};

template <bool kEveryChain>
Result<NodePtr> OptimizeInnerJoins(const OptimizerConfig& cfg, const NodePtr& n) {
  if (!cfg.optimizeInnerJoins) {
    OptimizerLogger(cfg).Warnf(log::kAdmin,
                               "optimize_inner_joins is false: skipping inner join optimizer");
    return n;
  }
  return RunOverEveryPlan(cfg, n, [](const OptimizerConfig& c, const NodePtr& plan) {
    innerJoinOptimizer o(c, kEveryChain);
    return VisitLevel(o, plan);
  });
}

}  // namespace

Result<NodePtr> optimizeInnerJoins(const OptimizerConfig& cfg, const NodePtr& n) {
  return OptimizeInnerJoins<false>(cfg, n);
}

Result<NodePtr> optimizeInnerJoinsRankingEveryChain(const OptimizerConfig& cfg, const NodePtr& n) {
  return OptimizeInnerJoins<true>(cfg, n);
}

}  // namespace dravo::evaluator
