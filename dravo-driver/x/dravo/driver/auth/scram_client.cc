/*
 * Runs the client side of a SCRAM login and keeps the keys it derives for later logins. A
 * conversation's Step is called once per message. The first call sends a nonce. The second checks
 * the server's nonce, salt and iteration count, gets the keys through KeysFor and answers with a
 * proof. The third compares the server's signature with the one the second call stored. KeysFor
 * asks the process-wide cache first and runs the slow Hi derivation on a miss. The client's
 * settings and the cache have separate locks, and neither is held while keys are derived.
 */
#include "dravo-driver/x/dravo/driver/auth/scram_client.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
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

// The digests fetched once for the process: a digest given by its built-in handle, and
// the one-shot HMAC, are looked up by name in the library's tables on every use, which
// cost more than hashing a login's few hundred bytes.
const EVP_MD* Md(ScramHash h) {
  // Function-local statics are initialized once even when several threads arrive together. The
  // fetched handles are kept for the life of the process, and a failed fetch falls back to the
  // built-in handle.
  static EVP_MD* const kSha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  if (h == ScramHash::SHA1) return kSha1 != nullptr ? kSha1 : EVP_sha1();
  return kSha256 != nullptr ? kSha256 : EVP_sha256();
}

struct MdDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdDeleter>;

// HMAC (RFC 2104) on the fetched digest: H((K ^ opad) + H((K ^ ipad) + data)). Empty
// when the library fails.
Bytes Hmac(ScramHash h, const Bytes& key, std::string_view data) {
  const EVP_MD* md = Md(h);
  const auto size = static_cast<size_t>(EVP_MD_get_size(md));
  const auto block = static_cast<size_t>(EVP_MD_get_block_size(md));
  // k starts as zeros because HMAC pads a short key with zeros up to the block size.
  Bytes k(block, 0), pad(block), mid(size), out(size);
  unsigned int len = 0;
  bool ok = true;
  // A key longer than a block is replaced by its digest. With SHA-256 (64-byte block) a 65-byte
  // key becomes 32 digest bytes followed by 32 zeros, while a 64-byte key is used as it is.
  if (key.size() > block) {
    ok = EVP_Digest(key.data(), key.size(), k.data(), &len, md, nullptr) == 1;
  } else {
    std::copy(key.begin(), key.end(), k.begin());
  }
  MdCtx c(EVP_MD_CTX_new());
  // One pass of the HMAC: the padded key block, then the text. Both passes share the context and
  // pad, so the inner one must finish into mid before the outer one reads it.
  auto digest = [&](uint8_t x, const void* text, size_t text_size, uint8_t* into) {
    for (size_t i = 0; i < block; ++i) pad[i] = k[i] ^ x;
    return EVP_DigestInit_ex(c.get(), md, nullptr) == 1 &&
           EVP_DigestUpdate(c.get(), pad.data(), block) == 1 &&
           EVP_DigestUpdate(c.get(), text, text_size) == 1 &&
           EVP_DigestFinal_ex(c.get(), into, &len) == 1 && len == size;
  };
  ok = ok && c != nullptr && digest(0x36, data.data(), data.size(), mid.data()) &&
       digest(0x5c, mid.data(), size, out.data());
  // The wiping runs on the failure path too, and uses OPENSSL_cleanse because the compiler may
  // drop a plain memset of buffers that are about to be freed.
  OPENSSL_cleanse(k.data(), k.size());
  OPENSSL_cleanse(pad.data(), pad.size());
  OPENSSL_cleanse(mid.data(), mid.size());
  if (!ok) out.clear();
  return out;
}

// The buffer starts at the library's largest digest size and is cut to the length actually
// written: 20 bytes for SHA-1, 32 for SHA-256.
Bytes Hash(ScramHash h, const Bytes& data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, Md(h), nullptr);
  out.resize(len);
  return out;
}

