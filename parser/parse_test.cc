/*
 * Exercises Parse through the trees it builds, the SQL they print as, and the errors it returns.
 * Most tests are tables of input and expected text, run through a few helpers: MustParse for
 * accepted statements, ParseError for refused ones, and Tree, FirstItem and FromTree to make
 * grouping visible. The expected texts fix exact wording and positions, so a change in the
 * tokenizer, the grammar or the printer can show up here. The last two tests cover concurrent use
 * and the nesting limit.
 */
#include "parser/parse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "parser/ast.h"
#include "parser/ast_print.h"

namespace dravo::parser {
namespace {

// The two overloads call each other, so the node version is declared ahead of the Entry version
// that uses it.
std::string Tree(const Node* n);

// An absent operand prints as "-", the same as a null node, so a missing child stays visible in
// the expected text instead of shifting the others.
std::string Tree(const Entry& e) { return e.empty() ? "-" : Tree(e.get()); }

// The structure of an expression or FROM clause as nested prefix forms, so that
// grouping shows: a ^ (b + c) is "(^ a (+ b c))". Other nodes print as SQL.
std::string Tree(const Node* n) {
  if (n == nullptr) return "-";
  // Every form with two operands goes through here, so the operator always comes first and each
  // operand is printed by recursion. The parentheses come from the tree and not from the SQL,
  // which is what makes precedence checkable.
  auto two = [](const std::string& op, const Entry& l, const Entry& r) {
    return "(" + op + " " + Tree(l) + " " + Tree(r) + ")";
  };
  // The casts below are unchecked, so each case has to name the class that its kind stands for. A
  // new node kind needs a case only if its grouping should show; otherwise it falls to the default
  // and prints as SQL.
  switch (n->kind()) {
    case NodeKind::kBinaryExpr: {
      const auto* b = static_cast<const BinaryExpr*>(n);
      return two(b->Operator, b->Left, b->Right);
    }
    case NodeKind::kComparisonExpr: {
      const auto* c = static_cast<const ComparisonExpr*>(n);
      std::string op = c->Operator;
      // A comparison with a subquery carries a second word, added after a slash: "a = any (select
      // 1)" gives "=/any", and "a in (select 1)" gives "in/in". A plain comparison, such as "a in
      // (1, 2)", shows no slash.
      if (!c->SubqueryOperator.empty()) op += "/" + c->SubqueryOperator;
      return two(op, c->Left, c->Right);
    }
    case NodeKind::kAndExpr:
      return two("and", static_cast<const AndExpr*>(n)->Left,
                 static_cast<const AndExpr*>(n)->Right);
    case NodeKind::kOrExpr:
      return two("or", static_cast<const OrExpr*>(n)->Left, static_cast<const OrExpr*>(n)->Right);
    case NodeKind::kXorExpr:
      return two("xor", static_cast<const XorExpr*>(n)->Left,
                 static_cast<const XorExpr*>(n)->Right);
    case NodeKind::kNotExpr:
      return "(not " + Tree(static_cast<const NotExpr*>(n)->Expr) + ")";
    case NodeKind::kRangeCond: {
      const auto* r = static_cast<const RangeCond*>(n);
      return "(" + r->Operator + " " + Tree(r->Left) + " " + Tree(r->From) + " " + Tree(r->To) +
             ")";
    }
    case NodeKind::kLikeExpr: {
      // The escape operand is printed for each LIKE, so a default filled in by the parser shows
      // up: "a like 'x%'" ends in a single backslash although none was written.
      const auto* l = static_cast<const LikeExpr*>(n);
      return "(" + l->Operator + " " + Tree(l->Left) + " " + Tree(l->Right) + " " +
             Tree(l->Escape) + ")";
    }
    case NodeKind::kFuncExpr: {
      const auto* f = static_cast<const FuncExpr*>(n);
      std::string s = f->Name + "(";
      // DISTINCT is a flag on the call and not one of its arguments, so it is written once in
      // front of the list. ORDER BY and SEPARATOR of group_concat are not printed here; the test
      // of function forms checks them on the node.
      if (f->Distinct) s += "distinct ";
      for (size_t i = 0; i < f->Exprs->size(); ++i) {
        if (i > 0) s += ", ";
        s += Tree((*f->Exprs)[i]);
      }
      return s + ")";
    }
    case NodeKind::kNonStarExpr: {
      const auto* e = static_cast<const NonStarExpr*>(n);
      // The alias is appended outside the expression's own parentheses, so "a as b" and an
      // operator tree with an alias stay easy to tell apart.
      return Tree(e->Expr) + (e->As.IsSome() ? " as " + e->As.Unwrap() : "");
    }
    case NodeKind::kStrVal:
      // The text goes between quotes without any escaping. Joined literals therefore show as one:
      // 'a' "b" 'c' prints as 'abc'.
      return "'" + static_cast<const StrVal*>(n)->Text + "'";
    case NodeKind::kJoinTableExpr: {
      const auto* j = static_cast<const JoinTableExpr*>(n);
      std::string s = "(" + j->Join + " " + Tree(j->LeftExpr) + " " + Tree(j->RightExpr);
      // The condition is printed inside the parentheses of the join that holds it. That shows
      // which join took which ON: "(join a (join b c on x) on y)" differs from "(join (join a b on
      // y) c on x)".
      if (j->On) s += " on " + Tree(j->On);
      if (j->Using != nullptr) s += " using " + String(*j->Using);
      return s + ")";
    }
    case NodeKind::kUnion: {
      const auto* u = static_cast<const Union*>(n);
      // Type is the operator's full text, such as "union", "union all" or "minus", so the two
      // kinds of union differ in the expected trees. The operands are usually selects, which print
      // as SQL.
      return two(u->Type, u->Left, u->Right);
    }
    default:
      // Printing as SQL hides the structure below this point. A parenthesised FROM item, for
      // instance, appears as "(a join b)" and not in the prefix form "(join a b)".
      return String(*n);
  }
}

Statement MustParse(const std::string& sql) {
  Result<Statement> r = Parse(sql);
  // A non-fatal check, because the fatal ASSERT macros of GoogleTest only work in functions that
  // return void. After a failure the caller receives an empty Statement and goes on, which is why
  // most callers test the result of As before using it.
  EXPECT_TRUE(r.ok()) << sql << ": " << r.status().ToString();
  return r.ok() ? *r : Statement();
}

std::string ParseError(const std::string& sql) {
  Result<Statement> r = Parse(sql);
  // An unexpectedly accepted statement comes back with a prefix that no error message has,
  // followed by its printed form, so the failed comparison shows how the text was understood.
  if (r.ok()) return "accepted: " + String(**r);
  return r.status().ToString();
}

// The first select expression of a SELECT statement, as a tree.
std::string FirstItem(const std::string& sql) {
  Statement s = MustParse(sql);
  auto select = s.As<Select>();
  // A fixed text instead of a null access: a statement of another kind fails the caller's
  // comparison and leaves the remaining cases of the table to run.
  if (select == nullptr) return "not a select";
  return Tree((*select->SelectExprs)[0]);
}

std::string FromTree(const std::string& sql) {
  Statement s = MustParse(sql);
  auto select = s.As<Select>();
  if (select == nullptr || select->From == nullptr) return "no from";
  std::string out;
  // Items of the comma list are joined with a blank on both sides of the comma, unlike lists
  // printed as SQL. "a, b join c" gives "a , (join b c)", so a top-level comma cannot be mistaken
  // for one inside an item.
  for (const TableExpr& t : *select->From) out += (out.empty() ? "" : " , ") + Tree(t);
  return out;
}

// The position in the message is not the token's offset. In "select * fromm t" the word fromm ends
// at offset 14 and the message says 16. A one-byte symbol is reported one past its end: the comma
// at offset 17 in "set session a = 1, b = 2" gives 19. The end of input is the trimmed length plus
// 2, so an empty text gives 2.
TEST(ParseTest, ReportsTheFirstSyntaxErrorWithPositionAndNearText) {
  struct Case {
    std::string sql;
    std::string error;
  };
  // "near" repeats the text of the offending token and is left out for the end of input and for
  // symbols such as a comma or a parenthesis. A word that ends the text is reported one lower than
  // the same word in the middle: "use select" has 10 bytes and gives 11. The cases also fix which
  // keywords can stand as names: KEY and SELECT are refused as identifiers, and DATE is refused
  // unquoted in a USING list.
  const std::vector<Case> cases = {
      {"select * fromm t", "unexpected ID at position 16 near fromm"},
      {"select", "unexpected $end at position 8"},
      {"", "unexpected $end at position 2"},
      {" \t\r\n\v", "unexpected $end at position 2"},
      {";", "unexpected $end at position 3"},
      {"select 1; select 2", "unexpected SELECT at position 18 near select"},
      // Blanks around the text are removed before positions are counted.
      {"  select * fromm t \n", "unexpected ID at position 16 near fromm"},
      {"select 'abc", "unexpected LEX_ERROR at position 13 near abc"},
      {"select 1 --note", "unexpected LEX_ERROR at position 12 near --"},
      {"select 1 -- a;b", "unexpected LEX_ERROR at position 14 near ;"},
      {"select 08", "unexpected LEX_ERROR at position 10 near 08"},
      {"select $", "unexpected LEX_ERROR at position 9 near $"},
      {"select 1 +", "unexpected $end at position 12"},
      {"select 1 minute", "unexpected MINUTE at position 16 near minute"},
      {"select key from t", "unexpected KEY at position 12 near key"},
      {"use select", "unexpected SELECT at position 11 near select"},
      {"set session a = 1, b = 2", "unexpected COMMA at position 19"},
      {"set transaction = 1", "unexpected EQ at position 18"},
      {"with c as (select 1) select 2", "unexpected $end at position 31"},
      {"(SELECT 1) UNION (SELECT 2) LIMIT 1 ORDER BY 1",
       "unexpected ORDER at position 43 near ORDER"},
      {"select a from t where a = 1 group", "unexpected $end at position 35"},
      {"select a from b join c using (date)", "unexpected DATE at position 35 near date"},
      {"select row(1)", "unexpected RPAREN at position 14"},
      {"select database(x)", "unexpected ID at position 18 near x"},
      {"select cast(x as double)", "unexpected DOUBLE at position 24 near double"},
      {"select cast(x as decimal(1.5))",
       "the precision of DECIMAL must be an integer at position 31"},
      {"select cast(x as decimal(4,1e1))",
       "the precision and scale of DECIMAL must be integers at position 33"},
      {"create schema x", "unexpected SCHEMA at position 15 near schema"},
      {"drop table a, b", "unexpected COMMA at position 14"},
      {"insert into t values (1 + 1)", "unexpected PLUS at position 26"},
      {"create table t (a time)", "unexpected TIME at position 23 near time"},
      {"create table t (a decimal(10))", "unexpected RPAREN at position 30"},
      {"create table t (a date(3))", "unexpected LPAREN at position 24"},
      {"create table t (a enum('a', 'b'))", "unexpected LPAREN at position 24"},
      {"create table t (a int primary key auto_increment)",
       "unexpected AUTO_INCREMENT at position 49 near auto_increment"},
      {"alter table t modify a varchar(10)", "unexpected LPAREN at position 32"},
  };
  // The SQL is added to each message, since the failing line is the same for the whole table.
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.sql), c.error) << c.sql;
}

