/*
 * Connects the general type descriptions to the BSON hooks and implements the handles through
 * which codecs read and write values. Hooks sit in one reserved facet slot of each description,
 * and the lookups here go through that slot. Value checks kind and addressability, then passes the
 * work to its description; Box adds ownership on top. Misuse by a codec, such as writing through a
 * read-only handle, throws InternalFault, whereas an empty or undescribed held value is an
 * ordinary case and gives an invalid handle or null.
 */
#include "dravo-driver/bson/bsoncodec/typedesc.h"

#include "dravo-driver/bson/primitive/datetime.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/bson/primitive/primitive.h"

namespace dravo::bsoncodec {
namespace {

using typedesc::IsSignedKind;
using typedesc::IsUnsignedKind;

// Any-value slots find the description of what they hold by its run-time type,
// which only types already described have. The basic and primitive types are
// described at start-up, so documents of them work before any codec ran.
template <typename... Ts>
bool DescribeAll() {
  (TypeOf<Ts>(), ...);
  // The result carries no information; it lets the initialiser of a namespace-scope constant run
  // the calls above at start-up.
  return true;
}
// Every fundamental integer and character type is named here: a hand-built
// document holds whatever type its literal has (5LL is long long, not
// int64_t; 'a' is char, not int8_t).
[[maybe_unused]] const bool kBasicTypesDescribed =
    DescribeAll<bool, char, signed char, unsigned char, wchar_t, char8_t, char16_t, char32_t, short,
                unsigned short, int, unsigned int, long, unsigned long, long long,
                unsigned long long, float, double, std::string, const char*, char*,
                std::vector<uint8_t>, std::any, std::vector<std::any>, primitive::D, primitive::E,
                primitive::M, primitive::A, primitive::Binary, primitive::ObjectID,
                primitive::DateTime, primitive::TimeMillis, primitive::Decimal128,
                primitive::Timestamp, primitive::Regex, primitive::DBPointer, primitive::JavaScript,
                primitive::Symbol, primitive::CodeWithScope, primitive::Undefined, primitive::Null,
                primitive::MinKey, primitive::MaxKey>();

}  // namespace

namespace typedesc_internal {

// The slot is reserved on the first call and stays the same afterwards. A function-local static is
// needed because TypeOf already asks for the slot during static initialisation, when a global in
// another source file might not be set yet.
int HookSlot() {
  static const int kSlot = typedesc::ReserveFacetSlot();
  return kSlot;
}

}  // namespace typedesc_internal

const Hooks& HooksOf(const Type* t) {
  const void* f = t->facet(typedesc_internal::HookSlot());
  if (f == nullptr) {
    throw InternalFault("the type " + t->name() + " was never described for the codecs");
  }
  return *static_cast<const Hooks*>(f);
}

bool HasHooks(const Type* t) { return t->facet(typedesc_internal::HookSlot()) != nullptr; }

// An interface without a hook is the any-value slot, which every type satisfies. A type whose
// MarshalBSON is non-const offers it as kAddress, so this returns false for it while
// AddressImplements returns true.
bool Implements(const Type* t, const Type* iface) {
  if (iface == nullptr || iface->kind() != Kind::kInterface) return false;
  auto hook = InterfaceHook(iface);
  if (!hook) return true;
  return Offers(t, *hook) == Offer::kValue;
}

bool AddressImplements(const Type* t, const Type* iface) {
  if (iface == nullptr || iface->kind() != Kind::kInterface) return false;
  auto hook = InterfaceHook(iface);
  if (!hook) return true;
  return Offers(t, *hook) != Offer::kNone;
}

// The general table can hold types without a BSON facet. They are reported as null here, so
// callers can use HooksOf on a non-null result without a fault.
const Type* DescribedTypeOf(const std::any& a) {
  const Type* t = typedesc::DescribedTypeOf(a);
  return t != nullptr && HasHooks(t) ? t : nullptr;
}

bool Value::IsNil() const {
  switch (kind()) {
    case Kind::kPtr:
      return type_->IsNil(ptr_);
    case Kind::kInterface:
      // A hook interface is only a tag with no stored value, so it counts as nil and its address
      // is not read as a std::any.
      return InterfaceHook(type_) ? true : !static_cast<const std::any*>(ptr_)->has_value();
    default:
      return false;
  }
}

Value Value::Elem() const {
  switch (kind()) {
    case Kind::kPtr: {
      void* p = type_->Deref(ptr_);
      if (p == nullptr) return Value();
      // The pointee is writable even when the handle on the pointer itself is not, since it is
      // separate storage.
      return Value(type_->elem(), p, true);
    }
    case Kind::kInterface: {
      if (InterfaceHook(type_)) return Value();
      auto [t, p] = type_->AnyHeld(ptr_);
      // The held value is read-only through this handle; to change it, a codec stores a whole new
      // value in the slot.
      return t == nullptr || !HasHooks(t) ? Value() : Value(t, p, false);
    }
    default:
      throw InternalFault("Elem of a value of kind " + std::string(KindName(kind())));
  }
}

Value Value::Field(int i) const {
  // The kind test comes first: an invalid handle has kInvalid and throws before type_ is
  // dereferenced.
  if (kind() != Kind::kStruct || i < 0 || static_cast<size_t>(i) >= type_->fields().size()) {
    throw InternalFault("Field " + std::to_string(i) + " of " + Describe());
  }
  const FieldInfo& f = type_->fields()[i];
  return Value(f.type(), f.access(ptr_), addressable_);
}

Value Value::Index(size_t i) const {
  Kind k = kind();
  if (k != Kind::kArray && k != Kind::kSlice) {
    throw InternalFault("Index of " + Describe());
  }
  // Array elements are part of the array and take over its addressability. Slice elements live in
  // storage of their own and are writable through any handle.
  return Value(type_->elem(), type_->Index(ptr_, i), k == Kind::kSlice || addressable_);
}

size_t Value::Len() const { return type_->Len(ptr_); }

// Each setter calls this before it touches memory, so a refused write changes nothing.
void Value::RequireSettable(std::string_view op) const {
  if (!IsValid() || !addressable_) {
    throw InternalFault(std::string(op) + " on an unsettable " + Describe());
  }
}

void Value::SetBool(bool b) const {
  RequireSettable("SetBool");
  type_->SetBool(ptr_, b);
}
void Value::SetInt(int64_t i) const {
  RequireSettable("SetInt");
  type_->SetInt(ptr_, i);
}
void Value::SetUint(uint64_t u) const {
  RequireSettable("SetUint");
  type_->SetUint(ptr_, u);
}
void Value::SetFloat(double d) const {
  RequireSettable("SetFloat");
  type_->SetFloat(ptr_, d);
}
void Value::SetString(std::string s) const {
  RequireSettable("SetString");
  type_->SetString(ptr_, std::move(s));
}
void Value::SetZero() const {
  RequireSettable("SetZero");
  type_->SetZero(ptr_);
}
void Value::Set(const Value& v) const {
  RequireSettable("Set");
  // Comparing pointers is enough because each type has just one description.
  if (v.type_ != type_) {
    throw InternalFault("Set of " + Describe() + " from " + v.Describe());
  }
  type_->Assign(ptr_, v.ptr_);
}

std::string Value::Describe() const {
  return "<" + (type_ == nullptr ? std::string("invalid") : type_->name()) + " Value>";
}

// Copying the shared_ptr would make both boxes share one value, so the copy gets new storage and
// an assigned value. An invalid box copies to an invalid one.
Box::Box(const Box& o) : type_(o.type_) {
  if (o.type_ != nullptr) {
    data_ = o.type_->New();
    o.type_->Assign(data_.get(), o.data_.get());
  }
}

Box& Box::operator=(const Box& o) {
  if (this != &o) {
    // The copy is finished before this box changes, so a type that cannot be copied throws and
    // leaves the old value in place.
    Box copy(o);
    *this = std::move(copy);
  }
  return *this;
}

std::any Box::ToAny() const {
  if (type_ == nullptr) return std::any();
  return type_->ToAny(data_.get());
}

Box Convert(const Value& v, const Type* to) {
  if (!v.IsValid() || !v.type()->ConvertibleTo(to)) {
    throw InternalFault("Convert of " + v.Describe() + " to " +
                        (to == nullptr ? std::string("<nil>") : to->name()));
  }
  Box out = Box::New(to);
  Value dst = out.value();
  // Equal types are assigned whole, which also covers kinds that the scalar branches below cannot
  // handle, such as records.
  if (v.type() == to) {
    dst.Set(v);
    return out;
  }
  Kind from = v.kind();
  Kind k = to->kind();
  if (from == Kind::kBool) {
    dst.SetBool(v.Bool());
  } else if (from == Kind::kString) {
    dst.SetString(std::string(v.String()));
  } else if (IsSignedKind(from)) {
    // Going to an unsigned kind wraps modulo 2^64: -1 reaches SetUint as 18446744073709551615.
    int64_t i = v.Int();
    if (IsSignedKind(k))
      dst.SetInt(i);
    else if (IsUnsignedKind(k))
      dst.SetUint(static_cast<uint64_t>(i));
    else
      dst.SetFloat(static_cast<double>(i));
  } else if (IsUnsignedKind(from)) {
    uint64_t u = v.Uint();
    if (IsSignedKind(k))
      dst.SetInt(static_cast<int64_t>(u));
    else if (IsUnsignedKind(k))
      dst.SetUint(u);
    else
      dst.SetFloat(static_cast<double>(u));
  } else {
    double d = v.Float();
    // Out-of-range doubles have no defined integer value; conversions the
    // codecs make are of values already checked to fit.
    if (IsSignedKind(k)) {
      // The upper bound is exclusive because 2^63 is a double but not an int64_t. The cast drops
      // the fraction, so 3.9 gives 3; 1e19 and NaN fail the test and give 0.
      dst.SetInt(d >= -9223372036854775808.0 && d < 9223372036854775808.0 ? static_cast<int64_t>(d)
                                                                          : int64_t{0});
    } else if (IsUnsignedKind(k)) {
      // Here the limit is 2^64, so 1e19 converts exactly, while -1.0 and NaN give 0.
      dst.SetUint(d >= 0 && d < 18446744073709551616.0 ? static_cast<uint64_t>(d) : 0);
    } else {
      dst.SetFloat(d);
    }
  }
  return out;
}

}  // namespace dravo::bsoncodec