// "," and "=" are escaped in a SCRAM user name.
std::string EscapeUsername(std::string_view u) {
  // A single pass over the input, so the "=" of an inserted escape is not escaped again: "a,b=c"
  // becomes "a=2Cb=3Dc".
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
    // Only the first "=" separates name from value, so base64 padding inside a value survives.
    // Parts without the one-letter "x=" form are skipped, and when a name repeats, emplace keeps
    // the first value.
    if (part.size() >= 2 && part[1] == '=') out.emplace(part[0], std::string(part.substr(2)));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

Status Failed(const char* why) { return NewError(why); }

// The iterations derived between two looks at the context: a few milliseconds' work.
constexpr int kIterationsPerCheck = 4096;

// Hi() of RFC 5802, PBKDF2 with one block: U1 = HMAC(password, salt + INT(1)), each
// further U the HMAC of the one before, the result their XOR. The HMAC's inner and
// outer digests start from states prepared once from the key (RFC 2104), so that an
// iteration costs its two digests and nothing else; the whole count in one library
// call could not be stopped, and this is faster. An ended context stops it between
// chunks.
Result<Bytes> Hi(ScramHash h, const std::string& password, const Bytes& salt, int iterations,
                 const Context& ctx) {
  const EVP_MD* md = Md(h);
  const auto size = static_cast<size_t>(EVP_MD_get_size(md));
  const auto block = static_cast<size_t>(EVP_MD_get_block_size(md));
  Bytes key(block, 0);
  if (password.size() > block) {
    unsigned int len = 0;
    if (EVP_Digest(password.data(), password.size(), key.data(), &len, md, nullptr) != 1) {
      return NewError("unable to derive the salted password");
    }
  } else {
    std::copy(password.begin(), password.end(), key.begin());
  }
  Bytes pad(block);
  MdCtx inner(EVP_MD_CTX_new()), outer(EVP_MD_CTX_new()), work(EVP_MD_CTX_new());
  // Feeds exactly one block, the key XOR the pad byte, into a context. That state is the same for
  // each HMAC under this key, so it can be copied instead of computed again.
  auto prepare = [&](EVP_MD_CTX* c, uint8_t x) {
    for (size_t i = 0; i < block; ++i) pad[i] = key[i] ^ x;
    return c != nullptr && EVP_DigestInit_ex(c, md, nullptr) == 1 &&
           EVP_DigestUpdate(c, pad.data(), block) == 1;
  };
  const bool ready = work != nullptr && prepare(inner.get(), 0x36) && prepare(outer.get(), 0x5c);
  // From here on only the prepared contexts are needed, so the raw key block is wiped before the
  // result of the preparation is looked at.
  OPENSSL_cleanse(key.data(), key.size());
  OPENSSL_cleanse(pad.data(), pad.size());
  if (!ready) return NewError("unable to derive the salted password");
  Bytes u(size), mid(size);
  // u = HMAC(a + b), from the prepared states.
  auto mac = [&](std::span<const uint8_t> a, std::span<const uint8_t> b) {
    unsigned int len = 0;
    return EVP_MD_CTX_copy_ex(work.get(), inner.get()) == 1 &&
           EVP_DigestUpdate(work.get(), a.data(), a.size()) == 1 &&
           (b.empty() || EVP_DigestUpdate(work.get(), b.data(), b.size()) == 1) &&
           EVP_DigestFinal_ex(work.get(), mid.data(), &len) == 1 &&
           EVP_MD_CTX_copy_ex(work.get(), outer.get()) == 1 &&
           EVP_DigestUpdate(work.get(), mid.data(), size) == 1 &&
           EVP_DigestFinal_ex(work.get(), u.data(), &len) == 1 && len == size;
  };
  // The block number 1 as four big-endian bytes. One block is enough because the salted password
  // is exactly as long as the digest.
  static const uint8_t kFirstBlock[4] = {0, 0, 0, 1};
  if (!mac(salt, kFirstBlock)) return NewError("unable to derive the salted password");
  Bytes out = u;
  // U1 is already in out, so the loop adds the remaining iterations - 1 values. A count of 10,000
  // looks at the context at i = 4096 and i = 8192; a count of 4096 ends at i = 4095 without
  // looking.
  for (int i = 1; i < iterations; ++i) {
    if (i % kIterationsPerCheck == 0) DRAVO_RETURN_IF_ERROR(ctx.Err());
    if (!mac(u, {})) return NewError("unable to derive the salted password");
    for (size_t j = 0; j < size; ++j) out[j] ^= u[j];
  }
  // u and mid are wiped here, but out goes back as it is: the caller owns the salted password and
  // has to wipe it.
  OPENSSL_cleanse(u.data(), u.size());
  OPENSSL_cleanse(mid.data(), mid.size());
  return out;
}

// Zeroes the contents but keeps the length, so a wiped vector does not become empty. An empty one
// is skipped because its data pointer may be null.
void Wipe(Bytes& b) {
  if (!b.empty()) OPENSSL_cleanse(b.data(), b.size());
}

}  // namespace

