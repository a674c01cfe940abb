#include "openssl/conn.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/sslerr.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "openssl/dial.h"
#include "openssl/init.h"
#include "openssl/testing/test_pki.h"
#include "openssl/tickets.h"

namespace dravo::openssl {
namespace {

using namespace std::chrono_literals;
using testing::Pki;
using testing::TestPki;

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

CtxPtr ServerCtx(const std::string& bundle, const std::string& ca = "") {
  auto ctx = NewCtx();
  EXPECT_TRUE(ctx.ok());
  const Pki& pki = TestPki();
  EXPECT_TRUE((*ctx)->UseCertificateChainFile(pki.Path(bundle)).ok());
  EXPECT_TRUE((*ctx)->UsePrivateKeyFile(pki.Path(bundle), FiletypePEM).ok());
  if (!ca.empty()) {
    EXPECT_TRUE((*ctx)->LoadVerifyLocations(pki.Path(ca), "").ok());
    (*ctx)->SetVerify(VerifyPeer, nullptr);
  }
  return *ctx;
}

CtxPtr ClientCtx(bool verify = true) {
  auto ctx = NewCtx();
  EXPECT_TRUE(ctx.ok());
  if (verify) {
    EXPECT_TRUE((*ctx)->LoadVerifyLocations(TestPki().Path("ca.pem"), "").ok());
    (*ctx)->SetVerify(VerifyPeer, nullptr);
  }
  return *ctx;
}

struct Pair {
  std::shared_ptr<Conn> client;
  std::shared_ptr<Conn> server;
  Status client_err;
  Status server_err;
};

Pair Handshake(const CtxPtr& client_ctx, const CtxPtr& server_ctx, const std::string& sni = "") {
  auto sockets = netconn::SocketPair();
  EXPECT_TRUE(sockets.ok());
  Pair p;
  p.client = *Conn::Client(sockets->first, client_ctx);
  p.server = *Conn::Server(sockets->second, server_ctx);
  if (!sni.empty()) {
    EXPECT_TRUE(p.client->SetTlsExtHostName(sni).ok());
  }
  std::thread server([&] {
    p.server_err = p.server->Handshake();
    // A refused client must not leave the other side waiting for more.
    if (!p.server_err.ok()) p.server->UnderlyingConn()->Close().IgnoreError();
  });
  p.client_err = p.client->Handshake();
  if (!p.client_err.ok()) p.client->UnderlyingConn()->Close().IgnoreError();
  server.join();
  return p;
}

// A socket that records how many reads run at once.
class CountingConn : public netconn::Conn {
 public:
  explicit CountingConn(netconn::ConnPtr inner) : inner_(std::move(inner)) {}
  netconn::IoResult Read(std::span<uint8_t> buf) override {
    int now = ++active;
    int seen = max_active.load();
    while (now > seen && !max_active.compare_exchange_weak(seen, now)) {
    }
    ++reads;
    auto r = inner_->Read(buf);
    --active;
    return r;
  }
  netconn::IoResult Write(std::span<const uint8_t> buf) override { return inner_->Write(buf); }
  Status Close() override { return inner_->Close(); }
  std::string LocalAddr() const override { return inner_->LocalAddr(); }
  std::string RemoteAddr() const override { return inner_->RemoteAddr(); }
  Status SetDeadline(std::optional<SteadyTime> t) override { return inner_->SetDeadline(t); }
  Status SetReadDeadline(std::optional<SteadyTime> t) override {
    return inner_->SetReadDeadline(t);
  }
  Status SetWriteDeadline(std::optional<SteadyTime> t) override {
    return inner_->SetWriteDeadline(t);
  }

  std::atomic<int> active{0};
  std::atomic<int> max_active{0};
  std::atomic<int> reads{0};

