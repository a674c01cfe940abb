// Operation execution: selection, the connection's lifetime, the exchange, the
// retry rules, batching and command monitoring.
#include "dravo-driver/x/dravo/driver/operation.h"

#include <algorithm>

#include "dravo-driver/x/dravo/driver/wiremessage/compression.h"
#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"
#include "internal/numutil/ascii.h"

namespace dravo::driver {

namespace {

using description::ServerKind;

// Used only for the default selector; a caller that sets Selector decides about latency itself.
constexpr std::chrono::milliseconds defaultLocalThreshold{15};

// A server that reported no version range counts as older than every version, so it fails each
// check made with this function.
bool MaxAtLeast(const std::optional<description::VersionRange>& wire, int32_t v) {
  return wire.has_value() && wire->Max >= v;
}

// Closes every connection it was given when it goes out of scope, however the
// call ends. A connection replaced by a retry is closed at once and once more
// here, which the Close contract allows.
class ConnectionGuard {
 public:
  ConnectionGuard() = default;
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;
  ~ConnectionGuard() {
    for (const ConnectionPtr& c : held_) c->Close().IgnoreError();
  }
  void Hold(ConnectionPtr c) {
    // Null pointers are dropped here, so the destructor can call Close without checking.
    if (c != nullptr) held_.push_back(std::move(c));
  }

 private:
  std::vector<ConnectionPtr> held_;
};

// The first element's key, read from the built message without parsing the rest.
std::string FirstKey(bsoncore::Document cmd) {
  // The first key of a command document is the command's name. An empty document gives an empty
  // name.
  bsoncore::ElementCursor c(cmd);
  if (c.Next()) return std::string(c.Key());
  return "";
}

// The handshake travels uncompressed whatever the spelling of its name.
bool MayCompress(std::string_view name) {
  return wiremessage::IsCompressible(name) && !numutil::AsciiEqualFold(name, "ismaster");
}

// Committing and aborting are left out although they belong to a transaction: those two commands
// have retry rules of their own.
bool InTransaction(const session::Client* c) {
  return c != nullptr && !c->Committing && !c->Aborting && c->TransactionRunning();
}

// Works on a copy, because the error belongs to a Status that others may still hold.
Status WithLabels(const Error& base, const std::vector<std::string>& extra) {
  auto e = std::make_shared<Error>(base);
  for (const std::string& l : extra) e->Labels.push_back(l);
  return Status(std::move(e));
}

// Forwards to a connection that someone else owns, except that Close does nothing. Execute closes
// every connection it obtains, and this keeps the owner's open. The wrapped connection must
// outlive the wrapper. Only Connection is implemented, so the casts to Compressor and
// StreamerConnection find nothing here and commands go out uncompressed.
class Borrowed : public Connection {
 public:
  explicit Borrowed(Connection& c) : c_(c) {}
  address::Address Address() const override { return c_.Address(); }
  Status Close() override { return Status::OK(); }
  description::Server Description() const override { return c_.Description(); }
  std::string ID() const override { return c_.ID(); }
  Status ReadWireMessage(const ContextPtr& ctx, Buffer* dst) override {
    return c_.ReadWireMessage(ctx, dst);
  }
  bool Stale() const override { return c_.Stale(); }
  Status WriteWireMessage(const ContextPtr& ctx, ByteView msg) override {
    return c_.WriteWireMessage(ctx, msg);
  }

