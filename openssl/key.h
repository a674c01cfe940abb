// Asymmetric keys: PublicKey and PrivateKey, both implemented by one key object over
// an OpenSSL EVP_PKEY that it owns. Keys are immutable after creation; const methods
// may be called from any number of threads.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "internal/status/status.h"

namespace dravo::openssl {

// OpenSSL's object numbers.
using NID = int;

inline constexpr NID KeyTypeNone = 0;
inline constexpr NID KeyTypeRSA = 6;
inline constexpr NID KeyTypeRSA2 = 19;
inline constexpr NID KeyTypeDSA = 116;
inline constexpr NID KeyTypeDSA1 = 67;
inline constexpr NID KeyTypeDSA2 = 66;
inline constexpr NID KeyTypeDSA3 = 113;
inline constexpr NID KeyTypeDSA4 = 70;
inline constexpr NID KeyTypeDH = 28;
inline constexpr NID KeyTypeDHX = 920;
inline constexpr NID KeyTypeEC = 408;
inline constexpr NID KeyTypeHMAC = 855;
inline constexpr NID KeyTypeCMAC = 894;
inline constexpr NID KeyTypeTLS1PRF = 1021;
inline constexpr NID KeyTypeHKDF = 1036;

// A message digest of OpenSSL (not owned: the library's static description).
using Method = const EVP_MD*;
Method SHA1_Method();
Method SHA256_Method();
Method SHA512_Method();

class PublicKey {
 public:
  virtual ~PublicKey() = default;
  virtual NID BaseType() const = 0;
  virtual NID KeyType() const = 0;
  virtual Result<std::vector<uint8_t>> MarshalPKIXPublicKeyDER() const = 0;
  virtual Result<std::vector<uint8_t>> MarshalPKIXPublicKeyPEM() const = 0;
  // OK iff `sig` is a valid signature of the digest of `data` by this key.
  virtual Status VerifyPKCS1v15(Method method, std::span<const uint8_t> data,
                                std::span<const uint8_t> sig) const = 0;
  virtual EVP_PKEY* evpPKey() const = 0;
};

class PrivateKey : public PublicKey {
 public:
  virtual Result<std::vector<uint8_t>> MarshalPKCS1PrivateKeyDER() const = 0;
  virtual Result<std::vector<uint8_t>> MarshalPKCS1PrivateKeyPEM() const = 0;
  virtual Result<std::vector<uint8_t>> SignPKCS1v15(Method method,
                                                    std::span<const uint8_t> data) const = 0;
};

// Takes over one reference to `key`.
std::shared_ptr<PrivateKey> AdoptKey(EVP_PKEY* key);

}  // namespace dravo::openssl
