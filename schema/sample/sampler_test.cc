/*
 * Runs the sampler against a fake deployment and checks the resulting tables, the commands that
 * reached the deployment and the lines that were logged. A test fills the deployment with
 * documents, indexes, views, failures or hangs, adjusts the configuration and starts a run, or
 * calls discovery and validator parsing directly. The last two tests cover write mode, where
 * tables come from $jsonSchema validators. The deployment's command record keeps growing from run
 * to run, so a test that looks at the commands of one step clears it first.
 */
#include "schema/sample/sampler.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dravodb/dravodbtest/fake.h"
#include "evaluator/variable/container.h"
#include "evaluator/variable/initial_values.h"
#include "schema/test_util.h"

namespace dravo::sample {
namespace {

using dravodbtest::FakeDeployment;
using dravodbtest::FakeSessionSource;
using primitive::A;
using primitive::D;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Two records must be kept apart: d_->log holds the commands that the deployment received, and
// log_ holds the sampler's log lines. Clearing the first leaves the second as it is.
class SamplerTest : public ::testing::Test {
 protected:
  // Names the database whose stored-schema collections the sampler has to leave out.
  SamplerTest() { cfg_.stored.source = "meta"; }

  // The sampler gets a pointer to cfg_ and no global variables, so its settings come from the
  // fixture's configuration. The short command time-out lets tests with a hanging command finish
  // quickly.
  Sampler Make() {
    source_ = std::make_shared<FakeSessionSource>(d_);
    Sampler s = NewSampler(NewDravosqldConfig(&cfg_, nullptr), log_.logger(), source_);
    s.SetCommandTimeout(std::chrono::milliseconds(200));
    return s;
  }

  Result<std::shared_ptr<schema::Schema>> Run() { return Make().Sample(Context::Background()); }

