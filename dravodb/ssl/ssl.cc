/*
 * Builds OpenSSL contexts from the TLS settings and uses them to dial the database and to serve
 * incoming connections. Both directions go through createSqldSSLContext, which picks the settings
 * for one side, and NewTLSContext, which applies them in a fixed order. On the dialling side,
 * SqldDialer wraps Dialer, which runs each connect and handshake on its own thread so that a
 * caller whose context ends need not wait for it, and adds a revocation check unless invalid
 * certificates are allowed. On the serving side, Handshake wraps an accepted connection, and
 * CheckServerTLSMaterial builds the same context only to report configuration errors.
 */
#include "dravodb/ssl/ssl.h"

#include <fmt/format.h>
#include <openssl/x509_vfy.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "dravo-driver/x/dravo/driver/ocsp/ocsp.h"
#include "internal/concurrency/wait.h"
#include "internal/procutil/panic_safe_go.h"
#include "log/log.h"
#include "openssl/init.h"

namespace dravo::ssl {

namespace {

constexpr const char* kCipherList = "HIGH:!EXPORT:!aNULL@STRENGTH";

}  // namespace

// Returns a reference, so a caller can replace the setter or empty it; NewTLSContext handles the
// empty case. The function object is never deleted, which keeps it usable while other statics are
// being destroyed.
FipsModeSetterFunc& FipsModeSetter() {
  static FipsModeSetterFunc* setter = new FipsModeSetterFunc(setFIPSMode);
  return *setter;
}

Status setFIPSMode(bool on) {
  if (Status s = openssl::FIPSModeSet(on); !s.ok()) return Wrap(s, "couldn't set FIPS mode");
  // Reads the mode back, since a call that reports success is not taken as proof that the mode
  // changed.
  if (openssl::FIPSMode() != on) return NewError("failed to change FIPS mode");
  return Status();
}

// Sets the floor twice, as option bits that exclude older protocols and as the minimum version.
// For "TLS1_1" the options gain NoTLSv1 and the minimum becomes TLS1_1_VERSION. An unknown name
// returns before the context is touched.
Status SetMinimumTLSProtocolVersion(std::string_view version, openssl::Ctx& ctx) {
  using namespace openssl;
  Options options = OpAll | NoSSLv2 | NoSSLv3;
  int minimum;
  if (version.empty()) version = kDefaultMinimumTLSVersion;
  if (version == "TLS1_0") {
    minimum = TLS1_VERSION;
  } else if (version == "TLS1_1") {
    options |= NoTLSv1;
    minimum = TLS1_1_VERSION;
  } else if (version == "TLS1_2") {
    options |= NoTLSv1 | NoTLSv1_1;
    minimum = TLS1_2_VERSION;
  } else {
    return NewError(fmt::format("invalid minimum TLS version: {}", version));
  }
  ctx.SetOptions(options);
  return ctx.SetMinProtoVersion(minimum);
}

namespace {

// Compares the setting as given and does not resolve an empty one to kDefaultMinimumTLSVersion.
// The answer for an empty setting therefore holds only while that default is neither of these two
// versions.
bool LowersSecurityLevel(std::string_view minimum_version) {
  return minimum_version == "TLS1_0" || minimum_version == "TLS1_1";
}

}  // namespace

// OpenSSL 3 refuses TLS 1.0 and 1.1 handshakes above security level 0, so permitting those
// versions needs the suffix too. "TLS1_0" yields "HIGH:!EXPORT:!aNULL@STRENGTH:@SECLEVEL=0", while
// "TLS1_2" yields the plain list.
std::string CipherListFor(std::string_view minimum_version) {
  if (LowersSecurityLevel(minimum_version)) return std::string(kCipherList) + ":@SECLEVEL=0";
  return kCipherList;
}

// An empty result means there is nothing to warn about. It shares its test with CipherListFor, so
// the warning appears exactly when the level is lowered.
std::string LoweredSecurityWarning(std::string_view edge, std::string_view minimum_version) {
  if (!LowersSecurityLevel(minimum_version)) return "";
  return fmt::format(
      "minimum TLS version {} lowers the OpenSSL security level to 0 on {}: weak keys and "
      "signatures are accepted there",
      minimum_version, edge);
}

Result<openssl::CtxPtr> NewTLSContext(const TLSContextSettings& s, std::string* failed_file) {
  using namespace openssl;
  // The file of the step under way, for a caller that reports which one was unusable.
  auto reading = [failed_file](const std::string& file) {
    if (failed_file != nullptr) *failed_file = file;
  };
  // Cleared at the start and after each file step, so a later failure that involves no file is not
  // blamed on the last one read.
  reading("");
  // Runs before the context is created, so that a failure to enter FIPS mode stops the build
  // first.
  if (s.fips_mode) {
    FipsModeSetterFunc& setter = FipsModeSetter();
    if (!setter) return NewError("configured to use FIPS mode, but no FIPS mode setter available");
    DRAVO_RETURN_IF_ERROR(setter(true));
    log::Infof(log::kAdmin, "enabled OpenSSL's FIPS mode");
  }
  auto made = NewCtxWithVersion(AnyVersion);
  if (!made.ok()) {
    return Wrap(made.status(),
                "failure creating new openssl context with NewCtxWithVersion(AnyVersion)");
  }
  CtxPtr ctx = *made;
  DRAVO_RETURN_IF_ERROR(SetMinimumTLSProtocolVersion(s.minimum_tls_version, *ctx));
  DRAVO_RETURN_IF_ERROR(ctx->SetCipherList(CipherListFor(s.minimum_tls_version)));

  // One PEM file supplies both the certificate chain and the private key.
  if (!s.pem_key_file.empty()) {
    reading(s.pem_key_file);
    if (Status st = ctx->UseCertificateChainFile(s.pem_key_file); !st.ok()) {
      return Wrap(st, "UseCertificateChainFile");
    }
    Status key = s.pem_key_password.empty() ? ctx->UsePrivateKeyFile(s.pem_key_file, FiletypePEM)
                                            : ctx->UsePrivateKeyFileWithPassword(
                                                  s.pem_key_file, FiletypePEM, s.pem_key_password);
    if (!key.ok()) return Wrap(key, "UsePrivateKeyFile");
    // Catches a key that does not belong to the certificate here, rather than in a later
    // handshake.
    if (Status st = ctx->CheckPrivateKey(); !st.ok()) return Wrap(st, "CheckPrivateKey");
    reading("");
  }

  // Lets a blocking read carry on after a record that holds no application data, instead of
  // returning early to the caller.
  ctx->SetMode(AutoRetry);
  ctx->SetSessionCacheMode(SessionCacheOff);

  // Applied only in the branches below: a server without a CA file never reaches SetVerify and
  // keeps the context's default.
  VerifyOptions mode = s.allow_invalid_certificates ? VerifyNone : VerifyPeer;
  if (!s.ca_file.empty()) {
    reading(s.ca_file);
    // The file is loaded twice for different ends: these names are what a server sends when it
    // asks for a client certificate, while LoadVerifyLocations makes the certificates trust
    // anchors.
    auto names = LoadClientCAFile(s.ca_file);
    if (!names.ok()) return Wrap(names.status(), "LoadClientCAFile");
    ctx->SetClientCAList(**names);
    if (Status st = ctx->LoadVerifyLocations(s.ca_file, ""); !st.ok()) {
      return Wrap(st, "LoadVerifyLocations");
    }
    ctx->SetVerify(mode, nullptr);
    reading("");
  } else if (s.is_client) {
    DRAVO_RETURN_IF_ERROR(ctx->SetupSystemCA());
    ctx->SetVerify(mode, nullptr);
  }

  if (s.is_client && !s.crl_file.empty()) {
    CertificateStore store = ctx->GetCertificateStore();
    // With this flag OpenSSL checks the peer's own certificate, not its issuers, and fails
    // verification if it finds no CRL for it.
    DRAVO_RETURN_IF_ERROR(store.SetFlags(CRLCheck));
    auto lookup = store.AddLookup(X509_LOOKUP_file());
    if (!lookup.ok()) return Wrap(lookup.status(), "AddLookup(X509LookupFile())");
    reading(s.crl_file);
    DRAVO_RETURN_IF_ERROR(lookup->LoadCRLFile(s.crl_file));
    reading("");
  }
  return ctx;
}

// As client the settings come from dravodb.net.ssl, as server from net.ssl. FIPS mode is read from
// the database side in both cases, and a CRL file is passed on only for the client.
Result<openssl::CtxPtr> createSqldSSLContext(const Config& config, bool is_client,
                                             std::string* failed_file) {
  const auto& db = config.dravodb.net.ssl;
  const auto& sql = config.net.ssl;
  TLSContextSettings s;
  s.is_client = is_client;
  s.fips_mode = db.fips_mode;
  s.minimum_tls_version = is_client ? db.minimum_tls_version : sql.minimum_tls_version;
  s.pem_key_file = is_client ? db.pem_key_file : sql.pem_key_file;
  s.pem_key_password = is_client ? db.pem_key_password : sql.pem_key_password;
  s.ca_file = is_client ? db.ca_file : sql.ca_file;
  s.crl_file = is_client ? db.crl_file : "";
  s.allow_invalid_certificates =
      is_client ? db.allow_invalid_certificates : sql.allow_invalid_certificates;
  return NewTLSContext(s, failed_file);
}

Status CheckServerTLSMaterial(const Config& config) {
  const auto& sql = config.net.ssl;
  if (sql.mode == "disabled") return Status::OK();
  std::string file;
  Result<openssl::CtxPtr> ctx = createSqldSSLContext(config, false, &file);
  if (ctx.ok()) return Status::OK();
  // No file was being read, as with an invalid minimum TLS version, so only the section is named.
  if (file.empty()) return Wrap(ctx.status(), "net.ssl");
  const char* setting = file == sql.pem_key_file ? "net.ssl.PEMKeyFile" : "net.ssl.CAFile";
  return Wrap(ctx.status(), fmt::format("{} {}", setting, file));
}

namespace {

// The meeting point of one dial call and its task.
struct DialState {
  // Guards both result and abandoned, so a delivery sees either a caller still waiting or one that
  // has left, never something between.
  std::mutex mu;
  std::condition_variable_any cv;
  std::optional<Result<netconn::ConnPtr>> result;
  bool abandoned = false;

