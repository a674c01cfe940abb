// SSL: one OpenSSL SSL object (the per-connection state of a TLS session) with the
// connection's own verification callback. Every TLS connection is an SSL. None of
// these operations takes a lock; callbacks may use them.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "openssl/ctx.h"

namespace dravo::openssl {

class SSL {
 public:
  // Wraps `ssl` without owning it.
  explicit SSL(::SSL* ssl) : ssl_(ssl) {}
  virtual ~SSL() = default;
  SSL(const SSL&) = delete;
  SSL& operator=(const SSL&) = delete;

  ::SSL* native() const { return ssl_; }
  // The wrapper in a native object's slot, or nullptr.
  static SSL* FromNative(::SSL* ssl);

  // The server name the client sent; empty when none.
  std::string GetServername() const;
  Options GetOptions() const { return SSL_get_options(ssl_); }
  // Both return the whole resulting option set.
  Options SetOptions(Options options) { return SSL_set_options(ssl_, options); }
  Options ClearOptions(Options options) { return SSL_clear_options(ssl_, options); }
  void SetVerify(VerifyOptions mode, VerifyCallback cb);
  void SetVerifyMode(VerifyOptions mode) { SetVerify(mode, verify_cb_); }
  void SetVerifyCallback(VerifyCallback cb) { SetVerify(VerifyMode(), std::move(cb)); }
  const VerifyCallback& GetVerifyCallback() const { return verify_cb_; }
  VerifyOptions VerifyMode() const { return SSL_get_verify_mode(ssl_); }
  void SetVerifyDepth(int depth) { SSL_set_verify_depth(ssl_, depth); }
  int GetVerifyDepth() const { return SSL_get_verify_depth(ssl_); }
  // Moves the SSL object to another context (from a server-name callback).
  void SetSSLCtx(const CtxPtr& ctx);

  // The server-name callback's entry: a fresh wrapper for `ssl` replaces the one in its
  // slot (and is kept alive by it) for the duration of the callback and after.
  static int ServernameThunk(Ctx& owner, ::SSL* ssl);

 protected:
  // Stores this wrapper in the native object's slot.
  void Register();

 private:
  ::SSL* ssl_;
  VerifyCallback verify_cb_;
  std::shared_ptr<SSL> replacement_;
  std::shared_ptr<Ctx> switched_ctx_;
};

}  // namespace dravo::openssl
