// Translations of the numeric functions: the direct arithmetic mappings, the
// trigonometric functions (native operators from 4.1.7, series emulations below),
// rounding, truncation, sign, logarithms and CONV.
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "collation/collation.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/function/translate/routines.h"
#include "evaluator/function/translate/support.h"
#include "evaluator/translate/translator.h"
#include "evaluator/values/value.h"
#include "internal/mathutil/decimal.h"
#include "internal/status/fault.h"

namespace dravo::evaluator::fntrans {
namespace {

// ---- One operator over the translated arguments, no guard ----

Translation Plain(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, const char* op) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  return Ok(Fn(op, a.exprs[0]));
}

Translation absToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  return Plain(fn, t, "$abs");
}
Translation ceilToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  return Plain(fn, t, "$ceil");
}
// EXP, POW and COT beyond the double range are refused (1690), as MySQL refuses them;
// the database gives Infinity or NaN and has no way to refuse, so they are computed
// in memory unless the pipeline is all there is.
Translation OutOfRangeInMemory(const char* stem) {
  return Fail(FnName(stem), "a result beyond the double range is refused in memory");
}
bool UnboundedDoubles(const PushdownTranslator* t) {
  return t->Cfg != nullptr && t->Cfg->pushDownUnboundedDoubles;
}
Translation expToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  return UnboundedDoubles(t) ? Plain(fn, t, "$exp") : OutOfRangeInMemory("exp");
}
Translation floorToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                       int) {
  return Plain(fn, t, "$floor");
}

// MOD(x, 0) is NULL, as in memory; the database refuses a $mod by zero.
Translation modToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  AssertExactArgCount(fn, 2);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const bool decimal = fn.EvalType() == types::EvalDecimal128;
  return Ok(au::WrapInZeroGuard(a.exprs[0], a.exprs[1],
                                decimal ? &au::WrapInDecimalRemainder : &au::WrapInRemainder));
}
Translation powToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  if (!UnboundedDoubles(t)) return OutOfRangeInMemory("pow");
  AssertExactArgCount(fn, 2);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  return Ok(Bin("$pow", a.exprs[0], a.exprs[1]));
}

Translation sqrtToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  // The test reads the argument on every path: bound once, it is computed once.
  return Ok(ReadOnce("sqrtArg", a.exprs[0], [](const PExpr& x) {
    return au::WrapInCond(Fn("$sqrt", x), Null(), {Bin("$gte", x, Zero())});
  }));
}

// GREATEST and LEAST: every argument's type must be similar to the first's.
Translation MinMax(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, const char* stem,
                   const char* op) {
  for (size_t i = 1; i < fn.ChildCount(); ++i) {
    if (!IsSimilar(fn.Child(0).EvalType(), fn.Child(i).EvalType())) {
      return Fail(FnName(stem), "arguments' types are not similar");
    }
  }
  // The database holds a TIME as a plain text and would compare the bytes, where
  // TIMEs compare by their spans ('100:00:00' after '99:00:00').
  if (IsTimeValued(fn)) return Fail(FnName(stem), "TIMEs compare as spans");
  // The database compares texts by code points: texts compared in a collation that
  // ignores letter case or accents stay in memory.
  if (fn.textCollation() != nullptr && !fn.textCollation()->IsBinary()) {
    return Fail(FnName(stem), "the texts are compared in a collation that is not binary");
  }
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  // Each argument is read twice (its NULL test and the choice): a computed one is
  // bound once, or nested calls would grow as two to the power of their depth.
  std::vector<ast::Ptr<ast::LetVariable>> vars;
  std::vector<PExpr> reads;
  for (size_t i = 0; i < a.exprs.size(); ++i) {
    const PExpr& x = a.exprs[i];
    if (CheapToRead(x)) {
      reads.push_back(x);
      continue;
    }
    const std::string name = fmt::format("{}{}", stem, i);
    vars.push_back(ast::NewLetVariable(name, x));
    reads.push_back(ast::NewVariableRef(name));
  }
  PExpr choice = au::WrapInNullCheckedCond(Null(), FnA(op, reads), reads);
  if (vars.empty()) return Ok(std::move(choice));
  return Ok(ast::NewLet(std::move(vars), std::move(choice)));
}
Translation greatestToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                          int) {
  return MinMax(fn, t, "greatest", "$max");
}
Translation leastToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                       int) {
  return MinMax(fn, t, "least", "$min");
}