  // The commands sent, without the session-opening and version ones.
  std::vector<std::string> Commands() const {
    std::vector<std::string> out;
    for (const std::string& c : d_->log) {
      // Leaves out the version request, which would otherwise turn up between the commands that
      // the tests look for.
      if (c != "buildInfo") out.push_back(c);
    }
    return out;
  }
  std::vector<std::string> Tables(const schema::Schema& s, const std::string& db) const {
    std::vector<std::string> out;
    auto d = s.Database(db);
    if (d == nullptr) return out;
    for (const auto& t : d->TablesSorted()) out.push_back(t->SQLName());
    return out;
  }
  // True iff a line holds the text; otherwise the lines are printed to help.
  bool Logged(const std::string& text) {
    const std::vector<std::string> lines = log_.Lines();
    for (const std::string& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    for (const std::string& l : lines) std::cerr << l << "\n";
    return false;
  }

  // The tags array makes this collection map to two tables, orders and orders_tags. The second
  // document has an empty array, so both shapes are in the sample.
  void AddOrders() {
    auto& orders = d_->dbs["shop"]["orders"];
    orders.docs = {D{{"_id", int32_t{1}}, {"qty", int32_t{2}}, {"tags", A{std::string("a")}}},
                   D{{"_id", int32_t{2}}, {"qty", int32_t{3}}, {"tags", A{}}}};
    orders.indexes = {D{{"v", int32_t{2}}, {"key", D{{"_id", int32_t{1}}}}, {"name", "_id_"}}};
  }

  config::Schema cfg_;
  std::shared_ptr<FakeDeployment> d_ = std::make_shared<FakeDeployment>();
  std::shared_ptr<FakeSessionSource> source_;
  schema::testing::CapturedLog log_;
};

TEST_F(SamplerTest, DiscoverySendsOnlyTheListingsThePatternsNeed) {
  // Indexing creates the collection without documents, which is enough for discovery since it
  // reads only names.
  d_->dbs["test"]["people"];
  d_->dbs["test"]["pets"];
  d_->dbs["admin"]["users"];
  d_->dbs["config"]["x"];
  d_->dbs["local"]["x"];
  d_->dbs["other"]["x"];
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> commands;
    std::string pairs;
  };
  // Patterns without wildcards need no command at all, and "test.*" needs one listing. "*.*" asks
  // for the databases and then lists each one except admin, config and local. Excluding "~other.*"
  // also saves the listing of that database. Naming admin.users outright still selects it.
  const Case cases[] = {
      {{"test.people", "test.pets"}, {}, "test:people,pets;"},
      {{"*.*"},
       {"listDatabases", "listCollections other", "listCollections test"},
       "other:x;test:people,pets;"},
      {{"test.*"}, {"listCollections test"}, "test:people,pets;"},
      {{"admin.users"}, {}, "admin:users;"},
      {{"*.*", "~other.*"}, {"listDatabases", "listCollections test"}, "test:people,pets;"},
  };
  FakeSessionSource src(d_);
  auto session = src.AuthenticatedAdminSession();
  auto primary = src.AuthenticatedAdminSessionPrimary();
  ASSERT_TRUE(session.ok() && primary.ok());
  for (const Case& c : cases) {
    // Drops what opening the sessions and the previous case recorded, so the exact comparison
    // below sees one case.
    d_->log.clear();
    auto matcher = strutil::NewMatcher(c.patterns);
    ASSERT_TRUE(matcher.ok());
    auto pairs = fetchSortedNamespaces([] { return Context::Background(); }, **session, **primary,
                                       log_.logger(), **matcher);
    ASSERT_TRUE(pairs.ok());
    std::string text;
    for (const NSPair& p : *pairs) {
      // Sorts a copy of the collections, so their order is not part of the check; the order of the
      // databases is.
      std::vector<std::string> cols = p.Collections;
      std::sort(cols.begin(), cols.end());
      text += p.Database + ":" + fmt::format("{}", fmt::join(cols, ",")) + ";";
    }
    EXPECT_EQ(d_->log, c.commands) << c.patterns[0];
    EXPECT_EQ(text, c.pairs) << c.patterns[0];
  }
  // The log lines pile up over all the cases, so these checks come after the loop.
  EXPECT_TRUE(Logged("skipping \"admin\" database"));
  EXPECT_TRUE(Logged("exclusion database selector used for \"other\", skipping"));
}

TEST_F(SamplerTest, ViewChainsResolveToTheirCollection) {
  d_->dbs["db"]["c"];
  // The view b reads from a, which reads from the collection c, so resolving b has to follow two
  // steps.
  d_->AddView("db", "a", "c", {D{{"$project", D{{"x", int32_t{1}}}}}}, {});
  d_->AddView("db", "b", "a", {D{{"$addFields", D{{"y", int32_t{1}}}}}}, {});
  // Two views that name each other: the call must still return, and with success.
  d_->AddView("db", "loop1", "loop2", {}, {});
  d_->AddView("db", "loop2", "loop1", {}, {});
  FakeSessionSource src(d_);
  auto session = src.AuthenticatedAdminSession();
  ASSERT_TRUE(session.ok());
  auto views = GetViewPipelinesInDatabase([] { return Context::Background(); }, **session, "db");
  ASSERT_TRUE(views.ok());
  EXPECT_EQ(views->at("db.b").Collection, "c");
  // The stages of the inner view come first: a's $project and then b's $addFields, the order in
  // which they apply to documents of c.
  ASSERT_EQ(views->at("db.b").Pipeline.size(), 2u);
  EXPECT_EQ(views->at("db.b").Pipeline[0][0].Key, "$project");
  EXPECT_EQ(views->at("db.a").Collection, "c");
  // An ordinary collection has no entry, which is how the sampler tells it from a view.
  EXPECT_EQ(views->count("db.c"), 0u);
  EXPECT_EQ(formatNamespace("a\"b", "c", true), R"("a\"b"."c")");
}

TEST_F(SamplerTest, ReadModeSkipsOrdersAndMapsNamespaces) {
  AddOrders();
  d_->dbs["shop"]["a"].docs = {D{{"v", int32_t{1}}}};
  d_->dbs["shop"]["bb"].docs = {D{{"v", int32_t{1}}}};
  d_->dbs["shop"]["ab"].docs = {D{{"v", int32_t{1}}}};
  // A collection without documents: it is sampled like the others but yields no table.
  d_->dbs["shop"]["empty"];
  d_->dbs["shop"]["system.profile"].docs = {D{{"v", int32_t{1}}}};
  // Only the prefix "system." is skipped, so a collection named just "system" is mapped.
  d_->dbs["shop"]["system"].docs = {D{{"v", int32_t{1}}}};
  // The stored schemas of the schema-source database are never tables.
  d_->dbs["meta"]["schemas"].docs = {D{{"schema", D{}}}};
  d_->dbs["meta"]["names"].docs = {D{{"_id", "n"}}};
  d_->dbs["meta"]["dravosqld.schemas"].docs = {D{{"v", int32_t{1}}}};
  // The exclusion is tied to the source database. The same collection name in another database
  // becomes a table.
  d_->dbs["other"]["dravosqld.schemas"].docs = {D{{"v", int32_t{1}}}};
  auto s = Run();
  ASSERT_TRUE(s.ok()) << s.status().ToString();
  EXPECT_THAT(Tables(**s, "shop"), ElementsAre("a", "ab", "bb", "orders", "orders_tags", "system"));
  EXPECT_EQ((*s)->Database("meta"), nullptr);
  EXPECT_THAT(Tables(**s, "other"), ElementsAre("dravosqld.schemas"));
  std::vector<std::string> aggregates;
  for (const std::string& c : Commands()) {
    // The prefix "aggregate shop." is 15 characters long, so the name starts at index 15 and runs
    // to the next space: "aggregate shop.orders [...]" gives "orders".
    if (c.rfind("aggregate shop.", 0) == 0)
      aggregates.push_back(c.substr(15, c.find(' ', 15) - 15));
  }
  // Sampling order, unlike the alphabetical order of the tables above: lengths 6, 6, 5, 2, 2 and
  // 1, with ties settled alphabetically. The collection system.profile is missing because it is
  // skipped before any command is sent.
  EXPECT_THAT(aggregates, ElementsAre("orders", "system", "empty", "ab", "bb", "a"));
  EXPECT_THAT(Commands(), Contains(R"(aggregate shop.orders [{"$sample":{"size":1000}}])"));
  EXPECT_TRUE(Logged("skipping namespace \"shop\".\"empty\": no documents found"));
  EXPECT_TRUE(Logged("skipping system collection \"shop\".\"system.profile\""));
  EXPECT_TRUE(Logged("skipping sample source namespace \"meta\".\"schemas\""));
  EXPECT_TRUE(Logged("skipping sample source namespace \"meta\".\"dravosqld.schemas\""));
  EXPECT_TRUE(
      Logged("mapped schema for 6 namespaces: \"other\" (1): [\"dravosqld.schemas\"]; "
             "\"shop\" (5): [\"orders\", \"system\", \"ab\", \"bb\", \"a\"]"));
}

TEST_F(SamplerTest, SizeZeroReadsEverythingAndGlobalLimitStopsNamespaces) {
  // Size 0 gives an empty pipeline, so the aggregate returns the whole collection.
  cfg_.sample.size = 0;
  // The table for x brings the count to 1, and the check 1 >= 1 stops the run before y.
  cfg_.sample.max_num_global_tables = 1;
  d_->dbs["db"]["x"].docs = {D{{"v", int32_t{1}}}};
  d_->dbs["db"]["y"].docs = {D{{"v", int32_t{1}}}};
  auto s = Run();
  ASSERT_TRUE(s.ok());
  EXPECT_THAT(Tables(**s, "db"), ElementsAre("x"));
  EXPECT_THAT(Commands(), Contains("aggregate db.x []"));
  EXPECT_TRUE(Logged("max num global tables (1) reached: not mapping any more tables"));
  EXPECT_TRUE(Logged("mapped schema for 1 namespace: \"db\" (1): [\"x\"]"));
}

TEST_F(SamplerTest, ViewsAreSampledOnTheirCollectionWhenTheyOnlyReshape) {
  AddOrders();
  // The last argument holds the documents that a read of the view itself gives. This view only
  // reshapes, so the sampler reads orders instead and appends the $project.
  d_->AddView("shop", "projected", "orders", {D{{"$project", D{{"qty", int32_t{1}}}}}},
              {D{{"qty", int32_t{1}}}});
  d_->AddView("shop", "filtered", "orders",
              {D{{"$match", D{{"qty", int32_t{2}}}}}, D{{"$project", D{{"qty", int32_t{1}}}}}},
              {D{{"qty", int32_t{1}}}});
  auto s = Run();
  ASSERT_TRUE(s.ok());
  EXPECT_THAT(Commands(), Contains(R"(aggregate shop.orders [{"$sample":{"size":1000}},)"
                                   R"({"$project":{"qty":1}}])"));
  // A $match can change the number of documents, so this view is read under its own name with the
  // sample alone.
  EXPECT_THAT(Commands(), Contains(R"(aggregate shop.filtered [{"$sample":{"size":1000}}])"));
  // A view from the view map has no indexes to ask for.
  EXPECT_THAT(Commands(), Not(Contains("listIndexes shop.projected")));
  EXPECT_THAT(Commands(), Contains("listIndexes shop.orders"));
  EXPECT_THAT(Tables(**s, "shop"), Contains("projected"));
}

TEST_F(SamplerTest, PerNamespaceRouteTakesTheBaseCollectionFromExplain) {
  AddOrders();
  const D stage{{"$addFields", D{{"n", "$qty"}}}};
  d_->AddView("shop", "reshaped", "orders", {stage}, {D{{"n", int32_t{1}}}});
  // Makes the listing of views fail, which pushes the sampler to its lookup per namespace.
  d_->failures["listCollections shop"] = NewError("not authorized");
  // Exact names keep discovery from needing the same listing that was just made to fail.
  cfg_.sample.namespaces = {"shop.reshaped", "shop.orders", "shop.plain"};
  d_->dbs["shop"]["plain"].docs = {D{{"v", int32_t{1}}}};
  // The explain reply names the base collection inside its $cursor stage; the stages after it are
  // the ones the view adds.
  const D cursor_stage{{"$cursor", D{{"queryPlanner", D{{"namespace", "shop.orders"}}}}}};
  d_->explain["shop.reshaped"] = D{{"stages", A{cursor_stage, stage}}, {"ok", 1.0}};
  auto s = Run();
  ASSERT_TRUE(s.ok()) << s.status().ToString();
  // The view's own stages run once, on the collection the database reads for it.
  EXPECT_THAT(Commands(), Contains(R"(aggregate shop.orders [{"$sample":{"size":1000}},)"
                                   R"({"$addFields":{"n":"$qty"}}])"));
  // A second aggregate on the view would mean that the rewritten pipeline had failed and the
  // sampler had fallen back.
  EXPECT_THAT(Commands(), Not(Contains(HasSubstr("aggregate shop.reshaped"))));
  EXPECT_THAT(Commands(), Contains(R"(aggregate shop.plain [{"$sample":{"size":1000}}])"));
  EXPECT_TRUE(Logged("unable to get view pipeline for database \"shop\""));

  // Without the namespace in the cursor stage the view is sampled as it is.
  d_->log.clear();
  // Without a namespace no base collection is known, and a view without one is not rewritten.
  d_->explain["shop.reshaped"] = D{{"stages", A{D{{"$cursor", D{}}}, stage}}, {"ok", 1.0}};
  ASSERT_TRUE(Run().ok());
  EXPECT_THAT(Commands(), Contains(R"(aggregate shop.reshaped [{"$sample":{"size":1000}}])"));
  // A reply that is not ok is no view either; the namespace is still sampled.
  d_->log.clear();
  d_->explain["shop.reshaped"] = D{{"ok", 0.0}};
  ASSERT_TRUE(Run().ok());
  EXPECT_THAT(Commands(), Contains(R"(aggregate shop.reshaped [{"$sample":{"size":1000}}])"));
  EXPECT_TRUE(Logged("error executing db views map"));
}

// Three collections fail at different points: when the aggregate starts, while the cursor is read,
// and by hanging until the 200 ms deadline. Each must cost only its own tables.
TEST_F(SamplerTest, FailingNamespaceIsSkippedAndTheRunGoesOn) {
  AddOrders();
  d_->dbs["shop"]["broken"].docs = {D{{"v", int32_t{1}}}};
  d_->failures["aggregate shop.broken"] = NewError("boom");
  d_->dbs["shop"]["deep"].docs = {D{{"v", int32_t{1}}}};
  // The aggregate itself succeeds here, so the error surfaces in the check after the read loop and
  // carries a different prefix from the other two.
  d_->failures["cursor shop.deep"] = NewError("nesting depth exceeded");
  d_->dbs["shop"]["hung"].docs = {D{{"v", int32_t{1}}}};
  d_->hangs.insert("aggregate shop.hung");
  auto s = Run();
  ASSERT_TRUE(s.ok()) << s.status().ToString();
  EXPECT_THAT(Tables(**s, "shop"), ElementsAre("orders", "orders_tags"));
  EXPECT_TRUE(
      Logged("skipping namespace \"shop\".\"broken\": error sampling collection: error "
             "running aggregation: boom"));
  EXPECT_TRUE(Logged("skipping namespace \"shop\".\"deep\": error iterating sample: nesting"));
  EXPECT_TRUE(
      Logged("skipping namespace \"shop\".\"hung\": error sampling collection: error "
             "running aggregation: context deadline exceeded"));
  // Each opened session must be closed again, also after failures in the middle of a run.
  EXPECT_EQ(d_->opened, d_->closed);
}

TEST_F(SamplerTest, CallerContextEndsTheRun) {
  AddOrders();
  d_->hangs.insert("aggregate shop.orders");
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread stopper([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancel();
  });
  Sampler s = Make();
  // Far longer than the 20 ms before the cancellation, so a command time-out cannot be what ends
  // the hang.
  s.SetCommandTimeout(std::chrono::seconds(30));
  auto r = s.Sample(ctx);
  // The thread uses cancel by reference, so it must finish before the function returns.
  stopper.join();
  // The error comes back from Sample instead of a warning and a skipped namespace, because the
  // caller's own context has ended.
  EXPECT_EQ(r.status().ToString(),
            "error sampling collection: error running aggregation: context canceled");
  EXPECT_EQ(d_->opened, d_->closed);
}

TEST_F(SamplerTest, RunFailuresThatEndTheRun) {
  d_->failures["session"] = NewError("auth failed");
  EXPECT_EQ(Run().status().ToString(), "auth failed");
  // Lets the next runs open their sessions, so that they reach the pattern check and the listing.
  d_->failures.clear();
  cfg_.sample.namespaces = {"~"};
  EXPECT_THAT(Run().status().ToString(), HasSubstr("invalid specification: "));
  cfg_.sample.namespaces = {"*.*"};
  d_->failures["listDatabases"] = NewError("down");
  // The expected text contains the prefix twice, and the comparison is exact.
  EXPECT_EQ(Run().status().ToString(), "error listing databases: error listing databases: down");
  EXPECT_EQ(d_->opened, d_->closed);
}

TEST_F(SamplerTest, ConfigReadsLiveVariablesWhenGiven) {
  variable::Initialize();
  variable::InitialValues init;
  auto global = variable::NewGlobalContainer(&init);
  auto c = NewDravosqldConfig(&cfg_, global);
  EXPECT_EQ(c->Size(), 1000);
  // The config object already exists at this point; reading 50 from it shows that it looks the
  // variable up at each call and keeps no copy.
  global->SetSystemVariable("sample_size", values::NewSQLInt64(values::VariableSQLValueKind, 50));
  EXPECT_EQ(c->Size(), 50);
  // Without a container the same setting comes from the configuration section.
  cfg_.sample.size = 7;
  EXPECT_EQ(NewDravosqldConfig(&cfg_, nullptr)->Size(), 7);
  EXPECT_EQ(c->SchemaMappingMode(), "lattice");
  EXPECT_TRUE(c->OptimizeViewSampling());
}

// Write mode.

D People(A required, D props) {
  // Builds collection options in the form that write mode reads, with the JSON schema under
  // validator and $jsonSchema.
  return D{{"validator", D{{"$jsonSchema", D{{"bsonType", "object"},
                                             {"required", std::move(required)},
                                             {"properties", std::move(props)}}}}}};
}

TEST_F(SamplerTest, WriteModeBuildsTablesFromValidators) {
  cfg_.write_mode = true;
  auto& people = d_->dbs["test"]["People"];
  // Both properties are required, as write mode demands. B may still be null, because its type is
  // a oneOf of null and string.
  people.options =
      People(A{std::string("a"), std::string("B")},
             D{{"a", D{{"bsonType", "long"}}},
               {"B", D{{"oneOf", A{D{{"bsonType", "null"}}, D{{"bsonType", "string"}}}},
                       {"description", "note"}}}});
  // Three kinds of index: the one on _id, which does not appear in the result; a text index, whose
  // column comes from weights and not from the _fts key; and a unique one with a fractional
  // direction.
  people.indexes = {
      D{{"name", "_id_"}, {"key", D{{"_id", int32_t{1}}}}},
      D{{"name", "t"}, {"key", D{{"_fts", "text"}}}, {"weights", D{{"b", int32_t{1}}}}},
      D{{"name", "a_-1"}, {"key", D{{"a", -0.5}}}, {"unique", true}}};
  // There is no validator here, so no table results.
  d_->dbs["test"]["plain"];
  auto& geo = d_->dbs["test"]["geo"];
  geo.options = People(A{std::string("a")}, D{{"a", D{{"bsonType", "double"}}}});
  // A direction given as a string is refused for an ordinary index, and that drops the whole
  // collection, not just the index.
  geo.indexes = {D{{"name", "a_2dsphere"}, {"key", D{{"a", "2dsphere"}}}}};
  d_->dbs["empty"]["x"];
  auto s = Run();
  ASSERT_TRUE(s.ok()) << s.status().ToString();
  EXPECT_THAT(Tables(**s, "test"), ElementsAre("People"));
  // The table is called People and is found as "people", so the lookup ignores case.
  auto t = (*s)->Database("test")->Table("people");
  ASSERT_NE(t, nullptr);
  std::vector<std::string> cols;
  for (const auto& c : t->ColumnsDeclaredOrder()) {
    // Writes SQL name, SQL type, field name, field type, an optional null mark and the comment or
    // "-". The second column reads "b varchar B string null note": its SQL name is in lower case
    // while the field name keeps its capital.
    cols.push_back(c->SQLName() + " " + c->SQLType() + " " + c->DravoName() + " " + c->DravoType() +
                   (c->Nullable() ? " null" : "") + " " + c->Comment().Else("-"));
  }
  EXPECT_THAT(cols, ElementsAre("a int a int64 -", "b varchar B string null note"));
  ASSERT_EQ(t->Indexes().size(), 2u);
  EXPECT_TRUE(t->Indexes()[0].FullText());
  EXPECT_EQ(t->Indexes()[0].Parts()[0].DravoName(), "b");
  // The key value -0.5 gives direction 1; the sign alone does not make an index descending.
  EXPECT_EQ(t->Indexes()[1].Parts()[0].Direction(), 1);
  EXPECT_TRUE(t->Indexes()[1].Unique());
  EXPECT_TRUE(
      Logged("could not deserialize table schema for collection 'geo': 'found unknown "
             "direction type string'"));
  EXPECT_TRUE(
      Logged("skipping database \"empty\" because no conforming jsonSchema validators "
             "exist"));
  EXPECT_TRUE(Logged("mapped schema for 1 namespaces:  \"test\": [\"People\"]"));
}

TEST_F(SamplerTest, WriteModeValidatorErrors) {
  Sampler s = Make();
  struct Case {
    D schema;
    std::string error;
  };
  // Each schema gets past the earlier checks to reach the one it is about. Leaving out bsonType is
  // accepted, since the later cases do so. With one required name for two properties the answer is
  // "all properties must be required"; listing "a" twice gets past that, and the check by name
  // then reports b.
  const Case cases[] = {
      {D{{"bsonType", "array"}}, "jsonSchema must have bsonType 'object'"},
      {D{{"required", "a"}}, "jsonSchema 'required' must be a primitive.A, not string"},
      {D{{"required", A{int32_t{1}}}},
       "jsonSchema 'required' elements must be a string, not int32"},
      {D{{"properties", A{}}}, "jsonSchema 'properties' must be a bson.D, not primitive.A"},
      {D{{"properties", D{}}},
       "jsonSchema must have at least one property for writeMode schema mapping"},
      {D{{"required", A{std::string("a")}},
         {"properties", D{{"a", D{{"bsonType", "long"}}}, {"b", D{{"bsonType", "long"}}}}}},
       "all properties must be required"},
      {D{{"required", A{std::string("a"), std::string("a")}},
         {"properties", D{{"a", D{{"bsonType", "long"}}}, {"b", D{{"bsonType", "long"}}}}}},
       "found property named 'b' that is not in the required properties: "
       "[]string{\"a\", \"a\"}"},
      {D{{"required", A{std::string("a")}},
         {"properties",
          D{{"a", D{{"oneOf", A{D{{"bsonType", "long"}}, D{{"bsonType", "string"}}}}}}}}},
       "'oneOf' is only supported when one of the bsonTypes is 'null', but found 'int' and "
       "'varchar'"},
      {D{{"required", A{std::string("a")}}, {"properties", D{{"a", D{{"bsonType", "objectId"}}}}}},
       "unsupported bsonType 'objectId' for writeMode jsonSchema validator property"},
  };
  // No indexes are passed, so the errors come from the validator document alone, and their full
  // text is compared.
  for (const Case& c : cases) {
    EXPECT_EQ(s.deserializeTableSchema("t", c.schema, {}).status().ToString(), c.error);
  }
}

}  // namespace
}  // namespace dravo::sample
