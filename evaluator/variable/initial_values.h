// InitialValues: the settings of the server configuration that seed the global
// variables. The configuration fills one when it is loaded; until then, and in the
// tools, the built-in defaults below stand. Each field is named after the
// configuration field it comes from (its file key in the comment).
// Thread-safe: a plain record, read-only once handed to a container.
#pragma once

#include <cstdint>
#include <string>

namespace dravo::variable {

struct InitialValues {
  // systemLog.quiet, systemLog.verbosity: log_level is -1 when Quiet, else Verbosity.
  bool Quiet = false;
  int64_t Verbosity = 0;

  // schema.maxVarcharLength, schema.refreshIntervalSecs
  uint64_t MaxVarcharLength = 0;
  int64_t RefreshIntervalSecs = 0;
  // schema.sample: the five fixed limits (no key), size and schemaMappingMode
  int64_t MaxNestedTableDepth = 10;
  int64_t MaxNumColumnsPerTable = 2000;
  int64_t MaxNumFieldsPerCollection = 2000;
  int64_t MaxNumTablesPerCollection = 200;
  int64_t MaxNumGlobalTables = 4000;
  int64_t Size = 1000;
  std::string SchemaMappingMode = "lattice";

  // runtime.memory.maxPerServer, maxPerConnection, maxPerStage
  uint64_t MaxPerServer = 0;
  uint64_t MaxPerConnection = 0;
  uint64_t MaxPerStage = 0;

  // dravodb.versionCompatibility
  std::string VersionCompatibility;

  // setParameter.*
  bool AnonymizeMetrics = true;
  bool EnableTableAlterations = false;
  std::string MetricsBackend = "off";
  bool OptimizeCrossJoins = true;
  bool OptimizeEvaluations = true;
  bool OptimizeFiltering = true;
  bool OptimizeInnerJoins = true;
  bool OptimizeSelfJoins = true;
  bool OptimizeViewSampling = true;
  std::string PolymorphicTypeConversionMode = "off";
  bool Pushdown = true;
  bool RewriteDistinctAsGroup = false;
  std::string TypeConversionMode = "dravosql";
  bool ReconcileArithmeticAggFunctions = true;
};

}  // namespace dravo::variable
