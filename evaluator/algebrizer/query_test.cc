// Queries through SQL text: the plans' shapes, their columns, and the errors of name
// resolution, FROM, UNION, WITH and LIMIT.

#include <gtest/gtest.h>

#include "evaluator/algebrizer/algebrize.h"
#include "evaluator/algebrizer/plan_stages.h"
#include "evaluator/algebrizer/test_util.h"
#include "evaluator/expr/subquery.h"

namespace dravo::evaluator {
namespace {

using testing::ErrorCode;
using testing::ErrorText;
using testing::Fixture;

// The plan's stages: each stage's type name, with its plan children in parentheses;
// joins also show their kind.
std::string Shape(const PlanStage& s) {
  std::string out(StageKindName(s.kind()));
  if (const JoinStage* j = AsJoinStage(s)) out += "[" + j->joinKind() + "]";
  std::vector<std::string> kids;
  for (size_t i = 0; i < s.ChildCount(); ++i) {
    if (s.ChildAt(i)->IsPlanStage())
      kids.push_back(Shape(static_cast<const PlanStage&>(*s.ChildAt(i))));
  }
  if (!kids.empty()) {
    out += "(";
    for (size_t i = 0; i < kids.size(); ++i) out += (i ? ", " : "") + kids[i];
    out += ")";
  }
  return out;
}

struct QueryFixture : Fixture {
  Result<PlanStagePtr> Plan(std::string_view sql) const {
    DRAVO_ASSIGN_OR_RETURN(parser::Statement stmt, Statement(sql));
    return AlgebrizeQuery(*Context::Background(), cfg, stmt);
  }
  std::string ShapeOf(std::string_view sql) const {
    Result<PlanStagePtr> p = Plan(sql);
    return p.ok() ? Shape(**p) : p.status().ToString();
  }
  // The names of the plan's columns, "table.name" when the column has a table.
  std::string Columns(std::string_view sql) const {
    Result<PlanStagePtr> p = Plan(sql);
    if (!p.ok()) return p.status().ToString();
    std::string out;
    for (const ColumnPtr& c : (*p)->Columns()) {
      if (!out.empty()) out += ", ";
      out += c->Table.empty() ? c->Name : c->Table + "." + c->Name;
    }
    return out;
  }
};

TEST(Query, ErrorsNameTheirClause) {
  QueryFixture f;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT a FROM t, u", "ERROR 1052 (23000): Column 'a' in field list is ambiguous"},
      {"SELECT x FROM t", "ERROR 1054 (42S22): Unknown column 'x' in 'field list'"},
      {"SELECT a FROM t WHERE t.x = 1",
       "ERROR 1054 (42S22): Unknown column 't.x' in 'where clause'"},
      {"SELECT a FROM t GROUP BY x", "ERROR 1054 (42S22): Unknown column 'x' in 'group clause'"},
      {"SELECT a FROM t HAVING x > 1", "ERROR 1054 (42S22): Unknown column 'x' in 'having clause'"},
      {"SELECT a FROM t ORDER BY x", "ERROR 1054 (42S22): Unknown column 'x' in 'order clause'"},
      {"SELECT a FROM t JOIN u ON t.a = u.x",
       "ERROR 1054 (42S22): Unknown column 'u.x' in 'on clause'"},
      {"SELECT COUNT(*) AS n FROM t GROUP BY n", "ERROR 1056 (42000): Can't group on 'n'"},
      {"SELECT COUNT(*) FROM t GROUP BY 1", "ERROR 1056 (42000): Can't group on 'count(*)'"},
      {"SELECT a, b FROM t GROUP BY 3", "ERROR 1054 (42S22): Unknown column '3' in 'group clause'"},
      {"SELECT a FROM t GROUP BY 0", "ERROR 1054 (42S22): Unknown column '0' in 'group clause'"},
      {"SELECT * FROM t AS x, u AS x", "ERROR 1066 (42000): Not unique table/alias: 'x'"},
      {"SELECT * FROM t AS x, u AS X", "ERROR 1066 (42000): Not unique table/alias: 'X'"},
      {"SELECT * FROM t AS x JOIN u AS x ON x.q = 1",
       "ERROR 1066 (42000): Not unique table/alias: 'x'"},
      {"SELECT * FROM t, t", "ERROR 1066 (42000): Not unique table/alias: 't'"},
      {"SELECT * FROM (SELECT 1 AS a, 2 AS a) AS d",
       "ERROR 1060 (42S21): Duplicate column name 'd.a'"},
      {"SELECT a FROM t WHERE SUM(a) > 1", "ERROR 1111 (HY000): Invalid use of group function"},
      {"SELECT SUM(a) FROM t GROUP BY SUM(a)",
       "ERROR 1056 (42000): Can't group on 'sum(test.t.a)'"},
      {"SELECT 1 UNION SELECT 1, 2",
       "ERROR 1222 (21000): The used SELECT statements have a different number of columns"},
      {"SELECT a FROM t LIMIT -1", "ERROR 1149 (42000): Rowcount cannot be negative"},
      {"SELECT a FROM t LIMIT 1.5",
       "ERROR 1691 (HY000): A variable of a non-integer based type in LIMIT clause"},
      {"SELECT * FROM DUAL", "ERROR 1096 (HY000): No tables used"},
      {"SELECT * FROM nosuch", "ERROR 1146 (42S02): Table 'test.nosuch' doesn't exist"},
      {"SELECT * FROM nodb.t", "ERROR 1049 (42000): Unknown database 'nodb'"},
      {"SELECT * FROM (SELECT 1 AS a)",
       "ERROR 1248 (42000): Every derived table must have its own alias"},
      {"SELECT 1.5e400", "ERROR 1367 (22007): Illegal double '1.5e400' value found during parsing"},
      {"SELECT DATE 'x'", "ERROR 1525 (HY000): Incorrect DATE value: 'x'"},
      {"SELECT @@nosuch", "ERROR 1193 (HY000): Unknown system variable 'nosuch'"},
      {"SELECT (SELECT a, b FROM t)", "ERROR 1241 (21000): Operand should contain 1 column(s)"},
      // A placeholder outside a prepared statement is a syntax error.
      {"SELECT a FROM t LIMIT ?",
       "ERROR 1064 (42000): You have an error in your SQL syntax; check the manual that "
       "corresponds to your MySQL server version for the right syntax to use near '?' at line 1"},
      {"SELECT a FROM t WHERE a = ?",
       "ERROR 1064 (42000): You have an error in your SQL syntax; check the manual that "
       "corresponds to your MySQL server version for the right syntax to use near '?' at line 1"},
      {"SELECT :name FROM t",
       "ERROR 1064 (42000): You have an error in your SQL syntax; check the manual that "
       "corresponds to your MySQL server version for the right syntax to use near ':name' at "
       "line 1"},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(ErrorText(f.Plan(sql)), want) << sql;
}

// A comma binds looser than JOIN: a join's ON sees its own operands (and enclosing
// queries), not the FROM items before its chain, as MySQL scopes it.
TEST(Query, OnSeesOnlyItsJoinsOperands) {
  QueryFixture f;
  const std::string unknown_t_a = "ERROR 1054 (42S22): Unknown column 't.a' in 'on clause'";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT 1 FROM t, u JOIN v ON t.a = v.x", unknown_t_a},
      {"SELECT 1 FROM t, u RIGHT JOIN v ON t.a = v.x", unknown_t_a},
      {"SELECT 1 FROM t, u STRAIGHT_JOIN v ON t.a = v.x", unknown_t_a},
      {"SELECT 1 FROM t JOIN (u JOIN v ON t.a = v.x) ON t.a = u.a", unknown_t_a},
      {"SELECT 1 FROM t JOIN u ON t.a = u.a, v JOIN u AS u2 ON v.x = t.a", unknown_t_a},
      {"SELECT 1 FROM (t, u JOIN v ON t.a = v.x)", unknown_t_a},
      {"SELECT 1 FROM (t, u) JOIN v ON t.a = v.x", "ok"},
      {"SELECT 1 FROM u JOIN (t, v) ON t.a = v.x AND u.d = t.b", "ok"},
      {"SELECT 1 FROM t, u JOIN v ON v.x IN (SELECT t.a)",
       "ERROR 1054 (42S22): Unknown column 't.a' in 'field list'"},
      {"SELECT 1 FROM t, u JOIN v ON u.a = v.x", "ok"},
      {"SELECT 1 FROM t JOIN u ON t.a = u.a JOIN v ON t.a = v.x", "ok"},
      // t.ab is out of sight, so ab names v's alone; the select list sees both.
      {"SELECT 1 FROM t, u JOIN v ON ab = x", "ok"},
      {"SELECT ab FROM t, u JOIN v ON u.a = v.x",
       "ERROR 1052 (23000): Column 'ab' in field list is ambiguous"},
      {"SELECT (SELECT 1 FROM u JOIN v ON u.a = t.a) FROM t", "ok"},
      {"SELECT 1 FROM t, u JOIN v ON u.a = v.x WHERE t.a = v.x", "ok"},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(ErrorText(f.Plan(sql)), want) << sql;
}

// A call of a known function with a count none of its forms takes is refused as MySQL
// refuses a native function's, whether a rewrite would have replaced it or not.
TEST(Query, WrongArgumentCountsAreRefused) {
  QueryFixture f;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT IFNULL(a) FROM t", "ifnull"},   {"SELECT NULLIF(a) FROM t", "nullif"},
      {"SELECT IF(a, 1) FROM t", "if"},        {"SELECT COALESCE() FROM t", "coalesce"},
      {"SELECT ELT(a) FROM t", "elt"},         {"SELECT FIELD(a) FROM t", "field"},
      {"SELECT INTERVAL(a) FROM t", "interval"}, {"SELECT ABS(a, 1) FROM t", "abs"},
      {"SELECT LPAD(b) FROM t", "lpad"},       {"SELECT CONCAT() FROM t", "concat"},
  };
  for (const auto& [sql, name] : cases) {
    EXPECT_EQ(ErrorText(f.Plan(sql)), "ERROR 1582 (42000): Incorrect parameter count in the call "
                                      "to native function '" + name + "'")
        << sql;
  }
  EXPECT_EQ(ErrorText(f.Plan("SELECT IFNULL(a, 1), INTERVAL(a, 1, 2), ABS(a) FROM t")), "ok");
}

TEST(Query, AliasesAreSeenAfterColumnsExceptInOrderBy) {
  QueryFixture f;
  // u has no column e: the alias is not yet in scope in WHERE.
  EXPECT_EQ(ErrorText(f.Plan("SELECT a AS e FROM u WHERE e = 1")),
            "ERROR 1054 (42S22): Unknown column 'e' in 'where clause'");
  EXPECT_EQ(ErrorText(f.Plan("SELECT a AS e FROM u GROUP BY e")), "ok");
  EXPECT_EQ(ErrorText(f.Plan("SELECT a AS x, d AS x FROM u ORDER BY x")),
            "ERROR 1052 (23000): Column 'x' in order clause is ambiguous");
  EXPECT_EQ(ErrorText(f.Plan("SELECT a AS x, a AS x FROM u ORDER BY x")), "ok");
  // An alias of a constant compared with a subquery in HAVING: the comparison wraps the
  // alias in a subquery of its own, which reads the constant as it stands.
  for (const char* sql : {"SELECT -3.75 AS c FROM t HAVING c IN (SELECT 1e0)",
                          "SELECT 'a' AS c FROM t HAVING (c NOT IN (SELECT b FROM u))",
                          "SELECT UPPER('a') AS c FROM t HAVING 1 / c < (SELECT 1)",
                          "SELECT 'a' AS c FROM t HAVING c <> SOME (SELECT 'b')",
                          // An alias of a computed expression reads as that expression.
                          "SELECT a + 1 AS c FROM t GROUP BY a HAVING c IN (SELECT 2)",
                          "SELECT UPPER(b) AS c FROM t GROUP BY c HAVING c IN (SELECT 'X')",
                          "SELECT COUNT(*) + 1 AS c FROM t GROUP BY a HAVING c > (SELECT 1)"}) {
    EXPECT_EQ(ErrorText(f.Plan(sql)), "ok") << sql;
  }
  EXPECT_EQ(f.Columns("SELECT A, t.a + 1, a AS c FROM t"), "t.A, t.a+1, t.c");
  // Qualified stars; filter-only columns are never expanded; a star that matches
  // nothing adds nothing.
  EXPECT_EQ(f.Columns("SELECT u.*, test.t.* FROM t, u"), "u.a, u.d, t.a, t.ab, t.b");
  EXPECT_EQ(f.Columns("SELECT x.*, 1 AS one FROM t"), "one");
  // Only stars that match nothing: an error, not the FROM clause's every column.
  EXPECT_EQ(f.Columns("SELECT db2.t.* FROM t"), "ERROR 1051 (42S02): Unknown table 'db2.t'");
}

TEST(Query, PlanShapes) {
  QueryFixture f;
  EXPECT_EQ(f.ShapeOf("SELECT a FROM t WHERE b > 1 ORDER BY ab LIMIT 5, 10"),
            "ProjectStage(LimitStage(OrderByStage(FilterStage(DravoSourceStage))))");
  EXPECT_EQ(f.ShapeOf("SELECT a, COUNT(*) FROM t GROUP BY a HAVING COUNT(*) > 1"),
            "ProjectStage(FilterStage(GroupByStage(DravoSourceStage)))");
  EXPECT_EQ(f.ShapeOf("SELECT a FROM t LIMIT 0"), "EmptyStage");
  EXPECT_EQ(f.ShapeOf("SELECT 1"), "ProjectStage(DualStage)");
  EXPECT_EQ(
      f.ShapeOf("SELECT 1 UNION SELECT 2"),
      "ProjectStage(GroupByStage(UnionStage(ProjectStage(DualStage), ProjectStage(DualStage))))");
  EXPECT_EQ(f.ShapeOf("SELECT 1 UNION ALL SELECT 2"),
            "ProjectStage(UnionStage(ProjectStage(DualStage), ProjectStage(DualStage)))");
  f.cfg.shouldPushDownEmptyResultSet = true;
  EXPECT_EQ(f.ShapeOf("SELECT a FROM t LIMIT 0"), "ProjectStage(LimitStage(DravoSourceStage))");
  f.cfg.shouldPushDownEmptyResultSet = false;
  f.cfg.sqlSelectLimit = 10;
  EXPECT_EQ(f.ShapeOf("SELECT a FROM t"), "ProjectStage(LimitStage(DravoSourceStage))");
  EXPECT_EQ(f.ShapeOf("SELECT a FROM t LIMIT 20"), "ProjectStage(LimitStage(DravoSourceStage))");
  EXPECT_EQ(
      f.ShapeOf("SELECT 1 UNION ALL SELECT 2"),
      "ProjectStage(LimitStage(UnionStage(ProjectStage(DualStage), ProjectStage(DualStage))))");
  // A union's own ORDER BY and LIMIT apply to its whole result, and its LIMIT replaces
  // the session's.
  EXPECT_EQ(f.ShapeOf("SELECT 1 UNION ALL SELECT 2 ORDER BY 1 LIMIT 20"),
            "ProjectStage(LimitStage(OrderByStage(UnionStage(ProjectStage(DualStage), "
            "ProjectStage(DualStage)))))");
  EXPECT_EQ(f.ShapeOf("SELECT 1 UNION SELECT 2 ORDER BY 1"),
            "ProjectStage(LimitStage(OrderByStage(GroupByStage(UnionStage(ProjectStage(DualStage), "
            "ProjectStage(DualStage))))))");
  // A subquery never gets the session's limit.
  Result<PlanStagePtr> p = f.Plan("SELECT (SELECT d FROM u) FROM t");
  ASSERT_TRUE(p.ok()) << ErrorText(p);
  const auto& sub = (*p)->AsProjectStage()->projectedColumns()[0].Expr->as<SQLSubqueryExpr>();
  EXPECT_EQ(Shape(sub.plan()), "ProjectStage(DravoSourceStage)");
  const auto& limit = (*p)->AsProjectStage()->source()->as<LimitStage>();
  EXPECT_EQ(limit.offset(), 0u);
  EXPECT_EQ(limit.limit(), 10u);
  f.cfg.sqlSelectLimit = kNoSelectLimit;
  p = f.Plan("SELECT a FROM t LIMIT 5, 10");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ((*p)->AsProjectStage()->source()->as<LimitStage>().offset(), 5u);
  EXPECT_EQ((*p)->AsProjectStage()->source()->as<LimitStage>().limit(), 10u);
}

TEST(Query, JoinKindsAreNormalised) {
  QueryFixture f;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM t, u, v",
       "JoinStage[cross join](JoinStage[cross join](DravoSourceStage, "
       "DravoSourceStage), DravoSourceStage)"},
      {"SELECT STRAIGHT_JOIN * FROM t, u",
       "JoinStage[straight_join](DravoSourceStage, DravoSourceStage)"},
      {"SELECT * FROM t JOIN u", "JoinStage[cross join](DravoSourceStage, DravoSourceStage)"},
      {"SELECT * FROM t CROSS JOIN u ON t.a = u.a",
       "JoinStage[join](DravoSourceStage, DravoSourceStage)"},
      {"SELECT * FROM t NATURAL JOIN u", "JoinStage[join](DravoSourceStage, DravoSourceStage)"},
      {"SELECT * FROM u NATURAL JOIN v",
       "JoinStage[cross join](DravoSourceStage, DravoSourceStage)"},
      {"SELECT * FROM t NATURAL LEFT JOIN u",
       "JoinStage[left join](DravoSourceStage, DravoSourceStage)"},
      {"SELECT * FROM t NATURAL RIGHT JOIN u",
       "JoinStage[right join](DravoSourceStage, DravoSourceStage)"},
      {"SELECT * FROM t LEFT JOIN u USING (a)",
       "JoinStage[left join](DravoSourceStage, DravoSourceStage)"},
  };
  for (const auto& [sql, want] : cases) {
    Result<PlanStagePtr> p = f.Plan(sql);
    ASSERT_TRUE(p.ok()) << sql << ": " << ErrorText(p);
    // Below the projection.
    const auto* project = (*p)->AsProjectStage();
    ASSERT_NE(project, nullptr) << sql;
    EXPECT_EQ(Shape(*project->source()), want) << sql;
  }
  EXPECT_EQ(ErrorText(f.Plan("SELECT * FROM t LEFT JOIN u")),
            "ERROR 1064 (42000): A left join requires criteria");
  EXPECT_EQ(ErrorText(f.Plan("SELECT * FROM t NATURAL JOIN u USING (a)")),
            "ERROR 1064 (42000): A natural join cannot have join criteria");
}

