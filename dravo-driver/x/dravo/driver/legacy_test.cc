// The legacy message forms, checked on the bytes they put on a scripted
// connection.
#include <gtest/gtest.h>

#include <cstring>

#include "dravo-driver/x/dravo/driver/drivertest/fakes.h"
#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravo-driver/x/dravo/driver/test_json.h"
#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"

namespace dravo::driver {
namespace {

using drivertest::FakeConnection;
using drivertest::FakeDeployment;
using drivertest::FakeServer;
using drivertest::ServerDesc;

// Copied with memcpy because fields after a name of varying length need not be aligned. The bytes
// are taken in host order, which matches the wire on a little-endian machine.
int32_t I32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The fields of a written OP_QUERY.
struct Query {
  // What the server would see, taken apart again so that tests can compare single fields.
  // `selector` is empty when no projection was sent, which differs from one that is {}.
  int32_t opcode = 0;
  int32_t flags = 0;
  std::string ns;
  int32_t skip = 0;
  int32_t to_return = 0;
  Buffer query;
  std::optional<Buffer> selector;
};

// Walks the message by position and checks no bounds, so it suits only complete OP_QUERY messages.
Query ParseQuery(const Buffer& msg) {
  Query q;
  // The header is four 32-bit numbers: length, request id, response-to and opcode. That puts the
  // opcode at byte 12 and the body at byte 16.
  q.opcode = I32(msg.data() + 12);
  const uint8_t* p = msg.data() + 16;
  q.flags = I32(p);
  p += 4;
  // The name ends in a zero byte, so its size plus one leads to the skip count.
  q.ns = reinterpret_cast<const char*>(p);
  p += q.ns.size() + 1;
  q.skip = I32(p);
  q.to_return = I32(p + 4);
  p += 8;
  const uint8_t* end = msg.data() + msg.size();
  // A BSON document begins with its own total length, which tells where the query ends.
  q.query.assign(p, p + I32(p));
  p += q.query.size();
  // There is no field that announces a projection; bytes left before the end of the message are
  // the only sign of one.
  if (p < end) q.selector = Buffer(p, p + I32(p));
  return q;
}

// An OP_REPLY answering with the documents and the cursor id.
Buffer LegacyReply(int64_t cursor_id, const std::vector<Buffer>& docs, int32_t flags = 0) {
  // The body is laid out as flags, cursor id, starting position and document count, then the
  // documents back to back.
  Buffer m;
  const int32_t len = wiremessage::AppendHeaderStart(m, 7, 0, wiremessage::OpCode::OpReply);
  auto put32 = [&](int32_t v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    m.insert(m.end(), b, b + 4);
  };
  put32(flags);
  const auto* c = reinterpret_cast<const uint8_t*>(&cursor_id);
  m.insert(m.end(), c, c + 8);
  put32(0);
  put32(static_cast<int32_t>(docs.size()));
  for (const Buffer& d : docs) m.insert(m.end(), d.begin(), d.end());
  // The buffer began empty, so its size is the length of the message.
  bsoncore::UpdateLength(m, len, static_cast<int32_t>(m.size()));
  return m;
}

// One scripted connection behind a fake server and deployment. By default it speaks wire version
// 3, where find, getMore and killCursors still take their legacy forms, and it answers with an
// empty batch and cursor id 0.
struct LegacyRig {
  std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
  std::shared_ptr<FakeDeployment> deployment;
  std::shared_ptr<FakeConnection> conn;

