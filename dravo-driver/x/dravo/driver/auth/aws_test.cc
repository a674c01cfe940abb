// The cloud-identity mechanism: its conversation, the request signature (recomputed
// here from the signing rules), and the credential search against loopback
// endpoints.
#include "dravo-driver/x/dravo/driver/auth/aws.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <mutex>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "internal/httputil/test_server.h"

namespace dravo::auth {
namespace {

using httputil::TestServer;

constexpr const char* kEnvNames[] = {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY",
                                     "AWS_SESSION_TOKEN", "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI"};

// Clears the credential environment and points the endpoints at nothing that
// answers; restores both afterwards.
class AwsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetAWSEndpoints();
    for (const char* n : kEnvNames) unsetenv(n);
    AWSEndpoints none = saved_;
    none.ContainerBaseURL = "http://127.0.0.1:1/";
    none.MetadataBaseURL = "http://127.0.0.1:1";
    SetAWSEndpoints(none);
  }
  void TearDown() override {
    for (const char* n : kEnvNames) unsetenv(n);
    SetAWSEndpoints(saved_);
  }
  void UseMetadata(const TestServer& s) {
    AWSEndpoints e = GetAWSEndpoints();
    e.MetadataBaseURL = s.Url("");
    SetAWSEndpoints(e);
  }
  AWSEndpoints saved_;
};

// The server's first payload: the client nonce extended to 64 bytes, and the host.
Buffer ServerFirst(ByteView client_first, std::string_view host, size_t len = 64,
                   uint8_t subtype = 0, bool same_prefix = true) {
  auto r = bsoncore::Document(client_first).Lookup("r").BinaryOK();
  EXPECT_TRUE(r.has_value());
  std::vector<uint8_t> nonce(r->Data.begin(), r->Data.end());
  if (!same_prefix) nonce[0] ^= 1;
  while (nonce.size() < len) nonce.push_back(static_cast<uint8_t>(nonce.size()));
  nonce.resize(len);
  Buffer d;
  const int32_t idx = bsoncore::AppendDocumentStart(d);
  bsoncore::AppendBinaryElement(d, "s", subtype, nonce);
  bsoncore::AppendStringElement(d, "h", host);
  EXPECT_TRUE(bsoncore::AppendDocumentEnd(d, idx).ok());
  return d;
}

// Runs the conversation up to the final message.
Result<Buffer> Final(awsConversation& c, std::string_view host, size_t len = 64,
                     uint8_t subtype = 0, bool same_prefix = true) {
  DRAVO_ASSIGN_OR_RETURN(Buffer first, c.Step({}));
  bsoncore::Document doc(first);
  EXPECT_EQ(doc.Lookup("p").Int32(), 110);
  EXPECT_EQ(doc.Lookup("r").BinaryOK()->Data.size(), 32u);
  Buffer server = ServerFirst(first, host, len, subtype, same_prefix);
  return c.Step(server);
}

