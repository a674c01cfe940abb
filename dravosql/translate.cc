/*
 * Translates SQL into a DravoDB pipeline by planning the statement with the evaluator while
 * refusing to run any command. TranslateSQLQuery loads a schema, builds a catalog from it, plans
 * the statement as an explain and takes text from the plan's statistics; TranslateSQLQueryRaw
 * starts from a ready configuration and takes the pipeline and the column metadata from the plan
 * itself. Both get their evaluator settings from NewQueryConfigFromTranslationConfig and fail when
 * the plan is not pushed down whole, except when the explain output is asked for.
 * InstallTranslation registers process-wide routines and hooks, and the translating functions do
 * not call it themselves.
 */
#include "dravosql/translate.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "dravo-driver/x/bsonx/bsoncore/document_builder.h"
#include "dravoast/parser/parser.h"
#include "evaluator/catalog/dravo_table.h"
#include "evaluator/function/datetime/datetime_routines.h"
#include "evaluator/function/stringnum/routines.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/plan/command_handler.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/pushdown/visitor/pushdown.h"
#include "evaluator/types/eval_type.h"
#include "evaluator/variable/container.h"
#include "internal/textfmt/quote.h"
#include "log/log.h"
#include "schema/sorbel/sorbel.h"

namespace dravo::dravosql {
namespace {

// The translator never runs a command: every side effect is refused.
evaluator::UnsupportedCommandHandler& theCommandHandler() {
  // One instance serves every translation. As a function-local static it is built on first use,
  // safely across threads, and lives until the process ends, so the plain pointer kept in each
  // execution configuration stays valid.
  static evaluator::UnsupportedCommandHandler h;
  return h;
}

// The flags are plain bools passed by position, so the compiler accepts them in any order: check
// both callers against this list when one is added or moved.
std::shared_ptr<TranslationConfig> newTranslationConfig(
    std::shared_ptr<const catalog::Catalog> ctlg, std::string format, int64_t formatVersion,
    std::string defaultDbName, procutil::Version ddbVersion, bool allowShardedLookups,
    bool allowCrossDBLookups, bool allowRowGeneratorOptimization, bool allowUUIDLiteralComparisons,
    bool allowCountOptimization, bool useInformationSchemaDual, bool selectStatementsOnly,
    bool shouldPushDownEmptyResultSet, bool isCaseSensitive) {
  auto c = std::make_shared<TranslationConfig>();
  c->ctlg = std::move(ctlg);
  c->format = std::move(format);
  c->formatVersion = formatVersion;
  c->defaultDbName = std::move(defaultDbName);
  c->ddbVersion = std::move(ddbVersion);
  c->allowShardedLookups = allowShardedLookups;
  c->allowCrossDBLookups = allowCrossDBLookups;
  c->allowRowGeneratorOptimization = allowRowGeneratorOptimization;
  c->allowUUIDLiteralComparisons = allowUUIDLiteralComparisons;
  c->allowCountOptimization = allowCountOptimization;
  c->useInformationSchemaDual = useInformationSchemaDual;
  c->selectStatementsOnly = selectStatementsOnly;
  c->shouldPushDownEmptyResultSet = shouldPushDownEmptyResultSet;
  c->isCaseSensitive = isCaseSensitive;
  return c;
}

}  // namespace

// Returns the bytes unchanged, a trailing newline included. An empty file gives an empty text and
// not an error.
Result<std::string> ReadQueryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return NewError("could not open file " + path);
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return NewError("could not open file " + path);
  return text;
}

namespace {

// An absent text becomes null while a present but empty one stays "", so a reader of the JSON can
// tell the two apart.
nlohmann::ordered_json optionalText(const std::optional<std::string>& s) {
  return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
}

// A text field of a metadata document: an empty text is written as null.
void nullIfEmpty(bsoncore::DocumentBuilder& b, std::string_view key, const std::string& name) {
  if (name.empty()) {
    b.AppendNull(key);
  } else {
    b.AppendString(key, name);
  }
}

// One metadata sub-document per column, as the elements of a BSON array.
Result<bsoncore::OwnedDocument> columnArray(const ResultSetMetadata& md, bool withValue) {
  // A BSON array has the layout of a document whose keys are "0", "1" and so on, so a document
  // builder can make one. The columns keep the order of md.Columns.
  bsoncore::DocumentBuilder arr;
  for (size_t i = 0; i < md.Columns.size(); ++i) {
    const ColumnMetadata& c = *md.Columns[i];
    arr.StartDocument(std::to_string(i));
    nullIfEmpty(arr, "database", c.Database);
    nullIfEmpty(arr, "table", c.Table);
    nullIfEmpty(arr, "tableAlias", c.TableAlias);
    nullIfEmpty(arr, "column", c.Column);
    nullIfEmpty(arr, "columnAlias", c.ColumnAlias);
    arr.AppendString("bsonType", c.BsonType);
    // Only the empty result set's form has this field: a null for each column.
    if (withValue) arr.AppendNull("value");
    arr.FinishDocument();
  }
  return arr.Build();
}

}  // namespace

