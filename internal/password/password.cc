/*
 * Reads a password byte by byte, either from a terminal switched to raw mode or from any other
 * descriptor, and prompts for it on standard error. Prompt picks the path by asking whether
 * standard input is a terminal. On the terminal path a TerminalGuard saves the settings in
 * process-wide variables, which both its destructor and the signal handler use to put them back.
 * The two read loops share ReadByte but differ in how they treat Ctrl-C and long input.
 */
#include "internal/password/password.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/log.h"

namespace dravo::password {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
static_assert(sizeof(kSignals) / sizeof(kSignals[0]) == 4);

// The longest password the terminal reader collects; further bytes are dropped.
constexpr size_t kMaxTerminalPassword = 512;

// The state a signal handler restores. Plain storage: the handler may read it at any
// moment, and tcsetattr is safe to call from a handler.
struct termios g_saved;
volatile sig_atomic_t g_saved_fd = -1;

// The signal stays blocked while its handler runs, so raise only marks it pending; the default
// action set just before takes effect when the handler returns.
void RestoreAndRaise(int sig) {
  int fd = g_saved_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &g_saved);
  // The ordinary course of the signal: default action, delivered again on return.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

Status ReadError(int err) {
  return NewError(std::string("error reading password: ") + strerror(err));
}

// One byte from fd, retried on EINTR: 1 with the byte, 0 at the end, -1 on error.
int ReadByte(int fd, unsigned char* byte) {
  for (;;) {
    ssize_t n = read(fd, byte, 1);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

const Status& ErrInterrupted() {
  static const Status* err = new Status(NewError("password prompt interrupted"));
  return *err;
}

// The settings are stored before the descriptor, and both before the handlers are installed, so a
// handler that sees a descriptor also finds complete settings. If setting raw mode fails,
// handlers_ is already true and the destructor still removes the handlers.
TerminalGuard::TerminalGuard(int fd) : fd_(fd) {
  struct termios current;
  if (tcgetattr(fd, &current) != 0) {
    status_ = NewError(std::string("cannot read the terminal's settings: ") + strerror(errno));
    return;
  }
  g_saved = current;
  g_saved_fd = fd;
  struct sigaction on_signal = {};
  on_signal.sa_handler = RestoreAndRaise;
  sigemptyset(&on_signal.sa_mask);
  // Blocks all four signals during the handler, so that a second one cannot interrupt the restore.
  for (int sig : kSignals) sigaddset(&on_signal.sa_mask, sig);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &on_signal, &previous_[i]);
  }
  handlers_ = true;
  struct termios raw = current;
  // Raw mode also turns off signal keys and carriage return translation: Ctrl-C arrives as byte 3
  // and Enter as '\r', which GetPassFrom handles itself.
  cfmakeraw(&raw);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    status_ = NewError(std::string("cannot set the terminal's mode: ") + strerror(errno));
    return;
  }
  raw_ = true;
}

TerminalGuard::~TerminalGuard() {
  if (raw_) tcsetattr(fd_, TCSANOW, &g_saved);
  if (handlers_) {
    // A handler already running sees the state it needs until the handlers are gone.
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
    g_saved_fd = -1;
  }
}

Result<std::string> GetPassFrom(int fd) {
  TerminalGuard guard(fd);
  if (!guard.ok()) return guard.status();
  std::string pass;
  for (;;) {
    unsigned char b;
    int n = ReadByte(fd, &b);
    // The guard is a local, so this and every other return below restores the terminal.
    if (n < 0) return ReadError(errno);
    if (n == 0 || b == '\r' || b == '\n') break;
    if (b == 3) return ErrInterrupted();
    if (b == 0) continue;
    if (b == 8 || b == 127) {
      if (!pass.empty()) pass.pop_back();
      continue;
    }
    // Bytes past the limit are dropped but reading goes on to the line end; a backspace then
    // removes the last byte that was kept.
    if (pass.size() < kMaxTerminalPassword) pass.push_back(static_cast<char>(b));
  }
  return pass;
}

Result<std::string> GetPass() { return GetPassFrom(STDIN_FILENO); }

// Unlike GetPassFrom, byte 3 or 4 ends the input and returns what was collected, and no length
// limit applies. Reading one byte at a time leaves whatever follows the line end unread in the
// descriptor.
Result<std::string> readPassFrom(int fd) {
  std::string pass;
  for (;;) {
    unsigned char b;
    int n = ReadByte(fd, &b);
    if (n < 0) return ReadError(errno);
    if (n == 0) break;
    switch (b) {
      case 0:
        continue;
      case 3:
      case 4:
      case 10:
      case 13:
        return pass;
      case 8:
      case 127:
        if (!pass.empty()) pass.pop_back();
        continue;
      default:
        pass.push_back(static_cast<char>(b));
    }
  }
  return pass;
}

Result<std::string> readPassFromStdin() { return readPassFrom(STDIN_FILENO); }

Result<std::string> Prompt() {
  Result<std::string> pass = NewError("no password read");
  if (isatty(STDIN_FILENO)) {
    log::GlobalLogger()->Infof(log::kDev,
                               "standard input is a terminal; reading password from terminal");
    WriteAll(STDERR_FILENO, "Enter password:");
    pass = GetPass();
  } else {
    log::GlobalLogger()->Infof(log::kAlways, "reading password from standard input");
    WriteAll(STDERR_FILENO, "Enter password:");
    pass = readPassFromStdin();
  }
  // Enter is not echoed in raw mode, so the line is ended here, after failed reads as well.
  WriteAll(STDERR_FILENO, "\n");
  return pass;
}

}  // namespace dravo::password
