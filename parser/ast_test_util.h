// Small builders that keep the syntax tree tests readable.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "internal/concurrency/statement_stack.h"
#include "parser/ast.h"

namespace dravo::parser::testing {

template <typename T, typename... Args>
std::shared_ptr<T> N(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}

inline option::String Some(std::string s) { return option::String(std::move(s)); }
inline option::String None() { return option::String(); }

inline std::shared_ptr<ColName> Col(std::string name) { return N<ColName>(std::move(name)); }
inline std::shared_ptr<ColName> Col(std::string qualifier, std::string name) {
  return N<ColName>(None(), Some(std::move(qualifier)), std::move(name));
}
inline std::shared_ptr<NumVal> Num(std::string text) { return N<NumVal>(std::move(text)); }
inline std::shared_ptr<StrVal> Str(std::string text) { return N<StrVal>(std::move(text)); }
inline std::shared_ptr<TableName> Table(std::string name) {
  return N<TableName>(None(), std::move(name));
}
inline std::shared_ptr<NonStarExpr> Item(Expr e, option::String as = None()) {
  return N<NonStarExpr>(std::move(e), std::move(as));
}
inline std::shared_ptr<AliasedTableExpr> From(SimpleTableExpr e, option::String as = None()) {
  return N<AliasedTableExpr>(std::move(e), std::move(as), nullptr);
}
inline std::shared_ptr<ComparisonExpr> Cmp(std::string op, Expr l, Expr r) {
  return N<ComparisonExpr>(std::move(op), std::move(l), std::move(r), "");
}

// SELECT items FROM tables, with QueryGlobals as the grammar always gives it.
inline std::shared_ptr<Select> Query(std::shared_ptr<SelectExprs> items,
                                     std::shared_ptr<TableExprs> from = nullptr) {
  auto s = N<Select>();
  s->QueryGlobals = N<QueryGlobals>();
  s->SelectExprs = std::move(items);
  s->From = std::move(from);
  return s;
}

// Runs `f` on a statement stack, as the server runs statements: passes over
// trees deeper than a plain thread holds need one.
inline void OnStatementStack(const std::function<void()>& f) {
  const Status started = RunOnStatementStack(f);
  ASSERT_TRUE(started.ok()) << started.ToString();
}

}  // namespace dravo::parser::testing
