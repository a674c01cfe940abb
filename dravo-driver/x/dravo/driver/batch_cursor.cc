/*
 * Reads a server's cursor reply and hands out its documents batch by batch. NewCursorResponse
 * parses the reply, NewBatchCursor takes over the result, and Next serves that first batch before
 * it asks the same server for more. A cursor id of 0 means the server has nothing left. Batches
 * are views into buffers the cursor holds, so a batch must be used before the next call to Next or
 * Close. The list-collections cursor wraps a batch cursor and, in legacy mode, rewrites each
 * document's name.
 */
#include "dravo-driver/x/dravo/driver/batch_cursor.h"

#include <fmt/format.h>

#include "dravo-driver/bson/bsontype/bsontype.h"

namespace dravo::driver {

namespace {

std::string_view TypeName(const bsoncore::Value& v) { return bsontype::String(v.Type); }

ContextPtr OrBackground(const ContextPtr& ctx) {
  return ctx != nullptr ? ctx : Context::Background();
}

// A server whose wire version is unknown counts as legacy, as does one with a maximum of 3; a
// maximum of 4 does not.
bool LegacyServer(const description::Server& desc) {
  return !desc.WireVersion.has_value() || desc.WireVersion->Max < 4;
}

}  // namespace

Result<CursorResponse> NewCursorResponse(bsoncore::Document reply, ServerPtr server,
                                         const description::Server& desc,
                                         std::shared_ptr<const Buffer> owner) {
  bsoncore::Value cur = reply.Lookup("cursor");
  auto cursor = cur.DocumentOK();
  if (cur.Type != bsontype::Type::EmbeddedDocument || !cursor) {
    return NewError(
        fmt::format("cursor should be an embedded document but is of BSON type {}", TypeName(cur)));
  }
  CursorResponse cr;
  cr.Server = std::move(server);
  cr.Desc = desc;
  // The batch and the resume token below are views into the reply, and this reference keeps the
  // bytes behind them alive.
  cr.Owner = std::move(owner);
  bsoncore::ElementCursor c(*cursor);
  while (c.Next()) {
    std::string_view key = c.Key();
    bsoncore::Value v = c.Value();
    if (key == "id") {
      auto id = v.Int64OK();
      if (!id)
        return NewError(fmt::format("id should be an int64 but it is a BSON {}", TypeName(v)));
      cr.ID = *id;
    } else if (key == "ns") {
      auto ns = v.StringValueOK();
      if (!ns) return NewError(fmt::format("ns should be a string but is a BSON {}", TypeName(v)));
      // The split is at the first dot, since a collection name may contain dots itself: "db.a.b"
      // gives database "db" and collection "a.b".
      size_t dot = ns->find('.');
      if (dot == std::string::npos) {
        return NewError("ns field must contain a valid namespace, but is missing '.'");
      }
      cr.Database = ns->substr(0, dot);
      cr.Collection = ns->substr(dot + 1);
    } else if (key == "firstBatch") {
      auto arr = v.ArrayOK();
      if (!arr) {
        return NewError(fmt::format("firstBatch should be an array but is a BSON {}", TypeName(v)));
      }
      cr.FirstBatch = bsoncore::DocumentSequence{bsoncore::ArrayStyle, arr->Bytes(), 0};
    } else if (key == "postBatchResumeToken") {
      auto doc = v.DocumentOK();
      if (!doc) {
        return NewError(fmt::format(
            "post batch resume token should be a document but it is a BSON {}", TypeName(v)));
      }
      cr.postBatchResumeToken = *doc;
    }
  }
  // The loop also ends at a malformed element. Without this check a damaged reply would pass for a
  // complete one.
  if (c.Failed()) return c.status();
  return cr;
}

Result<std::unique_ptr<BatchCursor>> NewBatchCursor(const CursorResponse& cr,
                                                    std::shared_ptr<session::Client> client,
                                                    std::shared_ptr<session::ClusterClock> clock,
                                                    const CursorOptions& opts) {
  auto bc = std::unique_ptr<BatchCursor>(new BatchCursor());
  bc->client_session_ = std::move(client);
  bc->clock_ = std::move(clock);
  bc->database_ = cr.Database;
  bc->collection_ = cr.Collection;
  bc->id_ = cr.ID;
  bc->server_ = cr.Server;
  bc->token_ = cr.postBatchResumeToken;
  bc->first_owner_ = cr.Owner;
  bc->batch_size_ = opts.BatchSize;
  bc->max_time_ms_ = opts.MaxTimeMS;
  bc->cmd_monitor_ = opts.CommandMonitor;
  bc->crypt_ = opts.Crypt;
  if (cr.FirstBatch) {
    bc->current_batch_ = *cr.FirstBatch;
    bc->current_batch_.Pos = 0;
    // Counts the whole first batch, even when it is cut below. With a limit of 3 and 5 documents
    // received, the count stays 5, which tells getMore that the limit is reached.
    bc->num_returned_ = static_cast<int32_t>(bc->current_batch_.DocumentCount());
  }
  // The cursor enforces the limit itself only for legacy servers; for others opts.Limit is not
  // used here.
  if (LegacyServer(cr.Desc)) {
    bc->legacy_ = true;
    bc->limit_ = opts.Limit;
    if (bc->limit_ != 0 && bc->limit_ < bc->num_returned_) {
      // Keep the first `limit` documents as an array of their own.
      Buffer cut;
      int32_t idx = bsoncore::AppendArrayStart(cut);
      // Iterates over a copy of the sequence, so the position of current_batch_ stays at the
      // start.
      bsoncore::DocumentSequence seq = bc->current_batch_;
      seq.Pos = 0;
      for (int32_t i = 0; i < bc->limit_; ++i) {
        Result<bsoncore::Document> d = seq.Next();
        if (!d.ok()) return d.status();
        // A BSON array is a document whose keys are the indexes "0", "1" and so on, so each
        // document is stored under its position.
        bsoncore::AppendDocumentElement(cut, std::to_string(i), d->Bytes());
      }
      DRAVO_RETURN_IF_ERROR(bsoncore::AppendArrayEnd(cut, idx));
      // The buffer has to reach its member first: the view in the next line must point at bytes
      // that live as long as the cursor.
      bc->cut_batch_ = std::move(cut);
      bc->current_batch_ = {bsoncore::ArrayStyle, ByteView(bc->cut_batch_), 0};
    }
  }
  return bc;
}

bool BatchCursor::Next(const ContextPtr& ctx_in) {
  // The first call contacts no server. It returns false for an empty first batch even when the id
  // is not 0, and a later call then asks for more.
  if (first_batch_) {
    first_batch_ = false;
    return !current_batch_.Empty();
  }
  if (id_ == 0 || server_ == nullptr) return false;
  getMore(OrBackground(ctx_in));
  // After a failed request the batch is empty too, so false can mean an error, which is kept in
  // err_, as well as the end.
  return !current_batch_.Empty();
}

void BatchCursor::getMore(const ContextPtr& ctx) {
  // Emptied before anything else, so an early return leaves no old batch behind and nothing views
  // the buffers released below.
  current_batch_.Data = ByteView();
  current_batch_.Pos = 0;
  if (id_ == 0) return;
  int32_t num_to_return = batch_size_;
  // Asks for no more than the limit still allows: limit 10, 8 returned and batch size 5 give 2.
  // With batch size 0 the test is false, and the field is left out of the command.
  if (limit_ != 0 && num_returned_ + batch_size_ >= limit_) {
    num_to_return = limit_ - num_returned_;
    if (num_to_return <= 0) {
      // The limit is already reached. Close ends the server's cursor and sets the id to 0, so
      // later calls to Next return false at once.
      Status s = Close(ctx);
      if (!s.ok()) err_ = s;
      return;
    }
  }
  // The token must survive the reply it came from.
  if (token_ && first_owner_ != nullptr) {
    token_copy_ = bsoncore::OwnedDocument::CopyOf(token_->Bytes());
    token_ = token_copy_.View();
  }
  // Only after the token has been copied may the first reply be let go. On later rounds this
  // pointer is already null and the token lives in token_copy_.
  first_owner_.reset();
  cut_batch_.clear();

  Operation op;
  // The callbacks capture this function's locals by reference, so op must not be used after
  // getMore returns.
  op.CommandFn = [&](Buffer& dst, const description::SelectedServer&) {
    bsoncore::AppendInt64Element(dst, "getMore", id_);
    bsoncore::AppendStringElement(dst, "collection", collection_);
    if (num_to_return > 0) bsoncore::AppendInt32Element(dst, "batchSize", num_to_return);
    if (max_time_ms_ > 0) bsoncore::AppendInt64Element(dst, "maxTimeMS", max_time_ms_);
    return Status::OK();
  };
  op.Database = database_;
  // The cursor exists on the server that opened it, so the command goes to that one and no server
  // is selected again.
  op.Deployment = std::make_shared<SingleServerDeployment>(server_);
  op.Client = client_session_;
  op.Clock = clock_;
  op.CommandMonitor = cmd_monitor_;
  op.Crypt = crypt_;
  op.Legacy = LegacyOperationKind::LegacyGetMore;
  op.ProcessResponseFn = [&](bsoncore::Document reply, const ServerPtr&, const description::Server&,
                             int) -> Status {
    bsoncore::Value idv = reply.Lookup("cursor", "id");
    auto id = idv.Int64OK();
    if (!id) {
      return NewError(fmt::format("cursor.id should be an int64 but is a BSON {}", TypeName(idv)));
    }
    // The reply to the last batch carries id 0, which makes the next call to Next stop without a
    // request.
    id_ = *id;
    bsoncore::Value batch = reply.Lookup("cursor", "nextBatch");
    auto arr = batch.ArrayOK();
    if (!arr) {
      return NewError(
          fmt::format("cursor.nextBatch should be an array but is a BSON {}", TypeName(batch)));
    }
    current_batch_ = {bsoncore::ArrayStyle, arr->Bytes(), 0};
    num_returned_ += static_cast<int32_t>(current_batch_.DocumentCount());
    // A reply without a token leaves the previous one in place. The copy is needed because the
    // next request reads its reply into the same buffer.
    if (auto tok = reply.Lookup("cursor", "postBatchResumeToken").DocumentOK()) {
      token_copy_ = bsoncore::OwnedDocument::CopyOf(tok->Bytes());
      token_ = token_copy_.View();
    }
    return Status::OK();
  };
  // The reply is read into reply_, so the new batch views bytes this cursor owns.
  err_ = op.Execute(ctx, &reply_, &wire_);
  // The callback may have set a batch before the failure, so it is emptied again and Next reports
  // false.
  if (!err_.ok()) {
    current_batch_.Data = ByteView();
    current_batch_.Pos = 0;
  }
  if (limit_ != 0 && num_returned_ >= limit_) {
    // KillCursor and not Close, because Close would also drop the batch just received. An error
    // from the request itself takes precedence over one from the kill.
    Status k = KillCursor(ctx);
    if (err_.ok() && !k.ok()) err_ = k;
  }
}

Status BatchCursor::KillCursor(const ContextPtr& ctx_in) {
  // Nothing is sent when the server has already finished the cursor. The id is left unchanged
  // here; Close resets it.
  if (server_ == nullptr || id_ == 0) return Status::OK();
  Operation op;
  op.CommandFn = [&](Buffer& dst, const description::SelectedServer&) {
    bsoncore::AppendStringElement(dst, "killCursors", collection_);
    int32_t idx = bsoncore::AppendArrayElementStart(dst, "cursors");
    bsoncore::AppendInt64Element(dst, "0", id_);
    return bsoncore::AppendArrayEnd(dst, idx);
  };
  op.Database = database_;
  op.Deployment = std::make_shared<SingleServerDeployment>(server_);
  op.Client = client_session_;
  op.Clock = clock_;
  op.CommandMonitor = cmd_monitor_;
  op.Legacy = LegacyOperationKind::LegacyKillCursors;
  // Its own buffer: the current batch stays readable after a kill at the limit.
  return op.Execute(OrBackground(ctx_in));
}

Status BatchCursor::Close(const ContextPtr& ctx) {
  // The kill must come first, since it needs the id. The id is then cleared even if the kill
  // failed, so a second Close sends nothing.
  Status s = KillCursor(ctx);
  id_ = 0;
  current_batch_ = bsoncore::DocumentSequence{};
  return s;
}

Result<std::unique_ptr<ListCollectionsBatchCursor>> NewListCollectionsBatchCursor(
    std::unique_ptr<BatchCursor> bc) {
  // Takes over the batch cursor. The legacy variant below goes through this function as well, so a
  // null cursor is refused for both.
  if (bc == nullptr) return NewError("batch cursor must not be nil");
  auto lc = std::unique_ptr<ListCollectionsBatchCursor>(new ListCollectionsBatchCursor());
  lc->bc_ = std::move(bc);
  return lc;
}

Result<std::unique_ptr<ListCollectionsBatchCursor>> NewLegacyListCollectionsBatchCursor(
    std::unique_ptr<BatchCursor> bc) {
  DRAVO_ASSIGN_OR_RETURN(auto lc, NewListCollectionsBatchCursor(std::move(bc)));
  lc->legacy_ = true;
  return lc;
}

namespace {

// The document with its "name" cut to the part after the first ".".
Status ProjectName(bsoncore::Document doc, Buffer* out) {
  // Validated before anything is appended, so a malformed document adds no bytes to the output.
  if (Status v = doc.Validate(); !v.ok()) return v;
  int32_t idx = bsoncore::AppendDocumentStart(*out);
  bsoncore::ElementCursor c(doc);
  while (c.Next()) {
    if (c.Key() == "name") {
      // A name that is not a string becomes empty. Otherwise "db.coll.x" becomes "coll.x", and a
      // name without a dot stays as it is.
      std::string name = c.Value().StringValueOK().value_or("");
      size_t dot = name.find('.');
      bsoncore::AppendStringElement(*out, "name",
                                    dot == std::string::npos ? name : name.substr(dot + 1));
    } else {
      // Other elements are copied as raw bytes, type and key included, so their values are never
      // decoded.
      ByteView e = c.Element().Bytes();
      out->insert(out->end(), e.begin(), e.end());
    }
  }
  if (c.Failed()) return c.status();
  return bsoncore::AppendDocumentEnd(*out, idx);
}

}  // namespace

bool ListCollectionsBatchCursor::Next(const ContextPtr& ctx) {
  if (!bc_->Next(ctx)) return false;
  if (!legacy_) {
    current_batch_ = bc_->Batch();
    current_batch_.Pos = 0;
    return true;
  }
  storage_.clear();
  // Rewritten documents are stored one after another, not as an array, hence the other style. The
  // view stays empty until the whole batch has been converted, so an error exposes no partial
  // batch.
  current_batch_ = {bsoncore::SequenceStyle, ByteView(), 0};
  bsoncore::DocumentSequence& src = bc_->Batch();
  src.ResetIterator();
  for (;;) {
    Result<bsoncore::Document> d = src.Next();
    if (!d.ok()) {
      // Reaching the end of the source is reported as ErrEOF and is the normal way out; any other
      // error ends the call.
      if (d.status().Is(bsoncore::ErrEOF())) break;
      err_ = d.status();
      return false;
    }
    if (Status s = ProjectName(*d, &storage_); !s.ok()) {
      err_ = s;
      return false;
    }
  }
  err_ = Status::OK();
  // The view is taken only now, because storage_ may move its bytes while it grows.
  current_batch_.Data = ByteView(storage_);
  return true;
}

}  // namespace dravo::driver
