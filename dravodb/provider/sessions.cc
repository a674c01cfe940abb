#include "dravodb/provider/sessions.h"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <algorithm>

#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/tag/tag.h"
#include "dravo-driver/x/dravo/driver/auth/auth.h"
#include "dravo-driver/x/dravo/driver/auth/scram_client.h"
#include "dravo-driver/x/dravo/driver/operation/command.h"
#include "dravo-driver/x/dravo/driver/topology/connection.h"
#include "dravo-driver/x/dravo/driver/topology/errors.h"
#include "dravo-driver/x/dravo/driver/topology/server.h"
#include "dravo-driver/x/dravo/driver/topology/topology_options.h"
#include "dravodb/members.h"
#include "dravodb/provider/commands.h"
#include "dravodb/provider/gssapi_auth.h"
#include "internal/procutil/panic_safe_go.h"

namespace dravo::provider {

namespace {

using primitive::A;
using primitive::D;

constexpr std::string_view kClosedPool =
    "attempted to check out a connection from closed connection pool";

// Forwards everything to the wrapped connection; the subclasses decide what closing means.
class forwardingConn : public driver::Connection, public driver::Compressor {
 public:
  explicit forwardingConn(driver::ConnectionPtr c) : c_(std::move(c)) {}
  address::Address Address() const override { return c_->Address(); }
  description::Server Description() const override { return c_->Description(); }
  std::string ID() const override { return c_->ID(); }
  Status ReadWireMessage(const ContextPtr& ctx, driver::Buffer* dst) override {
    return c_->ReadWireMessage(ctx, dst);
  }
  bool Stale() const override { return c_->Stale(); }
  Status WriteWireMessage(const ContextPtr& ctx, driver::ByteView msg) override {
    return c_->WriteWireMessage(ctx, msg);
  }
  Status CompressWireMessage(driver::ByteView src, driver::Buffer* dst) override {
    if (auto* comp = dynamic_cast<driver::Compressor*>(c_.get())) {
      return comp->CompressWireMessage(src, dst);
    }
    dst->insert(dst->end(), src.begin(), src.end());
    return Status::OK();
  }
  const driver::ConnectionPtr& wrapped() const { return c_; }

 protected:
  driver::ConnectionPtr c_;
};

// Left in the hands of whoever took it: the driver's close after each command of a
// login or a check must not hand it back.
class noopCloseSessionConn final : public forwardingConn {
 public:
  using forwardingConn::forwardingConn;
  Status Close() override { return Status::OK(); }
};

Result<D> ToD(bsoncore::ByteView bytes) {
  D d;
  DRAVO_RETURN_IF_ERROR(bson::Unmarshal(std::span<const uint8_t>(bytes.data(), bytes.size()), &d));
  return d;
}

// One command on one connection, which stays with the caller.
Result<D> RunOn(const ContextPtr& ctx, const driver::ConnectionPtr& c, const std::string& db,
                const D& command) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, bson::Marshal(command));
  operation::Command op{bsoncore::Document(bytes)};
  op.Database(db).Deployment(std::make_shared<driver::SingleConnectionDeployment>(
      std::make_shared<noopCloseSessionConn>(c)));
  DRAVO_RETURN_IF_ERROR(op.Execute(ctx));
  return ToD(op.Result().Bytes());
}

int64_t IntMember(const D& d, std::string_view key) {
  const primitive::Any* v = dravodb::Member(d, key);
  if (v == nullptr) return 0;
  if (const auto* i = std::any_cast<int32_t>(v)) return *i;
  if (const auto* l = std::any_cast<int64_t>(v)) return *l;
  if (const auto* f = std::any_cast<double>(v)) return static_cast<int64_t>(*f);
  if (const auto* b = std::any_cast<bool>(v)) return *b ? 1 : 0;
  return 0;
}

std::vector<uint8_t> BinaryMember(const D& d, std::string_view key) {
  if (const auto* b = dravodb::MemberAs<primitive::Binary>(d, key)) return b->Data;
  return {};
}

// The users the database reports as authenticated on one connection.
Result<std::vector<UserIdentity>> AuthenticatedUsers(const D& status) {
  const D* info = dravodb::MemberAs<D>(status, "authInfo");
  const A* users = info ? dravodb::MemberAs<A>(*info, "authenticatedUsers") : nullptr;
  if (users == nullptr) return NewError("invalid connectionStatus reply: no authenticatedUsers");
  std::vector<UserIdentity> out;
  for (const auto& v : *users) {
    const D* u = std::any_cast<D>(&v);
    if (u == nullptr) return NewError("invalid connectionStatus reply: user is not a document");
    out.push_back({dravodb::TextMember(*u, "user"), dravodb::TextMember(*u, "db")});
  }
  return out;
}

std::string HostAndPort(const address::Address& a) { return std::string(a.String()); }

}  // namespace

// --- connection string ------------------------------------------------------

Status validateConnString(const connstring::ConnString& cs) {
  if (!cs.Username.empty() || cs.UsernameSet || cs.PasswordSet || cs.AuthSourceSet ||
      !cs.AuthSource.empty() || !cs.AuthMechanism.empty() || cs.AuthMechanismPropertiesSet ||
      (cs.AuthMechanismProperties && !cs.AuthMechanismProperties->empty())) {
    return NewError("--dravo-uri may not contain any authentication information");
  }
  if (!cs.Database.empty()) return NewError("--dravo-uri may not contain database name");
  return Status::OK();
}

Result<readpref::ReadPref> GetReadPreference(const connstring::ConnString& cs) {
  readpref::Mode mode = readpref::Mode::PrimaryMode;
  if (!cs.ReadPreference.empty()) {
    auto m = readpref::ModeFromString(cs.ReadPreference);
    if (!m.ok()) return NewError(fmt::format("unknown read preference {}", cs.ReadPreference));
    mode = *m;
  }
  std::vector<readpref::Option> opts;
  if (!cs.ReadPreferenceTagSets.empty()) {
    opts.push_back(readpref::WithTagSets(tag::NewTagSetsFromMaps(cs.ReadPreferenceTagSets)));
  }
  return readpref::New(mode, std::move(opts));
}

std::chrono::nanoseconds GetConnectTimeout(const connstring::ConnString& cs) {
  if (cs.ConnectTimeout.count() == 0) return std::chrono::seconds(5);
  return cs.ConnectTimeout;
}

// --- pool -------------------------------------------------------------------

// A pooled connection in use: closing it hands it back to its pool.
class sessionConn final : public forwardingConn {
 public:
  sessionConn(driver::ConnectionPtr c, std::shared_ptr<SessionConnPool> p)
      : forwardingConn(std::move(c)), p_(std::move(p)) {}
  Status Close() override {
    if (auto p = std::exchange(p_, nullptr)) p->handBack(c_);
    return Status::OK();
  }
  ~sessionConn() override { Close().IgnoreError(); }

