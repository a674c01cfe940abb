// Logical sessions: server sessions (the ids the database knows), client sessions
// that carry one through a sequence of operations with causal-consistency and
// transaction state, the cluster clock, and the pool that reuses server sessions.
//
// A ClusterClock and a Pool may be shared by any number of tasks (each guards its
// state with one mutex); a Client belongs to one task at a time and has no lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dravo-driver/bson/primitive/primitive.h"
#include "dravo-driver/dravo/description/topology.h"
#include "dravo-driver/dravo/readconcern/readconcern.h"
#include "dravo-driver/dravo/readpref/readpref.h"
#include "dravo-driver/dravo/writeconcern/writeconcern.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "dravo-driver/x/dravo/driver/uuid/uuid.h"
#include "internal/concurrency/channel.h"
#include "internal/status/status.h"

namespace dravo::session {

const Status& ErrSessionEnded();
const Status& ErrNoTransactStarted();
const Status& ErrTransactInProgress();
const Status& ErrAbortAfterCommit();
const Status& ErrAbortTwice();
const Status& ErrCommitAfterAbort();
const Status& ErrUnackWCUnsupported();

inline constexpr uint8_t UUIDSubtype = 4;

// A server session.
struct Server {
  bsoncore::OwnedDocument SessionID;  // {"id": <16 bytes, binary subtype 4>}
  int64_t TxnNumber = 0;
  std::chrono::system_clock::time_point LastUsed{};
  bool Dirty = false;

  // A zero timeout means expired; otherwise less than a minute left counts too.
  bool expired(uint32_t timeout_minutes) const;
  void IncrementTxnNumber() { ++TxnNumber; }
  void MarkDirty() { Dirty = true; }
};
Result<std::shared_ptr<Server>> newServerSession();

// The later of two {"$clusterTime": {"clusterTime": ts, ...}} documents; an absent
// one or a missing timestamp counts as (0, 0); a tie keeps the first.
bsoncore::OwnedDocument MaxClusterTime(bsoncore::Document a, bsoncore::Document b);

class ClusterClock {
 public:
  bsoncore::OwnedDocument GetClusterTime() const;
  void AdvanceClusterTime(bsoncore::Document cluster_time);

 private:
  mutable std::mutex mu_;
  bsoncore::OwnedDocument cluster_time_;
};

class Pool {
 public:
  explicit Pool(std::shared_ptr<Channel<description::Topology>> desc_chan = nullptr)
      : desc_chan_(std::move(desc_chan)) {}

  Result<std::shared_ptr<Server>> GetSession();
  void ReturnSession(std::shared_ptr<Server> s);
  // Session ids of the pooled sessions, newest first.
  std::vector<bsoncore::OwnedDocument> IDSlice() const;
  // Each pooled id as BSON text followed by a newline.
  std::string String() const;
  int64_t CheckedOut() const;
  void SetTimeoutForTest(uint32_t minutes);

 private:
  void updateTimeout();  // REQUIRES: mu_ held

  std::shared_ptr<Channel<description::Topology>> desc_chan_;
  std::deque<std::shared_ptr<Server>> list_;  // front is the head: newest first
  uint32_t timeout_ = 0;
  mutable std::mutex mu_;
  int64_t checked_out_ = 0;
};

enum class TransactionState { None = 0, Starting = 1, InProgress = 2, Committed = 3, Aborted = 4 };
std::string_view String(TransactionState s);

enum class SessionType { Explicit = 0, Implicit = 1 };

struct TransactionOptions {
  std::optional<readconcern::ReadConcern> ReadConcern;
  std::optional<writeconcern::WriteConcern> WriteConcern;
  std::optional<readpref::ReadPref> ReadPreference;
  std::optional<std::chrono::nanoseconds> MaxCommitTime;
};

// A client session. Belongs to one task at a time.
class Client {
 public:
  std::shared_ptr<session::Server> Server;
  uuid::UUID ClientID{};
  bsoncore::OwnedDocument ClusterTime;
  bool Consistent = false;
  std::optional<primitive::Timestamp> OperationTime;
  SessionType Type = SessionType::Explicit;
  bool Terminated = false;
  bool RetryingCommit = false;
  bool Committing = false;
  bool Aborting = false;
  bool RetryWrite = false;
  bool RetryRead = false;
  std::optional<readconcern::ReadConcern> CurrentRc;
  std::optional<readpref::ReadPref> CurrentRp;
  std::optional<writeconcern::WriteConcern> CurrentWc;
  std::optional<std::chrono::nanoseconds> CurrentMct;
  std::optional<readconcern::ReadConcern> transactionRc;
  std::optional<readpref::ReadPref> transactionRp;
  std::optional<writeconcern::WriteConcern> transactionWc;
  std::optional<std::chrono::nanoseconds> transactionMaxCommitTime;
  Pool* pool = nullptr;
  TransactionState State = TransactionState::None;
  std::optional<description::Server> PinnedServer;
  bsoncore::OwnedDocument RecoveryToken;

  Status AdvanceClusterTime(bsoncore::Document cluster_time);
  Status AdvanceOperationTime(primitive::Timestamp ts);
  Status UpdateUseTime();
  void UpdateRecoveryToken(bsoncore::Document reply);
  void ClearPinnedServer() { PinnedServer.reset(); }
  void EndSession();

  bool TransactionInProgress() const { return State == TransactionState::InProgress; }
  bool TransactionStarting() const { return State == TransactionState::Starting; }
  bool TransactionRunning() const { return TransactionStarting() || TransactionInProgress(); }
  bool TransactionCommitted() const { return State == TransactionState::Committed; }

  Status CheckStartTransaction() const;
  Status StartTransaction(const TransactionOptions* opts);
  Status CheckCommitTransaction() const;
  Status CommitTransaction();
  void UpdateCommitTransactionWriteConcern();
  Status CheckAbortTransaction() const;
  Status AbortTransaction();
  void ApplyCommand(const description::Server& server);

 private:
  void clearTransactionOpts();
};

}  // namespace dravo::session
