// Validation of a complete configuration: a fixed list of rules in a fixed order,
// the first failure reported.
#include <array>
#include <string>
#include <string_view>

#include "internal/config/config.h"
#include "internal/config/settings.h"
#include "internal/procutil/procutil.h"
#include "internal/strutil/matcher.h"
#include "internal/textfmt/quote.h"

namespace dravo::config {
namespace {

// Compared letter for letter, so "gssapi" is refused although "GSSAPI" is listed. Validate lets an
// empty mechanism through before it consults this list.
constexpr std::array<std::string_view, 4> kSupportedAuthMechanisms = {
    "SCRAM-SHA-1", "SCRAM-SHA-256", "PLAIN", "GSSAPI"};
// Serves both the client side and the DravoDB side minimum.
constexpr std::array<std::string_view, 3> kSupportedTLSVersions = {"TLS1_0", "TLS1_1", "TLS1_2"};

// The array length is deduced from the argument, so lists of different lengths share this code. An
// empty value matches none of the listed words, which is why callers test for empty first when a
// setting is optional.
template <size_t N>
bool OneOf(const std::string& value, const std::array<std::string_view, N>& words) {
  for (std::string_view w : words) {
    if (w == value) return true;
  }
  return false;
}

// A socket's permission bits: base-8 digits with an optional sign, from 0 to 0777. A
// sign is kept for "+0700"; a negative value would become mode 07777 and is refused.
Status CheckFilePermissions(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // The emptiness test comes after the sign is dropped, so "+" and "-" alone are refused here
  // along with "". "0800" fails too, since 8 is not an octal digit.
  if (digits.empty() || digits.find_first_not_of("01234567") != std::string_view::npos) {
    return NewError("filePermissions must be valid octal");
  }
  uint64_t value = 0;
  for (char c : digits) {
    value = value * 8 + static_cast<uint64_t>(c - '0');
    // Stopping at the first excess keeps a long digit string from overflowing and wrapping back
    // into range. For "01000" the value goes 0, 1, 8, 64, 512, and 512 is over 511 (0777).
    if (value > 0777) break;
  }
  // "-0" passes because its value is zero; "-1" fails with the value 1.
  if (value > 0777 || (negative && value != 0)) {
    return NewError("filePermissions must be an octal value from 0 to 0777");
  }
  return Status::OK();
}

// Pairs a dotted key of the settings table with the exact error text returned when that setting
// differs from its default.
struct WriteModeRule {
  std::string_view key;
  std::string_view message;
};

// The order decides which message is given when several settings differ. Keep the declared length
// equal to the number of rows: a larger length would leave rows with an empty key at the end, and
// those would be looked up like the others.
constexpr std::array<WriteModeRule, 11> kWriteModeRules = {{
    {"schema.path", "write mode schema cannot have a (sorbel) schema path"},
    {"schema.refreshIntervalSecs", "write mode schema cannot have refreshIntervalSecs"},
    {"schema.sample.namespaces", "write mode schema cannot have sample settings, found namespaces"},
    {"schema.sample.optimizeViewSampling",
     "write mode schema cannot have sample settings, found optimizeViewSampling"},
    {"schema.sample.prejoin", "write mode schema cannot have sample settings, found prejoin"},
    {"schema.sample.schemaMappingMode",
     "write mode schema cannot have sample settings, found schemaMappingMode"},
    {"schema.sample.size", "write mode schema cannot have sample settings, found size"},
    {"schema.sample.uuidSubtype3Encoding",
     "write mode schema cannot have sample settings, found uuidSubtype3Encoding"},
    {"schema.stored.mode", "write mode schema cannot be used with a stored schema mode"},
    {"schema.stored.source", "write mode schema cannot have a stored schema source"},
    {"schema.stored.name", "write mode schema cannot have a stored schema name"},
}};

}  // namespace

// Compares each listed setting with a default record, so a setting written out with its default
// value counts as not set. It does not look at schema.write_mode; Validate tests that before
// calling.
Status CheckForDissallowedWriteModeSettings(const Config& cfg) {
  const Config defaults = Default();
  for (const WriteModeRule& rule : kWriteModeRules) {
    const Setting* setting = FindSetting(rule.key);
    // A rule key that the settings table lacks is a programming mistake and not the user's, so it
    // is thrown instead of returned as a Status.
    if (setting == nullptr) throw InternalFault("no setting " + std::string(rule.key));
    if (!SameValue(*setting, cfg, defaults)) return NewError(std::string(rule.message));
  }
  return Status::OK();
}

// Several rules lean on earlier ones having passed, so moving one can change which message a bad
// configuration gets.
Status Validate(const Config& cfg) {
  const NetSSL& ssl = cfg.net.ssl;
  if (ssl.mode != "disabled" && ssl.mode != "allowSSL" && ssl.mode != "requireSSL") {
    return NewError("invalid sslMode " + ssl.mode);
  }
  // The mode is known to be one of the three words by now, so anything but "disabled" means that
  // SSL is wanted.
  if (ssl.mode != "disabled" && ssl.pem_key_file.empty()) {
    return NewError("need sslPEMKeyFile when SSL is enabled");
  }
  // Options given while SSL is off are refused instead of being silently ignored. A new net.ssl
  // option has to join this list to get the same treatment.
  if (ssl.mode == "disabled" &&
      (ssl.allow_invalid_certificates || !ssl.pem_key_file.empty() ||
       !ssl.pem_key_password.empty() || !ssl.minimum_tls_version.empty() || !ssl.ca_file.empty())) {
    return NewError(
        "when specifying SSL options, SSL must be enabled with --sslMode or in a configuration "
        "file at 'net.ssl.mode'");
  }
  const DravoDBNetSSL& dssl = cfg.dravodb.net.ssl;
  // The DravoDB side has a plain on/off switch and, unlike the client side, does not demand a key
  // file when it is on.
  if (!dssl.enabled &&
      (!dssl.ca_file.empty() || !dssl.crl_file.empty() || !dssl.pem_key_file.empty() ||
       dssl.allow_invalid_certificates || !dssl.minimum_tls_version.empty() ||
       dssl.allow_invalid_hostnames || !dssl.pem_key_password.empty())) {
    return NewError(
        "when specifying DravoDB SSL options, SSL must be enabled with --dravo-ssl or in a "
        "configuration file at 'dravodb.net.ssl.enabled'");
  }
  // Empty means that no permissions were given. CheckFilePermissions would refuse it as invalid
  // octal, so it must not be called then.
  if (!cfg.net.unix_domain_socket.file_permissions.empty()) {
    DRAVO_RETURN_IF_ERROR(CheckFilePermissions(cfg.net.unix_domain_socket.file_permissions));
  }
  const DravoDBNetAuth& auth = cfg.dravodb.net.auth;
  // A username or a password alone is enough to fail.
  if (!cfg.security.enabled && (!auth.username.empty() || !auth.password.empty())) {
    return NewError(
        "when specifying admin authentication credentials, auth must be enabled with --auth or in "
        "a config file at 'security.enabled'");
  }
  // Mechanisms other than GSSAPI, the empty one included, need both username and password. The
  // mechanism has not been checked against the supported list yet, so "gssapi" without a password
  // ends here and not at the unsupported mechanism message.
  if (cfg.security.enabled && !(!auth.username.empty() && !auth.password.empty()) &&
      auth.mechanism != "GSSAPI") {
    return NewError(
        "when authentication is enabled, admin credentials must be provided with "
        "--dravo-username and --dravo-password or in a config file at 'dravodb.net.auth'");
  }
  // GSSAPI was excused from the password by the rule above, but it still needs a username.
  if (cfg.security.enabled && auth.mechanism == "GSSAPI" && auth.username.empty()) {
    return NewError(
        "GSSAPI authentication is enabled and no username was supplied. Please provide "
        "credentials using --dravo-username and --dravo-password or in a config file at "
        "'dravodb.net.auth'. In lieu of a password, you can use a keytab or a credentials cache.");
  }
  if (!auth.mechanism.empty() && !OneOf(auth.mechanism, kSupportedAuthMechanisms)) {
    return NewError("unsupported sample authentication mechanism '" + auth.mechanism + "'");
  }
  if (!ssl.minimum_tls_version.empty() && !OneOf(ssl.minimum_tls_version, kSupportedTLSVersions)) {
    return NewError("unsupported client minimum TLS version '" + ssl.minimum_tls_version + "'");
  }
  if (!dssl.minimum_tls_version.empty() &&
      !OneOf(dssl.minimum_tls_version, kSupportedTLSVersions)) {
    return NewError("unsupported dravo minimum TLS version '" + dssl.minimum_tls_version + "'");
  }
  int64_t connections = cfg.dravodb.net.num_connections_per_session;
  // Both ends are allowed: 2 and 10 pass, 1 and 11 fail.
  if (connections < 2 || connections > 10) {
    return NewError("invalid number of DravoDB connections: " + std::to_string(connections) +
                    " (must be between 2 and 10)");
  }
  const Schema& schema = cfg.schema;
  if (!schema.path.empty() && !schema.stored.source.empty()) {
    return NewError("cannot specify both a schema file path and a stored schema source");
  }
  if (schema.sample.size < 0) {
    return NewError("invalid sample size: " + std::to_string(schema.sample.size));
  }
  // The matcher is built only to learn whether the patterns are valid, and is dropped when this if
  // statement ends. An empty pattern list is an error as well.
  if (Result<std::unique_ptr<strutil::Matcher>> m = strutil::NewMatcher(schema.sample.namespaces);
      !m.ok()) {
    return NewError("invalid specification: " + m.status().ToString());
  }
  // An empty stored mode passes, whereas the mapping mode below must be one of its two words and
  // fails when empty.
  if (!schema.stored.mode.empty() && schema.stored.mode != "auto" &&
      schema.stored.mode != "custom") {
    return NewError("invalid schema mode: " + schema.stored.mode);
  }
  if (schema.sample.schema_mapping_mode != "lattice" &&
      schema.sample.schema_mapping_mode != "majority") {
    return NewError("invalid schema mapping mode: " + schema.sample.schema_mapping_mode);
  }
  if (!schema.stored.source.empty()) {
    if (Status s = procutil::ValidateDBName(schema.stored.source); !s.ok()) {
      return NewError("invalid schema source: " + s.ToString());
    }
  }
  // Only a mode without a source is refused; a source without a mode passes.
  if (!schema.stored.mode.empty() && schema.stored.source.empty()) {
    return NewError("stored schema modes require a non-empty schema source");
  }
  // Runs after the general schema rules, so those answer first: with stored.mode "auto" and no
  // source, the missing source is reported and not the clash with write mode.
  if (schema.write_mode) DRAVO_RETURN_IF_ERROR(CheckForDissallowedWriteModeSettings(cfg));
  const SystemLog& log = cfg.system_log;
  if (log.log_rotate != "rename" && log.log_rotate != "reopen") {
    return NewError("Unsupported log rotation strategy '" + log.log_rotate + "'");
  }
  if (log.log_rotate == "reopen" && !log.log_append) {
    return NewError(
        "When using 'reopen' log rotation strategy, logAppend must be turned on with --logAppend "
        "or in a configuration file at systemLog.logAppend");
  }
  if (!cfg.debug.enable_profiling.empty() && cfg.debug.enable_profiling != "cpu") {
    return NewError("invalid profiling type " + textfmt::Quote(cfg.debug.enable_profiling));
  }
  // There is no exemption for empty here, as there is for enable_profiling. Quoting makes an empty
  // scope visible in the message.
  if (cfg.debug.profile_scope != "all" && cfg.debug.profile_scope != "queries") {
    return NewError("invalid profile scope " + textfmt::Quote(cfg.debug.profile_scope));
  }
  if (cfg.debug.usage_log_interval < 0) {
    return NewError("debug.usageLogInterval (" + std::to_string(cfg.debug.usage_log_interval) +
                    ") must be greater than or equal to 0");
  }
  // A negative interval would make the schema manager resample without pause.
  if (schema.refresh_interval_secs < 0) {
    return NewError("schema.refreshIntervalSecs (" + std::to_string(schema.refresh_interval_secs) +
                    ") must be greater than or equal to 0");
  }
  const RuntimeMemory& memory = cfg.runtime.memory;
  // A server limit of zero skips the comparison: 0 with a connection limit of 5 passes, 5 with 5
  // passes, 10 with 11 fails.
  if (memory.max_per_server != 0 && memory.max_per_server < memory.max_per_connection) {
    return NewError("runtime.memory.maxPerServer(" + std::to_string(memory.max_per_server) +
                    ") must be greater than or equal to runtime.memory.maxPerConnection(" +
                    std::to_string(memory.max_per_connection) + ")");
  }
  // The same rule one level down: a connection limit of 10 with a stage limit of 11 fails, and a
  // connection limit of zero skips the check.
  if (memory.max_per_connection != 0 && memory.max_per_connection < memory.max_per_stage) {
    return NewError("runtime.memory.maxPerConnection(" + std::to_string(memory.max_per_connection) +
                    ") must be greater than or equal to runtime.memory.maxPerStage(" +
                    std::to_string(memory.max_per_stage) + ")");
  }
  if (cfg.set_parameter.metrics_backend == "lumet" && cfg.metrics.lumet_url.empty()) {
    return NewError("must provide metrics.lumetURL when default metrics_backend is 'lumet'");
  }
  return Status::OK();
}

}  // namespace dravo::config
