#include "dravo-driver/x/dravo/driver/auth/scram_client.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <unicode/usprep.h>
#include <unicode/ustring.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <span>

#include "internal/textfmt/base64.h"

namespace dravo::auth {

namespace {

using Bytes = std::vector<uint8_t>;

const EVP_MD* Md(ScramHash h) { return h == ScramHash::SHA1 ? EVP_sha1() : EVP_sha256(); }

Bytes Hmac(ScramHash h, const Bytes& key, std::string_view data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  HMAC(Md(h), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &len);
  out.resize(len);
  return out;
}

Bytes Hash(ScramHash h, const Bytes& data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, Md(h), nullptr);
  out.resize(len);
  return out;
}

// "," and "=" are escaped in a SCRAM user name.
std::string EscapeUsername(std::string_view u) {
  std::string out;
  for (char c : u) {
    if (c == ',') {
      out += "=2C";
    } else if (c == '=') {
      out += "=3D";
    } else {
      out += c;
    }
  }
  return out;
}

// The attributes of a server message ("r=...,s=...,i=...").
std::map<char, std::string> Attributes(std::string_view msg) {
  std::map<char, std::string> out;
  size_t pos = 0;
  while (pos <= msg.size()) {
    size_t comma = msg.find(',', pos);
    std::string_view part =
        msg.substr(pos, comma == std::string_view::npos ? msg.size() - pos : comma - pos);
    if (part.size() >= 2 && part[1] == '=') out.emplace(part[0], std::string(part.substr(2)));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

Status Failed(const char* why) { return NewError(why); }

// The iterations derived between two looks at the context: a few milliseconds' work.
constexpr int kIterationsPerCheck = 4096;

struct MacDeleter {
  void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// Hi() of RFC 5802, PBKDF2 with one block: U1 = HMAC(password, salt + INT(1)), each
// further U the HMAC of the one before, the result their XOR. Derived here rather than
// in one library call so that an ended context stops it between chunks.
Result<Bytes> Hi(ScramHash h, const std::string& password, const Bytes& salt, int iterations,
                 const Context& ctx) {
  std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (mac == nullptr) return NewError("unable to derive the salted password");
  std::unique_ptr<EVP_MAC_CTX, MacDeleter> mc(EVP_MAC_CTX_new(mac.get()));
  if (mc == nullptr) return NewError("unable to derive the salted password");
  std::string digest = h == ScramHash::SHA1 ? "SHA1" : "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest.data(), 0),
                         OSSL_PARAM_construct_end()};
  const size_t size = static_cast<size_t>(EVP_MD_get_size(Md(h)));
  Bytes prev(size), next(size);
  // One HMAC of a then b into next; a null key keeps the key of the first call, without
  // preparing it again.
  auto mac_of = [&](const uint8_t* key, size_t key_len, std::span<const uint8_t> a,
                    std::span<const uint8_t> b) -> bool {
    size_t len = 0;
    return EVP_MAC_init(mc.get(), key, key_len, key != nullptr ? params : nullptr) == 1 &&
           EVP_MAC_update(mc.get(), a.data(), a.size()) == 1 &&
           (b.empty() || EVP_MAC_update(mc.get(), b.data(), b.size()) == 1) &&
           EVP_MAC_final(mc.get(), next.data(), &len, next.size()) == 1 && len == size;
  };
  static const uint8_t kFirstBlock[4] = {0, 0, 0, 1};
  // HMAC keys may be empty; the library wants a pointer all the same.
  static const uint8_t kNoKey = 0;
  const auto* pw = password.empty() ? &kNoKey : reinterpret_cast<const uint8_t*>(password.data());
  if (!mac_of(pw, password.size(), salt, kFirstBlock)) {
    return NewError("unable to derive the salted password");
  }
  Bytes out = next;
  for (int i = 1; i < iterations; ++i) {
    if (i % kIterationsPerCheck == 0) DRAVO_RETURN_IF_ERROR(ctx.Err());
    prev.swap(next);
    if (!mac_of(nullptr, 0, prev, {})) return NewError("unable to derive the salted password");
    for (size_t j = 0; j < size; ++j) out[j] ^= next[j];
  }
  return out;
}

constexpr size_t kMaxCachedSalts = 64;

}  // namespace

std::shared_ptr<ScramClient> ScramClient::New(ScramHash hash, std::string username,
                                              std::string password, std::string authzid) {
  return std::shared_ptr<ScramClient>(
      new ScramClient(hash, std::move(username), std::move(password), std::move(authzid)));
}

void ScramClient::SetMinIterations(int n) {
  std::unique_lock lock(mu_);
  min_iterations_ = n;
}

int ScramClient::MinIterations() const {
  std::shared_lock lock(mu_);
  return min_iterations_;
}

void ScramClient::SetMaxIterations(int n) {
  std::unique_lock lock(mu_);
  max_iterations_ = n;
}

int ScramClient::MaxIterations() const {
  std::shared_lock lock(mu_);
  return max_iterations_;
}

void ScramClient::SetNonceForTest(std::string nonce) {
  std::unique_lock lock(mu_);
  test_nonce_ = std::move(nonce);
}

std::unique_ptr<ScramConversation> ScramClient::NewConversation() {
  return std::make_unique<ScramConversation>(shared_from_this());
}

Result<std::string> ScramClient::MakeNonce() const {
  {
    std::shared_lock lock(mu_);
    if (!test_nonce_.empty()) return test_nonce_;
  }
  Bytes raw(24);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    return NewError("unable to generate a client nonce");
  }
  return textfmt::Base64Encode(raw);
}

Result<Bytes> ScramClient::SaltedPassword(const Bytes& salt, int iterations, const Context& ctx) {
  const auto key = std::make_pair(salt, iterations);
  {
    std::shared_lock lock(mu_);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  }
  DRAVO_ASSIGN_OR_RETURN(Bytes out, Hi(hash_, password_, salt, iterations, ctx));
  std::unique_lock lock(mu_);
  // The server chooses the salts; a bound keeps a stream of new ones from growing
  // the cache without end.
  if (cache_.size() >= kMaxCachedSalts) cache_.clear();
  cache_.emplace(key, out);
  return out;
}

Result<std::string> ScramConversation::Step(std::string_view input, const Context& ctx) {
  switch (step_++) {
    case 0: {
      DRAVO_ASSIGN_OR_RETURN(nonce_, client_->MakeNonce());
      client_first_bare_ = "n=" + EscapeUsername(client_->username_) + ",r=" + nonce_;
      std::string gs2 =
          client_->authzid_.empty() ? "n,," : "n,a=" + EscapeUsername(client_->authzid_) + ",";
      return gs2 + client_first_bare_;
    }
    case 1: {
      std::map<char, std::string> a = Attributes(input);
      if (a.count('m')) return Failed("server sent reserved attribute 'm'");
      const std::string& r = a['r'];
      if (r.size() <= nonce_.size() || r.compare(0, nonce_.size(), nonce_) != 0) {
        return Failed("server nonce did not extend client nonce");
      }
      Bytes salt;
      if (!textfmt::Base64Decode(a['s'], &salt) || salt.empty()) {
        return Failed("server sent an invalid salt");
      }
      int iterations = 0;
      const std::string& it = a['i'];
      auto [p, ec] = std::from_chars(it.data(), it.data() + it.size(), iterations);
      if (ec != std::errc() || p != it.data() + it.size() || it.empty()) {
        return Failed("server sent an invalid iteration count");
      }
      if (iterations < client_->MinIterations()) {
        return NewError("server requested too few iterations (" + std::to_string(iterations) + ")");
      }
      if (const int most = client_->MaxIterations(); iterations > most) {
        return NewError("server requested too many iterations (" + std::to_string(iterations) +
                        ", at most " + std::to_string(most) + " are allowed)");
      }
      DRAVO_ASSIGN_OR_RETURN(Bytes salted, client_->SaltedPassword(salt, iterations, ctx));
      const std::string channel =
          client_->authzid_.empty() ? "n,," : "n,a=" + EscapeUsername(client_->authzid_) + ",";
      std::string without_proof =
          "c=" +
          textfmt::Base64Encode(std::span<const uint8_t>(
              reinterpret_cast<const uint8_t*>(channel.data()), channel.size())) +
          ",r=" + r;
      std::string auth_message =
          client_first_bare_ + "," + std::string(input) + "," + without_proof;
      const ScramHash h = client_->hash_;
      Bytes client_key = Hmac(h, salted, "Client Key");
      Bytes stored_key = Hash(h, client_key);
      Bytes client_signature = Hmac(h, stored_key, auth_message);
      Bytes proof(client_key.size());
      for (size_t i = 0; i < proof.size(); ++i) proof[i] = client_key[i] ^ client_signature[i];
      Bytes server_key = Hmac(h, salted, "Server Key");
      server_signature_ = Hmac(h, server_key, auth_message);
      return without_proof + ",p=" + textfmt::Base64Encode(proof);
    }
    case 2: {
      std::map<char, std::string> a = Attributes(input);
      if (a.count('e')) return NewError("server error: " + a['e']);
      Bytes sig;
      if (!textfmt::Base64Decode(a['v'], &sig) || sig.size() != server_signature_.size() ||
          CRYPTO_memcmp(sig.data(), server_signature_.data(), sig.size()) != 0) {
        return Failed("invalid server signature");
      }
      ok_ = true;
      return std::string();
    }
    default:
      step_ = 4;
      return Failed("Conversation already completed");
  }
}

Result<std::string> SASLprep(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  UStringPrepProfile* prep = usprep_openByType(USPREP_RFC4013_SASLPREP, &status);
  if (U_FAILURE(status))
    return NewError(std::string("SASLprep unavailable: ") + u_errorName(status));
  std::u16string src(text.size() + 1, u'\0');
  int32_t src_len = 0;
  u_strFromUTF8(reinterpret_cast<UChar*>(src.data()), static_cast<int32_t>(src.size()), &src_len,
                text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    usprep_close(prep);
    return NewError("the password is not valid UTF-8");
  }
  std::u16string dst(static_cast<size_t>(src_len) * 4 + 16, u'\0');
  int32_t dst_len =
      usprep_prepare(prep, reinterpret_cast<const UChar*>(src.data()), src_len,
                     reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                     USPREP_DEFAULT, nullptr, &status);
  usprep_close(prep);
  if (U_FAILURE(status))
    return NewError(std::string("prohibited character: ") + u_errorName(status));
  std::string out(static_cast<size_t>(dst_len) * 3 + 4, '\0');
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len,
              reinterpret_cast<const UChar*>(dst.data()), dst_len, &status);
  if (U_FAILURE(status)) return NewError("unable to encode the prepared password");
  out.resize(static_cast<size_t>(out_len));
  return out;
}

}  // namespace dravo::auth