 private:
  std::shared_ptr<SessionConnPool> p_;
};

Result<std::shared_ptr<SessionConnPool>> SessionConnPool::New(const ContextPtr& ctx,
                                                              const Getter& get, int size) {
  return New(ctx, get, size, size);
}

Result<std::shared_ptr<SessionConnPool>> SessionConnPool::New(const ContextPtr& ctx,
                                                              const Getter& get, int initial,
                                                              int size) {
  auto p = std::make_shared<SessionConnPool>();
  p->size_ = std::max(size, initial);
  for (int i = 0; i < initial; ++i) {
    auto c = get(ctx);
    if (!c.ok()) {
      p->Close([](driver::ConnectionPtr conn) { conn->Close().IgnoreError(); });
      return c.status();
    }
    p->free_.push_back(std::move(*c));
    ++p->live_;
  }
  return p;
}

void SessionConnPool::SetOpener(Getter open) {
  std::lock_guard lock(mu_);
  open_ = std::move(open);
}

Result<driver::ConnectionPtr> SessionConnPool::Get(const ContextPtr& ctx) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (closed_) return Status(std::make_shared<dravo::Error>(std::string(kClosedPool)));
    if (!free_.empty()) {
      driver::ConnectionPtr c = std::move(free_.front());
      free_.pop_front();
      ++out_;
      return driver::ConnectionPtr(std::make_shared<sessionConn>(std::move(c), shared_from_this()));
    }
    if (!err_.ok()) return err_;
    if (open_ && live_ < size_) {
      // Counted before the opening, so that callers arriving meanwhile wait for a
      // connection to come back instead of opening past the bound.
      ++live_;
      Getter open = open_;
      lock.unlock();
      Result<driver::ConnectionPtr> made = open(ctx);
      lock.lock();
      if (!made.ok() || closed_) {
        --live_;
        cv_.notify_one();
        if (made.ok()) {
          lock.unlock();
          (*made)->Close().IgnoreError();
          return Status(std::make_shared<dravo::Error>(std::string(kClosedPool)));
        }
        return made.status();
      }
      ++out_;
      return driver::ConnectionPtr(
          std::make_shared<sessionConn>(std::move(*made), shared_from_this()));
    }
    if (Status st = ctx->Err(); !st.ok()) return st;
    cv_.wait_for(lock, std::chrono::milliseconds(20));
  }
}

void SessionConnPool::handBack(driver::ConnectionPtr c) {
  const auto* tc = dynamic_cast<const topology::Connection*>(c.get());
  const bool dead = tc != nullptr && !tc->Alive();
  std::unique_lock lock(mu_);
  --out_;
  if (dead) {
    // Only this connection is lost; its command may still run on the database.
    --live_;
    lost_ = true;
    if (live_ == 0 && !open_ && err_.ok()) err_ = topology::ErrConnectionClosed();
    cv_.notify_all();
    lock.unlock();
    c->Close().IgnoreError();
    return;
  }
  if (!closed_) {
    free_.push_back(std::move(c));
    cv_.notify_one();
    return;
  }
  --live_;
  auto retire = retire_;
  lock.unlock();
  retire(std::move(c));
}

void SessionConnPool::Close(const std::function<void(driver::ConnectionPtr)>& retire) {
  std::deque<driver::ConnectionPtr> left;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    retire_ = retire;
    open_ = nullptr;
    left.swap(free_);
    live_ -= static_cast<int>(left.size());
    cv_.notify_all();
  }
  for (auto& c : left) retire(std::move(c));
}

std::deque<driver::ConnectionPtr> SessionConnPool::ReplaceFree(driver::ConnectionPtr c) {
  std::deque<driver::ConnectionPtr> old;
  std::lock_guard lock(mu_);
  old.swap(free_);
  live_ -= static_cast<int>(old.size());
  free_.push_back(std::move(c));
  ++live_;
  cv_.notify_one();
  return old;
}

Status SessionConnPool::Err() const {
  std::lock_guard lock(mu_);
  return err_;
}

bool SessionConnPool::InUse() const {
  std::lock_guard lock(mu_);
  return out_ > 0;
}

bool SessionConnPool::LostAny() const {
  std::lock_guard lock(mu_);
  return lost_;
}

bool SessionConnPool::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

// --- logged-in connections kept for later logins -----------------------------

namespace {

// Usable for another command: held, its socket open, its server's pool not cleared.
bool Usable(const driver::ConnectionPtr& c) {
  const auto* tc = dynamic_cast<const topology::Connection*>(c.get());
  return tc != nullptr && tc->Alive() && !tc->Stale();
}

// Ends a logged-in connection: closed, which ends its login on the database, and out
// of the driver's pool, never back in it for another user.
void ExpireLoggedIn(const driver::ConnectionPtr& c) {
  if (auto* tc = dynamic_cast<topology::Connection*>(c.get())) {
    tc->Expire().IgnoreError();
  } else {
    c->Close().IgnoreError();
  }
}

// Whether an opening failed because the database refused the login's credentials in
// the connection's handshake.
bool RefusedCredentials(const Status& st) {
  if (st.As<auth::Error>() != nullptr) return true;
  const auto* ce = st.As<topology::ConnectionError>();
  return ce != nullptr && ce->Wrapped.As<auth::Error>() != nullptr;
}

bool LoggedInAtOpening(const driver::ConnectionPtr& c) {
  const auto* tc = dynamic_cast<const topology::Connection*>(c.get());
  return tc != nullptr && tc->LoggedInAtOpening();
}

bool SameKey(const LoginConnections::Key& a, const LoginConnections::Key& b) {
  return a.user == b.user && a.source == b.source && a.mechanism == b.mechanism &&
         a.proof.size() == b.proof.size() && !a.proof.empty() &&
         CRYPTO_memcmp(a.proof.data(), b.proof.data(), a.proof.size()) == 0;
}

}  // namespace

std::optional<LoginConnections::Key> LoginConnections::KeyOf(const std::string& user,
                                                             const std::string& source,
                                                             const std::string& mechanism,
                                                             const std::string& password) {
  if (mechanism != "" && mechanism != "SCRAM-SHA-1" && mechanism != "SCRAM-SHA-256") {
    return std::nullopt;
  }
  Key k{user, source, mechanism, auth::PasswordDigest(password)};
  if (k.proof.empty()) return std::nullopt;
  return k;
}

