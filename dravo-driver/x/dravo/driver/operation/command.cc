/*
 * Runs caller-built commands and the two listing commands, then turns their replies into cursors.
 * Each Execute checks for a deployment, fills an operation from the shared builder fields, and
 * gives it one callback that writes the command and another that stores the reply. Replies are
 * read into a shared buffer that is replaced on every run, so a cursor from an earlier run keeps
 * its own bytes. The cursor methods read that stored state and therefore belong after a successful
 * Execute.
 */
#include "dravo-driver/x/dravo/driver/operation/command.h"

namespace dravo::operation {

namespace {

// With no batch size the cursor document is still written, but empty; with 100 it becomes cursor:
// {batchSize: 100}.
Status AppendCursorDocument(Buffer& dst, const std::optional<int32_t>& batch_size) {
  int32_t idx = bsoncore::AppendDocumentElementStart(dst, "cursor");
  if (batch_size) bsoncore::AppendInt32Element(dst, "batchSize", *batch_size);
  return bsoncore::AppendDocumentEnd(dst, idx);
}

}  // namespace

Status Command::Execute(const ContextPtr& ctx) {
  DRAVO_RETURN_IF_ERROR(RequireDeployment("Command"));
  // Five bytes is the smallest BSON document: a four-byte length and the terminating zero. The
  // check also keeps the iterator arithmetic in CommandFn within the bytes.
  if (command_.size() < 5)
    return NewError("the command document must hold at least its length and terminator");
  driver::Operation op = BaseOperation();
  op.CommandFn = [this](Buffer& dst, const description::SelectedServer&) {
    ByteView b = command_.Bytes();
    // Only the elements are copied, without the length prefix and the terminator, because they
    // join a document that the operation is already building. For {ping: 1}, which takes 15 bytes,
    // the 10 bytes from offset 4 to 13 are appended.
    dst.insert(dst.end(), b.begin() + 4, b.end() - 1);
    return Status::OK();
  };
  // Cleared before the buffer is replaced, since the old view may point into bytes that are about
  // to be released. A run that gets no reply then leaves an empty Result.
  result_ = {};
  op.ProcessResponseFn = [this](bsoncore::Document reply, const driver::ServerPtr& srv,
                                const description::Server& desc, int) {
    result_ = reply;
    srvr_ = srv;
    desc_ = desc;
    return Status::OK();
  };
  op.ReadPreference = read_pref_;
  // A fresh buffer per run: a cursor made from the last reply may still own it.
  scratch_ = std::make_shared<Buffer>();
  return op.Execute(ctx, scratch_.get());
}

dravo::Result<std::unique_ptr<driver::BatchCursor>> Command::ResultCursor(
    const driver::CursorOptions& opts) const {
  // The reply is parsed as a cursor only here, so a command whose reply holds no cursor can still
  // succeed in Execute and be read through Result.
  DRAVO_ASSIGN_OR_RETURN(driver::CursorResponse cr,
                         driver::NewCursorResponse(result_, srvr_, desc_, scratch_));
  return driver::NewBatchCursor(cr, session_, clock_, opts);
}

Status ListCollections::command(Buffer& dst, const description::SelectedServer&) const {
  bsoncore::AppendInt32Element(dst, "listCollections", 1);
  if (filter_) bsoncore::AppendDocumentElement(dst, "filter", filter_->Bytes());
  if (name_only_) bsoncore::AppendBooleanElement(dst, "nameOnly", *name_only_);
  return AppendCursorDocument(dst, batch_size_);
}

Status ListCollections::Execute(const ContextPtr& ctx) {
  DRAVO_RETURN_IF_ERROR(RequireDeployment("ListCollections"));
  driver::Operation op = BaseOperation();
  op.CommandFn = [this](Buffer& dst, const description::SelectedServer& d) {
    return command(dst, d);
  };
  // The reset comes before Parser and scratch are used: it drops the last response and makes a new
  // buffer, and both later uses must refer to that one.
  kept_ = KeptCursor{};
  op.ProcessResponseFn = kept_.Parser();
  op.RetryMode = retry_;
  op.ReadPreference = read_pref_;
  op.Type = driver::Type::Read;
  op.Legacy = driver::LegacyOperationKind::LegacyListCollections;
  return op.Execute(ctx, kept_.scratch.get());
}

dravo::Result<std::unique_ptr<driver::ListCollectionsBatchCursor>> ListCollections::Result(
    const driver::CursorOptions& opts) const {
  DRAVO_ASSIGN_OR_RETURN(auto bc, driver::NewBatchCursor(kept_.response, session_, clock_, opts));
  const auto& wire = kept_.response.Desc.WireVersion;
  // An unknown wire version counts as old. A Max of 2 gets the legacy cursor, a Max of 3 the
  // current one.
  if (!wire.has_value() || wire->Max < 3)
    return driver::NewLegacyListCollectionsBatchCursor(std::move(bc));
  return driver::NewListCollectionsBatchCursor(std::move(bc));
}

Status ListIndexes::command(Buffer& dst, const description::SelectedServer&) const {
  bsoncore::AppendStringElement(dst, "listIndexes", collection_);
  // An unset limit is left off the command, whereas an explicit 0 is sent.
  if (max_time_ms_) bsoncore::AppendInt64Element(dst, "maxTimeMS", *max_time_ms_);
  return AppendCursorDocument(dst, batch_size_);
}

Status ListIndexes::Execute(const ContextPtr& ctx) {
  DRAVO_RETURN_IF_ERROR(RequireDeployment("ListIndexes"));
  driver::Operation op = BaseOperation();
  op.CommandFn = [this](Buffer& dst, const description::SelectedServer& d) {
    return command(dst, d);
  };
  kept_ = KeptCursor{};
  op.ProcessResponseFn = kept_.Parser();
  op.RetryMode = retry_;
  op.Type = driver::Type::Read;
  op.Legacy = driver::LegacyOperationKind::LegacyListIndexes;
  return op.Execute(ctx, kept_.scratch.get());
}

dravo::Result<std::unique_ptr<driver::BatchCursor>> ListIndexes::Result(
    const driver::CursorOptions& opts) const {
  return driver::NewBatchCursor(kept_.response, session_, clock_, opts);
}

}  // namespace dravo::operation
