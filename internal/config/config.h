// The whole configuration of dravosqld: built once at start-up from the defaults,
// the configuration file and the command line (Load), validated (Validate), and
// from then on only read, so any number of threads may read one record without a
// lock. Every setting has one dotted key ("net.ssl.mode") under which the file,
// the options log line and the messages name it; the table of settings that says
// so is in settings.h.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "internal/status/status.h"

namespace dravo::config {

// The release version ("v" and three numbers; a "-" marks a development build) and
// the source revision, both fixed when the program is built.
extern const char* const VersionStr;
extern const char* const Gitspec;

// "exit early": --help or --version was handled; callers end successfully.
const Status& ErrExitEarly();

// Which expansion directives of the configuration file may run. Only the command
// line's choice is in force while the file is read; the file's own stays here
// without effect.
struct EnabledExpansions {
  bool exec = false;
  bool rest = false;
};

struct SystemLog {
  bool log_append = false;
  std::string log_rotate = "rename";  // "rename" or "reopen"
  std::string path;                   // empty: standard error
  bool quiet = false;
  int64_t verbosity = 0;

  // -1 (quiet) when `quiet`, else `verbosity`.
  int64_t Level() const { return quiet ? -1 : verbosity; }
};

struct SchemaSampleOptions {
  // Fixed limits: no key and no option can change them.
  int64_t max_nested_table_depth = 10;
  int64_t max_num_columns_per_table = 2000;
  int64_t max_num_fields_per_collection = 2000;
  int64_t max_num_tables_per_collection = 200;
  int64_t max_num_global_tables = 4000;

