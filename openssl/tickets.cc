/*
 * Answers OpenSSL's requests for session ticket keys from the TicketStore set on the context. For
 * a new ticket the callback writes the key name and a random IV and prepares encryption; for a
 * returned ticket it finds the key by that name and prepares decryption. Both paths also set up
 * the MAC, and OpenSSL then processes the ticket with these contexts.
 */
#include "openssl/tickets.h"

#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/rand.h>

#include <cstring>
#include <exception>

#include "internal/procutil/panic_safe_go.h"
#include "openssl/init.h"

namespace dravo::openssl {

namespace {

bool InitMac(EVP_MAC_CTX* mac_ctx, const TicketStore& store, const TicketKey& key) {
  OSSL_PARAM params[2] = {
      OSSL_PARAM_construct_utf8_string(
          OSSL_MAC_PARAM_DIGEST, const_cast<char*>(EVP_MD_get0_name(store.DigestCtx.Digest)), 0),
      OSSL_PARAM_construct_end(),
  };
  return EVP_MAC_init(mac_ctx, key.HMACKey.data(), key.HMACKey.size(), params) == 1;
}

// OpenSSL gets the cipher key as a bare pointer and reads KeySize() bytes from it, so a shorter
// key would be read past its end. A longer one passes.
void CheckKey(const TicketStore& store, const TicketKey& key) {
  if (key.HMACKey.empty() ||
      key.CipherKey.size() < static_cast<size_t>(store.CipherCtx.Cipher.KeySize())) {
    throw InternalFault("ticket key without cipher or HMAC key material");
  }
}

int Answer(Ctx& owner, unsigned char* key_name, unsigned char* iv, EVP_CIPHER_CTX* cipher_ctx,
           EVP_MAC_CTX* mac_ctx, int request, const std::shared_ptr<TicketStore>& store) {
  if (!store || !store->Keys) return ticket_resp_requireHandshake;
  (void)owner;
  TicketKeyManager& keys = *store->Keys;
  const EVP_CIPHER* cipher = store->CipherCtx.Cipher.native();
  if (request == ticket_req_newSession) {
    std::optional<TicketKey> key = keys.Current();
    // The manager may have no current key yet, as on first use; if it cannot make one either, no
    // ticket is prepared.
    if (!key) key = keys.New();
    if (!key) return ticket_resp_requireHandshake;
    CheckKey(*store, *key);
    std::memcpy(key_name, key->Name.data(), KeyNameSize);
    // A fresh IV for every ticket; the ticket carries it to the lookup side.
    int iv_len = EVP_CIPHER_get_iv_length(cipher);
    if (iv_len > 0 && RAND_bytes(iv, iv_len) != 1) return ticket_resp_error;
    if (EVP_EncryptInit_ex(cipher_ctx, cipher, nullptr, key->CipherKey.data(), iv) != 1 ||
        !InitMac(mac_ctx, *store, *key)) {
      return ticket_resp_error;
    }
    return ticket_resp_sessionOk;
  }
  if (request == ticket_req_lookupSession) {
    TicketName name;
    std::memcpy(name.data(), key_name, KeyNameSize);
    std::optional<TicketKey> key = keys.Lookup(name);
    // An unknown or expired key falls back to a full handshake and does not fail the connection.
    if (!key || keys.Expired(name)) return ticket_resp_requireHandshake;
    CheckKey(*store, *key);
    if (EVP_DecryptInit_ex(cipher_ctx, cipher, nullptr, key->CipherKey.data(), iv) != 1 ||
        !InitMac(mac_ctx, *store, *key)) {
      return ticket_resp_requireHandshake;
    }
    return keys.ShouldRenew(name) ? ticket_resp_renewSession : ticket_resp_sessionOk;
  }
  return ticket_resp_error;
}

}  // namespace

int TicketKeyCallback(::SSL* ssl, unsigned char* key_name, unsigned char* iv,
                      EVP_CIPHER_CTX* cipher_ctx, EVP_MAC_CTX* mac_ctx, int request) {
  try {
    Ctx* owner = Ctx::FromNative(SSL_get_SSL_CTX(ssl));
    if (owner == nullptr) return ticket_resp_requireHandshake;
    // Held until Answer returns, so SetTicketStore cannot swap the store while its keys are in
    // use.
    std::lock_guard lock(owner->ticket_store_mu_);
    return Answer(*owner, key_name, iv, cipher_ctx, mac_ctx, request, owner->ticket_store_);
  } catch (...) {
    DieInCallback(fmt::format("openssl: ticket key callback panic'd: {}",
                              procutil::PanicMessage(std::current_exception())));
  }
}

void Ctx::SetTicketStore(std::shared_ptr<TicketStore> store) {
  std::lock_guard lock(ticket_store_mu_);
  ticket_store_ = std::move(store);
  // Without a store the callback is removed, and OpenSSL goes back to its built-in ticket keys.
  SSL_CTX_set_tlsext_ticket_key_evp_cb(ctx_, ticket_store_ ? TicketKeyCallback : nullptr);
}

}  // namespace dravo::openssl