TEST(Query, UsingAndNaturalColumnOrder) {
  QueryFixture f;
  EXPECT_EQ(f.Columns("SELECT * FROM t JOIN u USING (a)"), "t.a, t.ab, t.b, u.d");
  EXPECT_EQ(f.Columns("SELECT * FROM t RIGHT JOIN u USING (a)"), "u.a, u.d, t.ab, t.b");
  EXPECT_EQ(f.Columns("SELECT * FROM t NATURAL JOIN v"), "t.ab, t.a, t.b, v.x");
  EXPECT_EQ(f.Columns("SELECT * FROM t JOIN u USING (a, a)"), "t.a, t.ab, t.b, u.d");
  EXPECT_EQ(f.Columns("SELECT *, t.a FROM t JOIN u USING (a)"), "t.a, t.ab, t.b, u.a, u.d, t.a");
  // Only an unqualified star coalesces the scope's columns.
  EXPECT_EQ(ErrorText(f.Plan("SELECT * FROM t JOIN u USING (a) WHERE u.a = 1")),
            "ERROR 1054 (42S22): Unknown column 'u.a' in 'where clause'");
  // An unqualified join column reads the one the join keeps (the right side's under a
  // right join), as MySQL reads the coalesced column.
  EXPECT_EQ(f.Columns("SELECT a FROM t JOIN u USING (a)"), "t.a");
  EXPECT_EQ(f.Columns("SELECT a, d FROM t RIGHT JOIN u USING (a) WHERE a > 1"), "u.a, u.d");
  EXPECT_EQ(f.Columns("SELECT a FROM t NATURAL JOIN u"), "t.a");
  EXPECT_EQ(ErrorText(f.Plan("SELECT u.a FROM t JOIN u USING (a)")), "ok");
  EXPECT_EQ(ErrorText(f.Plan("SELECT * FROM t JOIN u USING (q)")),
            "ERROR 1054 (42S22): Unknown column 't.q' in 'from clause'");
}

