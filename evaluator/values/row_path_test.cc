// The row path against its reference: random documents holding every BSON type are
// walked with the element cursor and with the plain reader loop of the raw layer, and
// every value becomes an SQL value whose text forms are checked against the forms
// written the long way (the general float formatter, the exact decimal's own texts,
// plain digit formatting). Corrupted copies of the documents must fail alike.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "collation/collation.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "evaluator/values/bson_value.h"
#include "internal/mathutil/decimal.h"
#include "internal/numutil/utf8.h"
#include "internal/textfmt/float.h"

namespace dravo::values {
namespace {

using bsoncore::Buffer;
using bsontype::Type;

// All draws come from one generator, so the seed fixes the whole sequence of documents for a given
// build. Adding, dropping or reordering a single draw changes everything generated after it, and
// with it which round a failure is reported in.
class RandomDocuments {
 public:
  explicit RandomDocuments(uint64_t seed) : rng_(seed) {}

  // Holds 0 to 11 elements with distinct keys k0 to k10, so the empty five-byte document turns up
  // too. AppendElement calls back here with depth + 1 for nested documents and arrays.
  Buffer Document(int depth = 0) {
    Buffer b;
    const int32_t start = bsoncore::AppendDocumentStart(b);
    const int n = static_cast<int>(Below(12));
    for (int i = 0; i < n; ++i) AppendElement(b, "k" + std::to_string(i), depth);
    bsoncore::AppendDocumentEnd(b, start).IgnoreError();
    return b;
  }

 private:
  // Gives 0 to n - 1; n must not be zero, since it is the divisor.
  uint64_t Below(uint64_t n) { return rng_() % n; }
  uint64_t Bits() { return rng_(); }

  std::string Text() {
    // The last two entries are invalid UTF-8 and must stay last, because Text leaves them out by
    // shortening the index range by two. No piece begins with a continuation byte, so a cut
    // sequence can't be completed by what follows it: one such pick makes the whole text invalid.
    static const char* const kPieces[] = {
        "a",  "Z",  "0",    " ",    "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
        "\\", "\"", "\x01", "\xFF", "\xE2\x82"};
    std::string s;
    const uint64_t n = Below(40);
    // Most texts are valid; a few carry a stray or cut sequence.
    const size_t pieces = Below(10) == 0 ? std::size(kPieces) : std::size(kPieces) - 2;
    for (uint64_t i = 0; i < n; ++i) s += kPieces[Below(pieces)];
    return s;
  }

