// The TLS of the two edges, against the openssl command's client on the SQL-client
// edge and the DravoDB test peer in TLS mode on the database edge. The peer is found
// through DRAVODB_PEER (its folder or peer.js) or in ../shared/dravodb-peer beside the
// repository; without it, or without node, the tests that need it fail.

#include "dravodb/ssl/ssl.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/testpeer/testpeer.h"
#include "openssl/init.h"
#include "openssl/testing/test_pki.h"

namespace dravo::ssl {
namespace {

using namespace std::chrono_literals;
using openssl::testing::Pki;
using openssl::testing::ReadFile;
using openssl::testing::Run;
using openssl::testing::TestPki;

// Turns a bare file name into a path in the test PKI's folder. The tests also write there
// (s_client output, rotating_bundle.pem, weak.pem), so a new scratch name must not match a fixture
// that another test reads.
std::string P(const std::string& name) { return TestPki().Path(name); }

// A configuration as validation leaves it for an edge whose TLS is on and whose
// minimum version nobody set.
Config TlsConfig() {
  Config c;
  // Only the database edge's switch is turned on. The SQL-client edge's tests pass this same
  // configuration straight to Handshake or createSqldSSLContext without setting one for net.ssl.
  c.dravodb.net.ssl.enabled = true;
  return c;
}

// Names are given relative to the PKI folder. The empty CA name is tested before P is applied, so
// that "no CA file" reaches the configuration as an empty string and not as a path.
Config ServerEdge(const std::string& bundle, const std::string& ca = "") {
  Config c = TlsConfig();
  c.net.ssl.pem_key_file = P(bundle);
  c.net.ssl.ca_file = ca.empty() ? "" : P(ca);
  return c;
}

// Accepts one connection and runs the server edge's handshake on it.
struct EdgeServer {
  explicit EdgeServer(Config config) : config(std::move(config)) {
    // Port 0 lets the system pick a free port. The listener is bound before the constructor
    // returns, so a client may connect as soon as the object exists, even if the task has not
    // reached Accept yet.
    auto l = netconn::Listen("tcp", "127.0.0.1:0");
    EXPECT_TRUE(l.ok());
    listener = std::move(*l);
    port = listener->Addr().substr(listener->Addr().rfind(':') + 1);
    // The task starts in the constructor's body, after every member has its initial value;
    // otherwise the initialiser of result could overwrite what the task stored. It holds this, so
    // the object must stay where it is until Join.
    task = std::thread([this] {
      auto sock = listener->Accept();
      if (!sock.ok()) return;
      // this-> is needed: inside the constructor the plain name means the parameter, which has
      // already been moved from.
      auto tls = Handshake(*sock, this->config);
      result = tls.ok() ? Status() : tls.status();
      if (tls.ok()) {
        // One read holds the connection open until the client has sent its line or gone away, so
        // the server does not close right after the handshake. What was read does not matter; the
        // verdict is already in result.
        uint8_t buf[16];
        (*tls)->Read(buf).err.IgnoreError();
        (*tls)->Close().IgnoreError();
      } else {
        (*sock)->Close().IgnoreError();
      }
    });
  }
  // Joining here covers tests that never call Join themselves: destroying a std::thread that is
  // still joinable ends the process.
  ~EdgeServer() { Join().IgnoreError(); }
  // Waits for the one handshake and returns its outcome. The task ends only after Accept returns,
  // and the listener is closed after the join, so a client has to connect before this is called. A
  // second call, such as the destructor's, skips the wait and returns the stored result.
  Status Join() {
    if (task.joinable()) {
      task.join();
      listener->Close().IgnoreError();
    }
    return result;
  }

