// Command translation through SQL text: the shapes of USE, KILL, SET, FLUSH, the
// data-definition statements and INSERT, and the checks made before anything runs.

#include <gtest/gtest.h>

#include "evaluator/algebrizer/algebrize.h"
#include "evaluator/algebrizer/plan_stages.h"
#include "evaluator/algebrizer/test_util.h"
#include "evaluator/expr/special.h"
#include "schema/table.h"

namespace dravo::evaluator {
namespace {

using testing::ErrorText;
using testing::Fixture;

// Translates SQL text into a command object without running it, so every error seen here is raised
// during translation.
struct CommandFixture : Fixture {
  Result<CommandPtr> Command(std::string_view sql) const {
    DRAVO_ASSIGN_OR_RETURN(parser::Statement stmt, Statement(sql));
    return AlgebrizeCommand(*Context::Background(), cfg, stmt);
  }
  // The result is a reference into the command that keep holds. The next call with the same keep
  // replaces that command, so finish with one reference before asking for another.
  template <typename T>
  const T& As(std::string_view sql, CommandPtr& keep) const {
    Result<CommandPtr> c = Command(sql);
    EXPECT_TRUE(c.ok()) << sql << ": " << ErrorText(c);
    keep = c.ok() ? *c : nullptr;
    return keep->as<T>();
  }
};

TEST(Command, UseKillAndFlush) {
  CommandFixture f;
  CommandPtr keep;
  EXPECT_EQ(f.As<UseCommand>("USE db2", keep).db(), "db2");
  // KILL without a scope word means the connection.
  EXPECT_EQ(f.As<KillCommand>("KILL 5", keep).Scope, KillConnection);
  EXPECT_EQ(f.As<KillCommand>("KILL CONNECTION 5", keep).Scope, KillConnection);
  const auto& kill = f.As<KillCommand>("KILL QUERY 5", keep);
  EXPECT_EQ(kill.Scope, KillQuery);
  // The ID is held as an expression, not as a number, hence the comparison by text.
  EXPECT_EQ(kill.ID()->String(), "5");
  EXPECT_EQ(f.As<FlushCommand>("FLUSH LOGS", keep).flushKind(), "logs");
  EXPECT_EQ(f.As<FlushCommand>("FLUSH SAMPLE", keep).flushKind(), "sample");
}

TEST(Command, SetAssignments) {
  CommandFixture f;
  CommandPtr keep;
  // The grammar hands SET NAMES its word as a string literal, quoted or not, so the
  // text is kept as written.
  const auto& names = f.As<SetCommand>("SET NAMES UTF8 COLLATE utf8_bin", keep);
  // SET NAMES expands into one assignment for each of three character set variables, plus one for
  // the collation.
  ASSERT_EQ(names.assignmentCount(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    // Child(1) of an assignment is the value being assigned.
    EXPECT_EQ(names.assignment(i).Child(1).String(), "UTF8");
    EXPECT_EQ(names.assignment(i).variable().Kind, variable::SystemKind);
  }
  EXPECT_EQ(names.assignment(0).variable().Name, "character_set_client");
  // The collation comes last, after the three variables the loop has checked.
  EXPECT_EQ(names.assignment(3).variable().Name, "collation_connection");
  const auto& quoted = f.As<SetCommand>("SET NAMES 'UTF8'", keep);
  EXPECT_EQ(quoted.assignment(0).Child(1).String(), "UTF8");
  // A bare word assigned to such a variable is its lower-cased text.
  const auto& bare = f.As<SetCommand>("SET character_set_client = UTF8", keep);
  EXPECT_EQ(bare.assignment(0).Child(1).String(), "utf8");
  const auto& charset = f.As<SetCommand>("SET CHARACTER SET latin1", keep);
  ASSERT_EQ(charset.assignmentCount(), 3u);
  // SET CHARACTER SET differs from SET NAMES in its last assignment, which takes its value from
  // another variable instead of the word latin1.
  EXPECT_EQ(charset.assignment(2).Child(1).kind(), ExprKind::kVariable);
  // The @@ spelling gets the same bare-word treatment as the plain name; utf8_bin is not looked up
  // as a column.
  const auto& coll = f.As<SetCommand>("SET @@collation_connection = utf8_bin", keep);
  EXPECT_EQ(coll.assignment(0).Child(1).String(), "utf8_bin");
  // A user variable's value is an ordinary expression: the word is a column name.
  EXPECT_EQ(ErrorText(f.Command("SET @x = utf8_bin")),
            "ERROR 1054 (42S22): Unknown column 'utf8_bin' in ''");
  const auto& user = f.As<SetCommand>("SET @x = 1 + 2", keep);
  EXPECT_EQ(user.assignment(0).variable().Kind, variable::UserKind);
  // User variables get session scope though the statement names none.
  EXPECT_EQ(user.assignment(0).variable().Scope, variable::SessionScope);

  EXPECT_EQ(
      f.As<SetCommand>("SET GLOBAL max_execution_time = 0", keep).assignment(0).variable().Scope,
      variable::GlobalScope);
  // A system variable without a scope word is set for the session, not globally.
  EXPECT_EQ(f.As<SetCommand>("SET max_execution_time = 0", keep).assignment(0).variable().Scope,
            variable::SessionScope);
  // An unknown name is found during translation, and the message gives it without the @@.
  EXPECT_EQ(ErrorText(f.Command("SET @@foo = 1")),
            "ERROR 1193 (HY000): Unknown system variable 'foo'");
}

TEST(Command, WriteModeGatesDataDefinition) {
  CommandFixture f;
  // The configuration starts with write mode off, and the refusal names the kind of statement.
  EXPECT_EQ(ErrorText(f.Command("INSERT INTO t (a) VALUES (1)")), "insert requires --writeMode");
  EXPECT_EQ(ErrorText(f.Command("CREATE TABLE n (a INT)")), "create table requires --writeMode");
  EXPECT_EQ(ErrorText(f.Command("CREATE DATABASE n")), "create database requires --writeMode");
  EXPECT_EQ(ErrorText(f.Command("DROP DATABASE n")), "drop database requires --writeMode");
  CommandPtr keep;
  // DROP TABLE is translated with write mode off, unlike the statements above, and the table need
  // not exist in the catalog. The qualifier db2 takes the place of the current database.
  const auto& drop = f.As<DropTableCommand>("DROP TABLE IF EXISTS db2.nosuch", keep);
  EXPECT_EQ(drop.dbName(), "db2");
  EXPECT_EQ(drop.tableName(), "nosuch");
  EXPECT_TRUE(drop.ifExists());

  // From here on the statements refused above are translated.
  f.cfg.isWriteMode = true;
  const auto& cdb = f.As<CreateDatabaseCommand>("CREATE DATABASE IF NOT EXISTS n", keep);
  EXPECT_EQ(cdb.dbName(), "n");
  EXPECT_TRUE(cdb.ifNotExists());
  EXPECT_EQ(f.As<DropDatabaseCommand>("DROP DATABASE n", keep).dbName(), "n");
}

TEST(Command, CreateTableColumnsAndIndexes) {
  CommandFixture f;
  f.cfg.isWriteMode = true;
  // Index columns are checked against the columns of the statement itself, which defines a but not
  // b.
  EXPECT_EQ(ErrorText(f.Command("CREATE TABLE n (a INT UNIQUE, KEY (b))")),
            "index defined on non-existent column 'b'");
  CommandPtr keep;
  const auto& ct = f.As<CreateTableCommand>(
      "CREATE TABLE db2.n (a INT UNIQUE, b VARCHAR(10) COMMENT 'x', KEY k (b DESC)) "
      "COMMENT 'first' COMMENT 'last'",
      keep);
  EXPECT_EQ(ct.dbName(), "db2");
  const schema::Table& t = *ct.table();
  EXPECT_EQ(t.SQLName(), "n");
  // The column's UNIQUE makes an index of its own, beside the one from the KEY clause.
  ASSERT_EQ(t.Indexes().size(), 2u);
  // The KEY clause comes first although UNIQUE is written before it; the index made from UNIQUE
  // follows, named after its column.
  EXPECT_EQ(t.Indexes()[0].SQLName(), "k");
  EXPECT_EQ(t.Indexes()[1].SQLName(), "a_unique");
  EXPECT_TRUE(t.Indexes()[1].Unique());
  // When the table option is repeated, the last one holds. The 'x' belongs to column b and does
  // not mix with it.
  EXPECT_EQ(t.Comment().Else(""), "last");
}

TEST(Command, InsertRows) {
  CommandFixture f;
  f.cfg.isWriteMode = true;
  // Rows are counted from 1: the first has the two values needed, the second has one.
  EXPECT_EQ(ErrorText(f.Command("INSERT INTO u VALUES (1, 2), (2)")),
            "ERROR 1136 (21S01): Column count doesn't match value count at row 2");
  // With a column list an empty row is a mismatch, one column against no values; without a list it
  // is accepted, as shown further down.
  EXPECT_EQ(ErrorText(f.Command("INSERT INTO u (a) VALUES ()")),
            "ERROR 1136 (21S01): Column count doesn't match value count at row 1");
  EXPECT_EQ(ErrorText(f.Command("INSERT INTO u (q) VALUES (1)")),
            "ERROR 1054 (42S22): Unknown column 'q' in 'u'");
  // The unqualified name is reported with the current database in front.
  EXPECT_EQ(ErrorText(f.Command("INSERT INTO nosuch VALUES (1)")),
            "ERROR 1146 (42S02): Table 'test.nosuch' doesn't exist");
  // Values are translated along with the statement, so a malformed literal fails before any row is
  // written.
  EXPECT_EQ(ErrorText(f.Command("INSERT INTO u VALUES (DATE 'x', 1)")),
            "ERROR 1525 (HY000): Incorrect DATE value: 'x'");
  CommandPtr keep;
  // An empty row without a column list is padded to the full width of the table, with NULL for
  // each column.
  const auto& empty = f.As<InsertCommand>("INSERT INTO u VALUES ()", keep);
  ASSERT_EQ(empty.exprListList().size(), 1u);
  // The width is read from the catalog, so the check holds if the fixture's table u gains a
  // column.
  const size_t width =
      (*(*f.cat->Database(*Context::Background(), "test"))->Table(*Context::Background(), "u"))
          ->Columns()
          .size();
  ASSERT_EQ(empty.exprListList()[0].size(), width);
  for (const ExprPtr& e : empty.exprListList()[0]) EXPECT_EQ(e->String(), "NULL");
  const auto& listed = f.As<InsertCommand>("INSERT INTO u (d, a) VALUES (1, DEFAULT)", keep);
  // The map leads from a column's name to its place in the written list, not in the table: d is
  // written first and gets 0, a gets 1.
  EXPECT_EQ(listed.positionMap().at("d"), 0u);
  EXPECT_EQ(listed.positionMap().at("a"), 1u);
  // DEFAULT stands in a's place, index 1 of the row, and is translated to NULL.
  EXPECT_EQ(listed.exprListList()[0][1]->String(), "NULL");
  EXPECT_EQ(listed.dbName(), "test");
  EXPECT_EQ(listed.tableName(), "u");
}

// AlgebrizeCommand takes no queries: a SELECT goes through AlgebrizeQuery, and here the error
// names its parser type.
TEST(Command, OtherStatementsAreRefused) {
  CommandFixture f;
  EXPECT_EQ(ErrorText(f.Command("SELECT 1")),
            "ERROR 1235 (42000): This version of MySQL doesn't yet support 'statement "
            "parser.Select'");
}

}  // namespace
}  // namespace dravo::evaluator
