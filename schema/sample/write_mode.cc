/*
 * Builds a relational schema from the $jsonSchema validators stored on DravoDB collections.
 * writeModeSample opens one admin session, lists the databases and asks getWriteModeTables for the
 * tables of each; that method walks the collections, fetches the validator and the index
 * descriptions, and hands both to deserializeTableSchema. The helpers turn loosely typed values
 * into columns and indexes, and return an error at the first shape they do not accept. Such an
 * error drops just the one collection, with a log line, while a failure to list databases or
 * collections ends the whole sample.
 */
#include <fmt/format.h>

#include <cmath>
#include <set>

#include "dravodb/members.h"
#include "internal/strutil/strutil.h"
#include "internal/textfmt/quote.h"
#include "internal/typedesc/type.h"
#include "schema/sample/sampler.h"

namespace dravo::sample {

namespace {

using dravodb::Member;
using dravodb::MemberAs;
using dravodb::TextMember;

using primitive::A;
using primitive::Any;
using primitive::D;

// An index description cut down to what the schema needs. A non-empty Weights marks a full-text
// index, and its fields then stand in for those of Key.
struct indexInfo {
  std::string Name;
  bool Unique = false;
  D Key;
  D Weights;
};

// The type name that messages about a validator's values print.
std::string TypeName(const Any& v) {
  // An empty std::any reports typeid(void), which none of the tests below match, so it is named
  // here.
  if (!v.has_value()) return "<nil>";
  if (v.type() == typeid(int32_t)) return "int32";
  if (v.type() == typeid(int64_t)) return "int64";
  if (v.type() == typeid(double)) return "float64";
  if (v.type() == typeid(std::string)) return "string";
  if (v.type() == typeid(bool)) return "bool";
  if (v.type() == typeid(D)) return "primitive.D";
  if (v.type() == typeid(A)) return "primitive.A";
  if (v.type() == typeid(primitive::ObjectID)) return "primitive.ObjectID";
  if (v.type() == typeid(primitive::DateTime)) return "primitive.DateTime";
  return typedesc::HeldTypeName(v);
}

// Looks for validator.$jsonSchema inside the collection options. nullopt makes getWriteModeTables
// pass over the collection without a log line. The result is a copy, so it does not depend on the
// lifetime of options.
std::optional<D> getValidator(const D& options) {
  const D* v = MemberAs<D>(options, "validator");
  if (v == nullptr) return std::nullopt;
  const D* schema = MemberAs<D>(*v, "$jsonSchema");
  if (schema == nullptr) return std::nullopt;
  return *schema;
}

// Reads leniently: a field that is absent or holds another type keeps its default, so no
// description is refused here. If a key appears twice, the later value of the right type wins.
indexInfo ReadIndexInfo(const D& doc) {
  indexInfo info;
  for (const primitive::E& e : doc) {
    if (e.Key == "name") {
      if (const auto* s = std::any_cast<std::string>(&e.Value)) info.Name = *s;
    } else if (e.Key == "unique") {
      if (const auto* b = std::any_cast<bool>(&e.Value)) info.Unique = *b;
    } else if (e.Key == "key") {
      if (const auto* k = std::any_cast<D>(&e.Value)) info.Key = *k;
    } else if (e.Key == "weights") {
      if (const auto* w = std::any_cast<D>(&e.Value)) info.Weights = *w;
    }
  }
  return info;
}

// The index descriptions of a collection, without its "_id_" index.
Result<std::vector<D>> getIndexesInfo(const CommandContext& ctx, dravodb::Session& session,
                                      const std::string& db, const std::string& col) {
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<dravodb::Cursor> cursor,
                         session.ListIndexes(ctx(), db, col));
  std::vector<D> out;
  // One context serves all the Next calls, while listing and closing each make their own call to
  // ctx().
  ContextPtr iter = ctx();
  // entry is reset after each round because it may have been moved from, and so that no field of
  // one index can linger into the next.
  for (D entry; cursor->Next(iter, entry); entry = D()) {
    if (ReadIndexInfo(entry).Name == "_id_") continue;
    out.push_back(std::move(entry));
  }
  cursor->Close(ctx()).IgnoreError();
  return out;
}

// Keeps the fields in document order, which is the order of the index parts. A value that is no
// double, int32 or int64, for instance a string, fails the index and with it the whole table.
Result<std::vector<schema::IndexPart>> deserializeIndexParts(const D& key) {
  std::vector<schema::IndexPart> parts;
  for (const primitive::E& e : key) {
    int64_t direction = 0;
    if (const auto* f = std::any_cast<double>(&e.Value)) {
      // Fractions are cut toward zero: 1.0 gives 1 and -1.9 gives -1. NaN and the infinities have
      // no integer to convert to, so they count as 1.
      direction = std::isfinite(*f) ? static_cast<int64_t>(std::trunc(*f)) : 1;
    } else if (const auto* i = std::any_cast<int32_t>(&e.Value)) {
      direction = *i;
    } else if (const auto* l = std::any_cast<int64_t>(&e.Value)) {
      direction = *l;
    } else {
      return NewError(fmt::format("found unknown direction type {}", TypeName(e.Value)));
    }
    parts.push_back(schema::NewIndexPart(e.Key, direction));
  }
  return parts;
}

Result<schema::Indexes> deserializeIndexesInfo(const std::vector<indexInfo>& indexes) {
  schema::Indexes out;
  for (const indexInfo& info : indexes) {
    // With Weights {title: 10} the index gets the single part title with 10 as its direction, and
    // Key is not looked at, so a string value in it does no harm.
    const bool full_text = !info.Weights.empty();
    DRAVO_ASSIGN_OR_RETURN(std::vector<schema::IndexPart> parts,
                           deserializeIndexParts(full_text ? info.Weights : info.Key));
    out.push_back(schema::NewIndex(info.Name, info.Unique, full_text, std::move(parts)));
  }
  return out;
}

// Accepts a single type name only; an array of names is refused. An error from the lookup of the
// name goes back to the caller unchanged.
Result<std::pair<schema::SQLType, schema::DravoType>> typePair(const Any& v) {
  const auto* name = std::any_cast<std::string>(&v);
  if (name == nullptr) {
    return NewError(
        fmt::format("bsonType must be a string denoting the type, found {}", TypeName(v)));
  }
  return schema::GetSQLTypeAndDravoTypeFromJSONSchemaType(*name);
}

// Two names come out as []string{x, y}, each quoted by textfmt::Quote. The doubled braces in the
// format string print as single literal ones.
std::string GoStringList(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const std::string& n : names) quoted.push_back(textfmt::Quote(n));
  return fmt::format("[]string{{{}}}", fmt::join(quoted, ", "));
}

