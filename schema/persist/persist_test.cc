#include "schema/persist/persist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dravo-driver/bson/marshal.h"
#include "dravodb/dravodbtest/fake.h"

namespace dravo::persist {
namespace {

using primitive::D;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

sorbel::Schema Shop(const std::string& table) {
  sorbel::Table t;
  t.SQLName = table;
  t.DravoName = "orders";
  t.Pipeline = {D{{"$unwind", D{{"path", "$items"}}}}};
  t.Columns = {{"_id", "bson.ObjectId", "_id", "objectid"}, {"a.b", "int", "a_b", "int"}};
  sorbel::Schema s;
  s.Databases.push_back({"shop", {t}});
  return s;
}

std::string Bytes(const sorbel::Schema& s) {
  auto b = bson::Marshal(s);
  return b.ok() ? std::string(b->begin(), b->end()) : b.status().ToString();
}

class PersistTest : public ::testing::Test {
 protected:
  std::shared_ptr<dravodbtest::FakeDeployment> d_ = std::make_shared<dravodbtest::FakeDeployment>();
  Persistor p_ = NewPersistor("meta", std::make_shared<dravodbtest::FakeSessionSource>(d_));
  const ContextPtr& ctx_ = Context::Background();
};

TEST_F(PersistTest, RoundTripsSchemasAndNames) {
  EXPECT_TRUE(p_.FindNames(ctx_)->empty());
  EXPECT_TRUE(p_.FindSchemas(ctx_)->empty());
  auto first = p_.InsertSchema(ctx_, Shop("orders"));
  auto second = p_.InsertSchema(ctx_, Shop("orders"));
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(*first, *second);
  ASSERT_TRUE(p_.UpsertName(ctx_, "a", *first).ok());
  ASSERT_TRUE(p_.UpsertName(ctx_, "b", *first).ok());

  auto by_name = p_.FindSchemaByName(ctx_, "b");
  ASSERT_TRUE(by_name.ok()) << by_name.status().ToString();
  EXPECT_EQ(Bytes(*by_name), Bytes(Shop("orders")));
  auto name = p_.FindName(ctx_, "b");
  ASSERT_TRUE(name.ok()) << name.status().ToString();
  EXPECT_EQ(name->ID, "b");
  EXPECT_EQ(name->SchemaID, *first);
  EXPECT_EQ(p_.FindName(ctx_, "c").status().ToString(), "no schema found for name \"c\"");
  auto by_id = p_.FindSchemaByID(ctx_, *second);
  ASSERT_TRUE(by_id.ok());
  EXPECT_EQ(Bytes(*by_id), Bytes(Shop("orders")));

  auto schemas = p_.FindSchemas(ctx_);
  ASSERT_EQ(schemas->size(), 2u);
  EXPECT_EQ((*schemas)[0].ID, *first);
  EXPECT_GT((*schemas)[0].Created.Millis(), 0);

  // Moving a name points it at the other schema.
  auto other = p_.InsertSchema(ctx_, Shop("renamed"));
  ASSERT_TRUE(p_.UpsertName(ctx_, "a", *other).ok());
  EXPECT_EQ(p_.FindSchemaByName(ctx_, "a")->Databases[0].Tables[0].SQLName, "renamed");
  std::vector<std::string> names;
  auto found = p_.FindNames(ctx_);
  ASSERT_TRUE(found.ok());
  for (const Name& n : *found) names.push_back(n.ID);
  EXPECT_THAT(names, UnorderedElementsAre("a", "b"));

  // Deleting a schema leaves its names; deleting a name leaves its schema.
  ASSERT_TRUE(p_.DeleteSchema(ctx_, *first).ok());
  EXPECT_EQ(p_.FindNames(ctx_)->size(), 2u);
  EXPECT_EQ(p_.FindSchemaByName(ctx_, "b").status().ToString(), "no schema found for name \"b\"");
  ASSERT_TRUE(p_.DeleteName(ctx_, "a").ok());
  EXPECT_TRUE(p_.FindSchemaByID(ctx_, *other).ok());
  EXPECT_EQ(p_.FindSchemaByID(ctx_, *first).status().ToString(),
            "no schema found with ObjectId " + first->Hex());
  EXPECT_TRUE(p_.DeleteName(ctx_, "missing").ok());
  EXPECT_EQ(d_->opened, d_->closed);
}

TEST_F(PersistTest, StoredDocumentsHaveTheirKeysInOrder) {
  auto id = p_.InsertSchema(ctx_, Shop("orders"));
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(p_.UpsertName(ctx_, "n", *id).ok());
  const D& stored = d_->dbs["meta"]["schemas"].docs.at(0);
  std::vector<std::string> keys;
  for (const auto& e : stored) keys.push_back(e.Key);
  EXPECT_THAT(keys, ElementsAre("_id", "created", "schema"));
  const D& schema = std::any_cast<const D&>(stored[2].Value);
  EXPECT_EQ(schema.at(0).Key, "databases");
  const D& name = d_->dbs["meta"]["names"].docs.at(0);
  EXPECT_EQ(name.at(0).Key, "_id");
  EXPECT_EQ(name.at(1).Key, "schema_id");
  EXPECT_EQ(std::any_cast<primitive::ObjectID>(name.at(1).Value), *id);
}

TEST_F(PersistTest, FailuresComeBackUnchanged) {
  d_->failures["session"] = NewError("no primary");
  EXPECT_EQ(p_.FindNames(ctx_).status().ToString(), "no primary");
  EXPECT_EQ(p_.InsertSchema(ctx_, Shop("t")).status().ToString(), "no primary");
  EXPECT_EQ(p_.DeleteName(ctx_, "x").ToString(), "no primary");
  EXPECT_TRUE(d_->log.empty());
  d_->failures.clear();
  d_->failures["insert meta.schemas"] = NewError("not primary");
  EXPECT_EQ(p_.InsertSchema(ctx_, Shop("t")).status().ToString(),
            "error inserting document(s): not primary");
  d_->failures["cursor meta.names"] = NewError("cursor killed");
  EXPECT_EQ(p_.FindNames(ctx_).status().ToString(), "cursor killed");
  EXPECT_EQ(d_->opened, d_->closed);
}

}  // namespace
}  // namespace dravo::persist
