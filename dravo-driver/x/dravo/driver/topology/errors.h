// The errors that leave the driver's connection layer: a connection's failed opening,
// read, write or close; the pool's own failures; the time-out while waiting for a
// pooled connection; and a failed server selection. Each carries the error it wraps
// (Unwrap), which callers examine to find the cause. Immutable once made.
#pragma once

#include <string>

#include "dravo-driver/dravo/description/topology.h"
#include "internal/status/status.h"

namespace dravo::topology {

// "connection(<id>) <message>: <wrapped>". A failed opening has an empty id and the
// handshake mark, which makes the message "error occured during connection handshake".
class ConnectionError : public Error {
 public:
  ConnectionError(std::string id, Status wrapped, std::string message, bool init = false);
  std::string Message() const override;
  const Status& Unwrap() const { return Wrapped; }

  std::string ConnectionID;
  Status Wrapped;
  bool init;
  std::string message;
};
Status MakeConnectionError(std::string id, Status wrapped, std::string message, bool init = false);

// "server selection error: <wrapped>, current topology: { <description> }".
class ServerSelectionError : public Error {
 public:
  ServerSelectionError(description::Topology desc, Status wrapped);
  std::string Message() const override;
  const Status& Unwrap() const { return Wrapped; }

  description::Topology Desc;
  Status Wrapped;
};

// "timed out while checking out a connection from connection pool: <wrapped>".
class WaitQueueTimeoutError : public Error {
 public:
  explicit WaitQueueTimeoutError(Status wrapped);
  std::string Message() const override;
  const Status& Unwrap() const { return Wrapped; }

  Status Wrapped;
};

class PoolError : public Error {
 public:
  explicit PoolError(std::string text) : Error(std::move(text)) {}
};

// Fixed errors, compared by identity.
const Status& ErrConnectionClosed();        // connection(<closed>) connection is closed
const Status& ErrPoolConnected();           // attempted to Connect to an already connected pool
const Status& ErrPoolDisconnected();        // attempted to check out a connection from closed ...
const Status& ErrWrongPool();               // connection does not belong to this pool
const Status& ErrServerClosed();            // server is closed
const Status& ErrServerConnected();         // server is connected
const Status& ErrSubscribeAfterClosed();    // cannot subscribe after closeConnection
const Status& errCheckCancelled();          // server check cancelled
const Status& errResponseTooLarge();        // length of read message too large
const Status& ErrTopologyClosed();          // topology is closed
const Status& ErrTopologyConnected();       // topology is connected or connecting
const Status& ErrServerSelectionTimeout();  // server selection timeout

// The error a ConnectionError, WaitQueueTimeoutError or ServerSelectionError wraps;
// ok for any other error.
Status Unwrap(const Status& err);

}  // namespace dravo::topology
