// The 54 real system variables: their registry entries, fields, compiled defaults,
// configuration sources and setters.

#include <fmt/format.h>

#include <limits>

#include "collation/collation.h"
#include "evaluator/variable/registry.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "log/log.h"

namespace dravo::variable {

using types::EvalType;
using values::SQLValue;

namespace {

// Taken from a macro that must expand to a string literal. It feeds dravosqld_version and
// version_comment; the variable called version has its own fixed text instead.
constexpr std::string_view kVersionText = DRAVO_VERSION_TEXT;

// Field order of the value record; the table below follows it.
enum Field : int {
  // Each enumerator is both an index into the container's record and the position of its row in
  // kRealVariables. A new variable therefore has to be inserted at the same place in both lists,
  // or registration throws.
  kAutocommit,
  kCharacterSetClient,
  kCharacterSetConnection,
  kCharacterSetDatabase,
  kCharacterSetResults,
  kCollationConnection,
  kCollationDatabase,
  kCollationServer,
  kGroupConcatMaxLen,
  kInteractiveTimeoutSecs,
  kMaxAllowedPacket,
  kMaxConnections,
  kMaxTimeMS,
  kNetReadTimeoutSecs,
  kNetWriteTimeoutSecs,
  kSocket,
  kSQLAutoIsNull,
  kSQLSelectLimit,
  kVersion,
  kVersionComment,
  kWaitTimeoutSecs,
  kAnonymizeMetrics,
  kEnableTableAlterations,
  kFullPushdownExecMode,
  kLogLevel,
  kMaxNestedTableDepth,
  kMaxNumFieldsPerCollection,
  kMaxNumColumnsPerTable,
  kMaxNumTablesPerCollection,
  kMaxNumGlobalTables,
  kMetricsBackend,
  kDravoDBMaxServerSize,
  kDravoDBMaxConnectionSize,
  kDravoDBMaxStageSize,
  kDravoDBMaxVarcharLength,
  kDravoDBGitVersion,
  kDravoDBTopology,
  kDravoDBVersion,
  kDravoDBVersionCompatibility,
  kDravosqldVersion,
  kOptimizeCrossJoins,
  kOptimizeEvaluations,
  kOptimizeFiltering,
  kOptimizeInnerJoins,
  kOptimizeSelfJoins,
  kOptimizeViewSampling,
  kPolymorphicTypeConversionMode,
  kPushdown,
  kRewriteDistinctAsGroup,
  kSampleRefreshIntervalSecs,
  kSampleSize,
  kSchemaMappingMode,
  kTypeConversionMode,
  kReconcileArithmeticAggFunctions,
  // Not a field: it follows the last one, so it equals the number of fields, 54, as long as no
  // enumerator is given an explicit value.
  kFieldCount,
};
static_assert(kFieldCount == kSystemVariableCount);

// Gives a reference into the container's own record, so assigning to the result is the store
// itself. The field must be a valid index below kFieldCount. The setters below convert and check
// first and call this last, so a refused value leaves the old one in place.
SQLValue& FieldOf(Container& c, int field) { return ContainerAccess::Values(c)[field]; }

SQLValue GetField(const Container& c, const Definition& d) {
  return ContainerAccess::Values(c)[d.field];
}

// No value when its text is empty, which a read turns into NULL.
SQLValue GetCharacterSetResults(const Container& c, const Definition& d) {
  const SQLValue& v = ContainerAccess::Values(c)[d.field];
  // The null and type tests come before TextVal so that it is called only on a text. A stored NULL
  // falls through and is returned as it is.
  if (!v.IsNull() && v.Type() == values::ValueType::kVarchar && v.TextVal().empty()) {
    return values::NewSQLNull(kBaseKind);
  }
  return v;
}

// Setter families.

Status SetBool(Container& c, const Definition& d, const SQLValue& v) {
  // Stores the converted bool rather than the client's value, so later reads see one type whatever
  // form the SET used.
  DRAVO_ASSIGN_OR_RETURN(SQLValue b, ConvertSQLBool(d.Name, v));
  FieldOf(c, d.field) = std::move(b);
  return Status::OK();
}

// Sets a lower limit only, taken from the row's bound. With bound 1, as for interactive_timeout, 0
// is refused and 1 accepted; with bound 0, as for max_connections, 0 is accepted and -1 refused.
Status SetIntAtLeast(Container& c, const Definition& d, const SQLValue& v) {
  DRAVO_ASSIGN_OR_RETURN(SQLValue i, ConvertSQLInt64(d.Name, v));
  // The error gets both the client's value and the converted one.
  if (LessThan(i, d.bound)) return InvalidIntValueError(d.Name, v, i);
  FieldOf(c, d.field) = std::move(i);
  return Status::OK();
}

// Both ends are allowed: 1024 and 1073741824 pass, 1023 and 1073741825 are refused. The compiled
// default of max_allowed_packet is the upper end.
constexpr int64_t kPacketLow = 1024;
constexpr int64_t kPacketHigh = 1073741824;

Status SetAllowedPacket(Container& c, const Definition& d, const SQLValue& v) {
  DRAVO_ASSIGN_OR_RETURN(SQLValue i, ConvertSQLInt64(d.Name, v));
  if (LessThan(i, kPacketLow) || GreaterThan(i, kPacketHigh)) {
    return InvalidIntValueError(d.Name, v, i);
  }
  FieldOf(c, d.field) = std::move(i);
  return Status::OK();
}

// Has no limit of its own beyond what the conversion to an unsigned 64-bit value accepts;
// sql_select_limit relies on this, as its default is the largest such value.
Status SetUint(Container& c, const Definition& d, const SQLValue& v) {
  DRAVO_ASSIGN_OR_RETURN(SQLValue u, ConvertSQLUint64(d.Name, v));
  FieldOf(c, d.field) = std::move(u);
  return Status::OK();
}

// Here the row's bound is an upper limit, the opposite of its meaning in SetIntAtLeast. For
// dravodb_max_varchar_length, 65535 is stored and 65536 refused.
Status SetUintAtMost(Container& c, const Definition& d, const SQLValue& v) {
  DRAVO_ASSIGN_OR_RETURN(SQLValue u, ConvertSQLUint64(d.Name, v));
  if (GreaterThan(u, d.bound)) return InvalidValueError(d.Name, &u);
  FieldOf(c, d.field) = std::move(u);
  return Status::OK();
}

// The conversion call serves only as a check, since it yields a status and no new value; what is
// stored is the client's value itself. Rows marked kReadOnly also name this setter, and the setter
// does not look at the scopes.
Status SetText(Container& c, const Definition& d, const SQLValue& v) {
  DRAVO_RETURN_IF_ERROR(ConvertSQLVarchar(d.Name, v));
  FieldOf(c, d.field) = v;
  return Status::OK();
}

// Accepts one of the words in the row's list, compared byte for byte: metrics_backend takes "log"
// but not "LOG". A row that uses this setter must supply words, because an empty list refuses
// everything.
Status SetWord(Container& c, const Definition& d, const SQLValue& v) {
  DRAVO_RETURN_IF_ERROR(ConvertSQLVarchar(d.Name, v));
  const std::string text = v.String();
  bool found = false;
  for (std::string_view w : d.words) found = found || w == text;
  if (!found) return InvalidValueError(d.Name, &v);
  FieldOf(c, d.field) = v;
  return Status::OK();
}

// The character-set and collation setters: the first three steps every one of them
// shares. Returns the text to look up, or nullopt when NULL was stored.
Result<std::optional<std::string>> CharsetArgument(Container& c, const Definition& d,
                                                   const SQLValue& v) {
  if (v.IsNull()) {
    // Only character_set_results may be NULL; for the other character-set and collation fields
    // NULL is an invalid value.
    if (d.field != kCharacterSetResults) return InvalidValueError(d.Name, nullptr);
    FieldOf(c, d.field) = values::NewSQLNull(kBaseKind);
    // The empty optional tells the caller that the work is done. It differs from an optional
    // holding an empty text, which is still looked up.
    return std::optional<std::string>();
  }
  DRAVO_RETURN_IF_ERROR(ConvertSQLVarchar(d.Name, v));
  return std::optional<std::string>(v.String());
}

SQLValue Text(std::string_view s) { return values::NewSQLVarchar(kBaseKind, std::string(s)); }

// The field that holds the collation paired with a character-set field, and back.
int PairedField(int field) {
  // The mapping runs both ways, so applying it twice gives the starting field again. Only the
  // connection and database settings have a partner.
  switch (field) {
    case kCharacterSetConnection:
      return kCollationConnection;
    case kCharacterSetDatabase:
      return kCollationDatabase;
    case kCollationConnection:
      return kCharacterSetConnection;
    case kCollationDatabase:
      return kCharacterSetDatabase;
    // character_set_client, character_set_results and collation_server land here; -1 can never be
    // a record index, so callers must test for it before using FieldOf.
    default:
      return -1;
  }
}

// Changes a character set and, for the connection and database settings, moves the paired
// collation to that set's default. This keeps the two fields consistent, since a collation belongs
// to one character set. SetCollation does the same in the other direction.
Status SetCharacterSet(Container& c, const Definition& d, const SQLValue& v) {
  DRAVO_ASSIGN_OR_RETURN(std::optional<std::string> text, CharsetArgument(c, d, v));
  // NULL has already been stored by CharsetArgument, and character_set_results has no partner to
  // update.
  if (!text) return Status::OK();
  DRAVO_ASSIGN_OR_RETURN(const collation::Charset* cs, collation::GetCharset(*text));
  const int paired = PairedField(d.field);
  if (paired < 0) {
    // Stores the name held by the charset object rather than the client's text, so reads show the
    // collation package's own spelling.
    FieldOf(c, d.field) = Text(cs->Name());
    return Status::OK();
  }
  // The second lookup must come before either store. If it failed after the first field was
  // written, the character set would be new and the collation still the old one.
  DRAVO_ASSIGN_OR_RETURN(const collation::Collation* co,
                         collation::Get(cs->DefaultCollationName()));
  FieldOf(c, d.field) = Text(cs->Name());
  FieldOf(c, paired) = Text(co->Name());
  return Status::OK();
}

// Changes a collation and, where there is a partner, sets the character set to the one the
// collation belongs to. Setting collation_connection thus also rewrites character_set_connection,
// while collation_server changes alone.
Status SetCollation(Container& c, const Definition& d, const SQLValue& v) {
  DRAVO_ASSIGN_OR_RETURN(std::optional<std::string> text, CharsetArgument(c, d, v));
  if (!text) return Status::OK();
  DRAVO_ASSIGN_OR_RETURN(const collation::Collation* co, collation::Get(*text));
  const int paired = PairedField(d.field);
  if (paired < 0) {
    FieldOf(c, d.field) = Text(co->Name());
    return Status::OK();
  }
  // As in SetCharacterSet, every lookup that can fail is finished before the first of the two
  // stores.
  DRAVO_ASSIGN_OR_RETURN(const collation::Charset* cs, collation::GetCharset(co->CharsetName()));
  FieldOf(c, paired) = Text(cs->Name());
  FieldOf(c, d.field) = Text(co->Name());
  return Status::OK();
}

constexpr int64_t kMinGroupConcatMaxLen = 4;

// Raises a value that is too small instead of refusing it: 2, 0 and -5 are all stored as 4, while
// 1024 is kept. There is no upper limit here.
Status SetGroupConcatMaxLen(Container& c, const Definition& d, const SQLValue& v) {
  DRAVO_ASSIGN_OR_RETURN(SQLValue i, ConvertSQLInt64(d.Name, v));
  FieldOf(c, d.field) =
      values::NewSQLInt64(kBaseKind, std::max(i.Int64Val(), kMinGroupConcatMaxLen));
  return Status::OK();
}

// The one setter with an effect outside the container: it changes the log level of the whole
// process, which fits the variable's global-only scope. A container marked check-only skips that
// effect but still converts the value and stores it.
Status SetLogLevel(Container& c, const Definition& d, const SQLValue& v) {
  DRAVO_ASSIGN_OR_RETURN(SQLValue i, ConvertSQLInt64(d.Name, v));
  const int64_t level = i.Int64Val();
  // The start-up check must not change the process's log level.
  if (!ContainerAccess::CheckOnly(c)) log::SetVerbosity(level);
  // The log gets the level as given, the record gets the normalized one, so a read can show a
  // different number from the one in the SET.
  FieldOf(c, d.field) = values::NewSQLInt64(kBaseKind, log::NormalizeVerbosityLevel(level));
  return Status::OK();
}

constexpr int64_t kMaxTimeoutSecs = 31536000;  // 365 days

// The connection's time-outs in seconds, from 1 to a year as in MySQL.
Status SetTimeoutSecs(Container& c, const Definition& d, const SQLValue& v) {
  // Unlike SetIntAtLeast this has a limit at both ends: 1 and 31536000 are accepted, 0 and
  // 31536001 refused. wait_timeout uses it, whereas interactive_timeout has only the lower limit.
  DRAVO_ASSIGN_OR_RETURN(SQLValue i, ConvertSQLInt64(d.Name, v));
  const int64_t n = i.Int64Val();
  if (n < 1 || n > kMaxTimeoutSecs) return InvalidIntValueError(d.Name, v, i);
  FieldOf(c, d.field) = values::NewSQLInt64(kBaseKind, n);
  return Status::OK();
}

// Compiled defaults.
enum class DefaultKind : uint8_t {
  kBool,
  kInt,
  kUint,
  kText,
  kCharset,        // the default character set's name
  kCollation,      // the default collation's name
  kVersionComment  // "dravosqld " and the program version
};
// A plain tagged record that can be written as a constant in the table. Only the member that
// matches the kind is read; the others keep their empty values.
struct Default {
  DefaultKind kind;
  int64_t i = 0;
  // Kept apart from i because the default of sql_select_limit, the largest uint64_t, does not fit
  // in an int64_t.
  uint64_t u = 0;
  std::string_view text = {};
};
// The one-letter helpers keep table rows short. Each sets the kind with the matching member, so
// B(true) becomes kBool with i = 1 and U(65535) becomes kUint with u = 65535 and i = 0.
constexpr Default B(bool b) { return {DefaultKind::kBool, b ? 1 : 0}; }
constexpr Default I(int64_t i) { return {DefaultKind::kInt, i}; }
constexpr Default U(uint64_t u) { return {DefaultKind::kUint, 0, u}; }
constexpr Default T(std::string_view s) { return {DefaultKind::kText, 0, 0, s}; }
constexpr Default kCharsetDefault{DefaultKind::kCharset};
constexpr Default kCollationDefault{DefaultKind::kCollation};
constexpr Default kCommentDefault{DefaultKind::kVersionComment};

// The configured value of a field, and the setting it comes from.
using ConfigFn = SQLValue (*)(const InitialValues& cfg);

// One row holds everything known about a variable; the functions at the end of this section read
// the same table to build defaults, apply configuration and register definitions. The first six
// members are given in every row, and the rest only where the setter or the configuration needs
// them.
struct RealVariable {
  Field field;
  std::string_view name;
  EvalType type;
  Scope scopes;
  Default def;
  SetValueFn set;
  // Its meaning depends on the setter: the least value for SetIntAtLeast, the greatest for
  // SetUintAtMost. Other setters ignore it, so a 0 in their rows is only a placeholder before the
  // later members.
  int64_t bound = 0;
  // Read by SetWord alone. The span does not own the words, so it must refer to an array that
  // lives as long as the table, as the constants below do.
  std::span<const std::string_view> words = {};
  std::string_view config_key = {};  // the configuration setting it is seeded from
  // Null means the variable cannot be configured and keeps its compiled default. It is given
  // together with config_key, and it is this pointer, not the key, that the code tests.
  ConfigFn config = nullptr;
};

// The accepted words for SetWord rows. The compiled default of such a row is expected to be one of
// them, since DefaultValue stores it without running the setter.
constexpr std::string_view kMetricsBackends[] = {"log", "off", "lumet"};
constexpr std::string_view kPolymorphicModes[] = {"off", "fast", "safe"};
constexpr std::string_view kMappingModes[] = {"lattice", "majority"};
constexpr std::string_view kConversionModes[] = {"mysql", "dravosql"};

// These wrap a configuration field in the SQL type its row declares, so that a seeded value has
// the same type as a compiled default.
SQLValue CfgBool(bool b) { return values::NewSQLBool(kBaseKind, b); }
SQLValue CfgInt(int64_t i) { return values::NewSQLInt64(kBaseKind, i); }
SQLValue CfgUint(uint64_t u) { return values::NewSQLUint64(kBaseKind, u); }
SQLValue CfgText(const std::string& s) { return values::NewSQLVarchar(kBaseKind, s); }

constexpr EvalType kStr = types::EvalString;
constexpr EvalType kBoolT = types::EvalBoolean;
constexpr EvalType kInt = types::EvalInt64;
constexpr EvalType kUint = types::EvalUint64;
// Comes to 18446744073709551615, the default of sql_select_limit, which in effect means no limit.
constexpr uint64_t kMaxUint = std::numeric_limits<uint64_t>::max();

// clang-format off
const RealVariable kRealVariables[] = {
  {kAutocommit, "autocommit", kBoolT, kBothScopes, B(true), SetBool},
  {kCharacterSetClient, "character_set_client", kStr, kBothScopes, kCharsetDefault, SetCharacterSet},
  {kCharacterSetConnection, "character_set_connection", kStr, kBothScopes, kCharsetDefault, SetCharacterSet},
  {kCharacterSetDatabase, "character_set_database", kStr, kBothScopes, kCharsetDefault, SetCharacterSet},
  {kCharacterSetResults, "character_set_results", kStr, kBothScopes, kCharsetDefault, SetCharacterSet},
  {kCollationConnection, "collation_connection", kStr, kBothScopes, kCollationDefault, SetCollation},
  {kCollationDatabase, "collation_database", kStr, kBothScopes, kCollationDefault, SetCollation},
  {kCollationServer, "collation_server", kStr, kBothScopes, kCollationDefault, SetCollation},
  {kGroupConcatMaxLen, "group_concat_max_len", kInt, kBothScopes, I(1024), SetGroupConcatMaxLen},
  {kInteractiveTimeoutSecs, "interactive_timeout", kInt, kBothScopes, I(28800), SetIntAtLeast, 1},
  {kMaxAllowedPacket, "max_allowed_packet", kInt, kGlobalScopeSessionReadOnly, I(1073741824), SetAllowedPacket},
  {kMaxConnections, "max_connections", kInt, kGlobalScope, I(0), SetIntAtLeast, 0},
  {kMaxTimeMS, "max_execution_time", kInt, kBothScopes, I(0), SetIntAtLeast, 0},
  {kNetReadTimeoutSecs, "net_read_timeout", kInt, kBothScopes, I(30), SetTimeoutSecs},
  {kNetWriteTimeoutSecs, "net_write_timeout", kInt, kBothScopes, I(60), SetTimeoutSecs},
  {kSocket, "socket", kStr, kGlobalScope, T(""), SetText},
  {kSQLAutoIsNull, "sql_auto_is_null", kBoolT, kBothScopes, B(false), SetBool},
  {kSQLSelectLimit, "sql_select_limit", kUint, kBothScopes, U(kMaxUint), SetUint},
  {kVersion, "version", kStr, kReadOnly, T("5.7.12"), SetText},
  {kVersionComment, "version_comment", kStr, kReadOnly, kCommentDefault, SetText},
  {kWaitTimeoutSecs, "wait_timeout", kInt, kBothScopes, I(28800), SetTimeoutSecs},
  {kAnonymizeMetrics, "anonymize_metrics", kBoolT, kGlobalScope, B(true), SetBool, 0, {},
   "setParameter.anonymize_metrics", [](const InitialValues& c) { return CfgBool(c.AnonymizeMetrics); }},
  {kEnableTableAlterations, "enable_table_alterations", kBoolT, kGlobalScope, B(false), SetBool, 0, {},
   "setParameter.enableTableAlterations", [](const InitialValues& c) { return CfgBool(c.EnableTableAlterations); }},
  {kFullPushdownExecMode, "full_pushdown_exec_mode", kBoolT, kBothScopes, B(false), SetBool},
  {kLogLevel, "log_level", kInt, kGlobalScope, I(0), SetLogLevel, 0, {},
   "systemLog.verbosity", [](const InitialValues& c) { return CfgInt(c.Quiet ? log::kQuiet : c.Verbosity); }},
  {kMaxNestedTableDepth, "max_nested_table_depth", kInt, kGlobalScope, I(10), SetIntAtLeast, 0, {},
   "schema.sample.maxNestedTableDepth", [](const InitialValues& c) { return CfgInt(c.MaxNestedTableDepth); }},
  {kMaxNumFieldsPerCollection, "max_num_fields_per_collection", kInt, kGlobalScope, I(2000), SetIntAtLeast, 1, {},
   "schema.sample.maxNumFieldsPerCollection", [](const InitialValues& c) { return CfgInt(c.MaxNumFieldsPerCollection); }},
  {kMaxNumColumnsPerTable, "max_num_columns_per_table", kInt, kGlobalScope, I(2000), SetIntAtLeast, 1, {},
   "schema.sample.maxNumColumnsPerTable", [](const InitialValues& c) { return CfgInt(c.MaxNumColumnsPerTable); }},
  {kMaxNumTablesPerCollection, "max_num_tables_per_collection", kInt, kGlobalScope, I(200), SetIntAtLeast, 1, {},
   "schema.sample.maxNumTablesPerCollection", [](const InitialValues& c) { return CfgInt(c.MaxNumTablesPerCollection); }},
  {kMaxNumGlobalTables, "max_num_global_tables", kInt, kGlobalScope, I(4000), SetIntAtLeast, 1, {},
   "schema.sample.maxNumGlobalTables", [](const InitialValues& c) { return CfgInt(c.MaxNumGlobalTables); }},
  {kMetricsBackend, "metrics_backend", kStr, kGlobalScope, T("off"), SetWord, 0, kMetricsBackends,
   "setParameter.metrics_backend", [](const InitialValues& c) { return CfgText(c.MetricsBackend); }},
  {kDravoDBMaxServerSize, "dravodb_max_server_size", kUint, kBothScopes, U(0), SetUint, 0, {},
   "runtime.memory.maxPerServer", [](const InitialValues& c) { return CfgUint(c.MaxPerServer); }},
  {kDravoDBMaxConnectionSize, "dravodb_max_connection_size", kUint, kBothScopes, U(0), SetUint, 0, {},
   "runtime.memory.maxPerConnection", [](const InitialValues& c) { return CfgUint(c.MaxPerConnection); }},
  {kDravoDBMaxStageSize, "dravodb_max_stage_size", kUint, kBothScopes, U(0), SetUint, 0, {},
   "runtime.memory.maxPerStage", [](const InitialValues& c) { return CfgUint(c.MaxPerStage); }},
  {kDravoDBMaxVarcharLength, "dravodb_max_varchar_length", kUint, kBothScopes, U(65535), SetUintAtMost, 65535, {},
   "schema.maxVarcharLength", [](const InitialValues& c) { return CfgUint(c.MaxVarcharLength); }},
  {kDravoDBGitVersion, "dravodb_git_version", kStr, kReadOnly, T(""), SetText},
  {kDravoDBTopology, "dravodb_topology", kStr, kReadOnly, T(""), SetText},
  {kDravoDBVersion, "dravodb_version", kStr, kReadOnly, T(""), SetText},
  {kDravoDBVersionCompatibility, "dravodb_version_compatibility", kStr, kBothScopes, T(""), SetText, 0, {},
   "dravodb.versionCompatibility", [](const InitialValues& c) { return CfgText(c.VersionCompatibility); }},
  {kDravosqldVersion, "dravosqld_version", kStr, kReadOnly, T(kVersionText), SetText},
  {kOptimizeCrossJoins, "optimize_cross_joins", kBoolT, kSessionScope, B(true), SetBool, 0, {},
   "setParameter.optimize_cross_joins", [](const InitialValues& c) { return CfgBool(c.OptimizeCrossJoins); }},
  {kOptimizeEvaluations, "optimize_evaluations", kBoolT, kSessionScope, B(true), SetBool, 0, {},
   "setParameter.optimize_evaluations", [](const InitialValues& c) { return CfgBool(c.OptimizeEvaluations); }},
  {kOptimizeFiltering, "optimize_filtering", kBoolT, kSessionScope, B(true), SetBool, 0, {},
   "setParameter.optimize_filtering", [](const InitialValues& c) { return CfgBool(c.OptimizeFiltering); }},
  {kOptimizeInnerJoins, "optimize_inner_joins", kBoolT, kSessionScope, B(true), SetBool, 0, {},
   "setParameter.optimize_inner_joins", [](const InitialValues& c) { return CfgBool(c.OptimizeInnerJoins); }},
  {kOptimizeSelfJoins, "optimize_self_joins", kBoolT, kSessionScope, B(true), SetBool, 0, {},
   "setParameter.optimize_self_joins", [](const InitialValues& c) { return CfgBool(c.OptimizeSelfJoins); }},
  {kOptimizeViewSampling, "optimize_view_sampling", kBoolT, kGlobalScope, B(true), SetBool, 0, {},
   "setParameter.optimize_view_sampling", [](const InitialValues& c) { return CfgBool(c.OptimizeViewSampling); }},
  {kPolymorphicTypeConversionMode, "polymorphic_type_conversion_mode", kStr, kBothScopes, T("off"), SetWord, 0, kPolymorphicModes,
   "setParameter.polymorphic_type_conversion_mode", [](const InitialValues& c) { return CfgText(c.PolymorphicTypeConversionMode); }},
  {kPushdown, "pushdown", kBoolT, kSessionScope, B(true), SetBool, 0, {},
   "setParameter.pushdown", [](const InitialValues& c) { return CfgBool(c.Pushdown); }},
  {kRewriteDistinctAsGroup, "rewrite_distinct_as_group", kBoolT, kBothScopes, B(false), SetBool, 0, {},
   "setParameter.rewrite_distinct_as_group", [](const InitialValues& c) { return CfgBool(c.RewriteDistinctAsGroup); }},
  {kSampleRefreshIntervalSecs, "sample_refresh_interval_secs", kInt, kGlobalScope, I(0), SetIntAtLeast, 0, {},
   "schema.refreshIntervalSecs", [](const InitialValues& c) { return CfgInt(c.RefreshIntervalSecs); }},
  {kSampleSize, "sample_size", kInt, kGlobalScope, I(1000), SetIntAtLeast, 0, {},
   "schema.sample.size", [](const InitialValues& c) { return CfgInt(c.Size); }},
  {kSchemaMappingMode, "schema_mapping_mode", kStr, kGlobalScope, T("lattice"), SetWord, 0, kMappingModes,
   "schema.sample.schemaMappingMode", [](const InitialValues& c) { return CfgText(c.SchemaMappingMode); }},
  {kTypeConversionMode, "type_conversion_mode", kStr, kBothScopes, T("dravosql"), SetWord, 0, kConversionModes,
   "setParameter.type_conversion_mode", [](const InitialValues& c) { return CfgText(c.TypeConversionMode); }},
  {kReconcileArithmeticAggFunctions, "reconcile_arithmetic_agg_functions", kBoolT, kBothScopes, B(false), SetBool, 0, {},
   "setParameter.reconcile_arithmetic_agg_functions", [](const InitialValues& c) { return CfgBool(c.ReconcileArithmeticAggFunctions); }},
};
// clang-format on
static_assert(std::size(kRealVariables) == kSystemVariableCount);

// Builds the value for one row. It runs when a record is made, not when the table is set up, so
// the collation package is asked for its defaults only at that point.
SQLValue DefaultValue(const Default& d) {
  switch (d.kind) {
    case DefaultKind::kBool:
      return values::NewSQLBool(kBaseKind, d.i != 0);
    case DefaultKind::kInt:
      return values::NewSQLInt64(kBaseKind, d.i);
    case DefaultKind::kUint:
      return values::NewSQLUint64(kBaseKind, d.u);
    case DefaultKind::kText:
      return Text(d.text);
    case DefaultKind::kCharset:
      return Text(collation::DefaultCharset().Name());
    case DefaultKind::kCollation:
      return Text(collation::Default().Name());
    case DefaultKind::kVersionComment:
      return Text(fmt::format("dravosqld {}", kVersionText));
  }
  // Reached only if the kind is none of the enumerators.
  return values::NewSQLNull(kBaseKind);
}

}  // namespace

// Builds a full record from the table alone, with no configuration applied. Each value goes to the
// slot named by its row's field, which is the slot GetField later reads through the definition.
std::array<SQLValue, kSystemVariableCount> CompiledDefaults() {
  std::array<SQLValue, kSystemVariableCount> record;
  for (const RealVariable& r : kRealVariables) record[r.field] = DefaultValue(r.def);
  return record;
}

// Overwrites only the slots whose rows have a config function, so the record should already hold
// the compiled defaults; autocommit, for example, is left alone. Values are written directly and
// no setter runs, so nothing is converted, limited or checked here. For log_level, Quiet takes
// precedence over Verbosity.
void SetFromConfig(std::array<SQLValue, kSystemVariableCount>& record, const InitialValues& cfg) {
  for (const RealVariable& r : kRealVariables) {
    if (r.config != nullptr) record[r.field] = r.config(cfg);
  }
}

// Turns each row into a definition and appends it to out. The getter and setter receive that
// definition on every call, and through it the field, bound and words that let one function serve
// many variables.
void RegisterSystemVariables(std::vector<Definition>& out) {
  for (const RealVariable& r : kRealVariables) {
    // Compares the row's field with its position in the table; kVersion, for instance, must be row
    // 18. The subtraction works because r is a reference into the array, and a copy would give a
    // meaningless address. The count assertion alone would not notice two swapped rows.
    if (static_cast<size_t>(r.field) != static_cast<size_t>(&r - kRealVariables)) {
      throw InternalFault(fmt::format("system variable {} is out of field order", r.name));
    }
    Definition d;
    d.Name = std::string(r.name);
    d.kind = SystemKind;
    d.AllowedSetScopes = r.scopes;
    d.EvalType = r.type;
    // character_set_results is the only field whose empty text has to read as NULL, so it alone
    // gets its own getter.
    d.GetValue = r.field == kCharacterSetResults ? GetCharacterSetResults : GetField;
    d.SetValue = r.set;
    d.field = r.field;
    d.bound = r.bound;
    // Only the view is passed on; the words stay in the constant arrays above.
    d.words = r.words;
    out.push_back(std::move(d));
  }
}

// Lists, in field order, each variable that can be seeded from configuration along with its
// setting's key. It uses the same test as SetFromConfig, so the list matches exactly the slots
// that function overwrites.
std::vector<ConfiguredVariable> ConfiguredVariables() {
  std::vector<ConfiguredVariable> out;
  for (const RealVariable& r : kRealVariables) {
    if (r.config != nullptr) out.push_back({r.name, r.config_key});
  }
  return out;
}

}  // namespace dravo::variable
