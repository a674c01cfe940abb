#include "dravo-driver/x/dravo/driver/connstring/connstring.h"

#include <gtest/gtest.h>

#include <map>

#include "dravo-driver/dravo/writeconcern/writeconcern.h"

namespace dravo::connstring {
namespace {

using namespace std::chrono_literals;

ConnString MustParse(std::string_view text) {
  Result<ConnString> cs = Parse(text);
  if (!cs.ok()) ADD_FAILURE() << text << ": " << cs.status().ToString();
  return cs.ok() ? *cs : ConnString{};
}

TEST(ConnString, ParsesHostsCredentialsDatabaseAndOptions) {
  ConnString plain = MustParse("dravodb://localhost");
  EXPECT_EQ(plain.Scheme, "dravodb");
  EXPECT_EQ(plain.Hosts, std::vector<std::string>{"localhost"});
  EXPECT_TRUE(plain.Database.empty());
  EXPECT_TRUE(plain.Options.empty());
  EXPECT_FALSE(plain.UsernameSet);
  EXPECT_FALSE(plain.HasAuthParameters());

  ConnString full = MustParse("dravodb://user:p%40ss+word@h1,h2:27018/db?replicaSet=rs");
  EXPECT_EQ(full.Username, "user");
  EXPECT_EQ(full.Password, "p@ss word");
  EXPECT_TRUE(full.PasswordSet);
  EXPECT_EQ(full.Hosts, (std::vector<std::string>{"h1", "h2:27018"}));
  EXPECT_EQ(full.Database, "db");
  EXPECT_EQ(full.ReplicaSet, "rs");
  EXPECT_EQ(full.AuthSource, "db");

  ConnString user = MustParse("dravodb://user@host");
  EXPECT_TRUE(user.UsernameSet);
  EXPECT_FALSE(user.PasswordSet);
  EXPECT_EQ(user.AuthSource, "admin");

  EXPECT_TRUE(MustParse("dravodb://:secret@host").HasAuthParameters());
  EXPECT_EQ(MustParse("dravodb://[::1]:27017,%68ost/").Hosts,
            (std::vector<std::string>{"[::1]:27017", "host"}));
}

TEST(ConnString, ReportsMalformedStrings) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DRAVODB://localhost", "scheme must be \"dravodb\" or \"dravodb+srv\""},
      {"dravodb://host?w=1", "must have a / before the query ?"},
      {"dravodb://host:0", "invalid host \"host:0\": port must be in the range [1, 65535]"},
      {"dravodb://host:65536", "invalid host \"host:65536\": port must be in the range [1, 65535]"},
      {"dravodb://host:x",
       "invalid host \"host:x\": port must be an integer: parsing \"x\": invalid syntax"},
      {"dravodb://a:b:c", "invalid host \"a:b:c\": address a:b:c: too many colons in address"},
      {"dravodb://,/", "must have at least 1 host"},
      {"dravodb://us/er@host", "unescaped slash in username"},
      {"dravodb://user:p:w@host", "unescaped colon in password"},
      {"dravodb://user:p/w@host", "unescaped slash in password"},
      {"dravodb://u@v@host", "unescaped @ sign in user info"},
      {"dravodb://u%zz@host", "invalid username: invalid URL escape \"%zz\""},
      {"dravodb://host/d%zz", "invalid database \"d%zz\": invalid URL escape \"%zz\""},
      {"dravodb://host/?noequals", "invalid option"},
      {"dravodb://host/?=1", "invalid option"},
      {"dravodb://host/?k%zz=1", "invalid option key \"k%zz\": invalid URL escape \"%zz\""},
      {"dravodb://host/?appName=%zz", "invalid option value \"%zz\": invalid URL escape \"%zz\""},
      {"dravodb://host/?authMechanism=FOO", "invalid auth mechanism"},
      {"dravodb://host/?authSource=", "authSource must be non-empty when supplied in a URI"},
      {"dravodb://host/?authMechanism=GSSAPI&authSource=admin", "auth source must be $external"},
      {"dravodb://host/?zlibCompressionLevel=10", "invalid value for zlibCompressionLevel: 10"},
      {"dravodb://host/?zstdCompressionLevel=23", "invalid value for zstdCompressionLevel: 23"},
      {"dravodb://host/?readPreferenceTags=dc", "invalid value for readPreferenceTags: dc"},
      {"dravodb://host/?readPreferenceTags=a:b:c", "invalid value for readPreferenceTags: a:b:c"},
      {"dravodb://host/?journal=TRUE", "invalid value for journal: TRUE"},
      {"dravodb://host/?maxPoolSize=-1", "invalid value for maxPoolSize: -1"},
      {"dravodb://host/?w=-1", "invalid value for w: -1"},
      {"dravodb://host/?ssl=true&tls=false",
       "tls and ssl options, when both specified, must be equivalent"},
      {"dravodb://host/?connect=direct&directConnection=false",
       "options connect=direct and directConnection=false conflict"},
      {"dravodb://host/?directConnection=true&connect=automatic",
       "options connect=automatic and directConnection=true conflict"},
      {"dravodb://host/?connect=sideways", "invalid 'connect' value: sideways"},
      {"dravodb://host/?directConnection=maybe", "invalid 'directConnection' value: maybe"},
      {"dravodb://host/?authMechanismProperties=:x", "invalid authMechanism property"},
      // A time span that would not fit a duration is refused, not wrapped around.
      {"dravodb://host/?connectTimeoutMS=10000000000000",
       "invalid value for connectTimeoutMS: 10000000000000"},
      {"dravodb://host/?maxStalenessSeconds=10000000000",
       "invalid value for maxStalenessSeconds: 10000000000"},
      {"dravodb://host/?socketTimeoutMS=99999999999999999999",
       "invalid value for socketTimeoutMS: 99999999999999999999"},
  };
  for (const auto& [text, message] : cases) {
    Result<ConnString> cs = Parse(text);
    ASSERT_FALSE(cs.ok()) << text;
    EXPECT_EQ(cs.status().ToString(), "error parsing uri: " + message) << text;
  }
}

