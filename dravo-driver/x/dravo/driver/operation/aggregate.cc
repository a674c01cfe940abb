/*
 * Builds an aggregate command from the settings that are present, runs it, and turns the kept
 * reply into a batch cursor. Execute passes command() to a driver operation as a callback and
 * collects the reply in kept_, which Result reads, so Execute must succeed before Result is
 * called.
 */
#include "dravo-driver/x/dravo/driver/operation/aggregate.h"

namespace dravo::operation {

Status Aggregate::command(Buffer& dst, const description::SelectedServer& desc) const {
  if (collection_.empty()) {
    // Without a collection the value is the number 1, giving {aggregate: 1, ...}, which addresses
    // the database as a whole.
    bsoncore::AppendInt32Element(dst, "aggregate", 1);
  } else {
    bsoncore::AppendStringElement(dst, "aggregate", collection_);
  }
  if (allow_disk_use_) bsoncore::AppendBooleanElement(dst, "allowDiskUse", *allow_disk_use_);
  if (bypass_) bsoncore::AppendBooleanElement(dst, "bypassDocumentValidation", *bypass_);
  if (collation_) {
    // A failure here ends the build with dst already holding the earlier elements.
    DRAVO_RETURN_IF_ERROR(RequireWireVersion(desc, 5, "collation"));
    bsoncore::AppendDocumentElement(dst, "collation", collation_->Bytes());
  }
  if (comment_) bsoncore::AppendStringElement(dst, "comment", *comment_);
  if (hint_ && hint_->Type != bsontype::Type{}) bsoncore::AppendValueElement(dst, "hint", *hint_);
  if (max_time_ms_) bsoncore::AppendInt64Element(dst, "maxTimeMS", *max_time_ms_);
  if (!pipeline_.IsZero()) bsoncore::AppendArrayElement(dst, "pipeline", pipeline_.Bytes());
  // Written even without a batch size, as cursor: {}.
  int32_t idx = bsoncore::AppendDocumentElementStart(dst, "cursor");
  if (batch_size_) bsoncore::AppendInt32Element(dst, "batchSize", *batch_size_);
  return bsoncore::AppendDocumentEnd(dst, idx);
}

Status Aggregate::Execute(const ContextPtr& ctx) {
  DRAVO_RETURN_IF_ERROR(RequireDeployment("Aggregate"));
  driver::Operation op = BaseOperation();
  op.CommandFn = [this](Buffer& dst, const description::SelectedServer& desc) {
    return command(dst, desc);
  };
  // Reset before Parser() and scratch are taken, so both belong to this run and no earlier reply
  // survives a failure.
  kept_ = KeptCursor{};
  op.ProcessResponseFn = kept_.Parser();
  op.ReadConcern = read_concern_;
  op.ReadPreference = read_pref_;
  op.RetryMode = retry_;
  op.WriteConcern = write_concern_;
  op.Type = driver::Type::Read;
  op.MinimumWriteConcernWireVersion = 5;
  return op.Execute(ctx, kept_.scratch.get());
}

dravo::Result<std::unique_ptr<driver::BatchCursor>> Aggregate::Result(
    const driver::CursorOptions& opts) const {
  return driver::NewBatchCursor(kept_.response, session_, clock_, opts);
}

}  // namespace dravo::operation
