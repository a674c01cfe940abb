// The password mechanisms: SCRAM-SHA-1, SCRAM-SHA-256, DRAVODB-CR, PLAIN and the
// default mechanism that picks one of the first three.
#include <openssl/evp.h>

#include "dravo-driver/x/dravo/driver/auth/auth.h"
#include "dravo-driver/x/dravo/driver/auth/scram_client.h"
#include "internal/textfmt/value.h"

namespace dravo::auth {

namespace {

std::string Md5Hex(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest stores the digest length in len, 16 for MD5, so only those bytes of the larger
  // buffer are turned into text.
  EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
  return textfmt::HexBytes(std::span<const uint8_t>(out, len));
}

// Built once, on first use, and never freed, so the views that StartCommandOptions hands out stay
// valid for the life of the process. Initialization of a function-local static is thread-safe.
const bsoncore::OwnedDocument& scramStartOptions() {
  static const bsoncore::OwnedDocument* const kDoc = [] {
    Buffer d;
    int32_t idx = bsoncore::AppendDocumentStart(d);
    bsoncore::AppendBooleanElement(d, "skipEmptyExchange", true);
    bsoncore::AppendDocumentEnd(d, idx).IgnoreError();  // idx was reserved above
    return new bsoncore::OwnedDocument(std::move(d));
  }();
  return *kDoc;
}

Buffer ToBytes(std::string_view s) { return Buffer(s.begin(), s.end()); }

// Fits a ScramConversation to the SASL client interface by converting between strings and byte
// buffers. The conversation holds the progress of one login, so an adapter serves a single
// exchange and must not be reused for another.
class scramSaslAdapter : public SaslClient,
                         public ExtraOptionsSaslClient,
                         public ContextSaslClient {
 public:
  scramSaslAdapter(std::string mechanism, std::unique_ptr<ScramConversation> conv)
      : mechanism_(std::move(mechanism)), conversation_(std::move(conv)) {}
  Result<std::pair<std::string, Buffer>> Start() override {
    // The client speaks first in SCRAM, so the first step takes an empty challenge and yields the
    // client's opening message.
    Result<std::string> first = conversation_->Step("");
    if (!first.ok()) return first.status();
    return std::make_pair(mechanism_, ToBytes(*first));
  }
  Result<Buffer> Next(ByteView challenge) override {
    // The challenge is viewed in place, not copied, so its bytes must stay alive during the call.
    // The stored context is used when SetContext supplied one; otherwise the step runs with the
    // background context.
    Result<std::string> out = conversation_->Step(
        std::string_view(reinterpret_cast<const char*>(challenge.data()), challenge.size()),
        ctx_ != nullptr ? *ctx_ : *Context::Background());
    if (!out.ok()) return out.status();
    return ToBytes(*out);
  }
  bool Completed() const override { return conversation_->Done(); }
  bsoncore::Document StartCommandOptions() const override { return scramStartOptions().View(); }
  void SetContext(ContextPtr ctx) override { ctx_ = std::move(ctx); }

 private:
  std::string mechanism_;
  std::unique_ptr<ScramConversation> conversation_;
  ContextPtr ctx_;
};

// Keeps one ScramClient for its whole life and takes a new conversation from it for each login,
// normal or speculative. Exchange state thus belongs to the adapter, while the credentials stay
// with the shared client.
class ScramAuthenticator : public Authenticator, public SpeculativeAuthenticator {
 public:
  ScramAuthenticator(std::string mechanism, std::string source, std::shared_ptr<ScramClient> client)
      : mechanism_(std::move(mechanism)), source_(std::move(source)), client_(std::move(client)) {}
  Status Auth(const ContextPtr& ctx, const Config& cfg) override {
    auto adapter = std::make_shared<scramSaslAdapter>(mechanism_, client_->NewConversation());
    Status s = ConductSaslConversation(ctx, cfg, source_, adapter);
    if (!s.ok()) return NewAuthError("sasl conversation error", s);
    return Status::OK();
  }
  Result<std::shared_ptr<SpeculativeConversation>> CreateSpeculativeConversation() override {
    auto adapter = std::make_shared<scramSaslAdapter>(mechanism_, client_->NewConversation());
    return std::shared_ptr<SpeculativeConversation>(
        std::make_shared<saslConversation>(adapter, source_, true));
  }

