// The query layer of a client connection: COM_QUERY through the statement driver to
// a streamed text result set, COM_FIELD_LIST, the SHOW forms that have no real
// answer, and the prepared-statement commands (which the server refuses to prepare).
// One QueryHandler per connection; it holds the connection's catalog, current
// database and memory monitor.
// Thread-safety: used by the connection's own task only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "evaluator/catalog/catalog.h"
#include "evaluator/catalog/cluster_info.h"
#include "evaluator/values/value.h"
#include "internal/procutil/version.h"
#include "parser/ast.h"
#include "server/conn.h"
#include "server/server.h"

namespace dravo::memory {
class Monitor;
class SQLDMonitor;
}  // namespace dravo::memory
namespace dravo::dravodb {
class Info;
}  // namespace dravo::dravodb
namespace dravo::schema {
class Schema;
}  // namespace dravo::schema
namespace dravo::server {

class UsageRecordSink;

inline constexpr uint8_t kComFieldList = 4;
inline constexpr uint8_t kComStmtPrepare = 22;
inline constexpr uint8_t kComStmtExecute = 23;
inline constexpr uint8_t kComStmtSendLongData = 24;
inline constexpr uint8_t kComStmtClose = 25;
inline constexpr uint8_t kComStmtReset = 26;

// What a connection's catalog is built from.
struct CatalogSource {
  std::shared_ptr<const schema::Schema> schema;  // nullptr: no schema databases
  catalog::Info info;
  // The version the database reports; stored in the session's dravodb_version.
  std::string dravoDBVersion;
  // The cluster information as the database reported it; none without a session.
  std::shared_ptr<const dravodb::Info> dravoInfo;
};

// Loads what a connection's catalog is built from: at the handshake (schema nullptr:
// the current one) and after a schema change (the changed schema).
using CatalogLoader = std::function<Result<CatalogSource>(const ContextPtr&, Conn&,
                                                          std::shared_ptr<const schema::Schema>)>;

// A prepared statement; none is ever registered, since preparing is refused.
struct stmt {
  int64_t params = 0;
  std::vector<std::optional<values::SQLValue>> args;
  std::string sql;
  void ResetParams() { args.assign(static_cast<size_t>(params), std::nullopt); }
};

class QueryHandler final : public ConnHandler {
 public:
  QueryHandler(CatalogSource source, std::shared_ptr<UsageRecordSink> records);
  QueryHandler(CatalogLoader loader, std::shared_ptr<UsageRecordSink> records);
  ~QueryHandler() override;

  Status Open(const ContextPtr& ctx, Conn& conn) override;
  Status UseDB(Conn& conn, const std::string& name) override;
  Status Dispatch(const ContextPtr& ctx, Conn& conn, uint8_t command,
                  std::span<const uint8_t> argument) override;

  // The current database; empty when there is none.
  const std::string& currentDB() const { return db_; }
  void unsetDB() { db_.clear(); }
  const std::shared_ptr<catalog::SQLCatalog>& Catalog() const { return catalog_; }
  const CatalogSource& Source() const { return source_; }
  // Rebuilds the catalog from a changed schema (the cluster information is loaded
  // again); on failure the catalog stays as it was.
  Status UpdateCatalog(const ContextPtr& ctx, Conn& conn, std::shared_ptr<const schema::Schema> s);

  Status handleQuery(const ContextPtr& ctx, Conn& conn, std::string_view sql);
  Status handleFieldList(Conn& conn, std::span<const uint8_t> argument);
  Status handleStmtExecute(std::span<const uint8_t> argument);
  Status handleStmtSendLongData(std::span<const uint8_t> argument);
  Status handleStmtReset(std::span<const uint8_t> argument);

 private:
  Status runQuery(const ContextPtr& ctx, Conn& conn, std::string_view sql);
  Status cleanupMemory(Conn& conn);
  Status stmtCommand(std::span<const uint8_t> argument, size_t min_len, std::string_view name);
  Status setCatalog(Conn& conn);

  // The loggers of a statement's stages, made at the first statement.
  struct StatementLoggers {
    std::shared_ptr<log::Logger> rewriter, algebrizer, optimizer, control, executor, evaluator;
  };

  CatalogLoader loader_;
  CatalogSource source_;
  std::unique_ptr<StatementLoggers> loggers_;
  std::shared_ptr<UsageRecordSink> records_;
  std::shared_ptr<catalog::SQLCatalog> catalog_;
  std::shared_ptr<memory::SQLDMonitor> monitor_;
  std::string db_;
  std::map<uint32_t, stmt> stmts_;
};

struct ResultWriter;

// The empty result of a SHOW form that has no real answer (its MySQL column layout),
// error 1289 for the code forms, 1235 for a form not known at all.
Status handleShowNotImplemented(ResultWriter& w, std::string_view sql, const parser::Show& show);
// COM_FIELD_LIST: the definitions of every column of a table of `db`, then EOF.
// An argument without the zero byte after the table name is error 1835.
Status handleFieldList(ResultWriter& w, const catalog::Catalog* cat, const std::string& db,
                       std::span<const uint8_t> argument);

// The database version the planner targets: dravodb_version_compatibility when set,
// else dravodb_version. A text that is not a version is a fault.
procutil::Version GetDravoDBVersion(const variable::Container& vars);

// A factory for ServerOptions::handlers.
ConnHandlerFactory NewQueryHandlerFactory(std::function<CatalogSource()> source,
                                          std::shared_ptr<UsageRecordSink> records = nullptr);
// The handlers of dravosqld: the catalog comes from the server's schema manager and the
// connection's database session.
ConnHandlerFactory NewSqldQueryHandlerFactory(std::shared_ptr<UsageRecordSink> records = nullptr);

}  // namespace dravo::server
