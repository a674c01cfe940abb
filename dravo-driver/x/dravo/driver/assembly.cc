// Command message assembly: the OP_MSG and OP_QUERY forms of a command with the
// generic fields every command carries, and the split of batched writes.
#include <fmt/format.h>

#include <string>

#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"

namespace dravo::driver {

namespace {

using description::ServerKind;
using description::TopologyKind;

// An unknown range counts as no support, so session fields, $clusterTime and afterClusterTime all
// stay out of a command until the server's range is known.
bool SessionsSupported(const std::optional<description::VersionRange>& wire) {
  return wire.has_value() && wire->Max >= 6;
}

// The gate of a concern: with a positive minimum, the server's range must be
// known and include it.
bool PassesGate(int32_t minimum, const std::optional<description::VersionRange>& wire) {
  // A minimum of zero or less means no gate at all: the concern goes out even when the server's
  // range is unknown.
  if (minimum <= 0) return true;
  return wire.has_value() && wire->Includes(minimum);
}

// The elements of a document: its bytes without the length and the terminator.
ByteView ElementsOf(ByteView doc) { return doc.subspan(4, doc.size() - 5); }

}  // namespace

// Checking the pointer first lets a caller ask about an operation without batches and get false
// instead of a null dereference.
bool Valid(const std::shared_ptr<Batches>& b) { return b != nullptr && b->Valid(); }

// Moves the longest prefix of Documents that fits both limits into Current. With documents of 30,
// 30 and 30 bytes, a count of 10 and a target of 70, the totals run 30, 60, 90; the third breaks
// the loop, so n is 2 and one document stays behind. The scan finishes before anything moves, so
// an error leaves both lists as they were.
Status Batches::AdvanceBatch(int max_count, int target_batch_size, int max_doc_size) {
  // A batch still in Current is kept, so a retry sends the same documents again. The next batch is
  // cut only once Current has been emptied.
  if (!Current.empty()) return Status::OK();
  if (max_count < 1) max_count = 1;
  size_t n = 0;
  int64_t total = 0;
  for (; n < Documents.size(); ++n) {
    // The count is tested before the document is measured, so an oversized document just past the
    // count does not fail this batch; it is met when a later batch reaches it.
    if (n == static_cast<size_t>(max_count)) break;
    const int64_t len = static_cast<int64_t>(Documents[n].size());
    // The maximum is a hard limit, unlike the target: an oversized document reached by the scan
    // fails the whole call, even when documents before it would have fitted.
    if (len > max_doc_size) return ErrDocumentTooLarge();
    total += len;
    if (total > target_batch_size) break;
  }
  if (n == 0) n = 1;  // a lone document larger than the target still travels
  Current.assign(Documents.begin(), Documents.begin() + static_cast<std::ptrdiff_t>(n));
  // What remains here also steers the message flags: createMsgWireMessage reads an empty Documents
  // as the sign that Current is the last batch.
  Documents.erase(Documents.begin(), Documents.begin() + static_cast<std::ptrdiff_t>(n));
  return Status::OK();
}

// With the bypass set, the command comes back as a plain copy, so addCommandFields can splice the
// result in the same way in both cases.
Result<Buffer> Crypt::Encrypt(const ContextPtr&, std::string_view db, bsoncore::Document cmd) {
  if (BypassAutoEncryption) return Buffer(cmd.Bytes().begin(), cmd.Bytes().end());
  return dravoCrypt->Encrypt(db, cmd);
}
// The bypass flag is not consulted here: it turns off encryption of commands, while replies still
// go through decryption.
Result<Buffer> Crypt::Decrypt(const ContextPtr&, bsoncore::Document reply) {
  return dravoCrypt->Decrypt(reply);
}
Status Crypt::Close() { return dravoCrypt->Close(); }

// The server's highest wire version picks the format. An unknown range falls back to OP_QUERY.
Result<startedInformation> Operation::createWireMessage(const ContextPtr& ctx, Buffer& dst,
                                                        const description::SelectedServer& desc,
                                                        Connection& conn) const {
  const auto& wire = desc.Server.WireVersion;
  if (wire.has_value() && wire->Max >= wiremessage::OpmsgWireVersion) {
    return createMsgWireMessage(ctx, dst, desc, conn);
  }
  return createQueryWireMessage(dst, desc);
}

// Appends the command's own elements to the document already open in dst. Without encryption
// CommandFn writes there directly and the batch is left to the caller, which sends it as a
// document sequence. With encryption the command is first built as a complete document of its own,
// since Encrypt takes one document, and the elements of the result are then copied over.
Status Operation::addCommandFields(const ContextPtr& ctx, Buffer& dst,
                                   const description::SelectedServer& desc) const {
  if (!shouldEncrypt()) return CommandFn(dst, desc);
  const auto& wire = desc.Server.WireVersion;
  if (!wire.has_value() || wire->Max < cryptMinWireVersion) {
    return NewError("auto-encryption requires a DravoDB version of 4.2");
  }
  Buffer cmd;
  int32_t idx = bsoncore::AppendDocumentStart(cmd);
  DRAVO_RETURN_IF_ERROR(CommandFn(cmd, desc));
  // The batch has to be inside the command before it is encrypted. createMsgWireMessage skips the
  // document sequence under the same shouldEncrypt() test, so the documents are not sent twice.
  if (Batches != nullptr && !Batches->Current.empty()) addBatchArray(cmd);
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(cmd, idx));
  DRAVO_ASSIGN_OR_RETURN(Buffer encrypted,
                         Crypt->Encrypt(ctx, Database, bsoncore::Document(ByteView(cmd))));
  // The smallest BSON document is five bytes: a four-byte length and a terminator. ElementsOf
  // subtracts 5 from an unsigned size, which would wrap around on anything shorter.
  if (encrypted.size() < 5) return NewError("encrypted command is not a document");
  // The outer document in dst has its own length and terminator, so those of the encrypted
  // document must be dropped. Fields the caller adds later, such as lsid and $db, are not part of
  // what was encrypted.
  ByteView elems = ElementsOf(encrypted);
  dst.insert(dst.end(), elems.begin(), elems.end());
  return Status::OK();
}

