// Ctx: one OpenSSL SSL_CTX with the objects that must live as long as it (certificate,
// chain, key, callbacks, ticket store). Every TLS connection is made from a Ctx and
// keeps it alive.
//
// Thread-safety: a Ctx is configured by one task before it is shared; connections
// made from it concurrently only read it. Callbacks run on the thread that drives the
// handshake concerned.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "internal/status/status.h"
#include "openssl/cert.h"
#include "openssl/key.h"

namespace dravo::openssl {

class SSL;
struct TicketStore;

enum SSLVersion { SSLv3 = 2, TLSv1 = 3, TLSv1_1 = 4, TLSv1_2 = 5, AnyVersion = 6 };

// Option, mode and flag bits are those of the OpenSSL headers the binding is built with.
using Options = uint64_t;
inline constexpr Options NoCompression = SSL_OP_NO_COMPRESSION;
inline constexpr Options NoSSLv2 = SSL_OP_NO_SSLv2;
inline constexpr Options NoSSLv3 = SSL_OP_NO_SSLv3;
inline constexpr Options NoTLSv1 = SSL_OP_NO_TLSv1;
inline constexpr Options NoTLSv1_1 = SSL_OP_NO_TLSv1_1;
inline constexpr Options NoTLSv1_2 = SSL_OP_NO_TLSv1_2;
inline constexpr Options CipherServerPreference = SSL_OP_CIPHER_SERVER_PREFERENCE;
inline constexpr Options NoSessionResumptionOrRenegotiation =
    SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION;
inline constexpr Options NoTicket = SSL_OP_NO_TICKET;
inline constexpr Options OpAll = SSL_OP_ALL;

using Modes = long;
inline constexpr Modes AutoRetry = SSL_MODE_AUTO_RETRY;
inline constexpr Modes ReleaseBuffers = SSL_MODE_RELEASE_BUFFERS;

using VerifyOptions = int;
inline constexpr VerifyOptions VerifyNone = SSL_VERIFY_NONE;
inline constexpr VerifyOptions VerifyPeer = SSL_VERIFY_PEER;
inline constexpr VerifyOptions VerifyFailIfNoPeerCert = SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
inline constexpr VerifyOptions VerifyClientOnce = SSL_VERIFY_CLIENT_ONCE;

using SessionCacheModes = long;
inline constexpr SessionCacheModes SessionCacheOff = SSL_SESS_CACHE_OFF;
inline constexpr SessionCacheModes SessionCacheClient = SSL_SESS_CACHE_CLIENT;
inline constexpr SessionCacheModes SessionCacheServer = SSL_SESS_CACHE_SERVER;
inline constexpr SessionCacheModes SessionCacheBoth = SSL_SESS_CACHE_BOTH;
inline constexpr SessionCacheModes NoAutoClear = SSL_SESS_CACHE_NO_AUTO_CLEAR;
inline constexpr SessionCacheModes NoInternalLookup = SSL_SESS_CACHE_NO_INTERNAL_LOOKUP;
inline constexpr SessionCacheModes NoInternalStore = SSL_SESS_CACHE_NO_INTERNAL_STORE;
inline constexpr SessionCacheModes NoInternal = SSL_SESS_CACHE_NO_INTERNAL;

using X509VerificationFlag = unsigned long;
inline constexpr X509VerificationFlag CBIssuerCheck = X509_V_FLAG_CB_ISSUER_CHECK;
inline constexpr X509VerificationFlag UseCheckTime = X509_V_FLAG_USE_CHECK_TIME;
inline constexpr X509VerificationFlag CRLCheck = X509_V_FLAG_CRL_CHECK;
inline constexpr X509VerificationFlag CRLCheckAll = X509_V_FLAG_CRL_CHECK_ALL;
inline constexpr X509VerificationFlag IgnoreCritical = X509_V_FLAG_IGNORE_CRITICAL;
inline constexpr X509VerificationFlag X509Strict = X509_V_FLAG_X509_STRICT;
inline constexpr X509VerificationFlag AllowProxyCerts = X509_V_FLAG_ALLOW_PROXY_CERTS;
inline constexpr X509VerificationFlag PolicyCheck = X509_V_FLAG_POLICY_CHECK;
inline constexpr X509VerificationFlag ExplicitPolicy = X509_V_FLAG_EXPLICIT_POLICY;
inline constexpr X509VerificationFlag InhibitAny = X509_V_FLAG_INHIBIT_ANY;
inline constexpr X509VerificationFlag InhibitMap = X509_V_FLAG_INHIBIT_MAP;
inline constexpr X509VerificationFlag NotifyPolicy = X509_V_FLAG_NOTIFY_POLICY;
inline constexpr X509VerificationFlag PolicyMask = X509_V_FLAG_POLICY_MASK;

enum Filetypes { FiletypePEM = SSL_FILETYPE_PEM, FiletypeASN1 = SSL_FILETYPE_ASN1 };

enum SSLTLSExtErr {
  SSLTLSExtErrOK = SSL_TLSEXT_ERR_OK,
  SSLTLSExtErrAlertWarning = SSL_TLSEXT_ERR_ALERT_WARNING,
  SSLTLSEXTErrAlertFatal = SSL_TLSEXT_ERR_ALERT_FATAL,
  SSLTLSEXTErrNoAck = SSL_TLSEXT_ERR_NOACK,
};

// OpenSSL's certificate-verification result (X509_V_ codes).
using VerifyResult = long;
inline constexpr VerifyResult Ok = X509_V_OK;
inline constexpr VerifyResult CertHasExpired = X509_V_ERR_CERT_HAS_EXPIRED;
inline constexpr VerifyResult CertRevoked = X509_V_ERR_CERT_REVOKED;
inline constexpr VerifyResult UnableToGetIssuerCertLocally =
    X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
inline constexpr VerifyResult DepthZeroSelfSignedCert = X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT;

// The view of one X509_STORE_CTX handed to a verify callback; valid during the call.
class CertificateStoreCtx {
 public:
  explicit CertificateStoreCtx(X509_STORE_CTX* ctx) : ctx_(ctx) {}
  VerifyResult GetVerifyResult() const { return X509_STORE_CTX_get_error(ctx_); }
  // OK for code 0, else "openssl: <reason>".
  Status Err() const;
  int Depth() const { return X509_STORE_CTX_get_error_depth(ctx_); }
  // The certificate being verified, with a reference of its own; nullptr when none.
  std::shared_ptr<Certificate> GetCurrentCert() const;

