#include "dravo-driver/x/dravo/driver/auth/aws.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "internal/httputil/httputil.h"
#include "internal/textfmt/base64.h"
#include "internal/textfmt/value.h"

namespace dravo::auth {

namespace {

constexpr char kAWS[] = "DRAVODB-AWS";
constexpr size_t maxHostLength = 255;
constexpr size_t responceNonceLength = 64;
constexpr std::chrono::seconds defaultHTTPTimeout{10};
// Credential answers are a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxCredentialBody = 64 * 1024;
constexpr std::string_view kBody = "Action=GetCallerIdentity&Version=2011-06-15";

std::mutex& EndpointsMu() {
  static std::mutex mu;
  return mu;
}
AWSEndpoints& Endpoints() {
  static AWSEndpoints* e = new AWSEndpoints();
  return *e;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string Sha256Hex(std::string_view data) {
  uint8_t md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(data.data()), data.size(), md);
  return textfmt::HexBytes(std::span<const uint8_t>(md, sizeof md));
}

std::string Hmac(std::string_view key, std::string_view data) {
  uint8_t md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const uint8_t*>(data.data()), data.size(), md, &len);
  return std::string(reinterpret_cast<char*>(md), len);
}

// The credential values of one source, judged.
enum class Judged { Nothing, Use };
Result<Judged> Judge(const std::string& id, const std::string& secret, const std::string& token) {
  if (!id.empty() && secret.empty()) {
    return NewError("ACCESS_KEY_ID is set, but SECRET_ACCESS_KEY is missing");
  }
  if (id.empty() && !secret.empty()) {
    return NewError("SECRET_ACCESS_KEY is set, but ACCESS_KEY_ID is missing");
  }
  if (id.empty() && secret.empty() && !token.empty()) {
    return NewError(
        "AWS_SESSION_TOKEN is set, but ACCESS_KEY_ID and SECRET_ACCESS_KEY are missing");
  }
  return id.empty() ? Judged::Nothing : Judged::Use;
}

// One request of the credential search: its own 10 s, status 200 or an error.
Result<std::string> Fetch(const std::string& method, const std::string& url,
                          std::vector<std::pair<std::string, std::string>> headers,
                          std::string_view what) {
  httputil::GetOptions opts;
  opts.timeout = defaultHTTPTimeout;
  opts.max_body_bytes = kMaxCredentialBody;
  opts.headers = std::move(headers);
  Result<httputil::Response> r =
      method == "PUT" ? httputil::Put(url, "", opts) : httputil::Get(url, opts);
  if (!r.ok()) return r.status();
  // An error page must never pass for a token, a role name or credentials.
  if (r->status_code != 200) {
    return NewError(fmt::format("{}: {} answered with HTTP status {}", what,
                                httputil::StripUserInfo(url), r->status_code));
  }
  return std::move(r->body);
}

struct ecsResponse {
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string Token;
};

Result<ecsResponse> DecodeCredentials(const std::string& body) {
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    return NewError("invalid JSON in the credentials answer");
  }
  ecsResponse out;
  auto take = [&](const char* key, std::string* dst) -> Status {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return Status::OK();
    if (!it->is_string()) return NewError(fmt::format("credentials field {} is not a string", key));
    *dst = it->get<std::string>();
    return Status::OK();
  };
  DRAVO_RETURN_IF_ERROR(take("AccessKeyId", &out.AccessKeyID));
  DRAVO_RETURN_IF_ERROR(take("SecretAccessKey", &out.SecretAccessKey));
  DRAVO_RETURN_IF_ERROR(take("Token", &out.Token));
  return out;
}

// IAM role names: letters, digits and "+=,.@_-". Anything else in the answer is
// not a role name and must not become part of the next URL.
bool ValidRoleName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("+=,.@_-").find(c) != std::string_view::npos;
  });
}

class awsSaslAdapter : public SaslClient {
 public:
  explicit awsSaslAdapter(std::shared_ptr<awsConversation> c) : conversation_(std::move(c)) {}
  Result<std::pair<std::string, Buffer>> Start() override {
    DRAVO_ASSIGN_OR_RETURN(Buffer first, conversation_->Step({}));
    return std::make_pair(std::string(kAWS), std::move(first));
  }
  Result<Buffer> Next(ByteView challenge) override { return conversation_->Step(challenge); }
  bool Completed() const override { return conversation_->Done(); }

 private:
  std::shared_ptr<awsConversation> conversation_;
};

