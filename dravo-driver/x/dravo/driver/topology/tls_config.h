// The TLS client configuration of database connections whose connection string asks
// for TLS, and the loading of its CA and client certificate files.
//
// A TLSConfig is built once and then only read; connections share it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/status/status.h"
#include "openssl/cert.h"
#include "openssl/key.h"

namespace dravo::topology {

// A client certificate chain (the leaf first) and its private key.
struct TLSCertificate {
  std::vector<std::shared_ptr<openssl::Certificate>> Chain;
  std::shared_ptr<openssl::PrivateKey> Key;
};

struct TLSConfig {
  // The trusted roots; none means the system's default trust store.
  std::optional<std::vector<std::shared_ptr<openssl::Certificate>>> RootCAs;
  // Skips the verification of the server's certificate chain and host name.
  bool InsecureSkipVerify = false;
  std::vector<TLSCertificate> Certificates;
};

// Trusts every certificate of the PEM file at `path`, beside those already trusted.
Status addCACertFromFile(TLSConfig& cfg, const std::string& path);

// Loads the client certificate and key of the PEM file at `path` (decrypting a
// legacy-encrypted key with `password`) into cfg, and returns the certificate's
// subject in RFC 2253 form.
Result<std::string> addClientCertFromFile(TLSConfig& cfg, const std::string& path,
                                          const std::string& password);

// A client certificate from PEM texts: every certificate of `cert_pem` and the first
// private key of `key_pem`, which must belong to the first certificate.
Result<TLSCertificate> X509KeyPair(std::string_view cert_pem, std::string_view key_pem);

}  // namespace dravo::topology
