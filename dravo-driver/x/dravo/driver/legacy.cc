// The legacy message forms: find, getMore and killCursors as OP_QUERY,
// OP_GET_MORE and OP_KILL_CURSORS for servers below wire version 4, and the
// listing commands as queries on the system collections below version 3. The
// command document comes from the operation's own CommandFn, so callers build one
// command whatever the server; the reply is upconverted to the command's cursor
// reply so that one reader serves both.
#include <fmt/format.h>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"

namespace dravo::driver {

namespace {

using BT = bsontype::Type;

// The builders of the system never send other types; a command written by hand
// that does gets an error naming the element instead of a guess.
Status WrongType(std::string_view cmd, std::string_view key, std::string_view want,
                 const bsoncore::Value& got) {
  // A find whose skip is a string gives "the 'skip' element of a legacy find must be an integer
  // but is a BSON ...", ending in the name of the type that was found.
  return NewError(fmt::format("the '{}' element of a legacy {} must be {} but is a BSON {}", key,
                              cmd, want, bsontype::String(got.Type)));
}

// Takes either BSON integer width and widens an int32. A double or any other type gives nullopt,
// which the message builders turn into WrongType.
std::optional<int64_t> Integer64(const bsoncore::Value& v) {
  if (v.Type == BT::Int64) return v.Int64OK();
  if (v.Type == BT::Int32) {
    if (auto i = v.Int32OK()) return *i;
  }
  return std::nullopt;
}

// Like Integer64, but an int64 is taken only when its value fits: 7 sent as an int64 gives 7,
// while 2147483648 gives nullopt rather than a wrapped negative number.
std::optional<int32_t> Integer32(const bsoncore::Value& v) {
  if (v.Type == BT::Int32) return v.Int32OK();
  if (v.Type == BT::Int64) {
    auto i = v.Int64OK();
    if (i && *i >= INT32_MIN && *i <= INT32_MAX) return static_cast<int32_t>(*i);
  }
  return std::nullopt;
}

// The command document CommandFn appends, as a closed document of its own.
Status BuildCommand(const Operation& op, const description::SelectedServer& desc, Buffer* out) {
  // The whole buffer is later read as one document, so leftovers from an earlier use must go
  // first. CommandFn appends bare elements; the length and the terminator are added around them
  // here.
  out->clear();
  const int32_t idx = bsoncore::AppendDocumentStart(*out);
  DRAVO_RETURN_IF_ERROR(op.CommandFn(*out, desc));
  return bsoncore::AppendDocumentEnd(*out, idx);
}

// `mods` is a bare run of elements with no length or terminator of its own.
// appendLegacyQueryDocument splices it in behind "$query", so it must never be closed as a
// document.
void AppendModifier(Buffer& mods, std::string_view key, const bsoncore::Value& v) {
  bsoncore::AppendValueElement(mods, key, v);
}

// Find options that travel beside "$query" under another name. The value is copied with its BSON
// type and is not checked here.
constexpr std::pair<std::string_view, std::string_view> kFindModifiers[] = {
    {"sort", "$orderby"},
    {"hint", "$hint"},
    {"comment", "$comment"},
    {"max", "$max"},
    {"min", "$min"},
    {"returnKey", "$returnKey"},
    {"showRecordId", "$showDiskLoc"},
    {"maxTimeMS", "$maxTimeMS"},
    {"snapshot", "$snapshot"},
};

// Find options that OP_QUERY carries as bits of its flags field instead of elements in the query
// document.
constexpr std::pair<std::string_view, wiremessage::QueryFlag> kFindFlags[] = {
    {"tailable", wiremessage::TailableCursor},
    {"awaitData", wiremessage::AwaitData},
    {"oplogReplay", wiremessage::OplogReplay},
    {"noCursorTimeout", wiremessage::NoCursorTimeout},
    {"allowPartialResults", wiremessage::Partial},
};

// Must run after the last field is appended. The length counts from `start`, not from the
// beginning of the buffer: a message begun at byte 100 of a buffer now 160 bytes long gets length
// 60.
void FinishMessage(Buffer& dst, int32_t start, int32_t len_idx) {
  bsoncore::UpdateLength(dst, len_idx, static_cast<int32_t>(dst.size()) - start);
}

// One OP_QUERY message: the query document wraps `query` with `mods` when there
// are any; `projection` (a document or nothing) follows it.
void appendLegacyQuery(Buffer& dst, int32_t request_id, wiremessage::QueryFlag flags,
                       const std::string& full_name, int32_t skip, int32_t number_to_return,
                       ByteView query, ByteView mods, ByteView projection = {}) {
  // The server reads OP_QUERY by position, so the appends below must stay in this order: flags,
  // collection name, skip, number to return, query, projection.
  const int32_t start = static_cast<int32_t>(dst.size());
  const int32_t len_idx =
      wiremessage::AppendHeaderStart(dst, request_id, 0, wiremessage::OpCode::OpQuery);
  wiremessage::AppendQueryFlags(dst, flags);
  wiremessage::AppendQueryFullCollectionName(dst, full_name);
  wiremessage::AppendQueryNumberToSkip(dst, skip);
  wiremessage::AppendQueryNumberToReturn(dst, number_to_return);
  appendLegacyQueryDocument(dst, query, mods);
  // An empty view adds no bytes and so means no projection. An empty projection document still has
  // its five bytes and is sent.
  dst.insert(dst.end(), projection.begin(), projection.end());
  FinishMessage(dst, start, len_idx);
}

// Writes the message and reads one reply into the message's storage.
Status roundTripLegacy(const ContextPtr& ctx, Connection& conn, Buffer& msg) {
  // Transport errors go through NetworkFailure in both directions, so callers see the same kind of
  // labelled error whether the write or the read broke.
  if (Status w = conn.WriteWireMessage(ctx, msg); !w.ok()) return NetworkFailure(w, nullptr, true);
  // The request is no longer needed once written, and its storage is reused for the reply. A
  // caller that wants the request afterwards has to keep its own copy.
  msg.clear();
  if (Status r = conn.ReadWireMessage(ctx, &msg); !r.ok()) return NetworkFailure(r, nullptr, true);
  return Status::OK();
}

// Round trip, the server's error processing, upconversion. On success `msg`
// holds the upconverted reply.
Status roundTripLegacyCursor(const ContextPtr& ctx, Buffer& msg, const ServerPtr& srv,
                             Connection& conn, const std::string& ns,
                             std::string_view batch_identifier) {
  // The error processor is handed the transport status whether or not it is ok, and before the
  // reply is decoded. An error found while decoding therefore goes back to the caller without
  // passing through it.
  Status s = roundTripLegacy(ctx, conn, msg);
  if (auto* ep = dynamic_cast<ErrorProcessor*>(srv.get())) ep->ProcessError(s, conn);
  if (!s.ok()) return s;
  // The new reply is built in a separate buffer because the raw one is still being read. `msg` is
  // replaced only after the conversion has succeeded.
  DRAVO_ASSIGN_OR_RETURN(Buffer up, upconvertCursorResponse(msg, batch_identifier, ns));
  msg = std::move(up);
  return Status::OK();
}

}  // namespace

// Folds limit and batch size into the single count OP_QUERY has. Zero means unset on either side,
// and two positive values give the smaller: limit 10 with batch size 4 gives 4, limit 3 with batch
// size 4 gives 3. A negative limit asks for one batch and passes through whatever the batch size
// is, so -3 with 100 stays -3.
int32_t calculateNumberToReturn(int32_t limit, int32_t batch_size) {
  if (limit < 0) return limit;
  if (limit == 0) return batch_size;
  if (batch_size == 0) return limit;
  return limit < batch_size ? limit : batch_size;
}

// Without modifiers the filter itself is the query, as in {"a": 1}. With a sort it becomes
// {"$query": {"a": 1}, "$orderby": {"b": 1}}. `modifiers` must be bare elements, since they are
// copied straight into the open document.
void appendLegacyQueryDocument(Buffer& dst, ByteView filter, ByteView modifiers) {
  if (modifiers.empty()) {
    dst.insert(dst.end(), filter.begin(), filter.end());
    return;
  }
  const int32_t idx = bsoncore::AppendDocumentStart(dst);
  bsoncore::AppendDocumentElement(dst, "$query", filter);
  dst.insert(dst.end(), modifiers.begin(), modifiers.end());
  bsoncore::AppendDocumentEnd(dst, idx).IgnoreError();  // idx was reserved just above
}

// Rewrites a listing command as the find it is run as, for the command events. {"listCollections":
// 1, "nameOnly": true} becomes {"find": "system.namespaces", "nameOnly": true}. The query put on
// the wire is built separately and does not come from this document.
Result<Buffer> convertCommandToFind(bsoncore::Document cmd, std::string_view coll) {
  Buffer out;
  const int32_t idx = bsoncore::AppendDocumentStart(out);
  bsoncore::AppendStringElement(out, "find", coll);
  bsoncore::ElementCursor c(cmd);
  bool first = true;
  while (c.Next()) {
    // The first element of a command is its name, which the "find" element above replaces. The
    // others are copied byte for byte, in order.
    if (first) {
      first = false;
      continue;
    }
    ByteView e = c.Element().Bytes();
    out.insert(out.end(), e.begin(), e.end());
  }
  // The loop also stops on an element that cannot be read, so the status has to be checked before
  // the output is closed and used.
  DRAVO_RETURN_IF_ERROR(c.status());
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(out, idx));
  return out;
}