// EXISTS reads only whether its subquery gives a row: a list of bare stars becomes a
// constant, so the subquery's table gives only the columns its clauses read. A list
// that names a table, or that GROUP BY, HAVING or ORDER BY may name, stays.
TEST(Query, ExistsOverStarsReadsNoColumns) {
  QueryFixture f;
  struct Case {
    const char* subquery;
    size_t columns;  // of the subquery's plan
  };
  const Case cases[] = {
      {"SELECT * FROM u WHERE u.a = t.a", 1},
      {"SELECT *, * FROM u WHERE u.d > 1", 1},
      {"SELECT u.* FROM u WHERE u.a = t.a", 2},
      {"SELECT * FROM u WHERE u.a = t.a ORDER BY 2", 2},
      {"SELECT d FROM u WHERE u.a = t.a", 1},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("SELECT a FROM t WHERE EXISTS (") + c.subquery + ")";
    Result<PlanStagePtr> p = f.Plan(sql);
    ASSERT_TRUE(p.ok()) << sql << ": " << ErrorText(p);
    const auto& filter = *(*p)->AsProjectStage()->source();
    const SQLExpr* exists = nullptr;
    for (size_t i = 0; i < filter.ChildCount(); ++i) {
      if (const SQLExpr* e = filter.ChildAt(i)->AsExpr()) exists = e;
    }
    ASSERT_NE(exists, nullptr) << sql;
    ASSERT_EQ(exists->kind(), ExprKind::kExists) << sql;
    EXPECT_EQ(exists->as<SQLExistsExpr>().plan().Columns().size(), c.columns) << sql;
  }
  // A star with no table is refused as before.
  EXPECT_NE(ErrorText(f.Plan("SELECT a FROM t WHERE EXISTS (SELECT *)")), "ok");
}

