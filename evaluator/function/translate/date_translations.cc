// Translations of the date functions: date parts and names, EXTRACT, week numbers,
// date arithmetic and differences, TIMESTAMPADD and TIMESTAMPDIFF, day numbers and
// date construction; and CAST/CONVERT, which hands the work to the conversion node.
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "evaluator/expr/convert_case.h"
#include "evaluator/function/datetime/calendar.h"
#include "evaluator/function/datetime/interval.h"
#include "evaluator/function/translate/routines.h"
#include "evaluator/function/translate/support.h"
#include "evaluator/translate/translator.h"
#include "evaluator/values/datetime_parse.h"
#include "evaluator/values/value.h"
#include "internal/status/fault.h"

namespace dravo::evaluator::fntrans {
namespace {

using types::EvalType;

// ---- Date parts ----

Translation Part(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, const char* op) {
  AssertExactArgCount(fn, 1);
  return SingleArgNullChecked(t, op, fn.Child(0));
}

// HOUR, MINUTE, SECOND and MICROSECOND take their argument as it comes, so that a
// text reads as a time of day ('10:11:12') in memory; the database's date operators
// refuse a text, so only a date goes down.
std::optional<Translation> TimeOfDayOfText(const SQLScalarFunctionExpr& fn, std::string_view stem) {
  AssertExactArgCount(fn, 1);
  switch (fn.Child(0).EvalType()) {
    case EvalType::EvalDatetime:
    case EvalType::EvalDate:
    case EvalType::EvalTimestamp:
    case EvalType::EvalPolymorphic:
    case EvalType::EvalNull:
      return std::nullopt;
    default:
      return Fail(FnName(stem), "argument is not a date");
  }
}

#define DRAVO_DATE_PART(stem, op)                                                                 \
  Translation stem##ToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, \
                                          int) {                                                  \
    return Part(fn, t, op);                                                                       \
  }
DRAVO_DATE_PART(dayOfMonth, "$dayOfMonth")
DRAVO_DATE_PART(dayOfWeek, "$dayOfWeek")
DRAVO_DATE_PART(dayOfYear, "$dayOfYear")
DRAVO_DATE_PART(month, "$month")
DRAVO_DATE_PART(year, "$year")
#undef DRAVO_DATE_PART

#define DRAVO_TIME_PART(stem, op)                                                                 \
  Translation stem##ToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, \
                                          int) {                                                  \
    if (auto fail = TimeOfDayOfText(fn, #stem)) return *fail;                                     \
    return Part(fn, t, op);                                                                       \
  }
DRAVO_TIME_PART(hour, "$hour")
DRAVO_TIME_PART(minute, "$minute")
DRAVO_TIME_PART(second, "$second")
#undef DRAVO_TIME_PART

Translation microsecondToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                             int) {
  if (auto fail = TimeOfDayOfText(fn, "microsecond")) return *fail;
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  PExpr micros = Bin("$multiply", I32(1000), FnA("$millisecond", {a.exprs[0]}));
  return Ok(au::WrapInNullCheckedCond(Null(), micros, a.exprs));
}

// The decimal x as the DECIMAL target holds it, as memory's FitDecimal gives it: x
// scaled to whole units of the last place, rounded half away from zero ($round would
// round halves to even), scaled back, and held within the largest value on either
// side. Fails when a bound has more digits than the database's decimals hold.
Translation FitDecimalToAggregationLanguage(PExpr x, const ConvertTarget& target,
                                            PushdownTranslator* t) {
  Result<mathutil::Decimal> largest = LargestDecimal(target);
  Result<mathutil::Decimal> unit =
      mathutil::Decimal::FromParts(1, static_cast<int32_t>(target.scale));
  Result<mathutil::Decimal> place =
      mathutil::Decimal::FromParts(1, -static_cast<int32_t>(target.scale));
  if (!largest.ok() || !unit.ok() || !place.ok()) {
    return Fail(FnName("convert"), "decimal bounds out of range");
  }
  PExprs constants;
  for (const mathutil::Decimal& d :
       {*largest, largest->Neg(), *unit, mathutil::Decimal::FromParts(5, -1).value(), *place}) {
    ValueTranslation v =
        t->translateDecimal(values::NewSQLDecimal128(values::DravoSQLValueKind, d), "convert");
    if (v.failure) return {nullptr, v.failure};
    constants.push_back(v.value);
  }
  const PExpr v = Var("decimalArg"), scaled = Var("scaledArg");
  const PExpr &places = constants[2], &half = constants[3];
  PExpr away =
      au::WrapInCond(Fn("$floor", Bin("$add", scaled, half)),
                     Fn("$ceil", Bin("$subtract", scaled, half)), {Bin("$gte", scaled, Zero())});
  // Scaled back by a product with the last place's unit, so that the decimal has the
  // target's places (286.00); a quotient would keep the fewest places it needs.
  PExpr rounded = Let({{"scaledArg", Bin("$multiply", v, places)}},
                      Bin("$multiply", std::move(away), constants[4]));
  PExpr held = FnA("$min", {FnA("$max", {std::move(rounded), constants[1]}), constants[0]});
  return Ok(
      Let({{"decimalArg", std::move(x)}}, au::WrapInNullCheckedCond(Null(), std::move(held), {v})));
}

// CAST(x AS TIME) of a date or datetime: its time of day. Other operands (TIME texts,
// numbers that write a span) are read in memory.
Translation TimeOfDayToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t) {
  if (!types::IsDate(fn.Child(0).EvalType())) {
    return Fail(FnName("convert"), "cannot push down conversions to time of a non-date");
  }
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr date = Var("date");
  return Ok(
      Let({{"date", a.exprs[0]}},
          au::WrapInNullCheckedCond(Null(), au::WrapInDateToString(date, "%H:%M:%S"), {date})));
}

