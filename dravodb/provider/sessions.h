// The session provider of the SQL server: two topologies from one connection string
// (the user topology, whose connections carry no credentials, and the administrative
// one, authenticated with the server's own credentials), user sessions pinned to one
// server with a fixed pool of connections that the SQL client's own identity logs in,
// and administrative sessions that borrow connections of the administrative topology.
//
// Thread-safety: the provider's settings are read-only after construction; its shared
// administrative session and cached cluster metadata are locked. A user session is
// shared by its connection's task, the tasks its statements start, and KILL from
// another connection; the pool and the stored error are locked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dravo-driver/dravo/readpref/readpref.h"
#include "dravo-driver/x/dravo/driver/connstring/connstring.h"
#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravo-driver/x/dravo/driver/topology/topology.h"
#include "dravodb/info.h"
#include "dravodb/provider/provider.h"
#include "dravodb/session.h"
#include "internal/netconn/netconn.h"

namespace dravo::provider {

// The configuration keys the provider reads.
struct ProviderConfig {
  std::string uri;                            // dravodb.net.uri
  bool sslEnabled = false;                    // dravodb.net.ssl.enabled
  std::string username;                       // dravodb.net.auth.username
  std::string password;                       // dravodb.net.auth.password
  std::string source;                         // dravodb.net.auth.source
  std::string mechanism;                      // dravodb.net.auth.mechanism
  std::string gssapiServiceName = "dravodb";  // dravodb.net.auth.gssapiServiceName
  int numConnectionsPerSession = 2;           // dravodb.net.numConnectionsPerSession
  bool securityEnabled = false;               // security.enabled
  // The TLS dialer of every database connection (dravodb.net.ssl); required when
  // sslEnabled is set.
  netconn::DialFunc tlsDialer;
};

// Refuses credentials and a database in the connection string.
Status validateConnString(const connstring::ConnString& cs);
Result<readpref::ReadPref> GetReadPreference(const connstring::ConnString& cs);
// The string's connect timeout, 5 seconds when it is 0 or absent.
std::chrono::nanoseconds GetConnectTimeout(const connstring::ConnString& cs);

// The pooled connections of one user session: at most `size` at once, of which the
// pool opens more (through its opener) only when every one it holds is in use. A
// connection that comes back dead (its command cut by a deadline or KILL, or its
// server gone) is dropped, and only it: the session goes on with the others, and with
// a new one where the opener can make it.
class SessionConnPool : public std::enable_shared_from_this<SessionConnPool> {
 public:
  using Getter = std::function<Result<driver::ConnectionPtr>(const ContextPtr&)>;
  // Opens `size` connections now and none later.
  static Result<std::shared_ptr<SessionConnPool>> New(const ContextPtr& ctx, const Getter& get,
                                                      int size);
  // Opens `initial` connections now; at most `size` are held at once.
  static Result<std::shared_ptr<SessionConnPool>> New(const ContextPtr& ctx, const Getter& get,
                                                      int initial, int size);
  // How the pool opens a connection beyond those it holds; none (the default) when a
  // connection cannot be made without the client (a relayed login).
  void SetOpener(Getter open);
  // A free connection, a new one when all are in use and there is room, or waits for
  // one to come back, until the context ends.
  Result<driver::ConnectionPtr> Get(const ContextPtr& ctx);
  // Closes the free connections now and the others when they are handed back;
  // `retire` runs on each wrapped connection instead of its Close.
  void Close(const std::function<void(driver::ConnectionPtr)>& retire);
  bool Closed() const;
  // Puts `c` in place of the free connections, which it returns for the caller to
  // close: a login that found a logged-in connection of its own needs none of them.
  std::deque<driver::ConnectionPtr> ReplaceFree(driver::ConnectionPtr c);
  // Set once the last connection came back dead and the pool cannot open another:
  // then the session is over.
  Status Err() const;
  // Whether a connection is out of the pool now.
  bool InUse() const;
  // Whether a connection came back dead: what its command started may still run.
  bool LostAny() const;

