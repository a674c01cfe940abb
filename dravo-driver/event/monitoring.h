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

// Pool events. Types are the texts "ConnectionPoolCreated", "ConnectionPoolCleared",
// "ConnectionPoolClosed", "ConnectionCreated", "ConnectionReady", "ConnectionClosed",
// "ConnectionCheckOutStarted", "ConnectionCheckOutFailed", "ConnectionCheckedOut" and
// "ConnectionCheckedIn".
struct MonitorPoolOptions {
  uint64_t MaxPoolSize = 0;
  uint64_t MinPoolSize = 0;
  uint64_t WaitQueueTimeoutMS = 0;
};

struct PoolEvent {
  std::string Type;
  std::string Address;
  uint64_t ConnectionID = 0;
  MonitorPoolOptions PoolOptions;  // set for "ConnectionPoolCreated" only
  std::string Reason;
};

// Called synchronously by the task that caused the event; must not block.
struct PoolMonitor {
  std::function<void(const PoolEvent&)> Event;
};

struct ServerOpeningEvent {
  std::string Address;
  std::string TopologyID;
};

struct ServerHeartbeatStartedEvent {
  std::string ConnectionID;
  bool Awaited = false;
};

struct ServerHeartbeatSucceededEvent {
  int64_t DurationNanos = 0;
  bsoncore::OwnedDocument Reply;
  std::string ConnectionID;
  bool Awaited = false;
};

struct ServerHeartbeatFailedEvent {
  int64_t DurationNanos = 0;
  std::string Failure;
  std::string ConnectionID;
  bool Awaited = false;
};

// The hooks of server monitoring; any may be left empty. They run on the server's
// heartbeat task (or the task that made the server) and must not block.
struct ServerMonitor {
  std::function<void(const ServerOpeningEvent&)> ServerOpening;
  std::function<void(const ServerHeartbeatStartedEvent&)> ServerHeartbeatStarted;
  std::function<void(const ServerHeartbeatSucceededEvent&)> ServerHeartbeatSucceeded;
  std::function<void(const ServerHeartbeatFailedEvent&)> ServerHeartbeatFailed;
};

}  // namespace dravo::event
