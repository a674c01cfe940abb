/*
 * Adapts a schema manager to the interface the SQL server calls: starting and reading pass
 * straight through, while schema changes come back as a pair of schema and status. Changes that
 * take a session first wrap it with manager::NewUserSession and keep the wrapper alive until the
 * manager returns. NewManagerHost takes over the manager, which must not be null, and hands out
 * the adapter as a shared SchemaHost.
 */
#include "cmd/dravosqld/schema_host.h"

#include "dravodb/session.h"

namespace dravo::cmd {

namespace {

server::SchemaChange Change(Result<manager::SchemaPtr> r) {
  // A failed result has no schema to give, so the pair gets a null pointer beside the error; check
  // the status before using the pointer.
  if (!r.ok()) return {nullptr, r.status()};
  return {std::move(*r), Status::OK()};
}

class ManagerHost final : public server::SchemaHost {
 public:
  explicit ManagerHost(std::unique_ptr<manager::Manager> m) : m_(std::move(m)) {}

  void Start() override { m_->Start(); }
  server::SchemaPtr Schema(const ContextPtr& ctx) override { return m_->Schema(ctx); }
  Result<server::SchemaPtr> Resample(const ContextPtr& ctx) override { return m_->Resample(ctx); }
  server::SchemaChange CreateDatabase(const ContextPtr& ctx, const std::string& db) override {
    return Change(m_->CreateDatabase(ctx, db));
  }
  server::SchemaChange CreateTable(const ContextPtr& ctx, const std::string& db,
                                   const schema::Table& table, dravodb::Session& session) override {
    auto user = manager::NewUserSession(session);
    // DDLResult carries schema and status side by side, so both are passed on as they came,
    // without the either-or choice that Change makes.
    manager::DDLResult r = m_->CreateTable(ctx, db, table, *user);
    return {std::move(r.schema), std::move(r.status)};
  }
  server::SchemaChange DropDatabase(const ContextPtr& ctx, const std::string& db,
                                    dravodb::Session& session) override {
    auto user = manager::NewUserSession(session);
    return Change(m_->DropDatabase(ctx, db, *user));
  }
  server::SchemaChange DropTable(const ContextPtr& ctx, const std::string& db,
                                 const std::string& table, dravodb::Session& session) override {
    auto user = manager::NewUserSession(session);
    return Change(m_->DropTable(ctx, db, table, *user));
  }

 private:
  std::unique_ptr<manager::Manager> m_;
};

}  // namespace

std::shared_ptr<server::SchemaHost> NewManagerHost(std::unique_ptr<manager::Manager> m) {
  return std::make_shared<ManagerHost>(std::move(m));
}

}  // namespace dravo::cmd
