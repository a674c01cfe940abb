// What the SQL front end needs of the database session provider: a factory of
// per-client sessions, and the session's login with the client's own identity through
// one of three authenticators.
//
// Thread-safety: a SessionProvider is shared by every connection task; a Session
// belongs to one client connection, except KillOps, which another connection's task
// may call on its own session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::provider {

// One SASL conversation relayed between the SQL client and one pooled database
// connection.
struct SaslConversation {
  std::vector<uint8_t> Payload;  // the last message: the client's before a database call
  bool ClientDone = false;
  int64_t id = 0;
  bool serverDone = false;
};

// True when every conversation is complete on both sides (true for none).
bool AllDone(const std::vector<SaslConversation>& conversations);

// A login that could not open a database connection (the database unreachable or too
// slow to accept one), as opposed to one whose credentials the database refused.
class DatabaseConnectError final : public dravo::Error {
 public:
  using dravo::Error::Error;
};

class SessionAuthenticator {
 public:
  virtual ~SessionAuthenticator() = default;
  // The database that holds the credentials.
  virtual std::string source() const = 0;
};

// The client sent its password in the clear; the provider logs every connection in.
struct CleartextSessionAuthenticator final : SessionAuthenticator {
  std::string Source, Username, Password, Mechanism;
  std::string source() const override { return Source; }
};

// The client runs one conversation per pooled connection; the provider relays each
// to its connection and calls Callback for the client's next messages.
struct SaslSessionAuthenticator final : SessionAuthenticator {
  std::string Source, Username, Mechanism;
  bool ConstrainedDelegation = false;
  std::function<Status(std::vector<SaslConversation>&)> Callback;
  std::vector<SaslConversation> conversations;

  void AddConversation(std::vector<uint8_t> payload, bool client_done);
  std::string source() const override { return Source; }
};

// The client authenticates to the server with Kerberos: the provider accepts the
// client's security context for the service "<HostServiceName>@<host of HostAddr>"
// and logs every connection in with the credential the client delegated (or the
// proxy credential under constrained delegation). The identity is that
// credential's principal on "$external".
struct GssapiSessionAuthenticator final : SessionAuthenticator {
  std::vector<uint8_t> InitialPayload;  // the client's first token, may be empty
  // Sends a token to the SQL client and returns the client's answer.
  std::function<Result<std::vector<uint8_t>>(const std::vector<uint8_t>&)> Callback;
  std::string HostServiceName;    // service name of the server's own principal
  std::string HostAddr;           // host, or host and port, of the server
  std::string RemoteServiceName;  // service name of the database's principal
  bool ConstrainedDelegation = false;
  std::string source() const override { return "$external"; }
};

// The identity a successful login established: the user as the database knows it and
// the database holding its credentials. Two users of one name in two sources differ.
struct UserIdentity {
  std::string user;
  std::string source;
  friend bool operator==(const UserIdentity&, const UserIdentity&) = default;
};

class Session {
 public:
  virtual ~Session() = default;
  // Authenticates every pooled connection with `auth`.
  virtual Status Login(const ContextPtr& ctx, SessionAuthenticator& auth) = 0;
  // The identity of the last successful Login.
  virtual UserIdentity AuthenticatedUser() const = 0;
  // Kills the database operations started from the given client addresses.
  virtual Status KillOps(const ContextPtr& ctx, const std::vector<std::string>& addresses) = 0;
  // The local addresses of the pooled connections, in pool order.
  virtual std::vector<std::string> ClientAddresses() const = 0;
  // The number of pooled connections.
  virtual int NumConns() const = 0;
  // Whether operations of this session may still run on the database, so that closing
  // it should look for them (KillOps); a session that cannot tell says yes.
  virtual bool MayHaveRunningOps() const { return true; }
  // Closes the pool; later calls do nothing.
  virtual void Close() = 0;
};
using SessionPtr = std::shared_ptr<Session>;

class SessionProvider {
 public:
  virtual ~SessionProvider() = default;
  // A user session for one SQL client connection.
  virtual Result<SessionPtr> Session(const ContextPtr& ctx) = 0;
};

}  // namespace dravo::provider
