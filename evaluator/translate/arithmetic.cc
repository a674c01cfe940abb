// Arithmetic: + - * / DIV MOD, unary minus and ~.

#include "evaluator/expr/arithmetic.h"

#include <array>
#include <charconv>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>

#include "evaluator/expr/integer_ops.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/translate/translate_internal.h"
#include "evaluator/translate/translate_nodes.h"
#include "internal/astutil/astutil.h"
#include "internal/numutil/arith.h"

namespace dravo::evaluator {

namespace {

using translate_internal::NodeTranslation;

ast::ExprPtr Operation(const char* op, ast::ExprPtr l, ast::ExprPtr r) {
  if (std::string_view(op) == "$subtract") return ast::NewBinary(op, std::move(l), std::move(r));
  return astutil::WrapInOp(op, {std::move(l), std::move(r)});
}

// `result` bound to `name`, or where `past` holds a refusal: the pipeline reads `prefix`
// and the parts of `text` joined, then a closing quote, as a number, which the database
// refuses with that text in its message (OutOfRangeOfPipeline reads it back); only then
// are the parts written.
ast::ExprPtr RefusedWhere(const char* name, ast::ExprPtr result, ast::ExprPtr past,
                          std::string_view prefix, std::vector<ast::ExprPtr> text) {
  text.insert(text.begin(), astutil::StringValue(prefix));
  text.push_back(astutil::StringValue("'"));
  ast::ExprPtr refused =
      astutil::WrapInOp("$toLong", {astutil::WrapInOp("$concat", std::move(text))});
  return astutil::WrapInLet(name, std::move(result),
                            astutil::WrapInOp("$cond", {std::move(past), std::move(refused),
                                                        ast::NewVariableRef(name)}));
}

// The BIGINT `result`, which the database gives as a double past the 64-bit range,
// where MySQL (and memory) refuse the operation with 1690. A result past the range
// makes the pipeline read the error's text (MySQL's after kPipelineBigintOutOfRange,
// the parts of `text` joined) as a number, which the database refuses with the text
// quoted, and OutOfRangeOfPipeline reads it back; only then are the parts
// written, so a row in range pays two comparisons.
ast::ExprPtr CheckedBigint(ast::ExprPtr result, std::vector<ast::ExprPtr> text) {
  const ast::ExprPtr v = ast::NewVariableRef("bigint");
  // A NULL sorts below every number: it is not past the range. A result a little below
  // the least BIGINT rounds to it as a double, which only its type tells apart.
  ast::ExprPtr below = astutil::WrapInOp(
      "$or",
      {ast::NewBinary("$lt", v, astutil::FloatValue(-numutil::kTwo63Double)),
       ast::NewBinary("$eq", astutil::WrapInOp("$type", {v}), astutil::StringValue("double"))});
  ast::ExprPtr past = astutil::WrapInOp(
      "$or", {ast::NewBinary("$gte", v, astutil::FloatValue(numutil::kTwo63Double)),
              astutil::WrapInOp(
                  "$and", {ast::NewBinary("$lte", v, astutil::FloatValue(-numutil::kTwo63Double)),
                           ast::NewBinary("$gt", v, astutil::NullLiteral()), std::move(below)})});
  return RefusedWhere("bigint", std::move(result), std::move(past), kPipelineBigintOutOfRange,
                      std::move(text));
}

// The DOUBLE `result` of finite `operands`, which the database gives as an infinity
// where MySQL (and memory) refuse the operation with 1690, refused as CheckedBigint
// refuses; a finite result pays one comparison.
ast::ExprPtr CheckedDouble(ast::ExprPtr result, std::initializer_list<ast::ExprPtr> operands,
                           std::vector<ast::ExprPtr> text) {
  const ast::ExprPtr v = ast::NewVariableRef("double");
  const ast::ExprPtr inf = astutil::FloatValue(std::numeric_limits<double>::infinity());
  std::vector<ast::ExprPtr> past{ast::NewBinary("$eq", astutil::WrapInOp("$abs", {v}), inf)};
  for (const ast::ExprPtr& x : operands) {
    past.push_back(ast::NewBinary("$ne", astutil::WrapInOp("$abs", {x}), inf));
  }
  return RefusedWhere("double", std::move(result), astutil::WrapInOp("$and", std::move(past)),
                      kPipelineDoubleOutOfRange, std::move(text));
}

// The text of operand x in the error's message: the database writes a double without
// an exponent (1e306 with 307 digits), so a double's text is marked for
// OutOfRangeOfPipeline to write as memory does. Only a refused row computes it.
ast::ExprPtr OperandText(const ast::ExprPtr& x) {
  ast::ExprPtr text = astutil::WrapInOp("$toString", {x});
  return astutil::WrapInOp(
      "$cond",
      {ast::NewBinary("$eq", astutil::WrapInOp("$type", {x}), astutil::StringValue("double")),
       astutil::WrapInOp("$concat", {astutil::StringValue(kPipelineDoubleMark), text}), text});
}

// The text of the step l op r in the error's message, as memory writes it; a BIGINT
// step's operands are integers, written alike.
std::vector<ast::ExprPtr> StepText(const ast::ExprPtr& l, const char* op_text,
                                   const ast::ExprPtr& r, bool doubles) {
  auto text = [doubles](const ast::ExprPtr& x) {
    return doubles ? OperandText(x) : astutil::WrapInOp("$toString", {x});
  };
  return {astutil::StringValue("("), text(l), astutil::StringValue(op_text), text(r),
          astutil::StringValue(")")};
}

// Whether e is a BIGINT + - * or negation whose result the pipeline checks against the
// range.
bool ChecksBigint(const SQLExpr& e) { return e.EvalType() == types::EvalInt64; }
// Whether e is a DOUBLE + - * / whose result the pipeline checks for an infinity. Every
// one is: an operand's range is rarely known, and the check costs a comparison a row.
// An older database has no conversion to refuse a double with: its infinities pass.
bool ChecksDouble(const SQLExpr& e, const PushdownTranslator& t) {
  return e.EvalType() == types::EvalDouble && t.versionAtLeast(4, 0, 0);
}

// The check needs $toString and $toLong: an older database leaves the operation to
// memory.
Translation BigintInMemory(const SQLExpr& e) {
  return {nullptr, newPushdownFailure("SQLArithmeticExpr",
                                      "cannot push down to DravoDB < 4.0 (a BIGINT result past "
                                      "the 64-bit range is refused in memory)",
                                      {"expr", e.String()})};
}

Translation Arithmetic(const SQLExpr& e, PushdownTranslator& t, const char* op,
                       const char* op_text) {
  ArgsTranslation args = t.translateArgs(e);
  if (args.failure != nullptr) return {nullptr, args.failure};
  const bool checks_double = ChecksDouble(e, t);
  if (!ChecksBigint(e) && !checks_double) {
    if (args.args.size() == 2) return {Operation(op, args.args[0], args.args[1]), nullptr};
    return {astutil::WrapInOp(op, std::move(args.args)), nullptr};
  }
  if (!t.versionAtLeast(4, 0, 0)) return BigintInMemory(e);
  // Left to right, each step checked, as memory computes them; the operands are bound
  // once, as the error's text reads them too.
  const ast::ExprPtr l = ast::NewVariableRef("left"), r = ast::NewVariableRef("right");
  ast::ExprPtr acc = args.args[0];
  for (size_t i = 1; i < args.args.size(); ++i) {
    std::vector<ast::ExprPtr> text = StepText(l, op_text, r, checks_double);
    ast::ExprPtr step = checks_double ? CheckedDouble(Operation(op, l, r), {l, r}, std::move(text))
                                      : CheckedBigint(Operation(op, l, r), std::move(text));
    acc =
        ast::NewLet({ast::NewLetVariable("left", acc), ast::NewLetVariable("right", args.args[i])},
                    std::move(step));
  }
  return {acc, nullptr};
}

Translation AddLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return Arithmetic(e, t, "$add", " + ");
}
Translation MultiplyLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return Arithmetic(e, t, "$multiply", " * ");
}
Translation SubtractLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return Arithmetic(e, t, "$subtract", " - ");
}

