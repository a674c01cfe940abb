// The "dravosql_auth" plugin's Kerberos login end to end: a test-side MySQL
// client whose GSSAPI side is python3-gssapi, the server over a real session
// provider, the DravoDB test peer as the database and a private KDC. The peer has
// no GSSAPI, so an accepted login ends at its refusal and the client gets 1045;
// how far the exchange went shows what the server accepted.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "dravo-driver/x/dravo/driver/drivertest/peer.h"
#include "dravodb/provider/sessions.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/testkdc/testkdc.h"
#include "server/packet.h"
#include "server/server.h"

namespace dravo::server {
namespace {

// Just enough of a MySQL client for the plugin's messages.
class GssClient {
 public:
  explicit GssClient(const std::string& addr) {
    auto c = netconn::Dial(Context::Background(), "tcp", addr);
    if (!c.ok()) throw InternalFault("dial: " + c.status().ToString());
    conn_ = *c;
    conn_->SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(30)).IgnoreError();
  }
  std::optional<std::vector<uint8_t>> Read() {
    uint8_t h[4];
    if (!Full(h)) return std::nullopt;
    seq_ = static_cast<uint8_t>(h[3] + 1);
    std::vector<uint8_t> p(h[0] | (size_t{h[1]} << 8) | (size_t{h[2]} << 16));
    if (!Full(p)) return std::nullopt;
    return p;
  }
  void Write(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(payload.size()),
                              static_cast<uint8_t>(payload.size() >> 8),
                              static_cast<uint8_t>(payload.size() >> 16), seq_++};
    b.insert(b.end(), payload.begin(), payload.end());
    conn_->Write(b).err.IgnoreError();
  }
  // The greeting, then a handshake response naming the plugin.
  void Hello(const std::string& user) {
    if (!Read()) throw InternalFault("no greeting");
    std::vector<uint8_t> p;
    PutUint32(p, kClientProtocol41 | kClientSecureConnection | kClientPluginAuth);
    PutUint32(p, 1 << 24);
    p.push_back(33);
    p.insert(p.end(), 23, 0);
    p.insert(p.end(), user.begin(), user.end());
    p.push_back(0);
    p.push_back(0);
    const std::string plugin = "dravosql_auth";
    p.insert(p.end(), plugin.begin(), plugin.end());
    p.push_back(0);
    Write(p);
  }
  static std::vector<uint8_t> Token(const std::vector<uint8_t>& t) {
    std::vector<uint8_t> p = {0};
    PutUint32(p, static_cast<uint32_t>(t.size()));
    p.insert(p.end(), t.begin(), t.end());
    return p;
  }

 private:
  bool Full(std::span<uint8_t> b) {
    size_t done = 0;
    while (done < b.size()) {
      auto r = conn_->Read(b.subspan(done));
      done += r.n;
      if (!r.err.ok() && done < b.size()) return false;
    }
    return true;
  }
  netconn::ConnPtr conn_;
  uint8_t seq_ = 0;
};

uint16_t AuthErrCode(const std::vector<uint8_t>& p) {
  return p.size() >= 3 && p[0] == 0xFF ? static_cast<uint16_t>(p[1] | (p[2] << 8)) : 0;
}

// These tests only log in: the query layer answers every command as unknown.
class LoginOnlyHandler final : public ConnHandler {
 public:
  Status Open(const ContextPtr&, Conn&) override { return Status::OK(); }
  Status UseDB(Conn& conn, const std::string& db) override {
    conn.process().SetDB(db);
    return Status::OK();
  }
  Status Dispatch(const ContextPtr&, Conn&, uint8_t, std::span<const uint8_t>) override {
    return mysqlerrors::Defaultf(mysqlerrors::ErUnknownComError);
  }
};