// Turns an OP_REPLY into {"ok": 1, "cursor": {<batch>: [...], "id": ..., "ns": ...}}. The batch
// name is the caller's, because a first reply and a getMore reply use different ones. An OP_REPLY
// carries no namespace, so that is passed in too.
Result<Buffer> upconvertCursorResponse(ByteView reply, std::string_view batch_identifier,
                                       std::string_view ns) {
  opReply r = decodeOpReply(reply, true);
  if (!r.err.ok()) return r.err;
  // This is only a reservation that saves regrowing the buffer while documents are copied. An
  // estimate that is too low costs time, not correctness.
  size_t size = 64 + ns.size();
  for (const bsoncore::Document& d : r.documents) size += d.Bytes().size() + 12;
  Buffer out;
  out.reserve(size);
  const int32_t idx = bsoncore::AppendDocumentStart(out);
  bsoncore::AppendInt32Element(out, "ok", 1);
  const int32_t cur = bsoncore::AppendDocumentElementStart(out, "cursor");
  const int32_t arr = bsoncore::AppendArrayElementStart(out, batch_identifier);
  // A BSON array is a document keyed by decimal positions, so the documents get the keys "0", "1"
  // and so on. No documents leave a valid empty array.
  for (size_t i = 0; i < r.documents.size(); ++i) {
    bsoncore::AppendDocumentElement(out, std::to_string(i), r.documents[i].Bytes());
  }
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendArrayEnd(out, arr));
  // The id is always written, zero included, because a cursor reader learns from it whether there
  // is more to fetch.
  bsoncore::AppendInt64Element(out, "id", r.cursorID);
  bsoncore::AppendStringElement(out, "ns", ns);
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(out, cur));
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(out, idx));
  return out;
}

