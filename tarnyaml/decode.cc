/*
 * Turns the parser's event stream into typed values, one document per call. Impl holds a single
 * current event; nextEvent replaces it, from the parser or from a recorded node while an alias is
 * replayed. A method that reads a node starts with the node's first event current and leaves the
 * event after the node current. Typed targets go through parse, dynamic ones through
 * valueInterface, and both share the anchor recordings and the depth count. Failures are thrown
 * from anywhere in the recursion and become a Status in Decode.
 */
#include "tarnyaml/decode.h"

#include <algorithm>
#include <exception>
#include <unordered_map>

#include "fmt/format.h"
#include "internal/strutil/strutil.h"
#include "internal/textfmt/quote.h"
#include "tarnyaml/errors.h"
#include "tarnyaml/resolver.h"
#include "tarnyaml/tags.h"

namespace dravo::tarnyaml {

namespace {

// The decoder's internal failure: raised deep in the recursion, returned by
// Decode.
struct Failure {
  Status status;
};

[[noreturn]] void Raise(Status status) { throw Failure{std::move(status)}; }
[[noreturn]] void Raise(std::string message) { throw Failure{NewError(std::move(message))}; }

// kAny counts as a collection because OrderedList wraps an ordered mapping in an AnyValue, which
// must be refused as a key like a plain map.
bool IsCollection(const Value& v) {
  return v.kind() == Value::Kind::kList || v.kind() == Value::Kind::kMap ||
         v.kind() == Value::Kind::kAny;
}

// A null type means that the node is to be read and dropped; parse relies on this for unknown keys
// and surplus array elements.
struct Place {
  const Type* type = nullptr;
  void* ptr = nullptr;
};

// An anchored node's events: `first` (its anchor cleared), then log[begin, end).
struct Recording {
  yaml_event_t first;
  // Positions rather than iterators mark the node, since the shared vector may still grow for an
  // enclosing anchor. For "&x [1, 2]" opening a new log, `first` is the sequence start at 0, and
  // [1, 4) holds both scalars and the sequence end.
  std::shared_ptr<std::vector<yaml_event_t>> log;
  size_t begin = 0;
  size_t end = 0;
};

}  // namespace

class Decoder::Impl {
 public:
  explicit Impl(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_reader(&parser_, source_.get());
  }

  Status Decode(const Type* type, void* target) {
    try {
      // The alias budgets start afresh for each call, so one document's aliases do not use up the
      // next one's.
      replayed_ = 0;
      replayed_bytes_ = 0;
      // Only before the stream has been opened is there no current event. Later calls find the
      // event that document() left after the previous document.
      if (event_.event_type == yaml_NO_EVENT) {
        nextEvent();
        if (event_.event_type != yaml_STREAM_START_EVENT) Raise("Invalid stream");
        nextEvent();
      }
      document(type, target);
      return Status::OK();
    } catch (Failure& f) {
      return std::move(f.status);
    } catch (const Abort& a) {
      return NewError(a.what());
    } catch (const InternalFault&) {
      // Handlers are tried in order, so this one has to stand before the general ones, which would
      // turn a defect into an ordinary Status.
      throw;
    } catch (const std::exception& e) {
      // A hook's own exception, or memory running out on a huge document.
      return NewError(fmt::format("decoding failed: {}", e.what()));
    } catch (...) {
      return NewError("decoding failed: unknown exception");
    }
  }

  std::string CurrentMark() const { return event_.start_mark.String(); }

  bool strict_ = false;
  bool use_number_ = false;

 private:
  // RAII count of open collections.
  class Nest {
   public:
    explicit Nest(Impl* d) : d_(d) {
      // The count includes the collection being opened: the 1000th nested one passes and the
      // 1001st fails.
      if (++d_->depth_ > kMaxDecodeDepth) {
        Raise(fmt::format("document nesting exceeds the limit of {} at {}", kMaxDecodeDepth,
                          d_->CurrentMark()));
      }
    }
    ~Nest() { d_->depth_--; }

   private:
    Impl* d_;
  };

  yaml_event_type_t kind() const { return event_.event_type; }

