/*
 * Runs directives end to end: each case builds YAML text, reads it through ParseYamlBounded() and
 * compares either the resulting setting or the exact error text. Programs are real shell scripts
 * written to the temporary directory, and URLs are served by listeners on the loopback address, so
 * the tests need a POSIX shell but no outside network. Most cases place the directive at a string
 * setting, where the computed text can be read back unchanged. The bounds can be shortened per
 * case to keep the timeout tests quick.
 */
#include "internal/config/expand.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/httputil/test_server.h"

namespace dravo::config {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

constexpr EnabledExpansions kExec{.exec = true, .rest = false};
constexpr EnabledExpansions kRest{.exec = false, .rest = true};
constexpr EnabledExpansions kBoth{.exec = true, .rest = true};

// Starts from the defaults, as the directive under test sets only one or two values, and hands out
// the configuration only if parsing succeeded.
Result<Config> ReadBounded(const std::string& yaml, EnabledExpansions enabled,
                           ExpansionBounds bounds = {}) {
  Config cfg = Default();
  DRAVO_RETURN_IF_ERROR(ParseYamlBounded(cfg, yaml, enabled, bounds));
  return cfg;
}

// Success gives the text "no error", so a case that wrongly passes shows up as a plain difference
// between two strings.
std::string ErrorOf(const std::string& yaml, EnabledExpansions enabled,
                    ExpansionBounds bounds = {}) {
  Result<Config> cfg = ReadBounded(yaml, enabled, bounds);
  return cfg.ok() ? "no error" : cfg.status().ToString();
}

// An executable script in the test's temporary directory; returns its path.
std::string Script(const std::string& name, const std::string& body) {
  fs::path path = fs::path(::testing::TempDir()) / ("expand_test_" + name);
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

// The directive goes on the same line as its key, so callers write it in the flow style, {__exec:
// ...}. The password is a string setting and shows white space and newlines exactly.
std::string PasswordYaml(const std::string& directive) {
  return "dravodb:\n  net:\n    auth:\n      password: " + directive + "\n";
}

TEST(ExpansionTest, DirectivesRunOnlyWhenEnabled) {
  std::string marker = ::testing::TempDir() + "/expand_test_ran";
  // A marker left by an earlier run would make the last check of this test fail.
  fs::remove(marker);
  std::string touch = Script("touch", "touch " + marker + "\necho x\n");
  // With no kind enabled the mapping is not evaluated at all and fails as a value of the wrong
  // type. With only the other kind enabled, as in the next case, it is recognized as a directive
  // and refused by name.
  EXPECT_EQ(ErrorOf("systemLog:\n  path: {__exec: " + touch + "}\n", {}),
            "invalid value for systemLog.path, expected a string: map[__exec:" + touch + "](map)");
  EXPECT_EQ(ErrorOf("systemLog:\n  path: {__exec: " + touch + "}\n", kRest),
            "__exec has not been enabled via --configExpand");
  EXPECT_EQ(ErrorOf("systemLog:\n  path: {__rest: 'http://127.0.0.1:1/'}\n", kExec),
            "__rest has not been enabled via --configExpand");
  // The script creates this file when it runs, so its absence proves that the refusals came before
  // any execution.
  EXPECT_FALSE(fs::exists(marker));
}

TEST(ExpansionTest, ExecOutputLosesOneNewline) {
  std::string one = Script("one", "printf 'pw\\n'\n");
  // The doubled backslashes leave \n for the shell's printf, which makes the newlines. The output
  // is a blank, "pw" and two newlines: the plain read loses one newline, and trimming removes the
  // rest.
  std::string two = Script("two", "printf ' pw\\n\\n'\n");
  Result<Config> cfg = ReadBounded(PasswordYaml("{__exec: " + one + "}"), kExec);
  ASSERT_TRUE(cfg.ok()) << cfg.status().ToString();
  EXPECT_EQ(cfg->dravodb.net.auth.password, "pw");
  cfg = ReadBounded(PasswordYaml("{__exec: " + two + "}"), kExec);
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(cfg->dravodb.net.auth.password, " pw\n");
  cfg = ReadBounded(PasswordYaml("{__exec: " + two + ", trim: whitespace}"), kExec);
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(cfg->dravodb.net.auth.password, "pw");
  // The text converts like a text written in the file.
  std::string port = Script("port", "echo 3400\n");
  cfg = ReadBounded("net:\n  port: {__exec: " + port + "}\n", kExec);
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(cfg->net.port, 3400);
  // A computed text is accepted for a number, as for the port above, but not for a bool.
  EXPECT_EQ(ErrorOf("net:\n  unixDomainSocket:\n    enabled: {__exec: " + port + "}\n", kExec),
            "invalid value for net.unixDomainSocket.enabled, expected a bool: 3400(string)");
}

TEST(ExpansionTest, ExecArgumentsAndFailures) {
  // printf repeats its format for each argument, so the brackets make an empty argument visible:
  // "a  b" with two blanks arrives as [a][][b].
  std::string args = Script("args", "printf '[%s]' \"$@\"\n");
  Result<Config> cfg = ReadBounded("systemLog:\n  path: {__exec: '" + args + " a  b'}\n", kExec);
  ASSERT_TRUE(cfg.ok()) << cfg.status().ToString();
  EXPECT_EQ(cfg->system_log.path, "[a][][b]");
  // A non-zero exit status discards what the program printed; the message names only the status.
  std::string fails = Script("fails", "echo printed\nexit 1\n");
  EXPECT_EQ(ErrorOf(PasswordYaml("{__exec: " + fails + "}"), kExec),
            "error executing '__exec' command: exit status 1");
  EXPECT_EQ(ErrorOf(PasswordYaml("{__exec: no-such-program-here}"), kExec),
            "error executing '__exec' command: exec: \"no-such-program-here\": executable file "
            "not found in $PATH");
  cfg = ReadBounded(PasswordYaml("{__exec: ''}"), kExec);  // runs nothing
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(cfg->dravodb.net.auth.password, "");
}

TEST(ExpansionTest, ExecIsBounded) {
  // The program would sleep for an hour, so only the 300 ms limit can end this case soon.
  EXPECT_EQ(ErrorOf(PasswordYaml("{__exec: sleep 3600}"), kExec,
                    ExpansionBounds{.timeout = std::chrono::milliseconds(300)}),
            "error executing '__exec' command: no result within the limit of 300ms");
  // Asks for 100000000 bytes against the default limit of 1 << 20 = 1048576, so the size stops it
  // and not the default 30 seconds.
  EXPECT_EQ(ErrorOf(PasswordYaml("{__exec: head -c 100000000 /dev/zero}"), kExec),
            "error executing '__exec' command: output exceeds the limit of 1048576 bytes");
}

TEST(ExpansionTest, DirectiveShapes) {
  // Pairs of YAML text and expected message. With a kind enabled, {} is a directive that computes
  // an empty text, which is why a section such as net complains about a string. The case with both
  // __exec and __rest is refused before either one runs.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "set {type: 'yaml'} if the config has a top-level expansion directive"},
      {"net: {}", "invalid value for net, expected a map: (string)"},
      {"net:\n  ssl: {}", "invalid value for net.ssl, expected a map: (string)"},
      {"systemLog:\n  path: {__exec: echo, type: yaml}",
       "{type: 'yaml'} is only supported for top-level expansion directives"},
      {"systemLog:\n  path: {__exec: echo, type: Yaml}", "invalid config: {type: \"Yaml\"}"},
      {"systemLog:\n  path: {__exec: echo, trim: all}", "invalid config: {trim: \"all\"}"},
      {"systemLog:\n  path: {__exec: echo, __rest: 'http://x/'}",
       "can only use __exec or __rest, not both"},
      {"systemLog:\n  path: {__exec: echo, digest: ab}",
       "must specify 'digest_key' if 'digest' is specified"},
      {"systemLog:\n  path: {__exec: echo, digest_key: ab}",
       "must specify 'digest' if 'digest_key' is specified"},
      {"systemLog:\n  path: {__exec: [echo]}",
       "invalid config: the value of '__exec' must be a string"},
  };
  for (const auto& [yaml, message] : cases) EXPECT_EQ(ErrorOf(yaml, kBoth), message) << yaml;
  // The same empty directive is fine at a string setting, which simply receives the empty text.
  Result<Config> empty = ReadBounded("systemLog:\n  path: {}\n", kBoth);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->system_log.path, "");
  // With no kind enabled these are ordinary mappings.
  EXPECT_TRUE(ReadBounded("{}", {}).ok());
  EXPECT_TRUE(ReadBounded("net: {}", {}).ok());
  // A mapping that mixes directive words with other keys is no directive.
  EXPECT_EQ(ErrorOf("net:\n  port: {trim: none, x: 1}", kBoth),
            "invalid value for net.port: cannot convert map to int64");
}

