/*
 * Keeps the state of logical sessions: server sessions with their IDs, a pool that reuses them,
 * the newest cluster time, and the transaction state of each client session. A client session
 * gives its server session back to the pool when it ends, and its calls to advance times or update
 * the use time then return ErrSessionEnded. Transactions move from None through Starting and
 * InProgress to Committed or Aborted, and ApplyCommand makes the steps that depend on a command
 * being sent. The pool and the cluster clock lock their own mutex, while Client takes no lock.
 */
#include "dravo-driver/x/dravo/driver/session/session.h"

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"

namespace dravo::session {

namespace {
// The Status is allocated and not freed, so the references stay valid even while other static
// objects are being destroyed at exit.
const Status& Fixed(const char* text) { return *new Status(NewError(text)); }

// An absent document or field gives the zero timestamp, which loses against any real one in
// MaxClusterTime.
primitive::Timestamp ClusterTimestamp(bsoncore::Document doc) {
  if (doc.IsZero()) return {};
  auto ct = doc.Lookup("$clusterTime", "clusterTime").TimestampOK();
  return ct.value_or(primitive::Timestamp{});
}
}  // namespace

const Status& ErrSessionEnded() {
  static const Status& s = Fixed("ended session was used");
  return s;
}
const Status& ErrNoTransactStarted() {
  static const Status& s = Fixed("no transaction started");
  return s;
}
const Status& ErrTransactInProgress() {
  static const Status& s = Fixed("transaction already in progress");
  return s;
}
const Status& ErrAbortAfterCommit() {
  static const Status& s = Fixed("cannot call abortTransaction after calling commitTransaction");
  return s;
}
const Status& ErrAbortTwice() {
  static const Status& s = Fixed("cannot call abortTransaction twice");
  return s;
}
const Status& ErrCommitAfterAbort() {
  static const Status& s = Fixed("cannot call commitTransaction after calling abortTransaction");
  return s;
}
const Status& ErrUnackWCUnsupported() {
  static const Status& s = Fixed("transactions do not support unacknowledged write concerns");
  return s;
}

// A session counts as expired one minute early, so it does not run out on the server just after
// being picked. With a timeout of 30, an idle time of 29.5 minutes is expired and 28 is not. A
// timeout of 0 expires everything, so nothing is pooled.
bool Server::expired(uint32_t timeout_minutes) const {
  if (timeout_minutes == 0) return true;
  const std::chrono::duration<double, std::ratio<60>> idle =
      std::chrono::system_clock::now() - LastUsed;
  return idle.count() > static_cast<double>(timeout_minutes) - 1;
}

// The session ID is a document with the single field "id", a binary UUID. LastUsed is set at once;
// otherwise the session would look long expired when it is returned.
Result<std::shared_ptr<Server>> newServerSession() {
  DRAVO_ASSIGN_OR_RETURN(uuid::UUID id, uuid::New());
  bsoncore::Buffer doc;
  int32_t idx = bsoncore::AppendDocumentStart(doc);
  bsoncore::AppendBinaryElement(doc, "id", UUIDSubtype, bsoncore::ByteView(id.data(), id.size()));
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(doc, idx));
  auto s = std::make_shared<Server>();
  s->SessionID = bsoncore::OwnedDocument(std::move(doc));
  s->LastUsed = std::chrono::system_clock::now();
  return s;
}

bsoncore::OwnedDocument MaxClusterTime(bsoncore::Document a, bsoncore::Document b) {
  primitive::Timestamp ta = ClusterTimestamp(a), tb = ClusterTimestamp(b);
  bool b_wins = tb.T > ta.T || (tb.T == ta.T && tb.I > ta.I);
  return bsoncore::OwnedDocument::CopyOf(b_wins ? b.Bytes() : a.Bytes());
}

// Returns a copy made under the lock, so the caller's document does not change when another thread
// advances the clock.
bsoncore::OwnedDocument ClusterClock::GetClusterTime() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cluster_time_;
}

void ClusterClock::AdvanceClusterTime(bsoncore::Document cluster_time) {
  std::lock_guard<std::mutex> lock(mu_);
  cluster_time_ = MaxClusterTime(cluster_time_.View(), cluster_time);
}