// ---- Trigonometry ----

constexpr double kEpsilon = 6.123233995736766e-17;

bool Native(PushdownTranslator* t) { return AtLeast(t, 4, 1, 7); }

// ACOS and ASIN: null outside [-1, 1].
Translation InverseTrig(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, bool acos) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr input = Var("input");
  PExpr body;
  if (Native(t)) {
    body = Fn(acos ? "$acos" : "$asin", input);
  } else if (acos) {
    body = au::WrapInAcosComputation(input);
  } else {
    body = Bin("$subtract", au::PiOverTwoLiteral(), au::WrapInAcosComputation(input));
  }
  return Ok(Let(
      {{"input", a.exprs[0]}},
      au::WrapInCond(Null(), body, {Bin("$lt", input, Dbl(-1.0)), Bin("$gt", input, Dbl(1.0))})));
}
Translation acosToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  return InverseTrig(fn, t, true);
}
Translation asinToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  return InverseTrig(fn, t, false);
}

Translation atanToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  if (!Native(t)) return Fail(fn.ExprName(), "no pushdown implementation");
  if (fn.ChildCount() != 1 && fn.ChildCount() != 2) {
    throw InternalFault(fmt::format("need either 1 or 2 args, found {}", fn.ChildCount()));
  }
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  if (a.exprs.size() == 1) return Ok(FnA("$atan", {a.exprs[0]}));
  return Ok(FnA("$atan2", {a.exprs[0], a.exprs[1]}));
}

PExpr Neg(PExpr e) { return FnA("$multiply", {Dbl(-1.0), std::move(e)}); }
PExpr PhaseIs(int q) { return Bin("$eq", Var("phase"), I32(q)); }

// rem and phase of the first-quadrant reduction of $$<of>.
std::vector<std::pair<std::string, PExpr>> Quadrant(const std::string& of) {
  const PExpr v = Var(of);
  return {{"rem", FnA("$mod", {v, au::PiOverTwoLiteral()})},
          {"phase",
           FnA("$mod", {Fn("$trunc", FnA("$divide", {v, au::PiOverTwoLiteral()})), Dbl(4.0)})}};
}

PExpr SinEmulation(PExpr x) {
  const PExpr rem = Var("rem");
  PExpr three = au::WrapInCond(Neg(au::WrapInCosPowerSeries(rem)), Null(), {PhaseIs(3)});
  PExpr two = au::WrapInCond(Neg(au::WrapInSinPowerSeries(rem)), three, {PhaseIs(2)});
  PExpr one = au::WrapInCond(au::WrapInCosPowerSeries(rem), two, {PhaseIs(1)});
  PExpr zero = au::WrapInCond(au::WrapInSinPowerSeries(rem), one, {PhaseIs(0)});
  PExpr signed_ = au::WrapInCond(zero, Neg(zero), {Bin("$gte", Var("input"), Zero())});
  return Let({{"input", std::move(x)}},
             Let({{"absInput", Fn("$abs", Var("input"))}}, Let(Quadrant("absInput"), signed_)));
}

