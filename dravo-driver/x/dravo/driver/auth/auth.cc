/*
 * Authenticates a new connection as part of its handshake. The authenticator comes from a registry
 * of factories by mechanism name, and the handshaker may send its first SASL message along with
 * the isMaster command. If the server answers that message, the conversation kept from the first
 * step is finished; otherwise the authenticator runs in full. A SASL exchange ends in the same
 * loop either way, which sends saslContinue over the connection being authenticated until server
 * and client are both done.
 */
#include "dravo-driver/x/dravo/driver/auth/auth.h"

#include <fmt/format.h>

#include <mutex>

#include "dravo-driver/x/dravo/driver/auth/aws.h"
#include "dravo-driver/x/dravo/driver/operation/command.h"
#include "dravo-driver/x/dravo/driver/operation/ismaster.h"

namespace dravo::auth {

namespace {

// Built on first use, so a factory can be registered during static initialisation of another
// source file. The map is allocated and not freed, which keeps it usable while the program shuts
// down.
std::map<std::string, AuthenticatorFactory>& Registry() {
  static auto* r = new std::map<std::string, AuthenticatorFactory>{
      {"", newDefaultAuthenticator},
      {"GSSAPI", newGSSAPIAuthenticator},
      {"SCRAM-SHA-1", newScramSHA1Authenticator},
      {"SCRAM-SHA-256", newScramSHA256Authenticator},
      {"DRAVODB-CR", newDravoDBCRAuthenticator},
      {"PLAIN", newPlainAuthenticator},
      {"DRAVODB-X509", newDravoDBX509Authenticator},
      {"DRAVODB-AWS", newDravoDBAWSAuthenticator},
  };
  return *r;
}

// The decoded reply of saslStart and saslContinue.
struct saslResponse {
  // Defaults stand for fields missing from the reply: code 0 means no error, and done stays false,
  // so the conversation goes on.
  int32_t ConversationID = 0;
  int32_t Code = 0;
  bool Done = false;
  Buffer Payload;
};

// Unknown keys are ignored, but a known key of the wrong type fails the decoding.
Result<saslResponse> DecodeSaslResponse(bsoncore::Document reply) {
  saslResponse r;
  if (Status v = reply.Validate(); !v.ok()) return v;
  bsoncore::ElementCursor c(reply);
  while (c.Next()) {
    std::string_view key = c.Key();
    bsoncore::Value v = c.Value();
    if (key == "conversationId" || key == "code") {
      auto n = operation::Int32From(v);
      if (!n)
        return NewError(fmt::format("cannot decode {} into an integer", bsontype::String(v.Type)));
      (key == "code" ? r.Code : r.ConversationID) = *n;
    } else if (key == "done") {
      auto b = v.BooleanOK();
      if (!b)
        return NewError(fmt::format("cannot decode {} into a boolean", bsontype::String(v.Type)));
      r.Done = *b;
    } else if (key == "payload") {
      auto bin = v.BinaryOK();
      if (!bin)
        return NewError(fmt::format("cannot decode {} into a []byte", bsontype::String(v.Type)));
      // Copied out of the reply, because Finish uses the payload in the next round, when the reply
      // it came from has been destroyed.
      r.Payload.assign(bin->Data.begin(), bin->Data.end());
    }
  }
  // A damaged element ends the loop just as the end of the document does, so the two have to be
  // told apart here.
  if (c.Failed()) return c.status();
  return r;
}

// Works in two steps that must run in order: GetHandshakeInformation stores the server's answer
// and any speculative conversation, and FinishHandshake uses them to authenticate. As that state
// lives in the object, one instance can serve only one connection's handshake at a time.
class authHandshaker : public driver::Handshaker {
 public:
  authHandshaker(std::shared_ptr<driver::Handshaker> wrapped,
                 std::shared_ptr<const HandshakeOptions> options)
      : wrapped_(std::move(wrapped)), options_(std::move(options)) {}

  Result<driver::HandshakeInformation> GetHandshakeInformation(const ContextPtr& ctx,
                                                               const address::Address& addr,
                                                               driver::Connection& conn) override {
    // A wrapped handshaker takes over this step completely. No speculative message is prepared and
    // handshake_info_ stays empty, so FinishHandshake goes through the authenticator's full Auth.
    if (wrapped_ != nullptr) return wrapped_->GetHandshakeInformation(ctx, addr, conn);
    operation::IsMaster im;
    // Passing the user lets the server list the mechanisms that user has, which DefaultMechanism
    // later chooses from.
    im.AppName(options_->AppName)
        .Compressors(options_->Compressors)
        .SASLSupportedMechs(options_->DBUser)
        .ClusterClock(options_->ClusterClock);
    // Sending the first SASL message with isMaster saves a round trip. A null authenticator makes
    // the cast yield null too, and the step is skipped.
    if (auto* spec = dynamic_cast<SpeculativeAuthenticator*>(options_->Authenticator.get())) {
      Result<std::shared_ptr<SpeculativeConversation>> conv = spec->CreateSpeculativeConversation();
      if (!conv.ok()) return NewAuthError("failed to create conversation", conv.status());
      // Finish must continue with the same client that produced the first message, so the
      // conversation is kept until then.
      conversation_ = *conv;
      Result<bsoncore::OwnedDocument> first = conversation_->FirstMessage();
      if (!first.ok()) {
        return NewAuthError("failed to create speculative authentication message", first.status());
      }
      im.SpeculativeAuthenticate(std::move(first).value());
    }
    Result<driver::HandshakeInformation> info = im.GetHandshakeInformation(ctx, addr, conn);
    if (!info.ok()) return NewAuthError("handshake failure", info.status());
    handshake_info_ = *info;
    return info;
  }

