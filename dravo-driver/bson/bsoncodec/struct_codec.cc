/*
 * Encodes records as BSON documents and decodes documents into records. Both directions start from
 * a description of the record type, built once per registry and type and then cached, which lists
 * the fields with their names, codecs and tag options. Fields of inlined records are merged into
 * the outer list with a path that leads to them, and FieldAtPath follows that path at run time. An
 * inline map, if the record has one, supplies extra keys when encoding and takes unknown keys when
 * decoding.
 */
#include "dravo-driver/bson/bsoncodec/struct_codec.h"

#include <algorithm>
#include <mutex>

#include "dravo-driver/bson/bsonrw/errors.h"
#include "internal/numutil/ascii.h"

namespace dravo::bsoncodec {
namespace {

// The positions from the top record to the field.
std::vector<int> FullPath(const fieldDescription& fd) {
  // A field declared directly in the record has an empty inline_path; an inlined one has a path
  // that already starts at the top record.
  return fd.inline_path.empty() ? std::vector<int>{fd.idx} : fd.inline_path;
}

bool FieldOrderLess(const fieldDescription& a, const fieldDescription& b) {
  std::vector<int> pa = FullPath(a);
  std::vector<int> pb = FullPath(b);
  // Gives declaration order with inlined fields in the place of their parent: {1}, {2,0}, {2,1},
  // {3}.
  return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
}

bool IsRecordOrRecordPointer(const Type* t) {
  if (t->kind() == Kind::kStruct) return true;
  return t->kind() == Kind::kPtr && t->elem()->kind() == Kind::kStruct;
}

// The field at fd's path inside record v, or an invalid handle when the path
// passes through a null pointer. With `allocate`, null pointers on the way are
// pointed at new zero records instead; a pointer that cannot own its pointee
// leaves the handle invalid.
Value FieldAtPath(const Value& v, const fieldDescription& fd, bool allocate) {
  if (fd.inline_path.empty()) return v.Field(fd.idx);
  Value cur = v;
  for (size_t i = 0; i < fd.inline_path.size(); ++i) {
    // The first step starts from the record itself, so only later steps can meet a pointer. A
    // pointer at the end of the path is returned as it is, not followed.
    if (i > 0 && cur.kind() == Kind::kPtr) {
      if (cur.IsNil()) {
        if (!allocate || cur.type()->SetNew(cur.ptr()) == nullptr) return Value();
      }
      cur = cur.Elem();
    }
    cur = cur.Field(fd.inline_path[i]);
  }
  return cur;
}

// Resets v (a settable record) to its deep zero value: every exported field
// that points to a record points to a new deep zero record. `open` holds the
// record types being reset, so that a type reaching itself is refused.
Status DeepZero(const Value& v, std::vector<const Type*>& open) {
  const Type* t = v.type();
  // A record with an exported pointer to its own type would otherwise allocate without end; the
  // second visit finds the type in `open` and fails.
  if (std::find(open.begin(), open.end(), t) != open.end()) {
    return NewError("(struct " + t->name() + ") has no bounded deep zero value");
  }
  v.SetZero();
  open.push_back(t);
  const auto& fields = t->fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldInfo& f = fields[i];
    if (!f.exported) continue;
    const Type* ft = f.type();
    if (ft->kind() != Kind::kPtr || ft->elem()->kind() != Kind::kStruct) continue;
    Value fv = v.Field(static_cast<int>(i));
    // A pointer that cannot own a new record stays null, which is not an error.
    if (ft->SetNew(fv.ptr()) == nullptr) continue;
    DRAVO_RETURN_IF_ERROR(DeepZero(fv.Elem(), open));
  }
  // Removing the type again lets two sibling fields point to the same record type; only nesting is
  // refused.
  open.pop_back();
  return Status();
}

}  // namespace

StructCodec::StructCodec(std::shared_ptr<const StructTagParser> parser,
                         const bsonoptions::StructCodecOptions& merged)
    : parser_(std::move(parser)) {
  // An option that was not set leaves the member's default in place.
  if (merged.DecodeZeroStruct) DecodeZeroStruct = *merged.DecodeZeroStruct;
  if (merged.DecodeDeepZeroInline) DecodeDeepZeroInline = *merged.DecodeDeepZeroInline;
  if (merged.EncodeOmitDefaultStruct) EncodeOmitDefaultStruct = *merged.EncodeOmitDefaultStruct;
  if (merged.AllowUnexportedFields) AllowUnexportedFields = *merged.AllowUnexportedFields;
  if (merged.OverwriteDuplicatedInlinedFields) {
    OverwriteDuplicatedInlinedFields = *merged.OverwriteDuplicatedInlinedFields;
  }
}

