// User and administrative sessions against the DravoDB test peer.
#include "dravodb/provider/sessions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dravo-driver/x/dravo/driver/auth/scram_client.h"
#include "dravo-driver/x/dravo/driver/drivertest/fakes.h"
#include "dravo-driver/x/dravo/driver/drivertest/peer.h"
#include "dravo-driver/x/dravo/driver/errors.h"
#include "dravodb/members.h"
#include "dravodb/provider/commands.h"
#include "dravodb/ssl/ssl.h"
#include "internal/config/config.h"
#include "openssl/testing/test_pki.h"

namespace dravo::provider {
namespace {

using primitive::A;
using primitive::D;

struct Peer {
  std::unique_ptr<drivertest::PeerProcess> process;

  explicit Peer(std::vector<std::string> args = {}) {
    auto dir = drivertest::PeerDir();
    EXPECT_TRUE(dir.ok()) << dir.status().ToString();
    if (!dir.ok()) return;
    args.insert(args.begin(), {"--data", *dir + "/sample-data"});
    auto p = drivertest::PeerProcess::Start(args);
    EXPECT_TRUE(p.ok()) << p.status().ToString();
    if (p.ok()) process = std::move(p).value();
  }

  std::shared_ptr<SqldSessionProvider> Provider(int conns = 2, bool security = true) {
    ProviderConfig cfg;
    cfg.uri = process->address();
    cfg.numConnectionsPerSession = conns;
    cfg.securityEnabled = security;
    cfg.username = "admin";
    cfg.password = "secret";
    auto p = NewSqldSessionProvider(cfg);
    EXPECT_TRUE(p.ok()) << p.status().ToString();
    return p.ok() ? *p : nullptr;
  }
};

const std::vector<std::string> kUsers = {"--auth",  "admin:secret",
                                         "--auth",  "reader@shop:pw",
                                         "--auth",  "other:pw2",
                                         "--grant", "reader@shop=shop.orders:find,listIndexes",
                                         "--grant", "reader@shop=shop:listCollections"};

// A peer with the users above and a provider over it.
struct Deployment {
  Peer peer;
  std::shared_ptr<SqldSessionProvider> provider;
  explicit Deployment(int conns = 2, std::vector<std::string> extra = {}) : peer(With(extra)) {
    if (peer.process) provider = peer.Provider(conns);
  }
  bool ok() const { return provider != nullptr; }
  static std::vector<std::string> With(std::vector<std::string> extra) {
    extra.insert(extra.end(), kUsers.begin(), kUsers.end());
    return extra;
  }
  std::shared_ptr<DbSession> Open() {
    auto s = provider->UserSession(Context::Background());
    EXPECT_TRUE(s.ok()) << s.status().ToString();
    return s.ok() ? *s : nullptr;
  }
};

Status LoginClear(DbSession& s, const std::string& user, const std::string& source,
                  const std::string& password, const std::string& mech = "SCRAM-SHA-256") {
  CleartextSessionAuthenticator a;
  a.Username = user;
  a.Source = source;
  a.Password = password;
  a.Mechanism = mech;
  return s.Login(Context::Background(), a);
}

std::vector<UserIdentity> Users(DbSession& s) {
  auto st = s.ConnectionStatus(Context::Background());
  EXPECT_TRUE(st.ok()) << st.status().ToString();
  std::vector<UserIdentity> out;
  if (!st.ok()) return out;
  const D* info = dravodb::MemberAs<D>(*st, "authInfo");
  const A* users = info ? dravodb::MemberAs<A>(*info, "authenticatedUsers") : nullptr;
  if (users == nullptr) return out;
  for (const auto& v : *users) {
    const D& u = std::any_cast<const D&>(v);
    out.push_back({dravodb::TextMember(u, "user"), dravodb::TextMember(u, "db")});
  }
  return out;
}

TEST(ConnString, RefusesCredentialsAndDatabase) {
  struct Case {
    std::string uri, error;
  } cases[] = {
      {"dravodb://u:p@127.0.0.1:1/", "--dravo-uri may not contain any authentication information"},
      {"dravodb://127.0.0.1:1/?authSource=admin",
       "--dravo-uri may not contain any authentication information"},
      {"dravodb://127.0.0.1:1/?authMechanism=SCRAM-SHA-1",
       "--dravo-uri may not contain any authentication information"},
      {"dravodb://127.0.0.1:1/shop", "--dravo-uri may not contain database name"},
      {"dravodb://127.0.0.1:1/?readPreference=bogus", "unknown read preference bogus"},
  };
  for (const Case& c : cases) {
    ProviderConfig cfg;
    cfg.uri = c.uri;
    auto p = NewSqldSessionProvider(cfg);
    ASSERT_FALSE(p.ok()) << c.uri;
    EXPECT_NE(p.status().ToString().find(c.error), std::string::npos)
        << c.uri << ": " << p.status().ToString();
  }
}

TEST(SessionConnPool, WaitsHandsBackAndClosesLateConnections) {
  std::vector<std::shared_ptr<drivertest::FakeConnection>> made;
  auto pool = SessionConnPool::New(
      Context::Background(),
      [&](const ContextPtr&) -> Result<driver::ConnectionPtr> {
        made.push_back(std::make_shared<drivertest::FakeConnection>(description::Server{}));
        return driver::ConnectionPtr(made.back());
      },
      2);
  ASSERT_TRUE(pool.ok());
  auto a = (*pool)->Get(Context::Background());
  auto b = (*pool)->Get(Context::Background());
  ASSERT_TRUE(a.ok() && b.ok());
  {
    auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::milliseconds(50));
    auto c = (*pool)->Get(ctx);
    cancel();
    EXPECT_FALSE(c.ok());
  }
  std::thread giver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    (*a)->Close().IgnoreError();
  });
  auto again = (*pool)->Get(Context::Background());
  giver.join();
  ASSERT_TRUE(again.ok());
  int retired = 0;
  auto retire = [&](driver::ConnectionPtr c) {
    ++retired;
    c->Close().IgnoreError();
  };
  (*pool)->Close(retire);
  (*pool)->Close(retire);
  EXPECT_EQ(retired, 0);  // both in use
  (*again)->Close().IgnoreError();
  (*b)->Close().IgnoreError();
  EXPECT_EQ(retired, 2);
  EXPECT_EQ(made[0]->closes + made[1]->closes, 2);
  auto closed = (*pool)->Get(Context::Background());
  ASSERT_FALSE(closed.ok());
  EXPECT_NE(closed.status().ToString().find("closed connection pool"), std::string::npos);
}