std::chrono::steady_clock::time_point LoginConnections::Now() const {
  std::lock_guard lock(mu_);
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void LoginConnections::SetClockForTest(Clock clock) {
  std::lock_guard lock(mu_);
  clock_ = std::move(clock);
}

void LoginConnections::pruneLocked(std::chrono::steady_clock::time_point now,
                                   std::vector<driver::ConnectionPtr>* drop) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->kept.authenticated >= kLoginReuseWindow || !Usable(it->kept.conn)) {
      drop->push_back(std::move(it->kept.conn));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void LoginConnections::Put(Key key, driver::ConnectionPtr c,
                           std::chrono::steady_clock::time_point authenticated) {
  std::vector<driver::ConnectionPtr> drop;
  {
    std::lock_guard lock(mu_);
    const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
    pruneLocked(now, &drop);
    if (closed_ || now - authenticated >= kLoginReuseWindow || !Usable(c)) {
      drop.push_back(std::move(c));
    } else {
      entries_.push_front(Entry{std::move(key), Kept{std::move(c), authenticated}});
      while (entries_.size() > kLoginConnectionsKept) {
        drop.push_back(std::move(entries_.back().kept.conn));
        entries_.pop_back();
      }
    }
  }
  for (const auto& d : drop) ExpireLoggedIn(d);
}

std::optional<LoginConnections::Kept> LoginConnections::Take(const Key& key) {
  std::vector<driver::ConnectionPtr> drop;
  std::optional<Kept> found;
  {
    std::lock_guard lock(mu_);
    pruneLocked(clock_ ? clock_() : std::chrono::steady_clock::now(), &drop);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (SameKey(it->key, key)) {
        found = std::move(it->kept);
        entries_.erase(it);
        ++reused_;
        break;
      }
    }
  }
  for (const auto& d : drop) ExpireLoggedIn(d);
  return found;
}

void LoginConnections::Close() {
  std::deque<Entry> left;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    left.swap(entries_);
  }
  for (const auto& e : left) ExpireLoggedIn(e.kept.conn);
}

size_t LoginConnections::Size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

uint64_t LoginConnections::Reused() const {
  std::lock_guard lock(mu_);
  return reused_;
}

void DbSession::LoggedIn::Note(const driver::Connection* c,
                               std::chrono::steady_clock::time_point t) {
  std::lock_guard lock(mu);
  at[c] = t;
}

std::optional<std::chrono::steady_clock::time_point> DbSession::LoggedIn::At(
    const driver::Connection* c) {
  std::lock_guard lock(mu);
  auto it = at.find(c);
  if (it == at.end()) return std::nullopt;
  return it->second;
}

// --- session ----------------------------------------------------------------

Result<driver::ConnectionPtr> sessionServer::Connection(const ContextPtr& ctx) {
  auto s = s_.lock();
  if (!s) return NewError(std::string(kClosedPool));
  return s->Connection(ctx);
}

DbSession::~DbSession() { Close(); }

Result<driver::ConnectionPtr> DbSession::Connection(const ContextPtr& ctx) {
  if (!pool_) return NewError("session has no pooled connections");
  auto c = pool_->Get(ctx);
  if (!c.ok() && c.status().ToString() == kClosedPool) setError(c.status());
  return c;
}

// A command in flight holds its connection; a command cut short (its wait ended,
// KILL, the client gone) closed its connection, and the database may still be running
// it. Otherwise everything the session sent has been answered.
bool DbSession::MayHaveRunningOps() const {
  return pool_ != nullptr && (pool_->InUse() || pool_->LostAny());
}

std::vector<std::string> DbSession::ClientAddresses() const {
  std::lock_guard lock(errLock_);
  return clientAddresses_;
}

void DbSession::setError(Status st) {
  std::lock_guard lock(errLock_);
  err_ = std::move(st);
}

Status DbSession::Err() const {
  {
    std::lock_guard lock(errLock_);
    if (!err_.ok()) return err_;
  }
  return pool_ ? pool_->Err() : Status::OK();
}

Status DbSession::Validate(const ContextPtr& ctx) {
  DRAVO_RETURN_IF_ERROR(Err());
  DRAVO_ASSIGN_OR_RETURN(driver::ConnectionPtr c, Connection(ctx));
  description::Server desc = c->Description();
  c->Close().IgnoreError();
  description::Topology topo;
  topo.Kind = kind_;
  auto kept = description::ReadPrefSelector(rp_)->SelectServer(topo, {desc});
  if (kept.ok() && !kept->empty()) return Status::OK();
  Status st = NewError("current session does not satisfy read preference");
  setError(st);
  return st;
}

// A connection that went through a login never returns to the driver's pool for
// another user: it is closed, which ends its login on the database as well (a logout
// first would only cost a command). Only a server with authentication on logs its
// sessions in, so a set auth source is the whole test; the provider's flag needs no
// copy in the session.
void DbSession::retire(const std::string& auth_source, driver::ConnectionPtr c) {
  auto* tc = dynamic_cast<topology::Connection*>(c.get());
  if (auth_source.empty() || tc == nullptr) {
    c->Close().IgnoreError();
    return;
  }
  tc->Expire().IgnoreError();
}

void DbSession::Close() {
  if (!pool_) return;
  pool_->Close([source = authSource_, kept = kept_, logged = loggedIn_](driver::ConnectionPtr c) {
    // A connection of a login with a password waits for the next login of the same
    // credentials, within its window; any other logged-in one ends here.
    if (kept != nullptr && logged != nullptr) {
      if (auto at = logged->At(c.get())) {
        kept->Put(logged->key, std::move(c), *at);
        return;
      }
    }
    retire(source, std::move(c));
  });
}

namespace {

// connectionStatus on one connection, which must be logged in as `claimed` alone; with
// the privileges when asked (the login's cluster information needs them next).
Result<D> CheckedIdentity(const ContextPtr& ctx, const driver::ConnectionPtr& conn,
                          const UserIdentity& claimed, size_t index, bool privileges) {
  D cmd{{"connectionStatus", int32_t{1}}};
  if (privileges) cmd.emplace_back("showPrivileges", true);
  auto reply = RunOn(ctx, conn, "admin", cmd);
  if (!reply.ok()) return Wrap(reply.status(), "error running connectionStatus");
  DRAVO_ASSIGN_OR_RETURN(std::vector<UserIdentity> users, AuthenticatedUsers(*reply));
  if (users.size() != 1 || !(users[0] == claimed)) {
    return NewError(fmt::format("connection {} is not authenticated as {}@{}", index, claimed.user,
                                claimed.source));
  }
  return reply;
}

}  // namespace

