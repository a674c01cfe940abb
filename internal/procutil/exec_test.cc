#include "internal/procutil/exec.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/procutil/signals.h"

namespace dravo::procutil {
namespace {

using ::testing::HasSubstr;

Result<std::string> Sh(const std::string& script, RunBounds bounds = {}) {
  return RunProgram("/bin/sh", {"sh", "-c", script}, bounds);
}

// True once the process is gone or only a zombie waiting for its new parent.
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  size_t paren = line.rfind(')');
  return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'Z';
}

TEST(RunProgramTest, CollectsStandardOutputOnly) {
  Result<std::string> out = Sh("printf 'a b\\n\\n'; echo noise >&2");
  ASSERT_TRUE(out.ok()) << out.status().ToString();
  EXPECT_EQ(*out, "a b\n\n");
  Result<std::string> args =
      RunProgram("/bin/sh", {"sh", "-c", "printf '[%s]' \"$@\"", "x", "", "y"}, {});
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(*args, "[][y]");  // $0 is x; the empty argument survives
}

TEST(RunProgramTest, ReportsHowTheProgramEnded) {
  EXPECT_EQ(Sh("echo out; exit 1").status().ToString(), "exit status 1");
  EXPECT_EQ(Sh("kill -TERM $$").status().ToString(), "signal: TERM");
  EXPECT_THAT(RunProgram("/nonexistent/prog", {"prog"}, {}).status().ToString(),
              HasSubstr("fork/exec /nonexistent/prog: "));
}

TEST(RunProgramTest, ChildSeesOnlyStandardDescriptorsAndNullInput) {
  int extra = open("/dev/null", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(extra, 3);
  // Looked up one by one: a glob would open a descriptor of its own.
  Result<std::string> out =
      Sh("for i in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 " + std::to_string(extra) +
         "; do [ -e /proc/$$/fd/$i ] && printf '%s ' $i; done; cat");
  close(extra);
  ASSERT_TRUE(out.ok()) << out.status().ToString();
  EXPECT_EQ(*out, "0 1 2 ");
}

TEST(RunProgramTest, WorksWithStandardDescriptorsClosed) {
  // The pipe then gets descriptors 0 and 1; the child must still read /dev/null and
  // write to the pipe.
  int saved_in = dup(0), saved_out = dup(1);
  close(0);
  close(1);
  Result<std::string> out = Sh("echo fine");
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  close(saved_in);
  close(saved_out);
  ASSERT_TRUE(out.ok()) << out.status().ToString();
  EXPECT_EQ(*out, "fine\n");
}

TEST(RunProgramTest, ChildHasDefaultSignalHandling) {
  IgnoreSIGPIPE();
  Result<std::string> out = Sh("grep SigIgn /proc/self/status; grep SigBlk /proc/self/status");
  ASSERT_TRUE(out.ok()) << out.status().ToString();
  // The C library keeps two signals of its own (32 and 33) out of reach; the
  // standard ones (1 to 31), SIGPIPE among them, must be back at their defaults.
  std::istringstream lines(*out);
  std::string ign, blk;
  lines >> ign >> ign >> blk >> blk;
  EXPECT_EQ(std::stoull(ign, nullptr, 16) & 0x7fffffffULL, 0u) << ign;
  EXPECT_EQ(std::stoull(blk, nullptr, 16), 0u) << blk;
  Result<std::string> group = Sh("ps -o pgid= -p $$; echo $$");
  ASSERT_TRUE(group.ok());
  std::istringstream in(*group);
  long pgid = 0, pid = 0;
  in >> pgid >> pid;
  EXPECT_EQ(pgid, pid);
}

TEST(RunProgramTest, StopsAProgramThatOutlivesTheBound) {
  RunBounds bounds{.timeout = std::chrono::milliseconds(300)};
  Result<std::string> out = Sh("sleep 3600 & echo $! >&2; exec sleep 3600", bounds);
  EXPECT_EQ(out.status().ToString(), "no result within the limit of 300ms");
}

TEST(RunProgramTest, KillsTheWholeGroup) {
  // The background sleep holds the output open after the shell ends. The bound leaves
  // a loaded machine time to start the shell and write the sleeper's id first.
  RunBounds bounds{.timeout = std::chrono::seconds(3)};
  std::string pid_file = ::testing::TempDir() + "/exec_test_pid_" + std::to_string(getpid());
  Result<std::string> out = Sh("sleep 3600 & echo $! > " + pid_file, bounds);
  EXPECT_EQ(out.status().ToString(), "no result within the limit of 3s");
  std::ifstream in(pid_file);
  pid_t sleeper = 0;
  in >> sleeper;
  ASSERT_GT(sleeper, 0);
  for (int i = 0; i < 200 && !Gone(sleeper); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(Gone(sleeper));
}

TEST(RunProgramTest, RefusesOutputPastTheBound) {
  Result<std::string> out = Sh("head -c 100000000 /dev/zero");
  EXPECT_EQ(out.status().ToString(), "output exceeds the limit of 1048576 bytes");
  Result<std::string> fits = Sh("head -c 1048576 /dev/zero");
  ASSERT_TRUE(fits.ok()) << fits.status().ToString();
  EXPECT_EQ(fits->size(), 1048576u);
}

TEST(LookPathTest, SkipsEmptyAndRelativeEntries) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(::testing::TempDir()) / "lookpath_test";
  fs::create_directories(dir);
  fs::path prog = dir / "only-here";
  std::ofstream(prog) << "#!/bin/sh\n";
  fs::permissions(prog, fs::perms::owner_all);
  const char* saved = getenv("PATH");
  std::string old_path = saved != nullptr ? saved : "";
  fs::path old_cwd = fs::current_path();
  fs::current_path(dir);

  setenv("PATH", ":.:lookpath_test", 1);
  EXPECT_EQ(LookPath("only-here").status().ToString(),
            "exec: \"only-here\": executable file not found in $PATH");
  setenv("PATH", ("::" + dir.string()).c_str(), 1);
  EXPECT_EQ(*LookPath("only-here"), (dir / "only-here").string());
  EXPECT_EQ(*LookPath("./only-here"), "./only-here");
  EXPECT_FALSE(LookPath("").ok());

  fs::current_path(old_cwd);
  setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace dravo::procutil
