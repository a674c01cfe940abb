/*
 * Builds usage records on the callers' threads and sends them in batches from one background task.
 * Record hands a finished record to enqueueRecord, which moves the whole of records_ into batch_
 * only while runTracker is waiting; otherwise the record stays in records_. recordsMx_ guards both
 * containers and the counters but is not held while trackRecords runs, so a slow upload delays no
 * caller.
 */
#include "server/usage.h"

#include <fmt/format.h>

#include "evaluator/variable/container.h"
#include "internal/procutil/panic_safe_go.h"
#include "log/log.h"
#include "parser/anonymizer.h"
#include "server/conn.h"

namespace dravo::server {

// A cap of 0 becomes 1, since enqueueRecord pops the front once the size reaches the cap and with
// 0 would do so on an empty deque.
UsageRecords::UsageRecords(std::shared_ptr<variable::Container> global, std::string lumet_url,
                           std::shared_ptr<log::Logger> lg, size_t max_pending,
                           std::chrono::milliseconds upload_timeout)
    : global_(std::move(global)),
      lumet_url_(std::move(lumet_url)),
      lg_(std::move(lg)),
      metrics_lg_(log::NewComponentLogger("METRICS    [monitoring]", *log::GlobalLogger())),
      max_pending_(max_pending == 0 ? 1 : max_pending),
      upload_timeout_(upload_timeout) {
  tracker_ = procutil::PanicSafeGo([this](std::stop_token stop) { runTracker(stop); },
                                   [this](const std::exception_ptr& p) {
                                     lg_->Errf(log::kAlways, "usage-record tracker ended: {}",
                                               procutil::PanicMessage(p));
                                   });
}

UsageRecords::~UsageRecords() {
  // The stop wakes a tracker waiting on handed_; one inside trackRecords finishes its batch first,
  // so the join can last as long as that upload.
  tracker_.request_stop();
  if (tracker_.joinable()) tracker_.join();
}

bool UsageRecords::Wanted() const { return global_->GetString("metrics_backend") != "off"; }

void UsageRecords::Record(Conn& conn, const parser::Statement& stmt,
                          const std::shared_ptr<evaluator::PlanStats>& stats, int64_t latency_ms) {
  // With the backend off the tracker drops every record it is handed. Building one (a
  // copy of the statement and its anonymized form, an identifier from the random
  // source, a wake-up of the tracker) would be a good part of what a trivial statement
  // costs, for nothing.
  if (!Wanted()) return;
  const variable::Container& vars = conn.variables();
  // The database version cut to major.minor ("4.0.3" gives "4.0").
  std::string version = vars.GetString("dravodb_version");
  // Without a dot the version becomes empty; with just one, the second find returns npos and
  // substr keeps it all ("4.0" stays "4.0").
  size_t first = version.find('.');
  if (first == std::string::npos) {
    version.clear();
  } else {
    version = version.substr(0, version.find('.', first + 1));
  }
  parser::Statement recorded = stmt;
  if (vars.GetBool("anonymize_metrics")) {
    // On failure the query leaves no record, so the plain statement is not sent in place of the
    // anonymized one.
    Result<parser::Statement> anon = parser::AnonymizeStatement(stmt);
    if (!anon.ok()) {
      conn.Logger()->Errf(log::kAlways, "failed to build metrics record: {}",
                          anon.status().ToString());
      return;
    }
    recorded = *anon;
  }
  Result<metrics::RecordPtr> r =
      metrics::NewRecord(recorded, version, vars.GetString("dravosqld_version"), stats, latency_ms);
  if (!r.ok()) {
    conn.Logger()->Errf(log::kAlways, "failed to build metrics record: {}", r.status().ToString());
    return;
  }
  enqueueRecord(*r);
}

void UsageRecords::enqueueRecord(metrics::RecordPtr r) {
  std::lock_guard<std::mutex> l(recordsMx_);
  // Counts records that are dropped later too: with a cap of 2, three records queued behind a busy
  // tracker give Enqueued 3, Dropped 1 and Pending 2.
  ++enqueued_;
  if (records_.size() >= max_pending_) {
    records_.pop_front();
    ++dropped_;
  }
  records_.push_back(std::move(r));
  if (tracker_waiting_) {
    batch_.assign(std::make_move_iterator(records_.begin()),
                  std::make_move_iterator(records_.end()));
    records_.clear();
    // Cleared here and not by the tracker: another record may arrive before it wakes, and would
    // otherwise overwrite the batch_ it has not yet taken.
    tracker_waiting_ = false;
    handed_.notify_one();
  }
}

uint64_t UsageRecords::Dropped() const {
  std::lock_guard<std::mutex> l(recordsMx_);
  return dropped_;
}

uint64_t UsageRecords::Enqueued() const {
  std::lock_guard<std::mutex> l(recordsMx_);
  return enqueued_;
}

size_t UsageRecords::Pending() const {
  std::lock_guard<std::mutex> l(recordsMx_);
  return records_.size();
}

void UsageRecords::runTracker(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::vector<metrics::RecordPtr> batch;
    {
      std::unique_lock<std::mutex> l(recordsMx_);
      tracker_waiting_ = true;
      // False only for a stop with batch_ empty; a batch handed over before the stop is still
      // tracked.
      if (!handed_.wait(l, stop, [this] { return !batch_.empty(); })) return;
      batch.swap(batch_);
    }
    trackRecords(batch);
  }
}

void UsageRecords::trackRecords(const std::vector<metrics::RecordPtr>& batch) {
  // The setting may have changed since Record checked it, so "off" needs a branch here too. An
  // early return discards the batch; nothing is queued again.
  std::string backend = global_->GetString("metrics_backend");
  std::unique_ptr<metrics::Tracker> t;
  if (backend == "log") {
    t = metrics::NewLogTracker(metrics_lg_);
  } else if (backend == "off") {
    t = metrics::NewNoOpTracker();
  } else if (backend == "lumet") {
    if (lumet_url_.empty()) {
      lg_->Warnf(log::kAdmin,
                 "not tracking query: no url provided in config for metrics backend \"{}\"",
                 backend);
      return;
    }
    t = metrics::NewLumetTracker(metrics_lg_, lumet_url_, upload_timeout_);
  } else {
    lg_->Warnf(log::kAdmin, "'{}' metrics backend not supported", backend);
    return;
  }
  t->Track(batch);
}

}  // namespace dravo::server
