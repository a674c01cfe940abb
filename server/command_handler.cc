#include "server/command_handler.h"

#include <chrono>
#include <optional>
#include <stop_token>

#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/x/dravo/driver/batch_cursor.h"
#include "dravo-driver/x/dravo/driver/operation/aggregate.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravodb/provider/commands.h"
#include "dravodb/provider/sessions.h"
#include "evaluator/variable/container.h"
#include "log/log.h"
#include "server/conn.h"
#include "server/query.h"
#include "server/server.h"

namespace dravo::server {

namespace {

// The schema manager is not part of this server build: data definition through SQL
// has nothing to act on.
Status NoSchemaManager(std::string_view op) {
  return NewError(std::string(op) + ": no schema manager on this server");
}

constexpr int32_t kAggregateBatchSize = 10'000;

Status NoDatabaseSession(std::string_view op) {
  return NewError(std::string(op) + ": no database session on this connection");
}

// A shared context that ends with `parent`: the driver takes shared contexts, the
// plan stages hand references. The follower has the parent's deadline, so a passed
// deadline is reported as such.
class Follower {
 public:
  explicit Follower(const Context& parent) {
    std::optional<SteadyTime> d = parent.Deadline();
    std::tie(ctx_, cancel_) =
        d ? WithDeadline(Context::Background(), *d) : WithCancel(Context::Background());
    cb_.emplace(parent.StopToken(), Cancel{cancel_});
  }
  ~Follower() {
    cb_.reset();
    cancel_();
  }
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;
  const ContextPtr& ctx() const { return ctx_; }

 private:
  struct Cancel {
    CancelFunc f;
    void operator()() const noexcept { f(); }
  };
  ContextPtr ctx_;
  CancelFunc cancel_;
  std::optional<std::stop_callback<Cancel>> cb_;
};

// The raw documents of an aggregation cursor, batch by batch; a document stays valid
// until the next call.
class RawCursor final : public evaluator::Cursor {
 public:
  explicit RawCursor(std::unique_ptr<driver::BatchCursor> bc) : bc_(std::move(bc)) {}
  ~RawCursor() override {
    if (!closed_) Close(*Context::Background()).IgnoreError();
  }
  bool NextRaw(const Context& ctx, bsoncore::Document* doc) override {
    while (next_ >= batch_.size()) {
      if (!err_.ok() || closed_) return false;
      Follower f(ctx);
      if (!bc_->Next(f.ctx())) return false;
      batch_.clear();
      next_ = 0;
      if (Status st = bc_->Batch().Documents(&batch_); !st.ok()) {
        err_ = Wrap(st, "error getting next batch");
        return false;
      }
    }
    *doc = batch_[next_++];
    return true;
  }
  Status Err() const override { return err_.ok() ? bc_->Err() : err_; }
  Status Close(const Context& ctx) override {
    if (closed_) return Status::OK();
    closed_ = true;
    batch_.clear();
    // A cursor closed because its statement was cancelled still ends on the server.
    if (!ctx.Err().ok()) {
      auto [c, cancel] = WithTimeout(Context::Background(), std::chrono::seconds(5));
      Status st = bc_->Close(c);
      cancel();
      return st;
    }
    Follower f(ctx);
    return bc_->Close(f.ctx());
  }

