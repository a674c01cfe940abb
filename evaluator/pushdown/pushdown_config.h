// PushdownConfig: the settings of one pushdown run, filled per statement by its
// caller and only read while the run lasts (by the pushdown stages and by every
// expression translation of the run).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "evaluator/values/value.h"
#include "internal/procutil/version.h"
#include "log/log.h"

namespace dravo::evaluator {

// Rows of an uncorrelated side (a subquery's, a join's foreign side) that a lookup may
// copy into every document while the pipeline stays linear in the outer rows.
constexpr int64_t kCopiedRowsBound = 64;

struct PushdownConfig {
  // The logger of the run; never null while a run uses the configuration.
  std::shared_ptr<const log::Logger> lg;
  // A "$lookup" may read a sharded foreign collection.
  bool allowShardedLookups = false;
  // A "$lookup" may read a collection of another database.
  bool allowCrossDBLookups = false;
  // A projection that needs no column may become a row count and a row generator.
  bool allowRowGeneratorOptimization = false;
  // UUID columns may be compared with literals as binary values.
  bool allowUUIDLiteralComparisons = false;
  // Case sensitivity of the column tracker's name matching.
  bool isCaseSensitive = false;
  // The master switch: false leaves the plan untouched.
  bool shouldPushDown = true;
  // A provably empty filter or join result becomes an empty-result source.
  bool shouldPushDownEmptyResultSet = false;
  // The database server version the pipelines must run on (major, minor, patch);
  // every version gate compares against it.
  procutil::Version dravoDBVersion;
  // Self joins of one collection may be merged.
  bool pushDownSelfJoins = false;
  // EXP, POW and COT may be translated although beyond the double range the database
  // gives Infinity or NaN where MySQL refuses the statement, and DIV of a double although
  // the database makes a decimal of it at 15 digits: for pipelines with no in-memory
  // evaluation after them (the translate tool). Otherwise they stay in memory.
  bool pushDownUnboundedDoubles = false;
  // IN and NOT IN over an uncorrelated subquery may copy every subquery value into every
  // document where no equality lookup meets them: for pipelines with no in-memory
  // evaluation after them (the translate tool). Otherwise the membership is hashed in
  // memory, its cost linear in the rows.
  // The same holds for a join whose foreign side no local column selects (a cross join):
  // its lookup would copy the whole foreign side into every local document.
  bool pushDownCopiedSubqueryValues = false;
  // The session's max_allowed_packet: the largest text, in bytes, a pushed-down
  // REPEAT, SPACE or padding may build (0: only the in-memory routines' bound).
  uint64_t maxAllowedPacket = 1073741824;
  // The conversion semantics translated expressions follow.
  values::SQLValueKind sqlValueKind = values::DravoSQLValueKind;
  // The output format ("jdbc", "odbc"), empty for none, and its version (1 or 2).
  std::string format;
  int64_t formatVersion = 0;
};

}  // namespace dravo::evaluator