// A BSON array is a document whose keys are the decimal indexes, so a batch of 100 gets the keys
// "0" to "99". Batches must not be null here; both callers check that and skip an empty Current.
void Operation::addBatchArray(Buffer& dst) const {
  int32_t idx = bsoncore::AppendArrayElementStart(dst, Batches->Identifier);
  for (size_t i = 0; i < Batches->Current.size(); ++i) {
    bsoncore::AppendDocumentElement(dst, std::to_string(i), Batches->Current[i].Bytes());
  }
  bsoncore::AppendArrayEnd(dst, idx).IgnoreError();  // idx was reserved just above
}

// Computes the OP_QUERY flag. On a direct connection to a server that is not a router the flag is
// set whatever the read preference, so that a secondary will answer. Elsewhere a null preference
// counts as primary and gives 0. For non-routers this bit is all that OP_QUERY carries of the
// preference, because createReadPref returns nothing for them.
int32_t Operation::slaveOK(const description::SelectedServer& desc) const {
  if (desc.Kind == TopologyKind::Single && desc.Server.Kind != ServerKind::Dravos) {
    return wiremessage::SlaveOK;
  }
  if (ReadPreference != nullptr && ReadPreference->GetMode() != readpref::Mode::PrimaryMode) {
    return wiremessage::SlaveOK;
  }
  return 0;
}

