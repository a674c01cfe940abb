#include "dravodb/internal/gssapi/gss.h"

#include <fmt/format.h>

namespace dravo::dravodb::gssapi {

namespace {

// RFC 4752: the first byte of the security-layer messages is a bit mask of layers,
// 1 being "no security layer"; three bytes of maximum message size follow.
constexpr uint8_t kNoSecurityLayer = 0x01;

Status ErrorFor(std::string_view prefix, OM_uint32 maj, OM_uint32 min) {
  std::string desc;
  if (dravosql_gssapi_error_desc(maj, min, &desc) != GSSAPI_OK) {
    return NewError(fmt::format("{}: ({}, {})", prefix, maj, min));
  }
  return NewError(fmt::format("{}: {}({},{})", prefix, desc, static_cast<int32_t>(maj),
                              static_cast<int32_t>(min)));
}

const void* Data(std::span<const uint8_t> b) { return b.empty() ? nullptr : b.data(); }

}  // namespace

bool DelegationSuffices(bool constrained, int32_t has_delegated_client_cred, bool have_cred) {
  return have_cred && (constrained || has_delegated_client_cred == 1);
}

std::shared_ptr<SaslServer> SaslServer::NewServer(const std::string& serviceName,
                                                  const std::string& hostname,
                                                  bool constrainedDelegation) {
  return std::shared_ptr<SaslServer>(
      new SaslServer(fmt::format("{}@{}", serviceName, hostname), constrainedDelegation));
}

Status SaslServer::getError(std::string_view prefix) const {
  return ErrorFor(prefix, gss_.maj_stat, gss_.min_stat);
}

Status SaslServer::Start() {
  if (dravosql_gssapi_server_init(&gss_, servicePrincipalName_.c_str(),
                                  constrainedDelegation_ ? 1 : 0) != GSSAPI_OK) {
    return getError("unable to initialize server");
  }
  return Status::OK();
}

Result<std::vector<uint8_t>> SaslServer::Next(std::span<const uint8_t> challenge) {
  std::vector<uint8_t> out;
  switch (state_) {
    case saslState::Start: {
      int r = dravosql_gssapi_server_negotiate(&gss_, Data(challenge), challenge.size(), &out);
      if (r == GSSAPI_CONTINUE) return out;
      if (r != GSSAPI_OK) return getError("unable to negotiate with client");
      // The database logins need a credential: the client's own when it delegated
      // one, or the proxy credential under constrained delegation. Without it the
      // library would fall back to the server's default credential.
      if (!DelegationSuffices(constrainedDelegation_, gss_.has_delegated_client_cred,
                              gss_.delegated_client_cred != GSS_C_NO_CREDENTIAL)) {
        return NewError("client did not provide a delegated credential");
      }
      state_ = saslState::ContextComplete;
      return out;
    }
    case saslState::ContextComplete: {
      const uint8_t offer[] = {kNoSecurityLayer, 0, 0, 0};
      if (dravosql_gssapi_server_wrap_msg(&gss_, offer, sizeof offer, &out) != GSSAPI_OK) {
        return getError("unable to wrap security support");
      }
      state_ = saslState::SupportComplete;
      return out;
    }
    case saslState::SupportComplete:
      if (dravosql_gssapi_server_unwrap_msg(&gss_, Data(challenge), challenge.size(), &out) !=
          GSSAPI_OK) {
        return getError("unable to unwrap authz");
      }
      state_ = saslState::Done;
      return out;
    default:
      return NewError("Invalid state in SaslServer");
  }
}

Result<std::string> SaslServer::DelegatedUsername() {
  std::string name;
  if (dravosql_gssapi_server_delegated_username(&gss_, &name) != GSSAPI_OK) {
    return getError("unable to acquire delegated username");
  }
  if (name.empty()) return NewError("the delegated credential names no principal");
  return name;
}

void SaslServer::Close() { dravosql_gssapi_server_destroy(&gss_); }

// --- towards the database -------------------------------------------------------

std::shared_ptr<SaslClient> SaslClient::NewClient(const std::string& hostname,
                                                  std::shared_ptr<SaslServer> server,
                                                  const std::string& serviceName) {
  return std::shared_ptr<SaslClient>(
      new SaslClient(fmt::format("{}@{}", serviceName, hostname), std::move(server)));
}

Status SaslClient::getError(std::string_view prefix) const {
  return ErrorFor(prefix, gss_.maj_stat, gss_.min_stat);
}

Result<std::pair<std::string, driver::Buffer>> SaslClient::Start() {
  // An empty credential would make the library initiate as the server itself.
  if (server_->gss_.delegated_client_cred == GSS_C_NO_CREDENTIAL) {
    return NewError("client did not provide a delegated credential");
  }
  if (dravosql_gssapi_client_init(&gss_, &server_->gss_, servicePrincipalName_.c_str()) !=
      GSSAPI_OK) {
    return getError("unable to initialize client");
  }
  Result<driver::Buffer> first = Next({});
  if (!first.ok()) return getError("unable to get initial payload");
  return std::make_pair(std::string("GSSAPI"), std::move(*first));
}

Result<driver::Buffer> SaslClient::Next(driver::ByteView challenge) {
  std::vector<uint8_t> out;
  switch (state_) {
    case saslState::Start: {
      int r = dravosql_gssapi_client_negotiate(&gss_, Data(challenge), challenge.size(), &out);
      if (r == GSSAPI_OK) {
        state_ = saslState::ContextComplete;
      } else if (r != GSSAPI_CONTINUE) {
        return getError("unable to negotiate with server");
      }
      return out;
    }
    case saslState::ContextComplete: {
      // The database's offer must include working without a security layer, the
      // only choice this client makes.
      std::vector<uint8_t> offer;
      if (dravosql_gssapi_client_unwrap_msg(&gss_, Data(challenge), challenge.size(), &offer) !=
          GSSAPI_OK) {
        return getError("unable to unwrap security layer offer");
      }
      if (offer.size() != 4 || (offer[0] & kNoSecurityLayer) == 0) {
        return NewError("server does not offer to work without a security layer");
      }
      std::string user;
      if (dravosql_gssapi_client_username(&gss_, &user) != GSSAPI_OK) {
        return getError("unable to acquire username");
      }
      std::vector<uint8_t> authz = {kNoSecurityLayer, 0, 0, 0};
      authz.insert(authz.end(), user.begin(), user.end());
      if (dravosql_gssapi_client_wrap_msg(&gss_, authz.data(), authz.size(), &out) != GSSAPI_OK) {
        return getError("unable to wrap authz");
      }
      state_ = saslState::Done;
      return out;
    }
    default:
      return NewError("Invalid state in SaslClient");
  }
}

void SaslClient::Close() { dravosql_gssapi_client_destroy(&gss_); }

}  // namespace dravo::dravodb::gssapi