// --- Message builders ---------------------------------------------------------

Result<Operation::legacyMessage> Operation::createLegacyFindWireMessage(
    Buffer& dst, const description::SelectedServer& desc) const {
  // One pass over the command sorts its elements into message fields, modifiers and flag bits.
  // m.cmd keeps the complete command for the events, so a key with no legacy form, such as
  // collation, shows up there but not on the wire.
  legacyMessage m;
  m.started.requestID = wiremessage::NextRequestID();
  m.started.cmdName = "find";
  DRAVO_RETURN_IF_ERROR(BuildCommand(*this, desc, &m.cmd));

  // The flags start from what the selected server needs; the loop only adds bits to them.
  wiremessage::QueryFlag flags = slaveOK(desc);
  int32_t skip = 0;
  int32_t limit = 0;
  int32_t batch_size = 0;
  bool single_batch = false;
  // Both views point into m.cmd, which must not change until appendLegacyQuery has copied them.
  // The optional keeps an absent element apart from an empty document.
  std::optional<ByteView> filter;
  std::optional<ByteView> projection;
  Buffer mods;
  bsoncore::ElementCursor c(m.Cmd());
  while (c.Next()) {
    const std::string_view key = c.Key();
    const bsoncore::Value v = c.Value();
    if (key == "find") {
      auto s = v.StringValueOK();
      if (!s) return WrongType("find", key, "a string", v);
      m.collName = *s;
    } else if (key == "filter" || key == "projection") {
      auto d = v.DocumentOK();
      // BSON arrays have the same layout as documents, so the type is tested as well and an array
      // is refused.
      if (!d || v.Type != BT::EmbeddedDocument) return WrongType("find", key, "a document", v);
      (key == "filter" ? filter : projection) = d->Bytes();
    } else if (key == "skip" || key == "limit") {
      auto n = Integer64(v);
      if (!n) return WrongType("find", key, "an integer", v);
      // The message has 32 bits for them; the high half is dropped.
      (key == "skip" ? skip : limit) = static_cast<int32_t>(static_cast<uint32_t>(*n));
    } else if (key == "batchSize") {
      // Unlike skip and limit, a batch size beyond 32 bits is an error and is not cut down.
      auto n = Integer32(v);
      if (!n) return WrongType("find", key, "a 32-bit integer", v);
      // A numberToReturn of 1 means a single document and a closed cursor.
      batch_size = *n == 1 ? 2 : *n;
    } else if (key == "singleBatch") {
      auto b = v.BooleanOK();
      if (!b) return WrongType("find", key, "a boolean", v);
      single_batch = *b;
    } else {
      bool matched = false;
      for (const auto& [from, to] : kFindModifiers) {
        if (key == from) {
          AppendModifier(mods, to, v);
          matched = true;
          break;
        }
      }
      // Goes on to the next element of the command; the flag table is searched only for keys that
      // are not modifiers.
      if (matched) continue;
      for (const auto& [name, bit] : kFindFlags) {
        if (key == name) {
          flags |= bit;
          break;
        }
      }
    }
  }
  DRAVO_RETURN_IF_ERROR(c.status());
  // Done after the loop because singleBatch may come before limit in the command. With limit 5 the
  // value becomes -5, which calculateNumberToReturn then returns unchanged.
  if (single_batch) limit = -limit;
  const int32_t number_to_return = calculateNumberToReturn(limit, batch_size);

  // Added after the loop, so it follows the command's own modifiers. Even when it is the only
  // modifier, it makes the query take the "$query" form.
  DRAVO_ASSIGN_OR_RETURN(Buffer rp, createReadPref(desc.Server.Kind, desc.Kind, true));
  if (!rp.empty()) bsoncore::AppendDocumentElement(mods, "$readPreference", rp);

  // OP_QUERY has no way to leave the query out, so a find without a filter sends an empty
  // document. The array is static so that the view of it stays valid.
  static constexpr uint8_t kEmpty[] = {5, 0, 0, 0, 0};
  const ByteView query_filter = filter ? *filter : ByteView(kEmpty);

  appendLegacyQuery(dst, m.started.requestID, flags, getFullCollectionName(m.collName), skip,
                    number_to_return, query_filter, mods, projection ? *projection : ByteView());
  return m;
}

