/*
 * Builds aggregate nodes through the factory, evaluates them over hand-made groups and compares
 * the printed outcome. A test gets its node from Agg or Concat, its group from Rows or MakeRow,
 * and hands both to Group, which turns a value or a failure into text so that either can be
 * compared as a string. GroupValue sits underneath for the checks that need the value itself, such
 * as exact doubles and decimals. The rows go in whole through Evaluate, so row order within a
 * group matters wherever ties, cuts or rounding are checked. The decimal division precision is the
 * one setting changed outside a test's own objects, and that test puts it back.
 */
#include "evaluator/expr/aggregate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "collation/collation.h"
#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

// Takes the factory's result without checking it, so name must be one the factory knows; the
// unknown name is tested by calling the factory directly.
std::shared_ptr<SQLAggFunctionExpr> Agg(std::string_view name, ExprPtr arg, bool distinct = false) {
  return *NewSQLAggregationFunctionExpr(name, distinct, {std::move(arg)});
}

// One row per value, the value in column x.
std::vector<Row> Rows(std::initializer_list<SQLValue> xs) {
  std::vector<Row> rows;
  // The column must be called x, the name X() refers to.
  for (const SQLValue& x : xs) rows.push_back(MakeRow({{"x", x}}));
  return rows;
}

// Keeps the status apart from the value, for tests that check ok() or read the number itself.
// Without a collation st.collation is nullptr, and texts then compare with "A" and "a" as
// different values, as the MIN and DISTINCT cases show.
Result<SQLValue> GroupValue(const ExprPtr& agg, const std::vector<Row>& rows,
                            const collation::Collation* collation = nullptr) {
  ExecutionConfig cfg;
  ExecutionState st;
  st.rows = rows;
  st.collation = collation;
  const TreeLevel root;
  return agg->Evaluate(*Context::Background(), cfg, st);
}

// A failure comes back as its message, so an expected error is compared like a value, and an
// unexpected one shows its reason in the test output.
std::string Group(const ExprPtr& agg, const std::vector<Row>& rows,
                  const collation::Collation* collation = nullptr) {
  Result<SQLValue> v = GroupValue(agg, rows, collation);
  return v.ok() ? D(*v) : v.status().ToString();
}

// t is the declared type, which fixes the aggregate's result type; the rows may hold other types.
// A SUM over X(EvalDouble) of the integers 1, 1, 2 with DISTINCT is therefore Float(3), not a
// decimal.
ExprPtr X(types::EvalType t) { return Col("x", t); }

