// Connection authentication: the mechanism registry, the credential, the
// authenticating handshaker (speculative authentication inside the handshake),
// the default mechanism and the SASL conversation over saslStart/saslContinue.
//
// The registry is filled once at start-up and read without a lock afterwards.
// An authenticator may authenticate several connections at once; a handshaker
// and a conversation serve one connection.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dravo-driver/x/dravo/driver/operation.h"

namespace dravo::auth {

using driver::Buffer;
using driver::ByteView;

// "message" or "message: inner".
class Error : public dravo::Error {
 public:
  Error(std::string message, Status inner = {})
      : dravo::Error(std::move(message), std::move(inner)) {}
  const Status& Inner() const { return cause(); }
};
Status NewAuthError(std::string message, Status inner = {});
// `unable to authenticate using mechanism "<name>"` around the cause.
Status MechanismError(std::string_view mechanism, Status inner = {});

struct Cred {
  std::string Source;
  std::string Username;
  std::string Password;
  bool PasswordSet = false;
  std::map<std::string, std::string> Props;
};

struct Config {
  description::Server Description;
  driver::Connection* Connection = nullptr;  // the connection being authenticated
  std::shared_ptr<session::ClusterClock> ClusterClock;
  driver::HandshakeInformation HandshakeInfo;
};

class Authenticator {
 public:
  virtual ~Authenticator() = default;
  virtual Status Auth(const ContextPtr& ctx, const Config& cfg) = 0;
};
using AuthenticatorPtr = std::shared_ptr<Authenticator>;
using AuthenticatorFactory = std::function<Result<AuthenticatorPtr>(const Cred&)>;

class SaslClient {
 public:
  virtual ~SaslClient() = default;
  virtual bool Completed() const = 0;
  virtual Result<Buffer> Next(ByteView challenge) = 0;
  // The mechanism name and the first payload.
  virtual Result<std::pair<std::string, Buffer>> Start() = 0;
};
class SaslClientCloser {
 public:
  virtual ~SaslClientCloser() = default;
  virtual void Close() = 0;
};
// A client whose steps can take long (key derivation): the conversation hands it its
// context before the server's challenges, and a step stops when that context ends.
class ContextSaslClient {
 public:
  virtual ~ContextSaslClient() = default;
  virtual void SetContext(ContextPtr ctx) = 0;
};
class ExtraOptionsSaslClient {
 public:
  virtual ~ExtraOptionsSaslClient() = default;
  virtual bsoncore::Document StartCommandOptions() const = 0;
};

class SpeculativeConversation {
 public:
  virtual ~SpeculativeConversation() = default;
  virtual Status Finish(const ContextPtr& ctx, const Config& cfg,
                        bsoncore::Document first_response) = 0;
  virtual Result<bsoncore::OwnedDocument> FirstMessage() = 0;
};
class SpeculativeAuthenticator {
 public:
  virtual ~SpeculativeAuthenticator() = default;
  virtual Result<std::shared_ptr<SpeculativeConversation>> CreateSpeculativeConversation() = 0;
};

// Looks the mechanism up (exactly, case included): "unknown authenticator: <name>".
Result<AuthenticatorPtr> CreateAuthenticator(const std::string& name, const Cred& cred);
void RegisterAuthenticatorFactory(const std::string& name, AuthenticatorFactory factory);

struct HandshakeOptions {
  std::string AppName;
  AuthenticatorPtr Authenticator;
  std::vector<std::string> Compressors;
  std::string DBUser;
  std::function<bool(const description::Server&)> PerformAuthentication;
  std::shared_ptr<session::ClusterClock> ClusterClock;
};

// The authenticating handshaker of one new connection; `wrapped` may be null.
std::shared_ptr<driver::Handshaker> Handshaker(std::shared_ptr<driver::Handshaker> wrapped,
                                               std::shared_ptr<const HandshakeOptions> options);

// A whole SASL conversation on cfg's connection, on `auth_source` ("admin" when empty).
Status ConductSaslConversation(const ContextPtr& ctx, const Config& cfg,
                               const std::string& auth_source, std::shared_ptr<SaslClient> client);

// A SASL conversation; speculative ones name their database in the first message.
class saslConversation : public SpeculativeConversation {
 public:
  saslConversation(std::shared_ptr<SaslClient> client, std::string source, bool speculative)
      : client_(std::move(client)),
        source_(source.empty() ? "admin" : std::move(source)),
        speculative_(speculative) {}
  Status Finish(const ContextPtr& ctx, const Config& cfg,
                bsoncore::Document first_response) override;
  Result<bsoncore::OwnedDocument> FirstMessage() override;
  const std::string& source() const { return source_; }
  const std::string& mechanism() const { return mechanism_; }

 private:
  std::shared_ptr<SaslClient> client_;
  std::string source_;
  std::string mechanism_;
  bool speculative_;
};

// Runs one command on cfg's connection and hands back a copy of the reply.
Result<bsoncore::OwnedDocument> RunCommand(const ContextPtr& ctx, const Config& cfg,
                                           const std::string& db, ByteView cmd);

// The mechanisms of the password family.
Result<AuthenticatorPtr> newDefaultAuthenticator(const Cred& cred);
Result<AuthenticatorPtr> newScramSHA1Authenticator(const Cred& cred);
Result<AuthenticatorPtr> newScramSHA256Authenticator(const Cred& cred);
Result<AuthenticatorPtr> newDravoDBCRAuthenticator(const Cred& cred);
Result<AuthenticatorPtr> newPlainAuthenticator(const Cred& cred);

// The client-certificate mechanism; its first message names the user only for
// servers whose wire versions end below 5.
Result<AuthenticatorPtr> newDravoDBX509Authenticator(const Cred& cred);
bsoncore::OwnedDocument createFirstX509Message(const description::Server& desc,
                                               const std::string& user);

// The Kerberos mechanism; the credential's source must be empty or "$external".
Result<AuthenticatorPtr> newGSSAPIAuthenticator(const Cred& cred);

// The lower-case hex MD5 of "<user>:dravo:<password>".
std::string dravoPasswordDigest(std::string_view username, std::string_view password);

// The mechanism the default authenticator picks from what the handshake learned.
std::string DefaultMechanism(const driver::HandshakeInformation& info);

}  // namespace dravo::auth