// A getter failure closes the connections already opened.
TEST(SessionConnPool, FillFailureClosesWhatWasOpened) {
  auto first = std::make_shared<drivertest::FakeConnection>(description::Server{});
  int calls = 0;
  auto pool = SessionConnPool::New(
      Context::Background(),
      [&](const ContextPtr&) -> Result<driver::ConnectionPtr> {
        if (calls++ == 0) return driver::ConnectionPtr(first);
        return NewError("dial failed");
      },
      3);
  ASSERT_FALSE(pool.ok());
  EXPECT_EQ(first->closes, 1);
}

TEST(Sessions, PooledAddressesAreTheClientsTheServerSees) {
  Deployment d(3);
  ASSERT_TRUE(d.ok());
  auto s = d.Open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(LoginClear(*s, "admin", "admin", "secret").ok());
  // The login opens one connection; the pool opens the others while all it has are out.
  ASSERT_EQ(s->ClientAddresses().size(), 1u);
  {
    std::vector<driver::ConnectionPtr> out;
    for (int i = 0; i < 3; ++i) {
      auto c = s->Connection(Context::Background());
      ASSERT_TRUE(c.ok()) << c.status().ToString();
      out.push_back(*c);
    }
    for (auto& c : out) c->Close().IgnoreError();
  }
  std::vector<std::string> addrs = s->ClientAddresses();
  ASSERT_EQ(addrs.size(), 3u);
  EXPECT_EQ(s->NumConns(), 3);
  // Each opened for the pool is logged in as the first (the first answer is the
  // login's own; the pool hands its connections out in turn).
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Users(*s), (std::vector<UserIdentity>{{"admin", "admin"}}));
  }
  auto ops = s->Commands().Run(Context::Background(), "admin",
                               D{{"currentOp", int32_t{1}}, {"$all", true}});
  ASSERT_TRUE(ops.ok()) << ops.status().ToString();
  std::set<std::string> seen;
  for (const auto& v : *dravodb::MemberAs<A>(*ops, "inprog")) {
    seen.insert(dravodb::TextMember(std::any_cast<const D&>(v), "client"));
  }
  for (const auto& a : addrs) EXPECT_TRUE(seen.count(a)) << a;
  EXPECT_TRUE(s->KillOps(Context::Background(), addrs).ok());
}

// TLS to the database through the configuration's dravodb.net.ssl settings.
TEST(Sessions, TLSToTheDatabase) {
  const openssl::testing::Pki& pki = openssl::testing::TestPki();
  Peer peer({"--tls-cert", pki.Path("server.pem"), "--tls-key", pki.Path("server.key")});
  ASSERT_NE(peer.process, nullptr);
  auto provider = [&](bool verify,
                      const std::string& ca) -> Result<std::shared_ptr<SqldSessionProvider>> {
    auto conf = std::make_shared<config::Config>();
    conf->dravodb.net.ssl.enabled = true;
    conf->dravodb.net.ssl.minimum_tls_version = "TLS1_2";
    conf->dravodb.net.ssl.ca_file = ca;
    conf->dravodb.net.ssl.allow_invalid_certificates = !verify;
    ProviderConfig cfg;
    cfg.uri = peer.process->address();
    cfg.sslEnabled = true;
    DRAVO_ASSIGN_OR_RETURN(cfg.tlsDialer, ssl::SqldDialer(*conf));
    return NewSqldSessionProvider(cfg);
  };
  auto ping = [](SqldSessionProvider& p) -> Status {
    DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<DbSession> s, p.UserSession(Context::Background()));
    return s->Commands().Run(Context::Background(), "admin", D{{"ping", int32_t{1}}}).status();
  };
  {
    auto p = provider(true, pki.Path("ca.pem"));
    ASSERT_TRUE(p.ok()) << p.status().ToString();
    Status s = ping(**p);
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
  {
    // Without the CA the server's certificate does not verify.
    auto p = provider(true, pki.Path("self_bundle.pem"));
    ASSERT_TRUE(p.ok()) << p.status().ToString();
    EXPECT_FALSE(ping(**p).ok());
  }
  {
    auto p = provider(false, "");
    ASSERT_TRUE(p.ok()) << p.status().ToString();
    Status s = ping(**p);
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
  ProviderConfig bare;
  bare.uri = peer.process->address();
  bare.sslEnabled = true;
  EXPECT_EQ(NewSqldSessionProvider(bare).status().ToString(),
            "TLS to the database needs a TLS dialer");
}

TEST(Sessions, ClearTextLoginRightWrongAndAfterClose) {
  Deployment d;
  ASSERT_TRUE(d.ok());
  {
    auto s = d.Open();
    ASSERT_TRUE(s);
    Status bad = LoginClear(*s, "admin", "admin", "wrong");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.ToString().find("unable to authenticate conversation 0"), std::string::npos)
        << bad.ToString();
    EXPECT_FALSE(s->Err().ok());
    s->Close();
  }
  for (const char* mech : {"SCRAM-SHA-256", "SCRAM-SHA-1"}) {
    auto s = d.Open();
    ASSERT_TRUE(s);
    Status ok = LoginClear(*s, "reader", "shop", "pw", mech);
    ASSERT_TRUE(ok.ok()) << mech << ": " << ok.ToString();
    EXPECT_EQ(s->AuthenticatedUser(), (UserIdentity{"reader", "shop"}));
    EXPECT_EQ(Users(*s), (std::vector<UserIdentity>{{"reader", "shop"}}));
    s->Close();
  }
  // The logged-in connections never come back for the next client.
  auto next = d.Open();
  ASSERT_TRUE(next);
  EXPECT_TRUE(Users(*next).empty());
}

