/*
 * Builds a read concern by applying options in order, so a later level replaces an earlier one,
 * and encodes it as a BSON document.
 */
#include "dravo-driver/dravo/readconcern/readconcern.h"

namespace dravo::readconcern {

ReadConcern New(const std::vector<Option>& options) {
  ReadConcern rc;
  for (const Option& opt : options) opt(&rc);
  return rc;
}

Option Level(std::string level) {
  // The level is copied, not moved, so the option can be applied again.
  return [level = std::move(level)](ReadConcern* rc) { rc->level_ = level; };
}

bsoncore::Buffer ReadConcern::MarshalBSONValue() const {
  bsoncore::Buffer doc;
  int32_t idx = bsoncore::AppendDocumentStart(doc);
  if (!level_.empty()) bsoncore::AppendStringElement(doc, "level", level_);
  bsoncore::AppendDocumentEnd(doc, idx).IgnoreError();  // idx was just reserved
  return doc;
}

}  // namespace dravo::readconcern