  std::vector<std::string> namespaces{"*.*"};
  bool optimize_view_sampling = true;
  bool pre_join = false;
  // The older key of Schema::refresh_interval_secs; the reader folds it in and
  // leaves 0 here.
  int64_t refresh_interval_secs_deprecated = 0;
  std::string schema_mapping_mode = "lattice";  // "lattice" or "majority"
  int64_t size = 1000;
  std::string uuid_subtype3_encoding = "old";  // "old", "csharp" or "java"
};

struct SchemaStorageOptions {
  std::string mode;  // "auto", "custom", or empty for no stored schema
  std::string source;
  std::string name = "defaultSchema";
};

struct Schema {
  std::string path;
  bool write_mode = false;
  uint64_t max_varchar_length = 0;
  int64_t refresh_interval_secs = 0;
  SchemaSampleOptions sample;
  SchemaStorageOptions stored;
};

// Byte limits of the memory monitors. Load gives an unset (0) limit the one above it, and
// the server's DefaultMaxPerServer: a server that holds its clients' rows in memory must
// not be one that a few large statements can make exhaust the machine.
struct RuntimeMemory {
  uint64_t max_per_server = 0;
  uint64_t max_per_connection = 0;
  uint64_t max_per_stage = 0;
};

struct Runtime {
  RuntimeMemory memory;
};

struct NetUnixDomainSocket {
  bool enabled = true;
  std::string path_prefix = "/tmp";
  std::string file_permissions = "0700";  // octal
};

struct NetSSL {
  std::string mode = "disabled";  // "disabled", "allowSSL" or "requireSSL"
  bool allow_invalid_certificates = false;
  std::string pem_key_file;
  std::string pem_key_password;
  std::string ca_file;
  std::string minimum_tls_version;
};

struct Net {
  std::vector<std::string> bind_ip{"127.0.0.1"};
  int64_t port = 3307;
  NetUnixDomainSocket unix_domain_socket;
  NetSSL ssl;
};

struct SecurityGSSAPI {
  bool constrained_delegation = false;
  std::string hostname;
  std::string service_name = "dravosql";
};

struct Security {
  bool enabled = false;
  std::string default_mechanism = "SCRAM-SHA-1";
  std::string default_source = "admin";
  SecurityGSSAPI gssapi;
};

struct DravoDBNetSSL {
  bool enabled = false;
  bool allow_invalid_certificates = false;
  bool allow_invalid_hostnames = false;
  std::string minimum_tls_version;
  std::string pem_key_file;
  std::string pem_key_password;
  std::string ca_file;
  std::string crl_file;
  bool fips_mode = false;
};

struct DravoDBNetAuth {
  std::string username;
  std::string password;
  std::string source;
  std::string mechanism = "SCRAM-SHA-1";
  std::string gssapi_service_name = "dravodb";
};

struct DravoDBNet {
  std::string uri = "dravodb://localhost:27017";
  DravoDBNetSSL ssl;
  DravoDBNetAuth auth;
  int64_t num_connections_per_session = 2;
};

struct DravoDB {
  std::string version_compatibility;
  DravoDBNet net;
};

struct Metrics {
  std::string lumet_url;
};

struct ProcessManagementService {
  std::string name = "dravosql";
  std::string display_name = "DravoSQL Service";
  std::string description = "DravoSQL accesses DravoDB data with SQL";
};

struct ProcessManagement {
  ProcessManagementService service;
};

// Initial global values of the system variables of the same meaning.
struct SetParameter {
  bool anonymize_metrics = true;
  bool enable_table_alterations = false;
  std::string metrics_backend = "off";  // "lumet", "log" or "off"
  bool optimize_cross_joins = true;
  bool optimize_evaluations = true;
  bool optimize_filtering = true;
  bool optimize_inner_joins = true;
  bool optimize_self_joins = true;
  bool optimize_view_sampling = true;
  std::string polymorphic_type_conversion_mode = "off";  // "off", "fast" or "safe"
  bool pushdown = true;
  bool rewrite_distinct_as_group = false;
  std::string type_conversion_mode = "dravosql";  // "dravosql" or "mysql"
  bool reconcile_arithmetic_agg_functions = true;
};

struct Debug {
  std::string enable_profiling;           // "cpu" or empty
  std::string profile_scope = "queries";  // "queries" or "all"
  int64_t usage_log_interval = 60;        // seconds; 0 turns the usage lines off
};

struct Config {
  std::string config;  // absolute path of the configuration file
  EnabledExpansions config_expand;
  SystemLog system_log;
  Schema schema;
  Runtime runtime;
  Net net;
  Security security;
  DravoDB dravodb;
  Metrics metrics;
  ProcessManagement process_management;
  SetParameter set_parameter;
  Debug debug;
};

// A fresh record holding exactly the defaults.
Config Default();

// The configuration as loaded, and the command line as normalised by ParseArgs.
struct Loaded {
  Config config;
  std::vector<std::string> args;
  // What the start should warn of: a file holding secrets that group or others can read.
  std::vector<std::string> warnings;
};

// Builds the configuration from the defaults, the file named by --config (when there
// is one and it holds anything) and the command line, which wins over the file. With
// __exec enabled the file must be writable by its owner only, and owned by the
// effective user or root. Does not validate. --help and --version print to `out`.
Result<Loaded> Load(const std::vector<std::string>& args, std::ostream& out);
// Half of the memory the process may have: the machine's, or its control group's limit
// when that is lower.
uint64_t DefaultMaxPerServer();
Result<Loaded> Load(const std::vector<std::string>& args);

// Applies the server's command line (without the program name and without a leading
// install or uninstall word) to `cfg`, and returns the arguments as normalised
// (separate values of --config and of a numeric verbosity joined to their option,
// the configuration path made absolute). --help and --version print to `out` and
// return ErrExitEarly(). A failure may leave `cfg` partly changed.
Result<std::vector<std::string>> ParseArgs(Config& cfg, const std::vector<std::string>& args,
                                           std::ostream& out);
Result<std::vector<std::string>> ParseArgs(Config& cfg, const std::vector<std::string>& args);

// Joins "--config" and a following path, and "-v"/"--verbose" and a following integer,
// into one "option=value" argument. Fails with "--config flag requires a path argument".
Result<std::vector<std::string>> CapturePositionalArgs(std::vector<std::string> args);

// Makes the value of every "name=value" argument whose name is in `names` an absolute
// path (an empty value gives the working directory).
Result<std::vector<std::string>> MakeAbsPaths(std::vector<std::string> args,
                                              const std::vector<std::string>& names);

// "<tool> version: <VersionStr>" and "git version: <Gitspec>", one line each.
void PrintVersionAndGitspec(std::string_view tool_name, std::ostream& out);

// The first rule that a complete configuration breaks, or ok. Only reads `cfg`.
Status Validate(const Config& cfg);
// The first write-mode restriction that `cfg` breaks (a schema or sampling setting
// that differs from its default), or ok.
Status CheckForDissallowedWriteModeSettings(const Config& cfg);

// Fills `cfg` (holding the defaults) from one YAML document. `enabled` are the
// expansion kinds the command line allowed; the file cannot change them. The first
// fault ends the read and leaves `cfg` partly filled.
Status ParseYaml(Config& cfg, std::string bytes, const EnabledExpansions& enabled);

// One line naming every setting that differs from the defaults, secrets shown as
// "<protected>": {net: {port: 3308}, dravodb: {net: {auth: {password: "<protected>"}}}}.
std::string ToJSON(const Config& cfg);

}  // namespace dravo::config