  void nextEvent() {
    // The stream's end is never passed; an attempt to advance beyond it fails without asking the
    // parser again.
    if (kind() == yaml_STREAM_END_EVENT) Raise("The stream is closed");
    if (replay_ != nullptr) {
      // Counts the first event of the recording as well, so aliasing a single scalar costs one
      // event.
      if (++replayed_ > kMaxAliasEvents) {
        Raise(fmt::format("alias expansion exceeds the limit of {} events at {}", kMaxAliasEvents,
                          alias_mark_.String()));
      }
      const yaml_event_t& next =
          replay_pos_ == 0 ? replay_->first : (*replay_->log)[replay_->begin + replay_pos_ - 1];
      // Counted before the copy, so that no copy is made past the limit.
      replayed_bytes_ +=
          static_cast<int64_t>(next.value.size() + next.tag.size() + next.anchor.size());
      // The allowance grows with the input: after 50 KiB read, 100 times that is 5,120,000, so the
      // floor of 10,485,760 applies, while 200 KiB allow 20,480,000.
      const int64_t byte_limit = std::max(kMinAliasBytes, kAliasBytesPerInputByte * parser_.offset);
      if (replayed_bytes_ > byte_limit) {
        Raise(fmt::format("alias expansion exceeds the limit of {} bytes at {}", byte_limit,
                          alias_mark_.String()));
      }
      event_ = next;
      replay_pos_++;
      // Dropped as soon as the last recorded event is current, so the next call reads from the
      // parser again. For a range [1, 4) this happens when replay_pos_ reaches 4; for a lone
      // scalar, whose range is empty, at once. `next` refers into the recording and must not be
      // used after this.
      if (replay_->begin + replay_pos_ - 1 >= replay_->end) replay_.reset();
    } else {
      event_ = yaml_event_t();
      if (!yaml_parser_parse(&parser_, &event_)) {
        event_ = yaml_event_t();
        Raise(MakeError<ParserError>(parser_.error, parser_.context, parser_.context_mark,
                                     parser_.problem, parser_.problem_mark));
      }
    }
    current_logged_ = false;
    // An alias event is left out, but the events it replays are logged in its place. Recordings
    // therefore hold no aliases, and a single replay_ slot is enough.
    if (!open_.empty() && kind() != yaml_ALIAS_EVENT) {
      log_->push_back(event_);
      current_logged_ = true;
    }
  }

  void begin_anchor() {
    // The outermost anchored node starts a new log, and anchors nested in it share that log.
    // Earlier recordings keep their own log alive through their pointers.
    if (open_.empty()) {
      log_ = std::make_shared<std::vector<yaml_event_t>>();
      // In "[&x 1, &y 2]" the event of 2 was already logged, but in x's log as the event after x.
      // Without the reset it would be missing from the new log, and size() - 1 below would wrap
      // around.
      current_logged_ = false;
    }
    if (!current_logged_) {
      log_->push_back(event_);
      current_logged_ = true;
    }
    open_.push_back(log_->size() - 1);
  }

  void end_anchor() {
    size_t begin = open_.back();
    open_.pop_back();
    // The node's last advance made the event after it current; it belongs to
    // the recording only if it was logged (an alias event never is).
    size_t end = current_logged_ ? log_->size() - 1 : log_->size();
    auto rec = std::make_shared<Recording>();
    rec->first = (*log_)[begin];
    std::string name = std::move(rec->first.anchor);
    // Without its anchor, the replayed node does not start a recording of itself. The explicit
    // clear is needed because a moved-from string has no guaranteed content.
    rec->first.anchor.clear();
    rec->log = log_;
    rec->begin = begin + 1;
    rec->end = end;
    // Registered only once the node is complete, so an alias inside its own node does not find it.
    // A repeated name replaces the earlier recording for the aliases that follow.
    anchors_[name] = std::move(rec);
  }

  void document(const Type* type, void* target) {
    // Checked before anything is consumed, so at the stream's end repeated calls give the same
    // error.
    if (kind() != yaml_DOCUMENT_START_EVENT) {
      Raise(fmt::format("Expected document start at {}", CurrentMark()));
    }
    nextEvent();
    // A document with no node ("---" alone) holds one empty plain scalar: it is an
    // empty document and leaves the target as it was. Elsewhere an empty scalar keeps
    // its meaning.
    if (kind() == yaml_SCALAR_EVENT && event_.value.empty() && event_.tag.empty() &&
        event_.anchor.empty() && event_.style == yaml_PLAIN_SCALAR_STYLE) {
      nextEvent();
    } else {
      parse(Place{type, target});
    }
    if (kind() != yaml_DOCUMENT_END_EVENT) {
      Raise(fmt::format("Expected document end at {}", CurrentMark()));
    }
    // Moves on to the next document's start or the stream's end. A parser error at this point
    // fails the call although the target has already been filled.
    nextEvent();
  }

