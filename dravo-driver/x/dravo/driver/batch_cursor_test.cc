/*
 * Checks how a cursor reply is parsed, when BatchCursor sends a getMore, how a legacy limit cuts a
 * batch and how legacy collection names are rewritten. CursorRig feeds a JSON reply through
 * NewCursorResponse and NewBatchCursor against a fake server with one fake connection. A test that
 * expects traffic fills the connection's steps before calling Next, then reads the sent messages
 * from its written list. Session, clock and context are null throughout.
 */
#include "dravo-driver/x/dravo/driver/batch_cursor.h"

#include <gtest/gtest.h>

#include "dravo-driver/x/dravo/driver/drivertest/fakes.h"
#include "dravo-driver/x/dravo/driver/test_json.h"

namespace dravo::driver {
namespace {

// Each bad reply must give its exact message. A missing field is reported with the BSON type
// "invalid", as the first case shows for "cursor".
TEST(CursorResponse, FieldTypes) {
  struct Case {
    const char* reply;
    const char* err;
  } cases[] = {
      {R"({"ok": 1})", "cursor should be an embedded document but is of BSON type invalid"},
      {R"({"cursor": 1})",
       "cursor should be an embedded document but is of BSON type 32-bit integer"},
      {R"({"cursor": {"id": 1}})", "id should be an int64 but it is a BSON 32-bit integer"},
      {R"({"cursor": {"ns": 1}})", "ns should be a string but is a BSON 32-bit integer"},
      {R"({"cursor": {"ns": "db"}})",
       "ns field must contain a valid namespace, but is missing '.'"},
      {R"({"cursor": {"firstBatch": {}}})",
       "firstBatch should be an array but is a BSON embedded document"},
      {R"({"cursor": {"postBatchResumeToken": 1}})",
       "post batch resume token should be a document but it is a BSON 32-bit integer"},
  };
  for (const Case& c : cases) {
    Buffer d = Json(c.reply);
    // No owner is passed, so the response's views rest on d, which must outlive r.
    Result<CursorResponse> r = NewCursorResponse(View(d), nullptr, {}, nullptr);
    EXPECT_EQ(r.status().ToString(), c.err) << c.reply;
  }
  // The namespace splits at its first dot: "db.coll.sub" gives database "db" and collection
  // "coll.sub".
  Buffer d = Json(
      R"({"cursor": {"id": {"$numberLong": "5"}, "ns": "db.coll.sub", "firstBatch": [{"a": 1}]}})");
  Result<CursorResponse> r = NewCursorResponse(View(d), nullptr, {}, nullptr);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->Database, "db");
  EXPECT_EQ(r->Collection, "coll.sub");
  EXPECT_EQ(r->ID, 5);
  EXPECT_EQ(r->FirstBatch->DocumentCount(), 1u);
}

struct CursorRig {
  std::shared_ptr<drivertest::FakeServer> server = std::make_shared<drivertest::FakeServer>();
  std::shared_ptr<drivertest::FakeConnection> conn =
      std::make_shared<drivertest::FakeConnection>(drivertest::ServerDesc(9));
  // The reply bytes of the latest Make, shared with the response as its owner.
  std::shared_ptr<Buffer> first;
  CursorRig() { server->conns.push_back(conn); }