TEST(Query, CorrelationMarksEveryScopeBetween) {
  QueryFixture f;
  Result<PlanStagePtr> p = f.Plan(
      "SELECT a FROM t WHERE EXISTS (SELECT 1 FROM u WHERE EXISTS "
      "(SELECT 1 FROM v WHERE v.x = t.a))");
  ASSERT_TRUE(p.ok()) << ErrorText(p);
  // Project(Filter(source)): the filter's condition is the outer EXISTS.
  const auto& filter = *(*p)->AsProjectStage()->source();
  const SQLExpr* outer = nullptr;
  for (size_t i = 0; i < filter.ChildCount(); ++i) {
    if (const SQLExpr* e = filter.ChildAt(i)->AsExpr()) outer = e;
  }
  ASSERT_NE(outer, nullptr);
  ASSERT_EQ(outer->kind(), ExprKind::kExists);
  EXPECT_TRUE(outer->as<SQLExistsExpr>().correlated);

  EXPECT_EQ(ErrorText(f.Plan("SELECT a FROM t WHERE a = (SELECT d FROM u WHERE u.d = t.ab)")),
            "ok");
  // A parenthesised subquery is the same subquery: it sees the enclosing names and
  // is correlated by them.
  for (const char* sql : {"SELECT -((SELECT d FROM u WHERE u.d = t.ab LIMIT 1)) FROM t",
                          "SELECT a FROM t WHERE a IN ((SELECT d FROM u WHERE u.d > t.a))"}) {
    Result<PlanStagePtr> q = f.Plan(sql);
    EXPECT_EQ(ErrorText(q), "ok") << sql;
  }
  // Derived tables have no parent scope.
  EXPECT_EQ(ErrorText(f.Plan("SELECT * FROM t, (SELECT t.a) AS d")),
            "ERROR 1054 (42S22): Unknown column 't.a' in 'field list'");
  // A name unknown everywhere reports the subquery's clause.
  EXPECT_EQ(ErrorText(f.Plan("SELECT (SELECT 1 FROM u WHERE q = 1) FROM t")),
            "ERROR 1054 (42S22): Unknown column 'q' in 'where clause'");
  // An outer aggregate written in a subquery belongs to the outer query.
  EXPECT_EQ(ErrorText(f.Plan("SELECT (SELECT SUM(t.a) FROM u) FROM t")), "ok");
}