TEST(ExpansionTest, TopLevelDirectiveReplacesTheFile) {
  // The script prints a whole YAML document, and its mapping is then read as if it had been the
  // file's content.
  std::string settings = Script("settings", "printf 'net:\\n  port: 3999\\n'\n");
  Result<Config> cfg = ReadBounded("{__exec: " + settings + ", type: yaml}", kExec);
  ASSERT_TRUE(cfg.ok()) << cfg.status().ToString();
  EXPECT_EQ(cfg->net.port, 3999);
  std::string nested = Script("nested", "printf 'net:\\n  port: {__exec: x}\\n'\n");
  EXPECT_EQ(ErrorOf("{__exec: " + nested + ", type: yaml}", kExec),
            "expansion directive recursion is not supported");
  // Here the mapping of net itself is the directive, while in the case above it is the value of
  // port.
  std::string inner = Script("inner", "printf 'net:\\n  __exec: x\\n'\n");
  EXPECT_EQ(ErrorOf("{__exec: " + inner + ", type: yaml}", kExec),
            "expansion directive recursion is not supported");
  // port comes first and is no directive word, so net is an ordinary mapping. The __exec in it
  // then fails as an unknown key, with the recursion named as the reason.
  std::string stray = Script("stray", "printf 'net:\\n  port: 1\\n  __exec: x\\n'\n");
  EXPECT_EQ(ErrorOf("{__exec: " + stray + ", type: yaml}", kExec),
            "unrecognized key 'net.__exec': expansion directive recursion is not supported");
  // A program that prints nothing leaves an empty text, which the YAML decoder refuses as a
  // document.
  std::string empty = Script("empty", "true\n");
  EXPECT_THAT(ErrorOf("{__exec: " + empty + ", type: yaml}", kExec),
              HasSubstr("Expected document start"));
}

