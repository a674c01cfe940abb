/*
 * Checks the arguments of an SQL scalar function call, has them translated, and builds the
 * pipeline nodes that make up the result. A wrong argument count throws InternalFault, while a
 * form that cannot be pushed down comes back as a value made by Fail. TranslateArgs hands the
 * chosen arguments to the translator in one call and passes its failure on. The node builders rest
 * on one another: FnA and FnD reduce to Fn over an array or a document, and ReadOnce and Switch go
 * through Let and FnD.
 */
#include "evaluator/function/translate/support.h"

#include <fmt/format.h>

#include "dravoast/internal/bsonutil/values.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/translate/translator.h"
#include "internal/astutil/astutil.h"
#include "internal/status/fault.h"

namespace dravo::evaluator::fntrans {

void AssertExactArgCount(const SQLScalarFunctionExpr& fn, size_t n) {
  if (fn.ChildCount() != n) {
    throw InternalFault(fmt::format("need exactly {} args, found {}", n, fn.ChildCount()));
  }
}

void AssertAtLeastArgCount(const SQLScalarFunctionExpr& fn, size_t n) {
  if (fn.ChildCount() < n) {
    throw InternalFault(fmt::format("need at least {} args, found {}", n, fn.ChildCount()));
  }
}

void AssertAtMostArgCount(const SQLScalarFunctionExpr& fn, size_t n) {
  if (fn.ChildCount() > n) {
    throw InternalFault(fmt::format("need at most {} args, found {}", n, fn.ChildCount()));
  }
}

void AssertEitherArgCount(const SQLScalarFunctionExpr& fn, size_t a, size_t b) {
  if (fn.ChildCount() != a && fn.ChildCount() != b) {
    throw InternalFault(fmt::format("need either {} or {} args, found {}", a, b, fn.ChildCount()));
  }
}

Translation Ok(PExpr e) { return {std::move(e), nullptr}; }

Translation Fail(std::string name, std::string reason,
                 std::vector<std::pair<std::string, std::string>> meta) {
  // Keys and values alternate in the flat list: {{"unit", "week"}, {"a", "b"}} becomes unit, week,
  // a, b. Pair order is kept, since it shows in the failure's text.
  std::vector<std::string> flat;
  for (auto& [k, v] : meta) {
    flat.push_back(std::move(k));
    flat.push_back(std::move(v));
  }
  return {nullptr, newPushdownFailure(std::move(name), std::move(reason), flat)};
}

std::string FnName(std::string_view stem) { return fmt::format("SQLScalarFunctionExpr({})", stem); }

Translation VersionFail(std::string_view stem, int major, int minor) {
  return Fail(FnName(stem), fmt::format("cannot push down to DravoDB < {}.{}", major, minor));
}

PExpr ExprOf(const Translation& t) { return t.expr; }

bool AtLeast(PushdownTranslator* t, uint8_t major, uint8_t minor, uint8_t patch) {
  return t->versionAtLeast(major, minor, patch);
}

Translated TranslateArgs(PushdownTranslator* t, const SQLScalarFunctionExpr& fn, size_t first,
                         size_t count) {
  std::vector<ExprPtr> args;
  // The bound is written as i - first < count because first + count would wrap around for the
  // default count of npos. With three arguments, first = 1 and the default count, arguments 1 and
  // 2 are taken. A first past the end takes none.
  for (size_t i = first; i < fn.ChildCount() && i - first < count; ++i) {
    args.push_back(fn.ChildExpr(i));
  }
  ArgsTranslation r = t->translateArgs(args);
  Translated out;
  // On failure exprs stays empty, so a caller has to test ok() before indexing into it.
  if (r.failure) {
    out.failure = {nullptr, r.failure};
    return out;
  }
  out.exprs = std::move(r.args);
  return out;
}

Translation TranslateOne(PushdownTranslator* t, const SQLExpr& e) {
  return t->ToAggregationLanguage(e);
}

Translation SingleArgNullChecked(PushdownTranslator* t, const std::string& op, const SQLExpr& e) {
  return wrapSingleArgFuncWithNullCheck(op, e, t);
}

const values::SQLValue* LiteralArg(const SQLScalarFunctionExpr& fn, size_t i) {
  return LiteralValue(fn.Child(i));
}

PExpr I32(int32_t v) { return astutil::Int32Value(v); }
PExpr I64(int64_t v) { return astutil::Int64Value(v); }
PExpr Dbl(double v) { return astutil::FloatValue(v); }
PExpr Str(std::string_view v) { return astutil::StringValue(v); }
// Built from milliseconds directly: a nanosecond time point cannot hold the dates
// far from 1970 (year 0) that the day-number translations use.
PExpr DateMs(int64_t ms) {
  return ast::NewConstant(ast::RawValue::Own(dravoast::bsonutil::DateTime(ms)));
}
PExpr Null() { return astutil::NullLiteral(); }
PExpr Zero() { return astutil::ZeroInt32Literal(); }
PExpr One() { return astutil::OneInt32Literal(); }
PExpr Empty() { return astutil::EmptyStringLiteral(); }
PExpr This() { return astutil::ThisVarRef(); }
PExpr Value() { return astutil::ValueVarRef(); }

bool ConstantText(const PExpr& e, std::string& out) {
  const auto* c = e->As<ast::Constant>();
  // The type is tested before the text is read, and out is left untouched when the answer is
  // false.
  if (c == nullptr || c->Value.Type != bsontype::Type::String) return false;
  out = c->Value.Core().StringValue();
  return true;
}

bool IsNullConstant(const PExpr& e) {
  const auto* c = e->As<ast::Constant>();
  return c != nullptr && c->Value.Type == bsontype::Type::Null;
}

bool IsConstant(const PExpr& e) { return e->Is<ast::Constant>(); }

PExpr Var(std::string name) { return ast::NewVariableRef(std::move(name)); }
PExpr VarField(std::string name, std::string field) {
  return ast::NewFieldRef(std::move(field), ast::NewVariableRef(std::move(name)));
}
PExpr Fn(std::string name, PExpr arg) { return ast::NewFunction(std::move(name), std::move(arg)); }
PExpr Arr(PExprs elems) { return ast::NewArray(std::move(elems)); }
PExpr FnA(std::string name, PExprs elems) { return Fn(std::move(name), Arr(std::move(elems))); }
PExpr Bin(std::string op, PExpr l, PExpr r) {
  return ast::NewBinary(std::move(op), std::move(l), std::move(r));
}
PExpr FnD(std::string name, std::vector<std::pair<std::string, PExpr>> elems) {
  std::vector<ast::DocumentElement> out;
  for (auto& [k, v] : elems) out.push_back(ast::NewDocumentElement(std::move(k), std::move(v)));
  return Fn(std::move(name), ast::NewDocument(std::move(out)));
}
PExpr Let(std::vector<std::pair<std::string, PExpr>> vars, PExpr in) {
  std::vector<ast::Ptr<ast::LetVariable>> out;
  for (auto& [k, v] : vars) out.push_back(ast::NewLetVariable(std::move(k), std::move(v)));
  return ast::NewLet(std::move(out), std::move(in));
}
bool CheapToRead(const PExpr& e) {
  return e->Is<ast::Constant>() || e->Is<ast::FieldRef>() || e->Is<ast::VariableRef>();
}
// A call such as ReadOnce("v", x, body) on a field reference gives body(x) with no $let. On a
// computed x it gives {$let: {vars: {v: x}, in: body($$v)}}, so body may use its parameter many
// times at the price of a variable name.
PExpr ReadOnce(std::string name, const PExpr& x, const std::function<PExpr(const PExpr&)>& body) {
  if (CheapToRead(x)) return body(x);
  // The body is built before name is moved into the variable list below; the other order would
  // hand Var a moved-from string.
  PExpr in = body(Var(name));
  return Let({{std::move(name), x}}, std::move(in));
}
PExpr Switch(std::vector<std::pair<PExpr, PExpr>> branches, PExpr d) {
  PExprs cases;
  for (auto& [c, t] : branches) cases.push_back(astutil::WrapInCase(std::move(c), std::move(t)));
  // The two forms differ in whether a default key exists at all: a null d must not reach
  // WrapInSwitch, so the document is put together by hand with branches alone.
  if (d != nullptr) return astutil::WrapInSwitch(std::move(d), std::move(cases));
  return FnD("$switch", {{"branches", Arr(std::move(cases))}});
}
PExpr MapNoAs(PExpr input, PExpr in) {
  return FnD("$map", {{"input", std::move(input)}, {"in", std::move(in)}});
}

}  // namespace dravo::evaluator::fntrans
