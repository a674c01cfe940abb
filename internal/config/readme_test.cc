// The configuration file example of the README is one the server accepts: it reads
// without an unknown key or a bad value, passes validation, and shows every section
// a file may hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "internal/config/config.h"
#include "internal/config/settings.h"

namespace dravo::config {
namespace {

// The repository's README.md, empty when DRAVO_SOURCE_DIR is not set or names no such file.
std::string Readme() {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  if (root == nullptr) return "";
  std::ifstream in(std::string(root) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ReadmeExample, TheServerAcceptsTheConfigurationFile) {
  const std::string readme = Readme();
  ASSERT_FALSE(readme.empty()) << "README.md not found beside DRAVO_SOURCE_DIR (ctest sets it)";
  const std::string open = "```yaml\n";
  const size_t start = readme.find(open);
  ASSERT_NE(start, std::string::npos) << "README.md has no yaml example";
  const size_t end = readme.find("```", start + open.size());
  ASSERT_NE(end, std::string::npos);
  const std::string yaml = readme.substr(start + open.size(), end - start - open.size());

  Config cfg = Default();
  Status read = ParseYaml(cfg, yaml, {});
  ASSERT_TRUE(read.ok()) << read.ToString();
  Status valid = Validate(cfg);
  EXPECT_TRUE(valid.ok()) << valid.ToString();

  // Every top-level section appears; "configExpand" only takes effect on the command
  // line, so the example leaves it out.
  std::set<std::string> sections;
  for (const Setting& s : Settings()) {
    if (s.kind == SettingKind::kSection && s.parent().empty()) sections.emplace(s.key);
  }
  sections.erase("configExpand");
  for (const std::string& section : sections) {
    EXPECT_TRUE(yaml.starts_with(section + ":\n") ||
                yaml.find("\n" + section + ":\n") != std::string::npos)
        << "the README's example has no " << section << " section";
  }
}

// The README's table of keys names every setting a file may hold (those of the
// command line's own sections and the system variables of setParameter aside), so that
// a reader finds the key of each option and the option of each key.
TEST(ReadmeExample, TheKeyTableNamesEverySetting) {
  const std::string readme = Readme();
  ASSERT_FALSE(readme.empty()) << "README.md not found beside DRAVO_SOURCE_DIR (ctest sets it)";
  for (const Setting& s : Settings()) {
    if (s.kind == SettingKind::kSection) continue;
    const std::string key(s.key);
    if (key == "config" || key.starts_with("configExpand.") || key.starts_with("setParameter.")) {
      continue;
    }
    EXPECT_NE(readme.find("| `" + key + "` |"), std::string::npos)
        << "the README's table of keys has no row for " << key;
  }
}

}  // namespace
}  // namespace dravo::config
