// The client-certificate mechanism: the TLS client certificate is the proof, so the
// client only names the mechanism (and, for servers before wire version 5, the user).
#include "dravo-driver/x/dravo/driver/auth/auth.h"

namespace dravo::auth {

namespace {

constexpr char kX509[] = "DRAVODB-X509";

class x509Conversation : public SpeculativeConversation {
 public:
  Result<bsoncore::OwnedDocument> FirstMessage() override {
    return createFirstX509Message(description::Server{}, "");
  }
  // The server accepted or refused the certificate during the handshake itself; a
  // refusal has already failed the handshake, so nothing is left to check here.
  Status Finish(const ContextPtr&, const Config&, bsoncore::Document) override {
    return Status::OK();
  }
};

class DravoDBX509Authenticator : public Authenticator, public SpeculativeAuthenticator {
 public:
  explicit DravoDBX509Authenticator(std::string user) : User(std::move(user)) {}
  Status Auth(const ContextPtr& ctx, const Config& cfg) override {
    bsoncore::OwnedDocument cmd = createFirstX509Message(cfg.Description, User);
    Result<bsoncore::OwnedDocument> reply = RunCommand(ctx, cfg, "$external", cmd.Bytes());
    if (!reply.ok()) return NewAuthError("round trip error", reply.status());
    return Status::OK();
  }
  Result<std::shared_ptr<SpeculativeConversation>> CreateSpeculativeConversation() override {
    return std::shared_ptr<SpeculativeConversation>(std::make_shared<x509Conversation>());
  }

  std::string User;
};

}  // namespace

bsoncore::OwnedDocument createFirstX509Message(const description::Server& desc,
                                               const std::string& user) {
  Buffer d;
  int32_t idx = bsoncore::AppendDocumentStart(d);
  bsoncore::AppendInt32Element(d, "authenticate", 1);
  bsoncore::AppendStringElement(d, "mechanism", kX509);
  if (desc.WireVersion.has_value() && desc.WireVersion->Max < 5) {
    bsoncore::AppendStringElement(d, "user", user);
  }
  bsoncore::AppendDocumentEnd(d, idx).IgnoreError();  // idx was reserved above
  return bsoncore::OwnedDocument(std::move(d));
}

Result<AuthenticatorPtr> newDravoDBX509Authenticator(const Cred& cred) {
  return AuthenticatorPtr(std::make_shared<DravoDBX509Authenticator>(cred.Username));
}

}  // namespace dravo::auth
