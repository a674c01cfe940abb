/*
 * Checks archive naming and the behavior of the log file against real files, FIFOs and a device
 * node in temporary directories. Scripted clocks and a scoped time zone make the stamps
 * predictable. FIFOs let a test block the owner thread in a write or make that write fail.
 * Failures reach the test thread through a promise set by the recovery function, which runs on the
 * owner thread, so objects that function or the clock uses are declared before the file and
 * outlive it.
 */
#include "log/rotating_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "log/log.h"
#include "log/test_util.h"

namespace dravo::log {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::ScopedTZ;
using testing::TempDir;
using Clock = std::chrono::system_clock;

// Builds a time from Unix seconds; 1705314030 is 2024-01-15 10:20:30 UTC. The sum converts to the
// return type only where system_clock ticks in nanoseconds or finer.
Clock::time_point At(int64_t seconds, int64_t nanos = 0) {
  return Clock::time_point(std::chrono::seconds(seconds)) + std::chrono::nanoseconds(nanos);
}

// A clock that returns the times it is given, one per call, then repeats the last.
class ScriptedClock {
 public:
  explicit ScriptedClock(std::vector<Clock::time_point> times) : times_(std::move(times)) {}
  std::function<Clock::time_point()> Function() {
    // The function keeps a pointer to this object, so the clock must outlive the file that uses
    // it.
    return [this] {
      // The file's constructor asks for the time on the test's thread and later rotations ask on
      // the owner thread.
      std::lock_guard<std::mutex> lock(mu_);
      // The index stops at the last entry; times_ must hold at least one.
      Clock::time_point t = times_[std::min(next_, times_.size() - 1)];
      ++next_;
      return t;
    };
  }

 private:
  std::mutex mu_;
  std::vector<Clock::time_point> times_;
  size_t next_ = 0;
};

// A null `now` makes the file fall back to the system clock, and a null `on_failure` is skipped
// when the owner fails.
RotatingFileOptions Options(std::function<Clock::time_point()> now = nullptr,
                            procutil::PanicRecovery on_failure = nullptr) {
  RotatingFileOptions options;
  options.now = std::move(now);
  options.redirect_fds = {};  // keep the test's own standard streams
  options.on_failure = std::move(on_failure);
  return options;
}

TEST(RotationTimestampTest, ShowsOnlyHoursOfOffsetAndTrimsFraction) {
  struct Case {
    const char* tz;
    Clock::time_point t;
    std::string want;
  };
  // The Kolkata and St. John's offsets have a half hour, which the stamp drops: 19800 s shows as
  // +05 and -12600 s as -03, although the local time itself includes the half hour. In a POSIX
  // zone string the sign counts westward, so "XYZ-1" is one hour east of UTC.
  const Case cases[] = {
      {"UTC", At(1705314030), "2024-01-15T10_20_30Z_00"},
      {"UTC", At(1705314030, 500000000), "2024-01-15T10_20_30.5Z_00"},
      {"UTC", At(1705314030, 123456789), "2024-01-15T10_20_30.123456789Z_00"},
      {"UTC", At(1705314030, 100), "2024-01-15T10_20_30.0000001Z_00"},
      {"Asia/Kolkata", At(1705314030), "2024-01-15T15_50_30+05_00"},
      {"XYZ-1", At(1705314030), "2024-01-15T11_20_30+01_00"},
      {"America/St_Johns", At(1705314030), "2024-01-15T06_50_30-03_00"},
      {"America/New_York", At(1705314030), "2024-01-15T05_20_30-05_00"},
  };
  for (const Case& c : cases) {
    ScopedTZ tz(c.tz);
    EXPECT_EQ(RotationTimestamp(c.t), c.want) << c.tz;
  }
}

TEST(RotatedFileNameTest, PadsSequenceToSixDigits) {
  EXPECT_EQ(RotatedFileName("app.log", "2024-01-15T10_20_30Z_00", 0),
            "app.log.000000.2024-01-15T10_20_30Z_00");
  EXPECT_EQ(RotatedFileName("/var/log/app.log", "S", 42), "/var/log/app.log.000042.S");
  // Six is a minimum width: a seven-digit number is kept whole.
  EXPECT_EQ(RotatedFileName("a", "S", 1234567), "a.1234567.S");
}

TEST(RotatingFileTest, RefusesOtherStrategiesBeforeTouchingFiles) {
  TempDir dir;
  // The comparison is exact, so a capital letter, an empty string and a trailing space are all
  // refused.
  for (std::string_view strategy : {"Rename", "rotate", "", "reopen "}) {
    auto file = NewRotatingFile(dir.Path("sqld.log"), false, strategy, Options());
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.status().ToString(),
              "Unsupported log rotation strategy '" + std::string(strategy) + "'");
  }
  // Opening would have created the file through O_CREAT, so its absence shows that the strategy
  // was checked first.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("sqld.log")));
}

