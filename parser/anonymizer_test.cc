/*
 * Runs the anonymizer and the query statistics on parsed SQL and on trees built by hand. The
 * anonymizer tests compare the printed result with the full expected text, so a change in walk
 * order shows up as different placeholder numbers. The statistics tests compare whole maps of
 * counts, which also catches keys that should not be there.
 */
#include "parser/anonymizer.h"

#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "parser/ast_test_util.h"
#include "parser/query_stats.h"
#include "parser/rewrite_test_util.h"

namespace dravo::parser {
namespace {

using testing::RewriteCase;

// A failed Status comes back as its text, so a test that expects SQL shows the error in its
// mismatch.
std::string Anonymized(std::string_view sql) {
  Result<Statement> r = AnonymizeStatement(testing::MustParse(sql));
  if (!r.ok()) return testing::ErrorText(r.status());
  return String(**r);
}

TEST(Anonymizer, ReplacesNamesAndLiterals) {
  // Numbering restarts with each case, as every call has its own Renamers. In the case with x.*
  // and d.t.*, x is met first and becomes tbl_1, t then becomes tbl_2 and u tbl_3; the later x.a
  // reuses tbl_1.
  for (const RewriteCase& c : std::vector<RewriteCase>{
           {"select a as a, b as b from t where a = 'x'",
            "select col_1 as col_1, col_2 as col_2 from tbl_1 where col_1 = 'abc'"},
           // One name, one placeholder; tables and columns are numbered apart.
           {"select t.a, a, t from t", "select tbl_1.col_1, col_1, col_2 from tbl_1"},
           {"select 10, 0, 1.5, 1e3, 99999999999999999999, -5 from t limit 10",
            "select 123, 123, 4.56, 4.56, 4.56, 123 from tbl_1 limit 123"},
           {"select a from t group by 2", "select col_1 from tbl_1 group by 123"},
           {"select date '2020-01-01', timestamp '2020-01-01 00:00:00' from t",
            "select date '2012-03-04', timestamp '2012-03-04' from tbl_1"},
           {"select true, false, null from t where x is unknown",
            "select false, false, null from tbl_1 where col_1 is null"},
           {"select count(x) from t", "select count(col_1) from tbl_1"},
           // The alias is renamed before the table beneath it.
           {"select * from t as x", "select * from tbl_2 as tbl_1"},
           {"select x.*, d.t.* from d.t as x join u on x.a = u.b",
            "select tbl_1.*, db_1.tbl_2.* from db_1.tbl_2 as tbl_1 join tbl_3 on tbl_1.col_1 = "
            "tbl_3.col_2"},
           {"select d.t.a from d.t", "select db_1.tbl_1.col_1 from db_1.tbl_1"},
           {"select a from t union all select b from u",
            "select col_1 from tbl_1 union all select col_2 from tbl_2"},
           {"select A, a from T, t", "select col_1, col_2 from tbl_1, tbl_2"},
       }) {
    EXPECT_EQ(Anonymized(c.input), c.want) << c.input;
  }
}

TEST(Anonymizer, LeavesNoDataOrSchemaInGroupConcatAndIndexHints) {
  EXPECT_EQ(Anonymized("select group_concat(distinct a order by secret desc, c separator '; ') "
                       "from t"),
            "select group_concat(distinct col_1 order by col_2 desc, col_3 asc separator \"abc\") "
            "from tbl_1");
  // With no separator in the query none may appear in the output: the sample text replaces an
  // existing separator and does not add one.
  EXPECT_EQ(Anonymized("select group_concat(a order by 'x') from t"),
            "select group_concat(col_1 order by 'abc' asc) from tbl_1");
  // Index names have their own counter, so the hints start at idx_1 although a table and a column
  // are already numbered.
  EXPECT_EQ(Anonymized("select a from t use index (secret_idx, other) where a = 1"),
            "select col_1 from tbl_1 use index (idx_1, idx_2) where col_1 = 123");
}

TEST(Anonymizer, DropsComments) {
  // Built by hand so that the comment can be put straight into the tree.
  auto stmt = testing::Query(
      testing::N<SelectExprs>(std::initializer_list<SelectExpr>{testing::Item(testing::Col("a"))}),
      testing::N<TableExprs>(std::initializer_list<TableExpr>{testing::From(testing::Table("t"))}));
  stmt->Comments = testing::N<Comments>(std::initializer_list<std::string>{"/* secret */ "});
  // Proves that printing shows the comment; without this, the check on the anonymized text could
  // pass for the wrong reason.
  ASSERT_NE(String(*stmt).find("secret"), std::string::npos);
  Result<Statement> r = AnonymizeStatement(Statement(stmt));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(String(**r), "select col_1 from tbl_1");
  // The given statement is not changed.
  EXPECT_NE(String(*stmt).find("secret"), std::string::npos);
}

TEST(Anonymizer, RefusesWhatTheCallerMustNotPass) {
  try {
    (void)AnonymizeStatement(testing::MustParse("show tables"));
    // Reached only if the call returns instead of throwing InternalFault.
    ADD_FAILURE() << "no fault";
  } catch (const InternalFault& f) {
    EXPECT_NE(
        std::string(f.what()).find("can only anonymize select statements, but got a *parser.Show"),
        std::string::npos)
        << f.what();
  }
  // The outer statement is an accepted SELECT here, so the fault comes from the walk, when it
  // meets the bind variable.
  try {
    (void)AnonymizeStatement(testing::MustParse("select a from t where a = ?"));
    ADD_FAILURE() << "no fault";
  } catch (const InternalFault& f) {
    EXPECT_NE(std::string(f.what()).find("cannot anonymize ValArg"), std::string::npos) << f.what();
  }
}

TEST(QueryStats, CountsFunctionsJoinsUnionsAndSubqueries) {
  Result<QueryStats> stats = GetQueryStats(
      testing::MustParse("select count(a), count(b), max(c) from a, b, c left join d on c.x = d.x, "
                         "(select 1 from e) as s where a in (select y from f) "
                         "union all select 1 from g join h on g.x = h.x union select 2 from i"));
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->Functions, (std::map<std::string, int64_t>{{"count", 2}, {"max", 1}}));
  // The first FROM list has three commas but adds 1 to "comma", so the count is per list and not
  // per comma. The left join stands inside that list and is counted under its own key.
  EXPECT_EQ(stats->Joins,
            (std::map<std::string, int64_t>{{"comma", 1}, {"left join", 1}, {"join", 1}}));
  EXPECT_EQ(stats->Unions, (std::map<std::string, int64_t>{{"union all", 1}, {"union", 1}}));
  // Both subqueries come from the grammar's general rule, which flags them derived.
  int64_t subqueries = 0;
  // Sums over the places, so the check holds whichever place each subquery is filed under. The
  // arms of the two unions are not subqueries and add nothing.
  for (const auto& [place, n] : stats->Subqueries) subqueries += n;
  EXPECT_EQ(subqueries, 2);
}

TEST(QueryStats, EmptyForAPlainSelect) {
  Result<QueryStats> stats = GetQueryStats(testing::MustParse("select a from t"));
  ASSERT_TRUE(stats.ok());
  // A map gets a key only once something is counted, so a query without such parts leaves it empty
  // and not filled with zeros.
  EXPECT_TRUE(stats->Functions.empty());
  EXPECT_TRUE(stats->Joins.empty());
  EXPECT_TRUE(stats->Unions.empty());
  EXPECT_TRUE(stats->Subqueries.empty());
}

TEST(QueryStats, SubqueryPlaceFollowsItsFlag) {
  using testing::Item;
  using testing::N;
  using testing::Num;
  // One inner query serves both Subquery nodes, so the flag is the sole difference between them:
  // true is filed as derived_table, false as expr.
  auto inner = testing::Query(N<SelectExprs>(std::initializer_list<SelectExpr>{Item(Num("1"))}));
  auto outer = testing::Query(N<SelectExprs>(std::initializer_list<SelectExpr>{
      Item(N<Subquery>(inner, true)), Item(N<Subquery>(inner, false))}));
  Result<QueryStats> stats = GetQueryStats(Statement(outer));
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->Subqueries, (std::map<std::string, int64_t>{{"derived_table", 1}, {"expr", 1}}));
}

}  // namespace
}  // namespace dravo::parser