// Appends one OP_MSG after whatever dst already holds: header, flags, a section with the command
// document and, for an unencrypted batch, a second section with its documents. Lengths are
// reserved first and filled in once the end is known. On an error dst keeps the bytes written so
// far.
Result<startedInformation> Operation::createMsgWireMessage(const ContextPtr& ctx, Buffer& dst,
                                                           const description::SelectedServer& desc,
                                                           Connection& conn) const {
  startedInformation info;
  wiremessage::MsgFlag flags = 0;
  // MoreToCome tells the server not to reply. It is held back while further batches wait: with 250
  // documents in batches of 100, the messages sent with 150 and 50 left still get replies, and
  // only the last one, with none left, goes out unanswered.
  if (WriteConcern != nullptr && !WriteConcern->Acknowledged() &&
      (Batches == nullptr || Batches->Documents.empty())) {
    flags |= wiremessage::MoreToCome;
  }
  if (auto* sc = dynamic_cast<StreamerConnection*>(&conn);
      sc != nullptr && sc->SupportsStreaming()) {
    flags |= wiremessage::ExhaustAllowed;
  }
  info.requestID = wiremessage::NextRequestID();
  // Positions are kept as offsets, not pointers, because appending may reallocate dst. Lengths are
  // taken relative to start, since the message need not begin at offset 0.
  const int32_t start = static_cast<int32_t>(dst.size());
  const int32_t len_idx =
      wiremessage::AppendHeaderStart(dst, info.requestID, 0, wiremessage::OpCode::OpMsg);
  wiremessage::AppendMsgFlags(dst, flags);
  wiremessage::AppendMsgSectionType(dst, wiremessage::SectionType::SingleDocument);
  const int32_t doc_start = static_cast<int32_t>(dst.size());
  const int32_t doc_idx = bsoncore::AppendDocumentStart(dst);

  // The command's own elements go first so that its name leads the document; the generic fields
  // follow.
  DRAVO_RETURN_IF_ERROR(addCommandFields(ctx, dst, desc));
  DRAVO_RETURN_IF_ERROR(addReadConcern(dst, desc));
  DRAVO_RETURN_IF_ERROR(addWriteConcern(dst, desc));
  DRAVO_RETURN_IF_ERROR(addSession(dst, desc));
  addClusterTime(dst, desc);
  // OP_MSG has no collection name in front of the document, so the database travels inside it. The
  // OP_QUERY form names it in the "$cmd" namespace instead.
  bsoncore::AppendStringElement(dst, "$db", Database);
  DRAVO_ASSIGN_OR_RETURN(Buffer rp, createReadPref(desc.Server.Kind, desc.Kind, false));
  if (!rp.empty()) bsoncore::AppendDocumentElement(dst, "$readPreference", rp);
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(dst, doc_idx));
  // Taken before the document sequence is written, so that info.cmd covers the command document
  // alone.
  const size_t doc_end = dst.size();

  if (!shouldEncrypt() && Batches != nullptr && !Batches->Current.empty()) {
    info.documentSequenceIncluded = true;
    wiremessage::AppendMsgSectionType(dst, wiremessage::SectionType::DocumentSequence);
    // The sequence holds its length, the identifier as a zero-terminated string and the documents
    // back to back, without index keys. The length counts its own four bytes but not the section
    // type byte before it.
    const int32_t seq_idx = bsoncore::ReserveLength(dst);
    dst.insert(dst.end(), Batches->Identifier.begin(), Batches->Identifier.end());
    dst.push_back(0);
    for (const bsoncore::Document& d : Batches->Current) {
      dst.insert(dst.end(), d.Bytes().begin(), d.Bytes().end());
    }
    bsoncore::UpdateLength(dst, seq_idx, static_cast<int32_t>(dst.size()) - seq_idx);
  }
  bsoncore::UpdateLength(dst, len_idx, static_cast<int32_t>(dst.size()) - start);
  // The view is taken last: the buffer no longer grows while the exchange runs.
  info.cmd = bsoncore::Document(
      ByteView(dst.data() + doc_start, doc_end - static_cast<size_t>(doc_start)));
  // info.cmd points into dst, so dst must outlive it, and appending to dst afterwards can leave it
  // dangling.
  return info;
}

