/*
 * Runs a program as a service, and installs or removes the systemd unit that starts it. Install
 * builds the whole unit text before it touches the disk, then writes the file and lets systemctl
 * enable it; Uninstall disables the unit before deleting it. Run starts the program and turns
 * signals into calls on it until a stop signal arrives, which relies on BlockServiceSignals having
 * run before other threads start. The service system is looked for under env_.root, and for a root
 * other than "/" systemctl gets that root and no daemon-reload is sent.
 */
#include "cmd/dravosqld/service.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

#include "internal/procutil/exec.h"

namespace dravo::cmd {

namespace fs = std::filesystem;

namespace {

bool DetectInteractive() {
  // Service managers and daemonizers leave the process to init with no terminal.
  const char* invocation = std::getenv("INVOCATION_ID");
  bool managed = ::getppid() == 1 || (invocation != nullptr && *invocation != '\0');
  // A terminal on standard input outweighs both signs of a manager, so a process whose parent is
  // PID 1 still counts as interactive when it has one.
  return !managed || ::isatty(STDIN_FILENO) == 1;
}

// A value of a unit-file setting other than ExecStart: specifiers are expanded there
// too, and a line break would end the setting.
Result<std::string> UnitValue(std::string_view what, std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c == '\n' || c == '\r') {
      return NewError(fmt::format("{} may not contain a line break", what));
    }
    // Only "%" is doubled here: "100% $HOME" becomes "100%% $HOME". The "$" stays single because
    // variables are expanded in command lines, not in these settings.
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// Joins a path option and its separate value, then makes every path absolute against
// `base`, the directory the service will run in.
std::vector<std::string> AbsolutePathArguments(const std::vector<std::string>& args,
                                               const fs::path& base) {
  const auto& names = PathOptions();
  auto is_path = [&](std::string_view a) {
    return std::find(names.begin(), names.end(), a) != names.end();
  };
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // Joining gives one form to handle below: "--logPath", "logs/a" becomes "--logPath=logs/a".
    // The extra ++i consumes the value so that it isn't emitted twice. A path option that comes
    // last without a value is passed through unchanged.
    if (is_path(arg) && i + 1 < args.size()) arg += "=" + args[++i];
    size_t eq = arg.find('=');
    // The first "=" splits name from value, so a path that itself contains "=" stays whole.
    // Arguments whose name is not in PathOptions are left untouched.
    if (eq != std::string::npos && is_path(std::string_view(arg).substr(0, eq))) {
      fs::path value = arg.substr(eq + 1);
      // Joining with an absolute value yields that value alone, so absolute paths are only
      // normalized. With base "/srv", "../x/./y" becomes "/x/y", and an empty value becomes "/srv"
      // itself.
      fs::path abs = value.empty() ? base : (base / value).lexically_normal();
      std::string text = abs.string();
      // Normalizing keeps a trailing slash, so "logs/" would end in one; it is dropped, except
      // when the path is just "/".
      if (text.size() > 1 && text.back() == '/') text.pop_back();
      arg = arg.substr(0, eq + 1) + text;
    }
    out.push_back(std::move(arg));
  }
  return out;
}

}  // namespace

const std::vector<std::string>& PathOptions() {
  static const std::vector<std::string> names = {
      "--config",          "--logPath",          "--schema",
      "--schemaDirectory", "--sslCAFile",        "--sslPEMKeyFile",
      "--dravo-sslCAFile", "--dravo-sslCRLFile", "--dravo-sslPEMKeyFile",
      "--unixSocketPrefix"};
  return names;
}

