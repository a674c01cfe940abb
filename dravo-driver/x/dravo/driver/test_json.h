// Documents from Extended JSON text, for the driver's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/bson/raw.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"

namespace dravo::driver {

using Buffer = bsoncore::Buffer;

inline bsoncore::Buffer Json(const std::string& text) {
  bson::Raw raw;
  Status st = bson::UnmarshalExtJSON(text, false, &raw);
  EXPECT_TRUE(st.ok()) << text << ": " << st.ToString();
  return bsoncore::Buffer(raw.Bytes().begin(), raw.Bytes().end());
}

inline bsoncore::Document View(const bsoncore::Buffer& b) {
  return bsoncore::Document(bsoncore::ByteView(b));
}

}  // namespace dravo::driver
