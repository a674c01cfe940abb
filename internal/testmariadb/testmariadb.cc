#include "internal/testmariadb/testmariadb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "internal/testkdc/testkdc.h"

namespace dravo::testmariadb {

namespace {

constexpr const char* kServer = "/usr/sbin/mariadbd";
constexpr const char* kInstall = "/usr/bin/mariadb-install-db";
constexpr const char* kClient = "/usr/bin/mariadb";

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 3000; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// A server started by root would refuse to run as root without this.
std::vector<std::string> AsRoot() {
  if (::geteuid() == 0) return {"--user=root"};
  return {};
}

}  // namespace

Result<std::unique_ptr<Server>> Server::Start(std::vector<std::string> extra_options) {
  char tmpl[] = "/tmp/dravo-mariadb-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return NewError(Errno("mkdtemp"));
  std::unique_ptr<Server> server(new Server(tmpl, std::move(extra_options)));
  std::vector<std::string> install = {kInstall, "--no-defaults",
                                      "--datadir=" + server->dir_ + "/data",
                                      "--auth-root-authentication-method=normal", "--skip-test-db"};
  for (std::string& a : AsRoot()) install.push_back(std::move(a));
  DRAVO_ASSIGN_OR_RETURN(testkdc::Run init, testkdc::RunProgram(install));
  if (init.status != 0) return NewError("mariadb-install-db failed: " + init.out);
  // A port taken by someone else between the probe and the bind fails the start-up;
  // another port is tried.
  for (int attempt = 0;; ++attempt) {
    Status s = server->launch();
    if (s.ok()) return server;
    if (attempt == 2) return s;
  }
}

Status Server::launch() {
  DRAVO_ASSIGN_OR_RETURN(port_, testkdc::FreePort());
  std::vector<std::string> args = {kServer,
                                   "--no-defaults",
                                   "--datadir=" + dir_ + "/data",
                                   "--port=" + std::to_string(port_),
                                   "--socket=" + dir_ + "/mariadb.sock",
                                   "--pid-file=" + dir_ + "/mariadb.pid",
                                   "--bind-address=127.0.0.1",
                                   "--secure-file-priv=" + dir_,
                                   "--skip-grant-tables",
                                   "--skip-log-bin",
                                   "--innodb-buffer-pool-size=64M",
                                   "--log-error=" + dir_ + "/mariadbd.log"};
  for (std::string& a : AsRoot()) args.push_back(std::move(a));
  // Later options win, so the caller's override the defaults above.
  args.insert(args.end(), extra_options_.begin(), extra_options_.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) return NewError(Errno("fork"));
  if (pid_ == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  for (int i = 0; i < 600; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return NewError("mariadbd exited at start-up; see " + dir_ + "/mariadbd.log");
    }
    if (Execute("DO 1").ok()) return Status::OK();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Stop(pid_);
  pid_ = -1;
  return NewError("mariadbd did not answer on port " + std::to_string(port_) + "; see " + dir_ +
                  "/mariadbd.log");
}

Server::~Server() {
  Stop(pid_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::vector<std::string> Server::ClientArgv() const {
  return {kClient, "--no-defaults", "--protocol=TCP", "-h127.0.0.1",
          "-P" + std::to_string(port_), "-uroot"};
}

Result<std::string> Server::Execute(const std::string& sql) const {
  std::vector<std::string> argv = ClientArgv();
  argv.push_back("--batch");
  argv.push_back("--skip-column-names");
  DRAVO_ASSIGN_OR_RETURN(testkdc::Run r, testkdc::RunProgram(argv, {}, sql));
  if (r.status != 0) return NewError("mariadb client failed: " + r.out);
  return r.out;
}

}  // namespace dravo::testmariadb
