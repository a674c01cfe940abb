// Reply readers of the write, drop and listDatabases builders, and the command
// documents the builders send.
#include <gtest/gtest.h>

#include "dravo-driver/x/dravo/driver/drivertest/fakes.h"
#include "dravo-driver/x/dravo/driver/operation/aggregate.h"
#include "dravo-driver/x/dravo/driver/operation/command.h"
#include "dravo-driver/x/dravo/driver/operation/drop.h"
#include "dravo-driver/x/dravo/driver/operation/ismaster.h"
#include "dravo-driver/x/dravo/driver/operation/write.h"
#include "dravo-driver/x/dravo/driver/test_json.h"

namespace dravo::operation {
namespace {

using driver::Json;
using driver::View;

// The two readers differ in strictness. buildNResult converts other number types, so 2.0 gives 2
// and a 64-bit 7 gives 7, while buildUpdateResult takes a 32-bit integer only. An expected error
// of "" stands for an OK status.
TEST(Readers, InsertAndUpdateCounts) {
  struct Case {
    const char* reply;
    int32_t n;
    const char* err;
  } n_cases[] = {
      {R"({"ok": 1, "n": 2.0})", 2, ""},
      {R"({"ok": 1, "n": {"$numberLong": "7"}})", 7, ""},
      {R"({"ok": 1, "n": "3"})", 0,
       "response field 'n' is type int32, but received BSON type string"},
  };
  for (const Case& c : n_cases) {
    Buffer d = Json(c.reply);
    // Starts at -1 so that the expected 0 for the string "3" shows that the reader wrote the value
    // itself.
    int32_t n = -1;
    Status s = buildNResult(View(d), &n);
    EXPECT_EQ(n, c.n) << c.reply;
    EXPECT_EQ(s.ToString(), c.err) << c.reply;
  }
  // The 64-bit n leaves N at 0 and sets an error. Of the upserted entries the first is kept, "x"
  // ends the array, and the entry with index 4 is never reached. The error for "x" replaces the
  // one for n, so it is the one returned.
  Buffer upd = Json(R"({"n": {"$numberLong": "2"}, "nModified": 1,
      "upserted": [{"index": 3, "_id": 9}, "x", {"index": 4, "_id": 10}]})");
  UpdateResult r;
  Status s = buildUpdateResult(View(upd), &r);
  EXPECT_EQ(r.N, 0);
  EXPECT_EQ(r.NModified, 1);
  ASSERT_EQ(r.Upserted.size(), 1u);
  EXPECT_EQ(r.Upserted[0].Index, 3);
  EXPECT_EQ(s.ToString(), "upserted value is type document, but received BSON type string");
}

// A wrongly typed field keeps its empty value and reports an error, while the other fields are
// still filled in, so both the results and the status are checked.
TEST(Readers, DropAndListDatabases) {
  Buffer drop = Json(R"({"nIndexesWas": {"$numberLong": "3"}, "ns": 5})");
  DropCollectionResult dr;
  Status s = buildDropCollectionResult(View(drop), &dr);
  EXPECT_EQ(dr.NIndexesWas, 3);
  EXPECT_EQ(dr.Ns, "");
  EXPECT_EQ(s.ToString(),
            "response field 'ns' is type string, but received BSON type 32-bit integer");

  // The entry "b" is no document, yet it keeps its place as a record with an empty name, so "c"
  // stays at position 2. The size 8192.0 is converted to an integer, and the number 1 is not taken
  // as a bool.
  Buffer list = Json(R"({"databases": [{"name": "a", "sizeOnDisk": 8192.0, "empty": false}, "b",
      {"name": "c", "empty": 1}], "totalSize": 10})");
  ListDatabasesResult lr;
  s = buildListDatabasesResult(View(list), &lr);
  ASSERT_EQ(lr.Databases.size(), 3u);
  EXPECT_EQ(lr.Databases[0].Name, "a");
  EXPECT_EQ(lr.Databases[0].SizeOnDisk, 8192);
  EXPECT_EQ(lr.Databases[1].Name, "");
  EXPECT_EQ(lr.Databases[2].Name, "c");
  EXPECT_FALSE(lr.Databases[2].Empty);
  EXPECT_EQ(lr.TotalSize, 10);
  EXPECT_EQ(s.ToString(),
            "response field 'empty' is type bool, but received BSON type 32-bit integer");

  // This reply and the next hold the same two bad fields in opposite order. The error returned is
  // that of the later field: the name here, totalSize there.
  Buffer last = Json(R"({"totalSize": "big", "databases": [{"name": 1}]})");
  s = buildListDatabasesResult(View(last), &lr);
  EXPECT_EQ(s.ToString(),
            "response field 'name' is type string, but received BSON type 32-bit integer");
  Buffer first = Json(R"({"databases": [{"name": 1}], "totalSize": "big"})");
  s = buildListDatabasesResult(View(first), &lr);
  // Compares only the start, because this message carries further text after the colon.
  EXPECT_EQ(s.ToString().rfind(
                "response field 'totalSize' is type int64, but received BSON type string: ", 0),
            0u)
      << s.ToString();
}