 private:
  X509_STORE_CTX* ctx_;
};

// Receives OpenSSL's verdict so far and the store context; returns true to accept.
using VerifyCallback = std::function<bool(bool ok, CertificateStoreCtx& store)>;
// The entry of the native verify callbacks: the SSL object of `store`'s handshake, and
// `cb`'s answer for it (`ok` unchanged when there is no callback). A failure inside the
// callback ends the process.
::SSL* SslOfStore(X509_STORE_CTX* store);
int RunVerifyCallback(const VerifyCallback* cb, int ok, X509_STORE_CTX* store);

// Called on the server side of a handshake with the connection being accepted.
using TLSExtServernameCallback = std::function<SSLTLSExtErr(SSL& ssl)>;

// A list of CA names; the context owns it once handed over with SetClientCAList.
class StackOfX509Name {
 public:
  explicit StackOfX509Name(STACK_OF(X509_NAME) * stack) : stack_(stack) {}
  ~StackOfX509Name();
  StackOfX509Name(const StackOfX509Name&) = delete;
  StackOfX509Name& operator=(const StackOfX509Name&) = delete;
  int Count() const { return sk_X509_NAME_num(stack_); }

 private:
  friend class Ctx;
  STACK_OF(X509_NAME) * stack_;
  bool shared_ = false;
};

class Ctx;
using CtxPtr = std::shared_ptr<Ctx>;

class CertificateStoreLookup;

// A view of a context's certificate store, keeping the context alive.
class CertificateStore {
 public:
  CertificateStore(X509_STORE* store, CtxPtr ctx) : store_(store), ctx_(std::move(ctx)) {}
  Status AddCertificate(std::shared_ptr<Certificate> cert);
  // Adds every certificate of a PEM bundle; stops at the first failure.
  Status LoadCertificatesFromPEM(std::span<const uint8_t> pem);
  Status SetFlags(X509VerificationFlag flags);
  Result<CertificateStoreLookup> AddLookup(X509_LOOKUP_METHOD* method);

 private:
  X509_STORE* store_;
  CtxPtr ctx_;
  std::vector<std::shared_ptr<Certificate>> certs_;
};

class CertificateStoreLookup {
 public:
  CertificateStoreLookup(X509_LOOKUP* lookup, CtxPtr ctx) : lookup_(lookup), ctx_(std::move(ctx)) {}
  // Loads the revocation lists of a PEM file; at least one must be read.
  Status LoadCRLFile(const std::string& path);

 private:
  X509_LOOKUP* lookup_;
  CtxPtr ctx_;
};

class Ctx : public std::enable_shared_from_this<Ctx> {
  struct Key {
    explicit Key() = default;
  };

 public:
  Ctx(Key, SSL_CTX* ctx);
  ~Ctx();
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;