  // max_wire goes only into the description handed to the response; the connection's own
  // description stays at 9.
  std::unique_ptr<BatchCursor> Make(const std::string& reply, CursorOptions opts = {},
                                    int max_wire = 9) {
    first = std::make_shared<Buffer>(Json(reply));
    auto r = NewCursorResponse(View(*first), server, drivertest::ServerDesc(max_wire), first);
    EXPECT_TRUE(r.ok()) << r.status().ToString();
    auto bc = NewBatchCursor(*r, nullptr, nullptr, opts);
    EXPECT_TRUE(bc.ok()) << bc.status().ToString();
    return std::move(bc).value();
  }
};

TEST(BatchCursor, FirstBatchRules) {
  {
    // With id 0 there is no server cursor, so the second Next ends without a getMore and Close has
    // nothing to kill.
    CursorRig rig;
    auto bc = rig.Make(
        R"({"cursor": {"id": {"$numberLong": "0"}, "ns": "d.c", "firstBatch": [{"a": 1}]}})");
    EXPECT_TRUE(bc->Next(nullptr));
    EXPECT_FALSE(bc->Next(nullptr));
    EXPECT_TRUE(bc->Close(nullptr).ok());
    EXPECT_TRUE(rig.conn->written.empty());
  }
  {
    CursorRig rig;
    rig.conn->steps = {
        {drivertest::MsgReply(
             Json(R"({"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "nextBatch": [{"b": 2}]}})")),
         {},
         {}}};
    // An open cursor with an empty first batch: the first Next returns false without any traffic,
    // and the second one sends the getMore.
    auto bc =
        rig.Make(R"({"cursor": {"id": {"$numberLong": "7"}, "ns": "d.c", "firstBatch": []}})");
    EXPECT_FALSE(bc->Next(nullptr));
    EXPECT_TRUE(rig.conn->written.empty());
    EXPECT_TRUE(bc->Next(nullptr));
    ASSERT_EQ(rig.conn->written.size(), 1u);
    // The command document starts 21 bytes into the written message.
    bsoncore::Document body(ByteView(rig.conn->written[0]).subspan(21));
    std::vector<std::string> keys;
    bsoncore::ElementCursor c(body);
    while (c.Next()) keys.emplace_back(c.Key());
    // BatchSize and MaxTimeMS were left at 0, so neither appears among the keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"getMore", "collection", "$db", "$readPreference"}));
    EXPECT_EQ(body.Lookup("getMore").Int64(), 7);
    EXPECT_EQ(bc->ID(), 0);
    // The batch views the cursor's own copy of the reply.
    auto doc = bc->Batch().Next();
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->Lookup("b").Int32(), 2);
  }
}

// Wire version 3 makes the cursor honour Limit itself, so five documents are cut to three.
TEST(BatchCursor, LegacyLimitCutsTheFirstBatch) {
  CursorRig rig;
  CursorOptions opts;
  opts.Limit = 3;
  auto bc = rig.Make(R"({"cursor": {"id": {"$numberLong": "9"}, "ns": "d.c",
      "firstBatch": [{"a": 1}, {"a": 2}, {"a": 3}, {"a": 4}, {"a": 5}]}})",
                     opts, 3);
  ASSERT_TRUE(bc->Next(nullptr));
  EXPECT_EQ(bc->Batch().DocumentCount(), 3u);
}

// "db.coll" becomes "coll" with its options kept, while "plain", which has no prefix, passes
// unchanged.
TEST(ListCollectionsCursor, LegacyNamesLoseTheirDatabase) {
  CursorRig rig;
  auto bc = rig.Make(R"({"cursor": {"id": {"$numberLong": "0"}, "ns": "d.$cmd",
      "firstBatch": [{"name": "db.coll", "options": {"capped": true}}, {"name": "plain"}]}})");
  auto lc = NewLegacyListCollectionsBatchCursor(std::move(bc));
  ASSERT_TRUE(lc.ok());
  ASSERT_TRUE((*lc)->Next(nullptr));
  std::vector<bsoncore::Document> docs;
  ASSERT_TRUE((*lc)->Batch().Documents(&docs).ok());
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].String(), R"({"name": "coll","options": {"capped": true}})");
  EXPECT_EQ(docs[1].Lookup("name").StringValue(), "plain");
  // A null cursor is refused with an error at construction.
  EXPECT_EQ(NewListCollectionsBatchCursor(nullptr).status().ToString(),
            "batch cursor must not be nil");
}

}  // namespace
}  // namespace dravo::driver
