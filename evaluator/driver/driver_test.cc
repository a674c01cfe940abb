/*
 * Runs SQL text through ExecuteSQL over a fake handler and checks what comes back: rows, operation
 * kind, error codes, recorded handler calls and memory still charged. Run stops at the result
 * object, while Rows also opens, drains and closes it, so tests of planning use the first and
 * tests of execution the second. Documents put in the handler stand for whatever collection a
 * query reads. Two tests install planning hooks that cancel the statement half way, and these
 * report through namespace-level variables. The last test skips SQL and hands built plan trees to
 * getFastPlanStage and CheckPlanExecution.
 */
#include "evaluator/driver/driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "evaluator/algebrizer/test_util.h"
#include "evaluator/memory/monitor.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/test_util.h"
#include "evaluator/plan/union_stage.h"
#include "internal/concurrency/statement_stack.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The configs hold raw pointers to each other, to the handler and to the monitor inside the same
// object, so a fixture has to stay where it was built: a copy would still point into the original.
struct DriverFixture : testing::Fixture {
  FakeHandler handler;
  std::shared_ptr<memory::SQLDMonitor> monitor = memory::SQLDMonitor::NewRoot("Connection", 0);
  RewriterConfig rcfg;
  ExecutionConfig ecfg;
  QueryConfig qcfg;
  DriverFixture() {
    rcfg.dbName = "test";
    ecfg.dbName = "test";
    ecfg.commandHandler = &handler;
    ecfg.memoryMonitor = monitor.get();
    ecfg.dravoDBVersion = {4, 0, 0};
    qcfg.rCfg = &rcfg;
    qcfg.aCfg = &cfg;
    qcfg.eCfg = &ecfg;
  }
  // Plans the statement without reading rows. A plain SELECT run this way records no call at the
  // handler, which DispatchByStatement relies on.
  Result<std::shared_ptr<QueryResult>> Run(std::string_view sql, const Context& ctx = Bg()) {
    return ExecuteSQL(ctx, qcfg, sql);
  }
  // The rows of a query's result, as the host reads them: through a memory iterator,
  // which gives back each delivered row and, on closing, what the statement held.
  std::vector<std::string> Rows(std::string_view sql) {
    Result<std::shared_ptr<QueryResult>> r = Run(sql);
    // Failures become a one-element list, so a test comparing rows prints the message in its
    // mismatch. The prefix tells where it failed: "error: " for planning, "open: " for the
    // iterator.
    if (!r.ok()) return {"error: " + r.status().ToString()};
    Result<RowIterPtr> opened = (*r)->GetRowIter(Bg(), ecfg, NewExecutionState());
    if (!opened.ok()) return {"open: " + opened.status().ToString()};
    memory::MemoryIter it(monitor.get(), std::move(*opened));
    std::vector<std::string> out;
    Row row;
    while (it.Next(Bg(), row)) {
      std::string text;
      // Columns are joined as name=value with single spaces, so a row with a = 5 and d = 6 reads
      // "a=5 d=6".
      for (size_t i = 0; i < row.Data.size(); ++i)
        text += (text.empty() ? "" : " ") + row.NameAt(i).Name + "=" + row.Data[i].String();
      out.push_back(text);
    }
    // A failure while reading comes after the rows already delivered, so it is added as a last
    // element and does not replace them.
    if (!it.Err().ok()) out.push_back("error: " + it.Err().ToString());
    EXPECT_TRUE(it.Close().ok());
    // Checked after Close, which must bring the connection's monitor back to zero. Every call of
    // Rows that opens its iterator thus also tests for memory left charged, and a fixture can run
    // several statements without one hiding another's balance.
    EXPECT_EQ(monitor->Allocated(), 0u) << sql;
    return out;
  }
};

// Gives 0 when the status carries no MySQLError, so comparing with an expected code also fails for
// an error of another kind.
int Code(const Status& st) {
  const auto* e = st.As<mysqlerrors::MySQLError>();
  return e == nullptr ? 0 : e->Code();
}

