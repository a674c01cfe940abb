// Constant propagation (every expression that needs no document is replaced by
// its value) and group key extraction (a $group keyed by an expression of one
// field groups by the field and computes the key once per group).

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dravoast/analyzer/analyzer.h"
#include "dravoast/eval/eval.h"
#include "dravoast/optimizer/optimizer.h"
#include "dravoast/parser/parser.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::optimizer {
namespace {

using ast::ExprPtr;
using ast::NodePtr;
using ast::StagePtr;

// Stands for "no document": references to its fields stay unresolved.
const bsoncore::Value kMinKey{bsontype::Type::MinKey, {}};

NodePtr aggConstantPropagation(const NodePtr& root, uint64_t memory_limit);

ExprPtr matchConstantPropagation(const ExprPtr& root, uint64_t memory_limit) {
  ast::VisitFunc visitor([&](ast::Visitor& self, const NodePtr& n) -> NodePtr {
    if (const auto* agg = n->As<ast::AggExpr>()) {
      ExprPtr e = ast::PtrAs<ast::Expr>(aggConstantPropagation(agg->Expr, memory_limit));
      if (e == agg->Expr) return n;
      return ast::NewAggExpr(e);
    }
    return ast::Walk(n, self);
  });
  return ast::PtrAs<ast::Expr>(visitor.Visit(root));
}

NodePtr aggConstantPropagation(const NodePtr& root, uint64_t memory_limit) {
  ast::VisitFunc visitor([&](ast::Visitor& self, const NodePtr& n) -> NodePtr {
    if (const auto* match = n->As<ast::MatchStage>()) {
      ExprPtr e = matchConstantPropagation(match->Expr, memory_limit);
      if (e == match->Expr) return n;
      return ast::NewMatchStage(e);
    }
    // A path alone never folds, and the slots that hold paths (included and
    // sorted fields, unwound paths) take nothing else.
    if (n->Is<ast::FieldLikeRef>()) return n;
    if (n->Is<ast::Expr>()) {
      Result<ExprPtr> folded =
          eval::PartialEvaluateExpr(ast::PtrAs<ast::Expr>(n), kMinKey, memory_limit);
      if (folded.ok()) return *folded;
    }
    return ast::Walk(n, self);
  });
  return visitor.Visit(root);
}

// Returns true iff some node below the top of `key` computes something: only
// literals and plain paths may stand there, so that the key is a one-to-one
// image of the grouped field. A positional pick ($arrayElemAt) is not one to
// one either.
bool hasComplexExprs(const ExprPtr& key) {
  bool complex = false;
  ast::VisitFunc finder([&](ast::Visitor& self, const NodePtr& n) -> NodePtr {
    if (complex) return n;
    switch (n->kind()) {
      case ast::NodeKind::kFieldRef:
      case ast::NodeKind::kFieldOrArrayIndexRef:
      case ast::NodeKind::kDocument:
      case ast::NodeKind::kArray:
      case ast::NodeKind::kConstant:
        return ast::Walk(n, self);
      default:
        complex = true;
        return n;
    }
  });
  ast::Walk(NodePtr(key), finder);
  return complex;
}

std::vector<StagePtr> extractGroupKey(const StagePtr& stage) {
  const auto& group = *stage->As<ast::GroupStage>();
  const ExprPtr& key = group.By;
  if (key == nullptr || key->Is<ast::FieldLikeRef>() || key->Is<ast::Constant>()) return {stage};
  // Only a document or array literal built from the field keeps groups apart
  // exactly as the key did; an operator on top (case folding, rounding, date
  // parts) may map several values of the field to one key, and grouping by the
  // field would then split that group.
  if (!key->Is<ast::Document>() && !key->Is<ast::Array>()) return {stage};
  if (hasComplexExprs(key)) return {stage};
  auto [names, complete] = analyzer::ReferencedFieldNames(key);
  if (!complete) throw InternalFault("referenced field list should always be complete for an expr");
  if (names.size() != 1) return {stage};
  Result<ast::Ptr<ast::FieldLikeRef>> field = parser::ParseFieldRef(names[0]);
  if (!field.ok())
    throw InternalFault("a stringified ast.FieldRef should always parse successfully");
  auto [refs, refs_complete] = analyzer::ReferencedFields(key, false);
  if (!refs_complete) {
    throw InternalFault("referenced field list should always be complete for an expr");
  }
  std::set<const ast::Node*> targets;
  for (const ExprPtr& r : refs) {
    if (!r->Is<ast::FieldRef>()) return {stage};
    targets.insert(r.get());
  }
  const ExprPtr id = ast::NewFieldRef("_id", nullptr);
  ast::VisitFunc to_id([&](ast::Visitor& self, const NodePtr& n) -> NodePtr {
    if (targets.count(n.get()) != 0) return id;
    return ast::Walk(n, self);
  });
  ExprPtr new_key = ast::PtrAs<ast::Expr>(to_id.Visit(key));
  return {ast::NewGroupStage(*field, group.Items),
          ast::NewAddFieldsStage({ast::NewAddFieldsItem("_id", new_key)})};
}

}  // namespace

PipelinePtr ConstantPropagation(const PipelinePtr& pipeline, uint64_t memory_limit) {
  return ast::PtrAs<ast::Pipeline>(aggConstantPropagation(pipeline, memory_limit));
}

PipelinePtr GroupKeyExtraction(const PipelinePtr& pipeline, uint64_t) {
  std::vector<StagePtr> out;
  for (const StagePtr& stage : pipeline->Stages) {
    if (!stage->Is<ast::GroupStage>()) {
      out.push_back(stage);
      continue;
    }
    for (StagePtr& s : extractGroupKey(stage)) out.push_back(std::move(s));
  }
  return ast::NewPipeline(std::move(out));
}

}  // namespace dravo::dravoast::optimizer