  explicit LegacyRig(std::optional<int32_t> max_wire = 3,
                     description::TopologyKind kind = description::TopologyKind::Single,
                     description::ServerKind server_kind = description::ServerKind::Standalone) {
    description::Server d = ServerDesc(max_wire.value_or(0), server_kind);
    // No wire version at all is a case of its own and not the same as version 0, so the field is
    // cleared instead of being left at the 0 set above.
    if (!max_wire) d.WireVersion.reset();
    conn = std::make_shared<FakeConnection>(d);
    conn->handler = [](ByteView) { return LegacyReply(0, {}); };
    server->conns.push_back(conn);
    deployment = std::make_shared<FakeDeployment>(server, kind);
  }
  // `kind` only makes the legacy form available. Execute still picks the route from the
  // connection's wire version, as the routing test below shows.
  Operation Op(const std::string& cmd_json, LegacyOperationKind kind) const {
    Operation op;
    op.CommandFn = Elements(cmd_json);
    op.Database = "shop";
    op.Deployment = deployment;
    op.Legacy = kind;
    return op;
  }
  // Runs a find and hands back what went on the wire.
  Query Find(const std::string& cmd_json) {
    Operation op = Op(cmd_json, LegacyOperationKind::LegacyFind);
    Status s = op.Execute(Context::Background());
    EXPECT_TRUE(s.ok()) << cmd_json << ": " << s.ToString();
    // A failed Execute may have written nothing. The empty Query then makes the caller's
    // comparisons fail instead of reading past the end of the list.
    if (conn->written.empty()) return {};
    return ParseQuery(conn->written.back());
  }
};

// The expected counts come out in two steps, the reading of the command and then
// calculateNumberToReturn. A batch size of 1 is raised to 2 first; limit 5 with singleBatch is
// turned into -5 first.
TEST(LegacyFind, NumberToReturnFromLimitBatchSizeAndSingleBatch) {
  struct Case {
    std::string cmd;
    int32_t want;
  } cases[] = {
      {R"({"find": "orders", "batchSize": 1})", 2},
      {R"({"find": "orders", "limit": {"$numberLong": "5"}, "singleBatch": true})", -5},
      {R"({"find": "orders", "limit": {"$numberLong": "5"}, "batchSize": 0})", 5},
      {R"({"find": "orders", "limit": {"$numberLong": "0"}, "batchSize": 7})", 7},
      {R"({"find": "orders", "limit": {"$numberLong": "10"}, "batchSize": 4})", 4},
      {R"({"find": "orders", "limit": {"$numberLong": "3"}, "batchSize": 4})", 3},
      {R"({"find": "orders", "limit": {"$numberLong": "4"}, "batchSize": 4})", 4},
      {R"({"find": "orders", "limit": {"$numberLong": "-3"}, "batchSize": 100})", -3},
      {R"({"find": "orders", "limit": {"$numberLong": "-3"}})", -3},
      {R"({"find": "orders"})", 0},
  };
  for (const Case& c : cases) {
    // A fresh rig for each case, so that the message looked at can only come from that case.
    LegacyRig rig;
    EXPECT_EQ(rig.Find(c.cmd).to_return, c.want) << c.cmd;
  }
  // Called directly, with no command around it: a negative limit wins over a batch size, and two
  // unset values give 0.
  EXPECT_EQ(calculateNumberToReturn(-3, 9), -3);
  EXPECT_EQ(calculateNumberToReturn(0, 0), 0);
}

// The first block mixes modifiers with a key that has no legacy form: sort and hint follow
// "$query" in the command's order, while readConcern is missing from the message.
TEST(LegacyFind, QueryDocumentModifiersFlagsAndProjection) {
  {
    LegacyRig rig;
    Query q = rig.Find(
        R"({"find": "orders", "filter": {"a": 1}, "sort": {"b": 1}, "hint": "b_1",
            "skip": {"$numberLong": "4294967301"}, "tailable": false, "readConcern": {"level": "local"}})");
    EXPECT_EQ(q.opcode, 2004);
    EXPECT_EQ(q.ns, "shop.orders");
    // 4294967301 is 4294967296 + 5, so the low half is 5.
    EXPECT_EQ(q.skip, 5);  // only the low 32 bits travel
    EXPECT_EQ(q.flags, wiremessage::SlaveOK | wiremessage::TailableCursor);
    EXPECT_EQ(q.query, Json(R"({"$query": {"a": 1}, "$orderby": {"b": 1}, "$hint": "b_1"})"));
    EXPECT_FALSE(q.selector.has_value());
  }
  {
    LegacyRig rig;
    // There is a projection but no modifier, so the query is the bare empty filter without a
    // "$query" around it.
    Query q = rig.Find(R"({"find": "orders", "projection": {}})");
    EXPECT_EQ(q.query, Json("{}"));
    ASSERT_TRUE(q.selector.has_value());  // an empty projection is still sent
    EXPECT_EQ(*q.selector, Json("{}"));
  }
  {
    LegacyRig rig;
    Query q = rig.Find(
        R"({"find": "orders", "showRecordId": true, "maxTimeMS": {"$numberLong": "9"},
            "awaitData": true, "noCursorTimeout": true, "oplogReplay": true,
            "allowPartialResults": true})");
    // maxTimeMS is still a 64-bit integer here, since modifiers keep the BSON type they had in the
    // command. The three other kinds of option become flag bits and leave no trace in the
    // document.
    EXPECT_EQ(q.query, Json(R"({"$query": {}, "$showDiskLoc": true,
                                "$maxTimeMS": {"$numberLong": "9"}})"));
    EXPECT_EQ(q.flags, wiremessage::SlaveOK | wiremessage::AwaitData |
                           wiremessage::NoCursorTimeout | wiremessage::OplogReplay |
                           wiremessage::Partial);
  }
}