Status DbSession::checkIdentity(const ContextPtr& ctx,
                                const std::vector<driver::ConnectionPtr>& conns,
                                const UserIdentity& claimed) {
  for (size_t i = 0; i < conns.size(); ++i) {
    // The last check also lists the privileges, which the login's cluster information
    // needs next: one command fewer per login.
    const bool last = i + 1 == conns.size();
    DRAVO_ASSIGN_OR_RETURN(D reply, CheckedIdentity(ctx, conns[i], claimed, i, last));
    if (last) {
      std::lock_guard lock(errLock_);
      loginStatus_ = std::move(reply);
    }
  }
  return Status::OK();
}

namespace {

Status CleartextAuth(const ContextPtr& ctx, const CleartextSessionAuthenticator& a,
                     const std::vector<driver::ConnectionPtr>& conns) {
  auth::Cred cred{a.Source, a.Username, a.Password, !a.Password.empty(), {}};
  DRAVO_ASSIGN_OR_RETURN(auth::AuthenticatorPtr authenticator,
                         auth::CreateAuthenticator(a.Mechanism, cred));
  for (size_t i = 0; i < conns.size(); ++i) {
    auth::Config cfg;
    cfg.Description = conns[i]->Description();
    cfg.Connection = conns[i].get();
    if (Status st = authenticator->Auth(ctx, cfg); !st.ok()) {
      return NewError(fmt::format("unable to authenticate conversation {}: {}", i, st.ToString()));
    }
  }
  return Status::OK();
}

// One saslStart or saslContinue; a command error or a non-zero code fails.
Status SaslStep(const ContextPtr& ctx, const driver::ConnectionPtr& c, const std::string& db,
                const D& cmd, const char* what, size_t i, SaslConversation& conv) {
  auto reply = RunOn(ctx, c, db, cmd);
  if (reply.ok() && IntMember(*reply, "code") == 0) {
    conv.id = IntMember(*reply, "conversationId");
    conv.serverDone = IntMember(*reply, "done") != 0;
    conv.Payload = BinaryMember(*reply, "payload");
    return Status::OK();
  }
  return NewError(fmt::format("unable to {} conversation {}: {}", what, i,
                              reply.ok() ? std::string() : reply.status().ToString()));
}

Status SaslRelay(const ContextPtr& ctx, SaslSessionAuthenticator& a,
                 const std::vector<driver::ConnectionPtr>& conns) {
  if (a.conversations.size() != conns.size()) {
    return NewError(
        fmt::format("expected {} conversations, got {}", conns.size(), a.conversations.size()));
  }
  auto payload = [](const SaslConversation& c) { return primitive::Binary{0, c.Payload}; };
  for (size_t i = 0; i < conns.size(); ++i) {
    SaslConversation& c = a.conversations[i];
    D cmd{{"saslStart", int32_t{1}}, {"mechanism", a.Mechanism}, {"payload", payload(c)}};
    DRAVO_RETURN_IF_ERROR(SaslStep(ctx, conns[i], a.Source, cmd, "saslStart", i, c));
  }
  for (;;) {
    if (AllDone(a.conversations)) return Status::OK();
    if (!a.Callback) return NewError("no SASL callback");
    DRAVO_RETURN_IF_ERROR(a.Callback(a.conversations));
    if (AllDone(a.conversations)) return Status::OK();
    for (size_t i = 0; i < conns.size(); ++i) {
      SaslConversation& c = a.conversations[i];
      D cmd{{"saslContinue", int32_t{1}}, {"conversationId", c.id}, {"payload", payload(c)}};
      DRAVO_RETURN_IF_ERROR(SaslStep(ctx, conns[i], a.Source, cmd, "saslContinue", i, c));
    }
  }
}

}  // namespace

Status DbSession::Login(const ContextPtr& ctx, SessionAuthenticator& auth) {
  const bool first_login = !loginTried_;
  loginTried_ = true;
  authSource_ = auth.source();
  user_ = {};
  {
    std::lock_guard lock(errLock_);
    loginStatus_.reset();
  }
  auto* clear = dynamic_cast<CleartextSessionAuthenticator*>(&auth);
  loggedIn_.reset();
  std::optional<LoginConnections::Key> key;
  if (clear != nullptr && kept_ != nullptr && pool_ != nullptr && open_) {
    key =
        LoginConnections::KeyOf(clear->Username, clear->Source, clear->Mechanism, clear->Password);
  }
  if (key && loginReused(ctx, *key, {clear->Username, clear->Source}, first_login)) {
    keepOpening(*clear, user_);
    setError(Status::OK());
    return Status::OK();
  }
  // A relayed login has the client answer one conversation per connection, all of them
  // now: those connections are all the session will have. With the password the server
  // logs connections in itself, so the login needs one and the pool opens the others
  // when they are wanted, and in place of one that is lost.
  const int needed = clear != nullptr ? 1 : numConns_;
  std::function<std::shared_ptr<driver::Handshaker>()> login_handshaker;
  if (clear != nullptr && openVia_) login_handshaker = loginHandshaker(*clear);
  if (pool_ != nullptr && login_handshaker) {
    pool_->SetOpener([via = openVia_, login_handshaker](const ContextPtr& c) {
      return via(c, login_handshaker());
    });
  } else if (pool_ != nullptr) {
    pool_->SetOpener(open_);
  }
  std::vector<driver::ConnectionPtr> taken;
  // Handed back on every way out, the last taken first.
  struct Release {
    std::vector<driver::ConnectionPtr>& conns;
    ~Release() {
      for (auto it = conns.rbegin(); it != conns.rend(); ++it) (*it)->Close().IgnoreError();
    }
  } release{taken};
  std::vector<driver::ConnectionPtr> raw;
  for (int i = 0; i < needed; ++i) {
    auto c = Connection(ctx);
    if (!c.ok()) {
      if (pool_ != nullptr) pool_->SetOpener(nullptr);
      Status st =
          RefusedCredentials(c.status())
              ? NewError(fmt::format("unable to authenticate conversation {}: {}", i,
                                     c.status().ToString()))
              : MakeError<DatabaseConnectError>("unable to open a database connection", c.status());
      setError(st);
      return st;
    }
    taken.push_back(*c);
    auto* sc = dynamic_cast<forwardingConn*>(c->get());
    raw.push_back(sc ? sc->wrapped() : *c);
  }
  if (pool_ != nullptr) pool_->SetOpener(nullptr);
  Status st;
  UserIdentity claimed;
  // A kept connection's window runs from before the database checked the password.
  const auto checked_at = key ? kept_->Now() : std::chrono::steady_clock::time_point{};
  if (clear != nullptr) {
    claimed = {clear->Username, clear->Source};
    // A connection the login opened was logged in by its handshake already.
    if (!LoggedInAtOpening(raw[0])) st = CleartextAuth(ctx, *clear, raw);
  } else if (auto* sasl = dynamic_cast<SaslSessionAuthenticator*>(&auth)) {
    claimed = {sasl->Username, sasl->Source};
    st = SaslRelay(ctx, *sasl, raw);
  } else if (auto* gss = dynamic_cast<GssapiSessionAuthenticator*>(&auth)) {
    Result<std::string> principal = GssapiAuth(ctx, *gss, raw);
    st = principal.status();
    if (principal.ok()) claimed = {*principal, gss->source()};
  } else {
    st = NewError("unsupported session authenticator");
  }
  // The identity is what the database checked, never only what the client typed.
  if (st.ok()) {
    if (Status id = checkIdentity(ctx, raw, claimed); !id.ok()) {
      st = Status(
          std::make_shared<dravo::Error>(fmt::format("authentication failed: {}", id.ToString())));
    }
  }
  if (st.ok()) user_ = claimed;
  if (st.ok() && key) {
    loggedIn_ = std::make_shared<LoggedIn>();
    loggedIn_->key = *key;
    loggedIn_->Note(raw[0].get(), checked_at);
  }
  if (st.ok() && clear != nullptr && pool_ != nullptr && open_) keepOpening(*clear, claimed);
  setError(st);
  return st;
}

