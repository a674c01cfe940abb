// The default codecs through a registry built from the default registrations.
#include <gtest/gtest.h>

#include <any>
#include <array>
#include <map>
#include <memory>
#include <optional>

#include "dravo-driver/bson/bsoncodecdefaults/registry_defaults.h"
#include "dravo-driver/bson/bsoncodecdefaults/scalar_codecs.h"
#include "dravo-driver/bson/bsoncodecdefaults/test_values.h"
#include "dravo-driver/bson/bsonrw/bson_value_reader.h"
#include "dravo-driver/bson/primitive/primitive.h"

namespace dravo::bsoncodec {
namespace {

namespace p = primitive;
using BT = bsontype::Type;
using testing::OneValue;
using testing::OneValueWriter;

// Built once and kept for the whole run, because the contexts below hold a plain pointer to it.
// All tests share it, including anything its codecs remember between calls.
const Registry& Defaults() {
  static const std::shared_ptr<Registry> kReg = NewRegistryBuilder().Build();
  return *kReg;
}

EncodeContext EC(bool min_size = false) { return EncodeContext{&Defaults(), min_size}; }
DecodeContext DC(bool truncate = false) { return DecodeContext{&Defaults(), truncate, nullptr}; }

// Encodes v as the element "v" of a document and returns that value.
template <typename T>
Result<bsoncore::OwnedValue> EncodeOne(T& v, bool min_size = false) {
  // Goes through AddressOf, so hooks that need an address are reachable; tests that want a
  // read-only value call the encoder directly with Value::Of. A failed lookup comes back as the
  // same kind of Status as a failed encode, which lets tests compare either message.
  OneValueWriter w;
  Value val = Value::AddressOf(v);
  DRAVO_ASSIGN_OR_RETURN(EncoderPtr enc, Defaults().LookupEncoder(val.type()));
  DRAVO_RETURN_IF_ERROR(enc->EncodeValue(EC(min_size), *w, val));
  return w.Written();
}

// Decodes the value v into *out.
template <typename T>
Status DecodeOne(const bsoncore::OwnedValue& v, T* out, bool truncate = false) {
  // Decodes over whatever *out already holds. Many tests fill the target first to see whether old
  // contents are replaced, merged or kept.
  std::unique_ptr<bsonrw::ValueReader> vr = bsonrw::NewBSONValueReader(v.Type, v.Data);
  Value val = Value::AddressOf(*out);
  DRAVO_ASSIGN_OR_RETURN(DecoderPtr dec, Defaults().LookupDecoder(val.type()));
  return dec->DecodeValue(DC(truncate), *vr, val);
}

bsoncore::OwnedValue DocValue(const p::D& d) {
  OneValueWriter w;
  Value val = Value::Of(d);
  // The lookup result is dereferenced unchecked, which relies on the default registry having an
  // encoder for D. A failed encode marks the test as failed but still returns what was written.
  EncoderPtr enc = *Defaults().LookupEncoder(val.type());
  EXPECT_TRUE(enc->EncodeValue(EC(), *w, val).ok());
  return w.Written();
}

enum class Small : int16_t { kA = 1 };
struct NamedInt {
  int64_t v;
};

TEST(DefaultCodecsTest, IntegersFollowTheirKind) {
  int64_t i64 = 5;
  EXPECT_EQ(EncodeOne(i64)->Type, BT::Int64);
  // With min_size set, an int64 whose value fits is narrowed: 5 becomes Int32. Without it the C++
  // width decides, as the line before shows.
  EXPECT_EQ(EncodeOne(i64, true)->Type, BT::Int32);
  int32_t i32 = 5;
  EXPECT_EQ(EncodeOne(i32)->Type, BT::Int32);
  Small e = Small::kA;  // an enum goes by its underlying kind
  EXPECT_EQ(EncodeOne(e)->Type, BT::Int32);
  uint16_t u16 = 70;
  EXPECT_EQ(EncodeOne(u16)->Type, BT::Int32);
  // 2^63 is one more than the largest int64, 9223372036854775807, so it must be an error and not
  // wrap to a negative number.
  uint64_t u64 = uint64_t{1} << 63;
  EXPECT_EQ(EncodeOne(u64).status().ToString(), "9223372036854775808 overflows int64");

  int8_t i8 = 0;
  // An OwnedValue is a type plus the bare payload, with no key or document around it, so the
  // Append call must match the type given here. 300 is beyond int8's maximum of 127.
  bsoncore::OwnedValue big{BT::Int64, {}};
  bsoncore::AppendInt64(big.Data, 300);
  EXPECT_EQ(DecodeOne(big, &i8).ToString(), "300 overflows int8");
  Small back{};
  bsoncore::OwnedValue one{BT::Int32, {}};
  bsoncore::AppendInt32(one.Data, 1);
  ASSERT_TRUE(DecodeOne(one, &back).ok());
  EXPECT_EQ(back, Small::kA);
  float f = 0;
  bsoncore::OwnedValue precise{BT::Int64, {}};
  // 16777217 is 2^24 + 1, the first positive integer a float cannot hold. It is refused unless
  // truncation is allowed, and then rounds to 16777216.
  bsoncore::AppendInt64(precise.Data, 16777217);
  EXPECT_TRUE(DecodeOne(precise, &f).Is(ErrCannotTruncate()));
  ASSERT_TRUE(DecodeOne(precise, &f, true).ok());
  EXPECT_EQ(f, 16777216.0f);
}

TEST(DefaultCodecsTest, NullAndUndefinedDecodeToZeroValues) {
  for (BT t : {BT::Null, BT::Undefined}) {
    SCOPED_TRACE(bsontype::String(t));
    bsoncore::OwnedValue v{t, {}};
    // Each target starts with a non-zero value, so a decoder that consumes the input but forgets
    // to reset its target is caught.
    bool b = true;
    int32_t i = 5;
    uint32_t u = 5;
    double d = 5;
    std::string s = "x";
    p::DateTime dt(7);
    p::Regex re{"a", "b"};
    p::ObjectID oid = p::NewObjectID();
    std::unique_ptr<int32_t> ptr = std::make_unique<int32_t>(3);
    std::optional<std::string> opt = "x";
    std::vector<int32_t> list = {1};
    std::any any = int32_t{1};
    ASSERT_TRUE(DecodeOne(v, &b).ok());
    ASSERT_TRUE(DecodeOne(v, &i).ok());
    ASSERT_TRUE(DecodeOne(v, &u).ok());
    ASSERT_TRUE(DecodeOne(v, &d).ok());
    ASSERT_TRUE(DecodeOne(v, &s).ok());
    ASSERT_TRUE(DecodeOne(v, &dt).ok());
    ASSERT_TRUE(DecodeOne(v, &re).ok());
    ASSERT_TRUE(DecodeOne(v, &oid).ok());
    ASSERT_TRUE(DecodeOne(v, &ptr).ok());
    ASSERT_TRUE(DecodeOne(v, &opt).ok());
    ASSERT_TRUE(DecodeOne(v, &list).ok());
    EXPECT_FALSE(b);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(s, "");
    EXPECT_EQ(dt.Millis(), 0);
    EXPECT_TRUE(re.IsZero());
    EXPECT_TRUE(oid.IsZero());
    EXPECT_EQ(ptr, nullptr);
    EXPECT_FALSE(opt.has_value());
    EXPECT_TRUE(list.empty());
    // The any-value slot is checked for null only; this test asserts nothing about what undefined
    // puts there.
    if (t == BT::Null) {
      ASSERT_TRUE(DecodeOne(v, &any).ok());
      EXPECT_FALSE(any.has_value());
    }
  }
  // Null and Undefined each accept the other's BSON type, and MinKey accepts null.
  p::Null n;
  p::Undefined un;
  EXPECT_TRUE(DecodeOne(bsoncore::OwnedValue{BT::Undefined, {}}, &n).ok());
  EXPECT_TRUE(DecodeOne(bsoncore::OwnedValue{BT::Null, {}}, &un).ok());
  p::MinKey mk;
  EXPECT_TRUE(DecodeOne(bsoncore::OwnedValue{BT::Null, {}}, &mk).ok());
}

TEST(DefaultCodecsTest, PrimitiveDecodersRefuseOtherTypesUnread) {
  bsoncore::OwnedValue s{BT::String, {}};
  // Exactly 12 characters, so the string also fits the raw bytes of an ObjectID. The first byte is
  // then the letter 'a', which shows the text is copied and not parsed as hex.
  bsoncore::AppendString(s.Data, "abcdefghijkl");
  p::Binary bin;
  EXPECT_EQ(DecodeOne(s, &bin).ToString(), "cannot decode string into a Binary");
  p::ObjectID oid;
  ASSERT_TRUE(DecodeOne(s, &oid).ok());
  EXPECT_EQ(oid.bytes[0], 'a');
  bsoncore::OwnedValue hex{BT::String, {}};
  // The usual 24-digit hex form is refused: its length is 24, not 12.
  bsoncore::AppendString(hex.Data, "0102030405060708090a0b0c");
  EXPECT_EQ(DecodeOne(hex, &oid).ToString(),
            "an ObjectID string must be exactly 12 bytes long (got 24)");
  p::Symbol sym;
  ASSERT_TRUE(DecodeOne(s, &sym).ok());
  bsoncore::OwnedValue b3{BT::Binary, {}};
  // The same subtype 3 value goes to two targets, and each message must name its own target type.
  bsoncore::AppendBinary(b3.Data, 3, bsoncore::AsBytes("x"));
  EXPECT_EQ(DecodeOne(b3, &sym).ToString(),
            "only binary values with subtype 0x00 or 0x02 can be decoded into primitive.Symbol, "
            "but got subtype 3");
  std::vector<uint8_t> bytes;
  EXPECT_EQ(DecodeOne(b3, &bytes).ToString(),
            "only binary values with subtype 0x00 or 0x02 can be decoded into []uint8, but got "
            "subtype 3");
  bsoncore::OwnedValue i{BT::Int32, {}};
  bsoncore::AppendInt32(i.Data, 1);
  EXPECT_EQ(DecodeOne(i, &bytes).ToString(), "cannot decode 32-bit integer into a []uint8");
  Value bin_target = Value::AddressOf(bin);
  std::unique_ptr<bsonrw::ValueReader> vr = bsonrw::NewBSONValueReader(s.Type, s.Data);
  // The registry picks a decoder by the target's type, so pairing the Regex decoder with a Binary
  // target takes a direct call.
  Status refused = DefaultValueDecoders::Primitive<p::Regex>()->DecodeValue(DC(), *vr, bin_target);
  EXPECT_EQ(refused.ToString(),
            "RegexDecodeValue can only decode valid and settable primitive.Regex, but got "
            "primitive.Binary");
}

TEST(DefaultCodecsTest, DDecoderReplacesOldElementsAndNestsD) {
  // Starts with three elements and decodes two. A size of 2 afterwards shows the old ones were
  // dropped, not overwritten in place with "z" left behind.
  p::D target{{"x", 1}, {"y", 2}, {"z", 3}};
  bsoncore::OwnedValue v = DocValue(p::D{{"a", int32_t{1}}, {"b", p::D{{"c", true}}}});
  ASSERT_TRUE(DecodeOne(v, &target).ok());
  ASSERT_EQ(target.size(), 2u);
  EXPECT_EQ(std::any_cast<int32_t>(target[0].Value), 1);
  // With no type to guide it, a document nested in a D comes back as a D.
  const auto* inner = std::any_cast<p::D>(&target[1].Value);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->size(), 1u);
  // A D target that is not settable is refused.
  std::unique_ptr<bsonrw::ValueReader> vr = bsonrw::NewBSONValueReader(v.Type, v.Data);
  EXPECT_EQ(DefaultValueDecoders::DDecodeValue(DC(), *vr, Value::Of(target)).ToString(),
            "DDecodeValue can only decode valid and settable slice, but got primitive.D");
}

TEST(DefaultCodecsTest, MapKeys) {
  // BSON keys are strings, so integer keys are written in decimal, sign included: -1 becomes "-1".
  std::map<int64_t, std::string> m{{-1, "a"}, {20, "b"}};
  Result<bsoncore::OwnedValue> enc = EncodeOne(m);
  ASSERT_TRUE(enc.ok()) << enc.status().ToString();
  bsoncore::Document doc = enc->View().Document();
  EXPECT_EQ(doc.Lookup("-1").StringValue(), "a");
  EXPECT_EQ(doc.Lookup("20").StringValue(), "b");
  // Keys are parsed back into the target's key type. -1 and 20 fit int8, while the 300 used below
  // does not and fails as a key error.
  std::map<int8_t, std::string> small;
  ASSERT_TRUE(DecodeOne(*enc, &small).ok());
  EXPECT_EQ(small.at(-1), "a");
  std::map<int64_t, std::string> big{{300, "c"}};
  EXPECT_EQ(DecodeOne(*EncodeOne(big), &small).ToString(), "failed to unmarshal number key 300");
  std::map<bool, int32_t> bools{{true, 1}};
  EXPECT_EQ(EncodeOne(bools).status().ToString(), "unsupported key type: bool");
  // The document itself is well formed; the decoder refuses because of the map's key type.
  EXPECT_EQ(DecodeOne(*enc, &bools).ToString(), "unsupported key type: bool");

  // Existing entries stay; a string is refused with the map's type.
  std::map<std::string, int32_t> keep{{"old", 1}};
  // Unlike a D target, a map is merged into: "old" survives beside "new", giving two entries.
  ASSERT_TRUE(DecodeOne(DocValue(p::D{{"new", int32_t{2}}}), &keep).ok());
  EXPECT_EQ(keep.size(), 2u);
  bsoncore::OwnedValue s{BT::String, {}};
  bsoncore::AppendString(s.Data, "x");
  EXPECT_EQ(DecodeOne(s, &keep).ToString(), "cannot decode string into a map[string]int32");

  // Empty any-value entries are written as null.
  std::map<std::string, std::any> anys{{"n", std::any()}};
  EXPECT_EQ(EncodeOne(anys)->View().Document().Lookup("n").Type, BT::Null);
}

TEST(DefaultCodecsTest, Sequences) {
  // The empty slot is written as null and not skipped, so "x" keeps index 2. Array elements are
  // looked up by their index as a string key.
  std::vector<std::any> mixed{int32_t{1}, std::any(), std::string("x")};
  Result<bsoncore::OwnedValue> arr = EncodeOne(mixed);
  ASSERT_TRUE(arr.ok());
  bsoncore::Document a = arr->View().Array();
  EXPECT_EQ(a.Lookup("0").Type, BT::Int32);
  EXPECT_EQ(a.Lookup("1").Type, BT::Null);
  EXPECT_EQ(a.Lookup("2").Type, BT::String);

  std::vector<int32_t> ints;
  // A document is no source for a list of plain integers, though the last case here decodes one
  // into an array of E.
  EXPECT_EQ(DecodeOne(DocValue(p::D{{"a", 1}}), &ints).ToString(),
            "cannot decode document into []int32");
  bsoncore::OwnedValue bin{BT::Binary, {}};
  bsoncore::AppendBinary(bin.Data, 0, bsoncore::AsBytes("hi"));
  EXPECT_EQ(DecodeOne(bin, &ints).ToString(),
            "SliceDecodeValue can only decode a binary into a byte array, got int32");

  std::array<int32_t, 5> five{9, 9, 9, 9, 9};
  std::vector<int32_t> three{1, 2, 3};
  ASSERT_TRUE(DecodeOne(*EncodeOne(three), &five).ok());
  // A fixed array takes fewer elements than it has room for: the first three are replaced and the
  // remaining 9s stay. More elements than slots is an error, as the two-element array shows.
  EXPECT_EQ(five, (std::array<int32_t, 5>{1, 2, 3, 9, 9}));
  std::array<int32_t, 2> two{};
  EXPECT_EQ(DecodeOne(*EncodeOne(three), &two).ToString(),
            "more elements returned in array than can fit inside [2]int32, got 3 elements");
  std::array<uint8_t, 4> bytes{7, 7, 7, 7};
  ASSERT_TRUE(DecodeOne(bin, &bytes).ok());
  // Binary follows the same rule: two bytes replace the first two slots and the 7s after them
  // stay.
  EXPECT_EQ(bytes, (std::array<uint8_t, 4>{'h', 'i', 7, 7}));
  EXPECT_EQ(DecodeOne(bin, &five).ToString(),
            "ArrayDecodeValue can only be used to decode binary into a byte array, got binary");
  std::array<p::E, 2> pairs;
  // Each key and value of the document fills one E, so this one-entry document sets only the first
  // slot.
  ASSERT_TRUE(DecodeOne(DocValue(p::D{{"k", int32_t{1}}}), &pairs).ok());
  EXPECT_EQ(pairs[0].Key, "k");
}

TEST(DefaultCodecsTest, ElementFailuresReportTheirPath) {
  // Elements 0 and 1 decode as integers and the string at index 2 fails, under key "a". The path
  // runs from the outside in, so Keys() is {"a", "2"} and the message joins it as "a.2".
  p::D doc{{"a", p::A{int32_t{1}, int32_t{2}, std::string("x")}}};
  std::map<std::string, std::vector<int32_t>> target;
  Status st = DecodeOne(DocValue(doc), &target);
  ASSERT_NE(st.As<DecodeError>(), nullptr) << st.ToString();
  EXPECT_EQ(st.As<DecodeError>()->Keys(), (std::vector<std::string>{"a", "2"}));
  EXPECT_EQ(st.ToString(), "error decoding key a.2: cannot decode string into an integer type");
}

struct SelfDoc {
  int32_t n = 0;
  Result<std::vector<uint8_t>> MarshalBSON() {  // offered only through an address
    bsoncore::Buffer e, d;
    bsoncore::AppendInt32Element(e, "n", n);
    bsoncore::BuildDocument(d, {e});
    return d;
  }
};

// Picks its own BSON type, where MarshalBSON can only yield a document. The method is const, so it
// is offered by value.
struct SelfValue {
  Result<MarshaledValue> MarshalBSONValue() const {
    MarshaledValue mv;
    mv.type = BT::String;
    bsoncore::AppendString(mv.data, "self");
    return mv;
  }
};

TEST(DefaultCodecsTest, HooksChooseTheirReceiver) {
  SelfDoc sd{4};
  OneValueWriter w;
  // A handle from Value::Of has no address to offer, so the non-const method is out of reach and
  // the encoder refuses. The same object then encodes through EncodeOne, which passes its address.
  EXPECT_EQ(DefaultValueEncoders::MarshalerEncodeValue(EC(), *w, Value::Of(sd)).ToString(),
            "MarshalerEncodeValue can only encode valid bsoncodec.Marshaler, but got "
            "bsoncodec.SelfDoc");
  Result<bsoncore::OwnedValue> through_addr = EncodeOne(sd);
  ASSERT_TRUE(through_addr.ok()) << through_addr.status().ToString();
  EXPECT_EQ(through_addr->View().Document().Lookup("n").Int32(), 4);

  // A null pointer to a type with a hook is written as null; the hook must not be called without
  // an object.
  std::unique_ptr<SelfValue> null_hook;
  EXPECT_EQ(EncodeOne(null_hook)->Type, BT::Null);
  SelfValue sv;
  EXPECT_EQ(EncodeOne(sv)->View().StringValue(), "self");
}

TEST(DefaultCodecsTest, PointerLookupFailureIsRemembered) {
  // A new codec is needed because the test depends on it having remembered nothing yet.
  auto codec = NewPointerCodec();
  std::unique_ptr<std::complex<double>> c = std::make_unique<std::complex<double>>();
  OneValueWriter w1, w2;
  // The first call looks up the pointee, so its message names complex128. The second is answered
  // from the remembered failure and names the pointer type, and that difference is how the test
  // tells the two paths apart. The pointer is non-null because a null one would not need a pointee
  // encoder.
  EXPECT_EQ(codec->EncodeValue(EC(), *w1, Value::AddressOf(c)).ToString(),
            "no encoder found for complex128");
  EXPECT_EQ(codec->EncodeValue(EC(), *w2, Value::AddressOf(c)).ToString(),
            "no encoder found for *complex128");
}

struct Rec {
  int32_t n = 0;
  static constexpr auto Fields() { return typedesc::Fields(typedesc::Field("N", &Rec::n)); }
};

TEST(DefaultCodecsTest, PointerAnswersBelongToTheirRegistry) {
  RegistryBuilder rb = NewRegistryBuilder();
  // Built before the Rec encoder is registered, so r1 must go on writing Rec as a document while
  // r2 uses the new encoder.
  std::shared_ptr<Registry> r1 = rb.Build();
  rb.RegisterTypeEncoder(TypeOf<Rec>(), std::make_shared<const ValueEncoderFunc>(
                                            [](EncodeContext, bsonrw::ValueWriter& vw,
                                               const Value&) { return vw.WriteString("own"); }));
  std::shared_ptr<Registry> r2 = rb.Build();
  auto p = std::make_unique<Rec>(Rec{4});
  Value val = Value::AddressOf(p);
  // Both registries hold the builder's one pointer codec; each gets its own
  // answer for the pointee, whichever asked first.
  const std::pair<const Registry*, BT> cases[] = {
      {r1.get(), BT::EmbeddedDocument}, {r2.get(), BT::String}, {r1.get(), BT::EmbeddedDocument}};
  for (const auto& [reg, want] : cases) {
    OneValueWriter w;
    EncoderPtr enc = *reg->LookupEncoder(val.type());
    // The context carries the registry that supplied the encoder; the pointer codec is shared, so
    // this is how it knows whose pointee encoder to use.
    ASSERT_TRUE(enc->EncodeValue(EncodeContext{reg, false}, *w, val).ok());
    EXPECT_EQ(w.Written().Type, want);
  }
}

TEST(DefaultCodecsTest, TimesAndStrings) {
  // BSON datetimes count milliseconds: 5 s is 5000, and 1999999 ns adds only 1 because the rest is
  // dropped, giving 5001.
  Time t = Time::FromUnix(5, 1999999);
  EXPECT_EQ(EncodeOne(t)->View().DateTime(), 5001);
  // One nanosecond before the epoch gives -1, not 0, so rounding is downward and not toward zero.
  Time before = Time::FromUnix(0, -1);
  EXPECT_EQ(EncodeOne(before)->View().DateTime(), -1);
  bsoncore::OwnedValue oid{BT::ObjectID, {}};
  p::ObjectID id;
  // Only the last of the 12 bytes is set, so the hex string is 22 zeros followed by ff. This
  // direction uses hex, although decoding a string into an ObjectID does not.
  id.bytes[11] = 0xff;
  bsoncore::AppendObjectID(oid.Data, id);
  std::string s;
  ASSERT_TRUE(DecodeOne(oid, &s).ok());
  EXPECT_EQ(s, "0000000000000000000000ff");
}

TEST(DefaultCodecsTest, UnregisteredOperationsStayCallable) {
  using DVD = DefaultValueDecoders;
  // Called directly, this function refuses subtype 2, which ByteSliceCodec accepts.
  bsoncore::OwnedValue b2{BT::Binary, {}};
  bsoncore::AppendBinary(b2.Data, 2, bsoncore::AsBytes("x"));
  std::vector<uint8_t> bytes;
  std::unique_ptr<bsonrw::ValueReader> vr = bsonrw::NewBSONValueReader(b2.Type, b2.Data);
  EXPECT_EQ(DVD::ByteSliceDecodeValue(DC(), *vr, Value::AddressOf(bytes)).ToString(),
            "ByteSliceDecodeValue can only be used to decode subtype 0x00 for binary, got 2");
  bsoncore::OwnedValue ms{BT::DateTime, {}};
  bsoncore::AppendDateTime(ms.Data, -1);
  Time t;
  vr = bsonrw::NewBSONValueReader(ms.Type, ms.Data);
  ASSERT_TRUE(DVD::TimeDecodeValue(DC(), *vr, Value::AddressOf(t)).ok());
  // -1 ms is stored as -1 s plus 999000000 ns, so the nanosecond part stays non-negative.
  EXPECT_EQ(t.unix_seconds, -1);
  EXPECT_EQ(t.nanos, 999000000);
  bsoncore::OwnedValue neg{BT::Int32, {}};
  bsoncore::AppendInt32(neg.Data, -1);
  uint64_t u = 0;
  // Each case makes a new reader because the previous one has been consumed.
  vr = bsonrw::NewBSONValueReader(neg.Type, neg.Data);
  EXPECT_EQ(DVD::UintDecodeValue(DC(), *vr, Value::AddressOf(u)).ToString(), "-1 overflows uint64");
  std::map<std::string, std::any> m;
  bsoncore::OwnedValue nested = DocValue(p::D{{"a", p::D{{"b", 1}}}});
  vr = bsonrw::NewBSONValueReader(nested.Type, nested.Data);
  ASSERT_TRUE(DVD::MapDecodeValue(DC(), *vr, Value::AddressOf(m)).ok());
  using AnyMap = std::map<std::string, std::any>;
  // The nested document takes the type of the map around it, where decoding into a D yields a
  // nested D.
  EXPECT_NE(std::any_cast<AnyMap>(&m["a"]), nullptr);
  uint32_t u32 = 70;
  OneValueWriter w;
  ASSERT_TRUE(DefaultValueEncoders::UintEncodeValue(EC(), *w, Value::Of(u32)).ok());
  // With min_size off, this function writes a uint32 as Int64 even though 70 would fit in 32 bits.
  EXPECT_EQ(w.Written().Type, BT::Int64);
}

TEST(DefaultCodecsTest, AnyValueSlotsAndPointees) {
  bsoncore::OwnedValue b0{BT::Binary, {}};
  bsoncore::AppendBinary(b0.Data, 0, bsoncore::AsBytes("ab"));
  bsoncore::OwnedValue b5{BT::Binary, {}};
  bsoncore::AppendBinary(b5.Data, 5, bsoncore::AsBytes("ab"));
  bsonoptions::EmptyInterfaceCodecOptions opt;
  // The option turns subtype 0 into a byte vector, but subtype 5 stays a Binary, since a bare
  // vector would lose the subtype.
  opt.SetDecodeBinaryAsSlice(true);
  auto codec = NewEmptyInterfaceCodec({&opt});
  std::any slot;
  std::unique_ptr<bsonrw::ValueReader> vr = bsonrw::NewBSONValueReader(b0.Type, b0.Data);
  ASSERT_TRUE(codec->DecodeValue(DC(), *vr, Value::AddressOf(slot)).ok());
  EXPECT_NE(std::any_cast<std::vector<uint8_t>>(&slot), nullptr);
  vr = bsonrw::NewBSONValueReader(b5.Type, b5.Data);
  ASSERT_TRUE(codec->DecodeValue(DC(), *vr, Value::AddressOf(slot)).ok());
  EXPECT_NE(std::any_cast<p::Binary>(&slot), nullptr);
  // The default codec keeps Binary for subtype 0 as well.
  ASSERT_TRUE(DecodeOne(b0, &slot).ok());
  EXPECT_NE(std::any_cast<p::Binary>(&slot), nullptr);

  // A non-null pointer is decoded in place.
  auto ptr = std::make_shared<int32_t>(1);
  // Comparing addresses shows the pointee was written in place, so other holders of the same
  // shared_ptr would see the 7 too.
  int32_t* before = ptr.get();
  bsoncore::OwnedValue seven{BT::Int32, {}};
  bsoncore::AppendInt32(seven.Data, 7);
  ASSERT_TRUE(DecodeOne(seven, &ptr).ok());
  EXPECT_EQ(ptr.get(), before);
  EXPECT_EQ(*ptr, 7);
  // A null raw pointer cannot own a new pointee.
  int32_t* raw = nullptr;
  EXPECT_FALSE(DecodeOne(seven, &raw).ok());
}

TEST(DefaultCodecsTest, CodeWithScopeNeedsAScope) {
  p::CodeWithScope with;
  with.Code = p::JavaScript{"f()"};
  with.Scope = p::D{{"x", int32_t{1}}};
  Result<bsoncore::OwnedValue> v = EncodeOne(with);
  ASSERT_TRUE(v.ok()) << v.status().ToString();
  p::CodeWithScope back;
  ASSERT_TRUE(DecodeOne(*v, &back).ok());
  EXPECT_EQ(back.Code.Value, "f()");
  // Scope is a std::any, so the decoder chooses the type, and the scope document comes back as a
  // D.
  ASSERT_NE(std::any_cast<p::D>(&back.Scope), nullptr);
  p::CodeWithScope empty;
  // An empty scope holds no type to look up, so encoding fails with "<nil>" in the message instead
  // of writing an empty document.
  EXPECT_EQ(EncodeOne(empty).status().ToString(), "no encoder found for <nil>");
}

TEST(DefaultCodecsTest, RegistrationOfNullBuildersFaults) {
  // A null builder throws at registration; there is no Status to check.
  EXPECT_THROW(DefaultValueEncoders().RegisterDefaultEncoders(nullptr), InternalFault);
  EXPECT_THROW(DefaultValueDecoders().RegisterDefaultDecoders(nullptr), InternalFault);
}

}  // namespace
}  // namespace dravo::bsoncodec
