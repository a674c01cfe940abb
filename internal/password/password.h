// The schema tool's password prompt: from the terminal without echo, or byte by byte
// from standard input when that is not a terminal. One prompt at a time per process:
// the terminal guard keeps the saved terminal state in process-wide storage so that
// its signal handlers can put it back.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>

#include "internal/status/status.h"

namespace dravo::password {

// "password prompt interrupted": Ctrl-C at the terminal. Compare with Status::Is.
const Status& ErrInterrupted();

// Writes "Enter password:" to standard error, reads the password from the terminal
// (GetPass) or from standard input (readPassFromStdin), then ends the prompt's line.
// Fails when the read fails or is interrupted; the terminal is restored either way.
Result<std::string> Prompt();

// Reads a password from the terminal on standard input, in raw mode without echo.
Result<std::string> GetPass();
// The same on any terminal descriptor.
Result<std::string> GetPassFrom(int fd);

// Reads a password from standard input up to its end or a line end.
Result<std::string> readPassFromStdin();
// The same on any descriptor.
Result<std::string> readPassFrom(int fd);

// Puts a terminal into raw mode without echo and restores its saved state when it
// goes out of scope, and also when SIGINT, SIGTERM, SIGHUP or SIGQUIT arrive before
// that: the handler restores the terminal, then lets the signal take its ordinary
// course. Only one guard may exist at a time.
class TerminalGuard {
 public:
  // Check ok() afterwards: a descriptor that is no terminal is refused.
  explicit TerminalGuard(int fd);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  const Status& status() const { return status_; }
  bool ok() const { return status_.ok(); }

 private:
  int fd_;
  Status status_;
  bool raw_ = false;
  bool handlers_ = false;
  struct sigaction previous_[4] = {};
};

}  // namespace dravo::password
