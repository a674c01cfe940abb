/*
 * Checks how identifiers are composed, printed and read back. They come from fixed times, fixed
 * hex texts or the process-wide generator, whose random bytes and counter are compared between
 * identifiers, not with fixed values. Error cases compare the message or use Status::Is, which
 * separates ErrInvalidHex from the hex decoder's own errors.
 */
#include "dravo-driver/bson/primitive/objectid.h"

#include <gtest/gtest.h>

namespace dravo::primitive {
namespace {

TEST(ObjectIDTest, SuccessiveIdsDifferOnlyInCounter) {
  auto now = std::chrono::sys_seconds(std::chrono::seconds(1700000000));
  ObjectID a = NewObjectIDFromTimestamp(now);
  ObjectID b = NewObjectIDFromTimestamp(now);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a.bytes[i], b.bytes[i]) << i;
  auto counter = [](const ObjectID& id) {
    return static_cast<uint32_t>(id.bytes[9]) << 16 | static_cast<uint32_t>(id.bytes[10]) << 8 |
           id.bytes[11];
  };
  // The mask matches the three stored bytes: a counter of 0xffffff must be followed by 0. A step
  // of exactly one holds only while no other thread makes an identifier between the two calls.
  EXPECT_EQ((counter(a) + 1) & 0xFFFFFF, counter(b));
  EXPECT_EQ(a.Timestamp(), now);
}

TEST(ObjectIDTest, NilForms) {
  EXPECT_EQ(NilObjectID.Hex(), std::string(24, '0'));
  EXPECT_EQ(NilObjectID.String(), "ObjectID(\"000000000000000000000000\")");
  EXPECT_TRUE(NilObjectID.IsZero());
  EXPECT_FALSE(NewObjectID().IsZero());
}

TEST(ObjectIDTest, TimestampIsUnsigned) {
  ObjectID id;
  // All ones must read as 4294967295; a signed 32-bit reading would give -1, a time before the
  // epoch.
  id.bytes[0] = id.bytes[1] = id.bytes[2] = id.bytes[3] = 0xFF;
  EXPECT_EQ(id.Timestamp().time_since_epoch().count(), 4294967295LL);
}

TEST(ObjectIDTest, FromHex) {
  Result<ObjectID> upper = ObjectIDFromHex("0123456789ABCDEF01234567");
  ASSERT_TRUE(upper.ok());
  EXPECT_EQ(upper->Hex(), "0123456789abcdef01234567");
  // 22 valid digits make 11 whole bytes, so only the size is wrong and ErrInvalidHex is due.
  EXPECT_TRUE(ObjectIDFromHex(std::string(22, 'a')).status().Is(ErrInvalidHex()));
  EXPECT_TRUE(ObjectIDFromHex("").status().Is(ErrInvalidHex()));
  Status odd = ObjectIDFromHex(std::string(23, 'a')).status();
  EXPECT_FALSE(odd.ok());
  EXPECT_FALSE(odd.Is(ErrInvalidHex()));
  EXPECT_NE(odd.ToString().find("odd length"), std::string::npos);
  // The length of 24 is right here, so the error can only come from the final g.
  Status bad = ObjectIDFromHex("0123456789abcdef0123456g").status();
  EXPECT_FALSE(bad.Is(ErrInvalidHex()));
  EXPECT_NE(bad.ToString().find("'g'"), std::string::npos);
  EXPECT_EQ(ErrInvalidHex().ToString(), "the provided hex string is not a valid ObjectID");
}

TEST(ObjectIDTest, JSONRoundTrip) {
  ObjectID id = NewObjectID();
  Result<std::string> json = id.MarshalJSON();
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json, "\"" + id.Hex() + "\"");
  ObjectID back;
  ASSERT_TRUE(back.UnmarshalJSON(*json).ok());
  EXPECT_EQ(back, id);
}

TEST(ObjectIDTest, UnmarshalJSONCases) {
  const std::string hex = "0123456789abcdef01234567";
  ObjectID id = *ObjectIDFromHex(hex);
  // Starts from a non-zero identifier, so a null that cleared it would show.
  ObjectID kept = id;
  EXPECT_TRUE(kept.UnmarshalJSON("null").ok());
  EXPECT_EQ(kept, id);

  ObjectID from_oid;
  ASSERT_TRUE(from_oid.UnmarshalJSON("{\"$oid\": \"" + hex + "\"}").ok());
  EXPECT_EQ(from_oid, id);

  // Non-zero at the start; otherwise an empty string that was simply ignored would pass too.
  ObjectID emptied = id;
  ASSERT_TRUE(emptied.UnmarshalJSON("\"\"").ok());
  EXPECT_TRUE(emptied.IsZero());

  ObjectID n;
  // The first two texts are valid JSON without a string to decode, the third is a string of the
  // wrong length, and the last is not JSON at all, so three separate checks are exercised.
  EXPECT_EQ(n.UnmarshalJSON("12").ToString(), "not an extended JSON ObjectID");
  EXPECT_EQ(n.UnmarshalJSON("{\"$oid\": 1}").ToString(), "not an extended JSON ObjectID");
  EXPECT_EQ(n.UnmarshalJSON("\"abc\"").ToString(),
            "cannot unmarshal into an ObjectID, the length must be 24 but it is 3");
  EXPECT_FALSE(n.UnmarshalJSON("{not json").ok());
}

// A quoted ten-character text is twelve bytes long; it must be read as JSON
// (and refused for its length), never copied in as raw identifier bytes.
TEST(ObjectIDTest, TwelveByteInputIsParsedAsJSON) {
  ObjectID id;
  Status s = id.UnmarshalJSON("\"0123456789\"");
  EXPECT_EQ(s.ToString(), "cannot unmarshal into an ObjectID, the length must be 24 but it is 10");
  EXPECT_TRUE(id.IsZero());
  // Twelve bytes that are not JSON either: the parse fails, and the identifier staying zero shows
  // that none of them were stored.
  EXPECT_FALSE(id.UnmarshalJSON("abcdefghijkl").ok());
  EXPECT_TRUE(id.IsZero());
}

}  // namespace
}  // namespace dravo::primitive