  [[noreturn]] void Unexpected() {
    Raise(MakeError<UnexpectedEventError>(event_.value, event_.event_type, event_.start_mark));
  }

  void parse(Place target) {
    // Even a dropped node is read in full through valueInterface, which records its anchors, so
    // later aliases can still refer to them.
    if (target.type == nullptr) {
      (void)valueInterface();
      return;
    }
    switch (kind()) {
      case yaml_DOCUMENT_END_EVENT:
        // Left current, because document() and the collection loops look for this event
        // themselves.
        return;
      case yaml_ALIAS_EVENT:
        alias(target);
        return;
      case yaml_SCALAR_EVENT:
      case yaml_SEQUENCE_START_EVENT:
      case yaml_MAPPING_START_EVENT: {
        // Noted now, since reading the node replaces event_. The recording must open before the
        // node's first advance and close after its last.
        bool anchored = !event_.anchor.empty();
        if (anchored) begin_anchor();
        if (kind() == yaml_SCALAR_EVENT) {
          scalar(target);
        } else if (kind() == yaml_SEQUENCE_START_EVENT) {
          sequence(target);
        } else {
          mapping(target);
        }
        if (anchored) end_anchor();
        return;
      }
      default:
        Unexpected();
    }
  }

  void alias(Place target) {
    auto it = anchors_.find(event_.anchor);
    if (it == anchors_.end()) {
      Raise(fmt::format("missing anchor: '{}' at {}", event_.anchor, CurrentMark()));
    }
    // Replayed events carry the marks of the anchored node, so the alias's own place is kept for
    // the limit messages.
    alias_mark_ = event_.start_mark;
    // Shared ownership keeps the recording alive even if a nested anchor registers a new one under
    // the same name during the replay.
    replay_ = it->second;
    replay_pos_ = 0;
    // Overwrites the alias with the first recorded event; parse then reads it like any other node,
    // so one anchor can fill targets of different types.
    nextEvent();
    parse(target);
  }

  struct Indirect {
    Place place;
    Place hook;  // type null when the target offers no hook
  };

  // From a target to the place that is written, and the hook; `fresh` is
  // the dynamic value a hooked target decodes into.
  Indirect indirect(Place p, bool null_flag, Value* fresh) {
    // Follows pointers, allocating empty ones on the way, until something that is not a pointer is
    // reached. For a null scalar it stops one step earlier, at the innermost pointer, so that this
    // pointer itself can be cleared.
    for (;;) {
      TypeKind k = p.type->kind();
      if (k == TypeKind::kInterface) {
        auto [ct, cv] = p.type->AnyHeld(p.ptr);
        if (ct != nullptr && ct->kind() == TypeKind::kPtr) {
          auto* pt = ct;
          // A pointer held in a dynamic value is written through rather than replaced, unless a
          // null is to land on the dynamic value itself.
          if (!pt->IsNil(cv) && (!null_flag || pt->elem()->kind() == TypeKind::kPtr)) {
            p = Place{ct, cv};
            continue;
          }
        }
        return {p, {}};
      }
      if (k != TypeKind::kPtr) {
        // The node is first decoded into `fresh`; the caller hands that to the hook once the node
        // has been read. A null stops at the pointer below, so it never reaches the hook of the
        // type pointed to.
        if (HooksOf(p.type).HasUnmarshaler()) return {Place{ValueType(), fresh}, p};
        return {p, {}};
      }
      auto* pt = p.type;
      if (null_flag && pt->elem()->kind() != TypeKind::kPtr) return {p, {}};
      if (pt->IsNil(p.ptr) && pt->SetNew(p.ptr) == nullptr) {
        Raise(fmt::format("cannot allocate a value through {} at {}", pt->name(), CurrentMark()));
      }
      p = Place{pt->elem(), pt->Deref(p.ptr)};
    }
  }

  void CallHook(const Place& hook, const std::string& tag, const Value& value) {
    Status st = HooksOf(hook.type).CallUnmarshalYAML(hook.ptr, tag, value);
    if (!st.ok()) Raise(std::move(st));
  }

