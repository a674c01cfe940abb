/*
 * X.509 certificates are built, signed, parsed, printed and checked here through OpenSSL, with its
 * return codes turned into Status and Result values. A new certificate is filled in by the
 * setters, given its extensions and signed last, since the signature covers the content present at
 * that moment. SetIssuer and SetPubKey belong before AddExtension, which may derive key
 * identifiers from the issuer and the public key. Output in text form goes through a memory BIO
 * that ReadAllBio drains into a byte vector.
 */
#include "openssl/cert.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <re2/re2.h>

#include <cstring>

#include "openssl/init.h"
#include "openssl/native.h"

namespace dravo::openssl {

Result<BioPtr> NewMemoryBio() {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) return NewError("failed to allocate memory BIO");
  return bio;
}

// Reading consumes the BIO's content. 1200 bytes arrive as 512, 512 and 176, and the next read
// returns 0 or less, which ends the loop; an empty BIO yields an empty vector.
std::vector<uint8_t> ReadAllBio(BIO* bio) {
  std::vector<uint8_t> out;
  out.reserve(512);
  uint8_t chunk[512];
  for (;;) {
    int n = BIO_read(bio, chunk, sizeof chunk);
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

Status Name::AddTextEntry(const std::string& field, const std::string& value) {
  // The first -1 makes OpenSSL measure the value as a C string, so it ends at the first NUL byte.
  // The second appends the entry at the end, and the 0 puts it in a component of its own.
  if (X509_NAME_add_entry_by_txt(name_, field.c_str(), MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                 0) != 1) {
    // Errors left in the thread's queue could otherwise be reported by a later, unrelated call.
    ERR_clear_error();
    return NewError("failed to add x509 name text entry");
  }
  return Status();
}

Status Name::AddTextEntries(const std::map<std::string, std::string>& entries) {
  // The map yields its keys in byte order, so C, CN, O is the order in the name, however the
  // caller inserted them. On a failure the entries already added stay.
  for (const auto& [field, value] : entries) DRAVO_RETURN_IF_ERROR(AddTextEntry(field, value));
  return Status();
}

// The flag tells a missing entry from an empty one, as both give an empty string. If the name
// holds several entries of this kind, the first is returned.
std::pair<std::string, bool> Name::GetEntry(NID nid) const {
  // A null buffer asks for the length alone, without the closing NUL. A 5-character value thus
  // needs a buffer of 6, cut back to 5 afterwards.
  int len = X509_NAME_get_text_by_NID(name_, nid, nullptr, 0);
  if (len < 0) return {"", false};
  std::string text(static_cast<size_t>(len) + 1, '\0');
  X509_NAME_get_text_by_NID(name_, nid, text.data(), len + 1);
  text.resize(static_cast<size_t>(len));
  return {text, true};
}

Certificate::~Certificate() {
  if (owned_) X509_free(x_);
}

Result<std::shared_ptr<Certificate>> LoadCertificateFromPEM(std::span<const uint8_t> pem) {
  if (pem.empty()) return NewError("empty pem block");
  Init();
  // Starting from an empty queue makes ErrorFromErrorQueue report this parse and not an older
  // failure.
  ERR_clear_error();
  // The BIO reads the caller's bytes in place, without a copy, so pem has to stay valid until
  // parsing is done.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return NewError("failed to allocate memory BIO");
  // Reads the first certificate and ignores what follows it; a bundle has to go through SplitPEM
  // first.
  X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  if (x == nullptr) return ErrorFromErrorQueue();
  return std::make_shared<Certificate>(x);
}

Result<std::vector<uint8_t>> Certificate::MarshalPEM() const {
  DRAVO_ASSIGN_OR_RETURN(BioPtr bio, NewMemoryBio());
  if (PEM_write_bio_X509(bio.get(), x_) != 1) return NewError("failed dumping certificate");
  return ReadAllBio(bio.get());
}

Result<std::shared_ptr<PublicKey>> Certificate::GetPublicKey() const {
  // X509_get_pubkey returns a reference that the caller must release, and AdoptKey is given it.
  EVP_PKEY* key = X509_get_pubkey(x_);
  if (key == nullptr) return NewError("no public key found");
  return std::shared_ptr<PublicKey>(AdoptKey(key));
}

// The digits are upper case and come in whole bytes: a serial set from the bytes 0a 1b reads
// "0A1B". A failed conversion gives an empty string.
std::string Certificate::GetSerialNumberHex() const {
  BignumPtr bn(ASN1_INTEGER_to_BN(X509_get_serialNumber(x_), nullptr));
  if (!bn) return "";
  CryptoTextPtr hex(BN_bn2hex(bn.get()));
  return hex ? std::string(hex.get()) : "";
}

Result<std::vector<uint8_t>> Certificate::X509NamePrintEx() const {
  DRAVO_ASSIGN_OR_RETURN(BioPtr bio, NewMemoryBio());
  // RFC 2253 prints the last component first, so C=US followed by CN=a becomes "CN=a,C=US". An
  // empty subject prints 0 characters, which is why just negative results count as failure.
  if (X509_NAME_print_ex(bio.get(), X509_get_subject_name(x_), 0, XN_FLAG_RFC2253) < 0) {
    return NewError("failed formatting subject");
  }
  return ReadAllBio(bio.get());
}

Result<Name> Certificate::GetSubjectName() const {
  // The pointer leads into the certificate and is not a copy, so it is valid no longer than x_ is.
  X509_NAME* n = X509_get_subject_name(x_);
  if (n == nullptr) return NewError("failed to get subject name");
  return Name(n);
}

Result<Name> Certificate::GetIssuerName() const {
  X509_NAME* n = X509_get_issuer_name(x_);
  if (n == nullptr) return NewError("failed to get issuer name");
  return Name(n);
}

Status Certificate::SetSubjectName(const Name& name) {
  if (X509_set_subject_name(x_, name.native()) != 1) return NewError("failed to set subject name");
  return Status();
}

Status Certificate::SetIssuerName(const Name& name) {
  // The same words as the subject's setter, as the callers have always seen them.
  if (X509_set_issuer_name(x_, name.native()) != 1) return NewError("failed to set subject name");
  return Status();
}

Status Certificate::SetIssuer(const std::shared_ptr<Certificate>& issuer) {
  // The issuer's subject becomes this certificate's issuer name, the link by which chains are
  // built. The issuer must therefore have its subject set before this call.
  DRAVO_ASSIGN_OR_RETURN(Name name, issuer->GetSubjectName());
  DRAVO_RETURN_IF_ERROR(SetIssuerName(name));
  // Kept for AddExtension, and set after the name was accepted, so a failure leaves the earlier
  // issuer in place.
  issuer_ = issuer;
  return Status();
}

// The bytes are an unsigned big-endian number: 01 00 means 256. A leading byte of 80 or more does
// not make the serial negative.
Status Certificate::SetSerial(std::span<const uint8_t> magnitude) {
  if (magnitude.empty()) return NewError("failed to set serial");
  BignumPtr bn(BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr));
  if (!bn) return NewError("failed to set serial");
  Asn1IntegerPtr serial(BN_to_ASN1_INTEGER(bn.get(), nullptr));
  // OpenSSL stores a copy, so the local smart pointer still frees its own integer.
  if (!serial || X509_set_serialNumber(x_, serial.get()) != 1)
    return NewError("failed to set serial");
  return Status();
}

namespace {
long WholeSeconds(std::chrono::nanoseconds offset) {
  // The cast drops fractions toward zero: 1.9 s becomes 1 and -1.5 s becomes -1.
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(offset).count());
}
}  // namespace

