// The SCRAM client (RFC 5802, RFC 7677) on libcrypto: a client made once from a
// user name and a prepared password, and one conversation per authentication.
// A client may serve conversations on many tasks at once: its settings and its
// cache of salted passswords are guarded by a shared lock. A conversation belongs
// to one task.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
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
  ScramClient(ScramHash hash, std::string username, std::string password, std::string authzid)
      : hash_(hash),
        username_(std::move(username)),
        password_(std::move(password)),
        authzid_(std::move(authzid)) {}
  // PBKDF2 of the password, from the cache when this salt and count were seen; the
  // derivation stops with ctx's error once ctx ends.
  Result<std::vector<uint8_t>> SaltedPassword(const std::vector<uint8_t>& salt, int iterations,
                                              const Context& ctx);
  Result<std::string> MakeNonce() const;

  const ScramHash hash_;
  const std::string username_;
  const std::string password_;
  const std::string authzid_;
  mutable std::shared_mutex mu_;
  int min_iterations_ = 4096;
  int max_iterations_ = kDefaultMaxScramIterations;
  std::string test_nonce_;
  std::map<std::pair<std::vector<uint8_t>, int>, std::vector<uint8_t>> cache_;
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

// SASLprep (RFC 4013) of a password; an error when it holds prohibited code points.
Result<std::string> SASLprep(std::string_view text);

}  // namespace dravo::auth