// Relays SCRAM conversations run here for `user`, while the login claims `claimed`.
Status RelayLogin(DbSession& s, const std::string& user, const std::string& password,
                  const UserIdentity& claimed) {
  auto client = auth::ScramClient::New(auth::ScramHash::SHA256, user, password);
  std::vector<std::unique_ptr<auth::ScramConversation>> convs;
  SaslSessionAuthenticator a;
  a.Username = claimed.user;
  a.Source = claimed.source;
  a.Mechanism = "SCRAM-SHA-256";
  for (int i = 0; i < s.NumConns(); ++i) {
    convs.push_back(client->NewConversation());
    auto first = convs.back()->Step("");
    if (!first.ok()) return first.status();
    a.AddConversation(std::vector<uint8_t>(first->begin(), first->end()), false);
  }
  a.Callback = [&](std::vector<SaslConversation>& cs) -> Status {
    for (size_t i = 0; i < cs.size(); ++i) {
      std::string in(cs[i].Payload.begin(), cs[i].Payload.end());
      DRAVO_ASSIGN_OR_RETURN(std::string out, convs[i]->Step(in));
      cs[i].Payload.assign(out.begin(), out.end());
      cs[i].ClientDone = convs[i]->Done();
    }
    return Status::OK();
  };
  return s.Login(Context::Background(), a);
}

TEST(Sessions, RelayedLoginMustMatchTheClaimedUser) {
  Deployment d;
  ASSERT_TRUE(d.ok());
  auto good = d.Open();
  ASSERT_TRUE(good);
  Status ok = RelayLogin(*good, "other", "pw2", {"other", "admin"});
  ASSERT_TRUE(ok.ok()) << ok.ToString();
  EXPECT_EQ(good->AuthenticatedUser(), (UserIdentity{"other", "admin"}));

  auto bad = d.Open();
  ASSERT_TRUE(bad);
  Status refused = RelayLogin(*bad, "other", "pw2", {"admin", "admin"});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.ToString().find("not authenticated as admin@admin"), std::string::npos)
      << refused.ToString();
  EXPECT_EQ(bad->AuthenticatedUser(), UserIdentity{});
  EXPECT_FALSE(bad->Err().ok());
}

TEST(Sessions, PrivilegesAndCommandsOfARestrictedUser) {
  Deployment d;
  ASSERT_TRUE(d.ok());
  auto s = d.Open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(LoginClear(*s, "reader", "shop", "pw").ok());
  auto st = s->ConnectionStatus(Context::Background());
  ASSERT_TRUE(st.ok()) << st.status().ToString();
  const D* info = dravodb::MemberAs<D>(*st, "authInfo");
  ASSERT_TRUE(info);
  const A* privs = dravodb::MemberAs<A>(*info, "authenticatedUserPrivileges");
  ASSERT_TRUE(privs);
  EXPECT_EQ(privs->size(), 2u);

  dravodb::Session& c = s->Commands();
  auto cur = c.Aggregate(Context::Background(), "shop", "orders", {D{{"$limit", int32_t{3}}}});
  ASSERT_TRUE(cur.ok()) << cur.status().ToString();
  D doc;
  int n = 0;
  while ((*cur)->Next(Context::Background(), doc)) ++n;
  EXPECT_TRUE((*cur)->Err().ok());
  EXPECT_EQ(n, 3);
  EXPECT_TRUE((*cur)->Close(Context::Background()).ok());
  EXPECT_FALSE(c.Insert(Context::Background(), "shop", "orders", {D{{"x", int32_t{1}}}}).ok());

  auto admin = d.provider->AuthenticatedAdminSessionPrimary();
  ASSERT_TRUE(admin.ok()) << admin.status().ToString();
  auto dbs = (*admin)->ListDatabases(Context::Background());
  ASSERT_TRUE(dbs.ok()) << dbs.status().ToString();
  EXPECT_FALSE(dbs->Databases.empty());

  auto count = Count(Context::Background(), c, "shop", "orders");
  ASSERT_TRUE(count.ok()) << count.status().ToString();
  EXPECT_GT(*count, 3);
  EXPECT_FALSE(DropCollection(Context::Background(), c, "shop", "orders").ok());
  ASSERT_TRUE(DropCollection(Context::Background(), **admin, "shop", "orders").ok());
  EXPECT_EQ(*Count(Context::Background(), **admin, "shop", "orders"), 0);
  EXPECT_TRUE(DropDatabase(Context::Background(), **admin, "shop").ok());
}

TEST(Sessions, InfoOfARestrictedUser) {
  Deployment d;
  ASSERT_TRUE(d.ok());
  auto s = d.Open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(LoginClear(*s, "reader", "shop", "pw").ok());
  dravodb::SchemaNames schema = {{"shop", {"orders", "customers"}}, {"admin", {"system.users"}}};
  auto info = LoadInfo(Context::Background(), *d.provider, *s, schema, true, "dravosqld_schemas");
  ASSERT_TRUE(info.ok()) << info.status().ToString();
  EXPECT_EQ((*info)->Version, "4.4.0");
  EXPECT_TRUE((*info)->IsAllowedCollection("shop", "orders", dravodb::kFind));
  EXPECT_FALSE((*info)->IsAllowedCollection("shop", "customers", dravodb::kFind));
  EXPECT_TRUE((*info)->IsVisibleCollection("shop", "customers"));  // listCollections on shop
  EXPECT_FALSE((*info)->IsVisibleDatabase("admin"));
  EXPECT_FALSE((*info)->IsAllowedCluster(dravodb::kInprog));
  EXPECT_FALSE((*info)->Databases.at("shop").Collections.at("orders").Indexes.empty());

  // A session nobody logged in has no identity to take privileges from.
  auto anon = d.Open();
  ASSERT_TRUE(anon);
  EXPECT_FALSE(LoadInfo(Context::Background(), *d.provider, *anon, schema, true, "x").ok());
}

