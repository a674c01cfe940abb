// Sampling and stored schemas against the DravoDB test peer and its sample "shop"
// database.
#include "dravo-driver/x/dravo/driver/topology/topology.h"
#include "dravo-driver/x/dravo/driver/drivertest/peer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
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

// Holds one running peer process and a driver connection to it. A constructor cannot return an
// error, so each failed step records a test failure or simply returns early, and source stays
// null; ok() reads that, so a test must assert it before using the other members. Members are
// destroyed in reverse order, which lets go of source and topo before the process they talk to.
struct Peer {
  std::unique_ptr<drivertest::PeerProcess> process;
  std::shared_ptr<topology::Topology> topo;
  std::shared_ptr<dravodbtest::DriverSessionSource> source;

  explicit Peer(std::vector<std::string> args = {}) {
    auto dir = drivertest::PeerDir();
    EXPECT_TRUE(dir.ok()) << dir.status().ToString();
    if (!dir.ok()) return;
    // The data directory goes in front of the caller's arguments: {"--version", "4.4.0"} becomes
    // --data <dir>/sample-data --version 4.4.0.
    args.insert(args.begin(), {"--data", *dir + "/sample-data"});
    auto p = drivertest::PeerProcess::Start(args);
    EXPECT_TRUE(p.ok()) << p.status().ToString();
    if (!p.ok()) return;
    process = std::move(p).value();
    auto cs = connstring::Parse("dravodb://" + process->address() + "/");
    EXPECT_TRUE(cs.ok()) << cs.status().ToString();
    if (!cs.ok()) return;
    // The option ignores the connection string it is handed and returns the parsed one. It
    // captures a copy, so it does not depend on the local cs after the constructor ends.
    auto t = topology::Topology::New(
        {topology::WithConnString([cs = *cs](connstring::ConnString) { return cs; })});
    EXPECT_TRUE(t.ok()) << t.status().ToString();
    // A failed Connect leaves no message here; it shows up when the test asserts ok().
    if (!t.ok() || !(*t)->Connect().ok()) return;
    topo = *t;
    source = std::make_shared<dravodbtest::DriverSessionSource>(topo);
  }
  bool ok() const { return source != nullptr; }

  // Sends one command through a newly requested primary session. A failed command is recorded as a
  // test failure and gives an empty document, so callers that index the reply rely on the command
  // having succeeded.
  D Run(const std::string& db, const D& cmd) {
    auto s = source->AuthenticatedAdminSessionPrimary();
    EXPECT_TRUE(s.ok());
    auto r = (*s)->Run(Context::Background(), db, cmd);
    EXPECT_TRUE(r.ok()) << r.status().ToString();
    return r.ok() ? *r : D{};
  }
};

// An absent database gives an empty list rather than a failure, so a matcher on the result also
// covers that case.
std::vector<std::string> Tables(const schema::Schema& s, const std::string& db) {
  std::vector<std::string> out;
  if (auto d = s.Database(db)) {
    for (const auto& t : d->TablesSorted()) out.push_back(t->SQLName());
  }
  return out;
}

// Joins name and type into one string, such as "items.qty int", so that a single matcher checks
// both.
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
  // A superset check lets the sample data hold further tables without breaking the test.
  EXPECT_THAT(Tables(**r, "shop"),
              IsSupersetOf({"customers", "orders", "orders_items", "products", "vip_customers",
                            "order_lines", "bulk_order_lines"}));
  // The items array of orders becomes a table of its own. Its pipeline ends in $unwind, which
  // gives one row per element, and items_idx, the element's position, is part of the primary key
  // because _id repeats across the rows of one order.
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
  // This refers into log_reply, which must stay alive while the entries are read.
  const auto& commands = std::any_cast<const primitive::A&>(log_reply.at(0).Value);
  std::vector<std::string> targets;
  for (const auto& c : commands) {
    const D& entry = std::any_cast<const D&>(c);
    // The value under "command" is the command document itself, and its first element carries the
    // target: {aggregate: "orders", ...} yields "orders".
    for (const auto& e : entry) {
      if (e.Key == "command")
        targets.push_back(std::any_cast<std::string>(std::any_cast<const D&>(e.Value).at(0).Value));
    }
  }
  // The two views appear under their own names, which shows that the sampler did not replace them
  // with the collection behind them.
  EXPECT_THAT(targets, IsSupersetOf({"vip_customers", "order_lines", "orders"}));
}