TEST(Query, DualChoice) {
  QueryFixture f;
  // A statement that skipped the rewrite passes has no FROM: it reads DUAL too.
  Result<PlanStagePtr> raw =
      AlgebrizeQuery(*Context::Background(), f.cfg, *parser::Parse("SELECT 1"));
  ASSERT_TRUE(raw.ok()) << ErrorText(raw);
  EXPECT_EQ(Shape(**raw), "ProjectStage(DualStage)");
  auto sub = [&] {
    Result<PlanStagePtr> p = f.Plan("SELECT (SELECT 1 FROM DUAL)");
    if (!p.ok()) return p.status().ToString();
    const ProjectStageBase* project = (*p)->AsProjectStage();
    const auto& q = project->projectedColumns()[0].Expr->as<SQLSubqueryExpr>();
    return Shape(q.plan());
  };
  EXPECT_EQ(sub(), "ProjectStage(DravoSourceStage)");
  f.cfg.isDravos = true;
  EXPECT_EQ(sub(), "ProjectStage(DualStage)");
  f.cfg.isDravos = false;
  f.cfg.version = {3, 2, 0};
  EXPECT_EQ(sub(), "ProjectStage(DualStage)");
  f.cfg.version = {3, 4, 0};
  f.cfg.useInformationSchemaDual = true;
  EXPECT_EQ(f.ShapeOf("SELECT 1"), "ProjectStage(DravoSourceStage)");
  EXPECT_EQ(f.ShapeOf("SELECT 1 FROM dual"), "ProjectStage(DravoSourceStage)");
}

TEST(Query, CTEVisibility) {
  QueryFixture f;
  EXPECT_EQ(ErrorText(f.Plan("WITH a AS (SELECT 1), A AS (SELECT 2) SELECT * FROM a")),
            "ERROR 1066 (42000): Not unique table/alias: 'a'");
  EXPECT_EQ(ErrorText(f.Plan("WITH a AS (SELECT * FROM nosuch2), nosuch2 AS (SELECT 1 AS x) "
                             "SELECT * FROM a")),
            "ERROR 1146 (42S02): Table 'test.nosuch2' doesn't exist");
  EXPECT_EQ(ErrorText(f.Plan("WITH c AS (SELECT 1 AS x) SELECT * FROM c UNION SELECT * FROM c")),
            "ok");
  EXPECT_EQ(ErrorText(f.Plan("WITH c(x, y) AS (SELECT 1) SELECT * FROM c")),
            "ERROR 1353 (HY000): View's SELECT and view's field list have different column counts");
  EXPECT_EQ(f.Columns("WITH c(x) AS (SELECT a FROM t) SELECT x FROM c"), "c.x");
  EXPECT_EQ(f.Columns("WITH c(x) AS (SELECT a FROM t) SELECT * FROM c"), "c.x");
  EXPECT_EQ(f.Columns("WITH c(x) AS (SELECT a FROM t) SELECT p.x FROM c AS p WHERE p.x > 1"), "p.x");
  EXPECT_EQ(ErrorText(f.Plan("WITH RECURSIVE c AS (SELECT 1) SELECT * FROM c")),
            "ERROR 1864 (HY000): Recursive CTEs are not supported");
  EXPECT_EQ(ErrorText(f.Plan("WITH c AS (SELECT 1 AS x) SELECT * FROM c AS p, c AS q")), "ok");
}

