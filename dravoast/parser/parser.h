// Readers of the aggregation language (pipelines, stages, expressions and
// query filters, from BSON or Extended JSON text) into pipeline syntax trees,
// and the writers of trees back to the one canonical BSON form.
//
// Raw values a reader keeps in the tree (constants, verbatim stages and
// operands, bucket boundaries) are views of the input's bytes that share the
// input's owner, so a tree keeps what it views alive. Readers and writers keep
// no state: any number of threads may call them at once, on the same tree too.
//
// Fallible operations come in pairs: XErr returns an error; X throws
// InternalFault with it and is for trees known to be well formed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravoast/ast/ast.h"
#include "internal/status/status.h"

namespace dravo::dravoast::parser {

using ast::ExprPtr;
using ast::PipelinePtr;
using ast::Ptr;
using ast::RawValue;
using ast::StagePtr;

// ---- Expressions ----

// The expression a BSON value denotes.
Result<ExprPtr> ParseExpr(const RawValue& value);
// The expression of one Extended JSON value.
Result<ExprPtr> ParseExprJSON(std::string_view text);
// The reference chain of a dotted path written without its leading "$"; the
// result is its last link. An empty part after the first: "invalid field ref".
Result<Ptr<ast::FieldLikeRef>> ParseFieldRef(std::string_view path);

// The BSON value of an expression; with `needs_literal` every constant it
// reaches is written inside {"$literal": ...}.
Result<RawValue> DeparseExprErr(const ast::Expr* expr, bool needs_literal = false);
inline Result<RawValue> DeparseExprErr(const ExprPtr& expr, bool needs_literal = false) {
  return DeparseExprErr(expr.get(), needs_literal);
}
RawValue DeparseExpr(const ExprPtr& expr, bool needs_literal = false);

// The written values of expressions a caller already holds. A pass that writes
// every sub-expression of a tree (to compare them) hands over the ones written
// so far, so that each node is written once rather than once more for every
// node above it. Find gives what DeparseExprErr gives for the node, or nothing;
// the nodes it knows must live while it is asked.
class KnownExprValues {
 public:
  virtual ~KnownExprValues() = default;
  virtual std::optional<bsoncore::Value> Find(const ast::Expr* expr) const = 0;
};
// DeparseExprErr without literals, each sub-expression that `known` knows
// written as its known value.
Result<RawValue> DeparseExprErr(const ast::Expr* expr, const KnownExprValues& known);

// ---- Query filters ----

// The match-expression tree of a filter document.
Result<ExprPtr> ParseMatchExpr(const RawValue& document);
Result<ExprPtr> ParseMatchExprJSON(std::string_view text);
// The filter document of a match-expression tree.
Result<RawValue> DeparseMatchExprErr(const ast::Expr* expr);
inline Result<RawValue> DeparseMatchExprErr(const ExprPtr& expr) {
  return DeparseMatchExprErr(expr.get());
}

// ---- Stages and pipelines ----

// A pipeline from a BSON array of stage documents.
Result<PipelinePtr> ParsePipeline(const RawValue& array);
// A pipeline from the Extended JSON text of such an array, or of one stage.
Result<PipelinePtr> ParsePipelineJSON(std::string_view text);
// One stage from its stage document; a stage the system does not model is kept
// verbatim as an Unknown.
Result<StagePtr> ParseStage(const RawValue& document);
Result<StagePtr> ParseStageJSON(std::string_view text);
// The items of the "let" document of a $lookup.
Result<std::vector<Ptr<ast::LookupLetItem>>> ParseLookupLetItems(const RawValue& document);

// The BSON array of a pipeline's stage documents; the first stage's error.
Result<RawValue> DeparsePipelineErr(const ast::Pipeline& pipeline);
RawValue DeparsePipeline(const ast::Pipeline& pipeline);
// The stage document of a stage: one element, the stage name and its argument.
Result<RawValue> DeparseStageErr(const ast::Stage* stage);
inline Result<RawValue> DeparseStageErr(const StagePtr& stage) {
  return DeparseStageErr(stage.get());
}
RawValue DeparseStage(const StagePtr& stage);
// A pipeline, a stage (an Unknown counts as one) or an expression; throws
// InternalFault on an error and for any other node ("unreachable").
RawValue DeparseNode(const ast::Node* node);
// The "let" document of a $lookup.
Result<RawValue> DeparseLookupLetItemsErr(const std::vector<Ptr<ast::LookupLetItem>>& items);
RawValue DeparseLookupLetItems(const std::vector<Ptr<ast::LookupLetItem>>& items);

}  // namespace dravo::dravoast::parser
