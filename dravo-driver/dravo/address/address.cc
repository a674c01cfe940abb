/*
 * Classifies an address from its text and builds its canonical form, String relying on Network to
 * leave socket paths without a port.
 */
#include "dravo-driver/dravo/address/address.h"

#include "internal/numutil/ascii.h"
#include "internal/textfmt/hostport.h"

namespace dravo::address {

std::string_view Address::Network() const {
  if (text_.size() > 3 && std::string_view(text_).substr(text_.size() - 4) == "sock") return "unix";
  return "tcp";
}

std::string Address::String() const {
  std::string s = numutil::AsciiLower(text_);
  if (s.empty() || Network() == "unix") return s;
  Result<textfmt::HostPort> hp = textfmt::SplitHostPort(s);
  if (!hp.ok()) {
    const auto* e = hp.status().As<textfmt::AddrError>();
    // Only this split error earns the default port; "::1" fails differently and stays as it is.
    if (e != nullptr && e->err().find("missing port in address") != std::string::npos) {
      s += ":27017";
    }
  }
  return s;
}

}  // namespace dravo::address
