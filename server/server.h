// Server: the SQL front end. It owns the listeners (TCP per bind address, then the
// UNIX-domain socket), the registry of open client connections, the global variables,
// and carries out KILL between connections. One thread per listener accepts; one
// thread per connection serves it.
//
// Thread-safety: every public method may be called from any thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "dravodb/provider/provider.h"
#include "evaluator/plan/command_handler.h"
#include "evaluator/variable/container.h"
#include "internal/concurrency/context.h"
#include "internal/config/config.h"
#include "internal/netconn/netconn.h"
#include "log/log.h"
#include "server/conn.h"

namespace dravo::memory {
class SQLDMonitor;
}  // namespace dravo::memory

namespace dravo::server {

class SchemaHost;

using ConnHandlerFactory = std::function<std::unique_ptr<ConnHandler>()>;

struct ServerOptions {
  std::shared_ptr<provider::SessionProvider> sessionProvider;
  // Makes each connection's query-layer handler; required (Server::New refuses
  // options without one).
  ConnHandlerFactory handlers;
  // The longest a client may take from its accept to the end of its login.
  std::chrono::milliseconds connectTimeout{10'000};
  // The global variables; a fresh container from the defaults when none is given.
  std::shared_ptr<variable::Container> variables;
  // The schema manager; Run starts it. None: the handlers bring their own schema.
  std::shared_ptr<SchemaHost> schemas;
  // The descriptors the process may hold, from which the number of connections it can
  // serve is worked out; 0: the process's limit (RLIMIT_NOFILE).
  uint64_t descriptorLimit = 0;
};

// Descriptors the server keeps for itself whatever the number of clients: the
// listeners, the log, the administrative and schema sessions, the watcher.
inline constexpr uint64_t kReservedDescriptors = 64;

// The number of client connections `descriptor_limit` descriptors can serve when each
// client holds its socket and `database_connections` connections to the database.
uint64_t ConnectionCapacity(uint64_t descriptor_limit, uint64_t database_connections);

class Server : public std::enable_shared_from_this<Server> {
 public:
  // Opens every listener. Errors: "error populating listeners: <cause>".
  static Result<std::shared_ptr<Server>> New(ContextPtr ctx, CancelFunc cancel,
                                             const config::Config& cfg, ServerOptions options);
  ~Server();

  // Starts the accept threads and blocks until the server context ends.
  void Run(const ContextPtr& ctx);
  // Closes the server once: the listeners, the server context, every connection;
  // returns when the connections' threads have ended (at most a few seconds).
  void Close();

  // KILL of `target` requested by `requester`: 1317 for one's own id, 1094 for an
  // unknown id, 1095 when the requester may not kill the target. Never waits for the
  // database: KILL QUERY cancels the target's statement at once and has the database
  // end its operations in the background, within the connect time-out.
  Status Kill(const ContextPtr& ctx, uint32_t requester, uint32_t target,
              evaluator::KillScope scope);
  // Whether the connection `id` belongs to `who` (user and source); 1094 when unknown.
  Result<bool> isProcessOwner(const provider::UserIdentity& who, uint32_t id) const;
  // Whether `who` is the configured administrative user.
  bool IsAdmin(const provider::UserIdentity& who) const;

  // Rotates the log file; after a rotation by renaming, the start-up lines are
  // written again at the start of the new file.
  Status RotateLogs();
  // Replaces the start-up lines kept for RotateLogs.
  void StoreStartupInfo(std::vector<std::string> lines);

  // The listeners' addresses, TCP first.
  std::vector<std::string> ListenerAddrs() const;
  // The process-list rows of the registered connections.
  std::vector<Process::Row> ProcessRows() const;
  size_t ConnectionCount() const;
  // The client connections the descriptor limit lets the server serve at once; more
  // are refused with error 1040.
  uint64_t Capacity() const { return capacity_; }
  // Tells connections when their client hangs up while a command runs.
  netconn::HangupWatcher& hangups() { return hangups_; }
  // How many times the memory of ended connections was given back to the system.
  uint64_t ClosedConnectionTrims() const { return closed_trims_.load(); }
  // The connection ends the trimming has seen, and whether a trim is still to come: once
  // every end has been seen and none is to come, ClosedConnectionTrims stays put.
  uint64_t EndsSeenByTrim() const { return ends_seen_by_trim_.load(); }
  bool TrimPending() const;

