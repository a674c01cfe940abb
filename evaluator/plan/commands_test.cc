/*
 * Runs commands against a fake handler that records its calls as strings, and checks the returned
 * status together with the exact order of those calls. A fixture wires up the handler, a config
 * with a current database and a small catalog. Calls pile up across runs on one fixture, so later
 * expectations repeat earlier entries. The last test executes nothing and compares printed command
 * text.
 */
#include "evaluator/plan/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "evaluator/catalog/catalog.h"
#include "evaluator/plan/printer.h"
#include "evaluator/plan/test_util.h"
#include "internal/mysqlerrors/mysql_error.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct CommandFixture {
  FakeHandler handler;
  ExecutionConfig cfg;
  std::shared_ptr<catalog::SQLCatalog> cat = catalog::New("def", false);
  CommandFixture() {
    // Points into the fixture itself: copying or moving a CommandFixture would leave cfg aimed at
    // the old object's handler.
    cfg.commandHandler = &handler;
    cfg.dbName = "Current";
    auto db = *cat->AddDatabase("d");
    EXPECT_TRUE(db->AddTable(MakeTable({{"a", "int", "a"}})).ok());
  }
  Status Run(const Command& c) { return c.Execute(Bg(), cfg, NewExecutionState()); }
};

std::shared_ptr<SQLAssignmentExpr> Assign(std::string name, variable::Scope scope, ExprPtr e) {
  auto var = NewSQLVariableExpr(std::move(name), variable::SystemKind, scope, std::nullopt);
  return std::static_pointer_cast<SQLAssignmentExpr>(NewSQLAssignmentExpr(var, std::move(e)));
}

TEST(SetCommandTest, AuthorizesTheWidestScopeOnceBeforeAssigning) {
  CommandFixture f;
  // Global b comes second, yet the one authorization carries 1, the number in b's own call, not
  // the 2 of session-scoped a. The same command then runs on two more fixtures, so execution must
  // not use it up.
  auto set = NewSetCommand(
      {Assign("a", variable::SessionScope, I(1)), Assign("b", variable::GlobalScope, I(2))});
  ASSERT_TRUE(f.Run(*set).ok());
  EXPECT_THAT(f.handler.calls, ElementsAre("authorize 1", "set a 2 0 1", "set b 1 0 2"));

  CommandFixture refused;
  refused.handler.authorize_err = NewError("no");
  EXPECT_EQ(refused.Run(*set).ToString(), "no");
  EXPECT_THAT(refused.handler.calls, ElementsAre("authorize 1"));

  CommandFixture second;
  second.handler.set_err = NewError("second failed");
  EXPECT_EQ(second.Run(*set).ToString(), "second failed");
  // Nothing follows the failure: b's call is not on record, and no call undoes a.
  EXPECT_THAT(second.handler.calls, ElementsAre("authorize 1", "set a 2 0 1"));
}

TEST(KillCommandTest, ConvertsTheIdentifier) {
  struct Case {
    ExprPtr id;
    KillScope scope;
    std::string want;
  };
  // Fractions are cut towards zero, so 7.9 gives 7. A negative id then wraps to 32 unsigned bits:
  // -2.5 becomes -2, and 4294967296 - 2 is 4294967294.
  const std::vector<Case> cases = {
      {I(7), KillConnection, "kill 7 connection"},
      {F(7.9), KillQuery, "kill 7 query"},
      {F(-2.5), KillQuery, "kill 4294967294 query"},
  };
  for (const Case& c : cases) {
    CommandFixture f;
    ASSERT_TRUE(f.Run(*NewKillCommand(c.id, c.scope)).ok());
    EXPECT_THAT(f.handler.calls, ElementsAre(c.want));
  }
  // Neither id may reach the handler: the conversion error has to come first.
  for (const ExprPtr& bad : {S("7"), N()}) {
    CommandFixture f;
    Status st = f.Run(*NewKillCommand(bad, KillQuery));
    const auto* e = st.As<mysqlerrors::MySQLError>();
    ASSERT_NE(e, nullptr) << st.ToString();
    EXPECT_EQ(e->Code(), 1094);
    EXPECT_THAT(e->MessageText(), ::testing::StartsWith("Unknown thread id: "));
    EXPECT_THAT(f.handler.calls, IsEmpty());
  }
}

TEST(FlushCommandTest, Kinds) {
  CommandFixture f;
  ASSERT_TRUE(f.Run(*NewFlushCommand("logs")).ok());
  ASSERT_TRUE(f.Run(*NewFlushCommand("sample")).ok());
  EXPECT_THAT(f.handler.calls, ElementsAre("rotate logs", "resample"));
  EXPECT_EQ(f.Run(*NewFlushCommand("hosts")).ToString(), "unknown kind of flush: hosts");
}

