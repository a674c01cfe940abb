// The driver's GSSAPI mechanism against a private KDC: the database side of the
// SASL conversation is played by a python3-gssapi acceptor behind a scripted
// connection, so the tokens are real Kerberos tokens.
#include "dravo-driver/x/dravo/driver/auth/internal/gssapi/gss.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "dravo-driver/x/dravo/driver/auth/auth.h"
#include "dravo-driver/x/dravo/driver/drivertest/fakes.h"
#include "internal/testkdc/testkdc.h"

namespace dravo::auth::gssapi {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

TEST(GssapiClient, ServicePrincipalFromProperties) {
  struct Case {
    std::map<std::string, std::string> props;
    std::string spn_or_error;
  } cases[] = {
      {{}, "dravodb@db.example"},
      {{{"service_name", "mysvc"}}, "mysvc@db.example"},
      {{{"SERVICE_NAME", "a"}, {"Service_Host", "b.example"}}, "a@b.example"},
      {{{"SERVICE_REALM", "X"}}, "SERVICE_REALM is not supported when using gssapi on linux"},
      {{{"CANONICALIZE_HOST_NAME", "false"}},
       "CANONICALIZE_HOST_NAME is not supported when using gssapi on linux"},
      {{{"Realm", "X"}}, "unknown mechanism property Realm"},
  };
  for (const Case& c : cases) {
    auto client = SaslClient::New("db.example", "", "", false, c.props);
    EXPECT_EQ(client.ok() ? (*client)->servicePrincipalName() : client.status().ToString(),
              c.spn_or_error);
  }
}

TEST(GssapiClient, SourceAndEndpoint) {
  EXPECT_EQ(CreateAuthenticator("GSSAPI", Cred{"admin", "u", "", false, {}}).status().ToString(),
            "GSSAPI source must be empty or $external");
  ASSERT_TRUE(CreateAuthenticator("GSSAPI", Cred{"$external", "u", "", false, {}}).ok());
  auto a = CreateAuthenticator("GSSAPI", Cred{"", "u", "", false, {}});
  ASSERT_TRUE(a.ok());
  // A UNIX-domain socket has no host to name the service by.
  drivertest::FakeConnection conn(drivertest::ServerDesc(9));
  Config cfg;
  cfg.Description.Addr = address::Address("/tmp/dravodb-27017.sock");
  cfg.Connection = &conn;
  EXPECT_THAT((*a)->Auth(Context::Background(), cfg).ToString(),
              StartsWith("invalid endpoint (/tmp/dravodb-27017.sock) specified: "));
  EXPECT_TRUE(conn.written.empty());
}

// The database's side of RFC 4752, played with a real acceptor.
class GssapiDatabase {
 public:
  GssapiDatabase(testkdc::GssPeer& acceptor, std::vector<uint8_t> offer)
      : acceptor_(acceptor), offer_(std::move(offer)) {}

  Buffer Handle(ByteView request) {
    bsoncore::Document cmd(request.subspan(21));  // header, flags, section kind
    auto payload = cmd.Lookup("payload").BinaryOK();
    std::vector<uint8_t> in;
    if (payload) in.assign(payload->Data.begin(), payload->Data.end());
    if (cmd.Lookup("saslStart").IsNumber()) {
      mechanism = std::string(cmd.Lookup("mechanism").StringValue());
      source = std::string(cmd.Lookup("$db").StringValue());
    }
    if (!complete_) {
      auto step = acceptor_.Step(in);
      if (!step.ok()) return Failure(step.status().ToString());
      complete_ = step->complete;
      if (!complete_ || !step->token.empty()) return Reply(false, step->token);
    }
    if (!offered_) {
      offered_ = true;
      auto wrapped = acceptor_.Wrap(offer_);
      if (!wrapped.ok()) return Failure(wrapped.status().ToString());
      return Reply(false, *wrapped);
    }
    auto answer = acceptor_.Unwrap(in);
    if (!answer.ok()) return Failure(answer.status().ToString());
    authz = std::string(answer->begin(), answer->end());
    return Reply(true, {});
  }

  std::string mechanism, source, authz;

