// The server's command line: what dravosqld declares to the option parser, and how
// each option lands in the configuration.
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "internal/config/cmdline/cmdline.h"
#include "internal/config/config.h"
#include "internal/config/settings.h"
#include "internal/textfmt/hostport.h"
#include "internal/textfmt/parse_int.h"
#include "internal/textfmt/quote.h"
#include "internal/textfmt/value.h"

namespace dravo::config {
namespace {

using cmdline::Arity;
using cmdline::Option;

constexpr std::string_view kUsage =
    "dravosqld [install|uninstall] <options>\n\nDocumentation:\n"
    "  https://www.dravodb.com/docs/dravosql/reference/dravosqld/";

const std::vector<std::string> kTLSVersions{"TLS1_0", "TLS1_1", "TLS1_2"};

// A server parameter of --setParameter: the setting it fills and the values it takes.
struct ParamSpec {
  std::string_view key;
  std::string_view setting;
  std::vector<std::string_view> values;
};

const std::vector<ParamSpec>& ParamTable() {
  static const std::vector<ParamSpec> table = {
      {"pushdown", "setParameter.pushdown", {"true", "false"}},
      {"metrics_backend", "setParameter.metrics_backend", {"lumet", "log", "off"}},
      {"anonymize_metrics", "setParameter.anonymize_metrics", {"true", "false"}},
      {"optimize_filtering", "setParameter.optimize_filtering", {"true", "false"}},
      {"optimize_self_joins", "setParameter.optimize_self_joins", {"true", "false"}},
      {"optimize_cross_joins", "setParameter.optimize_cross_joins", {"true", "false"}},
      {"optimize_evaluations", "setParameter.optimize_evaluations", {"true", "false"}},
      {"optimize_inner_joins", "setParameter.optimize_inner_joins", {"true", "false"}},
      {"type_conversion_mode", "setParameter.type_conversion_mode", {"dravosql", "mysql"}},
      {"optimize_view_sampling", "setParameter.optimize_view_sampling", {"true", "false"}},
      {"enableTableAlterations", "setParameter.enableTableAlterations", {"true", "false"}},
      {"enable_table_alterations", "setParameter.enableTableAlterations", {"true", "false"}},
      {"polymorphic_type_conversion_mode",
       "setParameter.polymorphic_type_conversion_mode",
       {"off", "fast", "safe"}},
      {"reconcile_arithmetic_agg_functions",
       "setParameter.reconcile_arithmetic_agg_functions",
       {"true", "false"}},
  };
  return table;
}

// What one option given on the command line holds until its group copies it.
struct Given {
  const Setting* setting = nullptr;
  std::optional<std::string> text;
  std::optional<int64_t> integer;
  std::optional<uint64_t> unsigned_integer;
  std::optional<bool> flag;

  // Text options count only with a value; integer and flag options whenever given.
  void CopyTo(Config& cfg) const {
    SettingRef ref = setting->ref(cfg);
    if (text && !text->empty()) *std::get<std::string*>(ref) = *text;
    if (integer) *std::get<int64_t*>(ref) = *integer;
    if (unsigned_integer) *std::get<uint64_t*>(ref) = *unsigned_integer;
    if (flag) *std::get<bool*>(ref) = *flag;
  }
};

// One option group: its options' values as given, and how they reach the record.
struct OptionGroup {
  std::string title;
  std::vector<std::unique_ptr<Given>> plain;  // copied in declaration order
  std::function<Status(Config&)> special;     // the group's own rules, run first

  Status MapToConfig(Config& cfg) const {
    if (special) DRAVO_RETURN_IF_ERROR(special(cfg));
    for (const auto& g : plain) g->CopyTo(cfg);
    return Status::OK();
  }
};

// Everything the option handlers fill.
struct ArgState {
  std::optional<std::string> addr;
  std::optional<bool> fork, help, version;
  std::optional<std::string> config, config_expand;
  std::map<std::string, std::string> params;
  std::optional<int64_t> vlevel;
  std::optional<std::string> schema, schema_directory;
  std::optional<int64_t> schema_refresh, sample_refresh;
  std::vector<std::string> sample_namespaces;
  bool sample_namespaces_given = false;
  std::optional<bool> no_unix_socket;
};

// Declares options that copy straight into the setting of `key`.
class GroupBuilder {
 public:
  GroupBuilder(cmdline::Parser& parser, OptionGroup& group)
      : group_(group), parser_group_(parser.AddGroup(group.title + " options")) {}

