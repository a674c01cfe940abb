#include "internal/testmariadb/testmariadb.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "internal/procutil/exec.h"

namespace dravo::testmariadb {

namespace {

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string Tail(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string s = ss.str();
  return s.size() > 4000 ? s.substr(s.size() - 4000) : s;
}

}  // namespace

Result<int> FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return NewError(Errno("socket"));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0;
  ::close(fd);
  if (!ok) return NewError(Errno("bind"));
  return static_cast<int>(ntohs(sa.sin_port));
}

namespace {

// The statements go in as one argument of the client, never through a shell.
Result<std::string> Client(int port, const std::string& sql, bool batch = false) {
  std::vector<std::string> argv = {"mariadb", "--no-defaults", "--protocol=TCP", "-h127.0.0.1",
                                   "-P" + std::to_string(port), "-uroot"};
  if (batch) {
    argv.push_back("--batch");
    argv.push_back("--skip-column-names");
  }
  argv.push_back("-e");
  argv.push_back(sql);
  return procutil::RunProgram("/usr/bin/mariadb", argv,
                              procutil::RunBounds{std::chrono::seconds(120), size_t{1} << 20});
}

}  // namespace

Result<std::unique_ptr<Server>> Server::Start(const std::string& dir) {
  std::unique_ptr<Server> s(new Server(dir));
  const std::string data = dir + "/mariadb", log = dir + "/mariadbd.log", tmp = dir + "/tmp";
  // Temporary tables go beside the data, not in the shared /tmp: bootstraps of servers
  // that start side by side have failed there, losing their own temporary tables.
  std::error_code made;
  std::filesystem::create_directories(tmp, made);
  if (made) return NewError("cannot create " + tmp + ": " + made.message());
  // mariadbd refuses to run as root unless told to; as anyone else it runs as itself.
  const bool root = ::geteuid() == 0;
  std::vector<std::string> install = {"mariadb-install-db", "--no-defaults", "--datadir=" + data,
                                      "--auth-root-authentication-method=normal", "--skip-test-db",
                                      "--tmpdir=" + tmp};
  if (root) install.push_back("--user=root");
  auto installed = procutil::RunProgram("/usr/bin/mariadb-install-db", install,
                                        procutil::RunBounds{std::chrono::seconds(120)});
  if (!installed.ok()) {
    return NewError("mariadb-install-db (package mariadb-server) failed: " +
                    installed.status().ToString());
  }
  // A free port can be taken by another process before mariadbd binds it (servers of
  // tests that run side by side): then it starts again on another.
  for (int attempt = 0;; ++attempt) {
    DRAVO_ASSIGN_OR_RETURN(bool started, s->Launch(data, log, tmp, root));
    if (started) return s;
    if (attempt == 4 || Tail(log).find("Address already in use") == std::string::npos) {
      return NewError("mariadbd ended at start: " + Tail(log));
    }
  }
}

// Starts mariadbd on a free port: true once it answers, false when it ended at start
// (its log says why).
Result<bool> Server::Launch(const std::string& data, const std::string& log,
                            const std::string& tmp, bool root) {
  std::error_code removed;
  std::filesystem::remove(log, removed);
  DRAVO_ASSIGN_OR_RETURN(port_, FreeLoopbackPort());
  socket_ = dir_ + "/mariadb.sock";
  std::vector<std::string> args = {"/usr/sbin/mariadbd",
                                   "--no-defaults",
                                   "--datadir=" + data,
                                   "--port=" + std::to_string(port_),
                                   "--socket=" + socket_,
                                   "--pid-file=" + dir_ + "/mariadbd.pid",
                                   "--bind-address=127.0.0.1",
                                   "--secure-file-priv=" + dir_,
                                   "--tmpdir=" + tmp,
                                   "--skip-grant-tables",
                                   "--skip-name-resolve",
                                   "--skip-log-bin",
                                   "--default-time-zone=+00:00",
                                   "--character-set-server=utf8mb4",
                                   "--collation-server=utf8mb4_general_ci",
                                   "--innodb-buffer-pool-size=128M",
                                   "--log-error=" + log};
  if (root) args.push_back("--user=root");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return NewError(Errno("fork"));
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  pid_ = pid;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == pid) {
      pid_ = -1;
      return false;
    }
    if (Client(port_, "DO 1").ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return NewError("mariadbd did not answer within a minute: " + Tail(log));
}

Server::~Server() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 2000; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

Result<std::string> Server::Query(const std::string& sql) const {
  auto r = Client(port_, sql, true);
  if (!r.ok()) {
    return NewError("mariadb client: " + r.status().ToString() + "; " +
                    Tail(dir_ + "/mariadbd.log"));
  }
  return r;
}

Status Server::Execute(const std::string& sql) const { return Query(sql).status(); }

}  // namespace dravo::testmariadb
