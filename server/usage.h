// Where the query path hands the usage record of each answered query, and the
// server's record queue with its tracker task: records collect while the tracker is
// busy and leave together with the first one queued after it is ready again. The queue
// is capped: past the cap the oldest pending record is dropped and counted, so a
// stalled upload cannot make pending records grow without end.
// Thread-safety: Record and enqueueRecord may be called from every connection's task.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "evaluator/metrics/record.h"
#include "parser/ast.h"

namespace dravo::evaluator {
struct PlanStats;
}  // namespace dravo::evaluator

namespace dravo::log {
class Logger;
}  // namespace dravo::log
namespace dravo::variable {
class Container;
}  // namespace dravo::variable

namespace dravo::server {

class Conn;

class UsageRecordSink {
 public:
  virtual ~UsageRecordSink() = default;
  // Builds the record of one query (a failure is logged, nothing is queued).
  virtual void Record(Conn& conn, const parser::Statement& stmt,
                      const std::shared_ptr<evaluator::PlanStats>& stats, int64_t latency_ms) = 0;
  // Whether a record made now would be kept; when not, a statement skips the statistics
  // of its plan (an EXPLAIN of it) and leaves no record.
  virtual bool Wanted() const { return true; }
};

inline constexpr size_t kMaxPendingRecords = 10'000;

class UsageRecords final : public UsageRecordSink {
 public:
  // `global` holds metrics_backend (read per batch); `lumet_url` is the configured
  // upload endpoint, empty for none.
  UsageRecords(std::shared_ptr<variable::Container> global, std::string lumet_url,
               std::shared_ptr<log::Logger> lg, size_t max_pending = kMaxPendingRecords,
               std::chrono::milliseconds upload_timeout = metrics::kLumetUploadTimeout);
  // Stops the tracker task; records still pending are dropped.
  ~UsageRecords() override;

  // Builds and queues nothing while metrics_backend is "off".
  void Record(Conn& conn, const parser::Statement& stmt,
              const std::shared_ptr<evaluator::PlanStats>& stats, int64_t latency_ms) override;
  bool Wanted() const override;
  void enqueueRecord(metrics::RecordPtr r);
  // Records dropped because the queue was full.
  uint64_t Dropped() const;
  size_t Pending() const;
  // Records queued since the start.
  uint64_t Enqueued() const;

 private:
  void runTracker(std::stop_token stop);
  void trackRecords(const std::vector<metrics::RecordPtr>& batch);

  std::shared_ptr<variable::Container> global_;
  std::string lumet_url_;
  std::shared_ptr<log::Logger> lg_;
  std::shared_ptr<log::Logger> metrics_lg_;
  size_t max_pending_;
  std::chrono::milliseconds upload_timeout_;

  mutable std::mutex recordsMx_;
  std::condition_variable_any handed_;
  std::deque<metrics::RecordPtr> records_;
  std::vector<metrics::RecordPtr> batch_;  // handed to the waiting tracker
  bool tracker_waiting_ = false;
  uint64_t dropped_ = 0;
  uint64_t enqueued_ = 0;
  std::jthread tracker_;
};

}  // namespace dravo::server