// The offset counts from the current time, and a negative one backdates the certificate.
Status Certificate::SetIssueDate(std::chrono::nanoseconds offset) {
  if (X509_gmtime_adj(X509_getm_notBefore(x_), WholeSeconds(offset)) == nullptr) {
    return NewError("failed to set issue date");
  }
  return Status();
}

Status Certificate::SetExpireDate(std::chrono::nanoseconds offset) {
  // This too counts from now, not from the issue date: with an issue offset of -1 h and 24 h here,
  // the certificate is valid for 25 hours.
  if (X509_gmtime_adj(X509_getm_notAfter(x_), WholeSeconds(offset)) == nullptr) {
    return NewError("failed to set expire date");
  }
  return Status();
}

Status Certificate::SetPubKey(std::shared_ptr<PublicKey> key) {
  pub_key_ = std::move(key);
  if (X509_set_pubkey(x_, pub_key_->evpPKey()) != 1) return NewError("failed to set public key");
  return Status();
}

namespace {
// The returned digests are OpenSSL's own static objects and must not be freed. Null stands for a
// value the switch does not list.
const EVP_MD* DigestOf(EVP_Digest digest) {
  switch (digest) {
    case EVP_NULL:
      return EVP_md_null();
    case EVP_MD5:
      return EVP_md5();
    case EVP_SHA:
    case EVP_SHA1:
    case EVP_DSS:
    case EVP_DSS1:
      return EVP_sha1();
    case EVP_RIPEMD160:
      return EVP_ripemd160();
    case EVP_SHA224:
      return EVP_sha224();
    case EVP_SHA256:
      return EVP_sha256();
    case EVP_SHA384:
      return EVP_sha384();
    case EVP_SHA512:
      return EVP_sha512();
    default:
      return nullptr;
  }
}
}  // namespace

