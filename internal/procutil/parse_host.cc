#include <string>

#include "internal/procutil/procutil.h"

namespace dravo::procutil {

namespace {

// The database's own port, used when neither the host text nor the port names one.
constexpr std::string_view kDefaultPort = "27017";

}  // namespace

ParsedHost ParseHost(std::string_view host, std::string_view port, bool prefer_port) {
  ParsedHost out;
  std::string text(host);
  if (text.empty()) {
    text = port.empty() ? "localhost:" + std::string(kDefaultPort) : "localhost";
  }
  std::string scheme = "dravodb";
  // A host name that merely begins with the scheme's word (and names no scheme)
  // stays a host name.
  if (text.starts_with("dravodb")) {
    if (size_t sep = text.find("://"); sep != std::string::npos) {
      scheme = text.substr(0, sep);
      text = text.substr(sep + 3);
    }
  }
  std::string set_name;
  if (size_t slash = text.find('/'); slash != std::string::npos) {
    set_name = text.substr(0, slash);
    text = text.substr(slash + 1);
  }
  if (!port.empty() && set_name.empty()) {
    if (size_t colon = text.find(':'); colon != std::string::npos) {
      std::string name = text.substr(0, colon);
      std::string chosen = prefer_port ? std::string(port) : text.substr(colon + 1);
      out.port_replaced = prefer_port;
      text = name + ":" + chosen;
    } else {
      text += ":" + std::string(port);
    }
  }
  out.text = scheme + "://" + text;
  if (!set_name.empty()) out.text += "/?replicaSet=" + set_name;
  return out;
}

}  // namespace dravo::procutil