  Status FinishHandshake(const ContextPtr& ctx, driver::Connection& conn) override {
    const description::Server desc = conn.Description();
    // Without a predicate in the options, every kind of server but an arbiter is authenticated.
    const bool perform = options_->PerformAuthentication
                             ? options_->PerformAuthentication(desc)
                             : desc.Kind != description::ServerKind::RSArbiter;
    if (perform && options_->Authenticator != nullptr) {
      Config cfg;
      cfg.Description = desc;
      cfg.Connection = &conn;
      cfg.ClusterClock = options_->ClusterClock;
      cfg.HandshakeInfo = handshake_info_;
      if (Status s = Authenticate(ctx, cfg); !s.ok()) return NewAuthError("auth error", s);
    }
    // Reached only when authentication succeeded or was not needed, so the wrapped handshaker does
    // not finish on a connection that failed it.
    if (wrapped_ != nullptr) return wrapped_->FinishHandshake(ctx, conn);
    return Status::OK();
  }

 private:
  Status Authenticate(const ContextPtr& ctx, const Config& cfg) {
    // The server's answer decides, not the attempt: if it ignored the speculative message,
    // authentication starts afresh with Auth.
    if (!cfg.HandshakeInfo.SpeculativeAuthenticate.IsZero()) {
      if (conversation_ == nullptr) {
        return NewError("speculative auth was not attempted but the server included a response");
      }
      return conversation_->Finish(ctx, cfg, cfg.HandshakeInfo.SpeculativeAuthenticate.View());
    }
    return options_->Authenticator->Auth(ctx, cfg);
  }

  std::shared_ptr<driver::Handshaker> wrapped_;
  std::shared_ptr<const HandshakeOptions> options_;
  driver::HandshakeInformation handshake_info_;
  std::shared_ptr<SpeculativeConversation> conversation_;
};

// Builds {key: 1, ...} documents of the conversation.
Buffer SaslContinue(int32_t conversation_id, ByteView payload) {
  Buffer d;
  int32_t idx = bsoncore::AppendDocumentStart(d);
  bsoncore::AppendInt32Element(d, "saslContinue", 1);
  bsoncore::AppendInt32Element(d, "conversationId", conversation_id);
  bsoncore::AppendBinaryElement(d, "payload", 0, payload);
  bsoncore::AppendDocumentEnd(d, idx).IgnoreError();  // idx was reserved above
  return d;
}

}  // namespace

Status NewAuthError(std::string message, Status inner) {
  return MakeError<Error>(std::move(message), std::move(inner));
}

Status MechanismError(std::string_view mechanism, Status inner) {
  return NewAuthError(fmt::format("unable to authenticate using mechanism \"{}\"", mechanism),
                      std::move(inner));
}

// An unknown name is an error; there is no fallback to the default mechanism.
Result<AuthenticatorPtr> CreateAuthenticator(const std::string& name, const Cred& cred) {
  auto& r = Registry();
  auto it = r.find(name);
  if (it == r.end()) return NewAuthError("unknown authenticator: " + name);
  return it->second(cred);
}

// Registering a name again replaces its factory, including a built-in one.
void RegisterAuthenticatorFactory(const std::string& name, AuthenticatorFactory factory) {
  Registry()[name] = std::move(factory);
}

std::shared_ptr<driver::Handshaker> Handshaker(std::shared_ptr<driver::Handshaker> wrapped,
                                               std::shared_ptr<const HandshakeOptions> options) {
  // authHandshaker dereferences its options without checking them, so null becomes a default set
  // here.
  if (options == nullptr) options = std::make_shared<HandshakeOptions>();
  return std::make_shared<authHandshaker>(std::move(wrapped), std::move(options));
}

// Runs the command on the very connection being authenticated, by lending it to a deployment that
// holds nothing else. Authentication applies to a single connection, so another one would not do.
Result<bsoncore::OwnedDocument> RunCommand(const ContextPtr& ctx, const Config& cfg,
                                           const std::string& db, ByteView cmd) {
  if (cfg.Connection == nullptr) return NewError("no connection to authenticate");
  operation::Command c{bsoncore::Document(cmd)};
  c.Database(db)
      .Deployment(
          std::make_shared<driver::SingleConnectionDeployment>(driver::Borrow(*cfg.Connection)))
      .ClusterClock(cfg.ClusterClock);
  DRAVO_RETURN_IF_ERROR(c.Execute(ctx));
  // The result is copied because the command object that holds it ends with this function.
  return bsoncore::OwnedDocument::CopyOf(c.Result().Bytes());
}

Result<bsoncore::OwnedDocument> saslConversation::FirstMessage() {
  Result<std::pair<std::string, Buffer>> start = client_->Start();
  if (!start.ok()) return start.status();
  // Stored for the error messages of Finish as well, so FirstMessage has to run first.
  mechanism_ = start->first;
  Buffer d;
  int32_t idx = bsoncore::AppendDocumentStart(d);
  bsoncore::AppendInt32Element(d, "saslStart", 1);
  bsoncore::AppendStringElement(d, "mechanism", mechanism_);
  bsoncore::AppendBinaryElement(d, "payload", 0, start->second);
  // A speculative message travels inside isMaster, so it has to name its database itself. In the
  // ordinary case RunCommand supplies the database.
  if (speculative_) bsoncore::AppendStringElement(d, "db", source_);
  if (auto* extra = dynamic_cast<ExtraOptionsSaslClient*>(client_.get())) {
    bsoncore::AppendDocumentElement(d, "options", extra->StartCommandOptions().Bytes());
  }
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(d, idx));
  return bsoncore::OwnedDocument(std::move(d));
}