TEST(AwsRegion, FromTheHost) {
  struct Case {
    std::string host;
    std::string want;  // region, or the error
  } cases[] = {
      {"sts.amazonaws.com", "us-east-1"},
      {"localhost", "us-east-1"},
      {"sts.eu-west-2.amazonaws.com", "eu-west-2"},
      {"sts.eu-west-2", "eu-west-2"},
      {"", "invalid STS host: empty"},
      {".sts.amazonaws.com", "invalid STS host: empty part"},
      {"sts.amazonaws.com.", "invalid STS host: empty part"},
      {"sts..amazonaws.com", "invalid STS host: empty part"},
      {std::string(256, 'a'), "invalid STS host: too large"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = getRegion(c.host);
    EXPECT_EQ(r.ok() ? *r : r.status().ToString(), c.want) << c.host;
  }
}

TEST_F(AwsTest, ServerNonceIsCheckedBeforeAnyCredential) {
  // A metadata server that counts: no credential look-up may reach it.
  TestServer md([](const std::string&) { return TestServer::Ok(200, "OK", "token"); });
  UseMetadata(md);
  struct Case {
    size_t len;
    uint8_t subtype;
    bool same_prefix;
    std::string want;
  } cases[] = {
      {63, 0, true, "server reply nonce was not 64 bytes"},
      {65, 0, true, "server reply nonce was not 64 bytes"},
      {64, 4, true, "server reply contained unexpected binary subtype"},
      {64, 0, false, "server nonce did not extend client nonce"},
  };
  for (const Case& c : cases) {
    awsConversation conv("", "", "");
    Result<Buffer> r = Final(conv, "sts.amazonaws.com", c.len, c.subtype, c.same_prefix);
    EXPECT_EQ(r.status().ToString(), c.want);
  }
  EXPECT_EQ(md.requests(), 0);
}

std::string Hex(std::string_view b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}
std::string Sha(std::string_view s) {
  unsigned char md[32];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), md);
  return Hex(std::string_view(reinterpret_cast<char*>(md), 32));
}
std::string Mac(std::string_view k, std::string_view s) {
  unsigned char md[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), k.data(), static_cast<int>(k.size()),
       reinterpret_cast<const unsigned char*>(s.data()), s.size(), md, &n);
  return std::string(reinterpret_cast<char*>(md), n);
}
std::string B64(ByteView b) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < b.size(); i += 3) {
    uint32_t v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += t[(v >> s) & 63];
  }
  if (i + 1 == b.size()) {
    uint32_t v = b[i] << 16;
    out += t[(v >> 18) & 63];
    out += t[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == b.size()) {
    uint32_t v = (b[i] << 16) | (b[i + 1] << 8);
    out += t[(v >> 18) & 63];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// The Authorization header Signature Version 4 gives for the request the
// mechanism describes, written out from the signing rules.
std::string ExpectedAuthorization(const std::string& akid, const std::string& secret,
                                  const std::string& token, const std::string& host,
                                  const std::string& region, const std::string& amz_date,
                                  const std::string& nonce_b64) {
  const std::string body = "Action=GetCallerIdentity&Version=2011-06-15";
  std::string headers =
      "content-length:43\ncontent-type:application/x-www-form-urlencoded\nhost:" + host +
      "\nx-amz-date:" + amz_date + "\n";
  std::string signed_names = "content-length;content-type;host;x-amz-date;";
  if (!token.empty()) {
    headers += "x-amz-security-token:" + token + "\n";
    signed_names += "x-amz-security-token;";
  }
  headers += "x-dravodb-gs2-cb-flag:n\nx-dravodb-server-nonce:" + nonce_b64 + "\n";
  signed_names += "x-dravodb-gs2-cb-flag;x-dravodb-server-nonce";
  const std::string canonical = "POST\n/\n\n" + headers + "\n" + signed_names + "\n" + Sha(body);
  const std::string day = amz_date.substr(0, 8);
  const std::string scope = day + "/" + region + "/sts/aws4_request";
  const std::string to_sign =
      "AWS4-HMAC-SHA256\n" + amz_date + "\n" + scope + "\n" + Sha(canonical);
  const std::string key = Mac(Mac(Mac(Mac("AWS4" + secret, day), region), "sts"), "aws4_request");
  return "AWS4-HMAC-SHA256 Credential=" + akid + "/" + scope + ", SignedHeaders=" + signed_names +
         ", Signature=" + Hex(Mac(key, to_sign));
}

TEST_F(AwsTest, SignatureRecomputedFromTheRules) {
  for (const std::string token : {"", "session-token"}) {
    awsConversation conv("AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG", token);
    Buffer first = *conv.Step({});
    Buffer server = ServerFirst(first, "sts.eu-west-2.amazonaws.com");
    Result<Buffer> fin = conv.Step(server);
    ASSERT_TRUE(fin.ok()) << fin.status().ToString();
    bsoncore::Document doc(*fin);
    const std::string amz_date = doc.Lookup("d").StringValue();
    ASSERT_EQ(amz_date.size(), 16u);
    EXPECT_EQ(amz_date[8], 'T');
    EXPECT_EQ(amz_date[15], 'Z');
    const auto nonce = bsoncore::Document(server).Lookup("s").BinaryOK()->Data;
    EXPECT_EQ(
        doc.Lookup("a").StringValue(),
        ExpectedAuthorization("AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG", token,
                              "sts.eu-west-2.amazonaws.com", "eu-west-2", amz_date, B64(nonce)));
    if (token.empty()) {
      EXPECT_TRUE(doc.Lookup("t").Data.empty());  // no token, no "t"
    } else {
      EXPECT_EQ(doc.Lookup("t").StringValue(), token);
    }
    EXPECT_TRUE(conv.Step({}).ok());
    EXPECT_TRUE(conv.Done() && conv.Valid());
    EXPECT_EQ(conv.Step({}).status().ToString(), "Conversation already completed");
  }
}

TEST_F(AwsTest, CredentialSourcesInOrder) {
  // An access key id without its secret fails though the environment is complete.
  setenv("AWS_ACCESS_KEY_ID", "ENVKEY", 1);
  setenv("AWS_SECRET_ACCESS_KEY", "ENVSECRET", 1);
  {
    awsConversation conv("AKID", "", "");
    EXPECT_EQ(Final(conv, "sts.amazonaws.com").status().ToString(),
              "ACCESS_KEY_ID is set, but SECRET_ACCESS_KEY is missing");
  }
  {
    awsConversation conv("", "", "");
    Result<Buffer> fin = Final(conv, "sts.amazonaws.com");
    ASSERT_TRUE(fin.ok()) << fin.status().ToString();
    EXPECT_NE(bsoncore::Document(*fin).Lookup("a").StringValue().find("Credential=ENVKEY/"),
              std::string::npos);
  }
  unsetenv("AWS_ACCESS_KEY_ID");
  {
    awsConversation conv("", "", "");
    EXPECT_EQ(Final(conv, "sts.amazonaws.com").status().ToString(),
              "SECRET_ACCESS_KEY is set, but ACCESS_KEY_ID is missing");
  }
  unsetenv("AWS_SECRET_ACCESS_KEY");

  // The container endpoint: the relative URI follows the base directly.
  std::string seen;
  TestServer ecs([&](const std::string& path) {
    seen = path;
    return TestServer::Ok(200, "OK",
                          R"({"AccessKeyId": "ECSKEY", "SecretAccessKey": "S", "Token": "T",
                              "Expiration": "2030-01-01T00:00:00Z"})");
  });
  AWSEndpoints e = GetAWSEndpoints();
  e.ContainerBaseURL = ecs.Url("/");
  SetAWSEndpoints(e);
  setenv("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "v2/credentials/abc", 1);
  {
    awsConversation conv("", "", "");
    Result<Buffer> fin = Final(conv, "sts.amazonaws.com");
    ASSERT_TRUE(fin.ok()) << fin.status().ToString();
    EXPECT_EQ(seen, "/v2/credentials/abc");
    bsoncore::Document doc(*fin);
    EXPECT_NE(doc.Lookup("a").StringValue().find("Credential=ECSKEY/"), std::string::npos);
    EXPECT_EQ(doc.Lookup("t").StringValue(), "T");
  }
}

// An instance metadata service whose answers each test chooses.
struct Metadata {
  std::mutex mu;
  std::vector<std::string> heads;
  int token_status = 200;
  std::string token = "mdtoken";
  int role_status = 200;
  std::string role = "dravo-role";
  int creds_status = 200;

  std::string Answer(const std::string& path, const std::string& head) {
    std::lock_guard lock(mu);
    heads.push_back(head);
    if (path == "/latest/api/token") {
      const bool ok = head.rfind("PUT ", 0) == 0 &&
                      head.find("X-aws-ec2-metadata-token-ttl-seconds: 30") != std::string::npos;
      return TestServer::Ok(ok ? token_status : 400, "X", ok ? token : "");
    }
    if (head.find("X-aws-ec2-metadata-token: mdtoken") == std::string::npos) {
      return TestServer::Ok(401, "Unauthorized", "<html>no</html>");
    }
    if (path == "/latest/meta-data/iam/security-credentials/") {
      return TestServer::Ok(role_status, "X", role);
    }
    if (path == "/latest/meta-data/iam/security-credentials/" + role) {
      return TestServer::Ok(
          creds_status, "X",
          R"({"AccessKeyId": "MDKEY", "SecretAccessKey": "MDS", "Token": "MDT"})");
    }
    return TestServer::Ok(404, "Not Found", "<html>not found</html>");
  }
};

TEST_F(AwsTest, InstanceMetadataRequiresStatus200AtEveryStep) {
  struct Case {
    std::string name;
    int token_status, role_status, creds_status;
    std::string role;
    std::string want;  // empty: the metadata credentials are used
    size_t requests;
  } cases[] = {
      {"all answer", 200, 200, 200, "dravo-role", "", 3},
      {"token refused", 403, 200, 200, "dravo-role", "EC2 metadata token: ", 1},
      {"role refused", 200, 404, 200, "dravo-role", "EC2 metadata role name: ", 2},
      {"credentials refused", 200, 200, 500, "dravo-role", "EC2 metadata credentials: ", 3},
      {"role that is not a name", 200, 200, 200, "../../admin?x=1",
       "EC2 metadata answered with an invalid role name", 2},
  };
  for (const Case& c : cases) {
    Metadata md;
    md.token_status = c.token_status;
    md.role_status = c.role_status;
    md.creds_status = c.creds_status;
    md.role = c.role;
    TestServer server(
        [&md](const std::string& path, const std::string& head) { return md.Answer(path, head); });
    UseMetadata(server);
    awsConversation conv("", "", "");
    Result<Buffer> fin = Final(conv, "sts.amazonaws.com");
    if (c.want.empty()) {
      ASSERT_TRUE(fin.ok()) << c.name << ": " << fin.status().ToString();
      bsoncore::Document doc(*fin);
      EXPECT_NE(doc.Lookup("a").StringValue().find("Credential=MDKEY/"), std::string::npos);
      EXPECT_EQ(doc.Lookup("t").StringValue(), "MDT");
    } else {
      EXPECT_EQ(fin.status().ToString().rfind(c.want, 0), 0u)
          << c.name << ": " << fin.status().ToString();
    }
    EXPECT_EQ(md.heads.size(), c.requests) << c.name;
  }
}

TEST_F(AwsTest, NoSourceGivesTheTokenRequestsFailure) {
  awsConversation conv("", "", "");
  Result<Buffer> fin = Final(conv, "sts.amazonaws.com");
  EXPECT_EQ(fin.status().ToString().rfind("Put \"http://127.0.0.1:1/latest/api/token\": ", 0), 0u)
      << fin.status().ToString();
}

TEST(AwsFactory, SourceMustBeEmptyOrExternal) {
  Cred cred;
  cred.Source = "admin";
  EXPECT_EQ(newDravoDBAWSAuthenticator(cred).status().ToString(),
            "DRAVODB-AWS source must be empty or $external");
  cred.Source = "$external";
  EXPECT_TRUE(newDravoDBAWSAuthenticator(cred).ok());
  EXPECT_TRUE(CreateAuthenticator("DRAVODB-AWS", Cred{}).ok());
}

}  // namespace
}  // namespace dravo::auth