TEST(DriverTest, QueriesOverDualAndTheInformationSchema) {
  DriverFixture f;
  std::vector<std::string> rows = f.Rows("SELECT @@version_comment LIMIT 1");
  ASSERT_EQ(rows.size(), 1u);
  // Only the column name is fixed here; the value after the equals sign is left open.
  EXPECT_THAT(rows[0], ::testing::StartsWith("@@version_comment="));
  EXPECT_THAT(f.Rows("SELECT 1 + 1 AS two"), ElementsAre("two=2"));
  // Ordered as MySQL orders its catalog's texts, without regard to case.
  EXPECT_THAT(f.Rows("SHOW DATABASES"), ElementsAre("Database=db2", "Database=INFORMATION_SCHEMA",
                                                    "Database=mysql", "Database=test"));
  EXPECT_THAT(f.Rows("SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = "
                     "'test' AND TABLE_NAME = 'u' ORDER BY ORDINAL_POSITION DESC"),
              ElementsAre("COLUMN_NAME=d", "COLUMN_NAME=a"));
  // Without ORDER BY the columns still come in the table's order, the reverse of the query before.
  EXPECT_THAT(f.Rows("SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = "
                     "'test' AND TABLE_NAME = 'u'"),
              ElementsAre("COLUMN_NAME=a", "COLUMN_NAME=d"));
  // Their texts compare without regard to case, as clients' own catalog SQL expects.
  EXPECT_THAT(f.Rows("SELECT COLUMN_NAME, IF(IS_NULLABLE = 'yes', 1, 0) AS n FROM "
                     "information_schema.columns WHERE table_schema = 'TEST' AND table_name = "
                     "'U' ORDER BY 1"),
              ElementsAre("COLUMN_NAME=a n=1", "COLUMN_NAME=d n=1"));
  // The excluded names are written in the other case than the catalog's INFORMATION_SCHEMA and
  // mysql, and still have to drop both.
  EXPECT_THAT(f.Rows("SELECT DISTINCT TABLE_SCHEMA FROM INFORMATION_SCHEMA.TABLES WHERE "
                     "TABLE_SCHEMA NOT IN ('information_schema', 'MYSQL') ORDER BY 1"),
              ElementsAre("TABLE_SCHEMA=db2", "TABLE_SCHEMA=test"));
}