 private:
  netconn::ConnPtr inner_;
};

// Waits (a minute at most) for `cond`, which another thread makes true.
template <typename F>
bool WaitFor(F cond) {
  const auto until = std::chrono::steady_clock::now() + 1min;
  while (!cond() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  return cond();
}

// A client and server handshaken over a socket pair, the client's socket counting its
// reads.
struct CountedPair {
  std::shared_ptr<CountingConn> counting;
  std::shared_ptr<Conn> client;
  std::shared_ptr<Conn> server;
};

CountedPair HandshakeCounted() {
  auto sockets = netconn::SocketPair();
  EXPECT_TRUE(sockets.ok());
  CountedPair p;
  p.counting = std::make_shared<CountingConn>(sockets->first);
  p.client = *Conn::Client(p.counting, ClientCtx());
  p.server = *Conn::Server(sockets->second, ServerCtx("server_bundle.pem"));
  std::thread hs([&] { EXPECT_TRUE(p.server->Handshake().ok()); });
  EXPECT_TRUE(p.client->Handshake().ok());
  hs.join();
  return p;
}

std::string ReadText(netconn::Conn& c, size_t n) {
  std::string out;
  while (out.size() < n) {
    uint8_t buf[64];
    auto r = c.Read(buf);
    if (!r.err.ok()) break;
    out.append(reinterpret_cast<char*>(buf), r.n);
  }
  return out;
}

TEST(TlsConn, HandshakeVerifiesAndCarriesDataBothWays) {
  Pair p = Handshake(ClientCtx(), ServerCtx("server_bundle.pem"), "localhost");
  ASSERT_TRUE(p.client_err.ok()) << p.client_err.ToString();
  ASSERT_TRUE(p.server_err.ok()) << p.server_err.ToString();
  EXPECT_EQ(p.server->GetServername(), "localhost");
  EXPECT_TRUE(p.client->VerifyHostname("localhost").ok());
  EXPECT_TRUE(p.client->GetVerifyResults().ok());
  EXPECT_TRUE(p.client->CurrentCipher().ok());
  EXPECT_EQ(p.server->PeerCertificate().status().ToString(), "no peer certificate found");

  auto w = p.client->Write(Bytes("hello"));
  EXPECT_EQ(w.n, 5u);
  EXPECT_TRUE(w.err.ok());
  EXPECT_EQ(ReadText(*p.server, 5), "hello");
  EXPECT_TRUE(p.server->Write(Bytes("world")).err.ok());
  EXPECT_EQ(ReadText(*p.client, 5), "world");

  auto state = p.client->GetConnectionState();
  ASSERT_NE(state.Certificate, nullptr);
  EXPECT_EQ(state.Certificate->GetSubjectName()->GetEntry(NID_commonName).first, "localhost");
  EXPECT_FALSE(state.CertificateChain.empty());
  EXPECT_FALSE(state.SessionReused);

  // Empty buffers return at once, also after Close.
  EXPECT_EQ(p.client->Read({}).n, 0u);
  EXPECT_TRUE(p.client->Close().ok());
  EXPECT_TRUE(p.client->Close().ok());
  EXPECT_TRUE(p.client->Write({}).err.ok());
  EXPECT_TRUE(p.client->Read(std::span<uint8_t>()).err.ok());
  uint8_t buf[8];
  EXPECT_TRUE(p.client->Read(buf).err.Is(netconn::ErrEOF()));
  EXPECT_EQ(p.client->Write(Bytes("x")).err.ToString(), "connection closed");
  EXPECT_EQ(p.client->PeerCertificate().status().ToString(), "connection closed");
  EXPECT_EQ(p.client->Handshake(), ErrUnexpectedEOF());

  // The server sees the close_notify: end of stream, then its own writes are refused.
  EXPECT_TRUE(p.server->Read(buf).err.Is(netconn::ErrEOF()));
  EXPECT_EQ(p.server->Write(Bytes("x")).err.ToString(), "connection closed");
}

TEST(TlsConn, VerificationFailuresFailTheHandshake) {
  struct Case {
    const char* bundle;
    VerifyResult code;
  } cases[] = {
      {"self_bundle.pem", DepthZeroSelfSignedCert},
      {"expired_bundle.pem", CertHasExpired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    Pair p = Handshake(ClientCtx(), ServerCtx(c.bundle));
    EXPECT_FALSE(p.client_err.ok());
    EXPECT_NE(p.client_err.ToString().find("certificate verify failed"), std::string::npos)
        << p.client_err.ToString();
    EXPECT_EQ(p.client->GetVerifyResult(), c.code);
    EXPECT_FALSE(p.server_err.ok());
  }
  // Without verification the same certificate is accepted.
  Pair p = Handshake(ClientCtx(false), ServerCtx("self_bundle.pem"));
  EXPECT_TRUE(p.client_err.ok()) << p.client_err.ToString();
  EXPECT_EQ(p.client->GetVerifyResults().ToString(), "self-signed certificate");
}

TEST(TlsConn, RevocationListRefusesARevokedCertificate) {
  CtxPtr client = ClientCtx();
  CertificateStore store = client->GetCertificateStore();
  ASSERT_TRUE(store.SetFlags(CRLCheck).ok());
  auto lookup = store.AddLookup(X509_LOOKUP_file());
  ASSERT_TRUE(lookup.ok());
  ASSERT_TRUE(lookup->LoadCRLFile(TestPki().Path("crl.pem")).ok());
  EXPECT_FALSE(lookup->LoadCRLFile(TestPki().Path("empty.pem")).ok());

  Pair revoked = Handshake(client, ServerCtx("revoked_bundle.pem"));
  EXPECT_FALSE(revoked.client_err.ok());
  EXPECT_EQ(revoked.client->GetVerifyResult(), CertRevoked);
  Pair good = Handshake(client, ServerCtx("server_bundle.pem"));
  EXPECT_TRUE(good.client_err.ok()) << good.client_err.ToString();
}

TEST(TlsConn, ClientCertificateRequestedButOptional) {
  CtxPtr server = ServerCtx("server_bundle.pem", "ca.pem");
  // No client certificate: accepted.
  Pair anonymous = Handshake(ClientCtx(), server);
  EXPECT_TRUE(anonymous.server_err.ok()) << anonymous.server_err.ToString();
  // A verified client certificate is seen by the server.
  CtxPtr with_cert = ClientCtx();
  ASSERT_TRUE(with_cert->UseCertificateChainFile(TestPki().Path("client_bundle.pem")).ok());
  ASSERT_TRUE(with_cert->UsePrivateKeyFile(TestPki().Path("client_bundle.pem"), FiletypePEM).ok());
  Pair named = Handshake(with_cert, server);
  ASSERT_TRUE(named.server_err.ok()) << named.server_err.ToString();
  auto peer = named.server->PeerCertificate();
  ASSERT_TRUE(peer.ok());
  auto subject = (*peer)->X509NamePrintEx();
  ASSERT_TRUE(subject.ok());
  EXPECT_EQ(std::string(subject->begin(), subject->end()), "CN=client,OU=test,O=dravo");
  // One that does not verify is refused by the server.
  CtxPtr self_signed = ClientCtx();
  ASSERT_TRUE(self_signed->UseCertificateChainFile(TestPki().Path("self_bundle.pem")).ok());
  ASSERT_TRUE(self_signed->UsePrivateKeyFile(TestPki().Path("self_bundle.pem"), FiletypePEM).ok());
  Pair refused = Handshake(self_signed, server);
  EXPECT_FALSE(refused.server_err.ok());
}

TEST(TlsConn, MinimumProtocolVersions) {
  CtxPtr server12 = ServerCtx("server_bundle.pem");
  ASSERT_TRUE(server12->SetMinProtoVersion(TLS1_2_VERSION).ok());
  CtxPtr client11 = ClientCtx(false);
  ASSERT_TRUE(client11->SetCipherList("DEFAULT:@SECLEVEL=0").ok());
  SSL_CTX_set_max_proto_version(client11->native(), TLS1_1_VERSION);
  EXPECT_FALSE(Handshake(client11, server12).server_err.ok());

  CtxPtr server10 = ServerCtx("server_bundle.pem");
  ASSERT_TRUE(server10->SetMinProtoVersion(TLS1_VERSION).ok());
  ASSERT_TRUE(server10->SetCipherList("HIGH:!EXPORT:!aNULL@STRENGTH:@SECLEVEL=0").ok());
  CtxPtr client10 = ClientCtx(false);
  ASSERT_TRUE(client10->SetCipherList("DEFAULT:@SECLEVEL=0").ok());
  SSL_CTX_set_max_proto_version(client10->native(), TLS1_VERSION);
  Pair p = Handshake(client10, server10);
  ASSERT_TRUE(p.server_err.ok()) << p.server_err.ToString();
  EXPECT_EQ(p.server->ProtocolVersion(), "TLSv1");

  // An SSL 3.0-only client finds no server.
  auto ssl3 = NewCtxWithVersion(SSLv3);
  ASSERT_TRUE(ssl3.ok());
  EXPECT_FALSE(Handshake(*ssl3, ServerCtx("server_bundle.pem")).client_err.ok());
}

TEST(TlsConn, CloseWhileAnotherTaskReadsGivesAnErrorNotEndOfStream) {
  CountedPair p = HandshakeCounted();
  ASSERT_EQ(p.counting->active.load(), 0);
  netconn::IoResult r;
  std::thread reader([&] {
    uint8_t buf[16];
    r = p.client->Read(buf);
  });
  // The close comes while the reader waits on the socket.
  EXPECT_TRUE(WaitFor([&] { return p.counting->active.load() == 1; }));
  EXPECT_TRUE(p.client->Close().ok());
  reader.join();
  EXPECT_FALSE(r.err.ok());
  EXPECT_FALSE(r.err.Is(netconn::ErrEOF())) << r.err.ToString();
}

TEST(TlsConn, SocketEndDuringHandshakeAndRead) {
  auto sockets = netconn::SocketPair();
  ASSERT_TRUE(sockets.ok());
  auto client = *Conn::Client(sockets->first, ClientCtx());
  ASSERT_TRUE(sockets->second->Close().ok());
  EXPECT_EQ(client->Handshake(), ErrUnexpectedEOF());

  Pair p = Handshake(ClientCtx(), ServerCtx("server_bundle.pem"));
  ASSERT_TRUE(p.client_err.ok());
  ASSERT_TRUE(p.server->UnderlyingConn()->Close().ok());  // no close_notify
  uint8_t buf[8];
  auto r = p.client->Read(buf);
  EXPECT_TRUE(r.err.Is(netconn::ErrEOF()) || !r.err.ok()) << r.err.ToString();
  EXPECT_EQ(p.client->Write(Bytes("x")).err.ToString(), "connection closed");
}

TEST(TlsConn, ReadDeadlineReachesEveryWaiterAndTheConnectionStaysOpen) {
  Pair p = Handshake(ClientCtx(), ServerCtx("server_bundle.pem"));
  ASSERT_TRUE(p.client_err.ok());
  ASSERT_TRUE(p.client->SetReadDeadline(DeadlineAfter(50ms)).ok());
  std::vector<Status> errs(3);
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&, i] {
      uint8_t buf[8];
      errs[i] = p.client->Read(buf).err;
    });
  }
  for (auto& t : readers) t.join();
  for (const Status& e : errs) EXPECT_TRUE(e.Is(netconn::ErrTimeout())) << e.ToString();
  ASSERT_TRUE(p.client->SetReadDeadline(std::nullopt).ok());
  ASSERT_TRUE(p.server->Write(Bytes("late")).err.ok());
  EXPECT_EQ(ReadText(*p.client, 4), "late");
}

TEST(TlsConn, ManyConcurrentHandshakes) {
  CtxPtr client = ClientCtx();
  CtxPtr server = ServerCtx("server_bundle.pem");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 32; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        Pair p = Handshake(client, server);
        if (!p.client_err.ok() || !p.server_err.ok()) ++failures;
        p.client->Close().IgnoreError();
        p.server->Close().IgnoreError();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// A key manager with one current key and switches for the cases of the callback.
class Keys : public TicketKeyManager {
 public:
  Keys() {
    key_.Name.fill(7);
    key_.CipherKey.assign(32, 1);
    key_.HMACKey.assign(32, 2);
  }
  std::optional<TicketKey> Current() override {
    if (!current) return std::nullopt;
    return key_;
  }
  bool Expired(const TicketName&) override { return expired; }
  std::optional<TicketKey> Lookup(const TicketName& name) override {
    if (!lookup || name != key_.Name) return std::nullopt;
    return key_;
  }
  std::optional<TicketKey> New() override { return std::nullopt; }
  bool ShouldRenew(const TicketName&) override { return false; }

  bool current = true;
  bool lookup = true;
  bool expired = false;

 private:
  TicketKey key_;
};

// Makes one connection, reads the tickets the server sends after the handshake, and
// returns the session; then resumes with it and reports whether the session was reused.
bool ResumeWith(const CtxPtr& client, const CtxPtr& server) {
  Pair first = Handshake(client, server);
  EXPECT_TRUE(first.client_err.ok());
  EXPECT_TRUE(first.server->Write(Bytes("t")).err.ok());
  EXPECT_EQ(ReadText(*first.client, 1), "t");
  auto session = first.client->GetSession();
  EXPECT_TRUE(session.ok());
  auto sockets = netconn::SocketPair();
  auto c = *Conn::Client(sockets->first, client);
  auto s = *Conn::Server(sockets->second, server);
  EXPECT_TRUE(c->setSession(*session).ok());
  std::thread t([&] { EXPECT_TRUE(s->Handshake().ok()); });
  EXPECT_TRUE(c->Handshake().ok());
  t.join();
  return c->SessionReused();
}

TEST(TlsConn, SessionTicketsFromOpenSSLAndFromAKeyManager) {
  CtxPtr server = ServerCtx("server_bundle.pem");
  CtxPtr client = ClientCtx();
  EXPECT_TRUE(ResumeWith(client, server));

  auto keys = std::make_shared<Keys>();
  auto store = std::make_shared<TicketStore>();
  store->Keys = keys;
  server->SetTicketStore(store);
  EXPECT_TRUE(ResumeWith(client, server));
  keys->lookup = false;
  EXPECT_FALSE(ResumeWith(client, server));
  keys->lookup = true;
  keys->expired = true;
  EXPECT_FALSE(ResumeWith(client, server));
  keys->expired = false;
  keys->current = false;  // no ticket is issued; the handshake still completes
  Pair p = Handshake(client, server);
  EXPECT_TRUE(p.client_err.ok());
  EXPECT_EQ(TicketKeyCallback(p.server->native(), nullptr, nullptr, nullptr, nullptr, 5),
            ticket_resp_error);
  server->SetTicketStore(nullptr);
  EXPECT_TRUE(ResumeWith(client, server));

  EXPECT_EQ(p.client->setSession(Bytes("junk"))
                .ToString()
                .rfind("unable to load session: SSL errors: ", 0),
            0u);
}

TEST(TlsConn, VerifyCallbacksOverrideOpenSSLsVerdict) {
  CtxPtr client = ClientCtx();
  int calls = 0;
  client->SetVerifyCallback([&](bool, CertificateStoreCtx& store) {
    ++calls;
    EXPECT_NE(store.GetCurrentCert(), nullptr);
    return true;
  });
  EXPECT_EQ(client->VerifyMode(), VerifyPeer);
  Pair accepted = Handshake(client, ServerCtx("self_bundle.pem"));
  EXPECT_TRUE(accepted.client_err.ok()) << accepted.client_err.ToString();
  EXPECT_GT(calls, 0);

  // The connection's own callback replaces the context's.
  auto sockets = netconn::SocketPair();
  auto c = *Conn::Client(sockets->first, ClientCtx());
  auto s = *Conn::Server(sockets->second, ServerCtx("server_bundle.pem"));
  c->SetVerifyCallback([](bool, CertificateStoreCtx&) { return false; });
  EXPECT_EQ(c->VerifyMode(), VerifyPeer);
  std::thread t([&] {
    s->Handshake().IgnoreError();
    s->UnderlyingConn()->Close().IgnoreError();
  });
  EXPECT_FALSE(c->Handshake().ok());
  c->UnderlyingConn()->Close().IgnoreError();
  t.join();
  c->SetVerify(VerifyPeer, nullptr);
  EXPECT_FALSE(c->GetVerifyCallback());
}

TEST(TlsConn, ServerNameCallbackSeesTheRequestedName) {
  CtxPtr server = ServerCtx("server_bundle.pem");
  std::string seen;
  server->SetTLSExtServernameCallback([&](SSL& ssl) {
    seen = ssl.GetServername();
    return SSLTLSExtErrOK;
  });
  Pair p = Handshake(ClientCtx(), server, "db.wild.test");
  EXPECT_TRUE(p.server_err.ok());
  EXPECT_EQ(seen, "db.wild.test");
  Pair none = Handshake(ClientCtx(), server);
  EXPECT_EQ(none.server->GetServername(), "");
}

TEST(TlsConn, EncryptedPrivateKeys) {
  const Pki& pki = TestPki();
  auto ctx = *NewCtx();
  ASSERT_TRUE(ctx->UseCertificateChainFile(pki.Path("server_enc_bundle.pem")).ok());
  EXPECT_TRUE(
      ctx->UsePrivateKeyFileWithPassword(pki.Path("server_enc_bundle.pem"), FiletypePEM, "secret")
          .ok());
  EXPECT_TRUE(ctx->CheckPrivateKey().ok());
  Status wrong =
      (*NewCtx())->UsePrivateKeyFileWithPassword(pki.Path("server_enc.key"), FiletypePEM, "nope");
  EXPECT_EQ(wrong.ToString().rfind("SSL errors: ", 0), 0u) << wrong.ToString();

  // OpenSSL's password buffer holds 1023 characters and the terminator: a password of
  // exactly the buffer's size is not passed.
  auto key_pem = testing::ReadFile(pki.Path("server.key"));
  BIO* in = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  ASSERT_NE(key, nullptr);
  for (size_t len : {size_t{PEM_BUFSIZE - 1}, size_t{PEM_BUFSIZE}}) {
    std::string password(len, 'p');
    std::string path = pki.Path("long_" + std::to_string(len) + ".key");
    BIO* out = BIO_new_file(path.c_str(), "w");
    ASSERT_EQ(PEM_write_bio_PKCS8PrivateKey(out, key, EVP_aes_256_cbc(), password.data(),
                                            static_cast<int>(password.size()), nullptr, nullptr),
              1);
    BIO_free(out);
    Status s = (*NewCtx())->UsePrivateKeyFileWithPassword(path, FiletypePEM, password);
    EXPECT_EQ(s.ok(), len < PEM_BUFSIZE) << len << ": " << s.ToString();
  }
  EVP_PKEY_free(key);
}

TEST(TlsConn, DialSendsTheHostAndChecksIt) {
  auto listener = netconn::Listen("tcp", "127.0.0.1:0");
  ASSERT_TRUE(listener.ok());
  std::string port = (*listener)->Addr().substr((*listener)->Addr().rfind(':') + 1);
  std::vector<std::string> names;
  std::thread server([&] {
    CtxPtr good = ServerCtx("server_bundle.pem");
    for (int i = 0; i < 4; ++i) {
      auto sock = (*listener)->Accept();
      if (!sock.ok()) return;
      auto s = *Conn::Server(*sock, good);
      if (s->Handshake().ok()) names.push_back(s->GetServername());
      uint8_t buf[1];
      s->Read(buf).err.IgnoreError();
      s->Close().IgnoreError();
    }
  });
  auto ok = Dial("tcp", "127.0.0.1:" + port, ClientCtx(), 0);
  ASSERT_TRUE(ok.ok()) << ok.status().ToString();
  (*ok)->Close().IgnoreError();
  auto mismatch = Dial("tcp", "localhost:" + port, ClientCtx(), DisableSNI);
  ASSERT_TRUE(mismatch.ok()) << mismatch.status().ToString();
  (*mismatch)->Close().IgnoreError();
  auto wrong_host = Dial("tcp", "127.0.0.2:" + port, ClientCtx(), 0);
  EXPECT_FALSE(wrong_host.ok());
  auto skipped =
      Dial("tcp", "127.0.0.1:" + port, ClientCtx(), InsecureSkipHostVerification | DisableSNI);
  EXPECT_TRUE(skipped.ok()) << skipped.status().ToString();
  if (skipped.ok()) (*skipped)->Close().IgnoreError();
  EXPECT_FALSE(Dial("tcp", "127.0.0.1", ClientCtx(), 0).ok());
  (*listener)->Close().IgnoreError();
  server.join();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "127.0.0.1");
  EXPECT_EQ(names[1], "");
}

}  // namespace
}  // namespace dravo::openssl