  void scalar(Place target) {
    Value fresh;
    Indirect ind = indirect(target, IsNullScalar(event_, target.type), &fresh);
    // resolve writes the scalar into its place and has to run before nextEvent replaces event_.
    Result<std::string> tag = resolve(event_, ind.place.type, ind.place.ptr, use_number_);
    if (!tag.ok()) Raise(tag.status());
    nextEvent();
    if (ind.hook.type != nullptr) CallHook(ind.hook, *tag, fresh);
  }

  void sequence(Place target) {
    if (kind() != yaml_SEQUENCE_START_EVENT) {
      Raise(fmt::format("Expected sequence start at {}", CurrentMark()));
    }
    Nest nest(this);
    Value fresh;
    Indirect ind = indirect(target, false, &fresh);
    Place p = ind.place;
    TypeKind k = p.type->kind();
    if (k == TypeKind::kSlice || k == TypeKind::kArray) {
      bool is_list = k == TypeKind::kSlice;
      const Type* elem = p.type->elem();
      // Asked again each time, because Resize changes the length and may move the elements.
      auto len = [&] { return p.type->Len(p.ptr); };
      auto elem_at = [&](size_t i) { return p.type->Index(p.ptr, i); };
      nextEvent();
      size_t i = 0;
      while (kind() != yaml_SEQUENCE_END_EVENT && kind() != yaml_DOCUMENT_END_EVENT) {
        // Grows only past the existing length. Elements already there are decoded in place and
        // keep the fields that the text does not mention.
        if (is_list && i == len()) p.type->Resize(p.ptr, i + 1);
        if (i < len() && p.type->addressable_elems()) {
          parse(Place{elem, elem_at(i)});
        } else if (i < len()) {
          // Elements without an address of their own (bits) are read aside.
          std::shared_ptr<void> fresh = elem->New();
          parse(Place{elem, fresh.get()});
          p.type->StoreElem(p.ptr, i, fresh.get());
        } else {
          // Surplus elements of a fixed array are read and dropped, which keeps the event stream
          // in step.
          parse(Place{});
        }
        i++;
      }
      // A list is cut to the number of elements read, while an array keeps its length and has the
      // rest zeroed: [7, 8] into three ints gives 7, 8, 0.
      if (is_list) {
        p.type->Resize(p.ptr, i);
      } else {
        for (size_t j = i; j < len(); j++) elem->SetZero(elem_at(j));
      }
      if (kind() == yaml_SEQUENCE_END_EVENT) nextEvent();
    } else if (k == TypeKind::kInterface) {
      Store(p, sequenceInterface());
    } else {
      Raise(fmt::format("Expected an array, slice or interface{{}} but was a {} at {}",
                        p.type->Describe(), CurrentMark()));
    }
    if (ind.hook.type != nullptr) CallHook(ind.hook, CoreTag("seq"), fresh);
  }

  void Store(Place p, Value v) {
    Status st = HooksOf(p.type).Store(p.ptr, std::move(v));
    if (!st.ok()) Raise(std::move(st));
  }

  void mapping(Place target) {
    Nest nest(this);
    Value fresh;
    Indirect ind = indirect(target, false, &fresh);
    Place p = ind.place;
    switch (p.type->kind()) {
      case TypeKind::kInterface:
        // Inside an ordered list map_type_ is set, so dynamic mappings at any depth take that list
        // type and keep their order.
        Store(p, map_type_ != nullptr ? OrderedList() : mappingInterface());
        break;
      default:
        Raise(fmt::format("Expected a struct or map but was a {} at {} ", p.type->Describe(),
                          CurrentMark()));
      case TypeKind::kMap:
        mappingMap(p);
        break;
      case TypeKind::kSlice: {
        // Restored after the mapping, so that mappings outside this list become ordinary maps
        // again.
        const Type* saved = map_type_;
        map_type_ = p.type;
        mappingSlice(p);
        map_type_ = saved;
        break;
      }
      case TypeKind::kStruct:
        mappingStruct(p);
        break;
    }
    if (ind.hook.type != nullptr) CallHook(ind.hook, CoreTag("map"), fresh);
  }

  // A new list of the remembered ordered-list type, filled from the mapping.
  Value OrderedList() {
    // The list is shared with the AnyValue returned, whose stored type tells a reader what to cast
    // the pointer to.
    std::shared_ptr<void> list = map_type_->New();
    mappingSlice(Place{map_type_, list.get()});
    return Value(AnyValue(map_type_, std::move(list)));
  }

