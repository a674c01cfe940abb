/*
 * Start-up happens inside one function-local static, and the accessors reach their values through
 * it, so none of them depends on an earlier Init call. Failures of native calls are turned into
 * Status values by draining the calling thread's error queue, optionally with a diagnosis of the
 * file involved. FIPS switching adds a provider handle under its own mutex, and the sentinels are
 * single objects created on first use.
 */
#include "openssl/init.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace dravo::openssl {

namespace {

struct Globals {
  int ssl_ctx_idx = -1;
  int ssl_idx = -1;
  std::string version;
  uint32_t version_number = 0;
  std::shared_ptr<log::Logger> logger;
};

// C++ runs a static's initialiser once even under concurrent first calls; the others wait for it.
// If the lambda throws, the static stays uninitialised and the next call tries again. The object
// is never deleted, so references handed out by Version and Logger stay valid until the process
// ends.
Globals& MakeGlobals() {
  static Globals* g = [] {
    auto* g = new Globals;
    g->ssl_ctx_idx = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    g->ssl_idx = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    g->version = OpenSSL_version(OPENSSL_VERSION);
    g->version_number = static_cast<uint32_t>(OpenSSL_version_num());
    g->logger = log::NewComponentLogger("OPENSSL", *log::GlobalLogger());
    // The library keeps its own locks since 1.1; only the initialisation remains.
    uint64_t flags = OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_LOAD_SSL_STRINGS |
                     OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                     OPENSSL_INIT_ADD_ALL_DIGESTS;
    if (OPENSSL_init_ssl(flags, nullptr) != 1) {
      throw InternalFault(fmt::format("X_shim_init failed with {}", ERR_get_error()));
    }
    return g;
  }();
  return *g;
}

Status Sentinel(const char* text) { return NewError(text); }

}  // namespace

void Init() { MakeGlobals(); }

Status ErrorFromErrorQueue() {
  std::string text;
  // ERR_get_error removes the oldest entry and returns 0 once the queue is empty. Code 0x0A000086,
  // for instance, becomes "a000086:SSL routines::certificate verify failed".
  for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
    const char* lib = ERR_lib_error_string(code);
    const char* reason = ERR_reason_error_string(code);
    if (!text.empty()) text += '\n';
    text += fmt::format("{:x}:{}::{}", code, lib ? lib : "", reason ? reason : "");
  }
  if (text.empty()) text = "0:Error unavailable";
  return NewError("SSL errors: " + text);
}

Status ErrorFromErrorQueueForFile(const std::string& path) {
  // The file is probed only now, after the failed call, so the reason describes its present state.
  std::string queued = ErrorFromErrorQueue().ToString();
  std::string why;
  if (path.empty()) {
    why = "no file name given";
  } else if (FILE* f = std::fopen(path.c_str(), "r"); f == nullptr) {
    why = std::strerror(errno);
  } else {
    std::fclose(f);
    why = "readable, but not what was expected of it";
  }
  return NewError(fmt::format("{} (file '{}': {})", queued, path, why));
}

namespace {
// Guards fips_provider and keeps a load and the property change that follows it together.
std::mutex fips_mu;
OSSL_PROVIDER* fips_provider = nullptr;
}  // namespace

Status FIPSModeSet(bool on) {
  Init();
  std::lock_guard lock(fips_mu);
  ERR_clear_error();
  // The provider is loaded at most once and stays loaded when FIPS is switched off; only the
  // default property changes then. A failed load leaves the pointer null, so a later call tries
  // again.
  if (on && fips_provider == nullptr) {
    fips_provider = OSSL_PROVIDER_load(nullptr, "fips");
    if (fips_provider == nullptr) return ErrorFromErrorQueue();
  }
  if (EVP_default_properties_enable_fips(nullptr, on ? 1 : 0) != 1) return ErrorFromErrorQueue();
  return Status();
}

bool FIPSMode() {
  Init();
  return EVP_default_properties_is_fips_enabled(nullptr) != 0;
}

const std::string& Version() { return MakeGlobals().version; }
uint32_t VersionNumber() { return MakeGlobals().version_number; }
int SslCtxIndex() { return MakeGlobals().ssl_ctx_idx; }
int SslIndex() { return MakeGlobals().ssl_idx; }
const std::shared_ptr<log::Logger>& Logger() { return MakeGlobals().logger; }

void DieInCallback(std::string_view line) {
  Logger()->Fatalf(log::kAlways, "{}", line);
  log::Flush();
  // _Exit runs no exit handlers or static destructors, hence the explicit flush before it.
  std::_Exit(1);
}

// Each function keeps one heap object that is never destroyed, so repeated calls return the same
// Status, as comparison by identity requires.
#define DRAVO_OPENSSL_SENTINEL(name, text)               \
  const Status& name() {                                 \
    static const Status* s = new Status(Sentinel(text)); \
    return *s;                                           \
  }
DRAVO_OPENSSL_SENTINEL(ErrZeroReturn, "zero return")
DRAVO_OPENSSL_SENTINEL(ErrWantRead, "want read")
DRAVO_OPENSSL_SENTINEL(ErrWantWrite, "want write")
DRAVO_OPENSSL_SENTINEL(ErrTryAgain, "try again")
DRAVO_OPENSSL_SENTINEL(ErrUnexpectedEOF, "unexpected EOF")
DRAVO_OPENSSL_SENTINEL(ValidationError, "Host validation error")
#undef DRAVO_OPENSSL_SENTINEL

}  // namespace dravo::openssl
