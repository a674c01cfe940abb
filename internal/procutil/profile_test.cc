/*
 * Runs the real profiler on files in a temporary directory created for each profile test. The
 * running profile is state of the whole process, so the fixture stops it between tests. Whether a
 * call did anything is judged from outside, by the existence, inode and size of the files and by
 * the status text.
 */
#include "internal/procutil/profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace dravo::procutil {
namespace {

using ::testing::StartsWith;

class CPUProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "procutil_profile_XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs the writable buffer, and the
    // string holds the real directory name only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // A test may end with its profile still running, by design or after a failed assertion.
    // Stopping comes before the removal and keeps the next test's start from being refused.
    StopCPUProfile();
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(CPUProfileTest, SecondStartFailsAndLeavesRunningProfileAlone) {
  std::string path = Path("cpu.prof");
  ASSERT_TRUE(StartCPUProfile(path).ok());
  struct stat before = {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  EXPECT_EQ(StartCPUProfile(path).ToString(), "CPU profile already running");
  EXPECT_EQ(StartCPUProfile(Path("other.prof")).ToString(), "CPU profile already running");
  struct stat after = {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // An unchanged inode shows that the refused start put no new file at the path.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_FALSE(std::filesystem::exists(Path("other.prof")));
  StopCPUProfile();
  // The profiler writes its header on stop.
  EXPECT_GT(std::filesystem::file_size(path), 0u);
}

TEST_F(CPUProfileTest, StopWithoutProfileDoesNothingAndRestartWorks) {
  StopCPUProfile();
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  ASSERT_TRUE(StartCPUProfile(Path("a.prof")).ok());
  StopCPUProfile();
  // The baseline for two later checks: neither a surplus stop nor a whole second profile may
  // change the finished file.
  const auto first_size = std::filesystem::file_size(Path("a.prof"));
  EXPECT_GT(first_size, 0u);
  StopCPUProfile();
  EXPECT_EQ(std::filesystem::file_size(Path("a.prof")), first_size);
  // The restarted profile is a profile of its own, written on its stop.
  ASSERT_TRUE(StartCPUProfile(Path("b.prof")).ok());
  StopCPUProfile();
  EXPECT_GT(std::filesystem::file_size(Path("b.prof")), 0u);
  EXPECT_EQ(std::filesystem::file_size(Path("a.prof")), first_size);
}

TEST_F(CPUProfileTest, UncreatableFileIsReported) {
  // O_CREAT makes only the last path component, so a missing parent directory fails with ENOENT.
  Status s = StartCPUProfile(Path("missing/cpu.prof"));
  EXPECT_EQ(s.ToString(), "could not create CPU profile: open " + Path("missing/cpu.prof") +
                              ": No such file or directory");
  // Nothing is left running after a failure.
  EXPECT_TRUE(StartCPUProfile(Path("cpu.prof")).ok());
}

TEST(GetUsageStatsTest, HasFiveTabSeparatedFields) {
  Result<std::string> stats = GetUsageStats();
  ASSERT_TRUE(stats.ok());
  EXPECT_THAT(*stats, StartsWith("utimens="));
  // Five fields need four tabs. The first is matched at the start of the text and the others
  // together with their leading tab, which fixes them as separate fields.
  EXPECT_EQ(std::count(stats->begin(), stats->end(), '\t'), 4);
  EXPECT_NE(stats->find("\tstimens="), std::string::npos);
  EXPECT_NE(stats->find("\tmaxrss="), std::string::npos);
  EXPECT_NE(stats->find("\tminflt="), std::string::npos);
  EXPECT_NE(stats->find("\tmajflt="), std::string::npos);
  EXPECT_EQ(stats->find('\n'), std::string::npos);
}

}  // namespace
}  // namespace dravo::procutil