  void mappingMap(Place p) {
    auto* mt = p.type;
    nextEvent();
    while (kind() != yaml_MAPPING_END_EVENT && kind() != yaml_DOCUMENT_END_EVENT) {
      YAML_mark_t key_mark = event_.start_mark;
      std::shared_ptr<void> key = mt->key()->New();
      parse(Place{mt->key(), key.get()});
      // Only a dynamic key can turn out to be a collection here; for a typed key, parse decides
      // whether the node fits.
      if (mt->key() == ValueType() && IsCollection(*static_cast<Value*>(key.get()))) {
        Raise(fmt::format("a mapping or a sequence cannot be a mapping key at {}",
                          key_mark.String()));
      }
      // Key and value are new objects for each entry, so a replaced entry inherits nothing from
      // the old one, and a value that fails to decode is not stored.
      std::shared_ptr<void> value = mt->elem()->New();
      parse(Place{mt->elem(), value.get()});
      mt->MapStore(p.ptr, key.get(), value.get());
    }
    if (kind() == yaml_MAPPING_END_EVENT) nextEvent();
  }

  const field* FindField(const FieldTable& table, const std::string& key) {
    // The whole table is searched for an exact name before capitals are ignored, so a field spelt
    // like the key wins wherever it stands. In the second pass the first match in table order
    // wins.
    for (const field& f : table) {
      if (f.name == key) return &f;
    }
    for (const field& f : table) {
      if (strutil::CompareStrings(f.name, key, false)) return &f;
    }
    return nullptr;
  }

  std::shared_ptr<const FieldTable> Table(const Type* type) {
    Result<std::shared_ptr<const FieldTable>> t = cachedTypeFields(type);
    if (!t.ok()) Raise(t.status());
    return *t;
  }

  Place FieldPlace(Place record, const field& f) {
    Result<std::pair<const Type*, void*>> r = fieldByIndexAlloc(record.type, record.ptr, f.index);
    if (!r.ok()) Raise(r.status());
    return Place{r->first, r->second};
  }

  void mappingStruct(Place p) {
    // Held for the whole loop, because FindField returns pointers into this table.
    std::shared_ptr<const FieldTable> table = Table(p.type);
    nextEvent();
    while (kind() != yaml_MAPPING_END_EVENT && kind() != yaml_DOCUMENT_END_EVENT) {
      std::string key;
      // The key is decoded as a string whatever it looks like, so a plain 1 is looked up as "1".
      parse(Place{TypeOf<std::string>(), &key});
      if (const field* f = FindField(*table, key)) {
        parse(FieldPlace(p, *f));
      } else if (strict_) {
        // The key has been consumed by now, so the mark in this message is that of the value.
        Raise(fmt::format("unable to map key {} to a struct field at {}", textfmt::Quote(key),
                          CurrentMark()));
      } else {
        parse(Place{});
      }
    }
    if (kind() == yaml_MAPPING_END_EVENT) nextEvent();
  }

  void mappingSlice(Place p) {
    auto* lt = p.type;
    const Type* elem = lt->elem();
    std::shared_ptr<const FieldTable> table = Table(elem);
    const field* key_field = nullptr;
    const field* value_field = nullptr;
    for (const field& f : *table) {
      // These names must match exactly; capitals are not ignored as they are for mapping keys.
      if (f.name == "Key") key_field = &f;
      if (f.name == "Value") value_field = &f;
    }
    if (key_field == nullptr || value_field == nullptr) {
      Raise("Expected a slice of a struct with fields called 'Key' and 'Value' ");
    }
    nextEvent();
    size_t i = 0;
    while (kind() != yaml_MAPPING_END_EVENT && kind() != yaml_DOCUMENT_END_EVENT) {
      if (i == lt->Len(p.ptr)) lt->Resize(p.ptr, i + 1);
      Place e{elem, lt->Index(p.ptr, i)};
      // Existing entries are reused but cleared first, unlike the elements in sequence(). Repeated
      // keys are not looked for, so each pair stays an entry of its own.
      elem->SetZero(e.ptr);
      parse(FieldPlace(e, *key_field));
      parse(FieldPlace(e, *value_field));
      i++;
    }
    lt->Resize(p.ptr, i);
    if (kind() == yaml_MAPPING_END_EVENT) nextEvent();
  }

