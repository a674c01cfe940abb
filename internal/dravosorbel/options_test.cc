#include "internal/dravosorbel/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <sstream>
#include <string>
#include <vector>

#include "internal/dravosorbel/connection.h"
#include "openssl/testing/test_pki.h"

namespace dravo::dravosorbel {
namespace {

using ::testing::HasSubstr;

struct Parsed {
  SorbelOptions opts;
  Status status;
  std::string warnings;
};

Parsed ParseArgs(const std::vector<std::string>& args) {
  auto made = NewSorbelOptions();
  EXPECT_TRUE(made.ok());
  Parsed p{std::move(made).value(), Status::OK(), ""};
  std::ostringstream warn;
  p.opts.warnings = &warn;
  p.status = p.opts.Parse(args);
  p.warnings = warn.str();
  p.opts.warnings = nullptr;
  return p;
}

TEST(SorbelOptionsTest, VerbosityOccurrences) {
  struct Case {
    std::vector<std::string> args;
    int64_t level;
  };
  const Case cases[] = {
      {{}, -1},        {{"-v"}, 0},        {{"-v", "-v"}, 1},    {{"-vv"}, 2},
      {{"-vvvvv"}, 5}, {{"--verbose"}, 0}, {{"--verbose=3"}, 3}, {{"-v2"}, 2},
      {{"-vv=4"}, 4},  {{"-vv", "-v"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Parsed p = ParseArgs(c.args);
    ASSERT_TRUE(p.status.ok()) << p.status.ToString();
    EXPECT_EQ(p.opts.log->Level(), c.level);
  }
  Parsed bad = ParseArgs({"-vx"});
  EXPECT_THAT(bad.status.ToString(), HasSubstr("invalid verbosity value given"));
}

TEST(SorbelOptionsTest, ParserErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"-h"},                                             // --host needs a value; -h is not help
      {"--nosuch"},                                       // unknown option
      {"--sampleSize", "ten"},                            // not an integer
      {"--uuidSubtype3Encoding", "python"},               // outside the choices
      {"--minimumTLSVersion", "TLS1_3"},                  // outside the choices
      {"--help", "--uri", "dravodb://h", "--host", "y"},  // refused before help
      {"--schema", "abc"},                                // not an ObjectId
      {"sample", "extra", "words"},                       // leftover positional arguments
      {"--uri", "nodravodb://h"},                         // not a connection string
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_FALSE(ParseArgs(args).status.ok());
  }
  EXPECT_EQ(ParseArgs({"--schema", "abc"}).status.ToString(),
            "invalid ObjectId hex string \"abc\"");
  EXPECT_EQ(ParseArgs({"sample", "extra", "words"}).status.ToString(),
            "found illegal positional arguments: [extra words]");
  EXPECT_THAT(ParseArgs({"--uri", "nodravodb://h"}).status.ToString(),
              HasSubstr("invalid dravodb uri: "));
  EXPECT_EQ(ParseArgs({"--help", "--uri", "dravodb://h", "--host", "y"}).status.ToString(),
            "illegal argument combination: cannot specify --uri and --host");
}

TEST(SorbelOptionsTest, UriRefusesEachSeparateConnectionOption) {
  struct Case {
    std::vector<std::string> extra;
    std::string second;
  };
  const Case cases[] = {
      {{"--host", "h"}, "--host"},
      {{"--port", "1"}, "--port"},
      {{"--db", "d"}, "--db"},
      {{"-u", "me"}, "--username"},
      {{"--authenticationDatabase", "admin"}, "--authenticationDatabase"},
      {{"--authenticationMechanism", "PLAIN"}, "--authenticationMechanism"},
      // Checked in order: the first one found is named.
      {{"--db", "d", "--host", "h"}, "--host"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--uri", "dravodb://h1/"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(ParseArgs(args).status.ToString(),
              "illegal argument combination: cannot specify --uri and " + c.second);
  }
  // A password is refused only when the URI carries one itself.
  EXPECT_EQ(ParseArgs({"--uri", "dravodb://u:pw@h1/", "-p", "x"}).status.ToString(),
            "illegal argument combination: cannot specify --uri and --password");
  Parsed taken = ParseArgs({"--uri", "dravodb://u@h1/sales", "-p", "x"});
  ASSERT_TRUE(taken.status.ok()) << taken.status.ToString();
  EXPECT_EQ(taken.opts.uri->connString.Password, "x");
  EXPECT_TRUE(taken.opts.uri->connString.PasswordSet);
  EXPECT_EQ(taken.opts.DB(), "sales");
}

TEST(SorbelOptionsTest, UriTlsSettingsMoveIntoTheSslOptions) {
  Parsed p = ParseArgs({"--uri",
                        "dravodb://h1/?tls=true&tlsCAFile=/ca.pem&tlsCertificateKeyFile=/c.pem&"
                        "tlsInsecure=true&tlsCertificateKeyFilePassword=pw"});
  ASSERT_TRUE(p.status.ok()) << p.status.ToString();
  EXPECT_TRUE(p.opts.UseSSL());
  EXPECT_EQ(p.opts.ssl->SSLCAFile, "/ca.pem");
  EXPECT_EQ(p.opts.ssl->SSLPEMKeyFile, "/c.pem");
  EXPECT_EQ(p.opts.ssl->SSLPEMKeyPassword, "pw");
  EXPECT_TRUE(p.opts.ssl->SSLAllowInvalidCert);
  EXPECT_TRUE(p.opts.ssl->SSLAllowInvalidHost);
  const connstring::ConnString& cs = p.opts.uri->connString;
  EXPECT_FALSE(cs.SSL || cs.SSLSet || cs.SSLCaFileSet || cs.SSLInsecureSet ||
               cs.SSLClientCertificateKeyFileSet || cs.SSLClientCertificateKeyPasswordSet);
  EXPECT_TRUE(cs.SSLCaFile.empty());
  EXPECT_TRUE(p.warnings.empty()) << p.warnings;

  // The command line wins, with a warning; the key password is never printed.
  Parsed both = ParseArgs({"--uri",
                           "dravodb://h1/?tls=true&tlsCAFile=/ca.pem&"
                           "tlsCertificateKeyFilePassword=uripw",
                           "--ssl", "--sslCAFile", "/mine.pem", "--sslPEMKeyPassword", "clipw"});
  ASSERT_TRUE(both.status.ok()) << both.status.ToString();
  EXPECT_EQ(both.opts.ssl->SSLCAFile, "/mine.pem");
  EXPECT_EQ(both.opts.ssl->SSLPEMKeyPassword, "clipw");
  EXPECT_THAT(both.warnings,
              HasSubstr("WARNING: SSL specified in both the '--ssl' and '--uri' flags, ssl will "
                        "be enabled\n"));
  EXPECT_THAT(both.warnings,
              HasSubstr("WARNING: SSL CA file specified in both the '--sslCAFile' and '--uri' "
                        "flags, will use '/mine.pem' as SSL CA file\n"));
  EXPECT_THAT(both.warnings, HasSubstr("WARNING: SSL PEM key password specified in both the "
                                       "'--sslPEMKeyPassword' and '--uri' flags"));
  EXPECT_THAT(both.warnings, ::testing::Not(HasSubstr("clipw")));
  EXPECT_THAT(both.warnings, ::testing::Not(HasSubstr("uripw")));
}

TEST(SorbelOptionsTest, UriGssapiPropertiesWithWarnings) {
  Parsed p = ParseArgs({"--uri",
                        "dravodb://u@h1/?authMechanism=GSSAPI&authSource=$external&"
                        "authMechanismProperties=SERVICE_NAME:a",
                        "--gssapiServiceName", "b", "--gssapiHostName", "kdc"});
  ASSERT_TRUE(p.status.ok()) << p.status.ToString();
  ASSERT_TRUE(p.opts.uri->connString.AuthMechanismProperties.has_value());
  EXPECT_EQ(p.opts.uri->connString.AuthMechanismProperties->at("SERVICE_NAME"), "b");
  EXPECT_EQ(p.opts.uri->connString.AuthMechanismProperties->at("SERVICE_HOST"), "kdc");
  EXPECT_EQ(p.warnings,
            "WARNING: GSSAPI service name specified in both the '--gssapiServiceName' and "
            "'--uri' flags, will use 'b' as service name\n");
}

TEST(SorbelOptionsTest, HostAndPortBuildTheConnectionString) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> hosts;
    std::string replica_set;
    bool single;
    bool port_warning;
  };
  const Case cases[] = {
      {{}, {"localhost:27017"}, "", true, false},
      {{"--port", "28000"}, {"localhost:28000"}, "", true, false},
      {{"--host", "h1:27017", "--port", "3"}, {"h1:3"}, "", true, true},
      {{"--host", "h1:1,h2:2", "--port", "3"}, {"h1:3"}, "", true, true},
      {{"--host", "rs0/h1,h2", "--port", "3"}, {"h1", "h2"}, "rs0", false, false},
      {{"-h", "h1"}, {"h1"}, "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Parsed p = ParseArgs(c.args);
    ASSERT_TRUE(p.status.ok()) << p.status.ToString();
    const connstring::ConnString& cs = p.opts.uri->connString;
    std::vector<std::string> hosts = cs.Hosts;
    for (std::string& h : hosts) {
      if (h.ends_with(":27017") && c.hosts.front().find(':') == std::string::npos) {
        h.resize(h.size() - 6);
      }
    }
    EXPECT_EQ(hosts, c.hosts);
    EXPECT_EQ(cs.ReplicaSet, c.replica_set);
    EXPECT_EQ(cs.Connect == connstring::ConnectMode::SingleConnect, c.single);
    EXPECT_EQ(p.warnings.empty(), !c.port_warning) << p.warnings;
    EXPECT_TRUE(p.opts.uri->connStringSet);
  }
  Parsed warned = ParseArgs({"--host", "h1:27017", "--port", "3"});
  EXPECT_EQ(warned.warnings,
            "WARNING: port specified in both the '--host' and '--port' flags, will use '3' as "
            "port\n");
}

TEST(SorbelOptionsTest, CredentialsAndAuthenticationSource) {
  struct Case {
    std::vector<std::string> args;
    std::string source;
  };
  const Case cases[] = {
      {{"--authenticationMechanism", "PLAIN", "--db", "sales", "-u", "u"}, "$external"},
      {{"--authenticationMechanism", "GSSAPI", "-u", "u"}, "$external"},
      {{"--authenticationMechanism", "DRAVODB-X509"}, "$external"},
      {{"--authenticationMechanism", "SCRAM-SHA-256", "--db", "sales", "-u", "u"}, "sales"},
      {{"--authenticationDatabase", "admin", "--db", "sales", "-u", "u"}, "admin"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Parsed p = ParseArgs(c.args);
    ASSERT_TRUE(p.status.ok()) << p.status.ToString();
    EXPECT_EQ(p.opts.uri->connString.AuthSource, c.source);
    EXPECT_FALSE(p.opts.uri->connString.AuthSourceSet);
  }
  Parsed pw = ParseArgs({"-u", "me", "-p", "secret", "-d", "sales"});
  EXPECT_EQ(pw.opts.uri->connString.Username, "me");
  EXPECT_EQ(pw.opts.uri->connString.Password, "secret");
  EXPECT_TRUE(pw.opts.uri->connString.PasswordSet);
  EXPECT_EQ(pw.opts.DB(), "sales");
  Parsed nopw = ParseArgs({"-u", "me"});
  EXPECT_FALSE(nopw.opts.uri->connString.PasswordSet);

  // Kerberos options count only for GSSAPI.
  Parsed krb =
      ParseArgs({"--authenticationMechanism", "GSSAPI", "-u", "u", "--gssapiServiceName", "svc"});
  ASSERT_TRUE(krb.opts.uri->connString.AuthMechanismProperties.has_value());
  EXPECT_EQ(*krb.opts.uri->connString.AuthMechanismProperties,
            (std::map<std::string, std::string>{{"SERVICE_NAME", "svc"}}));
  Parsed ignored = ParseArgs({"-u", "u", "--gssapiServiceName", "svc"});
  EXPECT_FALSE(ignored.opts.uri->connString.AuthMechanismProperties.has_value());
}

TEST(SorbelOptionsTest, ValidateByCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: valid
  };
  const std::string id = "0123456789abcdef01234567";
  const Case cases[] = {
      {{}, "cannot export a schema without a specified database"},
      {{"sample"}, "cannot export a schema without a specified database"},
      {{"-d", "shop"}, ""},
      {{"--uri", "dravodb://h1/shop"}, ""},
      {{"--sslCAFile", "ca.pem", "-d", "shop"},
       "when specifying SSL options, SSL must be enabled with --ssl"},
      {{"--sslAllowInvalidHostnames", "-d", "shop"},
       "when specifying SSL options, SSL must be enabled with --ssl"},
      {{"--uri", "dravodb://h1/shop", "--sslCAFile", "/ca.pem"},
       "when specifying SSL options, SSL must be enabled with --ssl"},
      // A CA file in the URI switches TLS on by itself.
      {{"--uri", "dravodb://h1/shop?tlsCAFile=/ca.pem"}, ""},
      {{"--ssl", "--sslCAFile", "ca.pem", "-d", "shop"}, ""},
      {{"--uri", "dravodb://h1/shop?tls=true&tlsCAFile=/ca.pem"}, ""},
      {{"upload"}, "must provide --schemaSource flag"},
      {{"upload", "--schemaSource", "s"}, "must provide --sorbel flag"},
      {{"upload", "--schemaSource", "s", "--sorbel", "f.yml"}, ""},
      {{"download", "--schemaSource", "s"}, "must provide --name or --schema flag"},
      {{"delete", "--schemaSource", "s", "--schema", id}, ""},
      {{"name-schema", "--schemaSource", "s"}, "must provide --name flag"},
      {{"name-schema", "--schemaSource", "s", "--name", "n"}, "must provide --schema flag"},
      {{"name-schema", "--schemaSource", "s", "--name", "n", "--schema", id}, ""},
      {{"list-schema-ids"}, "must provide --schemaSource flag"},
      {{"list-schema-names", "--schemaSource", "s"}, ""},
      {{"export", "-d", "shop"}, "unknown command \"export\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Parsed p = ParseArgs(c.args);
    ASSERT_TRUE(p.status.ok()) << p.status.ToString();
    EXPECT_EQ(p.opts.Validate().ToString(), c.error);
  }
  Parsed with_id = ParseArgs({"delete", "--schemaSource", "s", "--schema", id});
  ASSERT_TRUE(with_id.opts.stored->SchemaID.has_value());
  EXPECT_EQ(with_id.opts.stored->SchemaID->Hex(), id);
}

TEST(SorbelOptionsTest, HelpListsTheGroupsInOrder) {
  auto made = NewSorbelOptions();
  ASSERT_TRUE(made.ok());
  std::string help = made->HelpText();
  EXPECT_THAT(help, HasSubstr("dravosorbel <options> "
                              "[sample|upload|download|delete|list-schema-ids|list-schema-names|"
                              "name-schema]"));
  size_t at = 0;
  for (const char* g :
       {"General options:", "Authentication options:", "Log options:", "Connection options:",
        "Kerberos options:", "SSL options:", "Namespace options:", "URI options:",
        "Output options:", "Sample options:", "Stored Schema options:"}) {
    size_t found = help.find(g, at);
    ASSERT_NE(found, std::string::npos) << g << "\n" << help;
    at = found;
  }
  EXPECT_THAT(help, HasSubstr("output file, or '-' for standard out (defaults to standard out) "
                              "(default: -)"));
  EXPECT_THAT(help, HasSubstr("--minimumTLSVersion=[TLS1_0|TLS1_1|TLS1_2]"));
  EXPECT_THAT(help, HasSubstr("-s, --sampleSize="));
  EXPECT_THAT(help, HasSubstr("(default: 1000)"));
}

// The connection to DravoDB keeps the library's security level unless the user asked
// for TLS1_0 or TLS1_1.
TEST(SorbelOptionsTest, OnlyAnExplicitOldMinimumLowersTheSecurityLevel) {
  const int library_level =
      SSL_CTX_get_security_level((*openssl::NewCtxWithVersion(openssl::AnyVersion))->native());
  ASSERT_GT(library_level, 0);
  struct Case {
    std::vector<std::string> args;
    int level;
  } cases[] = {{{"--ssl"}, library_level},
               {{"--ssl", "--minimumTLSVersion", "TLS1_2"}, library_level},
               {{"--ssl", "--minimumTLSVersion", "TLS1_1"}, 0},
               {{"--ssl", "--minimumTLSVersion", "TLS1_0"}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Parsed p = ParseArgs(c.args);
    ASSERT_TRUE(p.status.ok()) << p.status.ToString();
    p.opts.ssl->SSLCAFile = openssl::testing::TestPki().Path("ca.pem");
    auto ctx = createSorbelSSLContext(p.opts);
    ASSERT_TRUE(ctx.ok()) << ctx.status().ToString();
    EXPECT_EQ(SSL_CTX_get_security_level((*ctx)->native()), c.level);
  }
}

}  // namespace
}  // namespace dravo::dravosorbel
