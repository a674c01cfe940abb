/*
 * Feeds hand-written BSON bytes to the binary reader and checks the values, the exact error texts
 * and the position the reader is left in. The usual path is ReadDocument, then ReadElement for a
 * key and a value reader, then one typed read that consumes the value before the next element is
 * asked for. The document, array and value pointers taken from one reader lead to the same object,
 * so a call through one moves the position the others see. Byte buffers sit in named variables
 * because the reader looks at them in place.
 */
#include "dravo-driver/bson/bsonrw/bson_value_reader.h"

#include <gtest/gtest.h>

#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/bson/bsonrw/test_bytes.h"

namespace dravo::bsonrw {
namespace {

using bsontype::Type;
using testing::Bytes;
using testing::Hex;
using testing::Nested;

// A document of the given element bytes and terminator, its length prefixed.
std::vector<uint8_t> Doc(std::string_view body_hex) {
  // The body has to bring its own final 00, since just the four length bytes are added here. The
  // length counts itself: "08 61 00 02 00" is 5 bytes, so the prefix becomes 09 00 00 00.
  std::vector<uint8_t> b = Bytes(body_hex);
  const uint32_t len = static_cast<uint32_t>(b.size() + 4);
  b.insert(b.begin(), {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
                       static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 24)});
  return b;
}

// Opens the document in b and positions the reader on its first element.
struct FirstElement {
  // The bytes are moved into the member before the reader is made, so its view points at storage
  // that lives as long as this struct.
  explicit FirstElement(std::vector<uint8_t> bytes) : b(std::move(bytes)) {
    vr = NewBSONDocumentReader(b);
    auto dr = vr->ReadDocument();
    EXPECT_TRUE(dr.ok()) << dr.status().ToString();
    auto el = (*dr)->ReadElement();
    EXPECT_TRUE(el.ok()) << el.status().ToString();
    // When ReadElement fails, doc and value stay null, which lets a test assert on value before
    // using it.
    if (el.ok()) {
      doc = *dr;
      value = el->value;
      key = el->key;
    }
  }
  // Declared ahead of vr so that it is destroyed after it; the reader's view never outlasts the
  // bytes.
  std::vector<uint8_t> b;
  std::unique_ptr<ValueReader> vr;
  DocumentReader* doc = nullptr;
  ValueReader* value = nullptr;
  std::string key;
};

// Five bytes are the smallest document: four of length and the terminator. ErrEOD is the ordinary
// end signal of an element loop, not a sign of bad input.
TEST(BSONReaderTest, EmptyDocumentEndsAtOnce) {
  const auto b = Bytes("05 00 00 00 00");
  auto vr = NewBSONDocumentReader(b);
  auto dr = vr->ReadDocument();
  ASSERT_TRUE(dr.ok());
  EXPECT_TRUE((*dr)->ReadElement().status().Is(ErrEOD()));
}

// The declared length has to equal the input size exactly. The cases are 6 declared for 5 bytes, 4
// for 5 bytes, and 5 for 6 bytes, so trailing bytes are refused as well as missing ones.
TEST(BSONReaderTest, DocumentLengthMustMatchInput) {
  for (const char* hex : {"06 00 00 00 00", "04 00 00 00 00", "05 00 00 00 00 00"}) {
    const auto b = Bytes(hex);
    auto vr = NewBSONDocumentReader(b);
    EXPECT_EQ(vr->ReadDocument().status().ToString(), "invalid document length") << hex;
  }
}

TEST(BSONReaderTest, ReadsEveryScalarType) {
  // {a: 1.5, b: "hi", c: true, d: date 1500, e: int32 -7, f: ts(t=2,i=1), g: int64 42,
  //  h: dec128 (h=0,l=1), i: regex("ab","im"), j: null, k: binary old (5 bytes)}
  const auto b = Bytes(
      "00 00 00 00"                                               // length patched below
      "01 61 00 00 00 00 00 00 00 f8 3f"                          // a: 1.5
      "02 62 00 03 00 00 00 68 69 00"                             // b: "hi"
      "08 63 00 01"                                               // c: true
      "09 64 00 dc 05 00 00 00 00 00 00"                          // d: 1500
      "10 65 00 f9 ff ff ff"                                      // e: -7
      "11 66 00 01 00 00 00 02 00 00 00"                          // f: t=2 i=1
      "12 67 00 2a 00 00 00 00 00 00 00"                          // g: 42
      "13 68 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // h
      "0b 69 00 61 62 00 69 6d 00"                                // i: /ab/im
      "0a 6a 00"                                                  // j: null
      "05 6b 00 09 00 00 00 02 05 00 00 00 01 02 03 04 05"        // k: old binary
      "00");
  std::vector<uint8_t> doc = b;
  // Patching the low byte alone is enough while the document stays under 256 bytes; it is 118
  // bytes (0x76) here. Elements added past that limit would need the second length byte too.
  doc[0] = static_cast<uint8_t>(doc.size());
  auto vr = NewBSONDocumentReader(doc);
  DocumentReader* dr = *vr->ReadDocument();
  // Steps to the next element and hands back its value. The calls below have to follow the byte
  // order of the document, and each returned value has to be read before the next call, or
  // ReadElement would be called from the wrong position.
  auto next = [&](const char* key, Type t) {
    auto el = dr->ReadElement();
    EXPECT_TRUE(el.ok()) << el.status().ToString();
    EXPECT_EQ(el->key, key);
    EXPECT_EQ(el->value->Type(), t);
    return el->value;
  };
  EXPECT_EQ(*next("a", Type::Double)->ReadDouble(), 1.5);
  EXPECT_EQ(*next("b", Type::String)->ReadString(), "hi");
  EXPECT_EQ(*next("c", Type::Boolean)->ReadBoolean(), true);
  EXPECT_EQ(*next("d", Type::DateTime)->ReadDateTime(), 1500);
  EXPECT_EQ(*next("e", Type::Int32)->ReadInt32(), -7);
  // The increment comes first in the bytes, so 01 00 00 00 02 00 00 00 is i=1 and t=2.
  const auto ts = *next("f", Type::Timestamp)->ReadTimestamp();
  EXPECT_EQ(ts.T, 2u);
  EXPECT_EQ(ts.I, 1u);
  EXPECT_EQ(*next("g", Type::Int64)->ReadInt64(), 42);
  const auto d = *next("h", Type::Decimal128)->ReadDecimal128();
  EXPECT_EQ(d.High(), 0u);
  EXPECT_EQ(d.Low(), 1u);
  const auto re = *next("i", Type::Regex)->ReadRegex();
  EXPECT_EQ(re.Pattern, "ab");
  EXPECT_EQ(re.Options, "im");
  EXPECT_TRUE(next("j", Type::Null)->ReadNull().ok());
  // The old binary subtype carries two lengths: the outer 9 covers the inner length field (4) plus
  // the 5 data bytes. The returned data leaves the inner length out.
  const auto bin = *next("k", Type::Binary)->ReadBinary();
  EXPECT_EQ(bin.subtype, 2);
  EXPECT_EQ(Hex(bin.data), "01 02 03 04 05");
  EXPECT_TRUE(dr->ReadElement().status().Is(ErrEOD()));
}

// A boolean byte of 2 is shown in binary, hence "10". A string length counts the closing zero, so
// 0 is impossible; length 2 over "62 61" ends on 0x61, which is 97; and length 9 with two bytes
// left runs off the input.
TEST(BSONReaderTest, MalformedScalarsGiveTheirMessages) {
  struct Case {
    const char* hex;  // a document with one element
    const char* want;
  };
  const std::vector<Case> cases = {
      {"08 61 00 02 00", "invalid byte for boolean, 10"},
      {"02 61 00 00 00 00 00 00", "invalid string length: 0"},
      {"02 61 00 02 00 00 00 62 61 00", "string does not end with null byte, but with 97"},
      {"02 61 00 09 00 00 00 62 00", "EOF"},
  };
  for (const Case& c : cases) {
    FirstElement fe(Doc(c.hex));
    ASSERT_NE(fe.value, nullptr);
    Status err = fe.value->Type() == Type::Boolean ? fe.value->ReadBoolean().status()
                                                   : fe.value->ReadString().status();
    EXPECT_EQ(err.ToString(), c.want) << c.hex;
  }
}

// The total covers its own 4 bytes, the code string and the scope. For the code "x" that is 4 + 6
// + 5 = 15, and for the empty code 4 + 5 + 5 = 14 (0x0e).
TEST(BSONReaderTest, CodeWithScopeLengthsMustAgree) {
  // total 15 declared as 16.
  FirstElement bad(Doc("0f 61 00 10 00 00 00 02 00 00 00 78 00 05 00 00 00 00 00"));
  EXPECT_EQ(bad.value->ReadCodeWithScope().status().ToString(),
            "length of CodeWithScope does not match lengths of components; total: 16; "
            "components: 15");
  // A code string of length 1 is the empty code; the scope ends with ErrEOD and
  // the document continues.
  FirstElement ok(Doc("0f 61 00 0e 00 00 00 01 00 00 00 00 05 00 00 00 00 00"));
  auto cws = ok.value->ReadCodeWithScope();
  ASSERT_TRUE(cws.ok()) << cws.status().ToString();
  EXPECT_EQ(cws->code, "");
  EXPECT_TRUE(cws->scope->ReadElement().status().Is(ErrEOD()));
  EXPECT_TRUE(ok.doc->ReadElement().status().Is(ErrEOD()));
}

// An outer length of 3 cannot hold a 4-byte inner length, so the reader takes the three bytes
// after the subtype as the data itself.
TEST(BSONReaderTest, OldBinaryWithShortOuterLengthUsesIt) {
  FirstElement fe(Bytes("10 00 00 00 05 61 00 03 00 00 00 02 aa bb cc 00"));
  auto bin = fe.value->ReadBinary();
  ASSERT_TRUE(bin.ok()) << bin.status().ToString();
  EXPECT_EQ(Hex(bin->data), "aa bb cc");
}

TEST(BSONReaderTest, EmptyOldBinaryReadsBackEmpty) {
  // What AppendBinary writes for subtype 2 and no data: outer length 4, inner 0.
  FirstElement fe(Bytes("11 00 00 00 05 61 00 04 00 00 00 02 00 00 00 00 00"));
  auto bin = fe.value->ReadBinary();
  ASSERT_TRUE(bin.ok()) << bin.status().ToString();
  EXPECT_EQ(bin->subtype, 2);
  EXPECT_TRUE(bin->data.empty());
  EXPECT_TRUE(fe.doc->ReadElement().status().Is(ErrEOD()));
}

// The unknown type byte is still returned by Type(), and the failed Skip leaves the reader on the
// element: the read that follows complains about the type, not about the position.
TEST(BSONReaderTest, UnknownTypeIsReportedWhenSkipped) {
  FirstElement fe(Bytes("0c 00 00 00 42 61 00 01 00 00 00 00"));
  EXPECT_EQ(fe.value->Type(), static_cast<Type>(0x42));
  EXPECT_EQ(fe.value->Skip().ToString(), "attempted to read bytes of unknown BSON type invalid");
  EXPECT_EQ(fe.value->ReadInt32().status().ToString(),
            "positioned on invalid, but attempted to read 32-bit integer");
}

// Length field (4), element header (3) and int32 (4) make 11 bytes, so the zero byte is the 12th.
// Both positions in the message are counted just past the zero byte.
TEST(BSONReaderTest, EarlyZeroByteIsReportedWithPositions) {
  // Declared length 14, but the terminator comes after 12 bytes.
  const auto b = Bytes("0e 00 00 00 10 61 00 01 00 00 00 00 00 00");
  auto vr = NewBSONDocumentReader(b);
  DocumentReader* dr = *vr->ReadDocument();
  auto el = dr->ReadElement();
  ASSERT_TRUE(el->value->ReadInt32().ok());
  EXPECT_EQ(dr->ReadElement().status().ToString(),
            "document is invalid, end byte is at 14, but null byte found at 12");
}

// At the top level the whole document is copied and the type is the empty Type{}, as there is no
// type byte. On an element the copy holds the value alone, without type byte or key, and the
// reader moves on to the next element. Bytes already in dst are kept, which the leading ee shows.
TEST(BSONReaderTest, ReadValueBytesAtTopAndOnElements) {
  const auto b = Doc("02 61 00 03 00 00 00 68 69 00 10 62 00 05 00 00 00 00");
  std::vector<uint8_t> dst = {0xee};
  auto top = NewBSONDocumentReader(b);
  auto t = top->AsBytesReader()->ReadValueBytes(&dst);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(*t, Type{});
  EXPECT_EQ(Hex(dst), "ee " + Hex(b));

  auto vr = NewBSONDocumentReader(b);
  DocumentReader* dr = *vr->ReadDocument();
  auto el = dr->ReadElement();
  dst.clear();
  t = el->value->AsBytesReader()->ReadValueBytes(&dst);
  EXPECT_EQ(*t, Type::String);
  EXPECT_EQ(Hex(dst), "03 00 00 00 68 69 00");
  el = dr->ReadElement();
  EXPECT_EQ(el->key, "b");
}

TEST(BSONReaderTest, FailedReadsPopOrNotAsDocumented) {
  // An int32 and a double cut short: ReadInt32 pops before reading, ReadDouble after.
  const auto i = Bytes("0a 00 00 00 10 61 00 01 00 00");
  auto vr = NewBSONDocumentReader(i);
  // The declared length matches the input; the value itself is short.
  DocumentReader* dr = *vr->ReadDocument();
  ValueReader* v = dr->ReadElement()->value;
  EXPECT_TRUE(v->ReadInt32().status().Is(ErrEOF()));
  // The frame was popped before the short read, so the reader is back on the document and this
  // call is allowed, though the input is broken.
  EXPECT_FALSE(dr->ReadElement().status().As<TransitionError>());

  const auto d = Bytes("0a 00 00 00 01 61 00 01 00 00");
  auto vr2 = NewBSONDocumentReader(d);
  DocumentReader* dr2 = *vr2->ReadDocument();
  ValueReader* v2 = dr2->ReadElement()->value;
  EXPECT_TRUE(v2->ReadDouble().status().Is(ErrEOF()));
  // Here the failed read left the reader on the element, so asking for another element is itself
  // the mistake.
  EXPECT_TRUE(dr2->ReadElement().status().As<TransitionError>());
}

// The two elements carry the keys "7" and "x", yet they come back in byte order and the array ends
// with ErrEOA.
TEST(BSONReaderTest, ArrayKeysAreIgnored) {
  const auto b =
      Bytes("1b 00 00 00 04 61 00 13 00 00 00 10 37 00 01 00 00 00 10 78 00 02 00 00 00 00 00");
  FirstElement fe(b);
  ArrayReader* ar = *fe.value->ReadArray();
  EXPECT_EQ(*(*ar->ReadValue())->ReadInt32(), 1);
  EXPECT_EQ(*(*ar->ReadValue())->ReadInt32(), 2);
  EXPECT_TRUE(ar->ReadValue().status().Is(ErrEOA()));
  EXPECT_TRUE(fe.doc->ReadElement().status().Is(ErrEOD()));
}

// The length fb ff ff ff is -5. Following it would step backwards through the input, so Skip has
// to fail and leave the position alone.
TEST(BSONReaderTest, NegativeLengthSkipDoesNotMove) {
  FirstElement fe(Bytes("0d 00 00 00 02 61 00 fb ff ff ff 00 00"));
  EXPECT_FALSE(fe.value->Skip().ok());
  // Still on the element: a read of its type is still allowed.
  EXPECT_FALSE(fe.value->ReadString().status().As<TransitionError>());
}

TEST(BSONReaderTest, ValueReaderReadsOneValue) {
  const auto v = Bytes("05 00 00 00");
  auto vr = NewBSONValueReader(Type::Int32, v);
  EXPECT_EQ(*vr->ReadInt32(), 5);
  // Exhausted: further calls fail without touching memory outside the frames.
  EXPECT_FALSE(vr->ReadInt32().ok());
  EXPECT_FALSE(vr->Skip().ok());
  EXPECT_EQ(vr->Type(), Type{});
}

// Walks from the top level into document a and then array b, making one wrong call at each stop.
// The failed calls do not move the reader, so the walk goes on afterwards. The casts work because
// one object implements all these interfaces.
TEST(BSONReaderTest, TransitionErrorsNameThePosition) {
  const auto b = Bytes("15 00 00 00 03 61 00 0d 00 00 00 04 62 00 05 00 00 00 00 00 00");
  auto vr = NewBSONDocumentReader(b);
  EXPECT_EQ(vr->Skip().ToString(),
            "Skip can only read while positioned on a Element or Value but is positioned on a "
            "TopLevel");
  DocumentReader* dr = *vr->ReadDocument();
  ValueReader* a = dr->ReadElement()->value;
  DocumentReader* inner = *a->ReadDocument();
  EXPECT_EQ(dynamic_cast<ArrayReader*>(inner)->ReadValue().status().ToString(),
            "ReadValue can only read a Value while positioned on a Array but is positioned on a "
            "Document with parent Element");
  ValueReader* b_el = inner->ReadElement()->value;
  ArrayReader* arr = *b_el->ReadArray();
  EXPECT_EQ(dynamic_cast<ValueReader*>(arr)->ReadDocument().status().ToString(),
            "ReadDocument can only read a Document while positioned on a TopLevel, Element, or "
            "Value but is positioned on a Array with parent Element");
}

// Descends through documents whose values are all documents. ErrEOD ends one level and returns the
// shared reader to the enclosing one, so the caller's loop carries on with its own dr; another
// error stops the whole descent.
Status ReadNested(ValueReader* vr) {
  DRAVO_ASSIGN_OR_RETURN(DocumentReader * dr, vr->ReadDocument());
  for (;;) {
    auto el = dr->ReadElement();
    if (el.status().Is(ErrEOD())) return Status::OK();
    if (!el.ok()) return el.status();
    DRAVO_RETURN_IF_ERROR(ReadNested(el->value));
  }
}

// Pins both sides of the limit: 200 levels are read to the end, and the 201st is refused with an
// error that carries the depth reached.
TEST(BSONReaderTest, NestingIsLimitedTo200Levels) {
  const auto ok = Nested(200);
  EXPECT_TRUE(ReadNested(NewBSONDocumentReader(ok).get()).ok());
  const auto deep = Nested(201);
  Status err = ReadNested(NewBSONDocumentReader(deep).get());
  EXPECT_EQ(err.ToString(), "nesting too deep (201 levels, at most 200 allowed)");
  ASSERT_NE(err.As<NestingDepthError>(), nullptr);
  EXPECT_EQ(err.As<NestingDepthError>()->depth(), 201);
}

}  // namespace
}  // namespace dravo::bsonrw
