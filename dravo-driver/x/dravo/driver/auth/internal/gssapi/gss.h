// The SASL client of the driver's GSSAPI (Kerberos V5) mechanism, RFC 4752: it
// establishes a security context with the database's service principal, checks
// that the server offers to work without a security layer, and answers with that
// choice and the authorization identity.
//
// Thread-safety: one client serves one conversation on one connection and is used
// by one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "dravo-driver/x/dravo/driver/auth/auth.h"
#include "dravo-driver/x/dravo/driver/auth/internal/gssapi/gss_wrapper.h"

namespace dravo::auth::gssapi {

class SaslClient final : public auth::SaslClient, public auth::SaslClientCloser {
 public:
  // The service principal is "<service>@<host>": the service "dravodb" unless the
  // property SERVICE_NAME names another, the host `target` unless SERVICE_HOST
  // names another. Property keys are compared in upper case; SERVICE_REALM,
  // CANONICALIZE_HOST_NAME and unknown keys are refused.
  static Result<std::shared_ptr<SaslClient>> New(const std::string& target,
                                                 const std::string& username,
                                                 const std::string& password, bool password_set,
                                                 const std::map<std::string, std::string>& props);

  Result<std::pair<std::string, Buffer>> Start() override;
  Result<Buffer> Next(ByteView challenge) override;
  bool Completed() const override { return done_; }
  // Releases the GSSAPI state; also done on destruction.
  void Close() override;

  const std::string& servicePrincipalName() const { return servicePrincipalName_; }
  // The error "<prefix>: <description>(<major>,<minor>)" from the last statuses.
  Status getError(std::string_view prefix) const;

 private:
  SaslClient(std::string spn, std::string username, std::string password, bool password_set)
      : servicePrincipalName_(std::move(spn)),
        username_(std::move(username)),
        password_(std::move(password)),
        passwordSet_(password_set) {}

  std::string servicePrincipalName_;
  std::string username_;
  std::string password_;
  bool passwordSet_;
  gssapi_client_state state_;
  bool contextComplete_ = false;
  bool done_ = false;
};

}  // namespace dravo::auth::gssapi