 private:
  friend class sessionConn;
  void handBack(driver::ConnectionPtr c);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  Status err_;
  std::deque<driver::ConnectionPtr> free_;
  int out_ = 0;   // connections taken and not handed back
  int live_ = 0;  // connections free, out or being opened
  int size_ = 0;
  bool lost_ = false;
  Getter open_;
  std::function<void(driver::ConnectionPtr)> retire_;
};

class DbSession;

// How long after its own authentication a database connection that a login with a
// password logged in may serve a later login of the same user with the same password,
// once its session has ended. Within it a password changed on the database still lets
// such a login in, as it lets in the sessions already open; past it the login is a
// full one, checked by the database.
inline constexpr std::chrono::seconds kLoginReuseWindow{60};

// The logged-in connections kept for later logins at once, over all users.
inline constexpr size_t kLoginConnectionsKept = 16;

// Database connections that logins with a password logged in, kept after their sessions
// end for the next login that is proved to hold the same credentials: the same user,
// credential source and mechanism, and a password whose keyed digest equals the digest
// of the one the database accepted for the connection (the password itself is never
// kept here). A connection serves only within kLoginReuseWindow of its own
// authentication and while its socket is open and its server unchanged; the oldest goes
// first past kLoginConnectionsKept. Every connection of one provider goes through the
// same TLS configuration, so the TLS identity is the same for all. Connections past
// their window are closed at the next Put or Take, and all of them at Close.
//
// Thread-safety: every method may be called from any thread.
class LoginConnections {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  struct Key {
    std::string user, source, mechanism;
    std::vector<uint8_t> proof;  // auth::PasswordDigest of the password
  };
  struct Kept {
    driver::ConnectionPtr conn;
    std::chrono::steady_clock::time_point authenticated;
  };
  // The key of a login with a password, or none when its mechanism or the digest
  // cannot prove a match (only the password mechanisms the database checks with SCRAM
  // or its default are matched).
  static std::optional<Key> KeyOf(const std::string& user, const std::string& source,
                                  const std::string& mechanism, const std::string& password);
  // Keeps `c`, logged in for `key` at `authenticated`, for a later login; closes it
  // instead when it is past its window, dead or stale, or after Close.
  void Put(Key key, driver::ConnectionPtr c, std::chrono::steady_clock::time_point authenticated);
  // A kept connection of exactly these credentials, most recently kept first, or none.
  std::optional<Kept> Take(const Key& key);
  // Closes every kept connection; later Puts close theirs.
  void Close();
  std::chrono::steady_clock::time_point Now() const;
  // For tests: the time the window is measured against.
  void SetClockForTest(Clock clock);
  // For tests and diagnostics: the connections kept now, and the logins served so far.
  size_t Size() const;
  uint64_t Reused() const;

 private:
  struct Entry {
    Key key;
    Kept kept;
  };
  // REQUIRES: mu_ held. Moves what is past its window or unusable into *drop.
  void pruneLocked(std::chrono::steady_clock::time_point now,
                   std::vector<driver::ConnectionPtr>* drop);

  mutable std::mutex mu_;
  bool closed_ = false;        // guarded by mu_
  std::deque<Entry> entries_;  // newest first; guarded by mu_
  Clock clock_;                // guarded by mu_
  uint64_t reused_ = 0;        // guarded by mu_
};

// The database's version, one for the deployment the provider serves: asked for once
// (buildInfo) and kept, so that logins and closes read it here. The cluster
// information's reload asks again, so an upgraded database is seen as soon as the rest
// of what is known of it is. Shared by the provider and its sessions.
class DatabaseVersion {
 public:
  // The version kept, or asked of `s` (and kept) when there is none yet or `again`.
  Result<dravodb::VersionInfo> Get(const ContextPtr& ctx, dravodb::Session& s, bool again = false);
  void Set(dravodb::VersionInfo v);
  // The buildInfo commands sent so far, for tests and diagnostics.
  uint64_t Fetches() const;

