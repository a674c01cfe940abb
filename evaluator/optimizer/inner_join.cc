// Inner-join reordering: each region of sources combined only by commutative joins
// with criteria is rebuilt as a left-deep chain of inner joins, in the order a
// bounded exhaustive search over the column equalities between its tables ranks best
// (mergeable self joins first; then the fewest steps that meet a table on a key unique
// on neither side, which multiply rows, and the fewest that meet it on a key unique
// only on the tree's side, those coming as late as they can; then pipeline weights
// position by position, then single-table filters; the last found among equals).
//
// A region child that is neither a source nor a join of the region (a union, a left
// or right join, a join without criteria) is registered under a name no equality
// can use, so a region holding one is never rebuilt and never loses it. Derived
// tables are visited with optimizers of their own; subquery plans are runs of their
// own (RunOverEveryPlan).

#include <algorithm>
#include <array>
#include <map>
#include <set>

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

// The search bound: candidate extensions tried per region.
constexpr int64_t kMaxPathEvaluations = 1'000'000;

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

bool pathHas(const path& p, const std::string& t) {
  for (const tableEdge& e : p) {
    if (e[0] == t || e[1] == t) return true;
  }
  return false;
}
bool contains(const path& p, const tableEdge& t) {
  for (const tableEdge& e : p) {
    if ((e[0] == t[0] && e[1] == t[1]) || (e[0] == t[1] && e[1] == t[0])) return true;
  }
  return false;
}
bool canIncludeEdge(const path& p, const tableEdge& t) {
  return p.empty() || pathHas(p, t[0]) || pathHas(p, t[1]);
}
bool satisfiesDependency(const path& p, const tableEdge& t) {
  return !(pathHas(p, t[0]) && pathHas(p, t[1]));
}
tableEdge orderCandidateEdge(const path& p, const tableEdge& t) {
  if (t[0] == t[1]) return t;
  if (pathHas(p, t[0])) return {t[1], t[0]};
  return t;
}
std::string edgeKey(const std::string& a, const std::string& b) { return a + "-" + b; }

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