Bytes PasswordDigest(std::string_view password) {
  // Drawn on the first call and then fixed, so equal passwords give equal digests within one
  // process. A failed draw is not tried again: the key stays empty until the process ends.
  static const Bytes kKey = [] {
    Bytes k(32);
    if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1) k.clear();
    return k;
  }();
  // Without a key no digest is made, and every login derives its keys.
  if (kKey.empty()) return {};
  return Hmac(ScramHash::SHA256, kKey, password);
}

std::shared_ptr<ScramClient> ScramClient::New(ScramHash hash, std::string username,
                                              std::string password, std::string authzid) {
  // The constructor is private, which rules out make_shared. The client must be owned by a
  // shared_ptr because NewConversation calls shared_from_this.
  return std::shared_ptr<ScramClient>(
      new ScramClient(hash, std::move(username), std::move(password), std::move(authzid)));
}

// The limit is read when the server's first message is handled, so a change also reaches
// conversations that have started but not got that far.
void ScramClient::SetMinIterations(int n) {
  std::unique_lock lock(mu_);
  min_iterations_ = n;
}

int ScramClient::MinIterations() const {
  std::shared_lock lock(mu_);
  return min_iterations_;
}

// Not compared with the minimum: if the minimum is the larger of the two, every count a server
// sends is refused.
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
  // The conversation shares ownership of the client, so it may outlive the caller's own pointer to
  // it.
  return std::make_unique<ScramConversation>(shared_from_this());
}

Result<std::string> ScramClient::MakeNonce() const {
  {
    std::shared_lock lock(mu_);
    if (!test_nonce_.empty()) return test_nonce_;
  }
  // 24 random bytes encode to 32 base64 characters without padding. The lock is already released
  // here, since drawing them touches no member.
  Bytes raw(24);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    return NewError("unable to generate a client nonce");
  }
  return textfmt::Base64Encode(raw);
}

ScramKeyCache& ScramKeyCache::Process() {
  // Allocated and never deleted, so a login still running while static objects are destroyed finds
  // the cache intact.
  static ScramKeyCache* cache = new ScramKeyCache();  // used until the process ends
  return *cache;
}

ScramKeyCache::~ScramKeyCache() {
  std::lock_guard lock(mu_);
  EvictTo(0);
}

void ScramKeyCache::EvictTo(size_t n) {
  while (lru_.size() > n) {
    // The back of the list is the entry unused for longest. key refers into that list node, so the
    // index entry has to be erased before pop_back destroys the node.
    auto& [key, keys] = lru_.back();
    Wipe(keys.client);
    Wipe(keys.server);
    index_.erase(key);
    lru_.pop_back();
  }
}

std::optional<ScramKeyCache::Keys> ScramKeyCache::Find(const Key& k) {
  std::lock_guard lock(mu_);
  auto it = index_.find(k);
  if (it == index_.end()) {
    ++misses_;
    return std::nullopt;
  }
  // splice moves the node to the front without copying it, and the iterator stored in the index
  // stays valid, so the index needs no update.
  lru_.splice(lru_.begin(), lru_, it->second);
  // The keys are returned as a copy, which the caller can wipe without damaging the cached entry.
  return it->second->second;
}

void ScramKeyCache::Put(Key k, Keys keys) {
  std::lock_guard lock(mu_);
  // The lock is free between a missed Find and this Put, so two logins can derive the same keys.
  // The entry that came first stays.
  if (index_.count(k) != 0) return;  // another login derived the same meanwhile
  lru_.emplace_front(std::move(k), std::move(keys));
  // k has been moved from by now, so the index takes its key from the list node.
  index_.emplace(lru_.front().first, lru_.begin());
  // The new entry is at the front and therefore the last to go: with 1024 entries already held,
  // adding one evicts the one at the back.
  EvictTo(bound_);
}

