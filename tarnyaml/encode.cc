/*
 * Turns a value described by a runtime Type into one YAML document. Impl's constructor sends the
 * stream and document start; Encode then walks the value recursively through marshal, which sends
 * events to the emitter by way of the shared event_, and finally closes document and stream.
 * Inside the walk errors travel as a thrown Failure, which Encode turns back into a Status.
 * MarshalValue runs the whole sequence into a string.
 */
#include "tarnyaml/encode.h"

#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>

#include "fmt/format.h"
#include "internal/numutil/utf8.h"
#include "tarnyaml/resolver.h"
#include "tarnyaml/tags.h"

namespace dravo::tarnyaml {

namespace {

// Carries a Status out of the recursive walk, so the methods in between need no error returns.
// Impl's constructor and Encode catch it.
struct Failure {
  Status status;
};

[[noreturn]] void Raise(Status status) { throw Failure{std::move(status)}; }
[[noreturn]] void Raise(std::string message) { throw Failure{NewError(std::move(message))}; }

// Decides by code point, so characters above U+FFFD, such as U+1F600, count as not printable along
// with most control characters. An empty text gives false.
bool nonPrintable(std::string_view s) {
  while (!s.empty()) {
    numutil::DecodedRune r = numutil::DecodeRune(s);
    s.remove_prefix(static_cast<size_t>(r.size));
    char32_t c = r.rune;
    bool printable = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x85 ||
                     (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
    if (!printable) return true;
  }
  return false;
}

bool multiline(std::string_view s) {
  return s.find('\n') != std::string_view::npos || s.find("\xC2\x85") != std::string_view::npos ||
         s.find("\xE2\x80\xA8") != std::string_view::npos ||
         s.find("\xE2\x80\xA9") != std::string_view::npos;
}

// The short forms of the nine core tags.
std::string ShortTag(const std::string& tag) {
  static const char* const kNames[] = {"null",      "bool", "str", "int",   "float",
                                       "timestamp", "seq",  "map", "binary"};
  // A tag shorter than the prefix compares unequal here, so the substr below stays in range. The
  // prefix followed by "int" gives "!!int"; a name outside the list keeps its full form.
  if (tag.compare(0, kCoreTagPrefix.size(), kCoreTagPrefix) == 0) {
    std::string_view rest = std::string_view(tag).substr(kCoreTagPrefix.size());
    for (const char* n : kNames) {
      if (rest == n) return "!!" + std::string(rest);
    }
  }
  return tag;
}

// Judges emptiness for omitEmpty. A pointer is empty only when nil, so one to 0 is written; a
// struct is never empty, even with all fields zero; and -0.0 is empty while NaN is not.
bool isEmptyValue(const Type* type, const void* v) {
  TypeKind k = type->kind();
  if (k == TypeKind::kBool) return !type->GetBool(v);
  if (IsSignedKind(k)) return type->GetInt(v) == 0;
  if (IsUnsignedKind(k)) return type->GetUint(v) == 0;
  if (IsFloatKind(k)) return type->GetFloat(v) == 0;
  switch (k) {
    case TypeKind::kString:
      return type->GetString(v).empty();
    case TypeKind::kSlice:
      return type->Len(v) == 0;
    case TypeKind::kMap:
      return type->Len(v) == 0;
    case TypeKind::kArray:
      return type->ArrayLen() == 0;
    case TypeKind::kPtr:
      return type->IsNil(v);
    case TypeKind::kInterface:
      return type->AnyHeld(v).first == nullptr;
    default:
      return false;
  }
}

}  // namespace

class Encoder::Impl {
 public:
  // A constructor can't return a Status, so a failed start is kept in err_ and handed out by
  // Encode.
  explicit Impl(ByteSink* w) {
    yaml_emitter_initialize(&emitter_, w);
    try {
      event_ = yaml_event_t();
      event_.event_type = yaml_STREAM_START_EVENT;
      event_.encoding = yaml_UTF8_ENCODING;
      emit();
      event_ = yaml_event_t();
      event_.event_type = yaml_DOCUMENT_START_EVENT;
      event_.implicit = true;
      emit();
    } catch (Failure& f) {
      err_ = std::move(f.status);
    }
  }