// Where the parser stopped, as a byte offset into the text given: the start of the
// offending token, or the text's end.
TEST(ParseTest, SyntaxErrorsCarryTheOffsetOfTheirToken) {
  // Unlike the position in the message, this offset counts the bytes trimmed in front: the two
  // leading blanks turn 9 into 11. An error at the end of "select 1 +" gives the length, 10. An
  // unterminated string gives 7, the offset of its opening quote, and in "a = = 1" the second sign
  // at 29 is meant, not the first.
  struct Case {
    std::string sql;
    size_t offset;
  } cases[] = {
      {"select * fromm t", 9}, {"  select * fromm t \n", 11},
      {"select 1 +", 10},      {"select a, b from t where a = = 1", 29},
      {"select 'abc", 7},
  };
  for (const Case& c : cases) {
    Result<Statement> r = Parse(c.sql);
    // Fatal on purpose: the lines below read the error, and there is none when the text was
    // accepted. It ends the whole test, so later cases do not run.
    ASSERT_FALSE(r.ok()) << c.sql;
    const auto* e = r.status().As<SyntaxError>();
    ASSERT_NE(e, nullptr) << c.sql;
    EXPECT_EQ(e->Offset(), c.offset) << c.sql;
  }
}

// The transaction statements the server answers with OK; any other lone identifier is
// refused as before.
TEST(ParseTest, TransactionStatementsAreIgnored) {
  // The keywords are matched in any letter case and a closing semicolon is allowed. The printed
  // form is always lower-case and begins with the marker of an ignored statement.
  struct Case {
    std::string sql, printed;
  } cases[] = {
      {"COMMIT", "/* IGNORED */ commit"},
      {"rollback;", "/* IGNORED */ rollback"},
      {"Begin", "/* IGNORED */ begin"},
      {"START TRANSACTION", "/* IGNORED */ start transaction"},
  };
  for (const Case& c : cases) {
    Statement s = MustParse(c.sql);
    ASSERT_TRUE(s.Is<IgnoredStatement>()) << c.sql;
    // Two layers are checked: the outer IgnoredStatement, and inside it the TransactionStatement,
    // which tells these apart from other ignored statements such as UNLOCK TABLES.
    EXPECT_TRUE(s.As<IgnoredStatement>()->Statement.Is<TransactionStatement>()) << c.sql;
    EXPECT_EQ(String(*s), c.printed) << c.sql;
  }
  // Only part of the message is compared, as the position is no concern here. "commitx" shows that
  // the word has to match as a whole, "stop transaction" that the first word counts, and "commit
  // work" that nothing may follow.
  EXPECT_THAT(ParseError("commitx"), ::testing::HasSubstr("unexpected ID"));
  EXPECT_THAT(ParseError("stop transaction"), ::testing::HasSubstr("unexpected ID"));
  EXPECT_THAT(ParseError("commit work"), ::testing::HasSubstr("unexpected ID"));
}

// Semicolons may surround a statement, even several in a row, and a comment may follow it. The
// comment marker "--" needs a blank after it: the table of syntax errors has "--note" refused.
TEST(ParseTest, AcceptsTheStatementEntryForms) {
  EXPECT_TRUE(MustParse("select 1;").Is<Select>());
  EXPECT_TRUE(MustParse(";;select 1;;").Is<Select>());
  EXPECT_TRUE(MustParse("select 1 -- note").Is<Select>());
  // Here the semicolon inside the comment does no harm because the statement has already been
  // closed by one. Without that, "select 1 -- a;b" is a syntax error at the semicolon, as the
  // error table expects.
  EXPECT_TRUE(MustParse("select 1; -- a;b").Is<Select>());
  EXPECT_TRUE(MustParse("select 1 # note").Is<Select>());

  // A parenthesised query is a Select of all columns over a non-derived subquery.
  auto plain = MustParse("(select a from t)").As<Select>();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(String(*plain), "select * from (select a from t)");
  auto aliased = (*plain->From)[0].As<AliasedTableExpr>();
  ASSERT_NE(aliased, nullptr);
  // The wrapper adds no alias of its own, and IsDerived stays false. This separates a query that
  // was merely parenthesised from a subquery somebody wrote in a FROM clause.
  EXPECT_FALSE(aliased->As.IsSome());
  EXPECT_FALSE(aliased->Expr.As<Subquery>()->IsDerived);
  EXPECT_EQ(plain->OrderBy, nullptr);

  // Clauses behind the closing parenthesis belong to the wrapping select and not to the inner one.
  // The printed text shows it: the ORDER BY and LIMIT stand outside the parentheses.
  auto ordered = MustParse("(select a from t) order by a limit 1").As<Select>();
  ASSERT_NE(ordered, nullptr);
  EXPECT_NE(ordered->OrderBy, nullptr);
  EXPECT_NE(ordered->Limit, nullptr);
  EXPECT_EQ(String(*ordered), "select * from (select a from t) order by a asc limit 1");
}

TEST(ParseTest, ReturnsAConditionalCommentWithoutParsingIt) {
  auto c = MustParse("  /*!40101 SET NAMES utf8 */ ").As<ConditionallyExecutableComment>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->VersionCode, "40101");
  EXPECT_EQ(c->SQL, " SET NAMES utf8 ");

  // The shortest text that counts as a conditional comment: 3 + 5 + 2 = 10 bytes, with 10 - 8 - 2
  // = 0 left for the statement.
  auto empty = MustParse("/*!40101*/").As<ConditionallyExecutableComment>();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->SQL, "");
}

TEST(ParseTest, RefusesAConditionalCommentWithoutItsEnd) {
  // Without its closing "*/" the text is no conditional comment: parsed as SQL it
  // is an unterminated comment, and nothing of it is ever run.
  EXPECT_EQ(ParseError("/*!00000 DROP DATABASE sales2"),
            "unexpected LEX_ERROR at position 30 near /*!00000 DROP DATABASE sales2");
  EXPECT_EQ(ParseError("/*!"), "unexpected LEX_ERROR at position 4 near /*!");
  // With 6 and 9 bytes these two are below the minimum of 10, so they go to the tokenizer as
  // ordinary comments. Nothing remains to parse, and the end of input is reported at length plus
  // 2: 8 and 11.
  EXPECT_EQ(ParseError("/*!4*/"), "unexpected $end at position 8");
  EXPECT_EQ(ParseError("/*!4010*/"), "unexpected $end at position 11");
  // A conditional comment followed by more text is a comment before that text.
  EXPECT_TRUE(MustParse("/*!40101 x */ select 1").Is<Select>());
}

// Each case joins operators of different rank, or several of equal rank, so that the nesting of
// the expected tree depends on precedence and associativity alone. Some also fix the normal form
// of an operator, such as "<>" printed as "!=" and MOD as "%".
TEST(ParseTest, GroupsOperatorsByPrecedence) {
  struct Case {
    std::string expr;
    std::string tree;
  };
  // In this grammar "+" binds tighter than "^", so "a ^ b + c" groups b + c first. OR is weakest,
  // then XOR, then AND, as "a or b xor c and d" shows. Operators of equal rank group from the
  // left: "a - b - c" is (a - b) - c. A leading INTERVAL takes the operand right after it before
  // any multiplication, so "INTERVAL 1 DAY + a * b" multiplies the shifted date by b.
  const std::vector<Case> cases = {
      {"a ^ b + c", "(^ a (+ b c))"},
      {"a & b | c", "(| (& a b) c)"},
      {"a - b - c", "(- (- a b) c)"},
      {"a + b * c", "(+ a (* b c))"},
      {"a * b + c", "(+ (* a b) c)"},
      {"a / b div c % d mod e", "(% (% (div (/ a b) c) d) e)"},
      {"a <> b", "(!= a b)"},
      {"a != b", "(!= a b)"},
      {"INTERVAL 1 DAY + a * b", "(* date_add(a, 1, day) b)"},
      {"INTERVAL 1 DAY + d", "date_add(d, 1, day)"},
      {"d + INTERVAL 1 DAY", "date_add(d, 1, day)"},
      {"a + INTERVAL 1 DAY + b", "(+ date_add(a, 1, day) b)"},
      {"d - INTERVAL 2 Hour", "subdate(d, 2, hour)"},
      {"a or b xor c and d", "(or a (xor b (and c d)))"},
      {"a and b or c", "(or (and a b) c)"},
      {"a && b || c", "(or (and a b) c)"},
      {"not a and b", "(and (not a) b)"},
      {"! a", "(not a)"},
      // ! binds as unary minus does, NOT below the comparisons.
      {"!a = b", "(= (not a) b)"},
      {"a <> !(b)", "(!= a (not (b)))"},
      {"not a = b", "(not (= a b))"},
      {"!!a", "(not (not a))"},
      {"a = 1 and b between 2 and 3", "(and (= a 1) (between b 2 3))"},
      {"a not between 1 and 2 or c", "(or (not between a 1 2) c)"},
      {"a not in (1, 2) and b", "(and (not in a (1, 2)) b)"},
      {"a in (select 1)", "(in/in a (select 1))"},
      {"a not in (select 1)", "(not in/not in a (select 1))"},
      {"a = any (select 1)", "(=/any a (select 1))"},
      {"a >= all (select 1)", "(>=/all a (select 1))"},
      {"a <=> some (select 1)", "(<=>/some a (select 1))"},
      {"a is not true", "(is not a true)"},
      {"a is null = b", "(= (is a null) b)"},
      {"a is not null and b", "(and (is not a null) b)"},
      {"a like 'x%' and b", "(and (like a 'x%' '\\') b)"},
      {"a not like b escape '!'", "(not like a b '!')"},
      {"a like binary b {escape 'e'}", "(like binary a b 'e')"},
      {"a not regexp b", "(not a regexp b)"},
      {"a not rlike b", "(not a rlike b)"},
      {"- 1", "-1"},
      {"+ 1", "1"},
      {"~ 1", "~1"},
      {"- a", "-a"},
      {"case when a then b end", "case when a then b  end"},
      // Adjacent texts are one text; a text after anything else names it.
      {"'a' \"b\" 'c'", "'abc'"},
      {"'' 'a' as x", "'a' as x"},
      {"concat('a' 'b', 'c')", "concat('ab', 'c')"},
      {"1 'b'", "1 as b"},
      {"a 'b'", "a as b"},
      {"date '2024-01-01' 'x'", "date '2024-01-01' as x"},
  };
  // The expression is parsed as the only item of a select without FROM, so text after it that
  // could be an alias is read as one: "1 'b'" yields "1 as b".
  for (const Case& c : cases) EXPECT_EQ(FirstItem("select " + c.expr), c.tree) << c.expr;
}

