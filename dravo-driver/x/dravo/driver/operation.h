// Operation: the description of one database command (its own elements, the
// target database, where to run it and the optional concerns, session, retry
// mode, batches, monitor and encryption hook), and the interfaces through which
// running it reaches deployments, servers and connections.
//
// An Operation is a value: Execute works on its own copy. The records it refers
// to (a client session, batches) are shared and not locked, so they belong to one
// running operation at a time. Implementations of Deployment, Server and
// Connection are called from many tasks; one Connection serves one operation at
// a time.
//
// Ownership of replies: the reply document handed to ProcessResponseFn is a view
// into the bytes Execute received. Those bytes live in the caller's scratch
// buffer when one is given (until the next exchange that uses it), otherwise in
// Execute's own buffer for the duration of the callback. Whatever the callback
// keeps past that, it copies.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dravo-driver/dravo/address/address.h"
#include "dravo-driver/dravo/description/topology.h"
#include "dravo-driver/dravo/readconcern/readconcern.h"
#include "dravo-driver/dravo/readpref/readpref.h"
#include "dravo-driver/dravo/writeconcern/writeconcern.h"
#include "dravo-driver/event/monitoring.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/dravo/driver/dravocrypt/dravocrypt.h"
#include "dravo-driver/x/dravo/driver/errors.h"
#include "dravo-driver/x/dravo/driver/session/session.h"
#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::driver {

using Buffer = bsoncore::Buffer;
using ByteView = bsoncore::ByteView;

// --- Interfaces -------------------------------------------------------------

class Connection {
 public:
  virtual ~Connection() = default;
  virtual address::Address Address() const = 0;
  // Hands the connection back. A second call does nothing and succeeds.
  virtual Status Close() = 0;
  virtual description::Server Description() const = 0;
  virtual std::string ID() const = 0;
  // Reads one whole message into *dst, replacing its content (its storage may be
  // reused).
  virtual Status ReadWireMessage(const ContextPtr& ctx, Buffer* dst) = 0;
  virtual bool Stale() const = 0;
  virtual Status WriteWireMessage(const ContextPtr& ctx, ByteView msg) = 0;
};
using ConnectionPtr = std::shared_ptr<Connection>;

class StreamerConnection : public Connection {
 public:
  virtual bool CurrentlyStreaming() const = 0;
  virtual void SetStreaming(bool streaming) = 0;
  virtual bool SupportsStreaming() const = 0;
};

// A connection that may wrap messages in OP_COMPRESSED.
class Compressor {
 public:
  virtual ~Compressor() = default;
  // Appends to *dst the message wrapped with the negotiated compressor, or the
  // message unchanged when there is none.
  virtual Status CompressWireMessage(ByteView src, Buffer* dst) = 0;
};

class LocalAddresser {
 public:
  virtual ~LocalAddresser() = default;
  virtual address::Address LocalAddress() const = 0;
};

enum class ProcessErrorResult { NoChange = 0, ServerMarkedUnknown = 1, ConnectionPoolCleared = 2 };
inline bool ServerChanged(ProcessErrorResult r) { return r != ProcessErrorResult::NoChange; }

class ErrorProcessor {
 public:
  virtual ~ErrorProcessor() = default;
  virtual ProcessErrorResult ProcessError(const Status& err, Connection& conn) = 0;
};

class Server {
 public:
  virtual ~Server() = default;
  virtual Result<ConnectionPtr> Connection(const ContextPtr& ctx) = 0;
};
using ServerPtr = std::shared_ptr<Server>;

class Deployment {
 public:
  virtual ~Deployment() = default;
  virtual description::TopologyKind Kind() const = 0;
  virtual Result<ServerPtr> SelectServer(const ContextPtr& ctx,
                                         const description::SelectorPtr& selector) = 0;
};
using DeploymentPtr = std::shared_ptr<Deployment>;

struct HandshakeInformation {
  description::Server Description;
  bsoncore::OwnedDocument SpeculativeAuthenticate;
  // Absent and empty mean different things to the default mechanism.
  std::optional<std::vector<std::string>> SaslSupportedMechs;
};

