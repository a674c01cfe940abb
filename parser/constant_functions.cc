#include "parser/constant_functions.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "parser/desugar_internal.h"
#include "parser/rewrite_budget.h"
#include "parser/walk.h"

namespace dravo::parser {

namespace {

using std::chrono::system_clock;

// "YYYY-MM-DD" of the day, or with the time "YYYY-MM-DD hh:mm:ss" and `digits`
// (0 to 6) digits of the second's fraction, cut rather than rounded, in UTC.
std::string FormatUTC(system_clock::time_point t, bool with_time, int digits = 6) {
  const auto micros = std::chrono::floor<std::chrono::microseconds>(t);
  const auto day = std::chrono::floor<std::chrono::days>(micros);
  const std::chrono::year_month_day ymd(day);
  const std::chrono::hh_mm_ss<std::chrono::microseconds> tod(micros - day);
  char buf[64];
  const int written =
      std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                    static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  std::string out(buf, static_cast<size_t>(written));
  if (!with_time) return out;
  std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", static_cast<int>(tod.hours().count()),
                static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()));
  out += buf;
  if (digits > 0) {
    // The six digits of the microseconds, cut to the ones asked for.
    std::snprintf(buf, sizeof buf, ".%06d", static_cast<int>(tod.subseconds().count() % 1000000));
    out.append(buf, 1 + static_cast<size_t>(std::min(digits, 6)));
  }
  return out;
}

// The fractional digits a NOW(fsp)-like call asks for: none without an argument, as
// MySQL gives; all six for an argument that is not a digit from 0 to 6.
int FractionDigits(const FuncExpr& f) {
  if (f.Exprs == nullptr || f.Exprs->size() == 0) return 0;
  if (f.Exprs->size() == 1) {
    if (auto ns = (*f.Exprs)[0].As<NonStarExpr>()) {
      if (auto num = ns->Expr.As<NumVal>()) {
        const std::string& t = num->Text;
        if (t.size() == 1 && t[0] >= '0' && t[0] <= '6') return t[0] - '0';
      }
    }
  }
  return 6;
}

class ConstantScalarFunctionRewriter final : public Walker {
 public:
  ConstantScalarFunctionRewriter(const ConstantFunctionValues& values, const RewriteClock& clock)
      : values_(values), clock_(clock) {}

  Result<Entry> PreVisit(const Entry& node) override { return node; }

  Result<Entry> PostVisit(const Entry& node) override {
    auto f = node.As<FuncExpr>();
    if (f == nullptr) return node;
    const std::string& n = f->Name;
    if (n == "pi") return Entry(std::make_shared<NumVal>("3.141592653589793E0"));
    // The system time zone is UTC, so the local and the UTC forms agree.
    if (n == "now" || n == "current_timestamp" || n == "localtime" || n == "localtimestamp" ||
        n == "utc_timestamp") {
      return Entry(
          std::make_shared<DateVal>("datetime", FormatUTC(Now(), true, FractionDigits(*f))));
    }
    // The time of day, as the TIME text that CAST(x AS TIME) and TIMEDIFF give here.
    if (n == "curtime" || n == "current_time" || n == "utc_time") {
      const std::string now = FormatUTC(Now(), true, FractionDigits(*f));
      return Entry(std::make_shared<StrVal>(now.substr(11)));
    }
    if (n == "curdate" || n == "current_date" || n == "utc_date") {
      return Entry(std::make_shared<DateVal>("date", FormatUTC(Now(), false)));
    }
    if (n == "database" || n == "schema") return Entry(std::make_shared<StrVal>(values_.dbName));
    if (n == "version") return Entry(std::make_shared<StrVal>(values_.mySQLVersion));
    if (n == "user" || n == "current_user" || n == "session_user" || n == "system_user") {
      return Entry(std::make_shared<StrVal>(values_.user + "@" + values_.remoteHost));
    }
    if (n == "connection_id") return Entry(Unsigned(std::to_string(values_.connID)));
    // The current time in seconds is the statement's instant too.
    if (n == "unix_timestamp" && (f->Exprs == nullptr || f->Exprs->size() == 0)) {
      const auto seconds = std::chrono::floor<std::chrono::seconds>(Now());
      return Entry(Unsigned(std::to_string(seconds.time_since_epoch().count())));
    }
    return node;
  }

 private:
  // CAST(digits AS UNSIGNED): the number with the unsigned type the function has.
  static std::shared_ptr<FuncExpr> Unsigned(std::string digits) {
    auto args = std::make_shared<SelectExprs>(std::initializer_list<SelectExpr>{
        std::make_shared<NonStarExpr>(std::make_shared<NumVal>(std::move(digits)),
                                      option::String()),
        std::make_shared<NonStarExpr>(std::make_shared<KeywordVal>("unsigned"), option::String())});
    return std::make_shared<FuncExpr>("cast", false, args, nullptr, option::String());
  }

  // One instant for the whole statement, so that NOW() = NOW() and the local and
  // UTC forms differ by exactly the zone offset.
  system_clock::time_point Now() {
    if (!now_) now_ = clock_();
    return *now_;
  }

  const ConstantFunctionValues& values_;
  const RewriteClock& clock_;
  std::optional<system_clock::time_point> now_;
};

}  // namespace

Result<Statement> RewriteConstantScalarFunctions(Statement statement,
                                                 const ConstantFunctionValues& values,
                                                 const RewriteClock& clock) {
  // Most statements call no function: one look at the kinds in the tree is cheaper than
  // the budget's count and a walk that would put every node back. A tree the look
  // cannot finish is walked, which reports why.
  if (std::optional<desugar_internal::NodeKindSet> kinds =
          desugar_internal::SurveyKinds(Entry(statement), kMaxRewriteNodes);
      kinds.has_value() && !kinds->test(static_cast<size_t>(NodeKind::kFuncExpr))) {
    return statement;
  }
  ConstantScalarFunctionRewriter rewriter(values, clock);
  DRAVO_ASSIGN_OR_RETURN(Entry result, BudgetedWalk(rewriter, Entry(statement)));
  return Statement::Checked(result.node());
}

Result<Statement> RewriteConstantScalarFunctions(Statement statement, uint64_t conn_id,
                                                 const std::string& db_name,
                                                 const std::string& mysql_version,
                                                 const std::string& remote_host,
                                                 const std::string& user) {
  const ConstantFunctionValues values{conn_id, db_name, mysql_version, remote_host, user};
  return RewriteConstantScalarFunctions(std::move(statement), values,
                                        [] { return system_clock::now(); });
}

}  // namespace dravo::parser
