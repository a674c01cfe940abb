// The cloud-identity mechanism DRAVODB-AWS: the client signs an STS
// GetCallerIdentity request with AWS Signature Version 4 and sends the signature
// and its date; the server checks them. The credentials come from the credential,
// the environment, the container credentials endpoint or the instance metadata
// service, in that order, looked up anew for each authentication.
//
// The endpoint settings are read under a lock, so they may be changed (by tests)
// while other tasks authenticate. A conversation belongs to one authentication.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dravo-driver/x/dravo/driver/auth/auth.h"

namespace dravo::auth {

// Where the mechanism looks. The container and metadata endpoints are plain HTTP
// at link-local addresses; tests point them at loopback servers.
struct AWSEndpoints {
  // The global STS endpoint's host; it stands for region us-east-1.
  std::string STSGlobalHost = "sts.amazonaws.com";
  // Base URL of the container credentials endpoint, ending in "/"; the relative
  // URI from the environment follows it directly.
  std::string ContainerBaseURL = "http://169.254.170.2/";
  // Base URL of the instance metadata service, without a trailing "/".
  std::string MetadataBaseURL = "http://169.254.169.254";
};
AWSEndpoints GetAWSEndpoints();
void SetAWSEndpoints(AWSEndpoints endpoints);

Result<AuthenticatorPtr> newDravoDBAWSAuthenticator(const Cred& cred);

// The signing region of an STS host.
Result<std::string> getRegion(std::string_view host);

// The two-step conversation; exposed for the tests.
class awsConversation {
 public:
  awsConversation(std::string username, std::string password, std::string token)
      : username_(std::move(username)), password_(std::move(password)), token_(std::move(token)) {}
  Result<Buffer> Step(ByteView challenge);
  bool Done() const { return state_ == clientDone; }
  bool Valid() const { return valid_; }

 private:
  enum clientState { clientStarting = 0, clientFirst = 1, clientFinal = 2, clientDone = 3 };
  Result<Buffer> firstMsg();
  Result<Buffer> finalMsg(ByteView challenge);
  Status validateAndMakeCredentials();

  clientState state_ = clientStarting;
  bool valid_ = false;
  std::array<uint8_t, 32> nonce_{};
  std::string username_;
  std::string password_;
  std::string token_;
};

}  // namespace dravo::auth
