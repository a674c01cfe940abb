#include "evaluator/function/decimal_shape.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/binding.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/integer_ops.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/function/datetime/time_text.h"
#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

// A column of several sides (a UNION) or an average takes MySQL's places: the most of
// any side, four more than the operand.
TEST(DecimalShapeTest, UnionSidesAndAverages) {
  using types::EvalDecimal128;
  const struct {
    std::vector<std::pair<types::EvalType, DecimalShape>> sides;
    DecimalShape want;
  } unions[] = {
      {{{EvalDecimal128, {2, 1}}, {EvalDecimal128, {3, 2}}}, {3, 2}},
      {{{types::EvalInt64, {}}, {EvalDecimal128, {3, 2}}}, {21, 2}},
      {{{types::EvalNull, {}}, {EvalDecimal128, {5, 3}}}, {5, 3}},
      {{{EvalDecimal128, {}}, {EvalDecimal128, {3, 2}}}, {}},
      {{{types::EvalString, {}}, {EvalDecimal128, {3, 2}}}, {}},
  };
  for (const auto& c : unions) EXPECT_EQ(MergedDecimalShape(c.sides), c.want);

  const auto avg = [](ExprPtr arg) {
    return DecimalShapeOf(**NewSQLAggregationFunctionExpr("avg", false, {std::move(arg)}));
  };
  EXPECT_EQ(avg(Dec("1.5")), (DecimalShape{6, 5}));
  EXPECT_EQ(avg(Dec("12.25")), (DecimalShape{8, 6}));
  EXPECT_FALSE(avg(Col("m", EvalDecimal128)).Known());
}

