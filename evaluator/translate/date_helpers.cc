// The helpers of date arithmetic in the function translations: DATE_FORMAT read as a
// truncated date, and intervals as milliseconds.

#include <fmt/format.h>

#include "evaluator/expr/leaves.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/translate/translator.h"
#include "internal/astutil/astutil.h"
#include "internal/numutil/arith.h"

namespace dravo::evaluator {

namespace {

// What a truncating format keeps of the date, finest last.
enum Keep { kYear = 1, kMonth, kDay, kHour, kMinute, kSecond };

// Compares the whole text, so only the listed spellings count as truncations; a date-only format
// and its twin ending in 00:00:00 keep the same part. Since kYear is 1, the 0 returned for any
// other text can't be mistaken for a part.
int KeptParts(std::string_view format) {
  static constexpr std::pair<std::string_view, int> kFormats[] = {
      {"%Y-%m-%d", kDay},
      {"%Y-%m-01", kMonth},
      {"%Y-01-01", kYear},
      {"%Y-%m-%d %H:%i:%s", kSecond},
      {"%Y-%m-%d %H:%i:00", kMinute},
      {"%Y-%m-%d %H:00:00", kHour},
      {"%Y-%m-%d 00:00:00", kDay},
      {"%Y-%m-01 00:00:00", kMonth},
      {"%Y-01-01 00:00:00", kYear},
  };
  for (const auto& [f, keep] : kFormats) {
    if (f == format) return keep;
  }
  return 0;
}

// The factor is an int32, which holds the largest one used here, 86400000 ms for a day.
ast::ExprPtr Times(int32_t factor, ast::ExprPtr x) {
  return astutil::WrapInOp("$multiply", {astutil::Int32Value(factor), std::move(x)});
}

}  // namespace

// Builds the truncated date by subtracting the milliseconds of each part the format drops. For
// 2021-07-15T13:45:56.789Z and %Y-%m-01 that is 14 days, 13 hours, 45 minutes, 56 seconds and 789
// ms, together 1259156789 ms, which leaves 2021-07-01T00:00:00.000Z.
Translation PushdownTranslator::translateDateFormatAsDate(const SQLScalarFunctionExpr& fn) {
  const std::string name = "SQLScalarFunctionExpr(" + fn.invokedName() + ")";
  const values::SQLValue* format = fn.ChildCount() > 1 ? LiteralValue(fn.Child(1)) : nullptr;
  if (format == nullptr)
    return {nullptr, newPushdownFailure(name, "format string argument was not literal")};
  Translation date = TranslateExpr(fn.Child(0));
  if (date.failure != nullptr) return date;
  const int keep = KeptParts(format->SQLVarchar().TextVal());
  if (keep == 0) return {nullptr, newPushdownFailure(name, "no year in date format string")};
  const ast::ExprPtr& d = date.expr;
  auto part = [&](const char* op) { return ast::NewFunction(op, d); };
  std::vector<ast::ExprPtr> terms;
  // Days count from 1, so one is taken off and the first day drops nothing. When only the year is
  // kept, the day of the year already covers the months, so the day of the month must not be added
  // as well.
  if (keep < kMonth) {
    terms.push_back(Times(86400000, astutil::WrapInOp("$subtract", {part("$dayOfYear"),
                                                                    astutil::OneInt32Literal()})));
  } else if (keep < kDay) {
    terms.push_back(Times(86400000, astutil::WrapInOp("$subtract", {part("$dayOfMonth"),
                                                                    astutil::OneInt32Literal()})));
  }
  if (keep < kHour) terms.push_back(Times(3600000, part("$hour")));
  if (keep < kMinute) terms.push_back(Times(60000, part("$minute")));
  if (keep < kSecond) terms.push_back(Times(1000, part("$second")));
  // No listed format keeps milliseconds, so this term is always present and the list is never
  // empty.
  terms.push_back(part("$millisecond"));
  ast::ExprPtr total = terms.size() == 1 ? terms[0] : astutil::WrapInOp("$add", std::move(terms));
  // A NULL date gives NULL instead of going through the subtraction.
  return {astutil::WrapInNullCheckedCond(
              astutil::NullLiteral(), astutil::WrapInOp("$subtract", {d, std::move(total)}), {d}),
          nullptr};
}

namespace {

Status UnknownUnit(std::string_view unit) {
  return NewError(fmt::format("cannot compute milliseconds for the unit {}", unit));
}

}  // namespace

Result<ast::ExprPtr> unitIntervalToMillisecondsExpr(std::string_view unit, const ast::ExprPtr& x) {
  // The count is rounded before it is multiplied: 1.5 minutes become 2 and give 120000 ms.
  auto times = [&](int32_t ms) {
    return ast::ExprPtr(
        astutil::WrapInOp("$multiply", {astutil::WrapInRound(x), astutil::Int32Value(ms)}));
  };
  if (unit == "day") return times(86400000);
  if (unit == "hour") return times(3600000);
  if (unit == "week") return times(604800000);
  if (unit == "minute") return times(60000);
  // Fractional seconds keep their milliseconds.
  if (unit == "second") return astutil::WrapInOp("$multiply", {x, astutil::Int32Value(1000)});
  // Microseconds are cut to the millisecond a date holds (the floor, so that a step
  // back of one microsecond is a step back of one millisecond), as memory cuts them.
  if (unit == "microsecond") {
    return astutil::WrapInOp(
        "$floor",
        {astutil::WrapInOp("$divide", {astutil::WrapInRound(x), astutil::Int32Value(1000)})});
  }
  return UnknownUnit(unit);
}

// Works on a plain integer count, with no rounding needed. Unlike the expression form it doesn't
// take week, which ends in the unknown-unit error.
Result<int64_t> unitIntervalToMillisecondsInt64(std::string_view unit, int64_t n) {
  // Stays empty when a product overflows, which the test after the branches turns into an error.
  std::optional<int64_t> out;
  if (unit == "day") {
    out = numutil::CheckedMul<int64_t>(n, 86400000);
  } else if (unit == "hour") {
    out = numutil::CheckedMul<int64_t>(n, 3600000);
  } else if (unit == "minute") {
    out = numutil::CheckedMul<int64_t>(n, 60000);
  } else if (unit == "second") {
    out = numutil::CheckedMul<int64_t>(n, 1000);
  } else if (unit == "microsecond") {
    // C++ division cuts towards zero, so a negative remainder takes one more off to reach the
    // floor: -1500 gives -1 - 1 = -2, while -1000 leaves no remainder and stays -1. Dividing can't
    // overflow, so this branch returns without the range check.
    return n / 1000 - (n % 1000 < 0 ? 1 : 0);
  } else {
    return UnknownUnit(unit);
  }
  // A count whose milliseconds leave the 64-bit range has no pipeline date either.
  if (!out) return NewError(fmt::format("interval of {} {} is out of range", n, unit));
  return *out;
}

}  // namespace dravo::evaluator
