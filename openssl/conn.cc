#include "openssl/conn.h"

#include <openssl/err.h>

#include <cerrno>

#include "openssl/init.h"
#include "openssl/native.h"
#include "openssl/utils/future.h"

namespace dravo::openssl {

namespace {

const Status& ErrConnectionClosed() {
  static const Status* s = new Status(NewError("connection closed"));
  return *s;
}

}  // namespace

// A recovery action chosen under the connection lock and run outside it.
struct Conn::Action {
  enum Kind { kNone, kError, kWait, kFill, kFlushRetry, kZeroReturn };
  Kind kind = kNone;
  Status err;
  std::shared_ptr<utils::Future<bool>> future;
};

Conn::Conn(::SSL* ssl, netconn::ConnPtr conn, CtxPtr ctx)
    : SSL(ssl), conn_(std::move(conn)), ctx_(std::move(ctx)) {}

Conn::~Conn() {
  into_ssl_.Disconnect(SSL_get_rbio(native()));
  from_ssl_.Disconnect(SSL_get_wbio(native()));
  SSL_free(native());
}

Result<std::shared_ptr<Conn>> Conn::newConn(netconn::ConnPtr conn, CtxPtr ctx) {
  Init();
  ERR_clear_error();
  ::SSL* ssl = SSL_new(ctx->native());
  if (ssl == nullptr) return ErrorFromErrorQueue();
  std::shared_ptr<Conn> c(new Conn(ssl, std::move(conn), std::move(ctx)));
  if ((c->ctx_->GetMode() & ReleaseBuffers) != 0) {
    c->into_ssl_.SetReleaseBuffers(true);
    c->from_ssl_.SetReleaseBuffers(true);
  }
  BIO* rbio = c->into_ssl_.MakeCBIO();
  BIO* wbio = c->from_ssl_.MakeCBIO();
  if (rbio == nullptr || wbio == nullptr) {
    BIO_free(rbio);
    BIO_free(wbio);
    return NewError("failed to allocate memory BIO");
  }
  SSL_set_bio(ssl, rbio, wbio);
  c->Register();
  return c;
}

Result<std::shared_ptr<Conn>> Conn::Client(netconn::ConnPtr conn, CtxPtr ctx) {
  DRAVO_ASSIGN_OR_RETURN(auto c, newConn(std::move(conn), std::move(ctx)));
  SSL_set_connect_state(c->native());
  return c;
}

Result<std::shared_ptr<Conn>> Conn::Server(netconn::ConnPtr conn, CtxPtr ctx) {
  DRAVO_ASSIGN_OR_RETURN(auto c, newConn(std::move(conn), std::move(ctx)));
  SSL_set_accept_state(c->native());
  return c;
}

Conn::Action Conn::getErrorHandler(int rv, int err) {
  Action a;
  switch (SSL_get_error(native(), rv)) {
    case SSL_ERROR_WANT_READ:
      if (want_read_future_) {
        a.kind = Action::kWait;
        a.future = want_read_future_;
      } else {
        want_read_future_ = std::make_shared<utils::Future<bool>>();
        a.kind = Action::kFill;
        a.future = want_read_future_;
      }
      return a;
    case SSL_ERROR_WANT_WRITE:
      a.kind = Action::kFlushRetry;
      return a;
    case SSL_ERROR_SYSCALL:
      a.kind = Action::kError;
      if (ERR_peek_error() != 0) {
        a.err = ErrorFromErrorQueue();
      } else if (rv == 0) {
        a.err = NewError("protocol-violating EOF");
      } else if (rv == -1 && err != 0) {
        a.err = netconn::SyscallError("ssl", err);
      } else {
        a.err = ErrorFromErrorQueue();
      }
      return a;
    case SSL_ERROR_ZERO_RETURN:
      a.kind = Action::kZeroReturn;
      return a;
    default:
      a.kind = Action::kError;
      a.err = ErrorFromErrorQueue();
      return a;
  }
}

Status Conn::handleError(Action& a) {
  switch (a.kind) {
    case Action::kNone:
      return Status();
    case Action::kError:
      return a.err;
    case Action::kWait:
      // Output queued so far (a handshake flight) must leave while input is awaited.
      from_ssl_.FlushIfIdle(*conn_).IgnoreError();
      return a.future->Get().second;
    case Action::kFill: {
      from_ssl_.FlushIfIdle(*conn_).IgnoreError();
      Status s = fillInputBuffer();
      Status result = s.ok() ? ErrTryAgain() : s;
      {
        std::lock_guard lock(mtx_);
        want_read_future_.reset();
      }
      a.future->Set(true, result);
      return result;
    }
    case Action::kFlushRetry: {
      Status s = from_ssl_.Flush(*conn_);
      return s.ok() ? ErrTryAgain() : s;
    }
    case Action::kZeroReturn:
      Close().IgnoreError();
      return ErrUnexpectedEOF();
  }
  return Status();
}

Status Conn::fillInputBuffer() {
  for (;;) {
    netconn::IoResult r = into_ssl_.ReadFromOnce(*conn_);
    if (r.err.Is(netconn::ErrEOF())) {
      into_ssl_.MarkEOF();
      return Close();
    }
    if (!r.err.ok()) return r.err;
    if (r.n > 0) return Status();
  }
}

Status Conn::Handshake() {
  for (;;) {
    Action a;
    {
      std::lock_guard lock(mtx_);
      if (is_shutdown_) {
        a.kind = Action::kError;
        a.err = ErrUnexpectedEOF();
      } else {
        ERR_clear_error();
        errno = 0;
        int rv = SSL_do_handshake(native());
        if (rv <= 0) a = getErrorHandler(rv, errno);
      }
    }
    Status s = handleError(a);
    if (s.Is(ErrTryAgain())) continue;
    // The last flight leaves now, before anything written later.
    from_ssl_.FlushIfIdle(*conn_).IgnoreError();
    return s;
  }
}

netconn::IoResult Conn::Read(std::span<uint8_t> buf) {
  if (buf.empty()) return {};
  for (;;) {
    Action a;
    int n = 0;
    {
      std::lock_guard lock(mtx_);
      if (is_shutdown_) return {0, netconn::ErrEOF()};
      ERR_clear_error();
      errno = 0;
      int cap = buf.size() > 0x7fffffff ? 0x7fffffff : static_cast<int>(buf.size());
      n = SSL_read(native(), buf.data(), cap);
      if (n <= 0) a = getErrorHandler(n, errno);
    }
    if (n > 0) {
      // Reading can make OpenSSL answer (alerts, key updates, renegotiation).
      from_ssl_.FlushIfIdle(*conn_).IgnoreError();
      return {static_cast<size_t>(n), Status()};
    }
    Status s = handleError(a);
    if (s.Is(ErrTryAgain())) continue;
    if (s.Is(ErrUnexpectedEOF())) s = netconn::ErrEOF();
    return {0, s};
  }
}

netconn::IoResult Conn::Write(std::span<const uint8_t> buf) {
  if (buf.empty()) return {};
  for (;;) {
    Action a;
    int n = 0;
    {
      std::lock_guard lock(mtx_);
      if (is_shutdown_) return {0, ErrConnectionClosed()};
      ERR_clear_error();
      errno = 0;
      int cap = buf.size() > 0x7fffffff ? 0x7fffffff : static_cast<int>(buf.size());
      n = SSL_write(native(), buf.data(), cap);
      if (n <= 0) a = getErrorHandler(n, errno);
    }
    if (n > 0) return {static_cast<size_t>(n), from_ssl_.Flush(*conn_)};
    Status s = handleError(a);
    if (s.Is(ErrTryAgain())) continue;
    return {0, s};
  }
}

Status Conn::shutdownLoop() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Action a;
    {
      std::lock_guard lock(mtx_);
      // A connection whose handshake never finished has no session to close.
      if (!SSL_is_init_finished(native())) return Status();
      ERR_clear_error();
      errno = 0;
      int rv = SSL_shutdown(native());
      if (rv < 0) a = getErrorHandler(rv, errno);
    }
    Status s = handleError(a);
    // A writer blocked on a peer that does not read holds the flush; Close must not
    // wait for it, and closing the socket next wakes that writer.
    if (s.ok()) return from_ssl_.FlushIfIdle(*conn_);
    if (s.Is(ErrTryAgain())) continue;
    if (s.Is(ErrUnexpectedEOF())) return Status();
    return s;
  }
  return NewError("shutdown requested a third time?");
}