TEST(RotatingFileTest, AppendKeepsOldLinesAndTruncateEmpties) {
  TempDir dir;
  std::string path = dir.Path("sqld.log");
  testing::WriteFile(path, "earlier run\n");
  {
    // The inner scope destroys the file object, so the second part opens the path afresh as a new
    // run of the server would.
    auto file = NewRotatingFile(path, /*will_append=*/true, "rename", Options());
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE((*file)->Write("this run\n").ok());
  }
  EXPECT_EQ(ReadFile(path), "earlier run\nthis run\n");
  {
    auto file = NewRotatingFile(path, /*will_append=*/false, "rename", Options());
    ASSERT_TRUE(file.ok());
    // Nothing has been written yet: opening alone empties the file.
    EXPECT_EQ(ReadFile(path), "");
  }
  struct stat st = {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(RotatingFileTest, RenameAtWholeSecondInUTC) {
  ScopedTZ tz("UTC");
  TempDir dir;
  std::string path = dir.Path("sqld.log");
  // The constructor takes the first time and Rotate the second. The stamp ending in "31Z_00" sorts
  // after the one ending in "30.25Z_00", so the sequence number stays 0.
  ScriptedClock clock({At(1705314030, 250000000), At(1705314031)});
  auto file = NewRotatingFile(path, false, "rename", Options(clock.Function()));
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->Write("old line\n").ok());
  Result<std::string> archive = (*file)->Rotate();
  ASSERT_TRUE(archive.ok()) << archive.status().ToString();
  EXPECT_EQ(*archive, path + ".000000.2024-01-15T10_20_31Z_00");
  EXPECT_EQ(ReadFile(*archive), "old line\n");
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(ReadFile(path), "");
  // A further write shows that the owner goes on with the new file after the rotation.
  ASSERT_TRUE((*file)->Write("new line\n").ok());
  EXPECT_EQ(ReadFile(path), "new line\n");
}

TEST(RotatingFileTest, StampNotLaterThanLastBumpsSequenceForGood) {
  ScopedTZ tz("UTC");
  TempDir dir;
  std::string path = dir.Path("sqld.log");
  // One time for the constructor and one for each of the four rotations. The recorded time stays
  // at 10:20:31 through the second and third rotations, as only a later stamp replaces it;
  // 10:20:40 is later, so the number remains 2.
  ScriptedClock clock({
      At(1705314030),             // creation
      At(1705314031),             // later: 000000, recorded
      At(1705314031),             // equal: 000001
      At(1705314031, 500000000),  // same second with a fraction: "." sorts before "Z"
      At(1705314040),             // later again: keeps the raised number
  });
  auto file = NewRotatingFile(path, false, "rename", Options(clock.Function()));
  ASSERT_TRUE(file.ok());
  const char* want[] = {
      ".000000.2024-01-15T10_20_31Z_00",
      ".000001.2024-01-15T10_20_31Z_00",
      ".000002.2024-01-15T10_20_31.5Z_00",
      ".000002.2024-01-15T10_20_40Z_00",
  };
  for (const char* suffix : want) {
    Result<std::string> archive = (*file)->Rotate();
    ASSERT_TRUE(archive.ok()) << archive.status().ToString();
    EXPECT_EQ(*archive, path + suffix);
    EXPECT_TRUE(std::filesystem::exists(*archive));
  }
}

TEST(RotatingFileTest, ReopenAfterMoveCreatesNewFileAtPath) {
  TempDir dir;
  std::string path = dir.Path("sqld.log");
  auto file = NewRotatingFile(path, true, "reopen", Options());
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->Write("before move\n").ok());
  // Moves the file the way an outside tool would. The owner's descriptor follows the file and not
  // its name, so the next write still goes to moved.log.
  std::filesystem::rename(path, dir.Path("moved.log"));
  ASSERT_TRUE((*file)->Write("still old file\n").ok());
  Result<std::string> archive = (*file)->Rotate();
  ASSERT_TRUE(archive.ok());
  // A reopen makes no archive, hence the empty name.
  EXPECT_EQ(*archive, "");
  ASSERT_TRUE((*file)->Write("after reopen\n").ok());
  EXPECT_EQ(ReadFile(dir.Path("moved.log")), "before move\nstill old file\n");
  EXPECT_EQ(ReadFile(path), "after reopen\n");
}