  // Hands the outcome over, or closes a connection nobody waits for any more.
  void Deliver(Result<netconn::ConnPtr> r) {
    std::lock_guard lock(mu);
    if (abandoned) {
      if (r.ok()) (*r)->Close().IgnoreError();
      return;
    }
    // The first outcome stands, should the panic handler deliver after the task already has.
    if (result) return;
    result = std::move(r);
    cv.notify_all();
  }
};

}  // namespace

netconn::DialFunc Dialer(openssl::CtxPtr ctx, openssl::DialFlags flags) {
  return [ctx, flags](const ContextPtr& caller, std::string_view network,
                      std::string_view address) -> Result<netconn::ConnPtr> {
    // Shared ownership, because an abandoned task delivers after this call has returned.
    auto state = std::make_shared<DialState>();
    auto [dial_ctx_binding, cancel] = WithCancel(caller);
    // A named copy: a structured binding cannot be captured by every compiler we build with.
    ContextPtr dial_ctx = dial_ctx_binding;
    // Copied, since the views may dangle once the caller gives up and the task runs on.
    std::string net(network);
    std::string addr(address);
    std::jthread task = procutil::PanicSafeGo(
        [state, dial_ctx, net, addr, ctx, flags] {
          auto conn =
              openssl::dialSessionWithDialer(netconn::Dial, dial_ctx, net, addr, ctx, flags, {});
          if (conn.ok()) {
            state->Deliver(netconn::ConnPtr(*conn));
          } else {
            state->Deliver(conn.status());
          }
        },
        [state](std::exception_ptr panic) {
          state->Deliver(NewError("openssl dial error: " + procutil::PanicMessage(panic)));
        });
    std::unique_lock lock(state->mu);
    Status waited = concurrency_internal::WaitOn(state->cv, lock, *caller, std::nullopt,
                                                 [&] { return state->result.has_value(); });
    if (!waited.ok()) {
      state->abandoned = true;
      lock.unlock();
      // Without this the jthread destructor would join, holding the caller until the dial ended.
      task.detach();
      cancel();  // ends the connect, or the handshake by closing its socket
      return waited;
    }
    Result<netconn::ConnPtr> result = std::move(*state->result);
    // Released before the join, because a task that still had to call Deliver would block on the
    // mutex and never finish.
    lock.unlock();
    // The task has delivered and only unwinds: joining it means no thread still runs
    // the library's per-thread clean-up when a process that dialled last exits, which
    // races the library's own clean-up at exit.
    task.join();
    return result;
  };
}

// The context is built once, so the returned dialer keeps using the files as they were read here.
// Allowing invalid host names drops only the name check; allowing invalid certificates also skips
// the stapled OCSP request and the check after the dial.
Result<netconn::DialFunc> SqldDialer(const Config& config) {
  DRAVO_ASSIGN_OR_RETURN(openssl::CtxPtr ctx, createSqldSSLContext(config, true));
  openssl::DialFlags flags = 0;
  if (config.dravodb.net.ssl.allow_invalid_certificates ||
      config.dravodb.net.ssl.allow_invalid_hostnames) {
    flags |= openssl::InsecureSkipHostVerification;
  }
  if (config.dravodb.net.ssl.allow_invalid_certificates) return Dialer(std::move(ctx), flags);
  // A verified database certificate must not be revoked either.
  flags |= openssl::RequestOCSPStaple;
  netconn::DialFunc dial = Dialer(std::move(ctx), flags);
  return netconn::DialFunc([dial](const ContextPtr& caller, std::string_view network,
                                  std::string_view address) -> Result<netconn::ConnPtr> {
    DRAVO_ASSIGN_OR_RETURN(netconn::ConnPtr conn, dial(caller, network, address));
    if (auto* tls = dynamic_cast<openssl::Conn*>(conn.get())) {
      Status s = ocsp::Verify(caller, ocsp::StateOf(tls->native()), {ocsp::ProcessCache(), false});
      if (!s.ok()) {
        // The close error is dropped so that the caller gets the revocation error.
        conn->Close().IgnoreError();
        return s;
      }
    }
    return conn;
  });
}

// Takes over the connection and builds a new context on each call, so replaced certificate files
// apply from the next handshake on.
Result<std::shared_ptr<openssl::Conn>> Handshake(netconn::ConnPtr conn, const Config& config) {
  DRAVO_ASSIGN_OR_RETURN(openssl::CtxPtr ctx, createSqldSSLContext(config, false));
  DRAVO_ASSIGN_OR_RETURN(auto tls, openssl::Conn::Server(std::move(conn), std::move(ctx)));
  DRAVO_RETURN_IF_ERROR(tls->Handshake());
  return tls;
}

}  // namespace dravo::ssl