TEST(ParseTest, GroupsJoinsAndSetOperations) {
  // NATURAL groups from the left with the other join words, as in MySQL.
  EXPECT_EQ(FromTree("select * from a natural join b natural join c"),
            "(natural join (natural join a b) c)");
  EXPECT_EQ(FromTree("select * from a join b natural join c"), "(natural join (join a b) c)");
  EXPECT_EQ(FromTree("select * from a straight_join b natural right join c"),
            "(natural right join (straight_join a b) c)");
  // The ON directly after "a join b" closes that join, so the natural join that follows takes the
  // whole of it as its left side.
  EXPECT_EQ(FromTree("select * from a join b on x natural join c"),
            "(natural join (join a b on x) c)");
  EXPECT_EQ(FromTree("select * from a join b left join c"), "(left join (join a b) c)");
  // With a single ON the chain still groups from the left and the last join takes the condition.
  // Only a second ON changes the nesting, as the cases further down show.
  EXPECT_EQ(FromTree("select * from a join b join c on x"), "(join (join a b) c on x)");
  EXPECT_EQ(FromTree("select * from a straight_join b on x"), "(straight_join a b on x)");
  // The comma binds weaker than JOIN: b and c are joined first, and a remains a separate item of
  // the list.
  EXPECT_EQ(FromTree("select * from a, b join c"), "a , (join b c)");
  // INNER and OUTER are optional words and leave no trace in the tree: INNER JOIN becomes "join",
  // and NATURAL LEFT OUTER JOIN becomes "natural left join".
  EXPECT_EQ(FromTree("select * from a inner join b on x"), "(join a b on x)");
  EXPECT_EQ(FromTree("select * from a natural left outer join b"), "(natural left join a b)");
  // The column needs its back quotes because a bare DATE is refused in this list. The quotes are
  // not part of the name; the printed list shows date without them.
  EXPECT_EQ(FromTree("select * from a join b using (x, `date`)"), "(join a b using x, date)");
  // The {oj ...} escape of ODBC is only a wrapper: the tree is that of the join inside it.
  EXPECT_EQ(FromTree("select * from {oj a left join b on x}"), "(left join a b on x)");
  EXPECT_EQ(FromTree("select * from (a join b)"), "(a join b)");
  // A parenthesised list is its items cross-joined, each a whole chain.
  EXPECT_EQ(FromTree("select * from (a, b) join c on x"), "(join (a cross join b) c on x)");
  // The join inside the list keeps its own condition x, while y goes to the outer join. The comma
  // items on both sides of it become cross joins in the order written.
  EXPECT_EQ(FromTree("select * from a join (b, c join d on x, e) on y"),
            "(join a (b cross join (c join d on x) cross join e) on y)");
  // A second ON is the condition of the join before the one that took the first, as
  // MySQL nests it; after a whole join, or one that takes no nesting, it is refused.
  EXPECT_EQ(FromTree("select * from a join b join c on x on y"), "(join a (b join c on x) on y)");
  EXPECT_EQ(FromTree("select * from a left join b join c using (k) on y"),
            "(left join a (b join c using (k)) on y)");
  // Three joins and three conditions: x goes to the join with d, y to the one with c and z to the
  // one with b, so the conditions are assigned from the inside outwards.
  EXPECT_EQ(FromTree("select * from a join b join c join d on x on y on z"),
            "(join a (b join (c join d on x) on y) on z)");
  EXPECT_EQ(FromTree("select * from a cross join b left join c on x on y"),
            "(cross join a (b left join c on x) on y)");
  // In the first two cases the inner join is already complete, by its own ON or by its
  // parentheses. In the others the first join is a NATURAL or STRAIGHT_JOIN or has a USING list.
  // Only the refusal is checked, not its message.
  for (const char* refused :
       {"select * from a join b on x on y", "select * from (a join b) join c on x on y",
        "select * from a natural join b join c on x on y",
        "select * from a straight_join b join c on x on y",
        "select * from a join b using (k) join c on x on y"}) {
    EXPECT_FALSE(Parse(refused).ok()) << refused;
  }

  // Set operators have equal rank and group from the left, so the union of t and u is formed first
  // and the rows of v are subtracted from it.
  EXPECT_EQ(
      Tree(MustParse("select a from t union all select b from u minus select c from v").get()),
      "(minus (union all select a from t select b from u) select c from v)");
  // UNION DISTINCT is the written form of the default, plain UNION.
  EXPECT_EQ(Tree(MustParse("select a from t union distinct select b from u union all select c "
                           "from v")
                     .get()),
            "(union all (union select a from t select b from u) select c from v)");
  // The ORDER BY is written right after the second select but must end up on the Union. Both sides
  // are checked, since a copy left on the right operand would otherwise go unnoticed.
  auto u = MustParse("select a from t union select b from u order by 1").As<Union>();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->Right.As<Select>()->OrderBy, nullptr);
  EXPECT_NE(u->OrderBy, nullptr);

  auto with = MustParse("with c as (select 1) select x from c").As<Select>();
  ASSERT_NE(with, nullptr);
  EXPECT_NE(with->With, nullptr);
  // The WITH clause is written in front of the first select, yet the Union holds it and the left
  // operand has none, so both operands can refer to c.
  auto with_union = MustParse("with c as (select 1) select x from c union select 2").As<Union>();
  ASSERT_NE(with_union, nullptr);
  EXPECT_NE(with_union->With, nullptr);
  EXPECT_EQ(with_union->Left.As<Select>()->With, nullptr);

  auto recursive =
      MustParse("WITH RECURSIVE c (x, y) AS (SELECT 1, 2) SELECT x FROM c").As<Select>();
  ASSERT_NE(recursive, nullptr);
  EXPECT_TRUE(recursive->With->Recursive);
  // The column names given after the name of the table expression are kept as a list of their own,
  // apart from the select that fills them.
  EXPECT_EQ(String(*(*recursive->With->CTEs)[0]->ColumnExprs), "x, y");
}

