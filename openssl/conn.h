// Conn: a TLS connection over a stream connection. OpenSSL reads and writes two
// memory buffers (bio.h); every socket read and write is made by the connection
// itself, outside OpenSSL and outside the connection lock. When OpenSSL wants input,
// one task reads the socket on behalf of every task that is waiting for it.
//
// Thread-safety: any number of tasks may call Handshake, Read, Write and Close at
// once. The connection lock is held only around OpenSSL calls that move protocol
// data and the reading of the error queue that follows them; never across socket I/O.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "internal/netconn/netconn.h"
#include "internal/status/status.h"
#include "openssl/cert.h"
#include "openssl/ctx.h"
#include "openssl/memory_bio.h"
#include "openssl/ssl_object.h"
#include "openssl/utils/future.h"

namespace dravo::openssl {

struct ConnectionState {
  std::shared_ptr<openssl::Certificate> Certificate;
  Status CertificateError;
  std::vector<std::shared_ptr<openssl::Certificate>> CertificateChain;
  Status CertificateChainError;
  bool SessionReused = false;
};

class Conn final : public SSL, public netconn::Conn, public std::enable_shared_from_this<Conn> {
 public:
  // A client-side (server-side) connection over `conn`; no I/O happens until the
  // first Handshake, Read or Write.
  static Result<std::shared_ptr<Conn>> Client(netconn::ConnPtr conn, CtxPtr ctx);
  static Result<std::shared_ptr<Conn>> Server(netconn::ConnPtr conn, CtxPtr ctx);
  // Frees the native objects without any TLS shutdown: only Close sends close_notify.
  ~Conn() override;

  Status Handshake();
  // End of stream is netconn::ErrEOF(): the peer's close_notify, the socket's end, or
  // a connection closed before.
  netconn::IoResult Read(std::span<uint8_t> buf) override;
  // Flushes on the calling task: a successful Write has handed its bytes to the socket.
  netconn::IoResult Write(std::span<const uint8_t> buf) override;
  // Sends one close_notify and closes the socket; later calls return OK at once.
  Status Close() override;
  std::string LocalAddr() const override { return conn_->LocalAddr(); }
  std::string RemoteAddr() const override { return conn_->RemoteAddr(); }
  Status SetDeadline(std::optional<SteadyTime> t) override { return conn_->SetDeadline(t); }
  Status SetReadDeadline(std::optional<SteadyTime> t) override { return conn_->SetReadDeadline(t); }
  Status SetWriteDeadline(std::optional<SteadyTime> t) override {
    return conn_->SetWriteDeadline(t);
  }

  const netconn::ConnPtr& UnderlyingConn() const { return conn_; }
  const CtxPtr& GetCtx() const { return ctx_; }

  Status VerifyHostname(const std::string& host);
  Result<std::shared_ptr<Certificate>> PeerCertificate();
  Result<std::vector<std::shared_ptr<Certificate>>> PeerCertificateChain();
  ConnectionState GetConnectionState();
  VerifyResult GetVerifyResult() const { return SSL_get_verify_result(native()); }
  // OK when the peer's certificate verified, else the reason's text.
  Status GetVerifyResults() const;
  bool SessionReused() const { return SSL_session_reused(native()) == 1; }
  Result<std::string> CurrentCipher() const;
  // The negotiated protocol ("TLSv1.2"), for diagnostics.
  std::string ProtocolVersion() const { return SSL_get_version(native()); }
  Status SetTlsExtHostName(const std::string& name);
  Result<std::vector<uint8_t>> GetSession() const;
  Status setSession(std::span<const uint8_t> session);

 private:
  struct Action;
  Conn(::SSL* ssl, netconn::ConnPtr conn, CtxPtr ctx);
  static Result<std::shared_ptr<Conn>> newConn(netconn::ConnPtr conn, CtxPtr ctx);

  // REQUIRES: mtx_ held.
  Action getErrorHandler(int rv, int err);
  Status handleError(Action& action);
  Status fillInputBuffer();
  Status shutdownLoop();

  netconn::ConnPtr conn_;
  CtxPtr ctx_;
  ReadBio into_ssl_;
  WriteBio from_ssl_;
  std::mutex mtx_;
  bool is_shutdown_ = false;
  std::shared_ptr<utils::Future<bool>> want_read_future_;
};

}  // namespace dravo::openssl
