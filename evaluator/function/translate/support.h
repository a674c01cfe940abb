// What every scalar function translation routine shares: the argument-count checks,
// the failures, the version gates, argument translation, and short builders for the
// pipeline nodes the routines put together.
// Thread-safety: everything here is a pure function of its arguments; built nodes are
// immutable and may be shared by any number of trees and threads.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravoast/ast/ast.h"
#include "evaluator/function/scalar_function.h"
#include "internal/astutil/astutil.h"

namespace dravo::evaluator::fntrans {

namespace ast = dravoast::ast;
namespace au = ::dravo::astutil;
using PExpr = ast::ExprPtr;
using PExprs = std::vector<PExpr>;

// ---- Argument counts: a wrong count is a programming fault ----

void AssertExactArgCount(const SQLScalarFunctionExpr& fn, size_t n);
void AssertAtLeastArgCount(const SQLScalarFunctionExpr& fn, size_t n);
void AssertAtMostArgCount(const SQLScalarFunctionExpr& fn, size_t n);
void AssertEitherArgCount(const SQLScalarFunctionExpr& fn, size_t a, size_t b);

// ---- Results ----

Translation Ok(PExpr e);
// A failure named `name` with `reason` and key/value metadata.
Translation Fail(std::string name, std::string reason,
                 std::vector<std::pair<std::string, std::string>> meta = {});
// "SQLScalarFunctionExpr(<stem>)".
std::string FnName(std::string_view stem);
// The failure "cannot push down to DravoDB < <major>.<minor>" under
// "SQLScalarFunctionExpr(<stem>)".
Translation VersionFail(std::string_view stem, int major, int minor);
// The pipeline expression of a successful translation.
PExpr ExprOf(const Translation& t);

bool AtLeast(PushdownTranslator* t, uint8_t major, uint8_t minor, uint8_t patch);

// The translations of the arguments from `first` (all when `count` is npos), in
// order; `failure` holds the first failure, and then `exprs` is incomplete.
struct Translated {
  PExprs exprs;
  Translation failure;
  bool ok() const { return failure.failure == nullptr; }
};
Translated TranslateArgs(PushdownTranslator* t, const SQLScalarFunctionExpr& fn, size_t first = 0,
                         size_t count = static_cast<size_t>(-1));
Translation TranslateOne(PushdownTranslator* t, const SQLExpr& e);
// Null when e's value is null or missing, else {op: e}.
Translation SingleArgNullChecked(PushdownTranslator* t, const std::string& op, const SQLExpr& e);

// The literal value of argument i, or nullptr when it is not a literal.
const values::SQLValue* LiteralArg(const SQLScalarFunctionExpr& fn, size_t i);

// ---- Constants ----

PExpr I32(int32_t v);
PExpr I64(int64_t v);
PExpr Dbl(double v);
PExpr Str(std::string_view v);
// A date: milliseconds since the Unix epoch.
PExpr DateMs(int64_t ms);
// The shared null constant.
PExpr Null();
PExpr Zero();
PExpr One();
PExpr Empty();
PExpr This();
PExpr Value();

// The constant's text when e is a constant holding a text.
bool ConstantText(const PExpr& e, std::string& out);
bool IsNullConstant(const PExpr& e);
bool IsConstant(const PExpr& e);

// ---- Nodes ----

PExpr Var(std::string name);
// $$name.field
PExpr VarField(std::string name, std::string field);
PExpr Fn(std::string name, PExpr arg);
PExpr Arr(PExprs elems);
// {name: [a, b, ...]}
PExpr FnA(std::string name, PExprs elems);
PExpr Bin(std::string op, PExpr l, PExpr r);
// {name: {k: v, ...}}
PExpr FnD(std::string name, std::vector<std::pair<std::string, PExpr>> elems);
PExpr Let(std::vector<std::pair<std::string, PExpr>> vars, PExpr in);
// True for a constant, a field or a variable: as cheap to read again as a variable.
bool CheapToRead(const PExpr& e);
// body(v), v reading x: x itself when it is cheap to read, else $$name of a $let that
// computes x once, so that a call reading its argument in several places stays linear
// in its nesting. The variable is computed before body is, so x must be one that every
// path of body reads (one read only on some path could raise an error the unbound form
// does not).
PExpr ReadOnce(std::string name, const PExpr& x, const std::function<PExpr(const PExpr&)>& body);
// {$switch: {branches: [{case, then}, ...], default: d}}; no default when d is null.
PExpr Switch(std::vector<std::pair<PExpr, PExpr>> branches, PExpr d);
// {$map: {input, in}} without an element name.
PExpr MapNoAs(PExpr input, PExpr in);

}  // namespace dravo::evaluator::fntrans