 private:
  std::string mechanism_;
  std::string source_;
  std::shared_ptr<ScramClient> client_;
};

// Runs a two-command challenge and response instead of a SASL conversation: getnonce fetches a
// server nonce, then authenticate returns it with a key derived from the nonce, the user name and
// the password digest. The password itself is not sent.
class DravoDBCRAuthenticator : public Authenticator {
 public:
  explicit DravoDBCRAuthenticator(const Cred& cred)
      : DB(cred.Source), Username(cred.Username), Password(cred.Password) {}
  Status Auth(const ContextPtr& ctx, const Config& cfg) override {
    // An empty source falls back to "admin". Both commands use this one database name.
    const std::string db = DB.empty() ? "admin" : DB;
    Buffer nonce_cmd;
    int32_t idx = bsoncore::AppendDocumentStart(nonce_cmd);
    bsoncore::AppendInt32Element(nonce_cmd, "getnonce", 1);
    DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(nonce_cmd, idx));
    Result<bsoncore::OwnedDocument> reply = RunCommand(ctx, cfg, db, nonce_cmd);
    if (!reply.ok()) return MechanismError("DRAVODB-CR", reply.status());
    // A reply without a string nonce ends the login here, since the key cannot be computed without
    // it.
    auto nonce = reply->View().Lookup("nonce").StringValueOK();
    if (!nonce) return NewAuthError("unmarshal error", NewError("nonce is not a string"));
    Buffer auth_cmd;
    idx = bsoncore::AppendDocumentStart(auth_cmd);
    bsoncore::AppendInt32Element(auth_cmd, "authenticate", 1);
    bsoncore::AppendStringElement(auth_cmd, "user", Username);
    // The nonce is sent back exactly as received and also goes into the key, so the server can
    // recompute the key from the same value.
    bsoncore::AppendStringElement(auth_cmd, "nonce", *nonce);
    bsoncore::AppendStringElement(auth_cmd, "key", createKey(*nonce));
    DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(auth_cmd, idx));
    Result<bsoncore::OwnedDocument> done = RunCommand(ctx, cfg, db, auth_cmd);
    if (!done.ok()) return MechanismError("DRAVODB-CR", done.status());
    return Status::OK();
  }
  // Hashes the nonce, the user name and the password digest joined without separators. For nonce
  // "n" and user "u" the input is "nu" followed by the digest of that user's password. The order
  // is part of the protocol, so changing it would make the server's comparison fail.
  std::string createKey(const std::string& nonce) const {
    return Md5Hex(nonce + Username + dravoPasswordDigest(Username, Password));
  }

 private:
  std::string DB, Username, Password;
};

// Sends the whole credential in the first message and expects no further exchange. Completed is
// therefore true from the start, and a server that still asks for another step gets an error from
// Next.
class plainSaslClient : public SaslClient {
 public:
  plainSaslClient(std::string username, std::string password)
      : username_(std::move(username)), password_(std::move(password)) {}
  Result<std::pair<std::string, Buffer>> Start() override {
    Buffer payload;
    // The leading zero byte ends an empty authorization identity, and the second one separates the
    // user name from the password. User "u" with password "p" gives four bytes: 0, 'u', 0, 'p'.
    payload.push_back(0);
    payload.insert(payload.end(), username_.begin(), username_.end());
    payload.push_back(0);
    payload.insert(payload.end(), password_.begin(), password_.end());
    return std::make_pair(std::string("PLAIN"), std::move(payload));
  }
  Result<Buffer> Next(ByteView) override { return NewAuthError("unexpected server challenge"); }
  bool Completed() const override { return true; }

 private:
  std::string username_, password_;
};

class PlainAuthenticator : public Authenticator {
 public:
  explicit PlainAuthenticator(const Cred& cred)
      : Username(cred.Username), Password(cred.Password) {}
  Status Auth(const ContextPtr& ctx, const Config& cfg) override {
    // The source is fixed to "$external" whatever the credential names, since this class keeps
    // only the user name and password.
    return ConductSaslConversation(ctx, cfg, "$external",
                                   std::make_shared<plainSaslClient>(Username, Password));
  }

 private:
  std::string Username, Password;
};

