/*
 * Runs database commands over a driver deployment and turns the replies into decoded documents,
 * cursors or plain values. A session's generic commands, including update and delete, go through
 * Run, which marshals the command, executes it and decodes the reply; listings, inserts and
 * aggregations use the driver's own operations. Aggregations, later batches and counts also run
 * under a CommandWait, which gives the database the caller's remaining time and holds the
 * connection slightly longer for the answer. Driver cursors are read through BatchDocuments and
 * decoded one document at a time.
 */
#include "dravodb/provider/commands.h"

#include <fmt/format.h>

#include <chrono>
#include <tuple>
#include <type_traits>

#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/x/dravo/driver/operation/aggregate.h"
#include "dravo-driver/x/dravo/driver/operation/command.h"
#include "dravo-driver/x/dravo/driver/operation/write.h"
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

// Decoded documents of a driver cursor, one at a time.
template <typename BC>
class DriverCursor final : public dravodb::Cursor {
 public:
  // Takes sole ownership of the driver cursor; reading, closing and the driver's errors all go
  // through docs_.
  explicit DriverCursor(std::unique_ptr<BC> bc) : docs_(std::move(bc)) {}
  Status Close(const ContextPtr& ctx) override { return docs_.Close(ctx); }
  // A decoding failure is known only here, so it comes before whatever the driver cursor reports.
  Status Err() const override { return err_.ok() ? docs_.Err() : err_; }
  bool Next(const ContextPtr& ctx, D& doc) override {
    // A decoding failure is final: later calls return false without reading on, so no document is
    // skipped silently.
    if (!err_.ok()) return false;
    bsoncore::Document raw;
    if (!docs_.Next(ctx, &raw)) return false;
    // raw is only a view into the current batch, so it is decoded before the next read can replace
    // that batch.
    auto d = ToD(raw.Bytes());
    if (!d.ok()) {
      err_ = Wrap(d.status(), "error unmarshaling result");
      return false;
    }
    doc = std::move(*d);
    return true;
  }

 private:
  BatchDocuments<BC> docs_;
  Status err_;
};

// Shares its name with the error-wrapping dravo::Wrap, which is why the session below qualifies
// its calls to that one. BC is deduced from the driver cursor, whose ownership passes to the
// result.
template <typename BC>
std::unique_ptr<dravodb::Cursor> Wrap(std::unique_ptr<BC> bc) {
  return std::make_unique<DriverCursor<BC>>(std::move(bc));
}

// Holds no connection or cursor of its own, just the shared deployment and read preference, so a
// cursor it returns is owned by the caller.
class DriverSession final : public dravodb::Session {
 public:
  // primary_ is computed from rp_ because the parameter rp has been moved from by then. This
  // relies on rp_ being declared before primary_. A null preference counts as primary; primary
  // mode with tag sets does not.
  DriverSession(driver::DeploymentPtr d, std::shared_ptr<const readpref::ReadPref> rp)
      : d_(std::move(d)),
        rp_(std::move(rp)),
        primary_(rp_ == nullptr ||
                 (rp_->GetMode() == readpref::Mode::PrimaryMode && rp_->TagSets().empty())) {}

  Result<dravodb::ListDatabasesResult> ListDatabases(const ContextPtr& ctx) override {
    // Refused before anything is sent to the database.
    if (!primary_) return NewError("listDatabases should always be run with readpref.Primary()");
    auto reply = Run(ctx, "admin", D{{"listDatabases", int32_t{1}}});
    if (!reply.ok()) return dravo::Wrap(reply.status(), "error listing databases");
    dravodb::ListDatabasesResult r;
    // A reply without a "databases" array gives an empty list, and elements that are not documents
    // are skipped. Just the name is read from the reply; the other two fields are filled with
    // constants.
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
    // Unlike ListCollections, this sets no read preference on the operation.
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
    // The array must stay alive while the aggregation executes, since the Document passed on
    // refers to these bytes.
    auto bytes = bsonutil::DocSliceToCoreArray(pipeline);
    if (!bytes.ok()) {
      return dravo::Wrap(bytes.status(), "error converting aggregation pipeline to raw array");
    }
    // RunAggregate has already given its errors their context, so they pass through as they are.
    DRAVO_ASSIGN_OR_RETURN(auto bc,
                           RunAggregate(ctx, d_, rp_, db, coll, bsoncore::Document(*bytes)));
    return Wrap(std::move(bc));
  }

  Result<dravodb::VersionInfo> Version(const ContextPtr& ctx) override {
    DRAVO_ASSIGN_OR_RETURN(D reply, Run(ctx, "admin", D{{"buildInfo", int32_t{1}}}));
    dravodb::VersionInfo v;
    v.Version = dravodb::TextMember(reply, "version");
    v.GitVersion = dravodb::TextMember(reply, "gitVersion");
    // A version text that cannot be parsed fails the whole call, even though the database
    // answered.
    DRAVO_ASSIGN_OR_RETURN(v.VersionArray, procutil::VersionToSlice(v.Version));
    return v;
  }

