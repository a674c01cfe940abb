// Session-ticket keys from a key manager of the context owner's choosing, in place of
// OpenSSL's own per-context random keys. The binding keeps no keys: every ticket
// callback asks the manager.
//
// Thread-safety: the context's ticket lock serialises every callback of one context
// and every SetTicketStore on it; a manager shared between contexts needs its own lock.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "openssl/dial.h"

namespace dravo::openssl {

inline constexpr size_t KeyNameSize = 16;
using TicketName = std::array<uint8_t, KeyNameSize>;

struct TicketKey {
  TicketName Name{};
  std::vector<uint8_t> CipherKey;  // at least the cipher's key length
  std::vector<uint8_t> HMACKey;    // used whole
};

class TicketKeyManager {
 public:
  virtual ~TicketKeyManager() = default;
  // The key for new tickets, if any.
  virtual std::optional<TicketKey> Current() = 0;
  // True when tickets of this key are no longer accepted.
  virtual bool Expired(const TicketName& name) = 0;
  virtual std::optional<TicketKey> Lookup(const TicketName& name) = 0;
  // Called only when Current has none: a key for new tickets, if one can be made.
  virtual std::optional<TicketKey> New() = 0;
  // True when a ticket of this key is accepted but the client should get a new one.
  virtual bool ShouldRenew(const TicketName& name) = 0;
};

struct TicketCipherCtx {
  openssl::Cipher Cipher{EVP_aes_256_cbc()};
};

struct TicketDigestCtx {
  const EVP_MD* Digest = EVP_sha256();
};

struct TicketStore {
  TicketCipherCtx CipherCtx;
  TicketDigestCtx DigestCtx;
  std::shared_ptr<TicketKeyManager> Keys;
};

inline constexpr int ticket_req_lookupSession = 0;
inline constexpr int ticket_req_newSession = 1;
inline constexpr int ticket_resp_requireHandshake = 0;
inline constexpr int ticket_resp_sessionOk = 1;
inline constexpr int ticket_resp_renewSession = 2;
inline constexpr int ticket_resp_error = -1;

// The native ticket-key callback's handler, public for tests of its answers.
int TicketKeyCallback(::SSL* ssl, unsigned char* key_name, unsigned char* iv,
                      EVP_CIPHER_CTX* cipher_ctx, EVP_MAC_CTX* mac_ctx, int request);

}  // namespace dravo::openssl