// Call with mu_ held. TryReceive does not wait: without a new description the last known timeout
// stays in force.
void Pool::updateTimeout() {
  if (desc_chan_ == nullptr) return;
  if (std::optional<description::Topology> t = desc_chan_->TryReceive()) {
    timeout_ = t->SessionTimeoutMinutes;
  }
}

Result<std::shared_ptr<Server>> Pool::GetSession() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!list_.empty()) {
    updateTimeout();
    // The front holds the session returned last. Expired ones are dropped on the way until a
    // usable one is found or the list is empty.
    while (!list_.empty()) {
      std::shared_ptr<Server> head = std::move(list_.front());
      list_.pop_front();
      if (!head->expired(timeout_)) {
        ++checked_out_;
        return head;
      }
    }
  }
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<Server> s, newServerSession());
  // Counted after creation succeeded, so a failed UUID or document leaves the number of sessions
  // in use unchanged.
  ++checked_out_;
  return s;
}

void Pool::ReturnSession(std::shared_ptr<Server> s) {
  if (s == nullptr) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Lowered even if the session is thrown away below, because it is no longer in use either way.
  --checked_out_;
  // The timeout is refreshed before the list is trimmed from the back, where the sessions returned
  // longest ago are.
  updateTimeout();
  while (!list_.empty() && list_.back()->expired(timeout_)) list_.pop_back();
  // A dirty session went through a network error, so its state on the server is uncertain and it
  // is not reused.
  if (s->expired(timeout_) || s->Dirty) return;
  list_.push_front(std::move(s));
}

std::vector<bsoncore::OwnedDocument> Pool::IDSlice() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<bsoncore::OwnedDocument> out;
  for (const auto& s : list_) out.push_back(s->SessionID);
  return out;
}

std::string Pool::String() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::string out;
  for (const auto& s : list_) out += s->SessionID.View().String() + "\n";
  return out;
}

int64_t Pool::CheckedOut() const {
  std::lock_guard<std::mutex> lock(mu_);
  return checked_out_;
}

void Pool::SetTimeoutForTest(uint32_t minutes) {
  std::lock_guard<std::mutex> lock(mu_);
  timeout_ = minutes;
}

std::string_view String(TransactionState s) {
  switch (s) {
    case TransactionState::None:
      return "none";
    case TransactionState::Starting:
      return "starting";
    case TransactionState::InProgress:
      return "in progress";
    case TransactionState::Committed:
      return "committed";
    case TransactionState::Aborted:
      return "aborted";
  }
  return "unknown";
}

Status Client::AdvanceClusterTime(bsoncore::Document cluster_time) {
  if (Terminated) return ErrSessionEnded();
  ClusterTime = MaxClusterTime(ClusterTime.View(), cluster_time);
  return Status::OK();
}

Status Client::AdvanceOperationTime(primitive::Timestamp ts) {
  if (Terminated) return ErrSessionEnded();
  // Moves forward only. An older or equal timestamp is ignored and still returns OK.
  if (!OperationTime || ts.T > OperationTime->T ||
      (ts.T == OperationTime->T && ts.I > OperationTime->I)) {
    OperationTime = ts;
  }
  return Status::OK();
}

Status Client::UpdateUseTime() {
  if (Terminated) return ErrSessionEnded();
  if (Server != nullptr) Server->LastUsed = std::chrono::system_clock::now();
  return Status::OK();
}

// A reply without a token keeps the one already stored.
void Client::UpdateRecoveryToken(bsoncore::Document reply) {
  if (auto token = reply.Lookup("recoveryToken").DocumentOK()) {
    RecoveryToken = bsoncore::OwnedDocument::CopyOf(token->Bytes());
  }
}

// Setting Terminated first makes a second call do nothing; otherwise the same server session would
// enter the pool twice and be handed to two users.
void Client::EndSession() {
  if (Terminated) return;
  Terminated = true;
  if (pool != nullptr) pool->ReturnSession(Server);
}

