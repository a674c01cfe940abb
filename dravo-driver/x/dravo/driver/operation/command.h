// Command runs a command document its caller built in full and keeps the raw
// reply; ListCollections and ListIndexes list a database's collections and a
// collection's indexes as cursors.
#pragma once

#include "dravo-driver/x/dravo/driver/operation/builder.h"

namespace dravo::operation {

class Command : public Builder<Command> {
 public:
  // The whole command, its first element naming it; kept by the caller until
  // Execute returns.
  explicit Command(bsoncore::Document cmd = {}) : command_(cmd) {}
  Command& SetCommand(bsoncore::Document cmd) {
    command_ = cmd;
    return *this;
  }
  // Kept, but no read concern is added to the command: no caller sets one.
  Command& ReadConcern(std::shared_ptr<const readconcern::ReadConcern> rc) {
    read_concern_ = std::move(rc);
    return *this;
  }
  Command& ReadPreference(std::shared_ptr<const readpref::ReadPref> rp) {
    read_pref_ = std::move(rp);
    return *this;
  }

  Status Execute(const ContextPtr& ctx);
  // The last reply; a view into bytes the builder keeps until the next Execute.
  bsoncore::Document Result() const { return result_; }
  dravo::Result<std::unique_ptr<driver::BatchCursor>> ResultCursor(
      const driver::CursorOptions& opts) const;

 private:
  bsoncore::Document command_;
  std::shared_ptr<const readconcern::ReadConcern> read_concern_;
  std::shared_ptr<const readpref::ReadPref> read_pref_;
  bsoncore::Document result_;
  driver::ServerPtr srvr_;
  description::Server desc_;
  std::shared_ptr<Buffer> scratch_ = std::make_shared<Buffer>();
};

class ListCollections : public Builder<ListCollections> {
 public:
  explicit ListCollections(std::optional<bsoncore::Document> filter = std::nullopt)
      : filter_(filter) {}
  ListCollections& Filter(bsoncore::Document f) {
    filter_ = f;
    return *this;
  }
  ListCollections& NameOnly(bool v) {
    name_only_ = v;
    return *this;
  }
  ListCollections& ReadPreference(std::shared_ptr<const readpref::ReadPref> rp) {
    read_pref_ = std::move(rp);
    return *this;
  }
  ListCollections& Retry(driver::RetryMode m) {
    retry_ = m;
    return *this;
  }
  ListCollections& BatchSize(int32_t n) {
    batch_size_ = n;
    return *this;
  }

  Status Execute(const ContextPtr& ctx);
  dravo::Result<std::unique_ptr<driver::ListCollectionsBatchCursor>> Result(
      const driver::CursorOptions& opts) const;
  Status command(Buffer& dst, const description::SelectedServer& desc) const;

 private:
  std::optional<bsoncore::Document> filter_;
  std::optional<bool> name_only_;
  std::shared_ptr<const readpref::ReadPref> read_pref_;
  std::optional<driver::RetryMode> retry_;
  std::optional<int32_t> batch_size_;
  KeptCursor kept_;
};

class ListIndexes : public Builder<ListIndexes> {
 public:
  ListIndexes& BatchSize(int32_t n) {
    batch_size_ = n;
    return *this;
  }
  ListIndexes& MaxTimeMS(int64_t v) {
    max_time_ms_ = v;
    return *this;
  }
  ListIndexes& Collection(std::string c) {
    collection_ = std::move(c);
    return *this;
  }
  ListIndexes& Retry(driver::RetryMode m) {
    retry_ = m;
    return *this;
  }

  Status Execute(const ContextPtr& ctx);
  dravo::Result<std::unique_ptr<driver::BatchCursor>> Result(
      const driver::CursorOptions& opts) const;
  Status command(Buffer& dst, const description::SelectedServer& desc) const;

 private:
  std::optional<int32_t> batch_size_;
  std::optional<int64_t> max_time_ms_;
  std::string collection_;
  std::optional<driver::RetryMode> retry_;
  KeptCursor kept_;
};

}  // namespace dravo::operation
