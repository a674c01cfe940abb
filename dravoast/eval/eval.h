// Planning-time evaluation of aggregation expressions: PartialEvaluateExpr
// computes every part of an expression that needs no database and returns the
// rest, with constants in the places it could compute; and the substitutions of
// variables, of top-level fields and of the root that the optimizer's rewrites use.
//
// Input trees are never changed; results share unchanged subtrees and constant
// bytes with them. No shared mutable state: any number of threads may evaluate.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "dravo-driver/x/bsonx/bsoncore/value.h"
#include "dravoast/ast/ast.h"
#include "internal/status/status.h"

namespace dravo::dravoast::eval {

// "memory limit exceeded": a folded document or array would hold more bytes than
// the limit allows. Returned by PartialEvaluateExpr unwrapped; compare with Is.
const Status& ErrMemoryLimitExceeded();
// "expression could not be fully evaluated"; never leaves PartialEvaluateExpr.
const Status& ErrCouldNotBeFullyEvaluated();

// The residual of `expr` evaluated against `value`, the current document (MinKey
// stands for "no document": no field exists and missing fields are errors).
// memory_limit bounds the bytes of the documents and arrays folding builds (0: no
// bound). Errors other than ErrMemoryLimitExceeded come wrapped in "failed
// evaluating expression"; the caller then keeps its own expression.
Result<ast::ExprPtr> PartialEvaluateExpr(const ast::ExprPtr& expr, const bsoncore::Value& value,
                                         uint64_t memory_limit);

using ExprMap = std::map<std::string, ast::ExprPtr, std::less<>>;

// Variable references replaced by the expressions `variables` gives for their
// names (names bound again inside $map, $filter, $reduce and $let are left alone
// there). The node itself when nothing changes.
ast::NodePtr SubstituteVariables(const ast::NodePtr& node, const ExprMap& variables);
// As SubstituteVariables; `captured` is set when an inserted expression reads a
// variable that a binder around the insertion point binds again, so that the
// result would read the binder's value instead of the one meant.
ast::NodePtr SubstituteVariables(const ast::NodePtr& node, const ExprMap& variables,
                                 bool* captured);
// References to top-level fields replaced by their definitions in `fields`; false
// when some top-level reference has no definition, or a definition would be
// captured by a binder around the reference.
std::pair<ast::NodePtr, bool> SubstituteFields(const ast::NodePtr& node, const ExprMap& fields);
// Every field path re-rooted at new_root; variable paths stay.
ast::NodePtr SubstituteRoot(const ast::NodePtr& node, const ast::ExprPtr& new_root);

// The expression a path step `field_name` finds in expr without evaluating it:
// the element of a document literal, the field of a constant document, the
// field mapped over a constant array (as the database reads a path through an
// array). Null when nothing can be said (the field is absent, or expr is neither).
ast::ExprPtr extractField(const ast::ExprPtr& expr, std::string_view field_name);
// The element at `index` of an array literal (negative counts from the end) or of
// a constant array (not counted from the end); null when there is none.
ast::ExprPtr extractIndex(const ast::ExprPtr& expr, int64_t index);

}  // namespace dravo::dravoast::eval