// ORDER BY and LIMIT after the last operand of a set operation order and limit its
// whole result; a parenthesised operand keeps its own.
TEST(ParseTest, TrailingOrderAndLimitBelongToTheWholeUnion) {
  // An empty order_by or limit stands for an absent clause. The printed clauses begin with a
  // blank, so the expected texts do too.
  struct Case {
    std::string sql;
    std::string order_by;  // of the outermost Union, as printed
    std::string limit;
    std::string text;  // the statement printed
  };
  // The cases cover each clause alone, both together, a chain of three selects and parenthesised
  // operands. Printing normalises: an ORDER BY without a direction gets "asc", and "limit 4 offset
  // 1" becomes "limit 1, 4". A parenthesised operand prints as "select * from (...)", so its own
  // ORDER BY and LIMIT stay inside the parentheses.
  const std::vector<Case> cases = {
      {"select a from t union select b from u order by 1", " order by 1 asc", "",
       "select a from t union select b from u order by 1 asc"},
      {"select name from c union all select name from p order by name limit 5",
       " order by name asc", " limit 5",
       "select name from c union all select name from p order by name asc limit 5"},
      {"select a from t union select b from u limit 2, 3", "", " limit 2, 3",
       "select a from t union select b from u limit 2, 3"},
      {"select 'x' union select 'y' order by 1", " order by 1 asc", "",
       "select 'x' union select 'y' order by 1 asc"},
      {"select a from t union select b from u union select c from v order by a desc",
       " order by a desc", "",
       "select a from t union select b from u union select c from v order by a desc"},
      {"(select a from t order by a limit 2) union (select b from u) order by 1 limit 3",
       " order by 1 asc", " limit 3",
       "select * from (select a from t order by a asc limit 2) union select * from (select b "
       "from u) order by 1 asc limit 3"},
      {"(select 1) union (select 2) limit 1", "", " limit 1",
       "select * from (select 1) union select * from (select 2) limit 1"},
      {"(select 1) union (select 2) limit 4 offset 1", "", " limit 1, 4",
       "select * from (select 1) union select * from (select 2) limit 1, 4"},
      {"select a from t union (select b from u order by b limit 1)", "", "",
       "select a from t union select * from (select b from u order by b asc limit 1)"},
      {"select a from t union select b from u", "", "", "select a from t union select b from u"},
  };
  for (const Case& c : cases) {
    Statement s = MustParse(c.sql);
    auto u = s.As<Union>();
    ASSERT_NE(u, nullptr) << c.sql;
    // A null clause is mapped to the empty string before printing, because String needs an object
    // to work on.
    EXPECT_EQ(u->OrderBy == nullptr ? "" : String(*u->OrderBy), c.order_by) << c.sql;
    EXPECT_EQ(u->Limit == nullptr ? "" : String(*u->Limit), c.limit) << c.sql;
    EXPECT_EQ(String(*u), c.text) << c.sql;
    // The right operand holds no trailing clause, and the printed text parses back
    // to the same tree.
    ASSERT_NE(u->Right.As<Select>(), nullptr) << c.sql;
    // The right operand is a Select in both forms: a bare select, or the wrapper around a
    // parenthesised one. For "union (select b from u order by b limit 1)" the wrapper has no
    // clauses, and the inner query keeps its own.
    EXPECT_EQ(u->Right.As<Select>()->OrderBy, nullptr) << c.sql;
    EXPECT_EQ(u->Right.As<Select>()->Limit, nullptr) << c.sql;
    // The printed text is parsed and printed once more and has to come out unchanged. This would
    // fail if the printer put a clause where the parser reads it as belonging to another select.
    EXPECT_EQ(String(*MustParse(c.text)), c.text) << c.sql;
  }
  // The same after WITH: the common table expressions belong to the whole union.
  for (const auto& [sql, order_by, limit] : std::vector<std::array<std::string, 3>>{
           {"with q as (select 1 as x) select 0 from p union all (select x from q) limit 2", "",
            " limit 2"},
           {"with q as (select 1 as x) select 0 from p union (select x from q) limit 1 offset 2",
            "", " limit 2, 1"},
           {"with q as (select 1 as x) select 0 from p union (select x from q) limit 2, 1", "",
            " limit 2, 1"},
           {"with q as (select 1 as x) select 0 as a from p union all (select x from q limit 1) "
            "order by a desc limit 3",
            " order by a desc", " limit 3"}}) {
    // Both spellings of an offset are in the table: "limit 1 offset 2" and "limit 2, 1" mean one
    // row after skipping two, and both print as " limit 2, 1".
    auto u = MustParse(sql).As<Union>();
    ASSERT_NE(u, nullptr) << sql;
    EXPECT_NE(u->With, nullptr) << sql;
    EXPECT_EQ(u->OrderBy == nullptr ? "" : String(*u->OrderBy), order_by) << sql;
    EXPECT_EQ(u->Limit == nullptr ? "" : String(*u->Limit), limit) << sql;
    ASSERT_NE(u->Right.As<Select>(), nullptr) << sql;
    // In the last case the parenthesised operand has a limit of 1 and the union a limit of 3. The
    // wrapper's own Limit is still null, because the inner one sits a level deeper.
    EXPECT_EQ(u->Right.As<Select>()->Limit, nullptr) << sql;
  }
  // Clauses in front of a further set operator stay with the set operation before
  // it; the algebrizer refuses that form.
  for (const std::string sql : {"select a from t union select b from u limit 1 union select c",
                                "(select a) union (select b) limit 1 union select c"}) {
    // The chain groups from the left, so the outer Union has the first two selects as its Left and
    // the third as its Right. The limit was written before the second UNION, so it is found on the
    // Left and not on the outer node.
    auto outer = MustParse(sql).As<Union>();
    ASSERT_NE(outer, nullptr) << sql;
    EXPECT_EQ(outer->Limit, nullptr) << sql;
    ASSERT_NE(outer->Left.As<Union>(), nullptr) << sql;
    EXPECT_NE(outer->Left.As<Union>()->Limit, nullptr) << sql;
  }
  // A SELECT without FROM takes ORDER BY as MySQL does.
  auto plain = MustParse("select 1 order by 1").As<Select>();
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(plain->OrderBy, nullptr);
}

// A clause that was not written is a null pointer, while Lock is a plain string and therefore
// empty. Code that reads a Select has to test the clauses before following them.
TEST(ParseTest, BuildsQueryClauses) {
  auto plain = MustParse("SELECT 1").As<Select>();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->From, nullptr);
  EXPECT_EQ(plain->Where, nullptr);
  EXPECT_EQ(plain->Having, nullptr);
  EXPECT_EQ(plain->Limit, nullptr);
  EXPECT_EQ(plain->With, nullptr);
  EXPECT_EQ(plain->Comments, nullptr);
  EXPECT_FALSE(plain->QueryGlobals->Distinct);
  EXPECT_EQ(plain->Lock, "");

  // The two spellings name the numbers in opposite order: in "5, 10" the offset comes first, in
  // "10 offset 5" the row count does. Both have to give offset 5 and count 10.
  for (const char* sql : {"select a from t limit 5, 10", "select a from t limit 10 offset 5"}) {
    auto s = MustParse(sql).As<Select>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(String(*s->Limit->Offset), "5") << sql;
    EXPECT_EQ(String(*s->Limit->Rowcount), "10") << sql;
  }
  EXPECT_FALSE(MustParse("select a from t limit 10").As<Select>()->Limit->Offset);

  // Lock holds a fixed lower-case text with its leading blank, whatever letter case was written;
  // the second check uses mixed case for that reason.
  EXPECT_EQ(MustParse("select a from t lock in share mode").As<Select>()->Lock,
            " lock in share mode");
  EXPECT_EQ(MustParse("select a from t LOCK IN Share MODE").As<Select>()->Lock,
            " lock in share mode");
  EXPECT_EQ(MustParse("select a from t for update").As<Select>()->Lock, " for update");
  EXPECT_EQ(MustParse("select /* hint */ a from t").As<Select>()->Comments, nullptr);

  // The word AS is optional, and the alias may be a name or a quoted string. All four forms give
  // the same tree.
  for (const char* sql : {"select a b", "select a as b", "select a 'b'", "select a as 'b'"}) {
    EXPECT_EQ(FirstItem(sql), "a as b") << sql;
  }
  // PRECISION after an expression is accepted but is not taken as an alias, unlike the "b" in the
  // cases above.
  EXPECT_EQ(FirstItem("select a precision"), "a");
  EXPECT_EQ(FirstItem("select t.*"), "t.*");
  EXPECT_EQ(FirstItem("select d.t.*"), "d.t.*");
  // STATUS is a keyword that may stand as a name, so it needs no quotes and keeps its letter case.
  // SELECT may not, hence the back quotes around the second item.
  EXPECT_EQ(FirstItem("select Status, `select`"), "Status");
  EXPECT_EQ(FirstItem("select d.t.c"), "d.t.c");
  EXPECT_EQ(FirstItem("select unknown"), "unknown");
  EXPECT_EQ(FromTree("select * from .t"), "t");
  EXPECT_EQ(FromTree("select * from t use index (i1, i2)"), "t use index (i1, i2)");

  // The two modifiers may come in either order and are independent flags; neither may switch off
  // the other.
  auto both = MustParse("SELECT STRAIGHT_JOIN DISTINCT a FROM t").As<Select>();
  EXPECT_TRUE(both->QueryGlobals->Distinct && both->QueryGlobals->StraightJoin);
  auto both2 = MustParse("SELECT DISTINCT STRAIGHT_JOIN a FROM t").As<Select>();
  EXPECT_TRUE(both2->QueryGlobals->Distinct && both2->QueryGlobals->StraightJoin);

  // The clauses print in the order of the grammar. Only the second ORDER BY item gains a
  // direction, since the first one has its own.
  EXPECT_EQ(String(*MustParse("select a, count(*) from t where b = 1 group by a having "
                              "count(*) > 1 order by a desc, 2")),
            "select a, count(*) from t where b = 1 group by a having count(*) > 1 order by a "
            "desc, 2 asc");
}