// Runs a builder against a fake connection and returns the body it sent.
struct Sent {
  // Shared with the deployments made by Deployment(), so the connection added in the constructor
  // is the one a builder gets.
  std::shared_ptr<drivertest::FakeServer> server = std::make_shared<drivertest::FakeServer>();
  std::shared_ptr<drivertest::FakeConnection> conn;
  explicit Sent(int max_wire = 9, const char* reply = R"({"ok": 1})") {
    conn = std::make_shared<drivertest::FakeConnection>(drivertest::ServerDesc(max_wire));
    Buffer r = Json(reply);
    // Ignores the request and gives the same reply to each message. It holds its own copy of r,
    // which is local to the constructor.
    conn->handler = [r](ByteView) { return drivertest::MsgReply(r); };
    server->conns.push_back(conn);
  }
  driver::DeploymentPtr Deployment() {
    return std::make_shared<drivertest::FakeDeployment>(server);
  }
  // The keys of the body document of message i, without "$db" and what follows.
  std::vector<std::string> Keys(size_t i = 0) const {
    std::vector<std::string> keys;
    // The body document begins 21 bytes into a written message. Asking for a message that was not
    // sent throws from at() and fails the test.
    bsoncore::ElementCursor c(bsoncore::Document(ByteView(conn->written.at(i)).subspan(21)));
    while (c.Next() && c.Key() != "$db") keys.emplace_back(c.Key());
    return keys;
  }
  // The result is a view into the recorded message, so the Sent has to outlive it.
  bsoncore::Document Body(size_t i = 0) const {
    return bsoncore::Document(ByteView(conn->written.at(i)).subspan(21));
  }
};

using Keys = std::vector<std::string>;

