/*
 * Turns mechanism properties into a service principal and runs the client's side of the Kerberos
 * SASL exchange through the wrapper functions. Start acquires credentials and produces the first
 * token by calling Next with an empty challenge. Later calls to Next feed server tokens to the
 * negotiation until the context is complete, then treat the following challenge as the
 * security-layer offer and answer it. The calls share one state record, whose last statuses
 * getError turns into text, so the order Start, Next, Close matters.
 */
#include "dravo-driver/x/dravo/driver/auth/internal/gssapi/gss.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace dravo::auth::gssapi {

namespace {

// RFC 4752: the first byte of the security-layer messages is a bit mask of layers,
// 1 being "no security layer"; the next three bytes are a maximum message size.
constexpr uint8_t kNoSecurityLayer = 0x01;

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

Result<std::shared_ptr<SaslClient>> SaslClient::New(
    const std::string& target, const std::string& username, const std::string& password,
    bool password_set, const std::map<std::string, std::string>& props) {
  std::string service = "dravodb";
  std::string host = target;
  // Keys that differ only in case all match, and the last one visited wins. The map is ordered by
  // bytes, so with both SERVICE_NAME and service_name present the lower-case entry decides.
  for (const auto& [key, value] : props) {
    const std::string k = Upper(key);
    if (k == "SERVICE_NAME") {
      service = value;
    } else if (k == "SERVICE_HOST") {
      host = value;
    } else if (k == "SERVICE_REALM") {
      return NewError(
          fmt::format("SERVICE_REALM is not supported when using gssapi on {}", "linux"));
    } else if (k == "CANONICALIZE_HOST_NAME") {
      return NewError(
          fmt::format("CANONICALIZE_HOST_NAME is not supported when using gssapi on {}", "linux"));
    } else {
      return NewError(fmt::format("unknown mechanism property {}", key));
    }
  }
  return std::shared_ptr<SaslClient>(
      new SaslClient(fmt::format("{}@{}", service, host), username, password, password_set));
}

Result<std::pair<std::string, Buffer>> SaslClient::Start() {
  const char* user = username_.empty() ? nullptr : username_.c_str();
  // Null and empty differ here: a null password makes the wrapper look for existing credentials,
  // while an empty password that was explicitly set is passed on as a password. Without a user the
  // password is dropped.
  const char* pass = user != nullptr && passwordSet_ ? password_.c_str() : nullptr;
  if (gssapi_client_init(&state_, servicePrincipalName_.c_str(), user, pass) != GSSAPI_OK) {
    return getError("unable to initialize client");
  }
  Result<Buffer> first = Next({});
  if (!first.ok()) return first.status();
  return std::make_pair(std::string("GSSAPI"), std::move(*first));
}

Result<Buffer> SaslClient::Next(ByteView challenge) {
  Buffer out;
  // The token is returned even on the step that completes the context, because the server may
  // still need it. It may be empty then. The next challenge is read as the layer offer, not as a
  // token.
  if (!contextComplete_) {
    int r = gssapi_client_negotiate(&state_, challenge.empty() ? nullptr : challenge.data(),
                                    challenge.size(), &out);
    if (r == GSSAPI_OK) {
      contextComplete_ = true;
    } else if (r != GSSAPI_CONTINUE) {
      return getError("unable to negotiate with server");
    }
    return out;
  }

  // The server's offer of security layers: the client takes none, so the server
  // must offer to work without one.
  Buffer offer;
  if (gssapi_client_unwrap_msg(&state_, challenge.empty() ? nullptr : challenge.data(),
                               challenge.size(), &offer) != GSSAPI_OK) {
    return getError("unable to unwrap security layer offer");
  }
  // The mask is tested by bit, not by equality: 7 & 1 is 1 and passes, while 6 & 1 is 0 and is
  // refused. The size check comes first, so offer[0] is never read from an empty buffer.
  if (offer.size() != 4 || (offer[0] & kNoSecurityLayer) == 0) {
    return NewError("server does not offer to work without a security layer");
  }
  // The name can be asked for only now, since it is read from the established context. It is kept
  // in username_ and used as the authorization identity below.
  if (username_.empty()) {
    std::string name;
    if (gssapi_client_username(&state_, &name) != GSSAPI_OK) {
      return getError("unable to acquire username");
    }
    username_ = std::move(name);
  }
  // The size bytes are zero because no layer means no wrapped messages afterwards. The name
  // follows without a terminator, so "alice" gives 4 + 5 = 9 bytes before wrapping.
  Buffer authz = {kNoSecurityLayer, 0, 0, 0};
  authz.insert(authz.end(), username_.begin(), username_.end());
  if (gssapi_client_wrap_msg(&state_, authz.data(), authz.size(), &out) != GSSAPI_OK) {
    return getError("unable to wrap authz");
  }
  // Set only after the wrap succeeded, so Completed stays false when any earlier step fails.
  done_ = true;
  return out;
}

void SaslClient::Close() { gssapi_client_destroy(&state_); }

// Must run before another wrapper call overwrites the statuses in state_. With a description, both
// codes print as signed numbers, so a minor status of 4294967295 appears as -1.
Status SaslClient::getError(std::string_view prefix) const {
  std::string desc;
  if (gssapi_error_desc(state_.maj_stat, state_.min_stat, &desc) != GSSAPI_OK) {
    return NewError(fmt::format("{}: ({}, {})", prefix, state_.maj_stat, state_.min_stat));
  }
  return NewError(fmt::format("{}: {}({},{})", prefix, desc, static_cast<int32_t>(state_.maj_stat),
                              static_cast<int32_t>(state_.min_stat)));
}

}  // namespace dravo::auth::gssapi