std::string EscapeUnitArgument(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '%':
        out += "%%";
        break;
      case '$':
        out += "$$";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // The cast matters where char is signed: bytes of 0x80 and up, as in UTF-8 text, would be
        // negative and get escaped as control characters. A real control character such as 0x1b is
        // written as \x1b.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

ServiceLogger::ServiceLogger(std::string ident) : ident_(std::move(ident)) {}

// The message is passed as an argument, not as the format, so a "%" in it is printed literally.
// The explicit length is needed because a string_view need not end in a null byte.
void ServiceLogger::Error(std::string_view message) const {
  ::syslog(LOG_DAEMON | LOG_ERR, "%s: %.*s", ident_.c_str(), static_cast<int>(message.size()),
           message.data());
  std::cerr << message << std::endl;
}

void ServiceLogger::Info(std::string_view message) const {
  ::syslog(LOG_DAEMON | LOG_INFO, "%s: %.*s", ident_.c_str(), static_cast<int>(message.size()),
           message.data());
  std::cerr << message << std::endl;
}

// The logger takes its name from cfg_, not from the parameter, which has been moved from by then.
// This relies on cfg_ being declared before logger_. The program is held by reference and must
// outlive the service.
Service::Service(ServiceProgram& program, ServiceConfig cfg, ServiceEnv env, bool interactive)
    : program_(program),
      cfg_(std::move(cfg)),
      env_(std::move(env)),
      interactive_(interactive),
      logger_(cfg_.Name) {}

Result<std::unique_ptr<Service>> Service::New(ServiceProgram& program, ServiceConfig cfg,
                                              ServiceEnv env) {
  if (cfg.Name.empty()) return NewError("no service name");
  bool interactive = env.interactive.value_or(DetectInteractive());
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<Service>(
      new Service(program, std::move(cfg), std::move(env), interactive));
}

// The pointer refers to a member, so it is valid only while this Service exists.
Result<const ServiceLogger*> Service::Logger() const { return &logger_; }

std::string Service::String() const {
  return cfg_.DisplayName.empty() ? cfg_.Name : cfg_.DisplayName;
}

bool Service::HasServiceSystem() const {
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path count as false instead of throwing.
  // The appended path has no leading slash, since an absolute one would replace the root.
  return fs::is_directory(fs::path(env_.root) / "run/systemd/system", ec);
}

std::string Service::UnitPath() const {
  return (fs::path(env_.root) / "etc/systemd/system" / (cfg_.Name + ".service")).string();
}

Result<std::string> Service::UnitFile() const {
  std::error_code ec;
  std::string exe = env_.executable;
  if (exe.empty()) {
    // This link names the binary that is running, whatever name or relative path it was started
    // by.
    exe = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) return NewError("cannot find the program's path: " + ec.message());
  }
  std::string cwd = env_.workingDirectory;
  if (cwd.empty()) {
    cwd = fs::current_path(ec).string();
    if (ec) return NewError("cannot read the working directory: " + ec.message());
  }
  // The directory used here is also written as WorkingDirectory, so relative paths keep the
  // meaning they have at install time.
  std::vector<std::string> args = AbsolutePathArguments(cfg_.Arguments, cwd);
  std::string exec = EscapeUnitArgument(exe);
  for (const std::string& a : args) exec += " " + EscapeUnitArgument(a);
  DRAVO_ASSIGN_OR_RETURN(std::string description, UnitValue("the description", cfg_.Description));
  DRAVO_ASSIGN_OR_RETURN(std::string dir, UnitValue("the working directory", cwd));
  return fmt::format(
      "[Unit]\n"
      "Description={}\n"
      "After=network-online.target\n"
      "Wants=network-online.target\n"
      "\n"
      "[Service]\n"
      "Type=simple\n"
      "WorkingDirectory={}\n"
      "ExecStart={}\n"
      "Restart=on-failure\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n",
      description.empty() ? cfg_.Name : description, dir, exec);
}

// The first word names the operation in error messages, so the list must not be empty. With
// another root, --root makes systemctl work on the unit files below that directory.
Status Service::systemctl(const std::vector<std::string>& words) const {
  DRAVO_ASSIGN_OR_RETURN(std::string path, procutil::LookPath("systemctl"));
  std::vector<std::string> argv = {"systemctl"};
  if (env_.root != "/") argv.push_back("--root=" + env_.root);
  argv.insert(argv.end(), words.begin(), words.end());
  auto r = procutil::RunProgram(path, argv, procutil::RunBounds{});
  if (!r.ok()) return Wrap(r.status(), "systemctl " + words.front());
  return Status::OK();
}

