// Aggregate: builds and runs the "aggregate" command and hands its result out as
// a batch cursor. The pipeline's bytes are sent as they are.
#pragma once

#include "dravo-driver/x/dravo/driver/operation/builder.h"

namespace dravo::operation {

class Aggregate : public Builder<Aggregate> {
 public:
  // The pipeline: the bytes of a BSON array of stage documents, kept by the caller
  // until Execute returns.
  explicit Aggregate(bsoncore::Document pipeline = {}) : pipeline_(pipeline) {}

  Aggregate& AllowDiskUse(bool v) { return Set(allow_disk_use_, v); }
  Aggregate& BatchSize(int32_t v) { return Set(batch_size_, v); }
  Aggregate& BypassDocumentValidation(bool v) { return Set(bypass_, v); }
  Aggregate& Collation(bsoncore::Document d) { return Set(collation_, d); }
  Aggregate& Comment(std::string c) { return Set(comment_, std::move(c)); }
  Aggregate& Hint(bsoncore::Value v) { return Set(hint_, v); }
  Aggregate& MaxTimeMS(int64_t v) { return Set(max_time_ms_, v); }
  Aggregate& Pipeline(bsoncore::Document d) {
    pipeline_ = d;
    return *this;
  }
  Aggregate& Collection(std::string c) {
    collection_ = std::move(c);
    return *this;
  }
  Aggregate& ReadConcern(std::shared_ptr<const readconcern::ReadConcern> rc) {
    return Set(read_concern_, std::move(rc));
  }
  Aggregate& ReadPreference(std::shared_ptr<const readpref::ReadPref> rp) {
    return Set(read_pref_, std::move(rp));
  }
  Aggregate& WriteConcern(std::shared_ptr<const writeconcern::WriteConcern> wc) {
    return Set(write_concern_, std::move(wc));
  }
  Aggregate& Retry(driver::RetryMode m) { return Set(retry_, m); }

  Status Execute(const ContextPtr& ctx);
  // A cursor over the kept reply; it owns the reply's bytes.
  dravo::Result<std::unique_ptr<driver::BatchCursor>> Result(
      const driver::CursorOptions& opts) const;
  driver::CursorResponse ResultCursorResponse() const { return kept_.response; }

  // The command's own elements, for the selected server.
  Status command(Buffer& dst, const description::SelectedServer& desc) const;

 private:
  template <typename T, typename V>
  Aggregate& Set(T& field, V&& v) {
    field = std::forward<V>(v);
    return *this;
  }

  std::optional<bool> allow_disk_use_;
  std::optional<int32_t> batch_size_;
  std::optional<bool> bypass_;
  std::optional<bsoncore::Document> collation_;
  std::optional<std::string> comment_;
  std::optional<bsoncore::Value> hint_;
  std::optional<int64_t> max_time_ms_;
  bsoncore::Document pipeline_;
  std::string collection_;
  std::shared_ptr<const readconcern::ReadConcern> read_concern_;
  std::shared_ptr<const readpref::ReadPref> read_pref_;
  std::shared_ptr<const writeconcern::WriteConcern> write_concern_;
  std::optional<driver::RetryMode> retry_;
  KeptCursor kept_;
};

}  // namespace dravo::operation
