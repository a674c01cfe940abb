// The mapping of one sampled collection's document schema to relational tables: the
// collection becomes a root table, nested documents become dotted columns of the same
// table, every mapped array becomes a child table that unwinds it, and a field whose
// types conflict between a scalar and a document is split by projection stages.
//
// One Map call runs in the caller's task and takes no lock; the database and the
// global table counter it is given belong to that task for the whole sampling run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/procutil/version.h"
#include "internal/status/status.h"
#include "log/log.h"
#include "schema/column.h"
#include "schema/database.h"
#include "schema/dravo/schema.h"

namespace dravo::mapping {

struct SchemaMappingConfig {
  std::string CollectionName;
  std::shared_ptr<schema::Database> Database;
  std::string mode;
  std::shared_ptr<log::Logger> Logger;
  int64_t MaxNestedTableDepth = 0;
  int64_t MaxNumTablesPerCollection = 0;
  int64_t MaxNumGlobalTables = 0;
  bool PreJoin = false;
  std::shared_ptr<schemadravo::Schema> Schema;
  std::string UUIDSubtype3Encoding;
  procutil::Version Version;
  // Tables made so far in the whole run; shared with the caller.
  int64_t* CurrentNumTotalTables = nullptr;
  bool isCaseSensitive = false;
};

// The configuration, its logger wrapped as the mapping's component logger.
SchemaMappingConfig NewSchemaMappingConfig(
    std::shared_ptr<schema::Database> database, std::shared_ptr<schemadravo::Schema> schema,
    std::string collection_name, bool pre_join, std::string uuid_subtype3_encoding,
    procutil::Version version, const log::Logger& lg, std::string mode, int64_t* total_tables,
    int64_t max_nested_table_depth, int64_t max_num_tables_per_collection,
    int64_t max_num_global_tables, bool is_case_sensitive);

// Adds the collection's tables to the database, raises the counters and rewrites parts
// of the document schema. The first error ends the mapping; tables already added stay.
Status Map(const SchemaMappingConfig& cfg);

// The names of all types at a position; "found invalid json schema key: %v" for a
// name outside the valid set.
Result<std::vector<std::string>> getTypeNames(const schemadravo::Schemata& schemata);

// The column of a scalar position (or of a point array), or null for binary data that
// is no UUID.
Result<std::shared_ptr<schema::Column>> newColumn(std::string sql_name, std::string dravo_name,
                                                  const schemadravo::Schema& s,
                                                  std::string_view uuid_subtype3_encoding,
                                                  std::vector<std::string> sampled_types);

// The document type of a UUID of subtype 3 under an encoding.
Result<std::string> newDravoUUIDSubtype3(std::string_view encoding);

}  // namespace dravo::mapping
