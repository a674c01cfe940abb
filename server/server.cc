#include "server/server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "dravodb/provider/sessions.h"
#include "dravodb/ssl/ssl.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/memory/monitor.h"
#include "evaluator/values/value.h"
#include "internal/concurrency/statement_stack.h"
#include "internal/memdebug/give_back.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/procutil/panic_safe_go.h"
#include "internal/status/fault.h"
#include "server/schema_host.h"

namespace dravo::server {

namespace me = mysqlerrors;

namespace {

constexpr mode_t kBaseMask = 0777;
constexpr auto kMinAcceptBackoff = std::chrono::milliseconds(5);
constexpr auto kMaxAcceptBackoff = std::chrono::seconds(1);
constexpr auto kCloseWait = std::chrono::seconds(5);

bool IsErrAddrInUse(const Status& s) {
  const auto* e = s.As<netconn::OSError>();
  return e != nullptr && e->code() == EADDRINUSE;
}

const char* Plural(size_t n) { return n == 1 ? "connection" : "connections"; }

// The source the administrative user's credentials live in when none is configured.
std::string EffectiveAdminSource(const config::DravoDBNetAuth& auth) {
  if (!auth.source.empty()) return auth.source;
  std::string mech = auth.mechanism;
  for (auto& c : mech) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return mech == "PLAIN" || mech == "GSSAPI" || mech == "DRAVODB-X509" ? "$external" : "admin";
}

// SIGUSR1 reaches the signal task through an event descriptor: all the handler does
// is write to it, which is safe in a signal handler.
int SignalEventFd() {
  static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}

extern "C" void OnUsr1(int) {
  int saved = errno;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(SignalEventFd(), &one, sizeof one);
  errno = saved;
}

}  // namespace

Server::Server(ContextPtr ctx, CancelFunc cancel, const config::Config& cfg, ServerOptions options)
    : cfg_(cfg), options_(std::move(options)), ctx_(std::move(ctx)), cancel_(std::move(cancel)) {
  evaluator::SetDecimalDivisionPrecision(34);
  variable::Initialize();
  variables_ = options_.variables ? options_.variables : variable::NewGlobalContainer(nullptr);
  logger_ = log::NewComponentLogger(fmt::format("{:<10} [initandlisten]", "NETWORK"),
                                    *log::GlobalLogger());
  memoryMonitor_ = memory::SQLDMonitor::NewRoot("Server", cfg_.runtime.memory.max_per_server);
  uint64_t limit = options_.descriptorLimit;
  if (limit == 0) {
    rlimit rl{};
    limit = ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                ? static_cast<uint64_t>(rl.rlim_cur)
                : std::numeric_limits<uint32_t>::max();
  }
  uint64_t per_session =
      static_cast<uint64_t>(std::max<int64_t>(0, cfg_.dravodb.net.num_connections_per_session));
  capacity_ = ConnectionCapacity(limit, per_session);
  descriptor_limit_ = limit;
  variables_->SetAllocatedMemory(
      [m = std::weak_ptr<memory::SQLDMonitor>(memoryMonitor_)]() -> uint64_t {
        auto monitor = m.lock();
        return monitor ? monitor->Allocated() : 0;
      });
}

Server::~Server() { Close(); }

uint64_t ConnectionCapacity(uint64_t descriptor_limit, uint64_t database_connections) {
  if (descriptor_limit <= kReservedDescriptors) return 0;
  return (descriptor_limit - kReservedDescriptors) / (1 + database_connections);
}

Result<std::shared_ptr<Server>> Server::New(ContextPtr ctx, CancelFunc cancel,
                                            const config::Config& cfg, ServerOptions options) {
  if (!options.handlers) return NewError("a server needs a connection handler factory");
  // Every TLS handshake loads these files; unusable ones refuse the start, not clients.
  DRAVO_RETURN_IF_ERROR(ssl::CheckServerTLSMaterial(cfg));
  std::shared_ptr<Server> s(new Server(std::move(ctx), std::move(cancel), cfg, std::move(options)));
  if (Status st = s->populateListeners(); !st.ok()) {
    return Wrap(st, "error populating listeners");
  }
  s->registerSignalListeners();
  return s;
}

Status Server::populateListeners() {
  std::string port = std::to_string(cfg_.net.port);
  for (const std::string& raw : cfg_.net.bind_ip) {
    size_t b = raw.find_first_not_of(" \t\r\n");
    size_t e = raw.find_last_not_of(" \t\r\n");
    std::string ip = b == std::string::npos ? "" : raw.substr(b, e - b + 1);
    std::string addr = ip.find(':') != std::string::npos ? "[" + ip + "]:" + port : ip + ":" + port;
    DRAVO_ASSIGN_OR_RETURN(auto l, netconn::Listen("tcp", addr));
    listeners_.push_back(std::move(l));
  }
  const auto& uds = cfg_.net.unix_domain_socket;
  if (uds.enabled) {
    std::string path = uds.path_prefix + "/mysql.sock";
    variables_->SetSystemVariable("socket",
                                  values::NewSQLVarchar(values::VariableSQLValueKind, path));
    size_t used = 0;
    unsigned long perms = 0;
    try {
      perms = std::stoul(uds.file_permissions, &used, 8);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != uds.file_permissions.size() || perms > 0777) {
      return NewError("invalid socket file permissions " + uds.file_permissions);
    }
    mode_t old = ::umask(kBaseMask & ~static_cast<mode_t>(perms));
    auto l = netconn::Listen("unix", path);
    if (!l.ok() && IsErrAddrInUse(l.status())) {
      // A file nobody answers on is left over from a process that is gone.
      auto probe = netconn::Dial(Context::Background(), "unix", path);
      if (probe.ok()) {
        (*probe)->Close().IgnoreError();
      } else {
        ::unlink(path.c_str());
        l = netconn::Listen("unix", path);
      }
    }
    ::umask(old);
    if (!l.ok()) return l.status();
    // Remembered so that only this file is removed at the end, never one that
    // another process put at the path meanwhile.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      std::lock_guard g(socket_mu_);
      socket_file_ = BoundSocket{path, st.st_dev, st.st_ino};
    }
    listeners_.push_back(std::move(*l));
  }
  return Status::OK();
}

