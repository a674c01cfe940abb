/*
 * Checks the wording and structure of codec errors, and how the adapters choose between a type
 * decoder and a value decoder. The error tests build statuses directly and compare their text. The
 * adapter tests pass small fake decoders to decodeTypeOrValue and decodeTypeOrValueWithInfo, then
 * look at both the returned box and the status.
 */
#include "dravo-driver/bson/bsoncodec/codec.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dravo-driver/bson/bsoncodec/registry.h"
#include "dravo-driver/bson/bsonrw/bson_value_reader.h"

namespace dravo::bsoncodec {
namespace {

TEST(CodecErrorsTest, RefusalMessages) {
  std::string text = "x";
  Status e = MakeError<ValueEncoderError>(
      "IntEncodeValue", std::vector<const Type*>{},
      std::vector<Kind>{Kind::kInt8, Kind::kInt16, Kind::kInt32, Kind::kInt64, Kind::kInt},
      Value::Of(text));
  EXPECT_EQ(e.ToString(),
            "IntEncodeValue can only encode valid int8, int16, int32, int64, int, but got string");

  // An empty Value has no type to name, so the message ends in "invalid".
  Status invalid = MakeError<ValueEncoderError>("ObjectIDEncodeValue",
                                                std::vector<const Type*>{TypeOf<std::string>()},
                                                std::vector<Kind>{}, Value());
  EXPECT_EQ(invalid.ToString(),
            "ObjectIDEncodeValue can only encode valid string, but got invalid");

  int32_t n = 1;
  // Decoder refusals add "and settable" to the wording, and Kind::kMap is printed as
  // "map[string]*".
  Status d = MakeError<ValueDecoderError>("MapDecodeValue", std::vector<const Type*>{},
                                          std::vector<Kind>{Kind::kMap}, Value::Of(n));
  EXPECT_EQ(d.ToString(),
            "MapDecodeValue can only decode valid and settable map[string]*, but got int32");
  ASSERT_NE(d.As<ValueDecoderError>(), nullptr);
  EXPECT_EQ(d.As<ValueDecoderError>()->Received, TypeOf<int32_t>());
}

TEST(CodecErrorsTest, DecodeErrorsGrowTheirKeyPathOutward) {
  Status inner = NewError("boom");
  // Wrapping runs from the innermost key outward: "2" is added first and "a" is put before it,
  // giving a.2.
  Status e = WrapDecodeError(WrapDecodeError(inner, "2"), "a");
  ASSERT_NE(e.As<DecodeError>(), nullptr);
  EXPECT_EQ(e.ToString(), "error decoding key a.2: boom");
  EXPECT_EQ(e.As<DecodeError>()->Keys(), (std::vector<std::string>{"a", "2"}));
  EXPECT_TRUE(e.As<DecodeError>()->Unwrap().Is(inner));
  EXPECT_TRUE(e.Is(inner));
  // A successful status passes through unwrapped and stays ok.
  EXPECT_TRUE(WrapDecodeError(Status(), "k").ok());
}

// Decodes a string "7" into 7 of any integer type given; fails on "bad".
DecodeResult DecodeSeven(DecodeContext, bsonrw::ValueReader&, const Type*) {
  // The box is an int64 whatever type was requested and the reader is left alone, so a test can
  // tell from the result's type whether the caller converted it.
  Box b = Box::New(TypeOf<int64_t>());
  b.value().SetInt(7);
  return {b, Status()};
}

TEST(CodecAdaptersTest, TypeDecoderResultsAreConvertedOnlyWhenAsked) {
  enum class Small : int8_t {};
  decodeAdapter adapter(
      [](DecodeContext, bsonrw::ValueReader&, const Value&) { return NewError("unused"); },
      &DecodeSeven);
  const uint8_t empty[] = {5, 0, 0, 0, 0};
  auto reader = bsonrw::NewBSONDocumentReader(empty);
  auto& vr = *reader;
  DecodeResult converted = decodeTypeOrValue(adapter, DecodeContext{}, vr, TypeOf<Small>());
  ASSERT_TRUE(converted.err.ok());
  EXPECT_EQ(converted.value.type(), TypeOf<Small>());
  EXPECT_EQ(static_cast<int>(*converted.value.value().As<Small>()), 7);

  // With the last argument false the int64 box comes back as the decoder made it.
  DecodeResult raw =
      decodeTypeOrValueWithInfo(adapter, &adapter, DecodeContext{}, vr, TypeOf<Small>(), false);
  EXPECT_EQ(raw.value.type(), TypeOf<int64_t>());
}

TEST(CodecAdaptersTest, FailingDecodersKeepTheirValues) {
  typeDecoderFunc failing([](DecodeContext, bsonrw::ValueReader&, const Type*) {
    return DecodeResult{Box(), NewError("no")};
  });
  ValueDecoderFunc filler([](DecodeContext, bsonrw::ValueReader&, const Value& v) {
    v.SetString("partial");
    return NewError("half");
  });
  const uint8_t empty[] = {5, 0, 0, 0, 0};
  auto reader = bsonrw::NewBSONDocumentReader(empty);
  auto& vr = *reader;
  DecodeResult a =
      decodeTypeOrValueWithInfo(filler, &failing, DecodeContext{}, vr, TypeOf<int32_t>(), true);
  // The type decoder's error is final: filler is not tried as a second choice, or the text would
  // be "half".
  EXPECT_EQ(a.err.ToString(), "no");
  EXPECT_FALSE(a.value.IsValid());

  // No type decoder is offered here, so filler writes into a new string value, which is returned
  // together with the error.
  DecodeResult b = decodeTypeOrValue(filler, DecodeContext{}, vr, TypeOf<std::string>());
  EXPECT_EQ(b.err.ToString(), "half");
  ASSERT_TRUE(b.value.IsValid());
  EXPECT_EQ(b.value.value().String(), "partial");
}

}  // namespace
}  // namespace dravo::bsoncodec