// The commands of one name the peer received, as its command log lists them.
std::vector<D> Logged(dravodb::Session& s, const std::string& name) {
  auto log =
      s.Run(Context::Background(), "admin", D{{"dravoPeerCommandLog", int32_t{1}}, {"name", name}});
  EXPECT_TRUE(log.ok()) << log.status().ToString();
  std::vector<D> out;
  if (!log.ok()) return out;
  for (const auto& v : *dravodb::MemberAs<A>(*log, "commands")) {
    const D& entry = std::any_cast<const D&>(v);
    const D* cmd = dravodb::MemberAs<D>(entry, "command");
    out.push_back(cmd != nullptr ? *cmd : D{});
  }
  return out;
}

// Waits (a minute at most) until the peer's command log holds a command of the name.
void WaitLogged(dravodb::Session& s, const std::string& name) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (Logged(s, name).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(Logged(s, name).empty()) << "the peer never received " << name;
}

// A getMore held back by the peer is ended by KillOps from the session's other
// connection: with killOp before 4.0 (the getMore is interrupted), with killCursors
// from 4.0 on (the getMore, once let go, finds its cursor gone).
TEST(Sessions, KillOpsByServerVersion) {
  struct Case {
    const char* version;
    const char* kill;
    int32_t readerCode;
  };
  for (auto [version, kill, readerCode] :
       {Case{"3.6.0", "killOp", 11601}, Case{"4.4.0", "killCursors", 43}}) {
    Deployment d(2, {"--version", version});
    ASSERT_TRUE(d.ok());
    auto s = d.Open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(LoginClear(*s, "admin", "admin", "secret").ok());
    dravodb::Session& c = s->Commands();
    auto found =
        c.Run(Context::Background(), "shop", D{{"find", "orders"}, {"batchSize", int32_t{1}}});
    ASSERT_TRUE(found.ok()) << found.status().ToString();
    int64_t id = *dravodb::MemberAs<int64_t>(*dravodb::MemberAs<D>(*found, "cursor"), "id");
    ASSERT_TRUE(c.Run(Context::Background(), "admin",
                      D{{"dravoPeerFailPoint", "delay"},
                        {"mode", "alwaysOn"},
                        {"data", D{{"commands", A{std::string("getMore")}},
                                   {"blockTimeMS", int32_t{1500}}}}})
                    .ok());
    Status read;
    std::thread reader([&] {
      read = c.Run(Context::Background(), "shop", D{{"getMore", id}, {"collection", "orders"}})
                 .status();
    });
    WaitLogged(c, "getMore");
    Status killed = s->KillOps(Context::Background(), s->ClientAddresses());
    reader.join();
    EXPECT_TRUE(killed.ok()) << version << ": " << killed.ToString();
    const auto* e = read.As<driver::Error>();
    ASSERT_NE(e, nullptr) << version << ": " << read.ToString();
    EXPECT_EQ(e->Code, readerCode) << version << ": " << read.ToString();
    auto log = c.Run(Context::Background(), "admin",
                     D{{"dravoPeerCommandLog", int32_t{1}}, {"name", std::string(kill)}});
    ASSERT_TRUE(log.ok());
    EXPECT_EQ(dravodb::MemberAs<A>(*log, "commands")->size(), 1u) << version;
  }
}

Status FailPoint(dravodb::Session& s, const std::string& name, primitive::Any mode, D data) {
  return s
      .Run(Context::Background(), "admin",
           D{{"dravoPeerFailPoint", name}, {"mode", std::move(mode)}, {"data", std::move(data)}})
      .status();
}

// Waits (a minute at most) until the provider has finished `n` metadata loads.
void WaitForLoads(SqldSessionProvider& p, uint64_t n) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (p.MetadataLoads() < n && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(p.MetadataLoads(), n);
}

// Logins at once share one load of the cluster metadata through one administrative
// session: a login costs its own authentication and the user's own queries.
TEST(Sessions, LoginsShareTheClusterMetadata) {
  Deployment d(2, {"--log-commands"});
  ASSERT_TRUE(d.ok());
  dravodb::SchemaNames schema = {{"shop", {"orders", "customers"}}};
  auto admin = d.provider->AuthenticatedAdminSessionPrimary();
  ASSERT_TRUE(admin.ok());
  ASSERT_TRUE((*admin)
                  ->Run(Context::Background(), "admin",
                        D{{"dravoPeerReset", int32_t{1}}, {"failPoints", false}})
                  .ok());
  // The first metadata load is slow, so the other logins arrive while it runs.
  ASSERT_TRUE(
      FailPoint(**admin, "delay", D{{"times", int32_t{1}}},
                D{{"commands", A{std::string("listCollections")}}, {"blockTimeMS", int32_t{300}}})
          .ok());
  constexpr int kLogins = 12;
  std::vector<std::thread> logins;
  std::vector<Status> results(kLogins);
  for (int i = 0; i < kLogins; ++i) {
    logins.emplace_back([&, i] {
      auto s = d.provider->UserSession(Context::Background());
      if (!s.ok()) {
        results[i] = s.status();
        return;
      }
      results[i] = LoginClear(**s, "reader", "shop", "pw");
      if (results[i].ok()) {
        auto info = LoadInfo(Context::Background(), *d.provider, **s, schema, true, "x");
        results[i] = info.status();
        if (info.ok() && (*info)->Databases.at("shop").Collections.at("orders").Indexes.empty()) {
          results[i] = NewError("no indexes");
        }
      }
      (*s)->Close();
    });
  }
  for (auto& t : logins) t.join();
  for (const Status& st : results) EXPECT_TRUE(st.ok()) << st.ToString();
  EXPECT_EQ(Logged(**admin, "listCollections").size(), 1u);
  EXPECT_EQ(Logged(**admin, "listIndexes").size(), 2u);
  EXPECT_EQ(Logged(**admin, "ping").size(), 1u);       // the shared administrative session's
  EXPECT_EQ(Logged(**admin, "buildInfo").size(), 1u);  // the version is the deployment's

  // Past the refresh period the next login is served what is known, and the metadata
  // is loaded again in the background, once.
  d.provider->SetClusterInfoRefresh(std::chrono::milliseconds(0));
  uint64_t loads = d.provider->MetadataLoads();
  auto s = d.Open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(LoginClear(*s, "reader", "shop", "pw").ok());
  ASSERT_TRUE(LoadInfo(Context::Background(), *d.provider, *s, schema, true, "x").ok());
  WaitForLoads(*d.provider, loads + 1);
  EXPECT_EQ(Logged(**admin, "listCollections").size(), 2u);
  EXPECT_EQ(Logged(**admin, "ping").size(), 1u);

  // A load that could not list a database's collections serves no later login.
  ASSERT_TRUE(FailPoint(**admin, "errorCode", D{{"times", int32_t{1}}},
                        D{{"commands", A{std::string("listCollections")}}, {"errorCode", 6}})
                  .ok());
  const size_t before = Logged(**admin, "listCollections").size();
  auto login = [&] {
    auto s = d.Open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(LoginClear(*s, "reader", "shop", "pw").ok());
    ASSERT_TRUE(LoadInfo(Context::Background(), *d.provider, *s, schema, true, "x").ok());
  };
  loads = d.provider->MetadataLoads();
  login();  // the refresh period is 0: reloads in the background, and the listing fails
  WaitForLoads(*d.provider, loads + 1);
  d.provider->SetClusterInfoRefresh(std::chrono::hours(1));
  login();  // loads again
  login();  // served from the complete load
  EXPECT_EQ(Logged(**admin, "listCollections").size() - before, 2u);
}

