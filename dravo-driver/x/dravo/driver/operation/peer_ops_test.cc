// The command builders and batch cursors against the DravoDB test peer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "dravo-driver/x/dravo/driver/drivertest/peer.h"
#include "dravo-driver/x/dravo/driver/operation/aggregate.h"
#include "dravo-driver/x/dravo/driver/operation/command.h"
#include "dravo-driver/x/dravo/driver/operation/drop.h"
#include "dravo-driver/x/dravo/driver/operation/write.h"
#include "dravo-driver/x/dravo/driver/test_json.h"
#include "dravo-driver/x/dravo/driver/topology/topology.h"

namespace dravo::operation {
namespace {

using driver::Json;
using driver::View;
using drivertest::PeerProcess;

// Each setup step that fails returns early and leaves deployment null, so a test must assert ok()
// before using anything else. Members are destroyed in reverse order: deployment and topo let go
// of the topology before process lets go of the peer.
struct Peer {
  std::unique_ptr<PeerProcess> process;
  std::shared_ptr<topology::Topology> topo;
  driver::DeploymentPtr deployment;

  explicit Peer(std::vector<std::string> args = {}) {
    auto dir = drivertest::PeerDir();
    EXPECT_TRUE(dir.ok()) << dir.status().ToString();
    if (!dir.ok()) return;
    // The data directory goes in front, so a test's own arguments follow it: {"--max-wire", "3"}
    // becomes --data, the sample-data path, --max-wire, 3.
    args.insert(args.begin(), {"--data", *dir + "/sample-data"});
    auto p = PeerProcess::Start(args);
    EXPECT_TRUE(p.ok()) << p.status().ToString();
    if (!p.ok()) return;
    process = std::move(p).value();
    auto cs = connstring::Parse("dravodb://" + process->address() + "/");
    EXPECT_TRUE(cs.ok()) << cs.status().ToString();
    if (!cs.ok()) return;
    // The callback ignores the ConnString it is handed and returns the parsed one. It captures a
    // copy, so it does not depend on the local cs.
    auto t = topology::Topology::New(
        {topology::WithConnString([cs = *cs](connstring::ConnString) { return cs; })});
    EXPECT_TRUE(t.ok()) << t.status().ToString();
    // A failed Connect records no message here; it shows up as ok() returning false.
    if (!t.ok() || !(*t)->Connect().ok()) return;
    topo = *t;
    deployment = topo;
  }
  bool ok() const { return deployment != nullptr; }

