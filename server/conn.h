// Conn: one SQL client connection, from the greeting through authentication to the
// command loop and its close. The connection's own thread runs all of it and is the
// only one that closes the socket and releases the connection; other threads stop it
// through Cancel (the connection) or CancelQuery (the running command), which wake
// its thread by expiring the socket's deadlines.
//
// Thread-safety: Cancel, CancelQuery, Identity, ClientAddresses, KillOps and process()
// may be called from any thread; everything else belongs to the connection's thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "dravodb/provider/provider.h"
#include "evaluator/variable/container.h"
#include "internal/concurrency/context.h"
#include "internal/netconn/netconn.h"
#include "log/log.h"
#include "server/packet.h"
#include "server/process.h"

namespace dravo::server {

class Server;
class Conn;

// Command bytes the loop itself answers.
inline constexpr uint8_t kComQuit = 1;
inline constexpr uint8_t kComInitDB = 2;
inline constexpr uint8_t kComQuery = 3;
inline constexpr uint8_t kComPing = 14;
inline constexpr uint8_t kComStatistics = 9;

// Whether a command gives what the allocator kept of it back to the system when it
// ends: after it read and wrote `traffic` bytes, or held rows of `peak_accounted` bytes
// at its peak (the connection's memory monitor). Handing free pages back costs a walk
// over the heaps, worth it only after a command that used a megabyte or more.
bool TrimAfterCommand(uint64_t traffic, uint64_t peak_accounted);

// The query layer's side of a connection: the steps of the handshake that need the
// schema and the cluster information, the current database, and every command the
// loop does not answer itself.
class ConnHandler {
 public:
  virtual ~ConnHandler() = default;
  // Runs after the login, before the final OK: loads what the connection needs.
  // A failure refuses the client with error 1043 and the failure's text.
  virtual Status Open(const ContextPtr& ctx, Conn& conn) = 0;
  // Makes a database current, for COM_INIT_DB and the handshake's start database.
  virtual Status UseDB(Conn& conn, const std::string& name) = 0;
  // Any other command. It writes its own success responses; the loop writes the
  // error it returns (1317 when `ctx` was cancelled meanwhile). The argument of
  // COM_QUERY arrives decoded from the client's character set (UTF-8); every other
  // argument as the client sent it.
  virtual Status Dispatch(const ContextPtr& ctx, Conn& conn, uint8_t command,
                          std::span<const uint8_t> argument) = 0;
};

class Conn : public std::enable_shared_from_this<Conn> {
 public:
  Conn(Server& server, netconn::ConnPtr socket, uint32_t id, ContextPtr ctx, CancelFunc cancel);
  ~Conn();

  uint32_t ID() const { return id_; }
  Process& process() { return process_; }
  PacketIO& packets() { return io_; }
  variable::Container& variables() { return *variables_; }
  const std::shared_ptr<variable::Container>& sharedVariables() const { return variables_; }
  Server& server() { return server_; }
  const std::shared_ptr<log::Logger>& Logger() const { return logger_; }
  const std::string& StartDB() const { return start_db_; }
  // The socket's network ("tcp" or "unix") and the peer's address.
  bool IsUnixSocket() const { return unix_socket_; }
  // The client's address as the process list shows it.
  std::string getFormattedAddress() const;
  std::string remoteHost() const;

  // Client text (names, statements) from the session's `character_set_client` to UTF-8.
  Result<std::string> DecodeClientText(std::span<const uint8_t> bytes) const;
  Result<std::string> DecodeClientText(std::string_view bytes) const;

  // Runs the connection to its end on the calling thread.
  void Serve();

  // Stops the connection from any thread: cancels its context and wakes its thread,
  // which then closes it. Later calls do nothing.
  void Cancel();
  // KILL QUERY: cancels the running command, if any.
  void CancelQuery();
  bool Closing() const { return closing_.load(); }
  // Ends the connection once the running command has written its response (its error
  // included), logging `reason` as the server's cause of the close. For a command that
  // finds the connection can serve no further command (its database session lost a
  // connection). Connection's thread only.
  void CloseAfterCommand(std::string reason) {
    if (close_after_command_.empty()) close_after_command_ = std::move(reason);
  }

