// What the server needs of the schema manager: the current schema for each new
// connection, FLUSH SAMPLE, and the data-definition statements, which run with the
// client connection's own database session. The program wires the manager in.
// Thread-safety: every method may be called from any connection's thread.
#pragma once

#include <memory>
#include <string>

#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::schema {
class Schema;
class Table;
}  // namespace dravo::schema
namespace dravo::dravodb {
class Session;
}  // namespace dravo::dravodb

namespace dravo::server {

using SchemaPtr = std::shared_ptr<const schema::Schema>;

// A changed schema, an error, or both (CREATE TABLE whose indexes failed).
struct SchemaChange {
  SchemaPtr schema;
  Status status;
};

class SchemaHost {
 public:
  virtual ~SchemaHost() = default;
  // Starts obtaining and refreshing the schema in the background.
  virtual void Start() = 0;
  // The current schema; nullptr while there is none yet.
  virtual SchemaPtr Schema(const ContextPtr& ctx) = 0;
  virtual Result<SchemaPtr> Resample(const ContextPtr& ctx) = 0;
  virtual SchemaChange CreateDatabase(const ContextPtr& ctx, const std::string& db) = 0;
  virtual SchemaChange CreateTable(const ContextPtr& ctx, const std::string& db,
                                   const schema::Table& table, dravodb::Session& session) = 0;
  virtual SchemaChange DropDatabase(const ContextPtr& ctx, const std::string& db,
                                    dravodb::Session& session) = 0;
  virtual SchemaChange DropTable(const ContextPtr& ctx, const std::string& db,
                                 const std::string& table, dravodb::Session& session) = 0;
};

}  // namespace dravo::server