// A CTE is resolved only where the statement reads it, directly or through another CTE
// it reads; one no one reads may name a column or table that does not exist.
TEST(Query, CTEResolvedOnlyWhereRead) {
  QueryFixture f;
  const std::string unknown_column = "ERROR 1054 (42S22): Unknown column 'nope' in 'field list'";
  const struct {
    const char* sql;
    std::string want;
  } cases[] = {
      {"WITH q AS (SELECT nope FROM t) SELECT a FROM t", "ok"},
      {"WITH q AS (SELECT * FROM nosuch) SELECT a FROM t", "ok"},
      {"WITH q AS (SELECT nope FROM t), r AS (SELECT * FROM q) SELECT a FROM t", "ok"},
      {"WITH q AS (SELECT nope FROM t) SELECT a FROM t UNION ALL SELECT a FROM t", "ok"},
      {"WITH q AS (SELECT a FROM t), r AS (SELECT nope FROM t) SELECT * FROM q", "ok"},
      // A qualified name is a table of the catalog, never the CTE.
      {"WITH t AS (SELECT nope) SELECT a FROM test.t", "ok"},
      {"WITH q AS (SELECT nope FROM t), r AS (SELECT * FROM q) SELECT * FROM r", unknown_column},
      {"WITH q AS (SELECT nope FROM t) SELECT a FROM t WHERE EXISTS (SELECT 1 FROM q)",
       unknown_column},
      {"WITH q AS (SELECT nope FROM t) SELECT * FROM (SELECT * FROM q) AS d", unknown_column},
      {"WITH q AS (SELECT nope FROM t) SELECT a FROM t UNION SELECT * FROM q", unknown_column},
      {"WITH q AS (SELECT nope FROM t) SELECT * FROM Q", unknown_column},
      {"WITH q AS (SELECT * FROM nosuch) SELECT * FROM q",
       "ERROR 1146 (42S02): Table 'test.nosuch' doesn't exist"},
      {"WITH q AS (SELECT 1 AS x) SELECT a FROM t UNION SELECT x FROM q", "ok"},
      {"WITH q AS (SELECT 1), q AS (SELECT 2) SELECT a FROM t",
       "ERROR 1066 (42000): Not unique table/alias: 'q'"},
      // An inner WITH of the same name hides the outer CTE where its own is seen.
      {"WITH q AS (SELECT * FROM nosuch) SELECT * FROM (WITH q AS (SELECT 1 AS x) SELECT * FROM q) AS d",
       "ok"},
      {"WITH q AS (SELECT nope FROM t) SELECT a FROM t WHERE EXISTS (WITH q AS (SELECT 1) SELECT * FROM q)",
       "ok"},
      {"WITH q AS (SELECT nope FROM t) SELECT * FROM (WITH r AS (SELECT 1 AS x), q AS (SELECT * FROM r) "
       "SELECT * FROM q) AS d",
       "ok"},
      // ... but not in its own body, nor in the bodies written before it.
      {"WITH q AS (SELECT nope FROM t) SELECT * FROM (WITH q AS (SELECT * FROM q) SELECT * FROM q) AS d",
       unknown_column},
      {"WITH q AS (SELECT nope FROM t) SELECT * FROM (WITH r AS (SELECT * FROM q), q AS (SELECT 1) "
       "SELECT * FROM q, r) AS d",
       unknown_column},
      {"WITH q AS (SELECT nope FROM t) SELECT * FROM (WITH r AS (SELECT 1 AS x) SELECT * FROM r) AS d, q",
       unknown_column},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorText(f.Plan(c.sql)), c.want) << c.sql;
  // Its syntax is checked all the same.
  EXPECT_EQ(ErrorText(f.Plan("WITH q AS (SELECT FROM t) SELECT a FROM t")),
            "unexpected FROM at position 24 near FROM");
}

TEST(Query, CountStarShortcut) {
  QueryFixture f;
  f.cfg.allowCountOptimization = true;
  EXPECT_EQ(f.ShapeOf("SELECT COUNT(*) FROM t"), "ProjectStage(CountStage(DravoSourceStage))");
  EXPECT_EQ(f.Columns("SELECT COUNT(*) AS n FROM t"), "n");
  EXPECT_EQ(f.ShapeOf("SELECT COUNT(*) FROM t ORDER BY a"),
            "ProjectStage(CountStage(DravoSourceStage))");
  EXPECT_EQ(ErrorText(f.Plan("SELECT COUNT(*) FROM t ORDER BY q")),
            "ERROR 1054 (42S22): Unknown column 'q' in 'order clause'");
  for (const char* sql : {"SELECT COUNT(*) FROM t WHERE a = 1", "SELECT DISTINCT COUNT(*) FROM t",
                          "SELECT COUNT(*), 1 FROM t", "SELECT COUNT(a) FROM t",
                          "SELECT COUNT(*) FROM t, u", "SELECT COUNT(*) FROM t LIMIT 1"}) {
    EXPECT_EQ(f.ShapeOf(sql).find("CountStage"), std::string::npos) << sql;
  }
  // The table's own pipeline may project but not filter; a sharded collection counts
  // through the pipeline.
  EXPECT_EQ(f.ShapeOf("SELECT COUNT(*) FROM pr"), "ProjectStage(CountStage(DravoSourceStage))");
  EXPECT_EQ(f.ShapeOf("SELECT COUNT(*) FROM mt"), "ProjectStage(GroupByStage(DravoSourceStage))");
  EXPECT_EQ(f.ShapeOf("SELECT COUNT(*) FROM sh"), "ProjectStage(GroupByStage(DravoSourceStage))");
  f.cfg.allowCountOptimization = false;
  EXPECT_EQ(f.ShapeOf("SELECT COUNT(*) FROM t"), "ProjectStage(GroupByStage(DravoSourceStage))");
}

// A condition on t.ab must not uncount a reference to t.a that a later clause needs:
// the grouping stage still carries t.a up to the projection.
TEST(Query, JoinConditionsUncountByColumnKey) {
  QueryFixture f;
  Result<PlanStagePtr> p =
      f.Plan("SELECT t.a FROM t JOIN u ON t.ab = u.d JOIN v ON t.a = v.x GROUP BY u.d");
  ASSERT_TRUE(p.ok()) << ErrorText(p);
  const PlanStage& group = *(*p)->AsProjectStage()->source();
  ASSERT_TRUE(group.is<GroupByStage>());
  std::vector<std::string> names;
  for (const ColumnPtr& c : group.Columns()) names.push_back(c->Table + "." + c->Name);
  EXPECT_NE(std::find(names.begin(), names.end(), "t.a"), names.end());
}