// A login while the database does not answer the administrative commands (a client
// that logs in to send KILL while its statement waits on a stalled database) is served
// the cluster information already loaded, though past its refresh period.
TEST(Sessions, LoginsDoNotWaitForTheClusterMetadataOfAStalledDatabase) {
  Deployment d(2);
  ASSERT_TRUE(d.ok());
  dravodb::SchemaNames schema = {{"shop", {"orders"}}};
  {
    auto s = d.Open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(LoginClear(*s, "admin", "admin", "secret").ok());
    ASSERT_TRUE(LoadInfo(Context::Background(), *d.provider, *s, schema, true, "x").ok());
    s->Close();
  }
  auto admin = d.provider->AuthenticatedAdminSessionPrimary();
  ASSERT_TRUE(admin.ok());
  A held;
  for (const char* c :
       {"listDatabases", "listCollections", "listIndexes", "collStats", "buildInfo", "aggregate"}) {
    held.push_back(std::string(c));
  }
  ASSERT_TRUE(FailPoint(**admin, "delay", std::string("alwaysOn"),
                        D{{"commands", held}, {"blockTimeMS", int32_t{60000}}})
                  .ok());
  d.provider->SetClusterInfoRefresh(std::chrono::milliseconds(0));
  auto s = d.Open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(LoginClear(*s, "admin", "admin", "secret").ok());
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::seconds(30));
  auto info = LoadInfo(ctx, *d.provider, *s, schema, true, "x");
  cancel();
  EXPECT_TRUE(info.ok()) << info.status().ToString();
  EXPECT_TRUE(FailPoint(**admin, "delay", std::string("off"), D{}).ok());
}

// The caller's deadline reaches the database: the aggregate carries the time left as
// maxTimeMS, the database ends it there, and the wait ends with it instead of after
// the database's delay. The connection stays in step with the database and serves the
// next command.
TEST(Sessions, TheDeadlineEndsTheDatabaseWait) {
  Deployment d(1, {"--log-commands"});
  ASSERT_TRUE(d.ok());
  auto s = d.Open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(LoginClear(*s, "admin", "admin", "secret").ok());
  dravodb::Session& c = s->Commands();
  for (const char* command : {"aggregate", "getMore"}) {
    ASSERT_TRUE(FailPoint(c, "delay", std::string("alwaysOn"),
                          D{{"commands", A{std::string(command)}}, {"blockTimeMS", int32_t{5000}}})
                    .ok());
    auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::milliseconds(1000));
    auto start = std::chrono::steady_clock::now();
    Status failed;
    auto cur = c.Aggregate(ctx, "shop", "orders", {D{{"$sort", D{{"_id", int32_t{1}}}}}});
    if (cur.ok()) {
      D doc;
      while ((*cur)->Next(ctx, doc)) {
      }
      failed = (*cur)->Err();
      (*cur)->Close(Context::Background()).IgnoreError();
    } else {
      failed = cur.status();
    }
    auto took = std::chrono::steady_clock::now() - start;
    cancel();
    EXPECT_TRUE(failed.Is(ContextDeadlineExceeded())) << command << ": " << failed.ToString();
    // A wait never ends early; one that outlived the deadline would end with the
    // peer's answer after its delay, a success, not the deadline's error.
    EXPECT_GT(took, std::chrono::milliseconds(900)) << command;
    ASSERT_TRUE(FailPoint(c, "delay", std::string("off"), D{}).ok());
    // The one pooled connection still answers in order.
    auto count = Count(Context::Background(), c, "shop", "orders");
    ASSERT_TRUE(count.ok()) << command << ": " << count.status().ToString();
    EXPECT_GT(*count, 0);
  }
  std::vector<D> aggregates = Logged(c, "aggregate");
  ASSERT_FALSE(aggregates.empty());
  // The log gives numbers back in the type the peer chose for them.
  auto number = [](const D& cmd, std::string_view key) -> int64_t {
    const primitive::Any* v = dravodb::Member(cmd, key);
    if (v == nullptr) return -1;
    if (const auto* i = std::any_cast<int32_t>(v)) return *i;
    if (const auto* l = std::any_cast<int64_t>(v)) return *l;
    if (const auto* f = std::any_cast<double>(v)) return static_cast<int64_t>(*f);
    return -1;
  };
  // The time left when it was sent, however long the machine took to send it.
  EXPECT_GT(number(aggregates.front(), "maxTimeMS"), 0);
  EXPECT_LE(number(aggregates.front(), "maxTimeMS"), 1000);
  std::vector<D> getmores = Logged(c, "getMore");
  ASSERT_FALSE(getmores.empty());
  EXPECT_GT(number(getmores.front(), "maxTimeMS"), 0);
  // The cursor the timed-out getMore left open was killed.
  EXPECT_FALSE(Logged(c, "killCursors").empty());
}

