/*
 * Runs the password readers against pipes and pseudo-terminals, and the terminal guard against
 * real signals. Pipes serve the plain reader, since their whole input can be written beforehand.
 * The terminal tests start the reader on a second thread, wait for raw mode, type on the master
 * side and then compare the local mode flags with those taken before. The signal test forks,
 * because the signal is meant to end the process that holds the guard.
 */
#include "internal/password/password.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace dravo::password {
namespace {

TEST(ReadPassFromTest, StopsAtLineEndsAndControlBytes) {
  struct Case {
    std::string input;
    std::string password;
  };
  // In the backspace case, "ab", byte 8 and "c" give "ac"; in the one after it, the deletions meet
  // an empty password and do nothing.
  const Case cases[] = {
      {"", ""},
      {"word\n", "word"},
      {"word\r\nrest", "word"},
      {"noend", "noend"},
      {"ab\x08"
       "c\n",
       "ac"},
      {"\x7f\x7f"
       "a\n",
       "a"},
      {std::string("a\0b\n", 4), "ab"},
      {"x\x03y", "x"},
      {"x\x04y", "x"},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    // With the write end closed, the reader sees the end of input after the last byte; the "noend"
    // case would otherwise block.
    close(fds[1]);
    auto got = readPassFrom(fds[0]);
    close(fds[0]);
    ASSERT_TRUE(got.ok()) << got.status().ToString();
    EXPECT_EQ(*got, c.password) << c.input;
  }
}

TEST(ReadPassFromTest, ReadErrorIsAnError) {
  auto got = readPassFrom(-1);
  EXPECT_FALSE(got.ok());
}

// A pseudo-terminal: the test types on the master side; the code under test reads
// the slave side.
struct Pty {
  int master = -1;
  int slave = -1;
  // A failed step leaves slave at -1, which the tests check before using the terminal.
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  tcflag_t lflag() const {
    struct termios t;
    return tcgetattr(slave, &t) == 0 ? t.c_lflag : 0;
  }
  // Waits until the reader has switched echo off, then types.
  void TypeWhenRaw(const std::string& keys) const {
    // Polls for at most about 5 seconds (500 times 10 ms). Keys typed earlier would still go
    // through the terminal's echo and line editing.
    for (int i = 0; i < 500 && (lflag() & ECHO) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(lflag() & (ECHO | ICANON), 0u);
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
};

TEST(GetPassTest, ReadsRawWithoutEchoAndRestoresTheTerminal) {
  struct Case {
    std::string keys;
    std::string password;
  };
  // Built with push_back: gcc 12 at -O2 misreads `std::string(600, 'x') + "\r"`
  // inside the array initializer as a copy past the array's end.
  std::string long_keys(600, 'x');
  long_keys.push_back('\r');
  // The third case needs an explicit length of 6 because of its zero byte: the zero is skipped,
  // byte 8 removes the "b", and "ac" remains. Of the 600 typed x's, 512 are kept.
  const Case cases[] = {
      {"secret\r", "secret"},
      {"se\x7f"
       "cret\n",
       "scret"},
      {std::string("a\0b\x08"
                   "c\r",
                   6),
       "ac"},
      {long_keys, std::string(512, 'x')},
  };
  for (const Case& c : cases) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const tcflag_t before = pty.lflag();
    ASSERT_NE(before & ECHO, 0u);
    // GetPassFrom blocks until a line end arrives, so it runs on its own thread while this one
    // types.
    auto reader = std::async(std::launch::async, [&] { return GetPassFrom(pty.slave); });
    pty.TypeWhenRaw(c.keys);
    auto got = reader.get();
    ASSERT_TRUE(got.ok()) << got.status().ToString();
    EXPECT_EQ(*got, c.password);
    EXPECT_EQ(pty.lflag(), before);
  }
}

TEST(GetPassTest, CtrlCFailsAndRestoresTheTerminal) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const tcflag_t before = pty.lflag();
  auto reader = std::async(std::launch::async, [&] { return GetPassFrom(pty.slave); });
  // Byte 3 must discard "part" and return the error; "more" is never read.
  pty.TypeWhenRaw("part\x03more\r");
  auto got = reader.get();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.status().Is(ErrInterrupted())) << got.status().ToString();
  EXPECT_EQ(pty.lflag(), before);
}

TEST(GetPassTest, NoTerminalIsAnError) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A pipe has no terminal settings, so the guard refuses it before anything is read.
  EXPECT_FALSE(GetPassFrom(fds[0]).ok());
  close(fds[0]);
  close(fds[1]);
}

// A termination signal during the prompt ends the process as it would have, but with
// the terminal as it was.
TEST(TerminalGuardTest, SignalRestoresTheTerminal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const tcflag_t before = pty.lflag();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The exit codes tell the failures apart: 2 means the guard was refused, 3 that the process
      // survived the signal. Success is neither, as the parent expects death by that very signal.
      TerminalGuard guard(pty.slave);
      if (!guard.ok()) _exit(2);
      kill(getpid(), sig);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig << " " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    // The parent still holds the slave open, so it can inspect the settings the dead child left
    // behind.
    EXPECT_EQ(pty.lflag(), before) << sig;
  }
}

TEST(TerminalGuardTest, PutsBackThePreviousSignalHandlers) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  struct sigaction mine = {};
  // Ignoring the signal gives a disposition that differs from the guard's handler and is easy to
  // recognise afterwards.
  mine.sa_handler = SIG_IGN;
  struct sigaction old;
  ASSERT_EQ(sigaction(SIGHUP, &mine, &old), 0);
  {
    TerminalGuard guard(pty.slave);
    ASSERT_TRUE(guard.ok());
    struct sigaction during;
    sigaction(SIGHUP, nullptr, &during);
    EXPECT_NE(during.sa_handler, SIG_IGN);
  }
  struct sigaction after;
  sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  // Dispositions belong to the whole process, so the original one is put back for later tests.
  sigaction(SIGHUP, &old, nullptr);
}

}  // namespace
}  // namespace dravo::password