Translation convertToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                         int) {
  const ConvertTarget target = evalTypeFromSQLTypeExpr(fn.Child(1));
  // BINARY(n) pads with zero bytes, which a database text does not hold reliably.
  if (!target.supported || (target.form == ConvertForm::kBinary && target.length >= 0)) {
    return Fail(FnName("convert"),
                fmt::format("cannot push down conversions to {}", LiteralArg(fn, 1)->String()));
  }
  if (target.form == ConvertForm::kTime) return TimeOfDayToAggregationLanguage(fn, t);
  // The database has no single-precision number: a FLOAT is rounded and written in
  // memory.
  if (target.form == ConvertForm::kSingle) {
    return Fail(FnName("convert"), "cannot push down conversions to float");
  }
  // A negative number made UNSIGNED wraps around 2^64, past every integer the database
  // holds.
  if (target.type == types::EvalUint64 && fn.Child(0).EvalType() != types::EvalUint64) {
    return Fail(FnName("convert"), "cannot push down conversions to unsigned");
  }
  Translation r = NewSQLConvertExpr(fn.ChildExpr(0), target.type)->ToAggregationLanguage(t);
  if (!r.failure && target.length >= 0) {
    // CHAR(n) keeps the first n characters; no text holds more than the largest int32.
    const PExpr text = Var("convertedText");
    const auto n = static_cast<int32_t>(std::min<int64_t>(target.length, INT32_MAX));
    return Ok(
        Let({{"convertedText", ExprOf(r)}},
            au::WrapInNullCheckedCond(Null(), FnA("$substrCP", {text, Zero(), I32(n)}), {text})));
  }
  // A DATETIME without digits holds whole seconds: the milliseconds are dropped.
  if (!r.failure && target.type == types::EvalDatetime) {
    const PExpr dt = Var("wholeSecondsArg");
    return Ok(
        Let({{"wholeSecondsArg", ExprOf(r)}}, Bin("$subtract", dt, FnA("$millisecond", {dt}))));
  }
  if (r.failure || target.type != types::EvalDecimal128) return r;
  return FitDecimalToAggregationLanguage(ExprOf(r), target, t);
}

// ---- Names, quarter, EXTRACT ----

PExpr TextArray(std::initializer_list<const char*> texts) {
  PExprs out;
  for (const char* s : texts) out.push_back(Str(s));
  return Arr(out);
}

PExpr DayNames() {
  return TextArray({"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"});
}
PExpr MonthNames() {
  return TextArray({"January", "February", "March", "April", "May", "June", "July", "August",
                    "September", "October", "November", "December"});
}

Translation dayNameToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                         int) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr& x = a.exprs[0];
  PExpr name = FnA("$arrayElemAt", {DayNames(), FnA("$subtract", {FnA("$dayOfWeek", {x}), One()})});
  return Ok(au::WrapInNullCheckedCond(Null(), name, {x}));
}

Translation monthNameToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                           int) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr& x = a.exprs[0];
  PExpr name = FnA("$arrayElemAt", {MonthNames(), FnA("$subtract", {Fn("$month", x), One()})});
  return Ok(au::WrapInNullCheckedCond(Null(), name, {x}));
}

Translation quarterToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                         int) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  PExprs quarters;
  for (int m = 0; m < 12; ++m) quarters.push_back(I32(m / 3 + 1));
  const PExpr date = Var("date");
  PExpr q = FnA("$arrayElemAt", {Arr(quarters), FnA("$subtract", {Fn("$month", date), One()})});
  return Ok(Let({{"date", a.exprs[0]}}, au::WrapInNullCheckedCond(Null(), q, {date})));
}

Translation extractToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                         int) {
  AssertExactArgCount(fn, 2);
  const std::string name = FnName("extract");
  Translation unit = TranslateOne(t, fn.Child(0));
  if (unit.failure) return unit;
  const PExpr u = ExprOf(unit);
  if (!IsConstant(u)) return Fail(name, "first argument was not a literal");
  std::string text;
  if (!ConstantText(u, text)) return Fail(name, "first argument was not a string");
  static const std::map<std::string, const char*, std::less<>> kOps = {
      {"day", "$dayOfMonth"}, {"hour", "$hour"},     {"minute", "$minute"},
      {"month", "$month"},    {"second", "$second"}, {"year", "$year"}};
  auto it = kOps.find(text);
  if (it == kOps.end()) return Fail(name, "unknown unit", {{"unit", text}});
  // A text is read as a datetime or, for the clock's units, as a TIME, in memory.
  if (!types::IsDate(fn.Child(1).EvalType()) && fn.Child(1).EvalType() != EvalType::EvalNull) {
    return Fail(name, "argument is not a date");
  }
  return SingleArgNullChecked(t, it->second, fn.Child(1));
}

// ---- Weeks ----

