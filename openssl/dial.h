// Dialing a TLS client connection (server name, handshake, host-name check), and
// small queries on OpenSSL's symmetric ciphers. Safe from any thread.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "internal/concurrency/context.h"
#include "internal/netconn/netconn.h"
#include "openssl/conn.h"
#include "openssl/ctx.h"
#include "openssl/key.h"

namespace dravo::openssl {

using DialFlags = int;
// Do not check the server's certificate against the dialled host.
inline constexpr DialFlags InsecureSkipHostVerification = 1;
// Do not send the host in the server-name extension.
inline constexpr DialFlags DisableSNI = 2;
// Ask the server to staple an OCSP response to the handshake.
inline constexpr DialFlags RequestOCSPStaple = 4;

// Connects to `address` ("host:port") over `network`, makes a client connection from
// `ctx` (a new default context when null), sends the host as server name, runs the
// handshake and checks the server's certificate against the host. Every failure after
// the connect closes the socket.
Result<std::shared_ptr<Conn>> Dial(std::string_view network, std::string_view address, CtxPtr ctx,
                                   DialFlags flags);

// Dial with a socket dialer of the caller's choice and an optional serialized session.
// While `cancel` lives, its end closes the socket, so a handshake with an unanswering
// peer ends too.
Result<std::shared_ptr<Conn>> dialSessionWithDialer(
    const netconn::DialFunc& dialer, const ContextPtr& cancel, std::string_view network,
    std::string_view address, CtxPtr ctx, DialFlags flags, std::span<const uint8_t> session);

// The short name of an object number; "NID <n> not found" for one without a name.
Result<std::string> Nid2ShortName(NID nid);

// One of OpenSSL's static cipher descriptions (not owned).
class Cipher {
 public:
  explicit Cipher(const EVP_CIPHER* ptr) : ptr_(ptr) {}
  const EVP_CIPHER* native() const { return ptr_; }
  NID Nid() const { return EVP_CIPHER_get_nid(ptr_); }
  Result<std::string> ShortName() const { return Nid2ShortName(Nid()); }
  int BlockSize() const { return EVP_CIPHER_get_block_size(ptr_); }
  int KeySize() const { return EVP_CIPHER_get_key_length(ptr_); }
  int IVSize() const { return EVP_CIPHER_get_iv_length(ptr_); }

 private:
  const EVP_CIPHER* ptr_;
};

}  // namespace dravo::openssl