  SSL_CTX* native() const { return ctx_; }
  // The Ctx that owns a native context made by the binding, or nullptr.
  static Ctx* FromNative(SSL_CTX* ctx);

  Status UseCertificate(std::shared_ptr<Certificate> cert);
  Status UseCertificateChainFile(const std::string& path);
  Status UsePrivateKeyFile(const std::string& path, Filetypes type);
  // Loads an encrypted key; the password is held only for the duration of the load.
  Status UsePrivateKeyFileWithPassword(const std::string& path, Filetypes type,
                                       const std::string& password);
  Status CheckPrivateKey();
  Status UsePrivateKey(std::shared_ptr<PrivateKey> key);
  Status AddChainCertificate(std::shared_ptr<Certificate> cert);

  void SetClientCAList(StackOfX509Name& list);
  Status LoadVerifyLocations(const std::string& ca_file, const std::string& ca_path);
  Status SetupSystemCA();
  CertificateStore GetCertificateStore();

  void SetVerify(VerifyOptions mode, VerifyCallback cb);
  void SetVerifyMode(VerifyOptions mode) { SetVerify(mode, verify_cb_); }
  void SetVerifyCallback(VerifyCallback cb) { SetVerify(VerifyMode(), std::move(cb)); }
  const VerifyCallback& GetVerifyCallback() const { return verify_cb_; }
  VerifyOptions VerifyMode() const { return SSL_CTX_get_verify_mode(ctx_); }
  void SetVerifyDepth(int depth) { SSL_CTX_set_verify_depth(ctx_, depth); }
  int GetVerifyDepth() const { return SSL_CTX_get_verify_depth(ctx_); }

  Options SetOptions(Options options) { return SSL_CTX_set_options(ctx_, options); }
  Options ClearOptions(Options options) { return SSL_CTX_clear_options(ctx_, options); }
  Options GetOptions() const { return SSL_CTX_get_options(ctx_); }
  Modes SetMode(Modes modes) { return SSL_CTX_set_mode(ctx_, modes); }
  Modes GetMode() const { return SSL_CTX_get_mode(ctx_); }
  // Returns the previous mode.
  SessionCacheModes SetSessionCacheMode(SessionCacheModes modes) {
    return SSL_CTX_set_session_cache_mode(ctx_, modes);
  }
  // Both in whole seconds; returns the previous timeout.
  std::chrono::seconds SetTimeout(std::chrono::nanoseconds timeout);
  std::chrono::seconds GetTimeout() const {
    return std::chrono::seconds(SSL_CTX_get_timeout(ctx_));
  }
  long SessSetCacheSize(long size) { return SSL_CTX_sess_set_cache_size(ctx_, size); }
  long SessGetCacheSize() const { return SSL_CTX_sess_get_cache_size(ctx_); }
  Status SetSessionId(std::span<const uint8_t> id);
  Status SetCipherList(const std::string& list);
  // The lowest protocol version offered or accepted (TLS1_VERSION and so on).
  Status SetMinProtoVersion(int version);
  void SetTLSExtServernameCallback(TLSExtServernameCallback cb);
  const TLSExtServernameCallback& ServernameCallback() const { return sni_cb_; }

  // Session-ticket keys from `store`; nullptr returns to OpenSSL's own keys.
  void SetTicketStore(std::shared_ptr<TicketStore> store);

 private:
  friend Result<CtxPtr> newCtx(const SSL_METHOD* method);
  friend int TicketKeyCallback(::SSL*, unsigned char*, unsigned char*, EVP_CIPHER_CTX*,
                               EVP_MAC_CTX*, int);

  SSL_CTX* ctx_;
  std::shared_ptr<Certificate> cert_;
  std::vector<std::shared_ptr<Certificate>> chain_;
  std::shared_ptr<PrivateKey> key_;
  VerifyCallback verify_cb_;
  TLSExtServernameCallback sni_cb_;
  std::mutex ticket_store_mu_;
  std::shared_ptr<TicketStore> ticket_store_;
};

// A context for the given method, registered in its native object's extra-data slot.
Result<CtxPtr> newCtx(const SSL_METHOD* method);
// SSLv3: an SSL 3.0-only context; AnyVersion: the version-flexible method; any other
// code fails with "unknown ssl/tls version".
Result<CtxPtr> NewCtxWithVersion(SSLVersion version);
// NewCtxWithVersion(AnyVersion) with SSL 2.0 and 3.0 switched off.
Result<CtxPtr> NewCtx();
Result<std::shared_ptr<StackOfX509Name>> LoadClientCAFile(const std::string& path);

}  // namespace dravo::openssl
