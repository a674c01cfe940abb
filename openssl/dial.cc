/*
 * Dialing follows a fixed order: split the address, obtain a context, connect, prepare the TLS
 * client, shake hands, then compare the host name. Dial takes the same path with the default
 * dialer, a background context and no session. Once the socket exists, each error return closes
 * it, directly or through the Conn.
 */
#include "openssl/dial.h"

#include <fmt/format.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>

#include "internal/textfmt/hostport.h"

namespace dravo::openssl {

Result<std::string> Nid2ShortName(NID nid) {
  const char* name = OBJ_nid2sn(nid);
  if (name == nullptr) return NewError(fmt::format("NID {} not found", nid));
  return std::string(name);
}

Result<std::shared_ptr<Conn>> dialSessionWithDialer(
    const netconn::DialFunc& dialer, const ContextPtr& cancel, std::string_view network,
    std::string_view address, CtxPtr ctx, DialFlags flags, std::span<const uint8_t> session) {
  DRAVO_ASSIGN_OR_RETURN(textfmt::HostPort hp, textfmt::SplitHostPort(address));
  if (!ctx) {
    DRAVO_ASSIGN_OR_RETURN(ctx, NewCtx());
  }
  DRAVO_ASSIGN_OR_RETURN(netconn::ConnPtr socket, dialer(cancel, network, address));
  auto made = Conn::Client(socket, ctx);
  if (!made.ok()) {
    socket->Close().IgnoreError();
    return made.status();
  }
  std::shared_ptr<Conn> conn = *made;
  if (!session.empty()) {
    if (Status s = conn->setSession(session); !s.ok()) {
      socket->Close().IgnoreError();
      return s;
    }
  }
  auto fail = [&](Status s) -> Result<std::shared_ptr<Conn>> {
    conn->Close().IgnoreError();
    return s;
  };
  // Stapling and the server name travel in the ClientHello, so both are set before Handshake.
  if ((flags & RequestOCSPStaple) != 0) {
    SSL_set_tlsext_status_type(conn->native(), TLSEXT_STATUSTYPE_ocsp);
  }
  if ((flags & DisableSNI) == 0) {
    if (Status s = conn->SetTlsExtHostName(hp.host); !s.ok()) return fail(s);
  }
  Status hs;
  {
    // A caller that gives up ends the handshake by closing the socket under it.
    AfterFuncHandle stop = AfterFunc(*cancel, [socket] { socket->Close().IgnoreError(); });
    // If the cancel function has already been started, hs is replaced even after a successful
    // handshake, because the socket underneath is being closed.
    hs = conn->Handshake();
    // A handshake cut short by the caller fails with the caller's reason.
    if (!stop.Stop() && !cancel->Err().ok()) hs = cancel->Err();
  }
  if (!hs.ok()) return fail(hs);
  // With flags 5 (1 | 4) this check is skipped, while stapling is requested and the name is still
  // sent.
  if ((flags & InsecureSkipHostVerification) == 0) {
    if (Status s = conn->VerifyHostname(hp.host); !s.ok()) return fail(s);
  }
  return conn;
}

Result<std::shared_ptr<Conn>> Dial(std::string_view network, std::string_view address, CtxPtr ctx,
                                   DialFlags flags) {
  return dialSessionWithDialer(netconn::Dial, Context::Background(), network, address,
                               std::move(ctx), flags, {});
}

}  // namespace dravo::openssl
