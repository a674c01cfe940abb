// The alias namer (a desugaring pass) and the DISTINCT rewrite.
#include "parser/distinct_rewrite.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parser/ast_print.h"
#include "parser/desugar_internal.h"
#include "parser/keywords.h"
#include "parser/rewrite_budget.h"
#include "parser/walk.h"

namespace dravo::parser {

namespace desugar_internal {

namespace {

// Gives every unaliased select expression of every SELECT an alias: a column's
// name (scope-qualified system variables keep "scope.name"), otherwise the
// expression's SQL text, so every result column has the name clients expect.
class Namer final : public PassThroughWalker {
 public:
  Result<Entry> PreVisit(const Entry& node) override {
    auto select = node.As<Select>();
    if (select == nullptr || select->SelectExprs == nullptr) return node;
    for (SelectExpr& s : *select->SelectExprs) {
      auto item = s.As<NonStarExpr>();
      if (item == nullptr || item->As.IsSome() || !item->Expr) continue;
      if (auto col = item->Expr.As<ColName>(); col != nullptr) {
        if (col->Qualifier.IsSome() && !col->Qualifier.Unwrap().empty() &&
            col->Qualifier.Unwrap()[0] == '@') {
          item->As = option::String(col->Qualifier.Unwrap() + "." + col->Name);
        } else {
          item->As = option::String(col->Name);
        }
      } else {
        DRAVO_ASSIGN_OR_RETURN(std::string text, CheckedString(*item->Expr));
        item->As = option::String(std::move(text));
      }
    }
    return node;
  }
};

}  // namespace

std::unique_ptr<Walker> NewNamer() { return std::make_unique<Namer>(); }

}  // namespace desugar_internal

namespace {

using desugar_internal::PassThroughWalker;

// Collects what one select expression (or a HAVING clause) holds.
class DistinctFuncExprFinder final : public PassThroughWalker {
 public:
  Result<Entry> PreVisit(const Entry& node) override {
    if (node.Is<Subquery>() && !node.empty()) {
      foundSubquery = true;
    } else if (auto f = node.As<FuncExpr>(); f != nullptr) {
      if (f->Distinct) {
        distinctExprs.push_back(f);
      } else if (IsAggregationFunction(f->Name)) {
        foundNonDistinctAgg = true;
      }
    }
    return node;
  }

  std::vector<std::shared_ptr<FuncExpr>> distinctExprs;
  bool foundNonDistinctAgg = false;
  bool foundSubquery = false;
};

struct DistinctFuncState {
  std::shared_ptr<FuncExpr> distinctFuncExpr;
  size_t expressionIndex = 0;
};

class DistinctRewriter final : public Walker {
 public:
  Result<Entry> PreVisit(const Entry& node) override {
    if (node.Is<TableExprs>()) {
      inTableContext_ = true;
    } else if (node.Is<StarExpr>() || node.Is<NonStarExpr>() || node.Is<Where>()) {
      inTableContext_ = false;
    } else if (auto select = node.As<Select>(); select != nullptr && inTableContext_) {
      DRAVO_RETURN_IF_ERROR(Examine(select));
    }
    return node;
  }

  Result<Entry> PostVisit(const Entry& node) override {
    auto select = node.As<Select>();
    if (select == nullptr) return node;
    auto it = distinctMaps_.find(select.get());
    if (it == distinctMaps_.end() || !it->second.has_value()) return node;
    DistinctFuncState state = *it->second;
    distinctMaps_.erase(it);
    return Rewrite(select, state);
  }

 private:
  // Records whether `s` can be rewritten, and how.
  Status Examine(const std::shared_ptr<Select>& s) {
    if (distinctMaps_.count(s.get()) != 0) return Status();
    // Grouping twice changes what these clauses see: HAVING, ORDER BY and LIMIT
    // would apply to the inner groups (one per key and distinct value) instead
    // of the final rows, and SELECT DISTINCT would no longer remove duplicates
    // among the final rows. Such a SELECT is left as it is.
    if (s->Having != nullptr || (s->OrderBy != nullptr && !s->OrderBy->empty()) ||
        s->Limit != nullptr || (s->QueryGlobals != nullptr && s->QueryGlobals->Distinct) ||
        s->SelectExprs == nullptr) {
      return Status();
    }
    std::optional<DistinctFuncState> state;
    bool rewritable = true;
    for (size_t i = 0; i < s->SelectExprs->size() && rewritable; ++i) {
      const SelectExpr& item = (*s->SelectExprs)[i];
      DistinctFuncExprFinder finder;
      DRAVO_RETURN_IF_ERROR(Walk(finder, Entry(item)).status());
      if (finder.foundNonDistinctAgg || finder.distinctExprs.size() > 1) {
        rewritable = false;
      } else if (finder.distinctExprs.size() == 1) {
        const std::shared_ptr<FuncExpr>& f = finder.distinctExprs[0];
        auto non_star = item.As<NonStarExpr>();
        if (finder.foundSubquery || state.has_value() || non_star == nullptr ||
            non_star->Expr.get() != f.get() || !HasPlainFirstArgument(*f)) {
          // Only a call that is the whole select expression can move to the
          // outer query unchanged: arithmetic around it (COUNT(DISTINCT b)+1)
          // would be lost.
          rewritable = false;
        } else {
          state = DistinctFuncState{f, i};
        }
      }
    }
    if (!rewritable) {
      distinctMaps_[s.get()] = std::nullopt;
    } else if (state.has_value()) {
      distinctMaps_[s.get()] = state;
    }
    return Status();
  }

