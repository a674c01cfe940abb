// Command-monitoring events: what a command monitor is told before a command is
// sent and after its reply (or failure) arrives. Events are plain values; the
// documents they carry are copies owned by the event.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "internal/concurrency/context.h"

namespace dravo::event {

struct CommandStartedEvent {
  bsoncore::OwnedDocument Command;  // empty when the command is redacted
  std::string DatabaseName;
  std::string CommandName;
  int64_t RequestID = 0;
  std::string ConnectionID;
};

struct CommandFinishedEvent {
  int64_t DurationNanos = 0;
  std::string CommandName;
  int64_t RequestID = 0;
  std::string ConnectionID;
};

struct CommandSucceededEvent {
  CommandFinishedEvent Finished;
  bsoncore::OwnedDocument Reply;  // empty when the command is redacted
};

struct CommandFailedEvent {
  CommandFinishedEvent Finished;
  std::string Failure;
};

// Any callback may be left empty. Callbacks run synchronously on the task that
// runs the command.
struct CommandMonitor {
  std::function<void(const ContextPtr&, const CommandStartedEvent&)> Started;
  std::function<void(const ContextPtr&, const CommandSucceededEvent&)> Succeeded;
  std::function<void(const ContextPtr&, const CommandFailedEvent&)> Failed;
};

}  // namespace dravo::event