  // Raw bits reach NaN, the infinities, subnormals and extreme exponents, but hardly ever a plain
  // number. The other three cases supply those: integers over a power of two, quarters up to
  // 249999.75, and integers from -1000 to 999.
  double Double() {
    switch (Below(4)) {
      case 0: {
        const uint64_t bits = Bits();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
      case 1:
        return static_cast<double>(static_cast<int64_t>(Bits()) >> Below(60)) /
               static_cast<double>(uint64_t{1} << Below(30));
      case 2:
        return static_cast<double>(Below(1000000)) * 0.25;
      default:
        return static_cast<double>(static_cast<int64_t>(Below(2000)) - 1000);
    }
  }

  primitive::Decimal128 Decimal() {
    switch (Below(4)) {
      case 0:
        return primitive::Decimal128(Bits(), Bits());  // NaN, infinities, anything
      case 1: {
        // A finite value of up to 34 digits and any exponent.
        const uint64_t exponent = Below(6111 + 6176 + 1);
        // The second mask clears bit 48 as well, which keeps the coefficient below 2^112, about
        // 5.19e33, and so within 34 digits; with 49 bits it could reach 2^113, about 1.04e34,
        // which is too large. The biased exponent is at most 12287, so its top two bits are never
        // both set and the value stays an ordinary finite one.
        const uint64_t high = (Bits() & ((uint64_t{1} << 49) - 1) & 0x0000FFFFFFFFFFFFULL) |
                              (exponent << 49) | (Below(2) << 63);
        return primitive::Decimal128(high, Bits());
      }
      default: {
        // At most 19 digits, with an exponent from -40 to 19 half of the time. This always fits a
        // Decimal128, which is why the parse result is dereferenced unchecked. A shift of zero can
        // leave the top bit set and so give a negative number.
        const std::string text =
            std::to_string(static_cast<int64_t>(Bits() >> Below(64))) +
            (Below(2) ? "" : "E" + std::to_string(static_cast<int>(Below(60)) - 40));
        return *primitive::ParseDecimal128(text);
      }
    }
  }

  // Draws one of 21 kinds with equal chance. The object id and the payload are drawn before the
  // choice, so they use up random numbers even for kinds that ignore them.
  void AppendElement(Buffer& b, const std::string& key, int depth) {
    primitive::ObjectID oid;
    for (uint8_t& x : oid.bytes) x = static_cast<uint8_t>(Bits());
    std::vector<uint8_t> payload(Below(20));
    for (uint8_t& x : payload) x = static_cast<uint8_t>(Bits());
    switch (Below(21)) {
      case 0:
        bsoncore::AppendDoubleElement(b, key, Double());
        break;
      case 1:
        bsoncore::AppendStringElement(b, key, Text());
        break;
      case 2:
        // This bound ends the recursion: elements at depth 0 and 1 may nest, those at depth 2 get
        // a null or an empty array instead.
        if (depth < 2) {
          bsoncore::AppendDocumentElement(b, key, Document(depth + 1));
        } else {
          bsoncore::AppendNullElement(b, key);
        }
        break;
      case 3:
        // The five bytes are the smallest document: its own length as a little-endian int32, then
        // the terminator. Other arrays reuse Document, so their keys are k0, k1 and so on rather
        // than indices.
        bsoncore::AppendArrayElement(b, key,
                                     depth < 2 ? Document(depth + 1) : Buffer{5, 0, 0, 0, 0});
        break;
      case 4: {
        static constexpr uint8_t kSubtypes[] = {0, 2, 3, 4, 0x80};
        const uint8_t subtype = kSubtypes[Below(std::size(kSubtypes))];
        // Reference encodes these two subtypes as UUIDs, which take 16 bytes. The others keep
        // their random length of 0 to 19 bytes.
        if (subtype == 3 || subtype == 4) payload.resize(16);
        bsoncore::AppendBinaryElement(b, key, subtype, payload);
        break;
      }
      case 5:
        bsoncore::AppendUndefinedElement(b, key);
        break;
      case 6:
        bsoncore::AppendObjectIDElement(b, key, oid);
        break;
      case 7:
        bsoncore::AppendBooleanElement(b, key, Below(2) == 0);
        break;
      case 8: {
        static constexpr int64_t kEdges[] = {
            0, -1, 1700000000000LL, -62135596800000LL, 253402300799999LL, INT64_MAX, INT64_MIN};
        // Small shifts give years far beyond four digits, on both sides of zero; the largest, 23,
        // keeps the time within 2^40 ms, about 35 years, of the epoch.
        bsoncore::AppendDateTimeElement(b, key,
                                        Below(3) == 0 ? kEdges[Below(std::size(kEdges))]
                                                      : static_cast<int64_t>(Bits()) >> Below(24));
        break;
      }
      case 9:
        bsoncore::AppendNullElement(b, key);
        break;
      case 10:
        bsoncore::AppendRegexElement(b, key, "a.*b", "i");
        break;
      case 11:
        bsoncore::AppendDBPointerElement(b, key, "db.coll", oid);
        break;
      case 12:
        bsoncore::AppendJavaScriptElement(b, key, "function() {}");
        break;
      case 13:
        bsoncore::AppendSymbolElement(b, key, "sym");
        break;
      case 14:
        bsoncore::AppendCodeWithScopeElement(b, key, "x", Buffer{5, 0, 0, 0, 0});
        break;
      case 15:
        bsoncore::AppendInt32Element(b, key, static_cast<int32_t>(Bits()));
        break;
      case 16:
        bsoncore::AppendTimestampElement(b, key, static_cast<uint32_t>(Bits()),
                                         static_cast<uint32_t>(Bits()));
        break;
      case 17:
        bsoncore::AppendInt64Element(b, key, static_cast<int64_t>(Bits()));
        break;
      case 18:
        bsoncore::AppendDecimal128Element(b, key, Decimal());
        break;
      case 19:
        bsoncore::AppendMaxKeyElement(b, key);
        break;
      default:
        bsoncore::AppendMinKeyElement(b, key);
        break;
    }
  }

  std::mt19937_64 rng_;
};

// The walk as the raw layer's readers spell it: a length prefix, then ReadElement
// while more than one declared byte is left, within the declared bytes.
struct ReferenceWalk {
  // Views into the walked bytes, not copies, so the buffer must outlive them. Elements read before
  // a failure are kept.
  std::vector<bsoncore::Element> elements;
  bool failed = false;
  size_t remaining = 0;  // bytes left where it failed
};

// For a document with one null under k0, nine bytes long, left starts at 5, the element takes 4,
// and the loop stops at 1 with just the terminator left. That last byte is not looked at here.
ReferenceWalk Walk(bsoncore::ByteView view) {
  ReferenceWalk out;
  bsoncore::ReadResult<int32_t> len = bsoncore::ReadLength(view);
  if (!len.ok) {
    out.failed = true;
    out.remaining = len.rest.size();
    return out;
  }
  const size_t bounded = std::min(static_cast<size_t>(len.value), view.size());
  // The test keeps bounded - 4 from wrapping around when the declared length is under 4.
  bsoncore::ByteView cursor = bounded >= 4 ? view.subspan(4, bounded - 4) : bsoncore::ByteView();
  // Counts down the declared length, not the bytes at hand. If 100 bytes are declared and 30 are
  // there, left starts at 96, so the loop goes on until ReadElement fails on the cut end instead
  // of stopping quietly.
  int64_t left = static_cast<int64_t>(len.value) - 4;
  while (left > 1) {
    bsoncore::ReadResult<bsoncore::Element> el = bsoncore::ReadElement(cursor);
    if (!el.ok) {
      out.failed = true;
      // Measured from the start of the failing element to the end of the whole view, so bytes past
      // the declared length count too.
      out.remaining = view.size() - static_cast<size_t>(cursor.data() - view.data());
      return out;
    }
    out.elements.push_back(el.value);
    left -= static_cast<int64_t>(el.value.Bytes().size());
    cursor = el.rest;
  }
  return out;
}

// Compares data pointers as well as contents, so the cursor must return views into the same
// buffer. A failed ASSERT here leaves only this helper; the calling test goes on.
void ExpectSameWalk(bsoncore::ByteView bytes, const std::string& where) {
  const ReferenceWalk want = Walk(bytes);
  bsoncore::ElementCursor c{bsoncore::Document(bytes)};
  size_t i = 0;
  for (; c.Next(); ++i) {
    ASSERT_LT(i, want.elements.size()) << where;
    EXPECT_EQ(c.Element().Bytes().data(), want.elements[i].Bytes().data()) << where;
    EXPECT_EQ(c.Element().Bytes().size(), want.elements[i].Bytes().size()) << where;
    EXPECT_EQ(c.Key(), want.elements[i].Key()) << where;
    EXPECT_TRUE(c.Value().Equal(want.elements[i].Value())) << where;
  }
  EXPECT_EQ(i, want.elements.size()) << where;
  EXPECT_EQ(c.Failed(), want.failed) << where;
  if (want.failed) {
    const Status s = c.status();
    const auto* e = s.As<bsoncore::InsufficientBytesError>();
    ASSERT_NE(e, nullptr) << where;
    EXPECT_EQ(e->RemainingSize(), want.remaining) << where;
  }
  // Validation in the same pass finds what Validate finds.
  bsoncore::ElementCursor v(bsoncore::Document(bytes), bsoncore::ElementCursor::Mode::kValidate);
  // The status is compared only after the cursor has run to its end, since an error may lie in any
  // element.
  while (v.Next()) {
  }
  EXPECT_EQ(v.status().ToString(), bsoncore::Document(bytes).Validate().ToString()) << where;
}

// The texts of a BSON value written the long way: std::nullopt for NULL; an error
// text for what fails.
struct Forms {
  // Text and wire are either both set or both empty. When error is set they are empty as well, so
  // error has to be tested first.
  std::optional<std::string> text;  // SQLValue::String
  std::optional<std::string> wire;  // utf8 text protocol
  std::string error;
};

std::string Civil(int64_t ms, bool micros) {
  const Time t = Time::FromUnixMillis(ms);
  const CivilTime c = t.Civil();
  // The sign is written apart because a width of four would count it: year -5 would come out as
  // -005 instead of -0005.
  std::string out = c.year < 0 ? "-" : "";
  out += fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year < 0 ? -c.year : c.year, c.month,
                     c.day, c.hour, c.minute, c.second);
  if (micros) out += fmt::format(".{:06}", c.nanosecond / 1000);
  return out;
}

// Dereferences each typed accessor unchecked, so it takes only values from well-formed documents;
// the test never passes it one from a corrupted copy.
Forms Reference(const bsoncore::Value& v) {
  Forms f;
  auto both = [&f](std::string s) {
    f.text = s;
    f.wire = std::move(s);
  };
  switch (v.Type) {
    case Type::Double: {
      // MySQL's text: fixed for first-digit exponents from -15 to 14, else d.ddde<x>.
      const double x = *v.DoubleOK();
      const std::string e = textfmt::FormatFloat(x, 'e', -1, 64);
      const size_t at = e.find('e');
      // For 2.86e22 the formatter gives 2.86e+22; stoi reads +22 as 22, and rebuilding the text
      // drops the plus sign. 1e14 stays fixed, 1e15 does not. NaN and the infinities have no e and
      // take exponent 0.
      const int exponent = at == std::string::npos ? 0 : std::stoi(e.substr(at + 1));
      if (!std::isfinite(x) || x == 0 || (exponent >= -15 && exponent < 15)) {
        both(textfmt::FormatFloat(x, 'f', -1, 64));
      } else {
        both(e.substr(0, at) + "e" + std::to_string(exponent));
      }
      break;
    }
    case Type::String: {
      const std::string s = *v.StringValueOK();
      if (!numutil::ValidUTF8(s)) {
        f.error = "corrupted string field: not valid unicode";
      } else {
        both(s);
      }
      break;
    }
    case Type::ObjectID:
      both(v.ObjectIDOK()->Hex());
      break;
    case Type::Boolean:
      both(*v.BooleanOK() ? "1" : "0");
      break;
    case Type::DateTime: {
      const int64_t ms = *v.DateTimeOK();
      f.text = Civil(ms, true);
      // The wire form shows a fraction only when there is one: 1000 ms ends in :01.000000 as text
      // but in :01 on the wire, while 1500 ms ends in :01.500000 in both.
      f.wire = Civil(ms, Time::FromUnixMillis(ms).Nanos() != 0);
      break;
    }
    case Type::Int32:
      both(std::to_string(*v.Int32OK()));
      break;
    case Type::Int64:
      both(std::to_string(*v.Int64OK()));
      break;
    case Type::Decimal128: {
      const std::string text = v.Decimal128OK()->String();
      Result<mathutil::Decimal> d = mathutil::Decimal::Parse(text);
      if (!d.ok()) {
        f.error = "can't convert " + text + " to decimal";
      } else {
        f.text = d->PlainString();
        f.wire = d->PlainString();
      }
      break;
    }
    case Type::Binary: {
      const bsoncore::BinaryView bin = *v.BinaryOK();
      if (bin.Subtype == 3 || bin.Subtype == 4) both(uuidEncode(bin.Data));
      break;
    }
    default:
      break;  // no SQL form: NULL
  }
  return f;
}

TEST(RowPathDifferential, CursorAndValuesMatchTheLongWay) {
  RandomDocuments gen(20261217);
  const collation::Charset& utf8 = **collation::GetCharset("utf8");
  // A separate generator, so changing how copies are corrupted leaves the documents themselves as
  // they were.
  std::mt19937_64 flips(7);
  int values_seen = 0;
  for (int round = 0; round < 3000; ++round) {
    const Buffer doc = gen.Document();
    const std::string where = "round " + std::to_string(round);
    ExpectSameWalk(doc, where);
    bsoncore::ElementCursor c{bsoncore::Document(doc)};
    while (c.Next()) {
      const bsoncore::Value v = c.Value();
      const Forms want = Reference(v);
      Result<SQLValue> got = BSONValueToSQLValue(
          DravoSQLValueKind, static_cast<types::EvalType>(v.Type), types::EvalBinary, v.Data);
      const std::string what = where + " key " + std::string(c.Key()) + " " + v.DebugString();
      if (!want.error.empty()) {
        EXPECT_EQ(got.status().ToString(), want.error) << what;
        continue;
      }
      ASSERT_TRUE(got.ok()) << what << ": " << got.status().ToString();
      ++values_seen;
      // Copies share or duplicate the storage: each must read the same.
      SQLValue copy = *got;
      SQLValue moved = std::move(copy);
      // Starts as an integer so that the assignment has to replace a value already held, often of
      // another type.
      SQLValue assigned = NewSQLInt64(DravoSQLValueKind, 1);
      assigned = moved;
      for (const SQLValue* s : {&*got, &moved, &assigned}) {
        if (!want.text.has_value()) {
          EXPECT_TRUE(s->IsNull()) << what;
          continue;
        }
        EXPECT_EQ(s->String(), *want.text) << what;
        Result<std::optional<std::string>> wire = s->WireProtocolEncode(utf8, 0);
        ASSERT_TRUE(wire.ok()) << what;
        // The fallback turns an unexpected NULL into a readable mismatch instead of an access to
        // an empty optional.
        EXPECT_EQ(wire->value_or("<null>"), *want.wire) << what;
      }
      if (got->Type() == ValueType::kDecimal128) {
        // The exact decimal kept in 16 bytes is the one its text reads as.
        const mathutil::Decimal exact = *mathutil::Decimal::Parse(v.Decimal128OK()->String());
        EXPECT_EQ(got->DecimalVal().Cmp(exact), 0) << what;
        // Cmp compares values only: 1.0 and 1.00 are equal but differ in exponent.
        EXPECT_EQ(got->DecimalVal().Exponent(), exact.Exponent()) << what;
      }
    }
    // A corrupted copy: one byte changed, or the end cut off.
    Buffer bad = doc;
    if (flips() % 2 == 0 && bad.size() > 5) {
      // Leaves between 5 and size - 1 bytes, so the length prefix survives and now declares more
      // than is there. The size test above also keeps the divisor from being zero; an empty
      // document gets a changed byte instead.
      bad.resize(bad.size() - 1 - flips() % (bad.size() - 5));
    } else {
      bad[flips() % bad.size()] = static_cast<uint8_t>(flips());
    }
    ExpectSameWalk(bad, where + " corrupted");
  }
  // Guards against passing with little checked: 3000 rounds of 5.5 elements on average give about
  // 16500 values, less those expected to fail.
  EXPECT_GT(values_seen, 10000);
}

}  // namespace
}  // namespace dravo::values
