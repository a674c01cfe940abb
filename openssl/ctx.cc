/*
 * Wraps an OpenSSL SSL_CTX in a shared Ctx that owns it, and loads certificates, keys, CA stores
 * and handshake callbacks into it. newCtx stores the Ctx address in the native context's ex data,
 * and the C callbacks use FromNative to get from a connection back to the C++ callbacks held
 * there. Exceptions thrown by those callbacks are caught and go to DieInCallback instead of
 * unwinding through OpenSSL's C frames. OpenSSL's error queue is per thread, so it is cleared
 * before a call whose failure is read from it; otherwise a stale entry could be reported as the
 * cause.
 */
#include "openssl/ctx.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstring>
#include <exception>

#include "internal/procutil/panic_safe_go.h"
#include "openssl/init.h"
#include "openssl/ssl_object.h"
#include "openssl/tickets.h"

namespace dravo::openssl {

namespace {

// Only the verify locations take "none" for an empty text: the file loaders of OpenSSL 3
// would open a null name, so they get the empty name and fail with the queue's error.
const char* PathOrNull(const std::string& path) { return path.empty() ? nullptr : path.c_str(); }

// The password callback: the user data is the zero-terminated password. One that does
// not fit the buffer with its terminator is not passed at all.
int PasswordCallback(char* buf, int size, int /*rwflag*/, void* userdata) {
  const char* password = static_cast<const char*>(userdata);
  if (password == nullptr || size <= 0) return 0;
  size_t len = std::strlen(password);
  // Equality is refused too, since the terminator needs a byte: with size 8, seven characters are
  // copied and eight return 0.
  if (len >= static_cast<size_t>(size)) return 0;
  std::memcpy(buf, password, len + 1);
  return static_cast<int>(len);
}

// Reached during chain verification with only the store context, so the owner is found through the
// connection attached to it. SSL_get_SSL_CTX gives the context the connection uses now, which may
// differ from the one it was created with. Without an owner, OpenSSL's own verdict stands.
int CtxVerifyCallback(int ok, X509_STORE_CTX* store) {
  ::SSL* ssl = SslOfStore(store);
  Ctx* owner = ssl != nullptr ? Ctx::FromNative(SSL_get_SSL_CTX(ssl)) : nullptr;
  return RunVerifyCallback(owner != nullptr ? &owner->GetVerifyCallback() : nullptr, ok, store);
}

int NativeServernameCallback(::SSL* ssl, int* /*alert*/, void* /*arg*/) {
  try {
    Ctx* owner = Ctx::FromNative(SSL_get_SSL_CTX(ssl));
    // With no owner or no callback the handshake goes on with the current context.
    if (owner == nullptr || !owner->ServernameCallback()) return SSL_TLSEXT_ERR_OK;
    return SSL::ServernameThunk(*owner, ssl);
  } catch (...) {
    DieInCallback(fmt::format("openssl: verify callback sni panic'd: {}",
                              procutil::PanicMessage(std::current_exception())));
  }
}

}  // namespace

::SSL* SslOfStore(X509_STORE_CTX* store) {
  return static_cast<::SSL*>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
}

// A missing or empty callback passes OpenSSL's verdict through unchanged. Otherwise the callback's
// answer replaces it: returning true for ok 0 accepts a certificate OpenSSL had rejected. The
// store belongs to OpenSSL, so the view must not be used after the callback returns.
int RunVerifyCallback(const VerifyCallback* cb, int ok, X509_STORE_CTX* store) {
  if (cb == nullptr || !*cb) return ok;
  try {
    CertificateStoreCtx view(store);
    return (*cb)(ok == 1, view) ? 1 : 0;
  } catch (...) {
    DieInCallback(fmt::format("openssl: verify callback panic'd: {}",
                              procutil::PanicMessage(std::current_exception())));
  }
}

Status CertificateStoreCtx::Err() const {
  long code = X509_STORE_CTX_get_error(ctx_);
  if (code == X509_V_OK) return Status();
  return NewError(fmt::format("openssl: {}", X509_verify_cert_error_string(code)));
}

std::shared_ptr<Certificate> CertificateStoreCtx::GetCurrentCert() const {
  X509* x = X509_STORE_CTX_get_current_cert(ctx_);
  if (x == nullptr) return nullptr;
  // OpenSSL lends this pointer without a reference; the Certificate needs one of its own to
  // outlive the verification.
  X509_up_ref(x);
  return std::make_shared<Certificate>(x);
}

StackOfX509Name::~StackOfX509Name() {
  // Once SetClientCAList has set shared_, the native context frees the stack, and freeing it here
  // as well would be a double free.
  if (!shared_) sk_X509_NAME_pop_free(stack_, X509_NAME_free);
}

Status CertificateStore::AddCertificate(std::shared_ptr<Certificate> cert) {
  certs_.push_back(cert);
  ERR_clear_error();
  if (X509_STORE_add_cert(store_, cert->native()) != 1) return ErrorFromErrorQueue();
  return Status();
}

// Stops at the first block that fails, and the blocks before it stay in the store: if the second
// of three is bad, the first remains added and the third is not tried.
Status CertificateStore::LoadCertificatesFromPEM(std::span<const uint8_t> pem) {
  std::string_view text(reinterpret_cast<const char*>(pem.data()), pem.size());
  for (const std::string& block : SplitPEM(text)) {
    DRAVO_ASSIGN_OR_RETURN(
        auto cert,
        LoadCertificateFromPEM({reinterpret_cast<const uint8_t*>(block.data()), block.size()}));
    DRAVO_RETURN_IF_ERROR(AddCertificate(std::move(cert)));
  }
  return Status();
}

Status CertificateStore::SetFlags(X509VerificationFlag flags) {
  ERR_clear_error();
  if (X509_STORE_set_flags(store_, flags) != 1) return ErrorFromErrorQueue();
  return Status();
}

Result<CertificateStoreLookup> CertificateStore::AddLookup(X509_LOOKUP_METHOD* method) {
  ERR_clear_error();
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store_, method);
  if (lookup == nullptr) return ErrorFromErrorQueue();
  return CertificateStoreLookup(lookup, ctx_);
}