  // Serves one document: the stream is closed at the end, and the emitter accepts nothing after
  // that. The root isn't addressable, so a pointer hook runs for it only when the value passed is
  // itself a pointer.
  Status Encode(const Type* type, const void* value) {
    if (!err_.ok()) return err_;
    try {
      marshal("", type, value, false);
      event_ = yaml_event_t();
      event_.event_type = yaml_DOCUMENT_END_EVENT;
      event_.implicit = true;
      emit();
      // Has to sit between the two events: a root such as a plain scalar leaves the document open,
      // and the stream end would then add a "..." line.
      emitter_.open_ended = false;
      event_ = yaml_event_t();
      event_.event_type = yaml_STREAM_END_EVENT;
      emit();
      return Status::OK();
    } catch (Failure& f) {
      return std::move(f.status);
    } catch (const Abort& a) {
      return NewError(a.what());
    }
  }

 private:
  void emit() {
    if (!yaml_emitter_emit(&emitter_, event_)) Raise("bad emit");
  }

  // Tries the hooks first, then chooses by kind. tag passes through interfaces and pointers to the
  // node finally written, while children start with an empty one. addressable is true for a
  // pointer's target and false for map entries and interface contents.
  void marshal(const std::string& tag, const Type* type, const void* v, bool addressable) {
    if (type == nullptr || v == nullptr) Raise("yaml: cannot marshal a missing value");
    MarshalHook hook = HooksOf(type).marshal_hook();
    // A value of pointer kind isn't given to a pointer hook here: it is dereferenced below, and
    // marshal looks up the hook again for the target, which is addressable.
    if (hook == MarshalHook::kValue ||
        (hook == MarshalHook::kPointer && addressable && type->kind() != TypeKind::kPtr)) {
      emitMarshaler(type, v);
      return;
    }
    TypeKind k = type->kind();
    if (k == TypeKind::kBool) {
      emitScalar(type->GetBool(v) ? "true" : "false", "", tag, yaml_PLAIN_SCALAR_STYLE);
    } else if (IsSignedKind(k)) {
      emitScalar(std::to_string(type->GetInt(v)), "", tag, yaml_PLAIN_SCALAR_STYLE);
    } else if (IsUnsignedKind(k)) {
      emitScalar(std::to_string(type->GetUint(v)), "", tag, yaml_PLAIN_SCALAR_STYLE);
    } else if (IsFloatKind(k)) {
      emitFloat(tag, type->GetFloat(v), k == TypeKind::kFloat32 ? 32 : 64);
    } else if (k == TypeKind::kInterface) {
      auto [ct, cv] = type->AnyHeld(v);
      if (ct == nullptr) {
        emitNil();
      } else {
        marshal(tag, ct, cv, false);
      }
    } else if (k == TypeKind::kMap) {
      emitMap(tag, type, v);
    } else if (k == TypeKind::kPtr) {
      auto* pt = type;
      if (pt->IsNil(v)) {
        emitNil();
      } else {
        marshal(tag, pt->elem(), pt->Deref(v), true);
      }
    } else if (k == TypeKind::kSlice) {
      if (const OrderedPairFields* pair = orderedPair(type)) {
        emitOrderedMap(tag, type, *pair, v);
      } else {
        emitSlice(tag, type, v);
      }
    } else if (k == TypeKind::kString) {
      emitString(tag, type, v);
    } else if (k == TypeKind::kStruct) {
      emitStruct(tag, type, v, addressable);
    } else {
      Raise("Can't marshal type yet: " + type->name());
    }
  }

  // The hook's result goes through marshal again, so hooks on the returned type run too, under the
  // tag the hook chose. r has to live until marshal returns, as marshal works on a pointer taken
  // from it.
  void emitMarshaler(const Type* type, const void* v) {
    Result<Marshaled> r = HooksOf(type).CallMarshalYAML(v);
    if (!r.ok()) Raise(r.status());
    if (r->value.is_null()) {
      emitNil();
      return;
    }
    marshal(r->tag, r->value.type(), r->value.get(), false);
  }

  void mapping(const std::string& tag, const std::function<void()>& body) {
    event_ = yaml_event_t();
    event_.event_type = yaml_MAPPING_START_EVENT;
    event_.tag = tag;
    event_.implicit = tag.empty();
    event_.style = yaml_BLOCK_MAPPING_STYLE;
    if (flow_) {
      // Cleared before the body runs, so nested collections don't inherit the flow style.
      flow_ = false;
      event_.style = yaml_FLOW_MAPPING_STYLE;
    }
    emit();
    body();
    event_ = yaml_event_t();
    event_.event_type = yaml_MAPPING_END_EVENT;
    emit();
  }

