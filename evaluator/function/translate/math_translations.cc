// Translations of the numeric functions: the direct arithmetic mappings, the
// trigonometric functions (native operators from 4.1.7, series emulations below),
// rounding, truncation, sign, logarithms and CONV.
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/leaves.h"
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
Translation expToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  return Plain(fn, t, "$exp");
}
Translation floorToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                       int) {
  return Plain(fn, t, "$floor");
}

Translation Binary(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, const char* op) {
  AssertExactArgCount(fn, 2);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  return Ok(Bin(op, a.exprs[0], a.exprs[1]));
}
// MOD(x, 0) is NULL, as in memory; the database refuses a $mod by zero.
Translation modToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  AssertExactArgCount(fn, 2);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  return Ok(au::WrapInZeroGuard(a.exprs[0], a.exprs[1], &au::WrapInRemainder));
}
Translation powToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  return Binary(fn, t, "$pow");
}

Translation sqrtToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr& x = a.exprs[0];
  return Ok(au::WrapInCond(Fn("$sqrt", x), Null(), {Bin("$gte", x, Zero())}));
}

// GREATEST and LEAST: every argument's type must be similar to the first's.
Translation MinMax(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, const char* stem,
                   const char* op) {
  for (size_t i = 1; i < fn.ChildCount(); ++i) {
    if (!IsSimilar(fn.Child(0).EvalType(), fn.Child(i).EvalType())) {
      return Fail(FnName(stem), "arguments' types are not similar");
    }
  }
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  return Ok(au::WrapInNullCheckedCond(Null(), FnA(op, a.exprs), a.exprs));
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

// num / denom, with a divisor near zero replaced by epsilon.
PExpr GuardedQuotient(PExpr num, PExpr denom) {
  return FnA("$divide",
             {std::move(num), au::WrapInCond(Dbl(kEpsilon), denom,
                                             {Bin("$lte", Fn("$abs", denom), Dbl(kEpsilon))})});
}

// The SIN and COS translations of fn's argument, numerator first.
Translation Quotient(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, bool tan) {
  Translation s = sinToAggregationLanguage(fn, t, 0);
  if (s.failure) return s;
  Translation c = cosToAggregationLanguage(fn, t, 0);
  if (c.failure) return c;
  return tan ? Ok(GuardedQuotient(ExprOf(s), ExprOf(c)))
             : Ok(GuardedQuotient(ExprOf(c), ExprOf(s)));
}

Translation tanToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  AssertExactArgCount(fn, 1);
  if (!Native(t)) return Quotient(fn, t, true);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  return Ok(Fn("$tan", a.exprs[0]));
}
Translation cotToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  return Quotient(fn, t, false);
}

Translation AngleConversion(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, bool degrees) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr& x = a.exprs[0];
  if (Native(t)) return Ok(Fn(degrees ? "$radiansToDegrees" : "$degreesToRadians", x));
  if (degrees) return Ok(FnA("$divide", {FnA("$multiply", {x, Dbl(180.0)}), au::PiLiteral()}));
  return Ok(FnA("$divide", {FnA("$multiply", {x, au::PiLiteral()}), Dbl(180.0)}));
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
// stands between (1.005 to 2 places is 1.01).
Translation RoundDecimal(const PExpr& x, int32_t places, PushdownTranslator* t) {
  PExprs constants;
  for (const mathutil::Decimal& d : {mathutil::Decimal::FromParts(1, places).value(),
                                     mathutil::Decimal::FromParts(5, -1).value()}) {
    ValueTranslation v =
        t->translateDecimal(values::NewSQLDecimal128(values::DravoSQLValueKind, d), "round");
    if (v.failure) return {nullptr, v.failure};
    constants.push_back(v.value);
  }
  const PExpr scaled = Var("scaledArg");
  const PExpr &factor = constants[0], &half = constants[1];
  PExpr away =
      au::WrapInCond(Fn("$floor", Bin("$add", scaled, half)),
                     Fn("$ceil", Bin("$subtract", scaled, half)), {Bin("$gte", scaled, Zero())});
  return Ok(
      Let({{"scaledArg", Bin("$multiply", x, factor)}}, Bin("$divide", std::move(away), factor)));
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
  if (DecimalValued(*fn.ChildExpr(0)) && std::fabs(d) <= 64) {
    return RoundDecimal(a.exprs[0], static_cast<int32_t>(d), t);
  }
  // Rounded left of every digit a double holds, every number is 0, but NULL stays NULL;
  // to more places than it holds, the number is itself.
  if (std::isinf(std::pow(10.0, std::fabs(d)))) {
    return Ok(d < 0 ? au::WrapInNullCheckedCond(Null(), Zero(), {a.exprs[0]}) : a.exprs[0]);
  }
  return Ok(au::WrapInRoundWithPrecision(a.exprs[0], d));
}