// Stored schemas and sample flushes write through the driver's insert, which splits
// the documents by the server's batch limit.
TEST(Sessions, InsertsAreSplitIntoTheServersBatches) {
  Deployment d(2, {"--max-write-batch", "3", "--log-commands"});
  ASSERT_TRUE(d.ok());
  auto admin = d.provider->AuthenticatedAdminSessionPrimary();
  ASSERT_TRUE(admin.ok());
  std::vector<D> docs;
  for (int32_t i = 0; i < 7; ++i) docs.push_back(D{{"_id", i}, {"n", i}});
  Status st = (*admin)->Insert(Context::Background(), "scratch", "things", docs);
  ASSERT_TRUE(st.ok()) << st.ToString();
  std::vector<D> inserts = Logged(**admin, "insert");
  ASSERT_EQ(inserts.size(), 3u);
  std::vector<size_t> sizes;
  for (const D& cmd : inserts) {
    const A* batch = dravodb::MemberAs<A>(cmd, "documents");
    sizes.push_back(batch != nullptr ? batch->size() : 0);
    const D* wc = dravodb::MemberAs<D>(cmd, "writeConcern");
    EXPECT_TRUE(wc != nullptr && dravodb::TextMember(*wc, "w") == "majority");
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{3, 3, 1}));
  EXPECT_EQ(*Count(Context::Background(), **admin, "scratch", "things"), 7);
  // A duplicate key is the database's write error, reported.
  Status dup = (*admin)->Insert(Context::Background(), "scratch", "things", {D{{"_id", 1}}});
  ASSERT_FALSE(dup.ok());
  EXPECT_NE(dup.ToString().find("error inserting document(s)"), std::string::npos)
      << dup.ToString();
}

// A pooled connection that the database closed under its command (a restart, a
// failover, a command cut by its deadline or KILL) is dropped, and only it: the session
// goes on with its other connections, and a session whose connections the server logs
// in itself opens one in its place. A relayed login's connections cannot be replaced
// without the client: its session ends with the last of them, and reports that, so the
// server closes the SQL connection instead of failing every later statement.
TEST(Sessions, ALostConnectionIsDroppedAndReplacedWherePossible) {
  Deployment d(2);
  ASSERT_TRUE(d.ok());
  struct Case {
    bool relayed;
    int survived;  // losses after which the session still serves
  } cases[] = {{false, 3}, {true, 1}};
  for (const Case& c : cases) {
    auto s = d.Open();
    ASSERT_TRUE(s);
    Status login = c.relayed ? RelayLogin(*s, "other", "pw2", {"other", "admin"})
                             : LoginClear(*s, "other", "admin", "pw2");
    ASSERT_TRUE(login.ok()) << login.ToString();
    dravodb::Session& cmds = s->Commands();
    ASSERT_TRUE(Count(Context::Background(), cmds, "shop", "orders").ok());
    EXPECT_FALSE(s->MayHaveRunningOps());
    for (int lost = 1; lost <= 3; ++lost) {
      ASSERT_TRUE(FailPoint(cmds, "closeConnection", D{{"times", int32_t{1}}},
                            D{{"commands", A{std::string("count")}}})
                      .ok());
      EXPECT_FALSE(Count(Context::Background(), cmds, "shop", "orders").ok());
      // What the lost connection carried may still run.
      EXPECT_TRUE(s->MayHaveRunningOps());
      if (lost > c.survived) {
        EXPECT_NE(s->Err().ToString().find("connection is closed"), std::string::npos)
            << s->Err().ToString();
        EXPECT_FALSE(s->Validate(Context::Background()).ok());
        break;
      }
      EXPECT_TRUE(s->Err().ok()) << c.relayed << " " << lost << ": " << s->Err().ToString();
      ASSERT_TRUE(s->Validate(Context::Background()).ok());
      auto count = Count(Context::Background(), cmds, "shop", "orders");
      ASSERT_TRUE(count.ok()) << c.relayed << " " << lost << ": " << count.status().ToString();
      EXPECT_EQ(Users(*s), (std::vector<UserIdentity>{{"other", "admin"}}));
    }
    s->Close();
  }
}

// Operations may run while a pooled connection is out, and not once every command has
// been answered: only then does closing the session need to look for them.
TEST(Sessions, OperationsMayRunOnlyWhileAConnectionIsOut) {
  Deployment d;
  ASSERT_TRUE(d.ok());
  auto s = d.Open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(LoginClear(*s, "admin", "admin", "secret").ok());
  EXPECT_FALSE(s->MayHaveRunningOps());
  ASSERT_TRUE(Count(Context::Background(), s->Commands(), "shop", "orders").ok());
  EXPECT_FALSE(s->MayHaveRunningOps());
  auto c = s->Connection(Context::Background());
  ASSERT_TRUE(c.ok()) << c.status().ToString();
  EXPECT_TRUE(s->MayHaveRunningOps());
  (*c)->Close().IgnoreError();
  EXPECT_FALSE(s->MayHaveRunningOps());
}