// OP_GET_MORE has room for a collection name, a count and a cursor id and nothing else. Other
// elements of the command, maxTimeMS for one, stay in m.cmd for the events and are not sent.
Result<Operation::legacyMessage> Operation::createLegacyGetMoreWiremessage(
    Buffer& dst, const description::SelectedServer& desc) const {
  legacyMessage m;
  m.started.requestID = wiremessage::NextRequestID();
  m.started.cmdName = "getMore";
  DRAVO_RETURN_IF_ERROR(BuildCommand(*this, desc, &m.cmd));
  // A count of 0 is what goes out when the command has no batchSize, which leaves the size of the
  // batch to the server.
  int64_t cursor_id = 0;
  int32_t number_to_return = 0;
  bsoncore::ElementCursor c(m.Cmd());
  while (c.Next()) {
    const std::string_view key = c.Key();
    const bsoncore::Value v = c.Value();
    if (key == "getMore") {
      auto id = Integer64(v);
      if (!id) return WrongType("getMore", key, "an integer", v);
      cursor_id = *id;
    } else if (key == "batchSize") {
      auto n = Integer32(v);
      if (!n) return WrongType("getMore", key, "a 32-bit integer", v);
      number_to_return = *n;
    } else if (key == "collection") {
      auto s = v.StringValueOK();
      if (!s) return WrongType("getMore", key, "a string", v);
      m.collName = *s;
    }
  }
  DRAVO_RETURN_IF_ERROR(c.status());
  const int32_t start = static_cast<int32_t>(dst.size());
  const int32_t len_idx =
      wiremessage::AppendHeaderStart(dst, m.started.requestID, 0, wiremessage::OpCode::OpGetMore);
  wiremessage::AppendGetMoreZero(dst);
  wiremessage::AppendGetMoreFullCollectionName(dst, getFullCollectionName(m.collName));
  wiremessage::AppendGetMoreNumberToReturn(dst, number_to_return);
  wiremessage::AppendGetMoreCursorID(dst, cursor_id);
  FinishMessage(dst, start, len_idx);
  return m;
}