Translation truncateToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                          int) {
  AssertExactArgCount(fn, 2);
  const values::SQLValue* places = LiteralArg(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr& x = a.exprs[0];
  const PExpr& y = a.exprs[1];
  if (AtLeast(t, 4, 1, 9)) return Ok(FnA("$trunc", {x, y}));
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
  if (places != nullptr) return Ok(d >= 0 ? multiply_then_divide : divide_then_multiply);
  return Ok(au::WrapInCond(multiply_then_divide, divide_then_multiply, {Bin("$gte", y, Zero())}));
}

Translation signToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr& x = a.exprs[0];
  PExpr sign = au::WrapInCond(Zero(), au::WrapInCond(One(), I32(-1), {Bin("$gt", x, Zero())}),
                              {Bin("$eq", x, Zero())});
  return Ok(au::WrapInNullCheckedCond(Null(), sign, {x}));
}

Translation logarithmToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                           int base) {
  AssertEitherArgCount(fn, 1, 2);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr& x = a.exprs[0];
  PExpr log;
  if (base == 2 || base == 10) {
    log = FnA("$log", {x, I64(base)});
  } else if (a.exprs.size() == 1) {
    log = Fn("$ln", x);
  } else {
    // The database refuses a number of 0 or below and a base of 1 (the query fails),
    // so both give NULL here, as in memory.
    const PExpr& n = a.exprs[1];
    return Ok(
        au::WrapInCond(Null(), FnA("$log", {n, x}),
                       {Bin("$lte", x, Zero()), Bin("$eq", x, One()), Bin("$lte", n, Zero())}));
  }
  return Ok(au::WrapInCond(log, Null(), {Bin("$gt", x, Zero())}));
}

// ---- CONV ----

// "0" to "9", then each letter in upper and lower case.
const std::vector<std::string>& ValidNumbers() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    for (char c = '0'; c <= '9'; ++c) out.emplace_back(1, c);
    for (char c = 'A'; c <= 'Z'; ++c) {
      out.emplace_back(1, c);
      out.emplace_back(1, static_cast<char>(c - 'A' + 'a'));
    }
    return out;
  }();
  return v;
}

