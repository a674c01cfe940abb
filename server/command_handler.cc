#include "server/command_handler.h"

#include "evaluator/variable/container.h"
#include "log/log.h"
#include "server/conn.h"
#include "server/query.h"
#include "server/server.h"

namespace dravo::server {

namespace {

// The database operations need the connection's database session, which this server
// build does not carry.
Status NoDatabaseSession(std::string_view op) {
  return NewError(std::string(op) + ": no database session on this connection");
}

}  // namespace

bool ConnCommandHandler::authEnabled() const { return conn_.server().cfg().security.enabled; }

bool ConnCommandHandler::isAdminUser() const { return conn_.server().IsAdmin(conn_.Identity()); }

Result<evaluator::CursorPtr> ConnCommandHandler::Aggregate(
    const Context&, const std::string&, const std::string&,
    const std::vector<bsoncore::OwnedDocument>&) {
  return NoDatabaseSession("aggregate");
}

Result<int64_t> ConnCommandHandler::Count(const Context&, const std::string&, const std::string&) {
  return NoDatabaseSession("count");
}

Status ConnCommandHandler::CreateDatabase(const Context&, const std::string&) {
  return NoDatabaseSession("create database");
}

Status ConnCommandHandler::CreateTable(const Context&, const std::string&,
                                       const std::shared_ptr<schema::Table>&) {
  return NoDatabaseSession("create table");
}

Status ConnCommandHandler::DropDatabase(const Context&, const std::string&) {
  return NoDatabaseSession("drop database");
}

Status ConnCommandHandler::DropTable(const Context&, const std::string&, const std::string&) {
  return NoDatabaseSession("drop table");
}

Status ConnCommandHandler::Insert(const Context&, const std::string&, const std::string&,
                                  const std::vector<bsoncore::OwnedDocument>&) {
  return NoDatabaseSession("insert");
}

Status ConnCommandHandler::Kill(const Context&, uint32_t id, evaluator::KillScope scope) {
  // The server checks ownership (1094, 1095) and refuses one's own id (1317).
  return conn_.server().Kill(Context::Background(), conn_.ID(), id, scope);
}

Status ConnCommandHandler::Resample(const Context&) {
  if (authEnabled()) {
    if (!isAdminUser()) {
      return NewError(
          "must have `insert` and `update` privileges on the schemaSource database or be admin "
          "user in order to flush sample");
    }
    if (query_.Catalog() && query_.Catalog()->HasAuthRestrictedNamespaces()) {
      return NewError(
          "must have `find` privileges on the schemaSource database in order to flush sample");
    }
  }
  lg_->Infof(log::kAlways, "sample refresh initiated");
  return NoDatabaseSession("flush sample");
}

Status ConnCommandHandler::RotateLogs() {
  if (authEnabled() && !isAdminUser()) return NewError("only admin user can flush logs");
  return conn_.server().RotateLogs();
}

Status ConnCommandHandler::Set(const std::string& name, variable::Scope scope, variable::Kind kind,
                               const values::SQLValue& value) {
  DRAVO_RETURN_IF_ERROR(SetScopeAuthorized(scope));
  return conn_.variables().Set(name, scope, kind, value);
}

Status ConnCommandHandler::SetDatabase(const std::string& db) { return query_.UseDB(conn_, db); }

Status ConnCommandHandler::SetScopeAuthorized(variable::Scope scope) {
  // The cluster privilege inprog comes with the database session's cluster
  // information; without one only the administrator may set global variables.
  if (authEnabled() && scope == variable::GlobalScope && !isAdminUser()) {
    return NewError("must be admin user or have `inprog` privilege action to set global variables");
  }
  return Status::OK();
}

Status ConnCommandHandler::UnsetDatabase() {
  query_.unsetDB();
  return Status::OK();
}

}  // namespace dravo::server
