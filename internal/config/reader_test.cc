#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/config/config.h"

namespace dravo::config {
namespace {

using ::testing::HasSubstr;

Result<Config> Read(const std::string& yaml, EnabledExpansions enabled = {}) {
  Config cfg = Default();
  DRAVO_RETURN_IF_ERROR(ParseYaml(cfg, yaml, enabled));
  return cfg;
}

std::string ReadError(const std::string& yaml) {
  Result<Config> cfg = Read(yaml);
  return cfg.ok() ? "no error" : cfg.status().ToString();
}

TEST(ParseYamlTest, StoresValuesByKind) {
  Result<Config> cfg = Read(R"(
net:
  port: "3308"
  bindIp: "10.0.0.1, 10.0.0.2"
runtime:
  memory:
    maxPerServer: -1
    maxPerStage: "12"
systemLog:
  quiet: yes
  path: /var/log/x.log
schema:
  sample:
    namespaces: [a.b, c.d]
)");
  ASSERT_TRUE(cfg.ok()) << cfg.status().ToString();
  EXPECT_EQ(cfg->net.port, 3308);
  EXPECT_EQ(cfg->net.bind_ip, (std::vector<std::string>{"10.0.0.1", " 10.0.0.2"}));
  EXPECT_EQ(cfg->runtime.memory.max_per_server, 18446744073709551615u);
  EXPECT_EQ(cfg->runtime.memory.max_per_stage, 12u);
  EXPECT_TRUE(cfg->system_log.quiet);
  EXPECT_EQ(cfg->system_log.path, "/var/log/x.log");
  EXPECT_EQ(cfg->schema.sample.namespaces, (std::vector<std::string>{"a.b", "c.d"}));
  EXPECT_EQ(ToJSON(*cfg),
            "{systemLog: {path: \"/var/log/x.log\", quiet: true}, schema: {sample: {namespaces: "
            "[a.b c.d]}}, runtime: {memory: {maxPerServer: 18446744073709551615, maxPerStage: "
            "12}}, net: {bindIp: [10.0.0.1  10.0.0.2], port: 3308}}");

  Result<Config> lists = Read("net:\n  bindIp: []\nschema:\n  sample:\n    namespaces: \"\"\n");
  ASSERT_TRUE(lists.ok());
  EXPECT_TRUE(lists->net.bind_ip.empty());
  EXPECT_EQ(lists->schema.sample.namespaces, std::vector<std::string>{""});
  EXPECT_THAT(ToJSON(*lists), HasSubstr("net: {bindIp: []}"));
}

TEST(ParseYamlTest, ReportsTheFirstFault) {
  const std::pair<std::string, std::string> cases[] = {
      {"Net:\n  port: 1\n", "unrecognized key 'Net'"},
      {"net:\n  Port: 1\n", "unrecognized key 'net.Port'"},
      {"1: x\n", "unrecognized key '1'"},
      {"schema:\n  sample:\n    '-': 1\n", "unrecognized key 'schema.sample.-'"},
      {"net:\n  port: 3308.0\n", "invalid value for net.port: cannot convert float to int64"},
      {"net:\n  port: abc\n", "invalid value for net.port: parsing \"abc\": invalid syntax"},
      {"runtime:\n  memory:\n    maxPerServer: \"-1\"\n",
       "invalid value for runtime.memory.maxPerServer: parsing \"-1\": invalid syntax"},
      {"net:\n  bindIp: [a, 1]\n", "invalid value for net.bindIp, expected a string: [a 1](list)"},
      {"systemLog:\n  path:\n", "invalid value for systemLog.path, expected a string: null(null)"},
      {"systemLog:\n  quiet: \"true\"\n",
       "invalid value for systemLog.quiet, expected a bool: true(string)"},
      {"net: 5\n", "invalid value for net, expected a map: 5(int)"},
      // A bad value comes before an unknown key of the same section, and an unknown key of
      // a section before anything in a later one.
      {"net:\n  zz: 1\n  port: 1.5\n", "invalid value for net.port: cannot convert float to int64"},
      {"security:\n  enabled: 3\nnet:\n  zz: 1\n", "unrecognized key 'net.zz'"},
      // Secrets are not echoed, whatever was written.
      {"dravodb:\n  net:\n    auth:\n      password: 12345\n",
       "invalid value for dravodb.net.auth.password, expected a string: <protected>(int)"},
      {"dravodb:\n  net:\n    uri: [\"dravodb://u:pw@h\"]\n",
       "invalid value for dravodb.net.uri, expected a string: <protected>(list)"},
      {"net: [\n", "did not find expected node content"},
  };
  for (const auto& [yaml, message] : cases) {
    EXPECT_THAT(ReadError(yaml), HasSubstr(message)) << yaml;
  }
}

TEST(ParseYamlTest, FoldsTheDeprecatedRefreshInterval) {
  Result<Config> old_key = Read("schema:\n  sample:\n    refreshIntervalSecs: 30\n");
  ASSERT_TRUE(old_key.ok());
  EXPECT_EQ(old_key->schema.refresh_interval_secs, 30);
  EXPECT_EQ(old_key->schema.sample.refresh_interval_secs_deprecated, 0);
  Result<Config> both =
      Read("schema:\n  refreshIntervalSecs: 60\n  sample:\n    refreshIntervalSecs: 30\n");
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->schema.refresh_interval_secs, 60);
  EXPECT_EQ(both->schema.sample.refresh_interval_secs_deprecated, 0);
}

TEST(ToJSONTest, GoldenLines) {
  Config cfg = Default();
  EXPECT_EQ(ToJSON(cfg), "{}");
  cfg.system_log.verbosity = 2;
  cfg.net.port = 3308;
  cfg.dravodb.net.auth.password = "hunter2";
  EXPECT_EQ(ToJSON(cfg),
            "{systemLog: {verbosity: 2}, net: {port: 3308}, dravodb: {net: {auth: {password: "
            "\"<protected>\"}}}}");

  Config uri = Default();
  uri.config = "/etc/dravosqld.conf";
  uri.config_expand.exec = true;
  uri.dravodb.net.uri = "dravodb://admin:s3cret@db1:27017/?replicaSet=rs0";
  uri.metrics.lumet_url = "https://k:v@lumet.example/records";
  uri.security.default_source = "quote\"d";
  EXPECT_EQ(ToJSON(uri),
            "{config: \"/etc/dravosqld.conf\", configExpand: {exec: true}, security: "
            "{defaultSource: \"quote\\\"d\"}, dravodb: {net: {uri: "
            "\"dravodb://admin:<protected>@db1:27017/?replicaSet=rs0\"}}, metrics: {lumetURL: "
            "\"<protected>\"}}");
}

}  // namespace
}  // namespace dravo::config