Translation ZeroGuarded(
    const SQLExpr& e, PushdownTranslator& t,
    const std::function<ast::ExprPtr(const ast::ExprPtr&, const ast::ExprPtr&)>& f) {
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
  if (ChecksDouble(e, t)) {
    return ZeroGuarded(e, t, [](const ast::ExprPtr& l, const ast::ExprPtr& r) {
      return CheckedDouble(Divide(l, r), {l, r}, StepText(l, " / ", r, true));
    });
  }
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
  // MySQL's quotient of a zero is a zero without places, which no cut gives.
  const int32_t cut = *places;
  return ZeroGuarded(e, t, [cut](const ast::ExprPtr& l, const ast::ExprPtr& r) {
    return astutil::WrapInZeroOfZeroDividend(
        l, r, astutil::WrapInOp("$trunc", {Divide(l, r), astutil::Int32Value(cut)}));
  });
}
Translation ModLanguage(const SQLExpr& e, PushdownTranslator& t) {
  if (e.EvalType() == types::EvalDecimal128) {
    return ZeroGuarded(e, t, astutil::WrapInDecimalRemainder);
  }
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

// Whether the database's decimal of DIV operand x may differ from MySQL's: it makes a
// decimal of a double with 15 significant digits, where MySQL takes every digit of the
// double's shortest text (a remainder of doubles, 1.1102230246251565e-14, has 17). Only a
// double literal of at most 15 is made alike.
bool DoubleOperandBeyondFifteenDigits(const SQLExpr& x) {
  const SQLExpr* at = &x;
  while (at->kind() == ExprKind::kConvert) at = &at->Child(0);
  if (at->EvalType() != types::EvalDouble) return false;
  const values::SQLValue* v = LiteralValue(*at);
  if (v == nullptr) return true;
  if (v->IsNull() || v->Type() != values::ValueType::kFloat) return false;
  std::array<char, 32> text{};
  const auto written = std::to_chars(text.data(), text.data() + text.size(), v->FloatVal());
  const std::string_view digits(text.data(), static_cast<size_t>(written.ptr - text.data()));
  const std::string_view mantissa = digits.substr(0, digits.find_first_of("eE"));
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  size_t count = 0;
  for (size_t i = first; i < mantissa.size(); ++i) count += mantissa[i] >= '0' && mantissa[i] <= '9';
  return count > 15;
}

Translation IDivideLanguage(const SQLExpr& e, PushdownTranslator& t) {
  const bool pipeline_alone = t.Cfg != nullptr && t.Cfg->pushDownUnboundedDoubles;
  if (!pipeline_alone &&
      (DoubleOperandBeyondFifteenDigits(e.Child(0)) || DoubleOperandBeyondFifteenDigits(e.Child(1)))) {
    return {nullptr, newPushdownFailure("SQLIDivideExpr",
                                        "the database makes a decimal of a double with 15 digits, "
                                        "MySQL's DIV with every digit the double shows",
                                        {"expr", e.String()})};
  }
  return ZeroGuarded(e, t, DecimalTruncatedDivide);
}

Translation UnaryMinusLanguage(const SQLExpr& e, PushdownTranslator& t) {
  if (ChecksBigint(e) && !t.versionAtLeast(4, 0, 0)) return BigintInMemory(e);
  Translation x = t.ToAggregationLanguage(e.Child(0));
  if (x.failure != nullptr) return x;
  const ast::ExprPtr arg = ast::NewVariableRef("arg");
  ast::ExprPtr negated = ast::NewBinary("$multiply", astutil::Int32Value(-1), arg);
  // Only the least BIGINT has no negation; memory names the operand's expression.
  if (ChecksBigint(e)) {
    negated =
        CheckedBigint(std::move(negated), {astutil::StringValue("-(" + e.Child(0).String() + ")")});
  }
  return {astutil::WrapInLet(
              "arg", x.expr,
              astutil::WrapInNullCheckedCond(astutil::NullLiteral(), std::move(negated), {arg})),
          nullptr};
}

Translation TildeLanguage(const SQLExpr&, PushdownTranslator&) {
  return {nullptr, newPushdownFailure("SQLTildeExpr", "cannot push down to DravoDB")};
}

}  // namespace

ast::ExprPtr CheckedDoubleOfFunction(ast::ExprPtr result, const ast::ExprPtr& arg,
                                     std::string_view name, std::string_view more_args) {
  return CheckedDouble(std::move(result), {arg},
                       {astutil::StringValue(std::string(name) + "("), OperandText(arg),
                        astutil::StringValue(std::string(more_args) + ")")});
}

ast::ExprPtr CheckedDoubleSum(ast::ExprPtr sum, ast::ExprPtr kept, std::string text) {
  const ast::ExprPtr inf = astutil::FloatValue(std::numeric_limits<double>::infinity());
  ast::ExprPtr past = ast::NewBinary("$eq", astutil::WrapInOp("$abs", {std::move(sum)}), inf);
  return RefusedWhere("kept", std::move(kept), std::move(past), kPipelineDoubleOutOfRange,
                      {astutil::StringValue(std::move(text))});
}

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
