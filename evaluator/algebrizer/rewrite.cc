/*
 * Takes a parsed statement through a fixed chain of passes: desugaring for the configured server
 * version, an optional DISTINCT rewrite, then replacement of constant functions. Each pass
 * receives the previous one's tree, and the first error ends the chain. Separately, it builds one
 * process-wide set of lookup tables on first use and offers linear-search membership helpers,
 * which share no state with the rewriting.
 */
#include "evaluator/algebrizer/rewrite.h"

#include <re2/re2.h>

#include <algorithm>

#include "evaluator/values/value.h"
#include "internal/versionutil/versionutil.h"
#include "log/log.h"
#include "parser/constant_functions.h"
#include "parser/desugar.h"
#include "parser/distinct_rewrite.h"

namespace dravo::evaluator {

Result<parser::Statement> RewriteStatement(const RewriterConfig& cfg, parser::Statement stmt) {
  const log::Logger& lg = cfg.lg != nullptr ? *cfg.lg : *log::GlobalLogger();
  // The statement is printed only for a log that shows the rewritten form.
  const bool logged = lg.Enabled(log::kAdmin);
  // Must be taken before the first pass, which moves the tree away. Printing is skipped when the
  // log level would discard it.
  const std::string before = logged ? parser::String(*stmt) : std::string();
  DRAVO_ASSIGN_OR_RETURN(versionutil::MySQLFixedWidthVersionCode code,
                         versionutil::GetMySQLFixedWidthVersionCode(cfg.mySQLVersion));
  DRAVO_ASSIGN_OR_RETURN(stmt, parser::DesugarStatement(std::move(stmt), code, cfg.dbName));
  if (cfg.rewriteDistinctAsGroup) {
    DRAVO_ASSIGN_OR_RETURN(stmt, parser::RewriteDistinct(stmt));
  }
  // NOW() and the current date a TIME is put on are the statement's one instant.
  const parser::ConstantFunctionValues constants{cfg.connID, cfg.dbName, cfg.mySQLVersion,
                                                 cfg.remoteHost, cfg.user};
  // Runs last, so it also sees calls that the earlier passes leave in the tree. The clock goes in
  // as a callable and is read only when the pass invokes it.
  DRAVO_ASSIGN_OR_RETURN(stmt, parser::RewriteConstantScalarFunctions(
                                   std::move(stmt), constants,
                                   [] { return values::StatementNow(); }));
  if (logged) {
    const std::string after = parser::String(*stmt);
    if (after != before) lg.Debugf(log::kAdmin, "rewritten query: `{}`", after);
  }
  return stmt;
}

namespace {

StartupTables MakeTables() {
  StartupTables t;
  for (std::string_view v :
       {"character_set_client", "character_set_connection", "character_set_database",
        "character_set_file_system", "character_set_results", "character_set_server",
        "character_set_system", "collation_connection", "collation_database", "collation_server"}) {
    t.charsetOrCollationVars.insert(std::string(v));
    t.charsetOrCollationVars.insert("@" + std::string(v));
    t.charsetOrCollationVars.insert("@@" + std::string(v));
  }
  t.zeroDate = values::Time::FromCivil(1, 1, 1);
  // Values are doubles because a microsecond is a fraction of a millisecond: 5000 * 0.001 gives 5.
  t.toMilliseconds = {{"week", 604800000}, {"day", 86400000}, {"hour", 3600000},
                      {"minute", 60000},   {"second", 1000},  {"microsecond", 0.001}};
  // For i = 11 this adds "B" and "b" to 11, and 11 back to "B", so reverse lookups give upper
  // case.
  for (int64_t i = 0; i < 36; ++i) {
    const char upper = static_cast<char>(i < 10 ? '0' + i : 'A' + (i - 10));
    t.stringToNum.emplace(std::string(1, upper), i);
    // Without the guard, i = 0 would compute 'a' - 10, which is 'W'. emplace keeps the first
    // entry, so "W" would stay 0 instead of 32.
    if (i >= 10) t.stringToNum.emplace(std::string(1, static_cast<char>('a' + (i - 10))), i);
    t.numToString.emplace(i, std::string(1, upper));
  }
  t.maxIntAsDecimal = mathutil::Decimal::FromInt64(INT64_MAX);
  t.minIntAsDecimal = mathutil::Decimal::FromInt64(INT64_MIN);
  t.ErrNotFullyPushedDown = NewError("query not fully pushed down");
  t.validStartFieldNameRegex = std::make_shared<re2::RE2>("^[[:lower:]]+$");
  t.validFieldNameRegex = std::make_shared<re2::RE2>("^[[:alnum:][:^ascii:]_]+$");
  // Unanchored, unlike the two patterns above, so it finds a whole run inside a name: "a--b" has
  // one match, not two.
  t.replaceInvalidFieldNameRegex = std::make_shared<re2::RE2>("[^a-zA-Z0-9]+");
  return t;
}

}  // namespace

const StartupTables& Tables() {
  // Never deleted, so returned references stay valid even while other statics are destroyed at
  // exit.
  static const StartupTables* tables = new StartupTables(MakeTables());
  return *tables;
}

bool ContainsInt(const std::vector<int64_t>& ints, int64_t i) {
  return std::find(ints.begin(), ints.end(), i) != ints.end();
}

// An empty list on either side gives false.
bool ContainsAnyInt(const std::vector<int64_t>& ints, const std::vector<int64_t>& test) {
  return std::any_of(test.begin(), test.end(), [&](int64_t t) { return ContainsInt(ints, t); });
}

bool ContainsStringFunc(const std::vector<std::string>& strs, std::string_view str,
                        const std::function<bool(std::string_view, std::string_view)>& eq) {
  return std::any_of(strs.begin(), strs.end(), [&](const std::string& s) { return eq(s, str); });
}

bool ContainsString(const std::vector<std::string>& strs, std::string_view str) {
  return std::find(strs.begin(), strs.end(), str) != strs.end();
}

}  // namespace dravo::evaluator