class GssapiPlugin : public testing::Test {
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
    ::setenv("KRB5_KTNAME", ("FILE:" + *kt).c_str(), 1);
    ::setenv("KRB5CCNAME", ("FILE:" + kdc_->dir() + "/server.cc").c_str(), 1);
    auto cache = kdc_->Kinit("alice", "alice-pw", "alice.cc");
    ASSERT_TRUE(cache.ok()) << cache.status().ToString();
    cache_ = *cache;
    auto dir = drivertest::PeerDir();
    ASSERT_TRUE(dir.ok()) << dir.status().ToString();
    auto peer =
        drivertest::PeerProcess::Start({"--data", *dir + "/sample-data", "--auth", "admin:secret"});
    ASSERT_TRUE(peer.ok()) << peer.status().ToString();
    peer_ = peer->release();
  }
  static void TearDownTestSuite() {
    delete peer_;
    delete kdc_;
  }

  void SetUp() override {
    ASSERT_NE(peer_, nullptr);
    provider::ProviderConfig pc;
    pc.uri = peer_->address();
    pc.securityEnabled = true;
    pc.username = "admin";
    pc.password = "secret";
    auto provider = provider::NewSqldSessionProvider(pc);
    ASSERT_TRUE(provider.ok()) << provider.status().ToString();
    provider_ = *provider;

    config::Config cfg = config::Default();
    cfg.net.port = 0;
    char tmpl[] = "/tmp/dravogssXXXXXX";
    dir_ = mkdtemp(tmpl);
    cfg.net.unix_domain_socket.path_prefix = dir_;
    cfg.security.enabled = true;
    cfg.security.gssapi.service_name = "dravosql";  // the host is the first bind address
    auto [ctx, cancel] = WithCancel(Context::Background());
    ctx_ = ctx;
    ServerOptions opts;
    opts.sessionProvider = provider_;
    opts.handlers = [] { return std::make_unique<LoginOnlyHandler>(); };
    auto s = Server::New(ctx, cancel, cfg, std::move(opts));
    ASSERT_TRUE(s.ok()) << s.status().ToString();
    server_ = *s;
    runner_ = std::thread([this] { server_->Run(ctx_); });
    addr_ = server_->ListenerAddrs().at(0);
  }
  void TearDown() override {
    if (server_) {
      server_->Close();
      runner_.join();
    }
    if (provider_) provider_->Close();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  struct Outcome {
    int more_data = 0;           // more-data packets the server sent
    std::vector<uint8_t> start;  // the first of them
    std::vector<uint8_t> last;   // the packet that ended the login
  };
  // Alice's login, the client delegating or not.
  Outcome Login(bool delegate) {
    Outcome o;
    testkdc::GssPeer::Options opts;
    opts.service = "dravosql@127.0.0.1";
    opts.delegate = delegate;
    opts.env = {{"KRB5CCNAME", cache_}};
    auto gss = testkdc::GssPeer::Start(*kdc_, opts);
    EXPECT_TRUE(gss.ok()) << gss.status().ToString();
    if (!gss.ok()) return o;
    GssClient c(addr_);
    c.Hello("alice?mechanism=GSSAPI");
    bool complete = false;
    for (int i = 0; i < 10; ++i) {
      auto p = c.Read();
      if (!p || p->empty() || (*p)[0] != 0x01) {
        o.last = p.value_or(std::vector<uint8_t>{});
        break;
      }
      if (o.more_data++ == 0) {
        o.start = *p;
        auto first = (*gss)->Step({});
        EXPECT_TRUE(first.ok()) << first.status().ToString();
        if (!first.ok()) break;
        c.Write(GssClient::Token(first->token));
        continue;
      }
      std::vector<uint8_t> token(p->begin() + 5, p->end());
      if (!complete) {
        auto step = (*gss)->Step(token);
        EXPECT_TRUE(step.ok()) << step.status().ToString();
        if (!step.ok()) break;
        complete = step->complete;
        c.Write(GssClient::Token(step->token));
        continue;
      }
      auto offer = (*gss)->Unwrap(token);
      EXPECT_TRUE(offer.ok()) << offer.status().ToString();
      if (!offer.ok()) break;
      EXPECT_EQ(*offer, (std::vector<uint8_t>{1, 0, 0, 0}));
      // The name in the answer is not what the server takes as the identity.
      std::vector<uint8_t> answer = {1, 0, 0, 0, 'a', 'd', 'm', 'i', 'n'};
      auto wrapped = (*gss)->Wrap(answer);
      EXPECT_TRUE(wrapped.ok());
      if (!wrapped.ok()) break;
      c.Write(GssClient::Token(*wrapped));
    }
    return o;
  }

  static testkdc::Kdc* kdc_;
  static drivertest::PeerProcess* peer_;
  static std::string cache_;
  std::shared_ptr<provider::SqldSessionProvider> provider_;
  std::string dir_, addr_;
  ContextPtr ctx_;
  std::shared_ptr<Server> server_;
  std::thread runner_;
};

testkdc::Kdc* GssapiPlugin::kdc_ = nullptr;
drivertest::PeerProcess* GssapiPlugin::peer_ = nullptr;
std::string GssapiPlugin::cache_;

TEST_F(GssapiPlugin, DelegatedLoginIsAcceptedAndReachesTheDatabase) {
  Outcome o = Login(true);
  std::vector<uint8_t> start = {0x01, 'G', 'S', 'S', 'A', 'P', 'I', 0, 1, 0, 0, 0};
  EXPECT_EQ(o.start, start);
  // The start, the server's context token, the wrapped offer: the context was
  // accepted and the client's answer read. The peer then refuses the mechanism
  // for the database login (code 334), and the client is denied.
  EXPECT_EQ(o.more_data, 3);
  EXPECT_EQ(AuthErrCode(o.last), 1045);
}

TEST_F(GssapiPlugin, WithoutDelegationTheContextIsRefused) {
  Outcome o = Login(false);
  // Refused once the context completes: the client never sees the offer.
  EXPECT_EQ(o.more_data, 1);
  EXPECT_EQ(AuthErrCode(o.last), 1045);
}

TEST_F(GssapiPlugin, ShortTokenPacket) {
  for (std::vector<uint8_t> bad : {std::vector<uint8_t>{0, 1, 0, 0},  // four bytes
                                   std::vector<uint8_t>{0, 9, 0, 0, 0, 'x'}}) {
    GssClient d(addr_);
    d.Hello("alice?mechanism=GSSAPI");
    ASSERT_TRUE(d.Read().has_value());
    d.Write(bad);
    auto end = d.Read();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(AuthErrCode(*end), 1045);
  }
}

}  // namespace
}  // namespace dravo::server