TEST(ConnString, OptionRules) {
  ConnString w = MustParse("dravodb://host/?wtimeoutMS=5&wtimeout=9");
  EXPECT_EQ(w.WTimeout, 5ms);
  EXPECT_TRUE(w.WTimeoutSet);
  ConnString legacy = MustParse("dravodb://host/?wtimeout=9");
  EXPECT_EQ(legacy.WTimeout, 9ms);
  EXPECT_FALSE(legacy.WTimeoutSet);

  ConnString tls = MustParse("dravodb://host/?tlsCAFile=ca.pem&tls=false");
  EXPECT_FALSE(tls.SSL);
  EXPECT_TRUE(tls.SSLCaFileSet);
  EXPECT_EQ(tls.SSLCaFile, "ca.pem");

  EXPECT_EQ(MustParse("dravodb://host/?zlibCompressionLevel=-1").ZlibLevel, 6);
  EXPECT_EQ(MustParse("dravodb://host/?zstdCompressionLevel=22").ZstdLevel, 22);

  ConnString tags =
      MustParse("dravodb://host/?readPreferenceTags=dc:ny,rack:1&readPreferenceTags=");
  ASSERT_EQ(tags.ReadPreferenceTagSets.size(), 1u);
  EXPECT_EQ(tags.ReadPreferenceTagSets[0],
            (std::map<std::string, std::string>{{"dc", "ny"}, {"rack", "1"}}));

  ConnString unknown = MustParse("dravodb://host/?foo=1&FOO=2");
  EXPECT_EQ(unknown.Options.at("foo"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(unknown.UnknownOptions.at("foo"), (std::vector<std::string>{"1", "2"}));

  MustParse("dravodb://host/?connect=automatic&directConnection=false");

  ConnString gssapi = MustParse("dravodb://user@host/?authMechanism=GSSAPI");
  EXPECT_EQ(gssapi.AuthSource, "$external");
  ASSERT_TRUE(gssapi.AuthMechanismProperties.has_value());
  EXPECT_EQ(gssapi.AuthMechanismProperties->at("SERVICE_NAME"), "dravodb");

  ConnString many = MustParse(
      "dravodb://host/db?appName=app&connectTimeoutMS=5000;maxStalenessSeconds=90&w=majority"
      "&w=2&journal=true&maxPoolSize=7&authMechanismProperties=A:b:c,D:&compressors=zlib,snappy"
      "&heartbeatFrequencyMS=500&tlsInsecure=true");
  EXPECT_EQ(many.AppName, "app");
  EXPECT_EQ(many.ConnectTimeout, 5s);
  EXPECT_EQ(many.MaxStaleness, 90s);
  EXPECT_TRUE(many.WNumberSet);
  EXPECT_EQ(many.WNumber, 2);
  EXPECT_TRUE(many.WString.empty());
  EXPECT_TRUE(many.J);
  EXPECT_EQ(many.MaxPoolSize, 7u);
  EXPECT_EQ(*many.AuthMechanismProperties,
            (std::map<std::string, std::string>{{"A", "b:c"}, {"D", ""}}));
  EXPECT_EQ(many.Compressors, (std::vector<std::string>{"zlib", "snappy"}));
  EXPECT_EQ(many.HeartbeatInterval, 500ms);
  EXPECT_TRUE(many.SSLInsecure);
  EXPECT_FALSE(many.SSL);  // insecure alone does not switch TLS on
  EXPECT_EQ(many.AuthSource, "db");
}

TEST(ConnString, UserInformationEndsBeforeTheQuery) {
  // An "@" in an option value is not the end of user information.
  ConnString cs = MustParse("dravodb://host/?appName=a@b");
  EXPECT_FALSE(cs.UsernameSet);
  EXPECT_EQ(cs.Hosts, std::vector<std::string>{"host"});
  EXPECT_EQ(cs.AppName, "a@b");
  Result<ConnString> query_at = Parse("dravodb://host?x=a@b");
  ASSERT_FALSE(query_at.ok());
  EXPECT_EQ(query_at.status().ToString(), "error parsing uri: must have a / before the query ?");
}

TEST(ConnString, SecretsStayOutOfPrintedTexts) {
  ConnString cs = MustParse(
      "dravodb://user:hunter2@host/?tlsCertificateKeyFilePassword=keypw"
      "&authMechanismProperties=AWS_SESSION_TOKEN:tok&appName=app&authMechanism=DRAVODB-AWS");
  EXPECT_EQ(cs.String(),
            "dravodb://user:<protected>@host/?tlsCertificateKeyFilePassword=<protected>"
            "&authMechanismProperties=<protected>&appName=app&authMechanism=DRAVODB-AWS");
  EXPECT_EQ(cs.Password, "hunter2");
  EXPECT_EQ(cs.SSLClientCertificateKeyPassword(), "keypw");
  EXPECT_EQ(cs.AuthMechanismProperties->at("AWS_SESSION_TOKEN"), "tok");
  for (const auto& [name, values] : cs.Options) {
    for (const std::string& v : values) {
      EXPECT_EQ(v.find("keypw"), std::string::npos);
      EXPECT_EQ(v.find("tok"), std::string::npos);
    }
  }
  // Decoding failures of secrets do not quote the bad escape.
  for (std::string text :
       {"dravodb://u:pw%zz@host", "dravodb://host/?tlsCertificateKeyFilePassword=pw%zz",
        "dravodb://host/?authMechanismProperties=A:pw%zz"}) {
    Result<ConnString> bad = Parse(text);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.status().ToString().find("pw"), std::string::npos) << bad.status().ToString();
    EXPECT_EQ(bad.status().ToString().find("%zz"), std::string::npos);
  }
  // Texts that do not parse are masked as well, unescaped separators included.
  EXPECT_EQ(Redact("dravodb://u:p/w@h/db"), "dravodb://u:<protected>@h/db");
  EXPECT_EQ(Redact("dravodb://u:p?w@h/db"), "dravodb://u:<protected>@h/db");
  EXPECT_EQ(Redact("dravodb://h/?x=a@b;sslClientCertificateKeyPassword=s"),
            "dravodb://h/?x=a@b;sslClientCertificateKeyPassword=<protected>");
  EXPECT_EQ(Redact("dravodb://user@h"), "dravodb://user@h");
}

TEST(ConnString, ValidateChecksCombinations) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dravodb://user@host/?authMechanism=SCRAM-SHA-256", "password required for SCRAM-SHA-256"},
      {"dravodb://a,b/?connect=direct",
       "a direct connection cannot be made if multiple hosts are specified"},
      {"dravodb://a,b/?directConnection=true",
       "a direct connection cannot be made if multiple hosts are specified"},
      {"dravodb://@host", "username required if URI contains user info"},
      {"dravodb://u:p@host/?authMechanism=PLAIN&authMechanismProperties=A:b",
       "PLAIN cannot have mechanism properties"},
      {"dravodb://u@host/?authMechanism=PLAIN", "password required for PLAIN"},
      {"dravodb://host/?authMechanism=DRAVODB-CR", "username required for DRAVO-CR"},
      {"dravodb://host/?authMechanism=GSSAPI", "username required for GSSAPI"},
      {"dravodb://u@host/?authMechanism=GSSAPI&authMechanismProperties=X:y",
       "invalid auth property for GSSAPI"},
      {"dravodb://u@host/?authMechanism=DRAVODB-AWS",
       "username without password is invalid for DRAVODB-AWS"},
      {"dravodb://:p@host/?authMechanism=DRAVODB-AWS",
       "password without username is invalid for DRAVODB-AWS"},
      {"dravodb://host/?authMechanism=DRAVODB-AWS&authMechanismProperties=X:y",
       "invalid auth property for DRAVODB-AWS"},
      {"dravodb://host/?authMechanism=DRAVODB-AWS&authMechanismProperties=AWS_SESSION_TOKEN:t",
       "token without username and password is invalid for DRAVODB-AWS"},
      {"dravodb://:p@host/?authMechanism=DRAVODB-X509",
       "password cannot be specified for DRAVO-X509"},
      {"dravodb://host/?tlsCertificateKeyFile=k.pem&tlsCertificateFile=c.pem",
       "the sslClientCertificateKeyFile/tlsCertificateKeyFile URI option cannot be provided along "
       "with tlsCertificateFile or tlsPrivateKeyFile"},
      {"dravodb://host/?tlsCertificateFile=c.pem",
       "the tlsPrivateKeyFile URI option must be provided if the tlsCertificateFile option is "
       "specified"},
      {"dravodb://host/?tlsPrivateKeyFile=k.pem",
       "the tlsCertificateFile URI option must be provided if the tlsPrivateKeyFile option is "
       "specified"},
      {"dravodb://host/?tls=true&tlsInsecure=true&tlsDisableOCSPEndpointCheck=true",
       "the sslInsecure/tlsInsecure URI option cannot be provided along with "
       "tlsDisableOCSPEndpointCheck "},
  };
  for (const auto& [text, message] : cases) {
    ConnString cs = MustParse(text);
    EXPECT_EQ(cs.Validate().ToString(), message) << text;
  }
  ConnString wj = MustParse("dravodb://host/?w=0&journal=true");
  EXPECT_TRUE(wj.Validate().Is(writeconcern::ErrInconsistent()));
  for (std::string good : {"dravodb://u:p@host/?authMechanism=SCRAM-SHA-1", "dravodb://host",
                           "dravodb://u:p@host/?tlsCertificateFile=c&tlsPrivateKeyFile=k"}) {
    EXPECT_TRUE(MustParse(good).Validate().ok()) << good;
  }
  EXPECT_EQ(String(ConnectMode::SingleConnect), "direct");
  EXPECT_EQ(String(static_cast<ConnectMode>(7)), "unknown");
}

