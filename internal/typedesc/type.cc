#include "internal/typedesc/type.h"

#include <cxxabi.h>

#include <cstdlib>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

#include "internal/status/fault.h"

namespace dravo::typedesc {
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

std::string_view FieldInfo::Tag(std::string_view key) const {
  for (const auto& [k, text] : tags) {
    if (k == key) return text;
  }
  return {};
}

int ReserveFacetSlot() {
  static std::atomic<int> next{0};
  int slot = next.fetch_add(1);
  if (slot >= kMaxFacets) throw InternalFault("more facet slots reserved than kMaxFacets");
  return slot;
}

namespace internal {

std::recursive_mutex& AttachMutex() {
  static auto* mu = new std::recursive_mutex();  // never destroyed: used until exit
  return *mu;
}

}  // namespace internal

std::string Demangle(const char* mangled) {
  int status = 0;
  char* out = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status != 0 || out == nullptr) return mangled;
  std::string s(out);
  std::free(out);  // NOLINT: the demangler's buffer comes from malloc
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

const Type* Type::elem() const {
  if (elem_ == nullptr) Misuse("elem");
  return elem_();
}

const Type* Type::key() const {
  if (key_ == nullptr) Misuse("key");
  return key_();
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
std::shared_ptr<void> Type::CopyElem(const void*, size_t) const { Misuse("CopyElem"); }
void Type::StoreElem(void*, size_t, void*) const { Misuse("StoreElem"); }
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

const Type* DescribedTypeOf(const std::any& a) {
  if (!a.has_value()) return nullptr;
  auto& d = Described();
  std::shared_lock lock(d.mu);
  auto it = d.by_type.find(std::type_index(a.type()));
  return it == d.by_type.end() ? nullptr : it->second;
}

std::string HeldTypeName(const std::any& a) {
  if (!a.has_value()) return "<nil>";
  return Demangle(a.type().name());
}

}  // namespace dravo::typedesc