PExpr CosEmulation(PExpr x) {
  const PExpr rem = Var("rem");
  PExpr three = au::WrapInCond(au::WrapInSinPowerSeries(rem), Null(), {PhaseIs(3)});
  PExpr two = au::WrapInCond(Neg(au::WrapInCosPowerSeries(rem)), three, {PhaseIs(2)});
  PExpr one = au::WrapInCond(Neg(au::WrapInSinPowerSeries(rem)), two, {PhaseIs(1)});
  PExpr zero = au::WrapInCond(au::WrapInCosPowerSeries(rem), one, {PhaseIs(0)});
  return Let({{"input", Fn("$abs", std::move(x))}}, Let(Quadrant("input"), zero));
}

Translation sinToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  return Ok(Native(t) ? Fn("$sin", a.exprs[0]) : SinEmulation(a.exprs[0]));
}
Translation cosToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  return Ok(Native(t) ? Fn("$cos", a.exprs[0]) : CosEmulation(a.exprs[0]));
}

// num / denom, with a divisor near zero replaced by epsilon. Both are computed on
// every path, the divisor once.
PExpr GuardedQuotient(const PExpr& num, const PExpr& denom) {
  return ReadOnce("divisor", denom, [&](const PExpr& d) {
    return FnA("$divide",
               {num, au::WrapInCond(Dbl(kEpsilon), d, {Bin("$lte", Fn("$abs", d), Dbl(kEpsilon))})});
  });
}

// The quotient of the SIN and COS of fn's argument (TAN), or of COS and SIN (COT): the
// argument, which both compute, is computed once.
Translation Quotient(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, bool tan) {
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const bool native = Native(t);
  return Ok(ReadOnce("angle", a.exprs[0], [&](const PExpr& x) {
    PExpr s = native ? Fn("$sin", x) : SinEmulation(x);
    PExpr c = native ? Fn("$cos", x) : CosEmulation(x);
    return tan ? GuardedQuotient(s, c) : GuardedQuotient(c, s);
  }));
}

Translation tanToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  AssertExactArgCount(fn, 1);
  if (!Native(t)) return Quotient(fn, t, true);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  return Ok(Fn("$tan", a.exprs[0]));
}
Translation cotToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  return UnboundedDoubles(t) ? Quotient(fn, t, false) : OutOfRangeInMemory("cot");
}

Translation AngleConversion(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, bool degrees) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  auto conversion = [&](const PExpr& x) {
    if (Native(t)) return Fn(degrees ? "$radiansToDegrees" : "$degreesToRadians", x);
    // One product by the ratio, as in memory.
    constexpr double kPi = 3.14159265358979323846;
    return FnA("$multiply", {x, Dbl(degrees ? 180 / kPi : kPi / 180)});
  };
  // DEGREES past the largest double is refused, as in memory; the database would give
  // an infinity. An older database has no conversion to refuse it with.
  if (!degrees || !t->versionAtLeast(4, 0, 0)) return Ok(conversion(a.exprs[0]));
  return Ok(ReadOnce("angle", a.exprs[0], [&](const PExpr& x) {
    return CheckedDoubleOfFunction(conversion(x), x, "degrees");
  }));
}
Translation degreesToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                         int) {
  return AngleConversion(fn, t, true);
}
Translation radiansToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                         int) {
  return AngleConversion(fn, t, false);
}

// ---- Rounding, sign, logarithms ----

// A decimal rounded or cut at many places pushed down may need more than the 34 digits
// the database's decimal holds, which it makes NaN; past these places memory computes it.
constexpr int64_t kMostPushedPlaces = 20;

// True when e's values are decimals: its type says so, or it adds or multiplies
// operands whose values make a decimal (the static type of a sum or product is a
// double whatever its operands).
bool DecimalValued(const SQLExpr& e) {
  if (e.EvalType() == types::EvalDecimal128) return true;
  if (!e.is<SQLAddExpr>() && !e.is<SQLMultiplyExpr>()) return false;
  types::EvalType t = types::EvalNull;
  for (const NodePtr& c : e.Children()) {
    const SQLExpr& x = *c->AsExpr();
    if (IsNullLiteral(x)) continue;
    const types::EvalType ct = DecimalValued(x) ? types::EvalDecimal128 : x.EvalType();
    t = t == types::EvalNull ? ArithmeticEvalType(ct, types::EvalNull) : ArithmeticEvalType(t, ct);
  }
  return t == types::EvalDecimal128;
}