 private:
  Connection& c_;
};

}  // namespace

ConnectionPtr Borrow(Connection& c) { return std::make_shared<Borrowed>(c); }

// Tells whether a command's content must be kept out of monitoring events. The event is still
// sent, with the name and ids but without the command or the reply.
bool redactCommand(std::string_view name, bsoncore::Document cmd) {
  static constexpr std::string_view kRedacted[] = {
      "authenticate", "saslStart",      "saslContinue",    "getnonce", "createUser",
      "updateUser",   "copydbgetnonce", "copydbsaslstart", "copydb"};
  for (std::string_view n : kRedacted) {
    // Compared without regard to case: "copydbSaslStart" must not slip through.
    if (numutil::AsciiEqualFold(n, name)) return true;
  }
  // A handshake is hidden only when it carries an authentication attempt; a plain one is reported
  // in full.
  if (numutil::AsciiLower(name) == "ismaster") {
    return !cmd.Lookup("speculativeAuthenticate").Data.empty();
  }
  return false;
}

Status Operation::Validate() const {
  if (!CommandFn) return MakeError<InvalidOperationError>("CommandFn");
  if (Deployment == nullptr) return MakeError<InvalidOperationError>("Deployment");
  if (Database.empty()) return MakeError<InvalidOperationError>("Database");
  // Only an explicit unacknowledged write concern conflicts with a session; an unset one passes.
  if (Client != nullptr && WriteConcern != nullptr && !WriteConcern->Acknowledged()) {
    return NewError("session provided for an unacknowledged write");
  }
  return Status::OK();
}

// A caller's Selector replaces the default entirely, ReadPreference included. Without one, servers
// are filtered by read preference, primary if unset, and then by latency. Retries come through
// here as well, so they follow the same rules.
Result<ServerPtr> Operation::selectServer(const ContextPtr& ctx) const {
  DRAVO_RETURN_IF_ERROR(Validate());
  description::SelectorPtr selector = Selector;
  if (selector == nullptr) {
    const readpref::ReadPref& rp =
        ReadPreference != nullptr ? *ReadPreference : readpref::Primary();
    selector = description::CompositeSelector(
        {description::ReadPrefSelector(rp), description::LatencySelector(defaultLocalThreshold)});
  }
  return Deployment->SelectServer(ctx, selector);
}

// Decides whether the operation may be sent again to a server like `desc`. Commit and abort
// qualify without further checks. Other writes need a session outside a transaction, an
// acknowledged write concern and a server that supports it; reads need neither session nor write
// concern. With a maximum wire version of 6 a read without a session qualifies, with 5 it does
// not.
bool Operation::retryable(const description::Server& desc) const {
  const session::Client* c = Client.get();
  const bool commit_or_abort = c != nullptr && (c->Committing || c->Aborting);
  switch (Type) {
    case driver::Type::Write: {
      if (commit_or_abort) return true;
      // A session timeout of zero is taken as no session support, and a standalone server is ruled
      // out too.
      const bool supports = desc.SessionTimeoutMinutes != 0 && desc.Kind != ServerKind::Standalone;
      return supports && MaxAtLeast(desc.WireVersion, 6) && c != nullptr &&
             !c->TransactionRunning() && writeconcern::AckWrite(WriteConcern.get());
    }
    case driver::Type::Read:
      if (commit_or_abort) return true;
      return MaxAtLeast(desc.WireVersion, 6) && (c == nullptr || !c->TransactionRunning());
    default:
      return false;
  }
}

void Operation::publishStartedEvent(const ContextPtr& ctx, const startedInformation& info) const {
  if (CommandMonitor == nullptr || !CommandMonitor->Started) return;
  event::CommandStartedEvent ev;
  if (!info.redacted) {
    // A copy, because info.cmd views the request that is about to be sent and the batch is added
    // only for the event.
    Buffer cmd(info.cmd.Bytes().begin(), info.cmd.Bytes().end());
    if (info.documentSequenceIncluded && Batches != nullptr && cmd.size() >= 5) {
      cmd.pop_back();  // reopen, add the documents that travelled beside it, close
      addBatchArray(cmd);
      cmd.push_back(0);
      // The length at the front of the document must cover the added array, or a reader would stop
      // at the old end.
      bsoncore::UpdateLength(cmd, 0, static_cast<int32_t>(cmd.size()));
    }
    ev.Command = bsoncore::OwnedDocument(std::move(cmd));
  }
  ev.DatabaseName = Database;
  ev.CommandName = info.cmdName;
  ev.RequestID = info.requestID;
  ev.ConnectionID = info.connID;
  CommandMonitor->Started(ctx, ev);
}

void Operation::publishFinishedEvent(const ContextPtr& ctx, const finishedInformation& info) const {
  if (CommandMonitor == nullptr) return;
  // A WriteCommandError means that the server ran the command and replied, with errors about
  // single writes or the write concern. Monitoring reports that as a success and shows the reply.
  const bool success = info.cmdErr.ok() || info.cmdErr.As<WriteCommandError>() != nullptr;
  if ((success && !CommandMonitor->Succeeded) || (!success && !CommandMonitor->Failed)) return;
  event::CommandFinishedEvent fin;
  fin.CommandName = info.cmdName;
  fin.RequestID = info.requestID;
  fin.ConnectionID = info.connID;
  if (info.startTime) {
    fin.DurationNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - *info.startTime)
                            .count();
  }
  if (success) {
    event::CommandSucceededEvent ev;
    ev.Finished = std::move(fin);
    // Copied, because the response views a buffer that the next exchange overwrites.
    if (!info.redacted) ev.Reply = bsoncore::OwnedDocument::CopyOf(info.response.Bytes());
    CommandMonitor->Succeeded(ctx, ev);
  } else {
    event::CommandFailedEvent ev;
    ev.Finished = std::move(fin);
    ev.Failure = info.cmdErr.ToString();
    CommandMonitor->Failed(ctx, ev);
  }
}

