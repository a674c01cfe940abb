// Helpers of the expression tests: literals and columns of the statement's kind, a
// row of named values, and evaluation and folding that print their result.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/expr.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/logical.h"
#include "evaluator/expr/pattern.h"
#include "evaluator/expr/reconcile.h"
#include "evaluator/expr/special.h"
#include "evaluator/values/test_util.h"

namespace dravo::evaluator::testing {

using values::SQLValue;
using values::testing::D;

constexpr values::SQLValueKind kKind = values::DravoSQLValueKind;

inline SQLValue VInt(int64_t i) { return values::NewSQLInt64(kKind, i); }
inline SQLValue VUint(uint64_t u) { return values::NewSQLUint64(kKind, u); }
inline SQLValue VStr(std::string s) { return values::NewSQLVarchar(kKind, std::move(s)); }
inline SQLValue VBool(bool b) { return values::NewSQLBool(kKind, b); }
inline SQLValue VNull() { return values::NewSQLNull(kKind); }
inline SQLValue VFlt(double f) { return values::NewSQLFloat(kKind, f); }
inline SQLValue VDec(std::string_view text) {
  return values::NewSQLDecimal128(kKind, *mathutil::Decimal::Parse(text));
}

inline ExprPtr I(int64_t i) { return Literal(VInt(i)); }
inline ExprPtr U(uint64_t u) { return Literal(VUint(u)); }
inline ExprPtr S(std::string s) { return Literal(VStr(std::move(s))); }
inline ExprPtr B(bool b) { return Literal(VBool(b)); }
inline ExprPtr N() { return Literal(VNull()); }
inline ExprPtr F(double f) { return Literal(VFlt(f)); }
inline ExprPtr Dec(std::string_view text) { return Literal(VDec(text)); }

// Column `name` of table t in database d, select 1.
inline std::shared_ptr<SQLColumnExpr> Col(std::string name, types::EvalType type,
                                          std::string dravo_type = "") {
  return NewSQLColumnExpr(1, "d", "t", std::move(name), type, std::move(dravo_type), false, true);
}

// A row of table t in database d, select 1.
inline Row MakeRow(std::initializer_list<std::pair<const char*, SQLValue>> cells) {
  Row row;
  for (const auto& [name, value] : cells) row.Data.push_back({1, "d", "t", name, value});
  return row;
}

// Evaluates e over the row and prints the value (D form) or the error text.
inline std::string Eval(const ExprPtr& e, const Row& row = {}) {
  ExecutionConfig cfg;
  ExecutionState st;
  st.rows = std::span<const Row>(&row, 1);
  // Evaluation counts the levels below the node it starts at; the root's level is
  // its caller's, as a plan stage's is.
  const TreeLevel root;
  Result<SQLValue> r = e->Evaluate(*Context::Background(), cfg, st);
  return r.ok() ? D(*r) : r.status().ToString();
}

inline OptimizerConfig Optimizer() { return OptimizerConfig{}; }

// The folded node printed: a literal as "lit " and its D form, another node as its
// text; an error as its text.
inline std::string Fold(const ExprPtr& e) {
  Result<ExprPtr> r = e->FoldConstants(Optimizer());
  if (!r.ok()) return "error: " + r.status().ToString();
  if (const SQLValue* v = LiteralValue(**r)) return "lit " + D(*v);
  return (*r)->String();
}

// reconcile, then the result printed.
inline std::string Reconciled(const ExprPtr& e) {
  Result<ExprPtr> r = e->reconcile();
  return r.ok() ? (*r)->String() : r.status().ToString();
}

}  // namespace dravo::evaluator::testing