TEST(DriverTest, DispatchByStatement) {
  DriverFixture f;
  struct Case {
    std::string sql;
    QueryOp op;
  };
  const std::vector<Case> cases = {
      {"SELECT a FROM t", QUERY},
      {"SHOW TABLES", QUERY},
      {"show create table t", SHOW},
      {"SHOW ENGINES", SHOWNOTIMPL},
      {"LOCK TABLES t READ", COMMAND},
      {"USE db2", COMMAND},
      {"EXPLAIN SELECT a FROM t", EXPLAIN},
      {"EXPLAIN t", QUERY},
      {"DESCRIBE t", QUERY},
  };
  // EXPLAIN goes two ways: over a SELECT it is EXPLAIN, while over a table name it is a QUERY,
  // just like DESCRIBE.
  for (const Case& c : cases) {
    Result<std::shared_ptr<QueryResult>> r = f.Run(c.sql);
    ASSERT_TRUE(r.ok()) << c.sql << ": " << r.status().ToString();
    EXPECT_EQ((*r)->Op, c.op) << c.sql;
  }
  // Of all the cases only USE reached the handler. The SELECT was planned but its iterator never
  // opened, so it recorded no aggregate.
  EXPECT_THAT(f.handler.calls, ElementsAre("use db2"));

  Result<std::shared_ptr<QueryResult>> bad = f.Run("SELEC 1");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(Code(bad.status()), 1064);
  EXPECT_THAT(bad.status().ToString(), HasSubstr("parse sql 'SELEC 1' error: "));

  // A long statement: the quote is 80 bytes from where the parser stopped (or the last
  // 80), and the reason follows it whole.
  const std::string columns = [] {
    std::string s;
    // Ten names of 6 bytes, ninety of 7 and three hundred of 8, separators included, make 3090
    // bytes, far more than the 80 that may be quoted.
    for (int i = 0; i < 400; ++i) s += "col" + std::to_string(i) + ", ";
    return s;
  }();
  struct LongCase {
    std::string sql, quote;
  };
  std::string eacute;
  // Makes 200 bytes of two-byte characters. The quote expected below has 3 + 76 = 79 bytes, since
  // an 80th would be the first half of the 39th character.
  for (int i = 0; i < 100; ++i) eacute += "\xc3\xa9";
  const std::string unclosed = "SELECT " + columns + "x FROM t WHERE (a = 1";
  const LongCase long_cases[] = {
      {"SELECT " + columns + "x FROM t WHERE a = = 1 AND " + columns + "b",
       ("= 1 AND " + columns).substr(0, 80)},
      // At the end of the text: the last 80 bytes.
      {unclosed, unclosed.substr(unclosed.size() - 80)},
      // The quote ends on a whole character: 3 bytes and 38 two-byte characters.
      {"SELECT a FROM t WHERE b = =  " + eacute, "=  " + eacute.substr(0, 76)},
  };
  for (const LongCase& c : long_cases) {
    Result<std::shared_ptr<QueryResult>> r = f.Run(c.sql);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(Code(r.status()), 1064);
    const std::string message = r.status().ToString();
    EXPECT_THAT(message, HasSubstr("parse sql '" + c.quote + "' error: ")) << message;
    EXPECT_THAT(message, HasSubstr("unexpected ")) << message;
    EXPECT_THAT(message, HasSubstr(" at position ")) << message;
    // With at most 80 bytes quoted, this bound fails if the statement's text gets into the message
    // anywhere else.
    EXPECT_LT(message.size(), 200u) << message;
  }

  // The statement parses, so it has to fail with the code for an unsupported statement and not
  // with the syntax error's 1064.
  Result<std::shared_ptr<QueryResult>> conn = f.Run("EXPLAIN FOR CONNECTION 3");
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(Code(conn.status()), 1235);
  EXPECT_THAT(conn.status().ToString(), HasSubstr("no explain plan support for this statement"));

  // Set last, because the cases above need USE to be accepted on this same fixture.
  f.qcfg.selectStatementsOnly = true;
  EXPECT_EQ(f.Run("USE db2").status().ToString(), "unsupported SQL statement");
  EXPECT_TRUE(f.Run("SELECT 1").ok());
}

TEST(DriverTest, ExplainDescribesThePlan) {
  DriverFixture f;
  // One row comes back for each stage, from the top of the plan down to the source.
  std::vector<std::string> rows = f.Rows("EXPLAIN SELECT a FROM t WHERE a > 1");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_THAT(rows[0], HasSubstr("plan_stage=ProjectStage"));
  EXPECT_THAT(rows[1], HasSubstr("plan_stage=FilterStage"));
  EXPECT_THAT(rows[2], HasSubstr("plan_stage=DravoSourceStage"));
  EXPECT_THAT(rows[2], HasSubstr("collections=[t]"));
}

TEST(DriverTest, SourceRowsComeFromTheHandler) {
  DriverFixture f;
  f.handler.docs.push_back(Doc({{"a", 5}, {"d", 6}}));
  EXPECT_THAT(f.Rows("SELECT a, d FROM u WHERE d = 6"), ElementsAre("a=5 d=6"));
  // The recorded call carries an empty list although the query has a WHERE.
  EXPECT_THAT(f.handler.calls, ElementsAre("aggregate test.u []"));
}

TEST(DriverTest, CorrelatedSubqueryOpensItsPlanPerRowAndLeavesNothingCharged) {
  DriverFixture f;
  // Both t and u answer with these documents, so each row of t finds its partner in the same
  // document: a = 1 gives d = 2, and a = 3 gives d = 4.
  f.handler.docs = {Doc({{"a", 1}, {"d", 2}}), Doc({{"a", 3}, {"d", 4}})};
  EXPECT_THAT(f.Rows("SELECT t.a, (SELECT u.d FROM u WHERE u.a = t.a) AS s FROM t"),
              ElementsAre("a=1 s=2", "a=3 s=4"));
  // t once, and u once: the plan opens for each row of t, and replays the rows its
  // source read the first time.
  EXPECT_EQ(f.handler.calls.size(), 2u);
  // Replaying rows must not keep the cursor open once the result is closed.
  EXPECT_TRUE(f.handler.cursor_closed);
}

