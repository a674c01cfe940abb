/*
 * Checks the merge rules of the option records: starting values, last present value wins, null and
 * absent entries skipped, and inputs unchanged. Comparing an optional with a bool also proves
 * presence, since an empty optional equals neither true nor false.
 */
#include "dravo-driver/bson/bsonoptions/bsonoptions.h"

#include <gtest/gtest.h>

namespace dravo::bsonoptions {
namespace {

TEST(BsonOptionsTest, EmptyMergeLeavesAllAbsentExceptTheTwoTrueDefaults) {
  EXPECT_FALSE(MergeMapCodecOptions({}).EncodeNilAsEmpty.has_value());
  EXPECT_FALSE(MergeUIntCodecOptions({}).EncodeToMinSize.has_value());
  EXPECT_EQ(MergeStringCodecOptions({}).DecodeObjectIDAsHex, true);
  StructCodecOptions s = MergeStructCodecOptions({});
  EXPECT_EQ(s.OverwriteDuplicatedInlinedFields, true);
  EXPECT_FALSE(s.DecodeZeroStruct.has_value());
  EXPECT_FALSE(s.AllowUnexportedFields.has_value());
}

TEST(BsonOptionsTest, LaterPresentOptionsWinAndAbsentEntriesAreSkipped) {
  SliceCodecOptions t = SliceCodec();
  t.SetEncodeNilAsEmpty(true);
  SliceCodecOptions f = SliceCodec();
  f.SetEncodeNilAsEmpty(false);
  SliceCodecOptions none = SliceCodec();
  // The null between the two records must not stop the walk, so f is still reached and its false
  // replaces t's true.
  EXPECT_EQ(MergeSliceCodecOptions({&t, nullptr, &f}).EncodeNilAsEmpty, false);
  EXPECT_EQ(MergeSliceCodecOptions({&t, &none}).EncodeNilAsEmpty, true);
}

TEST(BsonOptionsTest, ExplicitFalseTurnsHexDecodingOff) {
  StringCodecOptions on;
  on.SetDecodeObjectIDAsHex(true);
  StringCodecOptions off;
  off.SetDecodeObjectIDAsHex(false);
  // The false has to beat both the record before it and the true that the merge starts from.
  EXPECT_EQ(MergeStringCodecOptions({&on, &off}).DecodeObjectIDAsHex, false);
}

TEST(BsonOptionsTest, SettersChainAndMergeKeepsInputs) {
  MapCodecOptions m = MapCodec();
  m.SetDecodeZerosMap(true).SetEncodeKeysWithStringer(false);
  MapCodecOptions merged = MergeMapCodecOptions({&m});
  EXPECT_EQ(merged.DecodeZerosMap, true);
  EXPECT_EQ(merged.EncodeKeysWithStringer, false);
  EXPECT_FALSE(merged.EncodeNilAsEmpty.has_value());
  // Changing the merged record and then looking at m shows that the two share no state.
  merged.SetDecodeZerosMap(false);
  EXPECT_EQ(m.DecodeZerosMap, true);

  StructCodecOptions s;
  s.SetOverwriteDuplicatedInlinedFields(false).SetDecodeDeepZeroInline(true);
  StructCodecOptions ms = MergeStructCodecOptions({nullptr, &s});
  EXPECT_EQ(ms.OverwriteDuplicatedInlinedFields, false);
  EXPECT_EQ(ms.DecodeDeepZeroInline, true);
}

}  // namespace
}  // namespace dravo::bsonoptions