// The set serves the lookup, the vector an error message in the validator's own order. Keywords
// other than the three handled here are ignored. bsonType and oneOf both write types, so if a
// property has both, the later one decides the type, while nullable stays true.
Result<std::shared_ptr<schema::Column>> deserializeSchemaColumn(
    const std::vector<std::string>& required, const std::set<std::string>& required_set,
    const primitive::E& property) {
  const std::string& k = property.Key;
  if (required_set.count(k) == 0) {
    return NewError(
        fmt::format("found property named '{}' that is not in the required properties: {}", k,
                    GoStringList(required)));
  }
  const D* value = std::any_cast<D>(&property.Value);
  if (value == nullptr) {
    return NewError(fmt::format("property must have a bsonType object for its value, found {}",
                                TypeName(property.Value)));
  }
  std::pair<schema::SQLType, schema::DravoType> types;
  bool nullable = false;
  option::String comment;
  for (const primitive::E& e : *value) {
    if (e.Key == "bsonType") {
      DRAVO_ASSIGN_OR_RETURN(types, typePair(e.Value));
    } else if (e.Key == "description") {
      const auto* s = std::any_cast<std::string>(&e.Value);
      if (s == nullptr) {
        return NewError(
            fmt::format("property description must have type string, found {}", TypeName(e.Value)));
      }
      comment = option::String(*s);
    } else if (e.Key == "oneOf") {
      const A* alternatives = std::any_cast<A>(&e.Value);
      if (alternatives == nullptr) {
        return NewError(
            fmt::format("'oneOf' argument must be a primitive.A, found {}", TypeName(e.Value)));
      }
      if (alternatives->size() != 2) {
        return NewError(fmt::format(
            "the only supported value for 'oneOf' is a simple bsonType with null, thus there "
            "should be two elements, not {}",
            alternatives->size()));
      }
      std::pair<schema::SQLType, schema::DravoType> pairs[2];
      for (size_t i = 0; i < 2; ++i) {
        const D* alt = std::any_cast<D>(&(*alternatives)[i]);
        if (alt == nullptr) {
          return NewError(fmt::format("the values under 'oneOf' must be documents not {}",
                                      TypeName((*alternatives)[i])));
        }
        // This check must precede the reads of element 0 below, which need the document to be
        // non-empty.
        if (alt->size() != 1) {
          return NewError(fmt::format(
              "the only supported values for 'oneOf' are 'bsonType',  which means documents of "
              "size 1, but found document with length {}",
              alt->size()));
        }
        if ((*alt)[0].Key != "bsonType") {
          return NewError(fmt::format(
              "the only supported values for 'oneOf' are 'bsonType', not '{}'", (*alt)[0].Key));
        }
        DRAVO_ASSIGN_OR_RETURN(pairs[i], typePair((*alt)[0].Value));
      }
      // The null type may stand in either position: null and int select pairs[1], int and null
      // select pairs[0]. Two other types, such as int and string, are refused, as a column has
      // just one type.
      if (pairs[0].first == schema::kSQLNull) {
        types = pairs[1];
      } else if (pairs[1].first == schema::kSQLNull) {
        types = pairs[0];
      } else {
        return NewError(fmt::format(
            "'oneOf' is only supported when one of the bsonTypes is 'null', but found '{}' and "
            "'{}'",
            pairs[0].first, pairs[1].first));
      }
      nullable = true;
    }
  }
  // The SQL name is lower-cased while the DravoDB name keeps its spelling: property UserId becomes
  // column userid, which still refers to UserId.
  return schema::NewColumn(strutil::ToLower(k), types.first, k, types.second, nullable,
                           std::move(comment));
}