// The log holds user names, statements and connection attributes: a file the server
// makes, at the start or at a rotation, is readable by the server's user alone, even
// under a permissive umask.
TEST(RotatingFileTest, CreatesFilesReadableByTheOwnerOnly) {
  TempDir dir;
  // With no umask, the mode bits of the first file come from open() alone. The umask belongs to
  // the whole process, so it is put back right after that open.
  const mode_t old_mask = ::umask(0);
  std::string path = dir.Path("sqld.log");
  auto file = NewRotatingFile(path, false, "rename", Options());
  ::umask(old_mask);
  ASSERT_TRUE(file.ok()) << file.status().ToString();
  ASSERT_TRUE((*file)->Write("line\n").ok());
  Result<std::string> archive = (*file)->Rotate();
  ASSERT_TRUE(archive.ok()) << archive.status().ToString();
  // The archive is the first file under a new name, since a rename leaves the mode alone; `path`
  // is the file made by the rotation.
  for (const std::string& p : {path, *archive}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
  }
}

// A device or a FIFO at the path (`--logPath /dev/null`) belongs to the machine: the
// "rename" rotation reopens it where it is. The device is a null device made in the
// test's own directory, never the machine's.
TEST(RotatingFileTest, RenameRotationReopensADeviceOrFIFOInPlace) {
  TempDir dir;
  const std::string device = dir.Path("null");
  // Creating a device node needs privileges, and without them the test fails here instead of being
  // skipped.
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // A FIFO opens for writing once it has a reader.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // O_NONBLOCK lets the read side open before there is a writer. This descriptor stays open
  // through the loop, so the bytes remain in the FIFO while the file object closes and reopens its
  // end.
  ASSERT_GE(reader, 0);
  for (const std::string& path : {device, fifo}) {
    SCOPED_TRACE(path);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    auto file = NewRotatingFile(path, false, "rename", Options());
    ASSERT_TRUE(file.ok()) << file.status().ToString();
    ASSERT_TRUE((*file)->Write("line\n").ok());
    Result<std::string> archive = (*file)->Rotate();
    ASSERT_TRUE(archive.ok()) << archive.status().ToString();
    EXPECT_EQ(*archive, "");
    ASSERT_TRUE((*file)->Write("after\n").ok());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The same inode and file type mean the node was neither renamed nor replaced by a regular
    // file.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
  }
  char got[64] = {};
  // Both writes, 11 bytes together, are still in the pipe, so one read collects them. A failed
  // read returns -1, which becomes a length of 0.
  EXPECT_EQ(std::string(got, static_cast<size_t>(std::max<ssize_t>(0, ::read(reader, got, 64)))),
            "line\nafter\n");
  ::close(reader);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  // Directory order is unspecified. Exactly these two names means that no archive was left behind.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fifo", "null"}));
}

