/*
 * Builds the usage record of one query, turns records into JSON and hands batches of them to a
 * log, an HTTP endpoint or nowhere. NewRecord fills a Record from the statement, the plan
 * statistics and the caller's clock; RecordJSON arranges it as an ordered JSON value, and Dump
 * turns such a value into text. ToJSON runs both steps for one record, while the uploading tracker
 * gathers the values in an array and dumps once. Track returns nothing, so a caller learns of a
 * failure only from the log.
 */
#include "evaluator/metrics/record.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "dravo-driver/x/dravo/driver/uuid/uuid.h"
#include "evaluator/plan/explain.h"
#include "internal/httputil/httputil.h"
#include "log/log.h"
#include "parser/query_stats.h"

namespace dravo::metrics {

namespace {

using Json = nlohmann::ordered_json;

// Hyphens go in before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12 digits: 36
// characters for 16 bytes. The zero padding keeps a byte such as 0x0a at two digits.
std::string UUIDText(const uuid::UUID& u) {
  std::string s;
  for (size_t i = 0; i < u.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s += fmt::format("{:02x}", u[i]);
  }
  return s;
}

// The map is walked in key order, so equal counts give equal text. An empty map gives [], not
// null.
Json Counts(const std::map<std::string, int64_t>& m, const char* key) {
  Json a = Json::array();
  for (const auto& [k, n] : m) a.push_back(Json{{key, k}, {"count", n}});
  return a;
}

// The HTML-safe escapes of the record's JSON: its keys hold none of these
// characters, so they can only come from string values.
std::string EscapeHTML(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // The bytes of a multi-byte UTF-8 character are 0x80 or above, so this bytewise scan cannot
  // match inside one.
  for (char c : s) {
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Result<Json> RecordJSON(const Record& r) {
  Json stages = Json::array();
  for (const stageRecord& st : r.Query.Plan.Stages) {
    // An ordered_json object prints its keys in the order they were added, so the order of these
    // statements is part of the output.
    Json o{{"id", st.ID}, {"stage_type", st.StageType}};
    // A stage without sources has no such key at all, rather than an empty array; the same goes
    // for its pushdown errors.
    if (!st.Sources.empty()) o["sources"] = st.Sources;
    if (!st.PushdownErrors.empty()) {
      Json errs = Json::array();
      for (const auto& f : st.PushdownErrors) {
        errs.push_back(Json{{"name", f->name}, {"reason", f->reason}});
      }
      o["pushdown_errors"] = std::move(errs);
    }
    stages.push_back(std::move(o));
  }
  int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(r.ExpireAt.time_since_epoch()).count();
  Json j;
  j["_id"] = r.ID;
  j["protocol"] = r.Protocol;
  // Extended JSON's form of a date: milliseconds since the epoch, written as a string so that no
  // reader rounds the 64-bit number to a double.
  j["expire_at"] = Json{{"$date", Json{{"$numberLong", std::to_string(ms)}}}};
  j["query"] = Json{{"sql", r.Query.SQL},
                    {"meta", Json{{"functions", Counts(r.Query.Meta.Functions, "name")},
                                  {"joins", Counts(r.Query.Meta.Joins, "kind")},
                                  {"unions", Counts(r.Query.Meta.Unions, "kind")},
                                  {"subqueries", Counts(r.Query.Meta.Subqueries, "kind")}}},
                    {"plan", Json{{"fully_pushed_down", r.Query.Plan.FullyPushedDown},
                                  {"stages", std::move(stages)}}},
                    {"execution", Json{{"success", r.Query.Execution.Success},
                                       {"latency_ms", r.Query.Execution.LatencyMS}}}};
  j["variables"] = Json{{"dravodb_version", r.Variables.DravoVersion},
                        {"dravosqld_version", r.Variables.ServerVersion}};
  return j;
}

Result<std::string> Dump(const Json& j) {
  try {
    // Invalid UTF-8 in a statement's text is replaced rather than refused.
    return EscapeHTML(j.dump(-1, ' ', false, Json::error_handler_t::replace));
  } catch (const std::exception& e) {
    return NewError(e.what());
  }
}

class LogTracker final : public Tracker {
 public:
  explicit LogTracker(std::shared_ptr<log::Logger> lg) : lg_(std::move(lg)) {}
  void Track(const std::vector<RecordPtr>& records) override {
    for (const RecordPtr& r : records) {
      Result<std::string> j = r->ToJSON();
      if (!j.ok()) {
        // A record that fails is logged and skipped; the rest of the batch is still written.
        lg_->Errf(log::kDev, "failed to marshal metrics record to JSON: {}", j.status().ToString());
      } else {
        // The JSON is passed as an argument, since its braces would be read as placeholders in a
        // format string.
        lg_->Debugf(log::kDev, "{}", *j);
      }
    }
  }

 private:
  std::shared_ptr<log::Logger> lg_;
};

class NoOpTracker final : public Tracker {
 public:
  void Track(const std::vector<RecordPtr>&) override {}
};

// Sends a batch whole or not at all: one record that fails to convert ends Track before the
// request. Nothing is kept for a later call, and an empty batch is still posted, as [].
class LumetTracker final : public Tracker {
 public:
  LumetTracker(std::shared_ptr<log::Logger> lg, std::string url, std::chrono::milliseconds timeout)
      : lg_(std::move(lg)), url_(std::move(url)), timeout_(timeout) {}
  void Track(const std::vector<RecordPtr>& records) override {
    Json all = Json::array();
    for (const RecordPtr& r : records) {
      Result<Json> j = RecordJSON(*r);
      if (!j.ok()) {
        lg_->Errf(log::kDev, "failed to marshal metrics records to JSON: {}",
                  j.status().ToString());
        return;
      }
      all.push_back(std::move(*j));
    }
    Result<std::string> body = Dump(all);
    if (!body.ok()) {
      lg_->Errf(log::kDev, "failed to marshal metrics records to JSON: {}",
                body.status().ToString());
      return;
    }
    httputil::GetOptions opts;
    opts.timeout = timeout_;
    opts.max_body_bytes = 1 << 20;
    Result<httputil::Response> resp = httputil::Post(url_, "application/json", *body, opts);
    if (!resp.ok()) {
      lg_->Errf(log::kDev, "failed to send metrics records to lumet: {}", resp.status().ToString());
      return;
    }
    // Only 201 counts as accepted; another success code, such as 200, is logged as an error.
    if (resp->status_code == 201) {
      lg_->Infof(log::kDev, "sent {} metrics records to lumet", records.size());
      return;
    }
    lg_->Errf(log::kDev, "unexpected response from lumet: {} {}", resp->status, resp->body);
  }

 private:
  std::shared_ptr<log::Logger> lg_;
  std::string url_;
  std::chrono::milliseconds timeout_;
};

}  // namespace

Result<std::string> Record::ToJSON() const {
  DRAVO_ASSIGN_OR_RETURN(Json j, RecordJSON(*this));
  return Dump(j);
}

std::chrono::system_clock::time_point ExpiryOf(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  year_month_day ymd{floor<days>(now)};
  // Day 1 exists in every month, so 2024-02-29 gives 2026-02-01 and never the missing 2026-02-29.
  year_month_day expiry{ymd.year() + years(2), ymd.month(), day(1)};
  return sys_days(expiry) + hours(12);
}

Result<RecordPtr> NewRecord(const parser::Statement& stmt, std::string dravo_version,
                            std::string server_version,
                            const std::shared_ptr<evaluator::PlanStats>& stats, int64_t latency_ms,
                            std::chrono::system_clock::time_point now) {
  DRAVO_ASSIGN_OR_RETURN(uuid::UUID id, uuid::New());
  auto r = std::make_shared<Record>();
  r->ID = UUIDText(id);
  r->ExpireAt = ExpiryOf(now);
  // The text is printed from the parsed tree, not copied from the client: SELECT 1 is recorded as
  // select 1.
  r->Query.SQL = stmt.get() == nullptr ? std::string() : parser::String(*stmt);
  Result<parser::QueryStats> qs = parser::GetQueryStats(stmt);
  // Failed statistics do not fail the record: its four maps stay empty and print as [].
  if (qs.ok()) {
    // Filled by position, and all four maps have the same type, so a swapped pair would still
    // compile.
    r->Query.Meta = {qs->Functions, qs->Joins, qs->Unions, qs->Subqueries};
  }
  // Without statistics the plan reads as not fully pushed down, with no stages.
  if (stats != nullptr) {
    r->Query.Plan.FullyPushedDown = stats->FullyPushedDown;
    for (const auto& e : stats->Explain) {
      r->Query.Plan.Stages.push_back({e->ID, e->StageType, e->Sources, e->PushdownFailures});
    }
  }
  // Success is not set here and keeps its default, true.
  r->Query.Execution.LatencyMS = latency_ms;
  r->Variables = {std::move(dravo_version), std::move(server_version)};
  return RecordPtr(r);
}

std::unique_ptr<Tracker> NewLogTracker(std::shared_ptr<log::Logger> lg) {
  return std::make_unique<LogTracker>(std::move(lg));
}
std::unique_ptr<Tracker> NewNoOpTracker() { return std::make_unique<NoOpTracker>(); }
std::unique_ptr<Tracker> NewLumetTracker(std::shared_ptr<log::Logger> lg, std::string url,
                                         std::chrono::milliseconds timeout) {
  return std::make_unique<LumetTracker>(std::move(lg), std::move(url), timeout);
}

}  // namespace dravo::metrics
