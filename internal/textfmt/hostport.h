// Splitting and joining "host:port" network addresses, IPv6 literals in square
// brackets ("[::1]:27017"). Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "internal/status/status.h"

namespace dravo::textfmt {

// The failure of SplitHostPort: `err()` is the reason ("missing port in address",
// "too many colons in address", "missing ']' in address", "unexpected '[' in
// address", "unexpected ']' in address") and `addr()` the text given. Its message
// is "address <addr>: <reason>" ("<reason>" alone for an empty address).
class AddrError : public Error {
 public:
  AddrError(std::string err, std::string addr);
  const std::string& err() const { return err_; }
  const std::string& addr() const { return addr_; }

 private:
  std::string err_;
  std::string addr_;
};

struct HostPort {
  std::string host;
  std::string port;
  friend bool operator==(const HostPort&, const HostPort&) = default;
};

// Splits "host:port", "[host]:port" or "[host%zone]:port" at the last colon. The
// port may be empty; the host keeps no brackets. A host with a colon must be in
// brackets. Fails with an AddrError.
Result<HostPort> SplitHostPort(std::string_view hostport);

// "host:port", or "[host]:port" when the host holds a colon (an IPv6 literal).
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace dravo::textfmt