// Takes the server's answer to the first message and loops until both sides are done. Speculative
// and ordinary conversations share this code, since they differ only in how the first message was
// sent.
Status saslConversation::Finish(const ContextPtr& ctx, const Config& cfg,
                                bsoncore::Document first_response) {
  // Closes the client on each way out of the function, errors included. For a client without a
  // Close the cast gives null and nothing happens.
  struct CloseOnExit {
    SaslClientCloser* c;
    ~CloseOnExit() {
      if (c != nullptr) c->Close();
    }
  } closer{dynamic_cast<SaslClientCloser*>(client_.get())};
  if (auto* c = dynamic_cast<ContextSaslClient*>(client_.get())) c->SetContext(ctx);

  Result<saslResponse> resp = DecodeSaslResponse(first_response);
  if (!resp.ok())
    return MechanismError(mechanism_, NewError("unmarshal error: " + resp.status().ToString()));
  // The id from the first reply is used in every later message; ids in later replies are not
  // looked at.
  const int32_t cid = resp->ConversationID;
  for (;;) {
    if (resp->Code != 0) return MechanismError(mechanism_);
    // Tested twice because the server's last payload may be what completes the client. If it is
    // done but the client is not, Next processes that payload and the second test returns without
    // sending another message. When only one side is done, the exchange goes on.
    if (resp->Done && client_->Completed()) return Status::OK();
    Result<Buffer> payload = client_->Next(resp->Payload);
    if (!payload.ok()) return MechanismError(mechanism_, payload.status());
    if (resp->Done && client_->Completed()) return Status::OK();
    Buffer cmd = SaslContinue(cid, *payload);
    Result<bsoncore::OwnedDocument> reply = RunCommand(ctx, cfg, source_, cmd);
    if (!reply.ok()) return MechanismError(mechanism_, reply.status());
    resp = DecodeSaslResponse(reply->View());
    if (!resp.ok()) {
      return MechanismError(mechanism_, NewError("unmarshal error: " + resp.status().ToString()));
    }
  }
}

// The ordinary path: the first message is sent as a command of its own, and its reply goes to
// Finish.
Status ConductSaslConversation(const ContextPtr& ctx, const Config& cfg,
                               const std::string& auth_source, std::shared_ptr<SaslClient> client) {
  saslConversation conv(std::move(client), auth_source, false);
  Result<bsoncore::OwnedDocument> first = conv.FirstMessage();
  if (!first.ok()) return MechanismError(conv.mechanism(), first.status());
  Result<bsoncore::OwnedDocument> reply = RunCommand(ctx, cfg, conv.source(), first->Bytes());
  if (!reply.ok()) return MechanismError(conv.mechanism(), reply.status());
  return conv.Finish(ctx, cfg, reply->View());
}

// Prefers SCRAM-SHA-256 when the server lists it; a list without it, even an empty one, gives
// SCRAM-SHA-1. Without a list the wire version decides: a maximum of 2 gives DRAVODB-CR, while 3
// or an unknown range gives SCRAM-SHA-1.
std::string DefaultMechanism(const driver::HandshakeInformation& info) {
  if (info.SaslSupportedMechs) {
    for (const std::string& m : *info.SaslSupportedMechs) {
      if (m == "SCRAM-SHA-256") return "SCRAM-SHA-256";
    }
    return "SCRAM-SHA-1";
  }
  const auto& wire = info.Description.WireVersion;
  if (wire.has_value() && wire->Max < 3) return "DRAVODB-CR";
  return "SCRAM-SHA-1";
}

}  // namespace dravo::auth
