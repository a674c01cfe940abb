#include "dravodb/provider/commands.h"

#include <fmt/format.h>

#include <chrono>

#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/x/dravo/driver/operation/aggregate.h"
#include "dravo-driver/x/dravo/driver/operation/command.h"
#include "dravodb/members.h"
#include "internal/bsonutil/bsonutil.h"

namespace dravo::provider {

namespace {

using primitive::A;
using primitive::D;

Result<D> ToD(bsoncore::ByteView bytes) {
  D d;
  DRAVO_RETURN_IF_ERROR(bson::Unmarshal(std::span<const uint8_t>(bytes.data(), bytes.size()), &d));
  return d;
}

// Documents of a driver batch cursor, one at a time.
template <typename BC>
class DriverCursor final : public dravodb::Cursor {
 public:
  explicit DriverCursor(std::unique_ptr<BC> bc) : bc_(std::move(bc)) {}
  Status Close(const ContextPtr& ctx) override { return bc_->Close(ctx); }
  Status Err() const override { return err_.ok() ? bc_->Err() : err_; }
  bool Next(const ContextPtr& ctx, D& doc) override {
    while (next_ >= batch_.size()) {
      if (!err_.ok() || !bc_->Next(ctx)) return false;
      batch_.clear();
      next_ = 0;
      if (Status st = bc_->Batch().Documents(&batch_); !st.ok()) {
        err_ = Wrap(st, "error getting next batch");
        return false;
      }
    }
    auto d = ToD(batch_[next_].Bytes());
    if (!d.ok()) {
      err_ = Wrap(d.status(), "error unmarshaling result");
      return false;
    }
    ++next_;
    doc = std::move(*d);
    return true;
  }

 private:
  std::unique_ptr<BC> bc_;
  std::vector<bsoncore::Document> batch_;
  size_t next_ = 0;
  Status err_;
};

template <typename BC>
std::unique_ptr<dravodb::Cursor> Wrap(std::unique_ptr<BC> bc) {
  return std::make_unique<DriverCursor<BC>>(std::move(bc));
}

class DriverSession final : public dravodb::Session {
 public:
  DriverSession(driver::DeploymentPtr d, std::shared_ptr<const readpref::ReadPref> rp)
      : d_(std::move(d)),
        rp_(std::move(rp)),
        primary_(rp_ == nullptr ||
                 (rp_->GetMode() == readpref::Mode::PrimaryMode && rp_->TagSets().empty())) {}

  Result<dravodb::ListDatabasesResult> ListDatabases(const ContextPtr& ctx) override {
    if (!primary_) return NewError("listDatabases should always be run with readpref.Primary()");
    auto reply = Run(ctx, "admin", D{{"listDatabases", int32_t{1}}});
    if (!reply.ok()) return dravo::Wrap(reply.status(), "error listing databases");
    dravodb::ListDatabasesResult r;
    if (const A* dbs = dravodb::MemberAs<A>(*reply, "databases")) {
      for (const auto& v : *dbs) {
        if (const D* db = std::any_cast<D>(&v)) {
          r.Databases.push_back({dravodb::TextMember(*db, "name"), 0, false});
        }
      }
    }
    return r;
  }

  Result<std::unique_ptr<dravodb::Cursor>> ListCollections(const ContextPtr& ctx,
                                                           const std::string& db) override {
    operation::ListCollections op;
    op.Database(db).Deployment(d_).ReadPreference(rp_);
    if (Status st = op.Execute(ctx); !st.ok()) {
      return dravo::Wrap(st, fmt::format("error listing collections for '{}'", db));
    }
    auto bc = op.Result({});
    if (!bc.ok()) return dravo::Wrap(bc.status(), "error getting listCollections result");
    return Wrap(std::move(*bc));
  }

  Result<std::unique_ptr<dravodb::Cursor>> ListIndexes(const ContextPtr& ctx, const std::string& db,
                                                       const std::string& coll) override {
    operation::ListIndexes op;
    op.Collection(coll).Database(db).Deployment(d_);
    if (Status st = op.Execute(ctx); !st.ok()) {
      return dravo::Wrap(st, fmt::format("error listing indexes for '{}'.'{}'", db, coll));
    }
    auto bc = op.Result({});
    if (!bc.ok()) return dravo::Wrap(bc.status(), "error getting listIndexes result");
    return Wrap(std::move(*bc));
  }

  Result<std::unique_ptr<dravodb::Cursor>> Aggregate(const ContextPtr& ctx, const std::string& db,
                                                     const std::string& coll,
                                                     const dravodb::Pipeline& pipeline) override {
    auto bytes = bsonutil::DocSliceToCoreArray(pipeline);
    if (!bytes.ok()) {
      return dravo::Wrap(bytes.status(), "error converting aggregation pipeline to raw array");
    }
    DRAVO_ASSIGN_OR_RETURN(auto bc,
                           RunAggregate(ctx, d_, rp_, db, coll, bsoncore::Document(*bytes)));
    return Wrap(std::move(bc));
  }