// GROUP_CONCAT joins its values as CONCAT does: of NULLs only it keeps NULL's binary
// character set, a binary operand makes it binary unless a table's text stands beside.
TEST(DecimalShapeTest, GroupConcatOfNullsOrBinaryIsBinary) {
  const auto call = [](const char* name, std::vector<ExprPtr> args) -> ExprPtr {
    return *NewSQLScalarFunctionExpr(name, std::move(args));
  };
  const auto hex = [] { return Literal(values::NewSQLBinaryText(kKind, "A")); };
  const struct {
    std::vector<ExprPtr> args;
    bool binary;
  } cases[] = {
      {{N()}, true},
      {{call("least", {N(), N()})}, true},
      {{N(), S("x")}, false},
      {{hex()}, true},
      {{S("x"), hex()}, true},
      {{Col("s", types::EvalString), hex()}, false},
      {{Col("s", types::EvalString)}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto agg = NewSQLAggregationFunctionExpr("group_concat", false, cases[i].args);
    ASSERT_TRUE(agg.ok()) << i;
    EXPECT_EQ(IsBinaryString(**agg), cases[i].binary) << i;
  }
}

// ROUND and TRUNCATE of a decimal keep the literal places they are given; places known
// only per row keep the argument's, one column type for every row.
TEST(DecimalShapeTest, RoundedDecimals) {
  const auto call = [](const char* name, ExprPtr x, ExprPtr places) {
    return DecimalShapeOf(**NewSQLScalarFunctionExpr(name, {std::move(x), std::move(places)}));
  };
  const ExprPtr n = Col("n", types::EvalInt64);
  const struct {
    DecimalShape got, want;
  } cases[] = {
      {call("round", Dec("10.123"), I(1)), {4, 1}},
      {call("round", Dec("10.123"), n), {6, 3}},
      {call("truncate", Dec("10.987"), n), {5, 3}},
      {call("round", Dec("10.55"), NewSQLUnaryMinusExpr(n)), {5, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A double's decimals as MySQL types them: a quotient four more than the more of its
// operands', a product or sum the most, ROUND and TRUNCATE their constant places, a
// folded constant those of what it was folded from; a double column or literal, FLOOR or
// CEIL of a double, or a quotient of integers, fixes none, and neither does one past 30
// or places from the row.
TEST(DecimalShapeTest, FixedDoubleDecimals) {
  const auto floor = [](ExprPtr a) -> ExprPtr {
    return *NewSQLScalarFunctionExpr("floor", {std::move(a)});
  };
  const auto ceil = [](ExprPtr a) -> ExprPtr {
    return *NewSQLScalarFunctionExpr("ceil", {std::move(a)});
  };
  const auto max = [](ExprPtr a) -> ExprPtr {
    return *NewSQLAggregationFunctionExpr("max", false, {std::move(a)});
  };
  const auto avg = [](ExprPtr a) -> ExprPtr {
    return *NewSQLAggregationFunctionExpr("avg", false, {std::move(a)});
  };
  const auto round = [](ExprPtr a, ExprPtr places) -> ExprPtr {
    if (places == nullptr) return *NewSQLScalarFunctionExpr("round", {std::move(a)});
    return *NewSQLScalarFunctionExpr("round", {std::move(a), std::move(places)});
  };
  const auto truncate = [](ExprPtr a, ExprPtr places) -> ExprPtr {
    return *NewSQLScalarFunctionExpr("truncate", {std::move(a), std::move(places)});
  };
  const auto folded = [](double v, int32_t decimals) -> ExprPtr {
    return std::make_shared<SQLValueExpr>(VFlt(v), decimals);
  };
  const ExprPtr price = Col("price", types::EvalDouble);
  // A double of no decimals.
  const ExprPtr whole = round(price, nullptr);
  const struct {
    ExprPtr e;
    int32_t want;
  } cases[] = {
      {floor(price), -1},
      {ceil(price), -1},
      {avg(floor(price)), -1},
      {NewSQLDivideExpr(floor(price), Dec("99.99")), -1},
      {NewSQLDivideExpr(round(F(1), nullptr), Dec("99.99")), 6},
      {NewSQLDivideExpr(whole, I(3)), 4},
      {NewSQLMultiplyExpr({whole, Dec("1.25")}), 2},
      {NewSQLDivideExpr(NewSQLDivideExpr(whole, Dec("3.0")), Dec("7.25")), 9},
      {max(NewSQLDivideExpr(whole, Dec("9.99"))), 6},
      {avg(NewSQLDivideExpr(whole, Dec("9.99"))), 10},
      {NewSQLDivideExpr(price, Dec("3.5")), -1},
      {NewSQLAddExpr({whole, F(1)}), -1},
      {NewSQLDivideExpr(Col("n", types::EvalInt64), I(3)), -1},
      {NewSQLDivideExpr(whole, Dec("1.000000000000000000000000000")), -1},
      {Dec("1.5"), -1},
      {round(price, I(2)), 2},
      {NewSQLMultiplyExpr({round(price, I(1)), I(3)}), 1},
      {round(price, I(-1)), 0},
      {round(price, nullptr), 0},
      {round(price, I(40)), -1},
      {round(price, Col("n", types::EvalInt64)), -1},
      {truncate(price, I(3)), 3},
      // A folded constant keeps the decimals of what it was folded from.
      {folded(1.5, 1), 1},
      {NewSQLMultiplyExpr({whole, folded(1.5, 1)}), 1},
      {F(1.5), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FixedDoubleDecimals(*c.e), c.want) << c.e->String();
  // The memo a pass keeps gives the same for each case and for every node below it,
  // asked after the root as the constant folder asks.
  DoubleDecimalsMemo memo;
  std::function<void(const SQLExpr&)> below = [&](const SQLExpr& e) {
    EXPECT_EQ(memo.Of(e), FixedDoubleDecimals(e)) << e.String();
    for (size_t i = 0; i < e.ChildCount(); ++i) {
      if (const SQLExpr* x = e.ChildAt(i)->AsExpr()) below(*x);
    }
  };
  for (const auto& c : cases) {
    EXPECT_EQ(memo.Of(*c.e), c.want) << c.e->String();
    below(*c.e);
  }
}

// The fractional digits of MySQL's TIME(n) type of an expression: a literal's as
// written, CAST none, TIMEDIFF the most of its operands' (a stored datetime's three, a
// constant text's as written or six if it reads as no TIME, another text's six), a
// choice the most of its TIMEs'; unknown for what is no TIME or has an operand of
// unknown digits.
TEST(TimeDigitsTest, TimeFractionDigits) {
  SetTimeOperandReader(&datetime::ReadsAsTimeHead);
  const auto time = [](std::string text) {
    return Literal(values::NewSQLTimeText(kKind, std::move(text)));
  };
  const auto call = [](const char* name, std::vector<ExprPtr> args) -> ExprPtr {
    return *NewSQLScalarFunctionExpr(name, std::move(args));
  };
  const auto choice = [](ExprPtr then, ExprPtr otherwise) -> ExprPtr {
    return NewSQLCaseExpr(std::move(otherwise), {{Col("b", types::EvalBoolean), std::move(then)}});
  };
  ColumnType time2;
  time2.EvalType = types::EvalString;
  time2.Time = true;
  time2.TimeDigits = 2;
  const ExprPtr time_column =
      std::make_shared<SQLColumnExpr>(0, "db", "t", "c", time2, false, true);
  const struct {
    ExprPtr e;
    int32_t want;
  } cases[] = {
      {time("10:20:30"), 0},
      {time("23:59:59.5"), 1},
      {call("convert", {S("10:00:00.5"), S("time")}), 0},
      {call("timediff", {time("10:20:30"), time("01:00:00.25")}), 2},
      {call("timediff", {S("10:00:00"), S("01:00:00.5")}), 1},
      {call("timediff", {N(), S("")}), 6},
      {call("timediff", {S("10:70:00"), S("01:00:00")}), 6},
      {call("timediff", {N(), S("abc")}), 0},
      {call("timediff", {Col("s", types::EvalString), S("01:00:00")}), 6},
      {call("timediff", {Col("d", types::EvalDatetime), Col("d", types::EvalDatetime)}), 3},
      {call("timediff", {Col("d", types::EvalDate), S("2024-01-01")}), 0},
      {call("timediff", {Col("n", types::EvalInt64), S("01:00:00")}), -1},
      {choice(time("10:00:00"), time("01:00:00.125")), 3},
      {choice(time("10:00:00.5"), N()), 1},
      {choice(time("10:00:00"), S("x")), -1},
      {call("greatest", {time("10:00:00"), time("09:00:00.25")}), 2},
      {time_column, 2},
      // A choice over a derived table's column of TIMEs is a TIME too.
      {call("greatest", {time_column, time("01:00:00")}), 2},
      {choice(time("10:00:00.125"), time_column), 3},
      {S("10:00:00.5"), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeFractionDigits(*c.e), c.want) << c.e->String();
  // The column type of an expression carries them, and only for a TIME.
  EXPECT_EQ(ComputedColumnType(*cases[1].e).TimeDigits, 1);
  EXPECT_EQ(ComputedColumnType(*S("10:00:00.5")).TimeDigits, -1);
  SetTimeOperandReader(nullptr);
}

// A choice of datetimes without fractional digits has none beside an operand that is
// only ever NULL (NULLIF(NULL, x), LEAST(NULL, NULL), IF(b, NULL, NULL)); a datetime
// with digits among the results lends them.
TEST(TimeDigitsTest, ChoiceBesideOnlyNullsHasNoFraction) {
  const auto call = [](const char* name, std::vector<ExprPtr> args) -> ExprPtr {
    return *NewSQLScalarFunctionExpr(name, std::move(args));
  };
  const auto choice = [](ExprPtr then, ExprPtr otherwise) -> ExprPtr {
    return NewSQLCaseExpr(std::move(otherwise), {{Col("b", types::EvalBoolean), std::move(then)}});
  };
  const auto time = [](std::string text) {
    return Literal(values::NewSQLTimeText(kKind, std::move(text)));
  };
  const values::Time at = values::Time::FromCivil(2024, 1, 1);
  const ExprPtr whole = Literal(values::NewSQLWholeSecondsTimestamp(kKind, at));
  const ExprPtr stored = Literal(values::NewSQLTimestamp(kKind, at));
  // NULLIF(NULL, whole) as the call becomes: CASE WHEN NULL = whole THEN NULL ELSE NULL.
  const ExprPtr nullif = NewSQLCaseExpr(N(), {{Col("b", types::EvalBoolean), N()}});
  const struct {
    ExprPtr e;
    bool whole;
  } cases[] = {
      {choice(whole, nullif), true},
      {choice(nullif, whole), true},
      {choice(whole, call("least", {N(), N()})), true},
      {choice(whole, choice(N(), N())), true},
      {call("greatest", {nullif, whole}), true},
      {choice(whole, stored), false},
      {choice(nullif, stored), false},
      // A TIME put on the current date, with the digits it has.
      {call("greatest", {choice(time("10:00:00"), N()), whole}), true},
      {call("least", {choice(time("10:00:00"), nullif), whole}), true},
  };
  // A choice of a TIME and only NULLs is a TIME.
  EXPECT_TRUE(IsTimeValued(*choice(time("10:00:00"), nullif)));
  EXPECT_EQ(TimeFractionDigits(*choice(nullif, time("10:00:00.25"))), 2);
  for (const auto& c : cases) {
    EXPECT_EQ(IsWholeSecondsDatetime(*c.e), c.whole) << c.e->String();
    EXPECT_EQ(DatetimeFractionDigits(*c.e), c.whole ? 0 : 3) << c.e->String();
  }
}

// A column whose datetime of fractional digits folded to a NULL (LEAST(d, NULL) of a
// stored d) stays such a datetime; one of whole seconds or of no datetime is NULL's.
TEST(TimeDigitsTest, FoldedNullKeepsFractionalDatetimeType) {
  const auto given = [](types::EvalType t, bool whole) {
    ColumnType c;
    c.EvalType = t;
    c.WholeSeconds = whole;
    return c;
  };
  const struct {
    ColumnType given;
    types::EvalType want;
  } cases[] = {
      {given(types::EvalDatetime, false), types::EvalDatetime},
      {given(types::EvalDatetime, true), types::EvalNull},
      {given(types::EvalString, false), types::EvalNull},
  };
  for (const auto& c : cases) {
    const ColumnType t = ComputedColumnType(*N(), &c.given);
    EXPECT_EQ(t.EvalType, c.want) << types::EvalTypeToBSONName(c.given.EvalType);
    EXPECT_FALSE(t.WholeSeconds);
  }
}

// The questions of type and shape asked of a bound value (a let, a reference to it, a
// call over a reference) answer as they do for the expression bound: a let node never
// answers for itself.
TEST(DecimalShapeTest, BindingsAnswerAsTheBoundExpression) {
  const auto call = [](const char* name, std::vector<ExprPtr> args) -> ExprPtr {
    return *NewSQLScalarFunctionExpr(name, std::move(args));
  };
  const auto answers = [](const SQLExpr& e) {
    const DecimalShape d = DecimalShapeOf(e);
    const std::optional<int32_t> shown = ShownArithmeticPlaces(e);
    const std::optional<int32_t> as_text = ConvertedPlaces(e, types::EvalString);
    return fmt::format(
        "decimal {}/{} chars {} binary {} time {} {} datetime {} {} {} float {} null {} "
        "quotient {} shown {} as text {}",
        d.Precision, d.Scale, CharLengthOf(e), IsBinaryString(e), IsTimeValued(e),
        TimeFractionDigits(e), IsWholeSecondsDatetime(e), HasFractionalSeconds(e),
        DatetimeFractionDigits(e), IsSingleFloat(e), OnlyNullResults(e), HoldsDecimalQuotient(e),
        shown.value_or(-9), as_text.value_or(-9));
  };
  const std::vector<ExprPtr> bound = {
      Dec("12.345"),
      NewSQLDivideExpr(Dec("1.5"), Dec("0.25")),
      call("convert", {S("ab"), S("binary")}),
      Literal(values::NewSQLTimeText(kKind, "10:20:30.25")),
      Col("d", types::EvalDatetime),
      call("date_add", {Col("d", types::EvalDatetime), I(1), S("second")}),
      N(),
      F(1.5),
      // A derived table's column of TIMEs, and one of a NULL it stored.
      [] {
        ColumnType t;
        t.EvalType = types::EvalString;
        t.Time = true;
        t.TimeDigits = 2;
        return std::make_shared<SQLColumnExpr>(1, "d", "t", "t", t, false, true);
      }(),
      [] {
        ColumnType t;
        t.EvalType = types::EvalPolymorphic;
        t.StoredNull = true;
        return std::make_shared<SQLColumnExpr>(1, "d", "t", "n", t, false, true);
      }(),
  };
  // The fixture asks something each answers: a decimal's places, a binary string, TIME
  // digits.
  EXPECT_EQ(answers(*bound[0]).substr(0, 11), "decimal 5/3");
  EXPECT_NE(answers(*bound[2]).find("binary true"), std::string::npos) << answers(*bound[2]);
  EXPECT_NE(answers(*bound[3]).find("time true 2"), std::string::npos) << answers(*bound[3]);
  for (const ExprPtr& x : bound) {
    const std::string want = answers(*x);
    const ExprPtr ref = NewSQLLetRefExpr(7, x);
    EXPECT_EQ(answers(*ref), want) << x->String();
    EXPECT_EQ(answers(*NewSQLLetExpr(7, x, ref)), want) << x->String();
    EXPECT_EQ(answers(*NewSQLLetExpr(8, I(1), NewSQLLetRefExpr(7, x))), want) << x->String();
    EXPECT_EQ(answers(*call("abs", {ref})), answers(*call("abs", {x}))) << x->String();
    // The type of a column made of it (a derived table's, a union's side).
    const auto typed = [](const SQLExpr& e) {
      const ColumnType t = ComputedColumnType(e);
      return fmt::format("time {} {} stored null {} chars {}", t.Time, t.TimeDigits, t.StoredNull,
                         t.CharLength);
    };
    EXPECT_EQ(typed(*ref), typed(*x)) << x->String();
    EXPECT_EQ(typed(*NewSQLLetExpr(7, x, ref)), typed(*x)) << x->String();
  }
  // A let of constants is a constant: ROUND's places bound so are the places asked
  // for; a reference bound outside the expression asked about reads a value it does
  // not know.
  const ExprPtr places = NewSQLLetExpr(9, I(2), NewSQLAddExpr({NewSQLLetRefExpr(9, I(2)), I(0)}));
  const ExprPtr round = call("round", {Dec("1.23456"), places});
  EXPECT_EQ(answers(*round), answers(*call("round", {Dec("1.23456"), I(2)})));
  EXPECT_EQ(DecimalShapeOf(*round).Scale, 2);
  EXPECT_TRUE(IsStableExpr(*places, /*constant=*/true));
  EXPECT_FALSE(IsStableExpr(places->Child(1), /*constant=*/true));
  EXPECT_TRUE(IsStableExpr(places->Child(1)));
}

}  // namespace
}  // namespace dravo::evaluator
