#include "dravoast/eval/values.h"

#include <string>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/errors.h"

namespace dravo::dravoast::eval {

ast::RawValue ToRaw(const Held& h) {
  if (h.borrowed) return ast::RawValue::Own(bsoncore::OwnedValue::CopyOf(h.v));
  return ast::RawValue(h.v, h.owner);
}

ast::Ptr<ast::Constant> MakeConstant(const Held& h) { return ast::NewConstant(ToRaw(h)); }

ast::Ptr<ast::Constant> MakeConstant(bsoncore::OwnedValue v) {
  return ast::NewConstant(ast::RawValue::Own(std::move(v)));
}

ast::ExprPtr NullConstant() {
  return ast::NewConstant(ast::RawValue::Own(bsoncore::OwnedValue{bsontype::Type::Null, {}}));
}

bool IsMissing(const Status& s) { return s.Is(bsoncore::ErrElementNotFound()); }

Result<Held> LookupField(const Held& h, std::string_view name) {
  if (h.v.Type == bsontype::Type::EmbeddedDocument) {
    DRAVO_ASSIGN_OR_RETURN(bsoncore::Value found, h.v.Document().LookupErr(name));
    return h.Inner(found);
  }
  if (h.v.Type == bsontype::Type::Array) {
    std::vector<bsoncore::Value> elements;
    DRAVO_RETURN_IF_ERROR(h.v.Array().Values(&elements));
    std::vector<uint8_t> buf;
    int32_t start = bsoncore::AppendArrayStart(buf);
    size_t n = 0;
    for (const bsoncore::Value& e : elements) {
      Result<Held> r = LookupField(h.Inner(e), name);
      if (!r.ok()) {
        if (IsMissing(r.status())) continue;
        return r.status();
      }
      bsoncore::AppendValueElement(buf, std::to_string(n++), r->v);
    }
    DRAVO_RETURN_IF_ERROR(bsoncore::AppendArrayEnd(buf, start));
    auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(buf));
    return Held{bsoncore::Value{bsontype::Type::Array, *owned}, owned, false};
  }
  return bsoncore::ErrElementNotFound();
}

Result<Held> IndexArray(const Held& h, int64_t n) {
  if (h.v.Type != bsontype::Type::Array) return bsoncore::ErrElementNotFound();
  if (n < 0) return bsoncore::ErrOutOfBounds();
  DRAVO_ASSIGN_OR_RETURN(bsoncore::Element e, h.v.Array().IndexErr(static_cast<size_t>(n)));
  DRAVO_ASSIGN_OR_RETURN(bsoncore::Value v, e.ValueErr());
  return h.Inner(v);
}

Result<Held> LookupNumber(const Held& h, int64_t n) {
  if (h.v.Type == bsontype::Type::EmbeddedDocument) {
    DRAVO_ASSIGN_OR_RETURN(bsoncore::Value found, h.v.Document().LookupErr(std::to_string(n)));
    return h.Inner(found);
  }
  return IndexArray(h, n);
}

}  // namespace dravo::dravoast::eval
