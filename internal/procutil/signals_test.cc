/*
 * Tests calls that end the process or alter its limits inside forked children, leaving the test
 * runner untouched. The child's body writes its findings to a pipe; the parent collects the text
 * and the wait status in a ChildEnd and does the checking there.
 */
#include "internal/procutil/signals.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>

namespace dravo::procutil {
namespace {

// What a child process wrote to the pipe, and how it ended.
struct ChildEnd {
  std::string out;
  int status = 0;
};

template <typename F>
ChildEnd RunChild(F body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    body(fds[1]);
    // Ends the child without the exit handlers and stream flushes inherited from the test runner.
    _exit(0);
  }
  // The parent must drop its own write end, or the read loop would never see end of file. Reading
  // to the end before waitpid also keeps a child from blocking on a full pipe.
  close(fds[1]);
  ChildEnd end;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) end.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, &end.status, 0);
  return end;
}

void Put(int fd, const std::string& s) {
  [[maybe_unused]] ssize_t w = write(fd, s.data(), s.size());
}

[[noreturn]] void ThrowThroughNoexcept() noexcept(false) { throw std::runtime_error("boom"); }

void Escape() noexcept { ThrowThroughNoexcept(); }

TEST(ReportTerminateTest, AnUncaughtExceptionIsReportedBeforeTheAbort) {
  ChildEnd end = RunChild([](int fd) {
    ReportTerminate([fd](const std::string& line) { Put(fd, line + "\n"); });
    Escape();  // an exception leaving a noexcept function ends the process
  });
  EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGABRT) << end.status;
  EXPECT_NE(end.out.find("process ending: uncaught exception"), std::string::npos) << end.out;
  EXPECT_NE(end.out.find("boom"), std::string::npos) << end.out;
}

TEST(RaiseDescriptorLimitTest, SoftLimitBecomesTheHardOne) {
  ChildEnd end = RunChild([](int fd) {
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    rlimit low = rl;
    // Lowers only the soft limit, which gives the call something to raise; 64 must then come back
    // as the value before.
    low.rlim_cur = 64;
    setrlimit(RLIMIT_NOFILE, &low);
    uint64_t before = 0, after = 0;
    bool ok = RaiseDescriptorLimit(&before, &after);
    getrlimit(RLIMIT_NOFILE, &rl);
    Put(fd, std::to_string(ok) + " " + std::to_string(before) + " " +
                std::to_string(after == rl.rlim_max && rl.rlim_cur == rl.rlim_max));
  });
  EXPECT_EQ(end.out, "1 64 1");
}

}  // namespace
}  // namespace dravo::procutil