TEST(Query, ShowCreate) {
  QueryFixture f;
  Result<PlanStagePtr> p = f.Plan("SHOW CREATE DATABASE test");
  ASSERT_TRUE(p.ok()) << ErrorText(p);
  const ProjectStageBase* project = (*p)->AsProjectStage();
  ASSERT_NE(project, nullptr);
  ASSERT_EQ(project->projectedColumns().size(), 2u);
  EXPECT_EQ(project->projectedColumns()[0].Column->Name, "Database");
  EXPECT_EQ(project->projectedColumns()[1].Column->Name, "Create Database");
  EXPECT_EQ(project->projectedColumns()[1].Column->ColumnType->EvalType, types::EvalString);
  EXPECT_TRUE(project->projectedColumns()[1].Column->Nullable);
  EXPECT_EQ(project->projectedColumns()[1].Expr->String(),
            "CREATE DATABASE `test` /*!40100 DEFAULT CHARACTER SET utf8 */");
  EXPECT_EQ(Shape(*p->get()), "ProjectStage(DualStage)");

  p = f.Plan("SHOW CREATE TABLE t");
  ASSERT_TRUE(p.ok()) << ErrorText(p);
  EXPECT_EQ((*p)->AsProjectStage()->projectedColumns()[0].Column->Name, "Table");
  EXPECT_EQ((*p)->AsProjectStage()->projectedColumns()[1].Column->Name, "Create Table");
  EXPECT_EQ(ErrorText(f.Plan("SHOW CREATE TABLE db2.t")), "ok");
  EXPECT_EQ(ErrorText(f.Plan("SHOW CREATE TABLE nosuch")),
            "ERROR 1146 (42S02): Table 'test.nosuch' doesn't exist");
  f.cfg.dbName = "";
  EXPECT_EQ(ErrorText(f.Plan("SHOW CREATE TABLE t")), "ERROR 1046 (3D000): No database selected");
}

TEST(Query, ShowCreateDatabaseText) {
  QueryFixture f;
  ASSERT_TRUE(f.cat->AddDatabase("foo").ok());
  Result<PlanStagePtr> p = f.Plan("SHOW CREATE DATABASE foo");
  ASSERT_TRUE(p.ok()) << ErrorText(p);
  const auto& pcs = (*p)->AsProjectStage()->projectedColumns();
  EXPECT_EQ(pcs[0].Expr->String(), "foo");
  EXPECT_EQ(pcs[1].Expr->String(), "CREATE DATABASE `foo` /*!40100 DEFAULT CHARACTER SET utf8 */");
  p = f.Plan("SHOW CREATE DATABASE IF NOT EXISTS foo");
  ASSERT_TRUE(p.ok()) << ErrorText(p);
  EXPECT_EQ(
      (*p)->AsProjectStage()->projectedColumns()[1].Expr->String(),
      "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `foo` /*!40100 DEFAULT CHARACTER SET utf8 */");
}

TEST(Query, FromSources) {
  QueryFixture f;
  Result<PlanStagePtr> p = f.Plan("SELECT * FROM DB2.t");
  ASSERT_TRUE(p.ok()) << ErrorText(p);
  // The source stage takes the catalog's spelling of the database.
  EXPECT_EQ((*p)->AsProjectStage()->source()->as<DravoSourceStage>().Database(), "db2");
  EXPECT_EQ(f.Columns("SELECT * FROM db2.t"), "t.a, t.z");
  EXPECT_EQ(ErrorText(f.Plan("SELECT * FROM db2.t, t")), "ok");
  EXPECT_EQ(ErrorText(f.Plan("SELECT * FROM (SELECT 1 AS a) AS d, (SELECT 2 AS a) AS d")),
            "ERROR 1066 (42000): Not unique table/alias: 'd'");
  EXPECT_EQ(f.ShapeOf("SELECT 1 FROM dual"), "ProjectStage(DualStage)");
  EXPECT_EQ(f.ShapeOf("SELECT * FROM information_schema.TABLES"),
            "ProjectStage(DynamicSourceStage)");
  EXPECT_EQ(f.ShapeOf("SELECT x FROM (SELECT a AS x FROM t) AS d"),
            "ProjectStage(SubquerySourceStage(ProjectStage(DravoSourceStage)))");

  // Each reference of a CTE reads its own copy of the plan, under the CTE's select ID.
  p = f.Plan("WITH c AS (SELECT a FROM t) SELECT p.a FROM c AS p, c AS q");
  ASSERT_TRUE(p.ok()) << ErrorText(p);
  const auto& join = (*p)->AsProjectStage()->source()->as<JoinStage>();
  const auto& left = join.left()->as<SubquerySourceStage>();
  const auto& right = join.right()->as<SubquerySourceStage>();
  EXPECT_NE(left.source(), right.source());
  EXPECT_EQ(left.selectID(), 2);
  EXPECT_EQ(right.selectID(), 2);
  EXPECT_TRUE(left.fromCTE());
  EXPECT_EQ(left.aliasName(), "p");
}

}  // namespace
}  // namespace dravo::evaluator

