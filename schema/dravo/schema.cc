/*
 * Turns sampled documents into a tree of types and counts, and refines that tree with geospatial
 * indexes. A document first becomes a separate tree, which Schema::Merge then folds in: it walks
 * properties and array elements, Schemata::Merge hands over each type, and IncludeSchema recurses
 * into Schema::Merge. The field tracker passed down this path is shared by the whole walk and
 * bounds the growth. Indexes attach only to positions that already exist, and InferSpecialTypes
 * reads them, so the order is samples, AddIndexes, InferSpecialTypes.
 */
#include "schema/dravo/schema.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "internal/typedesc/type.h"

namespace dravo::schemadravo {
namespace {

// Separates containers from scalars for the field limit: a position is counted once it holds a
// scalar, and "null" is a scalar too.
bool IsContainerType(std::string_view t) { return t == kObject || t == kArray; }

// The value types of a decoded document and the types they are recorded as.
std::optional<std::string_view> ScalarTypeOf(const primitive::Any& v) {
  namespace p = primitive;
  // An empty value is recorded like an explicit Null.
  if (!v.has_value()) return "null";
  const std::type_info& t = v.type();
  // Types are compared exactly, without conversions. A kind not listed ends in nullopt, which
  // NewSchemaFromValue turns into its sampling error.
  if (t == typeid(double) || t == typeid(float)) return "double";
  if (t == typeid(std::string)) return "string";
  if (t == typeid(p::Undefined)) return "undefined";
  if (t == typeid(p::ObjectID)) return "objectId";
  if (t == typeid(bool)) return "bool";
  if (t == typeid(p::DateTime) || t == typeid(p::TimeMillis) ||
      t == typeid(std::chrono::system_clock::time_point))
    return "date";
  if (t == typeid(p::Null)) return "null";
  if (t == typeid(p::Regex)) return "regex";
  if (t == typeid(p::DBPointer)) return "dbPointer";
  if (t == typeid(p::JavaScript)) return "javascript";
  if (t == typeid(p::Symbol)) return "symbol";
  if (t == typeid(p::CodeWithScope)) return "javascriptWithScope";
  if (t == typeid(int32_t)) return "int";
  if (t == typeid(p::Timestamp)) return "timestamp";
  if (t == typeid(int64_t)) return "long";
  if (t == typeid(p::Decimal128)) return "decimal";
  if (t == typeid(p::MinKey)) return "minKey";
  if (t == typeid(p::MaxKey)) return "maxKey";
  return std::nullopt;
}

// Both property members are present though empty, because Merge ignores a source that lacks either
// of them.
std::shared_ptr<Schema> NewEmptyObjectSchema() {
  auto s = std::make_shared<Schema>();
  s->BSONType = std::string(kObject);
  s->Properties.emplace();
  s->OrderedProps.emplace();
  return s;
}

std::shared_ptr<Schema> NewEmptyArraySchema() {
  auto s = std::make_shared<Schema>();
  s->BSONType = std::string(kArray);
  // Items must exist even for an empty array: NewArraySchema dereferences it for the first
  // element, and Validate rejects an array without it.
  s->Items = std::make_shared<Schemata>();
  return s;
}

// The full path of a property below `path` ("" at the top).
std::string JoinPath(const std::string& path, const std::string& name) {
  return path.empty() ? name : path + "." + name;
}

using IndexMap = std::map<std::string, IndexType>;

// Single-key geospatial indexes by field path; a later one replaces an earlier kind.
IndexMap ImportIndexes(std::span<const primitive::D> indexes) {
  IndexMap out;
  for (const primitive::D& index : indexes) {
    for (const primitive::E& e : index) {
      if (e.Key != "key") continue;
      const auto* key = std::any_cast<primitive::D>(&e.Value);
      // Compound indexes and keys that are not documents are passed over. An index whose key
      // document is the single pair loc: kIndex2d yields the entry loc -> kIndex2d.
      if (key != nullptr && key->size() == 1) {
        std::string kind = primitive::FormatAny((*key)[0].Value);
        if (kind == kIndex2dsphere || kind == kIndex2d) out[(*key)[0].Key] = kind;
      }
      break;
    }
  }
  return out;
}

void AddIndexesAt(Schema& s, const IndexMap& indexes, const std::string& path) {
  // Array schemas have no Properties, so the walk ends there and documents inside arrays receive
  // no index.
  if (!s.Properties) return;
  for (auto& [name, schemata] : *s.Properties) {
    std::string full = JoinPath(path, name);
    // A plain suffix test on the text, not on whole path components.
    for (const auto& [key, kind] : indexes) {
      // The size test comes first because the unsigned subtraction would wrap for a shorter key.
      // For key "a.loc" and position "loc" the comparison starts at offset 2 and matches.
      if (key.size() >= full.size() &&
          key.compare(key.size() - full.size(), full.size(), full) == 0)
        schemata->Indexes.push_back(kind);
    }
    for (auto& [t, schema] : schemata->Schemas) AddIndexesAt(*schema, indexes, full);
  }
}

Status ValidateScalar(const Schema& s) {
  if (s.Properties)
    return NewError(fmt::format("Properties must be nil for schema of BSONType {}", s.BSONType));
  if (s.Items)
    return NewError(fmt::format("Items must be nil for schema of BSONType {}", s.BSONType));
  return Status::OK();
}

Status SpecialTypeError(const Schema& s) {
  return NewError(
      fmt::format("SpecialType {} invalid for schema of BSONType {}", s.SpecialType, s.BSONType));
}

}  // namespace

// OrderedProps stays absent here, unlike in an object built from a document; Merge creates it with
// the first property it admits.
std::shared_ptr<Schema> NewCollectionSchema() {
  auto s = std::make_shared<Schema>();
  s->BSONType = std::string(kObject);
  s->Properties.emplace();
  return s;
}

std::shared_ptr<Schema> NewScalarSchema(std::string_view t) {
  auto s = std::make_shared<Schema>();
  s->BSONType = std::string(t);
  return s;
}

std::shared_ptr<Schema> NewUUIDSchema(std::string_view subtype) {
  auto s = NewScalarSchema(kBinData);
  s->SpecialType = std::string(subtype);
  return s;
}

std::shared_ptr<Schemata> NewSchemata(std::shared_ptr<Schema> schema) {
  auto s = std::make_shared<Schemata>();
  if (schema == nullptr) return s;
  s->Counts[schema->BSONType] = 1;
  s->HasScalarSchema = !IsContainerType(schema->BSONType);
  // The handle is moved last, since the lines above still read its BSONType.
  s->Schemas[schema->BSONType] = std::move(schema);
  return s;
}

// Documents, arrays and binaries are tested first because their contents shape the result: the
// first two recurse, and a binary is split by subtype. Subtype 4 gives a kBinData schema with
// special type kUUID4, while subtype 5 gives "unsupportedBinData".
Result<std::shared_ptr<Schema>> NewSchemaFromValue(const primitive::Any& value) {
  if (const auto* d = std::any_cast<primitive::D>(&value)) return NewObjectSchema(*d);
  if (const auto* a = std::any_cast<primitive::A>(&value)) return NewArraySchema(*a);
  if (const auto* b = std::any_cast<primitive::Binary>(&value)) {
    if (b->Subtype == 3) return NewUUIDSchema(kUUID3);
    if (b->Subtype == 4) return NewUUIDSchema(kUUID4);
    return NewScalarSchema("unsupportedBinData");
  }
  std::optional<std::string_view> t = ScalarTypeOf(value);
  if (!t) {
    return NewError(
        fmt::format("unknown type '{}' during sampling", typedesc::HeldTypeName(value)));
  }
  return NewScalarSchema(*t);
}

Result<std::shared_ptr<Schema>> NewObjectSchema(const primitive::D& document) {
  std::shared_ptr<Schema> s = NewEmptyObjectSchema();
  for (const primitive::E& e : document) {
    DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<Schema> v, NewSchemaFromValue(e.Value));
    // A repeated name keeps the later value and is listed each time.
    (*s->Properties)[e.Key] = NewSchemata(std::move(v));
    s->OrderedProps->push_back(e.Key);
  }
  return s;
}

