#include "dravo-driver/bson/bsoncodec/typedesc.h"

#include <cxxabi.h>

#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <typeindex>

#include "dravo-driver/bson/primitive/datetime.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/bson/primitive/primitive.h"

namespace dravo::bsoncodec {
namespace {

// Descriptions by run-time type, for the values any-value slots hold.
struct DescribedTypes {
  std::shared_mutex mu;
  std::unordered_map<std::type_index, const Type*> by_type;
};

DescribedTypes& Described() {
  static DescribedTypes* d = new DescribedTypes();  // never destroyed: used until exit
  return *d;
}

bool IsSignedKind(Kind k) {
  return k == Kind::kInt || k == Kind::kInt8 || k == Kind::kInt16 || k == Kind::kInt32 ||
         k == Kind::kInt64;
}
bool IsUnsignedKind(Kind k) {
  return k == Kind::kUint || k == Kind::kUint8 || k == Kind::kUint16 || k == Kind::kUint32 ||
         k == Kind::kUint64 || k == Kind::kUintptr;
}
bool IsFloatKind(Kind k) { return k == Kind::kFloat32 || k == Kind::kFloat64; }
bool IsNumericKind(Kind k) { return IsSignedKind(k) || IsUnsignedKind(k) || IsFloatKind(k); }

// Any-value slots find the description of what they hold by its run-time type,
// which only types already described have. The basic and primitive types are
// described at start-up, so documents of them work before any codec ran.
template <typename... Ts>
bool DescribeAll() {
  (TypeOf<Ts>(), ...);
  return true;
}
[[maybe_unused]] const bool kBasicTypesDescribed =
    DescribeAll<bool, int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t, uint64_t,
                float, double, std::string, std::vector<uint8_t>, std::any, primitive::D,
                primitive::E, primitive::M, primitive::A, primitive::Binary, primitive::ObjectID,
                primitive::DateTime, primitive::Decimal128, primitive::Timestamp, primitive::Regex,
                primitive::DBPointer, primitive::JavaScript, primitive::Symbol,
                primitive::CodeWithScope, primitive::Undefined, primitive::Null, primitive::MinKey,
                primitive::MaxKey>();

}  // namespace

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::kInvalid:
      return "invalid";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kInt8:
      return "int8";
    case Kind::kInt16:
      return "int16";
    case Kind::kInt32:
      return "int32";
    case Kind::kInt64:
      return "int64";
    case Kind::kUint:
      return "uint";
    case Kind::kUint8:
      return "uint8";
    case Kind::kUint16:
      return "uint16";
    case Kind::kUint32:
      return "uint32";
    case Kind::kUint64:
      return "uint64";
    case Kind::kUintptr:
      return "uintptr";
    case Kind::kFloat32:
      return "float32";
    case Kind::kFloat64:
      return "float64";
    case Kind::kComplex64:
      return "complex64";
    case Kind::kComplex128:
      return "complex128";
    case Kind::kArray:
      return "array";
    case Kind::kChan:
      return "chan";
    case Kind::kFunc:
      return "func";
    case Kind::kInterface:
      return "interface";
    case Kind::kMap:
      return "map";
    case Kind::kPtr:
      return "ptr";
    case Kind::kSlice:
      return "slice";
    case Kind::kString:
      return "string";
    case Kind::kStruct:
      return "struct";
    case Kind::kUnsafePointer:
      return "unsafe.Pointer";
  }
  return "invalid";  // not an enumerator
}

namespace typedesc_internal {

std::string Demangle(const char* mangled) {
  int status = 0;
  char* out = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status != 0 || out == nullptr) return mangled;
  std::string s(out);
  std::free(out);
  return s;
}

std::string NamedTypeName(const std::type_info& info) {
  const std::string full = Demangle(info.name());
  // Split the qualified name at "::" outside template arguments and
  // parentheses; template arguments stay with their component.
  std::vector<std::string> parts;
  std::string cur;
  int depth = 0;
  for (size_t i = 0; i < full.size(); ++i) {
    char c = full[i];
    if (c == '<' || c == '(') ++depth;
    if (c == '>' || c == ')') --depth;
    if (depth == 0 && c == ':' && i + 1 < full.size() && full[i + 1] == ':') {
      parts.push_back(cur);
      cur.clear();
      ++i;
      continue;
    }
    cur.push_back(c);
  }
  parts.push_back(cur);
  std::vector<std::string> kept;
  for (auto& p : parts) {
    if (p == "dravo" || p == "(anonymous namespace)" || p.empty()) continue;
    kept.push_back(p);
  }
  if (kept.empty()) return full;
  if (kept.size() == 1) return kept[0];
  return kept[kept.size() - 2] + "." + kept.back();
}

}  // namespace typedesc_internal

const Type* Type::elem() const {
  if (elem_ == nullptr) Misuse("elem");
  return elem_();
}

const Type* Type::key() const {
  if (key_ == nullptr) Misuse("key");
  return key_();
}

bool Type::Implements(const Type* iface) const {
  if (iface == nullptr || iface->kind() != Kind::kInterface) return false;
  if (!iface->hook_) return true;
  return Offers(*iface->hook_) == Offer::kValue;
}

bool Type::AddressImplements(const Type* iface) const {
  if (iface == nullptr || iface->kind() != Kind::kInterface) return false;
  if (!iface->hook_) return true;
  return Offers(*iface->hook_) != Offer::kNone;
}

bool Type::ConvertibleTo(const Type* to) const {
  if (to == this) return true;
  if (to == nullptr) return false;
  Kind a = kind_;
  Kind b = to->kind_;
  if (IsNumericKind(a) && IsNumericKind(b)) return true;
  return (a == Kind::kBool && b == Kind::kBool) || (a == Kind::kString && b == Kind::kString);
}

