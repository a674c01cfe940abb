// Revocation checks of database servers' certificates with OCSP, after the TLS
// handshake has verified the chain: the stapled response first, then a cache of
// earlier answers, then the certificate's responders over HTTP, in parallel. The
// check is soft: without any answer the connection goes ahead; it fails on a revoked
// certificate, on a staple that cannot be trusted, on a must-staple certificate
// without a staple, and when the caller's context ends during the queries.
//
// Verify may be called from many tasks at once; a Cache is called concurrently by
// the connections that share it and guards itself.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/concurrency/context.h"
#include "internal/status/status.h"
#include "openssl/cert.h"

namespace dravo::ocsp {

// OCSP certificate statuses.
inline constexpr int Good = 0;
inline constexpr int Revoked = 1;
inline constexpr int Unknown = 2;

struct ResponseDetails {
  int Status = Good;
  // Absent when the response gave none.
  std::optional<std::chrono::system_clock::time_point> NextUpdate;
};

// What a cache is keyed by: the DER bytes of the request's certificate ID (hash
// algorithm, issuer name and key hashes, serial number).
struct Request {
  std::string CertIDDer;
};

class Cache {
 public:
  virtual ~Cache() = default;
  // An answer held for the request that is still current, or none.
  virtual std::optional<ResponseDetails> Get(const Request& req) = 0;
  // Records an answer and returns the one to use from now on.
  virtual ResponseDetails Update(const Request& req, const ResponseDetails& details) = 0;
};

// A cache in memory. An answer is dropped at its next-update time; an answer
// without one says nothing about later moments and is kept only when it is a
// revocation, which does not go back.
std::shared_ptr<Cache> NewCache();
// The cache every TLS connection of the process shares.
std::shared_ptr<Cache> ProcessCache();

struct VerifyOptions {
  std::shared_ptr<ocsp::Cache> Cache;
  // Forbids querying responders.
  bool DisableEndpointChecking = false;
};

// What Verify needs of a finished TLS handshake.
struct ConnectionState {
  // The verified chains; only the first is used: the server's certificate, then
  // its issuer, up to the trust anchor.
  std::vector<std::vector<std::shared_ptr<openssl::Certificate>>> VerifiedChains;
  // The stapled response; empty when the server stapled none.
  std::string OCSPResponse;
};

// "OCSP verification failed: <wrapped>".
class Error : public dravo::Error {
 public:
  explicit Error(Status wrapped) : dravo::Error("OCSP verification failed", std::move(wrapped)) {}
  const Status& Wrapped() const { return cause(); }
};

// How long the queries to the responders may take when the caller allows longer.
inline constexpr std::chrono::seconds defaultRequestTimeout{5};

Status Verify(const ContextPtr& ctx, const ConnectionState& state, const VerifyOptions& opts);

// Asks the server for a stapled response; call before the handshake.
void RequestStaple(::SSL* ssl);
// The verified chain and the staple of a finished client handshake.
ConnectionState StateOf(::SSL* ssl);

// The certificate status and times of an OCSP response (DER) for `cert` issued by
// `issuer`, after checking its signature: the signer must be the issuer's own key,
// or a certificate issued by the issuer for OCSP signing. `trusted` are the
// verified chain's certificates above the server's. Exposed for the tests.
struct ParsedResponse {
  int Status = Good;
  std::chrono::system_clock::time_point ThisUpdate;
  std::optional<std::chrono::system_clock::time_point> NextUpdate;
};
Result<ParsedResponse> ParseResponse(
    std::string_view der, X509* cert, X509* issuer,
    const std::vector<std::shared_ptr<openssl::Certificate>>& trusted);

// Time as the messages print it: "2006-01-02 15:04:05.999999999 +0000 UTC".
std::string FormatTime(std::chrono::system_clock::time_point t);

}  // namespace dravo::ocsp
