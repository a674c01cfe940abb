// Where the query path hands the usage record of each answered query.
// Thread-safety: Record may be called from every connection's task at once.
#pragma once

#include <cstdint>
#include <memory>

#include "parser/ast.h"

namespace dravo::evaluator {
struct PlanStats;
}  // namespace dravo::evaluator

namespace dravo::server {

class Conn;

class UsageRecordSink {
 public:
  virtual ~UsageRecordSink() = default;
  // Builds the record of one query (a failure is logged, nothing is queued).
  virtual void Record(Conn& conn, const parser::Statement& stmt,
                      const std::shared_ptr<evaluator::PlanStats>& stats, int64_t latency_ms) = 0;
};

}  // namespace dravo::server
