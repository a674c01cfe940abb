/*
 * Finds the described value inside a std::any, moves decoded boxes into one, and gives the bit
 * width of numeric kinds.
 */
#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"

#include "dravo-driver/bson/primitive/primitive.h"

namespace dravo::bsoncodec::internal {

Result<Value> HeldValue(const std::any& slot) {
  if (!slot.has_value()) return Value();
  const Type* t = DescribedTypeOf(slot);
  if (t == nullptr) return NewError("no encoder found for " + HeldTypeName(slot));
  // The cast only satisfies FromAny's parameter; passing false keeps the handle read-only.
  return Value(t, t->FromAny(const_cast<std::any*>(&slot)), false);
}

namespace {

template <typename T>
bool MoveIf(Box& box, std::any* out) {
  // The exact type match is what makes the static_cast below valid; on a mismatch the box is
  // untouched.
  if (box.type() != TypeOf<T>()) return false;
  *out = std::move(*static_cast<T*>(box.value().ptr()));
  return true;
}

}  // namespace

std::any MoveToAny(Box& box) {
  std::any out;
  if (!box.IsValid()) return out;
  // Stops at the first match. A boxed std::any is assigned as an any, so its contents are not
  // nested in a second one.
  if (MoveIf<primitive::D>(box, &out) || MoveIf<primitive::A>(box, &out) ||
      MoveIf<primitive::M>(box, &out) || MoveIf<std::string>(box, &out) ||
      MoveIf<primitive::Binary>(box, &out) || MoveIf<std::vector<uint8_t>>(box, &out) ||
      MoveIf<std::any>(box, &out)) {
    return out;
  }
  return box.ToAny();
}

int KindBits(Kind k) {
  switch (k) {
    case Kind::kInt8:
    case Kind::kUint8:
      return 8;
    case Kind::kInt16:
    case Kind::kUint16:
      return 16;
    case Kind::kInt32:
    case Kind::kUint32:
    case Kind::kFloat32:
      return 32;
    // kInt, kUint and the 64-bit kinds land here, as does any non-numeric kind.
    default:
      return 64;
  }
}

}  // namespace dravo::bsoncodec::internal