void Server::registerSignalListeners() {
  if (SignalEventFd() < 0) {
    logger_->Errf(log::kAlways, "unable to listen for signals: {}", std::strerror(errno));
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = OnUsr1;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGUSR1, &sa, nullptr);
  signals_ = std::jthread([this] { listenForSignals(); });
}

void Server::listenForSignals() {
  const std::map<std::string, std::function<Status()>> handlers = {
      {"SIGUSR1", [this] { return RotateLogs(); }}};
  while (ctx_->Err().ok()) {
    pollfd fd{SignalEventFd(), POLLIN, 0};
    // The short wait lets the task notice the end of the server context.
    if (::poll(&fd, 1, 100) <= 0) continue;
    uint64_t count = 0;
    if (::read(SignalEventFd(), &count, sizeof count) != sizeof count) continue;
    const std::string name = "SIGUSR1";
    logger_->Debugf(log::kAdmin, "handling {}", name);
    Status s = handlers.at(name)();
    if (!s.ok()) {
      logger_->Errf(log::kAlways, "{} error: {}", name, s.ToString());
    } else {
      logger_->Infof(log::kAlways, "successfully handled {}", name);
    }
  }
}

std::vector<std::string> Server::ListenerAddrs() const {
  std::vector<std::string> out;
  for (const auto& l : listeners_) out.push_back(l->Addr());
  return out;
}

