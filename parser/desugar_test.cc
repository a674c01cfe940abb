#include "parser/desugar.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "parser/anonymizer.h"
#include "parser/ast_test_util.h"
#include "parser/constant_functions.h"
#include "parser/desugar_internal.h"
#include "parser/distinct_rewrite.h"
#include "parser/query_stats.h"
#include "parser/rewrite_budget.h"
#include "parser/rewrite_test_util.h"

namespace dravo::parser {
namespace {

using testing::Desugared;
using testing::DesugaredSQL;
using testing::ErrorText;
using testing::RewriteCase;

void ExpectDesugars(const std::vector<RewriteCase>& cases) {
  for (const RewriteCase& c : cases) {
    EXPECT_EQ(DesugaredSQL(c.input), c.want) << c.input;
  }
}

TEST(Desugar, StatementPasses) {
  ExpectDesugars({
      {"select 1", "select 1 as 1 from DUAL"},
      {"select (select 2)", "select (select 2 as 2 from DUAL) as (select 2) from DUAL"},
      {"create table t (a bit, b bit(1), c bool, e tinyint(4), f decimal, g varchar(10), "
       "h boolean, i datetime, j double, k longtext, l bigint, m char(3), n smallint)",
       "create table t(a boolean, b boolean(1), c boolean, e int(4), f decimal, g varchar(10), "
       "h boolean, i timestamp, j float, k varchar, l int, m varchar(3), n int)"},
      {"create table t (a bit(2))",
       "error: bit(n) for n > 1 is not allowed at this time, found n = 2"},
      {"create table t (a bit(0))",
       "error: bit(n) for n > 1 is not allowed at this time, found n = 0"},
  });
}

TEST(Desugar, VersionGatedComments) {
  ExpectDesugars({
      // The server's own version runs the statement, through every other pass.
      {"/*!50712 select a between 1 and 2 from t */",
       "select a between from 1 to 2 as a between from 1 to 2 from t"},
      {"/*!40101 set names utf8 */",
       "set @@character_set_client = 'utf8', @@character_set_results = 'utf8', "
       "@@character_set_connection = 'utf8'"},
      {"/*!50713 select 1 */", "/* IGNORED */ /*!50713 select 1 */"},
      {"/*!40101 select from */", "error: unexpected FROM at position 12 near from"},
      // The statement that replaces a comment is not examined again.
      {"/*!40101 /*!40101 select 1 */ */", "/*!40101 select 1 */"},
  });
}

TEST(Desugar, IgnoredCommentKeepsItsFullText) {
  Result<Statement> out =
      DesugarStatement(testing::MustParse("/*!99999 SET x = 1*/"), "50712", "db");
  ASSERT_TRUE(out.ok());
  auto ignored = out->As<IgnoredStatement>();
  ASSERT_NE(ignored, nullptr);
  auto comment = ignored->Statement.As<UnexecutableComment>();
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->Text, "/*!99999 SET x = 1*/");
}

TEST(Desugar, BoolAndBitWidths) {
  using testing::Col;
  using testing::N;
  for (auto [base, width, want] : std::vector<std::tuple<std::string, option::Int, std::string>>{
           {"bool", option::Int(1), "boolean(1)"},
           {"bit", option::Int(), "boolean"},
           {"bool", option::Int(3),
            "error: bit(n) for n > 1 is not allowed at this time, found n = 3"},
           {"tinyint", option::Int(4), "int(4)"},
       }) {
    auto def =
        N<ColumnDefinition>(Col("c"), ColumnType(base, width), true, false, option::String());
    auto create =
        N<CreateTable>(testing::Table("t"), false, std::vector<ColumnOrIndexDefinition>{def},
                       std::vector<TableOption>{});
    std::string got = Desugared(Statement(create));
    EXPECT_EQ(got, want.rfind("error", 0) == 0 ? want : "create table t(c " + want + ")") << base;
  }
}

TEST(Desugar, ExplicitDualOnlyWithoutFromList) {
  using testing::Item;
  using testing::N;
  using testing::Num;
  auto select = testing::Query(N<SelectExprs>(std::initializer_list<SelectExpr>{Item(Num("1"))}),
                               N<TableExprs>());
  // A FROM list emptied by a pass is present: no DUAL is added.
  EXPECT_EQ(Desugared(Statement(select)), "select 1 as 1 from ");
}

TEST(Desugar, ExpressionPasses) {
  ExpectDesugars({
      // BETWEEN stays one operation (the algebrizer makes its comparisons), but over a
      // subquery or a row it becomes the comparisons those rewrites take on.
      {"select a from t where a between 1 and 5", "select a as a from t where a between from 1 to 5"},
      {"select a from t where a between (select 1) and 5",
       "select a as a from t where (select a from DUAL) >= (select 1 as 1 from DUAL) and a <= 5"},
      {"select a from t where (a, b) not between (1, 2) and (3, 4)",
       "select a as a from t where a < 1 or a = 1 and b < 2 or 3 < a or a = 3 and 4 < b"},
      {"select a from t where a in (1)", "select a as a from t where a = 1"},
      {"select a from t where a in (1, 2, 3)",
       "select a as a from t where a = 1 or a = 2 or a = 3"},
      {"select a from t where a not in (1, 2)", "select a as a from t where not a = 1 or a = 2"},
      {"select a from t where a in (select y from u)",
       "select a as a from t where (select a from DUAL) = any (select y as y from u)"},
      {"select a from t where a not in (select y from u)",
       "select a as a from t where (select a from DUAL) != all (select y as y from u)"},
      {"select a from t where a > some (select y from u)",
       "select a as a from t where (select a from DUAL) > any (select y as y from u)"},
      {"select a from t where (a, b) = (select c, d from u)",
       "select a as a from t where (select a, b from DUAL) = (select c as c, d as d from u)"},
      {"select a from t where (select c from u) is null",
       "select a as a from t where (select c as c from u) is null"},
      {"select a from t where (select c from u) is not true",
       "select a as a from t where not (select c as c from u) is true"},
      // With a subquery operand > and >= stay: flipping would change ANY and ALL.
      {"select a from t where a > all (select b from u)",
       "select a as a from t where (select a from DUAL) > all (select b as b from u)"},
      {"select a from t where a >= (select b from u)",
       "select a as a from t where (select a from DUAL) >= (select b as b from u)"},
      {"select a from t where x is not true", "select a as a from t where not x is true"},
      {"select a from t where x is not null", "select a as a from t where not x is null"},
      {"select (x) as y from t", "select x as y from t"},
      {"select ((x)) as y from t", "select x as y from t"},
      {"select a from t where a > 1 and b >= 2 and c < 3",
       "select a as a from t where 1 < a and 2 <= b and c < 3"},
  });
}

TEST(Desugar, RowComparisons) {
  ExpectDesugars({
      {"select a from t where (a, b) in ((1, 2), (3, 4))",
       "select a as a from t where a = 1 and b = 2 or a = 3 and b = 4"},
      // A list of one row is a list still: its parentheses are not the row's.
      {"select a from t where (a, b) in ((1, 2))", "select a as a from t where a = 1 and b = 2"},
      {"select a from t where (a, b) not in ((1, 2))",
       "select a as a from t where not a = 1 and b = 2"},
      {"select a from t where a in ((1))", "select a as a from t where a = 1"},
      {"select a from t where ((a, b), c) = ((1, 2), 3)",
       "select a as a from t where a = 1 and b = 2 and c = 3"},
      {"select a from t where (a, b) <=> (1, 2)", "select a as a from t where a <=> 1 and b <=> 2"},
      {"select a from t where (a, b) != (1, 2)", "select a as a from t where not a = 1 and b = 2"},
      {"select a from t where (a, b) > (1, 2)",
       "select a as a from t where 1 < a or a = 1 and 2 < b"},
      {"select a from t where (a, b) >= (1, 2)",
       "select a as a from t where 1 < a or a = 1 and 2 <= b"},
      {"select a from t where (a, b, c) < (1, 2, 3)",
       "select a as a from t where a < 1 or a = 1 and b < 2 or b = 2 and c < 3"},
      {"select a from t where (a, b) <= (1, 2)",
       "select a as a from t where a < 1 or a = 1 and b <= 2"},
      // A pair with one subquery is a subquery comparison, as a whole comparison is.
      {"select a from t where (a, (select c from u)) in ((1, 2))",
       "select a as a from t where a = 1 and (select c as c from u) = (select 2 from DUAL)"},
      {"select a from t where ((select c from u), b) > (1, 2)",
       "select a as a from t where (select c as c from u) > (select 1 from DUAL) or "
       "(select c as c from u) = (select 1 from DUAL) and 2 < b"},
  });
}

TEST(Desugar, RowComparisonErrors) {
  ExpectDesugars({
      {"select a from t where (a, b) in ((1, 2), 3)",
       "error 1241: Operand should contain 2 column(s)"},
      {"select a from t where (a, b) = (1, 2, 3)",
       "error 1241: Operand should contain 2 column(s)"},
      {"select a from t where a = (1, 2)", "error 1241: Operand should contain 1 column(s)"},
      {"select a from t where (a, b) = ((1, 2), 3)",
       "error 1241: Operand should contain 1 column(s)"},
      {"select a from t where (a, b) is null", "error 1241: Operand should contain 2 column(s)"},
  });
  Result<Statement> out =
      DesugarStatement(testing::MustParse("select a from t where a = (1, 2)"), "50712", "db");
  ASSERT_FALSE(out.ok());
  const auto* e = out.status().As<mysqlerrors::MySQLError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->State(), "21000");
}