void DbSession::keepOpening(const CleartextSessionAuthenticator& clear,
                            const UserIdentity& claimed) {
  // Each further connection is logged in as the first was and checked the same way,
  // or is a kept one of the same credentials. The credentials stay in memory with the
  // session, for as long as it may open one.
  auto handshaker = openVia_ ? loginHandshaker(clear) : nullptr;
  SessionConnPool::Getter open = open_;
  if (handshaker) {
    open = [via = openVia_, handshaker](const ContextPtr& c) { return via(c, handshaker()); };
  }
  pool_->SetOpener([open, cleartext = clear, claimed, kept = kept_, logged = loggedIn_,
                    weak = weak_from_this()](const ContextPtr& c) -> Result<driver::ConnectionPtr> {
    if (logged != nullptr) {
      while (auto k = kept->Take(logged->key)) {
        if (CheckedIdentity(c, k->conn, claimed, 0, false).ok()) {
          logged->Note(k->conn.get(), k->authenticated);
          if (auto session = weak.lock()) session->noteAddress(k->conn);
          return k->conn;
        }
        ExpireLoggedIn(k->conn);
      }
    }
    const auto checked_at =
        logged != nullptr ? kept->Now() : std::chrono::steady_clock::time_point{};
    DRAVO_ASSIGN_OR_RETURN(driver::ConnectionPtr conn, open(c));
    Status ok = LoggedInAtOpening(conn) ? Status::OK() : CleartextAuth(c, cleartext, {conn});
    if (ok.ok()) ok = CheckedIdentity(c, conn, claimed, 0, false).status();
    if (!ok.ok()) {
      conn->Close().IgnoreError();
      return ok;
    }
    if (logged != nullptr) logged->Note(conn.get(), checked_at);
    return conn;
  });
}

std::function<std::shared_ptr<driver::Handshaker>()> DbSession::loginHandshaker(
    const CleartextSessionAuthenticator& clear) const {
  auth::Cred cred{clear.Source, clear.Username, clear.Password, !clear.Password.empty(), {}};
  auto authenticator = auth::CreateAuthenticator(clear.Mechanism, cred);
  if (!authenticator.ok()) return nullptr;  // the login's own authentication says why
  auto options = std::make_shared<auth::HandshakeOptions>();
  options->AppName = "dravosqld";
  options->Compressors = compressors_;
  options->Authenticator = *authenticator;
  // One handshaker per connection: it holds that connection's conversation.
  return [options = std::shared_ptr<const auth::HandshakeOptions>(std::move(options))] {
    return auth::Handshaker(nullptr, options);
  };
}

void DbSession::noteAddress(const driver::ConnectionPtr& c) {
  auto* la = dynamic_cast<driver::LocalAddresser*>(c.get());
  if (la == nullptr) return;
  std::lock_guard lock(errLock_);
  clientAddresses_.push_back(HostAndPort(la->LocalAddress()));
}

bool DbSession::loginReused(const ContextPtr& ctx, const LoginConnections::Key& key,
                            const UserIdentity& claimed, bool first_login) {
  while (auto k = kept_->Take(key)) {
    // The database says whom the connection is logged in as now, with the privileges
    // the session's information needs next.
    if (!checkIdentity(ctx, {k->conn}, claimed).ok()) {
      ExpireLoggedIn(k->conn);
      continue;
    }
    user_ = claimed;
    loggedIn_ = std::make_shared<LoggedIn>();
    loggedIn_->key = key;
    loggedIn_->Note(k->conn.get(), k->authenticated);
    noteAddress(k->conn);
    // Before its first login the session's connection is logged in as nobody: back to
    // the driver's pool, for the next session. After a login it never goes back.
    for (auto& unused : pool_->ReplaceFree(k->conn)) {
      if (auto* la = dynamic_cast<driver::LocalAddresser*>(unused.get())) {
        const std::string addr = HostAndPort(la->LocalAddress());
        std::lock_guard lock(errLock_);
        std::erase(clientAddresses_, addr);
      }
      if (first_login) {
        unused->Close().IgnoreError();
      } else {
        ExpireLoggedIn(unused);
      }
    }
    return true;
  }
  return false;
}

UserIdentity DbSession::AuthenticatedUser() const { return user_; }

Result<primitive::D> DbSession::ConnectionStatus(const ContextPtr& ctx) {
  {
    std::lock_guard lock(errLock_);
    if (loginStatus_) return *std::exchange(loginStatus_, std::nullopt);
  }
  return commands_->Run(ctx, "admin",
                        D{{"connectionStatus", int32_t{1}}, {"showPrivileges", true}});
}