size_t ScramKeyCache::Size() const {
  std::lock_guard lock(mu_);
  return lru_.size();
}

uint64_t ScramKeyCache::Misses() const {
  std::lock_guard lock(mu_);
  return misses_;
}

void ScramKeyCache::SetBoundForTest(size_t n) {
  std::lock_guard lock(mu_);
  bound_ = n;
  EvictTo(bound_);
}

void ScramKeyCache::ClearForTest() {
  std::lock_guard lock(mu_);
  EvictTo(0);
  misses_ = 0;
}

ScramClient::ScramClient(ScramHash hash, std::string username, std::string password,
                         std::string authzid)
    : hash_(hash),
      username_(std::move(username)),
      password_(std::move(password)),
      password_digest_(PasswordDigest(password_)),
      authzid_(std::move(authzid)) {}

Result<ScramKeyCache::Keys> ScramClient::KeysFor(const Bytes& salt, int iterations,
                                                 const Context& ctx) {
  ScramKeyCache& cache = ScramKeyCache::Process();
  const bool cacheable = !password_digest_.empty();
  // A change in any of these five parts gives a separate entry, so a new password or a new salt
  // never finds the old keys.
  ScramKeyCache::Key key{hash_, username_, password_digest_, salt, iterations};
  if (cacheable) {
    if (auto hit = cache.Find(key)) return *std::move(hit);
  }
  // An error, including an ended context, returns here, before anything is put in the cache.
  DRAVO_ASSIGN_OR_RETURN(Bytes salted, Hi(hash_, password_, salt, iterations, ctx));
  ScramKeyCache::Keys keys{Hmac(hash_, salted, "Client Key"), Hmac(hash_, salted, "Server Key")};
  Wipe(salted);
  // The cache gets its own copy, and the caller is left to wipe the one returned.
  if (cacheable) cache.Put(std::move(key), keys);
  return keys;
}

