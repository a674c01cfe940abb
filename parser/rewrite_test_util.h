// Helpers shared by the tests of the rewrite passes.
#pragma once

#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "parser/ast.h"
#include "parser/desugar.h"
#include "parser/parse.h"

namespace dravo::parser::testing {

inline constexpr std::string_view kServerVersionCode = "50712";

// The statement of `sql`; the test fails when it does not parse.
inline Statement MustParse(std::string_view sql) {
  Result<Statement> parsed = Parse(sql);
  EXPECT_TRUE(parsed.ok()) << sql << ": " << parsed.status().ToString();
  return parsed.ok() ? *parsed : Statement();
}

// "error <code>: <message>" for a MySQL error, "error: <text>" for any other.
inline std::string ErrorText(const Status& s) {
  if (const auto* e = s.As<mysqlerrors::MySQLError>(); e != nullptr) {
    return "error " + std::to_string(e->Code()) + ": " + e->MessageText();
  }
  return "error: " + s.ToString();
}

// The printed statement after desugaring, or its error as ErrorText gives it.
inline std::string Desugared(Statement stmt, std::string_view db = "db") {
  if (!stmt) return "no statement";
  Result<Statement> out = DesugarStatement(std::move(stmt), std::string(kServerVersionCode), db);
  if (!out.ok()) return ErrorText(out.status());
  return *out ? String(**out) : "no statement";
}

inline std::string DesugaredSQL(std::string_view sql, std::string_view db = "db") {
  return Desugared(MustParse(sql), db);
}

struct RewriteCase {
  std::string_view input;
  std::string_view want;
};

}  // namespace dravo::parser::testing