TEST(ParseTest, BuildsFunctionCallForms) {
  struct Case {
    std::string expr;
    std::string tree;
  };
  // Different spellings end in one call form. CAST becomes convert, NCHAR becomes char, and
  // INTEGER and SQL_BIGINT become signed. "adddate(d, 5)" gains the unit day, and the "sql_tsi_"
  // prefix of a unit is dropped. TRIM puts the string first, then the side and the text to remove,
  // with 'both' as the side when none is written. Functions such as current_timestamp may be
  // written without parentheses and print with them.
  const std::vector<Case> cases = {
      {"CAST(x AS CHAR(10))", "convert(x, char(10))"},
      {"CAST(x AS NCHAR(3))", "convert(x, char(3))"},
      {"CAST(x AS BINARY(4))", "convert(x, binary(4))"},
      {"CAST(x AS BINARY)", "convert(x, binary)"},
      {"CONVERT(x, CHAR)", "convert(x, char)"},
      {"cast(x as integer)", "convert(x, signed)"},
      {"cast(x as sql_bigint)", "convert(x, signed)"},
      {"cast(x as decimal(10,2))", "convert(x, decimal(10,2))"},
      {"cast(x as decimal(5))", "convert(x, decimal(5))"},
      {"cast(x as decimal)", "convert(x, decimal)"},
      {"cast(x as unsigned integer)", "convert(x, unsigned)"},
      {"current_timestamp", "current_timestamp()"},
      {"current_timestamp()", "current_timestamp()"},
      {"current_timestamp(3)", "current_timestamp(3)"},
      {"utc_timestamp(6)", "utc_timestamp(6)"},
      {"utc_date", "utc_date()"},
      {"adddate(d, 5)", "adddate(d, 5, day)"},
      {"adddate(d, interval 5 hour)", "adddate(d, 5, hour)"},
      {"subdate(d, 5)", "subdate(d, 5, day)"},
      {"date_sub(d, interval 1 year_month)", "date_sub(d, 1, year_month)"},
      {"extract(year from d)", "extract(year, d)"},
      {"timestampdiff(sql_tsi_day, a, b)", "timestampdiff(day, a, b)"},
      {"timestampadd(minute, 1, b)", "timestampadd(minute, 1, b)"},
      {"trim(leading 'x' from s)", "trim(s, 'leading', 'x')"},
      {"trim('x' from s)", "trim(s, 'both', 'x')"},
      {"trim(s)", "trim(s)"},
      {"substring(s from 2 for 3)", "substring(s, 2, 3)"},
      {"substr(s, 2)", "substr(s, 2)"},
      {"MID(s from 2 for 3)", "mid(s, 2, 3)"},
      {"mid(s from -2)", "mid(s, -2)"},
      {"mid(s, 2)", "mid(s, 2)"},
      {"mid + 1", "(+ mid 1)"},
      {"Now()", "now()"},
      {"NOW()", "now()"},
      {"count(*)", "count(*)"},
      {"count(distinct a, b)", "count(distinct a, b)"},
      {"database()", "database()"},
      {"schema()", "schema()"},
      {"user()", "user()"},
      {"mod(a, b)", "mod(a, b)"},
      {"a mod b", "(% a b)"},
      {"interval(a, b, c)", "interval(a, b, c)"},
      {"interval(a) + 1", "(+ interval(a) 1)"},
      // A unit after the parenthesis makes the parenthesised amount of an interval.
      {"d - interval (n - 1) day", "subdate(d, (- n 1), day)"},
      {"d + interval (2) month", "date_add(d, 2, month)"},
      {"interval (n) hour + d", "date_add(d, n, hour)"},
      {"adddate(d, interval (0 * 5) week)", "adddate(d, (* 0 5), week)"},
      {"subdate(d, interval (n) day)", "subdate(d, n, day)"},
      {"adddate(d, interval(n, 5))", "adddate(d, interval(n, 5), day)"},
      // Two or more arguments make the function, the amount of an interval included.
      {"d + interval interval(n, 5, 100) quarter", "date_add(d, interval(n, 5, 100), quarter)"},
      {"d - interval interval(n, 5) day", "subdate(d, interval(n, 5), day)"},
      {"interval interval(n, 5, 100) day + d", "date_add(d, interval(n, 5, 100), day)"},
      {"date_add(d, interval interval(n, 5) day)", "date_add(d, interval(n, 5), day)"},
      {"d + interval interval(n, 5) day + interval 1 day",
       "date_add(date_add(d, interval(n, 5), day), 1, day)"},
      {"d + interval 1 + interval(n, 5) day", "date_add(d, (+ 1 interval(n, 5)), day)"},
      {"if(a, b, c)", "if(a, b, c)"},
      {"left(s, 2)", "left(s, 2)"},
      {"{fn now()}", "now()"},
      {"values(a)", "values(a)"},
      {"year(d)", "year(d)"},
      {"my_func(distinct a)", "my_func(distinct a)"},
      {"{d '2020-01-02'}", "date '2020-01-02'"},
      {"{TS '2020-01-02 00:00:00'}", "timestamp '2020-01-02 00:00:00'"},
      {"date '2020-01-02'", "date '2020-01-02'"},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstItem("select " + c.expr), c.tree) << c.expr;
  // FROM inside the parentheses belongs to MID and SUBSTRING alone.
  for (const char* refused : {"select left(s from 2)", "select f(s from 2 for 3)"}) {
    // The expressions are the same as accepted ones except for the function's name: "mid(s from
    // -2)" parses, "left(s from 2)" does not.
    EXPECT_FALSE(Parse(refused).ok()) << refused;
  }

  Statement s = MustParse("select group_concat(distinct a order by b separator ';') from t");
  // The select item is a NonStarExpr that holds the alias and the expression, so the call is
  // reached through its Expr. DISTINCT, ORDER BY and SEPARATOR are separate fields of the call.
  auto gc = (*s.As<Select>()->SelectExprs)[0].As<NonStarExpr>()->Expr.As<FuncExpr>();
  ASSERT_NE(gc, nullptr);
  EXPECT_TRUE(gc->Distinct);
  EXPECT_NE(gc->OrderBy, nullptr);
  EXPECT_EQ(gc->Separator.Else("none"), ";");
  Statement plain = MustParse("select group_concat(a) from t");
  auto gc2 = (*plain.As<Select>()->SelectExprs)[0].As<NonStarExpr>()->Expr.As<FuncExpr>();
  EXPECT_EQ(gc2->OrderBy, nullptr);
  // Without SEPARATOR the field stays unset; the parser fills in no default, so a reader can tell
  // an omitted separator from a written one.
  EXPECT_FALSE(gc2->Separator.IsSome());
}

// These texts are refused with their own messages instead of "unexpected NAME". The position
// suffix is the same, and it tells how far the parser had read when the construct was refused.
TEST(ParseTest, RefusesUnsupportedDefinitionsWithTheirMessages) {
  struct Case {
    std::string sql;
    std::string error;
  };
  // The position often lies behind the construct. For the temporary table it is 34, the end of
  // input for a text of 32 bytes, so the refusal comes after the whole statement. For the BLOB
  // column of such a table it is also 34, but there it stands for the closing parenthesis at
  // offset 32, before the table is complete. The words after LOCK IN are compared late too: 37 is
  // the end of a text of 35 bytes. An integer that does not fit gets the same message as a
  // fraction.
  const std::vector<Case> cases = {
      {"create temporary table t (a int)", "temporary tables are not supported at position 34"},
      {"create table t (a int primary key)",
       "PRIMARY KEYS are not supported at this time at position 35"},
      {"create table t (a int key)", "PRIMARY KEYS are not supported at this time at position 27"},
      {"create table t (a int auto_increment primary key)",
       "PRIMARY KEYS are not supported at this time at position 50"},
      {"create table t (a int auto_increment)",
       "AUTO_INCREMENT is not supported at this time at position 38"},
      {"create table t (fulltext unique key (a))",
       "indexes cannot be both UNIQUE and FULLTEXT at position 41"},
      {"create table t (a serial)", "SERIAL is not supported at position 26"},
      {"create table t (a year)", "YEAR is not supported at position 24"},
      {"create table t (a mediumblob)", "MEDIUMBLOB is not supported at position 30"},
      {"create table t (a binary(4))", "BINARY is not supported at position 26"},
      {"create table t (a blob(10))", "BLOB is not supported at position 24"},
      {"create table t (a enum)", "ENUM is not supported at position 24"},
      {"create table t (a set)", "SET is not supported at position 23"},
      {"create table t (a int(1.5))",
       "width for datatype must be an integer, not a float at position 28"},
      {"create table t (a int(0x10))",
       "width for datatype must be an integer, not a float at position 29"},
      {"create table t (a int(99999999999999999999))",
       "width for datatype must be an integer, not a float at position 45"},
      {"create table t (a int default 0)", "only NULL defaults are supported at position 33"},
      {"create table t (a int default null + 1)",
       "only NULL defaults are supported at position 40"},
      {"create table t (index i using btree (a))", "index types are not supported at position 38"},
      {"create table t (key i using hash (a))", "index types are not supported at position 35"},
      // Column types are checked before TEMPORARY.
      {"create temporary table t (a blob)", "BLOB is not supported at position 34"},
      {"select a from t lock in shared mode", "expecting share at position 37"},
      // (1, 2) is the INTERVAL function's, so the unit word has nothing to follow.
      {"select d - interval (1, 2) day", "unexpected DAY at position 31 near day"},
      {"select a from t lock in share mood", "expecting mode at position 36"},
      {"select {x '1'}", "expecting d, t, or ts at position 16"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.sql), c.error) << c.sql;
}