// Safe to call repeatedly and from several threads: the first call does the work and concurrent
// ones wait until it is done.
void InstallTranslation() {
  static std::once_flag once;
  std::call_once(once, [] {
    variable::Initialize();
    evaluator::InstallStringNumericRoutines();
    evaluator::RegisterDateTimeRoutines();
    evaluator::InstallPushdown();
    // The current hooks are read, one is replaced and all are written back, so hooks that were set
    // earlier stay. Writing a fresh PlanningHooks here would drop them.
    evaluator::PlanningHooks hooks = evaluator::CurrentPlanningHooks();
    hooks.optimize = &evaluator::OptimizePlan;
    evaluator::SetPlanningHooks(hooks);
  });
}

Result<std::shared_ptr<schema::Schema>> loadSchema(const std::string& path) {
  // With an error code the directory test does not throw. A missing path counts as "not a
  // directory", so NewFromFile gets it and reports the failure.
  std::error_code ec;
  bool dir = std::filesystem::is_directory(path, ec);
  Result<sorbel::Schema> file = dir ? sorbel::NewFromDir(path) : sorbel::NewFromFile(path);
  if (!file.ok()) return file.status();
  return schema::NewFromSORBEL(*log::GlobalLogger(), *file, false);
}

// Mirrors the schema as a catalog, table by table. The first database or table that cannot be
// added ends the build with its error, and the partly filled catalog is dropped.
Result<std::shared_ptr<catalog::SQLCatalog>> getCatalog(const schema::Schema& schema,
                                                        bool isCaseSensitive) {
  std::shared_ptr<catalog::SQLCatalog> c = catalog::New("", isCaseSensitive);
  for (const std::shared_ptr<schema::Database>& d : schema.Databases()) {
    DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<catalog::SQLDatabase> cd, c->AddDatabase(d->Name()));
    for (const std::shared_ptr<schema::Table>& t : d->Tables()) {
      DRAVO_ASSIGN_OR_RETURN(
          std::shared_ptr<catalog::DravoTable> table,
          catalog::NewDravoTable(d->Name(), *t, "BASE TABLE", nullptr, false, isCaseSensitive));
      DRAVO_RETURN_IF_ERROR(cd->AddTable(std::move(table)));
    }
  }
  return c;
}

// "latest" stands for 100.0.0, the same version that NewTranslationConfig uses, which is high
// enough to pass checks for a minimum version. Other texts go to the parser as they are, and its
// error is returned.
Result<procutil::Version> dravoDBVersionAsSlice(const std::string& version) {
  return procutil::VersionToSlice(version == "latest" ? "100.0.0" : version);
}

std::shared_ptr<TranslationConfig> NewTranslationConfig(
    std::shared_ptr<const catalog::Catalog> ctlg, std::string format, int64_t formatVersion,
    std::string defaultDbName) {
  // The flags in order: sharded and cross-database lookups on; row generator, UUID literal and
  // count options off; information schema dual, select statements only, empty result set pushdown
  // and case sensitivity on. Except for case sensitivity, which its caller chooses,
  // TranslateSQLQuery passes the opposite of each.
  return newTranslationConfig(std::move(ctlg), std::move(format), formatVersion,
                              std::move(defaultDbName), {100, 0, 0}, true, true, false, false,
                              false, true, true, true, true);
}