Result<std::shared_ptr<StructCodec>> NewStructCodec(
    std::shared_ptr<const StructTagParser> parser,
    const std::vector<const bsonoptions::StructCodecOptions*>& opts) {
  if (parser == nullptr) return NewError("a StructTagParser must be provided to NewStructCodec");
  return std::make_shared<StructCodec>(std::move(parser),
                                       bsonoptions::MergeStructCodecOptions(opts));
}

std::shared_ptr<StructCodec> NewDefaultStructCodec() {
  auto codec = NewStructCodec(DefaultStructTagParser());
  if (!codec.ok()) {
    // This function has no status to return, so a failure is raised as an internal fault.
    throw InternalFault("error creating default StructCodec: " + codec.status().ToString());
  }
  return *codec;
}

Result<std::shared_ptr<const structDescription>> StructCodec::describeStruct(const Registry* r,
                                                                             const Type* t) const {
  std::vector<const Type*> open;
  return describe(r, t, open);
}

Result<std::shared_ptr<const structDescription>> StructCodec::describe(
    const Registry* r, const Type* t, std::vector<const Type*>& open) const {
  if (r == nullptr) throw InternalFault("record description without a registry");
  // Descriptions hold codec pointers obtained from one registry, so the same type needs a separate
  // entry for each registry.
  const RegistryTypeKey key{r->id(), t};
  {
    // The lock covers only this block: the code below calls describe again for inlined records,
    // and each call that builds a description takes the lock exclusively at its end.
    std::shared_lock lock(l_);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
  }
  // A record that inlines itself, directly or through other records, has no
  // finite description.
  if (std::find(open.begin(), open.end(), t) != open.end()) {
    return NewError("(struct " + t->name() + ") inlines itself");
  }
  open.push_back(t);
  // Pops on every way out, including the early returns hidden in the macros, so two sibling fields
  // may inline the same record type.
  struct PopOnExit {
    std::vector<const Type*>& v;
    ~PopOnExit() { v.pop_back(); }
  } pop{open};

  auto sd = std::make_shared<structDescription>();
  std::vector<fieldDescription> fields;
  const auto& declared = t->fields();
  for (size_t i = 0; i < declared.size(); ++i) {
    const FieldInfo& sf = declared[i];
    if (!sf.exported && !(AllowUnexportedFields && sf.embedded)) continue;
    const Type* ft = sf.type();
    fieldDescription fd;
    // A failed lookup is not reported yet. The pointer stays null, so a type with a field that
    // cannot be decoded can still be encoded, and an interface field can be resolved from its
    // contents later.
    auto enc = r->LookupEncoder(ft);
    if (enc.ok()) {
      // A raw pointer is enough while the registry lives, because a stored answer is never
      // replaced.
      fd.encoder = enc->get();
      fd.zeroer = dynamic_cast<const CodecZeroer*>(fd.encoder);
    }
    auto dec = r->LookupDecoder(ft);
    if (dec.ok()) fd.decoder = dec->get();
    fd.fieldName = sf.name;
    fd.idx = static_cast<int>(i);
    DRAVO_ASSIGN_OR_RETURN(StructTags stags, parser_->ParseStructTags(sf));
    if (stags.Skip) continue;
    fd.name = stags.Name;
    fd.omitEmpty = stags.OmitEmpty;
    fd.minSize = stags.MinSize;
    fd.truncate = stags.Truncate;
    if (stags.Inline) {
      sd->inline_ = true;
      if (ft->kind() == Kind::kMap) {
        // A negative index means that no inline map has been seen; with two maps an unknown key
        // would have no single destination.
        if (sd->inlineMap >= 0) {
          return NewError("(struct " + t->name() + ") multiple inline maps");
        }
        if (ft->key() != TypeOf<std::string>()) {
          return NewError("(struct " + t->name() + ") inline map must have a string keys");
        }
        sd->inlineMap = fd.idx;
        continue;
      }
      if (!IsRecordOrRecordPointer(ft)) {
        return NewError("(struct " + t->name() +
                        ") inline fields must be a struct, a struct pointer, or a map");
      }
      // The path does not record that a pointer was crossed; FieldAtPath finds that out from the
      // value.
      const Type* inner_type = ft->kind() == Kind::kPtr ? ft->elem() : ft;
      DRAVO_ASSIGN_OR_RETURN(auto inner, describe(r, inner_type, open));
      for (const fieldDescription& ifd : inner->fl) {
        // The outer position goes in front of the inner path. If field 2 inlines a record, its
        // direct field 0 becomes {2,0}, and a field already at {1,3} becomes {2,1,3}.
        fieldDescription taken = ifd;
        if (ifd.inline_path.empty()) {
          taken.inline_path = {fd.idx, ifd.idx};
        } else {
          taken.inline_path.clear();
          taken.inline_path.push_back(fd.idx);
          taken.inline_path.insert(taken.inline_path.end(), ifd.inline_path.begin(),
                                   ifd.inline_path.end());
        }
        fields.push_back(std::move(taken));
      }
      continue;
    }
    fields.push_back(std::move(fd));
  }

  // Brings equal names together with the least deeply nested first, so the head of each group is
  // the candidate to keep.
  std::sort(fields.begin(), fields.end(), [](const fieldDescription& a, const fieldDescription& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.inline_path.size() != b.inline_path.size()) {
      return a.inline_path.size() < b.inline_path.size();
    }
    return FieldOrderLess(a, b);
  });

  for (size_t i = 0; i < fields.size();) {
    size_t end = i + 1;
    while (end < fields.size() && fields[end].name == fields[i].name) ++end;
    // Comparing the first two is enough, since depth is sorted. Path lengths 0, 2, 2 keep the
    // direct field when overwriting is allowed, while 2, 2 is a tie and fails. Without overwriting
    // any duplicate fails.
    if (end - i > 1 && (fields[i].inline_path.size() == fields[i + 1].inline_path.size() ||
                        !OverwriteDuplicatedInlinedFields)) {
      return NewError("(struct " + t->name() + ") duplicated key " + fields[i].name);
    }
    sd->fl.push_back(fields[i]);
    i = end;
  }
  // Restores declaration order, which is the order in which EncodeValue writes. The name index
  // must be built afterwards because it stores positions in this list.
  std::sort(sd->fl.begin(), sd->fl.end(), FieldOrderLess);
  for (size_t i = 0; i < sd->fl.size(); ++i) sd->fm.emplace(sd->fl[i].name, i);

  std::shared_ptr<const structDescription> out = sd;
  std::unique_lock lock(l_);
  // Only finished descriptions are cached, so an error is worked out again on the next call. If
  // two threads get here together the later one replaces the entry, and the shared pointer keeps
  // the earlier description alive for its holder.
  cache_[key] = out;
  return out;
}