TEST(AggregateTest, CountSkipsNullsAndCountsDistinctKeys) {
  const auto i = types::EvalInt64;
  // COUNT over nothing but NULLs, or over no rows, is 0 and not NULL, and is unsigned.
  EXPECT_EQ(Group(Agg("count", X(i)), Rows({VNull(), VNull()})), "Uint64(0)");
  EXPECT_EQ(Group(Agg("count", X(i)), {}), "Uint64(0)");
  // The argument is a constant text, which is not NULL in any row, so the row whose x is NULL
  // counts too: 2.
  EXPECT_EQ(Group(Agg("count", S("*")), Rows({VNull(), VInt(1)})), "Uint64(2)");
  EXPECT_EQ(Agg("count", S("*"))->String(), "count(*)");
  const collation::Collation* ci = *collation::Get("utf8mb4_general_ci");
  const collation::Collation* bin = *collation::Get("utf8mb4_bin");
  // One group and its expected count; collation stays nullptr where the values are not texts.
  struct Case {
    std::vector<Row> rows;
    const char* want;
    const collation::Collation* collation = nullptr;
  };
  // Values the comparison finds equal count once.
  const Case distinct[] = {
      {Rows({VStr("a"), VStr("A"), VStr("a")}), "Uint64(1)", ci},
      {Rows({VStr("a"), VStr("A"), VStr("a")}), "Uint64(2)", bin},
      {Rows({VInt(1), VFlt(1), VDec("1.00"), VUint(1), VBool(true)}), "Uint64(1)"},
      {Rows({VFlt(2.5), VDec("2.50"), VFlt(0.1), VDec("0.1"), VDec("0.10000001")}), "Uint64(3)"},
      {Rows({VUint(18446744073709551615u), VDec("18446744073709551615"), VFlt(1e19),
             VUint(10000000000000000000u)}),
       "Uint64(2)"},
      {Rows({VDec("2.5"), VDec("2.50"), VDec("25e-1")}), "Uint64(1)"},
      {Rows({VFlt(std::nan("")), VFlt(std::nan(""))}), "Uint64(2)"},  // NaN equals nothing
      {Rows({VFlt(0.0), VFlt(-0.0), VInt(0)}), "Uint64(1)"},
      {Rows({VInt(1), VNull(), VInt(1)}), "Uint64(1)"},
      // A text and a number compare by conversion: never the same value here.
      {Rows({VStr("1"), VInt(1)}), "Uint64(2)"},
  };
  // The polymorphic column lets one group mix types. In the third numeric group the largest
  // unsigned value equals its decimal form and 1e19 equals the unsigned 10000000000000000000, so
  // four rows give 2. The double 0.1 equals the decimal 0.1, although its binary value is slightly
  // off.
  for (const Case& c : distinct) {
    EXPECT_EQ(Group(Agg("count", X(types::EvalPolymorphic), true), c.rows, c.collation), c.want)
        << D(c.rows[0].Data[0]);
  }
}

// A later value replaces the best one only when it is strictly better. Under the case-insensitive
// collation "b" and "B" tie, so MAX keeps "b", the first in row order, and MIN keeps "a".
TEST(AggregateTest, MinMaxKeepTheFirstOfEqualValues) {
  const collation::Collation* ci = *collation::Get("utf8mb4_general_ci");
  auto rows = Rows({VStr("b"), VStr("B"), VStr("a"), VStr("A")});
  EXPECT_EQ(Group(Agg("max", X(types::EvalString)), rows, ci), "Varchar(b)");
  EXPECT_EQ(Group(Agg("min", X(types::EvalString)), rows, ci), "Varchar(a)");
  // With no collation "A" sorts before "a", so there is no tie and the last row wins.
  EXPECT_EQ(Group(Agg("min", X(types::EvalString)), rows), "Varchar(A)");
  EXPECT_EQ(Group(Agg("max", X(types::EvalInt64), true), Rows({VInt(3), VInt(7), VNull()})),
            "Int64(7)");
  // The type follows the argument even when the value is NULL.
  auto only_null = Agg("min", X(types::EvalInt64));
  EXPECT_EQ(Group(only_null, Rows({VNull()})), "Null");
  EXPECT_EQ(only_null->EvalType(), types::EvalInt64);
}

TEST(AggregateTest, FoldsNullArgumentAndPrintsExactly) {
  // A constant NULL argument settles the value whatever the rows are, so the node folds to a
  // literal. That literal is a signed 0, while evaluating the unfolded node gives an unsigned one.
  EXPECT_EQ(Fold(Agg("count", N())), "lit Int64(0)");
  EXPECT_EQ(Fold(Agg("max", N())), "lit Null");
  // A constant that is not NULL cannot fold: the sum of 2 depends on the number of rows.
  EXPECT_EQ(Fold(Agg("sum", I(2))), "sum(2)");
  EXPECT_EQ(Group(Agg("count", N()), Rows({VInt(1)})), "Uint64(0)");
  // The name is given in upper case and comes back in lower case, but stddev_pop is not replaced
  // by its synonym std.
  auto std_pop = Agg("STDDEV_POP", X(types::EvalDouble), true);
  EXPECT_EQ(std_pop->String(), "stddev_pop(distinct d.t.x)");
  EXPECT_EQ(std_pop->Name(), "stddev_pop");
  EXPECT_EQ(std_pop->ExprName(), "SQLStdDevFunctionExpr(stddev_pop)");
  EXPECT_EQ(SQLExprsString({}), "");
  EXPECT_EQ(SQLExprsString(std::vector<ExprPtr>{I(1), S("a"), I(3)}), "1, a, 3");
  EXPECT_FALSE(NewSQLAggregationFunctionExpr("median", false, {I(1)}).ok());
  auto count = Agg("count", I(1));
  // With one child only index 0 is valid. Both bad indexes throw and leave the node usable, as the
  // replacement after them shows.
  EXPECT_THROW(count->ReplaceChild(-1, I(2)), InternalFault);
  EXPECT_THROW(count->ReplaceChild(1, I(2)), InternalFault);
  count->ReplaceChild(0, I(2));
  EXPECT_EQ(count->String(), "count(2)");
}