// Gathers the keywords in one pass and checks them against each other afterwards, since they may
// come in any order. A missing bsonType is accepted, but one that is present must be the string
// object. On error, columns may already hold some entries, so the caller has to discard it.
Status deserializeColumnsAndComment(const D& json_schema,
                                    std::vector<std::shared_ptr<schema::Column>>& columns,
                                    option::String& comment) {
  std::vector<std::string> required;
  const D* properties = nullptr;
  for (const primitive::E& e : json_schema) {
    if (e.Key == "bsonType") {
      const auto* s = std::any_cast<std::string>(&e.Value);
      if (s == nullptr || *s != "object") return NewError("jsonSchema must have bsonType 'object'");
    } else if (e.Key == "required") {
      const A* names = std::any_cast<A>(&e.Value);
      if (names == nullptr) {
        return NewError(
            fmt::format("jsonSchema 'required' must be a primitive.A, not {}", TypeName(e.Value)));
      }
      // A repeated required keyword replaces the earlier list instead of adding to it.
      required.clear();
      for (const Any& n : *names) {
        const auto* s = std::any_cast<std::string>(&n);
        if (s == nullptr) {
          return NewError(
              fmt::format("jsonSchema 'required' elements must be a string, not {}", TypeName(n)));
        }
        required.push_back(*s);
      }
    } else if (e.Key == "properties") {
      // Points into json_schema, so json_schema must stay unchanged until the columns are built.
      properties = std::any_cast<D>(&e.Value);
      if (properties == nullptr) {
        return NewError(
            fmt::format("jsonSchema 'properties' must be a bson.D, not {}", TypeName(e.Value)));
      }
    } else if (e.Key == "description") {
      const auto* s = std::any_cast<std::string>(&e.Value);
      if (s == nullptr) {
        return NewError(
            fmt::format("jsonSchema 'description' must be a string, not {}", TypeName(e.Value)));
      }
      comment = option::String(*s);
    }
  }
  if (properties == nullptr || properties->empty()) {
    return NewError("jsonSchema must have at least one property for writeMode schema mapping");
  }
  // Works together with the membership test in deserializeSchemaColumn. Required [a, b] with
  // property a alone fails here, 1 against 2; required [a, b] with properties a and c passes here,
  // and c is refused there.
  if (properties->size() != required.size()) return NewError("all properties must be required");
  const std::set<std::string> required_set(required.begin(), required.end());
  for (const primitive::E& p : *properties) {
    DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<schema::Column> column,
                           deserializeSchemaColumn(required, required_set, p));
    columns.push_back(std::move(column));
  }
  return Status::OK();
}

}  // namespace

