// The SCRAM client (RFC 5802, RFC 7677) on libcrypto: a client made once from a
// user name and a prepared password, and one conversation per authentication.
// A client may serve conversations on many tasks at once: its settings are guarded by a
// shared lock. The keys derived from a password are kept in one cache for the process
// (ScramKeyCache), locked, so that every client of the same user and password (every
// login of that user) derives them once per salt and count. A conversation belongs to
// one task.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::auth {

enum class ScramHash { SHA1, SHA256 };

// The most iterations a client derives a key for unless told otherwise: far above what
// servers use (their defaults are 10,000 and 15,000), far below what pins a core for
// minutes.
inline constexpr int kDefaultMaxScramIterations = 1'000'000;

class ScramConversation;

// The client and server keys of SCRAM logins, for the process: keyed by the hash, the
// user, a keyed digest of the password (never the password itself), the salt and the
// iteration count, at most a bound of entries (the least recently used goes first:
// the server chooses the salts, and a stream of new ones must not grow it without end).
// Keys leave it wiped. Nothing here is ever logged.
class ScramKeyCache {
 public:
  struct Keys {
    std::vector<uint8_t> client, server;
  };
  static constexpr size_t kDefaultBound = 1024;
  // The process's cache.
  static ScramKeyCache& Process();
  ~ScramKeyCache();

  size_t Size() const;
  // The derivations the cache could not spare so far.
  uint64_t Misses() const;
  // For tests: a smaller bound (entries beyond it go at once), and an empty cache.
  void SetBoundForTest(size_t n);
  void ClearForTest();

 private:
  friend class ScramClient;
  using Key = std::tuple<ScramHash, std::string, std::vector<uint8_t>, std::vector<uint8_t>, int>;
  std::optional<Keys> Find(const Key& k);
  void Put(Key k, Keys keys);
  void EvictTo(size_t n);  // REQUIRES: mu_ held

  mutable std::mutex mu_;
  size_t bound_ = kDefaultBound;
  uint64_t misses_ = 0;
  // Most recently used first; the map points into the list.
  std::list<std::pair<Key, Keys>> lru_;
  std::map<Key, std::list<std::pair<Key, Keys>>::iterator> index_;
};

class ScramClient : public std::enable_shared_from_this<ScramClient> {
 public:
  // No string preparation happens here: the caller hands in the password to use.
  static std::shared_ptr<ScramClient> New(ScramHash hash, std::string username,
                                          std::string password, std::string authzid = "");
  void SetMinIterations(int n);
  int MinIterations() const;
  // A server asking for more iterations than this is refused.
  void SetMaxIterations(int n);
  int MaxIterations() const;
  std::unique_ptr<ScramConversation> NewConversation();
  // For tests: the next conversations use this client nonce instead of a random one.
  void SetNonceForTest(std::string nonce);

 private:
  friend class ScramConversation;
  ScramClient(ScramHash hash, std::string username, std::string password, std::string authzid);
  // The client and server keys from PBKDF2 of the password, from the process's cache
  // when this user, password, salt and count were seen; the derivation stops with
  // ctx's error once ctx ends.
  Result<ScramKeyCache::Keys> KeysFor(const std::vector<uint8_t>& salt, int iterations,
                                      const Context& ctx);
  Result<std::string> MakeNonce() const;

  const ScramHash hash_;
  const std::string username_;
  const std::string password_;
  // The password's digest under the process's own random key: what the cache is keyed by.
  const std::vector<uint8_t> password_digest_;
  const std::string authzid_;
  mutable std::shared_mutex mu_;
  int min_iterations_ = 4096;
  int max_iterations_ = kDefaultMaxScramIterations;
  std::string test_nonce_;
};

class ScramConversation {
 public:
  explicit ScramConversation(std::shared_ptr<ScramClient> client) : client_(std::move(client)) {}
  // One step: empty input gives the client-first message; the server-first
  // message gives the client-final one; the server-final message is verified and
  // gives empty output. A fourth step fails. The key derivation of the second step
  // ends early with ctx's error when ctx ends.
  Result<std::string> Step(std::string_view input, const Context& ctx = *Context::Background());
  bool Done() const { return step_ == 3 && ok_; }

 private:
  std::shared_ptr<ScramClient> client_;
  int step_ = 0;
  bool ok_ = false;
  std::string nonce_;
  std::string client_first_bare_;
  std::vector<uint8_t> server_signature_;
};

// The password's HMAC-SHA-256 under a key drawn once for the process: what tells
// passwords apart without keeping one (the key cache, a login's match with the login
// that authenticated a kept connection); the digest is worth nothing outside the
// process. Empty when no key could be drawn: then nothing may match by it.
std::vector<uint8_t> PasswordDigest(std::string_view password);

// SASLprep (RFC 4013) of a password; an error when it holds prohibited code points.
Result<std::string> SASLprep(std::string_view text);

}  // namespace dravo::auth
