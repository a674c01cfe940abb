/*
 * Builds the texts of the connection layer's errors and holds the one instance of each fixed
 * error. The wrapping errors give their base class an empty text and compose the message on demand
 * from their fields, with the wrapped error's text inside it. MakeConnectionError packs such an
 * error into a Status, and Unwrap goes the other way, from a Status to the cause it carries.
 */
#include "dravo-driver/x/dravo/driver/topology/errors.h"

namespace dravo::topology {

ConnectionError::ConnectionError(std::string id, Status wrapped, std::string msg, bool is_init)
    : Error(std::string()),
      ConnectionID(std::move(id)),
      Wrapped(std::move(wrapped)),
      init(is_init),
      message(std::move(msg)) {}

// The handshake text goes in front of the error's own message, and the wrapped error comes last.
// With an empty id, init set, no message and a wrapped error "X" the result is "connection() error
// occured during connection handshake: X".
std::string ConnectionError::Message() const {
  std::string msg = message;
  if (init) {
    msg = msg.empty() ? "error occured during connection handshake"
                      : "error occured during connection handshake: " + msg;
  }
  std::string out = "connection(" + ConnectionID + ") ";
  if (!Wrapped.ok()) {
    // An empty message adds no separator, so the wrapped text directly follows the id.
    if (!msg.empty()) out += msg + ": ";
    return out + Wrapped.ToString();
  }
  return out + msg;
}

Status MakeConnectionError(std::string id, Status wrapped, std::string message, bool init) {
  return MakeError<ConnectionError>(std::move(id), std::move(wrapped), std::move(message), init);
}

ServerSelectionError::ServerSelectionError(description::Topology desc, Status wrapped)
    : Error(std::string()), Desc(std::move(desc)), Wrapped(std::move(wrapped)) {}

std::string ServerSelectionError::Message() const {
  if (!Wrapped.ok()) {
    return "server selection error: " + Wrapped.ToString() + ", current topology: { " +
           Desc.String() + " }";
  }
  return "server selection error: current topology: { " + Desc.String() + " }";
}

WaitQueueTimeoutError::WaitQueueTimeoutError(Status wrapped)
    : Error(std::string()), Wrapped(std::move(wrapped)) {}

std::string WaitQueueTimeoutError::Message() const {
  std::string text = "timed out while checking out a connection from connection pool";
  if (!Wrapped.ok()) text += ": " + Wrapped.ToString();
  return text;
}

// Each function builds its error on the first call and returns the same object from then on. That
// is what makes comparison by identity work; the language makes the first call thread-safe.
#define DRAVO_FIXED_ERROR(name, make) \
  const Status& name() {              \
    static const Status kErr = make;  \
    return kErr;                      \
  }

DRAVO_FIXED_ERROR(ErrConnectionClosed,
                  MakeConnectionError("<closed>", Status(), "connection is closed"))
DRAVO_FIXED_ERROR(ErrPoolConnected,
                  MakeError<PoolError>("attempted to Connect to an already connected pool"))
DRAVO_FIXED_ERROR(
    ErrPoolDisconnected,
    MakeError<PoolError>("attempted to check out a connection from closed connection pool"))
DRAVO_FIXED_ERROR(ErrWrongPool, MakeError<PoolError>("connection does not belong to this pool"))
DRAVO_FIXED_ERROR(ErrServerClosed, NewError("server is closed"))
DRAVO_FIXED_ERROR(ErrServerConnected, NewError("server is connected"))
DRAVO_FIXED_ERROR(ErrSubscribeAfterClosed, NewError("cannot subscribe after closeConnection"))
DRAVO_FIXED_ERROR(errCheckCancelled, NewError("server check cancelled"))
DRAVO_FIXED_ERROR(errResponseTooLarge, NewError("length of read message too large"))
DRAVO_FIXED_ERROR(ErrTopologyClosed, NewError("topology is closed"))
DRAVO_FIXED_ERROR(ErrTopologyConnected, NewError("topology is connected or connecting"))
DRAVO_FIXED_ERROR(ErrServerSelectionTimeout, NewError("server selection timeout"))

#undef DRAVO_FIXED_ERROR

Status Unwrap(const Status& err) {
  // Takes off one layer per call. An ok result can also mean that one of these errors wraps
  // nothing, so it does not prove the error is of another type.
  if (const auto* c = err.As<ConnectionError>()) return c->Wrapped;
  if (const auto* w = err.As<WaitQueueTimeoutError>()) return w->Wrapped;
  if (const auto* s = err.As<ServerSelectionError>()) return s->Wrapped;
  return Status::OK();
}

}  // namespace dravo::topology