  Result<dravodb::VersionInfo> Version(const ContextPtr& ctx) override {
    DRAVO_ASSIGN_OR_RETURN(D reply, Run(ctx, "admin", D{{"buildInfo", int32_t{1}}}));
    dravodb::VersionInfo v;
    v.Version = dravodb::TextMember(reply, "version");
    v.GitVersion = dravodb::TextMember(reply, "gitVersion");
    DRAVO_ASSIGN_OR_RETURN(v.VersionArray, procutil::VersionToSlice(v.Version));
    return v;
  }

  Result<D> Run(const ContextPtr& ctx, const std::string& db, const D& command) override {
    DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, bson::Marshal(command));
    operation::Command op{bsoncore::Document(bytes)};
    op.Database(db).Deployment(d_).ReadPreference(rp_);
    if (Status st = op.Execute(ctx); !st.ok()) return dravo::Wrap(st, "unable to execute command");
    return ToD(op.Result().Bytes());
  }

  Status Insert(const ContextPtr& ctx, const std::string& db, const std::string& coll,
                const std::vector<D>& docs) override {
    A list(docs.begin(), docs.end());
    return Write(ctx, db, D{{"insert", coll}, {"documents", list}}, "error inserting document(s)");
  }
  Status Upsert(const ContextPtr& ctx, const std::string& db, const std::string& coll,
                const D& filter, const D& replacement) override {
    A updates{D{{"q", filter}, {"u", replacement}, {"upsert", true}}};
    return Write(ctx, db, D{{"update", coll}, {"updates", updates}}, "error upserting document");
  }
  Status Delete(const ContextPtr& ctx, const std::string& db, const std::string& coll,
                const D& filter) override {
    A deletes{D{{"q", filter}, {"limit", primitive::Any(int32_t{0})}}};
    return Write(ctx, db, D{{"delete", coll}, {"deletes", deletes}}, "error deleting document");
  }
  void Close() override {}

 private:
  Status Write(const ContextPtr& ctx, const std::string& db, D command, const char* what) {
    command.emplace_back("writeConcern", D{{"w", "majority"}});
    auto reply = Run(ctx, db, command);
    if (!reply.ok()) return dravo::Wrap(reply.status(), what);
    if (const A* errors = dravodb::MemberAs<A>(*reply, "writeErrors"); errors && !errors->empty()) {
      return NewError(fmt::format("{}: {}", what, primitive::FormatAny(*errors)));
    }
    return Status::OK();
  }

  driver::DeploymentPtr d_;
  std::shared_ptr<const readpref::ReadPref> rp_;
  bool primary_;
};

}  // namespace

Result<std::unique_ptr<driver::BatchCursor>> RunAggregate(
    const ContextPtr& ctx, const driver::DeploymentPtr& deployment,
    std::shared_ptr<const readpref::ReadPref> rp, const std::string& db,
    const std::string& collection, bsoncore::Document pipeline,
    const driver::CursorOptions& opts) {
  operation::Aggregate op{std::move(pipeline)};
  op.Collection(collection)
      .AllowDiskUse(true)
      .Database(db)
      .Deployment(deployment)
      .ReadPreference(std::move(rp));
  if (auto deadline = ctx->Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - std::chrono::steady_clock::now());
    op.MaxTimeMS(std::max<int64_t>(1, left.count()));
  }
  if (Status st = op.Execute(ctx); !st.ok()) return dravo::Wrap(st, "error running aggregation");
  auto bc = op.Result(opts);
  if (!bc.ok()) return dravo::Wrap(bc.status(), "error getting aggregation result");
  return std::move(*bc);
}

std::unique_ptr<dravodb::Session> NewCommandSession(driver::DeploymentPtr deployment,
                                                    std::shared_ptr<const readpref::ReadPref> rp) {
  return std::make_unique<DriverSession>(std::move(deployment), std::move(rp));
}

Result<int64_t> Count(const ContextPtr& ctx, dravodb::Session& s, const std::string& db,
                      const std::string& collection) {
  auto reply = s.Run(ctx, db, D{{"count", collection}});
  if (!reply.ok()) {
    return NewError(fmt::format("error getting count for '{}'.'{}': {}", db, collection,
                                reply.status().ToString()));
  }
  const primitive::Any* n = dravodb::Member(*reply, "n");
  if (n != nullptr) {
    if (const auto* i = std::any_cast<int32_t>(n)) return int64_t{*i};
    if (const auto* l = std::any_cast<int64_t>(n)) return *l;
    if (const auto* f = std::any_cast<double>(n)) return static_cast<int64_t>(*f);
  }
  return NewError(fmt::format("error getting count for '{}'.'{}'", db, collection));
}

Status DropCollection(const ContextPtr& ctx, dravodb::Session& s, const std::string& db,
                      const std::string& collection) {
  return s.Run(ctx, db, D{{"drop", collection}, {"writeConcern", D{{"w", "majority"}}}}).status();
}

Status DropDatabase(const ContextPtr& ctx, dravodb::Session& s, const std::string& db) {
  return s.Run(ctx, db, D{{"dropDatabase", int32_t{1}}, {"writeConcern", D{{"w", "majority"}}}})
      .status();
}

}  // namespace dravo::provider