  void emitStruct(const std::string& tag, const Type* type, const void* v, bool addressable) {
    if (type == TimeType()) {
      emitTime(tag, *static_cast<const Time*>(v));
      return;
    }
    Result<std::shared_ptr<const FieldTable>> table = cachedTypeFields(type);
    if (!table.ok()) Raise(table.status());
    mapping(tag, [&] {
      for (const field& f : **table) {
        auto [ft, fv] = fieldByIndex(type, v, f.index);
        if (ft == nullptr) continue;
        if (f.omitEmpty && isEmptyValue(ft, fv)) continue;
        // Goes through emitString so that a field name which would read back as another type, such
        // as "true", gets quoted.
        emitString("", TypeOf<std::string>(), &f.name);
        flow_ = f.flow;
        marshal("", ft, fv, addressable);
      }
    });
  }

  // Collects pointers to the entries before any event is sent, so stringValues gets the whole list
  // and the order it leaves is the one written. The pointers are used after MapForEach has
  // returned.
  void emitMap(const std::string& tag, const Type* type, const void* v) {
    std::vector<KeyRef> keys;
    keys.reserve(type->Len(v));
    type->MapForEach(v, [&](const void* k, const void* e) { keys.push_back({type->key(), k, e}); });
    stringValues(&keys);
    mapping(tag, [&] {
      for (const KeyRef& k : keys) {
        marshal("", type->key(), k.value, false);
        marshal("", type->elem(), k.entry, false);
      }
    });
  }

  // The Key and Value fields of an ordered key/value list's element record.
  struct OrderedPairFields {
    const field* key;
    const field* value;
  };

  // A list whose element record has exactly the two fields Key and Value is
  // an ordered key/value list: the form the decoder keeps a mapping's order
  // in, so it is written back as that mapping, pairs in list order.
  const OrderedPairFields* orderedPair(const Type* type) {
    const Type* elem = type->elem();
    if (elem->kind() != TypeKind::kStruct || elem == TimeType()) return nullptr;
    // A type that is no pair is remembered too, as an empty optional, so its fields are looked up
    // here once. A failed lookup isn't reported at this point; the list goes to emitSlice, and
    // emitStruct raises the error if it reaches an element.
    auto it = ordered_pairs_.find(elem);
    if (it == ordered_pairs_.end()) {
      std::optional<OrderedPairFields> found;
      Result<std::shared_ptr<const FieldTable>> table = cachedTypeFields(elem);
      if (table.ok() && (*table)->size() == 2) {
        const field* key = nullptr;
        const field* value = nullptr;
        for (const field& f : **table) {
          if (f.name == "Key") key = &f;
          if (f.name == "Value") value = &f;
        }
        if (key != nullptr && value != nullptr) found = OrderedPairFields{key, value};
        tables_.push_back(*std::move(table));
      }
      it = ordered_pairs_.emplace(elem, found).first;
    }
    // Stays valid while nested lists add types: an unordered_map doesn't move its elements when it
    // grows, and emitOrderedMap uses this target across nested marshal calls.
    return it->second ? &*it->second : nullptr;
  }

  void emitOrderedMap(const std::string& tag, const Type* type, const OrderedPairFields& pair,
                      const void* v) {
    const Type* elem = type->elem();
    mapping(tag, [&] {
      size_t n = type->Len(v);
      for (size_t i = 0; i < n; i++) {
        const void* e = type->Index(v, i);
        for (const field* f : {pair.key, pair.value}) {
          auto [ft, fv] = fieldByIndex(elem, e, f->index);
          if (ft == nullptr) {
            // A null keeps keys and values in step; leaving one out would turn the next key into
            // this key's value.
            emitNil();
          } else {
            marshal("", ft, fv, true);
          }
        }
      }
    });
  }