  GroupBuilder& Text(std::string name, std::string_view key, std::string help, char short_name = 0,
                     std::string value_name = "", bool hidden = false) {
    Given& g = Plain(key);
    Option o = Option(std::move(name), short_name)
                   .Takes(Arity::kRequired, std::move(value_name))
                   .Help(std::move(help))
                   .Calls(cmdline::StoreText(&g.text));
    if (hidden) o.Hidden();
    return Add(std::move(o));
  }
  GroupBuilder& Choice(std::string name, std::string_view key, std::vector<std::string> choices,
                       std::string help, char short_name = 0, bool hidden = false) {
    Given& g = Plain(key);
    Option o = Option(std::move(name), short_name)
                   .Takes(Arity::kRequired)
                   .Choices(std::move(choices))
                   .Help(std::move(help))
                   .Calls(cmdline::StoreText(&g.text));
    if (hidden) o.Hidden();
    return Add(std::move(o));
  }
  GroupBuilder& Int(std::string name, std::string_view key, std::string help, bool hidden = false) {
    Given& g = Plain(key);
    Option o = Option(std::move(name))
                   .Takes(Arity::kRequired)
                   .Help(std::move(help))
                   .Expected("int64")
                   .Calls(cmdline::StoreInt(&g.integer));
    if (hidden) o.Hidden();
    return Add(std::move(o));
  }
  GroupBuilder& Uint16(std::string name, std::string_view key, std::string help) {
    Given& g = Plain(key);
    return Add(Option(std::move(name))
                   .Takes(Arity::kRequired)
                   .Help(std::move(help))
                   .Expected("uint16")
                   .Calls(cmdline::StoreUint(&g.unsigned_integer, 65535)));
  }
  GroupBuilder& Flag(std::string name, std::string_view key, std::string help,
                     bool hidden = false) {
    Given& g = Plain(key);
    Option o = Option(std::move(name)).Help(std::move(help)).Calls(cmdline::SetTrue(&g.flag));
    if (hidden) o.Hidden();
    return Add(std::move(o));
  }
  GroupBuilder& Add(Option option) {
    parser_group_.Add(std::move(option));
    return *this;
  }

 private:
  Given& Plain(std::string_view key) {
    const Setting* setting = FindSetting(key);
    if (setting == nullptr) throw InternalFault("no setting " + std::string(key));
    group_.plain.push_back(std::make_unique<Given>());
    group_.plain.back()->setting = setting;
    return *group_.plain.back();
  }

