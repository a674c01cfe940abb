// CancellationListener: aborts a connection's blocking read or write when the
// caller's context is cancelled. The connection runs Listen on a task of its own
// around each read or write and calls StopListening once it has returned; each
// Listen is matched by exactly one StopListening. A passed deadline does not abort
// through the listener (the connection's own deadlines handle that).
#pragma once

#include <functional>

#include "internal/concurrency/channel.h"
#include "internal/concurrency/context.h"

namespace dravo::internal {

class CancellationListener {
 public:
  CancellationListener() : done_(0) {}

  // Blocks until the context ends or StopListening is called. On cancellation it
  // calls `abort` once, then still waits for StopListening so that it never blocks.
  void Listen(const Context& ctx, const std::function<void()>& abort);
  // Ends the listening period; true when it aborted the connection.
  bool StopListening();

 private:
  struct Stop {};
  // The rendezvous orders the two tasks, so `aborted_` needs no lock.
  bool aborted_ = false;
  Channel<Stop> done_;
};

}  // namespace dravo::internal
