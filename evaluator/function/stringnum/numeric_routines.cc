// Numeric and mathematical functions, GREATEST and LEAST, RAND and SLEEP.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/exec_state.h"
#include "evaluator/expr/integer_ops.h"
#include "evaluator/function/decimal_shape.h"
#include "evaluator/function/random_exprs.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/function/stringnum/routine_support.h"
#include "evaluator/function/stringnum/routines.h"
#include "evaluator/types/eval_type.h"
#include "evaluator/values/compare.h"
#include "evaluator/values/datetime_parse.h"
#include "evaluator/values/value.h"
#include "internal/concurrency/context.h"
#include "internal/mathutil/decimal.h"
#include "internal/mathutil/mathutil.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/numutil/arith.h"
#include "internal/textfmt/float.h"

namespace dravo::evaluator {
namespace {

using values::SQLValue;
using values::SQLValueKind;

constexpr double kPi = 3.141592653589793;
// The places ROUND takes on a decimal as a decimal: more than its digits.
constexpr int64_t kDecimalPlaces = 64;

SQLValue NullOfKind(SQLValueKind k) { return values::NewSQLNull(k); }
SQLValue Float(SQLValueKind k, double d) { return values::NewSQLFloat(k, d); }
bool AnyNullArg(const RoutineCall& c) { return values::HasNullValue(c.values); }
double Arg(const RoutineCall& c, size_t i) { return values::Float64(c.values[i]); }

// NaN and values beyond the largest finite double are no number; a negative zero
// prints as 0.
std::optional<double> Finite(double r) {
  if (std::isnan(r) || std::isinf(r)) return std::nullopt;
  return r == 0 ? 0.0 : r;
}

double Apply1(FloatFn f, double x) {
  switch (f) {
    case FloatFn::kAbs:
      return std::fabs(x);
    case FloatFn::kAcos:
      return std::acos(x);
    case FloatFn::kAsin:
      return std::asin(x);
    case FloatFn::kAtan:
      return std::atan(x);
    case FloatFn::kCos:
      return std::cos(x);
    // One product by the constant ratio, as MySQL and the database compute it: (x * pi)
    // / 180 can differ from it in the last digit.
    case FloatFn::kDegrees:
      return x * (180 / kPi);
    case FloatFn::kExp:
      return std::exp(x);
    case FloatFn::kRadians:
      return x * (kPi / 180);
    case FloatFn::kSin:
      return std::sin(x);
    case FloatFn::kSqrt:
      return std::sqrt(x);
    case FloatFn::kTan:
      return std::tan(x);
    case FloatFn::kCeil:
      return std::ceil(x);
    case FloatFn::kFloor:
      return std::floor(x);
    default:
      throw InternalFault("no function of one double: " + std::to_string(static_cast<int>(f)));
  }
}

Status OutOfRange(const std::string& expr) {
  return mysqlerrors::Defaultf(mysqlerrors::ErDataOutOfRange, "DOUBLE", expr);
}

// DEGREES' argument in its message as MySQL writes it (1e308, where %g writes 1e+308),
// and as the pipeline's refusal is read back.
std::string ArgText(double x) {
  return values::String(values::NewSQLFloat(values::DravoSQLValueKind, x));
}

Result<SQLValue> SingleArgFloatMathFuncEvaluate(const RoutineCall& c) {
  if (AnyNullArg(c)) return NullOfKind(c.kind);
  const FunctionType& t = c.fn.type();
  // ABS keeps a decimal or an integer what it is, as its type says (and MySQL gives).
  if (t.float_fn == FloatFn::kAbs) {
    const SQLValue& x = c.values[0];
    if (x.Type() == values::ValueType::kDecimal128) {
      return values::NewSQLDecimal128(c.kind, values::Decimal(x).Abs());
    }
    if (x.Type() == values::ValueType::kInt64 &&
        x.Int64Val() != std::numeric_limits<int64_t>::min()) {
      return values::NewSQLInt64(c.kind, x.Int64Val() < 0 ? -x.Int64Val() : x.Int64Val());
    }
  }
  const double x = Arg(c, 0);
  const std::optional<double> r = Finite(Apply1(t.float_fn, x));
  // EXP and DEGREES past the largest double are refused, as MySQL refuses them.
  if (!r && std::isfinite(x)) {
    if (t.float_fn == FloatFn::kExp) return OutOfRange("exp(" + textfmt::FormatG(x) + ")");
    if (t.float_fn == FloatFn::kDegrees) {
      return OutOfRange("degrees(" + ArgText(x) + ")");
    }
  }
  if (!r) return NullOfKind(c.kind);
  // CEIL and FLOOR of a double stay doubles (their type says which).
  if (t.float_result == types::EvalDouble ||
      (t.rule == ReturnRule::kIntegral && c.fn.EvalType() == types::EvalDouble)) {
    return Float(c.kind, *r);
  }
  if (t.float_result == types::EvalInt64) {
    // CEIL and FLOOR beyond the signed range clamp to its ends.
    return values::NewSQLInt64(c.kind, numutil::SaturatingDoubleToInt<int64_t>(*r));
  }
  throw InternalFault("Invalid return type " + std::to_string(static_cast<int>(t.float_result)));
}

Result<SQLValue> DualArgFloatMathFuncEvaluate(const RoutineCall& c) {
  if (AnyNullArg(c)) return NullOfKind(c.kind);
  // MOD over decimals is exact, as the operator is: MOD(1.5, 0.1) is 0.0; over integers
  // an integer (a BIGINT UNSIGNED one too).
  const auto is = [&](values::ValueType t) {
    return c.values[0].Type() == t || c.values[1].Type() == t;
  };
  const auto integer = [](const SQLValue& v) {
    return v.Type() == values::ValueType::kInt64 || v.Type() == values::ValueType::kBool ||
           v.Type() == values::ValueType::kUint64;
  };
  if (c.fn.type().float_fn == FloatFn::kMod &&
      (is(values::ValueType::kDecimal128) || (integer(c.values[0]) && integer(c.values[1])))) {
    return Modulo(c.kind, c.values[0], c.values[1]);
  }
  const double a = Arg(c, 0), b = Arg(c, 1);
  double r;
  switch (c.fn.type().float_fn) {
    case FloatFn::kAtan2:
      r = std::atan2(a, b);
      break;
    case FloatFn::kMod:
      r = std::fmod(a, b);
      break;
    default:
      throw InternalFault("no function of two doubles");
  }
  const std::optional<double> f = Finite(r);
  return f ? Float(c.kind, *f) : NullOfKind(c.kind);
}

Result<SQLValue> LogarithmEvaluate(const RoutineCall& c) {
  if (AnyNullArg(c)) return NullOfKind(c.kind);
  double r;
  switch (c.fn.type().param) {
    case 2:
      // As MySQL computes it: std::log2 differs from this in the last digit.
      r = std::log(Arg(c, 0)) / std::log(2.0);
      break;
    case 10:
      r = std::log10(Arg(c, 0));
      break;
    default:
      if (c.values.size() == 2) {
        // No base at or below zero has a logarithm: ln(x) / ln(0) would be a zero.
        const double base = Arg(c, 0);
        if (!(base > 0)) return NullOfKind(c.kind);
        r = std::log(Arg(c, 1)) / std::log(base);
      } else {
        r = std::log(Arg(c, 0));
      }
  }
  const std::optional<double> f = Finite(r);
  return f ? Float(c.kind, *f) : NullOfKind(c.kind);
}

Result<SQLValue> CotEvaluate(const RoutineCall& c) {
  if (AnyNullArg(c)) return NullOfKind(c.kind);
  const double x = Arg(c, 0);
  const double t = std::tan(x);
  // 1 / tan past the largest double (COT(1e-320)) is refused as COT(0) is.
  if (t != 0 && !std::isinf(1 / t)) return Float(c.kind, 1 / t);
  return OutOfRange("cot(" + textfmt::FormatG(x) + ")");
}

Result<SQLValue> PowEvaluate(const RoutineCall& c) {
  if (AnyNullArg(c)) return NullOfKind(c.kind);
  const double x = Arg(c, 0), y = Arg(c, 1);
  const double r = std::pow(x, y);
  if (std::isnan(r) || (x == 0 && y < 0) ||
      (std::isinf(r) && std::isfinite(x) && std::isfinite(y))) {
    return OutOfRange("pow(" + textfmt::FormatG(x) + "," + textfmt::FormatG(y) + ")");
  }
  return Float(c.kind, r);
}

Result<SQLValue> SignEvaluate(const RoutineCall& c) {
  if (AnyNullArg(c)) return NullOfKind(c.kind);
  const double v = Arg(c, 0);
  return values::NewSQLInt64(c.kind, v > 0 ? 1 : (v < 0 ? -1 : 0));
}

// The first argument, a decimal, rounded to d places by `mode`; nullopt for any
// other argument. More places than a decimal holds leave the value as it is
// (ROUND(0.5, 100) is the decimal 0.5, as MySQL types it).
std::optional<SQLValue> RoundedDecimal(const RoutineCall& c, int64_t d,
                                       mathutil::RoundingMode mode) {
  if (c.values[0].Type() != values::ValueType::kDecimal128) return std::nullopt;
  if (d > kDecimalPlaces) return c.values[0];
  d = std::max(d, -kDecimalPlaces);
  Result<mathutil::Decimal> r = values::Decimal(c.values[0]).Round(static_cast<int32_t>(d), mode);
  if (!r.ok()) return std::nullopt;
  return values::NewSQLDecimal128(c.kind, *std::move(r));
}

// The first argument, an integer, rounded (or, with `half` false, cut) to d places; an
// integer stays one, as MySQL gives it. nullopt for any other argument and for a
// result outside the 64-bit range.
std::optional<SQLValue> RoundedInteger(const RoutineCall& c, int64_t d, bool half) {
  if (c.values[0].Type() != values::ValueType::kInt64) return std::nullopt;
  const int64_t v = c.values[0].Int64Val();
  if (d >= 0) return c.values[0];
  if (d < -18) {
    // 10^19 and beyond: every integer is under half of it but the largest ones.
    const bool carries =
        half && (v >= 5'000'000'000'000'000'000 || v <= -5'000'000'000'000'000'000);
    if (carries) return std::nullopt;
    return values::NewSQLInt64(c.kind, 0);
  }
  int64_t p = 1;
  for (int64_t i = 0; i < -d; ++i) p *= 10;
  int64_t q = v / p;
  const int64_t rem = v % p;
  if (half && 2 * (rem < 0 ? -rem : rem) >= p) q += rem < 0 ? -1 : 1;
  int64_t r;
  if (__builtin_mul_overflow(q, p, &r)) return std::nullopt;
  return values::NewSQLInt64(c.kind, r);
}

Result<SQLValue> RoundEvaluate(const RoutineCall& c) {
  if (AnyNullArg(c)) return NullOfKind(c.kind);
  const int64_t d = c.values.size() > 1 ? values::Int64(c.values[1]) : 0;
  // A decimal rounds as written (1.005 to 2 places is 1.01), as the database rounds
  // it pushed down; its nearest double may lie just below the half. It stays a
  // decimal, as MySQL gives it.
  if (std::optional<SQLValue> r = RoundedDecimal(c, d, mathutil::RoundingMode::kHalfAwayFromZero)) {
    return *std::move(r);
  }
  if (std::optional<SQLValue> r = RoundedInteger(c, d, true)) return *std::move(r);
  const double x = Arg(c, 0);
  const double r = mathutil::RoundToDecimalPlaces(d, x);
  // Rounded up past the largest double (1.79e308 to -308 places is 2e308): refused, as
  // MySQL refuses a double past its range.
  if (std::isinf(r) && std::isfinite(x)) {
    return OutOfRange("round(" + ArgText(x) + "," + std::to_string(d) + ")");
  }
  return Float(c.kind, r);
}

Result<SQLValue> TruncateEvaluate(const RoutineCall& c) {
  if (AnyNullArg(c)) return NullOfKind(c.kind);
  const int64_t d = IntegerArg(c.values[1]);
  // A decimal is cut as written and stays a decimal.
  if (std::optional<SQLValue> r = RoundedDecimal(c, d, mathutil::RoundingMode::kTowardZero)) {
    return *std::move(r);
  }
  if (std::optional<SQLValue> r = RoundedInteger(c, d, false)) return *std::move(r);
  const double x = Arg(c, 0);
  // The places as a double: negating INT64_MIN as an integer would overflow.
  const double places = static_cast<double>(d);
  double r;
  if (d >= 0) {
    const double p = std::pow(10.0, places);
    r = std::trunc(x * p) / p;
    if (!std::isfinite(r) && std::isfinite(x)) r = x;  // more places than x has digits
  } else {
    const double p = std::pow(10.0, -places);
    r = std::trunc(x / p) * p;
    if (std::isnan(r)) r = 0;  // 10^-d overflowed: nothing is left of x
  }
  // A negative cut to nothing is 0, not -0, as MySQL writes it.
  if (r == 0) r = 0.0;
  return Float(c.kind, r);
}

// The chosen argument as the type the arguments were compared in: a date or datetime
// where the function gives one (its arguments are converted to it when reconciled,
// and here too when folded before that), else the widest type among the values.
Result<SQLValue> Extreme(const RoutineCall& c, bool greatest) {
  if (AnyNullArg(c)) return NullOfKind(c.kind);
  types::EvalType target = c.fn.EvalType();
  if (!types::IsDate(target)) {
    types::EvalTypeSorter sorter;
    for (const SQLValue& v : c.values) sorter.Types.push_back(v.EvalType());
    DRAVO_ASSIGN_OR_RETURN(target, sorter.Widest());
    // A BIGINT UNSIGNED beside a signed integer: compared and given as decimals, which
    // hold both (an unsigned -4 would wrap).
    if (target == types::EvalUint64 &&
        std::any_of(c.values.begin(), c.values.end(),
                    [](const SQLValue& v) { return types::IsSignedInteger(v.EvalType()); })) {
      target = types::EvalDecimal128;
    }
    // A decimal beside a double: compared and given as doubles, as MySQL types the
    // call (LEAST(2.5e1, 10.0) is the double 10).
    if (target == types::EvalDecimal128 &&
        std::any_of(c.values.begin(), c.values.end(),
                    [](const SQLValue& v) { return v.EvalType() == types::EvalDouble; })) {
      target = types::EvalDouble;
    }
  }
  // TIMEs among themselves compare by their spans (CompareTo reads them so), which a
  // text made of one would lose ('286:00:00' is below '99:00:00' as a text); the
  // choice stays a TIME.
  const bool times = std::all_of(c.values.begin(), c.values.end(),
                                 [](const SQLValue& v) { return v.IsTimeText(); });
  std::vector<SQLValue> conv;
  conv.reserve(c.values.size());
  for (const SQLValue& v : c.values) {
    if (times) {
      conv.push_back(v);
      continue;
    }
    // A number among dates is the date its digits write (20240101), as MySQL reads it
    // in either family: not a count of milliseconds.
    const bool digits = types::IsDate(target) && types::IsNumeric(v.EvalType());
    DRAVO_ASSIGN_OR_RETURN(
        SQLValue cv, values::ConvertTo(digits ? v.CloneWithKind(values::MySQLValueKind) : v, target));
    if (digits) cv = cv.CloneWithKind(c.kind);
    if (cv.IsNull()) {
      // A text (or number) that reads as no date is the zero date, as MySQL compares
      // it: below every date, so LEAST gives it and GREATEST passes over it.
      if (!types::IsDate(target)) return NullOfKind(c.kind);
      if (target == types::EvalDate) {
        cv = values::NewSQLDate(c.kind, values::NullDate());
      } else if (IsWholeSecondsDatetime(c.fn)) {
        cv = values::NewSQLWholeSecondsTimestamp(c.kind, values::NullDate());
      } else {
        cv = values::NewSQLTimestamp(c.kind, values::NullDate());
      }
    }
    conv.push_back(std::move(cv));
  }
  const collation::Collation& coll = *c.collation;
  size_t at = 0;
  for (size_t i = 1; i < conv.size(); ++i) {
    DRAVO_ASSIGN_OR_RETURN(int cmp, values::CompareTo(conv[at], conv[i], coll));
    // LEAST of two equal values gives the second, as it always has.
    if (greatest ? cmp < 0 : (cmp > 0 || (i == 1 && cmp == 0))) at = i;
  }
  // A choice without fractional digits among datetimes that have them is written with
  // them, as the function's type is.
  if (conv[at].IsWholeSeconds() && !IsWholeSecondsDatetime(c.fn)) {
    return values::NewSQLTimestamp(c.kind, conv[at].TimeVal());
  }
  return conv[at];
}
Result<SQLValue> GreatestEvaluate(const RoutineCall& c) { return Extreme(c, true); }
Result<SQLValue> LeastEvaluate(const RoutineCall& c) { return Extreme(c, false); }

Result<SQLValue> RandEvaluate(const RoutineCall& c) {
  const SQLValueKind kind = c.cfg->sqlValueKind;
  const uint64_t id = values::Uint64(c.values[0]);
  if (c.st->randomExprs == nullptr)
    throw InternalFault("RAND evaluated without the statement's generators");
  RandomExprs& store = *c.st->randomExprs;
  int64_t seed = 0;
  const bool seeded = c.values.size() > 1;
  if (seeded) {
    const double s = values::Float64(c.values[1]);
    // Halves away from zero; seeds beyond the signed range clamp to its ends.
    seed =
        numutil::SaturatingDoubleToInt<int64_t>(s < 0 ? std::ceil(s - 0.5) : std::floor(s + 0.5));
  }
  for (;;) {
    const uint64_t n = seeded ? store.RandomWithSeed(id, seed) : store.Random(id);
    const double r = std::ldexp(static_cast<double>(n), -63);
    if (r < 1.0) return values::NewSQLFloat(kind, r);
  }
}

Result<SQLValue> SleepEvaluate(const RoutineCall& c) {
  const SQLValue& v = c.values[0];
  if (v.IsNull() || values::Float64(v) < 0) {
    return mysqlerrors::Defaultf(mysqlerrors::ErWrongArguments, "sleep");
  }
  // Whole seconds; waits beyond what nanoseconds hold clamp to the longest one.
  const int64_t seconds = numutil::SaturatingDoubleToInt<int64_t>(values::Float64(v));
  const int64_t max_seconds = std::numeric_limits<int64_t>::max() / 1000000000;
  const auto wait = std::chrono::seconds(std::min(seconds, max_seconds));
  if (seconds > 0 && c.ctx->Done().WaitFor(wait)) return c.ctx->Err();
  if (Status err = c.ctx->Err(); !err.ok()) return err;
  return values::NewSQLInt64(c.cfg->sqlValueKind, 0);
}

// A decimal function made a text shows its type's places (GREATEST(0.1 / x, 0.5) its
// quotient's five, CAST(x AS DECIMAL(10,3)) three).
std::optional<int32_t> TypeScaleOf(const SQLExpr& fn) {
  const DecimalShape shape = DecimalShapeOf(fn);
  if (!shape.Known()) return std::nullopt;
  return shape.Scale;
}

}  // namespace

void InstallNumericRoutines() {
  SetSingleFloatRule(&IsSingleFloat);
  SetFunctionShownPlaces(&TypeScaleOf);
  SetDoubleDecimalsRule(&FixedDoubleDecimals);
  SetEvaluationRoutine(RoutineId::kSingleArgFloatMath, &SingleArgFloatMathFuncEvaluate);
  SetEvaluationRoutine(RoutineId::kDualArgFloatMath, &DualArgFloatMathFuncEvaluate);
  SetEvaluationRoutine(RoutineId::kLogarithm, &LogarithmEvaluate);
  SetEvaluationRoutine(RoutineId::kCot, &CotEvaluate);
  SetEvaluationRoutine(RoutineId::kPow, &PowEvaluate);
  SetEvaluationRoutine(RoutineId::kSign, &SignEvaluate);
  SetEvaluationRoutine(RoutineId::kRound, &RoundEvaluate);
  SetEvaluationRoutine(RoutineId::kTruncate, &TruncateEvaluate);
  SetEvaluationRoutine(RoutineId::kGreatest, &GreatestEvaluate);
  SetEvaluationRoutine(RoutineId::kLeast, &LeastEvaluate);
  SetEvaluationRoutine(RoutineId::kRand, &RandEvaluate);
  SetEvaluationRoutine(RoutineId::kSleep, &SleepEvaluate);
}

}  // namespace dravo::evaluator
