// The translate library: one SQL query and a SORBEL schema in, the aggregation
// pipeline the server would send (or the explain records of the query's plan) out,
// with no database connection. It runs the server's own statement road with a
// catalog built from the schema and per-statement settings fixed here instead of
// per-connection variables. A query only counts as translated when its whole plan
// became one source stage with a pipeline.
// Thread-safety: calls keep no state between them and share only the process
// logger; concurrent calls are independent. The caller runs them on a statement
// stack and has called InstallTranslation() once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "evaluator/catalog/catalog.h"
#include "evaluator/driver/driver.h"
#include "internal/concurrency/context.h"
#include "internal/procutil/version.h"
#include "internal/status/status.h"
#include "schema/schema.h"

namespace dravo::dravosql {

// The settings of one translation.
struct TranslationConfig {
  std::shared_ptr<const catalog::Catalog> ctlg;
  std::string format;  // output format of the pushed-down pipeline; empty for none
  int64_t formatVersion = 0;
  std::string defaultDbName;
  procutil::Version ddbVersion;
  bool allowShardedLookups = false;
  bool allowCrossDBLookups = false;
  bool allowRowGeneratorOptimization = false;
  bool allowUUIDLiteralComparisons = false;
  bool allowCountOptimization = false;
  bool useInformationSchemaDual = false;
  bool selectStatementsOnly = false;
  bool shouldPushDownEmptyResultSet = false;
  bool isCaseSensitive = false;
};

struct ColumnMetadata {
  std::string Database;
  std::string Table;
  std::string TableAlias;
  std::string Column;
  std::string ColumnAlias;
  std::string BsonType;
};

struct ResultSetMetadata {
  std::vector<std::shared_ptr<ColumnMetadata>> Columns;

  // {"columns": [{database, table, tableAlias, column, columnAlias, bsonType}, ...]}
  // with empty texts as null.
  Result<bsoncore::OwnedDocument> MetadataDoc() const;
  // {"$addFields": {"emptyResultSet": true, "values": [{... "value": null}, ...]}}.
  Result<bsoncore::OwnedDocument> EmptyResultSetAddFields() const;
};

// The output text and the collection name of a plain-mode translation.
struct Translation {
  std::string output;
  std::string collection;
};

// Installs the expression and function translations, the scalar routines, the plan
// optimizer and the pushdown into the statement driver. Programs call it once at
// start-up; later calls do nothing more.
void InstallTranslation();

// Plain mode: the pipeline (format "multiline": one stage per line) or, with
// explain, the explain records as JSON (format "multiline": tab-indented).
Result<Translation> TranslateSQLQuery(std::string_view sqlQuery, const std::string& dbName,
                                      const std::string& dravoVersion,
                                      const std::string& schemaPath, const std::string& format,
                                      bool explain, bool isCaseSensitive);
// The same with the whole content of queryFile as the query.
Result<Translation> TranslateSQLQueryFile(const std::string& queryFile, const std::string& dbName,
                                          const std::string& dravoVersion,
                                          const std::string& schemaPath, const std::string& format,
                                          bool explain, bool isCaseSensitive);

// The whole content of a query file, or "could not open file <path>".
Result<std::string> ReadQueryFile(const std::string& path);

// The data-lake mode: the pipeline as the Extended JSON text of a BSON array.
Result<std::string> VQNTranslate(std::string_view sqlQuery, const std::string& dbName,
                                 const std::string& schemaPath);

struct RawTranslation {
  bsoncore::OwnedDocument pipeline;  // the bytes of a BSON array
  std::string database;
  std::string collection;
  std::shared_ptr<ResultSetMetadata> metadata;
};
// Runs the query itself (not its EXPLAIN) with any configuration.
Result<RawTranslation> TranslateSQLQueryRaw(const Context& ctx, const TranslationConfig& cfg,
                                            std::string_view sqlQuery);

// The data-lake values for every field but the four given.
std::shared_ptr<TranslationConfig> NewTranslationConfig(
    std::shared_ptr<const catalog::Catalog> ctlg, std::string format, int64_t formatVersion,
    std::string defaultDbName);

// The per-statement settings of a translation; the records live as long as the
// returned value.
struct OwnedQueryConfig;
std::shared_ptr<OwnedQueryConfig> NewQueryConfigFromTranslationConfig(
    const TranslationConfig& tCfg);
struct OwnedQueryConfig {
  evaluator::RewriterConfig rCfg;
  evaluator::AlgebrizerConfig aCfg;
  evaluator::OptimizerConfig oCfg;
  evaluator::PushdownConfig pCfg;
  evaluator::ExecutionConfig eCfg;
  evaluator::QueryConfig qCfg;
};

// Exposed for tests: the steps of the plain mode.
Result<std::shared_ptr<schema::Schema>> loadSchema(const std::string& path);
Result<std::shared_ptr<catalog::SQLCatalog>> getCatalog(const schema::Schema& schema,
                                                        bool isCaseSensitive);
Result<procutil::Version> dravoDBVersionAsSlice(const std::string& version);
// The records as JSON, tab-indented for format "multiline", compact otherwise, with
// no trailing newline; and the collection of the last record.
Result<Translation> getExplainOutput(
    const std::string& format,
    const std::vector<std::shared_ptr<evaluator::ExplainRecord>>& records);
// "[", one line per stage (tab, stage, comma), "]".
std::string prettyFormat(std::string_view pipeline);
// The stage documents of a printed pipeline, cut by counting braces.
std::vector<std::string> getStages(std::string_view pipeline);
std::string getCollectionName(const evaluator::ExplainRecord& record);

}  // namespace dravo::dravosql