TEST(Desugar, ConditionalFunctions) {
  ExpectDesugars({
      // Other argument counts are left for later layers.
      {"select if(c, 1) from t", "select if(c, 1) as if(c, 1) from t"},
      {"select nullif(a) from t", "select nullif(a) as nullif(a) from t"},
      {"select coalesce() from t", "select coalesce() as coalesce() from t"},
      {"select if(c, 1, 2) from t", "select case when c then 1  else 2 end as if(c, 1, 2) from t"},
      // The calls that place an operand more than once stay calls; the algebrizer
      // builds their CASE (CaseFormOf, below).
      {"select If(c, 1, 2) as x, IFNULL(a, 0) as y from t",
       "select case when c then 1  else 2 end as x, ifnull(a, 0) as y from t"},
  });
}

// The CASE each call stands for, and the operands it places more than once: the same
// node in each place.
TEST(Desugar, CaseFormsOfCallsThatRepeatAnOperand) {
  struct Case {
    std::string call, form;
    size_t repeated;
  };
  const std::vector<Case> cases = {
      {"ifnull(a, 0)", "case when a is null then 0  else a end", 1},
      {"nullif(a, 1)", "case when a = 1 then null  else a end", 1},
      {"interval(x, 10, 20)",
       "case when x is null then -1 when x < 10 then 0 when x < 20 then 1  else 2 end", 1},
      {"elt(3, 'a', 'b')", "case when convert(3, signed) = 1 then 'a' when convert(3, signed) = 2 then 'b'  end", 1},
      {"field(null, 'a')", "case when null = 'a' then 1  else 0 end", 1},
      {"coalesce(a, b)", "case when not a is null then a when not b is null then b  end", 2},
      // An operand compared with a subquery stands in a wrapper of its own, not bound.
      {"nullif(a, (select 1))", "case when (select a from DUAL) = (select 1) then null  else a end", 0},
      {"nullif(a)", "", 0},
      {"coalesce()", "", 0},
      {"if(a, 1, 2)", "", 0},
  };
  for (const Case& c : cases) {
    Statement st = testing::MustParse("select " + c.call);
    auto f = (*st.As<Select>()->SelectExprs)[0].As<NonStarExpr>()->Expr.As<FuncExpr>();
    ASSERT_NE(f, nullptr) << c.call;
    CaseForm form = CaseFormOf(*f);
    EXPECT_EQ(form.expr ? String(*form.expr) : "", c.form) << c.call;
    EXPECT_EQ(form.repeated.size(), c.repeated) << c.call;
  }
}

