// BatchCursor: iterates the batches of a cursor-returning command, fetching each
// further batch with getMore from the server that answered and ending the server
// cursor with killCursors when closed early.
//
// Ownership: the cursor owns the bytes of the reply its current batch came from.
// The batch and every document taken from it stay valid until the next Next or
// Close. A cursor is used by one task at a time and takes no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dravo-driver/x/bsonx/bsoncore/document_sequence.h"
#include "dravo-driver/x/dravo/driver/operation.h"

namespace dravo::driver {

// The parsed "cursor" sub-document of a reply. Its batch and token are views into
// the bytes Owner keeps alive, so copies of a response share them.
struct CursorResponse {
  ServerPtr Server;
  description::Server Desc;
  std::optional<bsoncore::DocumentSequence> FirstBatch;
  std::string Database;
  std::string Collection;
  int64_t ID = 0;
  std::optional<bsoncore::Document> postBatchResumeToken;
  std::shared_ptr<const Buffer> Owner;
};

// Parses reply (a view into *owner). On failure the response is empty.
Result<CursorResponse> NewCursorResponse(bsoncore::Document reply, ServerPtr server,
                                         const description::Server& desc,
                                         std::shared_ptr<const Buffer> owner);

struct CursorOptions {
  int32_t BatchSize = 0;
  int64_t MaxTimeMS = 0;
  int32_t Limit = 0;  // honoured only by servers too old for getMore commands
  std::shared_ptr<const event::CommandMonitor> CommandMonitor;
  std::shared_ptr<driver::Crypt> Crypt;
};

class BatchCursor {
 public:
  int64_t ID() const { return id_; }
  // Makes the next batch current; false when there is none (exhausted, closed or
  // failed: Err tells which). Invalidates the previous batch's documents.
  bool Next(const ContextPtr& ctx);
  bsoncore::DocumentSequence& Batch() { return current_batch_; }
  const Status& Err() const { return err_; }
  // Ends the server cursor if there is one and empties the cursor, whatever the
  // kill's outcome, which it returns.
  Status Close(const ContextPtr& ctx);
  const ServerPtr& Server() const { return server_; }
  // The maxTimeMS of the next getMore commands (0: none), for a caller whose time
  // left shrinks from batch to batch.
  void SetMaxTimeMS(int64_t ms) { max_time_ms_ = ms; }
  Status KillCursor(const ContextPtr& ctx);
  const std::optional<bsoncore::Document>& PostBatchResumeToken() const { return token_; }

 private:
  friend Result<std::unique_ptr<BatchCursor>> NewBatchCursor(
      const CursorResponse& cr, std::shared_ptr<session::Client> client,
      std::shared_ptr<session::ClusterClock> clock, const CursorOptions& opts);
  void getMore(const ContextPtr& ctx);

  std::shared_ptr<session::Client> client_session_;
  std::shared_ptr<session::ClusterClock> clock_;
  std::string database_;
  std::string collection_;
  int64_t id_ = 0;
  Status err_;
  ServerPtr server_;
  int32_t batch_size_ = 0;
  int64_t max_time_ms_ = 0;
  bsoncore::DocumentSequence current_batch_;
  bool first_batch_ = true;
  std::shared_ptr<const event::CommandMonitor> cmd_monitor_;
  std::optional<bsoncore::Document> token_;
  std::shared_ptr<driver::Crypt> crypt_;
  bool legacy_ = false;
  int32_t limit_ = 0;
  int32_t num_returned_ = 0;

  // The bytes the current batch and token view: the first reply's (shared with
  // the response it came from), then the last getMore reply's. A token outlives
  // its batch, so it is kept as a copy once the first reply's bytes go.
  std::shared_ptr<const Buffer> first_owner_;
  Buffer reply_;
  // The compressed getMore and its compressed reply, kept beside reply_ so that
  // neither is allocated again for each batch.
  Buffer wire_;
  bsoncore::OwnedDocument token_copy_;
  Buffer cut_batch_;
};

Result<std::unique_ptr<BatchCursor>> NewBatchCursor(const CursorResponse& cr,
                                                    std::shared_ptr<session::Client> client,
                                                    std::shared_ptr<session::ClusterClock> clock,
                                                    const CursorOptions& opts);

// The listCollections result; for servers too old for the command, the legacy
// result's fully qualified names lose their database prefix.
class ListCollectionsBatchCursor {
 public:
  int64_t ID() const { return bc_->ID(); }
  bool Next(const ContextPtr& ctx);
  bsoncore::DocumentSequence& Batch() { return current_batch_; }
  const ServerPtr& Server() const { return bc_->Server(); }
  const Status& Err() const { return err_.ok() ? bc_->Err() : err_; }
  Status Close(const ContextPtr& ctx) { return bc_->Close(ctx); }

 private:
  friend Result<std::unique_ptr<ListCollectionsBatchCursor>> NewListCollectionsBatchCursor(
      std::unique_ptr<BatchCursor> bc);
  friend Result<std::unique_ptr<ListCollectionsBatchCursor>> NewLegacyListCollectionsBatchCursor(
      std::unique_ptr<BatchCursor> bc);

  bool legacy_ = false;
  std::unique_ptr<BatchCursor> bc_;
  bsoncore::DocumentSequence current_batch_;
  Status err_;
  Buffer storage_;  // the rebuilt legacy batch
};

Result<std::unique_ptr<ListCollectionsBatchCursor>> NewListCollectionsBatchCursor(
    std::unique_ptr<BatchCursor> bc);
Result<std::unique_ptr<ListCollectionsBatchCursor>> NewLegacyListCollectionsBatchCursor(
    std::unique_ptr<BatchCursor> bc);

}  // namespace dravo::driver