TEST(ExpansionTest, DigestChecksTheTrimmedResult) {
  // RFC 4231 test case 1.
  const std::string key_hex = [] {  // twenty bytes 0x0b
    std::string k;
    for (int i = 0; i < 20; ++i) k += "0b";
    return k;
  }();
  const std::string digest = "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7";
  EXPECT_TRUE(CheckHash("Hi There", digest, key_hex).ok());
  // The digest is compared as text, so the same bytes written in upper-case digits do not match.
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_EQ(CheckHash("Hi There", upper, key_hex).ToString(),
            "hashed result does not match digest");

  // The newline goes first and leaves "  Hi There "; trimming then gives the text that the digest
  // was made for. Without trim the hash covers the blanks too, and the check below fails.
  std::string hi = Script("hi", "printf '  Hi There \\n'\n");
  Result<Config> cfg =
      ReadBounded(PasswordYaml("{__exec: " + hi + ", trim: whitespace, digest: " + digest +
                               ", digest_key: " + key_hex + "}"),
                  kExec);
  ASSERT_TRUE(cfg.ok()) << cfg.status().ToString();
  EXPECT_EQ(cfg->dravodb.net.auth.password, "Hi There");
  EXPECT_EQ(ErrorOf(PasswordYaml("{__exec: " + hi + ", digest: " + digest +
                                 ", digest_key: " + key_hex + "}"),
                    kExec),
            "hashed result does not match digest");
  // Three digits do not make whole bytes, so decoding the key fails before any hash is compared.
  EXPECT_THAT(
      ErrorOf(PasswordYaml("{__exec: " + hi + ", digest: " + digest + ", digest_key: abc}"), kExec),
      HasSubstr("odd length"));
}

// A TLS listener with a freshly made self-signed certificate that takes one connection.
class SelfSignedServer {
 public:
  // Subject and issuer are the same name and the certificate is signed with its own key, which
  // makes it self-signed; it is valid for 3600 seconds from now. The context keeps its own
  // references, so cert and key can be released here. The listener exists before the thread
  // starts, so Url() has its port and a client can connect at once.
  SelfSignedServer() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    X509_free(cert);
    EVP_PKEY_free(key);