// Two things vary with the server: the flag bit, and whether the read preference is written into
// the query.
TEST(LegacyFind, ReadPreferenceAndSlaveOKByTopology) {
  auto secondary =
      std::make_shared<readpref::ReadPref>(*readpref::New(readpref::Mode::SecondaryMode));
  {
    // A router gets the read preference inside the query, and no flag for primary.
    LegacyRig rig(3, description::TopologyKind::Single, description::ServerKind::Dravos);
    Operation op = rig.Op(R"({"find": "orders"})", LegacyOperationKind::LegacyFind);
    ASSERT_TRUE(op.Execute(Context::Background()).ok());
    EXPECT_EQ(ParseQuery(rig.conn->written[0]).flags, 0);

    LegacyRig rig2(3, description::TopologyKind::Sharded, description::ServerKind::Dravos);
    Operation op2 = rig2.Op(R"({"find": "orders"})", LegacyOperationKind::LegacyFind);
    op2.ReadPreference = secondary;
    ASSERT_TRUE(op2.Execute(Context::Background()).ok());
    Query q = ParseQuery(rig2.conn->written[0]);
    EXPECT_EQ(q.flags, wiremessage::SlaveOK);
    // The find has no modifiers of its own, so the read preference alone brings about the "$query"
    // form.
    EXPECT_EQ(q.query, Json(R"({"$query": {}, "$readPreference": {"mode": "secondary"}})"));
  }
  {
    LegacyRig rig(3, description::TopologyKind::Single, description::ServerKind::Standalone);
    // A direct connection to a standalone server gets the flag although the operation sets no read
    // preference.
    EXPECT_EQ(rig.Find(R"({"find": "orders"})").flags, wiremessage::SlaveOK);
  }
}

// Follows one find through its three observers: the started event sees the command as built, while
// the succeeded event and ProcessResponseFn both see the upconverted reply.
TEST(LegacyFind, UpconvertedReplyAndEvents) {
  LegacyRig rig;
  rig.conn->handler = [](ByteView) {
    return LegacyReply(77, {Json(R"({"_id": 1})"), Json(R"({"_id": 2})")});
  };
  std::vector<std::string> started;
  std::vector<Buffer> succeeded;
  auto monitor = std::make_shared<event::CommandMonitor>();
  monitor->Started = [&](const ContextPtr&, const event::CommandStartedEvent& e) {
    started.push_back(e.CommandName);
    // The bytes are copied and compared inside the callback, while the event's view is certain to
    // be alive.
    EXPECT_EQ(Buffer(e.Command.View().Bytes().begin(), e.Command.View().Bytes().end()),
              Json(R"({"find": "orders", "collation": {"locale": "fr"}})"));
  };
  monitor->Succeeded = [&](const ContextPtr&, const event::CommandSucceededEvent& e) {
    succeeded.emplace_back(e.Reply.View().Bytes().begin(), e.Reply.View().Bytes().end());
  };
  Operation op = rig.Op(R"({"find": "orders", "collation": {"locale": "fr"}})",
                        LegacyOperationKind::LegacyFind);
  op.CommandMonitor = monitor;
  Buffer seen;
  op.ProcessResponseFn = [&](bsoncore::Document reply, const ServerPtr&, const description::Server&,
                             int index) {
    EXPECT_EQ(index, 0);
    // The reply is a view into the operation's buffer, so the test keeps its own copy for the
    // comparison after Execute.
    seen.assign(reply.Bytes().begin(), reply.Bytes().end());
    return Status::OK();
  };
  ASSERT_TRUE(op.Execute(Context::Background()).ok());
  // The scripted OP_REPLY held only two documents and the id 77. The "ok", the batch name and the
  // namespace are added by the upconversion.
  const Buffer want = Json(R"({"ok": 1, "cursor": {"firstBatch": [{"_id": 1}, {"_id": 2}],
                                "id": {"$numberLong": "77"}, "ns": "shop.orders"}})");
  EXPECT_EQ(seen, want);
  EXPECT_EQ(started, std::vector<std::string>{"find"});
  ASSERT_EQ(succeeded.size(), 1u);
  EXPECT_EQ(succeeded[0], want);
  // The unknown key went to the monitor but not onto the wire.
  EXPECT_EQ(ParseQuery(rig.conn->written[0]).query, Json("{}"));
}