// Spreads one translation configuration over the settings of every planning step. A value that
// several steps need, such as the version, the database name or the case sensitivity, is copied to
// each of them and must stay the same in all.
std::shared_ptr<OwnedQueryConfig> NewQueryConfigFromTranslationConfig(
    const TranslationConfig& tCfg) {
  auto q = std::make_shared<OwnedQueryConfig>();
  const std::shared_ptr<log::Logger>& lg = log::GlobalLogger();

  q->rCfg.connID = 0;
  q->rCfg.dbName = tCfg.defaultDbName;
  q->rCfg.lg = lg;
  q->rCfg.rewriteDistinctAsGroup = false;
  // No client session stands behind a translation, so the server version, host and user are fixed
  // texts.
  q->rCfg.mySQLVersion = "5.7.12";
  q->rCfg.remoteHost = "localhost";
  q->rCfg.user = "user";

  evaluator::AlgebrizerConfig& a = q->aCfg;
  a.lg = lg;
  a.dbName = tCfg.defaultDbName;
  a.catalog = tCfg.ctlg;
  // Each call gets containers of its own, so variables are not shared between translations.
  a.variables = variable::NewSessionContainer(variable::NewGlobalContainer(nullptr));
  a.isDravos = false;
  a.isWriteMode = false;
  // The same value kind is set for the optimizer, the pushdown and the execution below; change all
  // four together.
  a.sqlValueKind = values::DravoSQLValueKind;
  // Without a limit here, the session adds none of its own to the translated query.
  a.sqlSelectLimit = evaluator::kNoSelectLimit;
  a.maxVarcharLength = 65535;
  a.groupConcatMaxLen = 1024;
  a.polymorphicTypeConversionMode = "off";
  a.version = tCfg.ddbVersion;
  a.allowCountOptimization = tCfg.allowCountOptimization;
  a.useInformationSchemaDual = tCfg.useInformationSchemaDual;
  a.shouldPushDownEmptyResultSet = tCfg.shouldPushDownEmptyResultSet;
  a.isCaseSensitive = tCfg.isCaseSensitive;

  q->oCfg.lg = lg;
  q->oCfg.collation = nullptr;  // the default collation
  q->oCfg.sqlValueKind = values::DravoSQLValueKind;
  q->oCfg.optimizeCrossJoins = true;
  q->oCfg.optimizeEvaluations = true;
  q->oCfg.optimizeFiltering = true;
  q->oCfg.optimizeInnerJoins = true;
  q->oCfg.reconcileArithmeticAggFunctions = true;

  evaluator::PushdownConfig& p = q->pCfg;
  p.lg = lg;
  p.dravoDBVersion = tCfg.ddbVersion;
  p.allowShardedLookups = tCfg.allowShardedLookups;
  p.allowCrossDBLookups = tCfg.allowCrossDBLookups;
  p.allowRowGeneratorOptimization = tCfg.allowRowGeneratorOptimization;
  p.allowUUIDLiteralComparisons = tCfg.allowUUIDLiteralComparisons;
  p.isCaseSensitive = tCfg.isCaseSensitive;
  p.shouldPushDown = true;
  p.pushDownUnboundedDoubles = true;
  p.pushDownCopiedSubqueryValues = true;
  p.shouldPushDownEmptyResultSet = tCfg.shouldPushDownEmptyResultSet;
  p.pushDownSelfJoins = true;
  p.sqlValueKind = values::DravoSQLValueKind;
  p.format = tCfg.format;
  p.formatVersion = tCfg.formatVersion;

  evaluator::ExecutionConfig& e = q->eCfg;
  e.lg = lg;
  e.dbName = tCfg.defaultDbName;
  e.dravoDBVersion = tCfg.ddbVersion;
  // Goes with the handler set below: it refuses every command, so a plan that left work to be done
  // in memory could not fetch its rows.
  e.fullPushdownOnly = true;
  e.maxStageSize = 0;
  e.sqlValueKind = values::DravoSQLValueKind;
  e.commandHandler = &theCommandHandler();
  e.memoryMonitor = nullptr;

  q->qCfg.lg = lg;
  // These pointers lead into the same object. A copy's qCfg would still point at the original, so
  // the object is handed around by shared_ptr and has to outlive the run that uses qCfg.
  q->qCfg.rCfg = &q->rCfg;
  q->qCfg.aCfg = &q->aCfg;
  q->qCfg.oCfg = &q->oCfg;
  q->qCfg.pCfg = &q->pCfg;
  q->qCfg.eCfg = &q->eCfg;
  q->qCfg.selectStatementsOnly = tCfg.selectStatementsOnly;
  return q;
}

