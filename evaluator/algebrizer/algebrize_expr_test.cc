// Expression translation through SQL text: literals typed by the target version,
// operators, LIKE, CASE, variables, function calls and aggregates, name resolution
// and its errors.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "evaluator/algebrizer/test_util.h"
#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/pattern.h"
#include "evaluator/expr/reconcile.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/function/datetime/datetime_routines.h"

namespace dravo::evaluator {
namespace {

using testing::ErrorCode;
using testing::ErrorText;
using testing::Fixture;

TEST(TranslateExpr, NumericLiteralsAreTypedByTargetVersion) {
  Fixture f;
  struct Case {
    std::string text;
    procutil::Version version;
    types::EvalType type;  // or the error code below
    int code = 0;
  };
  const std::vector<Case> cases = {
      {"9223372036854775807", {3, 4, 0}, types::EvalInt64},
      {"9223372036854775808", {3, 4, 0}, types::EvalUint64},
      {"18446744073709551615", {3, 2, 0}, types::EvalUint64},
      {"18446744073709551616", {3, 4, 0}, types::EvalDecimal128},
      {"18446744073709551616", {3, 3, 15}, types::EvalDecimal128},
      {"18446744073709551616", {3, 2, 0}, types::EvalDouble},
      {"18446744073709551616", {3, 3, 14}, types::EvalDouble},
      {"1.5", {3, 4, 0}, types::EvalDecimal128},
      {"1.5", {3, 2, 0}, types::EvalDouble},
      {"1e2", {3, 4, 0}, types::EvalDouble},
      {"1e400", {3, 4, 0}, types::EvalPolymorphic, 1367},
  };
  for (const Case& c : cases) {
    f.cfg.version = c.version;
    AlgebrizerPtr a = f.Scope({"t"});
    Result<parser::Expr> e = f.SelectExpr(c.text);
    ASSERT_TRUE(e.ok()) << c.text;
    Result<ExprPtr> x = a->TranslateExpr(*e);
    if (c.code != 0) {
      EXPECT_EQ(ErrorCode(x), c.code) << c.text;
      continue;
    }
    ASSERT_TRUE(x.ok()) << c.text << ": " << ErrorText(x);
    EXPECT_EQ((*x)->EvalType(), c.type) << c.text;
    EXPECT_TRUE(IsLiteral(**x)) << c.text;
  }
  AlgebrizerPtr a = f.Scope({"t"});
  EXPECT_EQ(f.Translate(a, "1e400"),
            "ERROR 1367 (22007): Illegal double '1e400' value found during parsing");
}

// A hexadecimal or bit literal is a binary string of the bytes it spells, whichever
// way it is written; in arithmetic it is the unsigned integer of those bytes.
TEST(TranslateExpr, HexadecimalAndBitLiterals) {
  Fixture f;
  struct Case {
    std::string sql;
    std::string bytes;  // of the literal, or "" for an expression
    std::string want;   // the translation printed
  };
  const Case cases[] = {
      {"0x41", "A", ""},
      {"X'41'", "A", ""},
      {"x'4142'", "AB", ""},
      {"0x4", std::string("\x04", 1), ""},
      {"0x0142", std::string("\x01\x42", 2), ""},
      {"X''", "", ""},
      {"0b1000001", "A", ""},
      {"B'1000001'", "A", ""},
      {"b'1'", std::string("\x01", 1), ""},
      {"0b100000001", std::string("\x01\x01", 2), ""},
      {"0x41 + 1", "", "65+1"},
      {"2 * b'11'", "", "2*3"},
      {"-0x41", "", "-65"},
      {"~0x41", "", "~65"},
      {"0x41 - 1", "", "65-1"},
      {"0xFFFFFFFFFFFFFFFF DIV 2", "", "18446744073709551615 div 2"},
      // Past eight bytes, the last eight's number.
      {"0x010000000000000002 % 3", "", "2%3"},
      // So is each literal of a CASE of such literals and NULLs alone, in arithmetic
      // and cast to a number; beside a number the CASE stays a binary string.
      {"IF(a > 1, 0x41, NULL) + 1", "", "case when (1 < test.t.a) then 65 else NULL end+1"},
      {"NULLIF(0x4142, a) * 2", "", "case when (AB = test.t.a) then NULL else 16706 end*2"},
      {"CAST(IF(a > 1, NULL, b'1000001') AS SIGNED)", "",
       "case when (1 < test.t.a) then NULL else convert(A,signed) end"},
      {"COALESCE(0x41, a) + 1", "",
       "case when (not A is NULL) then A when (not test.t.a is NULL) then test.t.a else NULL end+1"},
      {"IF(a > 1, 0x41, 'b') + 1", "", "case when (1 < test.t.a) then A else b end+1"},
  };
  for (const Case& c : cases) {
    AlgebrizerPtr a = f.Scope({"t"});
    Result<parser::Expr> e = f.SelectExpr(c.sql);
    ASSERT_TRUE(e.ok()) << c.sql;
    Result<ExprPtr> x = a->TranslateExpr(*e);
    ASSERT_TRUE(x.ok()) << c.sql << ": " << ErrorText(x);
    if (c.want.empty()) {
      const values::SQLValue* v = LiteralValue(**x);
      ASSERT_NE(v, nullptr) << c.sql;
      EXPECT_TRUE(v->IsBinaryText()) << c.sql;
      EXPECT_EQ(v->TextVal(), c.bytes) << c.sql;
    } else {
      EXPECT_EQ(f.Translate(a, c.sql), c.want) << c.sql;
    }
  }
}

TEST(TranslateExpr, DateAndTimeLiterals) {
  Fixture f;
  AlgebrizerPtr a = f.Scope({"t"});
  EXPECT_EQ(f.Translate(a, "DATE '2020-01-01'"), "2020-01-01");
  // A TIME is its span's text, with the fraction digits written.
  for (const auto& [sql, text] : std::vector<std::pair<std::string, std::string>>{
           {"TIME '10:00:00'", "10:00:00"},
           {"TIME '-01:30:00'", "-01:30:00"},
           {"TIME '23:59:59.5'", "23:59:59.5"},
           {"TIME '838:59:59'", "838:59:59"},
           {"TIME '1 02:03:04.123456'", "26:03:04.123456"},
           {"TIME '-00:00:00'", "00:00:00"}}) {
    EXPECT_EQ(f.Translate(a, sql), text) << sql;
  }
  EXPECT_EQ(f.Translate(a, "TIMESTAMP '2020-01-02 03:04:05'"), "2020-01-02 03:04:05.000000");
  EXPECT_EQ(f.Translate(a, "DATE '2020-01-01 10:00:00'"),
            "ERROR 1525 (HY000): Incorrect DATE value: '2020-01-01 10:00:00'");
  EXPECT_EQ(f.Translate(a, "TIMESTAMP 'garbage'"),
            "ERROR 1525 (HY000): Incorrect DATETIME value: 'garbage'");
  EXPECT_EQ(f.Translate(a, "TIME 'x'"), "ERROR 1525 (HY000): Incorrect TIME value: 'x'");
}

TEST(TranslateExpr, OperatorsLikeAndCase) {
  Fixture f;
  AlgebrizerPtr a = f.Scope({"t"});
  EXPECT_EQ(f.Translate(a, "a + b + ab"), "test.t.a+test.t.b+test.t.ab");
  EXPECT_EQ(f.Translate(a, "a - -b"), "test.t.a--test.t.b");
  EXPECT_EQ(f.Translate(a, "+b"), "test.t.b");
  EXPECT_EQ(f.Translate(a, "a NOT LIKE 'x%'"), "not test.t.a like x%");
  {
    Result<ExprPtr> x = a->TranslateExpr(*f.SelectExpr("a NOT LIKE 'x%'"));
    ASSERT_TRUE(x.ok());
    ASSERT_EQ((*x)->kind(), ExprKind::kNot);
    const SQLExpr& like = (*x)->Child(0);
    ASSERT_EQ(like.kind(), ExprKind::kLike);
    EXPECT_EQ(LiteralValue(like.Child(2))->String(), "\\");
  }
  // The flattened sum is one node over three operands; a parenthesised difference
  // stays one operand.
  {
    Result<ExprPtr> x = a->TranslateExpr(*f.SelectExpr("a + b + ab"));
    ASSERT_TRUE(x.ok());
    EXPECT_EQ((*x)->ChildCount(), 3u);
    x = a->TranslateExpr(*f.SelectExpr("a + (b - ab)"));
    ASSERT_TRUE(x.ok());
    EXPECT_EQ((*x)->ChildCount(), 2u);
    EXPECT_EQ((*x)->Child(1).kind(), ExprKind::kSubtract);
  }
  EXPECT_EQ(f.Translate(a, "a LIKE 'x' ESCAPE 'ab'"),
            "ERROR 1210 (HY000): Incorrect arguments to ESCAPE");
  EXPECT_EQ(f.Translate(a, "a LIKE 'x' ESCAPE NULL"),
            "ERROR 1210 (HY000): Incorrect arguments to ESCAPE");
  EXPECT_NE(f.Translate(a, "a LIKE 'x' ESCAPE ''").substr(0, 5), "ERROR");
  {
    Result<ExprPtr> x = a->TranslateExpr(*f.SelectExpr("b NOT LIKE BINARY 'X'"));
    ASSERT_TRUE(x.ok()) << ErrorText(x);
    ASSERT_EQ((*x)->kind(), ExprKind::kNot);
    EXPECT_TRUE((*x)->Child(0).as<SQLLikeExpr>().caseSensitive);
  }
  EXPECT_EQ(f.Translate(a, "CASE a WHEN 1 THEN 'a' END"),
            "case when (test.t.a = 1) then a else NULL end");
  // The rewrite passes turn greater-than into less-than before translation.
  EXPECT_EQ(f.Translate(a, "a > 1"), "1 < test.t.a");
  EXPECT_EQ(f.Translate(a, "a & 1"), "ERROR 1235 (42000): No support for binary operator '&'");
}

// Arithmetic is typed as MySQL types it, before and after its operands are reconciled:
// over integers (and truth values) a BIGINT, with a decimal a decimal, with a double or
// a text a double.
TEST(TranslateExpr, ArithmeticIsTypedAsMySQLTypesIt) {
  Fixture f;
  AlgebrizerPtr a = f.Scope({"t"});
  struct Case {
    std::string text;
    types::EvalType type;
  };
  const std::vector<Case> cases = {
      {"a + 1", types::EvalInt64},
      {"a * ab - 7", types::EvalInt64},
      {"(a > 1) + 1", types::EvalInt64},
      {"a + 1.5", types::EvalDecimal128},
      {"a * 9223372036854775808", types::EvalDecimal128},
      {"a + 1e0", types::EvalDouble},
      {"a + b", types::EvalDouble},
      {"(a + 1) / 2", types::EvalDouble},
      // A hexadecimal or bit literal is the integer its bytes spell; past a BIGINT it is
      // an unsigned one, whose arithmetic widens to a decimal.
      {"0x41 + 0", types::EvalInt64},
      {"b'00110010' + 1000", types::EvalInt64},
      {"a - X'41'", types::EvalInt64},
      {"IF(a > 1, 0x41, NULL) * 2", types::EvalInt64},
      {"0xFFFFFFFFFFFFFFFF + 0", types::EvalDecimal128},
      {"CAST('A' AS BINARY) + 0", types::EvalDouble},
  };
  for (const Case& c : cases) {
    Result<parser::Expr> e = f.SelectExpr(c.text);
    ASSERT_TRUE(e.ok()) << c.text;
    Result<ExprPtr> x = a->TranslateExpr(*e);
    ASSERT_TRUE(x.ok()) << c.text << ": " << ErrorText(x);
    EXPECT_EQ((*x)->EvalType(), c.type) << c.text;
    Result<NodePtr> r = ReconcilePlan(OptimizerConfig{}, *x);
    ASSERT_TRUE(r.ok() && (*r)->AsExpr() != nullptr) << c.text;
    EXPECT_EQ((*r)->AsExpr()->EvalType(), c.type) << c.text;
  }
}

// A text interval amount of a unit other than seconds is a whole count in mysql mode,
// its fraction dropped as MySQL reads the text; the dravosql mode reads it as a number.
TEST(TranslateExpr, TextIntervalAmountsByConversionMode) {
  RegisterDateTimeRoutines();
  Fixture f;
  struct Case {
    values::SQLValueKind kind;
    const char* expr;
    const char* want;
  };
  // A DATE stepped by days or more stays a DATE; by seconds it is a DATETIME.
  const Case cases[] = {
      {values::MySQLValueKind, "DATE_ADD(DATE '2024-01-01', INTERVAL '1.5' DAY)",
       "2024-01-02"},
      {values::MySQLValueKind, "DATE_ADD(DATE '2024-01-01', INTERVAL '-1.9' DAY)",
       "2023-12-31"},
      {values::MySQLValueKind, "DATE_SUB(DATE '2024-01-15', INTERVAL '1.9' WEEK)",
       "2024-01-08"},
      {values::MySQLValueKind, "ADDDATE(DATE '2024-01-01', '2.5')", "2024-01-03"},
      {values::MySQLValueKind, "DATE_ADD(DATE '2024-01-01', INTERVAL '1.5' SECOND)",
       "2024-01-01 00:00:01.500000"},
      {values::MySQLValueKind, "DATE_ADD(DATE '2024-01-01', INTERVAL 1.5 DAY)",
       "2024-01-03"},
      {values::DravoSQLValueKind, "DATE_ADD(DATE '2024-01-01', INTERVAL '1.5' DAY)",
       "2024-01-03"},
  };
  for (const Case& c : cases) {
    f.cfg.sqlValueKind = c.kind;
    AlgebrizerPtr a = f.Scope({"t"});
    Result<parser::Expr> e = f.SelectExpr(c.expr);
    ASSERT_TRUE(e.ok()) << c.expr;
    Result<ExprPtr> x = a->TranslateExpr(*e);
    ASSERT_TRUE(x.ok()) << c.expr << ": " << ErrorText(x);
    Result<NodePtr> reconciled = ReconcilePlan(OptimizerConfig{}, *x);
    ASSERT_TRUE(reconciled.ok()) << c.expr;
    ExecutionState st;
    Result<values::SQLValue> v =
        (*reconciled)->AsExpr()->Evaluate(*Context::Background(), ExecutionConfig{}, st);
    ASSERT_TRUE(v.ok()) << c.expr << ": " << v.status().ToString();
    EXPECT_EQ(v->String(), c.want) << c.expr;
  }
}

TEST(TranslateExpr, Variables) {
  Fixture f;
  AlgebrizerPtr a = f.Scope({"t"});
  EXPECT_EQ(f.Translate(a, "@x"), "@x");
  EXPECT_EQ(f.Translate(a, "@@GLOBAL.max_connections"), "@@global.max_connections");
  EXPECT_EQ(f.Translate(a, "@@status_one_that_is_not_system"),
            "ERROR 1193 (HY000): Unknown system variable 'status_one_that_is_not_system'");
  EXPECT_EQ(f.Translate(a, "@@session.nosuchvar"),
            "ERROR 1193 (HY000): Unknown system variable 'nosuchvar'");
  Result<parser::Expr> e = f.SelectExpr("@@GLOBAL.max_connections");
  ASSERT_TRUE(e.ok());
  Result<ExprPtr> x = a->TranslateExpr(*e);
  ASSERT_TRUE(x.ok()) << ErrorText(x);
  const auto& v = (*x)->as<SQLVariableExpr>();
  EXPECT_EQ(v.Name, "max_connections");
  {
    Result<ExprPtr> u = a->TranslateExpr(*f.SelectExpr("@unset"));
    ASSERT_TRUE(u.ok());
    const auto& user = (*u)->as<SQLVariableExpr>();
    EXPECT_EQ(user.Kind, variable::UserKind);
    EXPECT_EQ(user.Name, "unset");
    ASSERT_TRUE(user.Value.has_value());
    EXPECT_TRUE(user.Value->IsNull());
  }
  EXPECT_EQ(v.Scope, variable::GlobalScope);
  EXPECT_EQ(v.Kind, variable::SystemKind);
}

}  // namespace
}  // namespace dravo::evaluator

