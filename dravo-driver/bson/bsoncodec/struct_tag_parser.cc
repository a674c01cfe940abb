/*
 * Builds a field's BSON key and option flags from its declared name and tag text in a single
 * left-to-right pass; the parser class only puts that free function behind the virtual interface,
 * and its result is always a success.
 */
#include "dravo-driver/bson/bsoncodec/struct_tag_parser.h"

#include "internal/numutil/ascii.h"
#include "internal/typedesc/fields.h"

namespace dravo::bsoncodec {
namespace {

class DefaultParser final : public StructTagParser {
 public:
  Result<StructTags> ParseStructTags(const FieldInfo& field) const override {
    return ParseDefaultStructTags(field.name, field.tag);
  }
};

}  // namespace

StructTags ParseDefaultStructTags(std::string_view field_name, std::string_view tag) {
  StructTags out;
  out.Name = numutil::AsciiLower(field_name);
  std::string bson;
  if (auto entry = typedesc::LookupTag(tag, "bson")) {
    bson = std::move(*entry);
  } else if (!tag.empty() && tag.find(':') == std::string_view::npos) {
    bson = std::string(tag);
  }
  // Only the exact text "-" skips the field; "-,omitempty" goes on to the loop and gives the key
  // "-".
  if (bson == "-") {
    out.Skip = true;
    return out;
  }
  size_t start = 0;
  // An empty tag still makes one empty part, which keeps the lower-cased name. For "id,omitempty"
  // the comma is at 2, so part 0 is "id" and part 1 starts at 3.
  for (size_t part = 0;; ++part) {
    size_t comma = bson.find(',', start);
    std::string_view p = std::string_view(bson).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    if (part == 0 && !p.empty()) out.Name = std::string(p);
    if (p == "omitempty")
      out.OmitEmpty = true;
    else if (p == "minsize")
      out.MinSize = true;
    else if (p == "truncate")
      out.Truncate = true;
    else if (p == "inline")
      out.Inline = true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::shared_ptr<const StructTagParser> DefaultStructTagParser() {
  static const auto* kParser = new std::shared_ptr<const StructTagParser>(
      std::make_shared<DefaultParser>());  // never destroyed: codecs hold it until exit
  return *kParser;
}

}  // namespace dravo::bsoncodec
