// Arithmetic: + - * / DIV MOD, unary minus and ~.

#include "evaluator/expr/arithmetic.h"

#include "evaluator/expr/integer_ops.h"
#include "evaluator/translate/translate_internal.h"
#include "evaluator/translate/translate_nodes.h"
#include "internal/astutil/astutil.h"

namespace dravo::evaluator {

namespace {

using translate_internal::NodeTranslation;

Translation Variadic(const SQLExpr& e, PushdownTranslator& t, const char* op) {
  ArgsTranslation args = t.translateArgs(e);
  if (args.failure != nullptr) return {nullptr, args.failure};
  return {astutil::WrapInOp(op, std::move(args.args)), nullptr};
}

Translation AddLanguage(const SQLExpr& e, PushdownTranslator& t) { return Variadic(e, t, "$add"); }
Translation MultiplyLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return Variadic(e, t, "$multiply");
}

Translation SubtractLanguage(const SQLExpr& e, PushdownTranslator& t) {
  ArgsTranslation args = t.translateArgs(e);
  if (args.failure != nullptr) return {nullptr, args.failure};
  return {ast::NewBinary("$subtract", args.args[0], args.args[1]), nullptr};
}

Translation ZeroGuarded(const SQLExpr& e, PushdownTranslator& t,
                        ast::ExprPtr (*f)(const ast::ExprPtr&, const ast::ExprPtr&)) {
  ArgsTranslation args = t.translateArgs(e);
  if (args.failure != nullptr) return {nullptr, args.failure};
  return {astutil::WrapInZeroGuard(args.args[0], args.args[1], f), nullptr};
}

ast::ExprPtr Divide(const ast::ExprPtr& l, const ast::ExprPtr& r) {
  return ast::NewBinary("$divide", l, r);
}
ast::ExprPtr Remainder(const ast::ExprPtr& l, const ast::ExprPtr& r) {
  return ast::NewBinary("$mod", l, r);
}
ast::ExprPtr TruncatedDivide(const ast::ExprPtr& l, const ast::ExprPtr& r) {
  return astutil::WrapInOp("$trunc", {Divide(l, r)});
}

Translation DivideLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return ZeroGuarded(e, t, Divide);
}
Translation ModLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return ZeroGuarded(e, t, Remainder);
}
Translation IDivideLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return ZeroGuarded(e, t, TruncatedDivide);
}

Translation UnaryMinusLanguage(const SQLExpr& e, PushdownTranslator& t) {
  Translation x = t.ToAggregationLanguage(e.Child(0));
  if (x.failure != nullptr) return x;
  const ast::ExprPtr arg = ast::NewVariableRef("arg");
  return {astutil::WrapInLet("arg", x.expr,
                             astutil::WrapInNullCheckedCond(
                                 astutil::NullLiteral(),
                                 ast::NewBinary("$multiply", astutil::Int32Value(-1), arg), {arg})),
          nullptr};
}

Translation TildeLanguage(const SQLExpr&, PushdownTranslator&) {
  return {nullptr, newPushdownFailure("SQLTildeExpr", "cannot push down to DravoDB")};
}

}  // namespace

void InstallArithmeticTranslations() {
  using translate_internal::SetNodeTranslation;
  SetNodeTranslation(ExprKind::kAdd, NodeTranslation{AddLanguage});
  SetNodeTranslation(ExprKind::kMultiply, NodeTranslation{MultiplyLanguage});
  SetNodeTranslation(ExprKind::kSubtract, NodeTranslation{SubtractLanguage});
  SetNodeTranslation(ExprKind::kDivide, NodeTranslation{DivideLanguage});
  SetNodeTranslation(ExprKind::kMod, NodeTranslation{ModLanguage});
  SetNodeTranslation(ExprKind::kIDivide, NodeTranslation{IDivideLanguage});
  SetNodeTranslation(ExprKind::kUnaryMinus, NodeTranslation{UnaryMinusLanguage});
  SetNodeTranslation(ExprKind::kTilde, NodeTranslation{TildeLanguage});
}

}  // namespace dravo::evaluator