TEST(Desugar, CompoundIntervalUnits) {
  ExpectDesugars({
      {"select date_add(d, interval '1:30' hour_minute) as x from t",
       "select date_add_complex(d, '1:30', hour_minute) as x from t"},
      {"select date_add(d, interval 1 day) as x, adddate(d, 5) as y from t",
       "select date_add(d, 1, day) as x, adddate(d, 5, day) as y from t"},
      {"select d - interval '1 2' day_hour as x from t",
       "select date_sub_complex(d, '1 2', day_hour) as x from t"},
      {"select subdate(d, interval '1-2' year_month) as x from t",
       "select date_sub_complex(d, '1-2', year_month) as x from t"},
  });
}

TEST(Desugar, InListComparisonsHoldCopiesOfTheLeftOperand) {
  Result<Statement> out =
      DesugarStatement(testing::MustParse("select a from t where x in (1, 2)"), "50712", "db");
  ASSERT_TRUE(out.ok());
  auto where = out->As<Select>()->Where;
  auto disjunction = where->Expr.As<OrExpr>();
  ASSERT_NE(disjunction, nullptr);
  auto first = disjunction->Left.As<ComparisonExpr>();
  auto second = disjunction->Right.As<ComparisonExpr>();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->Left.get(), second->Left.get());
  EXPECT_EQ(String(*second->Left), "x");
}

