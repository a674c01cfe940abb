/*
 * Ties native SSL objects to their C++ wrappers through an ex-data slot: Register fills it,
 * FromNative reads it, and the C callbacks use it to reach the wrapper's own state.
 */
#include "openssl/ssl_object.h"

#include <fmt/format.h>

#include <exception>

#include "internal/procutil/panic_safe_go.h"
#include "openssl/init.h"

namespace dravo::openssl {

namespace {

int SslVerifyCallback(int ok, X509_STORE_CTX* store) {
  SSL* owner = SSL::FromNative(SslOfStore(store));
  return RunVerifyCallback(owner != nullptr ? &owner->GetVerifyCallback() : nullptr, ok, store);
}

}  // namespace

SSL* SSL::FromNative(::SSL* ssl) {
  if (ssl == nullptr) return nullptr;
  return static_cast<SSL*>(SSL_get_ex_data(ssl, SslIndex()));
}

void SSL::Register() { SSL_set_ex_data(ssl_, SslIndex(), this); }

std::string SSL::GetServername() const {
  const char* name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name);
  return name != nullptr ? name : "";
}

void SSL::SetVerify(VerifyOptions mode, VerifyCallback cb) {
  verify_cb_ = std::move(cb);
  // Without a callback, nullptr leaves OpenSSL's own verdict in force.
  SSL_set_verify(ssl_, mode, verify_cb_ ? SslVerifyCallback : nullptr);
}

void SSL::SetSSLCtx(const CtxPtr& ctx) {
  SSL_set_SSL_CTX(ssl_, ctx->native());
  switched_ctx_ = ctx;  // the native object now refers to it
}

int SSL::ServernameThunk(Ctx& owner, ::SSL* ssl) {
  auto fresh = std::make_shared<SSL>(ssl);
  // Must be read before Register overwrites the slot, or the old wrapper could not be found and
  // nothing would keep the fresh one alive after this call.
  SSL* current = FromNative(ssl);
  fresh->Register();
  // The old wrapper (the connection) outlives the native object; it keeps the new one.
  if (current != nullptr) current->replacement_ = fresh;
  return owner.ServernameCallback()(*fresh);
}

}  // namespace dravo::openssl