Result<startedInformation> Operation::createQueryWireMessage(
    Buffer& dst, const description::SelectedServer& desc) const {
  startedInformation info;
  info.requestID = wiremessage::NextRequestID();
  const int32_t start = static_cast<int32_t>(dst.size());
  const int32_t len_idx =
      wiremessage::AppendHeaderStart(dst, info.requestID, 0, wiremessage::OpCode::OpQuery);
  wiremessage::AppendQueryFlags(dst, slaveOK(desc));
  wiremessage::AppendQueryFullCollectionName(dst, Database + ".$cmd");
  wiremessage::AppendQueryNumberToSkip(dst, 0);
  // Minus one asks for a single reply document and no open cursor, which is how a command is run
  // over OP_QUERY.
  wiremessage::AppendQueryNumberToReturn(dst, -1);

  // The preference is worked out before any document is opened, because it decides the shape: with
  // one, the command is nested as {"$query": command, "$readPreference": rp}; without one, the
  // command is the top-level document.
  DRAVO_ASSIGN_OR_RETURN(Buffer rp, createReadPref(desc.Server.Kind, desc.Kind, true));
  int32_t outer_idx = -1;
  int32_t cmd_idx = 0;
  if (!rp.empty()) {
    outer_idx = bsoncore::AppendDocumentStart(dst);
    cmd_idx = bsoncore::AppendDocumentElementStart(dst, "$query");
  } else {
    cmd_idx = bsoncore::AppendDocumentStart(dst);
  }
  // In both shapes cmd_idx is the offset of the command's own length field, so info.cmd shows the
  // bare command without the "$query" wrapper.
  const int32_t cmd_start = cmd_idx;
  DRAVO_RETURN_IF_ERROR(CommandFn(dst, desc));
  // OP_QUERY has no document sequence, so the batch becomes an array in the command and
  // documentSequenceIncluded is left alone.
  if (Batches != nullptr && !Batches->Current.empty()) addBatchArray(dst);
  DRAVO_RETURN_IF_ERROR(addReadConcern(dst, desc));
  DRAVO_RETURN_IF_ERROR(addWriteConcern(dst, desc));
  DRAVO_RETURN_IF_ERROR(addSession(dst, desc));
  addClusterTime(dst, desc);
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(dst, cmd_idx));
  const size_t cmd_end = dst.size();
  // The nested command is already closed here; only then can "$readPreference" follow it as a
  // sibling in the outer document.
  if (outer_idx >= 0) {
    bsoncore::AppendDocumentElement(dst, "$readPreference", rp);
    DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(dst, outer_idx));
  }
  bsoncore::UpdateLength(dst, len_idx, static_cast<int32_t>(dst.size()) - start);
  info.cmd = bsoncore::Document(
      ByteView(dst.data() + cmd_start, cmd_end - static_cast<size_t>(cmd_start)));
  return info;
}

// Builds the $readPreference document. An empty buffer means that nothing is to be sent, and both
// callers test for it.
Result<Buffer> Operation::createReadPref(ServerKind server_kind, TopologyKind topology_kind,
                                         bool is_op_query) const {
  if (server_kind == ServerKind::Standalone || (is_op_query && server_kind != ServerKind::Dravos) ||
      Type == driver::Type::Write) {
    return Buffer{};
  }
  const readpref::ReadPref* rp = ReadPreference.get();
  // A running transaction's preference replaces the operation's own, even when the transaction has
  // none. A mode other than primary is rejected only while the transaction is in progress.
  if (Client != nullptr && Client->TransactionRunning()) {
    rp = Client->CurrentRp ? &*Client->CurrentRp : nullptr;
    if (rp != nullptr && rp->GetMode() != readpref::Mode::PrimaryMode &&
        Client->TransactionInProgress()) {
      return ErrNonPrimaryReadPref();
    }
  }
  // A directly connected member may be a secondary, which would turn down a primary read. No
  // preference and an explicit primary therefore both become primaryPreferred in this case.
  const bool single_non_router =
      topology_kind == TopologyKind::Single && server_kind != ServerKind::Dravos;
  Buffer doc;
  int32_t idx = bsoncore::AppendDocumentStart(doc);
  // Finishes doc itself, so it must be called before other elements are added and its result
  // returned at once.
  auto primary_preferred = [&]() -> Result<Buffer> {
    bsoncore::AppendStringElement(doc, "mode", "primaryPreferred");
    DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(doc, idx));
    return doc;
  };
  if (rp == nullptr) {
    if (single_non_router) return primary_preferred();
    return Buffer{};
  }
  switch (rp->GetMode()) {
    case readpref::Mode::PrimaryMode:
      if (server_kind == ServerKind::Dravos) return Buffer{};
      if (topology_kind == TopologyKind::Single) return primary_preferred();
      bsoncore::AppendStringElement(doc, "mode", "primary");
      break;
    case readpref::Mode::PrimaryPreferredMode:
      bsoncore::AppendStringElement(doc, "mode", "primaryPreferred");
      break;
    case readpref::Mode::SecondaryMode:
      bsoncore::AppendStringElement(doc, "mode", "secondary");
      break;
    case readpref::Mode::SecondaryPreferredMode: {
      // Over OP_QUERY the SlaveOK flag already tells a router secondaryPreferred. The document is
      // needed only when it adds tags, a staleness bound or a hedge setting, which the flag cannot
      // express.
      const bool plain =
          !rp->MaxStaleness().second && rp->TagSets().empty() && !rp->HedgeEnabled().has_value();
      if (server_kind == ServerKind::Dravos && is_op_query && plain) return Buffer{};
      bsoncore::AppendStringElement(doc, "mode", "secondaryPreferred");
      break;
    }
    case readpref::Mode::NearestMode:
      bsoncore::AppendStringElement(doc, "mode", "nearest");
      break;
    default:
      return NewError(
          fmt::format("invalid read preference mode {}", static_cast<int>(rp->GetMode())));
  }
  int keyed = 0;
  int32_t tags_idx = -1;
  // Empty sets are dropped and keyed counts only the others, so the array indexes stay
  // consecutive. The array is opened at the first non-empty set: {dc: ny} followed by {} gives one
  // entry, and a list of empty sets gives no "tags" at all.
  for (const tag::Set& set : rp->TagSets()) {
    if (set.empty()) continue;
    if (tags_idx < 0) tags_idx = bsoncore::AppendArrayElementStart(doc, "tags");
    int32_t set_idx = bsoncore::AppendDocumentElementStart(doc, std::to_string(keyed++));
    for (const tag::Tag& t : set.Tags()) bsoncore::AppendStringElement(doc, t.Name, t.Value);
    DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(doc, set_idx));
  }
  if (tags_idx >= 0) DRAVO_RETURN_IF_ERROR(bsoncore::AppendArrayEnd(doc, tags_idx));
  // The flag, not the value, decides whether the bound is sent. The cast drops fractions: 90.5
  // seconds goes out as 90.
  if (auto [staleness, set] = rp->MaxStaleness(); set) {
    bsoncore::AppendInt32Element(
        doc, "maxStalenessSeconds",
        static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(staleness).count()));
  }
  // Three states: unset sends nothing, while an explicit false is still sent as {"enabled":
  // false}.
  if (std::optional<bool> hedge = rp->HedgeEnabled()) {
    int32_t h = bsoncore::AppendDocumentElementStart(doc, "hedge");
    bsoncore::AppendBooleanElement(doc, "enabled", *hedge);
    if (Status s = bsoncore::AppendDocumentEnd(doc, h); !s.ok()) {
      return NewError(fmt::format("error creating hedge document: {}", s.ToString()));
    }
  }
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(doc, idx));
  return doc;
}

