#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/config/config.h"

namespace dravo::config {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// A configuration file in the test's temporary directory, only its owner may write.
std::string ConfigFile(const std::string& name, const std::string& yaml) {
  fs::path path = fs::path(::testing::TempDir()) / ("load_test_" + name + ".yml");
  std::ofstream(path, std::ios::trunc) << yaml;
  chmod(path.c_str(), 0600);
  return path.string();
}

Result<Loaded> LoadArgs(const std::vector<std::string>& args) {
  std::ostringstream out;
  return Load(args, out);
}

// Only the memory limits are derived without a file: a server must have them.
TEST(LoadTest, WithoutAFileOnlyTheCommandLineApplies) {
  Result<Loaded> loaded = LoadArgs({"--sampleSize", "5"});
  ASSERT_TRUE(loaded.ok()) << loaded.status().ToString();
  Config expected = Default();
  expected.schema.sample.size = 5;
  expected.runtime.memory = {DefaultMaxPerServer(), DefaultMaxPerServer(), DefaultMaxPerServer()};
  EXPECT_EQ(ToJSON(loaded->config), ToJSON(expected));
  EXPECT_EQ(loaded->config.dravodb.net.auth.source, "");

  std::string empty = ConfigFile("empty", "");
  loaded = LoadArgs({"--config", empty});
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->config.config, empty);
  EXPECT_EQ(loaded->config.dravodb.net.auth.source, "");
  EXPECT_THAT(loaded->args, ::testing::ElementsAre("--config=" + empty));
}

TEST(LoadTest, LayersAndDerivedDefaults) {
  std::string memory = ConfigFile("memory", "runtime:\n  memory:\n    maxPerServer: 1000000\n");
  Result<Loaded> loaded = LoadArgs({"--config", memory});
  ASSERT_TRUE(loaded.ok()) << loaded.status().ToString();
  EXPECT_EQ(loaded->config.runtime.memory.max_per_connection, 1000000u);
  EXPECT_EQ(loaded->config.runtime.memory.max_per_stage, 1000000u);
  EXPECT_EQ(loaded->config.dravodb.net.auth.source, "admin");

  // No server limit set: half of the machine's memory, which the others follow, never
  // below a limit set beneath it.
  loaded = LoadArgs({});
  ASSERT_TRUE(loaded.ok());
  const RuntimeMemory& derived = loaded->config.runtime.memory;
  EXPECT_EQ(derived.max_per_server, DefaultMaxPerServer());
  EXPECT_EQ(derived.max_per_connection, DefaultMaxPerServer());
  EXPECT_EQ(derived.max_per_stage, DefaultMaxPerServer());
  EXPECT_GT(DefaultMaxPerServer(), uint64_t{64} << 20);
  EXPECT_LE(DefaultMaxPerServer(), static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                                       static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) / 2);
  const uint64_t huge = 4 * DefaultMaxPerServer();
  std::string above = ConfigFile(
      "above", "runtime:\n  memory:\n    maxPerConnection: " + std::to_string(huge) + "\n");
  loaded = LoadArgs({"--config", above});
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->config.runtime.memory.max_per_server, huge);

  std::string per_connection =
      ConfigFile("per_connection",
                 "runtime:\n  memory:\n    maxPerServer: 1000000\n    maxPerConnection: 500\n");
  loaded = LoadArgs({"--config", per_connection});
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->config.runtime.memory.max_per_stage, 500u);

  std::string mechanism = ConfigFile(
      "mechanism",
      "dravodb:\n  net:\n    auth:\n      mechanism: ''\nsecurity:\n  defaultMechanism: PLAIN\n");
  loaded = LoadArgs({"--config", mechanism});
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->config.dravodb.net.auth.mechanism, "PLAIN");

  std::string port = ConfigFile("port", "net:\n  port: 3400\n");
  loaded = LoadArgs({"--config", port});
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->config.net.port, 3400);
  loaded = LoadArgs({"--config", port, "--addr", "10.0.0.1"});
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->config.net.port, 3307);

  std::string verbose = ConfigFile("verbose", "systemLog:\n  verbosity: 2\n");
  loaded = LoadArgs({"--config", verbose, "--quiet"});
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->config.system_log.verbosity, 2);
  EXPECT_TRUE(loaded->config.system_log.quiet);
  EXPECT_EQ(loaded->config.system_log.Level(), -1);

  std::string other = ConfigFile("other", "config: /somewhere/else.yml\nnet:\n  port: 1\n");
  loaded = LoadArgs({"--config", other, "--sampleSize", "7"});
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->config.config, other);
  EXPECT_EQ(loaded->config.schema.sample.size, 7);
  EXPECT_EQ(loaded->config.net.port, 1);
}