// The schema file of the sample data, against a golden file; the aggregates sent are
// checked in the peer's command log.
TEST(SamplerPeerTest, ShopSchemaFileIsGolden) {
  Peer p;
  ASSERT_TRUE(p.ok());
  config::Schema cfg;
  cfg.sample.namespaces = {"shop.*"};
  schema::testing::CapturedLog log;
  Sampler s = NewSampler(NewDravosqldConfig(&cfg, nullptr), log.logger(), p.source);
  auto r = s.Sample(Context::Background());
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  auto yaml = (*r)->ToSORBEL().ToYAML();
  ASSERT_TRUE(yaml.ok()) << yaml.status().ToString();
  // The environment variable overrides the compiled-in root only when it is set and not empty.
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  const std::string golden_path =
      std::string(root != nullptr && *root != 0 ? root : DRAVO_REPO_ROOT) +
      "/schema/sample/testdata/shop.yml";
  // Setting the variable to any value, even an empty one, rewrites the golden file before it is
  // read, so the comparison below then compares the output with itself. The stream is a temporary,
  // so it is flushed and closed at the end of the statement, before the file is opened for
  // reading.
  if (std::getenv("DRAVO_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden_path) << *yaml;
  }
  std::ifstream in(golden_path);
  ASSERT_TRUE(in.good()) << golden_path;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(*yaml, golden.str());

  D log_reply = p.Run("admin", D{{"dravoPeerCommandLog", int32_t{1}}, {"name", "aggregate"}});
  const auto& commands = std::any_cast<const primitive::A&>(log_reply.at(0).Value);
  int samples = 0;
  for (const auto& c : commands) {
    for (const auto& e : std::any_cast<const D&>(c)) {
      if (e.Key != "command") continue;
      const D& cmd = std::any_cast<const D&>(e.Value);
      // Commands are counted by their pipeline field, so a log entry without one does not change
      // the total.
      for (const auto& f : cmd) {
        if (f.Key == "pipeline") {
          const auto& stages = std::any_cast<const primitive::A&>(f.Value);
          // A single stage means the sample ran alone. A view rewritten onto its collection would
          // send $sample followed by the view's own stages.
          ASSERT_EQ(stages.size(), 1u);
          EXPECT_EQ(std::any_cast<const D&>(stages[0]).at(0).Key, "$sample");
          ++samples;
        }
      }
    }
  }
  // customers, orders, products and the three views.
  EXPECT_EQ(samples, 6);
}

// The pipelines the mapping makes run on the database and give the rows they stand for,
// in both server forms.
TEST(SamplerPeerTest, MappedPipelinesRunOnTheServer) {
  // Each version gets a fresh peer, so documents inserted in one round are not there in the next.
  // The mapping picks its form from the version that the session reports.
  for (const std::string version : {"4.4.0", "3.2.0"}) {
    Peer p({"--version", version});
    ASSERT_TRUE(p.ok());
    auto session = p.source->AuthenticatedAdminSessionPrimary();
    ASSERT_TRUE(session.ok());
    const ContextPtr& ctx = Context::Background();
    // The two documents disagree on purpose: price is a number in the first and a document in the
    // second, while m is an array of arrays in the first and empty in the second.
    const std::vector<D> docs = {
        D{{"_id", int32_t{1}},
          {"price", int32_t{10}},
          {"m", primitive::A{primitive::A{int32_t{1}, int32_t{2}}, primitive::A{int32_t{3}}}}},
        D{{"_id", int32_t{2}},
          {"price", D{{"amount", 9.5}, {"currency", "EUR"}}},
          {"m", primitive::A{}}},
    };
    ASSERT_TRUE((*session)->Insert(ctx, "t", "c", docs).ok());
    config::Schema cfg;
    cfg.sample.namespaces = {"t.c"};
    schema::testing::CapturedLog log;
    Sampler s = NewSampler(NewDravosqldConfig(&cfg, nullptr), log.logger(), p.source);
    auto r = s.Sample(ctx);
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    auto db = (*r)->Database("t");
    ASSERT_NE(db, nullptr);
    auto root = db->Table("c");
    auto nested = db->Table("c_m");
    ASSERT_TRUE(root != nullptr && nested != nullptr);
    EXPECT_EQ(root->Pipeline().at(0).at(0).Key, version == "3.2.0" ? "$project" : "$addFields");
    // Each array level has an index column of its own: m_idx for the outer position and m_idx_1
    // for the inner one.
    EXPECT_THAT(Columns(*nested), IsSupersetOf({"m_idx int", "m_idx_1 int", "m int"}));

    // The rows: the scalar price in one document, the split fields in the other.
    auto rows = [&](const schema::Table& t) {
      // Runs the table's own pipeline on the base collection and turns each row into text such as
      // "price=10 ". The space after each value matters to the matchers below: "price=10 " does
      // not match a price of 100.
      std::vector<std::string> out;
      auto cursor = (*session)->Aggregate(ctx, "t", "c", t.Pipeline());
      EXPECT_TRUE(cursor.ok()) << cursor.status().ToString();
      if (!cursor.ok()) return out;
      D row;
      while ((*cursor)->Next(ctx, row)) {
        std::string text;
        for (const auto& c : t.ColumnsDeclaredOrder()) {
          // Fields are looked up by the column's document name, and a field missing from the row
          // adds nothing, so a split price shows only the columns that this document fills.
          for (const auto& e : row) {
            if (e.Key == c->DravoName())
              text += c->SQLName() + "=" + primitive::FormatAny(e.Value) + " ";
          }
        }
        out.push_back(text);
      }
      EXPECT_TRUE((*cursor)->Err().ok()) << (*cursor)->Err().ToString();
      return out;
    };
    std::vector<std::string> root_rows = rows(*root);
    // The size is asserted, not just expected, because the next lines index into the vector.
    ASSERT_EQ(root_rows.size(), 2u) << version;
    EXPECT_THAT(root_rows[0], ::testing::HasSubstr("price=10 "));
    // The older form relies on the server's order across types (documents before
    // arrays); the peer's engine orders a document after an array, so there it keeps
    // the document whole. Only the newer form's split is checked on the peer.
    if (version != "3.2.0") {
      EXPECT_THAT(root_rows[1], ::testing::HasSubstr("price.amount=9.5 "));
      EXPECT_THAT(root_rows[1], ::testing::HasSubstr("price.currency=EUR "));
    }
    std::vector<std::string> nested_rows = rows(*nested);
    // [[1, 2], [3]] unwinds to three rows, and the document with the empty array adds none.
    EXPECT_EQ(nested_rows.size(), 3u) << version;
  }
}

TEST(SamplerPeerTest, HungAggregateFailsAtItsDeadlineAndTheRunGoesOn) {
  Peer p;
  ASSERT_TRUE(p.ok());
  // The fail point works once, so the first aggregate is held for three seconds and the following
  // one runs normally.
  p.Run("admin", D{{"dravoPeerFailPoint", "delay"},
                   {"mode", D{{"times", int32_t{1}}}},
                   {"data", D{{"commands", primitive::A{std::string("aggregate")}},
                              {"blockTimeMS", int32_t{3000}}}}});
  config::Schema cfg;
  cfg.sample.namespaces = {"shop.customers", "shop.products"};
  schema::testing::CapturedLog log;
  Sampler s = NewSampler(NewDravosqldConfig(&cfg, nullptr), log.logger(), p.source);
  // A tenth of the delay, so the command gives up long before the peer answers.
  s.SetCommandTimeout(std::chrono::milliseconds(300));
  auto r = s.Sample(Context::Background());
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  // Longer names first: customers is sampled first and hits the delay.
  EXPECT_THAT(Tables(**r, "shop"), Contains("products"));
  EXPECT_THAT(Tables(**r, "shop"), Not(Contains("customers")));
  // The missing table alone would not say why it is missing; the warning shows that the sampling
  // step failed.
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
  // The persistor works on the "meta" database, the same one that is named as the schema source
  // further down.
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
  // The name is stored separately from the schema and points to its id; finding by name goes
  // through that entry.
  ASSERT_TRUE(persistor.UpsertName(ctx, "default", *id).ok());
  auto back = persistor.FindSchemaByName(ctx, "default");
  ASSERT_TRUE(back.ok()) << back.status().ToString();
  ASSERT_EQ(back->Databases.size(), 1u);
  EXPECT_EQ(back->Databases[0].Tables[0].Pipeline.size(), 1u);
  EXPECT_TRUE(persistor.FindSchemaByID(ctx, *id).ok());
  ASSERT_TRUE(persistor.DeleteSchema(ctx, *id).ok());
  // Deleting a schema leaves its name entry in place. Finding by that name then reports that there
  // is no schema, although FindNames still returns one entry.
  EXPECT_EQ(persistor.FindSchemaByName(ctx, "default").status().ToString(),
            "no schema found for name \"default\"");
  EXPECT_EQ(persistor.FindNames(ctx)->size(), 1u);

  // The stored-schema collections are never sampled as tables.
  config::Schema cfg;
  cfg.stored.source = "meta";
  // The first schema was deleted above, so another is stored to make sure the source database has
  // a stored schema to leave out.
  ASSERT_TRUE(persistor.InsertSchema(ctx, s).ok());
  schema::testing::CapturedLog log;
  Sampler sampler = NewSampler(NewDravosqldConfig(&cfg, nullptr), log.logger(), p.source);
  auto r = sampler.Sample(ctx);
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  // A database that ends up without tables is left out of the result, hence null and not an empty
  // database.
  EXPECT_EQ((*r)->Database("meta"), nullptr);
  EXPECT_THAT(Tables(**r, "shop"), Contains("orders"));
}

}  // namespace
}  // namespace dravo::sample
