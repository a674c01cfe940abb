/*
 * Pins the default configuration, the rule for the log level and the consistency of the settings
 * table. The table test binds each setting that is not a section to a Config through ref() and
 * checks that sections come before their contents. The last test fixes how much of a value
 * ShownText() reveals for each exposure.
 */
#include "internal/config/config.h"

#include <gtest/gtest.h>

#include <set>

#include "internal/config/settings.h"

namespace dravo::config {
namespace {

TEST(DefaultTest, HoldsTheDefaults) {
  Config c = Default();
  EXPECT_EQ(c.net.bind_ip, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(c.net.port, 3307);
  EXPECT_EQ(c.schema.sample.size, 1000);
  EXPECT_EQ(c.schema.sample.namespaces, std::vector<std::string>{"*.*"});
  EXPECT_EQ(c.schema.stored.name, "defaultSchema");
  EXPECT_EQ(c.dravodb.net.num_connections_per_session, 2);
  EXPECT_EQ(c.dravodb.net.auth.mechanism, "SCRAM-SHA-1");
  EXPECT_EQ(c.dravodb.net.auth.source, "");
  EXPECT_EQ(c.dravodb.net.uri, "dravodb://localhost:27017");
  EXPECT_EQ(c.runtime.memory.max_per_server, 0u);
  EXPECT_EQ(c.runtime.memory.max_per_connection, 0u);
  EXPECT_EQ(c.runtime.memory.max_per_stage, 0u);
  EXPECT_EQ(c.net.unix_domain_socket.file_permissions, "0700");
  EXPECT_EQ(c.debug.usage_log_interval, 60);

  // Default() hands out an independent value: adding a second address to one copy leaves the next
  // call with one.
  Config other = Default();
  other.net.bind_ip.push_back("10.0.0.1");
  EXPECT_EQ(Default().net.bind_ip.size(), 1u);
}

TEST(SystemLogTest, LevelIsQuietOrVerbosity) {
  SystemLog log;
  log.verbosity = 2;
  EXPECT_EQ(log.Level(), 2);
  // quiet wins over verbosity: with verbosity still at 2 the level drops to -1.
  log.quiet = true;
  EXPECT_EQ(log.Level(), -1);
}

TEST(SettingsTest, TableIsConsistent) {
  // Seeded with the empty name so that settings whose parent() is empty pass the order check
  // below; other parents must have been inserted by an earlier section.
  std::set<std::string_view> sections{""};
  std::set<std::string_view> keys;
  int protected_count = 0;
  Config c;
  for (const Setting& s : Settings()) {
    EXPECT_TRUE(keys.insert(s.key).second) << "twice: " << s.key;
    EXPECT_TRUE(sections.count(s.parent())) << "section after its contents: " << s.key;
    if (s.kind == SettingKind::kSection) {
      sections.insert(s.key);
      EXPECT_EQ(s.ref, nullptr);
    } else {
      EXPECT_FALSE(std::holds_alternative<std::monostate>(s.ref(c))) << s.key;
    }
    if (s.exposure == Exposure::kProtected) ++protected_count;
  }
  EXPECT_EQ(protected_count, 4);
  EXPECT_EQ(FindSetting("net.ssl.PEMKeyFile")->name(), "PEMKeyFile");
  // ref() yields a pointer into the Config it is given, so a write through it changes that
  // object's field.
  EXPECT_EQ(std::get<int64_t*>(FindSetting("net.port")->ref(c)), &c.net.port);
  EXPECT_EQ(FindSetting("schema.sample.maxNestedTableDepth"), nullptr);
}

TEST(SettingsTest, ShownTextHidesSecrets) {
  EXPECT_EQ(ShownText(Exposure::kPlain, "x"), "x");
  EXPECT_EQ(ShownText(Exposure::kProtected, "x"), "<protected>");
  EXPECT_EQ(ShownText(Exposure::kURI, "dravodb://u:pw@h/"), "dravodb://u:<protected>@h/");
  EXPECT_EQ(ShownText(Exposure::kURI, "dravodb://h/?tlsCertificateKeyFilePassword=pw"),
            "dravodb://h/?tlsCertificateKeyFilePassword=<protected>");
}

}  // namespace
}  // namespace dravo::config