 private:
  static Buffer Reply(bool done, const std::vector<uint8_t>& payload) {
    Buffer d;
    int32_t idx = bsoncore::AppendDocumentStart(d);
    bsoncore::AppendDoubleElement(d, "ok", 1);
    bsoncore::AppendInt32Element(d, "conversationId", 1);
    bsoncore::AppendBooleanElement(d, "done", done);
    bsoncore::AppendBinaryElement(d, "payload", 0, payload);
    bsoncore::AppendDocumentEnd(d, idx).IgnoreError();
    return drivertest::MsgReply(d);
  }
  static Buffer Failure(const std::string& text) {
    Buffer d;
    int32_t idx = bsoncore::AppendDocumentStart(d);
    bsoncore::AppendDoubleElement(d, "ok", 0);
    bsoncore::AppendStringElement(d, "errmsg", text);
    bsoncore::AppendInt32Element(d, "code", 18);
    bsoncore::AppendDocumentEnd(d, idx).IgnoreError();
    return drivertest::MsgReply(d);
  }

  testkdc::GssPeer& acceptor_;
  std::vector<uint8_t> offer_;
  bool complete_ = false;
  bool offered_ = false;
};

class GssapiKdc : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto kdc = testkdc::Kdc::Start();
    ASSERT_TRUE(kdc.ok()) << kdc.status().ToString();
    kdc_ = kdc->release();
    ASSERT_TRUE(kdc_->AddPrincipal("alice", "alice-pw").ok());
    for (const char* p : {"dravodb/127.0.0.1", "othersvc/127.0.0.1", "dravodb/localhost"}) {
      ASSERT_TRUE(kdc_->AddPrincipal(p).ok());
      auto kt = kdc_->Keytab(p, "db.keytab");
      ASSERT_TRUE(kt.ok()) << kt.status().ToString();
      keytab_ = *kt;
    }
    auto cache = kdc_->Kinit("alice", "alice-pw", "alice.cc");
    ASSERT_TRUE(cache.ok()) << cache.status().ToString();
    cache_ = *cache;
  }
  static void TearDownTestSuite() {
    delete kdc_;
    kdc_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(kdc_, nullptr);
    // The driver's own calls find no credential unless a test names a cache.
    ::setenv("KRB5CCNAME", ("FILE:" + kdc_->dir() + "/none.cc").c_str(), 1);
  }

  struct Outcome {
    Status status;
    std::string mechanism, source, authz, initiator;
  };
  // One login of `cred` to a database whose service is `service` and which offers
  // the security layers `offer`.
  Outcome Login(const Cred& cred, const std::string& service = "dravodb@127.0.0.1",
                std::vector<uint8_t> offer = {1, 0, 0, 0}) {
    Outcome o;
    testkdc::GssPeer::Options opts;
    opts.accept = true;
    opts.service = service;
    opts.env = {{"KRB5_KTNAME", "FILE:" + keytab_}};
    auto acceptor = testkdc::GssPeer::Start(*kdc_, opts);
    if (!acceptor.ok()) {
      o.status = acceptor.status();
      return o;
    }
    GssapiDatabase db(**acceptor, std::move(offer));
    drivertest::FakeConnection conn(drivertest::ServerDesc(9));
    conn.handler = [&db](ByteView req) { return db.Handle(req); };
    auto a = CreateAuthenticator("GSSAPI", cred);
    if (!a.ok()) {
      o.status = a.status();
      return o;
    }
    Config cfg;
    cfg.Description = conn.Description();
    cfg.Description.Addr = address::Address("127.0.0.1:27017");
    cfg.Connection = &conn;
    o.status = (*a)->Auth(Context::Background(), cfg);
    o.mechanism = db.mechanism;
    o.source = db.source;
    o.authz = db.authz;
    if (auto name = (*acceptor)->PeerName(); name.ok()) o.initiator = *name;
    return o;
  }

  static std::string Authz(const std::string& user) { return std::string("\x01\0\0\0", 4) + user; }

  static testkdc::Kdc* kdc_;
  static std::string keytab_;
  static std::string cache_;
};

testkdc::Kdc* GssapiKdc::kdc_ = nullptr;
std::string GssapiKdc::keytab_;
std::string GssapiKdc::cache_;

TEST_F(GssapiKdc, PasswordLogin) {
  Outcome o = Login(Cred{"$external", "alice", "alice-pw", true, {}});
  ASSERT_TRUE(o.status.ok()) << o.status.ToString();
  EXPECT_EQ(o.mechanism, "GSSAPI");
  EXPECT_EQ(o.source, "$external");
  EXPECT_EQ(o.initiator, "alice@DRAVO.TEST");
  // The configured name is the authorization identity, as configured.
  EXPECT_EQ(o.authz, Authz("alice"));
}

