#include "dravodb/provider/gssapi_auth.h"

#include "dravo-driver/x/dravo/driver/auth/auth.h"
#include "dravodb/internal/gssapi/gss.h"
#include "internal/textfmt/hostport.h"

namespace dravo::provider {

std::string getHostname(const std::string& addr) {
  Result<textfmt::HostPort> hp = textfmt::SplitHostPort(addr);
  return hp.ok() ? hp->host : addr;
}

Result<std::string> GssapiAuth(const ContextPtr& ctx, GssapiSessionAuthenticator& a,
                               const std::vector<driver::ConnectionPtr>& conns) {
  // Each step of the exchange is one message to and from the SQL client, so the
  // loop ends with the client's login deadline at the latest. Every thread of the
  // server is an operating-system thread, so the library's per-thread state stays
  // with this login from start to end.
  auto server = dravodb::gssapi::SaslServer::NewServer(a.HostServiceName, getHostname(a.HostAddr),
                                                       a.ConstrainedDelegation);
  struct CloseServer {
    dravodb::gssapi::SaslServer& s;
    ~CloseServer() { s.Close(); }
  } close_server{*server};
  DRAVO_RETURN_IF_ERROR(server->Start());
  if (!a.Callback) return NewError("no GSSAPI callback");

  std::vector<uint8_t> token = a.InitialPayload;
  if (token.empty()) {
    DRAVO_ASSIGN_OR_RETURN(token, a.Callback({}));
  }
  for (;;) {
    DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> answer, server->Next(token));
    if (server->Completed()) break;
    DRAVO_ASSIGN_OR_RETURN(token, a.Callback(answer));
  }

  // The identity is the credential's principal, never what the client typed or
  // put in its authorization message.
  DRAVO_ASSIGN_OR_RETURN(std::string principal, server->DelegatedUsername());
  for (const driver::ConnectionPtr& conn : conns) {
    auto client = dravodb::gssapi::SaslClient::NewClient(getHostname(conn->Address().Text()),
                                                         server, a.RemoteServiceName);
    auth::Config cfg;
    cfg.Description = conn->Description();
    cfg.Connection = conn.get();
    Status st = auth::ConductSaslConversation(ctx, cfg, "$external", client);
    client->Close();
    DRAVO_RETURN_IF_ERROR(st);
  }
  return principal;
}

}  // namespace dravo::provider
