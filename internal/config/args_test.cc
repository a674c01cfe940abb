#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "internal/config/config.h"

namespace dravo::config {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Parsed {
  Status status;
  Config cfg;
  std::vector<std::string> args;
  std::string printed;
};

Parsed Parse(const std::vector<std::string>& args) {
  Parsed p;
  p.cfg = Default();
  std::ostringstream out;
  Result<std::vector<std::string>> r = ParseArgs(p.cfg, args, out);
  p.printed = out.str();
  if (r.ok()) {
    p.args = *r;
  } else {
    p.status = r.status();
  }
  return p;
}

std::string Cwd() { return std::filesystem::current_path().string(); }

TEST(ParseArgsTest, ConfigPathIsJoinedAndAbsolute) {
  for (const auto& args : {std::vector<std::string>{"--config", "conf.yml"},
                           std::vector<std::string>{"--config=conf.yml"}}) {
    Parsed p = Parse(args);
    ASSERT_TRUE(p.status.ok()) << p.status.ToString();
    EXPECT_THAT(p.args, ElementsAre("--config=" + Cwd() + "/conf.yml"));
    EXPECT_EQ(p.cfg.config, Cwd() + "/conf.yml");
  }
  EXPECT_EQ(Parse({"--config", "--quiet"}).cfg.config, Cwd() + "/--quiet");
  EXPECT_EQ(Parse({"--config"}).status.ToString(), "--config flag requires a path argument");
  EXPECT_THAT(*MakeAbsPaths({"--config=", "--config=a=b", "--other=x"}, {"--config"}),
              ElementsAre("--config=" + Cwd(), "--config=a=b", "--other=x"));
}

TEST(ParseArgsTest, CommandLineTable) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {{"-v", "abc"}, "error parsing command line options: Unexpected argument(s): [abc]"},
      {{"-vx"},
       "error parsing command line options: invalid argument for flag `-v, --verbose' (expected "
       "int): invalid verbosity value given"},
      {{"--fork", "--help"}, "--fork is no longer supported"},
      {{"--addr", "10.0.0.1:3400,10.0.0.2:3401", "--fork"},
       "the ports are inconsistent in the provided bind ips"},
      {{"--addr", "[::1"}, "address [::1: missing ']' in address"},
      {{"--addr", "h:x"}, "parsing \"x\": invalid syntax"},
      {{"--configExpand", "none,exec"}, "invalid value for --configExpand: \"none\""},
      {{"--configExpand", "exec,none"}, "invalid value for --configExpand: \"none\""},
      {{"--configExpand", "none,none"}, "invalid value for --configExpand: \"none\""},
      {{"--configExpand", "Exec"}, "invalid value for --configExpand: \"Exec\""},
      {{"--configExpand", "exec,"}, "invalid value for --configExpand: \"\""},
      {{"--setParameter", "pushdown=False"}, "invalid value for setParameter pushdown: False"},
      {{"--setParameter", "a=b=c"},
       "error parsing command line options: invalid argument for flag `--setParameter' (expected "
       "<param>=<value>): invalid setParameter expression: a=b=c"},
      {{"--setParameter", "rewrite_distinct_as_group=true"},
       "invalid setParameter key: rewrite_distinct_as_group"},
      {{"--maxVarcharLength", "70000"},
       "error parsing command line options: invalid argument for flag `--maxVarcharLength' "
       "(expected uint16): value 70000 is out of range"},
      {{"--sslMode", "requiressl"},
       "error parsing command line options: Invalid value `requiressl' for option `--sslMode'. "
       "Allowed values are: disabled, allowSSL or requireSSL"},
      {{"--nope"}, "error parsing command line options: unknown flag `nope'"},
      {{"--schema", "a", "--schemaDirectory", "b"},
       "must specify only one of --schema or --schemaDirectory"},
      {{"--schemaRefreshIntervalSecs", "1", "--sampleRefreshIntervalSecs", "0"},
       "must specify only one of --schemaRefreshIntervalSecs or --sampleRefreshIntervalSecs"},
      {{"--schema", "a", "--schemaDirectory", ""}, ""},
      {{"--configExpand", "exec,rest,exec"}, ""},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.status.ok() ? "" : p.status.ToString(), c.error)
        << ::testing::PrintToString(c.args);
  }
}

TEST(ParseArgsTest, Verbosity) {
  const std::pair<std::vector<std::string>, int64_t> cases[] = {
      {{"-v"}, 1},        {{"-vvv"}, 3},        {{"-v", "2"}, 2},
      {{"-v=2"}, 2},      {{"--verbose=2"}, 2}, {{"-vv=3"}, 3},
      {{"-v", "-3"}, -3}, {{"-vv", "-v"}, 1},   {{"--verbose", "7"}, 7},
  };
  for (const auto& [args, level] : cases) {
    Parsed p = Parse(args);
    ASSERT_TRUE(p.status.ok()) << p.status.ToString();
    EXPECT_EQ(p.cfg.system_log.verbosity, level) << ::testing::PrintToString(args);
  }
  Parsed with_path = Parse({"-v", "2", "--logPath", "x"});
  EXPECT_EQ(with_path.cfg.system_log.verbosity, 2);
  EXPECT_EQ(with_path.cfg.system_log.path, "x");
  EXPECT_THAT(with_path.args, ElementsAre("-v=2", "--logPath", "x"));
}

