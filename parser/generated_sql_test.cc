// Statements of the shapes ORMs and BI tools generate: long OR chains, deep
// parentheses, long sums and huge IN lists go through every stage a statement
// meets (parsing, printing, copying, desugaring) on a statement stack, as the
// server runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/ast.h"
#include "parser/ast_print.h"
#include "parser/ast_test_util.h"
#include "parser/desugar.h"
#include "parser/parse.h"

namespace dravo::parser {
namespace {

// Parses and desugars `sql`, printing and copying the statement where the
// server does: the desugared statement is printed, copied for planning and its
// copy printed again; with `before` the parsed statement too. Returns the
// desugared text, or "" after reporting a failure.
std::string ThroughEveryStage(const std::string& sql, bool before = true) {
  Result<Statement> parsed = Parse(sql);
  if (!parsed.ok()) {
    ADD_FAILURE() << parsed.status().ToString();
    return "";
  }
  Statement statement = *parsed;
  for (int stage = before ? 0 : 1; stage < 2; ++stage) {
    if (stage == 1) {
      Result<Statement> desugared = DesugarStatement(statement, "50712", "db");
      if (!desugared.ok()) {
        ADD_FAILURE() << desugared.status().ToString();
        return "";
      }
      statement = *desugared;
    }
    Result<std::string> text = CheckedString(*statement);
    Result<Statement> copy = Copy(statement);
    if (!text.ok() || !copy.ok()) {
      ADD_FAILURE() << (text.ok() ? copy.status() : text.status()).ToString();
      return "";
    }
    EXPECT_EQ(String(**copy), *text);
    if (stage == 1) return *text;
  }
  return "";
}

// `head` followed by `op` and each number from 1 to terms - 1.
std::string Chain(const std::string& head, const std::string& op, int terms) {
  std::string s = head;
  for (int i = 1; i < terms; ++i) s += op + std::to_string(i);
  return s;
}

TEST(GeneratedSQL, DeepStatementsPassEveryStage) {
  struct Case {
    std::string sql;
    std::string desugared_start;
    std::string desugared_end;
  };
  std::string sum = "a";
  for (int i = 1; i < 3100; ++i) sum += "+a";
  // Appended in place: gcc 12 at -O2 misreads `std::string(n, '(') + "a"` as a copy
  // beyond the temporary's short-string buffer (-Warray-bounds).
  std::string parens(1000, '(');
  parens.append("a").append(1000, ')');
  const std::vector<Case> cases = {
      // A selection by ten thousand ids.
      {Chain("select * from t where id = 0", " or id = ", 10000),
       "select * from t where id = 0 or id = 1 or ", " or id = 9998 or id = 9999"},
      // The select-list namer names each expression by its text.
      {"select " + parens + " from t", "select a as " + parens, parens + " from t"},
      {"select " + sum + " from t", "select " + sum + " as ", "a+a+a from t"},
  };
  testing::OnStatementStack([&] {
    for (const Case& c : cases) {
      const std::string got = ThroughEveryStage(c.sql);
      EXPECT_EQ(got.rfind(c.desugared_start, 0), 0u) << got.substr(0, 200);
      ASSERT_GE(got.size(), c.desugared_end.size());
      EXPECT_EQ(got.substr(got.size() - c.desugared_end.size()), c.desugared_end)
          << got.substr(got.size() - 200);
    }
  });
}

TEST(GeneratedSQL, HugeInListPassesEveryStage) {
  std::string sql = "select * from t where id in (0";
  for (int i = 1; i < 300000; ++i) sql += "," + std::to_string(i);
  sql += ")";
  testing::OnStatementStack([&] {
    const std::string got = ThroughEveryStage(sql, /*before=*/false);
    EXPECT_EQ(got.rfind("select * from t where id = 0 or id = 1 or id = 2 or ", 0), 0u)
        << got.substr(0, 200);
    EXPECT_EQ(got.substr(got.size() - 30), " or id = 299998 or id = 299999");
  });
}

}  // namespace
}  // namespace dravo::parser
