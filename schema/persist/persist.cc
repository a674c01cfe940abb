#include "schema/persist/persist.h"

#include <fmt/format.h>

#include <chrono>

#include "dravo-driver/bson/marshal.h"
#include "dravodb/members.h"
#include "internal/textfmt/quote.h"

namespace dravo::persist {

namespace {

using primitive::D;

constexpr std::string_view kSchemas = "schemas";
constexpr std::string_view kNames = "names";

using dravodb::Member;

// The member when it holds a T, else T's zero value.
template <typename T>
T MemberOr(const D& d, std::string_view key) {
  const T* t = dravodb::MemberAs<T>(d, key);
  return t == nullptr ? T() : *t;
}

// The stored form of a schema-file structure, as a document.
Result<D> ToDocument(const sorbel::Schema& s) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, bson::Marshal(s));
  D doc;
  DRAVO_RETURN_IF_ERROR(bson::Unmarshal(bytes, &doc));
  return doc;
}

Result<sorbel::Schema> FromDocument(const D& doc) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, bson::Marshal(doc));
  sorbel::Schema s;
  DRAVO_RETURN_IF_ERROR(bson::Unmarshal(bytes, &s));
  return s;
}

struct Closer {
  dravodb::Session* s;
  ~Closer() { s->Close(); }
};

}  // namespace

Persistor NewPersistor(std::string schema_source_db,
                       std::shared_ptr<dravodb::AdminSessionSource> sp) {
  return Persistor(std::move(schema_source_db), std::move(sp));
}

Result<std::unique_ptr<dravodb::Session>> Persistor::session() const {
  return sessionProvider->AuthenticatedAdminSessionPrimary();
}

Result<std::vector<D>> Persistor::aggregate(const ContextPtr& ctx, const std::string& coll,
                                            const dravodb::Pipeline& pipeline,
                                            bool first_only) const {
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<dravodb::Session> s, session());
  Closer closer{s.get()};
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<dravodb::Cursor> cursor,
                         s->Aggregate(ctx, schemaSourceDB, coll, pipeline));
  std::vector<D> docs;
  for (D doc; cursor->Next(ctx, doc); doc = D()) {
    docs.push_back(std::move(doc));
    if (first_only) break;
  }
  Status st = cursor->Err();
  cursor->Close(ctx).IgnoreError();
  if (!st.ok()) return st;
  return docs;
}

Result<std::vector<Name>> Persistor::FindNames(const ContextPtr& ctx) const {
  DRAVO_ASSIGN_OR_RETURN(std::vector<D> docs, aggregate(ctx, std::string(kNames), {}, false));
  std::vector<Name> names;
  for (const D& d : docs) {
    names.push_back(
        {MemberOr<std::string>(d, "_id"), MemberOr<primitive::ObjectID>(d, "schema_id")});
  }
  return names;
}

Result<Name> Persistor::FindName(const ContextPtr& ctx, const std::string& name) const {
  DRAVO_ASSIGN_OR_RETURN(std::vector<D> docs, aggregate(ctx, std::string(kNames),
                                                        {D{{"$match", D{{"_id", name}}}}}, true));
  if (docs.empty()) {
    return NewError(fmt::format("no schema found for name {}", textfmt::Quote(name)));
  }
  return Name{MemberOr<std::string>(docs[0], "_id"),
              MemberOr<primitive::ObjectID>(docs[0], "schema_id")};
}

Result<std::vector<SchemaInfo>> Persistor::FindSchemas(const ContextPtr& ctx) const {
  DRAVO_ASSIGN_OR_RETURN(std::vector<D> docs, aggregate(ctx, std::string(kSchemas), {}, false));
  std::vector<SchemaInfo> infos;
  for (const D& d : docs) {
    infos.push_back(
        {MemberOr<primitive::ObjectID>(d, "_id"), MemberOr<primitive::DateTime>(d, "created")});
  }
  return infos;
}

Result<sorbel::Schema> Persistor::FindSchemaByName(const ContextPtr& ctx,
                                                   const std::string& name) const {
  const dravodb::Pipeline pipeline = {
      D{{"$lookup", D{{"from", std::string(kNames)},
                      {"localField", "_id"},
                      {"foreignField", "schema_id"},
                      {"as", "name"}}}},
      D{{"$unwind", "$name"}},
      D{{"$match", D{{"name._id", name}}}},
  };
  DRAVO_ASSIGN_OR_RETURN(std::vector<D> docs,
                         aggregate(ctx, std::string(kSchemas), pipeline, true));
  const D* stored = docs.empty() ? nullptr : std::any_cast<D>(Member(docs[0], "schema"));
  if (stored == nullptr) {
    return NewError(fmt::format("no schema found for name {}", textfmt::Quote(name)));
  }
  return FromDocument(*stored);
}

Result<sorbel::Schema> Persistor::FindSchemaByID(const ContextPtr& ctx,
                                                 const primitive::ObjectID& id) const {
  DRAVO_ASSIGN_OR_RETURN(std::vector<D> docs, aggregate(ctx, std::string(kSchemas),
                                                        {D{{"$match", D{{"_id", id}}}}}, true));
  const D* stored = docs.empty() ? nullptr : std::any_cast<D>(Member(docs[0], "schema"));
  if (stored == nullptr) return NewError(fmt::format("no schema found with ObjectId {}", id.Hex()));
  return FromDocument(*stored);
}

Result<primitive::ObjectID> Persistor::InsertSchema(const ContextPtr& ctx,
                                                    const sorbel::Schema& s) const {
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<dravodb::Session> session_, session());
  Closer closer{session_.get()};
  DRAVO_ASSIGN_OR_RETURN(D stored, ToDocument(s));
  const primitive::ObjectID id = primitive::NewObjectID();
  const auto now =
      std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  const D doc{{"_id", id}, {"created", primitive::NewDateTimeFromTime(now)}, {"schema", stored}};
  DRAVO_RETURN_IF_ERROR(session_->Insert(ctx, schemaSourceDB, std::string(kSchemas), {doc}));
  return id;
}

Status Persistor::UpsertName(const ContextPtr& ctx, const std::string& name,
                             const primitive::ObjectID& id) const {
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<dravodb::Session> s, session());
  Closer closer{s.get()};
  return s->Upsert(ctx, schemaSourceDB, std::string(kNames), D{{"_id", name}},
                   D{{"_id", name}, {"schema_id", id}});
}

Status Persistor::DeleteSchema(const ContextPtr& ctx, const primitive::ObjectID& id) const {
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<dravodb::Session> s, session());
  Closer closer{s.get()};
  return s->Delete(ctx, schemaSourceDB, std::string(kSchemas), D{{"_id", id}});
}

Status Persistor::DeleteName(const ContextPtr& ctx, const std::string& name) const {
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<dravodb::Session> s, session());
  Closer closer{s.get()};
  return s->Delete(ctx, schemaSourceDB, std::string(kNames), D{{"_id", name}});
}

}  // namespace dravo::persist
