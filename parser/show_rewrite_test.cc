// SHOW and DESCRIBE forms become SELECTs over information_schema.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "parser/ast_test_util.h"
#include "parser/rewrite_test_util.h"

namespace dravo::parser {
namespace {

// One SHOW and its expected result. An empty current_db means that no database is selected; `want`
// holds the printed statement or the text ErrorText gives for an error.
struct ShowCase {
  std::string_view sql;
  std::string_view current_db;
  std::string_view want;
};

// Parses and desugars each statement in full, not just through the SHOW pass, then compares the
// printed text. The SQL is added to a failure message to tell the cases apart.
void ExpectShows(const std::vector<ShowCase>& cases) {
  for (const ShowCase& c : cases) {
    EXPECT_EQ(testing::DesugaredSQL(c.sql, c.current_db), c.want) << c.sql;
  }
}

// The inner select is the same for the short and the FULL form; the outer column list alone
// differs.
constexpr std::string_view kColumnsInner =
    "(select COLUMN_NAME as Field, COLUMN_TYPE as Type, COLLATION_NAME as Collation, IS_NULLABLE "
    "as Null, COLUMN_KEY as Key, COLUMN_DEFAULT as Default, EXTRA as Extra, PRIVILEGES as "
    "Privileges, COLUMN_COMMENT as Comment, TABLE_NAME as TABLE_NAME, TABLE_SCHEMA as "
    "TABLE_SCHEMA, ORDINAL_POSITION as ORDINAL_POSITION from information_schema.COLUMNS)";

// `outer` and `where` are inserted as given, so they must be spelled exactly as the printer writes
// them.
std::string Columns(std::string_view outer, std::string_view where) {
  return "select " + std::string(outer) + " from " + std::string(kColumnsInner) + " where " +
         std::string(where) + " order by ORDINAL_POSITION asc";
}

// Null, Key and Default are quoted here as column names, while the inner select prints the same
// words unquoted as aliases.
constexpr std::string_view kShortColumns = "Field, Type, `Null`, `Key`, `Default`, Extra";

// The second case has no current database and still succeeds. Having no LIKE either, it prints no
// WHERE.
TEST(ShowRewrite, Databases) {
  ExpectShows({
      {"show databases like 'a%'", "db",
       "select `Database` from (select SCHEMA_NAME as Database from information_schema.SCHEMATA) "
       "where `Database` like 'a%' order by `Database` asc"},
      {"show schemas", "",
       "select `Database` from (select SCHEMA_NAME as Database from information_schema.SCHEMATA) "
       "order by `Database` asc"},
  });
}

TEST(ShowRewrite, Tables) {
  // The shared middle of the expected text. It ends just before the schema pattern, so each case
  // adds its own quoted database name.
  constexpr std::string_view kInner = " from information_schema.TABLES) where TABLE_SCHEMA like ";
  ExpectShows({
      {"show tables", "", "error 1046: No database selected"},
      {"show tables from d", "db",
       "select Tables_in_d from (select TABLE_NAME as Tables_in_d, TABLE_TYPE as Table_type, "
       "TABLE_SCHEMA as TABLE_SCHEMA" +
           std::string(kInner) + "'d' order by Tables_in_d asc"},
      {"show full tables", "db",
       "select Tables_in_db, Table_type from (select TABLE_NAME as Tables_in_db, TABLE_TYPE as "
       "Table_type, TABLE_SCHEMA as TABLE_SCHEMA" +
           std::string(kInner) + "'db' order by Tables_in_db asc"},
      // The form's filter comes first, the SHOW's own after it.
      {"show tables like 'x%'", "db",
       "select Tables_in_db from (select TABLE_NAME as Tables_in_db, TABLE_TYPE as Table_type, "
       "TABLE_SCHEMA as TABLE_SCHEMA" +
           std::string(kInner) + "'db' and Tables_in_db like 'x%' order by Tables_in_db asc"},
  });
}

// Several spellings must give one text: a second FROM, a qualified name and DESCRIBE all lead to
// `in_d`. FIELDS has no branch of its own in the SHOW pass, so it has to arrive there as the
// section "columns".
TEST(ShowRewrite, ColumnsAndDescribe) {
  const std::string in_d = Columns(kShortColumns, "TABLE_NAME like 't' and TABLE_SCHEMA like 'd'");
  // The same query with the current database filled in, for the forms that name just a table.
  const std::string in_db =
      Columns(kShortColumns, "TABLE_NAME like 't' and TABLE_SCHEMA like 'db'");
  ExpectShows({
      {"show columns from t from d", "db", in_d},
      {"show columns from d.t", "db", in_d},
      {"describe d.t", "db", in_d},
      {"show columns from t", "db", in_db},
      {"show fields from t", "db", in_db},
      {"explain t", "db", in_db},
      {"show columns from t", "", "error 1046: No database selected"},
      {"describe t", "", "error 1046: No database selected"},
      {"describe t c", "db",
       Columns(kShortColumns, "TABLE_NAME like 't' and TABLE_SCHEMA like 'db' and Field like 'c'")},
      {"show full columns from t", "db",
       Columns("Field, Type, Collation, `Null`, `Key`, `Default`, Extra, Privileges, Comment",
               "TABLE_NAME like 't' and TABLE_SCHEMA like 'db'")},
      // Names are patterns as they stand: "_" matches any one character.
      {"show columns from my_t", "db",
       Columns(kShortColumns, "TABLE_NAME like 'my_t' and TABLE_SCHEMA like 'db'")},
  });
}

// INDEX, INDEXES and KEYS share one expected text. TABLE_SCHEMA appears in the inner select and
// the filter but not among the outer columns.
TEST(ShowRewrite, Indexes) {
  const std::string want =
      "select `Table`, Non_unique, Key_name, Seq_in_index, Column_name, Collation, Cardinality, "
      "Sub_part, Packed, `Null`, Index_type, Comment, Index_comment from (select TABLE_NAME as "
      "Table, NON_UNIQUE as Non_unique, INDEX_NAME as Key_name, SEQ_IN_INDEX as Seq_in_index, "
      "COLUMN_NAME as Column_name, COLLATION as Collation, CARDINALITY as Cardinality, SUB_PART "
      "as Sub_part, PACKED as Packed, NULLABLE as Null, INDEX_TYPE as Index_type, COMMENT as "
      "Comment, INDEX_COMMENT as Index_comment, TABLE_SCHEMA as TABLE_SCHEMA from "
      "information_schema.STATISTICS) where `Table` like 't' and TABLE_SCHEMA like 'db' order by "
      "Non_unique asc";
  ExpectShows({
      {"show index from t", "db", want},
      {"show indexes from t", "db", want},
      {"show keys from t", "db", want},
      {"show keys from t", "", "error 1046: No database selected"},
  });
}

TEST(ShowRewrite, VariablesAndStatus) {
  // `where` is either empty or starts with a space, since it directly follows the closing
  // parenthesis.
  auto want = [](std::string_view table, std::string_view where) {
    return "select Variable_name, Value from (select VARIABLE_NAME as Variable_name, "
           "VARIABLE_VALUE as Value from information_schema." +
           std::string(table) + ")" + std::string(where) + " order by Variable_name asc";
  };
  // Covers both ways to choose the scope: without a modifier the SESSION_ table is read, and
  // GLOBAL or SESSION picks its own.
  ExpectShows({
      {"show variables where Variable_name = 'x'", "db",
       want("SESSION_VARIABLES", " where Variable_name = 'x'")},
      {"show global variables", "db", want("GLOBAL_VARIABLES", "")},
      {"show session variables like 'a'", "db",
       want("SESSION_VARIABLES", " where Variable_name like 'a'")},
      {"show global status", "db", want("GLOBAL_STATUS", "")},
      {"show status", "db", want("SESSION_STATUS", "")},
  });
}

TEST(ShowRewrite, CharsetsCollationsAndProcesses) {
  // Used for both the plain and the FULL form, which pins that FULL changes nothing here.
  const std::string processes =
      "select Id, User, Host, db, Command, Time, State, Info from (select ID as Id, USER as User, "
      "HOST as Host, DB as db, COMMAND as Command, TIME as Time, STATE as State, INFO as Info "
      "from information_schema.PROCESSLIST) order by Id asc";
  ExpectShows({
      {"show character set", "db",
       "select Charset, Description, Default collation, Maxlen from (select CHARACTER_SET_NAME "
       "as Charset, DESCRIPTION as Description, DEFAULT_COLLATE_NAME as Default collation, "
       "MAXLEN as Maxlen from information_schema.CHARACTER_SETS) order by Charset asc"},
      {"show charset like 'u%'", "db",
       "select Charset, Description, Default collation, Maxlen from (select CHARACTER_SET_NAME "
       "as Charset, DESCRIPTION as Description, DEFAULT_COLLATE_NAME as Default collation, "
       "MAXLEN as Maxlen from information_schema.CHARACTER_SETS) where Charset like 'u%' order "
       "by Charset asc"},
      {"show collation", "db",
       "select Collation, Charset, Id, `Default`, Compiled, Sortlen from (select COLLATION_NAME "
       "as Collation, CHARACTER_SET_NAME as Charset, ID as Id, IS_DEFAULT as Default, "
       "IS_COMPILED as Compiled, SORTLEN as Sortlen from information_schema.COLLATIONS) order by "
       "Collation asc"},
      {"show processlist", "db", processes},
      {"show full processlist", "db", processes},
  });
}

// These must come out as Show or Explain nodes, so the expected text is how the printer writes
// such nodes and not a SELECT.
TEST(ShowRewrite, OtherFormsStay) {
  ExpectShows({
      {"show create table t", "db", "show create table  from 't'"},
      {"show warnings", "db", "show warnings "},
      {"show grants", "db", "show grants "},
      {"show engines", "db", "show engines "},
      {"explain select 1", "db", "explain "},
  });
}

TEST(ShowRewrite, FromOfAnotherShapeIsRefused) {
  using testing::N;
  // The node is built by hand to put a number in FROM, which is neither a column name nor a string
  // and so reaches the error branch.
  auto show = N<Show>("columns", "", testing::Num("42"), nullptr, "");
  EXPECT_EQ(testing::Desugared(Statement(show)),
            "error 1367: Illegal FROM '42' value found during parsing");
}

// The printed form of a LIKE does not show this escape, as the expected texts above demonstrate,
// so the test looks into the tree instead.
TEST(ShowRewrite, LikeFilterEscapesWithBackslash) {
  // The empty database name is fine, as SHOW DATABASES does not need one.
  Result<Statement> out = DesugarStatement(testing::MustParse("show databases like 'a%'"),
                                           std::string(testing::kServerVersionCode), "");
  // An ASSERT, because the lines below dereference the result.
  ASSERT_TRUE(out.ok());
  auto select = out->As<Select>();
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->QueryGlobals, nullptr);
  auto like = select->Where->Expr.As<LikeExpr>();
  ASSERT_NE(like, nullptr);
  auto escape = like->Escape.As<StrVal>();
  ASSERT_NE(escape, nullptr);
  // The C++ literal is one backslash character.
  EXPECT_EQ(escape->Text, "\\");
  // The first and sole entry of the outer FROM is the wrapped inner select.
  auto derived = (*select->From)[0].As<AliasedTableExpr>();
  ASSERT_NE(derived, nullptr);
  // The inner select gets no table alias and its IsDerived flag stays false; a change to either in
  // BuildSelectExpr or OneTable fails here.
  EXPECT_TRUE(derived->As.IsNone());
  EXPECT_FALSE(derived->Expr.As<Subquery>()->IsDerived);
}

}  // namespace
}  // namespace dravo::parser