// The mode of WEEK and YEARWEEK: 0 without a second argument or with a NULL one, else
// the low three bits of the literal's (WeekMode).
struct Mode {
  int64_t mode = 0;
  bool ok = true;
};
Mode ReadMode(const SQLScalarFunctionExpr& fn) {
  if (fn.ChildCount() < 2) return {};
  const values::SQLValue* v = LiteralArg(fn, 1);
  if (v == nullptr) return {0, false};
  if (v->IsNull()) return {};
  return {datetime::WeekMode(values::Int64(*v)), true};
}

Translation weekToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  AssertEitherArgCount(fn, 1, 2);
  const Mode m = ReadMode(fn);
  if (!m.ok) return Fail(FnName("week"), "mode is not a literal");
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  if (m.mode != 0 && !AtLeast(t, 3, 6, 0)) {
    return Fail("weekToAggregationLanguage",
                "cannot push down to DravoDB < 3.6 (need overflowing $dateFromParts)");
  }
  return Ok(au::WrapInWeekCalculation(a.exprs[0], m.mode));
}

Translation yearWeekMethod(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  AssertEitherArgCount(fn, 1, 2);
  if (!AtLeast(t, 3, 6, 0)) {
    return Fail("yearWeekToAggregationLanguage",
                "cannot push down to DravoDB < 3.6 (need overflowing $dateFromParts)");
  }
  const Mode m = ReadMode(fn);
  if (!m.ok) return Fail(FnName("yearWeek"), "mode is not a literal");
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  return Ok(yearWeekToAggregationLanguage(a.exprs[0], m.mode));
}

Translation weekdayToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                         int) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr date = Var("date");
  PExpr wd =
      FnA("$mod",
          {FnA("$add",
               {FnA("$mod", {FnA("$subtract", {Fn("$dayOfWeek", date), I32(2)}), I32(7)}), I32(7)}),
           I32(7)});
  return Ok(Let({{"date", a.exprs[0]}}, au::WrapInNullCheckedCond(Null(), wd, {date})));
}

// ---- Date arithmetic and DATEDIFF ----

constexpr const char* kDateArithmetic = "dateArithmetic";

bool IsDateType(EvalType e) { return e == types::EvalDatetime || e == types::EvalDate; }

// The date p (a variable) rebuilt from the year, month and day given, at p's clock.
PExpr AtClockOf(const PExpr& p, PExpr year, PExpr month, PExpr day) {
  return FnD("$dateFromParts", {{"year", std::move(year)},
                                {"month", std::move(month)},
                                {"day", std::move(day)},
                                {"hour", Fn("$hour", p)},
                                {"minute", Fn("$minute", p)},
                                {"second", Fn("$second", p)},
                                {"millisecond", Fn("$millisecond", p)}});
}

// The date that `build` makes of its year from `year` (a variable of the years 0 to
// 9999). The database builds dates of the years 1 to 9999 only, so the year 0 (which
// months may reach) is built 400 years later, one whole cycle of the calendar, and
// moved back by the cycle's days.
PExpr FromPartsOfAnyYear(const PExpr& year, const std::function<PExpr(PExpr)>& build) {
  constexpr int64_t kCycleMs = int64_t{146097} * 86400000;
  return au::WrapInCond(Bin("$subtract", build(I32(400)), I64(kCycleMs)), build(year),
                        {Bin("$eq", year, Zero())});
}

// The date p (a variable) plus `months` calendar months, as memory computes it: year
// and month worked out here (never left to $dateFromParts to carry), the day clamped
// to the new month's last day, so January 31 plus one month is February 28 or 29.
PExpr AddMonths(const PExpr& p, PExpr months) {
  const PExpr shared = Var("sharedComputation"), new_month = Var("newMonth");
  PExpr s = FnA("$subtract", {FnA("$add", {Fn("$month", p), std::move(months)}), One()});
  PExpr y = FnA("$add", {Fn("$year", p), FnA("$floor", {FnA("$divide", {shared, I32(12)})})});
  PExpr m =
      FnA("$add",
          {One(), FnA("$mod", {FnA("$add", {FnA("$mod", {shared, I32(12)}), I32(12)}), I32(12)})});
  const PExpr e = Fn("$dayOfMonth", p);
  auto min_day = [&](int32_t d) { return FnA("$min", {e, I32(d)}); };
  std::vector<std::pair<PExpr, PExpr>> branches = {
      {Bin("$eq", new_month, I32(2)),
       au::WrapInCond(min_day(29), min_day(28), {au::WrapInIsLeapYear(Var("newYear"))})}};
  for (int32_t month : {4, 6, 9, 11}) {
    branches.emplace_back(Bin("$eq", new_month, I32(month)), min_day(30));
  }
  const PExpr new_year = Var("newYear"), new_day = Var("newDay");
  // A year past 0 to 9999 is NULL, as MySQL gives it.
  PExpr built = au::WrapInCond(
      Null(),
      FromPartsOfAnyYear(new_year,
                         [&](PExpr year) { return AtClockOf(p, year, new_month, new_day); }),
      {Bin("$lt", new_year, Zero()), Bin("$gt", new_year, I32(9999))});
  return Let({{"sharedComputation", s}},
             Let({{"newYear", y}, {"newMonth", m}},
                 Let({{"newDay", Switch(branches, e)}}, std::move(built))));
}