Status Service::Install() {
  if (!HasServiceSystem()) return NewError("no service system found");
  std::error_code ec;
  if (fs::exists(UnitPath(), ec)) {
    return NewError(fmt::format("{} is already installed at {}", cfg_.Name, UnitPath()));
  }
  // Building the text first means that a rejected description or directory leaves no file behind.
  DRAVO_ASSIGN_OR_RETURN(std::string unit, UnitFile());
  fs::create_directories(fs::path(UnitPath()).parent_path(), ec);
  if (ec) return NewError("cannot create " + fs::path(UnitPath()).parent_path().string());
  // Options (passwords among them) are kept in the unit: only root may read it.
  int fd = ::open(UnitPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // O_EXCL makes the open fail if the file appeared after the check above, so an existing unit is
  // never overwritten.
  if (fd < 0)
    return NewError(fmt::format("cannot create {}: {}", UnitPath(), std::strerror(errno)));
  ::fchmod(fd, 0600);
  size_t done = 0;
  // A write may take only part of the data, so the loop goes on from the first unwritten byte.
  while (done < unit.size()) {
    ssize_t n = ::write(fd, unit.data() + done, unit.size() - done);
    if (n <= 0) {
      // The error code is saved because close and unlink may change errno. Removing the partial
      // file also keeps a later Install from reporting it as already installed.
      int err = errno;
      ::close(fd);
      ::unlink(UnitPath().c_str());
      return NewError(fmt::format("cannot write {}: {}", UnitPath(), std::strerror(err)));
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!cfg_.Arguments.empty()) {
    std::cerr << "WARNING: the options given to install are stored in " << UnitPath()
              << " and, while the service runs, are visible on its command line to every local "
                 "user; keep secrets such as passwords in a configuration file (--config)"
              << std::endl;
  }
  // A unit under another root does not concern the running manager, so only the real root needs a
  // reload, done before the unit is enabled.
  if (env_.root == "/") DRAVO_RETURN_IF_ERROR(systemctl({"daemon-reload"}));
  return systemctl({"enable", cfg_.Name + ".service"});
}

Status Service::Uninstall() {
  if (!HasServiceSystem()) return NewError("no service system found");
  std::error_code ec;
  if (!fs::exists(UnitPath(), ec)) return NewError(fmt::format("{} is not installed", cfg_.Name));
  // If disabling fails, the file is still in place and Uninstall can be called again.
  DRAVO_RETURN_IF_ERROR(systemctl({"disable", cfg_.Name + ".service"}));
  // remove returns false without an error when the file is already gone, so both results are
  // checked.
  if (!fs::remove(UnitPath(), ec) || ec) {
    return NewError(fmt::format("cannot remove {}: {}", UnitPath(), ec.message()));
  }
  if (env_.root == "/") DRAVO_RETURN_IF_ERROR(systemctl({"daemon-reload"}));
  return Status::OK();
}

// Call this before creating threads, since a new thread inherits the mask of its creator. A thread
// with these signals unblocked could receive one directly, and Run would then not see it.
void BlockServiceSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Status Service::Run() {
  // If Start fails, its error is returned at once and Stop is not called.
  DRAVO_RETURN_IF_ERROR(program_.Start(*this));
  // These must be the same signals that BlockServiceSignals blocks, as sigwait requires them to be
  // blocked.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  for (;;) {
    int sig = 0;
    // sigwait returns an error number instead of setting errno; on failure sig holds no signal, so
    // the wait is repeated.
    if (::sigwait(&set, &sig) != 0) continue;
    if (sig == SIGUSR1) {
      program_.Rotate();
      continue;
    }
    break;
  }
  return program_.Stop(*this);
}

}  // namespace dravo::cmd
