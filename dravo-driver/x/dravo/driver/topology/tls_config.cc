/*
 * Turns PEM files into the trusted roots and client certificates of a TLSConfig. Both file loaders
 * read the whole file into memory and walk it block by block, each step starting at the offset
 * where the previous block ended. The client path cuts out the certificate and key texts, decrypts
 * the key if needed, and passes both to the pairing function, which parses them again and checks
 * that they belong together. OpenSSL failures become error results, and the thread's OpenSSL error
 * queue is cleared so that stale entries do not confuse later calls.
 */
#include "dravo-driver/x/dravo/driver/topology/tls_config.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "openssl/native.h"

namespace dravo::topology {
namespace {

Result<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return NewError("open " + path + ": " + std::strerror(errno));
  std::ostringstream out;
  // Inserting an empty file sets the fail bit of `out`, not the bad bit of `in`, so an empty file
  // yields an empty string and the callers report what is missing.
  out << in.rdbuf();
  if (in.bad()) return NewError("read " + path + ": " + std::strerror(errno));
  return out.str();
}

struct PemBlock {
  std::string type;
  std::string headers;
  std::vector<uint8_t> bytes;
  size_t end = 0;  // the offset just after the block's END line
};

bool OnlyBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// The next PEM block at or after `offset`, text before it skipped; none when no
// further block decodes.
std::optional<PemBlock> NextBlock(std::string_view data, size_t offset) {
  if (offset >= data.size()) return std::nullopt;
  // The BIO reads the caller's memory without copying it, so `data` must stay alive while the BIO
  // is used.
  openssl::BioPtr bio(
      BIO_new_mem_buf(data.data() + offset, static_cast<int>(data.size() - offset)));
  if (bio == nullptr) return std::nullopt;
  char* name = nullptr;
  char* headers = nullptr;
  unsigned char* bytes = nullptr;
  long len = 0;
  ERR_clear_error();
  if (PEM_read_bio(bio.get(), &name, &headers, &bytes, &len) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  PemBlock block;
  block.type = name;
  block.headers = headers;
  block.bytes.assign(bytes, bytes + len);
  // An absolute offset into `data`, not one relative to `offset`: with 1000 bytes in all and 300
  // still unread, the block ends at 700. It lies beyond `offset`, so the loops over blocks make
  // progress.
  block.end = data.size() - BIO_ctrl_pending(bio.get());
  // PEM_read_bio allocated these three buffers; the block holds copies by now.
  OPENSSL_free(name);
  OPENSSL_free(headers);
  OPENSSL_free(bytes);
  return block;
}

Result<std::shared_ptr<openssl::Certificate>> ParseCertificate(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  // d2i_X509 moves p past what it parsed, so a p short of the end means extra bytes after the
  // certificate, which are refused too.
  if (x == nullptr || p != der.data() + der.size()) {
    if (x != nullptr) X509_free(x);
    ERR_clear_error();
    return NewError("x509: malformed certificate");
  }
  return std::make_shared<openssl::Certificate>(x);
}

// Passed instead of a null callback, with which OpenSSL would ask for the password on the
// terminal.
int NoPassword(char*, int, int, void*) { return 0; }

// OpenSSL takes the returned count as the password length, so no terminator is written. A password
// larger than the buffer gives 0 rather than a truncated copy.
int GivenPassword(char* buf, int size, int, void* user) {
  const std::string& password = *static_cast<const std::string*>(user);
  if (password.size() > static_cast<size_t>(size)) return 0;
  std::memcpy(buf, password.data(), password.size());
  return static_cast<int>(password.size());
}

// A legacy-encrypted key block decrypted with `password`, written again as a plain
// block of the same type.
Result<std::string> DecryptKeyBlock(std::string_view block_text, const std::string& password) {
  openssl::BioPtr in(BIO_new_mem_buf(block_text.data(), static_cast<int>(block_text.size())));
  ERR_clear_error();
  EVP_PKEY* key = in ? PEM_read_bio_PrivateKey(in.get(), nullptr, GivenPassword,
                                               const_cast<std::string*>(&password))
                     : nullptr;
  if (key == nullptr) {
    ERR_clear_error();
    return NewError("x509: decryption password incorrect");
  }
  openssl::EvpPkeyPtr owned(key);
  DRAVO_ASSIGN_OR_RETURN(openssl::BioPtr out, openssl::NewMemoryBio());
  if (PEM_write_bio_PrivateKey_traditional(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) !=
      1) {
    ERR_clear_error();
    return NewError("failed to encode the decrypted private key");
  }
  std::vector<uint8_t> pem = openssl::ReadAllBio(out.get());
  return std::string(pem.begin(), pem.end());
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// The certificates are gathered in a local list first, so a malformed one anywhere in the file
// leaves cfg unchanged. Blocks of other types are skipped. Text that holds no further block ends
// the walk quietly once a certificate was found, and is an error before that.
Status addCACertFromFile(TLSConfig& cfg, const std::string& path) {
  DRAVO_ASSIGN_OR_RETURN(std::string data, ReadWholeFile(path));
  // Every certificate of the file is trusted: CA files often hold a whole bundle.
  std::vector<std::shared_ptr<openssl::Certificate>> certs;
  size_t offset = 0;
  // The offset is clamped because substr throws when it starts beyond the end.
  while (!OnlyBlank(std::string_view(data).substr(std::min(offset, data.size())))) {
    std::optional<PemBlock> block = NextBlock(data, offset);
    if (!block) {
      if (certs.empty()) return NewError("invalid .pem file");
      break;
    }
    offset = block->end;
    if (block->type != "CERTIFICATE") continue;
    DRAVO_ASSIGN_OR_RETURN(auto cert, ParseCertificate(block->bytes));
    certs.push_back(std::move(cert));
  }
  if (certs.empty()) {
    return NewError(".pem file must have both a CERTIFICATE and an RSA PRIVATE KEY section");
  }
  // From here on the system's default store no longer applies: an engaged RootCAs is the complete
  // list of roots.
  if (!cfg.RootCAs) cfg.RootCAs.emplace();
  cfg.RootCAs->insert(cfg.RootCAs->end(), certs.begin(), certs.end());
  return Status::OK();
}

Result<std::string> addClientCertFromFile(TLSConfig& cfg, const std::string& path,
                                          const std::string& password) {
  DRAVO_ASSIGN_OR_RETURN(std::string data, ReadWholeFile(path));
  std::string_view text = data;
  std::string cert_text;
  std::string key_text;
  std::vector<uint8_t> cert_der;
  // The end of the last certificate or key taken. A slice from here may begin with comments or
  // blocks of other types, which the later PEM readers skip.
  size_t start = 0;
  for (size_t offset = 0;;) {
    std::optional<PemBlock> block = NextBlock(data, offset);
    if (!block) break;
    offset = block->end;
    if (block->type == "CERTIFICATE") {
      cert_text = std::string(text.substr(start, block->end - start));
      cert_der = std::move(block->bytes);
      start = block->end;
    } else if (EndsWith(block->type, "PRIVATE KEY")) {
      std::string_view block_text = text.substr(start, block->end - start);
      // The DEK-Info header marks legacy PEM encryption. A key block without it is passed on
      // unchanged, and the password is not used for it.
      if (!password.empty() && block->headers.find("DEK-Info") != std::string::npos) {
        DRAVO_ASSIGN_OR_RETURN(key_text, DecryptKeyBlock(block_text, password));
      } else {
        key_text = std::string(block_text);
      }
      start = block->end;
    }
  }
  if (cert_text.empty()) return NewError("failed to find CERTIFICATE");
  if (key_text.empty()) return NewError("failed to find PRIVATE KEY");
  DRAVO_ASSIGN_OR_RETURN(TLSCertificate pair, X509KeyPair(cert_text, key_text));
  cfg.Certificates.push_back(std::move(pair));
  DRAVO_ASSIGN_OR_RETURN(auto cert, ParseCertificate(cert_der));
  DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> subject, cert->X509NamePrintEx());
  return std::string(subject.begin(), subject.end());
}

Result<TLSCertificate> X509KeyPair(std::string_view cert_pem, std::string_view key_pem) {
  TLSCertificate out;
  for (size_t offset = 0;;) {
    std::optional<PemBlock> block = NextBlock(cert_pem, offset);
    if (!block) break;
    offset = block->end;
    if (block->type != "CERTIFICATE") continue;
    DRAVO_ASSIGN_OR_RETURN(auto cert, ParseCertificate(block->bytes));
    out.Chain.push_back(std::move(cert));
  }
  if (out.Chain.empty()) return NewError("tls: failed to find any PEM data in certificate input");
  std::optional<size_t> key_start;
  for (size_t offset = 0;;) {
    // Remembers where the search for this block began, since the key is parsed from the text again
    // below and not from the decoded bytes.
    size_t before = offset;
    std::optional<PemBlock> block = NextBlock(key_pem, offset);
    if (!block) break;
    offset = block->end;
    // Accepts the bare label as well as prefixed ones such as "RSA PRIVATE KEY"; the space keeps
    // out labels that merely end in the same letters.
    if (block->type == "PRIVATE KEY" || EndsWith(block->type, " PRIVATE KEY")) {
      key_start = before;
      break;
    }
  }
  if (!key_start) return NewError("tls: failed to find any PEM data in key input");
  std::string_view rest = key_pem.substr(*key_start);
  openssl::BioPtr bio(BIO_new_mem_buf(rest.data(), static_cast<int>(rest.size())));
  ERR_clear_error();
  // An encrypted key without a password fails here rather than prompting.
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr) : nullptr;
  if (key == nullptr) {
    ERR_clear_error();
    return NewError("tls: failed to parse private key");
  }
  out.Key = openssl::AdoptKey(key);
  // Compares the key with the first certificate, so the leaf has to come first in `cert_pem`.
  if (X509_check_private_key(out.Chain.front()->native(), key) != 1) {
    ERR_clear_error();
    return NewError("tls: private key does not match public key");
  }
  return out;
}

}  // namespace dravo::topology
