// Throw-away certificates for tests, made once per test process with the openssl
// command in a temporary directory: a CA, a server certificate with alternative names,
// a client certificate, an expired and a revoked certificate with a revocation list,
// a self-signed certificate and an encrypted PKCS#8 key.
#pragma once

#include <string>

namespace dravo::openssl::testing {

struct Pki {
  std::string dir;
  // The path of a file of the set: "ca.pem", "server.pem", "server.key",
  // "server_bundle.pem" (certificate and key), "server_enc.key" (PKCS#8, password
  // "secret"), "server_enc_bundle.pem", "other_bundle.pem" (names other.test only),
  // "nosan_bundle.pem" (common name nosan.test, no alternative names), "client.pem",
  // "client.key", "client_bundle.pem" (CN=client,OU=test,O=dravo), "expired_bundle.pem",
  // "revoked_bundle.pem", "crl.pem", "self_bundle.pem" (self-signed localhost),
  // "empty.pem" (no certificate).
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// Makes the set on first use; an InternalFault when the openssl command fails.
const Pki& TestPki();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// Runs a shell command; returns its exit status.
int Run(const std::string& command);

}  // namespace dravo::openssl::testing