Status CertificateStoreLookup::LoadCRLFile(const std::string& path) {
  ERR_clear_error();
  // A file holding several lists is accepted too: any that load count.
  if (X509_load_crl_file(lookup_, path.c_str(), X509_FILETYPE_PEM) < 1)
    return ErrorFromErrorQueue();
  return Status();
}

Ctx::Ctx(Key, SSL_CTX* ctx) : ctx_(ctx) {}

Ctx::~Ctx() { SSL_CTX_free(ctx_); }

// Gives a borrowed pointer, or null for a null context or one on which newCtx did not set the ex
// data.
Ctx* Ctx::FromNative(SSL_CTX* ctx) {
  if (ctx == nullptr) return nullptr;
  return static_cast<Ctx*>(SSL_CTX_get_ex_data(ctx, SslCtxIndex()));
}

Result<CtxPtr> newCtx(const SSL_METHOD* method) {
  Init();
  ERR_clear_error();
  SSL_CTX* native = SSL_CTX_new(method);
  if (native == nullptr) return ErrorFromErrorQueue();
  auto ctx = std::make_shared<Ctx>(Ctx::Key(), native);
  // A plain pointer, not a shared one: a counted reference held by the native context would form a
  // cycle and neither would be freed.
  SSL_CTX_set_ex_data(native, SslCtxIndex(), ctx.get());
  // Without a password an encrypted key fails to load; OpenSSL's own default would
  // ask for one on the terminal and block the server.
  SSL_CTX_set_default_passwd_cb(native, PasswordCallback);
  return ctx;
}