namespace dravo::openssl {
namespace {

// The number of reads the TLS object made from its input buffer that found nothing.
long CountEmptyReads(BIO* b, int oper, const char*, size_t, int, long, int ret, size_t*) {
  if (oper == (BIO_CB_READ | BIO_CB_RETURN) && ret <= 0) {
    ++*reinterpret_cast<std::atomic<int>*>(BIO_get_callback_arg(b));
  }
  return ret;
}

TEST(TlsConn, ConcurrentReadersShareOneSocketRead) {
  CountedPair p = HandshakeCounted();
  std::shared_ptr<Conn> client = p.client;
  std::shared_ptr<Conn> server = p.server;
  std::shared_ptr<CountingConn> counting = p.counting;
  // One exchange first, so that what the server sends after the handshake is read
  // and each read below finds its buffers empty.
  ASSERT_TRUE(server->Write(Bytes("x")).err.ok());
  ASSERT_EQ(ReadText(*client, 1), "x");
  std::atomic<int> empty{0};
  BIO* rbio = SSL_get_rbio(client->native());
  BIO_set_callback_arg(rbio, reinterpret_cast<char*>(&empty));
  BIO_set_callback_ex(rbio, CountEmptyReads);

  std::string got[2];
  std::thread readers[2];
  for (int i = 0; i < 2; ++i) {
    readers[i] = std::thread([&, i] {
      uint8_t buf[1];
      auto r = client->Read(buf);
      if (r.err.ok()) got[i].assign(reinterpret_cast<char*>(buf), r.n);
    });
  }
  // Both readers found nothing to read, and one of them waits on the socket: the other
  // waits for its read.
  EXPECT_TRUE(WaitFor([&] { return empty.load() == 2 && counting->active.load() == 1; }))
      << empty.load() << " " << counting->active.load();
  ASSERT_TRUE(
      server->Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("ab"), 2)).err.ok());
  for (auto& t : readers) t.join();
  BIO_set_callback_ex(rbio, nullptr);
  EXPECT_EQ(got[0] + got[1] == "ab" || got[0] + got[1] == "ba", true) << got[0] << got[1];
  EXPECT_EQ(counting->max_active.load(), 1);
}

}  // namespace
}  // namespace dravo::openssl