  OptionGroup& group_;
  cmdline::Group& parser_group_;
};

bool AllV(std::string_view s) {
  return !s.empty() && s.find_first_not_of('v') == std::string::npos;
}

Result<int64_t> VerbosityLevel(std::string_view value) {
  if (Result<int64_t> n = textfmt::ParseInt64(value); n.ok()) return *n;
  if (AllV(value)) return static_cast<int64_t>(value.size()) + 1;
  size_t eq = value.find('=');
  if (eq != std::string_view::npos && AllV(value.substr(0, eq)) && value.size() == eq + 2 &&
      value.back() >= '0' && value.back() <= '9') {
    return value.back() - '0';
  }
  if (value.empty()) return 1;
  return NewError("invalid verbosity value given");
}

Status ApplyAddr(Config& cfg, const std::string& addr) {
  std::vector<std::string> hosts;
  std::optional<int64_t> port;
  size_t start = 0;
  for (;;) {
    size_t comma = addr.find(',', start);
    std::string piece = addr.substr(start, comma - start);
    Result<textfmt::HostPort> split = textfmt::SplitHostPort(piece);
    if (!split.ok()) {
      const auto* err = split.status().As<textfmt::AddrError>();
      if (err == nullptr || err->err() != "missing port in address") return split.status();
      hosts.push_back(piece);
    } else {
      DRAVO_ASSIGN_OR_RETURN(int64_t p, textfmt::ParseInt64(split->port));
      if (port && *port != p)
        return NewError("the ports are inconsistent in the provided bind ips");
      port = p;
      hosts.push_back(split->host);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  cfg.net.bind_ip = std::move(hosts);
  cfg.net.port = port.value_or(3307);
  return Status::OK();
}

Status ApplyConfigExpand(Config& cfg, const std::string& value) {
  bool exec = false, rest = false, none = false;
  size_t start = 0;
  for (;;) {
    size_t comma = value.find(',', start);
    std::string piece = value.substr(start, comma - start);
    auto fail = [](std::string_view shown) {
      return NewError("invalid value for --configExpand: " + textfmt::Quote(shown));
    };
    if (piece == "none") {
      if (none || exec || rest) return fail("none");
      none = true;
    } else if (piece == "exec" || piece == "rest") {
      if (none) return fail("none");
      (piece == "exec" ? exec : rest) = true;
    } else {
      return fail(piece);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  cfg.config_expand.exec = exec;
  cfg.config_expand.rest = rest;
  return Status::OK();
}

Status ApplyParams(Config& cfg, const std::map<std::string, std::string>& params) {
  for (const auto& [key, value] : params) {
    const ParamSpec* spec = nullptr;
    for (const ParamSpec& p : ParamTable()) {
      if (p.key == key) spec = &p;
    }
    if (spec == nullptr) return NewError("invalid setParameter key: " + key);
    bool accepted = false;
    for (std::string_view v : spec->values) accepted = accepted || v == value;
    if (!accepted) return NewError("invalid value for setParameter " + key + ": " + value);
    SettingRef ref = FindSetting(spec->setting)->ref(cfg);
    if (bool** b = std::get_if<bool*>(&ref)) {
      **b = value == "true";
    } else {
      *std::get<std::string*>(ref) = value;
    }
  }
  return Status::OK();
}

bool NonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

Result<std::vector<std::string>> CapturePositionalArgs(std::vector<std::string> args) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--config") {
      if (i + 1 >= args.size()) return NewError("--config flag requires a path argument");
      out.push_back("--config=" + args[++i]);
    } else if ((arg == "-v" || arg == "--verbose") && i + 1 < args.size() &&
               textfmt::ParseInt64(args[i + 1]).ok()) {
      out.push_back(arg + "=" + args[++i]);
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

Result<std::vector<std::string>> MakeAbsPaths(std::vector<std::string> args,
                                              const std::vector<std::string>& names) {
  namespace fs = std::filesystem;
  for (std::string& arg : args) {
    size_t eq = arg.find('=');
    if (eq == std::string::npos || arg.find('=', eq + 1) != std::string::npos) continue;
    std::string name = arg.substr(0, eq);
    bool listed = false;
    for (const std::string& n : names) listed = listed || n == name;
    if (!listed) continue;
    std::error_code ec;
    std::string path = arg.substr(eq + 1);
    fs::path abs = path.empty() ? fs::current_path(ec) : fs::absolute(path, ec).lexically_normal();
    if (ec) return NewError(ec.message());
    std::string text = abs.string();
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    arg = name + "=" + text;
  }
  return args;
}

void PrintVersionAndGitspec(std::string_view tool_name, std::ostream& out) {
  out << tool_name << " version: " << VersionStr << "\n";
  out << "git version: " << Gitspec << "\n";
}

Result<std::vector<std::string>> ParseArgs(Config& cfg, const std::vector<std::string>& args) {
  return ParseArgs(cfg, args, std::cout);
}

Result<std::vector<std::string>> ParseArgs(Config& cfg, const std::vector<std::string>& args,
                                           std::ostream& out) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<std::string> captured, CapturePositionalArgs(args));
  DRAVO_ASSIGN_OR_RETURN(std::vector<std::string> normalised,
                         MakeAbsPaths(std::move(captured), {"--config"}));

  cmdline::Parser parser{std::string(kUsage)};
  ArgState st;
  std::vector<std::unique_ptr<OptionGroup>> groups;
  auto group = [&](std::string title) -> GroupBuilder {
    groups.push_back(std::make_unique<OptionGroup>());
    groups.back()->title = std::move(title);
    return GroupBuilder(parser, *groups.back());
  };

  group("Client Connection")
      .Add(Option("addr")
               .Takes(Arity::kRequired)
               .Help("comma separated list of ip addresses to listen on (localhost by default)")
               .Calls(cmdline::StoreText(&st.addr)))
      .Flag("auth", "security.enabled",
            "use authentication/authorization ('sslPEMKeyFile' is required when using auth)")
      .Text("defaultAuthMechanism", "security.defaultMechanism",
            "the default authentication mechanism ('SCRAM-SHA-1' by default)")
      .Text("defaultAuthSource", "security.defaultSource",
            "the default authentication source ('admin' by default)")
      .Text("gssapiHostname", "security.gssapi.hostname",
            "the hostname to use when hosting using GSSAPI/Kerberos (server's first bind ip "
            "address by default)")
      .Text("gssapiServiceName", "security.gssapi.serviceName",
            "the service name to use when hosting using GSSAPI/Kerberos ('dravosql' by default)")
      .Flag("gssapiConstrainedDelegation", "security.gssapi.constrainedDelegation",
            "use proxy credentials for kerberos auth, enabling constrained delegation (requires "
            "dravosqld service credentials in client keytab)")
      .Choice("minimumTLSVersion", "net.ssl.minimumTLSVersion", kTLSVersions,
              "the minimum TLS protocol version accepted by the Tabrix from the client")
      .Flag("sslAllowInvalidCertificates", "net.ssl.allowInvalidCertificates",
            "don't require the certificate presented by the client to be valid")
      .Text("sslCAFile", "net.ssl.CAFile",
            "path to a CA certificate file to use for authenticating client certificate")
      .Choice("sslMode", "net.ssl.mode", {"disabled", "allowSSL", "requireSSL"},
              "set the SSL operation mode")
      .Text("sslPEMKeyFile", "net.ssl.PEMKeyFile",
            "path to a file containing the certificate and private key establishing a connection "
            "with a client")
      .Text("sslPEMKeyPassword", "net.ssl.PEMKeyPassword",
            "password to decrypt private key in --sslPEMKeyFile");
  groups.back()->special = [&st](Config& c) {
    return NonEmpty(st.addr) ? ApplyAddr(c, *st.addr) : Status::OK();
  };

  group("Debug")
      .Choice("enableProfiling", "debug.enableProfiling", {"cpu", ""},
              "generate profiling artifacts of the specified type", 0, true)
      .Choice("profileScope", "debug.profileScope", {"queries", "all"},
              "the scope for which profiling artifacts should be generated", 0, true)
      .Int("usageLogInterval", "debug.usageLogInterval",
           "the interval (in seconds) at which usage stats should be written to the log, or 0 "
           "to disable usage logging (default 60)");

  group("General")
      .Add(Option("fork").Help("fork dravosqld process").Hidden().Calls(cmdline::SetTrue(&st.fork)))
      .Add(Option("help", 'h').Help("print usage").Calls(cmdline::SetTrue(&st.help)))
      .Add(Option("version")
               .Help("display version information")
               .Calls(cmdline::SetTrue(&st.version)))
      .Add(Option("config")
               .Takes(Arity::kRequired)
               .Help("path to a configuration file")
               .Calls(cmdline::StoreText(&st.config)))
      .Add(Option("configExpand")
               .Takes(Arity::kRequired)
               .Help("comma-separated list of expansion directives to enable ('none' by default)")
               .Calls(cmdline::StoreText(&st.config_expand)))
      .Add(Option("setParameter")
               .Takes(Arity::kRequired)
               .Hidden()
               .Expected("<param>=<value>")
               .Calls([&st](std::string_view value) -> Status {
                 size_t eq = value.find('=');
                 if (eq == std::string_view::npos ||
                     value.find('=', eq + 1) != std::string_view::npos) {
                   return NewError("invalid setParameter expression: " + std::string(value));
                 }
                 st.params[std::string(value.substr(0, eq))] = std::string(value.substr(eq + 1));
                 return Status::OK();
               }));
  groups.back()->special = [&st](Config& c) -> Status {
    if (st.fork) return NewError("--fork is no longer supported");
    if (NonEmpty(st.config)) c.config = *st.config;
    if (NonEmpty(st.config_expand)) DRAVO_RETURN_IF_ERROR(ApplyConfigExpand(c, *st.config_expand));
    return ApplyParams(c, st.params);
  };

  group("Log")
      .Flag("logAppend", "systemLog.logAppend", "append new logging output to existing log file")
      .Text("logPath", "systemLog.path", "path to a log file for storing logging output")
      .Choice("logRotate", "systemLog.logRotate", {"rename", "reopen"},
              "set the log rotation behavior")
      .Add(Option("verbose", 'v')
               .Takes(Arity::kOptional, "<level>")
               .Help("more detailed log output (include multiple times for more verbosity, e.g. "
                     "-vvvvv, or specify a numeric value, e.g. --verbose=N)")
               .Expected("int")
               .Calls([&st](std::string_view value) -> Status {
                 DRAVO_ASSIGN_OR_RETURN(st.vlevel, VerbosityLevel(value));
                 return Status::OK();
               }))
      .Flag("quiet", "systemLog.quiet", "hide all log output");
  groups.back()->special = [&st](Config& c) {
    if (st.vlevel) c.system_log.verbosity = *st.vlevel;
    return Status::OK();
  };

  group("Dravo Connection")
      .Text("dravo-authenticationMechanism", "dravodb.net.auth.mechanism",
            "authentication mechanism to use for schema discovery (only used if --auth is also "
            "enabled)")
      .Text("dravo-authenticationSource", "dravodb.net.auth.source",
            "database that holds the credentials for the schema discovery user (only used if "
            "--auth is also enabled)",
            0, "<authentication source>")
      .Text("dravo-gssapiServiceName", "dravodb.net.auth.gssapiServiceName",
            "the service name DravoDB is using ('dravodb' by default)")
      .Choice("dravo-minimumTLSVersion", "dravodb.net.ssl.minimumTLSVersion", kTLSVersions,
              "the minimum TLS protocol version used to connect to DravoDB")
      .Text("dravo-password", "dravodb.net.auth.password",
            "password for admin username specified in --dravo-username (required if --auth is "
            "enabled)",
            'p', "<password>")
      .Flag("dravo-ssl", "dravodb.net.ssl.enabled", "use SSL when connecting to dravo instance")
      .Flag("dravo-sslAllowInvalidCertificates", "dravodb.net.ssl.allowInvalidCertificates",
            "don't require the certificate presented by the DravoDB server to be valid, when "
            "using --dravo-ssl")
      .Flag("dravo-sslAllowInvalidHostnames", "dravodb.net.ssl.allowInvalidHostnames",
            "bypass the validation for server name")
      .Text("dravo-sslCAFile", "dravodb.net.ssl.CAFile",
            "path to a CA certificate file to use for authenticating certificates from DravoDB, "
            "when using --dravo-ssl",
            0, "<filename>")
      .Text("dravo-sslCRLFile", "dravodb.net.ssl.CRLFile",
            "the .pem file containing the certificate revocation list", 0, "<filename>")
      .Flag("dravo-sslFIPSMode", "dravodb.net.ssl.FIPSMode",
            "use FIPS mode of the installed openssl library")
      .Text("dravo-sslPEMKeyFile", "dravodb.net.ssl.PEMKeyFile",
            "path to a file containing the certificate and private key for connecting to "
            "DravoDB, when using --dravo-ssl",
            0, "<filename>")
      .Text("dravo-sslPEMKeyPassword", "dravodb.net.ssl.PEMKeyPassword",
            "password to decrypt private key in dravo-sslPEMKeyFile")
      .Text("dravo-username", "dravodb.net.auth.username",
            "DravoDB username to use for admin tasks such as metadata loading and schema "
            "discovery (required if --auth is enabled)",
            'u', "<username>")
      .Text("dravo-uri", "dravodb.net.uri",
            "a dravo URI (https://www.dravodb.com/docs/manual/reference/connection-string/) to "
            "connect to")
      .Text("dravo-versionCompatibility", "dravodb.versionCompatibility",
            "indicates the DravoDB version with which to be compatible (only necessary when used "
            "with mixed version replica sets).");

  group("Metrics").Text("lumet-url", "metrics.lumetURL", "lumet metrics records endpoint", 0, "",
                        true);

  group("Schema")
      .Add(Option("schema")
               .Takes(Arity::kRequired)
               .Help("the path to a schema file")
               .Calls(cmdline::StoreText(&st.schema)))
      .Add(Option("schemaDirectory")
               .Takes(Arity::kRequired)
               .Help("the path to a directory containing schema files to load")
               .Calls(cmdline::StoreText(&st.schema_directory)))
      .Uint16("maxVarcharLength", "schema.maxVarcharLength", "the maximum length of a varchar")
      .Add(Option("schemaRefreshIntervalSecs")
               .Takes(Arity::kRequired)
               .Help("the interval (in seconds) dravosqld waits before updating its schema")
               .Expected("int64")
               .Calls(cmdline::StoreInt(&st.schema_refresh)))
      .Text("schemaSource", "schema.stored.source", "database to use for stored schemas")
      .Choice("schemaMode", "schema.stored.mode", {"auto", "custom"},
              "set the stored-schema mode "
              "(https://www.dravodb.com/docs/dravosql/schema/sampling/)")
      .Text("schemaName", "schema.stored.name",
            "the name of the stored schema to use in custom mode ('defaultSchema' by default)")
      .Int("sampleSize", "schema.sample.size",
           "the number of documents to sample, per namespace, when sampling the schema(s) (1000 "
           "by default)")
      .Flag("prejoin", "schema.sample.prejoin",
            "generate unwound tables including parent columns, effectively resulting in a "
            "pre-joined table")
      .Add(Option("sampleNamespaces")
               .Takes(Arity::kRequired, "<sample namespaces>")
               .Help("namespace(s) to sample in generating schema (defaults to all namespaces - "
                     "except admin and local databases)")
               .Calls([&st](std::string_view v) {
                 st.sample_namespaces.emplace_back(v);
                 st.sample_namespaces_given = true;
                 return Status::OK();
               }))
      .Add(Option("sampleRefreshIntervalSecs")
               .Takes(Arity::kRequired)
               .Hidden()
               .Help("the interval (in seconds) dravosqld waits before re-sampling the schema(s)")
               .Expected("int64")
               .Calls(cmdline::StoreInt(&st.sample_refresh)))
      .Choice("uuidSubtype3Encoding", "schema.sample.uuidSubtype3Encoding",
              {"old", "csharp", "java"},
              "encoding used to generate UUID binary subtype 3. old: Old BSON binary subtype "
              "representation; csharp: The C#/.NET legacy UUID representation; java: The Java "
              "legacy UUID representation",
              'b')
      .Choice("schemaMappingMode", "schema.sample.schemaMappingMode", {"lattice", "majority"},
              "schema mapping mode to use", 0, true)
      .Flag("writeMode", "schema.writeMode",
            "allow ddl operations and inserts, read schema from json-schema validators", true);
  groups.back()->special = [&st](Config& c) -> Status {
    if (NonEmpty(st.schema) && NonEmpty(st.schema_directory)) {
      return NewError("must specify only one of --schema or --schemaDirectory");
    }
    if (NonEmpty(st.schema)) c.schema.path = *st.schema;
    if (NonEmpty(st.schema_directory)) c.schema.path = *st.schema_directory;
    if (st.schema_refresh && st.sample_refresh) {
      return NewError(
          "must specify only one of --schemaRefreshIntervalSecs or --sampleRefreshIntervalSecs");
    }
    if (st.schema_refresh) c.schema.refresh_interval_secs = *st.schema_refresh;
    if (st.sample_refresh) c.schema.refresh_interval_secs = *st.sample_refresh;
    if (st.sample_namespaces_given) c.schema.sample.namespaces = st.sample_namespaces;
    return Status::OK();
  };

  group("Service")
      .Text("serviceName", "processManagement.service.name", "the service name")
      .Text("serviceDisplayName", "processManagement.service.displayName",
            "the service display name")
      .Text("serviceDescription", "processManagement.service.description",
            "the service description");

  group("Socket")
      .Text("filePermissions", "net.unixDomainSocket.filePermissions",
            "permissions to set on UNIX domain socket file (0700 by default)")
      .Add(Option("noUnixSocket")
               .Help("disable listening on UNIX domain sockets")
               .Calls(cmdline::SetTrue(&st.no_unix_socket)))
      .Text("unixSocketPrefix", "net.unixDomainSocket.pathPrefix",
            "alternative directory for UNIX domain sockets (/tmp by default)");
  groups.back()->special = [&st](Config& c) {
    if (st.no_unix_socket) c.net.unix_domain_socket.enabled = false;
    return Status::OK();
  };

  Result<std::vector<std::string>> rest = parser.Parse(normalised);
  if (!rest.ok()) {
    return NewError("error parsing command line options: " + rest.status().ToString());
  }
  if (!rest->empty()) {
    return NewError("error parsing command line options: Unexpected argument(s): " +
                    textfmt::FormatList(*rest));
  }
  for (const auto& g : groups) DRAVO_RETURN_IF_ERROR(g->MapToConfig(cfg));

  // A minimum version nobody set stays empty: the TLS layer then offers TLS 1.1 and up
  // at the library's security level, which only a minimum set explicitly may lower.
  if (st.version) {
    PrintVersionAndGitspec("dravosqld", out);
    return ErrExitEarly();
  }
  if (st.help) {
    out << parser.Help();
    return ErrExitEarly();
  }
  return normalised;
}

}  // namespace dravo::config