// AnyVersion leaves the protocol range at the library's defaults. Values other than the two cases
// return an error before a native context is created.
Result<CtxPtr> NewCtxWithVersion(SSLVersion version) {
  switch (version) {
    case SSLv3: {
      DRAVO_ASSIGN_OR_RETURN(CtxPtr ctx, newCtx(TLS_method()));
      SSL_CTX_set_min_proto_version(ctx->native(), SSL3_VERSION);
      SSL_CTX_set_max_proto_version(ctx->native(), SSL3_VERSION);
      return ctx;
    }
    case AnyVersion:
      return newCtx(TLS_method());
    default:
      return NewError("unknown ssl/tls version");
  }
}

Result<CtxPtr> NewCtx() {
  DRAVO_ASSIGN_OR_RETURN(CtxPtr ctx, NewCtxWithVersion(AnyVersion));
  // These options are added only here; a direct NewCtxWithVersion(AnyVersion) call does not set
  // them.
  ctx->SetOptions(NoSSLv2 | NoSSLv3);
  return ctx;
}

Result<std::shared_ptr<StackOfX509Name>> LoadClientCAFile(const std::string& path) {
  Init();
  ERR_clear_error();
  STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(path.c_str());
  if (names == nullptr) return ErrorFromErrorQueueForFile(path);
  return std::make_shared<StackOfX509Name>(names);
}

// The certificate must not be null. Holding it in cert_ keeps the wrapper alive alongside the
// native context, and a later call replaces it.
Status Ctx::UseCertificate(std::shared_ptr<Certificate> cert) {
  cert_ = std::move(cert);
  ERR_clear_error();
  if (SSL_CTX_use_certificate(ctx_, cert_->native()) != 1) return ErrorFromErrorQueue();
  return Status();
}

Status Ctx::UseCertificateChainFile(const std::string& path) {
  // OpenSSL expects PEM here, with the context's own certificate first and the intermediates after
  // it.
  ERR_clear_error();
  if (SSL_CTX_use_certificate_chain_file(ctx_, path.c_str()) != 1) {
    return ErrorFromErrorQueueForFile(path);
  }
  return Status();
}

Status Ctx::UsePrivateKeyFile(const std::string& path, Filetypes type) {
  ERR_clear_error();
  if (SSL_CTX_use_PrivateKey_file(ctx_, path.c_str(), type) != 1) return ErrorFromErrorQueueForFile(path);
  return Status();
}

Status Ctx::UsePrivateKeyFileWithPassword(const std::string& path, Filetypes type,
                                          const std::string& password) {
  std::string copy = password;  // zero-terminated, wiped after the load
  // PasswordCallback receives this pointer as its user data, so the copy must stay alive and
  // unchanged until the load returns.
  SSL_CTX_set_default_passwd_cb_userdata(ctx_, copy.data());
  SSL_CTX_set_default_passwd_cb(ctx_, PasswordCallback);
  ERR_clear_error();
  int rc = SSL_CTX_use_PrivateKey_file(ctx_, path.c_str(), type);
  // Runs on success and failure alike, before rc is examined. The pointer is dropped first because
  // the copy dies with this call; a later load of an encrypted key then gets no password instead
  // of reading freed memory.
  SSL_CTX_set_default_passwd_cb_userdata(ctx_, nullptr);
  OPENSSL_cleanse(copy.data(), copy.size());
  if (rc != 1) return ErrorFromErrorQueueForFile(path);
  return Status();
}

// Compares the loaded key with the loaded certificate, so both must be set before this call.
Status Ctx::CheckPrivateKey() {
  ERR_clear_error();
  if (SSL_CTX_check_private_key(ctx_) != 1) return ErrorFromErrorQueue();
  return Status();
}

Status Ctx::UsePrivateKey(std::shared_ptr<PrivateKey> key) {
  key_ = std::move(key);
  ERR_clear_error();
  if (SSL_CTX_use_PrivateKey(ctx_, key_->evpPKey()) != 1) return ErrorFromErrorQueue();
  return Status();
}