// name is passed on twice without a change of case, unlike the SQL names of columns. The validator
// is read before the indexes, so if both are bad, the error reported is the validator's.
Result<std::shared_ptr<schema::Table>> Sampler::deserializeTableSchema(
    const std::string& name, const D& json_schema, const std::vector<D>& index_docs) const {
  std::vector<std::shared_ptr<schema::Column>> columns;
  option::String comment;
  DRAVO_RETURN_IF_ERROR(deserializeColumnsAndComment(json_schema, columns, comment));
  std::vector<indexInfo> infos;
  for (const D& doc : index_docs) infos.push_back(ReadIndexInfo(doc));
  DRAVO_ASSIGN_OR_RETURN(schema::Indexes indexes, deserializeIndexesInfo(infos));
  return schema::NewTable(*lg_, name, name, {}, std::move(columns), std::move(indexes),
                          std::move(comment), false);
}

Result<std::vector<std::shared_ptr<schema::Table>>> Sampler::getWriteModeTables(
    const ContextPtr& ctx, dravodb::Session& session, const std::string& db) const {
  // Holds ctx by reference, so it must not outlive this call. getIndexesInfo receives it to make
  // contexts for its own commands while the collection cursor is still open.
  const CommandContext cmd = [this, &ctx] { return commandContext(ctx); };
  auto cursor = session.ListCollections(cmd(), db);
  if (!cursor.ok()) {
    return Wrap(cursor.status(), fmt::format("can't get the collections for '{}'", db));
  }
  std::vector<std::shared_ptr<schema::Table>> tables;
  ContextPtr iter = cmd();
  for (D entry; (*cursor)->Next(iter, entry); entry = D()) {
    // Declared inside the loop so that a collection without options does not inherit the validator
    // of the previous one.
    std::string name;
    D options;
    for (const primitive::E& e : entry) {
      if (e.Key == "name") {
        if (const auto* s = std::any_cast<std::string>(&e.Value)) name = *s;
      } else if (e.Key == "options") {
        if (const auto* o = std::any_cast<D>(&e.Value)) options = *o;
      }
    }
    std::optional<D> json_schema = getValidator(options);
    if (!json_schema) continue;
    auto indexes = getIndexesInfo(cmd, session, db, name);
    if (!indexes.ok()) {
      lg_->Infof(log::kAlways, "could not get serialized table indexes for collection '{}': '{}'",
                 name, indexes.status().ToString());
      continue;
    }
    auto table = deserializeTableSchema(name, *json_schema, *indexes);
    if (!table.ok()) {
      lg_->Infof(log::kAlways, "could not deserialize table schema for collection '{}': '{}'", name,
                 table.status().ToString());
      continue;
    }
    tables.push_back(std::move(*table));
  }
  (*cursor)->Close(cmd()).IgnoreError();
  return tables;
}

Result<std::shared_ptr<schema::Schema>> Sampler::writeModeSample(const ContextPtr& ctx) const {
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<dravodb::Session> session,
                         sp_->AuthenticatedAdminSessionPrimary());
  // Closes the session on every return, including those inside the macros. closer is declared
  // after session and is therefore destroyed first, while the pointer is still valid.
  struct Closer {
    dravodb::Session* s;
    ~Closer() { s->Close(); }
  } closer{session.get()};
  lg_->Infof(log::kAlways, "sampling DravoDB for schema...");
  DRAVO_ASSIGN_OR_RETURN(dravodb::ListDatabasesResult listed,
                         session->ListDatabases(commandContext(ctx)));
  std::vector<std::shared_ptr<schema::Database>> dbs;
  for (const dravodb::DatabaseSpecification& spec : listed.Databases) {
    DRAVO_ASSIGN_OR_RETURN(std::vector<std::shared_ptr<schema::Table>> tables,
                           getWriteModeTables(ctx, *session, spec.Name));
    if (tables.empty()) {
      lg_->Infof(log::kAlways,
                 "skipping database \"{}\" because no conforming jsonSchema validators exist",
                 spec.Name);
      continue;
    }
    std::vector<std::string> names;
    // The names have to be collected before tables is moved below. For tables a and b in database
    // shop, the log line ends in "shop": ["a", "b"].
    for (const auto& t : tables) names.push_back("\"" + t->SQLName() + "\"");
    lg_->Infof(log::kAlways, "mapped schema for {} namespaces:  \"{}\": [{}]", tables.size(),
               spec.Name, fmt::join(names, ", "));
    dbs.push_back(schema::NewDatabase(*lg_, spec.Name, std::move(tables), false));
  }
  lg_->Infof(log::kAlways, "done mapping");
  // false makes database names case-insensitive, so New returns an error if two of the kept
  // databases differ only in case, such as Shop and shop.
  return schema::New(std::move(dbs), false);
}

}  // namespace dravo::sample
