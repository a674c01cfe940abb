// The database commands of a session over any driver deployment: a user session's
// own pinned connections, the administrative topology, or a test deployment.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "dravo-driver/dravo/readpref/readpref.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "dravo-driver/x/dravo/driver/batch_cursor.h"
#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravodb/session.h"

namespace dravo::provider {

// How long a command waits past its caller's deadline for the database's own answer
// to that deadline.
inline constexpr std::chrono::milliseconds kDeadlineGrace{1000};

// The wait of one database command made under `ctx`. The database is told the
// deadline (MaxTimeMS) and ends the command there itself; the wait ends
// kDeadlineGrace after ctx's deadline or after ctx is cancelled (KILL QUERY has the
// database end the command first), so that the database's answer still arrives and
// the connection stays in step instead of being cut mid-reply.
// Belongs to one call; `ctx` must outlive it.
class CommandWait {
 public:
  explicit CommandWait(const Context& ctx);
  ~CommandWait();
  CommandWait(const CommandWait&) = delete;
  CommandWait& operator=(const CommandWait&) = delete;

  // The context to run the command under.
  const ContextPtr& ctx() const { return wait_; }
  // The time left until ctx's deadline in whole milliseconds, rounded up (so the
  // database gives up no earlier than the caller), at least 1; none without a deadline.
  std::optional<int64_t> MaxTimeMS() const;
  // A failure once ctx's deadline has passed is the deadline's.
  Status Outcome(Status st) const;

 private:
  const Context& caller_;
  ContextPtr wait_;
  CancelFunc cancel_;
  AfterFuncHandle watch_;
  // Set by watch_ once ctx is cancelled: ends the wait kDeadlineGrace later.
  ContextPtr grace_;
  AfterFuncHandle grace_watch_;
};

// Makes the cursor's next batch current, as a command under `ctx`: the getMore
// carries the time left and waits as CommandWait says. False at the end or on a
// failure, which goes to *err.
bool NextBatch(const Context& ctx, driver::BatchCursor& bc, Status* err);

// The documents of a driver cursor, one batch at a time, as views into the current
// batch (valid until the next call): nothing is decoded. A BatchCursor's batches are
// read with NextBatch; any other cursor type (listCollections) with its own Next.
// Err() gives the first failure of a read (the driver cursor's own included); Close()
// ends the cursor once and gives that close's result again on later calls. One thread
// uses it.
template <typename BC>
class BatchDocuments {
 public:
  explicit BatchDocuments(std::unique_ptr<BC> bc) : bc_(std::move(bc)) {}

  // The next document into *doc; false at the end, after a failure or after Close.
  bool Next(const ContextPtr& ctx, bsoncore::Document* doc) {
    while (next_ >= batch_.size()) {
      if (!err_.ok() || closed_ || !Fetch(ctx)) return false;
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
  Status Err() const { return err_.ok() ? bc_->Err() : err_; }
  Status Close(const ContextPtr& ctx) {
    if (closed_) return close_;
    closed_ = true;
    close_ = bc_->Close(ctx);
    return close_;
  }

 private:
  bool Fetch(const ContextPtr& ctx) {
    if constexpr (std::is_same_v<BC, driver::BatchCursor>) {
      return NextBatch(*ctx, *bc_, &err_);
    } else {
      return bc_->Next(ctx);
    }
  }

  std::unique_ptr<BC> bc_;
  std::vector<bsoncore::Document> batch_;
  size_t next_ = 0;
  Status err_;
  Status close_;
  bool closed_ = false;
};

// Reads carry `rp` (none: the driver's primary); listDatabases runs only with a
// primary read preference without tags.
std::unique_ptr<dravodb::Session> NewCommandSession(
    driver::DeploymentPtr deployment, std::shared_ptr<const readpref::ReadPref> rp = nullptr);

// Runs `aggregate` over `pipeline` (an array of stage documents) on the deployment,
// with disk use allowed and what is left of the context's deadline as maxTimeMS;
// returns the reply's cursor, reading later batches with `opts`. Errors are wrapped
// as "error running aggregation" and "error getting aggregation result".
Result<std::unique_ptr<driver::BatchCursor>> RunAggregate(
    const ContextPtr& ctx, const driver::DeploymentPtr& deployment,
    std::shared_ptr<const readpref::ReadPref> rp, const std::string& db,
    const std::string& collection, bsoncore::Document pipeline,
    const driver::CursorOptions& opts = {});

// {count: collection}: the number of documents.
Result<int64_t> Count(const ContextPtr& ctx, dravodb::Session& s, const std::string& db,
                      const std::string& collection);
// Drops with write concern majority; the database's error unchanged.
Status DropCollection(const ContextPtr& ctx, dravodb::Session& s, const std::string& db,
                      const std::string& collection);
Status DropDatabase(const ContextPtr& ctx, dravodb::Session& s, const std::string& db);

}  // namespace dravo::provider