Result<std::string> ScramConversation::Step(std::string_view input, const Context& ctx) {
  // The counter moves on before the step runs, so a step that failed cannot be repeated on the
  // same conversation.
  switch (step_++) {
    case 0: {
      DRAVO_ASSIGN_OR_RETURN(nonce_, client_->MakeNonce());
      // Kept without the header in front of it, because the second step signs exactly this text.
      client_first_bare_ = "n=" + EscapeUsername(client_->username_) + ",r=" + nonce_;
      std::string gs2 =
          client_->authzid_.empty() ? "n,," : "n,a=" + EscapeUsername(client_->authzid_) + ",";
      return gs2 + client_first_bare_;
    }
    case 1: {
      std::map<char, std::string> a = Attributes(input);
      if (a.count('m')) return Failed("server sent reserved attribute 'm'");
      // operator[] creates an empty value for a missing attribute, which the checks below refuse.
      // The reference stays valid through later insertions, since std::map does not move its
      // nodes.
      const std::string& r = a['r'];
      // The server must append something of its own: for a client nonce "abc", "abcX" passes,
      // while "abc" and "abX" are refused.
      if (r.size() <= nonce_.size() || r.compare(0, nonce_.size(), nonce_) != 0) {
        return Failed("server nonce did not extend client nonce");
      }
      Bytes salt;
      if (!textfmt::Base64Decode(a['s'], &salt) || salt.empty()) {
        return Failed("server sent an invalid salt");
      }
      int iterations = 0;
      const std::string& it = a['i'];
      // The number must fill the whole attribute: "4096x" leaves text over and a value too large
      // for an int sets ec, so both are refused.
      auto [p, ec] = std::from_chars(it.data(), it.data() + it.size(), iterations);
      if (ec != std::errc() || p != it.data() + it.size() || it.empty()) {
        return Failed("server sent an invalid iteration count");
      }
      if (iterations < client_->MinIterations()) {
        return NewError("server requested too few iterations (" + std::to_string(iterations) + ")");
      }
      // The limit is read once, so the comparison and the message agree even if another task
      // changes it. Both limits are checked before the costly derivation begins.
      if (const int most = client_->MaxIterations(); iterations > most) {
        return NewError("server requested too many iterations (" + std::to_string(iterations) +
                        ", at most " + std::to_string(most) + " are allowed)");
      }
      DRAVO_ASSIGN_OR_RETURN(ScramKeyCache::Keys keys, client_->KeysFor(salt, iterations, ctx));
      // Must be the same header the first message began with, as the server compares the two.
      // Without an authzid it is "n,,", sent as "c=biws".
      const std::string channel =
          client_->authzid_.empty() ? "n,," : "n,a=" + EscapeUsername(client_->authzid_) + ",";
      std::string without_proof =
          "c=" +
          textfmt::Base64Encode(std::span<const uint8_t>(
              reinterpret_cast<const uint8_t*>(channel.data()), channel.size())) +
          ",r=" + r;
      // The server's message goes in byte for byte, not rebuilt from the parsed attributes,
      // because both sides must sign identical text.
      std::string auth_message =
          client_first_bare_ + "," + std::string(input) + "," + without_proof;
      const ScramHash h = client_->hash_;
      const Bytes& client_key = keys.client;
      Bytes stored_key = Hash(h, client_key);
      Bytes client_signature = Hmac(h, stored_key, auth_message);
      Bytes proof(client_key.size());
      // The server can compute the same signature from its stored key. XORing it with the proof
      // gives back the client key, whose hash it then compares with that stored key.
      for (size_t i = 0; i < proof.size(); ++i) proof[i] = client_key[i] ^ client_signature[i];
      server_signature_ = Hmac(h, keys.server, auth_message);
      std::string final_message = without_proof + ",p=" + textfmt::Base64Encode(proof);
      // client_key refers to keys.client, so the wipe must wait until the proof is made. The
      // cache's copy is not touched.
      Wipe(keys.client);
      Wipe(keys.server);
      Wipe(proof);
      return final_message;
    }
    case 2: {
      std::map<char, std::string> a = Attributes(input);
      if (a.count('e')) return NewError("server error: " + a['e']);
      Bytes sig;
      // The lengths are compared first because CRYPTO_memcmp takes a single length for both
      // buffers. Its running time does not depend on where the bytes differ.
      if (!textfmt::Base64Decode(a['v'], &sig) || sig.size() != server_signature_.size() ||
          CRYPTO_memcmp(sig.data(), server_signature_.data(), sig.size()) != 0) {
        return Failed("invalid server signature");
      }
      ok_ = true;
      return std::string();
    }
    default:
      // Holds the counter at 4 however often Step is called. Done needs it to be 3, so an extra
      // call after a successful login makes Done false.
      step_ = 4;
      return Failed("Conversation already completed");
  }
}

Result<std::string> SASLprep(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  UStringPrepProfile* prep = usprep_openByType(USPREP_RFC4013_SASLPREP, &status);
  if (U_FAILURE(status))
    return NewError(std::string("SASLprep unavailable: ") + u_errorName(status));
  // UTF-16 never needs more units than UTF-8 needs bytes (a three-byte character takes one unit, a
  // four-byte one two), so this size is enough, with one unit for the terminator.
  std::u16string src(text.size() + 1, u'\0');
  int32_t src_len = 0;
  u_strFromUTF8(reinterpret_cast<UChar*>(src.data()), static_cast<int32_t>(src.size()), &src_len,
                text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    usprep_close(prep);
    return NewError("the password is not valid UTF-8");
  }
  // Normalization can turn one character into several, hence the room beyond the source length.
  std::u16string dst(static_cast<size_t>(src_len) * 4 + 16, u'\0');
  int32_t dst_len =
      usprep_prepare(prep, reinterpret_cast<const UChar*>(src.data()), src_len,
                     reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                     USPREP_DEFAULT, nullptr, &status);
  // Closed before the status is examined, so the profile is released on success and on failure
  // alike.
  usprep_close(prep);
  if (U_FAILURE(status))
    return NewError(std::string("prohibited character: ") + u_errorName(status));
  // A UTF-16 unit becomes at most three bytes of UTF-8, and a surrogate pair takes four for its
  // two units. The unused rest is cut off below.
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
