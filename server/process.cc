#include "server/process.h"

#include <mutex>

namespace dravo::server {

Process::Process(uint32_t id) {
  row_.id = id;
  row_.db = "NULL";
  row_.startTime = std::chrono::system_clock::now();
}

void Process::SetUser(std::string user, std::string source) {
  std::unique_lock l(lock_);
  row_.user = std::move(user);
  row_.source = std::move(source);
}

void Process::SetHost(std::string host) {
  std::unique_lock l(lock_);
  row_.host = std::move(host);
}

void Process::SetDB(std::string db) {
  std::unique_lock l(lock_);
  row_.db = std::move(db);
}

void Process::UpdateProcess(std::string_view command, std::string info) {
  std::unique_lock l(lock_);
  if (command == "Query") {
    row_.command = "Query";
    // MySQL's state for a statement at work; "starting" would read as stuck before it.
    row_.state = "executing";
    // Swapped, so that the last statement's room goes with `info`: a short text moved
    // in would be copied into it.
    row_.info.swap(info);
  } else {
    row_.command = "Sleep";
    row_.state.clear();
    // A fresh string: assigning to the statement's text would keep its room, and a
    // pooled connection that only pings would hold its largest statement for good.
    std::string("NULL").swap(row_.info);
  }
  row_.startTime = std::chrono::system_clock::now();
}

Process::Row Process::Snapshot() const {
  std::shared_lock l(lock_);
  return row_;
}

}  // namespace dravo::server