int32_t StringToNum(const std::string& s) {
  const char c = s[0];
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string NumToString(int32_t k) {
  return std::string(1, static_cast<char>(k < 10 ? '0' + k : 'A' + k - 10));
}

Translation convToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("conv", 3, 4);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr &x = a.exprs[0], &y = a.exprs[1], &z = a.exprs[2];
  const PExpr self = This();
  std::vector<std::pair<PExpr, PExpr>> value_branches;
  for (const std::string& c : ValidNumbers()) {
    value_branches.emplace_back(Bin("$eq", FnA("$arrayElemAt", {self, One()}), Str(c)),
                                Arr({FnA("$arrayElemAt", {self, Zero()}), I32(StringToNum(c))}));
  }
  std::vector<std::pair<PExpr, PExpr>> text_branches;
  for (int32_t k = 0; k < 36; ++k) {
    text_branches.emplace_back(Bin("$eq", self, I32(k)), Str(NumToString(k)));
  }
  const PExpr orig = Var("originalBase"), nb = Var("newBase"), number = Var("number");
  const PExpr base10 = Var("base10");

  PExpr digit_texts =
      au::WrapInMap(au::WrapInMap(Var("powers"), "this",
                                  FnA("$mod", {Fn("$floor", FnA("$divide", {base10, self})), nb})),
                    "this", Switch(text_branches, Str("0")));
  PExpr answer = au::WrapInReduce(digit_texts, Empty(), FnA("$concat", {Empty(), Value(), self}));
  PExpr layer12 = Let({{"positiveAnswer", answer}},
                      au::WrapInCond(FnA("$concat", {Str("-"), Var("positiveAnswer")}),
                                     Var("positiveAnswer"), {Var("negative")}));
  PExpr layer11 =
      Let({{"powers", au::WrapInMap(FnA("$range", {FnA("$subtract", {Var("numDigits"), One()}),
                                                   I32(-1), I32(-1)}),
                                    "this", FnA("$pow", {nb, self}))}},
          layer12);
  PExpr layer10 = Let(
      {{"numDigits", FnA("$add", {FnA("$floor", {FnA("$log", {base10, nb})}), One()})}}, layer11);
  // A value of zero written otherwise than "0" (such as "00", or no digits at all)
  // has no logarithm: it is "0", as in memory.
  PExpr layer9 = Let(
      {{"base10",
        FnA("$sum",
            {au::WrapInMap(
                Var("numArr"), "this",
                FnA("$multiply",
                    {FnA("$arrayElemAt", {self, One()}),
                     FnA("$pow", {orig, FnA("$subtract",
                                            {FnA("$subtract", {Var("length"), FnA("$arrayElemAt",
                                                                                  {self, Zero()})}),
                                             One()})})}))})}},
      au::WrapInCond(Str("0"), layer10, {Bin("$eq", base10, Zero())}));
  PExpr layer8 =
      Let({{"invalidArr", au::WrapInMap(Var("numArr"), "this",
                                        FnA("$gte", {FnA("$arrayElemAt", {self, One()}), orig}))}},
          au::WrapInCond(Str("0"), layer9, {FnA("$anyElementTrue", {Var("invalidArr")})}));
  PExpr layer7 =
      Let({{"numArr", MapNoAs(Var("charArr"), Switch(value_branches, Arr({Zero(), I32(100)})))}},
          layer8);
  PExpr layer6 =
      Let({{"charArr", au::WrapInMap(Var("indexArr"), "this",
                                     Arr({self, FnA("$substrCP", {number, self, One()})}))}},
          layer7);
  PExpr layer5 = Let({{"indexArr", FnA("$range", {Zero(), Var("length"), One()})}}, layer6);
  PExpr layer4 = Let({{"length", Fn("$strLenCP", number)}}, layer5);
  auto out_of_range = [&](const PExpr& b) {
    return FnA("$or", {FnA("$lt", {b, I32(2)}), FnA("$gt", {b, I32(36)})});
  };
  PExpr layer3 = Let(
      {{"number",
        au::WrapInCond(Var("nonNegativeNumber"),
                       FnA("$substrCP", {Var("nonNegativeNumber"), Zero(), Var("decimalIndex")}),
                       {FnA("$eq", {Var("decimalIndex"), I32(-1)})})}},
      au::WrapInCond(
          Null(),
          au::WrapInCond(Str("0"), layer4, {FnA("$in", {number, Arr({Str("0"), Str("-0")})})}),
          {FnA("$or", {out_of_range(orig), out_of_range(nb)})}));
  PExpr layer2 =
      Let({{"decimalIndex", FnA("$indexOfCP", {Var("nonNegativeNumber"), Str(".")})}}, layer3);
  PExpr minus = FnA("$eq", {Str("-"), FnA("$substrCP", {x, Zero(), One()})});
  PExpr layer1 =
      Let({{"originalBase", Fn("$abs", y)},
           {"newBase", Fn("$abs", z)},
           {"negative", minus},
           {"nonNegativeNumber",
            au::WrapInCond(
                FnA("$substrCP", {x, One(), FnA("$subtract", {FnA("$strLenCP", {x}), One()})}), x,
                {FnA("$eq", {Str("-"), FnA("$substrCP", {x, Zero(), One()})})})}},
          layer2);
  return Ok(au::WrapInNullCheckedCond(Null(), layer1, {x}));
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
  SetTranslationRoutine(T::kConv, &convToAggregationLanguage);
}

}  // namespace dravo::evaluator::fntrans