TEST(AggregateTest, SumsAreCompensatedAndOverflowToDecimalOnBothSides) {
  const auto d = types::EvalDouble;
  // Near 1e16 neighbouring doubles lie 2 apart, so 1e16 + 1 rounds back to 1e16 and a plain sum
  // would end at 0. The correction term carries the lost 1 to the end.
  EXPECT_EQ(Group(Agg("sum", X(d)), Rows({VFlt(1e16), VFlt(1), VFlt(-1e16)})), "Float(1)");
  Result<SQLValue> tenths = GroupValue(Agg("sum", X(d)), Rows({VFlt(0.1), VFlt(0.2), VFlt(0.3)}));
  // Exact equality is intended: plain addition gives 0.6000000000000001.
  EXPECT_EQ(tenths->FloatVal(), 0.6);
  EXPECT_EQ(Group(Agg("avg", X(types::EvalInt64)), Rows({VInt(1), VInt(2)})), "Float(1.5)");
  EXPECT_EQ(Group(Agg("sum", X(d), true), Rows({VInt(1), VInt(1), VInt(2)})), "Float(3)");
  // DISTINCT shrinks the divisor as well as the sum: (1 + 2) / 2 is 1.5, whereas all three rows
  // would give 4 / 3.
  EXPECT_EQ(Group(Agg("avg", X(d), true), Rows({VInt(1), VInt(1), VInt(2)})), "Float(1.5)");
  EXPECT_EQ(Group(Agg("sum", X(d)), Rows({VNull()})), "Null");
  EXPECT_EQ(Group(Agg("avg", X(d)), {}), "Null");
  // Past the double range the sum goes on in decimals, upwards and downwards; one that
  // ends past it is MySQL's 1690, as the + of its doubles is.
  Result<SQLValue> up = GroupValue(
      Agg("sum", X(d)), Rows({VFlt(1e308), VFlt(1e308), VFlt(1), VFlt(-1e308)}));
  // The second 1e308 would take the sum past about 1.8e308, so it moves to decimals there. The
  // total, 1e308 + 1, is back in range and so is no error, but the value stays a decimal although
  // the node's type is DOUBLE.
  ASSERT_TRUE(up.ok());
  ASSERT_EQ(up->Type(), values::ValueType::kDecimal128);
  EXPECT_EQ(up->DecimalVal().Cmp(*mathutil::Decimal::Parse("1e308")), 1);  // the 1 counted
  Result<SQLValue> down =
      GroupValue(Agg("sum", X(d)), Rows({VFlt(-1e308), VFlt(-1e308), VFlt(1e308)}));
  ASSERT_TRUE(down.ok());
  ASSERT_EQ(down->Type(), values::ValueType::kDecimal128);
  EXPECT_EQ(down->DecimalVal().Cmp(*mathutil::Decimal::Parse("-1e308")), 0);
  // A group whose final sum, or sum of squares, lies outside the double range.
  struct Past {
    const char* fn;
    bool distinct;
    std::vector<SQLValue> values;
  };
  for (const Past& c : std::initializer_list<Past>{
           {"sum", false, {VFlt(1e308), VFlt(1e308), VFlt(1)}},
           {"sum", false, {VFlt(-1e308), VFlt(-1e308)}},
           {"avg", false, {VFlt(1e308), VFlt(1e308)}},
           {"sum", true, {VFlt(1e308), VFlt(1e308), VFlt(9e307)}},
           // Deviations whose squares pass the range, as MySQL's do.
           {"std", false, {VFlt(1e300), VFlt(3e300)}},
           {"stddev_samp", false, {VFlt(-1e300), VFlt(1e200), VFlt(2e300)}},
       }) {
    // In the DISTINCT case the repeated 1e308 is dropped, and 1e308 + 9e307 = 1.9e308 is still too
    // large. The deviations fail although their inputs fit, because 1e300 squared is 1e600.
    const std::shared_ptr<SQLAggFunctionExpr> agg = Agg(c.fn, X(d), c.distinct);
    std::vector<Row> rows;
    for (const SQLValue& x : c.values) rows.push_back(MakeRow({{"x", x}}));
    EXPECT_EQ(Group(agg, rows),
              "ERROR 1690 (22003): DOUBLE value is out of range in '" + agg->String() + "'")
        << c.fn;
  }
  // A non-number that has to become a decimal is an error, not a silent NaN.
  EXPECT_FALSE(
      GroupValue(Agg("sum", X(types::EvalNumber)), Rows({VDec("1"), VFlt(std::nan(""))})).ok());
}