// The months in one unit of year, quarter or month; 0 for any other unit. A year is
// twelve months, so February 29 into a common year is February 28.
int32_t MonthsIn(std::string_view unit) {
  if (unit == "year") return 12;
  if (unit == "quarter") return 3;
  return unit == "month" ? 1 : 0;
}

// The double x (a variable) rounded to the nearest integer, a tie to the even one:
// the floor of x + 0.5, less one when x was a tie that it took to an odd integer.
PExpr RoundHalfEven(const PExpr& x) {
  const PExpr f = Var("roundedUp");
  PExpr tie_to_odd = FnA("$and", {Bin("$eq", Bin("$subtract", f, x), Dbl(0.5)),
                                  Bin("$ne", Bin("$mod", f, I32(2)), Zero())});
  return Let({{"roundedUp", Fn("$floor", Bin("$add", x, Dbl(0.5)))}},
             au::WrapInCond(Bin("$subtract", f, One()), f, {std::move(tie_to_odd)}));
}

// The translated date operand of DATE_ADD and its relatives.
Translation DateOperand(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, bool is_sub) {
  const SQLExpr& d = fn.Child(0);
  if (!is_sub && d.is<SQLScalarFunctionExpr>() &&
      d.as<SQLScalarFunctionExpr>().id() == FunctionId::kDateFormat) {
    Translation r = t->translateDateFormatAsDate(d.as<SQLScalarFunctionExpr>());
    if (!r.failure) return r;
  }
  // Any other text stepped gives a text in the form its value reads as (a date's or a
  // datetime's), which memory tells.
  if (fn.EvalType() == types::EvalString) {
    return Fail(FnName(kDateArithmetic), "a text stepped gives a text");
  }
  if (!IsDateType(d.EvalType())) {
    return Fail(FnName(kDateArithmetic), "date argument is not a date or datetime");
  }
  return TranslateOne(t, d);
}

// The date `date` (a variable) moved by `ms` milliseconds, or NULL when the answer
// falls outside the years 0 to 9999, as MySQL's date arithmetic gives it. A span past
// the whole calendar is NULL before it is added, so the sum never leaves the range of
// the database's dates.
PExpr MovedInCalendar(const PExpr& date, PExpr ms, bool subtract) {
  constexpr int64_t kFirst = -62167219200000;    // 0000-01-01 00:00:00
  constexpr int64_t kYearOne = -62135596800000;  // 0001-01-01 00:00:00
  constexpr int64_t kLast = 253402300799999;     // 9999-12-31 23:59:59.999
  const PExpr span = Var("spanMs"), moved = Var("movedDate");
  // A step from the calendar's days into the year 0 leaves them too, as in memory.
  PExpr into_year_zero =
      FnA("$and", {Bin("$lt", moved, DateMs(kYearOne)), Bin("$gte", date, DateMs(kYearOne))});
  PExpr in_range =
      Let({{"movedDate", FnA(subtract ? "$subtract" : "$add", {date, span})}},
          au::WrapInCond(Null(), moved,
                         {Bin("$lt", moved, DateMs(kFirst)), Bin("$gt", moved, DateMs(kLast)),
                          std::move(into_year_zero)}));
  return Let({{"spanMs", std::move(ms)}},
             au::WrapInCond(Null(), std::move(in_range),
                            {Bin("$gt", Fn("$abs", span), I64(kLast - kFirst))}));
}

// A step of DATE_FORMAT's text of a date (the one text a step pushes down) is the text
// memory writes: the date's when the format writes a date alone ('%Y-%m-01') and the step
// is by days or more, else the datetime's with its milliseconds, as of every text that is
// no constant.
Translation AsStepText(const SQLScalarFunctionExpr& fn, Translation r) {
  if (r.failure || fn.EvalType() != types::EvalString) return r;
  const values::SQLValue* unit = LiteralArg(fn, 2);
  const values::SQLValue* format =
      fn.Child(0).is<SQLScalarFunctionExpr>() && fn.Child(0).ChildCount() > 1
          ? LiteralArg(fn.Child(0).as<SQLScalarFunctionExpr>(), 1)
          : nullptr;
  const bool date_only = format != nullptr && format->String().find(' ') == std::string::npos;
  const bool days = unit != nullptr && IsDaysOrMoreUnit(unit->String());
  return Ok(FnD("$dateToString", {{"date", ExprOf(r)},
                                  {"format", Str(date_only && days ? "%Y-%m-%d"
                                                                   : "%Y-%m-%d %H:%M:%S.%L")}}));
}