// Each block has a Sent of its own, so message 0 is the one its builder sent. The default reply is
// a bare ok without a cursor, which is why the cursor builders' status is expected to fail or
// ignored: only the sent document matters.
TEST(Builders, CommandDocuments) {
  {
    Sent s;
    Buffer pipeline = Json(R"({"0": {"$match": {}}})");
    Aggregate agg{View(pipeline)};
    agg.Collection("orders").Database("shop").Deployment(s.Deployment());
    EXPECT_FALSE(agg.Execute(Context::Background()).ok());  // the reply has no cursor
    EXPECT_EQ(s.Keys(), (Keys{"aggregate", "pipeline", "cursor"}));
    // Five bytes is an empty BSON document, four of length and one terminator: with no batch size
    // set, the cursor field is sent but empty.
    EXPECT_EQ(s.Body().Lookup("cursor").Document().size(), 5u);
  }
  {
    // Collation needs version 5 and the server has 4. The refusal comes while the command is
    // built, so nothing reaches the connection.
    Sent s(4);
    Buffer coll = Json(R"({"locale": "fr"})");
    Aggregate agg;
    agg.Collation(View(coll))
        .AllowDiskUse(false)
        .BatchSize(0)
        .Database("shop")
        .Deployment(s.Deployment());
    EXPECT_EQ(agg.Execute(Context::Background()).ToString(),
              "the 'collation' command parameter requires a minimum server wire version of 5");
    EXPECT_TRUE(s.conn->written.empty());
  }
  {
    Sent s;
    Aggregate agg;
    Buffer hint = Json(R"({"h": "idx"})");
    // Options explicitly set to false or 0 are still sent; only those never set are left out. With
    // no collection the aggregate runs on the database, and its first field is the number 1
    // instead of a name.
    agg.AllowDiskUse(false)
        .BatchSize(0)
        .Hint(View(hint).Lookup("h"))
        .Database("shop")
        .Deployment(s.Deployment());
    agg.Execute(Context::Background()).IgnoreError();
    EXPECT_EQ(s.Keys(), (Keys{"aggregate", "allowDiskUse", "hint", "cursor"}));
    EXPECT_EQ(s.Body().Lookup("aggregate").Int32(), 1);
    EXPECT_EQ(s.Body().Lookup("cursor", "batchSize").Int32(), 0);
    EXPECT_EQ(s.Body().Lookup("hint").StringValue(), "idx");
  }
  {
    Sent s;
    ListCollections lc;
    lc.NameOnly(false).Database("shop").Deployment(s.Deployment());
    lc.Execute(Context::Background()).IgnoreError();
    EXPECT_EQ(s.Keys(), (Keys{"listCollections", "nameOnly", "cursor"}));
  }
  {
    Sent s;
    ListIndexes li;
    // The key order comes from the builder, not from the order of these calls, and the batch size
    // goes inside "cursor" instead of being a key of its own.
    li.MaxTimeMS(5).BatchSize(2).Collection("c").Database("shop").Deployment(s.Deployment());
    li.Execute(Context::Background()).IgnoreError();
    EXPECT_EQ(s.Keys(), (Keys{"listIndexes", "maxTimeMS", "cursor"}));
  }
  {
    Sent s;
    ListDatabases ld;
    ld.Database("admin").Deployment(s.Deployment());
    // Succeeds on the bare ok reply, since this builder does not need a cursor in it.
    ASSERT_TRUE(ld.Execute(Context::Background()).ok());
    EXPECT_EQ(s.Keys(), (Keys{"listDatabases"}));
  }
  EXPECT_EQ(ListDatabases().Execute(Context::Background()).ToString(),
            "the ListDatabases operation must have a Deployment set before Execute can be called");
  EXPECT_EQ(Aggregate().Execute(Context::Background()).ToString(),
            "the Aggregate operation must have a Deployment set before Execute can be called");
}

TEST(Builders, WriteVersionChecks) {
  Buffer stmt = Json(R"({"q": {}, "u": {"$set": {"a": 1}}})");
  auto w0 = std::make_shared<writeconcern::WriteConcern>(writeconcern::New({writeconcern::W_(0)}));
  // Each row sets the server version, the options and the expected error, "" meaning success. The
  // same hint is refused at 4 for the version, refused at 8 when the write is unacknowledged, and
  // accepted at 8 otherwise.
  struct Case {
    int max_wire;
    bool hint, array_filters, unack;
    const char* err;
  } cases[] = {
      {4, true, false, false,
       "the 'hint' command parameter requires a minimum server wire version of 5"},
      {8, true, false, true,
       "the 'hint' command parameter cannot be used with unacknowledged writes"},
      {8, true, false, false, ""},
      {5, false, true, false,
       "the 'arrayFilters' command parameter requires a minimum server wire version of 6"},
  };
  for (const Case& c : cases) {
    Sent s(c.max_wire, R"({"ok": 1, "n": 1, "nModified": 1})");
    Update u({View(stmt)});
    u.Hint(c.hint)
        .ArrayFilters(c.array_filters)
        .Collection("c")
        .Database("d")
        .Deployment(s.Deployment());
    if (c.unack) u.WriteConcern(w0);
    Status st = u.Execute(Context::Background());
    EXPECT_EQ(st.ToString(), c.err) << c.max_wire;
    // Ties the two outcomes together: a message is written exactly when no error is expected, so a
    // refused option must stop before anything is sent.
    EXPECT_EQ(s.conn->written.empty(), *c.err != '\0');
  }
  // Bypassing validation is not refused on an old server, unlike a hint: at version 3 the insert
  // still succeeds, and at version 8 the field is in the command.
  Sent old(3);
  Insert ins({View(stmt)});
  ins.BypassDocumentValidation(true).Collection("c").Database("d").Deployment(old.Deployment());
  ASSERT_TRUE(ins.Execute(Context::Background()).ok());
  Sent newer(8);
  Insert ins2({View(stmt)});
  ins2.BypassDocumentValidation(true).Collection("c").Database("d").Deployment(newer.Deployment());
  ASSERT_TRUE(ins2.Execute(Context::Background()).ok());
  EXPECT_TRUE(newer.Body().Lookup("bypassDocumentValidation").Boolean());
}