Status DbSession::KillOps(const ContextPtr& ctx, const std::vector<std::string>& addresses) {
  if (addresses.empty()) return Status::OK();
  A in(addresses.begin(), addresses.end());
  D cmd{{"currentOp", int32_t{1}},
        {"$and", A{D{{"$or", A{D{{"client", D{{"$in", in}}}},
                               D{{"command.$client.dravos.client", D{{"$in", in}}}}}}},
                   D{{"command.currentOp", D{{"$ne", int32_t{1}}}}}}}};
  if (!authSource_.empty()) cmd.emplace_back("$ownOps", true);
  auto reply = commands_->Run(ctx, "admin", cmd);
  if (!reply.ok()) {
    return NewError(fmt::format("error running currentOp: {}", reply.status().ToString()));
  }
  DRAVO_ASSIGN_OR_RETURN(dravodb::VersionInfo v, version_->Get(ctx, *commands_));
  bool kill_cursors = procutil::VersionAtLeast(v.VersionArray, {4, 0, 0});
  const A* ops = dravodb::MemberAs<A>(*reply, "inprog");
  if (ops == nullptr) return Status::OK();
  for (const auto& any : *ops) {
    const D* op = std::any_cast<D>(&any);
    if (op == nullptr) continue;
    if (kill_cursors && dravodb::TextMember(*op, "op") == "getmore") {
      const D* c = dravodb::MemberAs<D>(*op, "command");
      int64_t id = 0;
      std::string coll, db;
      if (c != nullptr) {
        for (const primitive::E& e : *c) {
          if (e.Key == "getMore") id = IntMember(*c, "getMore");
          if (e.Key == "collection" && std::any_cast<std::string>(&e.Value)) {
            coll = *std::any_cast<std::string>(&e.Value);
          }
          if (e.Key == "$db" && std::any_cast<std::string>(&e.Value)) {
            db = *std::any_cast<std::string>(&e.Value);
          }
        }
      }
      if (id == 0 || coll.empty() || db.empty()) {
        return NewError("invalid currentOp response: getMore operation missing 'command' field");
      }
      DRAVO_ASSIGN_OR_RETURN(D killed,
                             commands_->Run(ctx, db, D{{"killCursors", coll}, {"cursors", A{id}}}));
      const A* list = nullptr;
      for (const primitive::E& e : killed) {
        std::string k = e.Key;
        std::transform(k.begin(), k.end(), k.begin(), ::tolower);
        if (k == "cursorskilled") list = std::any_cast<A>(&e.Value);
      }
      const int64_t* first =
          list && !list->empty() ? std::any_cast<int64_t>(&list->front()) : nullptr;
      if (first == nullptr || *first != id) {
        return NewError(
            fmt::format("failed to kill cursor for '{}'.'{}', please try again", db, coll));
      }
      continue;
    }
    const primitive::Any* opid = dravodb::Member(*op, "opid");
    if (opid == nullptr) continue;
    DRAVO_RETURN_IF_ERROR(
        commands_->Run(ctx, "admin", D{{"killOp", int32_t{1}}, {"op", *opid}}).status());
  }
  return Status::OK();
}

// --- provider ---------------------------------------------------------------

Result<dravodb::VersionInfo> DatabaseVersion::Get(const ContextPtr& ctx, dravodb::Session& s,
                                                  bool again) {
  {
    std::lock_guard lock(mu_);
    if (v_ && !again) return *v_;
    ++fetches_;
  }
  // Callers that arrive together before the first answer each ask; it happens once,
  // at start.
  DRAVO_ASSIGN_OR_RETURN(dravodb::VersionInfo v, s.Version(ctx));
  Set(v);
  return v;
}

void DatabaseVersion::Set(dravodb::VersionInfo v) {
  std::lock_guard lock(mu_);
  v_ = std::move(v);
}

uint64_t DatabaseVersion::Fetches() const {
  std::lock_guard lock(mu_);
  return fetches_;
}

namespace {

// Administrative commands borrow already-authenticated connections of the topology.
class adminTopology final : public driver::Deployment {
 public:
  explicit adminTopology(std::shared_ptr<topology::Topology> t) : t_(std::move(t)) {}
  description::TopologyKind Kind() const override { return t_->Kind(); }
  Result<driver::ServerPtr> SelectServer(const ContextPtr& ctx,
                                         const description::SelectorPtr& selector) override {
    return t_->SelectServer(ctx, selector);
  }

 private:
  std::shared_ptr<topology::Topology> t_;
};

}  // namespace

Result<std::shared_ptr<SqldSessionProvider>> NewSqldSessionProvider(const ProviderConfig& cfg) {
  return SqldSessionProvider::New(cfg);
}

Result<std::shared_ptr<SqldSessionProvider>> SqldSessionProvider::New(const ProviderConfig& cfg) {
  std::string uri = cfg.uri;
  if (!uri.starts_with("dravodb")) uri = fmt::format("{}://{}", "dravodb", uri);
  DRAVO_ASSIGN_OR_RETURN(connstring::ConnString cs, connstring::Parse(uri));
  DRAVO_RETURN_IF_ERROR(validateConnString(cs));
  if (cs.AppName.empty()) cs.AppName = "dravosqld";
  if (cs.Compressors.empty()) cs.Compressors = {"zlib", "snappy"};
  if (cfg.sslEnabled && !cfg.tlsDialer) {
    return NewError("TLS to the database needs a TLS dialer");
  }
  // The TLS dialer verifies the certificate and host name as configured; the
  // driver's own TLS layer stays off.
  if (cfg.sslEnabled) cs.SSL = false;
  using namespace topology;
  // Connections that sessions and administrative commands handed back stay for the
  // next logins (a login while the database stalls needs no new ones), but only a few
  // beyond the idle time: a burst of clients gives its connections back.
  const Duration idle =
      cs.MaxConnIdleTime > Duration::zero() ? cs.MaxConnIdleTime : Duration(kIdleConnectionTime);
  const auto kept = static_cast<uint64_t>(std::max(1, cfg.numConnectionsPerSession) * 2);
  std::vector<Option> opts;
  opts.push_back(WithServerOptions([idle, kept](std::vector<ServerOption> so) {
    so.push_back(WithMaxConnections([](uint64_t) { return uint64_t{0}; }));
    so.push_back(WithServerAppName([](std::string) { return std::string("dravosqld"); }));
    so.push_back(WithIdleConnectionsKept([kept](uint64_t) { return kept; }));
    so.push_back(WithMaxConnecting([](uint64_t) { return kMaxConnecting; }));
    so.push_back(WithConnectionOptions([idle](std::vector<ConnectionOption> co) {
      co.push_back(WithIdleTimeout([idle](Duration) { return idle; }));
      return co;
    }));
    return so;
  }));
  opts.push_back(WithConnString([cs](connstring::ConnString) { return cs; }));
  if (cfg.sslEnabled) {
    auto dialer = std::make_shared<DialerFunc>(cfg.tlsDialer);
    opts.push_back(WithServerOptions([dialer](std::vector<ServerOption> so) {
      so.push_back(WithConnectionOptions([dialer](std::vector<ConnectionOption> co) {
        co.push_back(WithDialer([dialer](DialerPtr) -> DialerPtr { return dialer; }));
        return co;
      }));
      return so;
    }));
  }
  auto p = std::make_shared<SqldSessionProvider>();
  DRAVO_ASSIGN_OR_RETURN(p->userConnTopology_, Topology::New(opts));
  DRAVO_RETURN_IF_ERROR(p->userConnTopology_->Connect());
  if (!cfg.username.empty()) {
    auth::Cred cred{cfg.source, cfg.username, cfg.password, !cfg.password.empty(), {}};
    std::string mech = cfg.mechanism;
    std::transform(mech.begin(), mech.end(), mech.begin(), ::toupper);
    if (cred.Source.empty()) {
      cred.Source =
          (mech == "PLAIN" || mech == "GSSAPI" || mech == "DRAVODB-X509") ? "$external" : "admin";
    }
    if (mech == "GSSAPI") cred.Props["SERVICE_NAME"] = cfg.gssapiServiceName;
    DRAVO_ASSIGN_OR_RETURN(auth::AuthenticatorPtr a,
                           auth::CreateAuthenticator(cfg.mechanism, cred));
    auto ho = std::make_shared<auth::HandshakeOptions>();
    ho->AppName = "dravosqld";
    ho->Authenticator = a;
    if (cfg.mechanism.empty()) ho->DBUser = cred.Source + "." + cred.Username;
    opts.push_back(WithServerOptions([ho](std::vector<ServerOption> so) {
      so.push_back(WithConnectionOptions([ho](std::vector<ConnectionOption> co) {
        co.push_back(WithHandshaker([ho](HandshakerPtr) { return auth::Handshaker(nullptr, ho); }));
        return co;
      }));
      return so;
    }));
  }
  DRAVO_ASSIGN_OR_RETURN(p->adminConnTopology_, Topology::New(opts));
  DRAVO_RETURN_IF_ERROR(p->adminConnTopology_->Connect());
  DRAVO_ASSIGN_OR_RETURN(p->rp_, GetReadPreference(cs));
  p->auth_ = cfg.securityEnabled;
  p->connectTimeout_ = GetConnectTimeout(cs);
  p->idleTime_ = idle;
  p->numConns_ = cfg.numConnectionsPerSession;
  p->compressors_ = cs.Compressors;
  return p;
}