TEST(Desugar, LongInListStaysWithinTheDepthLimit) {
  std::string sql = "select a from t where a in (0";
  for (int i = 1; i < 5000; ++i) sql += ", " + std::to_string(i);
  sql += ")";
  std::string got = DesugaredSQL(sql);
  EXPECT_EQ(got.rfind("select a as a from t where a = 0 or a = 1 or ", 0), 0u) << got.substr(0, 80);
  EXPECT_NE(got.find("or a = 4999"), std::string::npos);
}

TEST(Desugar, NestedCallsThatRepeatAnOperandStayLinear) {
  // Each IFNULL puts its first argument in two places: made CASEs here, forty levels
  // would make 2^40 places for the later passes to walk.
  std::string sql = "x";
  for (int i = 0; i < 40; ++i) sql = "ifnull(" + sql + ", 0)";
  std::string got = DesugaredSQL("select " + sql + " as v from t");
  EXPECT_EQ(got, "select " + sql + " as v from t");

  // BETWEEN, whose two comparisons each take its operand, is still refused that deep.
  std::string range = "x";
  for (int i = 0; i < 40; ++i) range = "(" + range + ") between 0 and 1";
  EXPECT_EQ(DesugaredSQL("select " + range + " as v from t"),
            "error 1105: statement is too large to rewrite: more than 1000000 syntax tree nodes");
}

TEST(Desugar, LargeInListCopiesAreBounded) {
  std::string left = "a";
  for (int i = 0; i < 999; ++i) left += "+a";
  std::string list = "0";
  for (int i = 1; i < 600; ++i) list += ", " + std::to_string(i);
  testing::OnStatementStack([&] {
    EXPECT_EQ(DesugaredSQL("select 1 as x from t where " + left + " in (" + list + ")"),
              "error 1105: statement is too large to rewrite: more than 1000000 syntax tree nodes");
  });
}

TEST(Desugar, NotInListLeavesTheVisitedComparisonAsItWas) {
  using testing::Col;
  using testing::N;
  auto not_in = N<ComparisonExpr>(
      "not in", Col("x"),
      N<ValTuple>(std::initializer_list<Expr>{testing::Num("1"), testing::Num("2")}), "");
  auto pass = desugar_internal::NewInListConverter();
  Result<Entry> out = Walk(*pass, Entry(not_in));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(String(*out->node()), "not x = 1 or x = 2");
  // Another place holding the same comparison still reads NOT IN.
  EXPECT_EQ(not_in->Operator, "not in");
  EXPECT_EQ(String(*not_in), "x not in (1, 2)");
}

// The sixteen walks one after the other, each over the whole tree.
std::string EveryPassWalked(std::string_view sql) {
  Entry tree(testing::MustParse(sql));
  const int64_t budget = RewriteBudget(tree);
  for (int i = 0; i < desugar_internal::kPassCount; ++i) {
    auto pass =
        desugar_internal::NewPass(i, std::string(testing::kServerVersionCode), "db", budget);
    Result<Entry> out = BudgetedWalk(*pass, tree, budget);
    if (!out.ok()) return ErrorText(out.status());
    tree = *out;
  }
  return tree.empty() ? "no statement" : String(*tree.node());
}

// Desugaring walks only the passes whose kinds of node the tree holds, and surveys the
// tree again after each pass that ran: the result and the errors are those of every
// pass walking the whole tree, constructs that one pass makes for a later one included.
TEST(Desugar, SkippedPassesChangeNothing) {
  for (std::string_view sql : {
           "select 1",
           "select @@version_comment limit 1",
           "/*!50712 select a between 1 and 2 from t */",
           "/*!50713 select 1 */",
           "create table t (a bit, b bigint, c datetime)",
           "create table t (a bit(2))",
           "select a from t where a is not null and b not between 1 and c",
           "select if(a > 1, b, c), ifnull(a, 2), coalesce(a, b), field(a, 1, 2) from t",
           "select date_add(a, interval '1:2' hour_minute) from t",
           "select * from t where a not in (1, 2, 3) and b in (select x from u)",
           "select * from t where a > some (select x from u) and (a) >= 3",
           "select * from t where (a, b) > (1, 2) and (a, (b, c)) = (1, (2, 3))",
           "select * from t where (a, b) = (1, 2, 3)",
           "select * from t where a = (select 1) and (select 2) < b",
           "select (select 2), x from (select 1 x) s where 3 > x",
           "show tables",
           "show columns from t",
           "describe t",
           "describe db.t c",
           "set @a = 1 > 0",
           "insert into t values (1, 2)",
       }) {
    EXPECT_EQ(DesugaredSQL(sql), EveryPassWalked(sql)) << sql;
  }
}