TEST(AggregateTest, ASumOfIntegersIsAnExactDecimal) {
  // MySQL's SUM of integers, booleans and decimals is a decimal, so exact past a
  // double's 2^53 and past 64 bits; of doubles and texts a double.
  const auto i64 = types::EvalInt64, dec = types::EvalDecimal128;
  struct Case {
    types::EvalType arg;
    bool distinct;
    std::vector<Row> rows;
    std::string want;
  } cases[] = {
      {i64, false, Rows({VInt(1), VInt(2)}), "Decimal128(3)"},
      {i64, false, Rows({VInt(9007199254740993), VInt(2), VNull()}),
       "Decimal128(9007199254740995)"},
      {i64, false, Rows({VInt(9223372036854775807), VInt(9223372036854775807), VInt(1)}),
       "Decimal128(18446744073709551615)"},
      {i64, false, Rows({VInt(-9223372036854775807 - 1), VInt(-1)}),
       "Decimal128(-9223372036854775809)"},
      {types::EvalUint64, false, Rows({VUint(18446744073709551615u), VUint(1)}),
       "Decimal128(18446744073709551616)"},
      {i64, true, Rows({VInt(1), VInt(1), VInt(2)}), "Decimal128(3)"},
      {dec, false, Rows({VDec("1.25"), VInt(2)}), "Decimal128(3.25)"},
      {i64, false, Rows({VNull()}), "Null"},
  };
  // The second group starts at 2^53 + 1, which no double holds, and the third adds up to 2^64 - 1,
  // past the signed 64-bit range. Going through doubles or 64-bit integers would change the
  // digits. The decimal group joins 1.25 with the integer 2, so both parts of the exact sum must
  // be put together.
  for (const Case& c : cases) {
    auto sum = Agg("sum", X(c.arg), c.distinct);
    EXPECT_EQ(sum->EvalType(), dec) << sum->String();
    EXPECT_EQ(Group(sum, c.rows), c.want) << sum->String();
  }
  // Booleans are added as the integers reconciling makes them.
  Result<ExprPtr> bools = Agg("sum", X(types::EvalBoolean))->reconcile();
  EXPECT_EQ((*bools)->EvalType(), dec);
  EXPECT_EQ(Group(*bools, Rows({VBool(true), VBool(false), VBool(true)})), "Decimal128(2)");
  EXPECT_EQ(Agg("sum", X(types::EvalDouble))->EvalType(), types::EvalDouble);
  EXPECT_EQ(Agg("sum", X(types::EvalString))->EvalType(), types::EvalDouble);
  // Only SUM becomes a decimal for integers; AVG of the same column stays a double.
  EXPECT_EQ(Agg("avg", X(i64))->EvalType(), types::EvalDouble);
}