    listener_ = httputil::ListenLoopback(&port_);
    thread_ = std::thread([this] {
      int conn = accept(listener_, nullptr, nullptr);
      if (conn < 0) return;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, conn);
      // The reply is sent only after a completed handshake; a client that rejects the certificate
      // never sees the body.
      if (SSL_accept(ssl) == 1) {
        const char reply[] =
            "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret";
        // The size leaves out the terminating zero byte of the literal; the body has the six bytes
        // announced by Content-Length.
        SSL_write(ssl, reply, sizeof reply - 1);
      }
      SSL_free(ssl);
      close(conn);
    });
  }
  // The order matters: shutdown() wakes a thread still waiting in accept(), join() waits until it
  // no longer uses the listener or the context, and only then are both released.
  ~SelfSignedServer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
    SSL_CTX_free(ctx_);
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The replies by path. /hops/n takes n + 1 redirects to reach /ok: /hops/3 goes through 2, 1 and 0
// and needs four.
std::string Pages(const std::string& path) {
  using httputil::TestServer;
  if (path == "/ok") return TestServer::Ok(200, "OK", "from-rest\n");
  if (path == "/created") return TestServer::Ok(201, "Created", "x");
  if (path.rfind("/hops/", 0) == 0) {
    int n = std::stoi(path.substr(6));
    return n == 0 ? TestServer::Redirect("/ok")
                  : TestServer::Redirect("/hops/" + std::to_string(n - 1));
  }
  return TestServer::Ok(404, "Not Found", "missing");
}

TEST(ExpansionTest, RestFetchesABody) {
  httputil::TestServer server(Pages);
  Result<Config> cfg = ReadBounded(PasswordYaml("{__rest: '" + server.Url("/ok") + "'}"), kRest);
  ASSERT_TRUE(cfg.ok()) << cfg.status().ToString();
  EXPECT_EQ(cfg->dravodb.net.auth.password, "from-rest\n");  // no newline is removed
  // Four redirects stay within the limit of five, and the body of the final page is what counts.
  cfg = ReadBounded(PasswordYaml("{__rest: '" + server.Url("/hops/3") + "'}"), kRest);
  ASSERT_TRUE(cfg.ok()) << cfg.status().ToString();
  EXPECT_EQ(cfg->dravodb.net.auth.password, "from-rest\n");
}

TEST(ExpansionTest, RestFailures) {
  httputil::TestServer server(Pages);
  EXPECT_EQ(ErrorOf(PasswordYaml("{__rest: '" + server.Url("/nothing") + "'}"), kRest),
            "GET request resulted in status code 404 from url " + server.Url("/nothing"));
  // A 201 has a body and is still refused, as only 200 is accepted.
  EXPECT_EQ(ErrorOf(PasswordYaml("{__rest: '" + server.Url("/created") + "'}"), kRest),
            "GET request resulted in status code 201 from url " + server.Url("/created"));
  // Ten redirects would be needed, so the client gives up on the way.
  EXPECT_THAT(ErrorOf(PasswordYaml("{__rest: '" + server.Url("/hops/9") + "'}"), kRest),
              HasSubstr("too many redirects (5 max)"));

  // User information stays out of every message.
  std::string with_user = server.Url("/nothing");
  // Inserts user information right after the scheme. The expected message below holds the address
  // without it.
  with_user.insert(std::string("http://").size(), "admin:pa55@");
  EXPECT_EQ(ErrorOf(PasswordYaml("{__rest: '" + with_user + "'}"), kRest),
            "GET request resulted in status code 404 from url " + server.Url("/nothing"));
}

TEST(ExpansionTest, RestIsBounded) {
  int port = 0;
  // Nobody calls accept() on this listener: the system completes the connection, but no reply ever
  // comes, so the time limit ends the request rather than a refused connection.
  int listener = httputil::ListenLoopback(&port);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_EQ(ErrorOf(PasswordYaml("{__rest: '" + url + "'}"), kRest,
                    ExpansionBounds{.timeout = std::chrono::milliseconds(300)}),
            "GET request failed against url " + url + ": Get \"" + url +
                "\": no complete response within 300ms");
  close(listener);

  httputil::TestServer big([](const std::string&) {
    // 2 << 20 = 2097152 bytes, twice the default limit. The message speaks of reading the body
    // because this error has a type of its own.
    return httputil::TestServer::Ok(200, "OK", std::string(2 << 20, 'x'));
  });
  EXPECT_EQ(ErrorOf(PasswordYaml("{__rest: '" + big.Url("/") + "'}"), kRest),
            "failed to read GET request response body from url " + big.Url("/") + ": Get \"" +
                big.Url("/") + "\": response body exceeds 1048576 bytes");
}

TEST(ExpansionTest, RestRefusesAnUntrustedCertificate) {
  SelfSignedServer server;
  std::string error = ErrorOf(PasswordYaml("{__rest: '" + server.Url() + "'}"), kRest);
  // Only parts of the message are compared: the prefix with the address and the word that shows
  // the certificate was the cause.
  EXPECT_THAT(error, HasSubstr("GET request failed against url " + server.Url() + ": "));
  EXPECT_THAT(error, HasSubstr("certificate"));
}

}  // namespace
}  // namespace dravo::config
