/*
 * Checks how options and connection strings become the configurations of all three layers, and how
 * certificate files become TLS settings and X.509 user names. Most tests go through Build or
 * MustBuild, which carry the options from the topology down to the connection, and then compare
 * single fields. The tests share two things: the process-wide authenticator registry, which one
 * test replaces for a while and must restore, and the directory of the test PKI, where several
 * tests write extra files under names of their own.
 */
#include "dravo-driver/x/dravo/driver/topology/topology_options.h"

#include <gtest/gtest.h>

#include "dravo-driver/x/dravo/driver/auth/auth.h"
#include "dravo-driver/x/dravo/driver/operation/ismaster.h"
#include "openssl/testing/test_pki.h"

namespace dravo::topology {
namespace {

using namespace std::chrono_literals;
using openssl::testing::ReadFile;
using openssl::testing::TestPki;
using openssl::testing::WriteFile;

// The configurations of all three layers as one connection string makes them.
struct Layers {
  config topo;
  serverConfig server;
  connectionConfig conn;
};

// The order is fixed by the data: the server options exist only once the topology's options have
// run, and the connection options only once the server's have. The first error from any layer is
// returned.
Result<Layers> Build(std::vector<Option> opts) {
  Layers l;
  DRAVO_ASSIGN_OR_RETURN(l.topo, newConfig(opts));
  DRAVO_ASSIGN_OR_RETURN(l.server, newServerConfig(l.topo.serverOpts));
  DRAVO_ASSIGN_OR_RETURN(l.conn, newConnectionConfig(l.server.connectionOpts));
  return l;
}

// A string that does not parse marks the test as failed but does not stop it; an empty ConnString
// then stands in, so the caller still gets a usable option.
Option FromString(const std::string& text) {
  Result<connstring::ConnString> cs = connstring::Parse(text);
  if (!cs.ok()) ADD_FAILURE() << cs.status().ToString();
  return WithConnString(
      [cs = cs.value_or(connstring::ConnString{})](connstring::ConnString) { return cs; });
}

// On failure the default Layers come back instead of an error, so the caller's remaining checks
// still run. That is why tests assert that tlsConfig is not null before they look inside it.
Layers MustBuild(const std::string& text) {
  Result<Layers> l = Build({FromString(text)});
  if (!l.ok()) ADD_FAILURE() << text << ": " << l.status().ToString();
  return l.ok() ? *l : Layers{};
}

TEST(TopologyOptions, Defaults) {
  // Dereferenced without a check, because with no options there is nothing that can fail.
  Layers l = *Build({});
  EXPECT_EQ(l.topo.seedList, std::vector<std::string>{"localhost:27017"});
  EXPECT_EQ(l.topo.serverSelectionTimeout, 30s);
  EXPECT_EQ(l.topo.mode, MonitorMode::AutomaticMode);
  EXPECT_EQ(l.server.heartbeatInterval, 10s);
  EXPECT_EQ(l.server.heartbeatTimeout, 10s);
  EXPECT_EQ(l.server.maxConns, 100u);
  EXPECT_EQ(l.server.minConns, 0u);
  // The record itself starts with a null registry; newServerConfig supplies this one.
  EXPECT_NE(l.server.registry, nullptr);
  EXPECT_EQ(l.conn.connectTimeout, 30s);
  // Compares pointers, which works because DefaultDialer hands out one shared instance.
  EXPECT_EQ(l.conn.dialer, DefaultDialer());
  EXPECT_EQ(l.conn.handshaker, nullptr);
  EXPECT_EQ(l.conn.tlsConfig, nullptr);
  EXPECT_FALSE(l.conn.zlibLevel.has_value());
}

TEST(TopologyOptions, ConnStringReachesEveryLayer) {
  Layers l = MustBuild(
      "dravodb://h1,h2:27018/db?connectTimeoutMS=5000&socketTimeoutMS=700"
      "&heartbeatFrequencyMS=2000&maxIdleTimeMS=900&maxPoolSize=7&minPoolSize=2"
      "&replicaSet=rs0&serverSelectionTimeoutMS=1500&appName=reports");
  // Hosts are taken over as written: h1 gets no default port added.
  EXPECT_EQ(l.topo.seedList, (std::vector<std::string>{"h1", "h2:27018"}));
  EXPECT_EQ(l.topo.replicaSetName, "rs0");
  EXPECT_EQ(l.topo.serverSelectionTimeout, 1500ms);
  EXPECT_EQ(l.topo.cs.Database, "db");
  // This and the connection's time-out below both come from connectTimeoutMS=5000.
  EXPECT_EQ(l.server.heartbeatTimeout, 5s);
  EXPECT_EQ(l.server.heartbeatInterval, 2s);
  EXPECT_EQ(l.server.maxConns, 7u);
  EXPECT_EQ(l.server.minConns, 2u);
  EXPECT_EQ(l.server.appname, "reports");
  EXPECT_EQ(l.conn.connectTimeout, 5s);
  // socketTimeoutMS=700 sets the read and the write time-out alike.
  EXPECT_EQ(l.conn.readTimeout, 700ms);
  EXPECT_EQ(l.conn.writeTimeout, 700ms);
  EXPECT_EQ(l.conn.idleTimeout, 900ms);
  // Without credentials the handshake is a plain isMaster.
  EXPECT_NE(dynamic_cast<operation::IsMaster*>(l.conn.handshaker.get()), nullptr);

  // Both spellings lead to single mode, while a false value leaves the automatic default.
  EXPECT_EQ(MustBuild("dravodb://h/?connect=direct").topo.mode, MonitorMode::SingleMode);
  EXPECT_EQ(MustBuild("dravodb://h/?directConnection=true").topo.mode, MonitorMode::SingleMode);
  EXPECT_EQ(MustBuild("dravodb://h/?directConnection=false").topo.mode, MonitorMode::AutomaticMode);
}

TEST(TopologyOptions, LaterOptionsWinAndListsAppend) {
  // The hand-written options come before the string, so the string should win for single values
  // and extend the lists.
  Result<Layers> l = Build({WithServerOptions([](std::vector<ServerOption> opts) {
                              opts.push_back(WithMaxConnections([](uint64_t) { return 5u; }));
                              opts.push_back(WithCompressionOptions([](std::vector<std::string>) {
                                // Replaces the list instead of extending it, which leaves zstd as
                                // the entry the string's compressors are appended to.
                                return std::vector<std::string>{"zstd"};
                              }));
                              return opts;
                            }),
                            FromString("dravodb://h/?maxPoolSize=9&compressors=zlib,snappy")});
  ASSERT_TRUE(l.ok()) << l.status().ToString();
  // The value goes from the default 100 to 5 and then to 9.
  EXPECT_EQ(l->server.maxConns, 9u);
  EXPECT_EQ(l->server.compressionOpts, (std::vector<std::string>{"zstd", "zlib", "snappy"}));
  // No zstd here: the hand-written option touched the server's list, and the connection has a list
  // of its own.
  EXPECT_EQ(l->conn.compressors, (std::vector<std::string>{"zlib", "snappy"}));
  // No level in the string: the connection keeps its own default instead of level 0.
  EXPECT_FALSE(l->conn.zlibLevel.has_value());

  Layers levels = MustBuild(
      "dravodb://h/?compressors=zlib,zstd&zlibCompressionLevel=4&zstdCompressionLevel=-1");
  EXPECT_EQ(levels.conn.zlibLevel, 4);
  // WithConnString only casts the level, so -1 has already become 6 when the string was parsed.
  EXPECT_EQ(levels.conn.zstdLevel, 6);
  // A zlib level without zlib among the compressors must not reach the connection.
  Layers unnamed = MustBuild("dravodb://h/?compressors=snappy&zlibCompressionLevel=4");
  EXPECT_FALSE(unnamed.conn.zlibLevel.has_value());

  bool called = false;
  // Builds just the connection layer, since this callback is never set from a connection string.
  Result<connectionConfig> cb = newConnectionConfig(
      {withErrorHandlingCallback([&](const Status&, uint64_t) { called = true; })});
  ASSERT_TRUE(cb.ok());
  cb->errorHandlingCallback(Status::OK(), 1);
  EXPECT_TRUE(called);
}

TEST(TopologyOptions, CredentialsMakeAnAuthenticatingHandshaker) {
  Layers l = MustBuild("dravodb://user:pw@h/db?authMechanism=SCRAM-SHA-256");
  ASSERT_NE(l.conn.handshaker, nullptr);
  // A null cast shows that the plain isMaster of the case without credentials was not used.
  EXPECT_EQ(dynamic_cast<operation::IsMaster*>(l.conn.handshaker.get()), nullptr);

  // The authenticator's error fails the whole configuration.
  Result<Layers> bad = Build({FromString("dravodb://user:pw@h/?authMechanism=scram-sha-256")});
  // Mechanism names are matched with their case, so the lower-case spelling is unknown. The error
  // arises inside WithConnString, so the build already stops at the topology layer.
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().ToString(), "unknown authenticator: scram-sha-256");
}

// Records the credential a mechanism is created with.
auth::Cred g_cred;
// Replaces the X.509 factory for the whole process, so a test that calls this has to register the
// real one again before it ends.
void CaptureX509() {
  auth::RegisterAuthenticatorFactory("DRAVODB-X509",
                                     [](const auth::Cred& cred) -> Result<auth::AuthenticatorPtr> {
                                       g_cred = cred;
                                       // A null authenticator is enough, because these tests build
                                       // configurations and never perform a handshake.
                                       return auth::AuthenticatorPtr{};
                                     });
}

TEST(TopologyOptions, X509UserNameComesFromTheClientCertificate) {
  CaptureX509();
  // With neither a user name nor a certificate the name stays empty, yet a credential is still
  // created, because the mechanism alone asks for one.
  MustBuild("dravodb://h/?authMechanism=DRAVODB-X509");
  EXPECT_EQ(g_cred.Username, "");
  EXPECT_EQ(g_cred.Source, "$external");

  const std::string client = TestPki().Path("client_bundle.pem");
  Layers l = MustBuild("dravodb://h/?authMechanism=DRAVODB-X509&tlsCertificateKeyFile=" + client);
  // The certificate's subject is given as CN=client,OU=test,O=dravo; the user name is its reverse.
  EXPECT_EQ(g_cred.Username, "O=dravo,OU=test,CN=client");
  ASSERT_NE(l.conn.tlsConfig, nullptr);
  EXPECT_EQ(l.conn.tlsConfig->Certificates.size(), 1u);
  // No CA file was named, and the client certificate must not be taken for a root.
  EXPECT_FALSE(l.conn.tlsConfig->RootCAs.has_value());
  EXPECT_EQ(x509Username("CN=a,OU=b,O=c"), "O=c,OU=b,CN=a");
  // The registry is process-wide: later tests log in with the real mechanism.
  auth::RegisterAuthenticatorFactory("DRAVODB-X509", auth::newDravoDBX509Authenticator);
}

// Escaped separators, quoted values and hex pairs stay inside their value; only the
// commas between names reverse.
TEST(TopologyOptions, X509UserNameKeepsEscapedCommas) {
  // The literals double each backslash: the second row is the text CN=Doe\, Jane,O=c. There the
  // backslash makes the splitter skip the first comma, so only the one before O=c separates. In
  // the \2C row the skipped character is the 2, and the C passes as ordinary text.
  struct Case {
    std::string subject, user;
  } cases[] = {
      {"CN=a,OU=b,O=c", "O=c,OU=b,CN=a"},
      {"CN=Doe\\, Jane,O=c", "O=c,CN=Doe\\, Jane"},
      {"CN=Doe\\2C Jane,O=c", "O=c,CN=Doe\\2C Jane"},
      {"CN=a\\+b,O=c", "O=c,CN=a\\+b"},
      {"CN=a+UID=b,O=c", "O=c,CN=a+UID=b"},
      {"CN=\\\"Doe\\, J\\\",O=c", "O=c,CN=\\\"Doe\\, J\\\""},
      {"CN=\"Doe, Jane\",O=c", "O=c,CN=\"Doe, Jane\""},
      {"CN=#0403616263,O=c", "O=c,CN=#0403616263"},
      {"CN=\\ Jane\\ ,O=c", "O=c,CN=\\ Jane\\ "},
      {"CN=back\\\\,O=c", "O=c,CN=back\\\\"},  // an escaped backslash, then a separator
      {"CN=only", "CN=only"},
      {"", ""},
  };
  // The subject is printed on failure to show which row is wrong.
  for (const Case& c : cases) EXPECT_EQ(x509Username(c.subject), c.user) << c.subject;

  // The subject as the certificate prints it.
  const std::string dir = TestPki().dir;
  // Makes a certificate whose common name holds a real comma, then joins certificate and key into
  // one file. The commands are chained with &&, so exit code 0 means that each of them succeeded.
  ASSERT_EQ(openssl::testing::Run("cd " + dir +
                                  " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 "
                                  "-keyout comma.key -out comma.pem -subj '/O=dravo/CN=Doe, Jane' "
                                  "2>/dev/null && cat comma.pem comma.key > comma_bundle.pem"),
            0);
  TLSConfig tls;
  auto subject = addClientCertFromFile(tls, dir + "/comma_bundle.pem", "");
  ASSERT_TRUE(subject.ok()) << subject.status().ToString();
  // The subject is printed in the reverse of the certificate's order, with the comma escaped.
  // Reversing it again restores O before CN and keeps the escape, which a split at every comma
  // would tear apart.
  EXPECT_EQ(*subject, "CN=Doe\\, Jane,O=dravo");
  EXPECT_EQ(x509Username(*subject), "O=dravo,CN=Doe\\, Jane");
}

TEST(TopologyOptions, CAFiles) {
  const auto& pki = TestPki();
  const std::string dir = pki.dir;
  // The private key comes first, so the reader has to pass over a section that is not a
  // certificate.
  WriteFile(dir + "/key_then_ca.pem",
            ReadFile(pki.Path("client.key")) + ReadFile(pki.Path("ca.pem")));
  WriteFile(dir + "/two_cas.pem", ReadFile(pki.Path("ca.pem")) + ReadFile(pki.Path("self.pem")));
  WriteFile(dir + "/blank.pem", "");

  TLSConfig key_first;
  ASSERT_TRUE(addCACertFromFile(key_first, dir + "/key_then_ca.pem").ok());
  ASSERT_EQ(key_first.RootCAs->size(), 1u);
  // Every certificate of a bundle is trusted, not only the first.
  TLSConfig both;
  ASSERT_TRUE(addCACertFromFile(both, dir + "/two_cas.pem").ok());
  EXPECT_EQ(both.RootCAs->size(), 2u);

  // One configuration is used for all three failures, so the check after them shows that none left
  // a partial root set behind.
  TLSConfig none;
  EXPECT_EQ(addCACertFromFile(none, dir + "/blank.pem").ToString(),
            ".pem file must have both a CERTIFICATE and an RSA PRIVATE KEY section");
  EXPECT_EQ(addCACertFromFile(none, pki.Path("empty.pem")).ToString(), "invalid .pem file");
  // The message carries the path and the system's reason, which tells a missing file from a
  // malformed one.
  EXPECT_EQ(addCACertFromFile(none, dir + "/missing.pem").ToString(),
            "open " + dir + "/missing.pem: No such file or directory");
  EXPECT_FALSE(none.RootCAs.has_value());

  // The same settings by way of a connection string: the CA file and the insecure flag are
  // independent and both arrive.
  Layers l = MustBuild("dravodb://h/?tlsCAFile=" + pki.Path("ca.pem") + "&tlsInsecure=true");
  ASSERT_NE(l.conn.tlsConfig, nullptr);
  EXPECT_TRUE(l.conn.tlsConfig->InsecureSkipVerify);
  EXPECT_EQ(l.conn.tlsConfig->RootCAs->size(), 1u);
  // The file is read while the options run, so a missing one fails the build rather than a later
  // connection.
  Result<Layers> missing = Build({FromString("dravodb://h/?tlsCAFile=" + dir + "/missing.pem")});
  EXPECT_FALSE(missing.ok());
}

TEST(TopologyOptions, ClientCertificateFiles) {
  const auto& pki = TestPki();
  const std::string dir = pki.dir;
  // Key before certificate: the order of the sections must not matter.
  WriteFile(dir + "/key_then_cert.pem",
            ReadFile(pki.Path("client.key")) + ReadFile(pki.Path("client.pem")));
  // The server's certificate stands first but the key is the client's, so the expected subject
  // below is that of the second certificate, not the first.
  WriteFile(dir + "/two_certs.pem", ReadFile(pki.Path("server.pem")) +
                                        ReadFile(pki.Path("client.pem")) +
                                        ReadFile(pki.Path("client.key")));
  WriteFile(dir + "/cert_only.pem", ReadFile(pki.Path("client.pem")));
  WriteFile(dir + "/key_only.pem", ReadFile(pki.Path("client.key")));
  // Writes the key in the older PEM form, where the encryption is described in headers of the key
  // section itself. This form needs the password path tested separately from the PKI's own
  // encrypted bundle.
  ASSERT_EQ(openssl::testing::Run("cd " + dir +
                                  " && openssl rsa -in client.key -aes128 -traditional "
                                  "-passout pass:secret -out client_legacy.key 2>/dev/null"),
            0);
  WriteFile(dir + "/legacy_bundle.pem",
            ReadFile(pki.Path("client.pem")) + ReadFile(dir + "/client_legacy.key"));

  for (const std::string name : {"key_then_cert.pem", "two_certs.pem"}) {
    TLSConfig cfg;
    Result<std::string> subject = addClientCertFromFile(cfg, dir + "/" + name, "");
    ASSERT_TRUE(subject.ok()) << name << ": " << subject.status().ToString();
    EXPECT_EQ(*subject, "CN=client,OU=test,O=dravo") << name;
  }
  // Shared by the four failing calls; its certificate list must still be empty afterwards, so a
  // failure adds nothing.
  TLSConfig cfg;
  // The two halves give different messages, so a user can tell which section the file lacks.
  EXPECT_EQ(addClientCertFromFile(cfg, dir + "/key_only.pem", "").status().ToString(),
            "failed to find CERTIFICATE");
  EXPECT_EQ(addClientCertFromFile(cfg, dir + "/cert_only.pem", "").status().ToString(),
            "failed to find PRIVATE KEY");
  // An encrypted key without its password is taken as it stands and cannot be read.
  EXPECT_EQ(addClientCertFromFile(cfg, pki.Path("server_enc_bundle.pem"), "").status().ToString(),
            "tls: failed to parse private key");
  EXPECT_EQ(addClientCertFromFile(cfg, dir + "/legacy_bundle.pem", "").status().ToString(),
            "tls: failed to parse private key");
  EXPECT_TRUE(cfg.Certificates.empty());

  // The bundle that failed above without a password loads once the string supplies it, which shows
  // that the password reaches the key reader.
  Layers legacy = MustBuild("dravodb://h/?tlsCertificateKeyFile=" + dir +
                            "/legacy_bundle.pem&tlsCertificateKeyFilePassword=secret");
  ASSERT_NE(legacy.conn.tlsConfig, nullptr);
  EXPECT_EQ(legacy.conn.tlsConfig->Certificates.size(), 1u);
  // A wrong password fails the whole build, as an unreadable CA file does.
  Result<Layers> wrong = Build({FromString("dravodb://h/?tlsCertificateKeyFile=" + dir +
                                           "/legacy_bundle.pem&tlsCertificateKeyFilePassword=x")});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.status().ToString().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace dravo::topology