  void emitSlice(const std::string& tag, const Type* type, const void* v) {
    if (type == BytesType()) {
      const Bytes& b = *static_cast<const Bytes*>(v);
      emitBase64(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
      return;
    }
    event_ = yaml_event_t();
    event_.event_type = yaml_SEQUENCE_START_EVENT;
    event_.tag = tag;
    event_.implicit = tag.empty();
    event_.style = yaml_BLOCK_SEQUENCE_STYLE;
    if (flow_) {
      flow_ = false;
      event_.style = yaml_FLOW_SEQUENCE_STYLE;
    }
    emit();
    size_t n = type->Len(v);
    for (size_t i = 0; i < n; i++) {
      if (type->addressable_elems()) {
        marshal("", type->elem(), type->Index(v, i), true);
      } else {
        // Elements without an address of their own (bits) are written from a copy.
        std::shared_ptr<void> copy = type->CopyElem(v, i);
        marshal("", type->elem(), copy.get(), false);
      }
    }
    event_ = yaml_event_t();
    event_.event_type = yaml_SEQUENCE_END_EVENT;
    emit();
  }

  // The binary tag makes emitScalar switch to plain style in place of the one passed here: the
  // bytes "abc" give "!!binary YWJj".
  void emitBase64(std::string_view bytes) {
    emitScalar(EncodeBase64(bytes), "", CoreTag("binary"), yaml_DOUBLE_QUOTED_SCALAR_STYLE);
  }

  void emitString(const std::string& tag, const Type* type, const void* v) {
    std::string s(type->GetString(v));
    if (nonPrintable(s)) {
      // Escaped in double quotes such a text reads back as the same text into
      // every target; as a binary node a dynamic value would read it as bytes.
      emitScalar(std::move(s), "", tag, yaml_DOUBLE_QUOTED_SCALAR_STYLE);
      return;
    }
    yaml_scalar_style_t style;
    if (type == NumberType()) {
      style = yaml_PLAIN_SCALAR_STYLE;
    } else {
      yaml_event_t probe;
      probe.event_type = yaml_SCALAR_EVENT;
      probe.value = s;
      probe.implicit = true;
      // Asks what a reader would make of the plain text. "123" resolves to an integer and is
      // quoted to stay a string; with a tag given, the tag settles the type.
      std::string rtag = resolveInterface(probe, false).first;
      if (tag.empty() && rtag != CoreTag("str")) {
        style = yaml_DOUBLE_QUOTED_SCALAR_STYLE;
      } else if (multiline(s)) {
        style = yaml_LITERAL_SCALAR_STYLE;
      } else {
        style = yaml_PLAIN_SCALAR_STYLE;
      }
    }
    emitScalar(std::move(s), "", tag, style);
  }

  // The value arrives widened to double. bits carries the original width, so that a 32-bit 0.1
  // need not be written with the digits of 0.10000000149011612.
  void emitFloat(const std::string& tag, double d, int bits) {
    std::string s;
    if (std::isnan(d)) {
      s = ".nan";
    } else if (std::isinf(d)) {
      s = d > 0 ? "+.inf" : "-.inf";
    } else {
      s = ShortestFloat(d, bits);
    }
    emitScalar(std::move(s), "", tag, yaml_PLAIN_SCALAR_STYLE);
  }

  void emitTime(const std::string& tag, const Time& t) {
    std::string text = t.Format();
    // The text form holds four-digit years only; an empty scalar would read
    // back as null, so such a time is refused rather than lost.
    if (text.empty()) Raise("Can't marshal a time outside the years 0 to 9999");
    emitScalar(std::move(text), "", tag, yaml_PLAIN_SCALAR_STYLE);
  }

  void emitNil() { emitScalar("null", "", "", yaml_PLAIN_SCALAR_STYLE); }

  void emitScalar(std::string value, const std::string& anchor, const std::string& tag,
                  yaml_scalar_style_t style) {
    std::string short_tag = ShortTag(tag);
    if (!short_tag.empty()) style = yaml_PLAIN_SCALAR_STYLE;
    event_ = yaml_event_t();
    event_.event_type = yaml_SCALAR_EVENT;
    event_.anchor = anchor;
    event_.tag = std::move(short_tag);
    event_.value = std::move(value);
    // Read from event_, since short_tag has been moved from. Without a tag the emitter needs at
    // least one of these two flags, or it refuses the event.
    event_.implicit = event_.tag.empty();
    event_.quoted_implicit = event_.tag.empty();
    event_.style = style;
    emit();
  }

  yaml_emitter_t emitter_;
  yaml_event_t event_;
  bool flow_ = false;
  // Element records seen, with their Key and Value fields when the list is
  // an ordered key/value list; the tables kept alive for the field pointers.
  std::unordered_map<const Type*, std::optional<OrderedPairFields>> ordered_pairs_;
  std::vector<std::shared_ptr<const FieldTable>> tables_;
  Status err_;
};

Encoder::Encoder(ByteSink* w) : impl_(std::make_unique<Impl>(w)) {}
Encoder::~Encoder() = default;

Status Encoder::EncodeValue(const Type* type, const void* value) {
  return impl_->Encode(type, value);
}

std::unique_ptr<Encoder> NewEncoder(ByteSink* w) { return std::make_unique<Encoder>(w); }

Result<std::string> MarshalValue(const Type* type, const void* value) {
  // Declared first so that it outlives the sink and the encoder that write into it. The text is
  // complete only once EncodeValue succeeds; on an error the partial text is dropped.
  std::string out;
  StringSink sink(&out);
  Encoder enc(&sink);
  DRAVO_RETURN_IF_ERROR(enc.EncodeValue(type, value));
  return out;
}

}  // namespace dravo::tarnyaml
