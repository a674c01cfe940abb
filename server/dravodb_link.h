// The ties of a client connection to the database: the catalog source of dravosqld's
// query handlers (the schema from the schema manager, the cluster information through
// the connection's own session) and the database commands of its statements.
// Thread-safety: called on the connection's own thread and its statements' tasks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "evaluator/catalog/cluster_info.h"
#include "evaluator/plan/command_handler.h"
#include "server/query.h"
#include "server/schema_host.h"

namespace dravo::provider {
class DbSession;
}  // namespace dravo::provider
namespace dravo::dravodb {
class Info;
}  // namespace dravo::dravodb

namespace dravo::server {

class Conn;

// A non-owning handle on a context that a caller holds by reference for the whole
// call: the driver and the schema manager take shared ones.
ContextPtr Borrow(const Context& ctx);

// The privileges and collection metadata of the cluster information, as the catalog
// build reads them.
catalog::Info ToCatalogInfo(const dravodb::Info& info);

// The connection's session as the session provider made it; nullptr for sessions of
// another provider (tests) or before the handshake response.
std::shared_ptr<provider::DbSession> DatabaseSession(const Conn& conn);

// The schema (`s`, or the schema manager's current one: "DravoDB schema not yet
// available" while there is none) and the cluster information of the connection's
// user, loaded through its session. Refuses a database older than 3.2.
Result<CatalogSource> LoadSqldCatalogSource(const ContextPtr& ctx, Conn& conn, SchemaPtr s);

// "<op>: no database session on this connection".
Status NoDatabaseSession(std::string_view op);

// The pipeline on the collection through the connection's session; the cursor hands
// out the documents as the database sent them.
Result<evaluator::CursorPtr> AggregateRaw(const Context& ctx, Conn& conn, const std::string& db,
                                          const std::string& collection,
                                          const std::vector<bsoncore::OwnedDocument>& pipeline);
Result<int64_t> CountDocuments(const Context& ctx, Conn& conn, const std::string& db,
                               const std::string& collection);
Status InsertDocuments(const Context& ctx, Conn& conn, const std::string& db,
                       const std::string& collection,
                       const std::vector<bsoncore::OwnedDocument>& documents);

}  // namespace dravo::server
