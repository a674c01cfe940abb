// Query usage records: what one answered query used (functions, joins, unions,
// subqueries, the plan's stages and why parts of it stayed in memory), its latency and
// the versions involved, with their JSON form; and the trackers that log, upload or
// drop batches of them.
// Thread-safety: a Record is immutable once built; trackers may be used from one task
// at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "evaluator/expr/pushdown_failure.h"
#include "internal/status/status.h"
#include "parser/ast.h"

namespace dravo::log {
class Logger;
}  // namespace dravo::log
namespace dravo::evaluator {
struct PlanStats;
}  // namespace dravo::evaluator

namespace dravo::metrics {

struct stageRecord {
  int64_t ID = 0;
  std::string StageType;
  std::vector<int64_t> Sources;
  std::vector<std::shared_ptr<const evaluator::PushdownFailure>> PushdownErrors;
};

struct queryMeta {
  std::map<std::string, int64_t> Functions;
  std::map<std::string, int64_t> Joins;
  std::map<std::string, int64_t> Unions;
  std::map<std::string, int64_t> Subqueries;
};

struct queryPlan {
  bool FullyPushedDown = false;
  std::vector<stageRecord> Stages;
};

struct queryExecution {
  bool Success = true;
  int64_t LatencyMS = 0;
};

struct queryRecord {
  std::string SQL;
  queryMeta Meta;
  queryPlan Plan;
  queryExecution Execution;
};

struct variableRecord {
  std::string DravoVersion;
  std::string ServerVersion;
};

class Record {
 public:
  std::string ID;
  int64_t Protocol = 1;
  std::chrono::system_clock::time_point ExpireAt;
  queryRecord Query;
  variableRecord Variables;

  // The record as one JSON object (keys in their fixed order; "<", ">" and "&"
  // written as \u003c, \u003e and \u0026).
  Result<std::string> ToJSON() const;
  Result<std::string> MarshalJSON() const { return ToJSON(); }
};
using RecordPtr = std::shared_ptr<const Record>;

// The record of one query made at `now`; fails only when no random identifier can
// be made.
Result<RecordPtr> NewRecord(
    const parser::Statement& stmt, std::string dravo_version, std::string server_version,
    const std::shared_ptr<evaluator::PlanStats>& stats, int64_t latency_ms,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Noon UTC on day 1 of the month of `now`, two years later.
std::chrono::system_clock::time_point ExpiryOf(std::chrono::system_clock::time_point now);

class Tracker {
 public:
  virtual ~Tracker() = default;
  virtual void Track(const std::vector<RecordPtr>& records) = 0;
};

// Each record's JSON as a debug line.
std::unique_ptr<Tracker> NewLogTracker(std::shared_ptr<log::Logger> lg);
std::unique_ptr<Tracker> NewNoOpTracker();
// One POST of all records as a JSON array; an upload that has no complete answer in
// `timeout` is given up (and logged), so a stalled endpoint cannot hold the tracker.
std::unique_ptr<Tracker> NewLumetTracker(std::shared_ptr<log::Logger> lg, std::string url,
                                         std::chrono::milliseconds timeout);

inline constexpr std::chrono::seconds kLumetUploadTimeout{30};

}  // namespace dravo::metrics
