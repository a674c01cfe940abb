// Process: one connection's row of the process list, under its own read/write lock.
//
// Thread-safety: the connection's task writes; any task may read through Snapshot.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

namespace dravo::server {

class Process {
 public:
  struct Row {
    uint32_t id = 0;
    std::string user;
    std::string host;
    std::string db;
    std::string command;
    std::chrono::system_clock::time_point startTime;
    std::string state;
    std::string info;
    std::string source;  // the user's authentication database; not a column
  };

  explicit Process(uint32_t id);

  // The identity the login established: the name, and the database holding it.
  void SetUser(std::string user, std::string source = "");
  void SetHost(std::string host);
  void SetDB(std::string db);
  // "Query" enters the running state ("executing") with `info` as its text, shared with
  // the statement's handler rather than copied; any other command returns to "Sleep".
  void UpdateProcess(std::string_view command, std::shared_ptr<const std::string> info);
  // A consistent copy of the row.
  Row Snapshot() const;

 private:
  mutable std::shared_mutex lock_;
  Row row_;  // all but its info, which Snapshot copies from info_
  // The running statement's text; null while none runs.
  std::shared_ptr<const std::string> info_;
};

}  // namespace dravo::server