// A decimal rounded half away from zero to `places` as memory rounds it: scaled by
// 10^places, rounded in whole units, scaled back, all in decimals, so that no double
// stands between (1.005 to 2 places is 1.01). Scaled back by multiplying with 10^-places,
// the result keeps exactly `places` digits (1.000000, not 1), which a quotient of it
// computed later in memory takes its own places from; a decimal division would drop
// the trailing zeros.
Translation RoundDecimal(const PExpr& x, int32_t places, PushdownTranslator* t) {
  PExprs constants;
  for (const mathutil::Decimal& d : {mathutil::Decimal::FromParts(1, places).value(),
                                     mathutil::Decimal::FromParts(5, -1).value(),
                                     mathutil::Decimal::FromParts(1, -places).value()}) {
    ValueTranslation v =
        t->translateDecimal(values::NewSQLDecimal128(values::DravoSQLValueKind, d), "round");
    if (v.failure) return {nullptr, v.failure};
    constants.push_back(v.value);
  }
  const PExpr scaled = Var("scaledArg");
  const PExpr &factor = constants[0], &half = constants[1], &inverse = constants[2];
  PExpr away =
      au::WrapInCond(Fn("$floor", Bin("$add", scaled, half)),
                     Fn("$ceil", Bin("$subtract", scaled, half)), {Bin("$gte", scaled, Zero())});
  PExpr back = places >= 0 ? Bin("$multiply", std::move(away), inverse)
                           : Bin("$divide", std::move(away), factor);
  return Ok(Let({{"scaledArg", Bin("$multiply", x, factor)}}, std::move(back)));
}

Translation roundToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                       int) {
  AssertAtLeastArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn, 0, 1);
  if (!a.ok()) return a.failure;
  if (fn.ChildCount() == 1) return Ok(au::WrapInRound(a.exprs[0]));
  const values::SQLValue* places = LiteralArg(fn, 1);
  if (fn.ChildCount() != 2 || places == nullptr) {
    return Fail(FnName("round"), "unsupported form");
  }
  // The places as memory reads them: a whole number.
  const double d = static_cast<double>(values::Int64(*places));
  if (DecimalValued(*fn.ChildExpr(0))) {
    if (d > kMostPushedPlaces) return Fail(FnName("round"), "unsupported form");
    return RoundDecimal(a.exprs[0], static_cast<int32_t>(std::max(d, -64.0)), t);
  }
  // Rounded left of every digit a double holds, every number is 0, but NULL stays NULL;
  // to more places than it holds, the number is itself.
  if (std::isinf(std::pow(10.0, std::fabs(d)))) {
    return Ok(d < 0 ? au::WrapInNullCheckedCond(Null(), Zero(), {a.exprs[0]}) : a.exprs[0]);
  }
  if (d < 0) {
    // Rounded up past the largest double (the database's infinity): refused, as in
    // memory. An older database has no conversion to refuse it with.
    if (!t->versionAtLeast(4, 0, 0)) return Ok(au::WrapInRoundWithPrecision(a.exprs[0], d));
    const std::string places_text = fmt::format(",{}", static_cast<int64_t>(d));
    return Ok(ReadOnce("rounded", a.exprs[0], [&](const PExpr& x) {
      return CheckedDoubleOfFunction(au::WrapInRoundWithPrecision(x, d), x, "round", places_text);
    }));
  }
  // Scaled past the largest double, a number has no more places to round: it is itself,
  // as in memory.
  return Ok(ReadOnce("rounded", a.exprs[0], [&](const PExpr& x) {
    const PExpr r = Var("roundedValue");
    const PExpr inf = Dbl(std::numeric_limits<double>::infinity());
    return Let({{"roundedValue", au::WrapInRoundWithPrecision(x, d)}},
               au::WrapInCond(x, r,
                              {FnA("$and", {Bin("$eq", FnA("$abs", {r}), inf),
                                            Bin("$ne", FnA("$abs", {x}), inf)})}));
  }));
}

