/*
 * Compares write and read concerns through the extended JSON text of the BSON they render to. This
 * checks field order and number types along with the values.
 */
#include "dravo-driver/dravo/writeconcern/writeconcern.h"

#include <gtest/gtest.h>

#include "dravo-driver/dravo/readconcern/readconcern.h"

namespace dravo::writeconcern {
namespace {

// Folds a failure into the text, so one string comparison covers both outcomes.
std::string Rendered(const WriteConcern& wc) {
  Result<bsoncore::Buffer> r = wc.MarshalBSONValue();
  if (!r.ok()) return "error: " + r.status().ToString();
  return bsoncore::Document(bsoncore::ByteView(*r)).String();
}

TEST(WriteConcern, Rendering) {
  EXPECT_EQ(Rendered(New({WMajority()})), R"({"w": "majority"})");
  // w is written as an int32 and wtimeout as an int64, hence the two different number wrappers.
  EXPECT_EQ(Rendered(New({W_(2), J(true), WTimeout(std::chrono::milliseconds(1500))})),
            R"({"w": {"$numberInt":"2"},"j": true,"wtimeout": {"$numberLong":"1500"}})");
  EXPECT_EQ(Rendered(New({W_(-1)})), "error: write concern `w` field cannot be a negative number");
  EXPECT_EQ(Rendered(New({WTimeout(std::chrono::milliseconds(-1))})),
            "error: write concern `wtimeout` field cannot be negative");
  // With no options, no field is set. Is checks for the shared error itself rather than its text.
  EXPECT_TRUE(New().MarshalBSONValue().status().Is(ErrEmptyWriteConcern()));
  EXPECT_TRUE(AckWrite(nullptr));
  WriteConcern w0 = New({W_(0)});
  // Only a present concern with w=0 and no j is unacknowledged; a null one counts as acknowledged.
  EXPECT_FALSE(AckWrite(&w0));
  EXPECT_TRUE(WithOptions(nullptr, {WMajority()}).Acknowledged());
}

TEST(ReadConcern, Rendering) {
  auto text = [](const readconcern::ReadConcern& rc) {
    bsoncore::Buffer b = rc.MarshalBSONValue();
    return bsoncore::Document(bsoncore::ByteView(b)).String();
  };
  EXPECT_EQ(text(readconcern::Majority()), R"({"level": "majority"})");
  EXPECT_EQ(text(readconcern::New()), "{}");
  EXPECT_EQ(readconcern::Majority().GetLevel(), "majority");
}

}  // namespace
}  // namespace dravo::writeconcern