 private:
  mutable std::mutex mu_;
  std::optional<dravodb::VersionInfo> v_;  // guarded by mu_
  uint64_t fetches_ = 0;                   // guarded by mu_
};

// Where commands of a session find their connection: the session's pool.
class sessionServer final : public driver::Server {
 public:
  explicit sessionServer(std::weak_ptr<DbSession> s) : s_(std::move(s)) {}
  Result<driver::ConnectionPtr> Connection(const ContextPtr& ctx) override;

 private:
  std::weak_ptr<DbSession> s_;
};

class DbSession final : public Session, public std::enable_shared_from_this<DbSession> {
 public:
  DbSession(description::TopologyKind kind, readpref::ReadPref rp, int num_conns)
      : kind_(kind), rp_(std::move(rp)), numConns_(num_conns) {}
  ~DbSession() override;

  Status Login(const ContextPtr& ctx, SessionAuthenticator& auth) override;
  UserIdentity AuthenticatedUser() const override;
  Status KillOps(const ContextPtr& ctx, const std::vector<std::string>& addresses) override;
  std::vector<std::string> ClientAddresses() const override;
  int NumConns() const override { return numConns_; }
  void Close() override;

  // One pooled connection (user sessions only).
  Result<driver::ConnectionPtr> Connection(const ContextPtr& ctx);
  // The session's stored error, if any.
  Status Err() const;
  // Whether commands of this session may still run on the database: a pooled
  // connection is in use, or one was lost with a command on it.
  bool MayHaveRunningOps() const override;
  // Fails once the pooled server no longer suits the read preference.
  Status Validate(const ContextPtr& ctx);
  description::TopologyKind TopologyKind() const { return kind_; }
  const readpref::ReadPref& ReadPreference() const { return rp_; }
  const std::string& AuthSource() const { return authSource_; }
  // The database commands of this session.
  dravodb::Session& Commands() { return *commands_; }
  // The session's own pinned connections, as a driver deployment.
  const driver::DeploymentPtr& Deployment() const { return deployment_; }
  // {connectionStatus: 1, showPrivileges: true} on "admin": the users and
  // privileges the database holds for this session's connections. The first call after
  // a login gives the reply the login's identity check already had.
  Result<primitive::D> ConnectionStatus(const ContextPtr& ctx);

 private:
  friend class SqldSessionProvider;
  void setError(Status st);
  Status checkIdentity(const ContextPtr& ctx, const std::vector<driver::ConnectionPtr>& conns,
                       const UserIdentity& claimed);
  // Connections handed back after Close outlive the session: no pointer to it.
  static void retire(const std::string& auth_source, driver::ConnectionPtr c);
  // The login with a kept connection of the same credentials, when one is there and
  // the database still reports it logged in as `claimed`.
  // REQUIRES: the pool holds only connections that no login has used when
  // `first_login`.
  bool loginReused(const ContextPtr& ctx, const LoginConnections::Key& key,
                   const UserIdentity& claimed, bool first_login);
  // Has the pool open further connections logged in with `clear`, or take kept ones of
  // the same credentials.
  void keepOpening(const CleartextSessionAuthenticator& clear, const UserIdentity& claimed);
  void noteAddress(const driver::ConnectionPtr& c);
  // Makes the handshakers of connections opened for this login, its credentials in
  // their handshake (speculatively, where the database takes the first message there;
  // else the handshake runs the whole conversation after it); null when the mechanism
  // is unknown.
  std::function<std::shared_ptr<driver::Handshaker>()> loginHandshaker(
      const CleartextSessionAuthenticator& clear) const;