// A login with the cluster information known sends its authentication and one
// identity check per connection (the last with the privileges the information needs),
// and its close sends nothing: closing the connections ends their logins.
TEST(Sessions, ALoginSendsOnlyItsAuthenticationAndIdentityChecks) {
  Deployment d;
  ASSERT_TRUE(d.ok());
  auto admin = d.provider->AuthenticatedAdminSessionPrimary();
  ASSERT_TRUE(admin.ok());
  dravodb::SchemaNames schema = {{"shop", {"orders", "customers"}}};
  auto login = [&](int privileges_asked) {
    auto s = d.Open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(LoginClear(*s, "reader", "shop", "pw").ok());
    for (int i = 0; i < privileges_asked; ++i) {
      auto info = LoadInfo(Context::Background(), *d.provider, *s, schema, true, "x");
      ASSERT_TRUE(info.ok()) << info.status().ToString();
      EXPECT_TRUE((*info)->IsAllowedCollection("shop", "orders", dravodb::kFind));
      EXPECT_FALSE((*info)->IsAllowedCollection("shop", "customers", dravodb::kFind));
    }
    s->Close();
  };
  // Each login here is a full one: the connection the last one left is past its window.
  std::atomic<int> windows{0};
  d.provider->KeptLogins().SetClockForTest(
      [&] { return std::chrono::steady_clock::now() + windows.load() * kLoginReuseWindow; });
  login(1);  // loads the cluster information
  ASSERT_TRUE((*admin)
                  ->Run(Context::Background(), "admin",
                        D{{"dravoPeerCommandLog", int32_t{1}}, {"clear", true}})
                  .ok());
  ++windows;
  login(1);
  // One connection for the login, though the session may hold two: the second is
  // opened only when both are wanted at once. Its handshake carries the SCRAM start.
  const std::pair<const char*, size_t> kSent[] = {
      {"saslStart", 0}, {"saslContinue", 1}, {"connectionStatus", 1}, {"logout", 0},
      {"buildInfo", 0}, {"currentOp", 0},    {"listCollections", 0},  {"listIndexes", 0},
  };
  for (const auto& [name, n] : kSent) EXPECT_EQ(Logged(**admin, name).size(), n) << name;
  // A second load of the same login's information asks the database again.
  ++windows;
  login(2);
  EXPECT_EQ(Logged(**admin, "connectionStatus").size(), 3u);
}

