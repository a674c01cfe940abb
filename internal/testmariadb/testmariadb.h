// Test support: a private MariaDB server (mariadbd and mariadb-install-db of the
// Debian package mariadb-server) on a fresh data directory and a free loopback port,
// never the system's service, for tests and benchmarks that check behaviour against
// MariaDB or replay SQL this system writes. Grant tables are skipped, so every client
// is an all-powerful root. A missing program is an error, never a reason to skip.
//
// Thread-safety: a Server is started and stopped by one thread; Execute may be called
// from any thread (each call runs its own client process).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/status/status.h"

namespace dravo::testmariadb {

class Server {
 public:
  // Creates the data directory under a fresh temporary directory and starts mariadbd
  // on 127.0.0.1 with `extra_options` added to its command line; returns once it
  // answers a client.
  static Result<std::unique_ptr<Server>> Start(std::vector<std::string> extra_options = {});
  // Stops the server (by its process id) and removes its directory.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // The temporary directory: data, socket, logs; mariadbd may read files put here
  // (LOAD DATA INFILE).
  const std::string& dir() const { return dir_; }

  // The mariadb client's arguments for this server: TCP to 127.0.0.1 and the port,
  // no option files.
  std::vector<std::string> ClientArgv() const;

  // Runs `sql` (any number of statements, given on standard input, so that nothing
  // in it passes through a shell) with `mariadb --batch --skip-column-names`; gives
  // the client's output, or an error holding it when the client fails.
  Result<std::string> Execute(const std::string& sql) const;

 private:
  Server(std::string dir, std::vector<std::string> extra_options)
      : dir_(std::move(dir)), extra_options_(std::move(extra_options)) {}
  Status launch();

  std::string dir_;
  std::vector<std::string> extra_options_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace dravo::testmariadb