TEST(AggregateTest, DecimalAveragesAndDeviations) {
  // The digits expected of the averages depend on this setting, which outlives the test, so the
  // old value is kept and restored. EXPECT checks go on after a mismatch, so the restore is still
  // reached.
  const int32_t before = DecimalDivisionPrecision();
  SetDecimalDivisionPrecision(34);
  const auto dec = types::EvalDecimal128;
  Result<SQLValue> avg = GroupValue(Agg("avg", X(dec)), Rows({VDec("1"), VDec("2"), VDec("2")}));
  EXPECT_EQ(avg->DecimalVal().PlainString(), "1.6666666666666666666666666666666667");
  avg = GroupValue(Agg("avg", X(dec)), Rows({VDec("1"), VDec("2")}));
  // The quotient is not trimmed: the zeros up to the precision are part of the value.
  EXPECT_EQ(avg->DecimalVal().PlainString(), "1.5000000000000000000000000000000000");
  // A deviation of decimals is computed from their exact variance, and is a double, as
  // MySQL types it (and as the database's is).
  EXPECT_EQ(Group(Agg("std", X(dec)), Rows({VDec("1"), VDec("3")})), "Float(1)");
  for (const char* fn : {"std", "stddev_pop", "stddev_samp"}) {
    EXPECT_EQ(Agg(fn, X(dec))->EvalType(), types::EvalDouble) << fn;
    EXPECT_EQ(Agg(fn, X(types::EvalInt64))->EvalType(), types::EvalDouble) << fn;
  }
  SetDecimalDivisionPrecision(before);
  const auto d = types::EvalDouble;
  EXPECT_EQ(Group(Agg("std", X(d)), Rows({VFlt(5)})), "Float(0)");
  // The sample form divides by n - 1, which is 0 for one value, so the answer is NULL where the
  // population form gives 0.
  EXPECT_EQ(Group(Agg("stddev_samp", X(d)), Rows({VFlt(5)})), "Null");
  // The mean is 2 and the squared differences add up to 2: divided by n = 2 the deviation is 1,
  // and by n - 1 = 1 it is the square root of 2.
  EXPECT_EQ(Group(Agg("stddev", X(d)), Rows({VFlt(1), VFlt(3)})), "Float(1)");
  EXPECT_EQ(GroupValue(Agg("stddev_samp", X(d)), Rows({VFlt(1), VFlt(3)}))->FloatVal(),
            std::sqrt(2.0));
  // Equal doubles deviate by nothing, though the mean of their sum is none of them.
  EXPECT_EQ(Group(Agg("std", X(d)), Rows({VFlt(0.1), VFlt(0.1), VFlt(0.1)})), "Float(0)");
  EXPECT_EQ(Group(Agg("stddev_samp", X(d)), Rows({VFlt(-0.7), VFlt(-0.7), VFlt(-0.7)})),
            "Float(0)");
  // Values large beside their spread keep the deviation's digits in either row order:
  // eleven-digit order numbers over 1.25, whose exact deviation is 0.8 of that of 0..149
  // (the doubles' rounding moves it by 1e-8); a running mean loses the sixth digit.
  std::vector<Row> large;
  for (int i = 0; i < 150; ++i) large.push_back(MakeRow({{"x", VFlt((20240000001.0 + i) / 1.25)}}));
  // The sample variance of 0..n-1 is n(n + 1) / 12, here 1887.5 for n = 150. Its root is about
  // 43.445, and dividing the values by 1.25 scales that by 0.8 to about 34.756.
  const double exact = 0.8 * std::sqrt(150.0 * 151.0 / 12.0);
  for (int order = 0; order < 2; ++order) {
    // The second pass feeds the same rows backwards, to catch a result that depends on their
    // order.
    if (order == 1) std::reverse(large.begin(), large.end());
    Result<SQLValue> samp = GroupValue(Agg("stddev_samp", X(d)), large);
    ASSERT_TRUE(samp.ok());
    EXPECT_NEAR(samp->FloatVal(), exact, 1e-7) << "order " << order;
    Result<SQLValue> pop = GroupValue(Agg("stddev_pop", X(d)), large);
    ASSERT_TRUE(pop.ok());
    // The population form divides by 150 instead of 149, hence the factor sqrt(149 / 150).
    EXPECT_NEAR(pop->FloatVal(), exact * std::sqrt(149.0 / 150.0), 1e-7) << "order " << order;
  }
  EXPECT_EQ(Agg("sum", X(dec))->EvalType(), dec);
  EXPECT_EQ(Agg("avg", X(types::EvalInt64))->EvalType(), d);
}