std::shared_ptr<SqldSessionProvider> NewSorbelSessionProvider(
    readpref::ReadPref rp, std::shared_ptr<topology::Topology> topology,
    std::chrono::nanoseconds connect_timeout) {
  auto p = std::make_shared<SqldSessionProvider>();
  p->auth_ = false;
  p->rp_ = std::move(rp);
  p->adminConnTopology_ = topology;
  p->userConnTopology_ = std::move(topology);
  p->connectTimeout_ = connect_timeout;
  p->numConns_ = 2;
  return p;
}

SqldSessionProvider::~SqldSessionProvider() { Close(); }

void SqldSessionProvider::Close() {
  std::call_once(closed_, [this] {
    background_.second();
    if (metaRefresher_.joinable()) metaRefresher_.join();
    kept_->Close();
    if (adminConnTopology_) adminConnTopology_->Disconnect(Context::Background()).IgnoreError();
    if (userConnTopology_) userConnTopology_->Disconnect(Context::Background()).IgnoreError();
  });
}

Result<SessionPtr> SqldSessionProvider::Session(const ContextPtr& ctx) {
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<DbSession> s, UserSession(ctx));
  return SessionPtr(std::move(s));
}

Result<std::shared_ptr<DbSession>> SqldSessionProvider::UserSession(const ContextPtr& ctx) {
  auto selector = description::ReadPrefSelector(rp_);
  auto [sctx, cancel] = WithTimeout(ctx, connectTimeout_);
  auto server = userConnTopology_->SelectServer(sctx, selector);
  cancel();
  if (!server.ok()) {
    return NewError(fmt::format("no servers available: {}", server.status().ToString()));
  }
  auto s = std::make_shared<DbSession>(userConnTopology_->Kind(), rp_, numConns_);
  driver::ServerPtr srv = *server;
  const auto* selected = dynamic_cast<const topology::SelectedServer*>(srv.get());
  std::shared_ptr<topology::Server> pooled = selected != nullptr ? selected->server() : nullptr;
  // The opener outlives no session: it holds the session weakly.
  s->openVia_ = [srv, pooled, weak = std::weak_ptr<DbSession>(s), auth = auth_](
                    const ContextPtr& c,
                    std::shared_ptr<driver::Handshaker> login) -> Result<driver::ConnectionPtr> {
    Result<driver::ConnectionPtr> got = [&]() -> Result<driver::ConnectionPtr> {
      if (login == nullptr || pooled == nullptr) return srv->Connection(c);
      DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<topology::Connection> tc,
                             pooled->Connection(c, std::move(login)));
      return driver::ConnectionPtr(std::move(tc));
    }();
    DRAVO_ASSIGN_OR_RETURN(driver::ConnectionPtr conn, std::move(got));
    auto* la = dynamic_cast<driver::LocalAddresser*>(conn.get());
    if (la == nullptr) {
      conn->Close().IgnoreError();
      return NewError("unable to get connection's local address");
    }
    if (auth && dynamic_cast<topology::Connection*>(conn.get()) == nullptr) {
      conn->Close().IgnoreError();
      return NewError("invalid connection for use with authentication");
    }
    if (auto session = weak.lock()) {
      std::lock_guard lock(session->errLock_);
      session->clientAddresses_.push_back(HostAndPort(la->LocalAddress()));
    }
    return conn;
  };
  s->open_ = [via = s->openVia_](const ContextPtr& c) { return via(c, nullptr); };
  s->compressors_ = compressors_;
  // One connection now for a session whose connections carry no login; the pool opens
  // more while all it has are in use. A session that logs in opens its first at the
  // login, with the login's credentials in its handshake.
  auto pool = SessionConnPool::New(ctx, s->open_, auth_ ? 0 : 1, numConns_);
  // Before a login its connections are logged in as nobody, so it may open them as a
  // session without authentication does; its login sets how it opens them after.
  if (pool.ok()) (*pool)->SetOpener(s->open_);
  if (!pool.ok()) return pool.status();
  s->pool_ = *pool;
  s->deployment_ = std::make_shared<driver::SingleServerDeployment>(
      std::make_shared<sessionServer>(std::weak_ptr<DbSession>(s)));
  s->commands_ = NewCommandSession(s->deployment_, std::make_shared<readpref::ReadPref>(rp_));
  s->version_ = version_;
  if (auth_) s->kept_ = kept_;
  return s;
}

Result<std::unique_ptr<dravodb::Session>> SqldSessionProvider::adminSession(readpref::ReadPref rp) {
  auto d = std::make_shared<adminTopology>(adminConnTopology_);
  auto s = NewCommandSession(d, std::make_shared<readpref::ReadPref>(std::move(rp)));
  auto [ctx, cancel] = WithTimeout(Context::Background(), connectTimeout_);
  auto ping = s->Run(ctx, "admin", D{{"ping", int32_t{1}}});
  cancel();
  if (!ping.ok()) return ping.status();
  return s;
}