// Wraps a transport error and labels it for the retry logic. Every one gets NetworkError. A
// failure inside a running transaction is also transient, while one during a commit is marked as
// an unknown commit result instead. A message that expects no reply is labelled transient whether
// or not there is a session.
Status NetworkFailure(const Status& cause, session::Client* client, bool more_to_come) {
  auto e = std::make_shared<Error>();
  e->Msg = cause.ToString();
  e->Wrapped = cause;
  if (more_to_come) {
    e->Labels = {std::string(TransientTransactionError), std::string(NetworkError)};
  } else {
    e->Labels.emplace_back(NetworkError);
    if (client != nullptr && client->TransactionRunning() && !client->Committing) {
      e->Labels.emplace_back(TransientTransactionError);
    }
    if (client != nullptr && client->Committing) {
      e->Labels.emplace_back(UnknownTransactionCommitResult);
    }
  }
  // The server session is marked whatever the labels, since the connection failed while it may
  // have been in use.
  if (client != nullptr && client->Server != nullptr) client->Server->MarkDirty();
  return Status(std::move(e));
}

// Reads and decodes one reply into *buf. The returned document views *buf. A reply
// to a compressed request is read into *wire and decoded from there into *buf, so
// each buffer keeps its own role and capacity from one exchange to the next; a
// reply that comes otherwise than expected is moved to where it belongs.
static DecodedReply ReadReply(const Operation& op, const ContextPtr& ctx, Connection& conn,
                              Buffer* buf, Buffer* wire, bool expect_compressed) {
  Buffer* in = expect_compressed ? wire : buf;
  in->clear();
  if (Status s = conn.ReadWireMessage(ctx, in); !s.ok()) {
    return {{}, NetworkFailure(s, op.Client.get(), false)};
  }
  if (auto* sc = dynamic_cast<StreamerConnection*>(&conn)) {
    // ExecuteExhaust refuses a connection that is not streaming, so this flag decides whether
    // another reply may be read without a request.
    sc->SetStreaming(wiremessage::IsMsgMoreToCome(*in));
  }
  auto h = wiremessage::ReadHeader(*in);
  if (h.ok && h.value.opcode == wiremessage::OpCode::OpCompressed) {
    // The reply was compressed although none was expected. The swap moves it to *wire, so
    // decompression has separate source and target buffers.
    if (in == buf) buf->swap(*wire);
    if (Status s = wiremessage::DecompressWireMessageInto(*wire, buf); !s.ok()) return {{}, s};
  } else if (in == wire) {
    // The server answered a compressed request in plain form. The bytes are copied, not swapped,
    // so each buffer keeps the capacity it has grown.
    buf->assign(wire->begin(), wire->end());
  }
  DecodedReply r = decodeResult(*buf);
  // Done before the error check, because an error reply also carries times and a recovery token
  // that the session has to follow.
  if (!r.reply.IsZero()) {
    op.updateClusterTimes(r.reply);
    op.updateOperationTime(r.reply);
    if (op.Client != nullptr) op.Client->UpdateRecoveryToken(r.reply);
  }
  if (!r.err.ok()) return r;
  if (op.Crypt != nullptr) {
    Result<Buffer> dec = op.Crypt->Decrypt(ctx, r.reply);
    if (!dec.ok()) return {{}, dec.status()};
    *buf = std::move(dec).value();
    // The move above replaced the bytes the old view pointed to, so the view is made anew over the
    // decrypted ones.
    r.reply = bsoncore::Document(ByteView(*buf));
  }
  return r;
}