// Cuts the pipeline text into its outermost {...} blocks by counting braces. For
// [{"a":{}},{"b":1}] the leading [ is dropped; the brace at 6 closes the inner object, the one at
// 7 closes the first stage and cuts {"a":{}}, and the one at 15 cuts {"b":1}. An empty text or []
// gives no stages.
std::vector<std::string> getStages(std::string_view pipeline) {
  std::vector<std::string> stages;
  if (pipeline.empty()) return stages;
  std::string_view rest = pipeline.substr(1);
  size_t i = 0;
  size_t j = 0;
  size_t openCount = 0;
  size_t closedCount = 0;
  while (true) {
    size_t nextBracket = rest.find_first_of("{}", j);
    // No brace is left, so every stage has been cut; the closing ] is dropped.
    if (nextBracket == std::string_view::npos) return stages;
    j = nextBracket + 1;
    if (rest[nextBracket] == '{') {
      ++openCount;
      continue;
    }
    // The brace at hand is not counted yet, so one more opened than closed means that it closes an
    // outermost block.
    if (openCount == closedCount + 1) {
      // A brace closed before any opened leaves i past the brace; nothing to cut.
      if (i <= nextBracket) stages.emplace_back(rest.substr(i, nextBracket + 1 - i));
      // Skips the brace and the one character after it, so stages have to be separated by a single
      // comma without spaces; a space would become the start of the next stage.
      i = nextBracket + 2;
    }
    ++closedCount;
  }
}

// Puts each stage on a line of its own, indented by a tab. The last stage gets a comma too, and a
// pipeline without stages gives just the two brackets on two lines.
std::string prettyFormat(std::string_view pipeline) {
  std::string out = "[\n";
  for (const std::string& s : getStages(pipeline)) {
    out += '\t';
    out += s;
    out += ",\n";
  }
  out += "]";
  return out;
}

// Takes the first name of a bracketed list: "[a,b]" gives "a", and "[a]" gives "a" because a
// missing comma keeps the whole inner text. An absent list is read as "[,]" and gives "".
std::string getCollectionName(const evaluator::ExplainRecord& record) {
  std::string list = record.Collections.value_or("[,]");
  // Keeps size() - 2 from wrapping around below zero on a text too short to hold both brackets.
  if (list.size() < 2) return "";
  std::string inner = list.substr(1, list.size() - 2);
  return inner.substr(0, inner.find(','));
}

Result<Translation> getExplainOutput(
    const std::string& format,
    const std::vector<std::shared_ptr<evaluator::ExplainRecord>>& records) {
  // The ordered type writes keys in the order they are set, so the order of the assignments below
  // is the order in the output.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::shared_ptr<evaluator::ExplainRecord>& r : records) {
    nlohmann::ordered_json j;
    j["ID"] = r->ID;
    j["StageType"] = r->StageType;
    j["Columns"] = r->Columns;
    // A source stage has no child list at all; other stages always have one.
    if (r->Database.has_value()) {
      j["Sources"] = nullptr;
    } else {
      j["Sources"] = r->Sources;
    }
    j["Database"] = optionalText(r->Database);
    j["Tables"] = optionalText(r->Tables);
    j["Aliases"] = optionalText(r->Aliases);
    j["Collections"] = optionalText(r->Collections);
    j["Pipeline"] = optionalText(r->Pipeline);
    j["PipelineExplain"] = optionalText(r->PipelineExplain);
    // A stage without failures gets null and not an empty array.
    if (r->PushdownFailures.empty()) {
      j["PushdownFailures"] = nullptr;
    } else {
      nlohmann::ordered_json failures = nlohmann::ordered_json::array();
      for (const evaluator::PushdownFailurePtr& f : r->PushdownFailures) {
        // The failure's own JSON form, so the two never drift apart.
        failures.push_back(nlohmann::ordered_json::parse(f->MarshalJSON()));
      }
      j["PushdownFailures"] = std::move(failures);
    }
    list.push_back(std::move(j));
  }
  std::string text;
  // For "multiline" the indent is one fill character per level, a tab; for other formats -1 puts
  // everything on one line. Whatever the library still throws is turned into an error status.
  try {
    // Texts carry SQL from the user; invalid UTF-8 is replaced, never thrown on.
    text = list.dump(format == "multiline" ? 1 : -1, '\t', false,
                     nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return NewError(std::string("fatal error marshalling explain record to json: ") + e.what());
  }
  Translation t;
  t.output = std::move(text);
  // With several records the name comes from the last one. Without records the collection is left
  // at its default.
  if (!records.empty()) t.collection = getCollectionName(*records.back());
  return t;
}