TEST(ParseTest, BuildsDataDefinition) {
  auto ct = MustParse(
                "CREATE TABLE t (a INT(11) NOT NULL, b VARCHAR(255) COMMENT 'x', KEY idx (a "
                "DESC)) ENGINE=InnoDB DEFAULT CHARSET=utf8")
                .As<CreateTable>();
  ASSERT_NE(ct, nullptr);
  // Columns and keys share one list in the order written, so the test picks each by its index and
  // casts it to the expected class.
  ASSERT_EQ(ct->Definitions.size(), 3u);
  auto a = ct->Definitions[0].As<ColumnDefinition>();
  EXPECT_EQ(a->Type.BaseType, "int");
  EXPECT_EQ(a->Type.Width.Else(0), 11);
  EXPECT_FALSE(a->Null);
  auto b = ct->Definitions[1].As<ColumnDefinition>();
  EXPECT_EQ(b->Type.BaseType, "varchar");
  // A column is nullable unless NOT NULL is written: b says nothing about it and has Null set,
  // while a has it cleared.
  EXPECT_TRUE(b->Null);
  EXPECT_EQ(b->Comment.Else(""), "x");
  auto idx = ct->Definitions[2].As<IndexDefinition>();
  EXPECT_EQ(idx->Name.Else(""), "idx");
  ASSERT_EQ(idx->KeyParts.size(), 1u);
  // -1 stands for a descending key part.
  EXPECT_EQ(idx->KeyParts[0].Direction, -1);
  // ENGINE and DEFAULT CHARSET are kept as two separate options although no comma stands between
  // them. The first is checked to be of the ignored kind.
  ASSERT_EQ(ct->TableOptions.size(), 2u);
  EXPECT_TRUE(ct->TableOptions[0].Is<IgnoredTableOption>());

  auto types = MustParse(
                   "CREATE TABLE t (a DECIMAL(10,2), b DOUBLE PRECISION, c INT(010), d "
                   "INT UNIQUE KEY, e INT DEFAULT NULL), COMMENT 'x'")
                   .As<CreateTable>();
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->Definitions[0].As<ColumnDefinition>()->Type.BaseType, "decimal");
  // DECIMAL(10,2) is accepted, but its numbers are not stored as a width, so Width stays unset.
  EXPECT_FALSE(types->Definitions[0].As<ColumnDefinition>()->Type.Width.IsSome());
  EXPECT_EQ(types->Definitions[1].As<ColumnDefinition>()->Type.BaseType, "double");
  // The width is read as decimal digits even with a leading zero: 010 is ten and not the octal
  // eight.
  EXPECT_EQ(types->Definitions[2].As<ColumnDefinition>()->Type.Width.Else(0), 10);
  EXPECT_TRUE(types->Definitions[3].As<ColumnDefinition>()->Unique);
  ASSERT_EQ(types->TableOptions.size(), 1u);
  EXPECT_EQ(types->TableOptions[0].As<TableComment>()->Text, "x");

  auto ft = MustParse("create table t (fulltext index (a))").As<CreateTable>();
  auto ftidx = ft->Definitions[0].As<IndexDefinition>();
  EXPECT_TRUE(ftidx->FullText);
  // An index may be written without a name; the field is then unset rather than an empty string.
  EXPECT_FALSE(ftidx->Name.IsSome());

  auto alter = MustParse("ALTER TABLE t CHANGE a b, DROP COLUMN c, RENAME TO u").As<AlterTable>();
  ASSERT_NE(alter, nullptr);
  ASSERT_EQ(alter->Specs->size(), 3u);
  // CHANGE with two names and no type counts as a rename of the column. One statement may hold
  // several changes, and Specs keeps them in the order written.
  EXPECT_EQ((*alter->Specs)[0]->Type, "rename_column");
  EXPECT_EQ((*alter->Specs)[0]->NewColumn->Name, "b");
  EXPECT_EQ((*alter->Specs)[1]->Type, "drop_column");
  EXPECT_EQ((*alter->Specs)[2]->Type, "rename_table");
  EXPECT_EQ((*alter->Specs)[2]->NewTable->Name, "u");
  // MODIFY accepts TIME and YEAR, which CREATE TABLE refuses; the word COLUMN in front of the name
  // is optional.
  EXPECT_EQ((*MustParse("alter table t modify a time").As<AlterTable>()->Specs)[0]->NewColumnType,
            "time");
  EXPECT_EQ(
      (*MustParse("alter table t modify column a year").As<AlterTable>()->Specs)[0]->NewColumnType,
      "year");
  // Although it starts as ALTER TABLE, this form does not give an AlterTable but an
  // IgnoredStatement with a DisableKeys inside.
  auto keys = MustParse("ALTER TABLE t DISABLE KEYS").As<IgnoredStatement>();
  ASSERT_NE(keys, nullptr);
  EXPECT_TRUE(keys->Statement.Is<DisableKeys>());

  // TEMPORARY is accepted when dropping a table, unlike when creating one. The trailing word is
  // stored in lower case.
  auto drop = MustParse("DROP TEMPORARY TABLE IF EXISTS d.t RESTRICT").As<DropTable>();
  ASSERT_NE(drop, nullptr);
  EXPECT_TRUE(drop->IfExists);
  EXPECT_EQ(drop->Opt.Else(""), "restrict");
  EXPECT_EQ(String(*drop->Name), "d.t");

  auto rename = MustParse("RENAME TABLE a TO b, c TO d").As<RenameTable>();
  ASSERT_EQ(rename->Renames->size(), 2u);
  EXPECT_EQ((*rename->Renames)[1]->NewTable->Name, "d");

  // INTO may be left out and VALUE may replace VALUES. No column list gives an empty Columns, the
  // same as the written "()" in the next statement.
  auto insert = MustParse("INSERT t VALUE (1, 'x'), (DEFAULT, NULL)").As<Insert>();
  ASSERT_NE(insert, nullptr);
  EXPECT_TRUE(insert->Columns.empty());
  ASSERT_EQ(insert->Values->size(), 2u);
  // DEFAULT and NULL in a row are nodes of their own kinds, not names or strings.
  EXPECT_TRUE((*(*insert->Values)[1])[0].Is<Default>());
  EXPECT_TRUE((*(*insert->Values)[1])[1].Is<NullVal>());
  auto empty = MustParse("INSERT INTO t () VALUES ()").As<Insert>();
  EXPECT_TRUE(empty->Columns.empty());
  EXPECT_TRUE((*empty->Values)[0]->empty());
  auto skipped = MustParse("INSERT INTO t VALUES (, 1)").As<Insert>();
  // A comma with nothing before it adds no value, so the row holds only the 1.
  EXPECT_EQ((*skipped->Values)[0]->size(), 1u);

  auto db = MustParse("create database if not exists x").As<CreateDatabase>();
  EXPECT_TRUE(db->IfNotExists);
  EXPECT_EQ(db->Name, "x");
}

// CREATE TABLE and ALTER TABLE ... MODIFY accept different sets of types, so each type is tried in
// both places. The stored name is a fixed lower-case text and not what was written.
TEST(ParseTest, NamesColumnTypesByFixedTexts) {
  struct Case {
    std::string written;
    std::string in_create;  // "-" where the type is no alternative there
    std::string in_modify;
  };
  // Some types exist on one side only: BIT, SMALLINT and CHAR can be created but not used in
  // MODIFY, while YEAR, TIME and BINARY are the other way round. BOOL and BOOLEAN differ as well,
  // since only the longer name works in both. DOUBLE PRECISION is stored as "double".
  const std::vector<Case> cases = {
      {"BOOL", "bool", "-"},
      {"Boolean", "boolean", "boolean"},
      {"DATE", "date", "date"},
      {"YEAR", "-", "year"},
      {"BIT", "bit", "-"},
      {"TINYINT", "tinyint", "tinyint"},
      {"SMALLINT", "smallint", "-"},
      {"INT", "int", "int"},
      {"INTEGER", "integer", "integer"},
      {"BIGINT", "bigint", "bigint"},
      {"DATETIME", "datetime", "datetime"},
      {"TIMESTAMP", "timestamp", "timestamp"},
      {"TIME", "-", "time"},
      {"CHAR", "char", "-"},
      {"VARCHAR", "varchar", "varchar"},
      {"TEXT", "text", "text"},
      {"BINARY", "-", "binary"},
      {"TINYTEXT", "tinytext", "-"},
      {"MEDIUMTEXT", "mediumtext", "-"},
      {"LONGTEXT", "longtext", "-"},
      {"DECIMAL", "decimal", "decimal"},
      {"NUMERIC", "numeric", "numeric"},
      {"FLOAT", "float", "float"},
      {"DOUBLE", "double", "double"},
      {"DOUBLE PRECISION", "double", "-"},
  };
  for (const Case& c : cases) {
    Result<Statement> created = Parse("create table t (a " + c.written + ")");
    // The "-" is a marker of this table and is never compared with a type name; for such a type a
    // refusal with whatever message is enough.
    if (c.in_create == "-") {
      EXPECT_FALSE(created.ok()) << c.written;
    } else {
      ASSERT_TRUE(created.ok()) << c.written;
      auto ct = created->As<CreateTable>();
      EXPECT_EQ(ct->Definitions[0].As<ColumnDefinition>()->Type.BaseType, c.in_create) << c.written;
    }
    Result<Statement> modified = Parse("alter table t modify a " + c.written);
    if (c.in_modify == "-") {
      EXPECT_FALSE(modified.ok()) << c.written;
    } else {
      ASSERT_TRUE(modified.ok()) << c.written;
      EXPECT_EQ((*modified->As<AlterTable>()->Specs)[0]->NewColumnType, c.in_modify) << c.written;
    }
  }
  // Printing shows what the tree keeps. The width of int(4) survives, but the numbers of
  // float(10,2) do not. An explicit NULL is the default and disappears. Of the table options only
  // the comment is printed, and key parts get an explicit direction.
  EXPECT_EQ(String(*MustParse("create table t (a int(4) null comment 'c', b varchar(10) not null "
                              "unique, c float(10,2), key (a), unique index i (b asc, c desc)) "
                              "engine = x, default character set = utf8, charset y comment = 'z'")),
            "create table t(a int(4) comment 'c', b varchar(10) not null unique, c float, "
            "index(a asc), unique index `i`(b asc, c desc)) comment = 'z'");
}