namespace dravo::openssl {
namespace {

TEST(TlsConn, DialToABracketedIPv6Address) {
  auto listener = netconn::Listen("tcp", "[::1]:0");
  if (!listener.ok()) GTEST_SKIP() << "no IPv6 loopback: " << listener.status().ToString();
  std::string addr = (*listener)->Addr();
  std::string name = "unset";
  std::thread server([&] {
    auto sock = (*listener)->Accept();
    if (!sock.ok()) return;
    auto s = *Conn::Server(*sock, ServerCtx("server_bundle.pem"));
    if (s->Handshake().ok()) name = s->GetServername();
    s->Close().IgnoreError();
  });
  auto conn = Dial("tcp", addr, ClientCtx(), 0);
  EXPECT_TRUE(conn.ok()) << conn.status().ToString();
  server.join();
  // The address leaves without its brackets; it is checked against the IPv6 entries.
  EXPECT_EQ(name, "::1");
}

}  // namespace
}  // namespace dravo::openssl

namespace dravo::openssl {
namespace {

TEST(TlsConnDeathTest, AFailingVerifyCallbackEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TestPki();  // made here, so the re-executed child reuses it
  EXPECT_EXIT(
      {
        CtxPtr client = ClientCtx();
        client->SetVerifyCallback(
            [](bool, CertificateStoreCtx&) -> bool { throw std::runtime_error("boom"); });
        Handshake(client, ServerCtx("server_bundle.pem"));
      },
      ::testing::ExitedWithCode(1), "openssl: verify callback panic'd: boom");
}

}  // namespace
}  // namespace dravo::openssl