class innerJoinOptimizer final : public NodeVisitor {
 public:
  explicit innerJoinOptimizer(const OptimizerConfig& cfg) : cfg_(cfg) {}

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
        innerJoinOptimizer ro(cfg_), lo(cfg_);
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
    innerJoinOptimizer sub(cfg_);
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
    innerJoinOptimizer ro(cfg_), lo(cfg_);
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
    cachedEdgeSelfJoinPotential_.clear();
    searchError_ = Status::OK();
    std::reverse(edges.begin(), edges.end());
    path candidate;
    std::vector<bool> used(edges.size(), false);
    evaluateTreeCandidates(candidate, edges, used);
    DRAVO_RETURN_IF_ERROR(searchError_);
    if (pathEvaluationCost_ >= kMaxPathEvaluations) {
      OptimizerLogger(cfg_).Debugf(
          log::kDev, "terminated inner join optimization search (cost at {})", pathEvaluationCost_);
    }
    if (paths_.empty()) return PlanStagePtr();
    return reconstructSubtree(paths_.back());
  }

  // The search over edge orders. The remaining edges of a candidate are the edges not
  // yet on it, in their list order; `used` marks those on it.
  void evaluateTreeCandidates(path& existing, const std::vector<tableEdge>& edges,
                              std::vector<bool>& used) {
    if (pathEvaluationCost_ >= kMaxPathEvaluations || !searchError_.ok()) return;
    const size_t n = sources_.size();
    if (existing.size() == 1) {
      tableEdge& e = existing[0];
      const int64_t w0 = sources_.at(e[0]).nPipelineStages;
      const int64_t w1 = sources_.at(e[1]).nPipelineStages;
      // Equal weights: the second table is the one met on its own unique key, if either is.
      if (w0 < w1 || (w0 == w1 && StepKinds({e[1], e[0]}) < StepKinds({e[0], e[1]}))) {
        std::swap(e[0], e[1]);
      }
      if (n - 1 == 1) return record(existing);
    } else if (existing.size() >= 2) {
      const tableEdge last = existing.back();
      existing.pop_back();
      const bool satisfies = satisfiesDependency(existing, last);
      const tableEdge ordered = orderCandidateEdge(existing, last);
      const bool includable = canIncludeEdge(existing, ordered);
      existing.push_back(satisfies ? ordered : last);
      if (!satisfies) return;
      if (existing.size() == n - 1) return record(existing);
      if (!includable) return;
    }
    for (size_t i = 0; i < edges.size(); ++i) {
      if (used[i]) continue;
      ++pathEvaluationCost_;
      used[i] = true;
      existing.push_back(edges[i]);
      evaluateTreeCandidates(existing, edges, used);
      existing.pop_back();
      used[i] = false;
    }
  }

  // How a path ranks before the tie-breaks over its tables: its self-join potential
  // (unless a subquery is joined) and how each of its steps meets its table.
  struct pathRank {
    int64_t potential = 0;
    std::vector<stepKind> kinds;
  };

  Result<pathRank> Rank(const path& p) {
    pathRank r;
    if (!hasSubquery_) {
      DRAVO_ASSIGN_OR_RETURN(r.potential, PathPotential(p));
    }
    r.kinds = StepKinds(chainOrder(p));
    return r;
  }

  // Keeps the better of the kept path and p; p wins unless it ranks below. The kept
  // path's rank is held beside it: the search records up to its whole budget of paths.
  void record(const path& p) {
    Result<pathRank> rank = Rank(p);
    if (!rank.ok()) {
      searchError_ = rank.status();
      return;
    }
    if (paths_.empty() || !Less(p, *rank, paths_.back(), bestRank_)) {
      paths_.assign(1, p);
      bestRank_ = std::move(*rank);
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

  // The best way each step of the chain meets its table over the equalities between
  // that table and the ones before it.
  std::vector<stepKind> StepKinds(const std::vector<std::string>& order) const {
    std::vector<stepKind> out;
    for (size_t k = 1; k < order.size(); ++k) {
      const auto before = order.begin() + static_cast<std::ptrdiff_t>(k);
      stepKind best = stepKind::kManyToMany;
      for (const innerJoinExpr& x : exprs_) {
        if (!x.isEquality) continue;
        for (int side = 0; side < 2; ++side) {
          const SQLExpr& added = x.expr->Child(side);
          const SQLExpr& other = x.expr->Child(1 - side);
          if (QualifiedOf(added) != order[k] ||
              std::find(order.begin(), before, QualifiedOf(other)) == before) {
            continue;
          }
          const stepKind kind = IsUniqueColumn(added)   ? stepKind::kToUnique
                                : IsUniqueColumn(other) ? stepKind::kFromUnique
                                                        : stepKind::kManyToMany;
          best = std::min(best, kind);
        }
      }
      if (best != stepKind::kToUnique && MeetsAUniqueIndex(order[k], order.begin(), before)) {
        best = stepKind::kToUnique;
      }
      out.push_back(best);
    }
    return out;
  }

  // Whether the equalities between the added table and the tables in [first, last)
  // cover every column of one of its unique indexes of several columns.
  bool MeetsAUniqueIndex(const std::string& added, std::vector<std::string>::const_iterator first,
                         std::vector<std::string>::const_iterator last) const {
    auto it = sources_.find(added);
    if (it == sources_.end() || !it->second.dataSource->is<DravoSourceStage>()) return false;
    auto equated = [&](const std::string& column) {
      for (const innerJoinExpr& x : exprs_) {
        if (!x.isEquality) continue;
        for (int side = 0; side < 2; ++side) {
          const SQLExpr& a = x.expr->Child(side);
          if (QualifiedOf(a) == added && a.as<SQLColumnExpr>().columnName == column &&
              std::find(first, last, QualifiedOf(x.expr->Child(1 - side))) != last) {
            return true;
          }
        }
      }
      return false;
    };
    for (const std::vector<std::string>& key :
         it->second.dataSource->as<DravoSourceStage>().uniqueKeys_) {
      if (std::all_of(key.begin(), key.end(), equated)) return true;
    }
    return false;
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

  Result<int64_t> PathPotential(const path& p) {
    int64_t count = 0;
    for (const tableEdge& e : p) {
      const std::string ek = edgeKey(e[0], e[1]);
      bool ok;
      if (auto it = cachedEdgeSelfJoinPotential_.find(ek);
          it != cachedEdgeSelfJoinPotential_.end()) {
        ok = it->second;
      } else {
        const PlanStagePtr& a = sources_.at(e[0]).dataSource;
        const PlanStagePtr& b = sources_.at(e[1]).dataSource;
        if (!a->is<DravoSourceStage>() || !b->is<DravoSourceStage>()) break;
        DRAVO_ASSIGN_OR_RETURN(
            ok, canSelfInnerJoinTables(OptimizerLogger(cfg_), a->as<DravoSourceStage>(),
                                       b->as<DravoSourceStage>(), matcher_, emptyDbData()));
        cachedEdgeSelfJoinPotential_[ek] = ok;
        cachedEdgeSelfJoinPotential_[edgeKey(e[1], e[0])] = ok;
      }
      if (!ok) break;
      ++count;
    }
    return count;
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
  std::vector<innerJoinExpr> exprs_;
  std::map<std::string, joinLeafSource> sources_;
  expressionParts predicateParts_;
  int64_t nPlanStages_ = 0;
  bool hasSubquery_ = false;
  PlanStagePtr optimizedSubtree_;
  bool ancestorsAreLeft_ = true;
  bool inRegion_ = false;
  int64_t pathEvaluationCost_ = 0;

  // The search state of one reordering.
  std::vector<path> paths_;
  ExprPtr matcher_;
  std::map<std::string, expressionPart> cardinalityAlteringPredicates_;
  pathRank bestRank_;
  std::map<std::string, bool> cachedEdgeSelfJoinPotential_;
  Status searchError_;
};

}  // namespace

Result<NodePtr> optimizeInnerJoins(const OptimizerConfig& cfg, const NodePtr& n) {
  if (!cfg.optimizeInnerJoins) {
    OptimizerLogger(cfg).Warnf(log::kAdmin,
                               "optimize_inner_joins is false: skipping inner join optimizer");
    return n;
  }
  return RunOverEveryPlan(cfg, n, [](const OptimizerConfig& c, const NodePtr& plan) {
    innerJoinOptimizer o(c);
    return VisitLevel(o, plan);
  });
}

}  // namespace dravo::evaluator