TEST(ConnString, SeedListsComeFromDNS) {
  dns::Resolver resolver;
  std::vector<std::string> txt = {"replicaSet=fromdns&authSource=admin"};
  resolver.LookupSRV =
      [](std::string_view, std::string_view,
         std::string_view name) -> Result<std::pair<std::string, std::vector<dns::SRV>>> {
    if (name != "cluster.example.com") return NewError("lookup: no such host");
    return std::make_pair(std::string(), std::vector<dns::SRV>{{"db1.cluster.example.com.", 27017},
                                                               {"db2.cluster.example.com", 27018}});
  };
  resolver.LookupTXT = [&](std::string_view) -> Result<std::vector<std::string>> { return txt; };

  Result<ConnString> cs =
      ParseWithResolver("dravodb+srv://cluster.example.com/?replicaSet=rs1", resolver);
  ASSERT_TRUE(cs.ok()) << cs.status().ToString();
  EXPECT_EQ(cs->Scheme, "dravodb+srv");
  EXPECT_EQ(cs->Hosts, (std::vector<std::string>{"db1.cluster.example.com:27017",
                                                 "db2.cluster.example.com:27018"}));
  EXPECT_TRUE(cs->SSL);
  EXPECT_EQ(cs->ReplicaSet, "rs1");  // the string's own option wins
  EXPECT_EQ(cs->AuthSource, "admin");
  EXPECT_EQ(cs->Options.at("replicaset"), (std::vector<std::string>{"fromdns", "rs1"}));

  EXPECT_EQ(
      ParseWithResolver("dravodb+srv://cluster.example.com:27017", resolver).status().ToString(),
      "error parsing uri: URI with srv must not include a port number");
  txt = {"ssl=false"};
  EXPECT_EQ(ParseWithResolver("dravodb+srv://cluster.example.com", resolver).status().ToString(),
            "error parsing uri: Cannot specify option 'ssl' in TXT record");
  txt = {};
  ConnString direct =
      *ParseWithResolver("dravodb+srv://cluster.example.com/?directConnection=true", resolver);
  EXPECT_EQ(direct.Validate().ToString(),
            "a direct connection cannot be made if multiple hosts are specified");
}

}  // namespace
}  // namespace dravo::connstring
