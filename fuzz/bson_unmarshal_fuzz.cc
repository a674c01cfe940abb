// Unmarshalling outside bytes and text through the default registry: binary
// BSON into an ordered document, a map and a record; the same input as
// Extended JSON into an any-value slot. Whatever the input, decoding ends
// with a value or an error, and a decoded document marshals again.
#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/bson/bsoncodecdefaults/platform_types.h"
#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/bson/primitive/primitive.h"
#include "internal/typedesc/fields.h"

namespace {

namespace p = dravo::primitive;
namespace td = dravo::typedesc;

struct Target {
  std::string name;
  int8_t small = 0;
  uint16_t u = 0;
  float f = 0;
  std::vector<int32_t> list;
  std::map<int32_t, std::string> by_number;
  std::optional<p::D> doc;
  std::array<uint8_t, 4> four{};
  dravo::bsoncodec::Time when;
  std::any any;
  static constexpr auto Fields() {
    return td::Fields(td::Field("Name", &Target::name), td::Field("Small", &Target::small),
                      td::Field("U", &Target::u), td::Field("F", &Target::f),
                      td::Field("List", &Target::list), td::Field("ByNumber", &Target::by_number),
                      td::Field("Doc", &Target::doc), td::Field("Four", &Target::four),
                      td::Field("When", &Target::when), td::Field("Any", &Target::any));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  p::D d;
  if (dravo::bson::Unmarshal(bytes, &d).ok()) {
    (void)dravo::bson::Marshal(d);
    (void)dravo::bson::MarshalExtJSON(d, true, false);
  }
  p::M m;
  (void)dravo::bson::Unmarshal(bytes, &m);
  Target t;
  (void)dravo::bson::Unmarshal(bytes, &t);

  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::any any;
  if (dravo::bson::UnmarshalExtJSON(text, false, &any).ok()) {
    (void)dravo::bson::MarshalExtJSON(any, false, false);
  }
  Target from_json;
  (void)dravo::bson::UnmarshalExtJSON(text, false, &from_json);
  return 0;
}
