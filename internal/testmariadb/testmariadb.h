// Test support: a private MariaDB server (mariadbd from the Debian mariadb-server
// package) on a data directory of its own made by mariadb-install-db, listening on a
// free loopback port and a socket in that directory, and stopped by its process id.
// It runs without grant tables, so any user name logs in. For tests and benchmarks
// only; a missing program is an error, never a reason to skip.
// Thread-safety: one thread owns a Server; the const methods may be called from any.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "internal/status/status.h"

namespace dravo::testmariadb {

// A loopback TCP port that was free a moment ago, for this server and the others a
// test starts beside it.
Result<int> FreeLoopbackPort();

class Server {
 public:
  // Creates `dir`/mariadb with mariadb-install-db and starts mariadbd on it (UTC
  // session time zone, files readable from `dir` for LOAD DATA INFILE), waiting up to
  // a minute until it answers.
  static Result<std::unique_ptr<Server>> Start(const std::string& dir);
  // Stops the server with SIGTERM (SIGKILL after 20 seconds) and reaps it.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  const std::string& socket() const { return socket_; }

  // Runs `sql` (statements separated by ";") with the mariadb client over TCP;
  // fails with the client's exit status and the server's log on error.
  Status Execute(const std::string& sql) const;
  // Runs `sql` the same way in batch mode without column names and gives what the
  // client printed: one line a row, columns separated by tabs.
  Result<std::string> Query(const std::string& sql) const;

 private:
  explicit Server(std::string dir) : dir_(std::move(dir)) {}
  Result<bool> Launch(const std::string& data, const std::string& log, const std::string& tmp,
                      bool root);
  std::string dir_, socket_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace dravo::testmariadb