Status Operation::addReadConcern(Buffer& dst, const description::SelectedServer& desc) const {
  const auto& wire = desc.Server.WireVersion;
  if (!PassesGate(MinimumReadConcernWireVersion, wire)) return Status::OK();
  const readconcern::ReadConcern* rc = ReadConcern.get();
  // Declared at function scope because rc may point to it until the document has been built.
  const readconcern::ReadConcern empty;
  // The concern of a starting transaction overrides the operation's. Both message builders call
  // this before addSession, so the starting state is read before the session is told of the
  // command.
  if (Client != nullptr && Client->TransactionStarting() && Client->CurrentRc) {
    rc = &*Client->CurrentRc;
  }
  // Without any concern set, an empty one stands in so that the first command of a causally
  // consistent transaction can still carry afterClusterTime.
  if (rc == nullptr && Client != nullptr && Client->TransactionStarting() && Client->Consistent &&
      Client->OperationTime) {
    rc = &empty;
  }
  if (rc == nullptr) return Status::OK();
  Buffer doc;
  int32_t idx = bsoncore::AppendDocumentStart(doc);
  if (!rc->GetLevel().empty()) bsoncore::AppendStringElement(doc, "level", rc->GetLevel());
  if (SessionsSupported(wire) && Client != nullptr && Client->Consistent && Client->OperationTime) {
    bsoncore::AppendTimestampElement(doc, "afterClusterTime", Client->OperationTime->T,
                                     Client->OperationTime->I);
  }
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(doc, idx));
  // A concern with neither level nor time is left out rather than sent as an empty document.
  if (doc.size() == bsoncore::EmptyDocumentLength) return Status::OK();
  bsoncore::AppendDocumentElement(dst, "readConcern", doc);
  return Status::OK();
}

Status Operation::addWriteConcern(Buffer& dst, const description::SelectedServer& desc) const {
  if (!PassesGate(MinimumWriteConcernWireVersion, desc.Server.WireVersion)) return Status::OK();
  if (WriteConcern == nullptr) return Status::OK();
  Result<Buffer> doc = WriteConcern->MarshalBSONValue();
  // An empty concern is reported as an error by the marshaller but only means there is nothing to
  // send. Other errors, such as w 0 combined with j true, abort the assembly.
  if (!doc.ok()) {
    if (doc.status().Is(writeconcern::ErrEmptyWriteConcern())) return Status::OK();
    return doc.status();
  }
  bsoncore::AppendDocumentElement(dst, "writeConcern", *doc);
  return Status::OK();
}