// Drops what belongs to one transaction, including the pinned server. State is left alone, so
// callers set it themselves.
void Client::clearTransactionOpts() {
  RetryingCommit = false;
  Committing = false;
  Aborting = false;
  CurrentWc.reset();
  CurrentRp.reset();
  CurrentRc.reset();
  PinnedServer.reset();
  RecoveryToken = bsoncore::OwnedDocument();
}

Status Client::CheckStartTransaction() const {
  if (TransactionRunning()) return ErrTransactInProgress();
  return Status::OK();
}

Status Client::StartTransaction(const TransactionOptions* opts) {
  // Checked before anything changes, so a refused start leaves the running transaction and its
  // number as they are.
  DRAVO_RETURN_IF_ERROR(CheckStartTransaction());
  if (Server != nullptr) Server->IncrementTxnNumber();
  RetryingCommit = false;
  if (opts != nullptr) {
    CurrentRc = opts->ReadConcern;
    CurrentRp = opts->ReadPreference;
    CurrentWc = opts->WriteConcern;
    CurrentMct = opts->MaxCommitTime;
  }
  // Options given for this transaction win, and the session's defaults fill in those left unset.
  if (!CurrentRc) CurrentRc = transactionRc;
  if (!CurrentRp) CurrentRp = transactionRp;
  if (!CurrentWc) CurrentWc = transactionWc;
  if (!CurrentMct) CurrentMct = transactionMaxCommitTime;
  if (!writeconcern::AckWrite(CurrentWc ? &*CurrentWc : nullptr)) {
    // The options were already copied in, so they are cleared again before refusing; State has not
    // been changed yet.
    clearTransactionOpts();
    return ErrUnackWCUnsupported();
  }
  State = TransactionState::Starting;
  PinnedServer.reset();
  return Status::OK();
}

// Committed is accepted, which allows a commit to be sent again after an uncertain result.
Status Client::CheckCommitTransaction() const {
  if (State == TransactionState::None) return ErrNoTransactStarted();
  if (State == TransactionState::Aborted) return ErrCommitAfterAbort();
  return Status::OK();
}

Status Client::CommitTransaction() {
  DRAVO_RETURN_IF_ERROR(CheckCommitTransaction());
  State = TransactionState::Committed;
  return Status::OK();
}

// Raises the write concern to majority. An existing timeout is kept, say 5 seconds, and a timeout
// of zero or none becomes 10 seconds.
void Client::UpdateCommitTransactionWriteConcern() {
  std::chrono::nanoseconds timeout =
      CurrentWc ? CurrentWc->GetWTimeout() : std::chrono::nanoseconds(0);
  if (timeout.count() == 0) timeout = std::chrono::seconds(10);
  CurrentWc =
      writeconcern::WithOptions(CurrentWc ? &*CurrentWc : nullptr,
                                {writeconcern::WMajority(), writeconcern::WTimeout(timeout)});
}

Status Client::CheckAbortTransaction() const {
  switch (State) {
    case TransactionState::None:
      return ErrNoTransactStarted();
    case TransactionState::Committed:
      return ErrAbortAfterCommit();
    case TransactionState::Aborted:
      return ErrAbortTwice();
    // Starting and InProgress, the two states in which there is something to abort.
    default:
      return Status::OK();
  }
}

Status Client::AbortTransaction() {
  DRAVO_RETURN_IF_ERROR(CheckAbortTransaction());
  // The state stays Aborted so that a second abort or a late commit gets its own error;
  // ApplyCommand later returns it to None.
  State = TransactionState::Aborted;
  clearTransactionOpts();
  return Status::OK();
}

void Client::ApplyCommand(const description::Server& server) {
  // The commit command itself must not count as the next command after the transaction, or it
  // would clear the options it still needs.
  if (Committing) return;
  if (State == TransactionState::Starting) {
    // The first command sent opens the transaction. On a Dravos server the session is pinned, so
    // that later commands can go to the same one.
    State = TransactionState::InProgress;
    if (server.Kind == description::ServerKind::Dravos) PinnedServer = server;
  } else if (State == TransactionState::Committed || State == TransactionState::Aborted) {
    // The first command after a commit or abort is outside the transaction, so its leftovers are
    // dropped and the session is back at None.
    clearTransactionOpts();
    State = TransactionState::None;
  }
}

}  // namespace dravo::session