// After the 16-byte header come a zero, the name with its zero byte, the count and the cursor id.
// "shop.orders" has 11 characters, so the count is at byte 32, the id at byte 36 and the end at
// byte 44.
TEST(LegacyGetMore, MessageAndNextBatch) {
  LegacyRig rig;
  rig.conn->handler = [](ByteView) { return LegacyReply(0, {}); };
  Operation op = rig.Op(
      R"({"getMore": {"$numberLong": "123456789012"}, "collection": "orders",
          "maxTimeMS": {"$numberLong": "5"}})",
      LegacyOperationKind::LegacyGetMore);
  Buffer seen;
  op.ProcessResponseFn = [&](bsoncore::Document reply, const ServerPtr&, const description::Server&,
                             int) {
    seen.assign(reply.Bytes().begin(), reply.Bytes().end());
    return Status::OK();
  };
  ASSERT_TRUE(op.Execute(Context::Background()).ok());
  const Buffer& m = rig.conn->written.at(0);
  EXPECT_EQ(I32(m.data() + 12), 2005);
  EXPECT_EQ(I32(m.data() + 16), 0);
  const std::string ns = reinterpret_cast<const char*>(m.data() + 20);
  EXPECT_EQ(ns, "shop.orders");
  EXPECT_EQ(I32(m.data() + 21 + ns.size()), 0);  // no batch size; maxTimeMS is not sent
  int64_t id;
  std::memcpy(&id, m.data() + 25 + ns.size(), 8);
  // The id is larger than 32 bits can hold, so the check would fail if only half of it were sent.
  EXPECT_EQ(id, 123456789012);
  // The exact size shows that nothing follows the cursor id.
  EXPECT_EQ(m.size(), 33 + ns.size());
  // The documents go under "nextBatch" here, and an empty batch is still written as an array.
  EXPECT_EQ(seen, Json(R"({"ok": 1, "cursor": {"nextBatch": [], "id": {"$numberLong": "0"},
                            "ns": "shop.orders"}})"));
}

TEST(LegacyKillCursors, ReadsNothingBackAndSynthesisesItsReply) {
  LegacyRig rig;
  // With no handler the connection follows `steps`. Their second entry is the result of the write
  // and the third that of the read.
  rig.conn->handler = nullptr;
  rig.conn->steps = {{{}, {}, NewError("must not be read")}};
  std::vector<int64_t> durations;
  Buffer reply;
  auto monitor = std::make_shared<event::CommandMonitor>();
  monitor->Succeeded = [&](const ContextPtr&, const event::CommandSucceededEvent& e) {
    durations.push_back(e.Finished.DurationNanos);
    reply.assign(e.Reply.View().Bytes().begin(), e.Reply.View().Bytes().end());
  };
  Operation op = rig.Op(
      R"({"killCursors": "orders", "cursors": [{"$numberLong": "5"}, {"$numberLong": "6"}]})",
      LegacyOperationKind::LegacyKillCursors);
  op.CommandMonitor = monitor;
  bool called = false;
  op.ProcessResponseFn = [&](bsoncore::Document, const ServerPtr&, const description::Server&,
                             int) {
    called = true;
    return Status::OK();
  };
  // The scripted read would fail: success means nothing was read.
  ASSERT_TRUE(op.Execute(Context::Background()).ok());
  // The made-up reply goes to the monitor only; the operation's own handler does not see it.
  EXPECT_FALSE(called);
  ASSERT_EQ(rig.conn->written.size(), 1u);
  const Buffer& m = rig.conn->written[0];
  EXPECT_EQ(I32(m.data() + 12), 2007);
  // The 16-byte header, then 8 bytes for the zero and the count, then two ids of 8 bytes: 40 in
  // all.
  EXPECT_EQ(m.size(), 16u + 8u + 16u);
  EXPECT_EQ(I32(m.data() + 20), 2);
  int64_t second;
  // The ids start at byte 24, so the second one is at byte 32.
  std::memcpy(&second, m.data() + 32, 8);
  EXPECT_EQ(second, 6);
  // The finished event is given no start time for this operation, and its duration comes out as 0.
  EXPECT_EQ(durations, std::vector<int64_t>{0});
  EXPECT_EQ(reply, Json(R"({"ok": 1, "cursorsUnknown": [{"$numberLong": "5"},
                                                       {"$numberLong": "6"}]})"));
}

