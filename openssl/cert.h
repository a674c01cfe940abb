// X.509 certificates and their distinguished names, PEM bundles, and the checks of a
// certificate against a host name, an e-mail address or an IP address.
//
// A Certificate either owns one reference to its X509 object (released when it is
// destroyed) or borrows it from an owner that it keeps alive. Reading a certificate
// from several threads is safe; building one is for one thread at a time.
#pragma once

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/status/status.h"
#include "openssl/key.h"

namespace dravo::openssl {

// The digest of a signature (a C++ name of its own: EVP_MD is OpenSSL's type).
enum EVP_Digest {
  EVP_NULL = 0,
  EVP_MD5 = 1,
  EVP_SHA = 2,
  EVP_SHA1 = 3,
  EVP_DSS = 4,
  EVP_DSS1 = 5,
  EVP_MDC2 = 6,
  EVP_RIPEMD160 = 7,
  EVP_SHA224 = 8,
  EVP_SHA256 = 9,
  EVP_SHA384 = 10,
  EVP_SHA512 = 11,
};

// Object numbers are OpenSSL's own NID_ names (NID_commonName, NID_subject_alt_name...).

// Flags of the host, e-mail and IP checks.
using CheckFlags = int;
inline constexpr CheckFlags AlwaysCheckSubject = X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT;
inline constexpr CheckFlags NoWildcards = X509_CHECK_FLAG_NO_WILDCARDS;

// A distinguished name borrowed from the certificate it was read from; valid while
// that certificate lives.
class Name {
 public:
  explicit Name(X509_NAME* name) : name_(name) {}
  Status AddTextEntry(const std::string& field, const std::string& value);
  Status AddTextEntries(const std::map<std::string, std::string>& entries);
  // The text of the first entry of kind `nid`; found is false when there is none.
  std::pair<std::string, bool> GetEntry(NID nid) const;
  X509_NAME* native() const { return name_; }

 private:
  X509_NAME* name_;
};

class Certificate {
 public:
  // Takes over one reference to `x`.
  explicit Certificate(X509* x) : x_(x), owned_(true) {}
  // Borrows `x` from `owner`, which it keeps alive.
  Certificate(X509* x, std::shared_ptr<const void> owner)
      : x_(x), ref_(std::move(owner)), owned_(false) {}
  ~Certificate();
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;

  X509* native() const { return x_; }

  Result<std::vector<uint8_t>> MarshalPEM() const;
  Result<std::shared_ptr<PublicKey>> GetPublicKey() const;
  std::string GetSerialNumberHex() const;
  // The subject in RFC 2253 form.
  Result<std::vector<uint8_t>> X509NamePrintEx() const;

  Result<Name> GetSubjectName() const;
  Result<Name> GetIssuerName() const;
  Status SetSubjectName(const Name& name);
  Status SetIssuerName(const Name& name);
  Status SetIssuer(const std::shared_ptr<Certificate>& issuer);

  // The magnitude of `serial`, big-endian; an empty serial (zero) is refused.
  Status SetSerial(std::span<const uint8_t> big_endian_magnitude);
  Status SetIssueDate(std::chrono::nanoseconds offset);
  Status SetExpireDate(std::chrono::nanoseconds offset);
  Status SetPubKey(std::shared_ptr<PublicKey> key);
  Status Sign(const std::shared_ptr<PrivateKey>& key, EVP_Digest digest);
  Status AddExtension(NID nid, const std::string& value);
  Status AddExtensions(const std::map<NID, std::string>& extensions);

  // OK when the certificate names `host` (`email`, `ip`); ValidationError() when it
  // does not; another error when the check itself failed.
  Status CheckHost(const std::string& host, CheckFlags flags) const;
  Status CheckEmail(const std::string& email, CheckFlags flags) const;
  Status CheckIP(std::span<const uint8_t> ip, CheckFlags flags) const;
  // CheckIP for an IPv4 or IPv6 address (an IPv6 one may be in square brackets),
  // CheckHost for anything else, both with flags 0.
  Status VerifyHostname(const std::string& host) const;

 private:
  X509* x_;
  std::shared_ptr<Certificate> issuer_;
  std::shared_ptr<const void> ref_;
  std::shared_ptr<PublicKey> pub_key_;
  bool owned_;
};

// Reads the first certificate of a PEM text.
Result<std::shared_ptr<Certificate>> LoadCertificateFromPEM(std::span<const uint8_t> pem);
// The PEM blocks of a bundle in order, each from its BEGIN line to its END line.
std::vector<std::string> SplitPEM(std::string_view bundle);

}  // namespace dravo::openssl
