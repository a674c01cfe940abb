// The JSON form of document schemas, for inspection and for tests of the sampler.
#include <nlohmann/json.hpp>

#include "dravo-driver/x/bsonx/bsoncore/text_forms.h"
#include "schema/dravo/schema.h"

namespace dravo::schemadravo {
namespace {

using Json = nlohmann::ordered_json;

// Declared ahead because schemas and schemata convert each other recursively.
Json SchemataToJson(const Schemata& s);

// Members appear in the order they are assigned, since ordered_json keeps insertion order;
// properties follow the map's name order.
Json SchemaToJson(const Schema& s) {
  Json j = Json::object();
  if (!s.BSONType.empty()) j["bsonType"] = s.BSONType;
  if (s.Properties && !s.Properties->empty()) {
    Json props = Json::object();
    for (const auto& [name, schemata] : *s.Properties) props[name] = SchemataToJson(*schemata);
    j["properties"] = std::move(props);
  }
  if (s.Items) j["items"] = SchemataToJson(*s.Items);
  if (!s.SpecialType.empty()) j["specialType"] = s.SpecialType;
  // Written even when absent, so that null (no list) stays distinct from [] (an empty list).
  j["OrderedProps"] = s.OrderedProps ? Json(*s.OrderedProps) : Json(nullptr);
  return j;
}

// Indexes are not part of the JSON form, so the text does not show which positions a geospatial
// index covers.
Json SchemataToJson(const Schemata& s) {
  Json schemas = Json::object();
  for (const auto& [t, schema] : s.Schemas) schemas[t] = SchemaToJson(*schema);
  Json counts = Json::object();
  for (const auto& [t, n] : s.Counts) counts[t] = n;
  Json j = Json::object();
  j["schemas"] = std::move(schemas);
  j["counts"] = std::move(counts);
  j["HasScalarSchema"] = s.HasScalarSchema;
  return j;
}

// The member of `j` whose name equals `name` ignoring ASCII case (the last such), or
// null.
const Json* Member(const Json& j, std::string_view name) {
  // The search runs to the end without stopping, so a later match overwrites an earlier one. The
  // result points into `j` and is valid only while `j` lives unchanged.
  const Json* found = nullptr;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          // The casts matter because tolower is undefined for negative char values other than EOF.
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      found = &it.value();
  }
  return found;
}

Status SchemataFromJson(const Json& j, Schemata& out);

// Four blanks per level, ": " after names, empty containers as {} and []. Texts are
// escaped as JSON meant for pages is: <, > and & too.
void WriteIndented(const Json& j, int level, std::string& out) {
  // Starts a line at depth n. Members go one level deeper than their brackets: inside an object at
  // level 1 they get 8 blanks, and its closing brace gets 4.
  auto newline = [&out](int n) {
    out.push_back('\n');
    out.append(static_cast<size_t>(n) * 4, ' ');
  };
  if (j.is_object()) {
    if (j.empty()) {
      out += "{}";
      return;
    }
    out.push_back('{');
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!first) out.push_back(',');
      first = false;
      newline(level + 1);
      bsoncore::writeStringWithEscapes(it.key(), &out, true);
      out += ": ";
      WriteIndented(it.value(), level + 1, out);
    }
    newline(level);
    out.push_back('}');
  } else if (j.is_array()) {
    if (j.empty()) {
      out += "[]";
      return;
    }
    out.push_back('[');
    bool first = true;
    for (const Json& item : j) {
      if (!first) out.push_back(',');
      first = false;
      newline(level + 1);
      WriteIndented(item, level + 1, out);
    }
    newline(level);
    out.push_back(']');
  } else if (j.is_string()) {
    bsoncore::writeStringWithEscapes(j.get_ref<const std::string&>(), &out, true);
  } else {
    // Numbers, booleans and null need neither escaping nor indentation, so the library's own form
    // is used.
    out += j.dump();
  }
}

// Apart from the errors returned below, a member of an unexpected kind is treated as missing. That
// is how the null written for an absent OrderedProps reads back as absent.
Status SchemaFromJson(const Json& j, Schema& out) {
  if (!j.is_object()) return NewError("json: cannot unmarshal into a schema: not an object");
  if (const Json* t = Member(j, "bsonType"); t != nullptr && t->is_string()) out.BSONType = *t;
  if (const Json* sp = Member(j, "specialType"); sp != nullptr && sp->is_string())
    out.SpecialType = *sp;
  if (const Json* props = Member(j, "properties"); props != nullptr && props->is_object()) {
    out.Properties.emplace();
    for (auto it = props->begin(); it != props->end(); ++it) {
      auto s = std::make_shared<Schemata>();
      // Each property must itself be an object; a failure at any depth ends the whole reading.
      DRAVO_RETURN_IF_ERROR(SchemataFromJson(it.value(), *s));
      (*out.Properties)[it.key()] = std::move(s);
    }
  }
  if (const Json* items = Member(j, "items"); items != nullptr && items->is_object()) {
    out.Items = std::make_shared<Schemata>();
    DRAVO_RETURN_IF_ERROR(SchemataFromJson(*items, *out.Items));
  }
  if (const Json* op = Member(j, "OrderedProps"); op != nullptr && op->is_array()) {
    out.OrderedProps.emplace();
    for (const Json& name : *op) {
      if (!name.is_string()) return NewError("json: OrderedProps must hold strings");
      out.OrderedProps->push_back(name);
    }
  }
  return Status::OK();
}

Status SchemataFromJson(const Json& j, Schemata& out) {
  if (!j.is_object()) return NewError("json: cannot unmarshal into a schemata: not an object");
  // Both maps are built aside and moved into `out` only at the end, so an error leaves the target
  // as it was. A missing "schemas" or "counts" replaces the old content with an empty map.
  std::map<BSONType, std::shared_ptr<Schema>> schemas;
  std::map<BSONType, int64_t> counts;
  if (const Json* s = Member(j, "schemas"); s != nullptr && s->is_object()) {
    for (auto it = s->begin(); it != s->end(); ++it) {
      auto schema = std::make_shared<Schema>();
      DRAVO_RETURN_IF_ERROR(SchemaFromJson(it.value(), *schema));
      schemas[it.key()] = std::move(schema);
    }
  }
  if (const Json* c = Member(j, "counts"); c != nullptr && c->is_object()) {
    for (auto it = c->begin(); it != c->end(); ++it) {
      // A number written with a fraction is rejected even if whole: 2 is accepted, 2.0 is not.
      if (!it.value().is_number_integer()) return NewError("json: counts must be integers");
      counts[it.key()] = it.value().get<int64_t>();
    }
  }
  out.Schemas = std::move(schemas);
  out.Counts = std::move(counts);
  return Status::OK();
}

}  // namespace

Result<std::string> Schema::JSONSchema() const {
  std::string out;
  WriteIndented(SchemaToJson(*this), 0, out);
  return out;
}

Status Schemata::UnmarshalJSON(std::string_view data) {
  // The final false turns exceptions off, so malformed text comes back as a discarded value that
  // the next line converts into an error.
  Json j = Json::parse(data.begin(), data.end(), nullptr, false);
  if (j.is_discarded()) return NewError("invalid JSON input");
  return SchemataFromJson(j, *this);
}

}  // namespace dravo::schemadravo
