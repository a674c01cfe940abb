/*
 * Drives root and component loggers with a fixed clock and an in-memory output, so that whole
 * lines can be compared exactly. Most tests log through the fixture's root and then read the text
 * back with Lines(), which flushes first because buffered lines do not reach the writer by
 * themselves. Tests of output files use a temporary directory instead, and the last test lets a
 * failing writer end a child process.
 */
#include "log/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "internal/status/fault.h"
#include "log/test_util.h"

namespace dravo::log {
namespace {

using testing::FixedTime;
using ::testing::HasSubstr;
using testing::ManualFlushTimer;
using testing::MemoryWriter;
using testing::ScopedTZ;
using testing::TempDir;

// A root over memory, with a fixed clock and a flusher that only flushes on request.
struct LoggerFixture {
  LoggerFixture()
      : writer(std::make_shared<MemoryWriter>()),
        root("CONTROL", writer, Options(std::make_shared<ManualFlushTimer>())) {}

  // Static, because it runs in the constructor's initialiser list while the root is still being
  // built.
  static LoggerOptions Options(std::shared_ptr<FlushTimer> timer) {
    LoggerOptions options;
    options.buffer.now = FixedTime;
    options.buffer.timer = std::move(timer);
    options.redirect_fds = {};  // keep the test's own standard streams
    return options;
  }
  // Returns everything written so far, not just the lines added since the last call.
  std::string Lines() {
    root.Flush();
    return writer->data();
  }

