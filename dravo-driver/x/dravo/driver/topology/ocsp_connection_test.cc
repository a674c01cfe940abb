// Revocation checks of TLS connections against `openssl s_server` stapling
// responses made with the openssl command at test time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "dravo-driver/x/dravo/driver/ocsp/ocsp.h"
#include "dravo-driver/x/dravo/driver/topology/connection.h"
#include "internal/httputil/test_server.h"
#include "openssl/testing/test_pki.h"

namespace dravo::topology {
namespace {

using openssl::testing::ReadFile;
using openssl::testing::Run;
using openssl::testing::WriteFile;

// Owns a fresh directory for keys, certificates, staples and logs, and deletes the whole tree at
// the end. Servers started in it must be gone before it is, which the declaration order in the
// test ensures.
class Dir {
 public:
  Dir() {
    char tmpl[] = "/tmp/dravo-staple-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Dir() { std::filesystem::remove_all(path); }
  // Runs a shell command inside the directory, so the relative names in ca.cnf and in the commands
  // resolve there. Output is appended to pki.log, which a failure prints in full. The assertion
  // ends only this function, not its caller.
  void Must(const std::string& cmd) const {
    ASSERT_EQ(Run("cd '" + path + "' && " + cmd + " >>pki.log 2>&1"), 0)
        << cmd << "\n"
        << ReadFile(path + "/pki.log");
  }
  std::string path;
};

// A CA, a server certificate for localhost, and a good and a revoked staple for it.
void MakePki(const Dir& d) {
  WriteFile(d.path + "/ca.cnf", R"([ca]
default_ca = ca_default
[ca_default]
dir = .
database = index.txt
new_certs_dir = .
serial = serial
certificate = ca.pem
private_key = ca.key
default_md = sha256
default_days = 30
policy = any
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
)");
  // `openssl ca` keeps its record of issued certificates in index.txt, which must exist, if empty,
  // before the first signing. The responder later reads certificate status from the same file.
  WriteFile(d.path + "/index.txt", "");
  WriteFile(d.path + "/serial", "2000\n");
  d.Must(
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 "
      "-subj '/CN=Staple CA' -addext basicConstraints=critical,CA:true "
      "-addext keyUsage=critical,keyCertSign,cRLSign");
  d.Must(
      "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "
      "'/CN=localhost' -addext 'subjectAltName=DNS:localhost,IP:127.0.0.1'");
  // The names clients check come from the request: copy_extensions in ca.cnf carries its
  // subjectAltName into the certificate.
  d.Must("openssl ca -batch -notext -config ca.cnf -in server.csr -out server.pem");
  // One request serves both answers. It has no nonce, since the answers are made in advance and
  // stapled later.
  d.Must("openssl ocsp -issuer ca.pem -cert server.pem -no_nonce -reqout req.der");
  // Must run before the revocation below: the answer reflects index.txt as it is at this moment.
  d.Must(
      "openssl ocsp -index index.txt -rsigner ca.pem -rkey ca.key -CA ca.pem -reqin req.der "
      "-ndays 1 -respout good.der");
  d.Must("openssl ca -batch -config ca.cnf -revoke server.pem");
  d.Must(
      "openssl ocsp -index index.txt -rsigner ca.pem -rkey ca.key -CA ca.pem -reqin req.der "
      "-ndays 1 -respout revoked.der");
}

// `openssl s_server` stapling `staple`, stopped by its process id.
class StaplingServer {
 public:
  // Returns once the port accepts connections, or records a test failure after about 10 seconds
  // (500 tries, 20 ms apart).
  StaplingServer(const Dir& d, const std::string& staple) {
    // The listener serves only to find a port; it is closed at once so that s_server can bind it.
    int fd = httputil::ListenLoopback(&port);
    close(fd);
    const std::string log = d.path + "/s_server-" + std::to_string(port) + ".log";
    pid_ = fork();
    if (pid_ == 0) {
      // Only the child changes directory. It leaves through _exit so that the exit handlers and
      // buffered output copied from the test process do not run a second time.
      if (chdir(d.path.c_str()) != 0) _exit(127);
      if (freopen(log.c_str(), "w", stdout) == nullptr || dup2(fileno(stdout), 2) < 0) _exit(127);
      const std::string p = std::to_string(port);
      execlp("openssl", "openssl", "s_server", "-quiet", "-accept", p.c_str(), "-cert",
             "server.pem", "-key", "server.key", "-status_file", staple.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500; ++i) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      if (up) return;
      usleep(20000);
    }
    ADD_FAILURE() << "s_server did not start: " << ReadFile(log);
  }
  // Waiting after the signal reaps the child, so no process is left using the directory when it is
  // deleted.
  ~StaplingServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  int port = 0;

 private:
  pid_t pid_ = -1;
};

// Makes one connection that trusts only the test CA and returns how the opening ended.
Status Connect(const Dir& d, int port, bool insecure) {
  auto tls = std::make_shared<TLSConfig>();
  if (Status s = addCACertFromFile(*tls, d.path + "/ca.pem"); !s.ok()) return s;
  tls->InsecureSkipVerify = insecure;
  // With the endpoint check off, the staple is the only source of revocation status. Each call
  // gets a new cache, so an answer from one run cannot decide the next, which matters because both
  // servers present the same certificate.
  std::vector<ConnectionOption> opts = {
      WithTLSConfig([tls](std::shared_ptr<const TLSConfig>) { return tls; }),
      WithOCSPCache([](std::shared_ptr<ocsp::Cache>) { return ocsp::NewCache(); }),
      WithDisableOCSPEndpointCheck([](bool) { return true; }),
  };
  auto c = connection::newConnection(address::Address("localhost:" + std::to_string(port)), opts);
  if (!c.ok()) return c.status();
  (*c)->connect(Context::Background());
  // The result of the opening is read before the connection is closed.
  Status s = (*c)->connectErr();
  (*c)->close().IgnoreError();
  return s;
}

TEST(OCSPConnection, StapledAnswerDecidesTheConnection) {
  Dir d;
  MakePki(d);
  {
    StaplingServer good(d, "good.der");
    Status s = Connect(d, good.port, false);
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
  {
    StaplingServer revoked(d, "revoked.der");
    Status s = Connect(d, revoked.port, false);
    EXPECT_NE(s.ToString().find("OCSP verification failed: certificate is revoked"),
              std::string::npos)
        << s.ToString();
    // Without certificate verification there is no revocation check either.
    Status insecure = Connect(d, revoked.port, true);
    EXPECT_TRUE(insecure.ok()) << insecure.ToString();
  }
}

}  // namespace
}  // namespace dravo::topology
