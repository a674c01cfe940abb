// Reading a schema file's YAML into the records.
#pragma once

#include <string>

#include "internal/status/status.h"
#include "schema/sorbel/sorbel.h"

namespace dravo::sorbel {

// Decodes the first YAML document of `bytes` into `out`, refusing keys that
// match no field; mappings inside stages keep their order, and timestamps in
// them become BSON date-times.
Status DecodeSchemaFile(std::string bytes, Schema* out);

}  // namespace dravo::sorbel
