// Sampling and stored schemas against the DravoDB test peer and its sample "shop"
// database.
#include "dravo-driver/x/dravo/driver/topology/topology.h"
#include "dravo-driver/x/dravo/driver/drivertest/peer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dravodb/dravodbtest/driver_session.h"
#include "schema/persist/persist.h"
#include "schema/sample/sampler.h"
#include "schema/test_util.h"

namespace dravo::sample {
namespace {

using primitive::D;
using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;

struct Peer {
  std::unique_ptr<drivertest::PeerProcess> process;
  std::shared_ptr<topology::Topology> topo;
  std::shared_ptr<dravodbtest::DriverSessionSource> source;

  explicit Peer(std::vector<std::string> args = {}) {
    auto dir = drivertest::PeerDir();
    EXPECT_TRUE(dir.ok()) << dir.status().ToString();
    if (!dir.ok()) return;
    args.insert(args.begin(), {"--data", *dir + "/sample-data"});
    auto p = drivertest::PeerProcess::Start(args);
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
    source = std::make_shared<dravodbtest::DriverSessionSource>(topo);
  }
  bool ok() const { return source != nullptr; }

  D Run(const std::string& db, const D& cmd) {
    auto s = source->AuthenticatedAdminSessionPrimary();
    EXPECT_TRUE(s.ok());
    auto r = (*s)->Run(Context::Background(), db, cmd);
    EXPECT_TRUE(r.ok()) << r.status().ToString();
    return r.ok() ? *r : D{};
  }
};

std::vector<std::string> Tables(const schema::Schema& s, const std::string& db) {
  std::vector<std::string> out;
  if (auto d = s.Database(db)) {
    for (const auto& t : d->TablesSorted()) out.push_back(t->SQLName());
  }
  return out;
}

std::vector<std::string> Columns(const schema::Table& t) {
  std::vector<std::string> out;
  for (const auto& c : t.ColumnsDeclaredOrder()) out.push_back(c->SQLName() + " " + c->SQLType());
  return out;
}

TEST(SamplerPeerTest, SamplesTheShopDatabase) {
  Peer p;
  ASSERT_TRUE(p.ok());
  config::Schema cfg;
  cfg.sample.namespaces = {"shop.*"};
  schema::testing::CapturedLog log;
  Sampler s = NewSampler(NewDravosqldConfig(&cfg, nullptr), log.logger(), p.source);
  auto r = s.Sample(Context::Background());
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_THAT(Tables(**r, "shop"),
              IsSupersetOf({"customers", "orders", "orders_items", "products", "vip_customers",
                            "order_lines", "bulk_order_lines"}));
  auto items = (*r)->Database("shop")->Table("orders_items");
  ASSERT_NE(items, nullptr);
  EXPECT_THAT(Columns(*items),
              IsSupersetOf({"items_idx int", "items.product_id varchar", "items.qty int",
                            "items.unit_price float", "_id objectid"}));
  ASSERT_FALSE(items->Pipeline().empty());
  EXPECT_EQ(items->Pipeline().back()[0].Key, "$unwind");
  EXPECT_TRUE(items->IsSQLNamePrimaryKey("items_idx"));
  // Views that filter or unwind change the number of documents: sampled as they are.
  D log_reply = p.Run("admin", D{{"dravoPeerCommandLog", int32_t{1}}, {"name", "aggregate"}});
  const auto& commands = std::any_cast<const primitive::A&>(log_reply.at(0).Value);
  std::vector<std::string> targets;
  for (const auto& c : commands) {
    const D& entry = std::any_cast<const D&>(c);
    for (const auto& e : entry) {
      if (e.Key == "command")
        targets.push_back(std::any_cast<std::string>(std::any_cast<const D&>(e.Value).at(0).Value));
    }
  }
  EXPECT_THAT(targets, IsSupersetOf({"vip_customers", "order_lines", "orders"}));
}

TEST(SamplerPeerTest, HungAggregateFailsAtItsDeadlineAndTheRunGoesOn) {
  Peer p;
  ASSERT_TRUE(p.ok());
  p.Run("admin", D{{"dravoPeerFailPoint", "delay"},
                   {"mode", D{{"times", int32_t{1}}}},
                   {"data", D{{"commands", primitive::A{std::string("aggregate")}},
                              {"blockTimeMS", int32_t{3000}}}}});
  config::Schema cfg;
  cfg.sample.namespaces = {"shop.customers", "shop.products"};
  schema::testing::CapturedLog log;
  Sampler s = NewSampler(NewDravosqldConfig(&cfg, nullptr), log.logger(), p.source);
  s.SetCommandTimeout(std::chrono::milliseconds(300));
  auto r = s.Sample(Context::Background());
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  // Longer names first: customers is sampled first and hits the delay.
  EXPECT_THAT(Tables(**r, "shop"), Contains("products"));
  EXPECT_THAT(Tables(**r, "shop"), Not(Contains("customers")));
  bool warned = false;
  for (const std::string& l : log.Lines()) {
    warned = warned || l.find(
                           "skipping namespace \"shop\".\"customers\": error sampling "
                           "collection") != std::string::npos;
  }
  EXPECT_TRUE(warned);
}

TEST(SamplerPeerTest, StoredSchemasRoundTrip) {
  Peer p;
  ASSERT_TRUE(p.ok());
  persist::Persistor persistor = persist::NewPersistor("meta", p.source);
  const ContextPtr& ctx = Context::Background();
  sorbel::Schema s;
  sorbel::Table t;
  t.SQLName = "orders";
  t.DravoName = "orders";
  t.Pipeline = {D{{"$unwind", D{{"path", "$items"}}}}};
  t.Columns = {{"_id", "bson.ObjectId", "_id", "objectid"}};
  s.Databases.push_back({"shop", {t}});
  auto id = persistor.InsertSchema(ctx, s);
  ASSERT_TRUE(id.ok()) << id.status().ToString();
  ASSERT_TRUE(persistor.UpsertName(ctx, "default", *id).ok());
  auto back = persistor.FindSchemaByName(ctx, "default");
  ASSERT_TRUE(back.ok()) << back.status().ToString();
  ASSERT_EQ(back->Databases.size(), 1u);
  EXPECT_EQ(back->Databases[0].Tables[0].Pipeline.size(), 1u);
  EXPECT_TRUE(persistor.FindSchemaByID(ctx, *id).ok());
  ASSERT_TRUE(persistor.DeleteSchema(ctx, *id).ok());
  EXPECT_EQ(persistor.FindSchemaByName(ctx, "default").status().ToString(),
            "no schema found for name \"default\"");
  EXPECT_EQ(persistor.FindNames(ctx)->size(), 1u);

  // The stored-schema collections are never sampled as tables.
  config::Schema cfg;
  cfg.stored.source = "meta";
  ASSERT_TRUE(persistor.InsertSchema(ctx, s).ok());
  schema::testing::CapturedLog log;
  Sampler sampler = NewSampler(NewDravosqldConfig(&cfg, nullptr), log.logger(), p.source);
  auto r = sampler.Sample(ctx);
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_EQ((*r)->Database("meta"), nullptr);
  EXPECT_THAT(Tables(**r, "shop"), Contains("orders"));
}

}  // namespace
}  // namespace dravo::sample
