// The Kerberos login of a user session: a private KDC, python3-gssapi as the SQL
// client, and the DravoDB test peer as the database. The peer has no GSSAPI, so a
// login that the server accepts ends at the peer's refusal of the mechanism (code
// 334): that refusal shows the server went on to the database with the client's
// credential.
#include "dravodb/provider/gssapi_auth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "dravo-driver/x/dravo/driver/drivertest/peer.h"
#include "dravo-driver/x/dravo/driver/errors.h"
#include "dravodb/provider/sessions.h"
#include "internal/testkdc/testkdc.h"

namespace dravo::provider {
namespace {

using testing::HasSubstr;

TEST(GssapiLogin, HostOfTheServerAddress) {
  EXPECT_EQ(getHostname("db.example:3307"), "db.example");
  EXPECT_EQ(getHostname("db.example"), "db.example");
  EXPECT_EQ(getHostname("[::1]:3307"), "::1");
}

class GssapiLoginKdc : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto kdc = testkdc::Kdc::Start();
    ASSERT_TRUE(kdc.ok()) << kdc.status().ToString();
    kdc_ = kdc->release();
    ASSERT_TRUE(kdc_->AddPrincipal("alice", "alice-pw").ok());
    ASSERT_TRUE(kdc_->AddPrincipal("dravosql/127.0.0.1").ok());
    ASSERT_TRUE(kdc_->AddPrincipal("dravodb/127.0.0.1").ok());
    auto kt = kdc_->Keytab("dravosql/127.0.0.1", "sql.keytab");
    ASSERT_TRUE(kt.ok()) << kt.status().ToString();
    keytab_ = *kt;
    auto cache = kdc_->Kinit("alice", "alice-pw", "alice.cc");
    ASSERT_TRUE(cache.ok()) << cache.status().ToString();
    cache_ = *cache;

    auto dir = drivertest::PeerDir();
    ASSERT_TRUE(dir.ok()) << dir.status().ToString();
    auto peer =
        drivertest::PeerProcess::Start({"--data", *dir + "/sample-data", "--auth", "admin:secret"});
    ASSERT_TRUE(peer.ok()) << peer.status().ToString();
    peer_ = peer->release();
    ProviderConfig cfg;
    cfg.uri = peer_->address();
    cfg.numConnectionsPerSession = 2;
    cfg.securityEnabled = true;
    cfg.username = "admin";
    cfg.password = "secret";
    auto p = NewSqldSessionProvider(cfg);
    ASSERT_TRUE(p.ok()) << p.status().ToString();
    provider_ = new std::shared_ptr<SqldSessionProvider>(*p);
  }
  static void TearDownTestSuite() {
    if (provider_ != nullptr) (*provider_)->Close();
    delete provider_;
    delete peer_;
    delete kdc_;
  }
  void SetUp() override {
    ASSERT_NE(provider_, nullptr);
    ::setenv("KRB5_KTNAME", ("FILE:" + keytab_).c_str(), 1);
    ::setenv("KRB5_CLIENT_KTNAME", ("FILE:" + keytab_).c_str(), 1);
    ::setenv("KRB5CCNAME", ("FILE:" + kdc_->dir() + "/server.cc").c_str(), 1);
  }

  struct Outcome {
    Status status;
    int client_steps = 0;
    UserIdentity user;
  };
  // One login of alice's SQL client, delegating or not, against a server with
  // or without constrained delegation.
  Outcome Login(bool delegate, bool constrained, bool initial_payload) {
    Outcome o;
    testkdc::GssPeer::Options opts;
    opts.service = "dravosql@127.0.0.1";
    opts.delegate = delegate;
    opts.env = {{"KRB5CCNAME", cache_}};
    auto client = testkdc::GssPeer::Start(*kdc_, opts);
    if (!client.ok()) return {client.status(), 0, {}};
    auto session = (*provider_)->UserSession(Context::Background());
    if (!session.ok()) return {session.status(), 0, {}};

    bool complete = false;
    GssapiSessionAuthenticator a;
    a.HostServiceName = "dravosql";
    a.HostAddr = "127.0.0.1:3307";
    a.RemoteServiceName = "dravodb";
    a.ConstrainedDelegation = constrained;
    // The SQL client's side of RFC 4752: context tokens, then the answer to the
    // server's offer of security layers.
    a.Callback = [&](const std::vector<uint8_t>& in) -> Result<std::vector<uint8_t>> {
      ++o.client_steps;
      if (!complete) {
        DRAVO_ASSIGN_OR_RETURN(auto step, (*client)->Step(in));
        complete = step.complete;
        return step.token;
      }
      DRAVO_ASSIGN_OR_RETURN(auto offer, (*client)->Unwrap(in));
      if (offer.empty() || (offer[0] & 1) == 0) return NewError("no offer of no security layer");
      std::vector<uint8_t> answer = {1, 0, 0, 0};
      return (*client)->Wrap(answer);
    };
    if (initial_payload) {
      auto first = a.Callback({});
      if (!first.ok()) return {first.status(), 0, {}};
      a.InitialPayload = *first;
    }
    o.status = (*session)->Login(Context::Background(), a);
    o.user = (*session)->AuthenticatedUser();
    EXPECT_EQ((*session)->Err().ToString(), o.status.ToString());
    (*session)->Close();
    return o;
  }

  static testkdc::Kdc* kdc_;
  static drivertest::PeerProcess* peer_;
  static std::shared_ptr<SqldSessionProvider>* provider_;
  static std::string keytab_, cache_;
};

testkdc::Kdc* GssapiLoginKdc::kdc_ = nullptr;
drivertest::PeerProcess* GssapiLoginKdc::peer_ = nullptr;
std::shared_ptr<SqldSessionProvider>* GssapiLoginKdc::provider_ = nullptr;
std::string GssapiLoginKdc::keytab_;
std::string GssapiLoginKdc::cache_;

TEST_F(GssapiLoginKdc, DelegatedLoginReachesTheDatabase) {
  for (bool initial : {true, false}) {
    Outcome o = Login(true, false, initial);
    // Accepted, then refused by the peer, which has no GSSAPI: the database login
    // was tried with alice's delegated credential.
    EXPECT_THAT(o.status.ToString(),
                HasSubstr("unable to authenticate using mechanism \"GSSAPI\""));
    const auto* refused = o.status.As<driver::Error>();
    ASSERT_NE(refused, nullptr) << o.status.ToString();
    EXPECT_EQ(refused->Code, 334) << o.status.ToString();
    // Token, mutual-authentication answer, offer: three messages to the client.
    EXPECT_EQ(o.client_steps, 3);
    EXPECT_EQ(o.user, UserIdentity{});
  }
}

TEST_F(GssapiLoginKdc, WithoutDelegationNoDatabaseLoginIsTried) {
  Outcome o = Login(false, false, true);
  EXPECT_EQ(o.status.ToString(), "client did not provide a delegated credential");
  EXPECT_EQ(o.client_steps, 1);  // only the first token was asked for
  EXPECT_EQ(o.user, UserIdentity{});
}

TEST_F(GssapiLoginKdc, ConstrainedDelegationGoesToTheKdcInTheClientsName) {
  // The proxy credential asks the KDC for a ticket to the database in alice's
  // name; the test realm keeps no delegation rules (an LDAP-backed KDC does), so
  // the KDC refuses, before the peer is reached.
  Outcome o = Login(false, true, true);
  EXPECT_THAT(o.status.ToString(),
              HasSubstr("unable to get initial payload: KDC can't fulfill requested option"));
  EXPECT_EQ(o.client_steps, 3);
}

}  // namespace
}  // namespace dravo::provider
