// The schema tool's way to the database: a session provider over one topology built
// from the options' connection string, with TLS only through the tool's own OpenSSL
// context and dialer. Used by the program's one thread.
#pragma once

#include <memory>

#include "dravodb/provider/sessions.h"
#include "internal/dravosorbel/options.h"
#include "internal/netconn/netconn.h"
#include "openssl/ctx.h"

namespace dravo::dravosorbel {

// Asks for a missing password, then creates and connects a new topology and returns
// a provider over it; the caller closes it.
Result<std::shared_ptr<provider::SqldSessionProvider>> newSorbelSessionProvider(
    SorbelOptions& options);

// The client context of the SSL options.
Result<openssl::CtxPtr> createSorbelSSLContext(const SorbelOptions& options);
// A dial function over that context; host names are not checked when either of the
// allow-invalid switches is on.
Result<netconn::DialFunc> sorbelDialer(const SorbelOptions& options);

}  // namespace dravo::dravosorbel
