/*
 * Checks service creation, argument quoting, and installing and removing a unit under a temporary
 * root. The install tests let Service write a real unit file, then read it back with ExecWords, a
 * small parser that reverses the quoting, and ask the host's systemd tools about it. The machine
 * therefore needs systemctl and systemd-analyze, but the units stay below the test's own
 * directory.
 */
#include "cmd/dravosqld/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/procutil/exec.h"

namespace dravo::cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The tests never call Run, so these methods exist only to satisfy the interface that Service::New
// requires.
class NoProgram final : public ServiceProgram {
 public:
  Status Start(Service&) override { return Status::OK(); }
  Status Stop(Service&) override { return Status::OK(); }
  void Rotate() override {}
};

// The words of an ExecStart line as the service manager hands them to the program:
// double-quoted words with C escapes, "%%" for "%" and "$$" for "$".
std::vector<std::string> ExecWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    // Each word must be quoted, even a plain one, because the escaping under test puts quotes
    // around everything.
    EXPECT_EQ(line[i], '"') << line;
    ++i;
    std::string w;
    while (i < line.size() && line[i] != '"') {
      char c = line[i++];
      if (c == '\\') {
        char e = line[i++];
        w += e == 'n' ? '\n' : e == 't' ? '\t' : e;
      } else if ((c == '%' || c == '$') && i < line.size() && line[i] == c) {
        w += c;
        ++i;
      } else {
        // A single "%" or "$" would be expanded by the service manager, so it fails the test even
        // though the word can still be read.
        EXPECT_TRUE(c != '%' && c != '$') << "unescaped " << c << " in " << line;
        w += c;
      }
    }
    ++i;
    words.push_back(w);
  }
  return words;
}

std::string Read(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The tool is looked up on the search path, while argv[0] keeps its short name. A missing tool and
// a failed run both come back as an error status.
Result<std::string> RunTool(std::vector<std::string> argv) {
  DRAVO_ASSIGN_OR_RETURN(std::string path, procutil::LookPath(argv[0]));
  return procutil::RunProgram(path, argv, procutil::RunBounds{});
}

class ServiceInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/dravosqld-service-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    // This directory is what HasServiceSystem looks for. The etc/systemd/system directory is left
    // out on purpose, so Install has to create it.
    fs::create_directories(root_ + "/run/systemd/system");
    fs::create_directories(root_ + "/work");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::unique_ptr<Service> Make(std::vector<std::string> args) {
    ServiceEnv env;
    env.root = root_;
    // The unit check looks at the executable too, so this names a program that exists on the host.
    env.executable = "/usr/bin/env";
    env.workingDirectory = root_ + "/work";
    env.interactive = true;
    // The description holds both "%" and "$" to show that only the first is doubled outside
    // ExecStart.
    auto s = Service::New(program_,
                          {"dravosql", "DravoSQL Service", "DravoSQL at 100% $HOME", args}, env);
    EXPECT_TRUE(s.ok());
    return std::move(*s);
  }

  NoProgram program_;
  std::string root_;
};

// The empty argument matters as well: without its quotes it would vanish from the command line and
// shift the words after it.
TEST(EscapeUnitArgument, KeepsEveryCharacter) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a b", "\"a b\""},
      {"100%", "\"100%%\""},
      {"$HOME", "\"$$HOME\""},
      {"${X}", "\"$${X}\""},
      {"q\"uote", "\"q\\\"uote\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeUnitArgument(c.in), c.out) << c.in;
}

TEST(Service, CreatingNeedsNoServiceSystem) {
  NoProgram p;
  ServiceEnv env;
  // With this root there is no run/systemd/system directory, so creation must succeed while
  // Install and Uninstall refuse.
  env.root = "/nonexistent-root";
  auto s = Service::New(p, {"dravosql", "", "", {}}, env);
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE((*s)->HasServiceSystem());
  EXPECT_EQ((*s)->String(), "dravosql");
  EXPECT_EQ((*s)->Install().ToString(), "no service system found");
  EXPECT_EQ((*s)->Uninstall().ToString(), "no service system found");
  EXPECT_EQ(Service::New(p, {"", "", "", {}}, env).status().ToString(), "no service name");
}

// The arguments cover a path option with a separate value, one joined by "=", a password full of
// special characters, and an option that isn't a path.
TEST_F(ServiceInstall, UnitKeepsArgumentsAndPassesTheChecks) {
  auto s = Make({"--dravo-password", "p%w$d \"x\"", "--logPath", "logs/sqld.log",
                 "--schema=shop.sorbel", "--addr=127.0.0.1:3308"});
  ASSERT_TRUE(s->Install().ok());
  const std::string unit = s->UnitPath();
  EXPECT_EQ(unit, root_ + "/etc/systemd/system/dravosql.service");

  struct stat st {};
  ASSERT_EQ(::stat(unit.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving just the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string text = Read(unit);
  std::string exec, dir;
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    // The offsets 10 and 17 are the lengths of "ExecStart=" and "WorkingDirectory=", so only the
    // values remain.
    if (l.starts_with("ExecStart=")) exec = l.substr(10);
    if (l.starts_with("WorkingDirectory=")) dir = l.substr(17);
  }
  // The two words of --logPath come back as one, made absolute against the work directory. The
  // password stays a separate word and --addr is unchanged, since neither option is in
  // PathOptions.
  EXPECT_THAT(ExecWords(exec),
              ElementsAre("/usr/bin/env", "--dravo-password", "p%w$d \"x\"",
                          "--logPath=" + root_ + "/work/logs/sqld.log",
                          "--schema=" + root_ + "/work/shop.sorbel", "--addr=127.0.0.1:3308"));
  EXPECT_EQ(dir, root_ + "/work");
  EXPECT_THAT(text, HasSubstr("Description=DravoSQL at 100%% $HOME\n"));

  auto verify = RunTool({"systemd-analyze", "verify", unit});
  EXPECT_TRUE(verify.ok()) << verify.status().ToString();
  auto enabled = RunTool({"systemctl", "--root=" + root_, "is-enabled", "dravosql.service"});
  ASSERT_TRUE(enabled.ok()) << enabled.status().ToString();
  // The tool's output is compared with its line break, so nothing else may be printed.
  EXPECT_EQ(*enabled, "enabled\n");

  // The second Install must stop at the existing file, leaving the unit in place for Uninstall to
  // remove.
  EXPECT_THAT(s->Install().ToString(), HasSubstr("already installed"));
  ASSERT_TRUE(s->Uninstall().ok());
  EXPECT_FALSE(fs::exists(unit));
  auto after = RunTool({"systemctl", "--root=" + root_, "is-enabled", "dravosql.service"});
  // With both the unit and its enablement gone, is-enabled exits with an error, which RunTool
  // returns as a failed status.
  EXPECT_FALSE(after.ok());
}

TEST_F(ServiceInstall, RefusesLineBreaksOutsideExecStart) {
  ServiceEnv env;
  env.root = root_;
  env.executable = "/usr/bin/env";
  env.interactive = true;
  // A line break is accepted when the service is created and rejected only when the unit text is
  // built, so the failure shows up in Install.
  auto s = Service::New(program_, {"dravosql", "", "two\nlines", {}}, env);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ((*s)->Install().ToString(), "the description may not contain a line break");
  // The text is built before the file is opened, so a refused install must leave nothing at the
  // unit path.
  EXPECT_FALSE(fs::exists((*s)->UnitPath()));
}

}  // namespace
}  // namespace dravo::cmd