// Loads the schema anew on each call, plans the statement and returns text. Each failing step puts
// its own words before the cause, so the caller can tell a bad schema from a bad version or a bad
// query.
Result<Translation> TranslateSQLQuery(std::string_view sqlQuery, const std::string& dbName,
                                      const std::string& dravoVersion,
                                      const std::string& schemaPath, const std::string& format,
                                      bool explain, bool isCaseSensitive) {
  Result<std::shared_ptr<schema::Schema>> schema = loadSchema(schemaPath);
  if (!schema.ok()) {
    return NewError("fatal error getting schema from sorbel: " + schema.status().ToString());
  }
  // The prefix makes the run describe the plan, and it shows up in errors too: a failing "select
  // x" is quoted there as "explain select x".
  std::string statement = "explain " + std::string(sqlQuery);
  // The catalog is built with false whatever the caller asked for; isCaseSensitive only reaches
  // the configuration.
  Result<std::shared_ptr<catalog::SQLCatalog>> ctlg = getCatalog(**schema, false);
  if (!ctlg.ok()) return NewError("fatal error creating catalog: " + ctlg.status().ToString());
  Result<procutil::Version> version = dravoDBVersionAsSlice(dravoVersion);
  if (!version.ok()) {
    return NewError("invalid DravoDB version (" + dravoVersion +
                    "): " + version.status().ToString());
  }
  // selectStatementsOnly is false here, where the statement handed over is an explain.
  std::shared_ptr<TranslationConfig> tCfg =
      newTranslationConfig(*ctlg, "", 0, dbName, *version, false, false, true, true, true, false,
                           false, false, isCaseSensitive);
  std::shared_ptr<OwnedQueryConfig> q = NewQueryConfigFromTranslationConfig(*tCfg);
  Result<std::shared_ptr<evaluator::QueryResult>> r =
      evaluator::ExecuteSQL(*Context::Background(), q->qCfg, statement);
  if (!r.ok()) {
    return NewError("fatal error executing sql " + textfmt::Quote(statement) + ": " +
                    r.status().ToString());
  }
  const std::shared_ptr<evaluator::PlanStats>& stats = (*r)->Stats;
  auto not_whole = [] {
    return NewError("query not fully pushed down; run with --explain for more details");
  };
  if (stats == nullptr) return not_whole();
  // Answered before the pushdown check, because the explain output is what shows why a query was
  // not pushed down.
  if (explain) return getExplainOutput(format, stats->Explain);
  // The empty list is ruled out here, so that front() below has a record to return.
  if (!stats->FullyPushedDown || stats->Explain.empty()) return not_whole();
  const evaluator::ExplainRecord& first = *stats->Explain.front();
  std::string pipeline = first.Pipeline.value_or("");
  // A plan that reads no collection (constants) or makes its rows in memory from a
  // count the database gives has no pipeline that computes the result.
  if (pipeline.empty()) return not_whole();
  Translation t;
  // Any format other than "multiline" returns the pipeline text as the plan recorded it.
  t.output = format == "multiline" ? prettyFormat(pipeline) : pipeline;
  t.collection = getCollectionName(first);
  return t;
}

Result<Translation> TranslateSQLQueryFile(const std::string& queryFile, const std::string& dbName,
                                          const std::string& dravoVersion,
                                          const std::string& schemaPath, const std::string& format,
                                          bool explain, bool isCaseSensitive) {
  // A file that cannot be read ends the call before the schema is loaded.
  DRAVO_ASSIGN_OR_RETURN(std::string query, ReadQueryFile(queryFile));
  return TranslateSQLQuery(query, dbName, dravoVersion, schemaPath, format, explain,
                           isCaseSensitive);
}

