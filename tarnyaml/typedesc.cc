#include "tarnyaml/typedesc.h"

#include <cxxabi.h>

#include <cstdlib>

namespace dravo::tarnyaml {

bool IsSignedKind(TypeKind k) { return k >= TypeKind::kInt8 && k <= TypeKind::kInt64; }
bool IsUnsignedKind(TypeKind k) { return k >= TypeKind::kUint8 && k <= TypeKind::kUint64; }
bool IsFloatKind(TypeKind k) { return k == TypeKind::kFloat32 || k == TypeKind::kFloat64; }

Status Type::CallUnmarshalYAML(void*, const std::string&, const Value&) const {
  throw InternalFault("UnmarshalYAML called on " + name() + ", which offers no such hook");
}

Result<Marshaled> Type::CallMarshalYAML(const void*) const {
  throw InternalFault("MarshalYAML called on " + name() + ", which offers no such hook");
}

std::string_view FieldDecl::Tag(std::string_view key) const {
  for (const auto& [k, text] : tags) {
    if (k == key) return text;
  }
  return {};
}

FieldDecl& FieldDecl::Tag(std::string key, std::string text) {
  for (auto& [k, t] : tags) {
    if (k == key) {
      t = std::move(text);
      return *this;
    }
  }
  tags.emplace_back(std::move(key), std::move(text));
  return *this;
}

namespace typedesc_internal {

std::string Demangle(const char* mangled) {
  int status = 0;
  char* out = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status != 0 || out == nullptr) return mangled;
  std::string s(out);
  std::free(out);  // NOLINT: the demangler's buffer comes from malloc
  return s;
}

namespace {

class TimeTypeImpl final : public RecordType {
 public:
  TimeTypeImpl() : RecordType("tarnyaml.Time") {}
  std::shared_ptr<void> New() const override { return std::make_shared<Time>(); }
  void Reset(void* v) const override { *static_cast<Time*>(v) = Time(); }
};

class ValueTypeImpl final : public DynamicType {
 public:
  ValueTypeImpl() : DynamicType(TypeKind::kDynamic, "interface {}") {}
  std::shared_ptr<void> New() const override { return std::make_shared<Value>(); }
  void Reset(void* v) const override { *static_cast<Value*>(v) = Value(); }
  Status Store(void* place, Value value) const override {
    *static_cast<Value*>(place) = std::move(value);
    return Status::OK();
  }
  std::pair<const Type*, const void*> Content(const void* place) const override {
    return Content(const_cast<void*>(place));
  }
  std::pair<const Type*, void*> Content(void* place) const override {
    Value& v = *static_cast<Value*>(place);
    switch (v.kind()) {
      case Value::Kind::kNull:
        return {nullptr, nullptr};
      case Value::Kind::kBool:
        return {TypeOf<bool>(), v.get_if<bool>()};
      case Value::Kind::kInt:
        return {TypeOf<int64_t>(), v.get_if<int64_t>()};
      case Value::Kind::kFloat:
        return {TypeOf<double>(), v.get_if<double>()};
      case Value::Kind::kString:
        return {TypeOf<std::string>(), v.get_if<std::string>()};
      case Value::Kind::kNumber:
        return {TypeOf<Number>(), v.get_if<Number>()};
      case Value::Kind::kTime:
        return {TypeOf<Time>(), v.get_if<Time>()};
      case Value::Kind::kBytes:
        return {TypeOf<Bytes>(), v.get_if<Bytes>()};
      case Value::Kind::kList:
        return {TypeOf<List>(), v.get_if<List>()};
      case Value::Kind::kMap:
        return {TypeOf<Map>(), v.get_if<Map>()};
      case Value::Kind::kAny: {
        AnyValue* any = v.get_if<AnyValue>();
        return {any->type(), any->get()};
      }
    }
    return {nullptr, nullptr};
  }
};

class MapValueTypeImpl final : public MapType {
 public:
  MapValueTypeImpl() : MapType(&TypeOf<Value>, &TypeOf<Value>) {}
  std::string name() const override { return "map[interface {}]interface {}"; }
  std::shared_ptr<void> New() const override { return std::make_shared<Map>(); }
  void Reset(void* v) const override { *static_cast<Map*>(v) = Map(); }
  size_t Len(const void* m) const override { return static_cast<const Map*>(m)->size(); }
  void Insert(void* m, void* key, void* value) const override {
    static_cast<Map*>(m)->Set(std::move(*static_cast<Value*>(key)),
                              std::move(*static_cast<Value*>(value)));
  }
  void ForEach(const void* m,
               const std::function<void(const void*, const void*)>& f) const override {
    for (const auto& e : static_cast<const Map*>(m)->entries()) f(&e.key, &e.value);
  }
};

}  // namespace

const Type* MakeMapValueType() {
  static const MapValueTypeImpl kType;
  return &kType;
}

}  // namespace typedesc_internal

const Type* TimeType() {
  static const typedesc_internal::TimeTypeImpl kType;
  return &kType;
}

const Type* ValueType() {
  static const typedesc_internal::ValueTypeImpl kType;
  return &kType;
}

const Type* NumberType() { return TypeOf<Number>(); }
const Type* BytesType() { return TypeOf<Bytes>(); }

}  // namespace dravo::tarnyaml