  static bool HasPlainFirstArgument(const FuncExpr& f) {
    if (f.Exprs == nullptr || f.Exprs->empty()) return false;
    auto first = (*f.Exprs)[0].As<NonStarExpr>();
    return first != nullptr && static_cast<bool>(first->Expr);
  }

  std::pair<std::string, std::string> GetInnerAndOuterAlias(const NonStarExpr& item) {
    if (item.As.IsSome()) return {item.As.Unwrap(), item.As.Unwrap()};
    return {"$___dravosqld_as_" + std::to_string(++uniqueIDCount_), String(*item.Expr)};
  }

  Result<Entry> Rewrite(const std::shared_ptr<Select>& s, const DistinctFuncState& state) {
    inTableContext_ = true;
    DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<GroupBy> group_by, Copy(s->GroupBy));
    if (group_by == nullptr) group_by = std::make_shared<GroupBy>();

    auto outer = std::make_shared<Select>();
    outer->QueryGlobals = std::make_shared<QueryGlobals>(false, false);
    outer->SelectExprs = std::make_shared<SelectExprs>();
    outer->SelectExprs->Items.resize(s->SelectExprs->size());
    outer->GroupBy = group_by;

    const std::shared_ptr<FuncExpr>& f = state.distinctFuncExpr;
    for (size_t i = 0; i < s->SelectExprs->size(); ++i) {
      SelectExpr& item = (*s->SelectExprs)[i];
      auto non_star = item.As<NonStarExpr>();
      if (non_star == nullptr) {
        outer->SelectExprs->Items[i] = item;
        continue;
      }
      auto [inner_name, outer_name] = GetInnerAndOuterAlias(*non_star);
      non_star->As = option::String(inner_name);
      if (i != state.expressionIndex) {
        outer->SelectExprs->Items[i] = std::make_shared<NonStarExpr>(
            std::make_shared<ColName>(inner_name), option::String(outer_name));
        continue;
      }
      outer->SelectExprs->Items[i] = std::make_shared<NonStarExpr>(f, option::String(outer_name));
      non_star->Expr = (*f->Exprs)[0].As<NonStarExpr>()->Expr;
      f->Exprs = std::make_shared<SelectExprs>(std::initializer_list<SelectExpr>{
          std::make_shared<NonStarExpr>(std::make_shared<ColName>(inner_name), option::String())});
      f->Distinct = false;
    }

    if (s->GroupBy == nullptr) s->GroupBy = std::make_shared<GroupBy>();
    s->GroupBy->push_back(std::make_shared<NumVal>(std::to_string(state.expressionIndex + 1)));

    outer->From = std::make_shared<TableExprs>(
        std::initializer_list<TableExpr>{std::make_shared<AliasedTableExpr>(
            std::make_shared<Subquery>(s, false),
            option::String("$___dravosqld_query_" + std::to_string(++uniqueIDCount_)), nullptr)});
    return Entry(outer);
  }

  std::unordered_map<const Select*, std::optional<DistinctFuncState>> distinctMaps_;
  int64_t uniqueIDCount_ = -1;
  bool inTableContext_ = true;
};

}  // namespace

Result<Statement> RewriteDistinct(const Statement& statement) {
  if (!statement.Is<Select>() && !statement.Is<Union>()) return statement;
  // The copy expands shared subtrees, so its size is checked first.
  DRAVO_RETURN_IF_ERROR(CountNodes(Entry(statement)).status());
  DRAVO_ASSIGN_OR_RETURN(Statement copy, Copy(statement));
  DistinctRewriter rewriter;
  DRAVO_ASSIGN_OR_RETURN(Entry result, Walk(rewriter, Entry(copy)));
  return Statement::Checked(result.node());
}

}  // namespace dravo::parser