Translation dateArithmeticOfDate(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                 int is_sub) {
  AssertExactArgCount(fn, 3);
  Translation date = DateOperand(fn, t, is_sub != 0);
  if (date.failure) return date;
  Translation amount = TranslateOne(t, fn.Child(1));
  if (amount.failure) return amount;
  const values::SQLValue* unit_value = LiteralArg(fn, 2);
  if (unit_value == nullptr) {
    return Fail(FnName(kDateArithmetic), "cannot push down without literal unit value");
  }
  const std::string unit = unit_value->String();
  const PExpr d = ExprOf(date), y = ExprOf(amount);
  // A simple unit other than seconds takes a whole count, as memory reads one: a
  // decimal rounded half away from zero (1.5 days are 2), a double to the nearest even
  // on a tie (2.5 days are 2). Other amounts are left to memory.
  const EvalType amount_type = fn.Child(1).EvalType();
  const bool integral = amount_type == types::EvalInt32 || amount_type == types::EvalInt64 ||
                        amount_type == types::EvalUint32 || amount_type == types::EvalUint64;
  const bool is_double = amount_type == types::EvalDouble;
  if (!integral && !is_double && amount_type != types::EvalDecimal128) {
    return Fail(FnName(kDateArithmetic), "cannot push down an amount that is not a number");
  }
  const PExpr amount_var = Var("amountArg");
  const PExpr whole = integral    ? y
                      : is_double ? RoundHalfEven(amount_var)
                                  : au::WrapInRound(amount_var);
  // The amount is bound once when rounding reads it more than once.
  auto bound = [&](std::vector<std::pair<std::string, PExpr>> vars, PExpr in) {
    if (!integral) vars.emplace_back("amountArg", y);
    return Ok(Let(std::move(vars), std::move(in)));
  };
  if (const int32_t months = MonthsIn(unit); months != 0) {
    if (!AtLeast(t, 4, 0, 0)) {
      return Fail(FnName(kDateArithmetic),
                  "cannot push down to DravoDB < 4.0 (need overflowing $dateFromParts)");
    }
    const PExpr p = Var("dateArg");
    const int32_t sign = is_sub != 0 ? -1 : 1;
    return bound({{"dateArg", d}}, AddMonths(p, Bin("$multiply", whole, I32(sign * months))));
  }
  const bool seconds = unit == "second";
  // Microseconds are cut after their sign is applied, so they are added negated.
  const bool micro_sub = unit == "microsecond" && is_sub != 0;
  PExpr counted = whole;
  if (seconds) counted = y;
  if (micro_sub) counted = Bin("$multiply", whole, I32(-1));
  Result<PExpr> ms = unitIntervalToMillisecondsExpr(unit, counted);
  if (!ms.ok()) {
    return Fail(FnName(kDateArithmetic), "failed to convert interval to ms",
                {{"error", ms.status().ToString()}});
  }
  const PExpr date_var = Var("date");
  PExpr r = au::WrapInNullCheckedCond(
      Null(), MovedInCalendar(date_var, *ms, is_sub != 0 && !micro_sub), {date_var});
  if (seconds) return Ok(Let({{"date", d}}, std::move(r)));
  return bound({{"date", d}}, std::move(r));
}

Translation dateArithmeticComplexOfDate(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                        int is_sub) {
  AssertExactArgCount(fn, 3);
  Translation date = DateOperand(fn, t, is_sub != 0);
  if (date.failure) return date;
  const values::SQLValue* interval = LiteralArg(fn, 1);
  if (interval == nullptr) {
    return Fail(FnName(kDateArithmetic), "cannot push down without literal interval value");
  }
  const values::SQLValue* unit_value = LiteralArg(fn, 2);
  if (unit_value == nullptr) {
    return Fail(FnName(kDateArithmetic), "cannot push down without literal unit value");
  }
  const std::string unit = unit_value->String();
  const datetime::IntervalNumbers numbers = datetime::DateArithmeticArgs(unit, *interval);
  Result<datetime::Interval> iv = datetime::CalculateInterval(unit, numbers.numbers, numbers.sign);
  if (!iv.ok()) {
    return Fail(FnName(kDateArithmetic), "failed to calculate interval",
                {{"error", iv.status().ToString()}});
  }
  // A zero amount leaves the date as it is; the test looks at the amount the interval
  // text gives, not at the text read as one number.
  if (iv->amount == 0) return date;
  // The sign goes first, so that microseconds are cut towards the past either way.
  Result<int64_t> ms = unitIntervalToMillisecondsInt64(
      iv->unit, is_sub != 0 ? datetime::SaturatingSpanMul(iv->amount, -1) : iv->amount);
  if (!ms.ok()) {
    return Fail(FnName(kDateArithmetic), "failed to convert interval to ms",
                {{"error", ms.status().ToString()}});
  }
  const PExpr date_var = Var("date");
  return Ok(Let(
      {{"date", ExprOf(date)}},
      au::WrapInNullCheckedCond(Null(), MovedInCalendar(date_var, I64(*ms), false), {date_var})));
}

Translation dateArithmeticToAggregationLanguage(const SQLScalarFunctionExpr& fn,
                                                PushdownTranslator* t, int is_sub) {
  return AsStepText(fn, dateArithmeticOfDate(fn, t, is_sub));
}

Translation dateArithmeticComplexToAggregationLanguage(const SQLScalarFunctionExpr& fn,
                                                       PushdownTranslator* t, int is_sub) {
  return AsStepText(fn, dateArithmeticComplexOfDate(fn, t, is_sub));
}