class DravoDBAWSAuthenticator : public Authenticator {
 public:
  DravoDBAWSAuthenticator(std::string source, std::string username, std::string password,
                          std::string token)
      : source_(std::move(source)),
        username_(std::move(username)),
        password_(std::move(password)),
        sessionToken_(std::move(token)) {}
  Status Auth(const ContextPtr& ctx, const Config& cfg) override {
    auto conv = std::make_shared<awsConversation>(username_, password_, sessionToken_);
    Status s = ConductSaslConversation(ctx, cfg, source_.empty() ? "$external" : source_,
                                       std::make_shared<awsSaslAdapter>(conv));
    if (!s.ok()) return NewAuthError("sasl conversation error", s);
    return Status::OK();
  }

 private:
  std::string source_;
  std::string username_;
  std::string password_;
  std::string sessionToken_;
};

}  // namespace

AWSEndpoints GetAWSEndpoints() {
  std::lock_guard lock(EndpointsMu());
  return Endpoints();
}

void SetAWSEndpoints(AWSEndpoints endpoints) {
  std::lock_guard lock(EndpointsMu());
  Endpoints() = std::move(endpoints);
}

Result<AuthenticatorPtr> newDravoDBAWSAuthenticator(const Cred& cred) {
  if (!cred.Source.empty() && cred.Source != "$external") {
    return NewAuthError("DRAVODB-AWS source must be empty or $external");
  }
  auto it = cred.Props.find("AWS_SESSION_TOKEN");
  return AuthenticatorPtr(std::make_shared<DravoDBAWSAuthenticator>(
      cred.Source, cred.Username, cred.Password, it != cred.Props.end() ? it->second : ""));
}

Result<std::string> getRegion(std::string_view host) {
  if (host.empty()) return NewError("invalid STS host: empty");
  if (host.size() > maxHostLength) return NewError("invalid STS host: too large");
  if (host == GetAWSEndpoints().STSGlobalHost) return std::string("us-east-1");
  if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos) {
    return NewError("invalid STS host: empty part");
  }
  const size_t first = host.find('.');
  if (first == std::string_view::npos) return std::string("us-east-1");
  const size_t second = host.find('.', first + 1);
  return std::string(host.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
}

Result<Buffer> awsConversation::Step(ByteView challenge) {
  switch (state_) {
    case clientStarting:
      state_ = clientFirst;
      return firstMsg();
    case clientFirst:
      state_ = clientFinal;
      return finalMsg(challenge);
    case clientFinal:
      state_ = clientDone;
      valid_ = true;
      return Buffer{};
    default:
      return NewError("Conversation already completed");
  }
}

Result<Buffer> awsConversation::firstMsg() {
  if (RAND_bytes(nonce_.data(), static_cast<int>(nonce_.size())) != 1) {
    return NewError("unable to generate a client nonce");
  }
  Buffer d;
  const int32_t idx = bsoncore::AppendDocumentStart(d);
  bsoncore::AppendInt32Element(d, "p", 110);
  bsoncore::AppendBinaryElement(d, "r", 0, ByteView(nonce_.data(), nonce_.size()));
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(d, idx));
  return d;
}

Status awsConversation::validateAndMakeCredentials() {
  DRAVO_ASSIGN_OR_RETURN(Judged own, Judge(username_, password_, token_));
  if (own == Judged::Use) return Status::OK();

  username_ = Env("AWS_ACCESS_KEY_ID");
  password_ = Env("AWS_SECRET_ACCESS_KEY");
  token_ = Env("AWS_SESSION_TOKEN");
  DRAVO_ASSIGN_OR_RETURN(Judged env, Judge(username_, password_, token_));
  if (env == Judged::Use) return Status::OK();

  // Credentials answered by the container or the instance metadata service.
  auto take = [this](const std::string& body) -> Result<Judged> {
    DRAVO_ASSIGN_OR_RETURN(ecsResponse r, DecodeCredentials(body));
    username_ = r.AccessKeyID;
    password_ = r.SecretAccessKey;
    token_ = r.Token;
    return Judge(username_, password_, token_);
  };
  const AWSEndpoints ep = GetAWSEndpoints();
  if (const std::string rel = Env("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI"); !rel.empty()) {
    DRAVO_ASSIGN_OR_RETURN(std::string body,
                           Fetch("GET", ep.ContainerBaseURL + rel, {}, "container credentials"));
    DRAVO_ASSIGN_OR_RETURN(Judged got, take(body));
    if (got == Judged::Use) return Status::OK();
  }

  DRAVO_ASSIGN_OR_RETURN(std::string token, Fetch("PUT", ep.MetadataBaseURL + "/latest/api/token",
                                                  {{"X-aws-ec2-metadata-token-ttl-seconds", "30"}},
                                                  "EC2 metadata token"));
  if (token.empty()) return NewError("unable to retrieve token from EC2 metadata");
  const std::string creds_url = ep.MetadataBaseURL + "/latest/meta-data/iam/security-credentials/";
  DRAVO_ASSIGN_OR_RETURN(
      std::string role,
      Fetch("GET", creds_url, {{"X-aws-ec2-metadata-token", token}}, "EC2 metadata role name"));
  if (role.empty()) return NewError("unable to retrieve role_name from EC2 metadata");
  if (!ValidRoleName(role)) return NewError("EC2 metadata answered with an invalid role name");
  DRAVO_ASSIGN_OR_RETURN(std::string body,
                         Fetch("GET", creds_url + role, {{"X-aws-ec2-metadata-token", token}},
                               "EC2 metadata credentials"));
  DRAVO_ASSIGN_OR_RETURN(Judged got, take(body));
  if (got == Judged::Use) return Status::OK();
  return NewError("unable to get credentials");
}