  // Runs one command given as JSON and returns its reply. A failure is recorded without stopping
  // the test, and a document is returned either way. The reply is copied because the Command and
  // its buffer are locals that end with this call.
  bsoncore::OwnedDocument Run(const std::string& db, const std::string& json) {
    Buffer cmd = Json(json);
    Command c(View(cmd));
    c.Database(db).Deployment(deployment);
    Status s = c.Execute(Context::Background());
    EXPECT_TRUE(s.ok()) << json << ": " << s.ToString();
    return bsoncore::OwnedDocument::CopyOf(c.Result().Bytes());
  }
};

// Every document of the cursor's batches, copied.
std::vector<bsoncore::OwnedDocument> Drain(driver::BatchCursor& bc) {
  // Next returns false both at the end of the cursor and after an error, so a short result proves
  // nothing by itself: callers that need the full set also check Err(). The documents are copied
  // out so that the result does not depend on the batch they were read from.
  std::vector<bsoncore::OwnedDocument> out;
  while (bc.Next(Context::Background())) {
    std::vector<bsoncore::Document> docs;
    EXPECT_TRUE(bc.Batch().Documents(&docs).ok());
    for (auto d : docs) out.push_back(bsoncore::OwnedDocument::CopyOf(d.Bytes()));
  }
  return out;
}

// Checks order, not just presence: the command name must be the first key and "$db" comes after
// the builder's own fields. Only the first four keys are compared, so more may follow.
TEST(PeerOps, AggregateFieldOrderAsTheServerSawIt) {
  Peer p({"--log-commands"});
  ASSERT_TRUE(p.ok());
  // A BSON array is laid out as a document with the keys "0", "1" and so on, so this document
  // serves as a pipeline of one stage.
  Buffer pipeline = Json(R"({"0": {"$match": {}}})");
  Aggregate agg{View(pipeline)};
  agg.Collection("orders").Database("shop").Deployment(p.deployment);
  ASSERT_TRUE(agg.Execute(Context::Background()).ok());
  // The log is asked for aggregate commands only, so entry "0" is the one just run. The document
  // cmd is a view into log, which has to stay alive while the keys are read.
  bsoncore::OwnedDocument log =
      p.Run("admin", R"({"dravoPeerCommandLog": 1, "name": "aggregate"})");
  bsoncore::Document cmd = log.View().Lookup("commands", "0", "command").Document();
  std::vector<std::string> keys;
  bsoncore::ElementCursor c(cmd);
  while (c.Next()) keys.emplace_back(c.Key());
  // Stops the test here if there are fewer keys, since begin() + 4 below would pass the end of the
  // vector.
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
            (std::vector<std::string>{"aggregate", "pipeline", "cursor", "$db"}));
}

// The sample collection has 150 orders. The first reply brings 40, one getMore fails, and the
// repeated getMore and those after it bring the remaining 40 + 40 + 30 = 110.
TEST(PeerOps, CursorPagesThroughGetMoreAndSurvivesABrokenConnection) {
  Peer p;
  ASSERT_TRUE(p.ok());
  // Armed before the aggregate runs, but limited to getMore and to one use: the first page arrives
  // normally, the first getMore fails and the second one passes.
  p.Run("admin", R"({"dravoPeerFailPoint": "closeConnection", "mode": {"times": 1},
                     "data": {"commands": ["getMore"]}})");
  Buffer pipeline = Json(R"({"0": {"$sort": {"_id": 1}}})");
  std::unique_ptr<driver::BatchCursor> bc;
  {
    Aggregate agg{View(pipeline)};
    // The batch size is given twice, here for the aggregate command's first page and again in the
    // cursor options for the pages that follow.
    agg.Collection("orders").Database("shop").BatchSize(40).Deployment(p.deployment);
    ASSERT_TRUE(agg.Execute(Context::Background()).ok());
    driver::CursorOptions opts;
    opts.BatchSize = 40;
    auto r = agg.Result(opts);
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    bc = std::move(r).value();
  }  // the builder is gone; the cursor owns the first reply's bytes
  ASSERT_TRUE(bc->Next(Context::Background()));
  EXPECT_EQ(bc->Batch().DocumentCount(), 40u);
  // A nonzero id means the server still holds the cursor. It is kept to show below that the
  // network error does not clear it.
  const int64_t id = bc->ID();
  ASSERT_NE(id, 0);
  EXPECT_FALSE(bc->Next(Context::Background()));  // the peer drops the getMore's connection
  ASSERT_FALSE(bc->Err().ok());
  ASSERT_NE(bc->Err().As<driver::Error>(), nullptr);
  EXPECT_TRUE(bc->Err().As<driver::Error>()->NetworkError()) << bc->Err().ToString();
  // Keeping the id is what makes a retry possible; a zero here would mark the cursor as finished,
  // with 110 documents unread.
  EXPECT_EQ(bc->ID(), id);
  std::vector<bsoncore::OwnedDocument> rest = Drain(*bc);  // the next Next sends getMore again
  EXPECT_TRUE(bc->Err().ok()) << bc->Err().ToString();
  EXPECT_EQ(rest.size(), 110u);
  // Zero means the server has no more to give, and Close must still succeed on such a cursor.
  EXPECT_EQ(bc->ID(), 0);
  EXPECT_TRUE(bc->Close(Context::Background()).ok());
}