TEST(RewriteBudget, CountsSharedSubtreesOncePerPlace) {
  using testing::Col;
  using testing::N;
  Expr x = Col("x");
  Expr pair = N<AndExpr>(x, x);  // x in two places
  Expr top = N<OrExpr>(pair, pair);
  Result<int64_t> n = CountNodes(Entry(top));
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 7);
  Result<int64_t> over = CountNodes(Entry(top), 6);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(ErrorText(over.status()),
            "error 1105: statement is too large to rewrite: more than 6 syntax tree nodes");
}

TEST(RewriteBudget, GrowsWithTheDistinctNodesOfTheTree) {
  using testing::N;
  // Small trees get the fixed budget.
  EXPECT_EQ(RewriteBudget(Entry(testing::Col("x"))), kMaxRewriteNodes);

  // A long list gets room in proportion to its own nodes.
  auto list = N<ValTuple>();
  for (int i = 0; i < 200000; ++i) list->push_back(testing::Num(std::to_string(i)));
  EXPECT_EQ(RewriteBudget(Entry(list)), kRewriteGrowth * 200001);

  // Sharing does not: each node counts once however many places hold it, so
  // 2^30 places of a 31-node chain stay within the fixed budget.
  Expr e = testing::Col("x");
  for (int i = 0; i < 30; ++i) e = N<AndExpr>(e, e);
  EXPECT_EQ(RewriteBudget(Entry(e)), kMaxRewriteNodes);
  // One list element held twice counts once too.
  auto twice = N<ValTuple>();
  for (int i = 0; i < 150000; ++i) twice->push_back(list->Items[i]);
  for (int i = 0; i < 150000; ++i) twice->push_back(list->Items[i]);
  EXPECT_EQ(RewriteBudget(Entry(twice)), kRewriteGrowth * 150001);
}

}  // namespace
}  // namespace dravo::parser

namespace dravo::parser {
namespace {

// SELECT 1 FROM t WHERE e, where e is x shared 2^levels times over AND nodes
// that each hold one node in both places.
std::shared_ptr<Select> SharedWhere(int levels) {
  using testing::N;
  Expr e = testing::Col("x");
  for (int i = 0; i < levels; ++i) e = N<AndExpr>(e, e);
  auto select = testing::Query(
      N<SelectExprs>(std::initializer_list<SelectExpr>{testing::Item(testing::Num("1"))}),
      N<TableExprs>(std::initializer_list<TableExpr>{testing::From(testing::Table("t"))}));
  select->Where = NewWhere("where", e);
  return select;
}

TEST(RewriteBudget, EveryEntryPointRefusesATreeThatExpandsPastTheBudget) {
  const std::string want =
      "error 1105: statement is too large to rewrite: more than 1000000 syntax tree nodes";
  const Statement huge(SharedWhere(30));
  EXPECT_EQ(ErrorText(RewriteDistinct(huge).status()), want);
  EXPECT_EQ(ErrorText(AnonymizeStatement(huge).status()), want);
  EXPECT_EQ(ErrorText(GetQueryStats(huge).status()), want);
  EXPECT_EQ(ErrorText(RewriteConstantScalarFunctions(huge, 1, "", "", "", "").status()), want);
  EXPECT_EQ(testing::Desugared(huge), want);

  // Within the budget a shared subtree is fine.
  const Statement small(SharedWhere(3));
  Result<Statement> anonymized = AnonymizeStatement(small);
  ASSERT_TRUE(anonymized.ok());
  EXPECT_EQ(String(**anonymized),
            "select 123 from tbl_1 where col_1 and col_1 and col_1 and col_1 and col_1 and col_1 "
            "and col_1 and col_1");
}

}  // namespace
}  // namespace dravo::parser