// Three failures at three stages: the write breaks, the reply is an error to the decoder, and the
// command cannot be converted. They differ in what is sent and in whether the server's error
// processor is called.
TEST(Legacy, TransportFailuresCarryTheirLabelsAndReachTheServer) {
  LegacyRig rig;
  rig.conn->handler = nullptr;
  rig.conn->steps = {{{}, NewError("broken pipe"), {}}};
  Operation op = rig.Op(R"({"find": "orders"})", LegacyOperationKind::LegacyFind);
  Status s = op.Execute(Context::Background());
  ASSERT_NE(s.As<Error>(), nullptr) << s.ToString();
  // The labels come from the wrapping in NetworkFailure, while the message is still that of the
  // scripted write error.
  EXPECT_EQ(s.As<Error>()->Labels,
            (std::vector<std::string>{"TransientTransactionError", "NetworkError"}));
  EXPECT_EQ(s.As<Error>()->Msg, "broken pipe");
  ASSERT_EQ(rig.server->processed.size(), 1u);
  EXPECT_FALSE(rig.server->processed[0].ok());

  // A reply flagged CursorNotFound is the decoder's error, also reported.
  LegacyRig gone;
  gone.conn->handler = [](ByteView) { return LegacyReply(0, {}, wiremessage::CursorNotFound); };
  Operation gm = gone.Op(R"({"getMore": {"$numberLong": "1"}, "collection": "orders"})",
                         LegacyOperationKind::LegacyGetMore);
  // The transport worked, so the error arises in upconvertCursorResponse. The processor has by
  // then been called once for the round trip.
  EXPECT_TRUE(gm.Execute(Context::Background()).Is(ErrCursorNotFound()));
  EXPECT_EQ(gone.server->processed.size(), 1u);

  // A conversion that fails sends nothing and reaches no server.
  LegacyRig bad;
  // A string among the cursor ids stops the builder before the message is begun.
  Operation k = bad.Op(R"({"killCursors": "orders", "cursors": ["x"]})",
                       LegacyOperationKind::LegacyKillCursors);
  EXPECT_FALSE(k.Execute(Context::Background()).ok());
  EXPECT_TRUE(bad.conn->written.empty());
  EXPECT_TRUE(bad.server->processed.empty());
}

