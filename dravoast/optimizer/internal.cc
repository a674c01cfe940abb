/*
 * Answers the questions a rewrite must settle before it moves or replaces an expression. Two
 * expressions count as the same when their written bytes agree, and paths are compared component
 * by component. BoundNames and BindingBody belong together: the names from the first are in scope
 * only in the expression the second points to. CapturedUnder takes such names as a set and tells
 * whether an expression placed beneath them would read something else.
 */
#include <string>
#include <vector>

#include "dravoast/analyzer/analyzer.h"
#include "dravoast/optimizer/optimizer_internal.h"
#include "dravoast/parser/parser.h"
#include "internal/concurrency/statement_stack.h"

namespace dravo::dravoast::optimizer::internal {

// The key is the type byte followed by the value bytes, so values with equal bytes but different
// types get different keys. Null input and a failed deparse both give nullopt, which means
// "unknown" and must not be taken for a match.
std::optional<std::string> WrittenForm(const ast::Expr* expr,
                                       const parser::KnownExprValues* known) {
  if (expr == nullptr) return std::nullopt;
  // The deparsed bytes themselves: the text made from them says no more (it
  // keeps every BSON type) and costs several times the deparse.
  Result<ast::RawValue> written =
      known != nullptr ? parser::DeparseExprErr(expr, *known) : parser::DeparseExprErr(expr);
  if (!written.ok()) return std::nullopt;
  std::string key;
  key.reserve(written->Data.size() + 1);
  key.push_back(static_cast<char>(written->Type));
  key.append(reinterpret_cast<const char*>(written->Data.data()), written->Data.size());
  return key;
}

// An expression that cannot be written equals nothing, not even itself, so false does not prove
// that the two differ.
bool SameExpr(const ast::ExprPtr& a, const ast::ExprPtr& b) {
  std::optional<std::string> x = WrittenForm(a);
  if (!x) return false;
  std::optional<std::string> y = WrittenForm(b);
  return y && *x == *y;
}

// Empty components are kept: "a..b" gives "a", "", "b", and an empty path gives one empty
// component, not an empty list.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) {
      out.emplace_back(path.substr(start));
      return out;
    }
    out.emplace_back(path.substr(start, dot - start));
    start = dot + 1;
  }
}

// True when either path is a prefix of the other or both are equal: a.b matches a and a.b.c, but
// not a.c. Comparing whole components keeps a from matching ab.
bool LikeComponentsMatch(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

std::vector<std::string> BoundNames(const ast::Node& binder) {
  switch (binder.kind()) {
    case ast::NodeKind::kMap: {
      const std::string& as = binder.As<ast::Map>()->As;
      return {as.empty() ? "this" : as};
    }
    case ast::NodeKind::kFilter: {
      const std::string& as = binder.As<ast::Filter>()->As;
      return {as.empty() ? "this" : as};
    }
    case ast::NodeKind::kReduce:
      return {"this", "value"};
    case ast::NodeKind::kLet: {
      std::vector<std::string> out;
      for (const auto& v : binder.As<ast::Let>()->Variables) out.push_back(v->Name);
      return out;
    }
    default:
      return {};
  }
}

// The pointer refers to a member of the binder, so it is valid only while that node lives. Inputs,
// a reduce's initial value and a let's variable expressions lie outside the scope of the bound
// names.
const ast::ExprPtr* BindingBody(const ast::Node& binder) {
  switch (binder.kind()) {
    case ast::NodeKind::kMap:
      return &binder.As<ast::Map>()->In;
    case ast::NodeKind::kFilter:
      return &binder.As<ast::Filter>()->Cond;
    case ast::NodeKind::kReduce:
      return &binder.As<ast::Reduce>()->In;
    case ast::NodeKind::kLet:
      return &binder.As<ast::Let>()->Expr;
    default:
      return nullptr;
  }
}

bool WellFormedPaths(const ast::NodePtr& node) {
  bool ok = true;
  ast::VisitFunc visitor([&](ast::Visitor& self, const ast::NodePtr& n) -> ast::NodePtr {
    // A level of this walk's recursion takes the stack of two tree levels; a
    // tree past the limit could not be written either.
    const TreeLevel level, second_level;
    if (!second_level.ok()) ok = false;
    if (!ok) return n;
    if (n->Is<ast::FieldRef>() || n->Is<ast::FieldOrArrayIndexRef>()) {
      for (const ast::Expr* cur = n->As<ast::Expr>(); cur != nullptr;) {
        if (const auto* f = cur->As<ast::FieldRef>()) {
          cur = f->Parent.get();
        } else if (const auto* i = cur->As<ast::FieldOrArrayIndexRef>()) {
          cur = i->Parent.get();
        } else {
          // A chain of path steps has to end at a null parent or at a variable; any other base,
          // such as a computed value, fails the whole tree.
          ok = cur->Is<ast::VariableRef>();
          break;
        }
      }
      return n;
    }
    return ast::Walk(n, self);
  });
  if (node != nullptr) visitor.Visit(node);
  return ok;
}

StringSet FreeVariablesOf(const ast::ExprPtr& expr) { return analyzer::FreeVariables(expr); }

bool CapturedUnder(const ast::NodePtr& node, const StringSet& bound) {
  if (bound.Len() == 0) return false;
  if (analyzer::FreeVariables(node).HasIntersection(bound)) return true;
  // A path can depend on CURRENT without naming it as a variable, so when CURRENT is being rebound
  // the tree is searched for paths as well.
  if (!bound.Contains("CURRENT")) return false;
  bool reads_path = false;
  ast::VisitFunc finder([&](ast::Visitor& self, const ast::NodePtr& n) -> ast::NodePtr {
    if (reads_path) return n;
    if (n->Is<ast::FieldRef>() || n->Is<ast::FieldOrArrayIndexRef>()) {
      reads_path = analyzer::GetPathRootFromRef(n->As<ast::Expr>()).second;
      return n;
    }
    return ast::Walk(n, self);
  });
  finder.Visit(node);
  return reads_path;
}

bool ReadsWholeDocument(const ast::StagePtr& stage) {
  StringSet free = analyzer::FreeVariables(stage);
  return free.Contains("ROOT") || free.Contains("CURRENT");
}

}  // namespace dravo::dravoast::optimizer::internal
