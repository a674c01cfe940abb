// The rewriting every statement goes through before it is planned or run (the
// desugaring passes, the optional DISTINCT-aggregate rewrite, the constant functions),
// the tables the evaluator fills once at start-up and reads from many places, and the
// small list-membership helpers shared by the planner, the optimizer and pushdown.
// Thread-safety: RewriteStatement keeps no state; the tables are built on first use
// (thread-safe static initialisation) and only read afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/values/time.h"
#include "internal/mathutil/decimal.h"
#include "internal/status/status.h"
#include "parser/ast.h"

namespace re2 {
class RE2;
}  // namespace re2
namespace dravo::log {
class Logger;
}  // namespace dravo::log

namespace dravo::evaluator {

struct RewriterConfig {
  uint64_t connID = 0;
  std::string dbName;               // empty when none
  std::shared_ptr<log::Logger> lg;  // nullptr: the process logger
  bool rewriteDistinctAsGroup = false;
  std::string mySQLVersion = "5.7.12";
  std::string remoteHost;
  std::string user;
};

// The statement after the rewrite passes, or the first pass's error (a malformed
// mySQLVersion fails before any pass). A changed text is logged at Admin verbosity.
Result<parser::Statement> RewriteStatement(const RewriterConfig& cfg, parser::Statement stmt);

// The start-up tables.
struct StartupTables {
  // The ten character set and collation variables, bare, with "@" and with "@@".
  std::set<std::string, std::less<>> charsetOrCollationVars;
  // The point in time a failed parse of "0000-00-00" gives: year 1, January 1.
  values::Time zeroDate;
  std::map<std::string, double, std::less<>> toMilliseconds;
  // "0".."9", "A".."Z" and "a".."z" to 0..35.
  std::map<std::string, int64_t, std::less<>> stringToNum;
  // 0..35 to "0".."9", "A".."Z".
  std::map<int64_t, std::string> numToString;
  mathutil::Decimal maxIntAsDecimal;
  mathutil::Decimal minIntAsDecimal;
  Status ErrNotFullyPushedDown;
  std::shared_ptr<const re2::RE2> validStartFieldNameRegex;
  std::shared_ptr<const re2::RE2> validFieldNameRegex;
  std::shared_ptr<const re2::RE2> replaceInvalidFieldNameRegex;
};
const StartupTables& Tables();

bool ContainsInt(const std::vector<int64_t>& ints, int64_t i);
// True when some element of `test` is in `ints`.
bool ContainsAnyInt(const std::vector<int64_t>& ints, const std::vector<int64_t>& test);
// True when eq(element, str) holds for some element, tried in list order.
bool ContainsStringFunc(const std::vector<std::string>& strs, std::string_view str,
                        const std::function<bool(std::string_view, std::string_view)>& eq);
// True when some element equals str byte for byte.
bool ContainsString(const std::vector<std::string>& strs, std::string_view str);

}  // namespace dravo::evaluator