Result<std::shared_ptr<Schema>> NewArraySchema(const primitive::A& values) {
  std::shared_ptr<Schema> s = NewEmptyArraySchema();
  // Elements are not counted here; the real tracker sees them when the array is merged into the
  // collection's tree. The array [1, 2, "x"] with 32-bit integers gives counts int 2 and string 1.
  NoopFieldTracker noop;
  for (const primitive::Any& v : values) {
    DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<Schema> item, NewSchemaFromValue(v));
    DRAVO_RETURN_IF_ERROR(s->Items->IncludeSchema(*item, 1, noop));
  }
  return s;
}

// Adds `count` sightings of one type. A new type gets a fresh node that `other` is merged into, so
// the two trees do not share nodes. The node is stored only after that merge succeeds, so a
// failure leaves no entry for a new type.
Status Schemata::IncludeSchema(const Schema& other, int64_t count, FieldTracker& tracker) {
  const BSONType& t = other.BSONType;
  auto it = Schemas.find(t);
  const bool existed = it != Schemas.end();
  std::shared_ptr<Schema> s;
  if (existed) {
    s = it->second;
  } else {
    s = t == kArray    ? NewEmptyArraySchema()
        : t == kObject ? NewEmptyObjectSchema()
                       : NewScalarSchema(t);
    // The first value of a type decides its special type.
    s->SpecialType = other.SpecialType;
  }
  DRAVO_RETURN_IF_ERROR(s->Merge(other, tracker));
  if (existed) {
    Counts[t] += count;
    return Status::OK();
  }
  Counts[t] = count;
  Schemas[t] = std::move(s);
  // A position costs one unit however many scalar types it gathers: an int followed by a string
  // increments once. The limit itself is tested in Schema::Merge, before the descent.
  if (!HasScalarSchema && !IsContainerType(t)) {
    HasScalarSchema = true;
    tracker.Increment();
  }
  return Status::OK();
}

