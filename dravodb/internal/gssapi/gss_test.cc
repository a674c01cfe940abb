// The server-side GSSAPI binding against a private KDC: python3-gssapi plays the
// SQL client (initiator) and the database (acceptor), so every token is a real
// Kerberos token.
#include "dravodb/internal/gssapi/gss.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "internal/testkdc/testkdc.h"

namespace dravo::dravodb::gssapi {
namespace {

using testing::HasSubstr;
using testkdc::Bytes;

TEST(GssapiServer, DelegationRule) {
  struct Case {
    bool constrained;
    int32_t delegated_flag;
    bool have_cred;
    bool suffices;
  } cases[] = {
      {false, 1, true, true},    // the client delegated its credential
      {false, 0, false, false},  // no delegation
      {false, 0, true, false},   // a credential the client did not delegate
      {false, 1, false, false},
      {true, 1, true, true},  // the proxy credential
      {true, 0, true, true},
      {true, 0, false, false},  // constrained delegation without a proxy credential
      {true, 1, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DelegationSuffices(c.constrained, c.delegated_flag, c.have_cred), c.suffices)
        << c.constrained << c.delegated_flag << c.have_cred;
  }
}

TEST(GssapiServer, StatesAndNames) {
  auto server = SaslServer::NewServer("dravosql", "db.example", false);
  EXPECT_EQ(server->servicePrincipalName(), "dravosql@db.example");
  auto client = SaslClient::NewClient("10.0.0.1", server, "dravodb");
  EXPECT_EQ(client->servicePrincipalName(), "dravodb@10.0.0.1");
  // Closing what was never started, and closing twice, release nothing twice.
  client->Close();
  client->Close();
  server->Close();
  server->Close();
}

class GssapiServerKdc : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto kdc = testkdc::Kdc::Start();
    ASSERT_TRUE(kdc.ok()) << kdc.status().ToString();
    kdc_ = kdc->release();
    ASSERT_TRUE(kdc_->AddPrincipal("alice", "alice-pw").ok());
    ASSERT_TRUE(kdc_->AddPrincipal("dravosql/127.0.0.1").ok());
    ASSERT_TRUE(kdc_->AddPrincipal("dravodb/127.0.0.1").ok());
    auto sql = kdc_->Keytab("dravosql/127.0.0.1", "sql.keytab");
    auto db = kdc_->Keytab("dravodb/127.0.0.1", "db.keytab");
    ASSERT_TRUE(sql.ok() && db.ok());
    sql_keytab_ = *sql;
    db_keytab_ = *db;
    auto cache = kdc_->Kinit("alice", "alice-pw", "alice.cc");
    ASSERT_TRUE(cache.ok()) << cache.status().ToString();
    alice_cache_ = *cache;
  }
  static void TearDownTestSuite() {
    delete kdc_;
    kdc_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(kdc_, nullptr);
    // The server's own keys, and for the proxy credential its own ticket, which
    // the library gets with the same keytab.
    ::setenv("KRB5_KTNAME", ("FILE:" + sql_keytab_).c_str(), 1);
    ::setenv("KRB5_CLIENT_KTNAME", ("FILE:" + sql_keytab_).c_str(), 1);
    ::setenv("KRB5CCNAME", ("FILE:" + kdc_->dir() + "/server.cc").c_str(), 1);
  }

  std::unique_ptr<testkdc::GssPeer> SqlClient(bool delegate) {
    testkdc::GssPeer::Options o;
    o.service = "dravosql@127.0.0.1";
    o.delegate = delegate;
    o.env = {{"KRB5CCNAME", alice_cache_}};
    auto p = testkdc::GssPeer::Start(*kdc_, o);
    EXPECT_TRUE(p.ok()) << p.status().ToString();
    return p.ok() ? std::move(*p) : nullptr;
  }
  std::unique_ptr<testkdc::GssPeer> Database() {
    testkdc::GssPeer::Options o;
    o.accept = true;
    o.service = "dravodb@127.0.0.1";
    o.env = {{"KRB5_KTNAME", "FILE:" + db_keytab_}};
    auto p = testkdc::GssPeer::Start(*kdc_, o);
    EXPECT_TRUE(p.ok()) << p.status().ToString();
    return p.ok() ? std::move(*p) : nullptr;
  }