// With 10 of 150 documents read, the server still holds the cursor when Close runs. The proof
// comes from the server's side: a getMore sent by hand with the old id must be refused.
TEST(PeerOps, CloseKillsAnOpenCursor) {
  Peer p;
  ASSERT_TRUE(p.ok());
  Buffer pipeline = Json(R"({})");
  Aggregate agg{View(pipeline)};
  agg.Collection("orders").Database("shop").BatchSize(10).Deployment(p.deployment);
  ASSERT_TRUE(agg.Execute(Context::Background()).ok());
  auto bc = std::move(agg.Result({})).value();
  ASSERT_TRUE(bc->Next(Context::Background()));
  const int64_t id = bc->ID();
  EXPECT_TRUE(bc->Close(Context::Background()).ok());
  // A closed cursor yields nothing more, so the getMore has to be built without it.
  EXPECT_FALSE(bc->Next(Context::Background()));
  Buffer gm;
  // The returned index marks where the document's length goes; AppendDocumentEnd needs it to fill
  // the length in once the elements are written.
  int32_t idx = bsoncore::AppendDocumentStart(gm);
  bsoncore::AppendInt64Element(gm, "getMore", id);
  bsoncore::AppendStringElement(gm, "collection", "orders");
  ASSERT_TRUE(bsoncore::AppendDocumentEnd(gm, idx).ok());
  Command c(View(gm));
  c.Database("shop").Deployment(p.deployment);
  Status s = c.Execute(Context::Background());
  // Asserted first because the next line dereferences the pointer, which is null when the status
  // holds no driver::Error.
  ASSERT_NE(s.As<driver::Error>(), nullptr) << s.ToString();
  EXPECT_EQ(s.As<driver::Error>()->Code, 43);  // the server no longer knows the cursor
}

// The steps build on each other: ten inserts and one upsert fill "fresh", the delete counts all
// eleven, and the drops come last. Changing the number of documents changes the expected counts
// further down.
TEST(PeerOps, ListingsAndWritesInSmallBatches) {
  Peer p({"--max-write-batch", "3"});
  ASSERT_TRUE(p.ok());
  // docs owns the bytes and views points into them, so the views are taken only after docs has
  // stopped growing, and docs must outlive Execute.
  std::vector<Buffer> docs;
  for (int i = 0; i < 10; ++i) docs.push_back(Json("{\"_id\": " + std::to_string(i) + "}"));
  std::vector<bsoncore::Document> views;
  for (const Buffer& d : docs) views.push_back(View(d));
  Insert ins(views);
  ins.Collection("fresh").Database("test").Deployment(p.deployment);
  ASSERT_TRUE(ins.Execute(Context::Background()).ok());
  EXPECT_EQ(ins.Result().N, 10);
  bsoncore::OwnedDocument log = p.Run("admin", R"({"dravoPeerCommandLog": 1, "name": "insert"})");
  EXPECT_EQ(log.View().Lookup("commands").Array().size() > 0, true);
  std::vector<bsoncore::Value> entries;
  ASSERT_TRUE(bsoncore::Array(log.View().Lookup("commands").Array()).Values(&entries).ok());
  // Ten documents at three per batch go out as 3 + 3 + 3 + 1, which is four insert commands, while
  // N above is their sum.
  EXPECT_EQ(entries.size(), 4u);

  // No document has _id 42, since the inserts used 0 to 9, so the upsert adds one; it counts in N
  // and is listed in Upserted.
  Buffer upd = Json(R"({"q": {"_id": 42}, "u": {"$set": {"a": 1}}, "upsert": true})");
  Update u({View(upd)});
  u.Collection("fresh").Database("test").Deployment(p.deployment);
  ASSERT_TRUE(u.Execute(Context::Background()).ok());
  EXPECT_EQ(u.Result().N, 1);
  ASSERT_EQ(u.Result().Upserted.size(), 1u);

  // A limit of 0 removes every match, and the empty filter matches the ten inserted documents and
  // the upserted one.
  Buffer del = Json(R"({"q": {}, "limit": 0})");
  Delete d({View(del)});
  d.Collection("fresh").Database("test").Deployment(p.deployment);
  ASSERT_TRUE(d.Execute(Context::Background()).ok());
  EXPECT_EQ(d.Result().N, 11);

  ListDatabases ld;
  ld.Database("admin").Deployment(p.deployment);
  ASSERT_TRUE(ld.Execute(Context::Background()).ok());
  bool shop = false;
  for (const auto& rec : ld.Result().Databases) shop = shop || rec.Name == "shop";
  EXPECT_TRUE(shop);

  ListCollections lc;
  lc.Database("shop").Deployment(p.deployment);
  ASSERT_TRUE(lc.Execute(Context::Background()).ok());
  auto lcc = std::move(lc.Result({})).value();
  std::vector<std::string> names;
  while (lcc->Next(Context::Background())) {
    std::vector<bsoncore::Document> ds;
    ASSERT_TRUE(lcc->Batch().Documents(&ds).ok());
    for (auto x : ds) names.push_back(x.Lookup("name").StringValue());
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "orders"), names.end());

  ListIndexes li;
  li.Collection("orders").Database("shop").Deployment(p.deployment);
  ASSERT_TRUE(li.Execute(Context::Background()).ok());
  auto lic = std::move(li.Result({})).value();
  EXPECT_FALSE(Drain(*lic).empty());

  DropCollection dc;
  dc.Collection("fresh").Database("test").Deployment(p.deployment);
  ASSERT_TRUE(dc.Execute(Context::Background()).ok());
  EXPECT_EQ(dc.Result().Ns, "test.fresh");
  DropDatabase dd;
  dd.Database("test").Deployment(p.deployment);
  ASSERT_TRUE(dd.Execute(Context::Background()).ok());
  EXPECT_EQ(dd.Result().Dropped, "test");
}

