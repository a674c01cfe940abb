// MySQL's week numbers in the pipeline language.

#include "internal/astutil/astutil.h"

namespace dravo::astutil {

namespace {

constexpr double kDayMillis = 86400000.0;
constexpr double kWeekMillis = 604800000.0;

ExprPtr BinExpr(const char* op, ExprPtr l, ExprPtr r) {
  return ast::NewBinary(op, std::move(l), std::move(r));
}
ExprPtr Var(const char* name) { return ast::NewVariableRef(name); }

// Days are counted back and forth from the date itself, never built from a year: the
// database builds dates from parts only for the years 1 to 9999, and a week of the
// first days of the year 1 reads the end of the year 0. The results keep the date's
// time of day, which no week calculation below is moved by.
ExprPtr DaysFromDate(ExprPtr days) {
  return BinExpr("$add", Var("date"),
                 BinExpr("$multiply", FloatValue(kDayMillis), std::move(days)));
}

// January 1 of the date's year.
ExprPtr getJan1() {
  return DaysFromDate(
      BinExpr("$subtract", OneInt32Literal(), ast::NewFunction("$dayOfYear", Var("date"))));
}
// January 1 of the next year, as seen from a date in December (the only dates it is read
// for: week 53 lies there).
ExprPtr getNextJan1() {
  return DaysFromDate(
      BinExpr("$subtract", Int32Value(32), ast::NewFunction("$dayOfMonth", Var("date"))));
}

// One plus the whole weeks from day_one to the date (0 up to six days before it).
ExprPtr generateDaySubtract(ExprPtr day_one) {
  return ast::NewFunction(
      "$trunc", BinExpr("$add", OneInt32Literal(),
                        BinExpr("$divide", BinExpr("$subtract", Var("date"), std::move(day_one)),
                                FloatValue(kWeekMillis))));
}

// Week 1 is the first week with four days or more in the year; k is 2 for Monday,
// 1 for Sunday as the first day.
ExprPtr generate4DaysBody(int64_t k) {
  const ExprPtr jan1 = getJan1();
  const ExprPtr diff = Var("diff");
  const ExprPtr shift = WrapInLet(
      "diff",
      BinExpr("$add", Int64Value(k), BinExpr("$multiply", Var("jan1DayOfWeek"), Int32Value(-1))),
      WrapInCond(diff, BinExpr("$add", diff, Int32Value(7)),
                 {BinExpr("$gt", diff, Int32Value(-4))}));
  return WrapInLet("jan1DayOfWeek", ast::NewFunction("$dayOfWeek", jan1),
                   generateDaySubtract(
                       BinExpr("$add", jan1, BinExpr("$multiply", FloatValue(kDayMillis), shift))));
}

// Week 1 starts on the first Monday of the year.
ExprPtr generateMondayBody() {
  const ExprPtr jan1 = getJan1();
  const ExprPtr offset = BinExpr(
      "$mod",
      BinExpr("$add", Int32Value(2), BinExpr("$subtract", Int32Value(7), Var("jan1DayOfWeek"))),
      Int32Value(7));
  return WrapInLet("jan1DayOfWeek", ast::NewFunction("$dayOfWeek", jan1),
                   generateDaySubtract(BinExpr(
                       "$add", jan1, BinExpr("$multiply", FloatValue(kDayMillis), offset))));
}

// Week 0 becomes the last week of the previous year in mode m.
ExprPtr WrapInZeroCheck(ExprPtr body, int64_t m) {
  // December 31 of the year before.
  const ExprPtr last_day = DaysFromDate(
      BinExpr("$multiply", Int32Value(-1), ast::NewFunction("$dayOfYear", Var("date"))));
  const ExprPtr output = Var("output");
  return WrapInLet("output", std::move(body),
                   WrapInCond(output, WrapInWeekCalculation(last_day, m),
                              {BinExpr("$ne", output, ZeroInt32Literal())}));
}

// A week 53 on the December days that belong to week 1 of the next year becomes 1;
// days are the weekdays of the next January 1 that make December 29, 30 and 31
// such days.
ExprPtr wrapInFiftyThreeCheck(ExprPtr body, const int32_t (&days)[3]) {
  const ExprPtr next = ast::NewFunction("$dayOfWeek", getNextJan1());
  const ExprPtr day = Var("day");
  auto from = [&](int32_t x) {
    return WrapInCond(OneInt32Literal(), Int32Value(53), {BinExpr("$gte", day, Int32Value(x))});
  };
  const ExprPtr s =
      WrapInLet("day", ast::NewFunction("$dayOfMonth", Var("date")),
                WrapInSwitch(Int32Value(53), {WrapInEqCase(next, Int32Value(days[0]), from(29)),
                                              WrapInEqCase(next, Int32Value(days[1]), from(30)),
                                              WrapInEqCase(next, Int32Value(days[2]), from(31))}));
  const ExprPtr output = Var("output");
  return WrapInLet("output", std::move(body),
                   WrapInCond(s, output, {BinExpr("$eq", output, Int32Value(53))}));
}

}  // namespace

ExprPtr WrapInWeekCalculation(const ExprPtr& expr, int64_t mode) {
  ExprPtr body;
  switch (mode) {
    case 0:
      body = WrapSingleArgFuncWithNullCheck("$week", Var("date"));
      break;
    case 1:
      body = generate4DaysBody(2);
      break;
    case 2:
      body = WrapInZeroCheck(WrapSingleArgFuncWithNullCheck("$week", Var("date")), 0);
      break;
    case 3:
      body = wrapInFiftyThreeCheck(WrapInZeroCheck(generate4DaysBody(2), 1), {5, 4, 3});
      break;
    case 4:
      body = generate4DaysBody(1);
      break;
    case 5:
      body = generateMondayBody();
      break;
    case 6:
      body = wrapInFiftyThreeCheck(WrapInZeroCheck(generate4DaysBody(1), 4), {4, 3, 2});
      break;
    case 7:
      body = WrapInZeroCheck(generateMondayBody(), 5);
      break;
    default:
      return nullptr;
  }
  return WrapInLet("date", expr, std::move(body));
}

}  // namespace dravo::astutil