// A login with a password takes the connection a session of the same credentials left
// (no authentication sent, only the identity check), never for other credentials, and
// only within the window since that connection's own login.
TEST(Sessions, AKeptLoginServesTheSameCredentialsOnlyWithinItsWindow) {
  Deployment d;
  ASSERT_TRUE(d.ok());
  auto admin = d.provider->AuthenticatedAdminSessionPrimary();
  ASSERT_TRUE(admin.ok());
  std::atomic<int> seconds{0};
  LoginConnections& kept = d.provider->KeptLogins();
  kept.SetClockForTest(
      [&] { return std::chrono::steady_clock::now() + std::chrono::seconds(seconds.load()); });
  dravodb::SchemaNames schema = {{"shop", {"orders", "customers"}}};
  struct Login {
    const char *user, *source, *password, *mech;
  };
  // What the database received for one login: the conversations it was sent (a full
  // login sends one step after its handshake: the saslContinue of the start the
  // handshake carried, or the saslStart of one the database did not take there).
  auto steps = [&] {
    return Logged(**admin, "saslStart").size() + Logged(**admin, "saslContinue").size();
  };
  auto login = [&](const Login& l, bool* ok) -> size_t {
    const size_t before = steps();
    auto s = d.Open();
    EXPECT_TRUE(s);
    if (!s) return 0;
    *ok = LoginClear(*s, l.user, l.source, l.password, l.mech).ok();
    if (*ok) {
      EXPECT_EQ(s->AuthenticatedUser(), (UserIdentity{l.user, l.source}));
      auto info = LoadInfo(Context::Background(), *d.provider, *s, schema, true, "x");
      EXPECT_TRUE(info.ok()) << info.status().ToString();
      if (info.ok() && std::string(l.user) == "reader") {
        EXPECT_TRUE((*info)->IsAllowedCollection("shop", "orders", dravodb::kFind));
        EXPECT_FALSE((*info)->IsAllowedCollection("shop", "customers", dravodb::kFind));
      }
      EXPECT_EQ(Users(*s), (std::vector<UserIdentity>{{l.user, l.source}}));
    }
    s->Close();
    return steps() - before;
  };
  const Login reader{"reader", "shop", "pw", "SCRAM-SHA-256"};
  bool ok = false;
  EXPECT_EQ(login(reader, &ok), 1u);
  ASSERT_TRUE(ok);
  EXPECT_EQ(kept.Size(), 1u);
  // Other credentials each go to the database, and a wrong password is refused there,
  // while the reader's connection waits.
  const struct {
    Login login;
    bool ok;
  } kOthers[] = {
      {{"reader", "shop", "wrong", "SCRAM-SHA-256"}, false},
      {{"reader", "shop", "pw ", "SCRAM-SHA-256"}, false},
      {{"reader", "admin", "pw", "SCRAM-SHA-256"}, false},
      {{"other", "admin", "pw", "SCRAM-SHA-256"}, false},
      {{"other", "admin", "pw2", "SCRAM-SHA-256"}, true},
  };
  for (const auto& c : kOthers) {
    EXPECT_EQ(login(c.login, &ok), 1u) << c.login.user << " " << c.login.password;
    EXPECT_EQ(ok, c.ok) << c.login.user << "@" << c.login.source << " " << c.login.password;
    EXPECT_EQ(kept.Reused(), 0u);
  }
  // The same user with another mechanism is another credential too.
  EXPECT_EQ(login({"reader", "shop", "pw", "SCRAM-SHA-1"}, &ok), 1u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(kept.Reused(), 0u);
  // The same credentials within the window: no conversation, and the database's word on
  // who is logged in and what they may do.
  EXPECT_EQ(login(reader, &ok), 0u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(kept.Reused(), 1u);
  // Wrong passwords meet the kept connection and are still refused by the database.
  EXPECT_EQ(login({"reader", "shop", "wrong", "SCRAM-SHA-256"}, &ok), 1u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(kept.Reused(), 1u);
  // The window runs from the connection's own login, not from its last use.
  seconds = static_cast<int>(kLoginReuseWindow.count()) - 1;
  EXPECT_EQ(login(reader, &ok), 0u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(kept.Reused(), 2u);
  seconds = static_cast<int>(kLoginReuseWindow.count());
  EXPECT_EQ(login(reader, &ok), 1u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(kept.Reused(), 2u);
  // Closing the provider ends the kept connections.
  EXPECT_GE(kept.Size(), 1u);
  d.provider->Close();
  EXPECT_EQ(kept.Size(), 0u);
}

// The handshakes the peer logged whose SCRAM start names `user`.
size_t SpeculativeStarts(dravodb::Session& admin, const std::string& user) {
  size_t n = 0;
  for (const char* name : {"hello", "isMaster", "ismaster"}) {
    for (const D& cmd : Logged(admin, name)) {
      const D* spec = dravodb::MemberAs<D>(cmd, "speculativeAuthenticate");
      const auto* payload = spec ? dravodb::MemberAs<primitive::Binary>(*spec, "payload") : nullptr;
      if (payload == nullptr) continue;
      const std::string text(payload->Data.begin(), payload->Data.end());
      if (text.find("n=" + user + ",") != std::string::npos) ++n;
    }
  }
  return n;
}

// A full login opens its connection with the SCRAM start in the handshake, so the
// database gets one saslContinue and no saslStart; a wrong password is refused there
// without the server being taken for gone, and a start the database does not answer
// in the handshake falls back to saslStart.
TEST(Sessions, AFullLoginStartsItsConversationInTheHandshake) {
  Deployment d;
  ASSERT_TRUE(d.ok());
  auto admin = d.provider->AuthenticatedAdminSessionPrimary();
  ASSERT_TRUE(admin.ok());
  auto clear = [&] {
    ASSERT_TRUE((*admin)
                    ->Run(Context::Background(), "admin",
                          D{{"dravoPeerCommandLog", int32_t{1}}, {"clear", true}})
                    .ok());
  };
  const struct {
    const char *user, *source, *password;
    bool ok;
    size_t speculative, starts, continues;  // what the database received
    const char* error;
  } kCases[] = {
      {"reader", "shop", "pw", true, 1, 0, 1, ""},
      {"other", "admin", "wrong", false, 1, 0, 1, "unable to authenticate conversation 0"},
      // The peer leaves an unknown user's start unanswered in the handshake: the
      // conversation then starts with saslStart, and fails there.
      {"nobody", "admin", "pw", false, 1, 1, 0, "unable to authenticate conversation 0"},
      {"other", "admin", "pw2", true, 1, 0, 1, ""},
  };
  for (const auto& c : kCases) {
    clear();
    auto s = d.Open();
    ASSERT_TRUE(s);
    Status st = LoginClear(*s, c.user, c.source, c.password);
    EXPECT_EQ(st.ok(), c.ok) << c.user << ": " << st.ToString();
    if (c.ok) {
      EXPECT_EQ(Users(*s), (std::vector<UserIdentity>{{c.user, c.source}}));
    } else {
      EXPECT_NE(st.ToString().find(c.error), std::string::npos) << st.ToString();
    }
    s->Close();
    EXPECT_EQ(SpeculativeStarts(**admin, c.user), c.speculative) << c.user;
    EXPECT_EQ(Logged(**admin, "saslStart").size(), c.starts) << c.user;
    EXPECT_EQ(Logged(**admin, "saslContinue").size(), c.continues) << c.user;
  }
  // A session that has not logged in holds nobody's connection.
  auto anon = d.Open();
  ASSERT_TRUE(anon);
  EXPECT_TRUE(Users(*anon).empty());
}

// The version is the deployment's: asked once, not by logins, their cluster information
// or KILL, and asked again when the cluster information is loaded again.
TEST(Sessions, TheVersionIsAskedOncePerDeployment) {
  Deployment d;
  ASSERT_TRUE(d.ok());
  auto admin = d.provider->AuthenticatedAdminSessionPrimary();
  ASSERT_TRUE(admin.ok());
  auto v = d.provider->Version(Context::Background());
  ASSERT_TRUE(v.ok()) << v.status().ToString();
  EXPECT_EQ(v->Version, "4.4.0");
  dravodb::SchemaNames schema = {{"shop", {"orders"}}};
  auto login = [&] {
    auto s = d.Open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(LoginClear(*s, "admin", "admin", "secret").ok());
    auto info = LoadInfo(Context::Background(), *d.provider, *s, schema, true, "x");
    ASSERT_TRUE(info.ok()) << info.status().ToString();
    EXPECT_EQ((*info)->Version, "4.4.0");
    EXPECT_TRUE(s->KillOps(Context::Background(), s->ClientAddresses()).ok());
    s->Close();
  };
  for (int i = 0; i < 3; ++i) login();
  EXPECT_EQ(Logged(**admin, "buildInfo").size(), 1u);
  EXPECT_EQ(d.provider->VersionCache().Fetches(), 1u);

  d.provider->SetClusterInfoRefresh(std::chrono::milliseconds(0));
  const uint64_t loads = d.provider->MetadataLoads();
  login();
  WaitForLoads(*d.provider, loads + 1);
  EXPECT_EQ(Logged(**admin, "buildInfo").size(), 2u);
}

TEST(Sessions, ClosedSessionFailsAtOnce) {
  Deployment d;
  ASSERT_TRUE(d.ok());
  auto s = d.Open();
  ASSERT_TRUE(s);
  s->Close();
  s->Close();
  auto c = s->Connection(Context::Background());
  ASSERT_FALSE(c.ok());
  EXPECT_NE(s->Err().ToString().find("closed connection pool"), std::string::npos);
}

}  // namespace
}  // namespace dravo::provider
