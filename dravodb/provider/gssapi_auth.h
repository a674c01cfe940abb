// The Kerberos login of a user session: the server accepts the SQL client's
// security context and then logs every pooled connection in to the database with
// the credential the client delegated.
//
// Thread-safety: runs in the login's own thread; the GSSAPI state lives and dies
// within one call.
#pragma once

#include <string>
#include <vector>

#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravodb/provider/provider.h"

namespace dravo::provider {

// The host part of "host:port", or the whole text when it does not split.
std::string getHostname(const std::string& addr);

// Runs the exchange with the SQL client through `a.Callback`, then one GSSAPI
// conversation on "$external" per connection, in order, the first failure ending
// the login. Returns the principal of the credential the connections logged in
// with: the identity the database checked.
Result<std::string> GssapiAuth(const ContextPtr& ctx, GssapiSessionAuthenticator& a,
                               const std::vector<driver::ConnectionPtr>& conns);

}  // namespace dravo::provider
