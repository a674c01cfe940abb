// Scopes: registration errors, name resolution and its clause names, select-list
// aliases and their precedence, function calls and aggregates, unique ids.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "evaluator/algebrizer/test_util.h"
#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/leaves.h"

namespace dravo::evaluator {
namespace {

using testing::ErrorCode;
using testing::ErrorText;
using testing::Fixture;

// The column is an int64 in each use, whatever its name. An empty database and table give a column
// that belongs to no table, as the alias tests need for select-list entries.
std::shared_ptr<Column> Col(int64_t id, std::string db, std::string table, std::string name) {
  auto c = std::make_shared<Column>();
  c->ColumnType = std::make_shared<ColumnType>();
  c->ColumnType->EvalType = types::EvalInt64;
  c->SelectID = id;
  c->Database = std::move(db);
  c->Table = std::move(table);
  c->Name = std::move(name);
  return c;
}

TEST(Scope, RegistrationRefusesDuplicatesUnderTheCaseRule) {
  Fixture f;
  AlgebrizerPtr a = Algebrizer::NewRoot(nullptr, f.cfg);
  EXPECT_TRUE(a->RegisterTable("test", "x").ok());
  // The clash is decided per database: test.X collides with test.x, while db2.x below is accepted.
  // The message spells the name as the refused call gave it.
  EXPECT_EQ(a->RegisterTable("test", "X").ToString(),
            "ERROR 1066 (42000): Not unique table/alias: 'X'");
  EXPECT_TRUE(a->RegisterTable("db2", "x").ok());
  EXPECT_TRUE(a->RegisterColumns({Col(1, "test", "x", "a")}).ok());
  // The columns before the duplicate stay registered.
  EXPECT_EQ(a->RegisterColumns({Col(1, "test", "x", "b"), Col(1, "TEST", "X", "A")}).ToString(),
            "ERROR 1060 (42S21): Duplicate column name 'X.A'");
  // The two are a, from the first call, and b, which preceded the duplicate in the failing call.
  EXPECT_EQ(a->columns.size(), 2u);
  EXPECT_EQ(a->RegisterColumns({Col(1, "", "", "b"), Col(1, "", "", "b")}).ToString(),
            "ERROR 1060 (42S21): Duplicate column name 'b'");

  // With the case rule on, the pairs refused above count as different names, both for tables and
  // for columns within one call.
  f.cfg.isCaseSensitive = true;
  AlgebrizerPtr cs = Algebrizer::NewRoot(nullptr, f.cfg);
  EXPECT_TRUE(cs->RegisterTable("test", "x").ok());
  EXPECT_TRUE(cs->RegisterTable("test", "X").ok());
  EXPECT_TRUE(cs->RegisterColumns({Col(1, "test", "x", "a"), Col(1, "test", "x", "A")}).ok());
}

TEST(Scope, UnknownAndAmbiguousNamesNameTheirClause) {
  Fixture f;
  AlgebrizerPtr a = f.Scope({"t", "u"});
  // Both t and u have a column a, so only a qualified name can pick one. Translate sets the clause
  // to the field list because the scope has none yet.
  EXPECT_EQ(f.Translate(a, "a"), "ERROR 1052 (23000): Column 'a' in field list is ambiguous");
  EXPECT_EQ(f.Translate(a, "t.a"), "test.t.a");
  EXPECT_EQ(f.Translate(a, "test.u.a"), "test.u.a");
  EXPECT_EQ(f.Translate(a, "x"), "ERROR 1054 (42S22): Unknown column 'x' in 'field list'");
  // The clause stays set for the calls that follow, since Translate fills it in only when it is
  // empty.
  a->currentClause = std::string(kWhereClause);
  EXPECT_EQ(f.Translate(a, "t.x"), "ERROR 1054 (42S22): Unknown column 't.x' in 'where clause'");
  // The catalog has a db2.t with a column a, but the scope registered only test.t and test.u. The
  // message leaves the database out of the name.
  EXPECT_EQ(f.Translate(a, "db2.t.a"),
            "ERROR 1054 (42S22): Unknown column 't.a' in 'where clause'");
  // The case rule is off: names match in any letter case.
  EXPECT_EQ(f.Translate(a, "T.A"), "test.t.a");
}

TEST(Scope, FilterColumnsOnlyInWhere) {
  Fixture f;
  AlgebrizerPtr a = f.Scope({"t"});
  // The column f has the type dravo.Filter. Outside WHERE the error names the table where other
  // unknown columns name the clause.
  EXPECT_EQ(f.Translate(a, "f"), "ERROR 1054 (42S22): Unknown column 'f' in 't'");
  a->currentClause = std::string(kWhereClause);
  EXPECT_NE(f.Translate(a, R"(f = '{"a": 1}')").substr(0, 5), "ERROR");
  EXPECT_EQ(f.Translate(a, "f = 1"), "ERROR 1234 (42000): Incorrect usage/placement of 'test.t.f'");
  // ErrorCode gives 0 for a success as well as for an error that is not a MySQL one, so the next
  // check is needed to show that the translation failed.
  EXPECT_EQ(ErrorCode(a->TranslateExpr(*f.SelectExpr("f = 'not json'"))), 0);
  EXPECT_FALSE(a->TranslateExpr(*f.SelectExpr("f = 'not json'")).ok());
}

TEST(Scope, PolymorphicModesWrapColumnReferences) {
  Fixture f;
  f.cfg.polymorphicTypeConversionMode = "safe";
  AlgebrizerPtr a = f.Scope({"t"});
  Result<ExprPtr> x = a->TranslateExpr(*f.SelectExpr("a"));
  ASSERT_TRUE(x.ok());
  EXPECT_EQ((*x)->kind(), ExprKind::kConvert);
  // The scope is the one made under "safe". The expected plain column shows that the mode is read
  // at translation time and not fixed when the scope is created.
  f.cfg.polymorphicTypeConversionMode = "fast";
  x = a->TranslateExpr(*f.SelectExpr("a"));
  ASSERT_TRUE(x.ok());
  EXPECT_EQ((*x)->kind(), ExprKind::kColumn);
}

// Aliases: the select list is seen after the columns, except in ORDER BY.
TEST(Scope, AliasLookupAndPrecedence) {
  Fixture f;
  AlgebrizerPtr a = f.Scope({"t"});
  // Appends one select-list entry. The original name is the source column's name, and it is empty
  // for a computed expression such as a literal.
  auto alias = [&](std::string name, std::string original, ExprPtr e) {
    auto c = Col(1, "", "", std::move(name));
    c->OriginalName = std::move(original);
    a->projectedColumns.push_back({c, std::move(e)});
  };
  ExprPtr one = Literal(values::NewSQLInt64(values::DravoSQLValueKind, 1));
  ExprPtr two = Literal(values::NewSQLInt64(values::DravoSQLValueKind, 2));
  // The alias b covers column a although t has its own b, so the printed column tells which of the
  // two the lookup chose.
  alias("b", "a", *a->ResolveColumnExpr("", "", "a"));
  alias("x", "", one);
  alias("x", "", two);
  a->currentClause = std::string(kGroupClause);
  // t has a column b: GROUP BY b reads it; x is only an alias, the first computed one.
  EXPECT_EQ(f.Translate(a, "b"), "test.t.b");
  EXPECT_EQ(f.Translate(a, "x"), "1");
  // The flag turns the precedence round: the same b that gave test.t.b above now gives test.t.a.
  a->resolveProjectedColumnsFirst = true;
  a->currentClause = std::string(kOrderClause);
  EXPECT_EQ(f.Translate(a, "b"), "test.t.a");
  // A qualified name refers to the table's column even while aliases come first.
  EXPECT_EQ(f.Translate(a, "t.b"), "test.t.b");

  // Two aliases of one name over different source columns are ambiguous.
  alias("y", "a", *a->ResolveColumnExpr("", "t", "a"));
  alias("y", "ab", *a->ResolveColumnExpr("", "t", "ab"));
  EXPECT_EQ(f.Translate(a, "y"), "ERROR 1052 (23000): Column 'y' in order clause is ambiguous");
  // Both entries named z have the same source column, so the repeated alias is no ambiguity.
  alias("z", "a", *a->ResolveColumnExpr("", "t", "a"));
  alias("z", "a", *a->ResolveColumnExpr("", "t", "a"));
  EXPECT_EQ(f.Translate(a, "z"), "test.t.a");

  // An alias of an aggregate cannot be grouped on.
  a->projectedColumnAggregateMap[2] = one;
  a->currentClause = std::string(kGroupClause);
  EXPECT_EQ(f.Translate(a, "x"), "ERROR 1056 (42000): Can't group on 'x'");
}

TEST(Scope, PositionReferences) {
  Fixture f;
  AlgebrizerPtr a = f.Scope({"t"});
  ExprPtr b = *a->ResolveColumnExpr("", "", "b");
  a->projectedColumns.push_back({Col(1, "", "", "b"), b});
  a->projectedColumns.push_back({Col(1, "", "", "COUNT(*)"), b});
  // Marks the second select item as an aggregate. Its text, agg, is what the GROUP BY error quotes
  // when the item is named by position.
  a->projectedColumnAggregateMap[2] =
      Literal(values::NewSQLVarchar(values::DravoSQLValueKind, "agg"));
  // Calls TranslatePossibleColumnRefExpr directly, because Translate goes through TranslateExpr
  // and would not exercise the handling of positions.
  auto pos = [&](std::string_view clause, std::string_view text) {
    a->currentClause = std::string(clause);
    Result<ExprPtr> x = a->TranslatePossibleColumnRefExpr(*f.SelectExpr(text));
    return x.ok() ? (*x)->String() : x.status().ToString();
  };
  EXPECT_EQ(pos(kOrderClause, "1"), "test.t.b");
  EXPECT_EQ(pos(kOrderClause, "2"), "test.t.b");
  EXPECT_EQ(pos(kGroupClause, "2"), "ERROR 1056 (42000): Can't group on 'agg'");
  // With two select items the valid positions are 1 and 2, so 0 and 3 test both edges.
  EXPECT_EQ(pos(kOrderClause, "0"), "ERROR 1054 (42S22): Unknown column '0' in 'order clause'");
  EXPECT_EQ(pos(kGroupClause, "3"), "ERROR 1054 (42S22): Unknown column '3' in 'group clause'");
  EXPECT_EQ(pos(kOrderClause, "-1"), "-1");
  // Only an integer literal is a position: other numbers are constants, as in MySQL.
  EXPECT_EQ(pos(kOrderClause, "1.5"), "1.5");
  // As a position this would give test.t.b; the printed 1 shows that it stayed a constant.
  EXPECT_EQ(pos(kGroupClause, "1e0"), "1");
  // The number is too large for 64 bits, yet it is reported as an unknown column with its digits
  // intact.
  EXPECT_EQ(pos(kOrderClause, "99999999999999999999"),
            "ERROR 1054 (42S22): Unknown column '99999999999999999999' in 'order clause'");
}

TEST(TranslateFunc, RewrittenNamesAndFactoryCalls) {
  Fixture f;
  AlgebrizerPtr a = f.Scope({"t"});
  // WEEKOFYEAR becomes week with mode 3, and a call without a mode gets 0. The printed text
  // therefore shows arguments that the SQL did not spell out.
  EXPECT_EQ(f.Translate(a, "WEEKOFYEAR(b)"), "week(test.t.b,3)");
  EXPECT_EQ(f.Translate(a, "WEEK(b)"), "week(test.t.b,0)");
  EXPECT_EQ(f.Translate(a, "WEEK(b, 2)"), "week(test.t.b,2)");
  EXPECT_EQ(f.Translate(a, "YEARWEEK(b)"), "yearweek(test.t.b,0)");
  EXPECT_EQ(f.Translate(a, "ADDDATE(b, 5)"), "adddate(test.t.b,5,day)");
  EXPECT_EQ(f.Translate(a, "DATE_SUB(b, INTERVAL 2 HOUR)"), "date_sub(test.t.b,2,hour)");
  EXPECT_EQ(f.Translate(a, "ISNULL(a)"), "test.t.a is NULL");
  EXPECT_EQ(f.Translate(a, "BENCHMARK(1)"), "ERROR 1210 (HY000): Incorrect arguments to benchmark");
  // This error is not in MySQL's form, so the text has no code, and it gives the function name in
  // lower case.
  EXPECT_EQ(f.Translate(a, "NOSUCHFN(1)"), "scalar function 'nosuchfn' is not supported");
  // A DECIMAL target keeps its precision and scale, within MySQL's bounds.
  EXPECT_EQ(f.Translate(a, "CAST(a AS DECIMAL(65, 30))"), "convert(test.t.a,decimal(65,30))");
  EXPECT_EQ(f.Translate(a, "CAST(a AS DECIMAL(66))"),
            "ERROR 1426 (42000): Too big precision 66 specified for column 'test.t.a'. Maximum is "
            "65.");
  // The precision 40 is within bounds, which leaves the scale, one above the maximum of 30, as the
  // only cause of the error.
  EXPECT_EQ(f.Translate(a, "CONVERT(a, DECIMAL(40, 31))"),
            "ERROR 1425 (42000): Too big scale 31 specified for column 'test.t.a'. Maximum is 30.");
  EXPECT_EQ(f.Translate(a, "CAST(a AS DECIMAL(2, 3))"),
            "ERROR 1427 (42000): For float(M,D), double(M,D) or decimal(M,D), M must be >= D "
            "(column 'test.t.a').");
  {
    Result<ExprPtr> x = a->TranslateExpr(*f.SelectExpr("DATE(b)"));
    ASSERT_TRUE(x.ok());
    EXPECT_EQ((*x)->kind(), ExprKind::kConvert);
    EXPECT_EQ((*x)->EvalType(), types::EvalDate);
    x = a->TranslateExpr(*f.SelectExpr("TIMESTAMP(b)"));
    ASSERT_TRUE(x.ok());
    EXPECT_EQ((*x)->EvalType(), types::EvalDatetime);
    // With one argument the call yields a datetime; with two it remains a scalar function.
    x = a->TranslateExpr(*f.SelectExpr("TIMESTAMP(b, b)"));
    ASSERT_TRUE(x.ok()) << ErrorText(x);
    EXPECT_EQ((*x)->kind(), ExprKind::kScalarFunction);
  }
  // Each RAND call draws its own identifier.
  std::string r1 = f.Translate(a, "RAND()");
  std::string r2 = f.Translate(a, "RAND()");
  EXPECT_NE(r1, r2);
  EXPECT_EQ(r1.substr(0, 5), "rand(");
}

TEST(TranslateFunc, AggregatesAreReplacedByTheirResultColumn) {
  Fixture f;
  AlgebrizerPtr a = f.Scope({"t"});
  EXPECT_EQ(f.Translate(a, "COUNT(*)"), "count(*)");
  ASSERT_EQ(a->aggregates.size(), 1u);
  EXPECT_EQ(LiteralValue(a->aggregates[0]->Child(0))->String(), "*");
  // What comes back is a column that reads the aggregate's result, named by the aggregate's text.
  // The aggregate itself is appended to the scope's list.
  Result<ExprPtr> x = a->TranslateExpr(*f.SelectExpr("SUM(a)"));
  ASSERT_TRUE(x.ok());
  const auto& c = (*x)->as<SQLColumnExpr>();
  EXPECT_EQ(c.selectID, 1);
  EXPECT_EQ(c.tableName, "");
  EXPECT_EQ(c.databaseName, "test");
  EXPECT_EQ(c.columnName, "sum(test.t.a)");
  EXPECT_FALSE(c.correlated);
  EXPECT_EQ(a->aggregates.size(), 2u);

  EXPECT_EQ(f.Translate(a, "COUNT(DISTINCT *)"),
            "ERROR 1210 (HY000): Incorrect arguments to count");
  EXPECT_EQ(f.Translate(a, "SUM(*)"), "ERROR 1210 (HY000): Incorrect arguments to sum");
  EXPECT_EQ(f.Translate(a, "COUNT(a, b)"), "ERROR 1210 (HY000): Incorrect arguments to count");
  EXPECT_NE(f.Translate(a, "GROUP_CONCAT(a, b SEPARATOR '-')").substr(0, 5), "ERROR");
  EXPECT_EQ(*a->aggregates.back()->Separator, "-");
  // The fixture sets no length of its own; 1024 is MySQL's default for group_concat_max_len.
  EXPECT_EQ(a->aggregates.back()->GroupConcatMaxLen, 1024);
  EXPECT_NE(f.Translate(a, "GROUP_CONCAT(a)").substr(0, 5), "ERROR");
  EXPECT_EQ(*a->aggregates.back()->Separator, ",");

  a->currentClause = std::string(kWhereClause);
  EXPECT_EQ(f.Translate(a, "SUM(a)"), "ERROR 1111 (HY000): Invalid use of group function");
  // The error differs by clause: WHERE refuses the group function as such, while GROUP BY quotes
  // the text of the aggregate.
  a->currentClause = std::string(kGroupClause);
  EXPECT_EQ(f.Translate(a, "SUM(a)"), "ERROR 1056 (42000): Can't group on 'sum(test.t.a)'");
}

TEST(UniqueID, NoTwoCallsShareAValue) {
  std::set<uint64_t> seen;
  std::mutex mu;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        uint64_t id = NextUniqueID();
        // The lock is taken after the id is drawn, so the NextUniqueID calls can still race. It
        // protects only the set, which is not safe for concurrent inserts.
        std::lock_guard<std::mutex> lock(mu);
        EXPECT_TRUE(seen.insert(id).second);
      }
    });
  }
  // Joining first makes it safe to read the set without the lock; 4 threads with 1000 ids each
  // must leave 4000 entries.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(seen.size(), 4000u);
}

}  // namespace
}  // namespace dravo::evaluator
