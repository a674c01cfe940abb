// The encoder and decoder of records: one BSON document element per field, by
// way of a description of the record type built once from the declared fields
// and tags and cached per codec. The cache is read under a read lock and
// written under a write lock, never held while a description is built, so a
// codec may be shared by any number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsoncodec/registry.h"
#include "dravo-driver/bson/bsoncodec/struct_tag_parser.h"
#include "dravo-driver/bson/bsoncodec/typedesc.h"
#include "dravo-driver/bson/bsonoptions/bsonoptions.h"
#include "internal/status/status.h"

namespace dravo::bsoncodec {

struct fieldDescription {
  std::string name;       // the BSON key
  std::string fieldName;  // the declared name
  int idx = 0;            // position in its own record
  bool omitEmpty = false;
  bool minSize = false;
  bool truncate = false;
  // For a field taken over from an inlined record: the positions from the top
  // record down to the field; empty for a field of the record itself.
  std::vector<int> inline_path;
  // The field type's codecs, null when the registry has none. Owned by the
  // registry the description was made with (held by raw pointer: a registry's
  // record codec holding its codecs would make a cycle of owners).
  const ValueEncoder* encoder = nullptr;
  const ValueDecoder* decoder = nullptr;
  const CodecZeroer* zeroer = nullptr;  // the encoder, when it judges emptiness itself
};

struct structDescription {
  std::unordered_map<std::string, size_t> fm;  // BSON key to position in fl
  std::vector<fieldDescription> fl;            // in field order
  int inlineMap = -1;                          // position of the inline map field
  bool inline_ = false;                        // some field carries inline
};

class StructCodec final : public ValueCodec {
 public:
  StructCodec(std::shared_ptr<const StructTagParser> parser,
              const bsonoptions::StructCodecOptions& merged);

  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const override;
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const override;

  // The description of record type t with the codecs of registry r, built on
  // first use with that registry. REQUIRES: r outlives the calls that use it.
  Result<std::shared_ptr<const structDescription>> describeStruct(const Registry* r,
                                                                  const Type* t) const;

  bool DecodeZeroStruct = false;
  bool DecodeDeepZeroInline = false;
  bool EncodeOmitDefaultStruct = false;
  bool AllowUnexportedFields = false;
  bool OverwriteDuplicatedInlinedFields = false;

 private:
  Result<std::shared_ptr<const structDescription>> describe(const Registry* r, const Type* t,
                                                            std::vector<const Type*>& open) const;
  bool isZero(const Value& v) const;

  mutable std::shared_mutex l_;
  // Keyed by registry as well: the codecs a description holds belong to the
  // registry it was made with.
  mutable std::unordered_map<RegistryTypeKey, std::shared_ptr<const structDescription>,
                             RegistryTypeKeyHash>
      cache_;
  std::shared_ptr<const StructTagParser> parser_;
};

// A record codec with parser and the merged options; fails with "a
// StructTagParser must be provided to NewStructCodec" without a parser.
Result<std::shared_ptr<StructCodec>> NewStructCodec(
    std::shared_ptr<const StructTagParser> parser,
    const std::vector<const bsonoptions::StructCodecOptions*>& opts = {});

// The record codec every registry of the system uses: the default parser, no
// options.
std::shared_ptr<StructCodec> NewDefaultStructCodec();

}  // namespace dravo::bsoncodec