Status Conn::Close() {
  {
    std::lock_guard lock(mtx_);
    if (is_shutdown_) return Status();
    is_shutdown_ = true;
  }
  utils::ErrorGroup errs;
  errs.Add(shutdownLoop());
  errs.Add(conn_->Close());
  return errs.Finalize();
}

Status Conn::VerifyHostname(const std::string& host) {
  DRAVO_ASSIGN_OR_RETURN(auto cert, PeerCertificate());
  return cert->VerifyHostname(host);
}

Result<std::shared_ptr<Certificate>> Conn::PeerCertificate() {
  std::lock_guard lock(mtx_);
  if (is_shutdown_) return ErrConnectionClosed();
  X509* x = SSL_get1_peer_certificate(native());
  if (x == nullptr) return NewError("no peer certificate found");
  return std::make_shared<Certificate>(x);
}

Result<std::vector<std::shared_ptr<Certificate>>> Conn::PeerCertificateChain() {
  std::lock_guard lock(mtx_);
  if (is_shutdown_) return ErrConnectionClosed();
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(native());
  if (chain == nullptr) return NewError("no peer certificates found");
  std::vector<std::shared_ptr<Certificate>> out;
  std::shared_ptr<const void> self = shared_from_this();
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    out.push_back(std::make_shared<Certificate>(sk_X509_value(chain, i), self));
  }
  return out;
}