class Handshaker {
 public:
  virtual ~Handshaker() = default;
  virtual Result<HandshakeInformation> GetHandshakeInformation(const ContextPtr& ctx,
                                                               const address::Address& addr,
                                                               Connection& conn) = 0;
  virtual Status FinishHandshake(const ContextPtr& ctx, Connection& conn) = 0;
};

// Returns its server whatever the selector.
class SingleServerDeployment : public Deployment,
                               public std::enable_shared_from_this<SingleServerDeployment> {
 public:
  explicit SingleServerDeployment(ServerPtr server) : server_(std::move(server)) {}
  description::TopologyKind Kind() const override { return description::TopologyKind::Single; }
  Result<ServerPtr> SelectServer(const ContextPtr&, const description::SelectorPtr&) override {
    return server_;
  }

 private:
  ServerPtr server_;
};

// Serves every command on one connection; the deployment is its own server.
// Execute closes what it was handed, so C is a connection whose Close does
// nothing.
class SingleConnectionDeployment : public Deployment,
                                   public Server,
                                   public std::enable_shared_from_this<SingleConnectionDeployment> {
 public:
  explicit SingleConnectionDeployment(ConnectionPtr c) : c_(std::move(c)) {}
  description::TopologyKind Kind() const override { return description::TopologyKind::Single; }
  Result<ServerPtr> SelectServer(const ContextPtr&, const description::SelectorPtr&) override {
    return ServerPtr(shared_from_this(), static_cast<Server*>(this));
  }
  Result<ConnectionPtr> Connection(const ContextPtr&) override { return c_; }

 private:
  ConnectionPtr c_;
};

// A connection that forwards to `c` but whose Close does nothing: for running
// commands on a connection that stays with its owner (handshake, authentication).
// REQUIRES: c outlives the returned connection.
ConnectionPtr Borrow(Connection& c);

// --- The record -------------------------------------------------------------

enum class Type { None = 0, Write = 1, Read = 2 };

enum class RetryMode : uint32_t {
  RetryNone = 0,
  RetryOnce = 1,
  RetryOncePerCommand = 2,
  RetryContext = 3,
};
inline bool Enabled(RetryMode m) {
  auto v = static_cast<uint32_t>(m);
  return v >= 1 && v <= 3;
}

enum class LegacyOperationKind {
  LegacyNone = 0,
  LegacyFind = 1,
  LegacyGetMore = 2,
  LegacyKillCursors = 3,
  LegacyListCollections = 4,
  LegacyListIndexes = 5,
};

// "the <field> field must be set on Operation".
class InvalidOperationError : public dravo::Error {
 public:
  explicit InvalidOperationError(std::string field)
      : dravo::Error("the " + field + " field must be set on Operation"),
        MissingField(std::move(field)) {}
  std::string MissingField;
};

inline constexpr int32_t cryptMinWireVersion = 8;
inline constexpr int32_t cryptMaxBsonObjectSize = 2 * 1024 * 1024;

// The documents of a batched write and their split into batches. The documents
// are views into bytes the caller keeps alive for the whole Execute.
struct Batches {
  std::string Identifier;
  std::deque<bsoncore::Document> Documents;  // not yet sent
  std::vector<bsoncore::Document> Current;   // the batch being sent
  std::optional<bool> Ordered;

  bool Valid() const { return !Identifier.empty() && !Documents.empty(); }
  // Moves the next batch into Current unless one is there already (so a retry
  // resends it). ErrDocumentTooLarge leaves both lists unchanged.
  Status AdvanceBatch(int max_count, int target_batch_size, int max_doc_size);
  void ClearBatch() { Current.clear(); }
};
bool Valid(const std::shared_ptr<Batches>& b);

// The automatic-encryption hook. The engine is not built in, so every path that
// reaches it refuses; nothing in the system sets one.
struct Crypt {
  std::shared_ptr<dravocrypt::DravoCrypt> dravoCrypt = std::make_shared<dravocrypt::DravoCrypt>();
  bool BypassAutoEncryption = false;

  // With BypassAutoEncryption the command comes back unchanged.
  Result<Buffer> Encrypt(const ContextPtr& ctx, std::string_view db, bsoncore::Document cmd);
  Result<Buffer> Decrypt(const ContextPtr& ctx, bsoncore::Document reply);
  Status Close();
};