// The guard is the pattern that hides index entries. It stands alone when the command has no
// filter, and is the first clause of an "$and" as soon as there is one, even if that is {}.
TEST(LegacyListCollections, NameFilterAndGuard) {
  const std::string guard =
      R"({"name": {"$regularExpression": {"pattern": "^[^$]*$", "options": ""}}})";
  struct Case {
    std::string cmd;
    std::string query;
  } cases[] = {
      {R"({"listCollections": 1, "nameOnly": true, "cursor": {"batchSize": 3}})", guard},
      {R"({"listCollections": 1, "filter": {}})", R"({"$and": [)" + guard + ", {}]}"},
      {R"({"listCollections": 1, "filter": {"name": "users"}})",
       R"({"$and": [)" + guard + R"(, {"name": "shop.users"}]})"},
      {R"({"listCollections": 1, "filter": {"options.capped": true, "$or": [{"name": "a"}]}})",
       R"({"$and": [)" + guard + R"(, {"options.capped": true, "$or": [{"name": "a"}]}]})"},
  };
  for (const Case& c : cases) {
    // Version 2, because from version 3 on the listings are sent as commands and the query built
    // here would not appear.
    LegacyRig rig(2);
    std::vector<Buffer> cmds;
    auto monitor = std::make_shared<event::CommandMonitor>();
    monitor->Started = [&](const ContextPtr&, const event::CommandStartedEvent& e) {
      EXPECT_EQ(e.CommandName, "find");
      cmds.emplace_back(e.Command.View().Bytes().begin(), e.Command.View().Bytes().end());
    };
    Operation op = rig.Op(c.cmd, LegacyOperationKind::LegacyListCollections);
    op.CommandMonitor = monitor;
    ASSERT_TRUE(op.Execute(Context::Background()).ok()) << c.cmd;
    Query q = ParseQuery(rig.conn->written.at(0));
    EXPECT_EQ(q.ns, "shop.system.namespaces");
    EXPECT_EQ(q.skip, 0);
    // The first case asks for a batch size of 3, yet the count stays 0: the listing does not take
    // its batch size from the command.
    EXPECT_EQ(q.to_return, 0);
    // In the last case the name inside "$or" stays "a". Only a top-level name gets the database in
    // front of it.
    EXPECT_EQ(q.query, Json(c.query)) << c.cmd;
    ASSERT_EQ(cmds.size(), 1u);
    // The command in the event names the collection without its database; on the wire it is the
    // full "shop.system.namespaces".
    EXPECT_EQ(View(cmds[0]).Lookup("find").StringValue(), "system.namespaces");
  }
  // The started event keeps the listing's own switches under the find.
  LegacyRig rig(2);
  Buffer cmd;
  auto monitor = std::make_shared<event::CommandMonitor>();
  monitor->Started = [&](const ContextPtr&, const event::CommandStartedEvent& e) {
    cmd.assign(e.Command.View().Bytes().begin(), e.Command.View().Bytes().end());
  };
  Operation op = rig.Op(R"({"listCollections": 1, "nameOnly": true})",
                        LegacyOperationKind::LegacyListCollections);
  op.CommandMonitor = monitor;
  ASSERT_TRUE(op.Execute(Context::Background()).ok());
  // The first element has been replaced and the others kept, so nameOnly is reported although the
  // query did not contain it.
  EXPECT_EQ(cmd, Json(R"({"find": "system.namespaces", "nameOnly": true})"));
}

// An operator document, a pattern and a number: none of them can have the database name put in
// front.
TEST(LegacyListCollections, NonStringNameIsErrFilterTypeAndNothingIsSent) {
  for (const char* filter :
       {R"({"name": {"$in": ["a"]}})",
        R"({"name": {"$regularExpression": {"pattern": "a", "options": ""}}})", R"({"name": 3})"}) {
    LegacyRig rig(2);
    Operation op = rig.Op(std::string(R"({"listCollections": 1, "filter": )") + filter + "}",
                          LegacyOperationKind::LegacyListCollections);
    Status s = op.Execute(Context::Background());
    // The exact error value is compared, since callers may want to tell this case from other
    // failures.
    EXPECT_TRUE(s.Is(ErrFilterType())) << filter << ": " << s.ToString();
    EXPECT_EQ(s.ToString(), "filter for list collections operation must be a string");
    // The filter is transformed before the message is written, so the connection stays unused.
    EXPECT_TRUE(rig.conn->written.empty());
  }
}

// Two namespaces are involved: "shop.orders" is what the query asks about, and
// "shop.system.indexes" is where it is sent and what the reply reports.
TEST(LegacyListIndexes, QueriesSystemIndexes) {
  LegacyRig rig(2, description::TopologyKind::Single, description::ServerKind::Dravos);
  rig.conn->handler = [](ByteView) { return LegacyReply(9, {Json(R"({"name": "_id_"})")}); };
  Operation op = rig.Op(
      R"({"listIndexes": "orders", "cursor": {"batchSize": 1}, "maxTimeMS": {"$numberLong": "20"}})",
      LegacyOperationKind::LegacyListIndexes);
  Buffer seen;
  op.ProcessResponseFn = [&](bsoncore::Document reply, const ServerPtr&, const description::Server&,
                             int) {
    seen.assign(reply.Bytes().begin(), reply.Bytes().end());
    return Status::OK();
  };
  ASSERT_TRUE(op.Execute(Context::Background()).ok());
  Query q = ParseQuery(rig.conn->written.at(0));
  EXPECT_EQ(q.ns, "shop.system.indexes");
  EXPECT_EQ(q.to_return, 1);
  EXPECT_EQ(q.query,
            Json(R"({"$query": {"ns": "shop.orders"}, "$maxTimeMS": {"$numberLong": "20"}})"));
  EXPECT_EQ(seen, Json(R"({"ok": 1, "cursor": {"firstBatch": [{"name": "_id_"}],
                            "id": {"$numberLong": "9"}, "ns": "shop.system.indexes"}})"));
}

