/*
 * Builds owned BSON values, compares them in pairs and checks the answer as text, so an order and
 * an error message fit the same kind of expectation. The first test is a table of numbers across
 * the four numeric types, the second checks the order between types and the pairs that have none,
 * the third the order by content within a type. Most values come from the bsonutil builders; the
 * helpers below encode further types from raw bytes.
 */
#include "dravoast/eval/bsoncompare/bsoncompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravoast/internal/bsonutil/test_util.h"

namespace dravo::dravoast::bsoncompare {
namespace {

using bsontype::Type;
using bsonutil::Dec;
using bsonutil::OwnedValue;

// Takes the bytes as they are, without checking that they fit the type; the rank tests use this to
// make values with no content.
OwnedValue Raw(Type t, std::vector<uint8_t> bytes) { return OwnedValue{t, std::move(bytes)}; }

OwnedValue Binary(uint8_t subtype, std::vector<uint8_t> data) {
  std::vector<uint8_t> buf;
  return Raw(Type::Binary, bsoncore::AppendBinary(buf, subtype, data));
}

OwnedValue Symbol(std::string_view s) {
  std::vector<uint8_t> buf;
  return Raw(Type::Symbol, bsoncore::AppendSymbol(buf, s));
}

OwnedValue Timestamp(uint32_t t, uint32_t i) {
  std::vector<uint8_t> buf;
  return Raw(Type::Timestamp, bsoncore::AppendTimestamp(buf, t, i));
}

// The object id is all zeros for every pointer, so only the namespace can tell two of them apart.
OwnedValue DBPointer(std::string_view ns) {
  std::vector<uint8_t> buf;
  return Raw(Type::DBPointer, bsoncore::AppendDBPointer(buf, ns, primitive::ObjectID{}));
}

// Gives "-1", "0" or "1", or the error text when the pair has no order.
std::string Cmp(const OwnedValue& a, const OwnedValue& b) {
  Result<int> r = Compare(a.View(), b.View());
  if (!r.ok()) return r.status().ToString();
  return std::to_string(*r);
}

TEST(CompareTest, Numbers) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    OwnedValue a, b;
    const char* want;
  };
  using namespace bsonutil;  // NOLINT: the value builders
  // The exact rows use integers that a double cannot hold. 9007199254740993 is 2^53 + 1 and would
  // round to 2^53, and INT64_MAX would round up to 2^63, so a comparison through doubles would
  // call both pairs equal. The rows with 1.5 and -1.5 have equal whole parts, so the fraction must
  // decide, in the right direction on each side of zero.
  const std::vector<Case> cases = {
      {Int32(1), Int64(1), "0"},
      {Int32(1), Double(1.0), "0"},
      {Int64(1), Dec("1.00"), "0"},
      {Double(1.0), Dec("1.00"), "0"},
      // Integers and doubles compare exactly, as the database compares them.
      {Int64(9007199254740993), Double(9007199254740992.0), "1"},
      {Double(9007199254740992.0), Int64(9007199254740993), "-1"},
      {Int64(INT64_MAX), Double(9223372036854775808.0), "-1"},
      {Int64(INT64_MIN), Double(-9223372036854775808.0), "0"},
      {Double(1.5), Int32(1), "1"},
      {Double(-1.5), Int32(-1), "-1"},
      // NaN equals NaN and orders below every other number.
      {Double(nan), Double(nan), "0"},
      {Double(nan), Double(1.0), "-1"},
      {Double(1.0), Double(nan), "1"},
      {Double(nan), Double(-inf), "-1"},
      {Double(nan), Int32(1), "-1"},
      {Int32(1), Double(nan), "1"},
      {Double(nan), Dec("5"), "-1"},
      {Double(nan), Dec("NaN"), "0"},
      {Dec("NaN"), Dec("-Infinity"), "-1"},
      {Double(inf), Dec("Infinity"), "0"},
      {Int32(0), Double(-0.0), "0"},
      {Double(-0.0), Dec("0E+10"), "0"},
      {Double(0.1), Dec("0.1"), "0"},
      {Int32(-2147483648), Dec("-2147483648"), "0"},
      {Int64(2), Int32(3), "-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cmp(c.a, c.b), c.want)
        << c.a.View().DebugString() << " vs " << c.b.View().DebugString();
  }
}

TEST(CompareTest, TypeRanks) {
  using namespace bsonutil;  // NOLINT: the value builders
  // minKey and maxKey have no content in BSON, so the type with empty bytes is the whole value.
  OwnedValue undef = Undefined(), null = Null(), min = Raw(Type::MinKey, {}),
             max = Raw(Type::MaxKey, {});
  EXPECT_EQ(Cmp(undef, null), "-1");
  EXPECT_EQ(Cmp(null, Int32(0)), "-1");
  // Rank 10 against rank 15: even a number this large orders before any string.
  EXPECT_EQ(Cmp(Dec("1E+6111"), String("")), "-1");
  EXPECT_EQ(Cmp(DateTime(5), Timestamp(0, 0)), "-1");
  // The code value has no bytes to read; this works because ranks 255 and 65 settle the pair
  // before any content is touched.
  EXPECT_EQ(Cmp(max, Raw(Type::CodeWithScope, {})), "1");
  EXPECT_EQ(Cmp(min, null), "-1");
  EXPECT_EQ(Cmp(min, min), "0");
  EXPECT_EQ(Cmp(max, max), "0");
  EXPECT_EQ(Cmp(null, null), "0");
  // Both directions are checked, as the message names the types in argument order.
  EXPECT_EQ(Cmp(String("a"), Symbol("a")), "cannot compare string to symbol");
  EXPECT_EQ(Cmp(Symbol("a"), String("a")), "cannot compare symbol to string");
  EXPECT_EQ(Cmp(min, undef), "cannot compare minKey to undefined");
  EXPECT_EQ(Cmp(undef, min), "cannot compare undefined to minKey");
  EXPECT_EQ(Cmp(Symbol("b"), Symbol("a")), "1");
  // The other operand is a valid null, so the throw can only come from ranking type 20.
  EXPECT_THROW(Compare(bsoncore::Value{static_cast<Type>(20), {}}, null.View()).ok(),
               InternalFault);
}

TEST(CompareTest, Contents) {
  using namespace bsonutil;  // NOLINT: the value builders
  OwnedValue one = Int32(1), two = Int32(2), zero = Int32(0), s = String("x");
  OwnedValue a1 = DocumentFromElements({"a", one.View()});
  OwnedValue a1b1 = DocumentFromElements({"a", one.View(), "b", one.View()});
  OwnedValue b0 = DocumentFromElements({"b", zero.View()});
  OwnedValue a2 = DocumentFromElements({"a", two.View()});
  OwnedValue as = DocumentFromElements({"a", s.View()});
  EXPECT_EQ(Cmp(a1, a1b1), "-1");
  EXPECT_EQ(Cmp(a1b1, a1), "1");
  // The key decides although the values, 1 against 0, would order the other way.
  EXPECT_EQ(Cmp(a1, b0), "-1");
  // The keys tie, and the values differ in rank: the number 2 orders before the string "x".
  EXPECT_EQ(Cmp(a2, as), "-1");
  EXPECT_EQ(Cmp(a1, a1), "0");
  EXPECT_EQ(Cmp(EmptyDocument(), EmptyDocument()), "0");
  EXPECT_EQ(
      Cmp(ArrayFromValues({one.View(), two.View()}), ArrayFromValues({one.View(), two.View()})),
      "0");
  EXPECT_EQ(Cmp(ArrayFromValues({one.View()}), ArrayFromValues({one.View(), zero.View()})), "-1");
  EXPECT_EQ(Cmp(String("ab"), String("b")), "-1");
  EXPECT_EQ(Cmp(String("a"), String("ab")), "-1");
  // Holds only if bytes compare as unsigned; as a signed char, 0xff would be -1 and order first.
  EXPECT_EQ(Cmp(String("\xff"), String("a")), "1");

  OwnedValue short_bin = Binary(4, {9}), long_bin = Binary(0, {0, 0});
  // A copy of the bytes, checked again after the comparisons to show that Compare leaves its
  // operands unchanged.
  std::vector<uint8_t> before = short_bin.Data;
  EXPECT_EQ(Cmp(short_bin, long_bin), "-1");
  // Equal bytes, so the subtype decides; in the next line the bytes differ and the higher subtype
  // on the left no longer matters.
  EXPECT_EQ(Cmp(Binary(0, {1, 2}), Binary(4, {1, 2})), "-1");
  EXPECT_EQ(Cmp(Binary(4, {1, 2}), Binary(0, {1, 3})), "-1");
  EXPECT_EQ(short_bin.Data, before);

  // The longer namespace orders last; the next line has equal lengths and falls back to the bytes.
  EXPECT_EQ(Cmp(DBPointer("zz"), DBPointer("a")), "1");
  EXPECT_EQ(Cmp(DBPointer("ab"), DBPointer("ac")), "-1");
  EXPECT_EQ(Cmp(Boolean(false), Boolean(true)), "-1");
  EXPECT_EQ(Cmp(DateTime(-1), DateTime(0)), "-1");
  EXPECT_EQ(Cmp(Timestamp(1, 9), Timestamp(2, 0)), "-1");
  // The top bit is set, so seconds read as a signed number would be negative and order first.
  EXPECT_EQ(Cmp(Timestamp(0x80000000u, 0), Timestamp(1, 0)), "1");
  EXPECT_EQ(Cmp(Timestamp(1, 2), Timestamp(1, 1)), "1");
  // An error deep inside a document ends the comparison.
  OwnedValue sym = Symbol("x");
  // Both documents have the key "a", so the walk reaches the string and the symbol, and their
  // error becomes the answer for the documents.
  EXPECT_EQ(Cmp(DocumentFromElements({"a", s.View()}), DocumentFromElements({"a", sym.View()})),
            "cannot compare string to symbol");
}

}  // namespace
}  // namespace dravo::dravoast::bsoncompare