  const description::TopologyKind kind_;
  const readpref::ReadPref rp_;
  const int numConns_;
  // Every connection the session opened, the lost ones too (their operations may
  // still run); guarded by errLock_.
  std::vector<std::string> clientAddresses_;
  std::shared_ptr<SessionConnPool> pool_;
  // Opens one more database connection for the pool, not yet logged in.
  SessionConnPool::Getter open_;
  // Opens one more database connection whose handshake runs `login` (a handshaker with
  // the login's credentials) when the driver's pool must open one for it; an idle one
  // of the driver's pool is not logged in (topology::Connection::LoggedInAtOpening).
  std::function<Result<driver::ConnectionPtr>(const ContextPtr&,
                                              std::shared_ptr<driver::Handshaker> login)>
      openVia_;
  // What a login's own handshake offers besides its credentials.
  std::vector<std::string> compressors_;
  driver::DeploymentPtr deployment_;
  std::unique_ptr<dravodb::Session> commands_;
  std::shared_ptr<DatabaseVersion> version_ = std::make_shared<DatabaseVersion>();
  std::string authSource_;
  UserIdentity user_;
  mutable std::mutex errLock_;
  Status err_;
  // The login's last identity check, with the privileges: the first ConnectionStatus
  // after the login takes it instead of asking again. Guarded by errLock_.
  std::optional<primitive::D> loginStatus_;
  // Where the session's logged-in connections go when it ends (null: nowhere).
  std::shared_ptr<LoginConnections> kept_;
  bool loginTried_ = false;
  // The credentials of a login with a password whose connections may be kept, and when
  // each connection was logged in: shared with the pool's opener and the retirement of
  // connections handed back after Close.
  struct LoggedIn {
    LoginConnections::Key key;
    std::mutex mu;
    std::map<const driver::Connection*, std::chrono::steady_clock::time_point> at;  // guarded by mu
    void Note(const driver::Connection* c, std::chrono::steady_clock::time_point t);
    std::optional<std::chrono::steady_clock::time_point> At(const driver::Connection* c);
  };
  std::shared_ptr<LoggedIn> loggedIn_;
};

// How long a database connection that nobody uses stays open, beyond the few that
// each pool keeps for the next logins; maxIdleTimeMS in the connection string sets it.
inline constexpr std::chrono::seconds kIdleConnectionTime{30};

// Database connections the user and administrative pools open at once: a database slow
// to accept them then serves the waiting logins with connections that others hand back
// instead of taking every login's opening into its accept queue.
inline constexpr uint64_t kMaxConnecting = 8;

// How long cluster metadata serves logins before a login loads it again.
inline constexpr std::chrono::seconds kClusterInfoRefresh{60};

class SqldSessionProvider final : public SessionProvider, public dravodb::AdminSessionSource {
 public:
  static Result<std::shared_ptr<SqldSessionProvider>> New(const ProviderConfig& cfg);
  ~SqldSessionProvider() override;

  Result<SessionPtr> Session(const ContextPtr& ctx) override;
  // The user session with its concrete type.
  Result<std::shared_ptr<DbSession>> UserSession(const ContextPtr& ctx);
  Result<std::unique_ptr<dravodb::Session>> AuthenticatedAdminSession() override;
  Result<std::unique_ptr<dravodb::Session>> AuthenticatedAdminSessionPrimary() override;
  void Close();
  description::TopologyKind AdminTopologyKind() const { return adminConnTopology_->Kind(); }

  // The collations, views, sharding and indexes of the schema's collections, shared by
  // every login: loaded through one administrative session kept for all loads, again
  // once older than the refresh period or for another schema. One load runs at a time;
  // concurrent callers wait for it. A failed reload hands out the last result; a load
  // that could not list some database's collections serves only until the next login.
  Result<std::shared_ptr<const dravodb::Info>> ClusterMetadata(const ContextPtr& ctx,
                                                               const dravodb::SchemaNames& schema);
  // How long loaded metadata serves logins without a reload (kClusterInfoRefresh by
  // default); older metadata still serves while a reload runs in the background.
  void SetClusterInfoRefresh(std::chrono::nanoseconds period);
  // The metadata loads finished so far, for tests and diagnostics.
  uint64_t MetadataLoads();
  // The database's version, asked for once through an administrative session.
  Result<dravodb::VersionInfo> Version(const ContextPtr& ctx);
  const DatabaseVersion& VersionCache() const { return *version_; }
  // How long an idle database connection beyond the kept ones stays open.
  std::chrono::nanoseconds IdleConnectionTime() const { return idleTime_; }
  // The logged-in connections kept for later logins of the same credentials.
  LoginConnections& KeptLogins() { return *kept_; }