Status Certificate::Sign(const std::shared_ptr<PrivateKey>& key, EVP_Digest digest) {
  if (digest != EVP_SHA256 && digest != EVP_SHA384 && digest != EVP_SHA512) {
    return NewError("Unsupported digestYou're probably looking for 'EVP_SHA256' or 'EVP_SHA512'.");
  }
  // On success X509_sign returns the signature's size, not 1, so the test is for zero or less.
  if (X509_sign(x_, key->evpPKey(), DigestOf(digest)) <= 0) {
    ERR_clear_error();
    return NewError("failed to sign certificate");
  }
  return Status();
}

Status Certificate::AddExtension(NID nid, const std::string& value) {
  // Without SetIssuer the certificate counts as its own issuer, as for a self-signed one.
  X509* issuer = issuer_ ? issuer_->x_ : x_;
  X509V3_CTX ctx;
  std::memset(&ctx, 0, sizeof ctx);
  // The context lets values such as "hash" or "keyid" be computed from the subject's key or the
  // issuer's identifier.
  X509V3_set_ctx(&ctx, issuer, x_, nullptr, nullptr, 0);
  X509ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  if (!ext) {
    ERR_clear_error();
    return NewError("failed to create x509v3 extension");
  }
  // The extension is appended as a copy, so ext still frees the original.
  if (X509_add_ext(x_, ext.get(), -1) <= 0) return NewError("failed to add x509v3 extension");
  return Status();
}

Status Certificate::AddExtensions(const std::map<NID, std::string>& extensions) {
  // Extensions go in by ascending NID. This puts the subject key identifier (82) before the
  // authority key identifier (90), which may need to read it when the certificate is its own
  // issuer.
  for (const auto& [nid, value] : extensions) DRAVO_RETURN_IF_ERROR(AddExtension(nid, value));
  return Status();
}

namespace {
// OpenSSL's checks return 1 for a match, 0 for a mismatch and a negative number when the check
// itself failed. A mismatch gets its own ValidationError, so callers can tell the two apart.
Status CheckResult(int rc, const char* internal_failure) {
  if (rc > 0) return Status();
  if (rc == 0) return ValidationError();
  return NewError(internal_failure);
}
}  // namespace

Status Certificate::CheckHost(const std::string& host, CheckFlags flags) const {
  return CheckResult(
      X509_check_host(x_, host.c_str(), host.size(), static_cast<unsigned>(flags), nullptr),
      "hostname validation had an internal failure");
}

Status Certificate::CheckEmail(const std::string& email, CheckFlags flags) const {
  return CheckResult(
      X509_check_email(x_, email.c_str(), email.size(), static_cast<unsigned>(flags)),
      "email validation had an internal failure");
}

// The address is given as raw bytes in network order, 4 for IPv4 or 16 for IPv6, not as text.
Status Certificate::CheckIP(std::span<const uint8_t> ip, CheckFlags flags) const {
  return CheckResult(X509_check_ip(x_, ip.data(), ip.size(), static_cast<unsigned>(flags)),
                     "ip validation had an internal failure");
}

Status Certificate::VerifyHostname(const std::string& host) const {
  std::string candidate = host;
  // Brackets are removed as in URLs, so "[::1]" is tried as "::1". The minimum of 3 leaves "[]"
  // untouched.
  if (host.size() >= 3 && host.front() == '[' && host.back() == ']') {
    candidate = host.substr(1, host.size() - 2);
  }
  uint8_t addr[16];
  if (inet_pton(AF_INET, candidate.c_str(), addr) == 1) return CheckIP({addr, 4}, 0);
  if (inet_pton(AF_INET6, candidate.c_str(), addr) == 1) return CheckIP({addr, 16}, 0);
  // A host that is no address is checked as it was passed in, with its brackets if it had them.
  return CheckHost(host, 0);
}

std::vector<std::string> SplitPEM(std::string_view bundle) {
  // Compiled once on first use and kept until the process ends, so no destructor runs at exit.
  static const RE2* pattern =
      new RE2(R"((?sm)(^-----[\s-]*?BEGIN.*?-----$.*?^-----[\s-]*?END.*?-----$))");
  std::vector<std::string> blocks;
  re2::StringPiece input(bundle.data(), bundle.size());
  re2::StringPiece match;
  // Each match moves input past its block, and text between blocks is skipped. The lazy .*? stops
  // at the nearest END line, so two adjacent certificates become two entries; a bundle without a
  // block gives an empty vector.
  while (RE2::FindAndConsume(&input, *pattern, &match))
    blocks.emplace_back(match.data(), match.size());
  return blocks;
}

}  // namespace dravo::openssl
