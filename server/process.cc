#include "server/process.h"

#include <mutex>
#include <utility>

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

void Process::UpdateProcess(std::string_view command, std::shared_ptr<const std::string> info) {
  std::shared_ptr<const std::string> previous;
  {
    std::unique_lock l(lock_);
    if (command == "Query") {
      row_.command = "Query";
      // MySQL's state for a statement at work; "starting" would read as stuck before it.
      row_.state = "executing";
      row_.info.clear();
    } else {
      row_.command = "Sleep";
      row_.state.clear();
      row_.info = "NULL";
      info = nullptr;
    }
    // The last statement's text goes with its handler's: a pooled connection that only
    // pings must not hold its largest statement for good.
    previous = std::exchange(info_, std::move(info));
    row_.startTime = std::chrono::system_clock::now();
  }
}

Process::Row Process::Snapshot() const {
  std::shared_lock l(lock_);
  Row r = row_;
  if (info_ != nullptr) r.info = *info_;
  return r;
}

}  // namespace dravo::server
