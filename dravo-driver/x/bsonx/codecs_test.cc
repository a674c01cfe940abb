/*
 * Checks the codecs by comparing bytes with those a Doc marshals itself, and by decoding into
 * containers that already hold something, so that leftovers would show. Marshal sends a Holder
 * through a registry, while DecodeDoc and the direct calls hand a reader and a target to a single
 * codec. The later tests pin the refusals, set the model's registry against the default one, and
 * send a Holder through extended JSON and back.
 */
#include "dravo-driver/x/bsonx/codecs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravo-driver/bson/bsonrw/bson_value_reader.h"
#include "dravo-driver/bson/bsonrw/bson_value_writer.h"
#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "internal/typedesc/fields.h"

namespace dravo::bsonx {
namespace {

namespace td = dravo::typedesc;
using BT = bsontype::Type;
using Bytes = std::vector<uint8_t>;
using bsoncodec::DecodeContext;
using bsoncodec::EncodeContext;

// One field for each kind of container. The expected documents list d, a, v, l, m in the order of
// Fields(), and the comparison is byte for byte, so a reordered field breaks the tests.
struct Holder {
  Doc d;
  Arr a;
  Val v;
  ElemList l;
  MDoc m;
  static constexpr auto Fields() {
    return td::Fields(
        td::Field("D", &Holder::d, R"(bson:"d")"), td::Field("A", &Holder::a, R"(bson:"a")"),
        td::Field("V", &Holder::v, R"(bson:"v")"), td::Field("L", &Holder::l, R"(bson:"l")"),
        td::Field("M", &Holder::m, R"(bson:"m")"));
  }
};

// A failed marshal is recorded but does not stop the test: the caller gets empty bytes, and the
// failed result is never dereferenced.
Bytes Marshal(const bsoncodec::Registry& r, const Holder& h) {
  Result<Bytes> out = bson::MarshalWithRegistry(r, bsoncodec::Value::Of(h));
  EXPECT_TRUE(out.ok()) << out.status().ToString();
  return out.ok() ? *out : Bytes{};
}

Bytes Bson(const Doc& d) { return *d.MarshalBSON(); }

TEST(CodecsTest, NullAndEmptyContainersAndValues) {
  // Default construction leaves d, a, v and m null, and each is written as null. The list has no
  // null state here, so l comes out as an empty document.
  Holder null_ones;
  EXPECT_EQ(Marshal(DefaultRegistry(), null_ones), Bson(Doc{{"d", Null()},
                                                            {"a", Null()},
                                                            {"v", Null()},
                                                            {"l", Document(Doc::Empty())},
                                                            {"m", Null()}}));

  // The same fields, now empty instead of null: the bytes must tell the two states apart.
  Holder empty_ones{Doc::Empty(), Arr::Empty(), Document(MDoc::Empty()), ElemList{}, MDoc::Empty()};
  EXPECT_EQ(Marshal(DefaultRegistry(), empty_ones), Bson(Doc{{"d", Document(Doc::Empty())},
                                                             {"a", Array(Arr::Empty())},
                                                             {"v", Document(Doc::Empty())},
                                                             {"l", Document(Doc::Empty())},
                                                             {"m", Document(Doc::Empty())}}));

  // Each MDoc holds a single entry, so the order in which a map yields its entries cannot change
  // the bytes compared.
  Holder full{Doc{{"x", Int32(1)}}, Arr{String("s"), Null()},
              Document(MDoc{{"k", CodeWithScope("c", Doc{{"s", Boolean(true)}})}}),
              ElemList{{"e", Int64(2)}}, MDoc{{"q", Double(1.5)}}};
  EXPECT_EQ(Marshal(DefaultRegistry(), full),
            Bson(Doc{{"d", Document(Doc{{"x", Int32(1)}})},
                     {"a", Array(Arr{String("s"), Null()})},
                     {"v", Document(Doc{{"k", CodeWithScope("c", Doc{{"s", Boolean(true)}})}})},
                     {"l", Document(Doc{{"e", Int64(2)}})},
                     {"m", Document(Doc{{"q", Double(1.5)}})}}));
}

// Runs a decoder over the document bytes with the model's registry.
Status DecodeDoc(const Bytes& bytes, Doc& target) {
  std::unique_ptr<bsonrw::ValueReader> vr = bsonrw::NewBSONDocumentReader(bytes);
  return PrimitiveCodecs::DocumentDecodeValue(DecodeContext{&DefaultRegistry()}, *vr,
                                              bsoncodec::Value::AddressOf(target));
}

TEST(CodecsTest, DecodingBuildsNonNullContainersAndReplaces) {
  // If decoding appended, the old element would stay in front: Len would be 4 instead of 3 and
  // d[0] would be the old one.
  Doc d{{"old", Int32(1)}};
  ASSERT_TRUE(DecodeDoc(Bson(Doc{{"a", Document(Doc::Empty())},
                                 {"b", Array(Arr::Empty())},
                                 {"c", CodeWithScope("f", Doc{{"s", Int32(1)}})}}),
                        d)
                  .ok());
  ASSERT_EQ(d.Len(), 3u);
  EXPECT_EQ(d[0].Key, "a");
  EXPECT_FALSE(d[0].Value.Document().IsNull());
  EXPECT_EQ(d[0].Value.Document().Len(), 0u);
  EXPECT_FALSE(d[1].Value.Array().IsNull());
  const CodeWithScopeValue cws = d[2].Value.CodeWithScope();
  EXPECT_EQ(cws.Code, "f");
  EXPECT_TRUE(cws.Scope.Equal(Doc{{"s", Int32(1)}}));

  Arr a{Int32(1), Int32(2), Int32(3)};
  Bytes arr_bytes;
  Array(Arr{Int32(9)}).MarshalAppendBSONValue(arr_bytes);
  // The bytes carry no type of their own, so the reader is told that it holds an array.
  std::unique_ptr<bsonrw::ValueReader> vr = bsonrw::NewBSONValueReader(BT::Array, arr_bytes);
  ASSERT_TRUE(PrimitiveCodecs::ArrayDecodeValue(DecodeContext{&DefaultRegistry()}, *vr,
                                                bsoncodec::Value::AddressOf(a))
                  .ok());
  EXPECT_TRUE(a.Equal(Arr{Int32(9)}));

  ElemList l{{"stale", Null()}};
  const Bytes two = Bson(Doc{{"e", Int32(1)}, {"f", Int32(2)}});
  vr = bsonrw::NewBSONDocumentReader(two);
  ASSERT_TRUE(PrimitiveCodecs::ElementSliceDecodeValue(DecodeContext{&DefaultRegistry()}, *vr,
                                                       bsoncodec::Value::AddressOf(l))
                  .ok());
  ASSERT_EQ(l.size(), 2u);
  // With the stale element kept, index 1 would hold e and the size would be 3.
  EXPECT_EQ(l[1].Key, "f");

  Val v;
  // BSON integers are little-endian, so the 7 stands in the first of the eight bytes.
  const Bytes seven = {7, 0, 0, 0, 0, 0, 0, 0};
  vr = bsonrw::NewBSONValueReader(BT::Int64, seven);
  ASSERT_TRUE(PrimitiveCodecs::ValueDecodeValue(DecodeContext{&DefaultRegistry()}, *vr,
                                                bsoncodec::Value::AddressOf(v))
                  .ok());
  EXPECT_TRUE(v.Equal(Int64(7)));
}

TEST(CodecsTest, UnknownTypeAndRefusals) {
  // An element whose type byte is 0x20, as damaged bytes may hold.
  const Bytes damaged = {12, 0, 0, 0, 0x20, 'k', 0, 1, 0, 0, 0, 0};
  Doc d{{"keep", Int32(1)}};
  Status st = DecodeDoc(damaged, d);
  EXPECT_EQ(st.ToString(), "Cannot read unknown BSON type invalid");

  Doc doc;
  bsonrw::valueWriter w;
  st = PrimitiveCodecs::ArrayEncodeValue(EncodeContext{&DefaultRegistry()}, w,
                                         bsoncodec::Value::Of(doc));
  const auto* enc_err = st.As<bsoncodec::ValueEncoderError>();
  ASSERT_NE(enc_err, nullptr);
  EXPECT_EQ(enc_err->Name, "ArrayEncodeValue");
  ASSERT_EQ(enc_err->Types.size(), 1u);
  EXPECT_EQ(enc_err->Types[0], bsoncodec::TypeOf<Arr>());
  EXPECT_EQ(st.ToString(), "ArrayEncodeValue can only encode valid bsonx.Arr, but got bsonx.Doc");

  // The bytes are well formed but the target cannot be written: Of wraps a constant, so the error
  // must come from the check of the target and not from reading.
  const Val fixed = Int32(1);
  const Bytes two = {2, 0, 0, 0};
  std::unique_ptr<bsonrw::ValueReader> vr = bsonrw::NewBSONValueReader(BT::Int32, two);
  st = PrimitiveCodecs::ValueDecodeValue(DecodeContext{&DefaultRegistry()}, *vr,
                                         bsoncodec::Value::Of(fixed));
  const auto* dec_err = st.As<bsoncodec::ValueDecoderError>();
  ASSERT_NE(dec_err, nullptr);
  EXPECT_EQ(dec_err->Name, "ValueDecodeValue");

  try {
    PrimitiveCodecs().RegisterPrimitiveCodecs(nullptr);
    // Reached only if nothing was thrown. FAIL records the failure and returns; an exception of
    // another type is not caught here, so it fails the test as well.
    FAIL() << "no throw";
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(), "argument to RegisterPrimitiveCodecs must not be nil");
  }
}

// An encoder that writes every array as the text "custom".
Status CustomArray(EncodeContext, bsonrw::ValueWriter& vw, const bsoncodec::Value&) {
  // The value is ignored, so finding this text in the output proves that the registry's Arr
  // encoder was called.
  return vw.WriteString("custom");
}

TEST(CodecsTest, CodecsBeforeHooksOnlyInTheModelsRegistry) {
  // Decoding: the codec replaces the elements, the unmarshalling hook appends.
  const Bytes input = Bson(Doc{{"d", Document(Doc{{"y", Int32(2)}})}});
  Holder by_codec;
  // The x already present tells the two paths apart: replacing leaves {y: 2}, appending leaves {x:
  // 1, y: 2}.
  by_codec.d = Doc{{"x", Int32(1)}};
  ASSERT_TRUE(
      bson::UnmarshalWithRegistry(DefaultRegistry(), input, bson::TargetOf(&by_codec)).ok());
  EXPECT_TRUE(by_codec.d.Equal(Doc{{"y", Int32(2)}}));
  Holder by_hook;
  by_hook.d = Doc{{"x", Int32(1)}};
  ASSERT_TRUE(
      bson::UnmarshalWithRegistry(bson::DefaultRegistry(), input, bson::TargetOf(&by_hook)).ok());
  EXPECT_TRUE(by_hook.d.Equal(Doc{{"x", Int32(1)}, {"y", Int32(2)}}));

  // Encoding: a value's nested array goes through the registry's Arr encoder under the
  // codecs, and through the value's own bytes under the hooks.
  auto custom = std::make_shared<const bsoncodec::ValueEncoderFunc>(CustomArray);
  // Registered after the model's own codecs, so for Arr this encoder takes the place of
  // ArrayEncodeValue.
  auto codecs = NewRegistryBuilder().RegisterTypeEncoder(bsoncodec::TypeOf<Arr>(), custom).Build();
  auto hooks =
      bson::NewRegistryBuilder().RegisterTypeEncoder(bsoncodec::TypeOf<Arr>(), custom).Build();
  Holder h;
  h.v = Array(Arr{Int32(1)});
  // The field a is an Arr and v holds an array inside a Val. Both read custom, because
  // ValueEncodeValue finds the Arr encoder through the registry it is given.
  EXPECT_EQ(Marshal(*codecs, h), Bson(Doc{{"d", Null()},
                                          {"a", String("custom")},
                                          {"v", String("custom")},
                                          {"l", Document(Doc::Empty())},
                                          {"m", Null()}}));
  Bytes through_hooks = Marshal(*hooks, h);
  // Read back so that two fields can be checked alone: v keeps its real array, while the field a
  // still goes to the registered encoder.
  Result<Doc> back = ReadDoc(through_hooks);
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->Lookup("v").Equal(Array(Arr{Int32(1)})));
  EXPECT_TRUE(back->Lookup("a").Equal(String("custom")));
}

TEST(CodecsTest, ExtendedJSONRoundTrip) {
  Holder h;
  h.d = Doc{{"n", Int32(5)}, {"t", Timestamp(1, 2)}};
  // Parentheses make sixteen bytes of value 1; braces would make two bytes, 16 and 1.
  h.a = Arr{Binary(4, Bytes(16, 1))};
  // A null MDoc is written as null, which its unmarshalling hook cannot read back.
  h.m = MDoc{{"k", Int32(1)}};
  Result<Bytes> json =
      bson::MarshalExtJSONWithRegistry(DefaultRegistry(), bsoncodec::Value::Of(h), true, false);
  ASSERT_TRUE(json.ok()) << json.status().ToString();
  Holder back;
  Status st =
      bson::UnmarshalExtJSONWithRegistry(DefaultRegistry(), *json, true, bson::TargetOf(&back));
  ASSERT_TRUE(st.ok()) << st.ToString() << "\n" << std::string(json->begin(), json->end());
  EXPECT_TRUE(back.d.Equal(&h.d));
  EXPECT_TRUE(back.a.Equal(h.a));
  EXPECT_TRUE(back.m.Equal(h.m));
}

}  // namespace
}  // namespace dravo::bsonx