void Type::Misuse(std::string_view op) const {
  throw InternalFault(std::string(op) + " on a value of type " + name_ + " (kind " +
                      std::string(KindName(kind_)) + ")");
}

void Type::Register() const {
  auto& d = Described();
  std::unique_lock lock(d.mu);
  d.by_type.emplace(std::type_index(*type_info_), this);
}

bool Type::GetBool(const void*) const { Misuse("GetBool"); }
void Type::SetBool(void*, bool) const { Misuse("SetBool"); }
int64_t Type::GetInt(const void*) const { Misuse("GetInt"); }
void Type::SetInt(void*, int64_t) const { Misuse("SetInt"); }
uint64_t Type::GetUint(const void*) const { Misuse("GetUint"); }
void Type::SetUint(void*, uint64_t) const { Misuse("SetUint"); }
double Type::GetFloat(const void*) const { Misuse("GetFloat"); }
void Type::SetFloat(void*, double) const { Misuse("SetFloat"); }
std::string_view Type::GetString(const void*) const { Misuse("GetString"); }
void Type::SetString(void*, std::string) const { Misuse("SetString"); }
size_t Type::Len(const void*) const { Misuse("Len"); }
void* Type::Index(void*, size_t) const { Misuse("Index"); }
void Type::Resize(void*, size_t) const { Misuse("Resize"); }
void Type::MapForEach(const void*, const std::function<void(const void*, const void*)>&) const {
  Misuse("MapForEach");
}
void Type::MapStore(void*, void*, void*) const { Misuse("MapStore"); }
void Type::MapClear(void*) const { Misuse("MapClear"); }
bool Type::IsNil(const void*) const { Misuse("IsNil"); }
void* Type::Deref(const void*) const { Misuse("Deref"); }
void* Type::SetNew(void*) const { Misuse("SetNew"); }
std::pair<const Type*, void*> Type::AnyHeld(const void*) const { Misuse("AnyHeld"); }
void Type::AnyStore(void*, std::any) const { Misuse("AnyStore"); }
Result<MarshaledValue> Type::CallMarshalBSONValue(const void*) const { Misuse("MarshalBSONValue"); }
Result<std::vector<uint8_t>> Type::CallMarshalBSON(const void*) const { Misuse("MarshalBSON"); }
Result<std::any> Type::CallProxyBSON(const void*) const { Misuse("ProxyBSON"); }
Status Type::CallUnmarshalBSONValue(void*, bsontype::Type, std::span<const uint8_t>) const {
  Misuse("UnmarshalBSONValue");
}
Status Type::CallUnmarshalBSON(void*, std::span<const uint8_t>) const { Misuse("UnmarshalBSON"); }
Result<std::string> Type::CallMarshalKey(const void*) const { Misuse("MarshalKey"); }
Status Type::CallUnmarshalKey(void*, std::string_view) const { Misuse("UnmarshalKey"); }
bool Type::CallIsZero(const void*) const { Misuse("IsZero"); }

const Type* DescribedTypeOf(const std::any& a) {
  if (!a.has_value()) return nullptr;
  auto& d = Described();
  std::shared_lock lock(d.mu);
  auto it = d.by_type.find(std::type_index(a.type()));
  return it == d.by_type.end() ? nullptr : it->second;
}

std::string HeldTypeName(const std::any& a) {
  if (!a.has_value()) return "<nil>";
  return typedesc_internal::Demangle(a.type().name());
}

bool Value::IsNil() const {
  switch (kind()) {
    case Kind::kPtr:
      return type_->IsNil(ptr_);
    case Kind::kInterface:
      return type_->interface_hook() ? true : !static_cast<const std::any*>(ptr_)->has_value();
    default:
      return false;
  }
}

Value Value::Elem() const {
  switch (kind()) {
    case Kind::kPtr: {
      void* p = type_->Deref(ptr_);
      if (p == nullptr) return Value();
      return Value(type_->elem(), p, true);
    }
    case Kind::kInterface: {
      if (type_->interface_hook()) return Value();
      auto [t, p] = type_->AnyHeld(ptr_);
      return t == nullptr ? Value() : Value(t, p, false);
    }
    default:
      throw InternalFault("Elem of a value of kind " + std::string(KindName(kind())));
  }
}

Value Value::Field(int i) const {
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
  return Value(type_->elem(), type_->Index(ptr_, i), k == Kind::kSlice || addressable_);
}

size_t Value::Len() const { return type_->Len(ptr_); }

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
  if (v.type_ != type_) {
    throw InternalFault("Set of " + Describe() + " from " + v.Describe());
  }
  type_->Assign(ptr_, v.ptr_);
}

std::string Value::Describe() const {
  return "<" + (type_ == nullptr ? std::string("invalid") : type_->name()) + " Value>";
}

Box::Box(const Box& o) : type_(o.type_) {
  if (o.type_ != nullptr) {
    Box fresh = o.type_->New();
    o.type_->Assign(fresh.data_.get(), o.data_.get());
    data_ = std::move(fresh.data_);
  }
}

Box& Box::operator=(const Box& o) {
  if (this != &o) {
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
  Box out = to->New();
  Value dst = out.value();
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
      dst.SetInt(d >= -9223372036854775808.0 && d < 9223372036854775808.0 ? static_cast<int64_t>(d)
                                                                          : int64_t{0});
    } else if (IsUnsignedKind(k)) {
      dst.SetUint(d >= 0 && d < 18446744073709551616.0 ? static_cast<uint64_t>(d) : 0);
    } else {
      dst.SetFloat(d);
    }
  }
  return out;
}

}  // namespace dravo::bsoncodec