TEST(Builders, HandshakeDocument) {
  // Each string is spliced into the end of the reply: the field absent, an empty array, and a
  // string where an array is required.
  for (const char* mechs :
       {"", R"(, "saslSupportedMechs": [])", R"(, "saslSupportedMechs": "SCRAM-SHA-1")"}) {
    // The joined string lives until this statement ends, which is long enough because the
    // constructor turns it into a Buffer before returning.
    Sent s(
        9,
        (std::string(
             R"({"ok": 1, "ismaster": true, "maxWireVersion": 9, "speculativeAuthenticate": 5)") +
         mechs + "}")
            .c_str());
    IsMaster im;
    description::TopologyVersion tv;
    tv.Counter = 4;
    // The 300 characters must arrive uncut, as checked below.
    im.AppName(std::string(300, 'a')).TopologyVersion(tv).SASLSupportedMechs("admin.u");
    // The connection is passed in directly, so no Deployment is set.
    Result<driver::HandshakeInformation> info =
        im.GetHandshakeInformation(Context::Background(), "x:1", *s.conn);
    EXPECT_EQ(s.Keys(),
              (Keys{"isMaster", "topologyVersion", "saslSupportedMechs", "compression", "client"}));
    bsoncore::Document body = s.Body();
    // Five bytes is an empty BSON array: the handshake sends "compression" even when no
    // compressors are set.
    EXPECT_EQ(body.Lookup("compression").Array().size(), 5u);
    EXPECT_EQ(body.Lookup("client", "application", "name").StringValue().size(), 300u);
    EXPECT_EQ(body.Lookup("client", "driver", "version").StringValue(), "v1.5.0");
    EXPECT_EQ(s.conn->closes, 0);  // the handshake's connection stays open
    // An absent field and an empty array must stay distinct: the first leaves the optional unset,
    // the second sets it to an empty list. The number given for speculativeAuthenticate is no
    // document and reads as zero instead of failing the handshake.
    if (*mechs == '\0') {
      ASSERT_TRUE(info.ok());
      EXPECT_FALSE(info->SaslSupportedMechs.has_value());
      EXPECT_TRUE(info->SpeculativeAuthenticate.IsZero());
    } else if (std::string(mechs).find("[]") != std::string::npos) {
      ASSERT_TRUE(info.ok());
      ASSERT_TRUE(info->SaslSupportedMechs.has_value());
      EXPECT_TRUE(info->SaslSupportedMechs->empty());
    } else {
      EXPECT_EQ(info.status().ToString(),
                "expected 'saslSupportedMechs' to be an array but it's a BSON string");
    }
  }
  // The plain form carries none of the handshake fields.
  Sent plain;
  IsMaster im;
  im.AppName("app").Compressors({"zlib"}).Deployment(plain.Deployment());
  ASSERT_TRUE(im.Execute(Context::Background()).ok());
  EXPECT_EQ(plain.Keys(), (Keys{"isMaster"}));
}

}  // namespace
}  // namespace dravo::operation
