// The translator services the date translations share: DATE_FORMAT read back as a
// date, interval units as milliseconds, date constants and the server's zone.
#include <date/tz.h>
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "evaluator/function/translate/routines.h"
#include "evaluator/translate/translator.h"

namespace dravo::evaluator::fntrans {
namespace {

Status UnitError(std::string_view unit) {
  return Status(NewError(fmt::format("cannot compute milliseconds for the unit {}", unit)));
}

}  // namespace

Translation TranslateDateFormatAsDate(PushdownTranslator* t, const SQLScalarFunctionExpr& call) {
  const std::string name = FnName(call.invokedName());
  const values::SQLValue* format = LiteralArg(call, 1);
  if (format == nullptr) return Fail(name, "format string argument was not literal");
  Translation date = t->TranslateExpr(call.Child(0));
  if (date.failure) return date;
  // How many leading parts each format keeps: year, month, day, hour, minute, second.
  struct Kept {
    const char* format;
    int parts;
  };
  static constexpr std::array<Kept, 9> kFormats = {{{"%Y-%m-%d %H:%i:%s", 6},
                                                    {"%Y-%m-%d %H:%i:00", 5},
                                                    {"%Y-%m-%d %H:00:00", 4},
                                                    {"%Y-%m-%d", 3},
                                                    {"%Y-%m-%d 00:00:00", 3},
                                                    {"%Y-%m-01", 2},
                                                    {"%Y-%m-01 00:00:00", 2},
                                                    {"%Y-01-01", 1},
                                                    {"%Y-01-01 00:00:00", 1}}};
  const std::string text = format->String();
  int kept = 0;
  for (const Kept& k : kFormats) {
    if (text == k.format) kept = k.parts;
  }
  if (kept == 0) return Fail(name, "no year in date format string");
  const PExpr x = ExprOf(date);
  PExprs terms;
  if (kept < 3) {
    terms.push_back(FnA(
        "$multiply", {I32(86400000),
                      FnA("$subtract", {Fn(kept < 2 ? "$dayOfYear" : "$dayOfMonth", x), One()})}));
  }
  if (kept < 4) terms.push_back(FnA("$multiply", {I32(3600000), Fn("$hour", x)}));
  if (kept < 5) terms.push_back(FnA("$multiply", {I32(60000), Fn("$minute", x)}));
  if (kept < 6) terms.push_back(FnA("$multiply", {I32(1000), Fn("$second", x)}));
  terms.push_back(Fn("$millisecond", x));
  PExpr total = terms.size() == 1 ? terms[0] : FnA("$add", terms);
  return Ok(au::WrapInNullCheckedCond(Null(), FnA("$subtract", {x, total}), {x}));
}

Status UnitIntervalToMillisecondsExpr(std::string_view unit, const PExpr& amount, PExpr& out) {
  struct Factor {
    const char* unit;
    int32_t ms;
    bool round;
  };
  static constexpr std::array<Factor, 5> kFactors = {{{"day", 86400000, true},
                                                      {"hour", 3600000, true},
                                                      {"week", 604800000, true},
                                                      {"minute", 60000, true},
                                                      {"second", 1000, false}}};
  if (unit == "microsecond") {
    out = Bin("$divide", au::WrapInRound(amount), I32(1000));
    return Status();
  }
  for (const Factor& f : kFactors) {
    if (unit != f.unit) continue;
    out = Bin("$multiply", f.round ? au::WrapInRound(amount) : amount, I32(f.ms));
    return Status();
  }
  return UnitError(unit);
}

Status UnitIntervalToMillisecondsInt64(std::string_view unit, int64_t amount, int64_t& out) {
  if (unit == "microsecond") {
    out = amount / 1000;
    return Status();
  }
  static constexpr std::array<std::pair<std::string_view, int64_t>, 4> kFactors = {
      {{"day", 86400000}, {"hour", 3600000}, {"minute", 60000}, {"second", 1000}}};
  for (const auto& [name, ms] : kFactors) {
    if (unit != name) continue;
    if (__builtin_mul_overflow(amount, ms, &out)) {
      return Status(NewError("interval out of range"));
    }
    return Status();
  }
  return UnitError(unit);
}

PExpr MidnightOf(const values::Time& t) {
  const values::CivilTime c = t.Civil();
  return DateMs(values::Time::FromCivil(c.year, c.month, c.day).UnixMillis());
}

const date::time_zone* LocalZone() {
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace dravo::evaluator::fntrans