Translation dateDiffToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                          int) {
  AssertExactArgCount(fn, 2);
  PExprs operands;
  for (size_t i = 0; i < 2; ++i) {
    if (const values::SQLValue* v = LiteralArg(fn, i)) {
      values::ParsedDateTime p = values::StrToDateTime(v->String(), false);
      if (!p.ok) return Fail(FnName("dateDiff"), "failed to parse datetime from literal");
      operands.push_back(MidnightOf(p.time));
    } else if (IsDateType(fn.Child(i).EvalType())) {
      Translation r = TranslateOne(t, fn.Child(i));
      if (r.failure) return r;
      operands.push_back(ExprOf(r));
    } else {
      return Fail(FnName("dateDiff"), "argument was not a SQLValue, EvalDate, or EvalDatetime");
    }
  }
  const PExpr &x = operands[0], &y = operands[1];
  PExpr q = Fn("$trunc", Bin("$divide", Bin("$subtract", x, y), I32(86400000)));
  return Ok(au::WrapInNullCheckedCond(Null(), std::move(q), {x, y}));
}

// ---- TIMESTAMPADD and TIMESTAMPDIFF ----

// Milliseconds in one unit; 0.0 for a unit not listed.
double ToMilliseconds(std::string_view unit) {
  static const std::map<std::string, double, std::less<>> kTable = {
      {"week", 604800000.0}, {"day", 86400000.0}, {"hour", 3600000.0},
      {"minute", 60000.0},   {"second", 1000.0},  {"microsecond", 0.001}};
  auto it = kTable.find(unit);
  return it == kTable.end() ? 0.0 : it->second;
}

Translation timestampAddToAggregationLanguage(const SQLScalarFunctionExpr& fn,
                                              PushdownTranslator* t, int) {
  if (!AtLeast(t, 3, 5, 0)) return VersionFail("timestampAdd", 3, 5);
  AssertExactArgCount(fn, 3);
  if (fn.EvalType() == types::EvalString) {
    return Fail(FnName("timestampAdd"), "a text stepped gives a text");
  }
  const std::string unit = fn.Child(0).String();
  Translated a = TranslateArgs(t, fn, 1);
  if (!a.ok()) return a.failure;
  const PExpr &n = a.exprs[0], &ts = a.exprs[1];
  const PExpr p = Var("timestampArg");
  PExpr r;
  if (const int32_t months = MonthsIn(unit); months != 0) {
    r = AddMonths(
        p, months == 1 ? au::WrapInRound(n) : Bin("$multiply", au::WrapInRound(n), I32(months)));
  } else {
    const PExpr f = Dbl(ToMilliseconds(unit));
    PExpr ms;
    if (unit == "microsecond") {
      // Whole microseconds, cut to the millisecond a date holds, as memory does.
      ms = Fn("$floor", Bin("$divide", Fn("$trunc", n), I32(1000)));
    } else if (unit == "second") {
      ms = FnA("$multiply", {n, f});
    } else {
      ms = Bin("$multiply", au::WrapInRound(n), f);
    }
    // A step past the calendar is NULL, as DATE_ADD's and memory's.
    r = au::WrapInNullCheckedCond(Null(), MovedInCalendar(p, std::move(ms), false), {p});
  }
  return Ok(Let({{"timestampArg", ts}}, r));
}

Translation timestampDiffToAggregationLanguage(const SQLScalarFunctionExpr& fn,
                                               PushdownTranslator* t, int) {
  if (!AtLeast(t, 3, 5, 0)) return VersionFail("timestampDiff", 3, 5);
  AssertExactArgCount(fn, 3);
  const std::string unit = fn.Child(0).String();
  Translated a = TranslateArgs(t, fn, 1);
  if (!a.ok()) return a.failure;
  const PExpr A = Var("timestampArg1"), B = Var("timestampArg2");
  PExpr r;
  if (unit == "year" || unit == "month" || unit == "quarter") {
    static const char* const kParts[] = {"year",   "month",  "day",        "hour",
                                         "minute", "second", "millisecond"};
    static const char* const kOps[] = {"$year",   "$month",  "$dayOfMonth", "$hour",
                                       "$minute", "$second", "$millisecond"};
    std::vector<std::pair<std::string, PExpr>> vars;
    for (const auto& [suffix, arg] : {std::pair{"1", A}, std::pair{"2", B}}) {
      for (size_t i = 0; i < 7; ++i)
        vars.emplace_back(std::string(kParts[i]) + suffix, Fn(kOps[i], arg));
    }
    auto v = [](const char* part, const char* suffix) { return Var(std::string(part) + suffix); };
    const bool year = unit == "year";
    PExpr o =
        year ? Bin("$subtract", v("year", "2"), v("year", "1"))
             : Bin("$add", FnA("$subtract", {v("month", "2"), v("month", "1")}),
                   Bin("$multiply", I32(12), Bin("$subtract", v("year", "2"), v("year", "1"))));
    // The parts below the unit compare as one instant within the month (or year), as
    // memory compares them: day 5 at 20:48 is before day 15 at 16:06, whatever the hours.
    static const int64_t kWeights[] = {0, 32LL * 86400000, 86400000, 3600000, 60000, 1000, 1};
    auto rest = [&](const char* suffix) {
      PExprs terms;
      for (size_t i = year ? 1 : 2; i < 7; ++i) {
        terms.push_back(FnA("$multiply", {v(kParts[i], suffix), I64(kWeights[i])}));
      }
      return FnA("$add", std::move(terms));
    };
    auto epsilon = [&](const char* p, const char* q) {
      return au::WrapInCond(One(), Zero(), {FnA("$gt", {rest(p), rest(q)})});
    };
    const PExpr out = Var("output");
    PExpr w = Switch({{Bin("$lt", out, Zero()), Bin("$add", out, epsilon("2", "1"))},
                      {Bin("$gt", out, Zero()), Bin("$subtract", out, epsilon("1", "2"))}},
                     Zero());
    r = Let(vars, Let({{"output", o}}, Let({{"output", o}}, w)));
    if (unit == "quarter") r = Fn("$trunc", Bin("$divide", r, I32(3)));
  } else {
    r = Fn("$trunc", Bin("$divide", Bin("$subtract", B, A), Dbl(ToMilliseconds(unit))));
  }
  return Ok(Let({{"timestampArg1", a.exprs[0]}, {"timestampArg2", a.exprs[1]}}, r));
}