 private:
  friend std::shared_ptr<SqldSessionProvider> NewSorbelSessionProvider(
      readpref::ReadPref rp, std::shared_ptr<topology::Topology> topology,
      std::chrono::nanoseconds connect_timeout);
  Result<std::unique_ptr<dravodb::Session>> adminSession(readpref::ReadPref rp);
  Result<std::shared_ptr<dravodb::Session>> sharedAdminSession();
  // Loads under ctx and stores the outcome for every caller. REQUIRES: metaLoading_
  // set by the caller, under metaMu_, which it does not hold now.
  Result<std::shared_ptr<const dravodb::Info>> finishLoad(const ContextPtr& ctx,
                                                          const dravodb::SchemaNames& schema);
  // *complete tells whether every database's collections were listed; a reload asks
  // for the version again.
  Result<std::shared_ptr<const dravodb::Info>> loadMetadata(const ContextPtr& ctx,
                                                            const dravodb::SchemaNames& schema,
                                                            bool reload, bool* complete);

  bool auth_ = false;
  readpref::ReadPref rp_;
  std::shared_ptr<topology::Topology> adminConnTopology_;
  std::shared_ptr<topology::Topology> userConnTopology_;
  std::chrono::nanoseconds connectTimeout_{};
  std::chrono::nanoseconds idleTime_ = kIdleConnectionTime;
  int numConns_ = 2;
  std::vector<std::string> compressors_;  // the connection string's, for login handshakes
  std::once_flag closed_;
  std::shared_ptr<DatabaseVersion> version_ = std::make_shared<DatabaseVersion>();
  std::shared_ptr<LoginConnections> kept_ = std::make_shared<LoginConnections>();

  std::mutex adminMu_;
  std::shared_ptr<dravodb::Session> admin_;  // guarded by adminMu_
  std::mutex metaMu_;
  std::condition_variable_any metaCv_;
  // Guarded by metaMu_.
  std::chrono::nanoseconds metaRefresh_ = kClusterInfoRefresh;
  bool metaLoading_ = false;
  uint64_t metaGen_ = 0;  // loads finished
  Status metaErr_;        // the last load's failure, when it concerns every caller
  dravodb::SchemaNames metaSchema_;
  std::shared_ptr<const dravodb::Info> meta_;
  std::chrono::steady_clock::time_point metaLoaded_;
  bool metaComplete_ = false;  // every database's collections were listed
  // The background reload of metadata past its refresh period; joined by Close.
  std::jthread metaRefresher_;
  // Ends background work at Close.
  std::pair<ContextPtr, CancelFunc> background_ = WithCancel(Context::Background());
};

Result<std::shared_ptr<SqldSessionProvider>> NewSqldSessionProvider(const ProviderConfig& cfg);
// The schema tool's provider: one connected topology serves as both the administrative
// and the user topology; sessions do not log in on their own (the topology's connections
// authenticate in their handshake), and a user session pools 2 connections.
std::shared_ptr<SqldSessionProvider> NewSorbelSessionProvider(
    readpref::ReadPref rp, std::shared_ptr<topology::Topology> topology,
    std::chrono::nanoseconds connect_timeout);

// What one SQL connection may see and do, loaded once after its login: the version
// through the user's own session, with security on the privileges the database
// reports for that session, and the metadata through an administrative session.
Result<std::unique_ptr<dravodb::Info>> LoadInfo(const ContextPtr& ctx,
                                                SqldSessionProvider& provider, DbSession& session,
                                                const dravodb::SchemaNames& schema,
                                                bool security_enabled,
                                                const std::string& sample_source);

}  // namespace dravo::provider