  // The member order matters: the time zone is set before the root is built and restored after it
  // is destroyed, and the writer must exist before it is passed to the root.
  ScopedTZ tz{"UTC"};
  std::shared_ptr<MemoryWriter> writer;
  ParentLogger root;
};

TEST(LoggerTest, LineHasTimeSeverityPaddedComponentAndMessage) {
  LoggerFixture f;
  f.root.Infof(kAlways, "listening on {}:{}", "127.0.0.1", 3307);
  f.root.Warnf(kAlways, "two\nlines");
  EXPECT_EQ(f.Lines(),
            "2024-01-15T10:20:30.123+0000 I CONTROL    listening on 127.0.0.1:3307\n"
            "2024-01-15T10:20:30.123+0000 W CONTROL    two\nlines\n");
}

// The flush comes after both inner zones have ended, yet each line shows its own offset, so the
// time is formatted when the message is logged. 10:20 UTC is 15:50 at +05:30 and 05:20 at -05:00.
TEST(LoggerTest, LineFollowsTZ) {
  LoggerFixture f;
  {
    ScopedTZ tz("Asia/Kolkata");
    f.root.Errf(kAlways, "x");
  }
  {
    ScopedTZ tz("America/New_York");
    f.root.Fatalf(kAlways, "y");
  }
  EXPECT_EQ(f.Lines(),
            "2024-01-15T15:50:30.123+0530 E CONTROL    x\n"
            "2024-01-15T05:20:30.123-0500 F CONTROL    y\n");
}

TEST(LoggerTest, LevelFiltersByMinimumVerbosity) {
  LoggerFixture f;
  f.root.Infof(kAdmin, "admin only");
  f.root.Infof(kAlways, "always");
  f.root.Debugf(kDev, "dev only");
  f.root.SetVerbosity(kDev);
  f.root.Debugf(kDev, "now dev");
  f.root.SetVerbosity(kQuiet);
  f.root.Fatalf(kAlways, "not even fatal");
  std::string lines = f.Lines();
  EXPECT_THAT(lines, HasSubstr(" I CONTROL    always\n"));
  EXPECT_THAT(lines, HasSubstr(" D CONTROL    now dev\n"));
  // Both filtered messages contain "only" and no written one does, so a single check covers them.
  EXPECT_THAT(lines, ::testing::Not(HasSubstr("only")));
  EXPECT_THAT(lines, ::testing::Not(HasSubstr("fatal")));
}

TEST(LoggerTest, NegativeMinimumIsAFaultAtAnyLevel) {
  LoggerFixture f;
  EXPECT_THROW(f.root.Infof(-1, "x"), InternalFault);
  // With the level at -1 a minimum of -1 would pass the level test and 0 would not; the fault must
  // come before that comparison.
  f.root.SetVerbosity(kQuiet);
  try {
    f.root.Infof(-1, "x");
    ADD_FAILURE() << "no fault";
  } catch (const InternalFault& fault) {
    EXPECT_STREQ(fault.what(), "cannot set a minimum log verbosity that is less than 0");
  }
}

// The warning is logged at kAlways after the level is stored, so it comes through for 5 (stored as
// 2) and for -7 (stored as 0). Levels -1 and 1 are valid and stay silent.
TEST(LoggerTest, OutOfRangeLevelsAreClampedWithAWarning) {
  struct Case {
    Verbosity given;
    std::string warning;  // empty: none
    bool dev_written;
    bool always_written;
  };
  const Case cases[] = {
      {5, "W CONTROL    log verbosity level 5 does not exist; using verbosity Dev", true, true},
      {-7, "W CONTROL    log verbosity level -7 does not exist; using verbosity Always", false,
       true},
      {-1, "", false, false},
      {1, "", false, true},
  };
  for (const Case& c : cases) {
    // A fresh root for each case, as the warning depends on the level given in the previous call.
    LoggerFixture f;
    f.root.SetVerbosity(c.given);
    f.root.Infof(kDev, "dev");
    f.root.Infof(kAlways, "always");
    std::string lines = f.Lines();
    if (c.warning.empty()) {
      EXPECT_THAT(lines, ::testing::Not(HasSubstr(" W "))) << c.given;
    } else {
      EXPECT_THAT(lines, ::testing::StartsWith("2024-01-15T10:20:30.123+0000 " + c.warning + "\n"))
          << c.given;
    }
    // The search is case-sensitive, so the warning's own ending, "verbosity Dev" or "verbosity
    // Always", does not count as the message.
    EXPECT_EQ(lines.find("dev\n") != std::string::npos, c.dev_written) << c.given;
    EXPECT_EQ(lines.find("always\n") != std::string::npos, c.always_written) << c.given;
  }
}

// Each new connection applies the configured level again; its warning is written once.
TEST(LoggerTest, RepeatedOutOfRangeLevelWarnsOnce) {
  LoggerFixture f;
  // The first 5 differs from the initial level 0 and warns, and the next two repeat it. The valid
  // 1 warns of nothing but replaces the remembered level, so the last 5 warns again.
  for (Verbosity level : {5, 5, 5, 1, 5}) f.root.SetVerbosity(level);
  std::string lines = f.Lines();
  size_t count = 0;
  for (size_t at = lines.find("level 5 does not exist"); at != std::string::npos;
       at = lines.find("level 5 does not exist", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u) << lines;  // the first time, and again after another level
}

// Covers both sides of each bound. Too low a level becomes kAlways, not the nearest valid level
// kQuiet, so a mistaken value does not silence the log.
TEST(NormalizeVerbosityLevelTest, ClampsOnlyOutOfRange) {
  EXPECT_EQ(NormalizeVerbosityLevel(-2), kAlways);
  EXPECT_EQ(NormalizeVerbosityLevel(INT64_MIN), kAlways);
  EXPECT_EQ(NormalizeVerbosityLevel(-1), kQuiet);
  EXPECT_EQ(NormalizeVerbosityLevel(0), kAlways);
  EXPECT_EQ(NormalizeVerbosityLevel(2), kDev);
  EXPECT_EQ(NormalizeVerbosityLevel(3), kDev);
  EXPECT_EQ(NormalizeVerbosityLevel(INT64_MAX), kDev);
}

TEST(ComponentLoggerTest, PadsNameToTenAndKeepsLongNamesWhole) {
  LoggerFixture f;
  auto schema = NewComponentLogger("SCHEMA", f.root);
  auto long_name = NewComponentLogger("NETWORK    [conn12345]", f.root);  // 22 characters
  // Five bytes but three characters, so seven spaces of padding follow, plus the separator.
  // Counting bytes would give only five.
  auto wide = NewComponentLogger("\xc3\xa9T\xc3\x89", f.root);            // 3 characters
  schema->Infof(kAlways, "a");
  long_name->Infof(kAlways, "b");
  wide->Infof(kAlways, "c");
  EXPECT_EQ(f.Lines(),
            "2024-01-15T10:20:30.123+0000 I SCHEMA     a\n"
            "2024-01-15T10:20:30.123+0000 I NETWORK    [conn12345] b\n"
            "2024-01-15T10:20:30.123+0000 I \xc3\xa9T\xc3\x89        c\n");
}

TEST(ComponentLoggerTest, NamesDoNotNestAndShareTheRootLevel) {
  LoggerFixture f;
  auto a = NewComponentLogger("A", f.root);
  // Made from another component logger, which hands over its root and not itself; the level set on
  // the root below therefore reaches this logger too.
  auto b = NewComponentLogger("B", *a);
  EXPECT_EQ(b->GetComponent(), "B");
  b->Infof(kAdmin, "hidden");
  f.root.SetVerbosity(kAdmin);
  b->Infof(kAdmin, "shown");
  EXPECT_EQ(f.Lines(), "2024-01-15T10:20:30.123+0000 I B          shown\n");
}

// Relies on no other test in the process giving the global logger a log file, since the root and
// its rotation are shared.
TEST(GlobalLoggerTest, IsControlAndCannotRotateWithoutPath) {
  EXPECT_EQ(GlobalLogger()->GetComponent(), "CONTROL");
  EXPECT_EQ(&GlobalLogger(), &GlobalLogger());
  auto b = NewComponentLogger("B", *NewComponentLogger("A", *GlobalLogger()));
  EXPECT_EQ(b->GetComponent(), "B");
  Result<std::string> rotated = Rotate();
  ASSERT_FALSE(rotated.ok());
  EXPECT_EQ(rotated.status().ToString(),
            "cannot rotate logs without log path: use --logPath or in a config file at "
            "'systemLog.path'");
}

// The first line is still buffered when the output changes, so it goes to the file and the old
// writer stays empty.
TEST(ParentLoggerTest, SetOutputFileCarriesBufferedLinesOver) {
  TempDir dir;
  LoggerFixture f;
  f.root.Infof(kAlways, "before");
  ASSERT_TRUE(f.root.SetOutputFile(dir.Path("sqld.log"), false, "rename").ok());
  f.root.Infof(kAlways, "after");
  f.root.Flush();
  EXPECT_EQ(f.writer->data(), "");
  EXPECT_EQ(testing::ReadFile(dir.Path("sqld.log")),
            "2024-01-15T10:20:30.123+0000 I CONTROL    before\n"
            "2024-01-15T10:20:30.123+0000 I CONTROL    after\n");
}

TEST(ParentLoggerTest, FailedSetOutputFileKeepsOutputAndRotation) {
  TempDir dir;
  LoggerFixture f;
  // Strategy names are case-sensitive, so "Rename" is refused.
  Status s = f.root.SetOutputFile(dir.Path("sqld.log"), false, "Rename");
  EXPECT_EQ(s.ToString(), "Unsupported log rotation strategy 'Rename'");
  s = f.root.SetOutputFile(dir.Path("missing/sqld.log"), false, "reopen");
  EXPECT_EQ(s.ToString(), "open " + dir.Path("missing/sqld.log") + ": No such file or directory");
  f.root.Infof(kAlways, "still here");
  EXPECT_THAT(f.Lines(), HasSubstr("still here"));
  // The no-path error shows that neither failed call installed a rotation of its own.
  EXPECT_EQ(f.root.Rotate().status().ToString(), kNoLogPathMessage);
}

TEST(ParentLoggerTest, RotateGoesToTheLogFile) {
  TempDir dir;
  LoggerFixture f;
  ASSERT_TRUE(f.root.SetOutputFile(dir.Path("sqld.log"), false, "rename").ok());
  f.root.Infof(kAlways, "old");
  // Without this flush "old" could still be in the buffer during the rotation and end up in the
  // new file, not the archive.
  f.root.Flush();
  Result<std::string> archive = f.root.Rotate();
  ASSERT_TRUE(archive.ok()) << archive.status().ToString();
  f.root.Infof(kAlways, "new");
  f.root.Flush();
  EXPECT_THAT(testing::ReadFile(*archive), HasSubstr("old"));
  EXPECT_THAT(testing::ReadFile(dir.Path("sqld.log")), ::testing::EndsWith("new\n"));
  // Going back to a plain writer also takes away the file's rotation.
  f.root.SetOutputWriter(f.writer);
  EXPECT_EQ(f.root.Rotate().status().ToString(), kNoLogPathMessage);
}

// The first line keeps the old layout although it is flushed after the change: a line's time is
// formatted when it is logged, not when it is written out.
TEST(ParentLoggerTest, SetDateFormatChangesLaterLines) {
  LoggerFixture f;
  f.root.Infof(kAlways, "a");
  f.root.SetDateFormat("%H:%M:%S");
  f.root.Infof(kAlways, "b");
  EXPECT_EQ(f.Lines(),
            "2024-01-15T10:20:30.123+0000 I CONTROL    a\n"
            "10:20:30 I CONTROL    b\n");
}

TEST(ParentLoggerDeathTest, OutputFailureEndsProcessWithReasonOnStderr) {
  // The child runs the test binary afresh instead of continuing from a bare fork, which matters
  // because the root has a flusher thread. No manual timer is set here, unlike in the fixture.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ScopedTZ tz("UTC");
        LoggerOptions options;
        options.buffer.now = FixedTime;
        options.redirect_fds = {};
        ParentLogger root("CONTROL", std::make_shared<MemoryWriter>("disk full"), options);
        root.Infof(kAlways, "x");
        root.Flush();
        pause();  // the flusher's recovery ends the process
      },
      "2024-01-15T10:20:30.123\\+0000 F LOGGER     error flushing logs: disk full");
}

}  // namespace
}  // namespace dravo::log