TEST(AggregateTest, ArithmeticAggregatesReconcileTheirArguments) {
  auto sum = Agg("sum", X(types::EvalString), true);
  EXPECT_TRUE(sum->IsArithmeticAggregate());
  // A text argument is not valid for SUM until reconciling wraps it in a conversion to a double.
  // DISTINCT then sees the converted numbers, not the texts. MAX only compares, so its text
  // argument stays as it is.
  EXPECT_FALSE(ValidateArgs(*sum).ok());
  EXPECT_EQ(Reconciled(sum), "sum(distinct Convert(d.t.x, float))");
  EXPECT_EQ(Reconciled(Agg("max", X(types::EvalString))), "max(d.t.x)");
}

// The factory takes neither the separator nor the limit, so both are set afterwards. The limit
// starts at 0, under which even a one-letter entry gives NULL. An absent separator joins with a
// comma and is not printed; an empty one joins with nothing and is printed.
std::shared_ptr<SQLAggFunctionExpr> Concat(std::vector<ExprPtr> args, bool distinct,
                                           std::optional<std::string> sep, int64_t max_len) {
  auto gc = *NewSQLAggregationFunctionExpr("group_concat", distinct, std::move(args));
  gc->Separator = std::move(sep);
  gc->GroupConcatMaxLen = max_len;
  return gc;
}

TEST(AggregateTest, GroupConcatJoinsEntriesUpToTheLimit) {
  const auto s = types::EvalString;
  EXPECT_EQ(Group(Concat({X(s)}, false, ",", 4), Rows({VStr("abc"), VStr("def")})),
            "Varchar(abc,)");
  // NULL entries are skipped, and a group without entries is NULL. An empty text is an entry, so
  // alone it gives an empty text, and before "a" it still earns a separator.
  EXPECT_EQ(Group(Concat({X(s)}, false, ",", 1024), Rows({VNull(), VNull()})), "Null");
  EXPECT_EQ(Group(Concat({X(s)}, false, ",", 1024), {}), "Null");
  EXPECT_EQ(Group(Concat({X(s)}, false, ",", 1024), Rows({VStr("")})), "Varchar()");
  EXPECT_EQ(Group(Concat({X(s)}, false, ",", 1024), Rows({VStr(""), VStr("a")})), "Varchar(,a)");
  EXPECT_EQ(Group(Concat({X(s)}, true, std::nullopt, 1024),
                  Rows({VStr("a"), VStr("b"), VStr("a"), VStr("A")})),
            "Varchar(a,b,A)");
  EXPECT_EQ(Group(Concat({X(s)}, false, "", 1024), Rows({VStr("a"), VStr("b")})), "Varchar(ab)");
  // The first two rows both join to "abc" from different pairs and both stay. The third has a NULL
  // member, so it adds no entry.
  auto two = Concat({Col("a", s), Col("b", s)}, true, ",", 1024);
  std::vector<Row> pairs = {MakeRow({{"a", VStr("ab")}, {"b", VStr("c")}}),
                            MakeRow({{"a", VStr("a")}, {"b", VStr("bc")}}),
                            MakeRow({{"a", VStr("z")}, {"b", VNull()}})};
  // DISTINCT tells the argument tuples apart, not the texts they join to.
  EXPECT_EQ(Group(two, pairs), "Varchar(abc,abc)");
  EXPECT_EQ(Concat({X(s)}, false, ",", 4)->String(), "group_concat(d.t.x separator \",\")");
  EXPECT_EQ(Concat({X(s)}, true, "", 4)->String(), "group_concat(distinct d.t.x separator \"\")");
  EXPECT_EQ(Concat({X(s)}, false, std::nullopt, 4)->String(), "group_concat(d.t.x)");
  EXPECT_EQ(Reconciled(Concat({X(types::EvalInt64)}, false, ",", 4)),
            "group_concat(Convert(d.t.x, varchar) separator \",\")");
  // The reconciled node must carry the limit over: left at 0, it would give NULL here.
  Result<ExprPtr> ints = Concat({X(types::EvalInt64)}, false, ",", 1024)->reconcile();
  EXPECT_EQ(Group(*ints, Rows({VInt(1), VInt(2)})), "Varchar(1,2)");
}

