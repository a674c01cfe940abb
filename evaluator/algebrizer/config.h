// The settings of one statement's translation into a plan, filled per statement by
// the wire-protocol server (and by the translate tool from its own options) and only
// read afterwards.
// Thread-safety: a plain record; read-only while a statement is translated.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "evaluator/values/value.h"
#include "internal/procutil/version.h"

namespace dravo::catalog {
class Catalog;
}  // namespace dravo::catalog
namespace dravo::log {
class Logger;
}  // namespace dravo::log
namespace dravo::variable {
class Container;
}  // namespace dravo::variable

namespace dravo::evaluator {

// sql_select_limit's value for "no limit".
inline constexpr uint64_t kNoSelectLimit = std::numeric_limits<uint64_t>::max();

struct AlgebrizerConfig {
  std::shared_ptr<const catalog::Catalog> catalog;
  std::shared_ptr<const variable::Container> variables;
  // The current database; the default of unqualified table names.
  std::string dbName;
  int64_t groupConcatMaxLen = 1024;
  // The deployment is reached through a router.
  bool isDravos = false;
  bool isWriteMode = false;
  std::shared_ptr<log::Logger> lg;  // nullptr: the process logger
  values::SQLValueKind sqlValueKind = values::DravoSQLValueKind;
  uint64_t sqlSelectLimit = kNoSelectLimit;
  uint64_t maxVarcharLength = 0;
  // "off", "safe" or any other value.
  std::string polymorphicTypeConversionMode = "off";
  // The target server version (3, 4, 0 for 3.4.0).
  procutil::Version version = {3, 4, 0};
  bool allowCountOptimization = false;
  bool useInformationSchemaDual = false;
  bool shouldPushDownEmptyResultSet = false;
  bool isCaseSensitive = false;
};

}  // namespace dravo::evaluator
