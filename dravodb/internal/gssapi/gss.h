// The server's two GSSAPI conversations of a Kerberos login (RFC 4752): SaslServer
// accepts the SQL client's security context, and one SaslClient per database
// connection logs in to the database with the credential the client delegated
// (or, under constrained delegation, the proxy credential the library made).
//
// Thread-safety: a SaslServer and the SaslClients made from it belong to one login
// and are used by one thread at a time. A SaslClient keeps its SaslServer alive,
// since it borrows the server's delegated credential.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dravo-driver/x/dravo/driver/auth/auth.h"
#include "dravodb/internal/gssapi/gss_wrapper.h"
#include "internal/status/status.h"

namespace dravo::dravodb::gssapi {

// Whether a completed context leaves a credential to log in to the database with:
// one must be there, and without constrained delegation the client must have
// delegated it. An empty credential would make the library use the server's own.
bool DelegationSuffices(bool constrained, int32_t has_delegated_client_cred, bool have_cred);

enum class saslState { Start = 0, ContextComplete = 1, SupportComplete = 2, Done = 3 };

class SaslServer {
 public:
  // The principal is "<serviceName>@<hostname>".
  static std::shared_ptr<SaslServer> NewServer(const std::string& serviceName,
                                               const std::string& hostname,
                                               bool constrainedDelegation);
  ~SaslServer() = default;
  SaslServer(const SaslServer&) = delete;
  SaslServer& operator=(const SaslServer&) = delete;

  // Acquires the acceptor credential.
  Status Start();
  // One step: the context's tokens, then the wrapped offer of no security layer,
  // then the unwrapped answer of the client. A context that completes without a
  // credential to log in to the database with is refused.
  Result<std::vector<uint8_t>> Next(std::span<const uint8_t> challenge);
  bool Completed() const { return state_ == saslState::Done; }
  // The principal of the delegated or proxy credential, as the library displays
  // it ("user@REALM"): the identity every database login runs as. REQUIRES: the
  // context is complete.
  Result<std::string> DelegatedUsername();
  // Releases the GSSAPI state; also done on destruction.
  void Close();

  const std::string& servicePrincipalName() const { return servicePrincipalName_; }
  saslState state() const { return state_; }

 private:
  friend class SaslClient;
  SaslServer(std::string spn, bool constrained)
      : servicePrincipalName_(std::move(spn)), constrainedDelegation_(constrained) {}
  Status getError(std::string_view prefix) const;

  std::string servicePrincipalName_;
  dravosql_gssapi_server_state gss_;
  saslState state_ = saslState::Start;
  bool constrainedDelegation_;
};

class SaslClient final : public auth::SaslClient, public auth::SaslClientCloser {
 public:
  // The principal is "<serviceName>@<hostname>"; the credential is `server`'s.
  static std::shared_ptr<SaslClient> NewClient(const std::string& hostname,
                                               std::shared_ptr<SaslServer> server,
                                               const std::string& serviceName);

  Result<std::pair<std::string, driver::Buffer>> Start() override;
  Result<driver::Buffer> Next(driver::ByteView challenge) override;
  bool Completed() const override { return state_ == saslState::Done; }
  void Close() override;

  const std::string& servicePrincipalName() const { return servicePrincipalName_; }

 private:
  SaslClient(std::string spn, std::shared_ptr<SaslServer> server)
      : servicePrincipalName_(std::move(spn)), server_(std::move(server)) {}
  Status getError(std::string_view prefix) const;

  std::string servicePrincipalName_;
  std::shared_ptr<SaslServer> server_;
  dravosql_gssapi_client_state gss_;
  saslState state_ = saslState::Start;
};

}  // namespace dravo::dravodb::gssapi