  Result<D> Run(const ContextPtr& ctx, const std::string& db, const D& command) override {
    // Declared before op so that the marshalled bytes outlive the operation that refers to them.
    DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, bson::Marshal(command));
    operation::Command op{bsoncore::Document(bytes)};
    op.Database(db).Deployment(d_).ReadPreference(rp_);
    if (Status st = op.Execute(ctx); !st.ok()) return dravo::Wrap(st, "unable to execute command");
    return ToD(op.Result().Bytes());
  }

  // The driver's insert splits the documents into batches by the server's limits on
  // documents per write and bytes per message.
  Status Insert(const ContextPtr& ctx, const std::string& db, const std::string& coll,
                const std::vector<D>& docs) override {
    // Owns the bytes that the views below point into, so it has to live until Execute returns. One
    // document that fails to marshal ends the call before anything is sent.
    std::vector<std::vector<uint8_t>> marshalled;
    marshalled.reserve(docs.size());
    for (const D& d : docs) {
      auto bytes = bson::Marshal(d);
      if (!bytes.ok()) return dravo::Wrap(bytes.status(), "error marshaling insert doc");
      marshalled.push_back(std::move(*bytes));
    }
    // With no documents there is nothing to write, and the call succeeds without contacting the
    // database.
    if (marshalled.empty()) return Status::OK();
    std::vector<bsoncore::Document> views;
    views.reserve(marshalled.size());
    for (const auto& b : marshalled) views.emplace_back(b);
    operation::Insert op(std::move(views));
    op.Collection(coll).Database(db).Deployment(d_).WriteConcern(majority());
    if (Status st = op.Execute(ctx); !st.ok())
      return dravo::Wrap(st, "error inserting document(s)");
    return Status::OK();
  }
  Status Upsert(const ContextPtr& ctx, const std::string& db, const std::string& coll,
                const D& filter, const D& replacement) override {
    // One update statement without a "multi" member: it changes at most one match, or inserts when
    // there is none.
    A updates{D{{"q", filter}, {"u", replacement}, {"upsert", true}}};
    return Write(ctx, db, D{{"update", coll}, {"updates", updates}}, "error upserting document");
  }
  Status Delete(const ContextPtr& ctx, const std::string& db, const std::string& coll,
                const D& filter) override {
    // Limit 0 removes every document that matches the filter, not just the first.
    A deletes{D{{"q", filter}, {"limit", primitive::Any(int32_t{0})}}};
    return Write(ctx, db, D{{"delete", coll}, {"deletes", deletes}}, "error deleting document");
  }
  void Close() override {}

 private:
  // Takes the command by value because it appends the write concern; appending keeps the command's
  // name as the first member.
  Status Write(const ContextPtr& ctx, const std::string& db, D command, const char* what) {
    command.emplace_back("writeConcern", D{{"w", "majority"}});
    auto reply = Run(ctx, db, command);
    if (!reply.ok()) return dravo::Wrap(reply.status(), what);
    // A write can fail although the command itself succeeded, in which case the failures are
    // listed in the reply. Without this check such a write would be reported as done.
    if (const A* errors = dravodb::MemberAs<A>(*reply, "writeErrors"); errors && !errors->empty()) {
      return NewError(fmt::format("{}: {}", what, primitive::FormatAny(*errors)));
    }
    return Status::OK();
  }

  static std::shared_ptr<const writeconcern::WriteConcern> majority() {
    // Built once on first use and then shared by all sessions; initialization of a local static is
    // thread-safe.
    static const auto kMajority = std::make_shared<const writeconcern::WriteConcern>(
        writeconcern::New({writeconcern::WMajority()}));
    return kMajority;
  }

  driver::DeploymentPtr d_;
  std::shared_ptr<const readpref::ReadPref> rp_;
  bool primary_;
};

}  // namespace

CommandWait::CommandWait(const Context& ctx) : caller_(ctx) {
  if (auto deadline = ctx.Deadline()) {
    // Derived from Background, not from ctx, so that the caller's cancellation does not cut the
    // command at once. With a deadline 5 s away, the wait ends after 6 s.
    std::tie(wait_, cancel_) = WithDeadline(Context::Background(), *deadline + kDeadlineGrace);
  } else {
    std::tie(wait_, cancel_) = WithCancel(Context::Background());
  }
  // The database ends a command at the deadline itself (it was told maxTimeMS), and
  // KILL QUERY has it end the statement's operations (killOp, killCursors) before it
  // cancels the statement: either way the answer comes soon, and waiting for it keeps
  // the pooled connection in step, so the session survives. A cancelled wait is cut
  // only kDeadlineGrace later, for a database that does not answer.
  if (Status err = ctx.Err(); !err.ok() && !err.Is(ContextDeadlineExceeded())) {
    // A caller cancelled beforehand gets no grace, as no command is under way yet.
    cancel_();
    return;
  }
  watch_ = AfterFunc(ctx, [this] {
    // Expiry needs no action here: wait_ already carries the deadline plus the grace.
    if (caller_.Err().Is(ContextDeadlineExceeded())) return;
    std::tie(grace_, std::ignore) = WithTimeout(Context::Background(), kDeadlineGrace);
    grace_watch_ = AfterFunc(*grace_, [cancel = cancel_] { cancel(); });
  });
}

