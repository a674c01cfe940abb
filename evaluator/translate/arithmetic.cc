// Arithmetic: + - * / DIV MOD, unary minus and ~.

#include "evaluator/expr/arithmetic.h"

#include <optional>

#include "evaluator/expr/integer_ops.h"
#include "evaluator/expr/leaves.h"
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

// The most places of a quotient the pipeline cuts: its decimals hold 34 digits, so
// those leave sixteen before the point (a quotient nested deeper stays in memory).
constexpr int32_t kMostTruncPlaces = 18;

Translation DivideLanguage(const SQLExpr& e, PushdownTranslator& t) {
  if (e.EvalType() != types::EvalDecimal128) return ZeroGuarded(e, t, Divide);
  // A decimal quotient is cut to MySQL's places, which follow the operands' places,
  // as in memory: the database's quotient carries 34 digits, and its sums and products
  // keep their operands' places as memory does.
  const std::optional<int32_t> places = ArithmeticPlaces(e, DecimalQuotientPlaces);
  if (!places || *places > kMostTruncPlaces) {
    return {nullptr,
            newPushdownFailure("SQLDivideExpr",
                               "the places of a decimal quotient follow its operands' places, "
                               "which only the row tells",
                               {"expr", e.String()})};
  }
  Translation q = ZeroGuarded(e, t, Divide);
  if (q.failure != nullptr) return q;
  return {astutil::WrapInOp("$trunc", {q.expr, astutil::Int32Value(*places)}), nullptr};
}
Translation ModLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return ZeroGuarded(e, t, Remainder);
}
// DIV divides as decimals, as in memory and in MySQL: the quotient holds every digit a
// 64-bit integer has, and 95.2 DIV 0.1 is 952 where the doubles' quotient is 951.99...
// A quotient outside the 64-bit range is NULL, as in memory.
ast::ExprPtr DecimalTruncatedDivide(const ast::ExprPtr& l, const ast::ExprPtr& r) {
  ast::ExprPtr q =
      TruncatedDivide(astutil::WrapInOp("$toDecimal", {l}), astutil::WrapInOp("$toDecimal", {r}));
  return astutil::WrapInConvert(std::move(q), "long", astutil::NullLiteral(),
                                astutil::NullLiteral());
}

Translation IDivideLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return ZeroGuarded(e, t, DecimalTruncatedDivide);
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
