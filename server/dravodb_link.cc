// The ties of a connection to the database: the catalog source that the handshake
// loads through the connection's own session, and the database commands that
// statements run through it.

#include "server/dravodb_link.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/x/bsonx/bsoncore/document_builder.h"
#include "dravo-driver/x/dravo/driver/batch_cursor.h"
#include "dravo-driver/x/dravo/driver/operation/aggregate.h"
#include "dravodb/info.h"
#include "dravodb/members.h"
#include "dravodb/provider/commands.h"
#include "dravodb/provider/sessions.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/variable/container.h"
#include "schema/schema.h"
#include "server/conn.h"
#include "server/query.h"
#include "server/schema_host.h"
#include "server/server.h"

namespace dravo::server {

// Builds a shared pointer through the aliasing constructor with an empty owner, so it points at
// ctx but holds no reference count and never deletes it. The caller's context must therefore
// outlive every copy made of the result. The const_cast is there because ContextPtr points to a
// non-const Context.
ContextPtr Borrow(const Context& ctx) {
  return ContextPtr(ContextPtr(), const_cast<Context*>(&ctx));
}

namespace {

using primitive::D;

// Raw documents of a driver cursor, one batch at a time: no document is decoded.
// A pipeline's refusal as MySQL's error where the pipeline raised one (a BIGINT
// result past its range), else as it is.
Status PipelineRefusal(Status st) {
  if (st.ok()) return st;
  // The match works on the status text, so the error must get here with its pipeline message
  // intact. When nothing matches, the original status goes back unchanged.
  if (std::optional<Status> mysql = evaluator::OutOfRangeOfPipeline(st.ToString())) {
    return *std::move(mysql);
  }
  return st;
}

// Adapts a driver batch cursor to the evaluator's cursor interface. It stores no context of its
// own: each call lends the one it was given, for the length of that call.
class RawCursor final : public evaluator::Cursor {
 public:
  RawCursor(std::shared_ptr<provider::DbSession> session, std::unique_ptr<driver::BatchCursor> bc)
      : session_(std::move(session)), docs_(std::move(bc)) {}

  bool NextRaw(const Context& ctx, bsoncore::Document* doc) override {
    return docs_.Next(Borrow(ctx), doc);
  }
  // A pipeline can also fail while a later batch is fetched, long after AggregateRaw returned, so
  // the translation to a MySQL error is applied here as well as there.
  Status Err() const override { return PipelineRefusal(docs_.Err()); }
  Status Close(const Context& ctx) override { return docs_.Close(Borrow(ctx)); }