// The lines of the peer's log that name a wire message kind ("OP_QUERY", ...).
std::vector<std::string> LoggedMessages(const std::string& path) {
  // A file that cannot be opened gives no lines and so an empty result, which a test sees as
  // counts of zero.
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    for (const char* kind : {"OP_QUERY", "OP_GET_MORE", "OP_KILL_CURSORS"}) {
      // The search includes the quotes around the value, so a kind matches only as the whole value
      // of "cmd".
      if (line.find(std::string("\"cmd\":\"") + kind + "\"") != std::string::npos) {
        // The parentheses make the first addition produce a std::string; kind + ": " alone would
        // add two character pointers and not compile. The kind ends up in front of the line for
        // CountKind to test.
        out.push_back(kind + (": " + line));
      }
    }
  }
  return out;
}

// Counts entries that begin with the kind and a colon. Calling rfind with position 0 looks at the
// start of the string only, so a kind named later in the line does not count.
size_t CountKind(const std::vector<std::string>& lines, const std::string& kind) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.rfind(kind + ":", 0) == 0 ? 1 : 0;
  return n;
}

// Declare it before the Peer that logs to it: the peer needs the path to start, and reverse
// destruction then removes the file after the peer is gone.
struct TempLog {
  std::string path;
  TempLog() {
    // A writable array, because mkstemp replaces the X characters in place with the name it chose.
    // The descriptor is closed at once, as only the path is used.
    char tmpl[] = "/tmp/dravo-legacy-log-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path = tmpl;
  }
  ~TempLog() { std::remove(path.c_str()); }
};

// A find run as the legacy operation, with its cursor.
std::unique_ptr<driver::BatchCursor> LegacyFind(const driver::DeploymentPtr& d,
                                                const std::string& cmd_json, int32_t batch_size) {
  // Drives driver::Operation directly instead of going through a builder. The parser from kept has
  // to be set before Execute, because kept.response, which it fills, is what the cursor is made
  // from. Failure is recorded and gives null, so callers check the pointer before using it.
  KeptCursor kept;
  driver::Operation op;
  op.CommandFn = driver::Elements(cmd_json);
  op.Database = "shop";
  op.Deployment = d;
  op.Legacy = driver::LegacyOperationKind::LegacyFind;
  op.ProcessResponseFn = kept.Parser();
  Status s = op.Execute(Context::Background(), kept.scratch.get());
  EXPECT_TRUE(s.ok()) << s.ToString();
  if (!s.ok()) return nullptr;
  driver::CursorOptions opts;
  // The command's own batchSize is part of cmd_json; this one is for the cursor's later requests,
  // so callers pass the same number in both places.
  opts.BatchSize = batch_size;
  auto bc = driver::NewBatchCursor(kept.response, nullptr, nullptr, opts);
  EXPECT_TRUE(bc.ok()) << bc.status().ToString();
  return bc.ok() ? std::move(bc).value() : nullptr;
}

