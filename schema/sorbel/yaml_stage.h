// The YAML form of pipeline stages when a schema file is written: ordered
// mappings whose values read back, through the file loader, as the same BSON
// values with the same types.
#pragma once

#include <string>
#include <vector>

#include "dravo-driver/bson/primitive/primitive.h"
#include "internal/status/status.h"
#include "internal/typedesc/fields.h"
#include "tarnyaml/value.h"

namespace dravo::sorbel {

// One pair of an ordered mapping as the YAML module writes it.
struct YAMLPair {
  std::string key;
  tarnyaml::Value value;

  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Key", &YAMLPair::key),
                            typedesc::Field("Value", &YAMLPair::value));
  }
};
using YAMLMapping = std::vector<YAMLPair>;

// The stage as an ordered mapping. Texts, booleans, null, 32-bit integers and
// 64-bit integers beyond the 32-bit range are plain scalars; doubles keep a
// fraction or an exponent in their text (10.0, 1e+06, .nan); documents are
// mappings in their order (unordered ones sorted by key) and arrays
// sequences; every other BSON value, a 64-bit integer that a 32-bit one could
// hold included, is written as its canonical Extended JSON wrapper mapping
// ({$oid: ...}, {$numberLong: "5"}, {$date: {$numberLong: ...}}), which the
// loader turns back into that value. A value of a type BSON does not know
// fails.
Result<YAMLMapping> StageToYAML(const primitive::D& stage);

}  // namespace dravo::sorbel