using CommandFn = std::function<Status(Buffer& dst, const description::SelectedServer& desc)>;
using ProcessResponseFn = std::function<Status(bsoncore::Document reply, const ServerPtr& srv,
                                               const description::Server& desc, int index)>;

// What monitoring is told of a command about to go out.
struct startedInformation {
  bsoncore::Document cmd;  // a view into the message being built
  int32_t requestID = 0;
  std::string cmdName;
  bool documentSequenceIncluded = false;
  std::string connID;
  bool redacted = false;
};

struct finishedInformation {
  std::string cmdName;
  int32_t requestID = 0;
  bsoncore::Document response;
  Status cmdErr;
  std::string connID;
  std::optional<std::chrono::steady_clock::time_point> startTime;
  bool redacted = false;
};

struct Operation {
  driver::CommandFn CommandFn;
  std::string Database;
  DeploymentPtr Deployment;
  driver::ProcessResponseFn ProcessResponseFn;
  description::SelectorPtr Selector;
  std::shared_ptr<const readpref::ReadPref> ReadPreference;
  std::shared_ptr<const readconcern::ReadConcern> ReadConcern;
  int32_t MinimumReadConcernWireVersion = 0;
  std::shared_ptr<const writeconcern::WriteConcern> WriteConcern;
  int32_t MinimumWriteConcernWireVersion = 0;
  std::shared_ptr<session::Client> Client;
  std::shared_ptr<session::ClusterClock> Clock;
  std::optional<driver::RetryMode> RetryMode;
  driver::Type Type = driver::Type::None;
  std::shared_ptr<driver::Batches> Batches;
  LegacyOperationKind Legacy = LegacyOperationKind::LegacyNone;
  std::shared_ptr<const event::CommandMonitor> CommandMonitor;
  std::shared_ptr<driver::Crypt> Crypt;

  Status Validate() const;
  // Runs the command. `scratch`, when given, is where messages are built and
  // replies read; replies handed to ProcessResponseFn then stay valid until the
  // next exchange that reuses it. `wire_scratch`, when given, holds the compressed
  // form of the request and of the reply; a caller that runs many commands passes
  // both so that neither is allocated again for each exchange.
  Status Execute(const ContextPtr& ctx, Buffer* scratch = nullptr,
                 Buffer* wire_scratch = nullptr) const;
  // Reads the next streamed reply from a connection that is streaming.
  Status ExecuteExhaust(const ContextPtr& ctx, StreamerConnection& conn,
                        Buffer* scratch = nullptr) const;

  // The steps of Execute, exposed for the command builders and the tests.
  Result<ServerPtr> selectServer(const ContextPtr& ctx) const;
  bool retryable(const description::Server& desc) const;
  Result<startedInformation> createWireMessage(const ContextPtr& ctx, Buffer& dst,
                                               const description::SelectedServer& desc,
                                               Connection& conn) const;
  Result<startedInformation> createMsgWireMessage(const ContextPtr& ctx, Buffer& dst,
                                                  const description::SelectedServer& desc,
                                                  Connection& conn) const;
  Result<startedInformation> createQueryWireMessage(Buffer& dst,
                                                    const description::SelectedServer& desc) const;
  Status addCommandFields(const ContextPtr& ctx, Buffer& dst,
                          const description::SelectedServer& desc) const;
  void addBatchArray(Buffer& dst) const;
  int32_t slaveOK(const description::SelectedServer& desc) const;
  bool shouldEncrypt() const { return Crypt != nullptr && !Crypt->BypassAutoEncryption; }
  Result<Buffer> createReadPref(description::ServerKind server_kind,
                                description::TopologyKind topology_kind, bool is_op_query) const;
  Status addReadConcern(Buffer& dst, const description::SelectedServer& desc) const;
  Status addWriteConcern(Buffer& dst, const description::SelectedServer& desc) const;
  Status addSession(Buffer& dst, const description::SelectedServer& desc) const;
  void addClusterTime(Buffer& dst, const description::SelectedServer& desc) const;
  void updateClusterTimes(bsoncore::Document reply) const;
  void updateOperationTime(bsoncore::Document reply) const;
  void publishStartedEvent(const ContextPtr& ctx, const startedInformation& info) const;
  void publishFinishedEvent(const ContextPtr& ctx, const finishedInformation& info) const;