Result<std::unique_ptr<dravodb::Session>> SqldSessionProvider::AuthenticatedAdminSession() {
  return adminSession(rp_);
}

Result<std::unique_ptr<dravodb::Session>> SqldSessionProvider::AuthenticatedAdminSessionPrimary() {
  return adminSession(readpref::Primary());
}

Result<std::shared_ptr<dravodb::Session>> SqldSessionProvider::sharedAdminSession() {
  std::lock_guard lock(adminMu_);
  if (admin_ == nullptr) {
    DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<dravodb::Session> s, adminSession(rp_));
    admin_ = std::move(s);
  }
  return admin_;
}

void SqldSessionProvider::SetClusterInfoRefresh(std::chrono::nanoseconds period) {
  std::lock_guard lock(metaMu_);
  metaRefresh_ = period;
}

Result<dravodb::VersionInfo> SqldSessionProvider::Version(const ContextPtr& ctx) {
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<dravodb::Session> admin, sharedAdminSession());
  return version_->Get(ctx, *admin);
}

uint64_t SqldSessionProvider::MetadataLoads() {
  std::lock_guard lock(metaMu_);
  return metaGen_;
}

Result<std::shared_ptr<const dravodb::Info>> SqldSessionProvider::loadMetadata(
    const ContextPtr& ctx, const dravodb::SchemaNames& schema, bool reload, bool* complete) {
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<dravodb::Session> admin, sharedAdminSession());
  auto info = std::make_shared<dravodb::Info>(schema, false);
  *complete =
      info->LoadMetadata(ctx, *admin, AdminTopologyKind() == description::TopologyKind::Sharded);
  // Commands cut short by the caller's end left defaults that must not serve others.
  DRAVO_RETURN_IF_ERROR(ctx->Err());
  // The version is the deployment's, the same for every login: kept with the rest. The
  // first load takes what the start asked; a reload asks again, as it lists the
  // collections again.
  DRAVO_ASSIGN_OR_RETURN(dravodb::VersionInfo v, version_->Get(ctx, *admin, reload));
  info->Version = v.Version;
  info->GitVersion = v.GitVersion;
  info->VersionArray = v.VersionArray;
  return std::shared_ptr<const dravodb::Info>(std::move(info));
}

Result<std::shared_ptr<const dravodb::Info>> SqldSessionProvider::ClusterMetadata(
    const ContextPtr& ctx, const dravodb::SchemaNames& schema) {
  std::unique_lock lock(metaMu_);
  auto last = [&]() -> std::shared_ptr<const dravodb::Info> {
    return metaSchema_ == schema ? meta_ : nullptr;
  };
  for (;;) {
    if (last() != nullptr && metaComplete_) {
      // Metadata past its refresh period still serves: a login (a client's KILL among
      // them) must not wait on a slow or stalled database for what is already known.
      // The reload runs in the background.
      if (std::chrono::steady_clock::now() - metaLoaded_ >= metaRefresh_ && !metaLoading_) {
        metaLoading_ = true;
        if (metaRefresher_.joinable()) metaRefresher_.join();  // its load has finished
        metaRefresher_ = procutil::PanicSafeGo(
            [this, schema] {
              auto [rctx, cancel] = WithTimeout(background_.first, connectTimeout_);
              finishLoad(rctx, schema).status().IgnoreError();
              cancel();
            },
            nullptr);
      }
      return meta_;
    }
    if (!metaLoading_) break;
    // The logins that arrive during a load share its outcome, failures included, so
    // that an unreachable database costs them one wait, not one each.
    const uint64_t gen = metaGen_;
    metaCv_.wait(lock, ctx->StopToken(), [&] { return !metaLoading_; });
    DRAVO_RETURN_IF_ERROR(ctx->Err());
    if (metaGen_ != gen && !metaErr_.ok()) {
      if (auto l = last()) return l;
      return metaErr_;
    }
  }
  metaLoading_ = true;
  lock.unlock();
  return finishLoad(ctx, schema);
}

Result<std::shared_ptr<const dravodb::Info>> SqldSessionProvider::finishLoad(
    const ContextPtr& ctx, const dravodb::SchemaNames& schema) {
  bool complete = false, reload = false;
  {
    std::lock_guard lock(metaMu_);
    reload = meta_ != nullptr;
  }
  Result<std::shared_ptr<const dravodb::Info>> loaded =
      loadMetadata(ctx, schema, reload, &complete);
  std::lock_guard lock(metaMu_);
  metaLoading_ = false;
  ++metaGen_;
  // A load ended by its own caller's context says nothing to the others.
  metaErr_ = loaded.ok() || !ctx->Err().ok() ? Status::OK() : loaded.status();
  metaCv_.notify_all();
  if (loaded.ok()) {
    meta_ = *loaded;
    metaSchema_ = schema;
    metaLoaded_ = std::chrono::steady_clock::now();
    // A database that could not be listed is tried again by the next login.
    metaComplete_ = complete;
    return meta_;
  }
  if (metaSchema_ == schema && meta_ != nullptr && ctx->Err().ok()) return meta_;
  return loaded.status();
}

Result<std::unique_ptr<dravodb::Info>> LoadInfo(const ContextPtr& ctx,
                                                SqldSessionProvider& provider, DbSession& session,
                                                const dravodb::SchemaNames& schema,
                                                bool security_enabled,
                                                const std::string& sample_source) {
  // What the administrative side knows is the same for every login; each login adds
  // only what its own user's connections say.
  auto meta = provider.ClusterMetadata(ctx, schema);
  if (!meta.ok()) {
    return NewError(
        fmt::format("failed to create admin session for loading cluster information: {}",
                    meta.status().ToString()));
  }
  dravodb::VersionInfo v{(*meta)->Version, (*meta)->GitVersion, (*meta)->VersionArray};
  if (v.Version.empty()) {
    DRAVO_ASSIGN_OR_RETURN(v, session.Commands().Version(ctx));
  }
  auto info = std::make_unique<dravodb::Info>(schema, security_enabled);
  info->Version = v.Version;
  info->GitVersion = v.GitVersion;
  info->VersionArray = v.VersionArray;
  if (security_enabled) {
    auto st = session.ConnectionStatus(ctx);
    if (!st.ok()) {
      return NewError(fmt::format("failed to load privilege information for the current user: {}",
                                  st.status().ToString()));
    }
    DRAVO_RETURN_IF_ERROR(info->ApplyConnectionStatus(*st, sample_source));
  } else {
    info->SetAllPrivileges(dravodb::kAllPrivileges);
  }
  info->TakeMetadata(**meta);
  return info;
}

}  // namespace dravo::provider
