// Helpers shared by the optimizer passes. Private to the optimizer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravoast/ast/ast.h"
#include "dravoast/internal/stringutil/stringset.h"
#include "dravoast/parser/parser.h"

namespace dravo::dravoast::optimizer::internal {

using stringutil::StringSet;

// The written form of an expression (its BSON type code and deparsed bytes):
// two expressions are the same exactly when their written forms are, so this is
// the passes' key for comparing expressions. Empty when the expression cannot
// be written. The first byte is the type code, the rest the value. With `known`,
// the sub-expressions it knows are taken as written.
std::optional<std::string> WrittenForm(const ast::Expr* expr,
                                       const parser::KnownExprValues* known = nullptr);
inline std::optional<std::string> WrittenForm(const ast::ExprPtr& expr) {
  return WrittenForm(expr.get());
}
// Returns true iff both expressions can be written and are written the same.
bool SameExpr(const ast::ExprPtr& a, const ast::ExprPtr& b);

// "a.b.c" as {"a", "b", "c"}.
std::vector<std::string> SplitPath(std::string_view path);
// Returns true iff one list is a part-wise prefix of the other (or both equal).
bool LikeComponentsMatch(const std::vector<std::string>& a, const std::vector<std::string>& b);

// The names a binder node binds for its body: the As of $map and $filter
// ("this" when empty), "this" and "value" for $reduce, the variables of $let;
// nothing for other nodes.
std::vector<std::string> BoundNames(const ast::Node& binder);
// The child of a binder that its names are bound in ($map in, $filter cond,
// $reduce in, $let body); null for other nodes.
const ast::ExprPtr* BindingBody(const ast::Node& binder);

// Returns true iff every path in the tree is a chain of path parts down to a
// field of the current document or a variable: a substitution can hang a part
// below a computed value ($a.x with a replaced by a sum), which no writer can
// express.
bool WellFormedPaths(const ast::NodePtr& node);

// The variables an expression reads from outside.
StringSet FreeVariablesOf(const ast::ExprPtr& expr);
// Returns true iff the node, moved below binders of the names in `bound`, would
// read something else there: a variable they bind, or, below a $let binding
// CURRENT, a path of the current document.
bool CapturedUnder(const ast::NodePtr& node, const StringSet& bound);

// True when the stage reads the whole current document ($$ROOT, $$CURRENT): it then
// sees every change another stage makes to it.
bool ReadsWholeDocument(const ast::StagePtr& stage);

}  // namespace dravo::dravoast::optimizer::internal