ConnectionState Conn::GetConnectionState() {
  ConnectionState state;
  auto cert = PeerCertificate();
  if (cert.ok()) {
    state.Certificate = *cert;
  } else {
    state.CertificateError = cert.status();
  }
  auto chain = PeerCertificateChain();
  if (chain.ok()) {
    state.CertificateChain = *chain;
  } else {
    state.CertificateChainError = chain.status();
  }
  state.SessionReused = SessionReused();
  return state;
}

Status Conn::GetVerifyResults() const {
  long code = SSL_get_verify_result(native());
  if (code == X509_V_OK) return Status();
  return NewError(X509_verify_cert_error_string(code));
}

Result<std::string> Conn::CurrentCipher() const {
  const SSL_CIPHER* cipher = SSL_get_current_cipher(native());
  const char* name = cipher != nullptr ? SSL_CIPHER_get_name(cipher) : nullptr;
  if (name == nullptr) return NewError("Session not established");
  return std::string(name);
}

Status Conn::SetTlsExtHostName(const std::string& name) {
  ERR_clear_error();
  if (SSL_set_tlsext_host_name(native(), name.c_str()) == 0) return ErrorFromErrorQueue();
  return Status();
}

Result<std::vector<uint8_t>> Conn::GetSession() const {
  SslSessionPtr session(SSL_get1_session(native()));
  if (!session) return NewError("failed to get session");
  int n = i2d_SSL_SESSION(session.get(), nullptr);
  std::vector<uint8_t> out(n > 0 ? static_cast<size_t>(n) : 0);
  unsigned char* p = out.data();
  if (n <= 0 || i2d_SSL_SESSION(session.get(), &p) != n)
    return NewError("session had different lengths");
  return out;
}

Status Conn::setSession(std::span<const uint8_t> bytes) {
  ERR_clear_error();
  const unsigned char* p = bytes.data();
  SslSessionPtr session(d2i_SSL_SESSION(nullptr, &p, static_cast<long>(bytes.size())));
  if (!session) return NewError("unable to load session: " + ErrorFromErrorQueue().ToString());
  if (SSL_set_session(native(), session.get()) != 1) {
    return NewError("unable to set session: " + ErrorFromErrorQueue().ToString());
  }
  return Status();
}

}  // namespace dravo::openssl