TEST(DriverTest, TheReferencesOfACTEReadTheDatabaseOnce) {
  DriverFixture f;
  f.handler.docs = {Doc({{"a", 1}, {"d", 2}}), Doc({{"a", 2}, {"d", 3}})};
  EXPECT_THAT(f.Rows("WITH w AS (SELECT a, d FROM u WHERE d > 0) SELECT x.a, y.d FROM w x JOIN w "
                     "y ON x.a = y.a ORDER BY x.a"),
              ElementsAre("a=1 d=2", "a=2 d=3"));
  // Two references, x and y, but a single recorded call: the rows read for one serve the other.
  EXPECT_EQ(f.handler.calls.size(), 1u);
  // A derived table written twice is read for each.
  f.handler.calls.clear();
  EXPECT_THAT(f.Rows("SELECT x.a, y.d FROM (SELECT a, d FROM u WHERE d > 0) x JOIN (SELECT a, d "
                     "FROM u WHERE d > 0) y ON x.a = y.a ORDER BY x.a"),
              ElementsAre("a=1 d=2", "a=2 d=3"));
  EXPECT_EQ(f.handler.calls.size(), 2u);
}

TEST(DriverTest, UncorrelatedSubqueryCacheIsGivenBackWithTheResult) {
  DriverFixture f;
  f.handler.docs = {Doc({{"a", 1}, {"d", 2}})};
  // The point of this test is the check inside Rows that nothing stays allocated after Close; the
  // returned row only shows that the subquery ran.
  EXPECT_THAT(f.Rows("SELECT a FROM t WHERE a IN (SELECT a FROM u)"), ElementsAre("a=1"));
}

TEST(DriverTest, InMemoryOperatorsFromSQL) {
  struct Case {
    std::string sql;
    std::vector<std::string> want;
  };
  // Expected rows follow from the three documents set in the loop. For LIMIT 1 OFFSET 1, d sorts
  // as 2, 4, 5 and the second row has a = 3. In the inner join the two rows with a = 1 each meet
  // two rows with ab = 1, which makes four, and x is NULL because no document has it. In the LEFT
  // JOIN no u.a is 9, so each row of u is kept once.
  const std::vector<Case> cases = {
      {"SELECT a, COUNT(*) AS n FROM u GROUP BY a ORDER BY a", {"a=1 n=2", "a=3 n=1"}},
      {"SELECT DISTINCT a FROM u ORDER BY a DESC", {"a=3", "a=1"}},
      {"SELECT a FROM u ORDER BY d LIMIT 1 OFFSET 1", {"a=3"}},
      // Two rows of v have ab = 1.
      {"SELECT u.d, v.x FROM u JOIN v ON u.a = v.ab ORDER BY u.d",
       {"d=2 x=NULL", "d=2 x=NULL", "d=5 x=NULL", "d=5 x=NULL"}},
      {"SELECT u.d FROM u LEFT JOIN v ON u.a = v.ab AND v.ab = 9 ORDER BY u.d",
       {"d=2", "d=4", "d=5"}},
      {"SELECT d FROM u WHERE a = 3 UNION ALL SELECT 7", {"d=4", "d=7"}},
      {"SELECT a FROM u UNION SELECT a FROM u ORDER BY a", {"a=1", "a=3"}},
      // A grouping without keys has one group even when no row reaches it; with
      // keys, no row means no group.
      {"SELECT COUNT(*) AS n, SUM(d) AS s FROM u WHERE a = 99", {"n=0 s=NULL"}},
      {"SELECT COUNT(*) AS n FROM u WHERE a = 99 GROUP BY a", {}},
      {"SELECT a, COUNT(*) AS n FROM u WHERE a = 99", {"a=NULL n=0"}},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so that neither handler state nor charged memory passes from
    // one query to the next.
    DriverFixture f;
    // Every collection answers with these documents.
    f.handler.docs = {Doc({{"a", 1}, {"d", 2}, {"ab", 1}}), Doc({{"a", 3}, {"d", 4}, {"ab", 9}}),
                      Doc({{"a", 1}, {"d", 5}, {"ab", 1}})};
    EXPECT_EQ(f.Rows(c.sql), c.want) << c.sql;
  }
}