  // Runs the SQL client's side until the server's context completes or fails;
  // returns the result of the server's last step.
  static Status EstablishContext(testkdc::GssPeer& client, SaslServer& server) {
    std::vector<uint8_t> token;
    for (int i = 0; i < 5; ++i) {
      auto step = client.Step(token);
      if (!step.ok()) return step.status();
      auto answer = server.Next(step->token);
      if (!answer.ok()) return answer.status();
      if (server.state() != saslState::Start) {
        if (!answer->empty()) {
          auto last = client.Step(*answer);
          if (!last.ok()) return last.status();
        }
        return Status::OK();
      }
      token = *answer;
    }
    return NewError("the context did not complete");
  }

  // The rest of the SQL client's side: the offer, the answer, Done.
  static void FinishSasl(testkdc::GssPeer& client, SaslServer& server, const std::string& authz) {
    auto offer = server.Next({});  // whatever the client sends here is not read
    ASSERT_TRUE(offer.ok()) << offer.status().ToString();
    auto unwrapped = client.Unwrap(*offer);
    ASSERT_TRUE(unwrapped.ok()) << unwrapped.status().ToString();
    EXPECT_EQ(*unwrapped, (std::vector<uint8_t>{1, 0, 0, 0}));
    std::vector<uint8_t> answer = {1, 0, 0, 0};
    // Byte by byte: a range insert of the text into the four-byte vector makes gcc 12
    // at -O2 report a copy beyond its end (-Warray-bounds) on a path where it has grown.
    for (char c : authz) answer.push_back(static_cast<uint8_t>(c));
    auto wrapped = client.Wrap(answer);
    ASSERT_TRUE(wrapped.ok());
    auto done = server.Next(*wrapped);
    ASSERT_TRUE(done.ok()) << done.status().ToString();
    EXPECT_EQ(*done, answer);  // handed back, never trusted
    EXPECT_TRUE(server.Completed());
    EXPECT_EQ(server.Next({}).status().ToString(), "Invalid state in SaslServer");
  }

  // Logs in to the database with `server`'s credential; returns the name the
  // database saw and the authorization message it unwrapped.
  struct DbLogin {
    Status status;
    std::string initiator, authz;
  };
  DbLogin LoginToDatabase(const std::shared_ptr<SaslServer>& server,
                          std::vector<uint8_t> offer = {1, 0, 0, 0}) {
    DbLogin r;
    auto db = Database();
    if (db == nullptr) return {NewError("no database peer"), "", ""};
    auto client = SaslClient::NewClient("127.0.0.1", server, "dravodb");
    auto first = client->Start();
    if (!first.ok()) return {first.status(), "", ""};
    EXPECT_EQ(first->first, "GSSAPI");
    std::vector<uint8_t> token = first->second;
    for (int i = 0; i < 5 && !client->Completed(); ++i) {
      std::vector<uint8_t> challenge;
      auto step = db->Step(token);
      if (!step.ok()) return {step.status(), "", ""};
      if (step->complete && step->token.empty()) {
        auto wrapped = db->Wrap(offer);
        if (!wrapped.ok()) return {wrapped.status(), "", ""};
        challenge = *wrapped;
      } else {
        challenge = step->token;
      }
      auto next = client->Next(challenge);
      if (!next.ok()) return {next.status(), "", ""};
      if (client->Completed()) {
        auto authz = db->Unwrap(*next);
        if (!authz.ok()) return {authz.status(), "", ""};
        r.authz.assign(authz->begin(), authz->end());
        break;
      }
      if (step->complete) {
        // The database had sent its last context token: answer with the offer.
        auto wrapped = db->Wrap(offer);
        if (!wrapped.ok()) return {wrapped.status(), "", ""};
        auto authz_token = client->Next(*wrapped);
        if (!authz_token.ok()) return {authz_token.status(), "", ""};
        auto authz = db->Unwrap(*authz_token);
        if (!authz.ok()) return {authz.status(), "", ""};
        r.authz.assign(authz->begin(), authz->end());
        break;
      }
      token = *next;
    }
    if (auto name = db->PeerName(); name.ok()) r.initiator = *name;
    client->Close();
    return r;
  }

  static testkdc::Kdc* kdc_;
  static std::string sql_keytab_, db_keytab_, alice_cache_;
};

testkdc::Kdc* GssapiServerKdc::kdc_ = nullptr;
std::string GssapiServerKdc::sql_keytab_;
std::string GssapiServerKdc::db_keytab_;
std::string GssapiServerKdc::alice_cache_;

