// The GSSAPI (Kerberos V5) mechanism: a SASL conversation on "$external" whose
// client lives in internal/gssapi.
#include <fmt/format.h>

#include "dravo-driver/x/dravo/driver/auth/auth.h"
#include "dravo-driver/x/dravo/driver/auth/internal/gssapi/gss.h"
#include "internal/textfmt/hostport.h"

namespace dravo::auth {

namespace {

// Holds copies of the credential fields and builds a new SaslClient for each Auth call, so the
// security context of one login does not carry over into the next.
class GSSAPIAuthenticator : public Authenticator {
 public:
  explicit GSSAPIAuthenticator(const Cred& cred)
      : Username(cred.Username),
        Password(cred.Password),
        PasswordSet(cred.PasswordSet),
        Props(cred.Props) {}

  Status Auth(const ContextPtr& ctx, const Config& cfg) override {
    const std::string target = cfg.Description.Addr.String();
    // The split must succeed because the host part becomes the default host of the service
    // principal: db.example:27017 yields db.example. An address that cannot be split is refused
    // here, before anything is sent.
    Result<textfmt::HostPort> hp = textfmt::SplitHostPort(target);
    if (!hp.ok()) {
      return NewAuthError(
          fmt::format("invalid endpoint ({}) specified: {}", target, hp.status().ToString()));
    }
    Result<std::shared_ptr<gssapi::SaslClient>> client =
        gssapi::SaslClient::New(hp->host, Username, Password, PasswordSet, Props);
    if (!client.ok()) return NewAuthError("error creating gssapi", client.status());
    return ConductSaslConversation(ctx, cfg, "$external", *client);
  }

  std::string Username;
  std::string Password;
  bool PasswordSet;
  std::map<std::string, std::string> Props;
};

}  // namespace

Result<AuthenticatorPtr> newGSSAPIAuthenticator(const Cred& cred) {
  // An empty source can be accepted because Auth passes "$external" to the conversation whatever
  // cred.Source holds.
  if (!cred.Source.empty() && cred.Source != "$external") {
    return NewAuthError("GSSAPI source must be empty or $external");
  }
  return AuthenticatorPtr(std::make_shared<GSSAPIAuthenticator>(cred));
}

}  // namespace dravo::auth