// OP_KILL_CURSORS names cursors by id alone. The collection name is still read and type-checked,
// but it goes into the returned legacyMessage and not into the message bytes.
Result<Operation::legacyMessage> Operation::createLegacyKillCursorsWiremessage(
    Buffer& dst, const description::SelectedServer& desc) const {
  legacyMessage m;
  m.started.requestID = wiremessage::NextRequestID();
  m.started.cmdName = "killCursors";
  DRAVO_RETURN_IF_ERROR(BuildCommand(*this, desc, &m.cmd));
  std::vector<int64_t> ids;
  // Tells a missing array, which is an error, from an empty one, which sends a message with a
  // count of 0.
  bool have_cursors = false;
  bsoncore::ElementCursor c(m.Cmd());
  while (c.Next()) {
    const std::string_view key = c.Key();
    const bsoncore::Value v = c.Value();
    if (key == "cursors") {
      auto arr = v.ArrayOK();
      if (!arr || v.Type != BT::Array) return WrongType("killCursors", key, "an array", v);
      have_cursors = true;
      bsoncore::ElementCursor ac(*arr);
      // The ids are collected before anything is written, because their number comes ahead of them
      // in the message.
      while (ac.Next()) {
        auto id = Integer64(ac.Value());
        if (!id) return WrongType("killCursors", "cursors", "an array of integers", v);
        ids.push_back(*id);
      }
      DRAVO_RETURN_IF_ERROR(ac.status());
    } else if (key == "killCursors") {
      auto s = v.StringValueOK();
      if (!s) return WrongType("killCursors", key, "a string", v);
      m.collName = *s;
    }
  }
  DRAVO_RETURN_IF_ERROR(c.status());
  if (!have_cursors) return NewError("a legacy killCursors needs a 'cursors' array");
  const int32_t start = static_cast<int32_t>(dst.size());
  const int32_t len_idx = wiremessage::AppendHeaderStart(dst, m.started.requestID, 0,
                                                         wiremessage::OpCode::OpKillCursors);
  wiremessage::AppendKillCursorsZero(dst);
  wiremessage::AppendKillCursorsNumberIDs(dst, static_cast<int32_t>(ids.size()));
  wiremessage::AppendKillCursorsCursorIDs(dst, ids);
  FinishMessage(dst, start, len_idx);
  return m;
}

