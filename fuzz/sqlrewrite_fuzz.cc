// The rewrite passes on arbitrary SQL text: every statement that parses goes
// through desugaring, the DISTINCT rewrite, the constant-function rewrite, the
// anonymizer and the statistics as the server would run them; no crash, no
// sanitizer report, no internal fault, and every result prints.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "internal/concurrency/statement_stack.h"
#include "parser/anonymizer.h"
#include "parser/ast.h"
#include "parser/ast_print.h"
#include "parser/constant_functions.h"
#include "parser/desugar.h"
#include "parser/distinct_rewrite.h"
#include "parser/parse.h"
#include "parser/query_stats.h"

namespace {

using dravo::Result;
using dravo::parser::Statement;

void RunPasses(std::string_view sql, Statement stmt) {
  Result<Statement> desugared = dravo::parser::DesugarStatement(std::move(stmt), "50712", "db");
  if (!desugared.ok()) return;
  Result<Statement> distinct = dravo::parser::RewriteDistinct(*desugared);
  if (!distinct.ok()) return;
  const dravo::parser::ConstantFunctionValues values{7, "db", "5.7.12", "localhost", "u"};
  Result<Statement> constant = dravo::parser::RewriteConstantScalarFunctions(
      *distinct, values, [] { return std::chrono::system_clock::time_point(); });
  if (!constant.ok() || !*constant) return;
  (void)dravo::parser::String(**constant);
  (void)dravo::parser::GetQueryStats(*constant);
  // The server anonymizes only statements that ran as queries, which never hold
  // bind variables ("?" or ":name").
  if ((constant->Is<dravo::parser::Select>() || constant->Is<dravo::parser::Union>()) &&
      sql.find_first_of("?:") == std::string_view::npos) {
    Result<Statement> anonymized = dravo::parser::AnonymizeStatement(*constant);
    if (anonymized.ok()) (void)dravo::parser::String(**anonymized);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> copy(new char[size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const std::string_view sql(copy.get(), size);
  // On a statement stack, as the server runs statements.
  const dravo::Status ran = dravo::RunOnStatementStack([sql] {
    Result<Statement> parsed = dravo::parser::Parse(sql);
    if (parsed.ok() && *parsed) RunPasses(sql, *parsed);
  });
  if (!ran.ok()) std::abort();
  return 0;
}
