// RawValue: a raw BSON value held by a tree node (a constant, a verbatim stage
// or expression, a bucket boundary). A type code and a view of exactly the
// value's bytes, together with the storage those bytes live in, so that a node
// never outlives its bytes. The bytes are never written once a RawValue views
// them; copies share them. Any number of threads may read one at once.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravo-driver/x/bsonx/bsoncore/value.h"

namespace dravo::dravoast::ast {

struct RawValue {
  bsontype::Type Type{};
  bsoncore::ByteView Data;
  // What keeps Data alive; null only for bytes that live for the whole program.
  std::shared_ptr<const void> Owner;

  RawValue() = default;
  RawValue(bsoncore::Value v, std::shared_ptr<const void> owner)
      : Type(v.Type), Data(v.Data), Owner(std::move(owner)) {}

  // A value owning its bytes.
  static RawValue Own(bsontype::Type t, std::vector<uint8_t> bytes);
  static RawValue Own(bsoncore::OwnedValue v) { return Own(v.Type, std::move(v.Data)); }
  // A value over bytes that outlive the program's every use (static tables).
  static RawValue Static(bsoncore::Value v) { return RawValue(v, nullptr); }

  bsoncore::Value Core() const { return {Type, Data}; }
  size_t size() const { return Data.size(); }
};

}  // namespace dravo::dravoast::ast