// GROUP_CONCAT(x ORDER BY k ...): the entries join in the order of their keys (NULL
// first ascending, last descending; ties in row order), with DISTINCT and the limit
// applied as without an ORDER BY.
TEST(AggregateTest, GroupConcatJoinsEntriesInTheOrderOfItsKeys) {
  const auto s = types::EvalString;
  // Builds the argument x followed by the keys k and then j, one per direction given. The keys
  // have to be the last children and OrderAscending has to match their number, because ArgCount
  // subtracts its size to tell arguments from keys.
  auto ordered = [&](bool distinct, std::vector<bool> ascending, int64_t max_len = 1024) {
    std::vector<ExprPtr> args = {X(s)};
    for (size_t i = 0; i < ascending.size(); ++i) {
      args.push_back(Col(i == 0 ? "k" : "j", types::EvalInt64));
    }
    auto gc = Concat(std::move(args), distinct, "|", max_len);
    gc->OrderAscending = std::move(ascending);
    return gc;
  };
  // The fourth row has a key but a NULL x, so it adds no entry. The rows for "b" and "d" tie on k
  // = 2 and differ in j.
  const std::vector<Row> rows = {
      MakeRow({{"x", VStr("b")}, {"k", VInt(2)}, {"j", VInt(1)}}),
      MakeRow({{"x", VStr("a")}, {"k", VInt(10)}, {"j", VInt(1)}}),
      MakeRow({{"x", VStr("c")}, {"k", VNull()}, {"j", VInt(2)}}),
      MakeRow({{"x", VNull()}, {"k", VInt(0)}, {"j", VInt(0)}}),
      MakeRow({{"x", VStr("b")}, {"k", VInt(1)}, {"j", VInt(2)}}),
      MakeRow({{"x", VStr("d")}, {"k", VInt(2)}, {"j", VInt(0)}}),
  };
  struct Case {
    std::shared_ptr<SQLAggFunctionExpr> agg;
    const char* want;
  };
  // Ascending by k gives c (NULL), b (1), b and d (2), a (10). With j ascending as second key, d
  // (0) comes before b (1). Under DISTINCT the first "b" stays with k = 2 and the later one with k
  // = 1 is dropped. The limit of 5 bytes applies after sorting; cutting in row order would start
  // with "b|a".
  const Case cases[] = {
      {ordered(false, {true}), "Varchar(c|b|b|d|a)"},  // numbers, not texts: 2 before 10
      {ordered(false, {false}), "Varchar(a|b|d|b|c)"},
      {ordered(false, {true, false}), "Varchar(c|b|b|d|a)"},
      {ordered(false, {false, true}), "Varchar(a|d|b|b|c)"},
      {ordered(true, {true}), "Varchar(c|b|d|a)"},  // the first b's key stays
      {ordered(false, {true}, 5), "Varchar(c|b|b)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Group(c.agg, rows), c.want) << c.agg->String();
  EXPECT_EQ(Group(ordered(false, {true}), {}), "Null");
  EXPECT_EQ(ordered(false, {true, false})->String(),
            "group_concat(d.t.x order by d.t.k asc, d.t.j desc separator \"|\")");
  // Reconciling makes the argument a text and leaves the keys as they are.
  auto ints = ordered(false, {true});
  // Child 0 is the argument; the key behind it stays an integer, so it still sorts as a number.
  ints->ReplaceChild(0, X(types::EvalInt64));
  EXPECT_EQ(Reconciled(ints),
            "group_concat(Convert(d.t.x, varchar) order by d.t.k asc separator \"|\")");
}

// COUNT(DISTINCT a, b): the distinct tuples that hold no NULL.
TEST(AggregateTest, CountOfDistinctTuplesSkipsThoseWithANull) {
  auto count = *NewSQLAggregationFunctionExpr(
      "count", true, {Col("a", types::EvalString), Col("b", types::EvalInt64)});
  auto row = [](SQLValue a, SQLValue b) { return MakeRow({{"a", a}, {"b", b}}); };
  const std::vector<Row> rows = {
      row(VStr("x"), VInt(1)),  row(VStr("x"), VInt(2)), row(VStr("x"), VInt(1)),
      row(VStr("x1"), VInt(1)), row(VNull(), VInt(1)),   row(VStr("y"), VNull()),
      row(VStr("1"), VInt(1)),  row(VStr("x"), VInt(3)),
  };
  // Left after dropping the two tuples with a NULL and the repeated (x, 1): (x, 1), (x, 2), (x1,
  // 1), (1, 1) and (x, 3).
  EXPECT_EQ(Group(count, rows), "Uint64(5)");
  EXPECT_EQ(Group(count, {}), "Uint64(0)");
  // Members compare as DISTINCT's values do: texts under the collation.
  const collation::Collation* ci = *collation::Get("utf8mb4_general_ci");
  const collation::Collation* bin = *collation::Get("utf8mb4_bin");
  const std::vector<Row> cased = {row(VStr("x"), VInt(1)), row(VStr("X"), VInt(1))};
  EXPECT_EQ(Group(count, cased, ci), "Uint64(1)");
  EXPECT_EQ(Group(count, cased, bin), "Uint64(2)");
  EXPECT_EQ(count->String(), "count(distinct d.t.a, d.t.b)");
}

TEST(AggregateTest, GroupConcatCutsAtAWholeCharacter) {
  const auto s = types::EvalString;
  // "é" is two bytes: a cut at 4 bytes of "abé,x" would split it, so it is left out.
  EXPECT_EQ(Group(Concat({X(s)}, false, ",", 3), Rows({VStr("ab\xc3\xa9"), VStr("x")})),
            "Varchar(ab)");
  // "abé" fills the 4 bytes exactly, so not even the separator fits after it.
  EXPECT_EQ(Group(Concat({X(s)}, false, ",", 4), Rows({VStr("ab\xc3\xa9"), VStr("x")})),
            "Varchar(ab\xc3\xa9)");
  // A limit of 0 gives NULL, not an empty text.
  EXPECT_EQ(Group(Concat({X(s)}, false, ",", 0), Rows({VStr("a")})), "Null");
}

TEST(AggregateTest, ArgumentErrorsEndTheGroup) {
  // COUNT needs only to know whether its argument is NULL, yet a failure in evaluating it must
  // come out as the group's error. rfind from position 0 tests that the message starts with the
  // given words.
  ExprPtr bad = NewSQLAddExpr({Col("x", types::EvalString), I(1)});  // never reconciled
  EXPECT_EQ(Group(Agg("count", bad), Rows({VStr("a")})).rfind("expected EvalType", 0), 0u);
  EXPECT_EQ(Group(Agg("max", X(types::EvalPolymorphic)), Rows({VInt(1), VStr("a")})).empty(),
            false);
}

}  // namespace
}  // namespace dravo::evaluator
