// Helpers of the schema tests: a logger whose lines are kept in memory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "log/log.h"
#include "log/test_util.h"

namespace dravo::schema::testing {

// A root logger at the highest level over memory; Lines() gives each line as
// its severity letter, a blank and the message.
class CapturedLog {
 public:
  CapturedLog()
      : writer_(std::make_shared<log::testing::MemoryWriter>()),
        root_("SCHEMA", writer_, Options()) {
    root_.SetVerbosity(log::kDev);
  }

  const log::Logger& logger() const { return root_; }
  void SetVerbosity(log::Verbosity v) { root_.SetVerbosity(v); }

  std::vector<std::string> Lines() {
    root_.Flush();
    std::vector<std::string> lines;
    std::string data = writer_->data();
    size_t start = 0;
    while (start < data.size()) {
      size_t end = data.find('\n', start);
      if (end == std::string::npos) end = data.size();
      std::string line = data.substr(start, end - start);
      start = end + 1;
      // "<time> W SCHEMA     message"
      size_t sev = line.find(' ');
      if (sev == std::string::npos || sev + 14 > line.size()) continue;
      lines.push_back(line.substr(sev + 1, 1) + " " + line.substr(sev + 14));
    }
    return lines;
  }

 private:
  static log::LoggerOptions Options() {
    log::LoggerOptions options;
    options.buffer.timer = std::make_shared<log::testing::ManualFlushTimer>();
    options.redirect_fds = {};
    return options;
  }

  std::shared_ptr<log::testing::MemoryWriter> writer_;
  log::ParentLogger root_;
};

}  // namespace dravo::schema::testing