// The collection that is queried, system.namespaces, also holds index entries, whose names contain
// a "$". The pattern keeps "shop.users" and drops "shop.users.$_id_".
Result<Buffer> Operation::transformListCollectionsFilter(ByteView filter) const {
  Buffer out;
  const int32_t idx = bsoncore::AppendDocumentStart(out);
  // Empty here means that the command had no filter at all. A filter of {} is five bytes long and
  // takes the "$and" path below.
  if (filter.empty()) {
    bsoncore::AppendRegexElement(out, "name", "^[^$]*$", "");
    DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(out, idx));
    return out;
  }
  // The pattern and the caller's filter can both constrain "name". Keeping them in separate
  // clauses of an "$and" avoids one document with the same key twice.
  const int32_t and_idx = bsoncore::AppendArrayElementStart(out, "$and");
  const int32_t guard = bsoncore::AppendDocumentElementStart(out, "0");
  bsoncore::AppendRegexElement(out, "name", "^[^$]*$", "");
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(out, guard));
  const int32_t conv = bsoncore::AppendDocumentElementStart(out, "1");
  // The braces matter: with parentheses this could be parsed as the declaration of a function.
  bsoncore::ElementCursor c{bsoncore::Document(filter)};
  while (c.Next()) {
    if (c.Key() == "name") {
      // The database name has to be put in front of the value, which works for a plain string but
      // not for a pattern or an operator document, so those get ErrFilterType.
      auto s = c.Value().Type == BT::String ? c.Value().StringValueOK() : std::nullopt;
      if (!s) return ErrFilterType();
      // Stored names are full namespaces, so "users" in database "shop" has to be looked up as
      // "shop.users".
      bsoncore::AppendStringElement(out, "name", getFullCollectionName(*s));
    } else {
      ByteView e = c.Element().Bytes();
      out.insert(out.end(), e.begin(), e.end());
    }
  }
  DRAVO_RETURN_IF_ERROR(c.status());
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(out, conv));
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendArrayEnd(out, and_idx));
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(out, idx));
  return out;
}

// Keeps two forms of the command: m.cmd, rewritten as a find for the events, and the local `cmd`,
// from which the filter is read. Only the filter and the read preference reach the query.
Result<Operation::legacyMessage> Operation::createLegacyListCollectionsWiremessage(
    Buffer& dst, const description::SelectedServer& desc) const {
  legacyMessage m;
  m.started.requestID = wiremessage::NextRequestID();
  m.started.cmdName = "find";
  m.collName = std::string(listCollectionsNamespace);
  Buffer cmd;
  DRAVO_RETURN_IF_ERROR(BuildCommand(*this, desc, &cmd));
  DRAVO_ASSIGN_OR_RETURN(
      m.cmd, convertCommandToFind(bsoncore::Document(ByteView(cmd)), listCollectionsNamespace));
  // A view into `cmd`, so that buffer has to stay as it is until transformListCollectionsFilter
  // has copied the filter.
  ByteView filter;
  bsoncore::ElementCursor c{bsoncore::Document(ByteView(cmd))};
  while (c.Next()) {
    if (c.Key() != "filter") continue;
    const bsoncore::Value v = c.Value();
    auto d = v.DocumentOK();
    if (!d || v.Type != BT::EmbeddedDocument) {
      return WrongType("listCollections", "filter", "a document", v);
    }
    filter = d->Bytes();
    break;
  }
  DRAVO_RETURN_IF_ERROR(c.status());
  // An error here, such as a name that is not a string, returns before anything is appended to
  // dst.
  DRAVO_ASSIGN_OR_RETURN(Buffer query, transformListCollectionsFilter(filter));
  DRAVO_ASSIGN_OR_RETURN(Buffer rp, createReadPref(desc.Server.Kind, desc.Kind, true));
  Buffer mods;
  if (!rp.empty()) bsoncore::AppendDocumentElement(mods, "$readPreference", rp);

  appendLegacyQuery(dst, m.started.requestID, slaveOK(desc), getFullCollectionName(m.collName), 0,
                    0, query, mods);
  return m;
}