TEST(DriverTest, IsOverAScalarSubqueryTestsItsValue) {
  // Never NULL, as IS is over any other operand; no row of u has a = 9.
  DriverFixture f;
  f.handler.docs = {Doc({{"a", 1}, {"d", 2}})};
  // MAX(d) is 2 over the whole table and NULL where a = 9, as no row reaches it. So a tests 2 IS
  // NULL (0), b NULL IS NULL (1), c 2 IS NOT TRUE (0) and e NULL IS NOT NULL (0).
  EXPECT_EQ(f.Rows("SELECT (SELECT MAX(d) FROM u) IS NULL AS a, "
                   "(SELECT MAX(d) FROM u WHERE a = 9) IS NULL AS b, "
                   "(SELECT MAX(d) FROM u) IS NOT TRUE AS c, "
                   "(SELECT MAX(d) FROM u WHERE a = 9) IS NOT NULL AS e"),
            std::vector<std::string>{"a=0 b=1 c=0 e=0"});
  // The same test as a filter: the subquery's value is NULL, the condition holds, and the only row
  // passes.
  EXPECT_EQ(f.Rows("SELECT d FROM u WHERE (SELECT MAX(d) FROM u WHERE a = 9) IS NULL"),
            std::vector<std::string>{"d=2"});
}