TEST(LoadTest, TheFileCannotEnableExpansions) {
  std::string marker = ::testing::TempDir() + "/load_test_ran";
  fs::remove(marker);
  std::string file = ConfigFile(
      "self_enabled",
      "configExpand:\n  exec: true\nsystemLog:\n  path: {__exec: 'touch " + marker + "'}\n");
  Result<Loaded> loaded = LoadArgs({"--config", file});
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.status().ToString(),
            "unable to parse configuration file: invalid value for systemLog.path, expected a "
            "string: map[__exec:touch " +
                marker + "](map)");
  EXPECT_FALSE(fs::exists(marker));

  std::string only_flag = ConfigFile("flag_only", "configExpand:\n  exec: true\n");
  loaded = LoadArgs({"--config", only_flag});
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(loaded->config.config_expand.exec);
}

TEST(LoadTest, ExecNeedsAFileOnlyItsOwnerCanChange) {
  std::string file = ConfigFile("shared", "systemLog:\n  path: {__exec: 'echo x'}\n");
  chmod(file.c_str(), 0666);
  Result<Loaded> loaded = LoadArgs({"--config", file, "--configExpand", "exec"});
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.status().ToString(),
            "configuration file " + file +
                " is writable by group or others, which __exec does not allow");
  // Without exec the same file is read as usual (the directive is then refused).
  loaded = LoadArgs({"--config", file});
  EXPECT_THAT(loaded.status().ToString(), HasSubstr("expected a string"));
  chmod(file.c_str(), 0644);
  loaded = LoadArgs({"--config", file, "--configExpand", "exec"});
  ASSERT_TRUE(loaded.ok()) << loaded.status().ToString();
  EXPECT_EQ(loaded->config.system_log.path, "x");
}

TEST(LoadTest, WarnsOfSecretsInAFileOthersCanRead) {
  struct Case {
    std::string yaml;
    mode_t mode;
    std::string warning;  // empty: none
  } cases[] = {
      {"dravodb:\n  net:\n    auth:\n      username: u\n      password: pw\n", 0644,
       "holds secrets (dravodb.net.auth.password) and is readable by group or others; make it "
       "readable by its owner only"},
      {"net:\n  ssl:\n    PEMKeyPassword: k\ndravodb:\n  net:\n    auth:\n      password: pw\n",
       0640, "holds secrets (net.ssl.PEMKeyPassword, dravodb.net.auth.password)"},
      {"dravodb:\n  net:\n    auth:\n      password: pw\n", 0600, ""},
      {"net:\n  port: 3400\n", 0644, ""},
  };
  for (const Case& c : cases) {
    std::string file = ConfigFile("secrets", c.yaml);
    chmod(file.c_str(), c.mode);
    Result<Loaded> loaded = LoadArgs({"--config", file});
    ASSERT_TRUE(loaded.ok()) << loaded.status().ToString();
    if (c.warning.empty()) {
      EXPECT_THAT(loaded->warnings, ::testing::IsEmpty()) << c.yaml;
    } else {
      ASSERT_EQ(loaded->warnings.size(), 1u) << c.yaml;
      EXPECT_THAT(loaded->warnings[0], HasSubstr("configuration file " + file + " " + c.warning));
    }
  }
  // A password given on the command line is not the file's.
  std::string plain = ConfigFile("no_secret", "net:\n  port: 3400\n");
  chmod(plain.c_str(), 0644);
  Result<Loaded> loaded = LoadArgs({"--config", plain, "--dravo-password", "pw"});
  ASSERT_TRUE(loaded.ok()) << loaded.status().ToString();
  EXPECT_THAT(loaded->warnings, ::testing::IsEmpty());
}

TEST(LoadTest, Failures) {
  EXPECT_EQ(LoadArgs({"--config", "/nonexistent/x.yml"}).status().ToString(),
            "open /nonexistent/x.yml: no such file or directory");
  EXPECT_THAT(LoadArgs({"--config", ::testing::TempDir()}).status().ToString(),
              HasSubstr("is a directory"));
  std::string bad = ConfigFile("bad", "net:\n  port: x\n");
  EXPECT_EQ(LoadArgs({"--config", bad}).status().ToString(),
            "unable to parse configuration file: invalid value for net.port: parsing \"x\": "
            "invalid syntax");
  EXPECT_TRUE(LoadArgs({"--version"}).status().Is(ErrExitEarly()));
}

}  // namespace
}  // namespace dravo::config