Result<RawTranslation> TranslateSQLQueryRaw(const Context& ctx, const TranslationConfig& cfg,
                                            std::string_view sqlQuery) {
  // The settings are built anew for this call, so switching the statistics off below does not
  // touch the caller's configuration.
  std::shared_ptr<OwnedQueryConfig> q = NewQueryConfigFromTranslationConfig(cfg);
  // The pipeline is read from the plan itself: the explain records (the shell text of
  // every pipeline) and the copy of the statement that go with plan statistics are
  // not made. A plan whose stage is one source is pushed down whole.
  q->qCfg.planStats = false;
  Result<std::shared_ptr<evaluator::QueryResult>> r = evaluator::ExecuteSQL(ctx, q->qCfg, sqlQuery);
  if (!r.ok()) {
    return NewError("fatal error executing sql " + textfmt::Quote(sqlQuery) + ": " +
                    r.status().ToString());
  }
  const evaluator::QueryResult& res = **r;
  // Any other stage on top means that some work would be left to do in memory, and such a plan has
  // no single pipeline to return.
  if (res.PlanStage == nullptr || !res.PlanStage->is<evaluator::DravoSourceStage>()) {
    return NewError("query not fully pushed down");
  }
  const auto& source = res.PlanStage->as<evaluator::DravoSourceStage>();
  RawTranslation out;
  if (source.Pipeline() != nullptr) {
    DRAVO_ASSIGN_OR_RETURN(dravoast::ast::RawValue arr,
                           dravoast::parser::DeparsePipelineErr(*source.Pipeline()));
    // The bytes are copied because arr ends with this block while the result outlives it.
    out.pipeline = bsoncore::OwnedDocument::CopyOf(arr.Data);
  } else {
    // A source without a pipeline reads its collection as it is. An empty document has the same
    // bytes as an empty BSON array, so callers can read out.pipeline as an array in both cases.
    bsoncore::DocumentBuilder empty;
    DRAVO_ASSIGN_OR_RETURN(out.pipeline, empty.Build());
  }
  out.database = source.Database();
  out.collection = source.Collection();
  out.metadata = std::make_shared<ResultSetMetadata>();
  for (const evaluator::ColumnPtr& c : source.Columns()) {
    auto m = std::make_shared<ColumnMetadata>();
    m->Database = c->Database;
    // The evaluator's plain names are the aliases and its Original names the stored ones. For
    // "select a.x as y from t as a" the table is t with alias a, and the column is x with alias y.
    m->Table = c->OriginalTable;
    m->TableAlias = c->Table;
    m->Column = c->OriginalName;
    m->ColumnAlias = c->Name;
    types::EvalType t = c->ColumnType->EvalType;
    // The lookup throws on a type it has no name for. The exception is caught here because callers
    // of this function expect failures as a status.
    try {
      m->BsonType = std::string(types::EvalTypeToBSONName(t));
    } catch (const InternalFault&) {
      std::ostringstream hex;
      // The cast makes the stream print a number: without it a scoped enum would not compile and
      // one based on a character type would print as a character.
      hex << std::hex << static_cast<unsigned>(t);
      return NewError("unknown EvalType in EvalTypeToBSONName: 0x" + hex.str());
    }
    out.metadata->Columns.push_back(std::move(m));
  }
  return out;
}

// Gives the raw translation as text, with the fixed format "odbc" in version 1 and the default
// flags. Errors pass through as they are, without the prefixes that TranslateSQLQuery adds.
Result<std::string> VQNTranslate(std::string_view sqlQuery, const std::string& dbName,
                                 const std::string& schemaPath) {
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<schema::Schema> schema, loadSchema(schemaPath));
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<catalog::SQLCatalog> ctlg, getCatalog(*schema, false));
  std::shared_ptr<TranslationConfig> cfg = NewTranslationConfig(ctlg, "odbc", 1, dbName);
  DRAVO_ASSIGN_OR_RETURN(RawTranslation raw,
                         TranslateSQLQueryRaw(*Context::Background(), *cfg, sqlQuery));
  // The array is only a view of raw's bytes, so the text has to be made while raw is still alive.
  return bsoncore::Array(bsoncore::ByteView(raw.pipeline.Bytes())).String();
}

// Builds {columns: [...]} with one entry per column and no "value" field. The array was built as a
// document, and AppendArray takes its bytes under the array type.
Result<bsoncore::OwnedDocument> ResultSetMetadata::MetadataDoc() const {
  DRAVO_ASSIGN_OR_RETURN(bsoncore::OwnedDocument cols, columnArray(*this, false));
  bsoncore::DocumentBuilder b;
  b.AppendArray("columns", bsoncore::ByteView(cols.Bytes()));
  return b.Build();
}

// Builds a stage of the form {$addFields: {emptyResultSet: true, values: [...]}}, in which each
// column's entry also holds a null value.
Result<bsoncore::OwnedDocument> ResultSetMetadata::EmptyResultSetAddFields() const {
  DRAVO_ASSIGN_OR_RETURN(bsoncore::OwnedDocument cols, columnArray(*this, true));
  bsoncore::DocumentBuilder b;
  b.StartDocument("$addFields");
  b.AppendBoolean("emptyResultSet", true);
  b.AppendArray("values", bsoncore::ByteView(cols.Bytes()));
  // Closes the $addFields document opened above; the builder needs this before Build can finish
  // the outer one.
  b.FinishDocument();
  return b.Build();
}

}  // namespace dravo::dravosql
