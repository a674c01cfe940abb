// Sort keys against CompareTo: over a grid of value pairs, memcmp of the keys must
// agree in sign with the comparison whenever a term admits both values, in both
// directions; and which mixes of types a term admits.
#include "evaluator/values/sort_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "collation/collation.h"
#include "evaluator/values/compare.h"
#include "evaluator/values/test_util.h"

namespace dravo::values {
namespace {

using namespace testing;  // NOLINT: test helpers

// The lookup's result is dereferenced unchecked, so pass only names that collation::Get knows.
const collation::Collation& NamedColl(std::string_view name) { return **collation::Get(name); }

// AppendSortKey adds to what the string already holds, so starting from an empty one makes the
// result the key of v alone. Results can then be joined with + to form the key of several terms.
std::string Key(const SQLValue& v, bool ascending, const collation::Collation& c) {
  collation::KeyBuffer buf;
  std::string out;
  AppendSortKey(&out, v, ascending, c, buf);
  return out;
}

// std::string compares its chars as unsigned bytes, as memcmp does, and puts a proper prefix
// first. The result is cut to -1, 0 or 1 because the tests match it to CompareTo's result with
// EXPECT_EQ, while compare itself promises only a sign.
int MemSign(const std::string& a, const std::string& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Values of every type in the family k, with the edges the encoding has to get right.
std::vector<SQLValue> Grid(SQLValueKind k) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The parse result is dereferenced unchecked, so each text must be a valid decimal. The written
  // scale is part of the case: 1.50 and 1.000 must get the keys of 1.5 and 1.
  auto dec = [k](std::string_view t) { return NewSQLDecimal128(k, *mathutil::Decimal::Parse(t)); };
  auto date = [k](int64_t y, int m, int d) { return NewSQLDate(k, Time::FromCivil(y, m, d)); };
  // The last argument is nanoseconds, not minutes: ts(2024, 2, 29, 10, 5) is 10:00:00.000000005.
  // It and the entry with 6 differ by one nanosecond, so a key that kept only milliseconds or
  // microseconds would make them equal.
  auto ts = [k](int64_t y, int m, int d, int h, uint32_t ns) {
    return NewSQLTimestamp(k, Time::FromCivil(y, m, d, h, 0, 0, ns));
  };
  // Takes a std::string so that a text with a NUL byte inside keeps its full length; built from a
  // plain literal, "a\0b" would end after the a.
  auto str = [k](std::string s) { return NewSQLVarchar(k, s); };
  // Many entries are near neighbours across types. 9007199254740993 is 2^53 + 1, which no double
  // holds; beside the double 9007199254740992.0 it shows whether keys compare exactly or round
  // through double. 2^62 (4611686018427387904) appears as an integer and as a double, with
  // decimals half a unit from such edges. 1e-400 is below the smallest positive double, yet must
  // not share a key with zero.
  return {
      NewSQLNull(k),
      NewSQLInt64(k, std::numeric_limits<int64_t>::min()),
      NewSQLInt64(k, -1000),
      NewSQLInt64(k, -123),
      NewSQLInt64(k, -12),
      NewSQLInt64(k, -1),
      NewSQLInt64(k, 0),
      NewSQLInt64(k, 1),
      NewSQLInt64(k, 9),
      NewSQLInt64(k, 10),
      NewSQLInt64(k, 12),
      NewSQLInt64(k, 100),
      NewSQLInt64(k, 123),
      NewSQLInt64(k, 1230),
      NewSQLInt64(k, 9007199254740993),
      NewSQLInt64(k, 1152921504606846990),
      NewSQLInt64(k, std::numeric_limits<int64_t>::max()),
      // Where the packed form changes its width or gives way to the long form.
      NewSQLInt64(k, -4611686018427387905),
      NewSQLInt64(k, -4611686018427387904),
      NewSQLInt64(k, -4611686018427387903),
      NewSQLInt64(k, 4611686018427387903),
      NewSQLInt64(k, 4611686018427387904),
      NewSQLInt64(k, -129),
      NewSQLInt64(k, -128),
      NewSQLInt64(k, -127),
      NewSQLInt64(k, 127),
      NewSQLInt64(k, 128),
      NewSQLInt64(k, -32768),
      NewSQLInt64(k, 32767),
      NewSQLInt64(k, 32768),
      NewSQLInt64(k, 1LL << 31),
      NewSQLInt64(k, -(1LL << 55)),
      NewSQLInt64(k, (1LL << 55) - 1),
      NewSQLUint64(k, 0),
      NewSQLUint64(k, 9223372036854775808u),
      NewSQLUint64(k, 9223372036854776000u),
      NewSQLUint64(k, 10000000000000000000u),
      NewSQLUint64(k, std::numeric_limits<uint64_t>::max()),
      NewSQLFloat(k, -kInf),
      NewSQLFloat(k, -1e300),
      NewSQLFloat(k, -9223372036854775808.0),
      NewSQLFloat(k, -1.5),
      NewSQLFloat(k, -2.5),
      NewSQLFloat(k, -2.25),
      NewSQLFloat(k, -1.75),
      NewSQLFloat(k, -1.25),
      NewSQLFloat(k, -0.75),
      NewSQLFloat(k, -127.5),
      NewSQLFloat(k, -128.5),
      NewSQLFloat(k, 127.5),
      NewSQLFloat(k, 0.05),
      NewSQLFloat(k, 0.5),
      NewSQLFloat(k, 4611686018427387904.0),
      NewSQLFloat(k, -4611686018427387904.0),
      NewSQLFloat(k, 4503599627370495.5),
      NewSQLFloat(k, -4503599627370495.5),
      NewSQLFloat(k, -0.1),
      NewSQLFloat(k, -0.0),
      NewSQLFloat(k, 0.0),
      NewSQLFloat(k, 5e-324),
      NewSQLFloat(k, 0.1),
      NewSQLFloat(k, 0.12),
      NewSQLFloat(k, 1.0),
      NewSQLFloat(k, 1.5),
      NewSQLFloat(k, 12.5),
      NewSQLFloat(k, 1e19),
      NewSQLFloat(k, 1e20),
      NewSQLFloat(k, 9007199254740992.0),
      NewSQLFloat(k, 1152921504606846976.0),
      NewSQLFloat(k, 9223372036854775808.0),
      NewSQLFloat(k, 1.8446744073709552e19),
      NewSQLFloat(k, kInf),
      NewSQLFloat(k, std::nan("")),
      dec("-123456789012345678901234567890.5"),
      dec("-9223372036854775809"),
      dec("-0.10"),
      dec("-0.9"),
      dec("-0.09"),
      dec("-1.25"),
      dec("-1.250"),
      dec("-1e-400"),
      dec("-4611686018427387903.5"),
      dec("-4611686018427387904.5"),
      dec("4611686018427387903.5"),
      dec("99999999999999999999.5"),
      dec("0.000"),
      dec("1e-400"),
      dec("0.1"),
      dec("0.1000000000000000000001"),
      dec("1.50"),
      dec("12"),
      dec("1.2e1"),
      dec("9223372036854775808"),
      dec("123456789012345678901234567890"),
      dec("1e20"),
      dec("1.000"),
      NewSQLBool(k, false),
      NewSQLBool(k, true),
      date(1969, 12, 31),
      date(1970, 1, 1),
      date(2024, 2, 29),
      date(10, 3, 1),
      ts(1969, 12, 31, 23, 999999999),
      ts(2024, 2, 29, 10, 5),
      ts(2024, 2, 29, 10, 6),
      ts(2024, 2, 29, 11, 0),
      str(""),
      str("a"),
      str("A"),
      str("ab"),
      str("aB"),
      str("b"),
      str("e"),
      str("\xc3\xa9"),  // é
      str("E"),
      str(std::string("a\0", 2)),
      str(std::string("a\0b", 3)),
      str("a long text well past the inline capacity of a value"),
      str("a long text well past the inline capacity of a value, longer"),
      NewSQLObjectID(k, "5f1d7c2e9a1b2c3d4e5f6a7b"),
      NewSQLObjectID(k, "5F1D7C2E9A1B2C3D4E5F6A7B"),
      NewSQLObjectID(k, "0000000000000000000000ff"),
  };
}

// Takes every ordered pair of the grid, an entry with itself included, for three families and
// three collations. CompareTo is the reference here, so a change to its order needs a matching
// change in the encoding.
TEST(SortKey, AgreesWithCompareToOverTheGrid) {
  for (SQLValueKind k : {VariableSQLValueKind, DravoSQLValueKind, MySQLValueKind}) {
    const std::vector<SQLValue> grid = Grid(k);
    for (std::string_view coll : {"utf8_bin", "utf8_general_ci", "utf8mb4_unicode_ci"}) {
      const collation::Collation& c = NamedColl(coll);
      int admitted = 0;
      for (const SQLValue& a : grid) {
        for (const SQLValue& b : grid) {
          // A new column for each pair makes admission depend on these two values alone. As a
          // refusal is permanent, one column for the whole grid would refuse everything after the
          // first change of class. Refused pairs are skipped because their keys promise no order.
          SortKeyColumn column;
          if (!column.Admit(a) || !column.Admit(b)) continue;
          ++admitted;
          Result<int> want = CompareTo(a, b, c);
          // A pair the column admits must be one that CompareTo can order. ASSERT leaves the test
          // here, before a failed result would be dereferenced below.
          ASSERT_TRUE(want.ok()) << D(a) << " vs " << D(b);
          EXPECT_EQ(MemSign(Key(a, true, c), Key(b, true, c)), *want)
              << D(a) << " vs " << D(b) << " under " << coll << ", kind " << int{k};
          // Inversion turns the whole order round, NULLs included: NULL against 1 gives -1
          // ascending and 1 descending, while equal values stay at 0.
          EXPECT_EQ(MemSign(Key(a, false, c), Key(b, false, c)), -*want)
              << D(a) << " vs " << D(b) << " descending under " << coll << ", kind " << int{k};
        }
      }
      // Without this check, a column that refused every pair would skip all comparisons and the
      // test would still pass.
      EXPECT_GT(admitted, 0);
    }
  }
}

// The value must not be NULL, as AppendEqualityKey requires; callers filter NULLs out first.
std::string EqKey(const SQLValue& v, const collation::Collation& c) {
  collation::KeyBuffer buf;
  std::string out;
  AppendEqualityKey(&out, v, c, buf);
  return out;
}

// Equality keys are equal exactly when CompareTo finds two values of one term equal:
// numbers of every type by value, texts under the collation.
TEST(EqualityKey, AgreesWithCompareToOverTheGrid) {
  for (SQLValueKind k : {VariableSQLValueKind, DravoSQLValueKind, MySQLValueKind}) {
    const std::vector<SQLValue> grid = Grid(k);
    for (std::string_view coll : {"utf8_bin", "utf8_general_ci", "utf8mb4_unicode_ci"}) {
      const collation::Collation& c = NamedColl(coll);
      int equal = 0;
      for (const SQLValue& a : grid) {
        for (const SQLValue& b : grid) {
          SortKeyColumn column;
          // The NULL checks keep EqKey from being called with a NULL, which has no equality key.
          if (a.IsNull() || b.IsNull() || !column.Admit(a) || !column.Admit(b)) continue;
          Result<int> want = CompareTo(a, b, c);
          ASSERT_TRUE(want.ok()) << D(a) << " vs " << D(b);
          const bool same = EqKey(a, c) == EqKey(b, c);
          // Checks both directions at once: equal values with different keys would lose a match in
          // a hash join, and unequal values with one key would make a false one.
          EXPECT_EQ(same, *want == 0)
              << D(a) << " vs " << D(b) << " under " << coll << ", kind " << int{k};
          // Compares addresses rather than values, so an entry paired with itself does not count,
          // while the integer 12 and the decimal 12 do. Such a pair counts twice, once in each
          // order.
          if (same && !(&a == &b)) ++equal;
        }
      }
      // Pairs of distinct entries that are equal (1 and 1.0, 'a' and 'A', ...) exist.
      EXPECT_GT(equal, 0);
    }
  }
}

// Terms concatenate: the first unequal term decides, and a text that is a prefix of
// another stays ordered in both directions whatever follows it.
TEST(SortKey, ConcatenatedTermsCompareTermByTerm) {
  const collation::Collation& c = NamedColl("utf8_general_ci");
  // Joins the two keys with no separator, which works only because each key is self-delimiting in
  // its own direction.
  auto key = [&](const SQLValue& a, bool asc_a, const SQLValue& b, bool asc_b) {
    return Key(a, asc_a, c) + Key(b, asc_b, c);
  };
  // a1 and a2 form one row, b1 and b2 the other, and both rows share the two directions. In the
  // first case 'a' sorts before 'ab', so the 9 and 1 behind them must not matter. In the third,
  // 'a' and 'A' are equal under the collation, so the second term decides: 1 against 2,
  // descending, gives 1.
  struct {
    SQLValue a1, a2, b1, b2;
    bool asc1, asc2;
    int want;
  } cases[] = {
      {Str("a"), Int(9), Str("ab"), Int(1), true, true, -1},
      {Str("a"), Int(9), Str("ab"), Int(1), false, true, 1},
      {Str("a"), Int(1), Str("A"), Int(2), true, false, 1},
      {Str("a"), Nul(), Str("A"), Int(2), true, true, -1},
      {Str("a"), Nul(), Str("A"), Int(2), true, false, 1},
      {Nul(), Str("z"), Str(""), Str("a"), true, true, -1},
      {Nul(), Str("z"), Str(""), Str("a"), false, true, 1},
      {Flt(-1.5), Str("b"), Flt(-1.5), Str("ba"), true, false, 1},
      {Int(-12), Str("b"), Int(-123), Str("a"), true, true, 1},
      {Int(-12), Str("b"), Int(-123), Str("a"), false, true, -1},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(MemSign(key(tc.a1, tc.asc1, tc.a2, tc.asc2), key(tc.b1, tc.asc1, tc.b2, tc.asc2)),
              tc.want)
        << D(tc.a1) << "," << D(tc.a2) << " vs " << D(tc.b1) << "," << D(tc.b2);
  }
}

// Integers of everyday sizes take a few bytes, so that several terms fit the sort's
// inline prefix and compare without reaching the rest of the key.
TEST(SortKey, SmallIntegersTakeFewBytes) {
  const collation::Collation& c = NamedColl("utf8_bin");
  // Each bound allows one byte beyond those the number itself needs: 999 fits in two bytes, so
  // three; 2^40 needs six, so seven. Zero and NULL get a single byte. 999.0 and 12.00 have the
  // bounds of the equal integers, since equal values must share a key.
  struct {
    SQLValue v;
    size_t most;
  } cases[] = {
      {Int(0), 1},       {Int(1), 2},         {Int(-1), 2},     {Int(999), 3},
      {Flt(999.0), 3},   {Int(-1000000), 4},  {Int(500000), 4}, {Boo(true), 2},
      {Dec("12.00"), 2}, {Int(1LL << 40), 7}, {Nul(), 1},
  };
  for (const auto& tc : cases) {
    EXPECT_LE(Key(tc.v, true, c).size(), tc.most) << D(tc.v);
    // The descending key is held to the same bound, so inversion may not lengthen a key.
    EXPECT_LE(Key(tc.v, false, c).size(), tc.most) << D(tc.v);
  }
}

// What one term admits: the common columns take the key path; mixes that CompareTo
// orders by conversions, or refuses, do not.
// A TIME orders by its span, where its text would order '-00:00:33' before '-00:01:00'
// and '10:00:00' before '9:00:00'; its keys agree with CompareTo, and a term that
// mixes TIMEs with plain texts is sorted by CompareTo itself.
TEST(SortKey, TimesOrderBySpan) {
  // Must come before the first comparison: spans are read from the texts through this reader, here
  // ReadHms, which returns signed nanoseconds.
  SetTimeTextReader(&ReadHms);
  const auto time = [](std::string_view t) { return NewSQLTimeText(kBase, t); };
  // Listed in ascending order of span after the NULL. '9:00:00' and '09:00:00' both read as 32400
  // seconds, so their sort keys and equality keys must match although the texts differ.
  const std::vector<SQLValue> times = {
      Nul(),
      time("-838:59:59"),
      time("-169:50:33"),
      time("-00:01:00"),
      time("-00:00:33"),
      time("00:00:00"),
      time("9:00:00"),
      time("09:00:00"),
      time("10:00:00"),
      time("100:00:00"),
      time("838:59:59"),
  };
  const collation::Collation& c = NamedColl("utf8_general_ci");
  for (const SQLValue& a : times) {
    for (const SQLValue& b : times) {
      SortKeyColumn column;
      // Unlike the grid tests, no pair may be skipped: TIMEs and NULLs of one family share a term.
      ASSERT_TRUE(column.Admit(a) && column.Admit(b)) << D(a) << " vs " << D(b);
      Result<int> want = CompareTo(a, b, c);
      ASSERT_TRUE(want.ok()) << D(a) << " vs " << D(b);
      EXPECT_EQ(MemSign(Key(a, true, c), Key(b, true, c)), *want) << D(a) << " vs " << D(b);
      EXPECT_EQ(MemSign(Key(a, false, c), Key(b, false, c)), -*want) << D(a) << " vs " << D(b);
      if (!a.IsNull() && !b.IsNull()) {
        EXPECT_EQ(EqKey(a, c) == EqKey(b, c), *want == 0) << D(a) << " vs " << D(b);
      }
    }
  }
  // The spans decide, not the texts.
  EXPECT_LT(Key(time("-00:01:00"), true, c), Key(time("-00:00:33"), true, c));
  EXPECT_LT(Key(time("9:00:00"), true, c), Key(time("10:00:00"), true, c));
  // The plain text looks like a TIME but is of another class, so the type of the value decides and
  // not its content.
  SortKeyColumn mixed;
  EXPECT_TRUE(mixed.Admit(time("10:00:00")));
  EXPECT_FALSE(mixed.Admit(Str("9:00:00")));
  // Removes the reader again so that tests run later in the same process do not depend on this
  // one.
  SetTimeTextReader(nullptr);
}

TEST(SortKey, ColumnAdmitsOneFamilyAndOneClass) {
  // The helpers build values of the base family only, so the value of a second family is made
  // directly.
  const SQLValue mysql_int = NewSQLInt64(MySQLValueKind, 1);
  // In the cases expected to fail, the last value is the one refused. The last case shows that a
  // NULL, though it has no class, still fixes the family of the term.
  struct {
    const char* name;
    std::vector<SQLValue> values;
    bool want;
  } cases[] = {
      {"integers", {Int(3), Int(-1), Uint(9223372036854775808u)}, true},
      {"doubles", {Flt(1.5), Flt(-0.0), Flt(std::numeric_limits<double>::infinity())}, true},
      {"integers and doubles", {Int(3), Flt(2.5), Dec("1.25"), Boo(true)}, true},
      {"numbers and dates", {Int(3), DateV(2020, 1, 1)}, true},
      {"NULLs and texts", {Nul(), Str("a"), Nul(), Str("b")}, true},
      {"only NULLs", {Nul(), Nul()}, true},
      {"datetimes", {TS(2020, 1, 1), Nul(), TS(2021, 1, 1)}, true},
      {"object ids", {Oid("5f1d7c2e9a1b2c3d4e5f6a7b"), Nul()}, true},
      {"a text and a number", {Str("10"), Int(9)}, false},
      {"a number and a text", {Nul(), Int(9), Str("10")}, false},
      {"a date and a datetime", {DateV(2020, 1, 1), TS(2020, 1, 1)}, false},
      {"a datetime and a number", {TS(2020, 1, 1), Int(1)}, false},
      {"a text and a date", {Str("2020-01-01"), DateV(2020, 1, 1)}, false},
      {"a text and an object id", {Str("a"), Oid("5f1d7c2e9a1b2c3d4e5f6a7b")}, false},
      {"two families", {Int(1), mysql_int}, false},
      {"a NULL of another family", {NewSQLNull(MySQLValueKind), Int(1)}, false},
  };
  for (const auto& tc : cases) {
    SortKeyColumn column;
    bool ok = true;
    // Keeps only the last answer, which speaks for the whole list because a refusal is permanent.
    for (const SQLValue& v : tc.values) ok = column.Admit(v);
    EXPECT_EQ(ok, tc.want) << tc.name;
    EXPECT_EQ(column.ok(), tc.want) << tc.name;
  }
}

}  // namespace
}  // namespace dravo::values
