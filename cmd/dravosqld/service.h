// The system-service wrapper of dravosqld: runs the program in the foreground or under
// the service manager, tells which of the two it is, gives it a logger that reaches the
// system log, and installs or removes it as a systemd unit.
//
// A service needs no service system to be created or run; only Install and Uninstall
// do ("/run/systemd/system" under the wrapper's root). Not interactive means started by
// the service manager or a daemonizer: the parent is PID 1 (or systemd's INVOCATION_ID
// is set) and standard input is no terminal.
//
// Thread-safety: Run belongs to the main thread; Interactive, Logger and String may be
// called from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/status/status.h"

namespace dravo::cmd {

class Service;

// What the wrapper drives.
class ServiceProgram {
 public:
  virtual ~ServiceProgram() = default;
  virtual Status Start(Service& s) = 0;
  virtual Status Stop(Service& s) = 0;
  // SIGUSR1 arrived while the program ran.
  virtual void Rotate() = 0;
};

struct ServiceConfig {
  std::string Name;
  std::string DisplayName;
  std::string Description;
  // The arguments the service manager starts the program with.
  std::vector<std::string> Arguments;
};

// Where the wrapper looks and what it writes; the defaults are the real system's.
struct ServiceEnv {
  std::string root = "/";           // of /run/systemd/system and /etc/systemd/system
  std::string executable;           // the program's absolute path; empty: this process's
  std::string workingDirectory;     // empty: the current directory
  std::optional<bool> interactive;  // tests: overrides the detection
};

// Writes one line to the system log (and to standard error, which a daemonizer may
// send to a file) under the service's name.
class ServiceLogger {
 public:
  explicit ServiceLogger(std::string ident);
  void Error(std::string_view message) const;
  void Info(std::string_view message) const;

 private:
  std::string ident_;
};

// The option names whose values are paths; install makes them absolute.
const std::vector<std::string>& PathOptions();
// One ExecStart word: quoted, with \ and " escaped, "%" as "%%" and "$" as "$$", so that
// the service manager hands the program exactly `arg`.
std::string EscapeUnitArgument(std::string_view arg);

class Service {
 public:
  // Fails only for an empty name.
  static Result<std::unique_ptr<Service>> New(ServiceProgram& program, ServiceConfig cfg,
                                              ServiceEnv env = {});

  bool Interactive() const { return interactive_; }
  // The logger of a service that runs under the service manager.
  Result<const ServiceLogger*> Logger() const;
  // Start; unless it failed, waits for SIGTERM or SIGINT (SIGUSR1 rotates), then Stop.
  // The caller has blocked the three signals in every thread (BlockServiceSignals).
  Status Run();
  Status Install();
  Status Uninstall();
  // The display name, or the name when it is empty.
  std::string String() const;

  // The unit file Install writes, and where.
  Result<std::string> UnitFile() const;
  std::string UnitPath() const;
  // Whether a service system was found under the root.
  bool HasServiceSystem() const;

 private:
  Service(ServiceProgram& program, ServiceConfig cfg, ServiceEnv env, bool interactive);
  Status systemctl(const std::vector<std::string>& words) const;

  ServiceProgram& program_;
  ServiceConfig cfg_;
  ServiceEnv env_;
  bool interactive_;
  ServiceLogger logger_;
};

// Blocks SIGTERM, SIGINT and SIGUSR1 in the calling thread, and so in every thread it
// starts afterwards; Service::Run takes them with sigwait.
void BlockServiceSignals();

}  // namespace dravo::cmd
