/*
 * Checks Validate and CheckForDissallowedWriteModeSettings by altering a default configuration in
 * small ways and comparing the complete error text. Tables of lambdas hold the changes;
 * ValidateWith applies one to a fresh record and turns the outcome into a string. Since the first
 * failing rule wins, a case must also satisfy the rules that run before its target, which is why
 * some cases set several fields. The write mode table calls the narrower check directly, so that
 * earlier rules of Validate cannot answer in its place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "internal/config/config.h"

namespace dravo::config {
namespace {

// Success becomes the empty string, so passing and failing cases can both be checked with one
// string comparison. Each call starts from its own Default(), so a change cannot leak into the
// next case.
std::string ValidateWith(const std::function<void(Config&)>& change) {
  Config cfg = Default();
  change(cfg);
  Status s = Validate(cfg);
  return s.ok() ? "" : s.ToString();
}

// The other tests build on this: if the defaults broke a rule, that rule's message could turn up
// in cases aimed at a later one.
TEST(ValidateTest, DefaultsPass) { EXPECT_TRUE(Validate(Default()).ok()); }

// The cases follow the order of the rules in Validate. A new rule gets its case at the matching
// place, with whatever extra fields are needed to get past the rules before it.
TEST(ValidateTest, OneFailurePerRule) {
  struct Case {
    std::function<void(Config&)> change;
    std::string error;
  };
  // The first two cases differ only in letter case: "requiressl" is not a known mode, while
  // "requireSSL" is known and goes on to fail for want of a key file.
  const Case cases[] = {
      {[](Config& c) { c.net.ssl.mode = "requiressl"; }, "invalid sslMode requiressl"},
      {[](Config& c) { c.net.ssl.mode = "requireSSL"; }, "need sslPEMKeyFile when SSL is enabled"},
      {[](Config& c) { c.net.ssl.ca_file = "ca.pem"; },
       "when specifying SSL options, SSL must be enabled with --sslMode or in a configuration "
       "file at 'net.ssl.mode'"},
      {[](Config& c) { c.dravodb.net.ssl.allow_invalid_hostnames = true; },
       "when specifying DravoDB SSL options, SSL must be enabled with --dravo-ssl or in a "
       "configuration file at 'dravodb.net.ssl.enabled'"},
      {[](Config& c) { c.net.unix_domain_socket.file_permissions = "0800"; },
       "filePermissions must be valid octal"},
      {[](Config& c) { c.net.unix_domain_socket.file_permissions = "-1"; },
       "filePermissions must be an octal value from 0 to 0777"},
      {[](Config& c) { c.net.unix_domain_socket.file_permissions = "01000"; },
       "filePermissions must be an octal value from 0 to 0777"},
      {[](Config& c) { c.dravodb.net.auth.username = "admin"; },
       "when specifying admin authentication credentials, auth must be enabled with --auth or in "
       "a config file at 'security.enabled'"},
      {[](Config& c) { c.security.enabled = true; },
       "when authentication is enabled, admin credentials must be provided with "
       "--dravo-username and --dravo-password or in a config file at 'dravodb.net.auth'"},
      {[](Config& c) {
         // The lower-case mechanism does not earn the GSSAPI exemption from the password. As the
         // password is empty, the credentials rule fires before the mechanism is looked up in the
         // supported list.
         c.security.enabled = true;
         c.dravodb.net.auth.mechanism = "gssapi";
         c.dravodb.net.auth.username = "u";
       },
       "when authentication is enabled, admin credentials must be provided with "
       "--dravo-username and --dravo-password or in a config file at 'dravodb.net.auth'"},
      {[](Config& c) {
         // Spelled exactly, the mechanism gets past the general credentials rule and fails at the
         // next one, which asks for a username.
         c.security.enabled = true;
         c.dravodb.net.auth.mechanism = "GSSAPI";
       },
       "GSSAPI authentication is enabled and no username was supplied. Please provide "
       "credentials using --dravo-username and --dravo-password or in a config file at "
       "'dravodb.net.auth'. In lieu of a password, you can use a keytab or a credentials cache."},
      {[](Config& c) { c.dravodb.net.auth.mechanism = "MD5"; },
       "unsupported sample authentication mechanism 'MD5'"},
      {[](Config& c) {
         // SSL has to be on and have a key file here; otherwise the version setting would trip the
         // rule against SSL options with SSL disabled.
         c.net.ssl.mode = "allowSSL";
         c.net.ssl.pem_key_file = "k.pem";
         c.net.ssl.minimum_tls_version = "TLS1_3";
       },
       "unsupported client minimum TLS version 'TLS1_3'"},
      {[](Config& c) {
         // Turning SSL on is enough on this side, since no key file is demanded.
         c.dravodb.net.ssl.enabled = true;
         c.dravodb.net.ssl.minimum_tls_version = "SSL3";
       },
       "unsupported dravo minimum TLS version 'SSL3'"},
      {[](Config& c) { c.dravodb.net.num_connections_per_session = 1; },
       "invalid number of DravoDB connections: 1 (must be between 2 and 10)"},
      {[](Config& c) { c.dravodb.net.num_connections_per_session = 11; },
       "invalid number of DravoDB connections: 11 (must be between 2 and 10)"},
      {[](Config& c) {
         // The source is given without a stored mode, and the clash with the path is reported
         // before the source name is checked.
         c.schema.path = "s.sorbel";
         c.schema.stored.source = "schemas";
       },
       "cannot specify both a schema file path and a stored schema source"},
      {[](Config& c) { c.schema.sample.size = -1; }, "invalid sample size: -1"},
      {[](Config& c) { c.schema.sample.namespaces.clear(); },
       "invalid specification: no pattern supplied"},
      {[](Config& c) { c.schema.stored.mode = "manual"; }, "invalid schema mode: manual"},
      {[](Config& c) { c.schema.sample.schema_mapping_mode = ""; },
       "invalid schema mapping mode: "},
      {[](Config& c) { c.schema.stored.source = "a.b"; },
       "invalid schema source: illegal character '.' found in db name 'a.b'"},
      {[](Config& c) { c.schema.stored.mode = "auto"; },
       "stored schema modes require a non-empty schema source"},
      {[](Config& c) {
         // Goes through Validate, which shows that write_mode switches the extra check on. This is
         // also the case for the sample size rule, which WriteModeRestrictions does not repeat.
         c.schema.write_mode = true;
         c.schema.sample.size = 10;
       },
       "write mode schema cannot have sample settings, found size"},
      {[](Config& c) { c.system_log.log_rotate = "copy"; },
       "Unsupported log rotation strategy 'copy'"},
      {[](Config& c) { c.system_log.log_rotate = "reopen"; },
       "When using 'reopen' log rotation strategy, logAppend must be turned on with --logAppend "
       "or in a configuration file at systemLog.logAppend"},
      {[](Config& c) { c.debug.enable_profiling = "mem"; }, "invalid profiling type \"mem\""},
      {[](Config& c) { c.debug.profile_scope = ""; }, "invalid profile scope \"\""},
      {[](Config& c) { c.debug.usage_log_interval = -1; },
       "debug.usageLogInterval (-1) must be greater than or equal to 0"},
      {[](Config& c) { c.schema.refresh_interval_secs = -5; },
       "schema.refreshIntervalSecs (-5) must be greater than or equal to 0"},
      {[](Config& c) {
         // 10 is less than 11, so the server rule fires before the stage limit is looked at.
         c.runtime.memory.max_per_server = 10;
         c.runtime.memory.max_per_connection = 11;
       },
       "runtime.memory.maxPerServer(10) must be greater than or equal to "
       "runtime.memory.maxPerConnection(11)"},
      {[](Config& c) {
         // Relies on the default server limit being zero or at least 10; otherwise the server rule
         // would answer first.
         c.runtime.memory.max_per_connection = 10;
         c.runtime.memory.max_per_stage = 11;
       },
       "runtime.memory.maxPerConnection(10) must be greater than or equal to "
       "runtime.memory.maxPerStage(11)"},
      {[](Config& c) { c.set_parameter.metrics_backend = "lumet"; },
       "must provide metrics.lumetURL when default metrics_backend is 'lumet'"},
      // Only the lowest-numbered violation is reported.
      {[](Config& c) {
         // Two rules are broken at once, the SSL mode and the connection count of 20. The mode is
         // checked first, so its message is the expected one.
         c.net.ssl.mode = "x";
         c.dravodb.net.num_connections_per_session = 20;
       },
       "invalid sslMode x"},
  };
  // The whole message is compared, so rewording an error in Validate means changing its case here.
  for (const Case& c : cases) EXPECT_EQ(ValidateWith(c.change), c.error);
}

// Holds values at the edge of what a rule accepts, so that tightening a comparison by one shows up
// as a failure.
TEST(ValidateTest, BoundariesThatPass) {
  // The permission cases cover a missing leading zero, a plus sign, both ends of the range (0 and
  // 0777) and the empty text that skips the check.
  const std::function<void(Config&)> passing[] = {
      [](Config& c) { c.net.unix_domain_socket.file_permissions = "700"; },
      [](Config& c) { c.net.unix_domain_socket.file_permissions = "+0700"; },
      [](Config& c) { c.net.unix_domain_socket.file_permissions = "0"; },
      [](Config& c) { c.net.unix_domain_socket.file_permissions = "0777"; },
      [](Config& c) { c.net.unix_domain_socket.file_permissions = ""; },
      [](Config& c) { c.dravodb.net.auth.mechanism = ""; },
      [](Config& c) { c.dravodb.net.num_connections_per_session = 10; },
      [](Config& c) {
        // A username without a password is enough for GSSAPI.
        c.security.enabled = true;
        c.dravodb.net.auth.mechanism = "GSSAPI";
        c.dravodb.net.auth.username = "u";
      },
      [](Config& c) {
        // A server limit of zero turns the comparison off, although 0 is less than 5.
        c.runtime.memory.max_per_server = 0;
        c.runtime.memory.max_per_connection = 5;
      },
      [](Config& c) {
        // Equal limits pass. The stage limit keeps its default, which must not exceed 5 for this
        // case to hold.
        c.runtime.memory.max_per_server = 5;
        c.runtime.memory.max_per_connection = 5;
      },
      [](Config& c) { c.set_parameter.metrics_backend = "log"; },
      [](Config& c) {
        // Passes because the check compares values and cannot tell that the size was set
        // explicitly.
        c.schema.write_mode = true;
        c.schema.sample.size = 1000;  // given, but equal to the default
      },
  };
  for (const auto& change : passing) EXPECT_EQ(ValidateWith(change), "");
}

// write_mode stays untouched in this table because the function called here does not read it.
// Through Validate, the stored mode "auto" would instead be reported for lacking a source.
TEST(ValidateTest, WriteModeRestrictions) {
  const std::pair<std::function<void(Config&)>, std::string> cases[] = {
      {[](Config& c) { c.schema.path = "x"; },
       "write mode schema cannot have a (sorbel) schema path"},
      {[](Config& c) { c.schema.refresh_interval_secs = 5; },
       "write mode schema cannot have refreshIntervalSecs"},
      {[](Config& c) { c.schema.sample.namespaces.push_back("a.b"); },
       "write mode schema cannot have sample settings, found namespaces"},
      {[](Config& c) { c.schema.sample.optimize_view_sampling = false; },
       "write mode schema cannot have sample settings, found optimizeViewSampling"},
      {[](Config& c) { c.schema.sample.pre_join = true; },
       "write mode schema cannot have sample settings, found prejoin"},
      {[](Config& c) { c.schema.sample.schema_mapping_mode = "majority"; },
       "write mode schema cannot have sample settings, found schemaMappingMode"},
      {[](Config& c) { c.schema.sample.uuid_subtype3_encoding = "java"; },
       "write mode schema cannot have sample settings, found uuidSubtype3Encoding"},
      {[](Config& c) { c.schema.stored.mode = "auto"; },
       "write mode schema cannot be used with a stored schema mode"},
      {[](Config& c) { c.schema.stored.source = "s"; },
       "write mode schema cannot have a stored schema source"},
      {[](Config& c) { c.schema.stored.name = "other"; },
       "write mode schema cannot have a stored schema name"},
  };
  for (const auto& [change, error] : cases) {
    Config cfg = Default();
    change(cfg);
    EXPECT_EQ(CheckForDissallowedWriteModeSettings(cfg).ToString(), error);
  }
  // Clearing the namespaces breaks two rules: the list yields no matcher, and it differs from the
  // default under write mode. The expected text pins down that the matcher rule comes first.
  Config empty = Default();
  empty.schema.write_mode = true;
  empty.schema.sample.namespaces.clear();
  EXPECT_EQ(Validate(empty).ToString(), "invalid specification: no pattern supplied");
}

}  // namespace
}  // namespace dravo::config
