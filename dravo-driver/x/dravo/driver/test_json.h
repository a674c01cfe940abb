// Documents from Extended JSON text, for the driver's tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/bson/raw.h"
#include "dravo-driver/dravo/description/topology.h"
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

// A command function appending the elements of the document `json` spells.
inline std::function<Status(Buffer&, const description::SelectedServer&)> Elements(
    const std::string& json) {
  Buffer doc = Json(json);
  return [doc](Buffer& dst, const description::SelectedServer&) {
    dst.insert(dst.end(), doc.begin() + 4, doc.end() - 1);
    return Status::OK();
  };
}

}  // namespace dravo::driver