// Queries system.indexes, where an index document names its collection in "ns". The reply's
// namespace is therefore that of the system collection, while the listed collection appears only
// in the query.
Result<Operation::legacyMessage> Operation::createLegacyListIndexesWiremessage(
    Buffer& dst, const description::SelectedServer& desc) const {
  legacyMessage m;
  m.started.requestID = wiremessage::NextRequestID();
  m.started.cmdName = "find";
  m.collName = std::string(listIndexesNamespace);
  Buffer cmd;
  DRAVO_RETURN_IF_ERROR(BuildCommand(*this, desc, &cmd));
  DRAVO_ASSIGN_OR_RETURN(
      m.cmd, convertCommandToFind(bsoncore::Document(ByteView(cmd)), listIndexesNamespace));
  std::string coll;
  int32_t number_to_return = 0;
  Buffer mods;
  bsoncore::ElementCursor c{bsoncore::Document(ByteView(cmd))};
  while (c.Next()) {
    const std::string_view key = c.Key();
    const bsoncore::Value v = c.Value();
    if (key == "listIndexes") {
      auto s = v.StringValueOK();
      if (!s) return WrongType("listIndexes", key, "a string", v);
      coll = *s;
    } else if (key == "cursor") {
      auto d = v.DocumentOK();
      if (!d || v.Type != BT::EmbeddedDocument) {
        return WrongType("listIndexes", key, "a document", v);
      }
      // Lookup gives a value without data when the key is missing. Then the count stays 0.
      bsoncore::Value bs = d->Lookup("batchSize");
      if (!bs.Data.empty()) {
        auto n = Integer32(bs);
        if (!n) return WrongType("listIndexes", "cursor.batchSize", "a 32-bit integer", bs);
        number_to_return = *n;
      }
    } else if (key == "maxTimeMS") {
      AppendModifier(mods, "$maxTimeMS", v);
    }
  }
  DRAVO_RETURN_IF_ERROR(c.status());
  Buffer query;
  {
    const int32_t idx = bsoncore::AppendDocumentStart(query);
    // The listed collection goes in as a full namespace: "orders" in database "shop" gives {"ns":
    // "shop.orders"}.
    bsoncore::AppendStringElement(query, "ns", getFullCollectionName(coll));
    DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(query, idx));
  }
  DRAVO_ASSIGN_OR_RETURN(Buffer rp, createReadPref(desc.Server.Kind, desc.Kind, true));
  if (!rp.empty()) bsoncore::AppendDocumentElement(mods, "$readPreference", rp);

  appendLegacyQuery(dst, m.started.requestID, slaveOK(desc), getFullCollectionName(m.collName), 0,
                    number_to_return, query, mods);
  return m;
}

// --- Running ------------------------------------------------------------------

namespace {

using Builder = Result<Operation::legacyMessage> (Operation::*)(
    Buffer&, const description::SelectedServer&) const;

// Build, started event, round trip, finished event, response handling: the
// shape of every legacy exchange that reads a cursor reply.
Status RunLegacyCursor(const Operation& op, Builder build, std::string_view batch_identifier,
                       const ContextPtr& ctx, Buffer& buf, const ServerPtr& srv, Connection& conn,
                       const description::SelectedServer& desc) {
  // `buf` carries the request out and the upconverted reply back, so its old contents are lost.
  // The reply handed to ProcessResponseFn is a view into it.
  buf.clear();
  // A command that cannot be converted returns here, before the started event, so no started event
  // is left without its finished one.
  DRAVO_ASSIGN_OR_RETURN(Operation::legacyMessage m, (op.*build)(buf, desc));
  // Set only now that `m` is in its final place: the event holds a view of m.cmd, which lives
  // until this function returns.
  m.started.cmd = m.Cmd();
  m.started.connID = conn.ID();
  op.publishStartedEvent(ctx, m.started);

  finishedInformation finished;
  finished.cmdName = m.started.cmdName;
  finished.requestID = m.started.requestID;
  finished.connID = m.started.connID;
  // Taken after the build and the started event, so the reported duration covers the round trip
  // and the upconversion only.
  finished.startTime = std::chrono::steady_clock::now();
  Status s = roundTripLegacyCursor(ctx, buf, srv, conn, op.getFullCollectionName(m.collName),
                                   batch_identifier);
  finished.cmdErr = s;
  // On failure `buf` may hold the request or a raw reply, so the response is set only when the
  // upconverted document is there.
  if (s.ok()) finished.response = bsoncore::Document(ByteView(buf));
  op.publishFinishedEvent(ctx, finished);
  if (!s.ok()) return s;
  // Runs after the finished event, so an error from the handler reaches the caller but does not
  // turn the published success into a failure.
  if (op.ProcessResponseFn) {
    return op.ProcessResponseFn(bsoncore::Document(ByteView(buf)), srv, desc.Server, 0);
  }
  return Status::OK();
}

}  // namespace