// Reads one further reply of a stream the server already keeps sending; nothing is written. The
// connection belongs to the caller and stays open. No server was selected, so the callback gets a
// null server and an empty description.
Status Operation::ExecuteExhaust(const ContextPtr& ctx, StreamerConnection& conn,
                                 Buffer* scratch) const {
  if (!conn.CurrentlyStreaming()) {
    return NewError("exhaust read must be done with a connection that is currently streaming");
  }
  Buffer own;
  Buffer* buf = scratch != nullptr ? scratch : &own;
  Buffer wire;  // only a compressed streamed reply needs it
  DecodedReply r = ReadReply(*this, ctx, conn, buf, &wire, false);
  if (!r.err.ok()) return r.err;
  if (ProcessResponseFn) return ProcessResponseFn(r.reply, nullptr, description::Server{}, 0);
  return Status::OK();
}

// Selects a server, takes a connection and loops: build the message, exchange it, sort the
// outcome, then retry, go on to the next batch or finish. The optional scratch buffers let a
// caller reuse memory between calls. A reply passed to ProcessResponseFn views such a buffer and
// is valid only until the next exchange.
Status Operation::Execute(const ContextPtr& ctx, Buffer* scratch, Buffer* wire_scratch) const {
  DRAVO_RETURN_IF_ERROR(Validate());
  DRAVO_ASSIGN_OR_RETURN(ServerPtr srv, selectServer(ctx));
  DRAVO_ASSIGN_OR_RETURN(ConnectionPtr conn, srv->Connection(ctx));
  if (conn == nullptr) return NewError("server returned no connection");
  ConnectionGuard guard;
  // From here on each return closes the connection, including the early ones in the macros.
  guard.Hold(conn);

  description::SelectedServer desc{conn->Description(), Deployment->Kind()};
  const auto& wire = desc.Server.WireVersion;
  // The two groups have different limits. At a maximum wire version of 3 a find still uses the
  // legacy message while a listing runs as a command; at 2 both are legacy.
  const bool legacy_cursor = Legacy == LegacyOperationKind::LegacyFind ||
                             Legacy == LegacyOperationKind::LegacyGetMore ||
                             Legacy == LegacyOperationKind::LegacyKillCursors;
  const bool legacy_list = Legacy == LegacyOperationKind::LegacyListCollections ||
                           Legacy == LegacyOperationKind::LegacyListIndexes;
  // Old servers get the legacy messages; nothing of the command path applies to
  // them (no retries, concerns, session fields or compression).
  if (legacy_cursor && !MaxAtLeast(wire, 4)) {
    Buffer own_legacy;
    Buffer& lbuf = scratch != nullptr ? *scratch : own_legacy;
    switch (Legacy) {
      case LegacyOperationKind::LegacyFind:
        return legacyFind(ctx, lbuf, srv, *conn, desc);
      case LegacyOperationKind::LegacyGetMore:
        return legacyGetMore(ctx, lbuf, srv, *conn, desc);
      default:
        return legacyKillCursors(ctx, lbuf, srv, *conn, desc);
    }
  }
  if (legacy_list && !MaxAtLeast(wire, 3)) {
    Buffer own_legacy;
    Buffer& lbuf = scratch != nullptr ? *scratch : own_legacy;
    if (Legacy == LegacyOperationKind::LegacyListCollections) {
      return legacyListCollections(ctx, lbuf, srv, *conn, desc);
    }
    return legacyListIndexes(ctx, lbuf, srv, *conn, desc);
  }

  // Retries left: 0 allows none, a positive number is counted down, and -1 never reaches 0 and so
  // sets no limit.
  int retries = 0;
  if (RetryMode && retryable(desc.Server)) {
    auto per_mode = [&] {
      switch (*RetryMode) {
        case RetryMode::RetryOnce:
        case RetryMode::RetryOncePerCommand:
          return 1;
        case RetryMode::RetryContext:
          return -1;
        default:
          return 0;
      }
    };
    if (Type == driver::Type::Write) {
      if (Client != nullptr) {
        retries = per_mode();
        // The session outlives the operation, so the value left by an earlier one is cleared
        // before this one decides.
        Client->RetryWrite = false;
        if (*RetryMode > RetryMode::RetryNone) {
          Client->RetryWrite = true;
          // The number is raised once, before the loop, so a resent write carries the same one and
          // the server can recognise it. Commit and abort must keep the number of their
          // transaction.
          if (!Client->Committing && !Client->Aborting && Client->Server != nullptr) {
            Client->Server->IncrementTxnNumber();
          }
        }
      }
    } else if (Type == driver::Type::Read) {
      retries = per_mode();
    }
  }

  const bool batching = Valid(Batches);
  const bool retry_enabled = RetryMode && Enabled(*RetryMode);
  // How many documents earlier batches have sent. It turns an index within a batch into one within
  // the whole operation.
  int curr_index = 0;
  // Collects the errors of batches that did not end the operation; they are returned together
  // after the loop.
  WriteCommandError operation_err;
  Operation self = *this;  // the write concern may change on a committing retry

  Buffer own;
  Buffer own_wire;
  Buffer& buf = scratch != nullptr ? *scratch : own;
  Buffer& packed = wire_scratch != nullptr ? *wire_scratch : own_wire;
  // A caller that keeps both buffers gets each compressed reply decoded into `buf` over
  // the reply before, where only room `buf` never held is zeroed: its requests are built
  // apart, so that `buf` keeps the size the replies gave it.
  Buffer apart;
  // When `req` is `buf`, the reply overwrites the request. That works because the request has been
  // sent and its start event published by then, and a retry builds the message again.
  Buffer& req = wire_scratch != nullptr ? apart : buf;
  ErrorProcessor* ep = dynamic_cast<ErrorProcessor*>(srv.get());

  for (;;) {
    if (batching) {
      // Encryption makes documents grow, so batches are then filled to a limit of their own. The
      // server's document limit is passed separately in both cases.
      const int target =
          shouldEncrypt() ? cryptMaxBsonObjectSize : static_cast<int>(desc.Server.MaxDocumentSize);
      DRAVO_RETURN_IF_ERROR(Batches->AdvanceBatch(static_cast<int>(desc.Server.MaxBatchCount),
                                                  target,
                                                  static_cast<int>(desc.Server.MaxDocumentSize)));
    }
    req.clear();
    DRAVO_ASSIGN_OR_RETURN(startedInformation started,
                           self.createWireMessage(ctx, req, desc, *conn));
    started.connID = conn->ID();
    // Taken from the finished message, so monitoring, redaction and compression all go by the name
    // that is actually sent.
    started.cmdName = FirstKey(started.cmd);
    started.redacted = redactCommand(started.cmdName, started.cmd);
    publishStartedEvent(ctx, started);

    // Read from the plain message, before compression hides the flag inside the compressed body.
    const bool more_to_come = wiremessage::IsMsgMoreToCome(req);
    // The request goes out of `packed` when a compressor handles it, so that `buf`
    // keeps the capacity the replies have grown it to.
    ByteView request = req;
    bool compressed_request = false;
    if (auto* comp = dynamic_cast<Compressor*>(conn.get());
        comp != nullptr && MayCompress(started.cmdName)) {
      packed.clear();
      DRAVO_RETURN_IF_ERROR(comp->CompressWireMessage(req, &packed));
      request = packed;
      // The compressor may hand the message back unchanged. The opcode shows what it did, and with
      // it which buffer the reply is expected in.
      auto h = wiremessage::ReadHeader(packed);
      compressed_request = h.ok && h.value.opcode == wiremessage::OpCode::OpCompressed;
    }

    finishedInformation finished;
    finished.cmdName = started.cmdName;
    finished.requestID = started.requestID;
    finished.connID = started.connID;
    finished.redacted = started.redacted;
    // Taken after building and compressing, so the reported duration covers the exchange and not
    // the preparation.
    finished.startTime = std::chrono::steady_clock::now();

    // The exchange. The reply is read into `buf` (where the request was built, unless apart).
    DecodedReply r;
    // Declared outside the branch because r.reply views it until the end of this round.
    Buffer ok_reply;
    if (Status w = conn->WriteWireMessage(ctx, request); !w.ok()) {
      r.err = NetworkFailure(w, Client.get(), more_to_come);
    } else if (more_to_come) {
      // No reply is awaited; the exchange stands for {"ok": 1}.
      const int32_t i = bsoncore::AppendDocumentStart(ok_reply);
      bsoncore::AppendInt32Element(ok_reply, "ok", 1);
      bsoncore::AppendDocumentEnd(ok_reply, i).IgnoreError();
      r.reply = bsoncore::Document(ByteView(ok_reply));
    } else {
      r = ReadReply(self, ctx, *conn, &buf, &packed, compressed_request);
    }

    // Called on success too, and before any retry, so the server has taken in the outcome when a
    // new one is selected.
    if (ep != nullptr) ep->ProcessError(r.err, *conn);
    finished.response = r.reply;
    finished.cmdErr = r.err;
    publishFinishedEvent(ctx, finished);

    const bool is_retryable_op = retryable(desc.Server);
    // Prepares another round: OK means that a new server and connection are in place and the
    // caller should continue the loop. Any failure on the way returns the error that prompted the
    // retry, which tells the user more than a failed selection would.
    auto do_retry = [&](const Status& first_err) -> Status {
      if (retries > 0) --retries;
      // Closed before the next connection is requested, so the operation does not hold two at a
      // time.
      conn->Close().IgnoreError();
      Result<ServerPtr> again = self.selectServer(ctx);
      if (!again.ok()) return first_err;
      Result<ConnectionPtr> next = (*again)->Connection(ctx);
      if (!next.ok()) return first_err;
      if (*next == nullptr) return first_err;
      // The newly selected server may be one that cannot take a retry, even though the first one
      // could.
      if (!retryable((*next)->Description())) {
        (*next)->Close().IgnoreError();
        return first_err;
      }
      srv = *again;
      ep = dynamic_cast<ErrorProcessor*>(srv.get());
      conn = *next;
      guard.Hold(conn);
      if (Client != nullptr && Client->Committing) {
        // A repeated commit uses the write concern the session now prescribes. It goes into
        // `self`, from which the next message is built.
        Client->UpdateCommitTransactionWriteConcern();
        if (Client->CurrentWc) {
          self.WriteConcern = std::make_shared<writeconcern::WriteConcern>(*Client->CurrentWc);
        }
      }
      return Status::OK();
    };

    if (r.err.ok()) {
      // Tells the caller that the write was sent but not confirmed. The made-up reply serves
      // monitoring and is not passed to ProcessResponseFn.
      if (more_to_come) return ErrUnacknowledgedWrite();
      if (ProcessResponseFn)
        DRAVO_RETURN_IF_ERROR(ProcessResponseFn(r.reply, srv, desc.Server, curr_index));
    } else if (const WriteCommandError* wce = r.err.As<WriteCommandError>()) {
      if (is_retryable_op && Type == driver::Type::Write && wce->UnsupportedStorageEngine()) {
        return ErrUnsupportedStorageEngine();
      }
      const auto wire_now = conn->Description().WireVersion;
      const bool retryable_err = wce->Retryable(wire_now);
      // Servers from wire version 9 on attach the retryable label themselves; for older ones the
      // driver adds it.
      const bool pre_label = wire_now.has_value() && wire_now->Max < 9;
      WriteCommandError e = *wce;
      if (retryable_err && pre_label && retry_enabled && !InTransaction(Client.get())) {
        e.Labels.emplace_back(RetryableWriteError);
      }
      if (is_retryable_op && retryable_err && retries != 0) {
        DRAVO_RETURN_IF_ERROR(do_retry(r.err));
        continue;
      }
      // The callback sees the reply despite the error, but its own status is dropped so that the
      // server's error is the one returned.
      if (ProcessResponseFn) ProcessResponseFn(r.reply, srv, desc.Server, curr_index).IgnoreError();
      if (batching && curr_index > 0) {
        // With 1000 documents already sent, a write error at index 3 of this batch is reported at
        // 1003.
        for (WriteError& we : e.WriteErrors) we.Index += curr_index;
      }
      // Unset means ordered. An ordered operation stops at the first batch with a write error,
      // while an unordered one goes on and collects them.
      if (batching && (!Batches->Ordered || *Batches->Ordered) && !e.WriteErrors.empty()) {
        return Status(std::make_shared<WriteCommandError>(std::move(e)));
      }
      // A commit reports a write concern problem as a plain Error, so callers find the code and
      // labels where other commit failures have them.
      if (Client != nullptr && Client->Committing && e.WriteConcernError) {
        auto out = std::make_shared<Error>();
        out->Name = e.WriteConcernError->Name;
        out->Code = static_cast<int32_t>(e.WriteConcernError->Code);
        out->Msg = e.WriteConcernError->Message;
        out->Labels = e.Labels;
        // With any code but these two it stays open whether the commit took effect, and the label
        // says so.
        if (out->Code != 79 && out->Code != 100)
          out->Labels.emplace_back(UnknownTransactionCommitResult);
        if (retryable_err && retry_enabled) out->Labels.emplace_back(RetryableWriteError);
        return Status(std::move(out));
      }
      // Write errors add up over the batches, whereas the write concern error and the labels are
      // those of the latest batch that had them.
      if (e.WriteConcernError) operation_err.WriteConcernError = e.WriteConcernError;
      for (WriteError& we : e.WriteErrors) operation_err.WriteErrors.push_back(std::move(we));
      operation_err.Labels = e.Labels;
    } else if (const Error* de = r.err.As<Error>()) {
      if (de->HasErrorLabel(TransientTransactionError) ||
          de->HasErrorLabel(UnknownTransactionCommitResult)) {
        // Without the pin, the next attempt in this session is free to select another server.
        if (Client != nullptr) Client->ClearPinnedServer();
      }
      if (is_retryable_op && Type == driver::Type::Write && de->UnsupportedStorageEngine()) {
        return ErrUnsupportedStorageEngine();
      }
      const auto wire_now = conn->Description().WireVersion;
      std::vector<std::string> extra;
      bool retryable_err;
      if (Type == driver::Type::Write) {
        retryable_err = de->RetryableWrite(wire_now);
        const bool pre_label = wire_now.has_value() && wire_now->Max < 9;
        // A network error is labelled for any server version, since no reply came that could have
        // carried the label. Other retryable errors need it only below wire version 9.
        if (retry_enabled && !InTransaction(Client.get()) &&
            (de->HasErrorLabel(NetworkError) || (retryable_err && pre_label))) {
          extra.emplace_back(RetryableWriteError);
        }
      } else {
        retryable_err = de->RetryableRead();
      }
      if (is_retryable_op && retryable_err && retries != 0) {
        DRAVO_RETURN_IF_ERROR(do_retry(r.err));
        continue;
      }
      if (ProcessResponseFn) ProcessResponseFn(r.reply, srv, desc.Server, curr_index).IgnoreError();
      if (Client != nullptr && Client->Committing && (retryable_err || de->Code == 50)) {
        extra.emplace_back(UnknownTransactionCommitResult);
      }
      // The original status is returned untouched unless labels were added, in which case the copy
      // carries them.
      return extra.empty() ? r.err : WithLabels(*de, extra);
    } else {
      if (ProcessResponseFn) ProcessResponseFn(r.reply, srv, desc.Server, curr_index).IgnoreError();
      return r.err;
    }

    if (batching && !Batches->Documents.empty()) {
      if (is_retryable_op && Client != nullptr && RetryMode) {
        // Each batch is a command of its own and needs a new transaction number; with the old one
        // the server would take it for a repeat of the previous batch.
        if (*RetryMode > RetryMode::RetryNone && Client->Server != nullptr) {
          Client->Server->IncrementTxnNumber();
        }
        // Only this mode grants every batch a fresh retry. Under RetryOnce one retry has to last
        // for all batches together.
        if (*RetryMode == RetryMode::RetryOncePerCommand) retries = 1;
      }
      // Counted before ClearBatch empties the current batch: after batches of 1000 and 500 the
      // next one starts at 1500.
      curr_index += static_cast<int>(Batches->Current.size());
      Batches->ClearBatch();
      continue;
    }
    break;
  }
  // Reached when every batch was sent. Errors collected along the way still make the operation
  // fail.
  if (operation_err.HasErrors()) {
    return Status(std::make_shared<WriteCommandError>(std::move(operation_err)));
  }
  return Status::OK();
}

}  // namespace dravo::driver
