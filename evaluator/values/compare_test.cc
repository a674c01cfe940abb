// CompareTo and CompareToPairwise, their errors included.
#include "evaluator/values/compare.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <vector>

#include "collation/collation.h"
#include "evaluator/values/test_util.h"
#include "internal/mysqlerrors/mysql_error.h"

namespace dravo::values {
namespace {

using namespace testing;  // NOLINT: test helpers

// The first dereference unwraps the lookup's result and the second the pointer in it, with no
// check between them, so a test may pass only names the collation lookup knows.
const collation::Collation& Coll(std::string_view name) { return **collation::Get(name); }

// Compares in the given order and turns a failure into -99. No test wants that number, since
// results are -1, 0 or 1, so a failed comparison breaks the caller's check as well and the
// remaining rows still run.
int Cmp(const SQLValue& a, const SQLValue& b, std::string_view coll = "utf8_bin") {
  Result<int> r = CompareTo(a, b, Coll(coll));
  EXPECT_TRUE(r.ok()) << D(a) << " vs " << D(b) << ": " << r.status().ToString();
  return r.ok() ? *r : -99;
}

// Rows are grouped by the rule they reach. Str("10") beats Int(9) because both become decimals, 10
// against 9, while Str("a") beats Str("B") by byte order under utf8_bin. DateV(1, 1, 1) equals
// "garbage" because unreadable text falls back to 0001-01-01. NaN has the decimal 0, so Int(0)
// ties with it and Int(1) is greater. The largest uint64 is below the double written with the same
// digits, because that literal rounds up to 2^64.
TEST(CompareTo, Table) {
  struct {
    SQLValue a, b;
    // Holds for a on the left only. The swapped pair need not give the negated result: a date
    // against a string compares, a string against a date is an error.
    int want;
  } cases[] = {
      {Nul(), Nul(), 0},
      {Nul(), Int(5), -1},
      {Int(5), Nul(), 1},
      {Str("10"), Int(9), 1},
      {Int(9), Str("10"), -1},
      {Boo(true), Boo(false), 1},
      {Boo(true), Int(1), 0},
      {Int(-1), Uint(0), -1},
      {Uint(18446744073709551615u), Uint(1), 1},
      {Uint(18446744073709551615u), Int(-1), 1},
      {Flt(0.1), Dec("0.1"), 0},
      {Flt(1.5), Flt(2.5), -1},
      {Flt(std::numeric_limits<double>::infinity()), Flt(1e308), 1},
      {Dec("1.50"), Dec("1.5"), 0},
      {DateV(2020, 1, 1), DateV(2020, 1, 2), -1},
      {DateV(2020, 1, 1), Str("2020-01-01"), 0},
      {DateV(2020, 1, 2), Str("garbage"), 1},
      {DateV(1, 1, 1), Str("garbage"), 0},
      {DateV(2020, 1, 2), TS(2020, 1, 2, 0, 0, 0, 1), -1},
      {TS(2020, 1, 2, 10), Str("2020-01-02 10:00:00"), 0},
      {TS(2020, 1, 2, 10), Str("nope"), 1},
      {TS(2020, 1, 2), DateV(2020, 1, 2), 0},
      {TS(2020, 1, 2, 0, 0, 0, 500000000), TS(2020, 1, 2, 0, 0, 0, 400000000), 1},
      {Oid("5e8f3a2b1c0d9e8f7a6b5c4d"), Oid("5e8f3a2b1c0d9e8f7a6b5c4e"), -1},
      {Str("a"), Str("B"), 1},
      {Oid("00000001aaaaaaaaaaaaaaaa"), Str("1000"), 0},
      {Str("abc"), Int(0), 0},
      {DateV(1970, 1, 2), Flt(86400000), 0},
      // A date meets a datetime text as a datetime: a day is before its own noon.
      {DateV(2020, 1, 1), Str("2020-01-01 10:00"), -1},
      {DateV(2020, 1, 1), Str("2020-01-01 00:00:00"), 0},
      {DateV(2020, 1, 2), Str("2020-01-01 23:59:59.5"), 1},
      {TS(2020, 1, 1, 10), Str("2020-01-01"), 1},
      {DateV(2020, 1, 2), TS(2020, 1, 2), 0},
      {Boo(true), Str("1"), 0},
      {Int(1), Dec("1.0"), 0},
      {Uint(18446744073709551615u), Flt(18446744073709551615.0), -1},
      // An integer against a double, either side: exact, past 2^53 and at the int64 ends.
      {Int(3), Flt(2.5), 1},
      {Flt(2.5), Int(3), -1},
      {Int(-3), Flt(-2.5), -1},
      {Int(9007199254740993), Flt(9007199254740992.0), 1},
      {Flt(9007199254740992.0), Int(9007199254740993), -1},
      {Int(std::numeric_limits<int64_t>::max()), Flt(9223372036854775808.0), -1},
      {Flt(-9223372036854775808.0), Int(std::numeric_limits<int64_t>::min()), 0},
      {Int(0), Flt(-0.0), 0},
      {Int(0), Flt(std::nan("")), 0},
      {Int(1), Flt(std::nan("")), 1},
      {Int(2), Flt(1.9999999999999998), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Cmp(c.a, c.b), c.want) << D(c.a) << " vs " << D(c.b);
}

// The sign of an infinity decides before any decimal is built. Against 1e400 the signs are 1 and
// 0, so infinity is greater, although 1e400 is itself past the double range. Converted to the
// largest finite double instead, infinity would tie with max and lose to 1e400.
TEST(CompareTo, InfinitiesLieBeyondEveryFiniteNumber) {
  const double inf = std::numeric_limits<double>::infinity();
  const double max = std::numeric_limits<double>::max();
  struct {
    SQLValue a, b;
    int want;
  } cases[] = {
      {Flt(inf), Flt(max), 1},
      {Flt(-inf), Flt(-max), -1},
      {Flt(inf), Dec("1.7976931348623157e308"), 1},
      {Dec("-1.7976931348623157e308"), Flt(-inf), 1},
      {Flt(inf), Dec("1e400"), 1},
      {Dec("-1e400"), Flt(-inf), 1},
      {Flt(inf), Int(std::numeric_limits<int64_t>::max()), 1},
      {Uint(18446744073709551615u), Flt(inf), -1},
      {Flt(inf), Flt(inf), 0},
      {Flt(-inf), Flt(-inf), 0},
      {Flt(-inf), Flt(inf), -1},
      {Flt(inf), Str("1e999"), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cmp(c.a, c.b), c.want) << D(c.a) << " vs " << D(c.b);
    // Swapping the sides must negate the result. That can be asked of each row here because none
    // sets a string against a date, the pairing that fails in one direction.
    EXPECT_EQ(Cmp(c.b, c.a), -c.want) << D(c.b) << " vs " << D(c.a);
  }
}

// A TIME against a text or another TIME compares spans, the text read by the reader
// the date and time functions install (here one of h:mm:ss texts alone); against a
// number it compares its digits.
TEST(CompareTo, TimesCompareAsSpans) {
  // The reader is shared state outside this test, so it is installed before the first comparison
  // and removed after the last.
  SetTimeTextReader(&ReadHms);
  // Builds a text marked as a TIME. The mark on either side is what sends two texts to the span
  // comparison; without it they go to the collation.
  const auto time = [](std::string_view t) { return NewSQLTimeText(kBase, t); };
  // "100:00:00" is 100 hours and so exceeds "99:00:00", while the same two as plain strings order
  // the other way because '1' sorts before '9'. "not a time" counts as a zero span and ties with
  // 00:00:00. Against a number, 10:00:00 stands for 100000.
  struct {
    SQLValue a, b;
    int want;
  } cases[] = {
      {time("100:00:00"), time("99:00:00"), 1}, {time("-01:00:00"), time("00:30:00"), -1},
      {time("10:20:30"), Str("9:00:00"), 1},    {Str("9:00:00"), time("10:20:30"), -1},
      {time("10:20:30"), Str("10:20:30"), 0},   {time("00:00:00"), Str("not a time"), 0},
      {time("10:00:00"), Int(100000), 0},       {time("10:00:00"), Int(99999), 1},
      {Str("100:00:00"), Str("99:00:00"), -1},  // plain texts keep their collation
  };
  for (const auto& c : cases) EXPECT_EQ(Cmp(c.a, c.b), c.want) << D(c.a) << " vs " << D(c.b);
  // Reached even when rows fail, because EXPECT_EQ does not leave the function, so later tests
  // never inherit the reader.
  SetTimeTextReader(nullptr);
}

TEST(CompareTo, StringsUseTheCollation) {
  EXPECT_EQ(Cmp(Str("a"), Str("A"), "utf8_general_ci"), 0);
  EXPECT_NE(Cmp(Str("a"), Str("A"), "utf8_bin"), 0);
  // The opposite of the utf8_bin row in the table above: with case folded, a sorts before b.
  EXPECT_EQ(Cmp(Str("a"), Str("B"), "utf8_general_ci"), -1);
}

TEST(CompareTo, MySQLFamilyComparesDatesByTheirDigits) {
  const SQLValue d = DateV(2020, 1, 2).CloneWithKind(MySQLValueKind);
  EXPECT_EQ(Cmp(d, NewSQLInt64(MySQLValueKind, 20200102)), 0);
  // In this family the date is worth 1577923200000, far above 20200102.
  EXPECT_EQ(Cmp(DateV(2020, 1, 2), Int(20200102)), 1);  // base: epoch milliseconds
}

// Covers both routes that fall back to instants. Two datetimes go through decimals, which drop the
// microsecond of t2. A datetime against text goes through doubles, and under the MySQL rules
// 20200102112233 and 20200102112233.001 are the same double, since neighbours there lie about
// 0.0039 apart. In either case a tie must still be settled by the instants.
TEST(CompareTo, DatetimesApartByLessThanTheirDecimalShowsStillDiffer) {
  const SQLValue t0 = TS(2020, 1, 2, 11, 22, 33);
  const SQLValue t1 = TS(2020, 1, 2, 11, 22, 33, 1000000);  // one millisecond later
  const SQLValue t2 = TS(2020, 1, 2, 11, 22, 33, 1000);     // one microsecond later
  for (SQLValueKind kind : {DravoSQLValueKind, MySQLValueKind, VariableSQLValueKind}) {
    const SQLValue a = t0.CloneWithKind(kind);
    const SQLValue b = t1.CloneWithKind(kind);
    const SQLValue c = t2.CloneWithKind(kind);
    EXPECT_EQ(Cmp(a, b), -1) << int{kind};
    EXPECT_EQ(Cmp(b, a), 1) << int{kind};
    EXPECT_EQ(Cmp(a, c), -1) << int{kind};
    EXPECT_EQ(Cmp(b, b), 0) << int{kind};
    // The text needs the same family as the datetime, or CompareTo fails before it looks at the
    // values. It names the instant of t1, so it must lie after a and tie with b.
    const SQLValue s1 = NewSQLVarchar(kind, "2020-01-02 11:22:33.001");
    EXPECT_EQ(Cmp(a, s1), -1) << int{kind};
    EXPECT_EQ(Cmp(b, s1), 0) << int{kind};
  }
}

// The order of the operands matters: the table above compares the same date and text successfully
// with the date on the left.
TEST(CompareTo, StringLeftOfADateFails) {
  for (const SQLValue& right : {DateV(2020, 1, 1), TS(2020, 1, 1)}) {
    Result<int> r = CompareTo(Str("2020-01-01"), right, Coll("utf8_bin"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().ToString(),
              "Illegal mix of collations values.BaseSQLVarchar and " + right.TypeName());
  }
}

// The family check comes before the NULL check and before any conversion. The message prints the
// families in hexadecimal, here 2 for the MySQL family and 3 for the one Int builds.
TEST(CompareTo, DifferentKindsAreAClientError) {
  Result<int> r = CompareTo(NewSQLInt64(MySQLValueKind, 1), Int(1), Coll("utf8_bin"));
  ASSERT_FALSE(r.ok());
  const auto* e = r.status().As<mysqlerrors::MySQLError>();
  // Stops the test here if the error is of another type, as the next lines dereference the
  // pointer.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Code(), 1105);
  EXPECT_EQ(e->MessageText(),
            "left SQLValue and right SQLValue are not of same kind (2 and 3, respectively)");
}

TEST(CompareToPairwise, FirstDifferenceOrError) {
  const collation::Collation& c = Coll("utf8_bin");
  const std::vector<SQLValue> a = {Int(1), Str("x"), Int(3)};
  const std::vector<SQLValue> b = {Int(1), Str("x"), Int(4)};
  EXPECT_EQ(*CompareToPairwise(a, b, c), -1);
  EXPECT_EQ(*CompareToPairwise(b, a, c), 1);
  EXPECT_EQ(*CompareToPairwise(a, a, c), 0);
  // With no pairs to compare the loop never runs, and two empty rows are equal.
  EXPECT_EQ(*CompareToPairwise(std::vector<SQLValue>{}, std::vector<SQLValue>{}, c), 0);
  const std::vector<SQLValue> shorter = {Int(1)};
  // Lengths are compared before any value, so the equal first pair does not matter.
  EXPECT_EQ(CompareToPairwise(a, shorter, c).status().ToString(),
            "different number of values on each side (left: 3, right: 1)");
  const std::vector<SQLValue> bad = {Int(1), Str("x"), DateV(2020, 1, 1)};
  const std::vector<SQLValue> strs = {Int(1), Str("x"), Str("2020")};
  // The third pair decides. "2020" alone is no readable date, so it falls back to 0001-01-01 and
  // the date on the left is later.
  EXPECT_EQ(*CompareToPairwise(bad, strs, c), 1);
  // Swapped, the third pair has a string left of a date, and its error becomes the result of the
  // whole row. An earlier unequal pair would have returned before reaching it.
  EXPECT_FALSE(CompareToPairwise(strs, bad, c).ok());
}

}  // namespace
}  // namespace dravo::values