 private:
  // Declared before docs_ so that it is destroyed after it: members go in reverse order, and the
  // batch cursor must not outlive the session it reads through.
  std::shared_ptr<provider::DbSession> session_;  // keeps the pooled connections
  provider::BatchDocuments<driver::BatchCursor> docs_;
};

// An empty document means the collection has no collation of its own and gives nullopt. In any
// other document a missing flag, or one that is not a boolean, counts as false.
std::optional<catalog::CollectionCollation> CollationOf(const D& d) {
  if (d.empty()) return std::nullopt;
  catalog::CollectionCollation c;
  c.Locale = dravodb::TextMember(d, "locale");
  c.CaseFirst = dravodb::TextMember(d, "caseFirst");
  c.Alternate = dravodb::TextMember(d, "alternate");
  c.MaxVariable = dravodb::TextMember(d, "maxVariable");
  auto flag = [&](std::string_view key) {
    const bool* b = dravodb::MemberAs<bool>(d, key);
    return b != nullptr && *b;
  };
  c.CaseLevel = flag("caseLevel");
  c.NumericOrdering = flag("numericOrdering");
  c.Normalization = flag("normalization");
  c.Backwards = flag("backwards");
  // The number may be stored as any of three BSON numeric types, so each is tried; a double of 2.0
  // becomes 2. If none is present, Strength keeps its default.
  if (const auto* i = dravodb::MemberAs<int32_t>(d, "strength")) c.Strength = *i;
  if (const auto* l = dravodb::MemberAs<int64_t>(d, "strength")) c.Strength = *l;
  if (const auto* f = dravodb::MemberAs<double>(d, "strength"))
    c.Strength = static_cast<int64_t>(*f);
  return c;
}

// Keeps the key's field names in index order and drops their values: a key of {a: 1, b: -1}
// becomes the list a, b. An index without a "unique" member is taken as not unique.
catalog::CollectionIndex IndexOf(const D& d) {
  catalog::CollectionIndex idx;
  idx.Name = dravodb::TextMember(d, "name");
  const bool* unique = dravodb::MemberAs<bool>(d, "unique");
  idx.Unique = unique != nullptr && *unique;
  if (const D* key = dravodb::MemberAs<D>(d, "key")) {
    for (const auto& [field, _] : *key) idx.Key.push_back(field);
  }
  return idx;
}

}  // namespace

catalog::Info ToCatalogInfo(const dravodb::Info& info) {
  catalog::Info out;
  for (const auto& [name, db] : info.Databases) {
    // Indexing creates the entry, so a database without collections still appears in the result
    // with its privileges.
    catalog::DatabaseInfo& d = out.Databases[name];
    d.Privileges = db.Privileges;
    for (const auto& [cname, c] : db.Collections) {
      catalog::CollectionInfo& ci = d.Collections[cname];
      ci.Collation = CollationOf(c.Collation);
      for (const D& i : c.Indexes) ci.Indexes.push_back(IndexOf(i));
      ci.IsView = c.IsView;
      ci.IsSharded = c.IsSharded;
      ci.Exists = c.Exists;
      ci.Privileges = c.Privileges;
    }
  }
  return out;
}

// Gives null both when the connection has no session yet and when its session is of another type,
// so callers must test the result. The returned pointer shares ownership and keeps the session
// alive while it is used.
std::shared_ptr<provider::DbSession> DatabaseSession(const Conn& conn) {
  return std::dynamic_pointer_cast<provider::DbSession>(conn.session());
}

// Uses the schema passed in, or asks the server's schema host when it is null; with neither, the
// load fails.
Result<CatalogSource> LoadSqldCatalogSource(const ContextPtr& ctx, Conn& conn, SchemaPtr s) {
  Server& server = conn.server();
  if (!s) {
    const auto& host = server.options().schemas;
    if (host) s = host->Schema(ctx);
    if (!s) return NewError("DravoDB schema not yet available");
  }
  CatalogSource src;
  src.schema = s;
  auto session = DatabaseSession(conn);
  auto sp =
      std::dynamic_pointer_cast<provider::SqldSessionProvider>(server.options().sessionProvider);
  // Without a database session or a matching provider the source carries the schema alone: its
  // info, version and dravoInfo stay at their defaults, and this is still a success.
  if (!session || !sp) return src;

  // Collects what to ask the database about: each schema database with the collection names behind
  // its tables (DravoName), not the tables' SQL names.
  dravodb::SchemaNames names;
  for (const auto& db : s->Databases()) {
    auto& collections = names[db->Name()];
    for (const auto& t : db->Tables()) collections.insert(t->DravoName());
  }
  const config::Config& cfg = server.cfg();
  auto info =
      provider::LoadInfo(ctx, *sp, *session, names, cfg.security.enabled, cfg.schema.stored.source);
  if (!info.ok()) {
    return NewError(
        fmt::format("error retrieving information from DravoDB: {}", info.status().ToString()));
  }
  // Must come before the reads of CompatibleVersion below. The value comes from the server's
  // variables, not the connection's, and one that is rejected fails the whole load.
  if (Status st = (*info)->SetCompatibleVersion(
          server.variables().GetString("dravodb_version_compatibility"));
      !st.ok()) {
    return NewError(fmt::format("error setting compatibility version: {}", st.ToString()));
  }
  const dravodb::Info& i = **info;
  conn.Logger()->Infof(log::kAdmin, "connected to DravoDB {}, git version: {}", i.Version,
                       i.GitVersion);
  if (!i.CompatibleVersion.empty()) {
    conn.Logger()->Infof(log::kAdmin, "DravoDB version compatibility is {}", i.CompatibleVersion);
  }
  // The versions are logged before this test, so a refused server still shows up in the log. 3.2
  // itself passes; 3.1 does not.
  if (!i.VersionAtLeast(procutil::Version{3, 2})) {
    return NewError(fmt::format("DravoDB version is {} but version >= 3.2 required", i.Version));
  }
  src.info = ToCatalogInfo(i);
  src.dravoDBVersion = i.Version;
  // Done last because it empties *info, which owned the object until now; the catalog form and the
  // version text were copied out before.
  src.dravoInfo = std::shared_ptr<const dravodb::Info>(std::move(*info));
  return src;
}

// Each call of the factory makes a new QueryHandler, while all of them share the one record sink.
ConnHandlerFactory NewSqldQueryHandlerFactory(std::shared_ptr<UsageRecordSink> records) {
  return [records = std::move(records)] {
    return std::make_unique<QueryHandler>(CatalogLoader(&LoadSqldCatalogSource), records);
  };
}

// The common error of the commands below; for "count" it reads "count: no database session on this
// connection".
Status NoDatabaseSession(std::string_view op) {
  return NewError(std::string(op) + ": no database session on this connection");
}

Result<evaluator::CursorPtr> AggregateRaw(const Context& ctx, Conn& conn, const std::string& db,
                                          const std::string& collection,
                                          const std::vector<bsoncore::OwnedDocument>& pipeline) {
  auto session = DatabaseSession(conn);
  if (!session) return NoDatabaseSession("aggregate");
  // BSON encodes an array as a document whose keys are the decimal positions, so three stages are
  // appended under "0", "1" and "2", in pipeline order.
  bsoncore::DocumentBuilder stages;
  for (size_t i = 0; i < pipeline.size(); ++i) {
    stages.AppendDocument(std::to_string(i), pipeline[i].Bytes());
  }
  auto built = stages.Build();
  if (!built.ok()) {
    return Wrap(built.status(), "error converting aggregation pipeline to raw array");
  }
  // Later batches are bounded in documents as well as bytes: a result is held one batch
  // at a time, and a database that would fill a whole reply with small documents still
  // answers in pieces.
  driver::CursorOptions opts;
  opts.BatchSize = 10'000;
  auto bc =
      provider::RunAggregate(Borrow(ctx), session->Deployment(),
                             std::make_shared<const readpref::ReadPref>(session->ReadPreference()),
                             db, collection, built->View(), opts);
  if (!bc.ok()) return PipelineRefusal(bc.status());
  // The session moves into the cursor, which may be read long after this function returns. This
  // has to follow the last use of session above.
  return evaluator::CursorPtr(std::make_unique<RawCursor>(std::move(session), std::move(*bc)));
}

Result<int64_t> CountDocuments(const Context& ctx, Conn& conn, const std::string& db,
                               const std::string& collection) {
  auto session = DatabaseSession(conn);
  if (!session) return NoDatabaseSession("count");
  return provider::Count(Borrow(ctx), session->Commands(), db, collection);
}

Status InsertDocuments(const Context& ctx, Conn& conn, const std::string& db,
                       const std::string& collection,
                       const std::vector<bsoncore::OwnedDocument>& documents) {
  auto session = DatabaseSession(conn);
  if (!session) return NoDatabaseSession("insert");
  // Every document is decoded before anything is sent, so one that cannot be decoded returns its
  // error with nothing inserted.
  std::vector<D> docs;
  docs.reserve(documents.size());
  for (const auto& d : documents) {
    D doc;
    const std::vector<uint8_t>& bytes = d.Bytes();
    DRAVO_RETURN_IF_ERROR(bson::Unmarshal(std::span<const uint8_t>(bytes), &doc));
    docs.push_back(std::move(doc));
  }
  return session->Commands().Insert(Borrow(ctx), db, collection, docs);
}

}  // namespace dravo::server