// x cut at y places by scaling, the forms that read x (and places from the row) in
// several places; `places` is the literal places, nullptr for places from the row.
PExpr ScaledCut(const PExpr& x, const PExpr& y, const values::SQLValue* places, bool trunc) {
  double d = 0;
  PExpr pow;
  if (places != nullptr) {
    d = values::Float64(*places);
    pow = Dbl(std::pow(10.0, std::fabs(std::round(d))));
  } else {
    pow = FnA("$pow", {I32(10), FnA("$abs", {y})});
  }
  auto cut = [&](const char* op) {
    return au::WrapInCond(FnA("$floor", {FnA(op, {x, pow})}), FnA("$ceil", {FnA(op, {x, pow})}),
                          {Bin("$gte", x, Zero())});
  };
  PExpr multiply_then_divide = FnA("$divide", {cut("$multiply"), pow});
  PExpr divide_then_multiply = FnA("$multiply", {cut("$divide"), pow});
  if (places != nullptr) return d >= 0 ? multiply_then_divide : divide_then_multiply;
  // Places from the row: past 100 every digit a double has is kept, and past -308 (no
  // double reaches 10^309) a zero is left, where the powers of ten would overflow;
  // $trunc takes -20 to 100 places.
  PExpr fewer = au::WrapInCond(au::WrapInNullCheckedCond(Null(), Zero(), {x, y}),
                               divide_then_multiply, {Bin("$lt", y, I32(-308))});
  PExpr cut_at_places =
      trunc ? au::WrapInCond(FnA("$trunc", {x, y}), std::move(fewer), {Bin("$gte", y, I32(-20))})
            : au::WrapInCond(multiply_then_divide, std::move(fewer), {Bin("$gte", y, Zero())});
  return au::WrapInCond(x, std::move(cut_at_places), {Bin("$gt", y, I32(100))});
}

Translation truncateToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                          int) {
  AssertExactArgCount(fn, 2);
  const values::SQLValue* places = LiteralArg(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr& x = a.exprs[0];
  const PExpr& y = a.exprs[1];
  if (places != nullptr && places->IsNull()) return Ok(Null());
  // Places that are not a number literal ('100', a text column) are read in memory;
  // the database's $trunc takes a number of places from -20 to 100.
  if (places == nullptr && !types::IsNumeric(fn.Child(1).EvalType())) {
    return Fail(FnName("truncate"), "unsupported form");
  }
  // A decimal cut at more places than its 34 digits hold (99.99 at 60) is NaN in the
  // database, by $trunc or by scaling: at places from the row, or past 20, memory cuts it.
  const bool decimal = DecimalValued(*fn.ChildExpr(0));
  if (places == nullptr && decimal) return Fail(FnName("truncate"), "unsupported form");
  const bool trunc = AtLeast(t, 4, 1, 9);
  if (places != nullptr) {
    const int64_t p = values::Int64(*places);
    if (trunc && p > 100) return Ok(x);
    if (decimal && p > kMostPushedPlaces) return Fail(FnName("truncate"), "unsupported form");
    if (trunc && p >= -20) {
      const bool integer = places->Type() == values::ValueType::kInt64;
      return Ok(FnA("$trunc", {x, integer ? y : I32(static_cast<int32_t>(p))}));
    }
  }
  // Every path of the cut reads the number, and the places from the row: each is bound
  // once, computed once.
  return Ok(ReadOnce("truncArg", x, [&](const PExpr& number) {
    return ReadOnce("truncPlaces", y,
                    [&](const PExpr& at) { return ScaledCut(number, at, places, trunc); });
  }));
}

Translation signToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  return Ok(ReadOnce("signArg", a.exprs[0], [](const PExpr& x) {
    PExpr sign = au::WrapInCond(Zero(), au::WrapInCond(One(), I32(-1), {Bin("$gt", x, Zero())}),
                                {Bin("$eq", x, Zero())});
    return au::WrapInNullCheckedCond(Null(), sign, {x});
  }));
}

