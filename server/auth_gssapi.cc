// The Kerberos login of the "dravosql_auth" plugin: the server accepts the SQL
// client's GSSAPI context itself and logs the session in to the database with the
// credential the client delegated.
#include <fmt/format.h>

#include "server/conn.h"
#include "server/packet.h"
#include "server/server.h"

namespace dravo::server {

namespace {

// A GSSAPI client token: one byte the server does not read, the token's length
// as 4 bytes little-endian, the token.
Result<std::vector<uint8_t>> ClientToken(std::span<const uint8_t> packet) {
  PayloadReader r(packet);
  auto flag = r.ReadByte();
  auto len = flag ? r.ReadUint32() : std::nullopt;
  auto token = len ? r.ReadBytes(*len) : std::nullopt;
  if (!token) return NewError("payload too short");
  return std::vector<uint8_t>(token->begin(), token->end());
}

}  // namespace

Status Conn::authDravoSQLAuthGSSAPI(const ContextPtr& ctx) {
  std::vector<uint8_t> start = {'G', 'S', 'S', 'A', 'P', 'I', 0};
  PutUint32(start, 1);
  if (Status s = writeAuthMoreData(start); !s.ok()) return Wrap(s, "failed writing auth more data");
  auto first = io_.ReadPacket();
  if (!first.ok()) return Wrap(first.status(), "failed reading auth more data response");
  DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> initial, ClientToken(*first));

  const config::Config& cfg = server_.cfg();
  provider::GssapiSessionAuthenticator auth;
  auth.InitialPayload = std::move(initial);
  auth.HostServiceName = cfg.security.gssapi.service_name;
  auth.HostAddr = cfg.security.gssapi.hostname;
  if (auth.HostAddr.empty() && !cfg.net.bind_ip.empty()) auth.HostAddr = cfg.net.bind_ip.front();
  auth.RemoteServiceName = cfg.dravodb.net.auth.gssapi_service_name;
  auth.ConstrainedDelegation = cfg.security.gssapi.constrained_delegation;
  auth.Callback = [this](const std::vector<uint8_t>& token) -> Result<std::vector<uint8_t>> {
    std::vector<uint8_t> msg;
    PutUint32(msg, static_cast<uint32_t>(token.size()));
    msg.insert(msg.end(), token.begin(), token.end());
    if (Status s = writeAuthMoreData(msg); !s.ok()) {
      return Wrap(s, "failed writing auth more data");
    }
    auto reply = io_.ReadPacket();
    if (!reply.ok()) return Wrap(reply.status(), "failed reading auth more data response");
    return ClientToken(*reply);
  };
  auto sess = session();
  DRAVO_RETURN_IF_ERROR(sess->Login(ctx, auth));
  // The identity is the principal the database authenticated, never the name the
  // client typed.
  std::lock_guard l(mu_);
  identity_ = sess->AuthenticatedUser();
  return Status::OK();
}

}  // namespace dravo::server