CommandWait::~CommandWait() {
  // After Stop the caller's watch has ended and set up no further grace.
  watch_.Stop();
  grace_watch_.Stop();
  cancel_();
}

std::optional<int64_t> CommandWait::MaxTimeMS() const {
  auto deadline = caller_.Deadline();
  if (!deadline) return std::nullopt;
  // With 2500.2 ms left this gives 2501; once the deadline has passed the result is negative or
  // zero and becomes 1.
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return std::max<int64_t>(1, left.count());
}

Status CommandWait::Outcome(Status st) const {
  auto deadline = caller_.Deadline();
  // Judged by the clock, not by the kind of error, so a dropped connection after the deadline is
  // also reported as the deadline. A success that arrives late stays a success.
  if (!st.ok() && deadline && std::chrono::steady_clock::now() >= *deadline) {
    return ContextDeadlineExceeded();
  }
  return st;
}

bool NextBatch(const Context& ctx, driver::BatchCursor& bc, Status* err) {
  CommandWait wait(ctx);
  // MaxTimeMS never returns less than 1, so 0 here stands only for a caller without a deadline. It
  // is set for each batch, replacing the value left from the previous one.
  bc.SetMaxTimeMS(wait.MaxTimeMS().value_or(0));
  bool more = bc.Next(wait.ctx());
  // *err is written only on failure; at the normal end of the cursor it keeps its value.
  if (!more && !bc.Err().ok()) *err = wait.Outcome(bc.Err());
  return more;
}

Result<std::unique_ptr<driver::BatchCursor>> RunAggregate(
    const ContextPtr& ctx, const driver::DeploymentPtr& deployment,
    std::shared_ptr<const readpref::ReadPref> rp, const std::string& db,
    const std::string& collection, bsoncore::Document pipeline, const driver::CursorOptions& opts) {
  operation::Aggregate op{std::move(pipeline)};
  op.Collection(collection)
      .AllowDiskUse(true)
      .Database(db)
      .Deployment(deployment)
      .ReadPreference(std::move(rp));
  // Covers just the first reply; NextBatch makes a new wait for each later batch.
  CommandWait wait(*ctx);
  driver::CursorOptions cursor_opts = opts;
  if (auto ms = wait.MaxTimeMS()) {
    op.MaxTimeMS(*ms);
    // The caller's remaining time replaces any MaxTimeMS in opts; without a deadline the value
    // from opts stays.
    cursor_opts.MaxTimeMS = *ms;
  }
  if (Status st = wait.Outcome(op.Execute(wait.ctx())); !st.ok()) {
    return dravo::Wrap(st, "error running aggregation");
  }
  auto bc = op.Result(cursor_opts);
  if (!bc.ok()) return dravo::Wrap(bc.status(), "error getting aggregation result");
  return std::move(*bc);
}

std::unique_ptr<dravodb::Session> NewCommandSession(driver::DeploymentPtr deployment,
                                                    std::shared_ptr<const readpref::ReadPref> rp) {
  return std::make_unique<DriverSession>(std::move(deployment), std::move(rp));
}

Result<int64_t> Count(const ContextPtr& ctx, dravodb::Session& s, const std::string& db,
                      const std::string& collection) {
  CommandWait wait(*ctx);
  D cmd{{"count", collection}};
  // Run adds no time limit itself, so the command has to carry it.
  if (auto ms = wait.MaxTimeMS()) cmd.emplace_back("maxTimeMS", *ms);
  auto reply = s.Run(wait.ctx(), db, cmd);
  if (!reply.ok()) reply = wait.Outcome(reply.status());
  if (!reply.ok()) {
    // The cause is kept, so that callers can tell a refused right from other failures.
    return Wrap(reply.status(), fmt::format("error getting count for '{}'.'{}'", db, collection));
  }
  const primitive::Any* n = dravodb::Member(*reply, "n");
  if (n != nullptr) {
    // any_cast matches the exact type, so each numeric type is tried in turn. A double loses its
    // fraction: 3.0 gives 3. A missing or non-numeric "n" ends in the error below.
    if (const auto* i = std::any_cast<int32_t>(n)) return int64_t{*i};
    if (const auto* l = std::any_cast<int64_t>(n)) return *l;
    if (const auto* f = std::any_cast<double>(n)) return static_cast<int64_t>(*f);
  }
  return NewError(fmt::format("error getting count for '{}'.'{}'", db, collection));
}

Status DropCollection(const ContextPtr& ctx, dravodb::Session& s, const std::string& db,
                      const std::string& collection) {
  // Goes through the session's Run, so only the command's status is examined and the reply
  // document is dropped.
  return s.Run(ctx, db, D{{"drop", collection}, {"writeConcern", D{{"w", "majority"}}}}).status();
}

Status DropDatabase(const ContextPtr& ctx, dravodb::Session& s, const std::string& db) {
  return s.Run(ctx, db, D{{"dropDatabase", int32_t{1}}, {"writeConcern", D{{"w", "majority"}}}})
      .status();
}

}  // namespace dravo::provider
