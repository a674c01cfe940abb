/*
 * Finds programs in PATH and runs one as a child process, returning what it writes to standard
 * output. RunProgram connects a pipe to the child, spawns it in a process group of its own and
 * loops until the output has ended and the child has exited, or until a bound or an error stops
 * it. Every way out of that loop goes through the same ending: kill the group, reap the child,
 * then report. The small helper types release descriptors and spawn settings on early returns.
 */
#include "internal/procutil/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "internal/textfmt/duration.h"
#include "internal/textfmt/quote.h"

extern char** environ;

namespace dravo::procutil {
namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(int err) {
  char buf[256];
  // This form of strerror_r may return a fixed string and leave buf untouched, so the returned
  // pointer is what counts.
  return std::string(strerror_r(err, buf, sizeof buf));
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // Directories can pass the X_OK check too, hence the test for a regular file.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Owns the spawn attributes and file actions of one start.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Resetting fd_ makes a second call harmless, so RunProgram can close an end early and leave the
  // rest to the destructor.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string ExitText(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return "exit status " + std::to_string(info.si_status);
  const char* name = sigabbrev_np(info.si_status);
  return std::string("signal: ") + (name != nullptr ? name : std::to_string(info.si_status));
}

// The child as a zombie: its exit is known but its process group id cannot be reused
// before it is reaped, so the group can still be killed safely.
bool Exited(pid_t pid, siginfo_t* info) {
  // With WNOHANG, waitid also returns 0 when the child is still running; the cleared si_pid tells
  // that case from a real exit.
  info->si_pid = 0;
  return waitid(P_PID, static_cast<id_t>(pid), info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info->si_pid == pid;
}

}  // namespace

Result<std::string> LookPath(std::string_view name) {
  // A name with a slash is returned unchecked; a missing file shows up when it is run.
  if (name.find('/') != std::string_view::npos) return std::string(name);
  const char* path_env = getenv("PATH");
  std::string_view dirs = path_env != nullptr ? path_env : "";
  // An empty name would otherwise form candidates such as "/bin/"; clearing the list leads
  // straight to the error.
  if (name.empty()) dirs = {};
  for (;;) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = std::string(dir) + "/" + std::string(name);
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos || dirs.empty()) break;
    dirs.remove_prefix(colon + 1);
  }
  return NewError("exec: " + textfmt::Quote(name) + ": executable file not found in $PATH");
}

Result<std::string> RunProgram(const std::string& path, const std::vector<std::string>& args,
                               const RunBounds& bounds) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return NewError("fork/exec " + path + ": " + ErrnoText(errno));
  // A process started with a standard descriptor closed would get the pipe there, and
  // the child's own set-up of 0 and 1 would then overwrite it: keep both ends above 2.
  for (int& fd : fds) {
    if (fd > 2) continue;
    // Asks for the lowest free descriptor from 3 up, so the copy can never land on 0, 1 or 2.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = moved;
  }
  if (fds[0] < 0 || fds[1] < 0) {
    int err = errno;
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
    return NewError("fork/exec " + path + ": " + ErrnoText(err));
  }
  Descriptor read_end(fds[0]), write_end(fds[1]);

  SpawnSetup setup;
  // The actions run in the order they are added: the pipe must be copied to 1 before everything
  // from 3 up is closed.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), 1);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  // Group 0 means a new group whose id is the child's own pid, which is why kill can later address
  // it as -pid.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  // posix_spawn returns the error code itself, so rc is used here and not errno.
  if (rc != 0) return NewError("fork/exec " + path + ": " + ErrnoText(rc));
  // While the parent held a write end, read would never report the end of the output.
  write_end.Close();

  const Clock::time_point deadline = Clock::now() + bounds.timeout;
  std::string output;
  Status failure;
  bool eof = false;
  siginfo_t info;
  for (;;) {
    // Both conditions are needed: a background process that keeps the pipe open holds eof back
    // even after the child itself has exited.
    if (eof && Exited(pid, &info)) break;
    // Rounding up turns a remaining 0.4 ms into 1 ms, so poll is not called with a zero wait just
    // before the deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      failure =
          NewError("no result within the limit of " + textfmt::FormatDuration(bounds.timeout));
      break;
    }
    if (eof) {
      // The output is closed but the program still runs: look again shortly.
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
      continue;
    }
    pollfd p{read_end.get(), POLLIN, 0};
    // Waits at most one second at a time, which also keeps the value within int; the loop then
    // works out the remaining time again.
    int ready = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) {
      failure = NewError("reading the output: " + ErrnoText(errno));
      break;
    }
    if (ready <= 0) continue;
    char buf[65536];
    ssize_t n = read(read_end.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      failure = NewError("reading the output: " + ErrnoText(errno));
      break;
    }
    if (n == 0) {
      eof = true;
      continue;
    }
    // Checked before appending, so output of exactly max_output bytes is accepted and one byte
    // more fails.
    if (output.size() + static_cast<size_t>(n) > bounds.max_output) {
      failure =
          NewError("output exceeds the limit of " + std::to_string(bounds.max_output) + " bytes");
      break;
    }
    output.append(buf, static_cast<size_t>(n));
  }
  // Whatever happened, nothing the program started outlives the call, and the child is
  // reaped: killing the group while the leader is unreaped cannot hit a reused id.
  kill(-pid, SIGKILL);
  read_end.Close();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Must come before info is read: info describes the exit only when the loop ended through
  // Exited.
  if (!failure.ok()) return failure;
  if (info.si_code != CLD_EXITED || info.si_status != 0) return NewError(ExitText(info));
  return output;
}

}  // namespace dravo::procutil