// Each row gives the opcode expected for a wire version. Opcode 2004 is used by a legacy query and
// by a command sent to "$cmd" alike, so those rows also need a look at the collection name.
TEST(Legacy, RoutingByWireVersion) {
  struct Case {
    std::optional<int32_t> max_wire;
    LegacyOperationKind kind;
    std::string cmd;
    int32_t opcode;  // of the message sent
  } cases[] = {
      {std::nullopt, LegacyOperationKind::LegacyFind, R"({"find": "a"})", 2004},
      {std::nullopt, LegacyOperationKind::LegacyGetMore,
       R"({"getMore": {"$numberLong": "1"}, "collection": "a"})", 2005},
      {std::nullopt, LegacyOperationKind::LegacyKillCursors,
       R"({"killCursors": "a", "cursors": []})", 2007},
      {std::nullopt, LegacyOperationKind::LegacyListCollections, R"({"listCollections": 1})", 2004},
      {std::nullopt, LegacyOperationKind::LegacyListIndexes, R"({"listIndexes": "a"})", 2004},
      {3, LegacyOperationKind::LegacyGetMore,
       R"({"getMore": {"$numberLong": "1"}, "collection": "a"})", 2005},
      {3, LegacyOperationKind::LegacyKillCursors, R"({"killCursors": "a", "cursors": []})", 2007},
      {3, LegacyOperationKind::LegacyListCollections, R"({"listCollections": 1})", 2004},
      {4, LegacyOperationKind::LegacyFind, R"({"find": "a"})", 2004},
      {6, LegacyOperationKind::LegacyGetMore,
       R"({"getMore": {"$numberLong": "1"}, "collection": "a"})", 2013},
  };
  for (const Case& c : cases) {
    LegacyRig rig(c.max_wire);
    // The answer has to fit the route that was taken, which the handler reads off the request: an
    // OP_MSG reply for 2013, a command document for "$cmd", and a plain empty batch otherwise.
    rig.conn->handler = [](ByteView req) {
      // Commands are answered as commands, legacy queries with an empty batch.
      const int32_t op = I32(req.data() + 12);
      Buffer ok = Json(R"({"ok": 1, "cursor": {"firstBatch": [], "id": {"$numberLong": "0"},
                                               "ns": "shop.a"}})");
      if (op == 2013) return drivertest::MsgReply(ok);
      const std::string ns = reinterpret_cast<const char*>(req.data() + 20);
      return ns.ends_with(".$cmd") ? LegacyReply(0, {ok}) : LegacyReply(0, {});
    };
    Operation op = rig.Op(c.cmd, c.kind);
    Status s = op.Execute(Context::Background());
    EXPECT_TRUE(s.ok()) << c.cmd << ": " << s.ToString();
    ASSERT_EQ(rig.conn->written.size(), 1u) << c.cmd;
    const Buffer& m = rig.conn->written[0];
    EXPECT_EQ(I32(m.data() + 12), c.opcode) << c.cmd;
    if (c.opcode == 2004) {
      const std::string ns = reinterpret_cast<const char*>(m.data() + 20);
      const bool command_form = ns.ends_with(".$cmd");
      // Without a wire version everything is legacy. At 3 only the listings have become commands,
      // and from 4 on the others have too. The comparison of kinds relies on the listing kinds
      // coming last in the enum.
      const bool want_command =
          c.max_wire.has_value() &&
          (*c.max_wire >= 4 ||
           (*c.max_wire == 3 && c.kind >= LegacyOperationKind::LegacyListCollections));
      EXPECT_EQ(command_form, want_command) << c.cmd << " " << ns;
    }
    // The connection is closed exactly once on every route, including killCursors, which reads no
    // reply.
    EXPECT_EQ(rig.conn->closes, 1);
  }
}

}  // namespace
}  // namespace dravo::driver