Status Schemata::Merge(const Schemata& other, FieldTracker& tracker) {
  for (const auto& [t, schema] : other.Schemas) {
    auto c = other.Counts.find(t);
    // A type without a recorded count, as JSON input can produce, is still merged, with count 0.
    DRAVO_RETURN_IF_ERROR(IncludeSchema(*schema, c == other.Counts.end() ? 0 : c->second, tracker));
  }
  return Status::OK();
}

Status Schema::Merge(const Schema& other, FieldTracker& tracker) {
  if (BSONType != other.BSONType) {
    return NewError(fmt::format("Cannot merge Schemas of differing types '{}' and '{}'", BSONType,
                                other.BSONType));
  }
  if (BSONType == kArray) {
    if (other.Items == nullptr) return Status::OK();
    if (Items == nullptr) Items = std::make_shared<Schemata>();
    return Items->Merge(*other.Items, tracker);
  }
  // Scalars hold nothing to fold; their sightings are counted by IncludeSchema.
  if (BSONType != kObject || !other.OrderedProps || !other.Properties) return Status::OK();
  if (!Properties) Properties.emplace();
  // Walking the ordered names instead of the map appends new properties in the order the documents
  // showed them.
  for (const std::string& name : *other.OrderedProps) {
    auto o = other.Properties->find(name);
    if (o == other.Properties->end()) continue;
    auto found = Properties->find(name);
    const bool is_new = found == Properties->end();
    std::shared_ptr<Schemata> e = is_new ? std::make_shared<Schemata>() : found->second;
    // At the limit, only positions that already hold a scalar keep growing, because further types
    // there cost nothing. With limit 2, the document {a: 1, b: 2, c: 3} admits a and b and drops c
    // with a warning; a later {a: "text"} still adds string to a. A property seen only as a
    // container is skipped whole, so its counts stop as well.
    if (tracker.HaveReachedMax() && (is_new || !e->HasScalarSchema)) {
      tracker.LogFieldLimitWarning(name);
      continue;
    }
    DRAVO_RETURN_IF_ERROR(e->Merge(*o->second, tracker));
    if (is_new) {
      (*Properties)[name] = std::move(e);
      if (!OrderedProps) OrderedProps.emplace();
      OrderedProps->push_back(name);
    }
  }
  return Status::OK();
}

Status Schema::IncludeSample(const primitive::D& document, FieldTracker& tracker) {
  // The sample is built completely first, so a value of unknown type fails before this schema is
  // touched.
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<Schema> sample, NewObjectSchema(document));
  return Merge(*sample, tracker);
}