// ---- Day numbers and date construction ----

// Midnight UTC of 1 January of year 0.
PExpr YearZero() { return DateMs(-62167219200000); }

Translation toDaysToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                        int) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  // MySQL's day numbers, as in memory: January 1 of the year 0 is day 1, and the days
  // before its March 1 (MySQL's year 0 has no leap day) one more than the days since it.
  const PExpr n = Var("dayNumber");
  return Ok(
      Let({{"dayNumber", Fn("$trunc", FnA("$divide", {FnA("$subtract", {a.exprs[0], YearZero()}),
                                                      Dbl(86400000.0)}))}},
          au::WrapInCond(FnA("$add", {n, One()}), n,
                         {Bin("$lt", n, I32(datetime::kYearZeroMarchFirst))})));
}

Translation toSecondsToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                           int) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  // Whole seconds: a fraction of a second is dropped, as TO_DAYS drops a part of a day;
  // the day is TO_DAYS's (the days before the year 0's March 1 one more).
  const PExpr secs = Var("seconds");
  return Ok(Let(
      {{"seconds",
        Fn("$floor", FnA("$divide", {FnA("$subtract", {a.exprs[0], YearZero()}), Dbl(1000.0)}))}},
      au::WrapInCond(FnA("$add", {secs, I32(86400)}), secs,
                     {FnA("$and", {Bin("$gte", secs, Zero()),
                                   Bin("$lt", secs, I32(datetime::kYearZeroMarchFirst * 86400))})})));
}

Translation fromDaysToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                          int) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr n = Var("n");
  PExpr date =
      au::WrapInCond(Null(), FnA("$add", {YearZero(), FnA("$multiply", {n, Dbl(86400000.0)})}),
                     {Bin("$gt", n, I32(3652499)), Bin("$lt", n, I32(366))});
  return Ok(Let({{"n", a.exprs[0]}}, au::WrapInNullCheckedCond(Null(), date, {n})));
}

Translation timeToSecToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                           int) {
  const char* name = "SQLScalarFunctionExpr(time_to_sec)";
  if (!AtLeast(t, 3, 6, 0)) return Fail(name, "cannot push down to DravoDB < 3.6");
  AssertExactArgCount(fn, 1);
  if (!IsDateType(fn.Child(0).EvalType())) {
    return Fail(name, "can only push down for values known to be datetime statically");
  }
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  PExprs terms = {FnA("$multiply", {VarField("dateParts", "hour"), I64(3600)}),
                  FnA("$multiply", {VarField("dateParts", "minute"), I64(60)}),
                  VarField("dateParts", "second")};
  // A datetime with a fraction gives a decimal of its milliseconds' places (16739.000).
  if (fn.EvalType() == EvalType::EvalDecimal128) {
    ValueTranslation unit = t->translateDecimal(
        values::NewSQLDecimal128(values::DravoSQLValueKind, mathutil::Decimal::FromSmall(1, -3)),
        name);
    if (unit.failure) return {nullptr, unit.failure};
    terms.push_back(FnA("$multiply", {VarField("dateParts", "millisecond"), unit.value}));
  }
  PExpr secs = FnA("$add", std::move(terms));
  return Ok(Let({{"dateParts", FnD("$dateToParts", {{"date", a.exprs[0]}})}}, secs));
}

Translation makeDateToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                          int) {
  if (!AtLeast(t, 3, 5, 0)) return VersionFail("makeDate", 3, 5);
  AssertExactArgCount(fn, 2);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr year = Var("year"), day = Var("day"), padded = Var("paddedYear");
  auto between = [&](int32_t lo, int32_t hi) {
    return FnA("$and", {FnA("$gte", {year, I32(lo)}), FnA("$lte", {year, I32(hi)})});
  };
  PExpr padded_year = au::WrapInCond(
      FnA("$add", {year, I32(2000)}),
      au::WrapInCond(FnA("$add", {year, I32(1900)}), year, {between(70, 99)}), {between(0, 69)});
  PExpr add_days =
      FnA("$add", {FnD("$dateFromParts", {{"year", padded}}),
                   FnA("$multiply", {FnA("$subtract", {day, One()}), Dbl(86400000.0)})});
  PExpr output = au::WrapInCond(
      Null(),
      au::WrapInCond(Null(), add_days,
                     {FnA("$lt", {padded, Zero()}), FnA("$gt", {padded, I32(9999)})}),
      {FnA("$lt", {day, One()})});
  const PExpr out = Var("output");
  return Ok(
      Let({{"year", a.exprs[0]}, {"day", a.exprs[1]}},
          Let({{"paddedYear", padded_year}},
              Let({{"output", output}},
                  au::WrapInCond(Null(), out, {FnA("$gt", {FnA("$year", {out}), I32(9999)})})))));
}