namespace dravo::openssl {
namespace {

std::shared_ptr<PrivateKey> LoadKey(const std::string& name) {
  std::string pem = testing::ReadFile(TestPki().Path(name));
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return key != nullptr ? AdoptKey(key) : nullptr;
}

std::shared_ptr<Certificate> LoadCert(const std::string& name) {
  std::string pem = testing::ReadFile(TestPki().Path(name));
  return *LoadCertificateFromPEM(Bytes(pem));
}

TEST(TlsConn, ContextFromLoadedCertificateKeyAndChain) {
  auto server = *NewCtx();
  ASSERT_TRUE(server->UseCertificate(LoadCert("server.pem")).ok());
  ASSERT_TRUE(server->UsePrivateKey(LoadKey("server.key")).ok());
  ASSERT_TRUE(server->AddChainCertificate(LoadCert("ca.pem")).ok());
  ASSERT_TRUE(server->CheckPrivateKey().ok());
  auto mismatched = *NewCtx();
  ASSERT_TRUE(mismatched->UseCertificate(LoadCert("server.pem")).ok());
  // A key of another certificate: refused when it is set or when it is checked.
  Status set = mismatched->UsePrivateKey(LoadKey("client.key"));
  EXPECT_FALSE(set.ok() && mismatched->CheckPrivateKey().ok());

  auto client = ClientCtx();
  auto sockets = netconn::SocketPair();
  auto c = *Conn::Client(sockets->first, client);
  auto s = *Conn::Server(sockets->second, server);
  EXPECT_EQ(c->GetSession().status().ToString(), "failed to get session");
  std::thread t([&] { EXPECT_TRUE(s->Handshake().ok()); });
  ASSERT_TRUE(c->Handshake().ok());
  t.join();
  auto chain = c->PeerCertificateChain();
  ASSERT_TRUE(chain.ok());
  ASSERT_EQ(chain->size(), 2u);
  EXPECT_EQ((*chain)[1]->GetSubjectName()->GetEntry(NID_commonName).first, "Dravo Test CA");
  std::weak_ptr<Conn> weak = c;
  auto kept = (*chain)[0];
  chain->clear();
  c.reset();  // the chain certificate keeps the connection alive
  EXPECT_FALSE(weak.expired());
  EXPECT_TRUE(kept->CheckHost("localhost", 0).ok());
  kept.reset();
  EXPECT_TRUE(weak.expired());
  s->Close().IgnoreError();
}

}  // namespace
}  // namespace dravo::openssl

