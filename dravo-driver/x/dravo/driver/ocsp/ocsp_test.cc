// OCSP checks against certificates made at test time with the openssl command,
// responders run by `openssl ocsp`, and responses forged in-process.
#include "dravo-driver/x/dravo/driver/ocsp/ocsp.h"

#include <gtest/gtest.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "internal/httputil/test_server.h"
#include "openssl/testing/test_pki.h"

namespace dravo::ocsp {
namespace {

using openssl::testing::ReadFile;
using openssl::testing::Run;
using openssl::testing::WriteFile;

// ListenLoopback binds a socket and reports its port. The socket is closed before returning
// because `openssl ocsp` takes a port number, not a descriptor, and has to bind that number
// itself.
int FreePort() {
  int port = 0;
  int fd = httputil::ListenLoopback(&port);
  close(fd);
  return port;
}

std::string Url(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

// Runs `openssl ocsp` as a responder until destroyed.
class Responder {
 public:
  // Forks and runs `openssl ocsp` inside `dir`, so index.txt, ca.pem and the signer's files
  // resolve as relative names. `signer` is a base name: "ocsp" stands for ocsp.pem and ocsp.key.
  // `dir` must be absolute, since the log path is opened after the chdir.
  Responder(const std::string& dir, int port, const std::string& signer) {
    const std::string log = dir + "/ocsp-" + std::to_string(port) + ".log";
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      // Both output streams go to the log, so the readiness message is found there whichever
      // stream openssl prints it on.
      if (freopen(log.c_str(), "w", stdout) == nullptr || dup2(fileno(stdout), 2) < 0) _exit(127);
      std::string p = std::to_string(port);
      std::string cert = signer + ".pem";
      std::string key = signer + ".key";
      // `-ndays 1` makes each answer carry a next-update time. Without one a good answer would not
      // be kept by the cache, and the cache test expects a hit.
      execlp("openssl", "openssl", "ocsp", "-index", "index.txt", "-port", p.c_str(), "-rsigner",
             cert.c_str(), "-rkey", key.c_str(), "-CA", "ca.pem", "-ndays", "1", "-ignore_err",
             static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit leaves the forked copy of the test program without
      // running its exit handlers.
      _exit(127);
    }
    // Ready once it says so. A probing connection would hold the one-at-a-time
    // responder until it gives up on reading a request from it.
    for (int i = 0; i < 500; ++i) {
      // 500 polls of 20 ms give the responder about ten seconds to start.
      if (ReadFile(log).find("waiting for OCSP client connections") != std::string::npos) return;
      usleep(20000);
    }
    // Records a failure without throwing, so the object is still constructed and its destructor
    // still stops the child.
    ADD_FAILURE() << "openssl ocsp did not start on port " << port;
  }
  ~Responder() {
    // When fork fails pid_ is -1, and kill(-1, ...) would signal every process this user may
    // signal, hence the test. waitpid then reaps the child, so it is gone before the directory it
    // works in is removed.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// `x` and `key` are owning raw pointers that ~Pki frees. Copying a Cert copies them without taking
// a reference, so a copy must not be freed on its own. `shared` is the form a ConnectionState
// wants.
struct Cert {
  X509* x = nullptr;
  EVP_PKEY* key = nullptr;
  std::shared_ptr<openssl::Certificate> shared;
};

Cert Load(const std::string& dir, const std::string& name) {
  Cert c;
  std::string pem = ReadFile(dir + "/" + name + ".pem");
  BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  c.x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  BIO_free(b);
  std::string key = ReadFile(dir + "/" + name + ".key");
  b = BIO_new_mem_buf(key.data(), static_cast<int>(key.size()));
  c.key = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
  BIO_free(b);
  EXPECT_NE(c.x, nullptr) << name;
  // The reference from PEM_read_bio_X509 stays with `c.x` until ~Pki frees it; this second one is
  // for `c.shared`.
  X509_up_ref(c.x);
  c.shared = std::make_shared<openssl::Certificate>(c.x);
  return c;
}

// The certificates and responders, made once for the whole test program.
class Pki {
 public:
  std::string dir;
  // These initializers run before the constructor's body, so both port numbers are known when the
  // certificates that name them are made.
  int good_port = FreePort();      // openssl ocsp, signing with an OCSP-signing delegate
  int delegate_port = FreePort();  // openssl ocsp, signing with a plain sibling leaf
  std::unique_ptr<httputil::TestServer> failing;  // answers 500
  int hang_port = 0;                              // accepts connections and never answers
  int hang_fd = -1;
  std::unique_ptr<Responder> good_responder;
  std::unique_ptr<Responder> delegate_responder;
  // `by_plain_delegate` is itself an ordinary leaf; what sets it apart is its responder, which
  // signs with the `sibling` certificate.
  Cert ca, ocsp_signer, sibling, good, revoked, unknown, by_plain_delegate, hang, must_5_17,
      must_17, self;

  // The order matters: the servers' addresses come first because they are written into the
  // certificates, the revocation is recorded before the responders start, and the responders come
  // last because they need the CA's files and database.
  Pki() {
    failing = std::make_unique<httputil::TestServer>(
        [](const std::string&) { return httputil::TestServer::Ok(500, "Oops", "error page"); });
    // Nothing calls accept on this socket. The kernel completes connections from the listen
    // backlog, so a client connects, sends its request and then waits.
    hang_fd = httputil::ListenLoopback(&hang_port);
    // mkdtemp writes the final name into its argument, which therefore has to be a mutable array.
    char tmpl[] = "/tmp/dravo-ocsp-XXXXXX";
    dir = mkdtemp(tmpl);
    // `copy_extensions = copy` carries the extensions of a request into the certificate. Without
    // it the leaves would lose their responder URLs, their OCSP-signing usage and their TLS
    // features.
    WriteFile(dir + "/ca.cnf", R"([ca]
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
    // `openssl ca` needs both the database and the serial file to exist. Serials are hexadecimal,
    // so the eight leaves get 1000 to 1007, apart from the one set by hand below.
    WriteFile(dir + "/index.txt", "");
    WriteFile(dir + "/serial", "1000\n");
    Must(
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 "
        "-subj '/CN=OCSP Test CA' -addext basicConstraints=critical,CA:true "
        "-addext keyUsage=critical,keyCertSign,cRLSign");
    const std::string failing_url = failing->Url("/");
    Leaf("ocsp", "extendedKeyUsage=OCSPSigning");
    Leaf("sibling", "subjectAltName=DNS:sibling.test");
    // The failing responder is listed first, so a successful check shows that its 500 does not
    // decide the result.
    Leaf("good", "authorityInfoAccess=OCSP;URI:" + failing_url + ",OCSP;URI:" + Url(good_port));
    Leaf("revoked", "authorityInfoAccess=OCSP;URI:" + Url(good_port));
    Leaf("plain", "authorityInfoAccess=OCSP;URI:" + Url(delegate_port));
    Leaf("hang", "authorityInfoAccess=OCSP;URI:" + Url(hang_port));
    // The two names are TLS extension numbers 5 and 17. One leaf carries both and the other only
    // 17, which tells apart what counts as must-staple.
    Leaf("must517", "tlsfeature=status_request,status_request_v2");
    Leaf("must17", "tlsfeature=status_request_v2");
    // Signed by the CA but unknown to its database.
    Must(
        "openssl req -newkey rsa:2048 -nodes -keyout unknown.key -out unknown.csr "
        "-subj '/CN=unknown' -addext 'authorityInfoAccess=OCSP;URI:" +
        Url(good_port) + "'");
    // `openssl x509 -req` signs without touching index.txt, so the responder has no record of this
    // serial and answers unknown. `-copy_extensions` keeps the responder URL, without which nobody
    // would be asked.
    Must(
        "openssl x509 -req -in unknown.csr -CA ca.pem -CAkey ca.key -set_serial 4242 -days 30 "
        "-copy_extensions copy -out unknown.pem");
    Must(
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 30 "
        "-subj '/CN=self'");
    // Changes the entry in index.txt only; revoked.pem stays as it was issued.
    Must("openssl ca -batch -config ca.cnf -revoke revoked.pem");
    ca = Load(dir, "ca");
    ocsp_signer = Load(dir, "ocsp");
    sibling = Load(dir, "sibling");
    good = Load(dir, "good");
    revoked = Load(dir, "revoked");
    unknown = Load(dir, "unknown");
    by_plain_delegate = Load(dir, "plain");
    hang = Load(dir, "hang");
    must_5_17 = Load(dir, "must517");
    must_17 = Load(dir, "must17");
    self = Load(dir, "self");
    good_responder = std::make_unique<Responder>(dir, good_port, "ocsp");
    delegate_responder = std::make_unique<Responder>(dir, delegate_port, "sibling");
  }
  // The responders are stopped before the directory is removed, since they run in it and log to
  // it. Each `shared` member holds its own reference and is released after this body.
  ~Pki() {
    for (Cert* c : {&ca, &ocsp_signer, &sibling, &good, &revoked, &unknown, &by_plain_delegate,
                    &hang, &must_5_17, &must_17, &self}) {
      X509_free(c->x);
      EVP_PKEY_free(c->key);
    }
    good_responder.reset();
    delegate_responder.reset();
    close(hang_fd);
    std::filesystem::remove_all(dir);
  }

  // Builds what a finished handshake would report: the leaf, then the CA. An empty staple means
  // that the server stapled nothing.
  ConnectionState Chain(const Cert& leaf, std::string staple = "") const {
    ConnectionState st;
    st.VerifiedChains = {{leaf.shared, ca.shared}};
    st.OCSPResponse = std::move(staple);
    return st;
  }

 private:
  // ASSERT_EQ works only in a function returning void, which a constructor is not, so the commands
  // run through here. Their output collects in pki.log, which is printed when one fails.
  void Must(const std::string& cmd) {
    ASSERT_EQ(Run("cd '" + dir + "' && " + cmd + " >>pki.log 2>&1"), 0)
        << cmd << "\n"
        << ReadFile(dir + "/pki.log");
  }
  // Makes a key and a request carrying `ext`, then has the CA sign it. Going through `openssl ca`
  // is what enters the certificate in index.txt, where the responders look it up. `-notext` leaves
  // only the PEM block in the file.
  void Leaf(const std::string& name, const std::string& ext) {
    Must("openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name +
         ".csr -subj '/CN=" + name + "' -addext '" + ext + "'");
    Must("openssl ca -batch -notext -config ca.cnf -in " + name + ".csr -out " + name + ".pem");
  }
};

// Held by pointer so that the environment below can destroy it at a chosen moment instead of
// during static destruction.
std::unique_ptr<Pki>& PkiHolder() {
  static std::unique_ptr<Pki> pki;
  return pki;
}

// Made on first use; the responders live until the test program ends.
Pki& TestPki() {
  if (PkiHolder() == nullptr) PkiHolder() = std::make_unique<Pki>();
  return *PkiHolder();
}

class Environment : public ::testing::Environment {
 public:
  // Runs after the last test while main is still active. When no test asked for the certificates
  // the pointer is null and the reset does nothing.
  void TearDown() override { PkiHolder().reset(); }
};
// The variable exists to register the environment before main runs the tests. GoogleTest takes
// ownership of the object.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

// The defaults describe a response that should be accepted: good, issued a minute ago and valid
// for another hour. A test overrides just the field it is about.
struct Forge {
  int status = V_OCSP_CERTSTATUS_GOOD;
  long this_update = -60;                  // seconds from now
  std::optional<long> next_update = 3600;  // seconds from now
  bool claim_issuer_key = false;           // rewrite the responder id to the issuer's key hash
};

// A response for `leaf` signed by `signer` (embedded in the response).
std::string MakeResponse(const Cert& leaf, const Cert& issuer, const Cert& signer,
                         const Forge& f = {}) {
  OCSP_BASICRESP* bs = OCSP_BASICRESP_new();
  // Names the certificate by its serial number and by hashes of the issuer's name and key, so
  // `issuer` must be the real issuer even when `signer` is someone else.
  OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), leaf.x, issuer.x);
  ASN1_TIME* thisupd = X509_gmtime_adj(nullptr, f.this_update);
  ASN1_TIME* nextupd = f.next_update ? X509_gmtime_adj(nullptr, *f.next_update) : nullptr;
  ASN1_TIME* revtime = X509_gmtime_adj(nullptr, -3600);
  OCSP_basic_add1_status(bs, id, f.status, OCSP_REVOKED_STATUS_KEYCOMPROMISE,
                         f.status == V_OCSP_CERTSTATUS_REVOKED ? revtime : nullptr, thisupd,
                         nextupd);
  // OCSP_RESPID_KEY identifies the responder by its key hash instead of its name. That hash is
  // what the branch below overwrites.
  EXPECT_EQ(OCSP_basic_sign(bs, signer.x, signer.key, EVP_sha256(), nullptr, OCSP_RESPID_KEY), 1);
  if (f.claim_issuer_key) {
    // The responder id is the signer's own statement: make it name the issuer, then
    // sign again with the signer's key.
    const ASN1_OCTET_STRING* pid = nullptr;
    const X509_NAME* pname = nullptr;
    // The pointers returned lead into `bs`, so writing through `pid` changes the response itself.
    OCSP_resp_get0_id(bs, &pid, &pname);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    X509_pubkey_digest(issuer.x, EVP_sha1(), md, &len);
    ASN1_OCTET_STRING_set(const_cast<ASN1_OCTET_STRING*>(pid), md, static_cast<int>(len));
    // The first signature no longer covers the changed data. Signing again makes it match the
    // embedded signer, leaving the claimed identity as the only false part.
    EXPECT_GT(ASN1_item_sign(ASN1_ITEM_rptr(OCSP_RESPDATA),
                             const_cast<X509_ALGOR*>(OCSP_resp_get0_tbs_sigalg(bs)), nullptr,
                             const_cast<ASN1_BIT_STRING*>(OCSP_resp_get0_signature(bs)),
                             const_cast<OCSP_RESPDATA*>(OCSP_resp_get0_respdata(bs)), signer.key,
                             EVP_sha256()),
              0);
  }
  // This encodes `bs` into the response and does not take it over, just as OCSP_basic_add1_status
  // copied the id and the times. All of them are therefore freed separately below.
  OCSP_RESPONSE* resp = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, bs);
  unsigned char* der = nullptr;
  int n = i2d_OCSP_RESPONSE(resp, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  OCSP_RESPONSE_free(resp);
  OCSP_BASICRESP_free(bs);
  OCSP_CERTID_free(id);
  ASN1_TIME_free(thisupd);
  ASN1_TIME_free(nextupd);
  ASN1_TIME_free(revtime);
  return out;
}

// The default argument is evaluated at each call, so every use without a cache gets a new empty
// one. With responders forbidden, only a staple or the given cache can supply an answer.
VerifyOptions Offline(std::shared_ptr<Cache> cache = NewCache()) {
  return VerifyOptions{std::move(cache), true};
}

TEST(Verify, RefusesWithoutCacheOrChain) {
  Pki& pki = TestPki();
  EXPECT_EQ(Verify(Context::Background(), pki.Chain(pki.good), {}).ToString(),
            "OCSP verification failed: no OCSP cache provided");
  EXPECT_EQ(
      Verify(Context::Background(), ConnectionState{}, Offline()).ToString(),
      "OCSP verification failed: no verified certificate chains reported after TLS handshake");
  // One chain without certificates, as opposed to no chains at all, has an error of its own.
  ConnectionState empty;
  empty.VerifiedChains.emplace_back();
  EXPECT_EQ(Verify(Context::Background(), empty, Offline()).ToString(),
            "OCSP verification failed: verified chain contained no certificates");
  // A chain whose second certificate did not sign the first.
  ConnectionState wrong;
  wrong.VerifiedChains = {{pki.good.shared, pki.sibling.shared}};
  Status s = Verify(Context::Background(), wrong, Offline());
  EXPECT_NE(s.As<Error>(), nullptr);
  EXPECT_NE(s.ToString().find("error checking if server certificate is signed by the issuer"),
            std::string::npos)
      << s.ToString();
}

TEST(Verify, StapledResponses) {
  Pki& pki = TestPki();
  struct Case {
    std::string name;
    std::string staple;
    std::string want;  // empty: success; otherwise the start of the error
  } cases[] = {
      {"good from the issuer", MakeResponse(pki.good, pki.ca, pki.ca), ""},
      {"unknown is accepted when stapled",
       MakeResponse(pki.good, pki.ca, pki.ca, {.status = V_OCSP_CERTSTATUS_UNKNOWN}), ""},
      {"good from an OCSP-signing delegate", MakeResponse(pki.good, pki.ca, pki.ocsp_signer), ""},
      {"no next update", MakeResponse(pki.good, pki.ca, pki.ca, {.next_update = std::nullopt}), ""},
      {"revoked", MakeResponse(pki.good, pki.ca, pki.ca, {.status = V_OCSP_CERTSTATUS_REVOKED}),
       "OCSP verification failed: certificate is revoked"},
      {"signed by a sibling leaf", MakeResponse(pki.good, pki.ca, pki.sibling),
       "error parsing stapled response: invalid OCSP response signature"},
      {"sibling claiming the issuer's key hash",
       MakeResponse(pki.good, pki.ca, pki.sibling, {.claim_issuer_key = true}),
       "error parsing stapled response: invalid OCSP response signature"},
      {"next update in the past",
       MakeResponse(pki.good, pki.ca, pki.ca, {.this_update = -7200, .next_update = -60}),
       "error validating stapled response: reported nextUpdate time "},
      {"this update in the future", MakeResponse(pki.good, pki.ca, pki.ca, {.this_update = 600}),
       "error validating stapled response: reported thisUpdate time "},
      {"not a response", "garbage", "error parsing stapled response: malformed OCSP response"},
  };
  // With responders off and the cache empty, the staple alone decides. The expired case sets
  // thisUpdate two hours back and nextUpdate one minute back, so only nextUpdate is out of range.
  for (const Case& c : cases) {
    Status s = Verify(Context::Background(), pki.Chain(pki.good, c.staple), Offline());
    if (c.want.empty()) {
      EXPECT_TRUE(s.ok()) << c.name << ": " << s.ToString();
    } else {
      // A match at position 0 means "starts with". The messages about times go on with values that
      // differ on each run.
      EXPECT_EQ(s.ToString().rfind(c.want, 0), 0u) << c.name << ": " << s.ToString();
    }
  }
}

// A chain of one certificate makes it its own issuer. The response says revoked because a good one
// would prove little: the check also succeeds when it has no answer.
TEST(Verify, SelfSignedChainIsItsOwnIssuer) {
  Pki& pki = TestPki();
  ConnectionState st;
  st.VerifiedChains = {{pki.self.shared}};
  st.OCSPResponse =
      MakeResponse(pki.self, pki.self, pki.self, {.status = V_OCSP_CERTSTATUS_REVOKED});
  EXPECT_EQ(Verify(Context::Background(), st, Offline()).ToString(),
            "OCSP verification failed: certificate is revoked");
}

TEST(Verify, MustStapleByFeatureValue) {
  Pki& pki = TestPki();
  EXPECT_EQ(Verify(Context::Background(), pki.Chain(pki.must_5_17), Offline()).ToString(),
            "server provided a certificate with the Must-Staple extension but did not provde a "
            "stapled OCSP response");
  // Feature 17 alone does not demand a staple, so the missing answer is tolerated.
  EXPECT_TRUE(Verify(Context::Background(), pki.Chain(pki.must_17), Offline()).ok());
  EXPECT_TRUE(Verify(Context::Background(),
                     pki.Chain(pki.must_5_17, MakeResponse(pki.must_5_17, pki.ca, pki.ca)),
                     Offline())
                  .ok());
}

// Builds the key under which Verify stores an answer. The SHA-1 choice has to match the one Verify
// makes, or the lookups in the tests would find nothing.
Request KeyOf(const Cert& leaf, const Cert& issuer) {
  OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), leaf.x, issuer.x);
  unsigned char* der = nullptr;
  int n = i2d_OCSP_CERTID(id, &der);
  Request r{std::string(reinterpret_cast<char*>(der), static_cast<size_t>(n))};
  OPENSSL_free(der);
  OCSP_CERTID_free(id);
  return r;
}

TEST(Verify, RespondersInParallelAndTheCache) {
  Pki& pki = TestPki();
  {
    // The first responder answers 500, the second good; the answer is cached.
    auto cache = NewCache();
    Status s = Verify(Context::Background(), pki.Chain(pki.good), {cache, false});
    EXPECT_TRUE(s.ok()) << s.ToString();
    auto hit = cache->Get(KeyOf(pki.good, pki.ca));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->Status, Good);
    ASSERT_TRUE(hit->NextUpdate.has_value());
  }
  {
    // A revocation from a responder fails, and stays known without asking again.
    auto cache = NewCache();
    EXPECT_EQ(Verify(Context::Background(), pki.Chain(pki.revoked), {cache, false}).ToString(),
              "OCSP verification failed: certificate is revoked");
    // Nothing may be queried here and nothing is stapled, so the failure can only come from the
    // shared cache.
    EXPECT_EQ(Verify(Context::Background(), pki.Chain(pki.revoked), Offline(cache)).ToString(),
              "OCSP verification failed: certificate is revoked");
  }
  {
    // Unknown from a responder, and a responder signing with a plain leaf: skipped.
    for (const Cert* leaf : {&pki.unknown, &pki.by_plain_delegate}) {
      auto cache = NewCache();
      Status s = Verify(Context::Background(), pki.Chain(*leaf), {cache, false});
      EXPECT_TRUE(s.ok()) << s.ToString();
      // Success alone would not show that the answer was skipped, since an accepted good answer
      // succeeds too. The empty cache does show it.
      EXPECT_FALSE(cache->Get(KeyOf(*leaf, pki.ca)).has_value());
    }
  }
  {
    // With endpoint checking off nothing is asked.
    const int before = pki.failing->requests();
    EXPECT_TRUE(Verify(Context::Background(), pki.Chain(pki.good), Offline()).ok());
    // Compared with an earlier count instead of zero, because the server is shared and the first
    // block has already queried it.
    EXPECT_EQ(pki.failing->requests(), before);
  }
}

TEST(Verify, CacheDropsAnswersAtTheirNextUpdate) {
  auto cache = NewCache();
  Request r{"id"};
  const auto now = std::chrono::system_clock::now();
  // Its next-update time is one second past, so the answer has already lapsed when it is looked
  // up.
  cache->Update(r, {Good, now - std::chrono::seconds(1)});
  EXPECT_FALSE(cache->Get(r).has_value());
  cache->Update(r, {Good, std::nullopt});  // says nothing of later moments
  EXPECT_FALSE(cache->Get(r).has_value());
  cache->Update(r, {Revoked, std::nullopt});
  ASSERT_TRUE(cache->Get(r).has_value());
  // A newer answer with a next-update time replaces even the revocation held for the same key.
  cache->Update(r, {Good, now + std::chrono::hours(1)});
  EXPECT_EQ(cache->Get(r)->Status, Good);
  EXPECT_EQ(ProcessCache(), ProcessCache());
}

TEST(Verify, CallerDeadlineAgainstTheOwnBound) {
  Pki& pki = TestPki();
  {
    // The caller's 2 s come first: its end is the error.
    auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::seconds(2));
    Status s = Verify(ctx, pki.Chain(pki.hang), {NewCache(), false});
    cancel();
    EXPECT_NE(s.ToString().find("context deadline exceeded"), std::string::npos) << s.ToString();
    EXPECT_EQ(s.As<Error>(), nullptr);  // the HTTP client's error, as it came
  }
  {
    // With 30 s left the own 5 s bound ends the queries, quietly.
    auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::seconds(30));
    // Takes about five seconds, the length of defaultRequestTimeout, because the responder never
    // answers. Running into that bound counts as having no answer, which the soft check lets pass.
    Status s = Verify(ctx, pki.Chain(pki.hang), {NewCache(), false});
    cancel();
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
  {
    // A caller that gives up.
    auto [ctx, cancel] = WithCancel(Context::Background());
    // The cancellation comes after 300 ms, well inside the 5 s bound, so it is what ends the
    // queries. The thread has its own copy of `cancel` and is joined at the end of the block.
    std::jthread canceller([cancel = cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel();
    });
    Status s = Verify(ctx, pki.Chain(pki.hang), {NewCache(), false});
    EXPECT_NE(s.ToString().find("context canceled"), std::string::npos) << s.ToString();
  }
}

TEST(FormatTime, DateTimeTrimmedFractionAndZone) {
  // 1136214245 is 2006-01-02 15:04:05 UTC. The added 5 ms print as ".005", without the trailing
  // zeros of the nine digits, and a whole second prints no fraction at all.
  const auto t = std::chrono::system_clock::from_time_t(1136214245) + std::chrono::milliseconds(5);
  EXPECT_EQ(FormatTime(t), "2006-01-02 15:04:05.005 +0000 UTC");
  EXPECT_EQ(FormatTime(std::chrono::system_clock::from_time_t(0)), "1970-01-01 00:00:00 +0000 UTC");
}

}  // namespace
}  // namespace dravo::ocsp