TEST(DriverTest, FullPushdownOnlyRefusesInMemoryWork) {
  DriverFixture f;
  f.ecfg.fullPushdownOnly = true;
  // The refusal comes from Run itself, before an iterator is opened.
  Result<std::shared_ptr<QueryResult>> r = f.Run("SELECT a FROM t WHERE a > 1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().ToString(), "query not fully pushed down");
}

TEST(DriverTest, EndedContextWinsOverAnAnswer) {
  DriverFixture f;
  auto [ctx, cancel] = WithCancel(Context::Background());
  // Cancelled before the statement starts. SELECT 1 needs no collection and could be answered at
  // once, yet the cancellation has to be reported.
  cancel();
  Result<std::shared_ptr<QueryResult>> r = f.Run("SELECT 1", *ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.status().Is(ContextCanceled()));
}

// The planning hooks of one test; the defaults come back at its end.
struct HookScope {
  explicit HookScope(PlanningHooks h) { SetPlanningHooks(h); }
  // Being a destructor, this also runs when a failed ASSERT leaves the test early, so a hook
  // cannot reach the tests after it.
  ~HookScope() { SetPlanningHooks({}); }
};

// The hooks capture nothing and find the test's cancel function through this pointer. It points at
// a local of the running test, so a test sets it before its hook can run.
CancelFunc* cancel_in_optimizer = nullptr;

TEST(DriverTest, DeadlineDuringOptimizationWinsOverItsSuccess) {
  DriverFixture f;
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel_in_optimizer = &cancel;
  HookScope hooks(
      {[](const Context&, const OptimizerConfig&, PlanStagePtr p) -> Result<PlanStagePtr> {
         (*cancel_in_optimizer)();
         // The hook cancels and then succeeds, so the error expected below can only come from the
         // context being looked at after the pass.
         return p;
       },
       nullptr});
  OptimizerConfig ocfg;
  f.qcfg.oCfg = &ocfg;
  Result<std::shared_ptr<QueryResult>> r = f.Run("SELECT a FROM t", *ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.status().Is(ContextCanceled()));
}

// Counts the nodes it visits, walking the whole tree.
struct CountingVisitor final : NodeVisitor {
  size_t visited = 0;
  Result<NodePtr> Visit(const NodePtr& node) override {
    // Counted before going down, so a node whose own walk is refused is included in the total.
    ++visited;
    // Walk hands Visit the children of the node it is given, so the visitor has to call it again
    // to go deeper. The root passed to the outer Walk is therefore not counted.
    DRAVO_RETURN_IF_ERROR(Walk(*this, node).status());
    return node;
  }
};

// Written by the hook and read by the test after Run, as the hook has no captures to write to.
size_t nodes_before_kill = 0, nodes_after_kill = 0;
Status walk_after_kill;

// A statement killed while a pass walks it stops inside that pass, not only between
// passes: over an OR list of thousands of terms, a walk of the plan begun after the
// kill fails after a few of its nodes, and the statement reports the kill.
TEST(DriverTest, KillStopsAPassPartWay) {
  DriverFixture f;
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel_in_optimizer = &cancel;
  HookScope hooks(
      {[](const Context&, const OptimizerConfig&, PlanStagePtr p) -> Result<PlanStagePtr> {
         // The walk before the cancellation gives the size of the tree, and shows that the walk
         // itself succeeds while the statement is alive.
         CountingVisitor whole;
         EXPECT_TRUE(Walk(whole, p).ok());
         nodes_before_kill = whole.visited;
         (*cancel_in_optimizer)();
         CountingVisitor stopped;
         walk_after_kill = Walk(stopped, p).status();
         nodes_after_kill = stopped.visited;
         return p;
       },
       nullptr});
  OptimizerConfig ocfg;
  f.qcfg.oCfg = &ocfg;
  std::string sql = "SELECT a FROM t WHERE a = 0";
  // With the term a = 0 already in the text, i from 1 to 19,999 makes 20,000 terms.
  for (int i = 1; i < 20'000; ++i) sql += " OR a = " + std::to_string(i);
  Status killed, next;
  // The visitor recurses with the depth of the tree, so the statement runs on the statement stack.
  // That call returns a status of its own, and the statement's comes out through the captured
  // variable.
  ASSERT_TRUE(RunOnStatementStack([&] { killed = f.Run(sql, *ctx).status(); }).ok());
  EXPECT_TRUE(killed.Is(ContextCanceled())) << killed.ToString();
  EXPECT_FALSE(walk_after_kill.ok());
  // Shows that the long list reached the hook. Were it folded away earlier, the small count after
  // the kill would prove nothing.
  EXPECT_GT(nodes_before_kill, 20'000u);
  // Bound to the polling constant and not to the size of the tree, so a longer list would not
  // loosen it.
  EXPECT_LT(nodes_after_kill, 2 * kLevelsPerStopPoll);
  // The next statement on the thread walks its plan whole.
  ASSERT_TRUE(RunOnStatementStack([&] { next = f.Run(sql).status(); }).ok());
  EXPECT_TRUE(next.ok()) << next.ToString();
  // The hook ran again for the second statement and overwrote this status. The cancel function it
  // called still belongs to the first statement's context, so this walk has to finish.
  EXPECT_TRUE(walk_after_kill.ok()) << walk_after_kill.ToString();
}

TEST(DriverTest, PushdownFailuresReachExplainAndTheStatistics) {
  DriverFixture f;
  HookScope hooks(
      {nullptr,
       [](const Context&, const PushdownConfig&, PlanStagePtr p) -> Result<PushdownResult> {
         PushdownFailures failures;
         // Failures are keyed by the address of the plan node. The same p is returned, so the key
         // still matches, and as p is the root the text appears in EXPLAIN's first row.
         failures[p.get()] = {newPushdownFailure("ProjectStage", "kept in memory")};
         return PushdownResult{p, failures};
       }});
  PushdownConfig pcfg;
  f.qcfg.pCfg = &pcfg;
  std::vector<std::string> rows = f.Rows("EXPLAIN SELECT a FROM t");
  ASSERT_FALSE(rows.empty());
  EXPECT_THAT(rows[0], HasSubstr("comment={\"pushdown_errors\":[{\"Name\":\"ProjectStage\","
                                 "\"Reason\":\"kept in memory\"}]}"));
  // The same failure must be in the statistics of a plain SELECT, with no EXPLAIN asked for.
  Result<std::shared_ptr<QueryResult>> q = f.Run("SELECT a FROM t");
  ASSERT_TRUE(q.ok());
  ASSERT_FALSE((*q)->Stats->Explain.empty());
  EXPECT_EQ((*q)->Stats->Explain[0]->PushdownFailures.size(), 1u);
  EXPECT_FALSE((*q)->Stats->FullyPushedDown);
}

// Sources made here have the same single int column and differ only in table name, so the sides of
// a union agree in type.
std::shared_ptr<DravoSourceStage> Src(const std::string& name) {
  return NewDravoSourceStage("d", *MakeTable({{"a", "int", "a"}}, name), 1, "");
}

TEST(FastPlanTest, UnionShapes) {
  auto proj = [](PlanStagePtr s) { return NewProjectStage(std::move(s), {}); };
  auto distinct = [&](PlanStagePtr l, PlanStagePtr r) {
    // A UNION DISTINCT is planned as a projection over a grouping over the union, while a UNION
    // ALL has only the projection. getFastPlanStage has to see through both shapes and return the
    // union itself.
    return proj(NewGroupByStage(NewUnionStage(UnionDistinct, std::move(l), std::move(r)), {}, {}));
  };
  FastPlanStagePtr all =
      getFastPlanStage(proj(NewUnionStage(UnionAll, Src("l"), Src("r"))), false, false);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->as<UnionStage>().unionKind(), UnionAll);

  FastPlanStagePtr top = getFastPlanStage(distinct(Src("l"), Src("r")), true, false);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->as<UnionStage>().unionKind(), UnionDistinct);
  EXPECT_TRUE(top->as<UnionStage>().is32());

  FastPlanStagePtr nested =
      getFastPlanStage(distinct(distinct(Src("a"), Src("b")), Src("c")), true, false);
  ASSERT_NE(nested, nullptr);
  const auto& inner = nested->as<UnionStage>().left()->as<UnionStage>();
  // The inner DISTINCT becomes ALL, since the outer one removes its duplicates anyway: a 1 from
  // each of a, b and c still ends as one row. The inner union is also not marked is32, unlike the
  // top one.
  EXPECT_EQ(inner.unionKind(), UnionAll);
  EXPECT_FALSE(inner.is32());

  // A number side and a text side make a text column, which the raw documents do not
  // convert to (and would keep 95.2 and '95.2' apart): no raw road.
  auto text = NewDravoSourceStage("d", *MakeTable({{"a", "varchar", "a"}}, "s"), 1, "");
  EXPECT_EQ(getFastPlanStage(distinct(Src("l"), text), false, false), nullptr);
  // The text side is one level down here, under a UNION ALL, and still rules out the whole tree.
  EXPECT_EQ(getFastPlanStage(distinct(proj(NewUnionStage(UnionAll, Src("l"), text)), Src("r")),
                             false, false),
            nullptr);
  // Refused even where no duplicates are removed, because the column's type alone is enough.
  EXPECT_EQ(getFastPlanStage(proj(NewUnionStage(UnionAll, Src("l"), text)), false, false), nullptr);

  // A filter has no raw form, neither as the root nor, in the next check, under one side of a
  // union.
  EXPECT_EQ(getFastPlanStage(NewFilterStage(Src("l"), nullptr), false, false), nullptr);
  EXPECT_EQ(
      getFastPlanStage(proj(NewUnionStage(UnionAll, Src("l"), NewFilterStage(Src("r"), nullptr))),
                       false, false),
      nullptr);

  ExecutionConfig cfg;
  cfg.fullPushdownOnly = true;
  // With fullPushdownOnly set, the plan is accepted because the union has a fast form, and what
  // comes back is that UnionStage and not the projection passed in.
  Result<PlanStagePtr> chosen =
      CheckPlanExecution(Bg(), cfg, proj(NewUnionStage(UnionAll, Src("l"), Src("r"))));
  ASSERT_TRUE(chosen.ok());
  EXPECT_TRUE((*chosen)->is<UnionStage>());
}

}  // namespace
}  // namespace dravo::evaluator