Status Ctx::AddChainCertificate(std::shared_ptr<Certificate> cert) {
  chain_.push_back(cert);
  // The context takes a reference of its own, so the Certificate keeps owning one.
  X509_up_ref(cert->native());
  ERR_clear_error();
  if (SSL_CTX_add_extra_chain_cert(ctx_, cert->native()) != 1) {
    // OpenSSL takes over the extra reference only when the add succeeds; after a failure it is
    // still ours and would leak.
    X509_free(cert->native());
    return ErrorFromErrorQueue();
  }
  return Status();
}

void Ctx::SetClientCAList(StackOfX509Name& list) {
  SSL_CTX_set_client_CA_list(ctx_, list.stack_);
  // The native context now owns the stack, so the list's destructor must leave it alone.
  list.shared_ = true;
}

Status Ctx::LoadVerifyLocations(const std::string& ca_file, const std::string& ca_path) {
  ERR_clear_error();
  if (SSL_CTX_load_verify_locations(ctx_, PathOrNull(ca_file), PathOrNull(ca_path)) != 1) {
    // The error names the file when one was given, even if the directory was passed too; the
    // directory is named only when the file is empty.
    return ca_file.empty() ? ErrorFromErrorQueueForFile(ca_path) : ErrorFromErrorQueueForFile(ca_file);
  }
  return Status();
}

Status Ctx::SetupSystemCA() {
  ERR_clear_error();
  if (SSL_CTX_set_default_verify_paths(ctx_) == 1) return Status();
  // The returned error is built from the text below, so OpenSSL's entries are dropped instead of
  // staying queued on this thread.
  ERR_clear_error();
  std::string text = fmt::format(
      "error loading system CA certificates (default certificate file: {} default certificate "
      "path: {} )",
      X509_get_default_cert_file(), X509_get_default_cert_dir());
  if (text.size() > 1023) text.resize(1023);
  return NewError(std::move(text));
}

CertificateStore Ctx::GetCertificateStore() {
  // The native store is borrowed from the context, so the handle is also given a shared pointer to
  // this Ctx. That requires the Ctx to be held by a shared_ptr, as newCtx arranges; otherwise
  // shared_from_this throws.
  return CertificateStore(SSL_CTX_get_cert_store(ctx_), shared_from_this());
}

void Ctx::SetVerify(VerifyOptions mode, VerifyCallback cb) {
  verify_cb_ = std::move(cb);
  // Tests the stored member because cb has been moved from. An empty callback installs null, which
  // leaves the verdict to OpenSSL under the given mode.
  SSL_CTX_set_verify(ctx_, mode, verify_cb_ ? CtxVerifyCallback : nullptr);
}

// Fractions of a second are cut toward zero: 1500 ms sets 1 second and 999 ms sets 0. The result
// is the previous timeout, not the new one.
std::chrono::seconds Ctx::SetTimeout(std::chrono::nanoseconds timeout) {
  long secs = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
  return std::chrono::seconds(SSL_CTX_set_timeout(ctx_, secs));
}

// OpenSSL accepts at most 32 bytes here; a longer id returns an error.
Status Ctx::SetSessionId(std::span<const uint8_t> id) {
  ERR_clear_error();
  if (SSL_CTX_set_session_id_context(ctx_, id.empty() ? nullptr : id.data(),
                                     static_cast<unsigned>(id.size())) == 0) {
    return ErrorFromErrorQueue();
  }
  return Status();
}

Status Ctx::SetCipherList(const std::string& list) {
  ERR_clear_error();
  if (SSL_CTX_set_cipher_list(ctx_, list.c_str()) == 0) return ErrorFromErrorQueue();
  return Status();
}

Status Ctx::SetMinProtoVersion(int version) {
  ERR_clear_error();
  if (SSL_CTX_set_min_proto_version(ctx_, version) != 1) return ErrorFromErrorQueue();
  return Status();
}

void Ctx::SetTLSExtServernameCallback(TLSExtServernameCallback cb) {
  sni_cb_ = std::move(cb);
  // Installed even for an empty callback, which NativeServernameCallback checks on each call.
  SSL_CTX_set_tlsext_servername_callback(ctx_, NativeServernameCallback);
}

}  // namespace dravo::openssl