TEST_F(GssapiServerKdc, DelegatedCredentialLogsInToTheDatabase) {
  auto client = SqlClient(true);
  ASSERT_NE(client, nullptr);
  auto server = SaslServer::NewServer("dravosql", "127.0.0.1", false);
  ASSERT_TRUE(server->Start().ok());
  Status s = EstablishContext(*client, *server);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(server->state(), saslState::ContextComplete);
  // The identity is the credential's principal, whatever the client claims next.
  FinishSasl(*client, *server, "admin");
  auto user = server->DelegatedUsername();
  ASSERT_TRUE(user.ok()) << user.status().ToString();
  EXPECT_EQ(*user, "alice@DRAVO.TEST");

  DbLogin login = LoginToDatabase(server);
  ASSERT_TRUE(login.status.ok()) << login.status.ToString();
  EXPECT_EQ(login.initiator, "alice@DRAVO.TEST");
  EXPECT_EQ(login.authz, std::string("\x01\0\0\0", 4) + "alice@DRAVO.TEST");

  // A database that offers only a security layer is refused before the client
  // names itself.
  login = LoginToDatabase(server, {2, 0, 0x10, 0});
  EXPECT_THAT(login.status.ToString(),
              HasSubstr("server does not offer to work without a security layer"));
  EXPECT_TRUE(login.authz.empty());
  server->Close();
}

TEST_F(GssapiServerKdc, WithoutDelegationTheClientIsRefused) {
  auto client = SqlClient(false);
  ASSERT_NE(client, nullptr);
  auto server = SaslServer::NewServer("dravosql", "127.0.0.1", false);
  ASSERT_TRUE(server->Start().ok());
  Status s = EstablishContext(*client, *server);
  EXPECT_EQ(s.ToString(), "client did not provide a delegated credential");
  EXPECT_EQ(server->state(), saslState::Start);
}

TEST_F(GssapiServerKdc, ConstrainedDelegationUsesTheProxyCredential) {
  auto client = SqlClient(false);
  ASSERT_NE(client, nullptr);
  auto server = SaslServer::NewServer("dravosql", "127.0.0.1", true);
  Status started = server->Start();
  ASSERT_TRUE(started.ok()) << started.ToString();
  Status s = EstablishContext(*client, *server);
  ASSERT_TRUE(s.ok()) << s.ToString();
  FinishSasl(*client, *server, "");
  // The proxy credential is in the client's name.
  auto user = server->DelegatedUsername();
  ASSERT_TRUE(user.ok()) << user.status().ToString();
  EXPECT_EQ(*user, "alice@DRAVO.TEST");
  // The database login goes to the KDC as a constrained-delegation request in
  // alice's name. The test realm's database keeps no delegation rules (only an
  // LDAP-backed KDC does), so the KDC refuses the option; what matters here is
  // that the request carries the proxy credential and not the server's own.
  DbLogin login = LoginToDatabase(server);
  EXPECT_THAT(login.status.ToString(),
              HasSubstr("unable to get initial payload: KDC can't fulfill requested option"));
}

TEST_F(GssapiServerKdc, LibraryFailuresCarryTheirDescription) {
  auto server = SaslServer::NewServer("dravosql", "127.0.0.1", false);
  ASSERT_TRUE(server->Start().ok());
  // An empty first token goes to the library as it is. MIT's acceptor answers it
  // through SPNEGO with its list of mechanisms instead of failing, and the
  // context stays open.
  auto empty = server->Next({});
  ASSERT_TRUE(empty.ok()) << empty.status().ToString();
  EXPECT_EQ(server->state(), saslState::Start);
  // Bytes that are no token fail with the library's description, and the minor
  // status, a Kerberos error number, prints negative.
  auto garbage = SaslServer::NewServer("dravosql", "127.0.0.1", false);
  ASSERT_TRUE(garbage->Start().ok());
  EXPECT_THAT(garbage->Next(Bytes("not a token")).status().ToString(),
              testing::MatchesRegex("unable to negotiate with client: .*\\([0-9]+,-?[0-9]+\\)"));
  EXPECT_EQ(garbage->state(), saslState::Start);
  {
    // A service whose keys the server does not have. The library leaks a
    // principal on this failure path, which is not ours to release; only the
    // leak checker of a sanitized build would see it.
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler library_leak;
#endif
    auto other = SaslServer::NewServer("nosuch", "127.0.0.1", false);
    EXPECT_THAT(other->Start().ToString(), HasSubstr("unable to initialize server: "));
  }
  // Without a delegated credential no database login starts: the library would
  // otherwise use the server's own default credential, which this test's
  // environment can obtain from the keytab.
  auto client = SaslClient::NewClient("127.0.0.1", server, "dravodb");
  auto first = client->Start();
  EXPECT_EQ(first.status().ToString(), "client did not provide a delegated credential");
}

}  // namespace
}  // namespace dravo::dravodb::gssapi