  // The identity the session provider established; empty before the login.
  provider::UserIdentity Identity() const;
  std::vector<std::string> ClientAddresses() const;
  // Kills, through this connection's session, the database operations of `addresses`.
  Status KillOps(const ContextPtr& ctx, const std::vector<std::string>& addresses);
  // The connection's database session; none before the handshake response.
  provider::SessionPtr session() const;
  // The highest row bytes the running statement's memory monitor counted; the command
  // loop decides by it whether to give memory back when the command ends.
  void NoteStatementPeak(uint64_t accounted) {
    statement_peak_ = std::max(statement_peak_, accounted);
  }
  // The connection's memory monitor (a child of the server's), from the login on: its
  // packets and statements count in it.
  const std::shared_ptr<memory::SQLDMonitor>& MemoryMonitor() const { return memory_; }

 private:
  Status handshake(const ContextPtr& ctx);
  Status writeInitialHandshake();
  // The handshake response (or the TLS request before it), within its bound.
  Result<std::vector<uint8_t>> readHandshakePacket();
  Status readHandshakeResponse();
  Status parseResponseFirstPart(PayloadReader& r);
  Status useTLS();
  Status authenticate(const ContextPtr& ctx);
  Status authClearTextPasswordPlugin(const ContextPtr& ctx);
  Status authDravoSQLAuthPlugin(const ContextPtr& ctx);
  Status authDravoSQLAuthSASL(const ContextPtr& ctx, const std::string& user,
                              const std::string& mechanism, const std::string& source);
  Status authDravoSQLAuthGSSAPI(const ContextPtr& ctx);  // in auth_gssapi.cc
  Status writeAuthSwitchRequest(std::string_view plugin, std::span<const uint8_t> data);
  Status readAuthSwitchResponse();
  Status writeAuthMoreData(std::span<const uint8_t> data);
  void run();
  // Runs one command; sets *quit for COM_QUIT.
  // A command that is done with its packet before it runs frees it.
  Status dispatch(const ContextPtr& ctx, std::vector<uint8_t>& packet, bool* quit);
  // The final close, on the connection's own thread.
  void close();
  // After a command that read and wrote `traffic` bytes: the buffers it grew go back,
  // and so, after a large command (TrimAfterCommand), does the memory the allocator
  // keeps from it.
  void releaseCommandMemory(uint64_t traffic);
  void setSession(provider::SessionPtr s);

  Server& server_;
  netconn::ConnPtr socket_;  // the accepted socket; stays the raw one after TLS
  netconn::ConnPtr stream_;  // the socket or the TLS connection over it
  bool unix_socket_ = false;
  uint32_t id_;
  ContextPtr ctx_;
  CancelFunc cancel_;
  std::shared_ptr<log::Logger> logger_;
  Process process_;
  std::shared_ptr<StreamReader> stream_reader_;  // the lowest layer of io_'s reader
  std::shared_ptr<StreamWriter> stream_writer_;  // the lowest layer of io_'s writer
  PacketIO io_;
  std::shared_ptr<variable::Container> variables_;
  std::unique_ptr<ConnHandler> handler_;
  std::shared_ptr<memory::SQLDMonitor> memory_;

  std::atomic<bool> closing_{false};
  std::atomic<int> query_running_{0};
  std::atomic<bool> statement_running_{false};  // a COM_QUERY is in the handler
  // What the hang-up watcher saw during the running command.
  static constexpr int kNoHangup = 0, kHangupOutsideStatement = 1, kHangupInStatement = 2;
  std::atomic<int> hangup_{kNoHangup};
  // The peer hung up: the watcher reports it once, and it holds for every later command.
  std::atomic<bool> peer_gone_{false};
  uint64_t statement_peak_ = 0;      // NoteStatementPeak's, for the running command
  std::string close_after_command_;  // CloseAfterCommand's reason
  // A command or the login ended early (an error, a cancel, a time-out): database
  // operations it started may still run, for the close to kill. Connection's thread only.
  bool ended_early_ = false;

  mutable std::mutex mu_;  // guards session_, identity_, cancel_query_
  provider::SessionPtr session_;
  provider::UserIdentity identity_;
  std::optional<CancelFunc> cancel_query_;

  uint32_t client_flags_ = 0;  // as the handshake response sent them: its layout
  std::string user_;           // the name the client sent, options included
  std::string start_db_;
  std::string auth_plugin_name_;
  std::vector<uint8_t> auth_plugin_data_;
  std::string client_requested_auth_plugin_name_;
  std::vector<uint8_t> client_auth_response_;
  std::vector<std::pair<std::string, std::string>> client_connect_attributes_;
};

}  // namespace dravo::server
