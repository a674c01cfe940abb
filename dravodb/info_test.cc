// Privileges from connectionStatus replies and metadata over the in-memory deployment.
#include "dravodb/info.h"

#include <gtest/gtest.h>

#include "dravodb/dravodbtest/fake.h"

namespace dravo::dravodb {
namespace {

using primitive::A;
using primitive::D;

D Priv(const std::string& db, const std::string& coll, std::vector<std::string> actions) {
  A list(actions.begin(), actions.end());
  return D{{"resource", D{{"db", db}, {"collection", coll}}}, {"actions", list}};
}

D Status(int users, A privileges) {
  A list;
  for (int i = 0; i < users; ++i)
    list.push_back(D{{"user", "u" + std::to_string(i)}, {"db", "admin"}});
  return D{
      {"authInfo", D{{"authenticatedUsers", list}, {"authenticatedUserPrivileges", privileges}}},
      {"ok", 1.0}};
}

const SchemaNames kSchema = {{"Shop", {"orders", "customers"}}, {"other", {"t"}}};

TEST(Info, PrivilegesFromGrants) {
  Info info(kSchema, true);
  ASSERT_TRUE(
      info.ApplyConnectionStatus(
              Status(1, A{Priv("shop", "orders", {"find", "bogus"}), Priv("", "", {"inprog"}),
                          Priv("sampledb", "dravosqld.schemas", {"find", "insert"}),
                          Priv("", "t", {"update"})}),
              "SampleDB")
          .ok());
  EXPECT_TRUE(info.IsVisibleDatabase("SHOP"));
  EXPECT_TRUE(info.IsAllowedCollection("shop", "orders", kFind));
  EXPECT_FALSE(info.IsAllowedCollection("shop", "customers", kFind));
  EXPECT_TRUE(info.IsVisibleCollection("shop", "orders"));
  EXPECT_FALSE(info.IsVisibleCollection("shop", "customers"));
  EXPECT_TRUE(info.IsAllowedCluster(kInprog));
  EXPECT_FALSE(info.IsAllowedCluster(kKillop));
  EXPECT_TRUE(info.IsAllowedCollection("other", "t", kUpdate | kInprog));
  EXPECT_TRUE(info.IsVisibleDatabase("other"));
  // One of three reserved collections is not enough.
  EXPECT_FALSE(info.IsAllowedSampleSource(kFind));
  EXPECT_FALSE(info.IsAllowedDatabase("sampledb", kFind));
  EXPECT_EQ(info.Databases.at("shop").Collections.at("orders").Privileges, kFind | kInprog);
}

TEST(Info, NoUserGivesEverythingOnlyWithoutSecurity) {
  Info off(kSchema, false);
  ASSERT_TRUE(off.ApplyConnectionStatus(Status(0, A{}), "s").ok());
  EXPECT_TRUE(off.IsAllowedCollection("shop", "customers", kAllPrivileges));
  EXPECT_EQ(off.ClusterPrivileges, 0u);

  for (int users : {0, 2}) {
    Info on(kSchema, true);
    EXPECT_FALSE(on.ApplyConnectionStatus(Status(users, A{}), "s").ok()) << users;
    EXPECT_FALSE(on.IsVisibleDatabase("shop")) << users;
  }
}

TEST(Info, CycleOfViewsEnds) {
  auto d = std::make_shared<dravodbtest::FakeDeployment>();
  d->dbs["Shop"]["orders"].docs = {D{{"a", int32_t{1}}}};
  d->AddView("Shop", "customers", "v2", {}, {});
  d->AddView("Shop", "v2", "customers", {}, {});
  dravodbtest::FakeSessionSource src(d);
  auto s = src.AuthenticatedAdminSession();
  ASSERT_TRUE(s.ok());
  Info info(kSchema, false);
  info.LoadMetadata(Context::Background(), **s, true);
  EXPECT_TRUE(info.Databases.at("shop").Collections.at("customers").IsView);
  EXPECT_FALSE(info.Databases.at("shop").Collections.at("orders").IsView);
}

// A collection the schema names but the database's listing leaves out does not exist;
// when the listing fails nothing is known, and every collection counts as existing.
TEST(Info, CollectionsTheListingLeavesOutDoNotExist) {
  auto d = std::make_shared<dravodbtest::FakeDeployment>();
  d->dbs["Shop"]["orders"].docs = {D{{"a", int32_t{1}}}};
  d->dbs["other"]["t"].docs = {D{{"a", int32_t{1}}}};
  dravodbtest::FakeSessionSource src(d);
  auto s = src.AuthenticatedAdminSession();
  ASSERT_TRUE(s.ok());
  Info info(kSchema, false);
  info.LoadMetadata(Context::Background(), **s, false);
  EXPECT_TRUE(info.Databases.at("shop").Collections.at("orders").Exists);
  EXPECT_FALSE(info.Databases.at("shop").Collections.at("customers").Exists);
  EXPECT_TRUE(info.Databases.at("other").Collections.at("t").Exists);

  d->failures["listCollections Shop"] = NewError("not authorized");
  Info failed(kSchema, false);
  failed.LoadMetadata(Context::Background(), **s, false);
  EXPECT_TRUE(failed.Databases.at("shop").Collections.at("customers").Exists);
}

TEST(Info, CompatibleVersionOverridesTheServer) {
  Info info({}, false);
  info.VersionArray = {4, 0, 0};
  EXPECT_TRUE(info.VersionAtLeast({3, 6}));
  ASSERT_TRUE(info.SetCompatibleVersion("3.4").ok());
  EXPECT_FALSE(info.VersionAtLeast({3, 6}));
  EXPECT_FALSE(info.SetCompatibleVersion("x.y").ok());
  ASSERT_TRUE(info.SetCompatibleVersion("").ok());
  EXPECT_TRUE(info.VersionAtLeast({3, 6}));
}

}  // namespace
}  // namespace dravo::dravodb
