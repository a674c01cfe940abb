/*
 * Carries out the side effects and database calls of a statement for one connection. Reads go to
 * the database first, and only a refusal for lack of rights is turned into MySQL's table access
 * error, with extra probes when a pipeline touches several collections. Schema changes go through
 * the server's schema host, and the schema that comes back is installed as the connection's
 * catalog through the query handler. Variable, log and sample requests check the user's rights
 * before they change anything. Methods share the connection and query handler by reference, so
 * both must outlive this object.
 */
#include "server/command_handler.h"

#include "dravo-driver/x/dravo/driver/errors.h"
#include "dravodb/info.h"
#include "dravodb/provider/sessions.h"
#include "evaluator/variable/container.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "log/log.h"
#include "server/conn.h"
#include "server/dravodb_link.h"
#include "server/query.h"
#include "server/schema_host.h"
#include "server/server.h"

namespace dravo::server {

namespace me = mysqlerrors;

namespace {

Status NoSchemaManager(std::string_view op) {
  return NewError(std::string(op) + ": the server has no schema manager");
}

// The database's code for a command the logged-in user has no right to run.
constexpr int32_t kUnauthorized = 13;

// Matches on the driver error's code, not its text. A failure that is not a driver error gives a
// null pointer here and counts as an ordinary error.
bool Unauthorized(const Status& st) {
  const auto* e = st.As<driver::Error>();
  return e != nullptr && e->Code == kUnauthorized;
}

// Keeps the first occurrence of each name, so the order of the list is the order in which
// pipelineRefused probes and a repeated $lookup costs no second probe.
void AddCollection(const std::string& name, std::vector<std::string>* out) {
  for (const std::string& c : *out) {
    if (c == name) return;
  }
  out->push_back(name);
}

// Appends to *out, in stage order, the collections the stages read from: each
// $lookup's and $graphLookup's "from" and each $unionWith's collection, the
// sub-pipelines' included.
void AddReadCollections(const bsoncore::Document& stage, std::vector<std::string>* out);

// Recurses with AddReadCollections, one level per nested pipeline. An array that cannot be read
// adds nothing, and elements that are not documents are skipped, so a malformed stage never
// replaces the database's own error.
void AddPipelineCollections(const bsoncore::Document& stages, std::vector<std::string>* out) {
  std::vector<bsoncore::Value> values;
  if (!stages.Values(&values).ok()) return;
  for (const bsoncore::Value& v : values) {
    if (std::optional<bsoncore::Document> d = v.DocumentOK()) AddReadCollections(*d, out);
  }
}

void AddReadCollections(const bsoncore::Document& stage, std::vector<std::string>* out) {
  for (std::string_view op : {"$lookup", "$graphLookup"}) {
    std::optional<bsoncore::Document> spec = stage.Lookup(op).DocumentOK();
    if (!spec) continue;
    if (std::optional<std::string> from = spec->Lookup("from").StringValueOK()) {
      AddCollection(*from, out);
    }
    // The joined collection goes in before those of its sub-pipeline, so an outer name is probed
    // ahead of the names nested under it.
    if (std::optional<bsoncore::Document> sub = spec->Lookup("pipeline").ArrayOK()) {
      AddPipelineCollections(*sub, out);
    }
  }
  // This stage has two forms: a plain string such as {$unionWith: "b"}, or a document such as
  // {$unionWith: {coll: "b", pipeline: [...]}}. At most one of the two branches below applies to a
  // given stage.
  const bsoncore::Value union_with = stage.Lookup("$unionWith");
  if (std::optional<std::string> coll = union_with.StringValueOK()) AddCollection(*coll, out);
  if (std::optional<bsoncore::Document> spec = union_with.DocumentOK()) {
    if (std::optional<std::string> coll = spec->Lookup("coll").StringValueOK()) {
      AddCollection(*coll, out);
    }
    if (std::optional<bsoncore::Document> sub = spec->Lookup("pipeline").ArrayOK()) {
      AddPipelineCollections(*sub, out);
    }
  }
}

}  // namespace

// The arguments fill MySQL's message in order: command, user, host, table. The database name is
// not part of it.
Status ConnCommandHandler::readRefused(const Status& st, const std::string& collection) const {
  if (!Unauthorized(st)) return st;
  // A client sees MySQL's refusal of a table it may not read, not the database's
  // command text; the right that is missing is the one on the collection.
  return me::Defaultf(me::ErTableaccessDeniedError, "SELECT", conn_.Identity().user,
                      conn_.remoteHost(), collection);
}

bool ConnCommandHandler::authEnabled() const { return conn_.server().cfg().security.enabled; }

bool ConnCommandHandler::isAdminUser() const { return conn_.server().IsAdmin(conn_.Identity()); }

Result<evaluator::CursorPtr> ConnCommandHandler::Aggregate(
    const Context& ctx, const std::string& db, const std::string& collection,
    const std::vector<bsoncore::OwnedDocument>& pipeline) {
  // Only a failure to open the cursor is translated. An error met later, while rows are fetched,
  // does not pass through here.
  Result<evaluator::CursorPtr> cursor = AggregateRaw(ctx, conn_, db, collection, pipeline);
  if (!cursor.ok()) return pipelineRefused(ctx, cursor.status(), db, collection, pipeline);
  return cursor;
}

// For a pipeline over a with a $lookup from b whose sub-pipeline has a $unionWith on c, the list
// becomes a, b, c. If a can be read and b cannot, the error names b and c is never probed.
Status ConnCommandHandler::pipelineRefused(const Context& ctx, const Status& st,
                                           const std::string& db, const std::string& collection,
                                           const std::vector<bsoncore::OwnedDocument>& pipeline) {
  if (!Unauthorized(st)) return st;
  std::vector<std::string> read{collection};
  for (const bsoncore::OwnedDocument& stage : pipeline) {
    AddReadCollections(bsoncore::Document(stage.Bytes()), &read);
  }
  // The refusal does not say which collection lacks the right, and a plan may start
  // from a table the user can read and join the one it cannot: each is asked in turn,
  // as MySQL names the table whose right is missing. Only a refused read pays for this.
  if (read.size() > 1) {
    for (const std::string& c : read) {
      // The count serves only as a test of the read right and its number is dropped. A probe that
      // fails for another reason is passed over, as it says nothing about rights.
      Result<int64_t> probe = CountDocuments(ctx, conn_, db, c);
      if (!probe.ok() && Unauthorized(probe.status())) return readRefused(probe.status(), c);
    }
  }
  // Reached when there was nothing to probe or no probe was refused; the pipeline's own collection
  // is then named.
  return readRefused(st, collection);
}

Result<int64_t> ConnCommandHandler::Count(const Context& ctx, const std::string& db,
                                          const std::string& collection) {
  Result<int64_t> count = CountDocuments(ctx, conn_, db, collection);
  if (!count.ok()) return readRefused(count.status(), collection);
  return count;
}

// The status must be tested before the schema is moved out, so that a failed change leaves the
// current catalog in place.
Status ConnCommandHandler::applySchemaChange(const Context& ctx, SchemaChange change) {
  if (!change.status.ok()) return change.status;
  return query_.UpdateCatalog(Borrow(ctx), conn_, std::move(change.schema));
}

Status ConnCommandHandler::CreateDatabase(const Context& ctx, const std::string& db) {
  const auto& host = conn_.server().options().schemas;
  if (!host) return NoSchemaManager("create database");
  // Unlike the other three schema changes, this one needs no database session.
  return applySchemaChange(ctx, host->CreateDatabase(Borrow(ctx), db));
}

Status ConnCommandHandler::CreateTable(const Context& ctx, const std::string& db,
                                       const std::shared_ptr<schema::Table>& table) {
  const auto& host = conn_.server().options().schemas;
  if (!host) return NoSchemaManager("create table");
  // The session is obtained before the host is called, so a connection without one fails with no
  // schema change begun. The local keeps it at hand while the host uses its commands.
  auto session = DatabaseSession(conn_);
  if (!session) return NoDatabaseSession("create table");
  return applySchemaChange(ctx, host->CreateTable(Borrow(ctx), db, *table, session->Commands()));
}

Status ConnCommandHandler::DropDatabase(const Context& ctx, const std::string& db) {
  const auto& host = conn_.server().options().schemas;
  if (!host) return NoSchemaManager("drop database");
  auto session = DatabaseSession(conn_);
  if (!session) return NoDatabaseSession("drop database");
  return applySchemaChange(ctx, host->DropDatabase(Borrow(ctx), db, session->Commands()));
}

Status ConnCommandHandler::DropTable(const Context& ctx, const std::string& db,
                                     const std::string& table) {
  const auto& host = conn_.server().options().schemas;
  if (!host) return NoSchemaManager("drop table");
  auto session = DatabaseSession(conn_);
  if (!session) return NoDatabaseSession("drop table");
  return applySchemaChange(ctx, host->DropTable(Borrow(ctx), db, table, session->Commands()));
}

Status ConnCommandHandler::Insert(const Context& ctx, const std::string& db,
                                  const std::string& table,
                                  const std::vector<bsoncore::OwnedDocument>& documents) {
  // A refused write is passed on as it comes; the translation to MySQL's error covers reads only.
  return InsertDocuments(ctx, conn_, db, table, documents);
}

Status ConnCommandHandler::Kill(const Context&, uint32_t id, evaluator::KillScope scope) {
  // The server checks ownership (1094, 1095) and refuses one's own id (1317).
  return conn_.server().Kill(Context::Background(), conn_.ID(), id, scope);
}

// Rights are checked first, then the host samples, then the new schema becomes this connection's
// catalog. If sampling fails, the catalog stays as it was and no completion is logged.
Status ConnCommandHandler::Resample(const Context& ctx) {
  if (authEnabled()) {
    const auto& info = query_.Source().dravoInfo;
    // Missing privilege information counts as no right, which leaves only the admin user able to
    // go on.
    bool may_write =
        info != nullptr && info->IsAllowedSampleSource(dravodb::kInsert | dravodb::kUpdate);
    if (!may_write && !isAdminUser()) {
      return NewError(
          "must have `insert` and `update` privileges on the schemaSource database or be admin "
          "user in order to flush sample");
    }
    // This applies to the admin user too, since it stands outside the test above. Without a
    // catalog there is nothing to test.
    if (query_.Catalog() && query_.Catalog()->HasAuthRestrictedNamespaces()) {
      return NewError(
          "must have `find` privileges on the schemaSource database in order to flush sample");
    }
  }
  const auto& host = conn_.server().options().schemas;
  if (!host) return NoSchemaManager("flush sample");
  lg_->Infof(log::kAlways, "sample refresh initiated");
  DRAVO_ASSIGN_OR_RETURN(SchemaPtr s, host->Resample(Borrow(ctx)));
  lg_->Infof(log::kAlways, "sample refresh completed");
  return query_.UpdateCatalog(Borrow(ctx), conn_, std::move(s));
}

Status ConnCommandHandler::RotateLogs() {
  if (authEnabled() && !isAdminUser()) return NewError("only admin user can flush logs");
  return conn_.server().RotateLogs();
}

Status ConnCommandHandler::Set(const std::string& name, variable::Scope scope, variable::Kind kind,
                               const values::SQLValue& value) {
  // Must come before the assignment, so that a refused SET leaves the variable unchanged.
  DRAVO_RETURN_IF_ERROR(SetScopeAuthorized(scope));
  return conn_.variables().Set(name, scope, kind, value);
}

Status ConnCommandHandler::SetDatabase(const std::string& db) { return query_.UseDB(conn_, db); }

Status ConnCommandHandler::SetScopeAuthorized(variable::Scope scope) {
  // Other scopes, the admin user and servers without authentication pass straight through. For the
  // rest, absent privilege information is treated as a refusal.
  if (authEnabled() && scope == variable::GlobalScope && !isAdminUser()) {
    const auto& info = query_.Source().dravoInfo;
    if (info == nullptr || !info->IsAllowedCluster(dravodb::kInprog)) {
      // MySQL's code for the same lack, so that clients and tools recognise it, with
      // what this server asks for instead: it has no SUPER privilege to grant.
      return mysqlerrors::Newf(mysqlerrors::ErSpecificAccessDeniedError, "%s",
                               std::string("Access denied; you need to be the admin user or to "
                                           "have the `inprog` privilege action for this "
                                           "operation"));
    }
  }
  return Status::OK();
}

Status ConnCommandHandler::UnsetDatabase() {
  query_.unsetDB();
  return Status::OK();
}

}  // namespace dravo::server