TEST(ParseArgsTest, OptionsLandInTheRecord) {
  Parsed p = Parse({"--addr",
                    "10.0.0.1:3400,10.0.0.2",
                    "--configExpand",
                    "exec,rest",
                    "--setParameter",
                    "pushdown=false",
                    "--setParameter",
                    "enable_table_alterations=true",
                    "--setParameter",
                    "metrics_backend=log",
                    "--sampleNamespaces",
                    "a.*",
                    "--sampleNamespaces",
                    " b.c",
                    "--noUnixSocket",
                    "-u",
                    "admin",
                    "-p",
                    "pw",
                    "-b",
                    "java",
                    "--maxVarcharLength",
                    "100",
                    "--sampleRefreshIntervalSecs",
                    "30",
                    "--usageLogInterval",
                    "-5",
                    "--auth"});
  ASSERT_TRUE(p.status.ok()) << p.status.ToString();
  EXPECT_THAT(p.cfg.net.bind_ip, ElementsAre("10.0.0.1", "10.0.0.2"));
  EXPECT_EQ(p.cfg.net.port, 3400);
  EXPECT_TRUE(p.cfg.config_expand.exec);
  EXPECT_TRUE(p.cfg.config_expand.rest);
  EXPECT_FALSE(p.cfg.set_parameter.pushdown);
  EXPECT_TRUE(p.cfg.set_parameter.enable_table_alterations);
  EXPECT_EQ(p.cfg.set_parameter.metrics_backend, "log");
  EXPECT_THAT(p.cfg.schema.sample.namespaces, ElementsAre("a.*", " b.c"));
  EXPECT_FALSE(p.cfg.net.unix_domain_socket.enabled);
  EXPECT_EQ(p.cfg.dravodb.net.auth.username, "admin");
  EXPECT_EQ(p.cfg.dravodb.net.auth.password, "pw");
  EXPECT_EQ(p.cfg.schema.sample.uuid_subtype3_encoding, "java");
  EXPECT_EQ(p.cfg.schema.max_varchar_length, 100u);
  EXPECT_EQ(p.cfg.schema.refresh_interval_secs, 30);
  EXPECT_EQ(p.cfg.debug.usage_log_interval, -5);
  EXPECT_TRUE(p.cfg.security.enabled);

  EXPECT_EQ(Parse({"--configExpand", "none"}).cfg.config_expand.exec, false);
  Parsed no_port = Parse({"--addr", "10.0.0.1"});
  EXPECT_EQ(no_port.cfg.net.port, 3307);
  EXPECT_EQ(Parse({"--sslAllowInvalidCertificates"}).cfg.net.ssl.allow_invalid_certificates, true);
}

// A minimum nobody set stays empty, so that the TLS layer can tell it from one the user
// chose (only that may lower the security level).
TEST(ParseArgsTest, MinimumTLSVersions) {
  EXPECT_EQ(Parse({"--sslMode", "requireSSL"}).cfg.net.ssl.minimum_tls_version, "");
  EXPECT_EQ(Parse({"--sslMode", "requireSSL", "--minimumTLSVersion", "TLS1_2"})
                .cfg.net.ssl.minimum_tls_version,
            "TLS1_2");
  EXPECT_EQ(Parse({"--sslMode", "requireSSL", "--minimumTLSVersion", "TLS1_1"})
                .cfg.net.ssl.minimum_tls_version,
            "TLS1_1");
  EXPECT_EQ(Parse({"--sslMode", "disabled"}).cfg.net.ssl.minimum_tls_version, "");
  EXPECT_EQ(Parse({"--dravo-ssl"}).cfg.dravodb.net.ssl.minimum_tls_version, "");
}

TEST(ParseArgsTest, HelpAndVersion) {
  Parsed both = Parse({"--help", "--version"});
  EXPECT_TRUE(both.status.Is(ErrExitEarly()));
  EXPECT_EQ(both.printed,
            std::string("dravosqld version: ") + VersionStr + "\ngit version: " + Gitspec + "\n");
  Parsed help = Parse({"-h"});
  EXPECT_TRUE(help.status.Is(ErrExitEarly()));
  EXPECT_THAT(help.printed,
              ::testing::StartsWith(
                  "Usage:\n  dravosqld [install|uninstall] <options>\n\nDocumentation:\n"));
  for (const char* heading :
       {"Client Connection options:", "Debug options:", "General options:", "Log options:",
        "Dravo Connection options:", "Schema options:", "Service options:", "Socket options:"}) {
    EXPECT_THAT(help.printed, HasSubstr(std::string("\n") + heading + "\n"));
  }
  // The group whose only option is hidden has nothing to show.
  EXPECT_THAT(help.printed, ::testing::Not(HasSubstr("Metrics options")));
  for (const char* hidden : {"--fork", "--setParameter", "--writeMode", "--lumet-url",
                             "--enableProfiling", "--sampleRefreshIntervalSecs"}) {
    EXPECT_THAT(help.printed, ::testing::Not(HasSubstr(hidden)));
  }
  EXPECT_THAT(help.printed, HasSubstr("-p, --dravo-password=<password>"));
  EXPECT_THAT(help.printed, HasSubstr("--sslMode=[disabled|allowSSL|requireSSL]"));
  EXPECT_THAT(std::string(VersionStr), ::testing::StartsWith("v"));
  EXPECT_EQ(std::string(Gitspec).size(), 40u);
}

}  // namespace
}  // namespace dravo::config