TEST(RotatingFileTest, SecondRequestWhileOneIsQueuedIsRefused) {
  TempDir dir;
  std::string path = dir.Path("sqld.fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Without a reader in place, the write-only open in NewRotatingFile would block.
  int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto file = NewRotatingFile(path, false, "reopen", Options());
  ASSERT_TRUE(file.ok()) << file.status().ToString();

  // Keep the owner busy in a write nobody reads yet.
  int capacity = fcntl(reader, F_GETPIPE_SZ);
  // Twice what the pipe holds, so the write cannot finish until the test starts to read.
  std::string data(static_cast<size_t>(capacity) * 2, 'x');
  std::thread writer([&] { EXPECT_TRUE((*file)->Write(data).ok()); });
  for (int queued = 0; queued < capacity; ioctl(reader, FIONREAD, &queued)) {
    std::this_thread::yield();  // until the pipe is full and the owner blocked in it
  }

  // Can be set once only. That suffices, because one of the two requests stays queued and just the
  // other is refused.
  std::promise<void> refused;
  std::future<void> refused_seen = refused.get_future();
  // Each thread assigns its own element, and the joins come before the results are read, so no
  // lock is needed.
  std::vector<Result<std::string>> results(2, NewError("unset"));
  std::vector<std::thread> rotators;
  for (int i = 0; i < 2; ++i) {
    rotators.emplace_back([&, i] {
      // The owner is blocked in WriteAll without holding mu_: the first call fills the request
      // slot and returns only after the drain, the second finds it taken.
      results[i] = (*file)->Rotate();
      if (!results[i].ok()) refused.set_value();
    });
  }
  refused_seen.wait();  // one request is queued, the other was turned away

  // Clears O_NONBLOCK so that read() waits for the owner to refill the pipe; an empty pipe would
  // otherwise give -1 and fail the assertion below.
  fcntl(reader, F_SETFL, 0);
  std::string sink(data.size(), '\0');
  for (size_t got = 0; got < data.size();) {
    ssize_t n = read(reader, sink.data() + got, data.size() - got);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  // The owner can take the queued rotation only after this write is complete.
  writer.join();
  // The reader is still open, so the owner's reopening of the FIFO for writing does not block.
  for (std::thread& t : rotators) t.join();
  int ok = 0;
  for (const Result<std::string>& r : results) {
    if (r.ok()) {
      ++ok;
      EXPECT_EQ(*r, "");
    } else {
      EXPECT_EQ(r.status().ToString(), "Log rotation already in progress");
    }
  }
  EXPECT_EQ(ok, 1);
  file = NewError("released");  // close our writing end before the reader
  close(reader);
}

TEST(RotatingFileTest, WriteFailureEndsOwnerWithReason) {
  TempDir dir;
  std::string path = dir.Path("sqld.fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::promise<std::string> failure;
  auto file = NewRotatingFile(path, false, "reopen", Options(nullptr, [&](std::exception_ptr p) {
                                failure.set_value(procutil::PanicMessage(p));
                              }));
  ASSERT_TRUE(file.ok());
  close(reader);  // writing now fails with EPIPE (SIGPIPE is ignored by the launcher)
  ::testing::internal::CaptureStderr();
  (*file)->Write("lost\n").IgnoreError();
  // Waits for the recovery function. owner_ended_ is set before it is called, so the calls below
  // find the owner already marked as ended.
  EXPECT_EQ(failure.get_future().get(), "Failed writing log: Broken pipe");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("panic: Failed writing log: Broken pipe"));
  // The owner is gone: callers get an error instead of waiting forever.
  EXPECT_FALSE((*file)->Write("more\n").ok());
  EXPECT_FALSE((*file)->Rotate().ok());
}

TEST(RotatingFileTest, FailedRenameEndsOwnerWithRotationFailure) {
  ScopedTZ tz("UTC");
  TempDir dir;
  std::string path = dir.Path("sqld.log");
  ScriptedClock clock({At(1705314030), At(1705314031)});
  std::promise<std::string> failure;
  auto file =
      NewRotatingFile(path, false, "rename", Options(clock.Function(), [&](std::exception_ptr p) {
                        failure.set_value(procutil::PanicMessage(p));
                      }));
  ASSERT_TRUE(file.ok());
  // With the path gone, stat() fails and IsSpecialFile answers false, so the rotation goes on to
  // rename(), which fails with ENOENT.
  std::filesystem::remove(path);
  ::testing::internal::CaptureStderr();
  // The exception destroys the promise, and Rotate turns the resulting future_error into an error
  // status.
  EXPECT_FALSE((*file)->Rotate().ok());
  // Rotate may return while the owner is still unwinding, so the message is awaited through the
  // future.
  EXPECT_EQ(failure.get_future().get(), "Log rotation failed: rename " + path + " " + path +
                                            ".000000.2024-01-15T10_20_31Z_00: No such file or "
                                            "directory");
  ::testing::internal::GetCapturedStderr();
}

TEST(RotatingFileDeathTest, FailedRotationOfTheLogEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The dying child runs this test again from the top: it takes the parent's
  // directory, so that nothing it writes outlives the test.
  constexpr const char* kDirVar = "DRAVO_LOG_DEATH_TEST_DIR";
  // Filled in the parent only, so the child, which finds the variable set, does not delete the
  // directory.
  std::optional<TempDir> dir;
  std::string base;
  if (const char* inherited = getenv(kDirVar)) {
    base = inherited;
  } else {
    base = dir.emplace().path();
    setenv(kDirVar, base.c_str(), 1);
  }
  std::string path = base + "/sqld.log";
  // EXPECT_DEATH does not accept exit status 0, so a failed setup in the child fails the test.
  // pause() keeps the child's main thread waiting until the failed rotation ends the process from
  // the owner thread.
  EXPECT_DEATH(
      {
        LoggerOptions options;
        options.redirect_fds = {};
        ParentLogger root("CONTROL", std::make_shared<testing::MemoryWriter>(), options);
        if (!root.SetOutputFile(path, false, "rename").ok()) std::_Exit(0);
        std::filesystem::remove(path);
        root.Rotate().status().IgnoreError();
        pause();
      },
      "panic: Log rotation failed: rename");
  // The directory is removed when the test returns; a repeated run in the same process must make
  // its own.
  unsetenv(kDirVar);
}

TEST(RotatingFileTest, TakesOverStandardError) {
  TempDir dir;
  std::string path = dir.Path("sqld.log");
  // Kept so that the test's real standard error can be put back after the file has taken over the
  // descriptor.
  int saved_stderr = dup(STDERR_FILENO);
  ASSERT_GE(saved_stderr, 0);
  {
    RotatingFileOptions options;
    options.redirect_fds = {STDERR_FILENO};
    auto file = NewRotatingFile(path, false, "reopen", options);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE((*file)->Write("log line\n").ok());
    // These 18 bytes bypass Write. dup2 makes both descriptors share one file offset, so the text
    // lands after the log line even though the file was not opened for appending.
    ASSERT_EQ(write(STDERR_FILENO, "stray stderr text\n", 18), 18);
    dup2(saved_stderr, STDERR_FILENO);
  }
  close(saved_stderr);
  EXPECT_EQ(ReadFile(path), "log line\nstray stderr text\n");
}

}  // namespace
}  // namespace dravo::log