namespace dravo::openssl {
namespace {

TEST(TlsConn, DestroyingWithoutCloseSendsNoCloseNotify) {
  auto sockets = netconn::SocketPair();
  ASSERT_TRUE(sockets.ok());
  auto client = *Conn::Client(sockets->first, ClientCtx());
  auto server = *Conn::Server(sockets->second, ServerCtx("server_bundle.pem"));
  std::thread t([&] { EXPECT_TRUE(server->Handshake().ok()); });
  ASSERT_TRUE(client->Handshake().ok());
  t.join();
  client.reset();  // the socket stays open: the test still holds it
  ASSERT_TRUE(server->SetReadDeadline(DeadlineAfter(100ms)).ok());
  uint8_t buf[4];
  EXPECT_TRUE(server->Read(buf).err.Is(netconn::ErrTimeout()));
}

TEST(TlsConn, WriteReportsTheCountWithTheFlushError) {
  Pair p = Handshake(ClientCtx(), ServerCtx("server_bundle.pem"));
  ASSERT_TRUE(p.client_err.ok());
  ASSERT_TRUE(p.server->UnderlyingConn()->Close().ok());
  netconn::IoResult r;
  // The first writes may still reach the socket's buffer; a closed peer fails one soon.
  for (int i = 0; i < 10 && r.err.ok(); ++i) r = p.client->Write(Bytes("data"));
  EXPECT_EQ(r.n, 4u);
  EXPECT_FALSE(r.err.ok());
  EXPECT_NE(r.err.As<netconn::OSError>(), nullptr) << r.err.ToString();
}

}  // namespace
}  // namespace dravo::openssl