TEST(ParseTest, BuildsAdministrativeStatements) {
  auto names = MustParse("SET NAMES utf8").As<Set>();
  ASSERT_NE(names, nullptr);
  // SET NAMES is rewritten into assignments to three session variables, so later code needs no
  // separate node for it. The unquoted name becomes a string value.
  EXPECT_EQ(String(*names),
            "set @@character_set_client = 'utf8', @@character_set_results = 'utf8', "
            "@@character_set_connection = 'utf8'");
  // COLLATE adds a fourth assignment, for the collation of the connection. The next check shows
  // that the collation may also be written without quotes.
  EXPECT_EQ(MustParse("SET NAMES 'utf8mb4' COLLATE 'utf8mb4_general_ci'").As<Set>()->Exprs->size(),
            4u);
  EXPECT_EQ(String(*MustParse("SET NAMES 'utf8mb4' COLLATE utf8mb4_bin")),
            "set @@character_set_client = 'utf8mb4', @@character_set_results = 'utf8mb4', "
            "@@character_set_connection = 'utf8mb4', @@collation_connection = 'utf8mb4_bin'");
  auto charset = MustParse("SET CHARACTER SET latin1").As<Set>();
  // Unlike SET NAMES, this form takes the connection's collation from another variable. The third
  // value is therefore a column reference and not a string, which also shows in the missing quotes
  // of the printed text.
  EXPECT_TRUE((*charset->Exprs)[2]->Expr.Is<ColName>());
  EXPECT_EQ(String(*charset),
            "set @@character_set_client = 'latin1', @@character_set_results = 'latin1', "
            "@@collation_connection = @@collation_database");
  auto unscoped_tx = MustParse("SET TRANSACTION READ ONLY").As<Set>();
  ASSERT_NE(unscoped_tx, nullptr);
  // Scope stays empty when no scope is written, although the first comment item says "session".
  // For SET TRANSACTION the scope is read from the items, and the statement assigns nothing.
  EXPECT_EQ(unscoped_tx->Scope, "");
  EXPECT_TRUE(unscoped_tx->Exprs == nullptr || unscoped_tx->Exprs->empty());
  EXPECT_THAT(unscoped_tx->Comments->Items,
              ::testing::ElementsAre("session", "transaction", "read only"));
  EXPECT_EQ(MustParse("SET GLOBAL TRANSACTION ISOLATION LEVEL SERIALIZABLE")
                .As<Set>()
                ->Comments->Items[2],
            "isolation level serializable");
  EXPECT_EQ(MustParse("set global max_connections = 10").As<Set>()->Scope, "global");

  auto tx = MustParse("SET TRANSACTION ISOLATION LEVEL READ COMMITTED, READ ONLY").As<Set>();
  ASSERT_NE(tx, nullptr);
  // The items are scope, the word "transaction" and the characteristics. Several characteristics
  // are joined by a comma into the one third item and do not become further items.
  EXPECT_THAT(tx->Comments->Items, ::testing::ElementsAre("session", "transaction",
                                                          "isolation level read committed, "
                                                          "read only"));
  EXPECT_EQ(MustParse("SET GLOBAL TRANSACTION READ WRITE").As<Set>()->Comments->Items[0], "global");

  auto values = MustParse("SET a = ON, b = OFF, c = DEFAULT").As<Set>();
  // ON and OFF turn into the numbers 1 and 0, and DEFAULT turns into the string 'default'.
  EXPECT_EQ(String(*values), "set a = 1, b = 0, c = 'default'");
  auto scoped = MustParse("set session autocommit = 1").As<Set>();
  EXPECT_EQ(scoped->Scope, "session");
  // A scope written as part of the variable stays in its name, while the keyword form above puts
  // it into Scope. Code that looks for the scope has to know both places.
  EXPECT_EQ(String(*(*MustParse("set @@session.sql_mode = 'x'").As<Set>()->Exprs)[0]->Name),
            "@@session.sql_mode");

  // KILL without a word means the connection, the same as with CONNECTION written out.
  EXPECT_EQ(MustParse("KILL 5").As<Kill>()->Scope, "connection");
  EXPECT_EQ(MustParse("KILL QUERY 5").As<Kill>()->Scope, "query");
  EXPECT_EQ(MustParse("KILL CONNECTION 5").As<Kill>()->Scope, "connection");
  EXPECT_EQ(MustParse("USE `select`").As<Use>()->DBName, "select");
  EXPECT_EQ(MustParse("flush logs").As<Flush>()->Kind, "logs");
  EXPECT_EQ(MustParse("flush sample").As<Flush>()->Kind, "sample");

  auto locks =
      MustParse("LOCK TABLES t READ LOCAL, u AS x LOW_PRIORITY WRITE").As<IgnoredStatement>();
  ASSERT_NE(locks, nullptr);
  auto list = locks->Statement.As<LockTables>();
  ASSERT_EQ(list->LockList.size(), 2u);
  // LOCAL and LOW_PRIORITY are accepted and dropped: the stored lock type is just "read" or
  // "write".
  EXPECT_EQ(list->LockList[0].LockType.Text, "read");
  EXPECT_EQ(list->LockList[1].LockType.Text, "write");
  EXPECT_EQ(list->LockList[1].Alias.Else(""), "x");
  EXPECT_TRUE(MustParse("UNLOCK TABLES").Is<IgnoredStatement>());
  EXPECT_TRUE(MustParse("ENABLE KEYS").Is<IgnoredStatement>());

  auto table = MustParse("DESC t").As<Explain>();
  // DESC, DESCRIBE and EXPLAIN all give an Explain, and Section tells the two uses apart: "table"
  // for a table with an optional column, "plan" for a query. ExplainType is empty unless a word
  // such as EXTENDED or a FORMAT is given.
  EXPECT_EQ(table->Section, "table");
  EXPECT_EQ(MustParse("EXPLAIN t c").As<Explain>()->Column->Name, "c");
  auto plan = MustParse("EXPLAIN (SELECT 1)").As<Explain>();
  EXPECT_EQ(plan->Section, "plan");
  EXPECT_EQ(plan->ExplainType, "");
  EXPECT_TRUE(plan->Statement.Is<Select>());
  EXPECT_EQ(MustParse("EXPLAIN FORMAT=JSON SELECT 1").As<Explain>()->ExplainType, "json");
  // The connection number is kept as text.
  EXPECT_EQ(MustParse("EXPLAIN FOR CONNECTION 7").As<Explain>()->Connection.Else(""), "7");
  EXPECT_EQ(MustParse("EXPLAIN EXTENDED SELECT 1").As<Explain>()->ExplainType, "extended");
  EXPECT_EQ(MustParse("DESC PARTITIONS SELECT 1").As<Explain>()->ExplainType, "partitions");
  EXPECT_EQ(MustParse("DESCRIBE FORMAT=TRADITIONAL SELECT 1").As<Explain>()->ExplainType,
            "traditional");
  auto quoted_column = MustParse("DESC t 'c'").As<Explain>();
  EXPECT_EQ(quoted_column->Section, "table");
  EXPECT_EQ(quoted_column->Column->Name, "c");
}

// Section names the kind of SHOW in a fixed lower-case form, mostly the words written. FIELDS
// becomes "columns", INDEX becomes "indexes" and DBS becomes "databases", but KEYS and SCHEMAS
// keep their own words.
TEST(ParseTest, BuildsShowForms) {
  struct Case {
    std::string sql;
    std::string section;
    std::string modifier;
  };
  // Modifier has several uses. It is the scope for VARIABLES and STATUS, with "session" when none
  // is written, and "full" after the word FULL. Elsewhere it can be a name, such as the engine,
  // the user or the channel. CREATE DATABASE stores the text "IF NOT EXISTS" there, while CREATE
  // SCHEMA stores the name, so the two are not interchangeable. SHOW CREATE TABLE leaves it empty.
  const std::vector<Case> cases = {
      {"SHOW TRIGGERS", "triggers", ""},
      {"SHOW TABLE STATUS", "table status", ""},
      {"SHOW COUNT(*) ERRORS", "count(*) errors", ""},
      {"SHOW COUNT(*) WARNINGS", "count(*) warnings", ""},
      {"SHOW VARIABLES", "variables", "session"},
      {"SHOW GLOBAL STATUS", "status", "global"},
      {"SHOW TABLES", "tables", ""},
      {"SHOW FULL TABLES FROM db", "tables", "full"},
      {"SHOW FULL PROCESSLIST", "processlist", "full"},
      {"SHOW FIELDS FROM t", "columns", ""},
      {"SHOW INDEX FROM t", "indexes", ""},
      {"SHOW KEYS IN t", "keys", ""},
      {"SHOW DBS", "databases", ""},
      {"SHOW CHARACTER SET", "charset", ""},
      {"SHOW CREATE DATABASE IF NOT EXISTS d", "create database", "IF NOT EXISTS"},
      {"SHOW CREATE VIEW v", "create view", "v"},
      {"SHOW ENGINE innodb STATUS", "engine", "innodb"},
      {"SHOW STORAGE ENGINES", "engines", ""},
      {"SHOW GRANTS FOR u", "grants", "u"},
      {"SHOW SLAVE STATUS FOR CHANNEL c", "slave status", "c"},
      {"SHOW BINLOG EVENTS IN 'x' FROM 4 LIMIT 2", "binlog events", ""},
      {"SHOW WARNINGS LIMIT 10", "warnings", ""},
      {"SHOW BINARY LOGS", "binary logs", ""},
      {"SHOW MASTER LOGS", "master logs", ""},
      {"SHOW MASTER STATUS", "master status", ""},
      {"SHOW CREATE SCHEMA IF NOT EXISTS s", "create schema", "s"},
      {"SHOW CREATE EVENT e", "create event", "e"},
      {"SHOW CREATE FUNCTION f", "create function", "f"},
      {"SHOW CREATE PROCEDURE p", "create procedure", "p"},
      {"SHOW CREATE TRIGGER tr", "create trigger", "tr"},
      {"SHOW CREATE USER u", "create user", "u"},
      {"SHOW CREATE TABLE t", "create table", ""},
      {"SHOW ENGINE innodb MUTEX", "engine", "innodb"},
      {"SHOW ERRORS LIMIT 1", "errors", ""},
      {"SHOW EVENTS FROM d LIKE 'x'", "events", ""},
      {"SHOW FUNCTION CODE f", "function code", "f"},
      {"SHOW FUNCTION STATUS LIKE 'x'", "function status", ""},
      {"SHOW PROCEDURE CODE p", "procedure code", "p"},
      {"SHOW PROCEDURE STATUS", "procedure status", ""},
      {"SHOW GRANTS", "grants", ""},
      {"SHOW OPEN TABLES IN d WHERE x = 1", "open tables", ""},
      {"SHOW PLUGINS", "plugins", ""},
      {"SHOW PRIVILEGES", "privileges", ""},
      {"SHOW PROFILE", "profile", ""},
      {"SHOW PROFILES", "profiles", ""},
      {"SHOW RELAYLOG EVENTS", "relaylog events", ""},
      {"SHOW SLAVE HOSTS", "slave hosts", ""},
      {"SHOW SLAVE STATUS", "slave status", ""},
      {"SHOW SCHEMAS", "schemas", ""},
      {"SHOW CHARSET", "charset", ""},
      {"SHOW COLLATION", "collation", ""},
      {"SHOW SESSION STATUS", "status", "session"},
      {"SHOW STATUS", "status", "session"},
      {"SHOW GLOBAL VARIABLES", "variables", "global"},
      {"SHOW INDEXES IN t", "indexes", ""},
      {"SHOW FULL FIELDS IN t IN d", "columns", "full"},
      {"SHOW PROCESSLIST", "processlist", ""},
      {"SHOW PROXY p", "proxy", ""},
  };
  for (const Case& c : cases) {
    auto show = MustParse(c.sql).As<Show>();
    ASSERT_NE(show, nullptr) << c.sql;
    EXPECT_EQ(show->Section, c.section) << c.sql;
    EXPECT_EQ(show->Modifier, c.modifier) << c.sql;
  }
  // The database may come from a second FROM or from a qualified name; both give the same ColName
  // with "db" as its qualifier.
  for (const char* sql : {"SHOW COLUMNS FROM t FROM db", "SHOW COLUMNS FROM db.t"}) {
    auto from = MustParse(sql).As<Show>()->From.As<ColName>();
    ASSERT_NE(from, nullptr) << sql;
    EXPECT_EQ(from->Qualifier.Else(""), "db") << sql;
    EXPECT_EQ(from->Name, "t") << sql;
  }
  // Without a database the table is a string value and not a ColName, and a leading dot alone does
  // not change that. Code that reads From has to handle both kinds.
  EXPECT_TRUE(MustParse("SHOW COLUMNS FROM t").As<Show>()->From.Is<StrVal>());
  EXPECT_TRUE(MustParse("SHOW COLUMNS IN .t").As<Show>()->From.Is<StrVal>());
  EXPECT_TRUE(MustParse("SHOW CREATE TABLE d.t").As<Show>()->From.Is<ColName>());
  EXPECT_TRUE(MustParse("SHOW CREATE TABLE .t").As<Show>()->From.Is<StrVal>());
  auto create_db = MustParse("SHOW CREATE DATABASE d").As<Show>();
  // The database name is in From, printed with the quotes of a string value. Modifier is empty
  // because no IF NOT EXISTS was written.
  EXPECT_EQ(String(*create_db->From), "'d'");
  EXPECT_EQ(create_db->Modifier, "");
  // Predicate holds either a LIKE pattern or a WHERE expression; the two statements here check one
  // each.
  auto like = MustParse("SHOW VARIABLES LIKE 'lower_case%'").As<Show>();
  EXPECT_EQ(like->Predicate->Like.Else(""), "lower_case%");
  auto where = MustParse("SHOW DATABASES WHERE `Database` = 'x'").As<Show>();
  EXPECT_TRUE(where->Predicate->Where);
  // In SHOW PROXY a LIKE after the FROM expression belongs to that expression.
  auto proxy = MustParse("SHOW PROXY p FROM a LIKE 'x'").As<Show>();
  EXPECT_EQ(proxy->Key, "p");
  // The expression takes the LIKE, so no predicate is left for the statement itself, unlike in
  // SHOW VARIABLES above.
  EXPECT_EQ(proxy->Predicate, nullptr);
  EXPECT_TRUE(proxy->From.Is<LikeExpr>());
}