Result<Buffer> awsConversation::finalMsg(ByteView challenge) {
  bsoncore::Document payload(challenge);
  DRAVO_RETURN_IF_ERROR(payload.Validate());
  bsoncore::Value s = payload.Lookup("s");
  auto nonce = s.BinaryOK();
  if (!nonce || s.Type != bsontype::Type::Binary) {
    return NewError(fmt::format("server reply field 's' must be binary but is a BSON {}",
                                bsontype::String(s.Type)));
  }
  bsoncore::Value h = payload.Lookup("h");
  auto host = h.StringValueOK();
  if (!host || h.Type != bsontype::Type::String) {
    return NewError(fmt::format("server reply field 'h' must be a string but is a BSON {}",
                                bsontype::String(h.Type)));
  }
  if (nonce->Subtype != 0) return NewError("server reply contained unexpected binary subtype");
  if (nonce->Data.size() != responceNonceLength) {
    return NewError(fmt::format("server reply nonce was not {} bytes", responceNonceLength));
  }
  if (!std::equal(nonce_.begin(), nonce_.end(), nonce->Data.begin())) {
    return NewError("server nonce did not extend client nonce");
  }
  DRAVO_ASSIGN_OR_RETURN(std::string region, getRegion(*host));
  DRAVO_RETURN_IF_ERROR(validateAndMakeCredentials());

  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char amz_date[17];
  std::strftime(amz_date, sizeof amz_date, "%Y%m%dT%H%M%SZ", &tm);
  const std::string date(amz_date, 8);
  const std::string server_nonce = textfmt::Base64Encode(nonce->Data);

  // Canonical headers, by lower-case name.
  std::vector<std::pair<std::string, std::string>> headers = {
      {"content-length", std::to_string(kBody.size())},
      {"content-type", "application/x-www-form-urlencoded"},
      {"host", *host},
      {"x-amz-date", amz_date},
      {"x-dravodb-gs2-cb-flag", "n"},
      {"x-dravodb-server-nonce", server_nonce},
  };
  if (!token_.empty()) headers.emplace_back("x-amz-security-token", token_);
  std::sort(headers.begin(), headers.end());
  std::string canonical_headers;
  std::string signed_headers;
  for (const auto& [k, v] : headers) {
    canonical_headers += k + ":" + v + "\n";
    if (!signed_headers.empty()) signed_headers += ";";
    signed_headers += k;
  }
  const std::string canonical_request =
      "POST\n/\n\n" + canonical_headers + "\n" + signed_headers + "\n" + Sha256Hex(kBody);
  const std::string scope = date + "/" + region + "/sts/aws4_request";
  const std::string to_sign = std::string("AWS4-HMAC-SHA256\n") + amz_date + "\n" + scope + "\n" +
                              Sha256Hex(canonical_request);
  const std::string k_date = Hmac("AWS4" + password_, date);
  const std::string k_region = Hmac(k_date, region);
  const std::string k_service = Hmac(k_region, "sts");
  const std::string k_signing = Hmac(k_service, "aws4_request");
  const std::string sig = Hmac(k_signing, to_sign);
  const std::string authorization = "AWS4-HMAC-SHA256 Credential=" + username_ + "/" + scope +
                                    ", SignedHeaders=" + signed_headers + ", Signature=" +
                                    textfmt::HexBytes(std::span<const uint8_t>(
                                        reinterpret_cast<const uint8_t*>(sig.data()), sig.size()));

  Buffer d;
  const int32_t idx = bsoncore::AppendDocumentStart(d);
  bsoncore::AppendStringElement(d, "a", authorization);
  bsoncore::AppendStringElement(d, "d", amz_date);
  if (!token_.empty()) bsoncore::AppendStringElement(d, "t", token_);
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(d, idx));
  return d;
}

}  // namespace dravo::auth