// At this version a find becomes OP_QUERY and its later pages OP_GET_MORE. Draining 150 orders by
// 40 takes one query and getMores of 40, 40 and 30; the second find adds a query and, closed
// early, one kill message. The counts at the end rest on exactly these exchanges.
TEST(PeerOps, LegacyFindGetMoreAndKillCursorsOnWireVersion3) {
  TempLog log;
  Peer p({"--max-wire", "3", "--log", log.path});
  ASSERT_TRUE(p.ok());
  auto bc = LegacyFind(p.deployment, R"({"find": "orders", "filter": {}, "batchSize": 40})", 40);
  ASSERT_NE(bc, nullptr);
  std::vector<bsoncore::OwnedDocument> all = Drain(*bc);
  EXPECT_TRUE(bc->Err().ok()) << bc->Err().ToString();
  EXPECT_EQ(all.size(), 150u);
  EXPECT_EQ(bc->ID(), 0);

  // A cursor closed early is killed with OP_KILL_CURSORS, which the server does not
  // answer: the connection stays usable for the next exchange.
  auto open = LegacyFind(p.deployment, R"({"find": "orders", "batchSize": 10})", 10);
  ASSERT_NE(open, nullptr);
  ASSERT_TRUE(open->Next(Context::Background()));
  const int64_t id = open->ID();
  ASSERT_NE(id, 0);
  EXPECT_TRUE(open->Close(Context::Background()).ok());
  driver::Operation gm;
  // The function appends bare elements with no document start or end, unlike the hand-built
  // getMore for Command above. The id is captured by value.
  gm.CommandFn = [id](Buffer& dst, const description::SelectedServer&) {
    bsoncore::AppendInt64Element(dst, "getMore", id);
    bsoncore::AppendStringElement(dst, "collection", "orders");
    return Status::OK();
  };
  gm.Database = "shop";
  gm.Deployment = p.deployment;
  gm.Legacy = driver::LegacyOperationKind::LegacyGetMore;
  // The legacy reply for an unknown cursor surfaces as this fixed error, where the command form
  // gives a driver::Error with code 43.
  EXPECT_TRUE(gm.Execute(Context::Background()).Is(driver::ErrCursorNotFound()));

  // The listings still go out as commands at this version: no prefix to strip.
  ListCollections lc;
  lc.Database("shop").Deployment(p.deployment);
  ASSERT_TRUE(lc.Execute(Context::Background()).ok());
  auto lcc = std::move(lc.Result({})).value();
  ASSERT_TRUE(lcc->Next(Context::Background()));
  std::vector<bsoncore::Document> ds;
  ASSERT_TRUE(lcc->Batch().Documents(&ds).ok());
  bool orders = false;
  for (auto x : ds) {
    EXPECT_NE(x.Lookup("name").StringValue().rfind("shop.", 0), 0u);
    orders = orders || x.Lookup("name").StringValue() == "orders";
  }
  EXPECT_TRUE(orders);

  // Has to follow the last exchange, since nothing can be sent to the peer from here on.
  p.process.reset();  // a stopped peer has written its whole log
  const std::vector<std::string> lines = LoggedMessages(log.path);
  EXPECT_EQ(CountKind(lines, "OP_QUERY"), 2u);
  // Three pages; the peer does not log the getMore it refuses.
  EXPECT_EQ(CountKind(lines, "OP_GET_MORE"), 3u);
  EXPECT_EQ(CountKind(lines, "OP_KILL_CURSORS"), 1u);
}

