// Helpers of the expression tests: literals and columns of the statement's kind, a
// row of named values, and evaluation and folding that print their result.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/compiled.h"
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

// A result in full: the value's type with its family and its text, or the error.
inline std::string Exactly(const Result<SQLValue>& r) {
  return r.ok() ? r->TypeName() + "(" + r->String() + ")" : "error: " + r.status().ToString();
}

// The tree walk's result of e over the row.
inline Result<SQLValue> WalkTree(const ExprPtr& e, const Row& row) {
  ExecutionState st;
  st.rows = std::span<const Row>(&row, 1);
  // Evaluation counts the levels below the node it starts at; the root's level is
  // its caller's, as a plan stage's is.
  const TreeLevel root;
  return e->Evaluate(*Context::Background(), ExecutionConfig{}, st);
}

// Evaluates e over the row once, by the tree walk, and prints the value (D form) or
// the error text: for a tree whose nodes count their evaluations.
inline std::string EvalOnce(const ExprPtr& e, const Row& row = {}) {
  Result<SQLValue> r = WalkTree(e, row);
  return r.ok() ? D(*r) : r.status().ToString();
}

// Evaluates e over the row and prints the value (D form) or the error text. The
// compiled program of e (ExprRunner) must give the same, as a value (returned and in
// place) and as a filter's test.
inline std::string Eval(const ExprPtr& e, const Row& row = {}) {
  Result<SQLValue> r = WalkTree(e, row);
  const ExecutionConfig cfg;
  ExprRunner runner(e, ExecutionState{});
  EXPECT_EQ(Exactly(runner.Evaluate(*Context::Background(), cfg, row)), Exactly(r))
      << "compiled: " << e->String();
  Result<const SQLValue*> in_place = runner.EvaluateInPlace(*Context::Background(), cfg, row);
  EXPECT_EQ(
      Exactly(in_place.ok() ? Result<SQLValue>(**in_place) : Result<SQLValue>(in_place.status())),
      Exactly(r))
      << "compiled, in place: " << e->String();
  Result<bool> truth = runner.IsTrue(*Context::Background(), cfg, row);
  EXPECT_EQ(truth.ok() ? (*truth ? "true" : "false") : truth.status().ToString(),
            r.ok() ? (!r->IsNull() && values::Bool(*r) ? "true" : "false") : r.status().ToString())
      << "compiled test: " << e->String();
  return r.ok() ? D(*r) : r.status().ToString();
}

// The message of the programming fault f raises, or "no fault".
inline std::string FaultOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const InternalFault& fault) {
    return fault.what();
  }
  return "no fault";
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