 private:
  std::unique_ptr<driver::BatchCursor> bc_;
  std::vector<bsoncore::Document> batch_;
  size_t next_ = 0;
  Status err_;
  bool closed_ = false;
};

}  // namespace

std::shared_ptr<provider::DbSession> ConnCommandHandler::dbSession() const {
  return std::dynamic_pointer_cast<provider::DbSession>(conn_.session());
}

bool ConnCommandHandler::authEnabled() const { return conn_.server().cfg().security.enabled; }

bool ConnCommandHandler::isAdminUser() const { return conn_.server().IsAdmin(conn_.Identity()); }

Result<evaluator::CursorPtr> ConnCommandHandler::Aggregate(
    const Context& ctx, const std::string& db, const std::string& collection,
    const std::vector<bsoncore::OwnedDocument>& pipeline) {
  std::shared_ptr<provider::DbSession> s = dbSession();
  if (s == nullptr) return NoDatabaseSession("aggregate");
  bsoncore::Buffer stages;
  int32_t at = bsoncore::AppendArrayStart(stages);
  for (size_t i = 0; i < pipeline.size(); ++i) {
    bsoncore::AppendDocumentElement(stages, std::to_string(i), pipeline[i].Bytes());
  }
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendArrayEnd(stages, at));
  // The session's own pooled connections, like every other command of the session.
  auto deployment = std::make_shared<driver::SingleServerDeployment>(
      std::make_shared<provider::sessionServer>(std::weak_ptr<provider::DbSession>(s)));
  operation::Aggregate op{bsoncore::Document(stages)};
  op.Collection(collection)
      .AllowDiskUse(true)
      .Database(db)
      .Deployment(deployment)
      .ReadPreference(std::make_shared<readpref::ReadPref>(s->ReadPreference()));
  Follower f(ctx);
  if (auto deadline = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - std::chrono::steady_clock::now());
    op.MaxTimeMS(std::max<int64_t>(1, left.count()));
  }
  if (Status st = op.Execute(f.ctx()); !st.ok()) return Wrap(st, "error running aggregation");
  // Later batches are bounded in documents as well as bytes: a result is held one batch
  // at a time, and a database that would fill a whole reply with small documents still
  // answers in pieces.
  driver::CursorOptions opts;
  opts.BatchSize = kAggregateBatchSize;
  auto bc = op.Result(opts);
  if (!bc.ok()) return Wrap(bc.status(), "error getting aggregation result");
  return evaluator::CursorPtr(std::make_unique<RawCursor>(std::move(*bc)));
}

Result<int64_t> ConnCommandHandler::Count(const Context& ctx, const std::string& db,
                                          const std::string& collection) {
  std::shared_ptr<provider::DbSession> s = dbSession();
  if (s == nullptr) return NoDatabaseSession("count");
  Follower f(ctx);
  return provider::Count(f.ctx(), s->Commands(), db, collection);
}

Status ConnCommandHandler::CreateDatabase(const Context&, const std::string&) {
  return NoSchemaManager("create database");
}

Status ConnCommandHandler::CreateTable(const Context&, const std::string&,
                                       const std::shared_ptr<schema::Table>&) {
  return NoSchemaManager("create table");
}

Status ConnCommandHandler::DropDatabase(const Context&, const std::string&) {
  return NoSchemaManager("drop database");
}

Status ConnCommandHandler::DropTable(const Context&, const std::string&, const std::string&) {
  return NoSchemaManager("drop table");
}

Status ConnCommandHandler::Insert(const Context& ctx, const std::string& db,
                                  const std::string& collection,
                                  const std::vector<bsoncore::OwnedDocument>& documents) {
  std::shared_ptr<provider::DbSession> s = dbSession();
  if (s == nullptr) return NoDatabaseSession("insert");
  std::vector<primitive::D> docs(documents.size());
  for (size_t i = 0; i < documents.size(); ++i) {
    const std::vector<uint8_t>& b = documents[i].Bytes();
    DRAVO_RETURN_IF_ERROR(bson::Unmarshal(std::span<const uint8_t>(b), &docs[i]));
  }
  Follower f(ctx);
  return s->Commands().Insert(f.ctx(), db, collection, docs);
}

Status ConnCommandHandler::Kill(const Context&, uint32_t id, evaluator::KillScope scope) {
  // The server checks ownership (1094, 1095) and refuses one's own id (1317).
  return conn_.server().Kill(Context::Background(), conn_.ID(), id, scope);
}

Status ConnCommandHandler::Resample(const Context&) {
  if (authEnabled()) {
    const auto& cluster = query_.Cluster();
    bool may_write_source = cluster != nullptr &&
                            cluster->IsAllowedSampleSource(dravodb::kInsert | dravodb::kUpdate);
    if (!may_write_source && !isAdminUser()) {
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
  return NoSchemaManager("flush sample");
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
  // The cluster privilege inprog comes with the connection's cluster information;
  // without it only the administrator may set global variables.
  const auto& cluster = query_.Cluster();
  bool inprog = cluster != nullptr && cluster->IsAllowedCluster(dravodb::kInprog);
  if (authEnabled() && scope == variable::GlobalScope && !inprog && !isAdminUser()) {
    return NewError("must be admin user or have `inprog` privilege action to set global variables");
  }
  return Status::OK();
}

Status ConnCommandHandler::UnsetDatabase() {
  query_.unsetDB();
  return Status::OK();
}

}  // namespace dravo::server
