/*
 * Checks the rules columns are built by, the checks and comparisons made on them, and the size
 * dump. Error texts are compared in full, so a change of wording in the column code has to be made
 * here too. Most cases break more than one rule or differ in more than one field on purpose, to
 * pin down which is reported first.
 */
#include "schema/column.h"

#include <gtest/gtest.h>

#include "schema/sorbel/sorbel.h"

namespace dravo::schema {
namespace {

TEST(NewColumnTest, ObjectIdVarcharsAndNameDefaults) {
  auto c = NewColumnWithSampledTypes("id", "varchar", "_id", "bson.ObjectId", {"objectId"});
  EXPECT_EQ(c->SQLType(), "objectid");
  EXPECT_TRUE(c->Nullable());
  EXPECT_TRUE(c->Comment().IsNone());
  EXPECT_EQ(c->SampledTypes(), std::vector<std::string>{"objectId"});
  EXPECT_FALSE(c->HasTypeAlteration());
  // The same SQL type over a string field stays varchar, so the change above depends on the
  // document type.
  EXPECT_EQ(NewColumnWithSampledTypes("s", "varchar", "s", "string", {})->SQLType(), "varchar");

  auto only_field = NewColumn("", "int", "a.b", "int", false, option::String("c"));
  EXPECT_EQ(only_field->SQLName(), "a.b");
  EXPECT_FALSE(only_field->Nullable());
  EXPECT_EQ(only_field->Comment().Unwrap(), "c");
  auto only_sql = NewColumn("x", "int", "", "int", true, option::String());
  EXPECT_EQ(only_sql->DravoName(), "x");
  // With nothing to take a name from, both stay empty and the column is still built; the blank SQL
  // name is for Validate to refuse.
  auto neither = NewColumn("", "int", "", "int", true, option::String());
  EXPECT_EQ(neither->SQLName(), "");
  EXPECT_EQ(neither->DravoName(), "");
}

TEST(NewColumnFromSORBELTest, ResolvesAliasesAndReportsUnknownTypes) {
  // The values are given as field name, document type, SQL name and SQL type. The names differ in
  // case so that a swap of the two would show.
  Result<std::shared_ptr<Column>> c = NewColumnFromSORBEL({"a", "string", "A", "string"});
  ASSERT_TRUE(c.ok());
  EXPECT_EQ((*c)->SQLType(), "varchar");
  EXPECT_EQ((*c)->DravoName(), "a");
  EXPECT_EQ((*c)->SQLName(), "A");
  EXPECT_TRUE((*c)->Nullable());
  // "int64" is a document type in its own right, but as a SQL type it is an alias that resolves to
  // "int".
  EXPECT_EQ((*NewColumnFromSORBEL({"n", "int64", "n", "int64"}))->SQLType(), "int");

  // The SQL type is looked up first.
  EXPECT_EQ(NewColumnFromSORBEL({"f", "nope", "F", "text"}).status().ToString(),
            R"(unsupported SQL type: "text" on column "F")");
  EXPECT_EQ(NewColumnFromSORBEL({"f", "nope", "F", "int"}).status().ToString(),
            R"(unsupported Dravo type: "nope" on column "f")");

  // Both keys missing: accepted, refused later by Validate.
  Result<std::shared_ptr<Column>> empty = NewColumnFromSORBEL({"f", "", "f", ""});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ((*empty)->Validate().ToString(), "unsupported dravo type: ''");
}

TEST(ColumnValidateTest, BlankNames) {
  EXPECT_EQ(NewColumn("   ", "int", "a", "int", true, {})->Validate().ToString(),
            R"(invalid SQLName "   ")");
  // A tab is not a space, so it passes as a name where the three spaces above do not.
  EXPECT_TRUE(NewColumn("\t", "int", "a", "int", true, {})->Validate().ok());
  EXPECT_EQ(NewColumn("a", "uint", "a", "int64", true, {})->Validate().ToString(),
            "cannot map dravo type 'int64' to SQL type 'uint'");
  // The float64 row lists the array type next to the plain numbers. The geo row used below lists
  // the array type alone, so a float is refused there.
  EXPECT_TRUE(NewColumn("a", "numeric[]", "a", "float64", true, {})->Validate().ok());
  EXPECT_EQ(NewColumn("a", "float", "a", "geo.2darray", true, {})->Validate().ToString(),
            "cannot map dravo type 'geo.2darray' to SQL type 'float'");
}

TEST(ColumnEqualsTest, ComparesIdentifyingFieldsInOrder) {
  auto a = NewColumn("a", "int", "f", "int", true, {});
  EXPECT_TRUE(a->Equals(a.get()).ok());
  EXPECT_EQ(a->Equals(nullptr).ToString(), "this column is non-nil, but other column is nil");
  EXPECT_EQ(Equals(nullptr, a.get()).ToString(), "this column is nil, but other column is non-nil");
  // The SQL type differs too, but the SQL name is compared before it. In the next case all four
  // fields differ and the field name is reported. The temporary column lives until the end of the
  // full expression, so the raw pointer stays valid during the call.
  EXPECT_EQ(a->Equals(NewColumn("b", "varchar", "f", "int", true, {}).get()).ToString(),
            R"(sqlNames "a" and "b" do not match)");
  EXPECT_EQ(a->Equals(NewColumn("b", "varchar", "g", "string", true, {}).get()).ToString(),
            R"(dravoNames "f" and "g" do not match)");
  EXPECT_EQ(a->Equals(NewColumn("a", "int", "f", "int64", true, {}).get()).ToString(),
            R"(dravoTypes "int" and "int64" do not match)");
  EXPECT_EQ(a->Equals(NewColumn("a", "numeric", "f", "int", true, {}).get()).ToString(),
            R"(sqlTypes "int" and "numeric" do not match)");
  // Nullability, comments and sampled types are not compared.
  EXPECT_TRUE(a->Equals(NewColumn("a", "int", "f", "int", false, option::String("x")).get()).ok());
}

TEST(ColumnDeepCopyTest, IsIndependent) {
  auto a = NewColumnWithSampledTypes("a", "int", "f", "int", {"int"});
  auto b = a->DeepCopy();
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(a->Equals(b.get()).ok());
  EXPECT_EQ(b->SampledTypes(), a->SampledTypes());
  // Equal contents at different addresses: the copy has a vector of its own.
  EXPECT_NE(&b->SampledTypes(), &a->SampledTypes());
  EXPECT_TRUE(b->Nullable());
}

TEST(ColumnSizeDumpTest, WritesOneLinePerFieldOnlyWithAPrefix) {
  auto a = NewColumn("a", "int", "f", "int", true, option::String("note"));
  ::testing::internal::CaptureStdout();
  // Each capture ends when its output is fetched, so the dump without a prefix is checked on its
  // own before the second capture starts.
  a->SizeDump();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ::testing::internal::CaptureStdout();
  a->SizeDump("col.");
  std::string out = ::testing::internal::GetCapturedStdout();
  size_t lines = 0;
  for (std::string_view field : {"sqlName", "sqlType", "dravoName", "dravoType", "sampledTypes",
                                 "hasAlteredType", "nullable", "comment", "comment was"}) {
    EXPECT_NE(out.find(std::string("col.") + std::string(field) + " "), std::string::npos) << field;
    ++lines;
  }
  // Nine fields, nine line ends. The count is needed besides the searches: "col.comment " is also
  // found at the start of "col.comment was ", so a missing comment line would otherwise go
  // unnoticed, as would an extra one.
  EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), lines) << out;
}

}  // namespace
}  // namespace dravo::schema
