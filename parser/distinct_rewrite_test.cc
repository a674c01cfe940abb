/*
 * Runs SQL text through parsing, desugaring and the DISTINCT rewrite and compares the printed tree
 * with the expected text. The table-driven tests share one path, ExpectRewrites over
 * DistinctRewritten; the last two call RewriteDistinct directly to check naming and copying, which
 * the tables can't show. The wanted texts print names without quotes, so "count(count(distinct
 * b))" is a count over the column named "count(distinct b)", not a nested aggregate.
 */
#include "parser/distinct_rewrite.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "parser/ast_test_util.h"
#include "parser/rewrite_test_util.h"

namespace dravo::parser {
namespace {

using testing::RewriteCase;

// The statement after desugaring (which names every select expression) and the
// DISTINCT rewrite, as the statement rewriter runs them.
std::string DistinctRewritten(std::string_view sql) {
  Result<Statement> d = DesugarStatement(testing::MustParse(sql), "50712", "db");
  // A failure of either stage comes back as text, so it shows as a mismatch with the wanted SQL
  // instead of a dereference of a failed result.
  if (!d.ok()) return testing::ErrorText(d.status());
  Result<Statement> r = RewriteDistinct(*d);
  if (!r.ok()) return testing::ErrorText(r.status());
  return String(**r);
}

void ExpectRewrites(const std::vector<RewriteCase>& cases) {
  for (const RewriteCase& c : cases) EXPECT_EQ(DistinctRewritten(c.input), c.want) << c.input;
}

// The rewrite relies on these names: its outer query refers to the derived table's columns by
// them. A written alias is kept, a star gets no name, and "a + 1" is named "a+1".
TEST(Namer, NamesEveryUnaliasedSelectExpression) {
  ExpectRewrites({
      {"select t.x, @@session.sql_mode, @@version, a + 1, a as k, * from t",
       "select t.x as x, @@session.sql_mode as @@session.sql_mode, @@version as @@version, a+1 as "
       "a+1, a as k, * from t"},
      // Nested SELECTs are named too; the name is the text as written.
      {"select (select b between 1 and 2 from u) from t",
       "select (select b between from 1 to 2 as b between from 1 to 2 from u) as (select b between "
       "from 1 to 2 from u) from t"},
  });
}

// For a = 1 with b = 5, 5 and NULL, the inner grouping leaves (1, 5) and (1, NULL); the outer
// count skips the NULL and gives 1, as count(distinct b) would. The 2 in "group by a, 2" is the
// position of the aggregate's argument in the inner select list. WHERE moves inside, so rows are
// filtered before they are grouped.
TEST(DistinctRewrite, QualifyingSelects) {
  ExpectRewrites({
      {"select a, count(distinct b) from t group by a",
       "select a as a, count(count(distinct b)) as count(distinct b) from (select a as a, b as "
       "count(distinct b) from t group by a, 2) as $___dravosqld_query_0 group by a"},
      {"select count(distinct b) from t",
       "select count(count(distinct b)) as count(distinct b) from (select b as count(distinct b) "
       "from t group by 1) as $___dravosqld_query_0"},
      {"select count(distinct b) as n from t where c = 1",
       "select count(n) as n from (select b as n from t where c = 1 group by 1) as "
       "$___dravosqld_query_0"},
      // A subquery in another select expression does not stand in the way.
      {"select count(distinct b), (select 1) from t",
       "select count(count(distinct b)) as count(distinct b), (select 1) as (select 1) from "
       "(select b as count(distinct b), (select 1 as 1 from DUAL) as (select 1) from t group by 1) "
       "as $___dravosqld_query_0"},
      {"select *, count(distinct b) from t",
       "select *, count(count(distinct b)) as count(distinct b) from (select *, b as "
       "count(distinct b) from t group by 2) as $___dravosqld_query_0"},
      {"with c as (select count(distinct b) from t) select * from c",
       "with c as (select count(count(distinct b)) as count(distinct b) from (select b as "
       "count(distinct b) from t group by 1) as $___dravosqld_query_0) select * from c"},
  });
}

// The wanted texts are the desugared inputs, with the aggregates left in place. One inner grouping
// can remove the duplicates of one argument only, so a second DISTINCT over c rules the rewrite
// out. The SELECT under IN stands in a condition, not as a derived table.
TEST(DistinctRewrite, NonQualifyingSelects) {
  ExpectRewrites({
      {"select count(distinct b), max(c) from t",
       "select count(distinct b) as count(distinct b), max(c) as max(c) from t"},
      {"select count(distinct b), sum(distinct c) from t",
       "select count(distinct b) as count(distinct b), sum(distinct c) as sum(distinct c) from t"},
      {"select count(distinct b) + count(distinct c) from t",
       "select count(distinct b)+count(distinct c) as count(distinct b)+count(distinct c) from t"},
      {"select count(distinct (select b from u)) from t",
       "select count(distinct (select b as b from u)) as count(distinct (select b from u)) from t"},
      {"select a from t where a in (select count(distinct b) from u)",
       "select a as a from t where (select a from DUAL) = any (select count(distinct b) as "
       "count(distinct b) from u)"},
      {"select count(distinct *) from t", "select count(distinct *) as count(distinct *) from t"},
  });
}

// Within a group made by b, count(distinct b) is at most 1, so "having count(distinct b) > 1"
// moved inside would drop every group. Changes such as "1 < a" for "a > 1" are not the rewrite's
// work.
TEST(DistinctRewrite, LeavesClausesWhoseMeaningWouldChange) {
  ExpectRewrites({
      // The +1 would be lost: only a call that is a whole select expression moves.
      {"select count(distinct b) + 1 from t",
       "select count(distinct b)+1 as count(distinct b)+1 from t"},
      {"select a, sum(distinct b) * 2 as s from t group by a",
       "select a as a, sum(distinct b)*2 as s from t group by a"},
      // HAVING, ORDER BY and LIMIT would apply to the inner groups.
      {"select count(distinct b) from t having count(distinct b) > 1",
       "select count(distinct b) as count(distinct b) from t having 1 < count(distinct b)"},
      {"select a, count(distinct b) from t group by a having a > 1",
       "select a as a, count(distinct b) as count(distinct b) from t group by a having 1 < a"},
      {"select a, count(distinct b) from t group by a order by a",
       "select a as a, count(distinct b) as count(distinct b) from t group by a order by a asc"},
      {"select count(distinct b) from t limit 1",
       "select count(distinct b) as count(distinct b) from t limit 1"},
      // SELECT DISTINCT would no longer remove duplicates among the final rows.
      {"select distinct count(distinct b) from t group by a",
       "select distinct count(distinct b) as count(distinct b) from t group by a"},
  });
}

// The number ending a generated name runs on through the whole statement, so the second rewritten
// SELECT gets 1 and the two derived tables have different names.
TEST(DistinctRewrite, WhichSelectsAreExamined) {
  ExpectRewrites({
      // Both derived tables: the first rewrite sets the table context again.
      {"select * from (select count(distinct b) from u) x, (select sum(distinct c) from v) y",
       "select * from (select count(count(distinct b)) as count(distinct b) from (select b as "
       "count(distinct b) from u group by 1) as $___dravosqld_query_0) as x, (select "
       "sum(sum(distinct c)) as sum(distinct c) from (select c as sum(distinct c) from v group by "
       "1) as $___dravosqld_query_1) as y"},
      {"select count(distinct b) from t union select count(distinct c) from u",
       "select count(count(distinct b)) as count(distinct b) from (select b as count(distinct b) "
       "from t group by 1) as $___dravosqld_query_0 union select count(count(distinct c)) as "
       "count(distinct c) from (select c as count(distinct c) from u group by 1) as "
       "$___dravosqld_query_1"},
      // A left branch that is not rewritten leaves the right one unexamined.
      {"select a from t union select count(distinct c) from u",
       "select a as a from t union select count(distinct c) as count(distinct c) from u"},
  });
}

// Skips desugaring, so the aggregate arrives without an alias and a name must be generated to tie
// the outer count to the inner column. Column and table names draw on one counter, hence as_0 and
// then query_1.
TEST(DistinctRewrite, GeneratesNamesForUnaliasedExpressions) {
  using testing::Col;
  using testing::Item;
  using testing::N;
  auto count =
      N<FuncExpr>("count", true, N<SelectExprs>(std::initializer_list<SelectExpr>{Item(Col("b"))}),
                  nullptr, option::String());
  auto select = testing::Query(
      N<SelectExprs>(std::initializer_list<SelectExpr>{Item(count)}),
      N<TableExprs>(std::initializer_list<TableExpr>{testing::From(testing::Table("t"))}));
  // Kept as text because the statement passed below shares this node: after a change in place,
  // comparing the tree with itself would show nothing.
  const std::string before = String(*select);
  Result<Statement> r = RewriteDistinct(Statement(select));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(String(**r),
            "select count($___dravosqld_as_0) as count(distinct b) from (select b as "
            "$___dravosqld_as_0 from t group by 1) as $___dravosqld_query_1");
  // The caller's tree is not changed.
  EXPECT_EQ(String(*select), before);
}

TEST(DistinctRewrite, OtherStatementsComeBackUncopied) {
  Statement set = testing::MustParse("set @@x = 1");
  Result<Statement> r = RewriteDistinct(set);
  ASSERT_TRUE(r.ok());
  // Compares node addresses, since equal text would hold for a deep copy too.
  EXPECT_EQ(r->get(), set.get());
}

}  // namespace
}  // namespace dravo::parser
