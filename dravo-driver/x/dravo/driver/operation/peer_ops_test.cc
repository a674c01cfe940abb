// The command builders and batch cursors against the DravoDB test peer.
#include <gtest/gtest.h>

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

struct Peer {
  std::unique_ptr<PeerProcess> process;
  std::shared_ptr<topology::Topology> topo;
  driver::DeploymentPtr deployment;

  explicit Peer(std::vector<std::string> args = {}) {
    auto dir = drivertest::PeerDir();
    EXPECT_TRUE(dir.ok()) << dir.status().ToString();
    if (!dir.ok()) return;
    args.insert(args.begin(), {"--data", *dir + "/sample-data"});
    auto p = PeerProcess::Start(args);
    EXPECT_TRUE(p.ok()) << p.status().ToString();
    if (!p.ok()) return;
    process = std::move(p).value();
    auto cs = connstring::Parse("dravodb://" + process->address() + "/");
    EXPECT_TRUE(cs.ok()) << cs.status().ToString();
    if (!cs.ok()) return;
    auto t = topology::Topology::New(
        {topology::WithConnString([cs = *cs](connstring::ConnString) { return cs; })});
    EXPECT_TRUE(t.ok()) << t.status().ToString();
    if (!t.ok() || !(*t)->Connect().ok()) return;
    topo = *t;
    deployment = topo;
  }
  bool ok() const { return deployment != nullptr; }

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
  std::vector<bsoncore::OwnedDocument> out;
  while (bc.Next(Context::Background())) {
    std::vector<bsoncore::Document> docs;
    EXPECT_TRUE(bc.Batch().Documents(&docs).ok());
    for (auto d : docs) out.push_back(bsoncore::OwnedDocument::CopyOf(d.Bytes()));
  }
  return out;
}

TEST(PeerOps, AggregateFieldOrderAsTheServerSawIt) {
  Peer p({"--log-commands"});
  ASSERT_TRUE(p.ok());
  Buffer pipeline = Json(R"({"0": {"$match": {}}})");
  Aggregate agg{View(pipeline)};
  agg.Collection("orders").Database("shop").Deployment(p.deployment);
  ASSERT_TRUE(agg.Execute(Context::Background()).ok());
  bsoncore::OwnedDocument log =
      p.Run("admin", R"({"dravoPeerCommandLog": 1, "name": "aggregate"})");
  bsoncore::Document cmd = log.View().Lookup("commands", "0", "command").Document();
  std::vector<std::string> keys;
  bsoncore::ElementCursor c(cmd);
  while (c.Next()) keys.emplace_back(c.Key());
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
            (std::vector<std::string>{"aggregate", "pipeline", "cursor", "$db"}));
}

TEST(PeerOps, CursorPagesThroughGetMoreAndSurvivesABrokenConnection) {
  Peer p;
  ASSERT_TRUE(p.ok());
  p.Run("admin", R"({"dravoPeerFailPoint": "closeConnection", "mode": {"times": 1},
                     "data": {"commands": ["getMore"]}})");
  Buffer pipeline = Json(R"({"0": {"$sort": {"_id": 1}}})");
  std::unique_ptr<driver::BatchCursor> bc;
  {
    Aggregate agg{View(pipeline)};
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
  const int64_t id = bc->ID();
  ASSERT_NE(id, 0);
  EXPECT_FALSE(bc->Next(Context::Background()));  // the peer drops the getMore's connection
  ASSERT_FALSE(bc->Err().ok());
  ASSERT_NE(bc->Err().As<driver::Error>(), nullptr);
  EXPECT_TRUE(bc->Err().As<driver::Error>()->NetworkError()) << bc->Err().ToString();
  EXPECT_EQ(bc->ID(), id);
  std::vector<bsoncore::OwnedDocument> rest = Drain(*bc);  // the next Next sends getMore again
  EXPECT_TRUE(bc->Err().ok()) << bc->Err().ToString();
  EXPECT_EQ(rest.size(), 110u);
  EXPECT_EQ(bc->ID(), 0);
  EXPECT_TRUE(bc->Close(Context::Background()).ok());
}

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
  EXPECT_FALSE(bc->Next(Context::Background()));
  Buffer gm;
  int32_t idx = bsoncore::AppendDocumentStart(gm);
  bsoncore::AppendInt64Element(gm, "getMore", id);
  bsoncore::AppendStringElement(gm, "collection", "orders");
  ASSERT_TRUE(bsoncore::AppendDocumentEnd(gm, idx).ok());
  Command c(View(gm));
  c.Database("shop").Deployment(p.deployment);
  Status s = c.Execute(Context::Background());
  ASSERT_NE(s.As<driver::Error>(), nullptr) << s.ToString();
  EXPECT_EQ(s.As<driver::Error>()->Code, 43);  // the server no longer knows the cursor
}

TEST(PeerOps, ListingsAndWritesInSmallBatches) {
  Peer p({"--max-write-batch", "3"});
  ASSERT_TRUE(p.ok());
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
  EXPECT_EQ(entries.size(), 4u);

  Buffer upd = Json(R"({"q": {"_id": 42}, "u": {"$set": {"a": 1}}, "upsert": true})");
  Update u({View(upd)});
  u.Collection("fresh").Database("test").Deployment(p.deployment);
  ASSERT_TRUE(u.Execute(Context::Background()).ok());
  EXPECT_EQ(u.Result().N, 1);
  ASSERT_EQ(u.Result().Upserted.size(), 1u);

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

}  // namespace
}  // namespace dravo::operation
