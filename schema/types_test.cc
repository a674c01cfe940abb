/*
 * Checks the type name lookups and the pairs of document and SQL type that Column::Validate
 * accepts. Expected names are spelled out as literals instead of taken from the constants of
 * types.h, so a changed constant shows up as a failure. The mapping tests run over the whole list
 * of SQL types and compare with a map of expected successes; a name without an entry must give the
 * exact error text. The tests share just the two constant lists and can run in any order.
 */
#include "schema/types.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "schema/column.h"

namespace dravo::schema {
namespace {

// Holds the same 15 names as kSQLTypes. A new SQL type has to be added here too, or the loops
// below never try it.
const std::vector<std::string> kAllSQLTypes = {
    "",          "boolean",  "date", "decimal",   "float", "int",  "null",   "numeric",
    "numeric[]", "objectid", "time", "timestamp", "uint",  "uuid", "varchar"};

// FullTable copies this list, so a name added here also needs a row in its table, unless Validate
// is meant to refuse the type as unsupported.
const std::vector<std::string> kAllDravoTypes = {"",
                                                 "array",
                                                 "bool",
                                                 "bson.Decimal128",
                                                 "bson.ObjectId",
                                                 "bson.UUID",
                                                 "bson.UUID_CSharp_Legacy",
                                                 "bson.UUID_Java_Legacy",
                                                 "bson.UUID_Old",
                                                 "date",
                                                 "embedded document",
                                                 "float64",
                                                 "geo.2darray",
                                                 "int",
                                                 "int64",
                                                 "dravo.Filter",
                                                 "null",
                                                 "number",
                                                 "string",
                                                 "timestamp",
                                                 "undefined"};

TEST(TypeLookupTest, SQLTypesAndAliasesMatchExactly) {
  for (const std::string& t : kAllSQLTypes) {
    Result<SQLType> got = GetSQLType(t);
    // ASSERT leaves the test here on failure, before *got would read a value from a result that
    // holds an error.
    ASSERT_TRUE(got.ok()) << t;
    EXPECT_EQ(*got, t);
  }
  const std::map<std::string, std::string> aliases = {
      {"decimal128", "decimal"}, {"float64", "float"},  {"int32", "int"},
      {"int64", "int"},          {"sqluint", "uint"},   {"sqluint32", "uint"},
      {"sqluint64", "uint"},     {"string", "varchar"}, {"uint32", "uint"},
      {"uint64", "uint"}};
  for (const auto& [alias, type] : aliases) EXPECT_EQ(*GetSQLType(alias), type) << alias;
  // Case counts, so VARCHAR fails although varchar is a type; text is neither a type nor an alias.
  EXPECT_EQ(GetSQLType("VARCHAR").status().ToString(), R"(invalid SQL type "VARCHAR")");
  EXPECT_EQ(GetSQLType("text").status().ToString(), R"(invalid SQL type "text")");
}

TEST(TypeLookupTest, DravoTypesMatchExactly) {
  for (const std::string& t : kAllDravoTypes) {
    Result<DravoType> got = GetDravoType(t);
    ASSERT_TRUE(got.ok()) << t;
    EXPECT_EQ(*got, t);
  }
  EXPECT_EQ(GetDravoType("String").status().ToString(), R"(invalid Dravo type "String")");
  // float is a SQL type name; the document type is float64, and GetDravoType has no aliases to
  // bridge the two.
  EXPECT_EQ(GetDravoType("float").status().ToString(), R"(invalid Dravo type "float")");
}

TEST(TypeLookupTest, DravoTypeOfSQLTypeIsAnErrorOutsideItsTable) {
  const std::map<std::string, std::string> want = {{"int", "int64"},
                                                   {"uint", "int64"},
                                                   {"date", "date"},
                                                   {"timestamp", "date"},
                                                   {"float", "float64"},
                                                   {"numeric", "float64"},
                                                   {"decimal", "bson.Decimal128"},
                                                   {"boolean", "bool"},
                                                   {"varchar", "string"},
                                                   {"null", "null"}};
  for (const std::string& t : kAllSQLTypes) {
    Result<DravoType> got = GetDravoTypeFromSQLType(t);
    auto it = want.find(t);
    // Ten of the 15 names have an entry. The empty name, numeric[], objectid, time and uuid take
    // the error branch.
    if (it != want.end()) {
      ASSERT_TRUE(got.ok()) << t;
      EXPECT_EQ(*got, it->second) << t;
    } else {
      // Types that a statement can bring (TIME, BINARY through ALTER) must not
      // end the process.
      EXPECT_EQ(got.status().ToString(), "no dravoType mapping for sqlType \"" + t + "\"") << t;
    }
  }
}

TEST(TypeLookupTest, JSONSchemaTypesBothWays) {
  // null has no entry, so the loop expects an error for it, while the rows for the way back expect
  // null to be read.
  const std::map<std::string, std::string> out = {
      {"int", "long"},        {"uint", "long"},      {"date", "date"},
      {"timestamp", "date"},  {"float", "double"},   {"numeric", "decimal"},
      {"decimal", "decimal"}, {"varchar", "string"}, {"boolean", "bool"}};
  for (const std::string& t : kAllSQLTypes) {
    Result<std::string> got = GetJSONSchemaTypeFromColumnType(t);
    auto it = out.find(t);
    if (it != out.end()) {
      EXPECT_EQ(*got, it->second) << t;
    } else {
      EXPECT_EQ(got.status().ToString(), "unsupported type '" + t + "' for jsonSchema validator");
    }
  }
  struct Back {
    std::string bson_type, sql_type, dravo_type;
  };
  // These rows do not mirror the map above. A date column goes out as date but is read back as
  // timestamp, and both numeric and decimal go out as decimal, which is read back as decimal.
  for (const Back& b : std::vector<Back>{{"long", "int", "int64"},
                                         {"bool", "boolean", "bool"},
                                         {"null", "null", "null"},
                                         {"date", "timestamp", "date"},
                                         {"double", "float", "float64"},
                                         {"string", "varchar", "string"},
                                         {"decimal", "decimal", "bson.Decimal128"}}) {
    auto got = GetSQLTypeAndDravoTypeFromJSONSchemaType(b.bson_type);
    ASSERT_TRUE(got.ok()) << b.bson_type;
    EXPECT_EQ(got->first, b.sql_type);
    EXPECT_EQ(got->second, b.dravo_type);
  }
  // int names both a SQL type and a document type, yet it is no bsonType here: the validator's
  // word for it is long.
  EXPECT_EQ(GetSQLTypeAndDravoTypeFromJSONSchemaType("int").status().ToString(),
            "unsupported bsonType 'int' for writeMode jsonSchema validator property");
}

// Every document type against every SQL type: which pairs a column may hold.
TEST(PairingTest, FullTable) {
  // Keys are document types, values the SQL types each may be paired with. A document type without
  // a key is refused as such, which covers the known names array, embedded document, null,
  // timestamp and undefined. No set holds null, time, uint or uuid, so a column of these is
  // refused with every document type, even uint with the int64 that GetDravoTypeFromSQLType gives
  // for it.
  const std::map<std::string, std::set<std::string>> allowed = {
      {"int", {"int", "numeric", "varchar"}},
      {"int64", {"int", "numeric", "varchar"}},
      {"number", {"int", "float", "decimal", "numeric"}},
      {"float64", {"float", "numeric", "varchar", "numeric[]"}},
      {"bool", {"boolean"}},
      {"date", {"date", "timestamp"}},
      {"bson.Decimal128", {"decimal", "numeric", "varchar"}},
      {"geo.2darray", {"numeric[]"}},
      {"bson.ObjectId", {"objectid"}},
      {"string", {"varchar"}},
      {"bson.UUID", {"varchar"}},
      {"bson.UUID_Old", {"varchar"}},
      {"bson.UUID_Java_Legacy", {"varchar"}},
      {"bson.UUID_CSharp_Legacy", {"varchar"}},
      {"dravo.Filter", {"varchar"}},
  };
  std::vector<std::string> dravo_types = kAllDravoTypes;
  // An unknown name must fail just like a known one without a row. With it the loops try 22 times
  // 15, or 330 pairs: 28 are accepted, 105 have an unsupported document type and 197 cannot be
  // mapped.
  dravo_types.push_back("not a type");
  for (const std::string& d : dravo_types) {
    for (const std::string& s : kAllSQLTypes) {
      // Built directly: NewColumn would turn varchar over bson.ObjectId into
      // objectid.
      Column c("c", s, "c", d, true, option::String());
      Status st = c.Validate();
      auto row = allowed.find(d);
      // An unsupported document type takes precedence over the pairing: the message names it alone
      // and is the same for all 15 SQL types.
      if (row == allowed.end()) {
        EXPECT_EQ(st.ToString(), "unsupported dravo type: '" + d + "'") << d << "/" << s;
      } else if (row->second.contains(s)) {
        EXPECT_TRUE(st.ok()) << d << "/" << s << ": " << st.ToString();
      } else {
        // Both types are supported by themselves but not together: float64 accepts numeric[],
        // while int64 with float ends here.
        EXPECT_EQ(st.ToString(), "cannot map dravo type '" + d + "' to SQL type '" + s + "'")
            << d << "/" << s;
      }
    }
  }
}

}  // namespace
}  // namespace dravo::schema