namespace dravo::evaluator {
namespace {

// A chain of unary minus signs at the depth limit translates on a statement stack, and
// one past it fails with the depth error instead of overflowing the stack. The chains
// are built by hand: the parser stops text short of this depth.
// The nodes of a translated tree, counting a node once per place; stops past `cap`.
size_t PlacedNodes(const SQLExpr& root, size_t cap) {
  size_t n = 0;
  std::vector<const SQLExpr*> todo = {&root};
  while (!todo.empty() && n <= cap) {
    const SQLExpr* x = todo.back();
    todo.pop_back();
    ++n;
    for (size_t i = 0; i < x->ChildCount(); ++i) {
      if (const SQLExpr* c = x->ChildAt(i)->AsExpr(); c != nullptr) todo.push_back(c);
    }
  }
  return n;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// An operand that CASE x WHEN, IFNULL, NULLIF, COALESCE, ELT, FIELD, INTERVAL or BETWEEN places
// more than once is computed once when it is volatile: the tree holds each RAND call
// written once, read through a let; a small plain operand is still copied.
TEST(TranslateExpr, RepeatedVolatileOperandsAreBoundOnce) {
  Fixture f;
  AlgebrizerPtr a = f.Scope({"t"});
  struct Case {
    std::string sql;
    size_t rands;
  };
  const std::vector<Case> cases = {
      {"CASE FLOOR(RAND() * 2) WHEN 0 THEN 'x' WHEN 1 THEN 'y' END", 1},
      {"ELT(FLOOR(RAND() * 3) + 1, 'a', 'b', 'c')", 1},
      {"FIELD(RAND(), 1, 2, 3)", 1},
      {"IFNULL(RAND(), 0)", 1},
      {"NULLIF(RAND(7) > 0.5, 0)", 1},
      {"COALESCE(NULLIF(RAND() > 0.5, 0), RAND(), 2)", 2},
      {"INTERVAL(RAND(), 0.25, 0.5)", 1},
      {"RAND() BETWEEN 0.25 AND 0.75", 1},
      {"RAND(3) NOT BETWEEN 0.25 AND 0.75", 1},
  };
  for (const Case& c : cases) {
    Result<ExprPtr> x = a->TranslateExpr(*f.SelectExpr(c.sql));
    ASSERT_TRUE(x.ok()) << c.sql << ": " << ErrorText(x);
    const std::string text = (*x)->String();
    EXPECT_EQ((*x)->kind(), ExprKind::kLet) << c.sql << ": " << text;
    EXPECT_EQ(Occurrences(text, "rand"), c.rands) << c.sql << ": " << text;
  }
  EXPECT_EQ(f.Translate(a, "IFNULL(a, 0)"),
            "case when (test.t.a is NULL) then 0 else test.t.a end");
}

// Forty nested levels, each placing its operand twice or more, stay linear in the
// depth: copies would make 2^40 nodes.
TEST(TranslateExpr, NestedRepeatedOperandsStayLinear) {
  Fixture f;
  AlgebrizerPtr a = f.Scope({"t"});
  constexpr int kDepth = 40;
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"IFNULL(", ", 1)"},
      {"COALESCE(", ", NULL, b)"},
      {"NULLIF(", ", 3)"},
      {"FIELD(", ", 1, 2)"},
      {"(", ") BETWEEN 0 AND 1"},
      {"(", ") NOT BETWEEN b AND 1"},
  };
  for (const auto& [open, close] : shapes) {
    std::string sql = "a";
    for (int i = 0; i < kDepth; ++i) sql = open + sql + close;
    Result<ExprPtr> x = a->TranslateExpr(*f.SelectExpr(sql));
    ASSERT_TRUE(x.ok()) << open << ": " << ErrorText(x);
    EXPECT_LT(PlacedNodes(**x, 1u << 20), 64u * kDepth) << open;
  }
  std::string sql = "a";
  for (int i = 0; i < kDepth; ++i) sql = "CASE " + sql + " WHEN 1 THEN 2 WHEN 3 THEN 4 ELSE a END";
  Result<ExprPtr> x = a->TranslateExpr(*f.SelectExpr(sql));
  ASSERT_TRUE(x.ok()) << ErrorText(x);
  EXPECT_LT(PlacedNodes(**x, 1u << 20), 64u * kDepth);
}

// A bound of BETWEEN compared as a text with a text carries the other bound as its
// collation peer (a literal lends nothing); a bound that holds a BETWEEN lends none, so
// nested ranges translate each bound once.
TEST(TranslateExpr, RangeBoundsCarryTheOtherAsCollationPeer) {
  Fixture f;
  AlgebrizerPtr a = f.Scope({"t"});
  EXPECT_EQ(f.Translate(a, "'x' BETWEEN b AND 'g'"),
            "test.t.b <= x and x <= collationPeers(g, test.t.b)");
  EXPECT_EQ(f.Translate(a, "'x' NOT BETWEEN 'a' AND 'g'"), "x < a or g < x");
  EXPECT_EQ(f.Translate(a, "a BETWEEN 1 AND ab"), "1 <= test.t.a and test.t.a <= test.t.ab");
  std::string nested = "b";
  for (int i = 0; i < 40; ++i) nested = "CONCAT('x' BETWEEN " + nested + " AND b, '')";
  EXPECT_EQ(f.Translate(a, nested).substr(0, 7), "concat(");
}

TEST(TranslateExpr, DeepTreesOnTheStatementStack) {
  testing::Fixture f;
  for (int depth : {kMaxTreeDepth - 1, kMaxTreeDepth + 1}) {
    std::string outcome;
    Status run = RunOnStatementStack([&] {
      parser::Expr e = std::make_shared<parser::ColName>("a");
      for (int i = 0; i < depth; ++i) e = std::make_shared<parser::UnaryExpr>('-', e);
      AlgebrizerPtr a = f.Scope({"t"});
      a->currentClause = "field list";
      Result<ExprPtr> x = a->TranslateExpr(e);
      outcome = x.ok() ? "ok" : x.status().ToString();
    });
    ASSERT_TRUE(run.ok());
    if (depth < kMaxTreeDepth) {
      EXPECT_EQ(outcome, "ok");
    } else {
      EXPECT_EQ(outcome, parser::TreeTooDeepError().ToString());
    }
  }
}

// A choice among NULLs only (LEAST(NULL, NULL)) takes no part in the places of the
// CASE it stands in, as a NULL as written takes none: the column keeps 1.5's.
TEST(TranslateExpr, NullOnlyChoicesTakeNoPartInDecimalShapes) {
  Fixture f;
  AlgebrizerPtr a = f.Scope({"t"});
  for (const char* sql : {"COALESCE(NULL, 1.5)", "COALESCE(LEAST(NULL, NULL), 1.5)",
                          "IFNULL(GREATEST(NULL, LEAST(NULL, NULL)), 1.5)"}) {
    Result<parser::Expr> e = f.SelectExpr(sql);
    ASSERT_TRUE(e.ok()) << sql;
    Result<ExprPtr> x = a->TranslateExpr(*e);
    ASSERT_TRUE(x.ok()) << sql << ": " << ErrorText(x);
    const DecimalShape shape = ComputedColumnType(**x).Decimal;
    EXPECT_EQ(shape, (DecimalShape{2, 1})) << sql;
  }
}

}  // namespace
}  // namespace dravo::evaluator