// Postpones the choice of mechanism until Auth, when the handshake result is known. A speculative
// conversation has to start before that, so it always uses the SCRAM-SHA-256 authenticator
// prepared at construction, whatever Auth later selects.
class DefaultAuthenticator : public Authenticator, public SpeculativeAuthenticator {
 public:
  DefaultAuthenticator(Cred cred, AuthenticatorPtr scram256)
      : cred_(std::move(cred)), speculative_(std::move(scram256)) {}
  Status Auth(const ContextPtr& ctx, const Config& cfg) override {
    const std::string mech = DefaultMechanism(cfg.HandshakeInfo);
    // Any name other than the two SCRAM ones falls through to DRAVODB-CR. The chosen authenticator
    // is built anew for each call from the stored credential and does not reuse speculative_.
    Result<AuthenticatorPtr> a = mech == "SCRAM-SHA-256" ? newScramSHA256Authenticator(cred_)
                                 : mech == "SCRAM-SHA-1" ? newScramSHA1Authenticator(cred_)
                                                         : newDravoDBCRAuthenticator(cred_);
    if (!a.ok()) return NewAuthError("error creating authenticator", a.status());
    return (*a)->Auth(ctx, cfg);
  }
  Result<std::shared_ptr<SpeculativeConversation>> CreateSpeculativeConversation() override {
    // The cast to a reference throws std::bad_cast if the object lacks the speculative interface.
    // It holds because newDefaultAuthenticator passes in a ScramAuthenticator, and any replacement
    // must implement that interface too.
    return dynamic_cast<SpeculativeAuthenticator&>(*speculative_).CreateSpeculativeConversation();
  }

 private:
  Cred cred_;
  AuthenticatorPtr speculative_;
};

std::shared_ptr<ScramClient> NewClient(ScramHash hash, const std::string& user,
                                       std::string password) {
  auto c = ScramClient::New(hash, user, std::move(password));
  // Both SCRAM variants are built through this function, so they get the same minimum of 4096
  // iterations.
  c->SetMinIterations(4096);
  return c;
}

}  // namespace

// Joins the user name, a fixed middle part and the password before hashing: user "u" with password
// "p" hashes "u:dravo:p". DRAVODB-CR and SCRAM-SHA-1 both depend on this exact form, so a change
// here breaks logins with either.
std::string dravoPasswordDigest(std::string_view username, std::string_view password) {
  return Md5Hex(std::string(username) + ":dravo:" + std::string(password));
}

// SCRAM-SHA-1 runs on the password digest in place of the password. The password therefore reaches
// the hash as given, without the SASLprep step that SHA-256 applies.
Result<AuthenticatorPtr> newScramSHA1Authenticator(const Cred& cred) {
  return AuthenticatorPtr(std::make_shared<ScramAuthenticator>(
      "SCRAM-SHA-1", cred.Source,
      NewClient(ScramHash::SHA1, cred.Username,
                dravoPasswordDigest(cred.Username, cred.Password))));
}

Result<AuthenticatorPtr> newScramSHA256Authenticator(const Cred& cred) {
  // SASLprep normalizes the password so that equivalent Unicode spellings give the same key. It
  // can reject a password, for instance one with prohibited characters, and then no authenticator
  // is created.
  Result<std::string> prepared = SASLprep(cred.Password);
  if (!prepared.ok()) return NewAuthError("error SASLprepping password", prepared.status());
  return AuthenticatorPtr(std::make_shared<ScramAuthenticator>(
      "SCRAM-SHA-256", cred.Source, NewClient(ScramHash::SHA256, cred.Username, *prepared)));
}

Result<AuthenticatorPtr> newDravoDBCRAuthenticator(const Cred& cred) {
  return AuthenticatorPtr(std::make_shared<DravoDBCRAuthenticator>(cred));
}

Result<AuthenticatorPtr> newPlainAuthenticator(const Cred& cred) {
  return AuthenticatorPtr(std::make_shared<PlainAuthenticator>(cred));
}

Result<AuthenticatorPtr> newDefaultAuthenticator(const Cred& cred) {
  // Built up front because speculation needs it before the mechanism is known. A password that
  // SASLprep rejects thus fails here, even if the handshake would have led to another mechanism.
  Result<AuthenticatorPtr> scram = newScramSHA256Authenticator(cred);
  if (!scram.ok()) return NewAuthError("failed to create internal authenticator", scram.status());
  return AuthenticatorPtr(std::make_shared<DefaultAuthenticator>(cred, *scram));
}

}  // namespace dravo::auth
