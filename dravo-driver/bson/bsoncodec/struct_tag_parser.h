// Field tags of records: the BSON key of a field and its options, read from the
// field's declared tag text (typedesc::Fields). Parsers are stateless and may
// be shared by any number of threads.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dravo-driver/bson/bsoncodec/typedesc.h"
#include "internal/status/status.h"

namespace dravo::bsoncodec {

struct StructTags {
  std::string Name;  // the BSON key
  bool OmitEmpty = false;
  bool MinSize = false;
  bool Truncate = false;
  bool Inline = false;
  bool Skip = false;
};

// Turns a declared field (name, exportedness, type, tag text, position,
// embedding) into its tags.
class StructTagParser {
 public:
  virtual ~StructTagParser() = default;
  virtual Result<StructTags> ParseStructTags(const FieldInfo& field) const = 0;
};

// A plain function as a StructTagParser.
class StructTagParserFunc final : public StructTagParser {
 public:
  explicit StructTagParserFunc(std::function<Result<StructTags>(const FieldInfo&)> fn)
      : fn_(std::move(fn)) {}
  Result<StructTags> ParseStructTags(const FieldInfo& field) const override { return fn_(field); }

 private:
  std::function<Result<StructTags>(const FieldInfo&)> fn_;
};

// The parser of the system's records. The key is the field's declared name in
// lower case unless the BSON tag gives one. The BSON tag is the tag text's
// `bson` entry; without one, a non-empty tag text with no ':' is the BSON tag
// as a whole. "-" skips the field; otherwise the tag splits at ',' into the key
// (when the first part is not empty) and the options omitempty, minsize,
// truncate and inline (any part, the first included); other parts are ignored.
std::shared_ptr<const StructTagParser> DefaultStructTagParser();

// The default rules as a function.
StructTags ParseDefaultStructTags(std::string_view field_name, std::string_view tag);

}  // namespace dravo::bsoncodec