namespace dravo::evaluator {
namespace {

// Derived tables nested as deep as the parser takes them translate on a statement
// stack; deeper ones fail with the one depth error, never by overflowing the stack.
// MySQL takes 63 SELECTs nested in the outermost one and refuses a 64th, counting
// subqueries and derived tables but not the operands of a UNION.
TEST(Query, SelectNestingStopsWhereMySQLsDoes) {
  QueryFixture f;
  const std::string refused = "ERROR 1473 (HY000): Too high level of nesting for select";
  auto scalar = [](int n) {
    std::string sql = "1";
    for (int i = 0; i < n; ++i) sql = "(SELECT " + sql + ")";
    return "SELECT " + sql;
  };
  auto derived = [](int n) {
    std::string sql = "SELECT 1 AS a";
    for (int i = 0; i < n; ++i) sql = "SELECT * FROM (" + sql + ") AS d";
    return sql;
  };
  auto in_union = [](int n) {
    std::string sql = "1";
    for (int i = 0; i < n; ++i) sql = "(SELECT " + sql + " UNION SELECT 2 LIMIT 1)";
    return "SELECT " + sql;
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {scalar(63), "ok"},
      {scalar(64), refused},
      {derived(63), "ok"},
      {derived(64), refused},
      {in_union(63), "ok"},
      {in_union(64), refused},
      // A comparison's operand wrapped by the rewrite adds no level.
      {"SELECT " + scalar(63).substr(7) + " > (SELECT 0)", "ok"},
      {"SELECT a FROM t WHERE a IN " + scalar(63).substr(7), "ok"},
      {"SELECT a FROM t WHERE a IN " + scalar(64).substr(7), refused},
  };
  for (const auto& [sql, want] : cases) {
    std::string outcome;
    ASSERT_TRUE(RunOnStatementStack([&] { outcome = ErrorText(f.Plan(sql)); }).ok());
    EXPECT_EQ(outcome, want) << sql;
  }
}

TEST(Query, DeeplyNestedDerivedTables) {
  QueryFixture f;
  for (int depth : {6'000, 20'000}) {
    std::string sql;
    for (int i = 0; i < depth; ++i) sql += "SELECT * FROM (";
    sql += "SELECT 1 AS a";
    for (int i = 0; i < depth; ++i) sql += ") AS d";
    std::string outcome;
    ASSERT_TRUE(RunOnStatementStack([&] {
                  Result<parser::Statement> stmt = f.Statement(sql);
                  if (!stmt.ok()) {
                    outcome = "parse: " + stmt.status().ToString();
                    return;
                  }
                  outcome = ErrorText(AlgebrizeQuery(*Context::Background(), f.cfg, *stmt));
                }).ok());
    if (depth == 6'000) {
      EXPECT_EQ(outcome, "ERROR 1473 (HY000): Too high level of nesting for select");
    } else {
      EXPECT_NE(outcome.find("nested too deeply"), std::string::npos) << outcome;
    }
  }
}

}  // namespace
}  // namespace dravo::evaluator

namespace dravo::evaluator {
namespace {

// Statements of many shapes translate to a plan or an error, never to a fault.
TEST(Query, ManyShapesNeverFault) {
  QueryFixture f;
  const char* statements[] = {
      "SELECT a FROM t WHERE a NOT IN (SELECT d FROM u)",
      "SELECT a FROM t WHERE a > ALL (SELECT d FROM u)",
      "SELECT a FROM t WHERE a = SOME (SELECT d FROM u)",
      "SELECT a FROM t WHERE (a, b) IN (SELECT a, d FROM u)",
      "SELECT a FROM t WHERE a BETWEEN 1 AND 2 AND b IS NOT NULL",
      "SELECT IF(a > 1, 'x', 'y'), IFNULL(b, 'z'), COALESCE(a, ab, 0) FROM t",
      "SELECT a FROM t WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.a = t.a)",
      "SELECT CAST(a AS CHAR), CONVERT(b, SIGNED) FROM t",
      "SELECT a FROM t ORDER BY 1 DESC, b LIMIT 2 OFFSET 1",
      "SELECT a, COUNT(DISTINCT b) FROM t GROUP BY a HAVING COUNT(*) > 0 ORDER BY 2",
      "SELECT * FROM t LEFT JOIN u ON t.a = u.a RIGHT JOIN v ON v.x = u.d",
      "SELECT * FROM (t JOIN u USING (a)) JOIN v USING (ab)",
      "SELECT * FROM t NATURAL JOIN (u NATURAL JOIN v)",
      "SELECT a FROM t UNION SELECT d FROM u UNION ALL SELECT x FROM v ORDER BY 1 LIMIT 3",
      "SELECT a FROM t EXCEPT SELECT d FROM u",
      "WITH c AS (SELECT a FROM t), d AS (SELECT a FROM c) SELECT * FROM d",
      "SELECT DATE_ADD(b, INTERVAL '1:2' HOUR_MINUTE), EXTRACT(YEAR FROM b) FROM t",
      "SELECT TRIM(LEADING 'x' FROM b), SUBSTRING(b FROM 2 FOR 3), POSITION('a' IN b) FROM t",
      "SELECT {d '2020-01-01'}, {ts '2020-01-01 00:00:00'}, {t '10:00:00'}",
      "SELECT @@version, @x := 1",
      "SELECT a FROM t WHERE b LIKE 'a%' ESCAPE '!' AND b REGEXP '^a' AND b RLIKE 'b'",
      "SELECT a FROM t WHERE a IN (1, 2, 3) AND a NOT IN (4)",
      "SELECT a FROM t FOR UPDATE",
      "SELECT DISTINCT a, b FROM t ORDER BY ab",
      "SELECT (SELECT MAX(d) FROM u WHERE u.a = t.a) AS m FROM t GROUP BY m",
      "SELECT a FROM t WHERE a = (SELECT 1 UNION SELECT 2)",
      "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_NAME = 't'",
      "SELECT GROUP_CONCAT(DISTINCT b ORDER BY b SEPARATOR ';') FROM t",
      "SELECT a FROM t LIMIT ?",
      "SELECT MATCH(b) AGAINST ('x') FROM t",
      "SHOW TABLES",
      "SHOW COLUMNS FROM t",
      "SHOW VARIABLES LIKE 'version%'",
      "SHOW DATABASES",
      "SHOW CREATE TABLE test.nosuch",
      "EXPLAIN SELECT 1",
      "DESCRIBE t",
  };
  for (const char* sql : statements) {
    std::string outcome;
    try {
      outcome = ErrorText(f.Plan(sql));
    } catch (const std::exception& e) {
      outcome = std::string("fault: ") + e.what();
    }
    EXPECT_EQ(outcome.find("fault: "), std::string::npos) << sql << ": " << outcome;
  }
}

}  // namespace
}  // namespace dravo::evaluator