void Server::Run(const ContextPtr& ctx) {
  {
    std::lock_guard l(acceptors_mu_);
    // A Close that came first has already joined the accept threads it knew of.
    if (closed_.load() == 0 && !started_.exchange(true)) {
      std::srand(
          static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
      if (options_.schemas) options_.schemas->Start();
      logger_->Infof(log::kAlways, "{} descriptors serve up to {} client {}", descriptor_limit_,
                     capacity_, Plural(capacity_));
      for (const auto& l : listeners_) {
        logger_->Infof(log::kAlways, "waiting for connections at {}", l->Addr());
        netconn::Listener* raw = l.get();
        acceptors_.push_back(procutil::PanicSafeGo(
            // Close joins these threads, so they never hold the last reference.
            [this, raw] { acceptLoop(raw); },
            [logger = logger_](std::exception_ptr p) {
              logger->Errf(log::kAlways, "listen and serve error: {}", procutil::PanicMessage(p));
            }));
      }
    }
  }
  ctx->Done().Wait();
}

void Server::acceptLoop(netconn::Listener* listener) {
  // The first accept task loads the cluster information; the others wait for it, so
  // that no client is accepted before the version variables are set.
  std::call_once(infoOnce_, [this] {
    if (Status st = loadDravoDBInfo(ctx_); !st.ok()) {
      logger_->Errf(log::kAlways, "unable to load DravoDB information: {}", st.ToString());
    }
  });
  auto backoff = kMinAcceptBackoff;
  while (closed_.load() == 0) {
    auto accepted = listener->Accept();
    if (!accepted.ok()) {
      if (closed_.load() != 0) return;
      logger_->Errf(log::kAlways, "unable to accept connection: {}", accepted.status().ToString());
      // Failures such as running out of descriptors repeat at once; waiting keeps the
      // loop from spinning while they last.
      std::this_thread::sleep_for(backoff);
      backoff = std::min<std::chrono::milliseconds>(backoff * 2, kMaxAcceptBackoff);
      continue;
    }
    backoff = kMinAcceptBackoff;
    try {
      admit(*accepted);
    } catch (...) {
      // Whatever one client costs that cannot be had (memory above all) refuses that
      // client, never the ones after it.
      logger_->Errf(log::kAlways, "unable to serve new connection: {}",
                    procutil::PanicMessage(std::current_exception()));
      (*accepted)->Close().IgnoreError();
    }
  }
}

void Server::admit(netconn::ConnPtr socket) {
  auto [conn_ctx, conn_cancel] = WithCancel(ctx_);
  uint32_t id = variables_->Connections()->fetch_add(1) + 1;
  auto conn = std::make_shared<Conn>(*this, socket, id, conn_ctx, conn_cancel);

  // The limit is checked before anything is sent or any database connection opened.
  int64_t max = variables_->GetInt64("max_connections");
  size_t count = 0;
  enum { kAdmitted, kOverMaxConnections, kOverCapacity } verdict = kAdmitted;
  {
    std::unique_lock l(registry_mu_);
    if (max > 0 && activeConnections_.size() + 1 > static_cast<size_t>(max)) {
      verdict = kOverMaxConnections;
    } else if (activeConnections_.size() + 1 > capacity_) {
      verdict = kOverCapacity;
    } else {
      activeConnections_[id] = conn;
      count = activeConnections_.size();
    }
  }
  if (verdict == kOverMaxConnections) {
    conn->Logger()->Infof(log::kAlways, "{}", "Too many connections");
    // Told to the client, as MySQL does, so that it reads "Too many connections"
    // instead of a lost connection.
    conn->packets().WriteError(me::Defaultf(me::ErConCountError));
    conn_cancel();
    socket->Close().IgnoreError();
    return;
  }
  if (verdict == kOverCapacity) {
    refuse(*conn, *socket,
           fmt::format("the descriptor limit serves {} {}", capacity_, Plural(capacity_)));
    conn_cancel();
    return;
  }
  variables_->ThreadsConnected()->store(static_cast<uint32_t>(count));
  conn->process().SetHost(conn->getFormattedAddress());
  std::string peer = socket->RemoteAddr().empty() ? socket->LocalAddr() : socket->RemoteAddr();
  logger_->Infof(log::kAlways, "connection accepted from {} #{} ({} {} now open)", peer, id, count,
                 Plural(count));
  // Statements recurse per level of their trees: the connection's one thread runs on
  // the large stack.
  Status started =
      StartOnStatementStack([self = shared_from_this(), conn] { self->serveConnection(conn); });
  if (!started.ok()) {
    removeConnection(*conn);
    refuse(*conn, *socket, started.ToString());
    conn_cancel();
  }
}

void Server::refuse(Conn& conn, netconn::Conn& socket, const std::string& why) {
  conn.Logger()->Errf(log::kAlways, "Too many connections: {}", why);
  conn.packets().WriteError(me::Defaultf(me::ErConCountError));
  socket.Close().IgnoreError();
}

void Server::serveConnection(std::shared_ptr<Conn> conn) {
  try {
    conn->Serve();
  } catch (...) {
    conn->Logger()->Errf(log::kAlways, "error serving connection: {}",
                         procutil::PanicMessage(std::current_exception()));
    conn->Cancel();
    removeConnection(*conn);
  }
}

void Server::removeConnection(const Conn& conn) {
  size_t count = 0;
  {
    std::unique_lock l(registry_mu_);
    auto it = activeConnections_.find(conn.ID());
    if (it == activeConnections_.end() || it->second.get() != &conn) return;
    activeConnections_.erase(it);
    count = activeConnections_.size();
    if (closed_.load() == 1 && count == 0) cancel_();
  }
  registry_empty_.notify_all();
  variables_->ThreadsConnected()->store(static_cast<uint32_t>(count));
  logger_->Infof(log::kAlways, "end connection {} ({} {} now open)", conn.getFormattedAddress(),
                 count, Plural(count));
  trimAfterClose();
}

void Server::trimAfterClose() {
  // The allocator keeps what an ended connection freed (its buffers, its session, the
  // thread heap it used) for reuse, so a crowd of clients that came and went would leave
  // the server as large as at its peak. One walk over the heaps shortly after the first
  // of a run of ends gives back what all of them freed, at most once per period.
  constexpr std::chrono::milliseconds kPeriod{500};
  {
    std::lock_guard l(trim_mu_);
    if (closed_.load() == 0) {
      // The pools close the database connections those clients left idle only later,
      // and what they free stays with the allocator unless the heaps are walked again
      // then.
      late_trim_due_ = std::chrono::steady_clock::now() + options_.lateTrimDelay;
      if (!late_trimmer_.joinable()) {
        late_trimmer_ = procutil::PanicSafeGo(
            [this](std::stop_token stop) {
              std::unique_lock lock(trim_mu_);
              while (!stop.stop_requested()) {
                late_trim_cv_.wait(lock, stop, [&] { return late_trim_due_.has_value(); });
                if (!late_trim_due_) continue;
                const auto due = *late_trim_due_;
                // A later end moves the walk out; it runs once the ends have stopped.
                if (late_trim_cv_.wait_until(lock, stop, due,
                                             [&] { return late_trim_due_ != due; })) {
                  continue;
                }
                if (stop.stop_requested()) return;
                late_trim_due_.reset();
                closed_trims_.fetch_add(1);
                lock.unlock();
                memdebug::GiveBackFreedMemory();
                lock.lock();
              }
            },
            nullptr);
      }
      late_trim_cv_.notify_all();
      if (!trim_armed_) {
        trim_armed_ = true;
        trim_timer_ = WithTimeout(Context::Background(), kPeriod).first;
        trim_watch_ = AfterFunc(*trim_timer_, [this] {
          {
            // Counted as it begins, so that no trim is pending once the count is read.
            std::lock_guard inner(trim_mu_);
            closed_trims_.fetch_add(1);
            trim_armed_ = false;
          }
          memdebug::GiveBackFreedMemory();
        });
      }
    }
  }
  ends_seen_by_trim_.fetch_add(1);
}

bool Server::TrimPending() const {
  std::lock_guard l(trim_mu_);
  return trim_armed_;
}

void Server::Close() {
  int32_t expected = 0;
  if (!closed_.compare_exchange_strong(expected, 1)) return;
  for (const auto& l : listeners_) l->Close().IgnoreError();
  {
    std::lock_guard l(acceptors_mu_);
    for (auto& t : acceptors_) {
      if (t.joinable()) t.join();
    }
    acceptors_.clear();
  }
  {
    std::shared_lock l(registry_mu_);
    cancel_();
    for (const auto& [id, c] : activeConnections_) c->Cancel();
  }
  {
    // Each is bounded by its own time-out and the server context, cancelled above.
    std::lock_guard l(kills_mu_);
    for (auto& k : kills_) {
      if (k.task.joinable()) k.task.join();
    }
    kills_.clear();
  }
  // Each connection's own thread closes it and leaves the registry.
  if (signals_.joinable() && signals_.get_id() != std::this_thread::get_id()) signals_.join();
  std::unique_lock l(registry_mu_);
  registry_empty_.wait_for(l, kCloseWait, [this] { return activeConnections_.empty(); });
  l.unlock();
  RemoveSocketFile();
}

void Server::RemoveSocketFile() {
  std::lock_guard g(socket_mu_);
  if (!socket_file_) return;
  struct stat st {};
  if (::lstat(socket_file_->path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
      st.st_dev == socket_file_->dev && st.st_ino == socket_file_->ino) {
    ::unlink(socket_file_->path.c_str());
  }
  socket_file_.reset();
}

Status Server::loadDravoDBInfo(const ContextPtr& ctx) {
  auto provider =
      std::dynamic_pointer_cast<provider::SqldSessionProvider>(options_.sessionProvider);
  if (!provider) return Status::OK();
  // Kept by the provider for the logins and closes that need it.
  auto v = provider->Version(ctx);
  if (!v.ok()) {
    return NewError(
        fmt::format("failed to load server version information: {}", v.status().ToString()));
  }
  auto text = [](const std::string& s) {
    return values::NewSQLVarchar(values::VariableSQLValueKind, s);
  };
  bool sharded = provider->AdminTopologyKind() == description::TopologyKind::Sharded;
  variables_->SetSystemVariable("dravodb_git_version", text(v->GitVersion));
  variables_->SetSystemVariable("dravodb_topology", text(sharded ? "dravos" : "standalone"));
  variables_->SetSystemVariable("dravodb_version", text(v->Version));
  return Status::OK();
}

std::shared_ptr<Conn> Server::lookup(uint32_t id) const {
  std::shared_lock l(registry_mu_);
  auto it = activeConnections_.find(id);
  return it == activeConnections_.end() ? nullptr : it->second;
}

size_t Server::ConnectionCount() const {
  std::shared_lock l(registry_mu_);
  return activeConnections_.size();
}

bool Server::IsAdmin(const provider::UserIdentity& who) const {
  const auto& auth = cfg_.dravodb.net.auth;
  return !auth.username.empty() && who.user == auth.username &&
         who.source == EffectiveAdminSource(auth);
}

Result<bool> Server::isProcessOwner(const provider::UserIdentity& who, uint32_t id) const {
  auto c = lookup(id);
  if (!c) return me::Defaultf(me::ErNoSuchThread, static_cast<uint64_t>(id));
  return c->Identity() == who;
}

Status Server::Kill(const ContextPtr& /*ctx*/, uint32_t requester, uint32_t target,
                    evaluator::KillScope scope) {
  if (requester == target) return me::Defaultf(me::ErQueryInterrupted);
  logger_->Debugf(log::kAdmin, "kill {} requested for [conn{}]", evaluator::KillScopeString(scope),
                  target);
  auto t = lookup(target);
  if (!t) return me::Defaultf(me::ErNoSuchThread, static_cast<uint64_t>(target));
  auto r = lookup(requester);
  if (!r) return me::Defaultf(me::ErNoSuchThread, static_cast<uint64_t>(requester));
  if (cfg_.security.enabled) {
    provider::UserIdentity who = r->Identity();
    if (!IsAdmin(who) && !(t->Identity() == who)) {
      return me::Defaultf(me::ErKillDeniedError, static_cast<uint64_t>(target));
    }
  }
  if (scope == evaluator::KillQuery) {
    // The statement ends now; a database that stalls holds only the background kill.
    t->CancelQuery();
    killDatabaseOps(std::move(t));
    return Status::OK();
  }
  t->Cancel();
  return Status::OK();
}

void Server::killDatabaseOps(std::shared_ptr<Conn> target) {
  provider::SessionPtr session = target->session();
  if (session == nullptr) return;
  std::vector<std::string> addresses = session->ClientAddresses();
  auto done = std::make_shared<std::atomic<bool>>(false);
  const auto timeout = options_.connectTimeout;
  std::shared_ptr<log::Logger> lg = target->Logger();
  std::lock_guard l(kills_mu_);
  std::erase_if(kills_, [](const DatabaseKill& k) { return k.done->load(); });
  // Through the target's own session: its user owns the operations, and the session
  // outlives a requester that hangs up right after its KILL (a client's Ctrl-C).
  kills_.push_back(DatabaseKill{
      done, procutil::PanicSafeGo(
                [session = std::move(session), addresses = std::move(addresses), done, timeout,
                 lg = std::move(lg), server_ctx = ctx_] {
                  auto [ctx, cancel] = WithTimeout(server_ctx, timeout);
                  if (Status st = session->KillOps(ctx, addresses); !st.ok()) {
                    lg->Warnf(log::kAdmin, "killing the statement's database operations: {}",
                              st.ToString());
                  }
                  cancel();
                  done->store(true);
                },
                nullptr)});
}

Status Server::RotateLogs() {
  logger_->Infof(log::kAlways, "log rotation initiated");
  log::Flush();
  DRAVO_ASSIGN_OR_RETURN(std::string old_name, log::Rotate());
  if (old_name.empty()) {
    logger_->Infof(log::kAlways, "rotated logs using 'reopen' strategy");
    return Status::OK();
  }
  logger_->Infof(log::kAlways, "rotated logs; old log file at {}", old_name);
  std::lock_guard l(startup_mu_);
  for (const auto& line : startupInfo_) logger_->Infof(log::kAlways, "{}", line);
  return Status::OK();
}

void Server::StoreStartupInfo(std::vector<std::string> lines) {
  std::lock_guard l(startup_mu_);
  startupInfo_ = std::move(lines);
}

std::vector<Process::Row> Server::ProcessRows() const {
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::shared_lock l(registry_mu_);
    for (const auto& [id, c] : activeConnections_) conns.push_back(c);
  }
  std::vector<Process::Row> rows;
  for (const auto& c : conns) rows.push_back(c->process().Snapshot());
  return rows;
}

}  // namespace dravo::server