  // The legacy message forms for servers below the find command (wire version 4)
  // and the listing commands (3). Each takes the connection Execute holds; the
  // reply handed to ProcessResponseFn is an upconverted cursor reply kept in `buf`.
  Status legacyFind(const ContextPtr& ctx, Buffer& buf, const ServerPtr& srv, Connection& conn,
                    const description::SelectedServer& desc) const;
  Status legacyGetMore(const ContextPtr& ctx, Buffer& buf, const ServerPtr& srv, Connection& conn,
                       const description::SelectedServer& desc) const;
  Status legacyKillCursors(const ContextPtr& ctx, Buffer& buf, const ServerPtr& srv,
                           Connection& conn, const description::SelectedServer& desc) const;
  Status legacyListCollections(const ContextPtr& ctx, Buffer& buf, const ServerPtr& srv,
                               Connection& conn, const description::SelectedServer& desc) const;
  Status legacyListIndexes(const ContextPtr& ctx, Buffer& buf, const ServerPtr& srv,
                           Connection& conn, const description::SelectedServer& desc) const;

  // A legacy message appended to a buffer, the command monitoring is told of
  // (kept here; started.cmd is left unset until the caller views `cmd`), and the
  // collection the message addresses.
  struct legacyMessage {
    startedInformation started;
    Buffer cmd;
    std::string collName;
    bsoncore::Document Cmd() const { return bsoncore::Document(ByteView(cmd)); }
  };
  Result<legacyMessage> createLegacyFindWireMessage(Buffer& dst,
                                                    const description::SelectedServer& desc) const;
  Result<legacyMessage> createLegacyGetMoreWiremessage(
      Buffer& dst, const description::SelectedServer& desc) const;
  Result<legacyMessage> createLegacyKillCursorsWiremessage(
      Buffer& dst, const description::SelectedServer& desc) const;
  Result<legacyMessage> createLegacyListCollectionsWiremessage(
      Buffer& dst, const description::SelectedServer& desc) const;
  Result<legacyMessage> createLegacyListIndexesWiremessage(
      Buffer& dst, const description::SelectedServer& desc) const;
  // The listCollections filter as a query on "system.namespaces": names become
  // full namespaces, and namespaces holding "$" are kept out. `filter` may be empty
  // (no filter at all).
  Result<Buffer> transformListCollectionsFilter(ByteView filter) const;
  std::string getFullCollectionName(std::string_view coll) const {
    return Database + "." + std::string(coll);
  }
};

// The labelled driver error of a failed write or read on a connection. With
// `more_to_come` (no reply awaited, and the legacy messages) the labels are
// "TransientTransactionError" and "NetworkError"; otherwise they follow the
// session's transaction state. Marks the session's server session dirty.
Status NetworkFailure(const Status& cause, session::Client* client, bool more_to_come);

// numberToReturn of a legacy query from the find's limit (negated for a single
// batch) and batch size.
int32_t calculateNumberToReturn(int32_t limit, int32_t batch_size);
// Appends the query document: the filter alone without modifiers, otherwise
// {"$query": filter, modifiers...}. `modifiers` holds raw element bytes.
void appendLegacyQueryDocument(Buffer& dst, ByteView filter, ByteView modifiers);
// The command renamed to a find on `coll` for monitoring: "find" first, then every
// element but the command's first.
Result<Buffer> convertCommandToFind(bsoncore::Document cmd, std::string_view coll);
// The cursor reply a command would have given for an OP_REPLY (with its header).
// The documents are copied once into the returned buffer.
Result<Buffer> upconvertCursorResponse(ByteView reply, std::string_view batch_identifier,
                                       std::string_view ns);

inline constexpr std::string_view firstBatchIdentifier = "firstBatch";
inline constexpr std::string_view nextBatchIdentifier = "nextBatch";
inline constexpr std::string_view listCollectionsNamespace = "system.namespaces";
inline constexpr std::string_view listIndexesNamespace = "system.indexes";

// Whether monitoring must hide the command and its reply: the credential-carrying
// commands by name (case-insensitively), and a handshake with a speculative
// authentication.
bool redactCommand(std::string_view name, bsoncore::Document cmd);

}  // namespace dravo::driver