  Value valueInterface() {
    switch (kind()) {
      case yaml_ALIAS_EVENT: {
        Value v;
        // Goes through the typed path with a Value as target, so the replayed node is read by
        // parse and not by this switch.
        alias(Place{ValueType(), &v});
        return v;
      }
      case yaml_SCALAR_EVENT: {
        bool anchored = !event_.anchor.empty();
        if (anchored) begin_anchor();
        Value v = resolveInterface(event_, use_number_).second;
        nextEvent();
        if (anchored) end_anchor();
        return v;
      }
      case yaml_SEQUENCE_START_EVENT: {
        bool anchored = !event_.anchor.empty();
        if (anchored) begin_anchor();
        Value v;
        {
          Nest nest(this);
          v = sequenceInterface();
        }
        if (anchored) end_anchor();
        return v;
      }
      case yaml_MAPPING_START_EVENT: {
        bool anchored = !event_.anchor.empty();
        if (anchored) begin_anchor();
        Value v;
        {
          Nest nest(this);
          v = map_type_ != nullptr ? OrderedList() : mappingInterface();
        }
        if (anchored) end_anchor();
        return v;
      }
      default:
        Unexpected();
    }
  }

  Value sequenceInterface() {
    nextEvent();
    List list;
    while (kind() != yaml_SEQUENCE_END_EVENT && kind() != yaml_DOCUMENT_END_EVENT) {
      list.push_back(valueInterface());
    }
    if (kind() == yaml_SEQUENCE_END_EVENT) nextEvent();
    return Value(std::move(list));
  }

  Value mappingInterface() {
    nextEvent();
    Map map;
    while (kind() != yaml_MAPPING_END_EVENT && kind() != yaml_DOCUMENT_END_EVENT) {
      // Saved before the key is read, because the error below can be raised only after the reader
      // has moved past it.
      YAML_mark_t key_mark = event_.start_mark;
      Value key = valueInterface();
      if (IsCollection(key)) {
        Raise(fmt::format("a mapping or a sequence cannot be a mapping key at {}",
                          key_mark.String()));
      }
      Value value = valueInterface();
      map.Set(std::move(key), std::move(value));
    }
    if (kind() == yaml_MAPPING_END_EVENT) nextEvent();
    return Value(std::move(map));
  }

  std::unique_ptr<ByteSource> source_;
  yaml_parser_t parser_;
  yaml_event_t event_;
  const Type* map_type_ = nullptr;
  // Not cleared between documents, so an alias can name an anchor of an earlier document of the
  // same stream.
  std::unordered_map<std::string, std::shared_ptr<const Recording>> anchors_;

  // Events of anchored nodes being read, shared by their recordings.
  std::shared_ptr<std::vector<yaml_event_t>> log_;
  std::vector<size_t> open_;  // where each open recording begins in log_
  // True while the current event is the last entry of log_; end_anchor uses it to leave out the
  // event that follows the node.
  bool current_logged_ = false;

  std::shared_ptr<const Recording> replay_;
  // 0 stands for the recording's `first`; n stands for log[begin + n - 1].
  size_t replay_pos_ = 0;
  YAML_mark_t alias_mark_;
  int64_t replayed_ = 0;
  int64_t replayed_bytes_ = 0;
  int depth_ = 0;
};

Decoder::Decoder(std::unique_ptr<ByteSource> source)
    : impl_(std::make_unique<Impl>(std::move(source))) {}
Decoder::~Decoder() = default;

void Decoder::StrictMode(bool on) { impl_->strict_ = on; }
void Decoder::UseNumber() { impl_->use_number_ = true; }

Status Decoder::DecodeInto(const Type* type, void* target) {
  if (type == nullptr || target == nullptr) {
    return DecodeNull(type == nullptr ? "<invalid Value>" : "<*" + type->name() + " Value>");
  }
  return impl_->Decode(type, target);
}

Status Decoder::DecodeNull(const std::string& description) {
  return NewError(fmt::format("Expected a pointer or nil but was a {} at {}", description,
                              impl_->CurrentMark()));
}

std::unique_ptr<Decoder> NewDecoder(std::unique_ptr<ByteSource> source) {
  return std::make_unique<Decoder>(std::move(source));
}

std::unique_ptr<Decoder> NewDecoder(std::string bytes) {
  return NewDecoder(std::make_unique<BytesSource>(std::move(bytes)));
}

}  // namespace dravo::tarnyaml
