/*
 * A single class wraps an EVP_PKEY and serves as both public and private key. The marshalling
 * methods hand a writer to one shared helper, which runs it on a memory BIO and returns the bytes.
 * Signing and verifying hash the data with a digest context of their own on each call, so calls
 * share only the key.
 */
#include "openssl/key.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

#include "openssl/init.h"
#include "openssl/native.h"

namespace dravo::openssl {

Method SHA1_Method() { return EVP_sha1(); }
Method SHA256_Method() { return EVP_sha256(); }
Method SHA512_Method() { return EVP_sha512(); }

namespace {

class pKey final : public PrivateKey {
 public:
  explicit pKey(EVP_PKEY* key) : key_(key) {}

  // Aliases resolve to their main type here: a key whose KeyType is 19 (RSA2) reports 6 (RSA).
  NID BaseType() const override { return EVP_PKEY_get_base_id(key_.get()); }
  NID KeyType() const override { return EVP_PKEY_get_id(key_.get()); }

  Result<std::vector<uint8_t>> MarshalPKCS1PrivateKeyDER() const override {
    return Marshal("failed dumping private key der",
                   [&](BIO* b) { return i2d_PrivateKey_bio(b, key_.get()); });
  }
  Result<std::vector<uint8_t>> MarshalPKCS1PrivateKeyPEM() const override {
    // The null cipher and passphrase arguments mean that the PEM is written unencrypted.
    return Marshal("failed dumping private key", [&](BIO* b) {
      // The traditional, algorithm-specific form ("RSA PRIVATE KEY" for RSA).
      return PEM_write_bio_PrivateKey_traditional(b, key_.get(), nullptr, nullptr, 0, nullptr,
                                                  nullptr);
    });
  }
  Result<std::vector<uint8_t>> MarshalPKIXPublicKeyDER() const override {
    return Marshal("failed dumping public key der",
                   [&](BIO* b) { return i2d_PUBKEY_bio(b, key_.get()); });
  }
  Result<std::vector<uint8_t>> MarshalPKIXPublicKeyPEM() const override {
    return Marshal("failed dumping public key pem",
                   [&](BIO* b) { return PEM_write_bio_PUBKEY(b, key_.get()); });
  }

  Result<std::vector<uint8_t>> SignPKCS1v15(Method method,
                                            std::span<const uint8_t> data) const override {
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit(ctx.get(), method) != 1) {
      return NewError("signpkcs1v15: failed to init signature");
    }
    // Empty data skips the update, so the signature then covers the digest of an empty message.
    if (!data.empty() &&
        EVP_DigestUpdate(ctx.get(), data.data(), static_cast<uint32_t>(data.size())) != 1) {
      return NewError("signpkcs1v15: failed to update signature");
    }
    // EVP_PKEY_get_size is an upper bound: 256 bytes for a 2048-bit RSA key, which are all used,
    // but an ECDSA signature may be shorter. The buffer is therefore cut to n afterwards.
    std::vector<uint8_t> sig(static_cast<size_t>(EVP_PKEY_get_size(key_.get())));
    unsigned int n = 0;
    if (EVP_SignFinal(ctx.get(), sig.data(), &n, key_.get()) != 1) {
      return NewError("signpkcs1v15: failed to finalize signature");
    }
    sig.resize(n);
    return sig;
  }

  Status VerifyPKCS1v15(Method method, std::span<const uint8_t> data,
                        std::span<const uint8_t> sig) const override {
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit(ctx.get(), method) != 1) {
      return NewError("verifypkcs1v15: failed to init verify");
    }
    if (!data.empty() &&
        EVP_DigestUpdate(ctx.get(), data.data(), static_cast<uint32_t>(data.size())) != 1) {
      return NewError("verifypkcs1v15: failed to update verify");
    }
    // The result is 1 for a match, 0 for a mismatch and may be negative for other errors, so
    // anything but 1 is refused.
    if (EVP_VerifyFinal(ctx.get(), sig.data(), static_cast<unsigned int>(sig.size()), key_.get()) !=
        1) {
      // Entries left in this thread's queue could be taken for the cause of a later, unrelated
      // OpenSSL failure.
      ERR_clear_error();
      return NewError("verifypkcs1v15: failed to finalize verify");
    }
    return Status();
  }

  // The pointer is borrowed: it stays owned by this object, and a caller that keeps it longer
  // needs its own reference.
  EVP_PKEY* evpPKey() const override { return key_.get(); }

 private:
  // `write` receives the BIO and must return 1 on success; any other result discards the partial
  // output and yields `failure` as the error text.
  template <typename F>
  Result<std::vector<uint8_t>> Marshal(const char* failure, F write) const {
    DRAVO_ASSIGN_OR_RETURN(BioPtr bio, NewMemoryBio());
    if (write(bio.get()) != 1) return NewError(failure);
    return ReadAllBio(bio.get());
  }

  EvpPkeyPtr key_;
};

}  // namespace

// The caller must not free `key` afterwards, as its reference is released with the returned
// object.
std::shared_ptr<PrivateKey> AdoptKey(EVP_PKEY* key) { return std::make_shared<pKey>(key); }

}  // namespace dravo::openssl
