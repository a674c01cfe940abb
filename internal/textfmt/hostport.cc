/*
 * Takes an address apart at its last colon and puts one together again. SplitHostPort settles the
 * host first, by brackets or by the colon alone, and then searches the rest for stray brackets;
 * each rejection goes through Fail, which wraps the reason and the whole input in an AddrError.
 */
#include "internal/textfmt/hostport.h"

#include <utility>

namespace dravo::textfmt {
namespace {

std::string AddrMessage(const std::string& err, const std::string& addr) {
  return addr.empty() ? err : "address " + addr + ": " + err;
}

Status Fail(std::string_view addr, std::string why) {
  return MakeError<AddrError>(std::move(why), std::string(addr));
}

}  // namespace

// The base is initialised before the members, so the message is built before err and addr are
// moved from.
AddrError::AddrError(std::string err, std::string addr)
    : Error(AddrMessage(err, addr)), err_(std::move(err)), addr_(std::move(addr)) {}

Result<HostPort> SplitHostPort(std::string_view hostport) {
  constexpr const char* kMissingPort = "missing port in address";
  constexpr const char* kTooManyColons = "too many colons in address";
  // The port starts after the last colon.
  const size_t i = hostport.rfind(':');
  if (i == std::string_view::npos) return Fail(hostport, kMissingPort);
  HostPort out;
  size_t j = 0;  // no '[' may follow this position
  size_t k = 0;  // no ']' may follow this position
  // A colon was found, so the text is not empty here.
  if (hostport[0] == '[') {
    // The first ']' must come just before the last ':'.
    const size_t end = hostport.find(']');
    if (end == std::string_view::npos) return Fail(hostport, "missing ']' in address");
    if (end + 1 == hostport.size()) return Fail(hostport, kMissingPort);
    if (end + 1 != i) {
      // "[foo]:[bar]:baz" has a colon after the bracket and so one too many; "[foo]bar:baz" has no
      // port there.
      return Fail(hostport, hostport[end + 1] == ':' ? kTooManyColons : kMissingPort);
    }
    out.host = std::string(hostport.substr(1, end - 1));
    // The searches below must pass over the pair of brackets just accepted.
    j = 1;
    k = end + 1;
  } else {
    out.host = std::string(hostport.substr(0, i));
    if (out.host.find(':') != std::string::npos) return Fail(hostport, kTooManyColons);
  }
  if (hostport.find('[', j) != std::string_view::npos) {
    return Fail(hostport, "unexpected '[' in address");
  }
  if (hostport.find(']', k) != std::string_view::npos) {
    return Fail(hostport, "unexpected ']' in address");
  }
  out.port = std::string(hostport.substr(i + 1));
  return out;
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  std::string out;
  if (host.find(':') != std::string_view::npos) {
    out.append("[").append(host).append("]:");
  } else {
    out.append(host).append(":");
  }
  out.append(port);
  return out;
}

}  // namespace dravo::textfmt