Translation logarithmToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                           int base) {
  AssertEitherArgCount(fn, 1, 2);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  // The first test reads the argument on every path: bound once, it is computed once.
  if (base != 2 && base != 10 && a.exprs.size() == 2) {
    // The database refuses a number of 0 or below and a base of 1 (the query fails),
    // so both give NULL here, as in memory. The number is computed only past the
    // tests of the base ($or stops at the first true one), so it is bound there.
    return Ok(ReadOnce("logBase", a.exprs[0], [&](const PExpr& x) {
      return au::WrapInCond(
          Null(),
          ReadOnce("logArg", a.exprs[1],
                   [&](const PExpr& n) {
                     return au::WrapInCond(Null(), FnA("$log", {n, x}), {Bin("$lte", n, Zero())});
                   }),
          {Bin("$lte", x, Zero()), Bin("$eq", x, One())});
    }));
  }
  return Ok(ReadOnce("logArg", a.exprs[0], [&](const PExpr& x) {
    PExpr log;
    if (base == 2) {
      // MySQL divides the natural logarithm by ln 2; a logarithm to base 2 computed
      // otherwise differs in the last digit (LOG2(95.2) 6.572889668420582).
      log = FnA("$divide", {Fn("$ln", x), au::FloatValue(std::log(2.0))});
    } else if (base == 10) {
      log = FnA("$log", {x, I64(base)});
    } else {
      log = Fn("$ln", x);
    }
    return au::WrapInCond(log, Null(), {Bin("$gt", x, Zero())});
  }));
}

}  // namespace

void InstallMathTranslations() {
  using T = TranslationId;
  SetTranslationRoutine(T::kAbs, &absToAggregationLanguage);
  SetTranslationRoutine(T::kCeil, &ceilToAggregationLanguage);
  SetTranslationRoutine(T::kExp, &expToAggregationLanguage);
  SetTranslationRoutine(T::kFloor, &floorToAggregationLanguage);
  SetTranslationRoutine(T::kMod, &modToAggregationLanguage);
  SetTranslationRoutine(T::kPow, &powToAggregationLanguage);
  SetTranslationRoutine(T::kSqrt, &sqrtToAggregationLanguage);
  SetTranslationRoutine(T::kGreatest, &greatestToAggregationLanguage);
  SetTranslationRoutine(T::kLeast, &leastToAggregationLanguage);
  SetTranslationRoutine(T::kAcos, &acosToAggregationLanguage);
  SetTranslationRoutine(T::kAsin, &asinToAggregationLanguage);
  SetTranslationRoutine(T::kAtan, &atanToAggregationLanguage);
  SetTranslationRoutine(T::kCos, &cosToAggregationLanguage);
  SetTranslationRoutine(T::kCot, &cotToAggregationLanguage);
  SetTranslationRoutine(T::kSin, &sinToAggregationLanguage);
  SetTranslationRoutine(T::kTan, &tanToAggregationLanguage);
  SetTranslationRoutine(T::kDegrees, &degreesToAggregationLanguage);
  SetTranslationRoutine(T::kRadians, &radiansToAggregationLanguage);
  SetTranslationRoutine(T::kRound, &roundToAggregationLanguage);
  SetTranslationRoutine(T::kTruncate, &truncateToAggregationLanguage);
  SetTranslationRoutine(T::kSign, &signToAggregationLanguage);
  SetTranslationRoutine(T::kLogarithm, &logarithmToAggregationLanguage);
}

}  // namespace dravo::evaluator::fntrans