  const config::Config& cfg() const { return cfg_; }
  const ServerOptions& options() const { return options_; }
  variable::Container& variables() { return *variables_; }
  const std::shared_ptr<variable::Container>& sharedVariables() const { return variables_; }
  const std::shared_ptr<log::Logger>& Logger() const { return logger_; }
  // The root of the memory accounting ("Server", runtime.memory.maxPerServer).
  const std::shared_ptr<memory::SQLDMonitor>& Monitor() const { return memoryMonitor_; }
  // Removes the UNIX socket file when this server bound it and the file at the path
  // is still that socket (same device and inode); later calls do nothing.
  void RemoveSocketFile();
  // Reads the database version once and stores it in the global variables; without
  // a database session provider there is nothing to read.
  Status loadDravoDBInfo(const ContextPtr& ctx);

 private:
  friend class Conn;
  Server(ContextPtr ctx, CancelFunc cancel, const config::Config& cfg, ServerOptions options);

  Status populateListeners();
  // Starts the task that turns SIGUSR1 into a log rotation; it ends with the server
  // context.
  void registerSignalListeners();
  void listenForSignals();
  void acceptLoop(netconn::Listener* listener);
  // Registers and starts serving one accepted client, or refuses it.
  void admit(netconn::ConnPtr socket);
  // Refuses a client before its greeting: logs `why` and sends error 1040.
  void refuse(Conn& conn, netconn::Conn& socket, const std::string& why);
  void serveConnection(std::shared_ptr<Conn> conn);
  void removeConnection(const Conn& conn);
  // Gives what the allocator kept of ended connections back to the system, once, a
  // moment after the first of a run of connection ends.
  void trimAfterClose();
  std::shared_ptr<Conn> lookup(uint32_t id) const;

  config::Config cfg_;
  ServerOptions options_;
  ContextPtr ctx_;
  CancelFunc cancel_;
  std::shared_ptr<variable::Container> variables_;
  std::shared_ptr<log::Logger> logger_;
  std::shared_ptr<memory::SQLDMonitor> memoryMonitor_;
  std::once_flag infoOnce_;
  struct BoundSocket {
    std::string path;
    dev_t dev;
    ino_t ino;
  };
  std::mutex socket_mu_;
  std::optional<BoundSocket> socket_file_;
  std::vector<std::unique_ptr<netconn::Listener>> listeners_;
  std::vector<std::jthread> acceptors_;
  std::jthread signals_;
  std::mutex acceptors_mu_;

  mutable std::shared_mutex registry_mu_;
  std::map<uint32_t, std::shared_ptr<Conn>> activeConnections_;
  std::condition_variable_any registry_empty_;

  std::mutex startup_mu_;
  std::vector<std::string> startupInfo_;

  uint64_t capacity_ = 0;
  uint64_t descriptor_limit_ = 0;
  netconn::HangupWatcher hangups_;

  std::atomic<int32_t> closed_{0};
  std::atomic<bool> started_{false};

  // The database-side ends of KILL QUERY (killOp, killCursors), each bounded; joined
  // by Close. A finished one leaves its `done` flag set and is reaped by the next KILL.
  struct DatabaseKill {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread task;
  };
  std::mutex kills_mu_;
  std::vector<DatabaseKill> kills_;
  void killDatabaseOps(std::shared_ptr<Conn> target);

  mutable std::mutex trim_mu_;
  bool trim_armed_ = false;
  std::atomic<uint64_t> closed_trims_{0};
  std::atomic<uint64_t> ends_seen_by_trim_{0};
  ContextPtr trim_timer_;
  // Last, so that it is stopped before the members its function uses go.
  AfterFuncHandle trim_watch_;
};

}  // namespace dravo::server
