/*
 * Pins the exact text the printer gives for syntax trees. Tables of PrintCase pair a tree built by
 * hand with its expected text, and ExpectPrints runs a table through both String and
 * CheckedString. The same tables feed TableCoversEveryNodeType, which walks their trees and fails
 * when a node kind appears in none, so they are coverage data as well as print cases. The
 * remaining tests parse SQL and print it back, or drive TrackedBuffer directly for its verbs,
 * faults, bind locations and node formatter. Comparison is on whole strings, so each blank and
 * quote in an expected text counts.
 */
#include "parser/ast_print.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "internal/status/fault.h"
#include "parser/ast_test_util.h"
#include "parser/parse.h"
#include "parser/walk.h"

namespace dravo::parser {
namespace {

using namespace testing;  // NOLINT: the tree builders

// One tree and the text it must print to, byte for byte. Because the tree is also walked for node
// kinds, removing a case can fail the coverage test as well as lose a print check.
struct PrintCase {
  // Tells the cases apart in failure messages; nothing is looked up by it.
  const char* name;
  NodePtr tree;
  std::string want;
};

// select a+b as s, count(distinct c) from t where x between 1 and 2 group by a
// order by s desc limit 5, 10
NodePtr MainQuery() {
  // The "true" gives "distinct". The null order and the absent separator print nothing here; the
  // group_concat case in ExprCases fills both in.
  auto count =
      N<FuncExpr>("count", true, N<SelectExprs>(SelectExprs{Item(Col("c"))}), nullptr, None());
  auto s = Query(N<SelectExprs>(SelectExprs{Item(N<BinaryExpr>("+", Col("a"), Col("b")), Some("s")),
                                            Item(count)}),
                 N<TableExprs>(TableExprs{From(Table("t"))}));
  s->Where = NewWhere("where", N<RangeCond>("between", Col("x"), Num("1"), Num("2")));
  s->GroupBy = N<GroupBy>(GroupBy{Col("a")});
  s->OrderBy = N<OrderBy>(OrderBy{N<Order>(Col("s"), "desc")});
  // Values print in argument order, the first one before the comma: "limit 5, 10".
  s->Limit = N<Limit>(Num("5"), Num("10"));
  return s;
}

// Returns the concrete Select rather than a NodePtr, so that a case can still set From, Where,
// With and other members before the tree goes into a table.
std::shared_ptr<Select> SelectOne() { return Query(N<SelectExprs>(SelectExprs{Item(Num("1"))})); }

// Statements, from queries through table definitions to the ignored kinds. A tree that needs
// members set after construction gets its own block, which lets names such as "s" and "cte" be
// used again.
std::vector<PrintCase> StatementCases() {
  std::vector<PrintCase> cases;
  cases.push_back({"main query", MainQuery(),
                   "select a+b as s, count(distinct c) from t where x between from 1 to 2 group "
                   "by a order by s desc limit 5, 10"});
  cases.push_back({"no from", SelectOne(), "select 1"});
  {
    auto s = SelectOne();
    // The list is present but has no elements. The keyword depends on the list being there, not on
    // its length: " from ", then nothing, then " where a = 1" leaves two blanks. The case above
    // sets no table list and gets no "from".
    s->From = N<TableExprs>();
    s->Where = NewWhere("where", Cmp("=", Col("a"), Num("1")));
    cases.push_back({"present but empty from", s, "select 1 from  where a = 1"});
  }
  {
    // A column list with x prints as "c (x)". The empty list in the next block prints as plain
    // "c", without parentheses.
    auto cte = N<CTE>(Table("c"), N<ColumnExprs>(ColumnExprs{Col("x")}), SelectOne());
    auto s = Query(N<SelectExprs>(SelectExprs{N<StarExpr>()}),
                   N<TableExprs>(TableExprs{From(Table("c"))}));
    s->With = N<With>(N<CTEs>(CTEs{cte}), true);
    s->Comments = N<Comments>(Comments{"/* a */", "/* b */"});
    s->QueryGlobals = N<QueryGlobals>(true, true);
    s->Having = NewWhere("having", Cmp(">", Col("x"), Num("1")));
    // The lock text brings its own leading blank. The expected text has a single blank before "for
    // update", so printing must not add another.
    s->Lock = " for update";
    cases.push_back({"with, comments, globals, having, lock", s,
                     "with recursive c (x) as (select 1) select /* a */ /* b */distinct straight "
                     "join * from c having x > 1 for update"});
  }
  {
    auto cte = N<CTE>(Table("c"), N<ColumnExprs>(), SelectOne());
    // This With is expected to leave no trace in the union's text, while the same CTE under a
    // plain select, just below, is printed.
    auto u = N<Union>(N<With>(N<CTEs>(CTEs{cte}), false), "union all", SelectOne(), SelectOne());
    cases.push_back({"union drops its with", u, "select 1 union all select 1"});
    auto s = SelectOne();
    s->With = N<With>(N<CTEs>(CTEs{cte}), false);
    cases.push_back({"cte without columns", s, "with c as (select 1) select 1"});
  }
  // Str("default") is a string value and prints in quotes. The bare word "default" comes from a
  // Default node, as in the "insert" case.
  cases.push_back({"set with scope",
                   N<Set>("global", nullptr,
                          N<UpdateExprs>(UpdateExprs{N<UpdateExpr>(Col("@@x"), Num("1")),
                                                     N<UpdateExpr>(Col("y"), Str("default"))})),
                   "set global @@x = 1, y = 'default'"});
  // The words after "set" are carried as comments here, with an empty update list, and come out
  // joined by single blanks with no trailing one.
  cases.push_back(
      {"set transaction",
       N<Set>("", N<Comments>(Comments{"session", "transaction", "isolation level read committed"}),
              N<UpdateExprs>()),
       "set session transaction isolation level read committed"});
  cases.push_back({"use", N<Use>("db"), "USE db"});
  cases.push_back({"show like keeps two blanks and no quotes",
                   N<Show>("databases", "", nullptr, N<ShowPredicate>(Some("a%"), nullptr), ""),
                   "show databases  like a%"});
  cases.push_back({"show from where",
                   N<Show>("columns", "", Col("db", "t"),
                           N<ShowPredicate>(None(), Cmp("=", Col("x"), Num("1"))), "full"),
                   "show columns  from db.t where x = 1"});
  cases.push_back(
      {"explain table and column run together",
       N<Explain>("table", N<TableName>(Some("db"), "t"), Col("c"), "", None(), nullptr),
       "explain db.tc"});
  cases.push_back({"kill", N<Kill>("query", Num("5")), "kill query 5"});
  cases.push_back({"flush", N<Flush>("logs"), "flush logs"});
  // The name is put between backquotes although "db" is no keyword; the "use" case prints the same
  // name bare. Quoting here is therefore unconditional and does not follow the keyword rule of
  // escape.
  cases.push_back(
      {"create database", N<CreateDatabase>("db", true), "create database if not exists `db`"});
  cases.push_back({"drop database", N<DropDatabase>("select", false), "drop database `select`"});
  {
    // The flags "false, true" give "not null unique", whereas "true, false" on column b gives
    // neither word. The absent length on b leaves "varchar" without parentheses.
    auto a =
        N<ColumnDefinition>(Col("a"), ColumnType("int", option::Int(10)), false, true, Some("c"));
    auto b =
        N<ColumnDefinition>(Col("b"), ColumnType("varchar", option::Int()), true, false, None());
    // A KeyPart direction of 1 prints "asc" and -1 prints "desc". The index name is quoted
    // although it is no keyword; the unnamed index below goes straight from "index" to its
    // parenthesis.
    auto ix = N<IndexDefinition>(Some("ia"), true, false,
                                 std::vector<KeyPart>{KeyPart(Col("a"), 1), KeyPart(Col("b"), -1)});
    auto ft = N<IndexDefinition>(None(), false, true, std::vector<KeyPart>{KeyPart(Col("a"), 1)});
    // Columns and indexes share one list and print in list order. The ignored option adds neither
    // text nor a blank, so only " comment = 'tbl'" follows the closing parenthesis.
    cases.push_back(
        {"create table",
         N<CreateTable>(N<TableName>(Some("db"), "t"), true,
                        std::vector<ColumnOrIndexDefinition>{a, b, ix, ft},
                        std::vector<TableOption>{N<IgnoredTableOption>(), N<TableComment>("tbl")}),
         "create table if not exists db.t(a int(10) not null unique comment 'c', b varchar, "
         "unique index `ia`(a asc, b desc), fulltext index(a asc)) comment = 'tbl'"});
  }
  cases.push_back({"drop table", N<DropTable>(Table("t"), true, Some("cascade")),
                   "drop table if exists t cascade"});
  // Each action reads only some of the arguments, and the rest are null or empty. Both
  // "rename_column" and "modify_column" print as "change column": the first adds the new name, the
  // second the column type.
  cases.push_back(
      {"alter table",
       N<AlterTable>(N<TableName>(Some("db"), "t"),
                     N<AlterSpecs>(AlterSpecs{
                         N<AlterSpec>("drop_column", Col("a"), nullptr, nullptr, ""),
                         N<AlterSpec>("rename_column", Col("b"), Col("c"), nullptr, ""),
                         N<AlterSpec>("modify_column", Col("d"), nullptr, nullptr, "text"),
                         N<AlterSpec>("rename_table", nullptr, nullptr, Table("u"), "")})),
       "alter table t drop column a, change column b c, change column d text, rename to u"});
  cases.push_back(
      {"rename table",
       N<RenameTable>(N<RenameSpecs>(RenameSpecs{N<RenameSpec>(Table("a"), Table("b")),
                                                 N<RenameSpec>(Table("c"), Table("d"))})),
       "rename table a to b, c to d"});
  cases.push_back({"insert",
                   N<Insert>(Table("t"), std::vector<std::shared_ptr<ColName>>{Col("a"), Col("b")},
                             N<ValueListList>(ValueListList{
                                 N<ValueList>(ValueList{Num("1"), Str("x")}),
                                 N<ValueList>(ValueList{N<Default>(), N<NullVal>()})})),
                   "insert into t(a, b) values(1, 'x'), (default, null)"});
  // Two kinds of empty list behave differently: no columns means no parentheses after the table
  // name, but a row without values still prints "()".
  cases.push_back({"insert empty row",
                   N<Insert>(Table("t"), std::vector<std::shared_ptr<ColName>>{},
                             N<ValueListList>(ValueListList{N<ValueList>()})),
                   "insert into t values()"});
  // A lock without an alias repeats the table name as one, giving "t as `t`". The alias is quoted
  // even when it is no keyword, and a given alias such as x replaces the table name.
  cases.push_back({"lock tables",
                   N<IgnoredStatement>(N<LockTables>(std::vector<TableLock>{
                       TableLock(Table("t"), None(), GetLockType("read")),
                       TableLock(N<TableName>(Some("db"), "u"), Some("x"), GetLockType("write"))})),
                   "/* IGNORED */ lock tables t as `t` read, db.u as `x` write"});
  cases.push_back(
      {"unlock tables", N<IgnoredStatement>(N<UnlockTables>()), "/* IGNORED */ unlock tables"});
  cases.push_back(
      {"enable keys", N<IgnoredStatement>(N<EnableKeys>()), "/* IGNORED */ enable keys"});
  cases.push_back(
      {"disable keys", N<IgnoredStatement>(N<DisableKeys>()), "/* IGNORED */ disable keys"});
  cases.push_back({"transaction", N<IgnoredStatement>(N<TransactionStatement>("commit")),
                   "/* IGNORED */ commit"});
  cases.push_back({"unexecutable comment",
                   N<IgnoredStatement>(N<UnexecutableComment>("/*!80000 select 1*/")),
                   "/* IGNORED */ /*!80000 select 1*/"});
  cases.push_back({"conditional comment", N<ConditionallyExecutableComment>("50712", " select 1"),
                   "/*!50712 select 1*/"});
  return cases;
}

// Table expressions, most of them placed in the from clause of "select 1" because their form
// matters inside a statement.
std::vector<PrintCase> TableCases() {
  std::vector<PrintCase> cases;
  auto from = [](TableExpr t) {
    auto s = SelectOne();
    s->From = N<TableExprs>(TableExprs{std::move(t)});
    return s;
  };
  cases.push_back(
      {"index hints",
       from(N<AliasedTableExpr>(Table("t"), Some("x"),
                                N<IndexHints>("use", std::vector<std::string>{"i1", "i2"}))),
       "select 1 from t as x use index (i1, i2)"});
  // A join takes a condition or a column list, with null for the one not used. With both null, as
  // in the parenthesised join below, the text ends after the right-hand table.
  cases.push_back({"join on",
                   from(N<JoinTableExpr>(From(Table("a")), "left join", From(Table("b")),
                                         Cmp("=", Col("a", "x"), Col("b", "x")), nullptr)),
                   "select 1 from a left join b on a.x = b.x"});
  cases.push_back({"join using",
                   from(N<JoinTableExpr>(From(Table("a")), "join", From(Table("b")), nullptr,
                                         N<ColumnExprs>(ColumnExprs{Col("x"), Col("y")}))),
                   "select 1 from a join b using (x, y)"});
  cases.push_back({"parenthesised join",
                   from(N<ParenTableExpr>(N<JoinTableExpr>(From(Table("a")), "cross join",
                                                           From(Table("b")), nullptr, nullptr))),
                   "select 1 from (a cross join b)"});
  cases.push_back({"derived table", from(From(N<Subquery>(SelectOne(), true), Some("q"))),
                   "select 1 from (select 1) as q"});
  cases.push_back(
      {"star forms",
       Query(N<SelectExprs>(SelectExprs{N<StarExpr>(Some("db"), Some("t")),
                                        N<StarExpr>(None(), Some("t")), N<StarExpr>()})),
       "select db.t.*, t.*, *"});
  return cases;
}

// Quotes depend on one test: whether the lower-case form is a keyword that cannot stand as an
// identifier. Blanks and backquotes inside a name do not matter, so "my col" and "a`b" stay bare.
// Each part of a qualified name is tested by itself: "from" is quoted while t and x next to it are
// not.
std::vector<PrintCase> NameCases() {
  return {
      {"reserved keyword quoted", Col("select"), "`select`"},
      {"reserved keyword in any case keeps its case", Col("Order"), "`Order`"},
      {"keyword usable as identifier bare", Col("date"), "date"},
      {"name with blanks bare", Col("my col"), "my col"},
      {"qualified names each escaped", N<ColName>(Some("from"), Some("t"), "x"), "`from`.t.x"},
      {"table name with qualifier", N<TableName>(Some("db"), "group"), "db.`group`"},
      {"backquote inside a name is not escaped", Col("a`b"), "a`b"},
  };
}

// Expressions, printed without parentheses of their own. The first tree is (a or b) and (c xor
// (not d)), yet its text is "a or b and c xor not d", so the grouping of the tree cannot be read
// off the text. Symbol operators are written without blanks, but the word "div" has them.
std::vector<PrintCase> ExprCases() {
  auto sub = [] {
    return N<Subquery>(Query(N<SelectExprs>(SelectExprs{Item(Col("b"))}),
                             N<TableExprs>(TableExprs{From(Table("t"))})),
                       true);
  };
  auto tuple = [](std::initializer_list<Expr> es) { return N<ValTuple>(ValTuple(es)); };
  // In the case expressions each branch ends with its own blank and what follows starts with
  // another. That gives "then 'x'  else" and "then d  end" with two blanks, but one between two
  // branches. A like whose escape is a single backslash prints no escape clause; any other
  // character, such as "!", does. A null list element prints as nothing between its separators:
  // "a, , b".
  return {
      {"and over or adds no parentheses",
       N<AndExpr>(N<OrExpr>(Col("a"), Col("b")), N<XorExpr>(Col("c"), N<NotExpr>(Col("d")))),
       "a or b and c xor not d"},
      {"in list", N<ComparisonExpr>("in", Col("a"), tuple({Num("1"), Num("2")}), ""),
       "a in (1, 2)"},
      {"in subquery says in once", N<ComparisonExpr>("not in", Col("a"), sub(), "not in"),
       "a not in (select b from t)"},
      {"quantified comparison", N<ComparisonExpr>("=", Col("a"), sub(), "any"),
       "a = any (select b from t)"},
      {"is null", N<ComparisonExpr>("is", Col("a"), N<NullVal>(), ""), "a is null"},
      {"is not true", N<ComparisonExpr>("is not", Col("a"), N<TrueVal>(), ""), "a is not true"},
      {"is false", N<ComparisonExpr>("is", Col("a"), N<FalseVal>(), ""), "a is false"},
      {"is unknown", N<ComparisonExpr>("is", Col("a"), N<UnknownVal>(), ""), "a is unknown"},
      {"like with default escape", N<LikeExpr>("like", Col("a"), Str("x%"), Str("\\")),
       "a like 'x%'"},
      {"like with escape", N<LikeExpr>("not like", Col("a"), Str("x!%"), Str("!")),
       "a not like 'x!%' escape '!'"},
      {"regexp", N<NotExpr>(N<RegexExpr>(Col("a"), Str("^x"))), "not a regexp '^x'"},
      {"rlike", N<RLikeExpr>(Col("a"), Str("y")), "a rlike 'y'"},
      {"not between", N<RangeCond>("not between", Col("x"), Num("1"), Num("2")),
       "x not between from 1 to 2"},
      {"exists", N<ExistsExpr>(N<Subquery>(SelectOne(), true)), "exists (select 1)"},
      {"binary operators without blanks",
       N<BinaryExpr>("%", N<BinaryExpr>("&", Col("a"), Col("b")),
                     N<BinaryExpr>("div", Col("c"), Col("d"))),
       "a&b%c div d"},
      {"unary operators",
       N<BinaryExpr>("-", N<UnaryExpr>('-', Col("a")), N<UnaryExpr>('~', Col("b"))), "-a-~b"},
      {"group_concat",
       N<FuncExpr>("group_concat", true, N<SelectExprs>(SelectExprs{Item(Col("a"))}),
                   N<OrderBy>(OrderBy{N<Order>(Col("a"), "asc")}), Some(";")),
       "group_concat(distinct a order by a asc separator \";\")"},
      {"function with keyword argument",
       N<FuncExpr>(
           "date_add", false,
           N<SelectExprs>(SelectExprs{Item(Col("d")), Item(Num("1")), Item(N<KeywordVal>("day"))}),
           nullptr, None()),
       "date_add(d, 1, day)"},
      {"function without arguments", N<FuncExpr>("now", false, N<SelectExprs>(), nullptr, None()),
       "now()"},
      {"case with else has two blanks after the branch",
       N<CaseExpr>(Col("a"), N<Whens>(Whens{N<When>(Num("1"), Str("x"))}), Str("y")),
       "case a when 1 then 'x'  else 'y' end"},
      {"searched case without else",
       N<CaseExpr>(nullptr,
                   N<Whens>(Whens{N<When>(Col("a"), Col("b")), N<When>(Col("c"), Col("d"))}),
                   nullptr),
       "case when a then b when c then d  end"},
      {"date literal", N<DateVal>("date", "2020-01-02"), "date '2020-01-02'"},
      {"numbers as written",
       N<ValTuple>(ValTuple{Num("0x1F"), Num("-5"), Num("1.5e3"), Num("0b101")}),
       "(0x1F, -5, 1.5e3, 0b101)"},
      {"bind variable", Cmp("=", Col("a"), N<ValArg>(":v1")), "a = :v1"},
      {"default", N<Default>(), "default"},
      {"exprs list", N<Exprs>(Exprs{Col("a"), Num("2")}), "a, 2"},
      {"columns list", N<Columns>(Columns{Item(Col("a")), N<StarExpr>()}), "(a, *)"},
      {"absent list elements keep separators", N<Exprs>(Exprs{Col("a"), nullptr, Col("b")}),
       "a, , b"},
  };
}

// Escapes inside single quotes: quotes of both kinds, backslash, NUL, backspace, tab, line feed,
// carriage return and byte 0x1a. The NUL case passes a length of 4, since a plain C string would
// end at the NUL. Bytes outside this set pass through, even 0xff, which is not valid UTF-8.
std::vector<PrintCase> StringLiteralCases() {
  return {
      {"quote, line feed and backslash escaped", Str("it's\na\\b"), "'it\\'s\\na\\\\b'"},
      {"nul and ctrl-z", Str(std::string("a\0b\x1a", 4)), "'a\\0b\\Z'"},
      {"double quote, tab, cr, backspace", Str("\"\t\r\b"), "'\\\"\\t\\r\\b'"},
      {"other bytes unchanged, high bytes included", Str("caf\xc3\xa9 \xff %_ \x01"),
       "'caf\xc3\xa9 \xff %_ \x01'"},
      {"empty string", Str(""), "''"},
  };
}

// Checks every case through both entry points, which must agree. Wrong text is reported and the
// loop goes on; an error from CheckedString ends the loop, so later cases of that table are not
// run.
void ExpectPrints(const std::vector<PrintCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(String(*c.tree), c.want) << c.name;
    auto checked = CheckedString(*c.tree);
    // Must be fatal: the next line reads the value, which exists only on success.
    ASSERT_TRUE(checked.ok()) << c.name;
    EXPECT_EQ(*checked, c.want) << c.name;
  }
}

TEST(AstPrint, Statements) { ExpectPrints(StatementCases()); }
TEST(AstPrint, TableExpressions) { ExpectPrints(TableCases()); }
TEST(AstPrint, NamesQuotedOnlyWhenReserved) { ExpectPrints(NameCases()); }
TEST(AstPrint, Expressions) { ExpectPrints(ExprCases()); }
TEST(AstPrint, StringLiteralEscapes) { ExpectPrints(StringLiteralCases()); }

// Collects the kind of every node a walk meets.
class KindCollector : public Walker {
 public:
  // Entries without a node have no kind, so they are passed over before kind() is asked. The entry
  // is returned as it came, since this walk only collects.
  Result<Entry> PreVisit(const Entry& e) override {
    if (!e.empty()) kinds.insert(e.kind());
    return e;
  }
  Result<Entry> PostVisit(const Entry& e) override { return e; }
  std::set<NodeKind> kinds;
};

// Parses each text and compares the print of the result, which is often not the input: keywords
// become lower case, an alias gains "as", "describe" becomes "explain", and "date" loses quotes it
// does not need. Each "?" becomes a numbered variable, :v1 then :v2. "- 5" becomes the number -5,
// while "-a" keeps its operator.
TEST(AstPrint, ParsedStatementsPrintBack) {
  struct Case {
    // Escapes are written twice over: "\\n" in this source is a backslash and an n in the SQL,
    // which parses to a line feed and prints as backslash and n again.
    const char* sql;
    const char* want;
  } cases[] = {
      {"select a+b as s, count(distinct c) from t where x between 1 and 2 group by a order by s "
       "desc limit 5, 10",
       "select a+b as s, count(distinct c) from t where x between from 1 to 2 group by a order by "
       "s desc limit 5, 10"},
      {"SELECT `select`, `date`, `order` FROM db.`group` g WHERE a LIKE 'x%' AND b NOT LIKE 'y' "
       "ESCAPE '!'",
       "select `select`, date, `order` from db.`group` as g where a like 'x%' and b not like 'y' "
       "escape '!'"},
      {"select case a when 1 then 'x' else 'y' end, 'it''s\\n\\\\', ?, ? from t",
       "select case a when 1 then 'x'  else 'y' end, 'it\\'s\\n\\\\', :v1, :v2 from t"},
      {"select a in (1, 2), a not in (select b from t), a = any (select b from t), - 5, -a",
       "select a in (1, 2), a not in (select b from t), a = any (select b from t), -5, -a"},
      {"select group_concat(distinct a order by a separator ';'), date_add(d, interval 1 day)",
       "select group_concat(distinct a order by a asc separator \";\"), date_add(d, 1, day)"},
      {"show databases like 'a%'", "show databases  like a%"},
      {"lock tables t read", "/* IGNORED */ lock tables t as `t` read"},
      {"describe db.t c", "explain db.tc"},
  };
  for (const auto& c : cases) {
    auto stmt = Parse(c.sql);
    // Stops before the double dereference below, which needs a parsed statement.
    ASSERT_TRUE(stmt.ok()) << c.sql << ": " << stmt.status().ToString();
    EXPECT_EQ(String(**stmt), c.want) << c.sql;
  }
}

// Fails when a node kind is reached by no tree of the tables. A new node type therefore needs a
// case in one of them, either as the root or somewhere the walk visits.
TEST(AstPrint, TableCoversEveryNodeType) {
  KindCollector c;
  // A new table has to be listed here too, or its trees do not count towards coverage.
  const std::vector<std::vector<PrintCase>> all = {StatementCases(), TableCases(), NameCases(),
                                                   ExprCases(), StringLiteralCases()};
  for (const auto& cases : all) {
    for (const auto& pc : cases) ASSERT_TRUE(Walk(c, pc.tree).ok());
  }
  std::vector<std::string_view> missing;
  // Relies on the kinds being numbered from 1 to kNumNodeTypes without gaps. Missing names are
  // gathered first, so one failure shows them all.
  for (int k = 1; k <= kNumNodeTypes; ++k) {
    if (!c.kinds.count(static_cast<NodeKind>(k))) {
      missing.push_back(NodeKindName(static_cast<NodeKind>(k)));
    }
  }
  // The leading "::" is needed: inside this namespace plain "testing" finds the tree builders, not
  // the matcher library.
  EXPECT_THAT(missing, ::testing::IsEmpty());
}

// Printed alone, the first five give an empty text; where their content shows up, the enclosing
// node writes it. KeyPart, for example, is empty here but appears as "a asc" within a create
// table.
TEST(AstPrint, TypesWithoutOwnFormPrintNothing) {
  EXPECT_EQ(String(QueryGlobals(true, true)), "");
  EXPECT_EQ(String(KeyPart(Col("a"), 1)), "");
  EXPECT_EQ(String(ShowPredicate(Some("x"), nullptr)), "");
  EXPECT_EQ(String(TableComment("c")), "");
  EXPECT_EQ(String(IgnoredTableOption()), "");
  // These last two do have a form of their own and mark the contrast.
  EXPECT_EQ(String(ColumnType("decimal", option::Int(10))), "decimal(10)");
  EXPECT_EQ(String(GetLockType("write")), "write");
}

// Offsets count from the start of the buffer, not of the Fprintf call, so the second call
// continues where the first one ended.
TEST(AstPrint, BindVariablesRecordTheirLocation) {
  TrackedBuffer buf;
  buf.Fprintf("%v", *Cmp("=", Col("a"), N<ValArg>(":v1")));
  // Passes the shared pointer itself, where the call above passes a dereferenced node; FormatArg
  // takes both. The name in the node already has its ":", yet one colon is printed and counted.
  buf.Fprintf(" and %v", N<ValArg>(":name"));
  EXPECT_EQ(buf.String(), "a = :v1 and :name");
  ASSERT_EQ(buf.bindLocations().size(), 2u);
  // "a = " takes bytes 0 to 3, so ":v1" starts at 4 and is 3 long with its colon.
  EXPECT_EQ(buf.bindLocations()[0].Offset, 4);
  EXPECT_EQ(buf.bindLocations()[0].Length, 3);
  // The first call wrote 7 bytes and " and " adds 5, which puts ":name" at 12.
  EXPECT_EQ(buf.bindLocations()[1].Offset, 12);
  EXPECT_EQ(buf.bindLocations()[1].Length, 5);
}

// Covers both uses of "%c": a char is written as one byte, a char32_t as UTF-8, here the two bytes
// c3 a9. The name for "%a" is given without its colon, which WriteArg adds.
TEST(AstPrint, FprintfVerbs) {
  TrackedBuffer buf;
  buf.Fprintf("%c%c|%s|%a|%v", 'x', U'\u00e9', std::string("txt"), "v2", Col("c"));
  EXPECT_EQ(buf.String(), "x\xc3\xa9|txt|:v2|c");
  EXPECT_EQ(buf.bindLocations().size(), 1u);
}

// In turn: a lone "%" at the end, too few values, four verbs given the wrong kind of value, and an
// unknown verb. A char is not accepted as text, nor a text as a character. The text left in the
// shared buffer after a fault is not checked.
TEST(AstPrint, FprintfMismatchesAreFaults) {
  TrackedBuffer buf;
  EXPECT_THROW(buf.Fprintf("%"), InternalFault);
  EXPECT_THROW(buf.Fprintf("%s %s", "a"), InternalFault);
  EXPECT_THROW(buf.Fprintf("%s", 'c'), InternalFault);
  EXPECT_THROW(buf.Fprintf("%c", "text"), InternalFault);
  EXPECT_THROW(buf.Fprintf("%v", "text"), InternalFault);
  EXPECT_THROW(buf.Fprintf("%a", Col("c")), InternalFault);
  EXPECT_THROW(buf.Fprintf("%d", "x"), InternalFault);
}

// The comparison takes the else branch and prints its children through the buffer, which brings
// each child back to this function. That is how the nested column turns into "<a>".
TEST(AstPrint, NodeFormatterReplacesEveryNodesFormat) {
  TrackedBuffer buf([](TrackedBuffer& b, const SQLNode& n) {
    if (const auto* c = dynamic_cast<const ColName*>(&n)) {
      b.WriteString("<" + c->Name + ">");
    } else {
      // Calls Format directly. Printing n with "%v" here would enter this function again with the
      // same node, over and over until the depth limit cut it off.
      n.Format(b);
    }
  });
  buf.Fprintf("%v", *Cmp("=", Col("a"), Num("1")));
  EXPECT_EQ(buf.String(), "<a> = 1");
}

// Uses try and catch instead of EXPECT_THROW because the message is checked too, and it must quote
// the rejected text.
TEST(AstPrint, LockTypeOfOtherTextIsAFault) {
  try {
    (void)GetLockType("exclusive");
    // Reached only when GetLockType returns normally.
    FAIL();
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(), "unknown LockType 'exclusive'");
  }
}

}  // namespace
}  // namespace dravo::parser