void Schema::AddIndexes(std::span<const primitive::D> indexes) {
  AddIndexesAt(*this, ImportIndexes(indexes), "");
}

void Schema::InferSpecialTypes() {
  if (BSONType == kArray) {
    if (Items) Items->InferSpecialTypes();
  } else if (BSONType == kObject && Properties) {
    for (auto& [name, schemata] : *Properties) schemata->InferSpecialTypes();
  }
}

// Without a geospatial index at this position the call only descends. With one, an array is itself
// marked as a point, and an object is marked through its "coordinates" array.
void Schemata::InferSpecialTypes() {
  const bool geo = std::any_of(Indexes.begin(), Indexes.end(), [](const IndexType& i) {
    return i == kIndex2d || i == kIndex2dsphere;
  });
  for (auto& [t, x] : Schemas) {
    if (!geo) {
      x->InferSpecialTypes();
    } else if (t == kArray) {
      x->SpecialType = std::string(kGeoPoint);
      x->InferSpecialTypes();
    } else if (t == kObject) {
      if (!x->Properties) continue;
      auto coords = x->Properties->find("coordinates");
      // An object without coordinates is left as it is, and its properties are not visited.
      if (coords == x->Properties->end()) continue;
      // A point's coordinates are numbers; a shape's are nested arrays.
      auto arr = coords->second->Schemas.find(std::string(kArray));
      if (arr != coords->second->Schemas.end() && arr->second->Items != nullptr) {
        const auto& items = arr->second->Items->Schemas;
        // Coordinates [1.5, 2.5] have element type double and mark a point; [[0, 0], [1, 1]] has
        // only array elements and does not. An empty array is not marked either.
        if (std::any_of(items.begin(), items.end(),
                        [](const auto& entry) { return entry.first != kArray; }))
          arr->second->SpecialType = std::string(kGeoPoint);
      }
      // Descending after the marking is harmless to it, as no call here clears a SpecialType.
      x->InferSpecialTypes();
    } else {
      x->InferSpecialTypes();
    }
  }
}

// Checks which members suit the type. An object may lack Properties but an array may not lack
// Items; both accept only kGeoPoint as special type, and kBinData accepts only the UUID ones.
// Errors from below are wrapped at each level, so the message reads from the outermost property
// inwards.
Status Schema::Validate() const {
  if (BSONType == kArray) {
    if (Properties)
      return NewError(fmt::format("Properties must be nil for schema of BSONType {}", BSONType));
    if (!Items)
      return NewError(fmt::format("Items must be non-nil for schema of BSONType {}", BSONType));
    if (!SpecialType.empty() && SpecialType != kGeoPoint) return SpecialTypeError(*this);
    Status st = Items->Validate();
    if (!st.ok())
      return NewError(fmt::format("Schemata for Items failed validation: {}", st.ToString()));
    return Status::OK();
  }
  if (BSONType == kObject) {
    if (Items)
      return NewError(fmt::format("Items must be nil for schema of BSONType {}", BSONType));
    if (!SpecialType.empty() && SpecialType != kGeoPoint) return SpecialTypeError(*this);
    if (!Properties) return Status::OK();
    for (const auto& [name, schemata] : *Properties) {
      Status st = schemata->Validate();
      if (!st.ok()) {
        return NewError(
            fmt::format("Schemata for property '{}' failed validation: {}", name, st.ToString()));
      }
    }
    return Status::OK();
  }
  DRAVO_RETURN_IF_ERROR(ValidateScalar(*this));
  if (BSONType == kBinData) {
    if (!SpecialType.empty() && SpecialType != kUUID3 && SpecialType != kUUID4)
      return SpecialTypeError(*this);
  } else if (!SpecialType.empty()) {
    return SpecialTypeError(*this);
  }
  return Status::OK();
}

// Stops at the first failing type in key order; counts, indexes and the scalar flag are not
// examined.
Status Schemata::Validate() const {
  for (const auto& [t, s] : Schemas) DRAVO_RETURN_IF_ERROR(s->Validate());
  return Status::OK();
}

}  // namespace dravo::schemadravo