  Config config = TlsConfig();
  std::unique_ptr<netconn::Listener> listener;
  std::string port;
  std::thread task;
  // Stays in place when Accept fails, so that a run without any handshake is not taken for a
  // successful one.
  Status result = NewError("no client came");
};

// Runs `openssl s_client` against the port; returns what it printed.
std::string SClient(const std::string& port, const std::string& options) {
  std::string out = P("s_client_" + port + ".out");
  // The options go into the shell command unquoted, so one string can carry several arguments. The
  // echo gives the client a line and then the end of its input, which makes it quit; the timeout
  // bounds a client that hangs. The exit status is dropped: callers judge by the printed text or
  // by the server's result. The port in the file's name keeps the outputs of different servers
  // apart.
  Run("echo | timeout 20 openssl s_client -connect 127.0.0.1:" + port + " " + options + " >" + out +
      " 2>&1");
  return ReadFile(out);
}

// The verdict is the server's, read from Join. The old-version clients lower their own security
// level to 0, so that a refusal comes from the server's settings and not from the client. For
// example, minimum TLS1_1 against -tls1: the client offers only TLS 1.0, the server has it
// switched off, and the handshake fails.
TEST(ServerEdge, MinimumVersionsAgainstTheOpensslClient) {
  struct Case {
    const char* minimum;
    const char* client;
    bool accepted;
  } cases[] = {
      {"TLS1_2", "-tls1_1 -cipher DEFAULT:@SECLEVEL=0", false},
      {"TLS1_2", "-tls1_2", true},
      {"TLS1_1", "-tls1 -cipher DEFAULT:@SECLEVEL=0", false},
      {"TLS1_0", "-tls1 -cipher DEFAULT:@SECLEVEL=0", true},
      {"TLS1_1", "-tls1_1 -cipher DEFAULT:@SECLEVEL=0", true},
      {"TLS1_1", "", true},
      // Unset: TLS 1.1 is offered, but at the library's security level, which refuses
      // the signatures its handshake needs.
      {"", "-tls1_1 -cipher DEFAULT:@SECLEVEL=0", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.minimum) + " " + c.client);
    Config config = ServerEdge("server_bundle.pem");
    config.net.ssl.minimum_tls_version = c.minimum;
    EdgeServer server(config);
    std::string out = SClient(server.port, c.client);
    Status s = server.Join();
    EXPECT_EQ(s.ok(), c.accepted) << s.ToString() << "\n" << out;
  }
}

TEST(ServerEdge, CertificateRequestOnlyWithACAFile) {
  {
    EdgeServer server(ServerEdge("server_bundle.pem"));
    std::string out = SClient(server.port, "");
    EXPECT_TRUE(server.Join().ok());
    EXPECT_NE(out.find("No client certificate CA names sent"), std::string::npos) << out;
  }
  {
    // The CA file is set, but allowing invalid certificates removes the request: the client prints
    // the same line as with no CA file at all.
    Config config = ServerEdge("server_bundle.pem", "ca.pem");
    config.net.ssl.allow_invalid_certificates = true;
    EdgeServer server(config);
    std::string out = SClient(server.port, "");
    EXPECT_TRUE(server.Join().ok());
    EXPECT_NE(out.find("No client certificate CA names sent"), std::string::npos) << out;
  }
  {
    EdgeServer server(ServerEdge("server_bundle.pem", "ca.pem"));
    std::string out = SClient(server.port, "");
    EXPECT_TRUE(server.Join().ok()) << out;  // a client without a certificate is accepted
    EXPECT_NE(out.find("Acceptable client certificate CA names\nCN = Dravo Test CA"),
              std::string::npos)
        << out;
  }
  {
    EdgeServer server(ServerEdge("server_bundle.pem", "ca.pem"));
    // A client may come without a certificate, as the case before shows, but one that it does send
    // is checked against the CA. Only the server's result counts here: under TLS 1.3 a client can
    // finish its side of the handshake before the server has judged its certificate.
    SClient(server.port, "-cert " + P("self.pem") + " -key " + P("self.key"));
    EXPECT_FALSE(server.Join().ok());
  }
}

// The configuration and its path are the same for both clients and only the file's bytes change,
// so a context kept from the first handshake would still show other.test to the second client.
TEST(ServerEdge, ReplacedCertificateFileIsUsedByTheNextClient) {
  std::string path = P("rotating_bundle.pem");
  openssl::testing::WriteFile(path, ReadFile(P("other_bundle.pem")));
  Config config = TlsConfig();
  config.net.ssl.pem_key_file = path;
  {
    EdgeServer server(config);
    EXPECT_NE(SClient(server.port, "").find("CN = other.test"), std::string::npos);
  }
  // The first server was joined at the end of its block, so its handshake is over before the file
  // is rewritten and cannot read the new certificate.
  openssl::testing::WriteFile(path, ReadFile(P("server_bundle.pem")));
  EdgeServer server(config);
  EXPECT_NE(SClient(server.port, "").find("CN = localhost"), std::string::npos);
}

TEST(Edges, ContextBuildFailuresNameTheirStep) {
  struct Case {
    const char* name;
    Config config = TlsConfig();
    bool is_client;
    const char* prefix;
  };
  // Builds a case's configuration in one expression: applies f to a fresh TlsConfig, so no case
  // sees another's settings.
  auto with = [](auto f) {
    Config c = TlsConfig();
    f(c);
    return c;
  };
  // is_client has to match the section a case changes: false reads net.ssl, true reads
  // dravodb.net.ssl. The minimum version is matched by exact case, which is why "tls1_2" fails.
  // The CRL case expects no step name before "SSL errors: ".
  std::vector<Case> cases = {
      {"missing key file", with([](Config& c) { c.net.ssl.pem_key_file = "/nonexistent.pem"; }),
       false, "UseCertificateChainFile: SSL errors: "},
      {"wrong password", with([](Config& c) {
         // The certificate in this bundle can be read without the password, so the chain step
         // passes and the error comes from the private key step.
         c.net.ssl.pem_key_file = P("server_enc_bundle.pem");
         c.net.ssl.pem_key_password = "wrong";
       }),
       false, "UsePrivateKeyFile: SSL errors: "},
      {"no password for an encrypted key",
       with([](Config& c) { c.net.ssl.pem_key_file = P("server_enc_bundle.pem"); }), false,
       "UsePrivateKeyFile: SSL errors: "},
      {"CA file without certificates", with([](Config& c) { c.net.ssl.ca_file = P("empty.pem"); }),
       false, "LoadClientCAFile: SSL errors: "},
      {"CRL file without lists", with([](Config& c) {
         // A usable CA file lets the build get past the CA step, so the failure belongs to the CRL
         // file.
         c.dravodb.net.ssl.ca_file = P("ca.pem");
         c.dravodb.net.ssl.crl_file = P("empty.pem");
       }),
       true, "SSL errors: "},
      {"bad minimum", with([](Config& c) { c.net.ssl.minimum_tls_version = "tls1_2"; }), false,
       "invalid minimum TLS version: tls1_2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = createSqldSSLContext(c.config, c.is_client);
    ASSERT_FALSE(ctx.ok());
    // rfind with position 0 matches only at the start, so the step's name has to open the message.
    // What follows the prefix is the library's own text and is not compared.
    EXPECT_EQ(ctx.status().ToString().rfind(c.prefix, 0), 0u) << ctx.status().ToString();
  }
  // The same encrypted bundle with its right password builds, which shows that the two failures
  // above were due to the password and not to the file.
  Config good = TlsConfig();
  good.net.ssl.pem_key_file = P("server_enc_bundle.pem");
  good.net.ssl.pem_key_password = "secret";
  EXPECT_TRUE(createSqldSSLContext(good, false).ok());
}

TEST(Edges, MinimumVersionOptionWords) {
  for (const char* v : {"", "TLS1_0", "TLS1_1", "TLS1_2"}) {  // "": TLS1_1
    // Each version gets a new context, because option bits are added and would carry over from one
    // version to the next.
    auto ctx = *openssl::NewCtxWithVersion(openssl::AnyVersion);
    ASSERT_TRUE(SetMinimumTLSProtocolVersion(v, *ctx).ok());
    openssl::Options o = ctx->GetOptions();
    EXPECT_EQ(o & openssl::NoTLSv1_2, 0u);
    // For "" the default TLS1_1 applies: TLS 1.0 is switched off here and TLS 1.1 stays on in the
    // next check. TLS1_0 leaves both on, TLS1_2 switches both off.
    EXPECT_EQ((o & openssl::NoTLSv1) != 0, std::string(v) != "TLS1_0");
    EXPECT_EQ((o & openssl::NoTLSv1_1) != 0, std::string(v) == "TLS1_2");
    EXPECT_NE(o & openssl::NoSSLv3, 0u);
  }
  EXPECT_EQ(CipherListFor("TLS1_2"), "HIGH:!EXPORT:!aNULL@STRENGTH");
  EXPECT_EQ(CipherListFor(""), "HIGH:!EXPORT:!aNULL@STRENGTH");
  EXPECT_EQ(CipherListFor("TLS1_0"), "HIGH:!EXPORT:!aNULL@STRENGTH:@SECLEVEL=0");
}

// Both edges keep the library's security level unless the user asked for TLS1_0 or
// TLS1_1; only then does a weak key pass (a 512-bit RSA certificate here).
TEST(Edges, OnlyAnExplicitOldMinimumLowersTheSecurityLevel) {
  // The default level is read from a fresh context and not written down as a number, because it
  // depends on how the library was built.
  const int library_level = [] {
    auto ctx = *openssl::NewCtxWithVersion(openssl::AnyVersion);
    return SSL_CTX_get_security_level(ctx->native());
  }();
  // With a default of 0, a kept level and a lowered one would look the same and the cases below
  // would prove nothing.
  ASSERT_GT(library_level, 0);
  const std::string weak = P("weak_bundle.pem");
  // The weak certificate is made at run time, and certificate and key are joined into one file
  // because pem_key_file supplies both.
  ASSERT_EQ(openssl::testing::Run(
                "openssl req -x509 -newkey rsa:512 -nodes -subj /CN=weak -days 2 -keyout " +
                P("weak.key") + " -out " + P("weak.pem") + " 2>/dev/null && cat " + P("weak.pem") +
                " " + P("weak.key") + " >" + weak),
            0);
  struct Case {
    const char* minimum;
    int level;
  } cases[] = {{"", library_level}, {"TLS1_2", library_level}, {"TLS1_1", 0}, {"TLS1_0", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minimum);
    for (bool is_client : {false, true}) {
      // Both sections get the same minimum, since is_client decides which of them the build reads.
      Config config = TlsConfig();
      config.net.ssl.minimum_tls_version = c.minimum;
      config.dravodb.net.ssl.minimum_tls_version = c.minimum;
      auto ctx = createSqldSSLContext(config, is_client);
      ASSERT_TRUE(ctx.ok()) << ctx.status().ToString();
      EXPECT_EQ(SSL_CTX_get_security_level((*ctx)->native()), c.level) << is_client;
      // The first build had no key file and only showed the level. Now the 512-bit key is added,
      // and the build must succeed at level 0 and fail at the library's level.
      config.net.ssl.pem_key_file = weak;
      config.dravodb.net.ssl.pem_key_file = weak;
      EXPECT_EQ(createSqldSSLContext(config, is_client).ok(), c.level == 0) << is_client;
    }
    EXPECT_EQ(LoweredSecurityWarning("the SQL-client edge", c.minimum).empty(), c.level != 0);
  }
  EXPECT_EQ(LoweredSecurityWarning("the SQL-client edge", "TLS1_0"),
            "minimum TLS version TLS1_0 lowers the OpenSSL security level to 0 on the SQL-client "
            "edge: weak keys and signatures are accepted there");
}

TEST(Edges, FIPSModeErrorPaths) {
  Config config = TlsConfig();
  // The flag sits in the database edge's section, yet the calls below with is_client false are
  // ruled by it too.
  config.dravodb.net.ssl.fips_mode = true;
  auto ctx = createSqldSSLContext(config, true);
  ASSERT_FALSE(ctx.ok());
  std::string text = ctx.status().ToString();
  // No FIPS provider ships with the library here.
  EXPECT_TRUE(text.rfind("couldn't set FIPS mode: SSL errors: ", 0) == 0 ||
              text == "failed to change FIPS mode")
      << text;
  // The mode belongs to the whole process, so a failed switch must leave it off for the tests that
  // run afterwards.
  EXPECT_FALSE(openssl::FIPSMode());

  // The hook is shared by the whole process and has to be put back. Until then the checks are
  // EXPECT and not ASSERT, because a failing ASSERT would leave the test before the restore.
  FipsModeSetterFunc saved = FipsModeSetter();
  FipsModeSetter() = nullptr;
  EXPECT_EQ(createSqldSSLContext(config, false).status().ToString(),
            "configured to use FIPS mode, but no FIPS mode setter available");
  FipsModeSetter() = [](bool) { return Status(); };
  EXPECT_TRUE(createSqldSSLContext(config, false).ok());
  FipsModeSetter() = saved;
}

TEST(DatabaseEdge, CallerThatGivesUpGetsItsContextErrorAtOnce) {
  // A server that accepts the socket but never answers the handshake; it reads what
  // the client sends until the client's end closes.
  auto listener = netconn::Listen("tcp", "127.0.0.1:0");
  ASSERT_TRUE(listener.ok());
  // Written by the server's thread and read only after server.join().
  Status server_end;
  std::thread server([&] {
    auto c = (*listener)->Accept();
    if (!c.ok()) {
      server_end = c.status();
      return;
    }
    (*c)->SetReadDeadline(std::chrono::steady_clock::now() + 1min).IgnoreError();
    // The client's first handshake message arrives here and is thrown away; only an error or the
    // end of the stream leaves the loop.
    for (;;) {
      uint8_t buf[512];
      netconn::IoResult r = (*c)->Read(buf);
      if (!r.err.ok()) {
        server_end = r.err;
        break;
      }
    }
    (*c)->Close().IgnoreError();
  });
  Config config = TlsConfig();
  config.dravodb.net.ssl.ca_file = P("ca.pem");
  auto dial = SqldDialer(config);
  ASSERT_TRUE(dial.ok()) << dial.status().ToString();
  // The deadline is meant to fall within the handshake: a loopback connect is quick, and the
  // server never answers the client's first message.
  auto [ctx, cancel] = WithTimeout(Context::Background(), 100ms);
  auto conn = (*dial)(ctx, "tcp", (*listener)->Addr());
  EXPECT_TRUE(conn.status().Is(ContextDeadlineExceeded())) << conn.status().ToString();
  // The abandoned dial task ends its handshake by closing its socket: the server reads
  // the end of stream, not its own deadline.
  server.join();
  EXPECT_TRUE(server_end.Is(netconn::ErrEOF())) << server_end.ToString();
  (*listener)->Close().IgnoreError();
}

// One DravoDB test peer serving TLS; port() is empty when it did not start, and
// `error` says why.
struct TlsPeer {
  // A constructor cannot use gtest's ASSERT macros, so a failed start is kept in error, and each
  // test asserts that port() is not empty before it dials.
  explicit TlsPeer(const std::vector<std::string>& tls_args) {
    auto started = testpeer::PeerProcess::Start(tls_args);
    if (started.ok()) {
      process = std::move(*started);
    } else {
      error = started.status().ToString();
    }
  }
  std::string port() const { return process ? std::to_string(process->port()) : ""; }

  std::unique_ptr<testpeer::PeerProcess> process;
  std::string error;
};

// An OP_MSG hello on admin; returns the reply's opcode (2013 for OP_MSG) or -1.
int Hello(netconn::Conn& conn) {
  std::string doc;
  // Appends the lowest byte first, whatever the host's byte order: 2013 (0x7dd) becomes dd 07 00
  // 00.
  auto i32 = [](std::string& out, int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  // The elements are built first because the document opens with its own length. Each is a type
  // byte, a name with its NUL and a value; the explicit lengths, as in ("hello", 6), take the
  // literal's NUL along. The string value carries a length that counts its NUL, so "admin" has 6.
  std::string body;
  body += '\x10';
  body += std::string("hello", 6);
  i32(body, 1);
  body += '\x02';
  body += std::string("$db", 4);
  i32(body, 6);
  body += std::string("admin", 6);
  body += '\0';
  // The length counts its own four bytes: the body is 11 bytes for hello, 15 for $db and 1 closing
  // NUL, 27 in all, so 31 is written.
  i32(doc, static_cast<int32_t>(body.size() + 4));
  doc += body;
  std::string msg;
  // The total counts the 16-byte header, four flag bytes, one section byte and the document: 16 +
  // 4 + 1 + 31 = 52.
  i32(msg, static_cast<int32_t>(16 + 4 + 1 + doc.size()));
  i32(msg, 1);
  i32(msg, 0);
  i32(msg, 2013);
  i32(msg, 0);
  msg += '\0';
  msg += doc;
  auto w = conn.Write({reinterpret_cast<const uint8_t*>(msg.data()), msg.size()});
  if (!w.err.ok()) return -1;
  uint8_t header[16];
  size_t got = 0;
  // A read may return fewer bytes than asked for, so it repeats until the header is whole. The
  // reply's body stays unread, so a connection serves for one Hello only.
  while (got < sizeof header) {
    auto r = conn.Read({header + got, sizeof header - got});
    if (!r.err.ok()) return -1;
    got += r.n;
  }
  return header[12] | (header[13] << 8) | (header[14] << 16) | (header[15] << 24);
}

TEST(DatabaseEdge, DialsTheTlsPeerWithVerification) {
  TlsPeer peer({"--tls-cert", P("server.pem"), "--tls-key", P("server.key")});
  ASSERT_FALSE(peer.port().empty()) << peer.error;
  Config config = TlsConfig();
  config.dravodb.net.ssl.ca_file = P("ca.pem");
  config.dravodb.net.ssl.minimum_tls_version = "TLS1_2";
  auto dial = SqldDialer(config);
  ASSERT_TRUE(dial.ok());
  // One dial function, and so one context, serves both dials. The certificate has to match the
  // host name in the first and the IP address in the second.
  for (const std::string& host : {std::string("localhost"), std::string("127.0.0.1")}) {
    SCOPED_TRACE(host);
    auto conn = (*dial)(Context::Background(), "tcp", host + ":" + peer.port());
    ASSERT_TRUE(conn.ok()) << conn.status().ToString();
    EXPECT_EQ(Hello(**conn), 2013);
    EXPECT_TRUE((*conn)->Close().ok());
  }
  // Without the CA the system store does not know the test CA.
  auto untrusted = SqldDialer(TlsConfig());
  ASSERT_TRUE(untrusted.ok());
  auto refused = (*untrusted)(Context::Background(), "tcp", "localhost:" + peer.port());
  EXPECT_FALSE(refused.ok());
  // As in the refused dial, no CA file is set; what lets this one through is
  // allow_invalid_certificates.
  config.dravodb.net.ssl.ca_file.clear();
  config.dravodb.net.ssl.allow_invalid_certificates = true;
  auto lenient = SqldDialer(config);
  ASSERT_TRUE(lenient.ok());
  auto accepted = (*lenient)(Context::Background(), "tcp", "localhost:" + peer.port());
  ASSERT_TRUE(accepted.ok()) << accepted.status().ToString();
  EXPECT_EQ(Hello(**accepted), 2013);
}

TEST(DatabaseEdge, HostNamesAndRevocationAgainstThePeer) {
  TlsPeer other({"--tls-cert", P("other.pem"), "--tls-key", P("other.key")});
  ASSERT_FALSE(other.port().empty()) << other.error;
  Config config = TlsConfig();
  config.dravodb.net.ssl.ca_file = P("ca.pem");
  auto strict = (*SqldDialer(config))(Context::Background(), "tcp", "localhost:" + other.port());
  EXPECT_TRUE(strict.status().Is(openssl::ValidationError())) << strict.status().ToString();
  // Only the host name check is relaxed, and the dial then succeeds: the certificate chain was
  // accepted all along and the name alone caused the refusal.
  config.dravodb.net.ssl.allow_invalid_hostnames = true;
  auto lenient = (*SqldDialer(config))(Context::Background(), "tcp", "localhost:" + other.port());
  EXPECT_TRUE(lenient.ok()) << lenient.status().ToString();

  TlsPeer revoked({"--tls-cert", P("revoked.pem"), "--tls-key", P("revoked.key")});
  ASSERT_FALSE(revoked.port().empty()) << revoked.error;
  // Starts from a fresh configuration, so that the relaxed host name check above does not carry
  // over.
  Config crl = TlsConfig();
  crl.dravodb.net.ssl.ca_file = P("ca.pem");
  crl.dravodb.net.ssl.crl_file = P("crl.pem");
  auto refused = (*SqldDialer(crl))(Context::Background(), "tcp", "localhost:" + revoked.port());
  EXPECT_FALSE(refused.ok());
  crl.dravodb.net.ssl.allow_invalid_certificates = true;  // loaded, not enforced
  auto unchecked = (*SqldDialer(crl))(Context::Background(), "tcp", "localhost:" + revoked.port());
  EXPECT_TRUE(unchecked.ok()) << unchecked.status().ToString();
}

TEST(DatabaseEdge, ClientCertificateForAPeerThatRequiresOne) {
  TlsPeer peer({"--tls-cert", P("server.pem"), "--tls-key", P("server.key"), "--tls-ca",
                P("ca.pem"), "--tls-client-cert", "required"});
  ASSERT_FALSE(peer.port().empty()) << peer.error;
  Config config = TlsConfig();
  config.dravodb.net.ssl.ca_file = P("ca.pem");
  // Under TLS 1.3 the refusal reaches the client with its first read.
  auto anonymous = (*SqldDialer(config))(Context::Background(), "tcp", "localhost:" + peer.port());
  // The refusal may show in the dial itself or only in the first exchange. The || keeps Hello from
  // using a connection that does not exist.
  EXPECT_TRUE(!anonymous.ok() || Hello(**anonymous) == -1);
  config.dravodb.net.ssl.pem_key_file = P("client_bundle.pem");
  auto named = (*SqldDialer(config))(Context::Background(), "tcp", "localhost:" + peer.port());
  ASSERT_TRUE(named.ok()) << named.status().ToString();
  EXPECT_EQ(Hello(**named), 2013);
}

}  // namespace
}  // namespace dravo::ssl

namespace dravo::ssl {
namespace {

// The binding's dialer against the openssl command's server.
TEST(DatabaseEdge, DialsTheOpensslServer) {
  // The probe only finds a free port. It lives in its own block because its listener must be gone
  // before s_server binds the same port.
  std::string port;
  {
    auto probe = netconn::Listen("tcp", "127.0.0.1:0");
    ASSERT_TRUE(probe.ok());
    port = (*probe)->Addr().substr((*probe)->Addr().rfind(':') + 1);
  }
  pid_t pid = fork();
  if (pid == 0) {
    std::string cert = P("server.pem");
    std::string key = P("server.key");
    std::string accept = "127.0.0.1:" + port;
    execlp("openssl", "openssl", "s_server", "-quiet", "-naccept", "1", "-accept", accept.c_str(),
           "-cert", cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
    // Reached only when the exec fails. _exit ends the child without running the exit handlers and
    // flushing the buffers it inherited from the test process.
    _exit(127);
  }
  Config config = TlsConfig();
  config.dravodb.net.ssl.ca_file = P("ca.pem");
  auto dial = SqldDialer(config);
  ASSERT_TRUE(dial.ok());
  // Starts as an error so that the loop makes its first try.
  Result<netconn::ConnPtr> conn = NewError("not dialled");
  // s_server needs time to start, so refused dials are repeated: up to 100 tries with 50 ms
  // between them, about 5 seconds of waiting. A connect refused before it listens does not use up
  // the single connection it accepts.
  for (int i = 0; i < 100 && !conn.ok(); ++i) {
    conn = (*dial)(Context::Background(), "tcp", "localhost:" + port);
    if (!conn.ok()) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(conn.ok()) << conn.status().ToString();
  if (conn.ok()) {
    EXPECT_TRUE((*conn)->Close().ok());
  }
  // The server may have ended by itself after its one connection, but until waitpid collects it
  // the child keeps its pid, so the signal cannot reach another process.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace dravo::ssl