TEST(DDLCommandTest, ExistenceChecksAndCurrentDatabase) {
  CommandFixture f;
  ASSERT_TRUE(f.Run(*NewUseCommand("x")).ok());
  // The flag forgives a missing database here and an existing one in the next run, so neither
  // calls the handler. The drop of a table after that shows that "if exists" also covers a missing
  // database.
  ASSERT_TRUE(f.Run(*NewDropDatabaseCommand(f.cat, "missing", true)).ok());
  ASSERT_TRUE(f.Run(*NewCreateDatabaseCommand(f.cat, "d", true)).ok());
  ASSERT_TRUE(f.Run(*NewDropTableCommand(f.cat, "missing", "t", true)).ok());
  EXPECT_THAT(f.handler.calls, ElementsAre("use x"));

  // CURRENT matches cfg.dbName "Current" without regard to case, so the drop is followed by
  // unsetting the current database. Dropping d, which is not current, has no such second step.
  ASSERT_TRUE(f.Run(*NewDropDatabaseCommand(f.cat, "CURRENT", false)).ok());
  ASSERT_TRUE(f.Run(*NewDropDatabaseCommand(f.cat, "d", false)).ok());
  EXPECT_THAT(f.handler.calls,
              ElementsAre("use x", "drop database CURRENT", "unset database", "drop database d"));

  CommandFixture tableau;
  tableau.handler.error = NewError("no such table");
  // With the same handler error, the drop of #Tableau_1 still reports success while that of t2
  // passes the error on.
  EXPECT_TRUE(tableau.Run(*NewDropTableCommand(f.cat, "d", "#Tableau_1", false)).ok());
  EXPECT_EQ(tableau.Run(*NewDropTableCommand(f.cat, "d", "t2", false)).ToString(), "no such table");

  static schema::testing::CapturedLog log;
  auto st = *schema::NewTable(log.logger(), "t", "t", {}, {}, {}, {}, false);
  CommandFixture create;
  ASSERT_TRUE(create.Run(*NewCreateTableCommand(create.cat, "d", st, true)).ok());
  EXPECT_THAT(create.handler.calls, IsEmpty());
  // The flag forgives an existing table, not a missing database. Without it, the next run reaches
  // the handler even though d already holds t.
  EXPECT_FALSE(create.Run(*NewCreateTableCommand(create.cat, "missing", st, true)).ok());
  ASSERT_TRUE(create.Run(*NewCreateTableCommand(create.cat, "d", st, false)).ok());
  EXPECT_THAT(create.handler.calls, ElementsAre("create table d.t"));
}

TEST(InsertCommandTest, MissingColumnsAreNullAndNotNullIsChecked) {
  auto col = [](std::string name, bool nullable) {
    return NewColumn(1, "t", "t", "d", std::move(name), "", "", types::EvalInt64, "int", false,
                     nullable);
  };
  // The listed column's SQL name differs from its document field: the position map
  // and the lookup both use the SQL name.
  Columns nullable_b{col("a", true), col("b", true)};
  nullable_b[1]->DravoName = "doc_b";
  CommandFixture ok;
  ASSERT_TRUE(ok.Run(*NewInsertCommand("d", "t", nullable_b, {{"b", 0}}, {{I(1)}, {N()}})).ok());
  ASSERT_EQ(ok.handler.calls.size(), 1u);
  EXPECT_EQ(ok.handler.calls[0],
            "insert d.t {\"a\": null,\"b\": {\"$numberLong\":\"1\"}} {\"a\": null,\"b\": null}");

  // The first row is valid and the second puts null in b. An empty call list therefore shows that
  // the rows are checked before the handler gets the first of them.
  CommandFixture refused;
  Columns strict{col("a", true), col("b", false)};
  EXPECT_EQ(
      refused.Run(*NewInsertCommand("d", "t", strict, {{"b", 0}}, {{I(1)}, {N()}})).ToString(),
      "column b cannot be NULL");
  EXPECT_THAT(refused.handler.calls, IsEmpty());  // nothing inserted
}

TEST(CommandPrinterTest, Texts) {
  auto cat = catalog::New("def", false);
  EXPECT_EQ(PrettyPrintCommand(*NewFlushCommand("x")), "↳ Flush <unknown>");
  EXPECT_EQ(PrettyPrintCommand(*NewFlushCommand("logs")), "↳ Flush Logs");
  EXPECT_EQ(PrettyPrintCommand(*NewUseCommand("db")), "↳ UseCommand (db):\n");
  EXPECT_EQ(PrettyPrintCommand(*NewKillCommand(I(3), KillQuery)), "↳ Kill query 3");
  EXPECT_EQ(PrettyPrintCommand(*NewDropTableCommand(cat, "d", "t", true)),
            "↳ DropTable if exists (t)");
  EXPECT_EQ(PrettyPrintCommand(*NewCreateDatabaseCommand(cat, "d", false)), "↳ CreateDatabase (d)");
  auto set = NewSetCommand(
      {Assign("a", variable::SessionScope, I(1)), Assign("b", variable::GlobalScope, I(2))});
  // The assignments' own String supplies the expected lines, so this checks the layout and not how
  // an assignment is worded.
  EXPECT_EQ(PrettyPrintCommand(*set),
            "↳ Set:\n\t" + set->assignment(0).String() + "\n\t" + set->assignment(1).String());
}

}  // namespace
}  // namespace dravo::evaluator