Translation lastDayToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                         int) {
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr year = Var("year"), month = Var("month");
  PExpr m, d;
  if (AtLeast(t, 4, 0, 0)) {
    m = FnA("$add", {One(), month});
    d = Zero();
  } else if (AtLeast(t, 3, 6, 0)) {
    m = month;
    std::vector<std::pair<PExpr, PExpr>> branches = {
        {Bin("$eq", month, I32(2)),
         au::WrapInCond(I32(29), I32(28), {au::WrapInIsLeapYear(year)})}};
    for (int32_t k : {4, 6, 9, 11}) branches.emplace_back(Bin("$eq", month, I32(k)), I32(30));
    d = Switch(branches, I32(31));
  } else {
    return Fail("lastDayToAggregationLanguage",
                "cannot push down to DravoDB < 3.6 (need overflowing $dateFromParts)");
  }
  const PExpr date = Var("date");
  return Ok(
      Let({{"date", a.exprs[0]}},
          Let({{"year", Fn("$year", date)}, {"month", Fn("$month", date)}},
              FromPartsOfAnyYear(year, [&](PExpr y) {
                return FnD("$dateFromParts", {{"year", std::move(y)}, {"month", m}, {"day", d}});
              }))));
}

}  // namespace

PExpr yearWeekToAggregationLanguage(PExpr d, int64_t mode, bool year_only) {
  const int64_t wm = mode == 0 || mode == 2   ? 2
                     : mode == 1 || mode == 3 ? 3
                     : mode == 4 || mode == 6 ? 6
                                              : 7;
  const PExpr date = Var("date"), year = Var("year"), month = Var("month"), week = Var("week");
  auto edge = [&](int32_t w, const char* op, int32_t m) {
    return std::pair{Bin("$eq", week, I32(w)),
                     au::WrapInCond(FnA(op, {year, One()}), year, {Bin("$eq", month, I32(m))})};
  };
  PExpr new_year =
      Switch({edge(1, "$add", 12), edge(52, "$subtract", 1), edge(53, "$subtract", 1)}, year);
  PExpr l4 = Let({{"newYear", new_year}},
                 year_only ? Var("newYear")
                           : FnA("$add", {FnA("$multiply", {Var("newYear"), I32(100)}), week}));
  PExpr l3 = Let({{"week", au::WrapInWeekCalculation(date, wm)}}, l4);
  PExpr l2 = Let({{"month", Fn("$month", date)}, {"year", Fn("$year", date)}}, l3);
  return Let({{"date", std::move(d)}}, l2);
}

void InstallDateTranslations() {
  using T = TranslationId;
  SetTranslationRoutine(T::kDayOfMonth, &dayOfMonthToAggregationLanguage);
  SetTranslationRoutine(T::kDayOfWeek, &dayOfWeekToAggregationLanguage);
  SetTranslationRoutine(T::kDayOfYear, &dayOfYearToAggregationLanguage);
  SetTranslationRoutine(T::kHour, &hourToAggregationLanguage);
  SetTranslationRoutine(T::kMinute, &minuteToAggregationLanguage);
  SetTranslationRoutine(T::kMonth, &monthToAggregationLanguage);
  SetTranslationRoutine(T::kSecond, &secondToAggregationLanguage);
  SetTranslationRoutine(T::kYear, &yearToAggregationLanguage);
  SetTranslationRoutine(T::kMicrosecond, &microsecondToAggregationLanguage);
  SetTranslationRoutine(T::kConvert, &convertToAggregationLanguage);
  SetTranslationRoutine(T::kDayName, &dayNameToAggregationLanguage);
  SetTranslationRoutine(T::kMonthName, &monthNameToAggregationLanguage);
  SetTranslationRoutine(T::kQuarter, &quarterToAggregationLanguage);
  SetTranslationRoutine(T::kExtract, &extractToAggregationLanguage);
  SetTranslationRoutine(T::kWeek, &weekToAggregationLanguage);
  SetTranslationRoutine(T::kYearWeek, &yearWeekMethod);
  SetTranslationRoutine(T::kWeekday, &weekdayToAggregationLanguage);
  SetTranslationRoutine(T::kDateArithmetic, &dateArithmeticToAggregationLanguage);
  SetTranslationRoutine(T::kDateArithmeticComplex, &dateArithmeticComplexToAggregationLanguage);
  SetTranslationRoutine(T::kDateDiff, &dateDiffToAggregationLanguage);
  SetTranslationRoutine(T::kTimestampAdd, &timestampAddToAggregationLanguage);
  SetTranslationRoutine(T::kTimestampDiff, &timestampDiffToAggregationLanguage);
  SetTranslationRoutine(T::kToDays, &toDaysToAggregationLanguage);
  SetTranslationRoutine(T::kToSeconds, &toSecondsToAggregationLanguage);
  SetTranslationRoutine(T::kFromDays, &fromDaysToAggregationLanguage);
  SetTranslationRoutine(T::kTimeToSec, &timeToSecToAggregationLanguage);
  SetTranslationRoutine(T::kMakeDate, &makeDateToAggregationLanguage);
  SetTranslationRoutine(T::kLastDay, &lastDayToAggregationLanguage);
}

}  // namespace dravo::evaluator::fntrans