TEST_F(GssapiKdc, WrongPasswordIsRefusedBeforeTheServerIsAsked) {
  Outcome o = Login(Cred{"", "alice", "not-her-password", true, {}});
  ASSERT_FALSE(o.status.ok());
  // The minor status is a Kerberos error number and prints negative.
  EXPECT_THAT(o.status.ToString(), HasSubstr("unable to initialize client: "));
  EXPECT_THAT(o.status.ToString(), testing::MatchesRegex(".*\\([0-9]+,-[0-9]+\\)$"));
  EXPECT_TRUE(o.mechanism.empty());  // no saslStart was sent
}

TEST_F(GssapiKdc, CredentialCacheLogin) {
  ::setenv("KRB5CCNAME", cache_.c_str(), 1);
  // No user: the library's default credential, and the initiator's own name as
  // the authorization identity. A password without a user is not used.
  for (const Cred& cred : {Cred{"", "", "", false, {}}, Cred{"", "", "ignored", true, {}}}) {
    Outcome o = Login(cred);
    ASSERT_TRUE(o.status.ok()) << o.status.ToString();
    EXPECT_EQ(o.authz, Authz("alice@DRAVO.TEST"));
    EXPECT_EQ(o.initiator, "alice@DRAVO.TEST");
  }
  // A named user without a password takes that user's ticket from the cache.
  Outcome o = Login(Cred{"", "alice@DRAVO.TEST", "", false, {}});
  ASSERT_TRUE(o.status.ok()) << o.status.ToString();
  EXPECT_EQ(o.authz, Authz("alice@DRAVO.TEST"));
  // A user the cache holds no ticket for.
  o = Login(Cred{"", "bob", "", false, {}});
  EXPECT_THAT(o.status.ToString(), HasSubstr("unable to initialize client: "));
}

TEST_F(GssapiKdc, NoCredentialAtAll) {
  Outcome o = Login(Cred{"", "", "", false, {}});
  EXPECT_THAT(o.status.ToString(), HasSubstr("unable to negotiate with server: "));
}

TEST_F(GssapiKdc, MechanismPropertiesNameTheService) {
  Outcome o = Login(Cred{"", "alice", "alice-pw", true, {{"SERVICE_NAME", "othersvc"}}},
                    "othersvc@127.0.0.1");
  EXPECT_TRUE(o.status.ok()) << o.status.ToString();
  o = Login(Cred{"", "alice", "alice-pw", true, {{"SERVICE_HOST", "localhost"}}},
            "dravodb@localhost");
  EXPECT_TRUE(o.status.ok()) << o.status.ToString();
  // A service the realm does not know: no ticket, so the first step fails.
  o = Login(Cred{"", "alice", "alice-pw", true, {{"service_name", "nosuch"}}});
  EXPECT_THAT(o.status.ToString(), HasSubstr("unable to negotiate with server: "));
}

TEST_F(GssapiKdc, ServerMustOfferNoSecurityLayer) {
  // Integrity only (2) and confidentiality only (4) leave the client nothing it
  // can take; a short offer is malformed.
  for (std::vector<uint8_t> offer :
       {std::vector<uint8_t>{2, 0, 0x10, 0}, std::vector<uint8_t>{4, 0, 0x10, 0},
        std::vector<uint8_t>{1}}) {
    Outcome o = Login(Cred{"", "alice", "alice-pw", true, {}}, "dravodb@127.0.0.1", offer);
    EXPECT_THAT(o.status.ToString(),
                HasSubstr("server does not offer to work without a security layer"));
    EXPECT_TRUE(o.authz.empty());
  }
  // Every layer offered: the client takes none.
  Outcome o = Login(Cred{"", "alice", "alice-pw", true, {}}, "dravodb@127.0.0.1", {7, 0, 0x10, 0});
  EXPECT_TRUE(o.status.ok()) << o.status.ToString();
}

TEST_F(GssapiKdc, StateIsReleasedWithoutClose) {
  // A client dropped after its first step, never closed, and a client closed
  // twice: the sanitizer's leak check sees what either leaves behind.
  auto client = SaslClient::New("127.0.0.1", "alice", "alice-pw", true, {});
  ASSERT_TRUE(client.ok());
  auto first = (*client)->Start();
  ASSERT_TRUE(first.ok()) << first.status().ToString();
  EXPECT_EQ(first->first, "GSSAPI");
  EXPECT_FALSE(first->second.empty());
  client->reset();
  auto twice = SaslClient::New("127.0.0.1", "alice", "alice-pw", true, {});
  ASSERT_TRUE(twice.ok());
  ASSERT_TRUE((*twice)->Start().ok());
  (*twice)->Close();
  (*twice)->Close();
  // A call after Close has no context to work on and fails cleanly.
  EXPECT_FALSE((*twice)->Next({}).ok());
}

}  // namespace
}  // namespace dravo::auth::gssapi