bool StructCodec::isZero(const Value& v) const {
  if (!v.IsValid()) return true;
  const Type* t = v.type();
  // A null pointer is not asked through its hook; it falls through to the switch, where IsNil
  // makes it zero.
  if (Implements(t, TypeOf<Zeroer>()) && !(v.kind() == Kind::kPtr && v.IsNil())) {
    return HooksOf(t).CallIsZero(v.ptr());
  }
  switch (v.kind()) {
    case Kind::kArray:
    case Kind::kMap:
    case Kind::kSlice:
    case Kind::kString:
      // Only the length counts, so an array of three zeros is not zero.
      return v.Len() == 0;
    case Kind::kBool:
      return !v.Bool();
    case Kind::kInt:
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
      return v.Int() == 0;
    case Kind::kUint:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
    case Kind::kUintptr:
      return v.Uint() == 0;
    case Kind::kFloat32:
    case Kind::kFloat64:
      return v.Float() == 0;
    case Kind::kInterface:
    case Kind::kPtr:
      return v.IsNil();
    case Kind::kStruct: {
      // With the option off a record never counts as zero, so omitEmpty does not drop it.
      if (!EncodeOmitDefaultStruct) return false;
      const auto& fields = t->fields();
      for (size_t i = 0; i < fields.size(); ++i) {
        // Fields that are neither exported nor embedded are ignored, so a record that differs only
        // in those still counts as zero.
        if (!fields[i].exported && !fields[i].embedded) continue;
        if (!isZero(v.Field(static_cast<int>(i)))) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

Status StructCodec::EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const {
  // A class without a field declaration (and without a codec of its own) is
  // refused rather than written as an empty document.
  if (!val.IsValid() || val.kind() != Kind::kStruct || !val.type()->declared()) {
    return MakeError<ValueEncoderError>("StructCodec.EncodeValue", std::vector<const Type*>{},
                                        std::vector<Kind>{Kind::kStruct}, val);
  }
  // Done before the document is opened, so a type that cannot be described fails without writing
  // anything.
  DRAVO_ASSIGN_OR_RETURN(auto sd, describeStruct(ec.Registry, val.type()));
  DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentWriter * dw, vw.WriteDocument());

  for (const fieldDescription& fd : sd->fl) {
    // Encoding must not change the value, so null pointers on the path are not filled in and their
    // fields are left out.
    Value rv = FieldAtPath(val, fd, false);
    if (!rv.IsValid()) continue;  // reached through a null pointer

    const ValueEncoder* encoder = fd.encoder;
    // Owns an encoder found at run time; the raw pointer used below would otherwise have nothing
    // here keeping it alive.
    EncoderPtr held_encoder;
    // An interface type with its own encoder uses that one. Otherwise the encoder is chosen by the
    // type of the value held.
    if (encoder == nullptr && rv.kind() == Kind::kInterface) {
      if (rv.IsNil()) {
        if (fd.omitEmpty) continue;
        DRAVO_ASSIGN_OR_RETURN(bsonrw::ValueWriter * evw, dw->WriteDocumentElement(fd.name));
        DRAVO_RETURN_IF_ERROR(evw->WriteNull());
        continue;
      }
      Value held = rv.Elem();
      // The slot holds something whose type was never described, so the error names the C++ type
      // taken from the std::any itself.
      if (!held.IsValid()) {
        return MakeError<ErrNoEncoder>(*static_cast<const std::any*>(rv.ptr()));
      }
      DRAVO_ASSIGN_OR_RETURN(held_encoder, ec.LookupEncoder(held.type()));
      encoder = held_encoder.get();
      // From here on the zero test and the encoder both see the contents and not the slot.
      rv = held;
    }
    if (encoder == nullptr) return MakeError<ErrNoEncoder>(rv.type());

    bool zero;
    // The zeroer in the description belongs to the field's own encoder, so one chosen at run time
    // has to be queried again.
    const CodecZeroer* cz =
        encoder == fd.encoder ? fd.zeroer : dynamic_cast<const CodecZeroer*>(encoder);
    if (cz != nullptr) {
      zero = cz->IsTypeZero(rv);
    } else if (rv.kind() == Kind::kInterface) {
      zero = rv.IsNil();
    } else {
      zero = isZero(rv);
    }
    // Must come before WriteDocumentElement, because an element that has been started needs a
    // value.
    if (fd.omitEmpty && zero) continue;

    DRAVO_ASSIGN_OR_RETURN(bsonrw::ValueWriter * evw, dw->WriteDocumentElement(fd.name));
    // The minimum size comes from this field's tag alone; the setting in the caller's context is
    // not passed down.
    EncodeContext field_ec{ec.Registry, fd.minSize};
    DRAVO_RETURN_IF_ERROR(encoder->EncodeValue(field_ec, *evw, rv));
  }

  if (sd->inlineMap >= 0) {
    // The inline map is written by the registry's map encoder, with the
    // record's own keys taken.
    Value m = val.Field(sd->inlineMap);
    DRAVO_ASSIGN_OR_RETURN(EncoderPtr map_encoder, ec.LookupEncoder(m.type()));
    // An ordinary encoder would write a value of its own, while the inline map has to add elements
    // to the document already open.
    const auto* inline_encoder = dynamic_cast<const InlineMapEncoder*>(map_encoder.get());
    if (inline_encoder == nullptr) {
      return NewError("the encoder of " + m.type()->name() + " cannot write an inline map");
    }
    DRAVO_RETURN_IF_ERROR(inline_encoder->EncodeInlineMap(
        ec, *dw, m, [&](std::string_view key) { return sd->fm.count(std::string(key)) != 0; }));
  }
  return dw->WriteDocumentEnd();
}

Status StructCodec::DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const {
  if (!val.CanSet() || val.kind() != Kind::kStruct || !val.type()->declared()) {
    return MakeError<ValueDecoderError>("StructCodec.DecodeValue", std::vector<const Type*>{},
                                        std::vector<Kind>{Kind::kStruct}, val);
  }
  const bsontype::Type bt = vr.Type();
  switch (DocumentAsEmbedded(bt)) {
    case bsontype::Type::EmbeddedDocument:
      break;
    case bsontype::Type::Null:
      // The value has to be consumed even though it carries no data, so that the reader moves past
      // it.
      DRAVO_RETURN_IF_ERROR(vr.ReadNull());
      val.SetZero();
      return Status();
    case bsontype::Type::Undefined:
      DRAVO_RETURN_IF_ERROR(vr.ReadUndefined());
      val.SetZero();
      return Status();
    default:
      return NewError("cannot decode " + std::string(bsontype::String(bt)) + " into a " +
                      val.type()->name());
  }

  DRAVO_ASSIGN_OR_RETURN(auto sd, describeStruct(dc.Registry, val.type()));
  // Without this, fields whose keys are absent from the document keep the values they had.
  if (DecodeZeroStruct) val.SetZero();
  if (DecodeDeepZeroInline && sd->inline_) {
    std::vector<const Type*> open;
    // DeepZero begins by resetting the record, so the old contents are lost here even when
    // DecodeZeroStruct is off.
    DRAVO_RETURN_IF_ERROR(DeepZero(val, open));
  }

  Value inline_map;
  DecoderPtr map_elem_decoder;
  if (sd->inlineMap >= 0) {
    inline_map = val.Field(sd->inlineMap);
    // Looked up once for all extra keys. A map whose elements have no decoder therefore fails
    // here, even if the document holds no unknown key.
    DRAVO_ASSIGN_OR_RETURN(map_elem_decoder, dc.LookupDecoder(inline_map.type()->elem()));
  }

  DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentReader * dr, vr.ReadDocument());
  for (;;) {
    Result<bsonrw::ElementReader> el = dr->ReadElement();
    if (!el.ok()) {
      // Running out of elements is the normal end of the loop; any other status is a real failure.
      if (el.status().Is(bsonrw::ErrEOD())) return Status();
      return el.status();
    }
    const std::string& name = el->key;
    bsonrw::ValueReader& evr = *el->value;

    auto it = sd->fm.find(name);
    // The exact name is preferred and lower case is only the second try: the key "Name" can reach
    // a field called "name", but the key "name" does not reach one called "Name".
    if (it == sd->fm.end()) it = sd->fm.find(numutil::AsciiLower(name));
    if (it == sd->fm.end()) {
      if (sd->inlineMap < 0) {
        // The unread value must be passed over before the next element can be read.
        DRAVO_RETURN_IF_ERROR(evr.Skip());
        continue;
      }
      const Type* elem = inline_map.type()->elem();
      // A new box for each key keeps the contents of one entry from leaking into the next.
      Box fresh = Box::New(elem);
      DecodeContext map_dc{dc.Registry, dc.Truncate, inline_map.type()};
      DRAVO_RETURN_IF_ERROR(map_elem_decoder->DecodeValue(map_dc, evr, fresh.value()));
      std::string key = name;
      inline_map.type()->MapStore(inline_map.ptr(), &key, fresh.value().ptr());
      continue;
    }

    const fieldDescription& fd = sd->fl[it->second];
    // Null pointers to inlined records are filled in here, so such a record is created only when
    // one of its keys occurs.
    Value field = FieldAtPath(val, fd, true);
    if (!field.IsValid() || !field.CanSet()) {
      return WrapDecodeError(NewError("field " + field.Describe() + " is not settable"), fd.name);
    }
    if (field.kind() == Kind::kPtr && field.IsNil()) field.type()->SetNew(field.ptr());
    // A missing decoder matters only once the document contains the key.
    if (fd.decoder == nullptr) {
      return WrapDecodeError(MakeError<ErrNoDecoder>(field.type()), fd.name);
    }
    // A tag can switch truncation on for its field but cannot switch off what the caller asked
    // for.
    DecodeContext field_dc{dc.Registry, dc.Truncate || fd.truncate, nullptr};
    Status s = fd.decoder->DecodeValue(field_dc, evr, field);
    // Each nested level adds its own key in front, so a failure at "b" inside field "a" is
    // reported as a.b.
    if (!s.ok()) return WrapDecodeError(s, fd.name);
  }
}

}  // namespace dravo::bsoncodec
