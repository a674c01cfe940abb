/*
 * Implements the parts of the builders that do not depend on the derived type: storing a cursor
 * reply, checking wire versions and reading numbers from replies. Parser's callback runs inside an
 * operation and fills response, which a builder later turns into a cursor. The number readers
 * answer nullopt for a non-numeric type and leave it to the caller to build the FieldTypeError.
 */
#include "dravo-driver/x/dravo/driver/operation/builder.h"

#include <fmt/format.h>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "internal/numutil/arith.h"

namespace dravo::operation {

// The callback holds a raw this, so the KeptCursor must stay in place until the operation has run.
driver::ProcessResponseFn KeptCursor::Parser() {
  return [this](bsoncore::Document reply, const driver::ServerPtr& srv,
                const description::Server& desc, int) -> Status {
    Result<driver::CursorResponse> cr = driver::NewCursorResponse(reply, srv, desc, scratch);
    if (!cr.ok()) {
      response = driver::CursorResponse{};
      return cr.status();
    }
    response = std::move(cr).value();
    return Status::OK();
  };
}

// A server with no known wire version includes nothing, so RequireWireVersion rejects the
// parameter.
bool Includes(const description::SelectedServer& desc, int32_t v) {
  return desc.Server.WireVersion.has_value() && desc.Server.WireVersion->Includes(v);
}

Status RequireWireVersion(const description::SelectedServer& desc, int32_t v,
                          std::string_view param) {
  if (Includes(desc, v)) return Status::OK();
  return NewError(fmt::format(
      "the '{}' command parameter requires a minimum server wire version of {}", param, v));
}

std::optional<int32_t> Int32From(const bsoncore::Value& v) {
  if (auto d = v.DoubleOK()) return numutil::SaturatingDoubleToInt<int32_t>(*d);
  if (auto i = v.Int32OK()) return *i;
  // An int64 keeps its low 32 bits: 4294967301 reads as 5.
  if (auto l = v.Int64OK()) return static_cast<int32_t>(static_cast<uint32_t>(*l));
  return std::nullopt;
}

std::optional<int64_t> Int64From(const bsoncore::Value& v) {
  if (auto d = v.DoubleOK()) return numutil::SaturatingDoubleToInt<int64_t>(*d);
  if (auto i = v.Int32OK()) return *i;
  if (auto l = v.Int64OK()) return *l;
  return std::nullopt;
}

Status FieldTypeError(std::string_view field, std::string_view want, const bsoncore::Value& got) {
  return NewError(fmt::format("response field '{}' is type {}, but received BSON type {}", field,
                              want, bsontype::String(got.Type)));
}

}  // namespace dravo::operation
