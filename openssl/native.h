// Owning handles of OpenSSL objects: each frees its object with the library's own
// free function when it goes out of scope. Internal to the binding.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/status/status.h"

namespace dravo::openssl {

template <typename T, void (*Free)(T*)>
struct NativeDeleter {
  void operator()(T* p) const {
    if (p != nullptr) Free(p);
  }
};

inline void FreeBio(BIO* b) { BIO_free(b); }
inline void FreeCryptoText(char* s) { OPENSSL_free(s); }

using X509Ptr = std::unique_ptr<X509, NativeDeleter<X509, X509_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, NativeDeleter<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, NativeDeleter<BIO, FreeBio>>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, NativeDeleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<::SSL, NativeDeleter<::SSL, SSL_free>>;
using SslSessionPtr = std::unique_ptr<SSL_SESSION, NativeDeleter<SSL_SESSION, SSL_SESSION_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, NativeDeleter<BIGNUM, BN_free>>;
using Asn1IntegerPtr =
    std::unique_ptr<ASN1_INTEGER, NativeDeleter<ASN1_INTEGER, ASN1_INTEGER_free>>;
using X509ExtensionPtr =
    std::unique_ptr<X509_EXTENSION, NativeDeleter<X509_EXTENSION, X509_EXTENSION_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, NativeDeleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using CryptoTextPtr = std::unique_ptr<char, NativeDeleter<char, FreeCryptoText>>;

// A new memory BIO, or "failed to allocate memory BIO".
Result<BioPtr> NewMemoryBio();
// Everything still to be read from `bio`, through the binding's BIO reader.
std::vector<uint8_t> ReadAllBio(BIO* bio);

}  // namespace dravo::openssl
