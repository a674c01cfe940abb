// Match split, match coalescing and sort coalescing: filters are cut into one
// $match per conjunct before the reordering pass moves them, and runs of
// adjacent $match and sorting stages are joined again after it.

#include <utility>
#include <vector>

#include "dravoast/analyzer/analyzer.h"
#include "dravoast/optimizer/optimizer.h"
#include "dravoast/optimizer/optimizer_internal.h"

namespace dravo::dravoast::optimizer {
namespace {

using ast::ExprPtr;
using ast::StagePtr;

bool isAnd(const ast::Expr& e) {
  const auto* b = e.As<ast::Binary>();
  return b != nullptr && b->Op == "$and";
}

void splitInto(const ExprPtr& expr, std::vector<ExprPtr>& out);

void splitAggInto(const ast::AggExpr& agg, std::vector<ExprPtr>& out) {
  std::vector<ExprPtr> parts;
  splitInto(analyzer::DeMorganize(agg.Expr), parts);
  for (ExprPtr& p : parts) out.push_back(ast::NewAggExpr(std::move(p)));
}

// The conjuncts of a (De Morganized) filter, left before right.
void splitInto(const ExprPtr& expr, std::vector<ExprPtr>& out) {
  if (isAnd(*expr)) {
    const auto* b = expr->As<ast::Binary>();
    splitInto(b->Left, out);
    splitInto(b->Right, out);
    return;
  }
  if (const auto* agg = expr->As<ast::AggExpr>()) {
    splitAggInto(*agg, out);
    return;
  }
  out.push_back(expr);
}

// The $match stages of one filter.
std::vector<StagePtr> splitMatch(const ExprPtr& expr) {
  std::vector<ExprPtr> parts;
  splitInto(analyzer::DeMorganize(expr), parts);
  std::vector<StagePtr> out;
  out.reserve(parts.size());
  for (ExprPtr& p : parts) out.push_back(ast::NewMatchStage(std::move(p)));
  return out;
}

// One $match equal to `a` followed by `b`; either may be null.
StagePtr collapse(const StagePtr& a, const StagePtr& b) {
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  const ExprPtr& x = a->As<ast::MatchStage>()->Expr;
  const ExprPtr& y = b->As<ast::MatchStage>()->Expr;
  const auto* ax = x->As<ast::AggExpr>();
  const auto* ay = y->As<ast::AggExpr>();
  if (ax != nullptr && ay != nullptr) {
    // Two $expr filters stay one $expr.
    return ast::NewMatchStage(ast::NewAggExpr(ast::NewBinary("$and", ax->Expr, ay->Expr)));
  }
  return ast::NewMatchStage(ast::NewBinary("$and", x, y));
}

// Sorted by b, and among documents b finds equal, by a (the earlier stage);
// null when one stage cannot express that. A key that b sorts in the other
// direction is not dropped from a: an array sorts by its least element going
// up and by its greatest going down, so documents b finds equal on the key
// may still differ for a. Both stages then stay.
StagePtr mergeSortStages(const StagePtr& a, const StagePtr& b) {
  const auto& first = a->As<ast::SortingStage>()->SortItems();
  const auto& second = b->As<ast::SortingStage>()->SortItems();
  std::vector<ast::SortItem> items = second;
  for (const ast::SortItem& item : first) {
    bool shadowed = false;
    for (const ast::SortItem& later : second) {
      if (internal::SameExpr(item.Expr, later.Expr)) {
        if (item.Descending != later.Descending) return nullptr;
        shadowed = true;
        break;
      }
    }
    if (!shadowed) items.push_back(item);
  }
  if (a->Is<ast::SortByExprStage>() || b->Is<ast::SortByExprStage>()) {
    return ast::NewSortByExprStage(std::move(items));
  }
  return ast::NewSortStage(std::move(items));
}

}  // namespace

PipelinePtr MatchSplit(const PipelinePtr& pipeline, uint64_t) {
  std::vector<StagePtr> out;
  for (const StagePtr& stage : pipeline->Stages) {
    if (const auto* m = stage->As<ast::MatchStage>()) {
      for (StagePtr& s : splitMatch(m->Expr)) out.push_back(std::move(s));
    } else {
      out.push_back(stage);
    }
  }
  return ast::NewPipeline(std::move(out));
}

PipelinePtr MatchCoalescing(const PipelinePtr& pipeline, uint64_t) {
  std::vector<StagePtr> out;
  StagePtr current;
  for (const StagePtr& stage : pipeline->Stages) {
    if (stage->Is<ast::MatchStage>()) {
      current = collapse(current, stage);
      continue;
    }
    if (current != nullptr) out.push_back(std::move(current));
    current = nullptr;
    out.push_back(stage);
  }
  if (current != nullptr) out.push_back(std::move(current));
  return ast::NewPipeline(std::move(out));
}

PipelinePtr SortCoalescing(const PipelinePtr& pipeline, uint64_t) {
  std::vector<StagePtr> out;
  StagePtr pending;
  for (const StagePtr& stage : pipeline->Stages) {
    if (stage->Is<ast::SortingStage>()) {
      StagePtr merged = pending == nullptr ? stage : mergeSortStages(pending, stage);
      if (merged == nullptr) {
        out.push_back(std::move(pending));
        merged = stage;
      }
      pending = std::move(merged);
      continue;
    }
    if (pending != nullptr) out.push_back(std::move(pending));
    pending = nullptr;
    out.push_back(stage);
  }
  if (pending != nullptr) out.push_back(std::move(pending));
  return ast::NewPipeline(std::move(out));
}

}  // namespace dravo::dravoast::optimizer
