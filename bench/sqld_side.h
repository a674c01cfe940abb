// dravosqld as a process of its own (the release build's, DRAVOSQLD or the path the
// build gives) over the DravoDB test peer holding a directory of documents, for the
// benchmarks beside MariaDB.
// Thread-safety: one thread owns a DravoSide.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/side_by_side.h"
#include "internal/testmariadb/testmariadb.h"
#include "internal/testpeer/testpeer.h"

namespace dravo::bench {

inline std::string SqldPath() {
  const char* env = std::getenv("DRAVOSQLD");
  return env != nullptr && *env != '\0' ? env : DRAVOSQLD_PATH;
}

// The peer over dir/data (a directory per database, a file of documents per
// collection), and dravosqld over it with the schema file, its log and output in dir,
// its UNIX socket in dir/sock. Other peer arguments replace the data directory;
// `sqld_args` go to dravosqld after its own; `uri_options` follow the peer's address in
// dravosqld's connection string to the database ("?compressors="); `sqld` is the
// server's program (another build's, to compare two).
struct DravoSide {
  std::unique_ptr<testpeer::PeerProcess> peer;
  pid_t pid = -1;
  std::string port, error;

  DravoSide(const std::string& dir, const std::string& schema,
            std::vector<std::string> peer_args = {}, const std::vector<std::string>& sqld_args = {},
            const std::string& uri_options = "", const std::string& sqld = SqldPath()) {
    if (peer_args.empty()) peer_args = {"--data", dir + "/data"};
    // Loading half a million documents takes the peer a while.
    auto started = testpeer::PeerProcess::Start(peer_args, std::chrono::minutes(5));
    if (!started.ok()) {
      error = started.status().ToString();
      return;
    }
    peer = std::move(*started);
    auto free_port = testmariadb::FreeLoopbackPort();
    if (!free_port.ok()) {
      error = free_port.status().ToString();
      return;
    }
    port = std::to_string(*free_port);
    std::string log = dir + "/dravosqld.log", out = dir + "/dravosqld.out";
    Run("mkdir -p " + dir + "/sock");
    std::vector<std::string> args = {
        sqld,
        "--dravo-uri",
        peer->address() + (uri_options.empty() ? "" : "/" + uri_options),
        "--schema",
        schema,
        "--addr",
        "127.0.0.1:" + port,
        "--unixSocketPrefix",
        dir + "/sock",
        "--logPath",
        log};
    args.insert(args.end(), sqld_args.begin(), sqld_args.end());
    pid = ::fork();
    if (pid < 0) {
      error = "fork failed";
      return;
    }
    if (pid == 0) {
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (testpeer::ReadFile(log).find("waiting for connections") == std::string::npos) {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        pid = -1;
        error = "dravosqld exited: " + testpeer::ReadFile(out) + testpeer::ReadFile(log);
        return;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        error = "dravosqld did not start: " + testpeer::ReadFile(log);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::string Socket(const std::string& dir) const { return dir + "/sock/mysql.sock"; }
  ~DravoSide() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 400; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

}  // namespace dravo::bench