// Only acceptance is checked here; the trees of several of these forms are covered by other tests.
// The list guards against a grammar change that would stop clients before their first query.
TEST(ParseTest, AcceptsWhatClientsSendOnConnect) {
  const std::vector<std::string> statements = {
      "SET NAMES utf8",
      "SET NAMES utf8mb4",
      "SET NAMES 'utf8' COLLATE 'utf8_general_ci'",
      "SET autocommit=1",
      "SET autocommit = 0",
      "set character_set_results = NULL",
      "SET SQL_SELECT_LIMIT=DEFAULT",
      "SET sql_mode='STRICT_TRANS_TABLES'",
      "SET @@session.autocommit = OFF",
      "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ",
      "SET net_write_timeout=600",
      "select @@version_comment limit 1",
      "SELECT @@session.auto_increment_increment AS auto_increment_increment, "
      "@@character_set_client AS character_set_client, @@character_set_connection AS "
      "character_set_connection, @@character_set_results AS character_set_results, "
      "@@character_set_server AS character_set_server, @@collation_server AS collation_server, "
      "@@init_connect AS init_connect, @@interactive_timeout AS interactive_timeout, @@license "
      "AS license, @@lower_case_table_names AS lower_case_table_names, @@max_allowed_packet AS "
      "max_allowed_packet, @@net_buffer_length AS net_buffer_length, @@net_write_timeout AS "
      "net_write_timeout, @@query_cache_size AS query_cache_size, @@query_cache_type AS "
      "query_cache_type, @@sql_mode AS sql_mode, @@system_time_zone AS system_time_zone, "
      "@@time_zone AS time_zone, @@tx_isolation AS transaction_isolation, @@wait_timeout AS "
      "wait_timeout",
      "/* mysql-connector-java-5.1.49 */SELECT @@session.tx_read_only",
      "SELECT DATABASE()",
      "select database(), user()",
      "SELECT CONNECTION_ID()",
      "SELECT @@tx_isolation",
      "SHOW VARIABLES",
      "SHOW SESSION VARIABLES LIKE 'lower_case_table_names'",
      "SHOW VARIABLES WHERE Variable_name ='language' OR Variable_name = 'net_write_timeout'",
      "SHOW WARNINGS",
      "SHOW COLLATION",
      "SHOW CHARACTER SET",
      "SHOW DATABASES",
      "SHOW SCHEMAS",
      "SHOW TABLES",
      "SHOW FULL TABLES FROM `db` LIKE '%'",
      "SHOW FULL COLUMNS FROM `t` FROM `db` LIKE '%'",
      "SHOW KEYS FROM `db`.`t`",
      "SHOW ENGINES",
      "SHOW STATUS",
      "SHOW PLUGINS",
      "SHOW PROCESSLIST",
      "USE `db`",
      "SELECT 1",
      "select TIMEDIFF(NOW(), UTC_TIMESTAMP())",
      "SELECT CURRENT_DATE, CURRENT_TIMESTAMP()",
      "SELECT CURRENT_TIME, CURRENT_TIME(), CURRENT_TIME(3), UTC_TIME, UTC_TIME(), UTC_TIME(6)",
      "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = 'db' AND "
      "TABLE_TYPE IN ('BASE TABLE', 'VIEW') ORDER BY TABLE_NAME",
      "/*!40101 SET character_set_client = utf8 */",
  };
  for (const std::string& sql : statements) {
    Result<Statement> r = Parse(sql);
    EXPECT_TRUE(r.ok()) << sql << ": " << r.status().ToString();
  }
}

TEST(ParseTest, KeepsTheLetterCaseOfNamesAndLowersFixedTexts) {
  // The keyword STATUS used as a column keeps its capital letter, while the function name and the
  // type in the next two checks come out in lower case.
  EXPECT_EQ(FirstItem("select Status from t"), "Status");
  EXPECT_EQ(FirstItem("select NOW()"), "now()");
  EXPECT_EQ(FirstItem("select CAST(a AS CHAR)"), "convert(a, char)");
  EXPECT_EQ(FromTree("select * from Db.Tbl"), "Db.Tbl");
  // A number and UNKNOWN in an expression are literals, not names.
  auto num = MustParse("select 1").As<Select>();
  EXPECT_TRUE((*num->SelectExprs)[0].As<NonStarExpr>()->Expr.Is<NumVal>());
  auto unk = MustParse("select unknown").As<Select>();
  // The kind has to be tested on the node, because a column called unknown would print the same
  // text.
  EXPECT_TRUE((*unk->SelectExprs)[0].As<NonStarExpr>()->Expr.Is<UnknownVal>());
  auto date = MustParse("select date '2020-01-01'").As<Select>();
  EXPECT_TRUE((*date->SelectExprs)[0].As<NonStarExpr>()->Expr.Is<DateVal>());
  // A placeholder is numbered in order of appearance.
  EXPECT_EQ(String(*MustParse("select ?, :name, ?")), "select :v1, :name, :v2");
}

// The statements mix different kinds and one syntax error, so both the success and the error path
// run at the same time on several threads.
TEST(ParseTest, ParsesOnManyThreadsAtOnce) {
  const std::vector<std::string> statements = {
      "select a, b from t where c in (?, ?) order by 1",
      "SET NAMES utf8",
      "select date_add(d, interval 1 day) from `user` join status on x = y",
      "create table t (a int(4), b varchar(10) comment 'c')",
      "select * fromm t",
  };
  std::vector<std::string> expected;
  // The expected results are computed on one thread before the others start. For accepted
  // statements ParseError returns the printed tree, so the comparison covers the result and not
  // just success.
  for (const std::string& sql : statements) expected.push_back(ParseError(sql));
  // One slot for each thread: no two threads write to the same string, and no lock is needed.
  std::vector<std::string> mismatches(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run. Everything else
    // is captured by reference, so the threads have to be joined before these locals go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // The start is shifted by the thread's number, so at the same step the threads work on
        // different statements: at i = 0 they take 0, 1, 2 and 3. Over 200 rounds each thread
        // parses each of the 5 statements 40 times.
        const size_t k = static_cast<size_t>(i + t) % statements.size();
        if (ParseError(statements[k]) != expected[k]) mismatches[t] = statements[k];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // An empty slot means no mismatch; otherwise it names the last statement that differed. The
  // check waits until after the joins, when no thread can still be writing.
  for (const std::string& m : mismatches) EXPECT_EQ(m, "");
}

TEST(ParseTest, BoundsNesting) {
  // Only the beginning of the message is compared, since the position depends on where the limit
  // was reached.
  const std::string too_deep = TreeTooDeepMessage() + " at position ";
  // Used instead of ParseError because that one prints an accepted statement, which would add a
  // walk over a very large tree and a huge text to the comparison.
  auto error_of = [](const std::string& sql) {
    Result<Statement> r = Parse(sql);
    return r.ok() ? std::string("accepted") : r.status().ToString();
  };

  // Nested parentheses, prefix operators and long operator chains all deepen the
  // tree or the parser's stack.
  const int past = kMaxTreeDepth + 1;
  // A fifth of the limit is enough for parentheses to be refused, whereas the operator cases below
  // use the full limit plus one.
  EXPECT_THAT(error_of("select " + std::string(past / 5, '(') + "1" + std::string(past / 5, ')')),
              ::testing::StartsWith(too_deep));
  std::string nots;
  for (int i = 0; i < past; ++i) nots += "not ";
  EXPECT_THAT(error_of("select " + nots + "1"), ::testing::StartsWith(too_deep));
  EXPECT_THAT(error_of("select " + std::string(past, '~') + "1"), ::testing::StartsWith(too_deep));
  std::string sum = "select 1";
  // The chain has no parentheses, but "+" groups from the left: each "+1" makes the sum so far the
  // left operand of a new node, so the tree gets one level deeper with each term.
  for (int i = 0; i < past; ++i) sum += "+1";
  EXPECT_THAT(error_of(sum), ::testing::StartsWith(too_deep));

  // Lists are not nesting: long lists parse whatever their length.
  std::string in_list = "select * from t where a in (0";
  // 20000 values in one list. If list items were counted as levels of nesting, this would exceed
  // the limit.
  for (int i = 1; i < 20000; ++i) in_list += ", " + std::to_string(i);
  EXPECT_EQ(error_of(in_list + ")"), "accepted");
  std::string columns = "select c0";
  for (int i = 1; i < 5000; ++i) columns += ", c" + std::to_string(i);
  EXPECT_EQ(error_of(columns + " from t"), "accepted");
  std::string rows = "insert into t values (1)";
  // Many short rows instead of one long row: 5001 in all, counting the one in the initial text.
  // Rows, like columns and list values, add length but no depth.
  for (int i = 0; i < 5000; ++i) rows += ", (" + std::to_string(i) + ")";
  EXPECT_EQ(error_of(rows), "accepted");
}

}  // namespace
}  // namespace dravo::parser