// The collection names of a listing, in order.
Result<std::vector<std::string>> ListNames(const driver::DeploymentPtr& d,
                                           std::optional<bsoncore::Document> filter,
                                           int32_t batch_size) {
  // A filter is a view, so its buffer must outlive the call; nullopt lists everything. Errors go
  // back to the caller instead of being recorded, which lets a test expect a refusal.
  ListCollections lc(filter);
  lc.Database("shop").BatchSize(batch_size).Deployment(d);
  DRAVO_RETURN_IF_ERROR(lc.Execute(Context::Background()));
  DRAVO_ASSIGN_OR_RETURN(auto cursor, lc.Result({}));
  std::vector<std::string> names;
  while (cursor->Next(Context::Background())) {
    std::vector<bsoncore::Document> ds;
    DRAVO_RETURN_IF_ERROR(cursor->Batch().Documents(&ds));
    for (auto x : ds) names.push_back(x.Lookup("name").StringValue());
  }
  // Without this check a listing cut short by an error would look like a complete one.
  DRAVO_RETURN_IF_ERROR(cursor->Err());
  return names;
}

// Covers what the driver does itself for a listing at this version: names arrive as "shop.orders"
// and must leave as "orders", and names with '$' are dropped. A filter by plain name works, and
// one by operator is refused.
TEST(PeerOps, LegacyListingsOnWireVersion2) {
  TempLog log;
  Peer p({"--max-wire", "2", "--log", log.path});
  ASSERT_TRUE(p.ok());
  auto names = ListNames(p.deployment, std::nullopt, 0);
  ASSERT_TRUE(names.ok()) << names.status().ToString();
  EXPECT_NE(std::find(names->begin(), names->end(), "orders"), names->end());
  for (const std::string& n : *names) {
    EXPECT_EQ(n.find('$'), std::string::npos) << n;  // the index namespaces are kept out
    EXPECT_NE(n.rfind("shop.", 0), 0u) << n;         // the database prefix is taken off
  }

  // The caller filters by the bare name, although the server stores it with the database prefix.
  Buffer by_name = Json(R"({"name": "orders"})");
  auto one = ListNames(p.deployment, View(by_name), 0);
  ASSERT_TRUE(one.ok()) << one.status().ToString();
  EXPECT_EQ(*one, std::vector<std::string>{"orders"});

  Buffer by_op = Json(R"({"name": {"$in": ["orders"]}})");
  auto refused = ListNames(p.deployment, View(by_op), 0);
  EXPECT_TRUE(refused.status().Is(driver::ErrFilterType())) << refused.status().ToString();

  ListIndexes li;
  // Three indexes at two per page need exactly one getMore, which the log check at the end counts.
  li.Collection("orders").Database("shop").BatchSize(2).Deployment(p.deployment);
  ASSERT_TRUE(li.Execute(Context::Background()).ok());
  driver::CursorOptions opts;
  opts.BatchSize = 2;
  auto lic = std::move(li.Result(opts)).value();
  std::vector<bsoncore::OwnedDocument> indexes = Drain(*lic);
  EXPECT_TRUE(lic->Err().ok()) << lic->Err().ToString();
  EXPECT_EQ(indexes.size(), 3u);  // two pages: the getMore reached system.indexes
  for (const auto& ix : indexes) EXPECT_EQ(ix.View().Lookup("ns").StringValue(), "shop.orders");

  p.process.reset();  // a stopped peer has written its whole log
  const std::vector<std::string> lines = LoggedMessages(log.path);
  size_t on_indexes = 0;
  for (const std::string& l : lines) {
    // Both conditions are needed: the kind leaves out the query for the first page, and the
    // namespace leaves out getMores on other collections.
    if (l.rfind("OP_GET_MORE:", 0) == 0 && l.find("shop.system.indexes") != std::string::npos) {
      ++on_indexes;
    }
  }
  EXPECT_EQ(on_indexes, 1u) << testing::PrintToString(lines);
}

}  // namespace
}  // namespace dravo::operation