// Adds the session id and transaction fields. Servers without a session timeout or with too old a
// wire version get none of them, and the session's use time is then not updated either.
Status Operation::addSession(Buffer& dst, const description::SelectedServer& desc) const {
  if (Client == nullptr || !SessionsSupported(desc.Server.WireVersion) ||
      desc.Server.SessionTimeoutMinutes == 0) {
    return Status::OK();
  }
  DRAVO_RETURN_IF_ERROR(Client->UpdateUseTime());
  if (Client->Server == nullptr) return NewError("client session holds no server session");
  bsoncore::AppendDocumentElement(dst, "lsid", Client->Server->SessionID.Bytes());
  // A retryable write and a transaction both need txnNumber; the flag keeps it from being written
  // twice when both apply.
  bool txn_added = false;
  if (Type == driver::Type::Write && Client->RetryWrite) {
    bsoncore::AppendInt64Element(dst, "txnNumber", Client->Server->TxnNumber);
    txn_added = true;
  }
  // A commit being retried needs the transaction's number and autocommit as well, even if the
  // session no longer reports the transaction as running.
  if (Client->TransactionRunning() || Client->RetryingCommit) {
    if (!txn_added) bsoncore::AppendInt64Element(dst, "txnNumber", Client->Server->TxnNumber);
    if (Client->TransactionStarting())
      bsoncore::AppendBooleanElement(dst, "startTransaction", true);
    bsoncore::AppendBooleanElement(dst, "autocommit", false);
  }
  // Comes after the transaction state has been read, so a change of state made here cannot drop
  // startTransaction from this message.
  Client->ApplyCommand(desc.Server);
  return Status::OK();
}

// Sends the later of the clock's and the session's cluster time. Both are held as {"$clusterTime":
// value}, so the value is taken out of that wrapper before it is appended. With no time known yet
// nothing is added.
void Operation::addClusterTime(Buffer& dst, const description::SelectedServer& desc) const {
  if ((Client == nullptr && Clock == nullptr) || !SessionsSupported(desc.Server.WireVersion))
    return;
  bsoncore::OwnedDocument ct;
  if (Clock != nullptr) ct = Clock->GetClusterTime();
  if (Client != nullptr) ct = session::MaxClusterTime(ct.View(), Client->ClusterTime.View());
  if (ct.IsZero()) return;
  bsoncore::ElementCursor c(ct.View());
  while (c.Next()) {
    if (c.Key() == "$clusterTime") {
      bsoncore::AppendValueElement(dst, "$clusterTime", c.Value());
      return;
    }
  }
}

// Wraps the reply's value as {"$clusterTime": value} again, the form addClusterTime reads, and
// passes it to the session and the clock. A terminated session is skipped while the clock still
// advances. A reply without the field changes nothing.
void Operation::updateClusterTimes(bsoncore::Document reply) const {
  if (Client == nullptr && Clock == nullptr) return;
  bsoncore::ElementCursor c(reply);
  while (c.Next()) {
    if (c.Key() != "$clusterTime") continue;
    Buffer doc;
    int32_t idx = bsoncore::AppendDocumentStart(doc);
    bsoncore::AppendValueElement(doc, "$clusterTime", c.Value());
    if (!bsoncore::AppendDocumentEnd(doc, idx).ok()) return;
    bsoncore::Document ct{ByteView(doc)};
    if (Client != nullptr && !Client->Terminated) Client->AdvanceClusterTime(ct).IgnoreError();
    if (Clock != nullptr) Clock->AdvanceClusterTime(ct);
    return;
  }
}

// A reply whose operationTime is missing or not a timestamp leaves the session as it is.
// addReadConcern sends the session's OperationTime as afterClusterTime.
void Operation::updateOperationTime(bsoncore::Document reply) const {
  if (Client == nullptr) return;
  if (auto ts = reply.Lookup("operationTime").TimestampOK()) {
    // A terminated session ignores it.
    Client->AdvanceOperationTime(*ts).IgnoreError();
  }
}

}  // namespace dravo::driver