// A find opens the cursor, so its documents go under the first-batch name; a getMore continues one
// and uses the next-batch name.
Status Operation::legacyFind(const ContextPtr& ctx, Buffer& buf, const ServerPtr& srv,
                             Connection& conn, const description::SelectedServer& desc) const {
  return RunLegacyCursor(*this, &Operation::createLegacyFindWireMessage, firstBatchIdentifier, ctx,
                         buf, srv, conn, desc);
}

Status Operation::legacyGetMore(const ContextPtr& ctx, Buffer& buf, const ServerPtr& srv,
                                Connection& conn, const description::SelectedServer& desc) const {
  return RunLegacyCursor(*this, &Operation::createLegacyGetMoreWiremessage, nextBatchIdentifier,
                         ctx, buf, srv, conn, desc);
}

Status Operation::legacyListCollections(const ContextPtr& ctx, Buffer& buf, const ServerPtr& srv,
                                        Connection& conn,
                                        const description::SelectedServer& desc) const {
  return RunLegacyCursor(*this, &Operation::createLegacyListCollectionsWiremessage,
                         firstBatchIdentifier, ctx, buf, srv, conn, desc);
}

Status Operation::legacyListIndexes(const ContextPtr& ctx, Buffer& buf, const ServerPtr& srv,
                                    Connection& conn,
                                    const description::SelectedServer& desc) const {
  return RunLegacyCursor(*this, &Operation::createLegacyListIndexesWiremessage,
                         firstBatchIdentifier, ctx, buf, srv, conn, desc);
}

// Cannot use RunLegacyCursor, because OP_KILL_CURSORS gets no reply and a read would wait for one.
// It writes, then makes up a reply for the finished event. ProcessResponseFn is not called.
Status Operation::legacyKillCursors(const ContextPtr& ctx, Buffer& buf, const ServerPtr& srv,
                                    Connection& conn,
                                    const description::SelectedServer& desc) const {
  buf.clear();
  DRAVO_ASSIGN_OR_RETURN(legacyMessage m, createLegacyKillCursorsWiremessage(buf, desc));
  m.started.cmd = m.Cmd();
  m.started.connID = conn.ID();
  publishStartedEvent(ctx, m.started);

  finishedInformation finished;
  finished.cmdName = m.started.cmdName;
  finished.requestID = m.started.requestID;
  finished.connID = m.started.connID;
  // The server answers nothing, so there is no duration to report.
  if (Status w = conn.WriteWireMessage(ctx, buf); !w.ok()) {
    // There is no roundTripLegacyCursor on this path, so the labelling and the report to the error
    // processor are done here by hand.
    Status err = NetworkFailure(w, nullptr, true);
    if (auto* ep = dynamic_cast<ErrorProcessor*>(srv.get())) ep->ProcessError(err, conn);
    finished.cmdErr = err;
    publishFinishedEvent(ctx, finished);
    return err;
  }
  Buffer reply;
  const int32_t idx = bsoncore::AppendDocumentStart(reply);
  bsoncore::AppendInt32Element(reply, "ok", 1);
  bsoncore::Value cursors = m.Cmd().Lookup("cursors");
  // Nothing tells which cursors were really closed, so all requested ids are listed as unknown.
  // The builder has already insisted on a "cursors" array, so the lookup finds one.
  bsoncore::AppendArrayElement(reply, "cursorsUnknown", cursors.Data);
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(reply, idx));
  // The response is a view into `reply`, which has to outlive the publishing below.
  finished.response = bsoncore::Document(ByteView(reply));
  publishFinishedEvent(ctx, finished);
  return Status::OK();
}

}  // namespace dravo::driver
