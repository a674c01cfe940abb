/*
 * Supplies the parts of the YAML type descriptions that are not templates: the hook slot, the
 * default hooks, storage into std::any, and the descriptions of Number, Value and Map. TypeOf
 * attaches a Hooks object to a description under the slot from HookSlot, and HooksOf reads it back
 * from the same slot. The three description classes work on untyped pointers, so a caller must
 * pair each pointer with the description of the type it really points to.
 */
#include "tarnyaml/typedesc.h"

#include <vector>

namespace dravo::tarnyaml {

// HooksImpl falls back to these base versions when T lacks the hook. Callers must ask
// HasUnmarshaler or marshal_hook first, since a call without a hook throws instead of returning a
// Status.
Status Hooks::CallUnmarshalYAML(void*, const std::string&, const Value&) const {
  throw InternalFault("UnmarshalYAML called on a type that offers no such hook");
}

Result<Marshaled> Hooks::CallMarshalYAML(const void*) const {
  throw InternalFault("MarshalYAML called on a type that offers no such hook");
}

Status Hooks::Store(void*, Value) const {
  throw InternalFault("Store called on a type that is no dynamic place");
}

namespace typedesc_internal {

// The slot is reserved on the first call and kept for the whole run, so attaching and looking up
// agree on it whatever the order of static initialization.
int HookSlot() {
  static const int kSlot = typedesc::ReserveFacetSlot();
  return kSlot;
}

// Takes the value by value so that texts, bytes and maps can be moved out of it. Integers land as
// int64_t and floats as double, the types an any_cast must name.
Status StoreAny(std::any* place, Value value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      place->reset();
      break;
    case Value::Kind::kBool:
      *place = *value.get_if<bool>();
      break;
    case Value::Kind::kInt:
      *place = *value.get_if<int64_t>();
      break;
    case Value::Kind::kFloat:
      *place = *value.get_if<double>();
      break;
    case Value::Kind::kString:
      *place = std::move(*value.get_if<std::string>());
      break;
    case Value::Kind::kNumber:
      *place = std::move(*value.get_if<Number>());
      break;
    case Value::Kind::kTime:
      *place = *value.get_if<Time>();
      break;
    case Value::Kind::kBytes:
      *place = std::move(*value.get_if<Bytes>());
      break;
    case Value::Kind::kList: {
      TypeOf<std::vector<std::any>>();  // so the slot's content is described
      // Built aside and moved into place at the end, so an element that fails leaves the old
      // content of place untouched.
      std::vector<std::any> list;
      List& items = *value.get_if<List>();
      list.reserve(items.size());
      for (Value& item : items) {
        // The new slot starts empty and is filled in place by recursion: [1, null] becomes an
        // int64_t 1 followed by an empty std::any.
        DRAVO_RETURN_IF_ERROR(StoreAny(&list.emplace_back(), std::move(item)));
      }
      *place = std::move(list);
      break;
    }
    // A map stays a Map with Value entries; unlike a list, it is not converted element by element.
    case Value::Kind::kMap:
      *place = std::move(*value.get_if<Map>());
      break;
    case Value::Kind::kAny: {
      AnyValue* any = value.get_if<AnyValue>();
      // std::any can hold only copyable types, so a move-only one is reported as an error before
      // ToAny is tried.
      if (!any->type()->IsCopyable()) {
        return NewError("cannot store a value of type " + any->type()->name() +
                        " into an interface {} slot");
      }
      *place = any->type()->ToAny(any->get());
      break;
    }
  }
  return Status::OK();
}

namespace {

class NumberTypeImpl final : public typedesc::BasicTypeImpl<Number> {
 public:
  NumberTypeImpl() : BasicTypeImpl(TypeKind::kString, "tarnyaml.Number") { Register(); }
  // The view points into the Number's own text and is good only while that Number lives unchanged.
  std::string_view GetString(const void* v) const override {
    return static_cast<const Number*>(v)->String();
  }
  // The text is taken without a check; one that is no number is noticed only when Float64 or Int64
  // reads it.
  void SetString(void* v, std::string s) const override {
    *static_cast<Number*>(v) = Number(std::move(s));
  }
  size_t Len(const void* v) const override {
    return static_cast<const Number*>(v)->String().size();
  }
};

class ValueTypeImpl final : public typedesc::BasicTypeImpl<Value> {
 public:
  ValueTypeImpl() : BasicTypeImpl(TypeKind::kInterface, "interface {}") { Register(); }
  // Returns the type and address of the content inside the place, not a copy, so the pointer lasts
  // only until the Value is assigned again. The const_cast is there because the result carries a
  // mutable pointer.
  std::pair<const Type*, void*> AnyHeld(const void* place) const override {
    Value& v = *const_cast<Value*>(static_cast<const Value*>(place));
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
      // Looks through the AnyValue, so the caller sees the held object's own type and not the
      // wrapper.
      case Value::Kind::kAny: {
        AnyValue* any = v.get_if<AnyValue>();
        return {any->type(), any->get()};
      }
    }
    return {nullptr, nullptr};
  }
};

class MapValueTypeImpl final : public typedesc::BasicTypeImpl<Map> {
 public:
  MapValueTypeImpl() : BasicTypeImpl(TypeKind::kMap, "map[interface {}]interface {}") {
    // Stored as functions, not called here: Value and Map name each other in LinkedTypes, so
    // building one description must not require the other to be finished.
    key_ = &TypeOf<Value>;
    elem_ = &TypeOf<Value>;
    Register();
  }
  size_t Len(const void* m) const override { return static_cast<const Map*>(m)->size(); }
  // Both arguments are moved from, so the caller must not rely on their content afterwards. A key
  // already present gets the new value and keeps its position.
  void MapStore(void* m, void* key, void* value) const override {
    static_cast<Map*>(m)->Set(std::move(*static_cast<Value*>(key)),
                              std::move(*static_cast<Value*>(value)));
  }
  void MapForEach(const void* m,
                  const std::function<void(const void*, const void*)>& f) const override {
    for (const auto& e : static_cast<const Map*>(m)->entries()) f(&e.key, &e.value);
  }
  // Assigning a fresh Map drops the entries and their hash index together.
  void MapClear(void* m) const override { *static_cast<Map*>(m) = Map(); }
};

}  // namespace
}  // namespace typedesc_internal

// Never yields null: a description with an empty slot gets one shared object whose queries all
// answer that there is no hook.
const Hooks& HooksOf(const Type* t) {
  static const Hooks kNoHooks;
  const void* f = t->facet(typedesc_internal::HookSlot());
  return f == nullptr ? kNoHooks : *static_cast<const Hooks*>(f);
}

// The local static is built on first use, under the language's thread-safe initialization, and
// every call returns the same address.
const Type* Number::DescribeType() {
  static const typedesc_internal::NumberTypeImpl kType;
  return &kType;
}

const Type* Value::DescribeType() {
  static const typedesc_internal::ValueTypeImpl kType;
  return &kType;
}

const Type* Map::DescribeType() {
  static const typedesc_internal::MapValueTypeImpl kType;
  return &kType;
}

// These go through TypeOf and not DescribeType, so the YAML hooks are attached as well.
const Type* TimeType() { return TypeOf<Time>(); }
const Type* ValueType() { return TypeOf<Value>(); }
const Type* NumberType() { return TypeOf<Number>(); }
const Type* BytesType() { return TypeOf<Bytes>(); }

}  // namespace dravo::tarnyaml
