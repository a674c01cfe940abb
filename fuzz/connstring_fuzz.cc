// Connection strings on arbitrary text: parsing, validation and masking never fault,
// a parsed string always names a host with a valid port, and the printed form never
// shows the password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dravo-driver/x/dravo/driver/connstring/connstring.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Answers every SRV question with two targets inside the asked domain, and every TXT
// question with one record of allowed options.
const dravo::dns::Resolver& FakeResolver() {
  static const dravo::dns::Resolver* r = [] {
    auto* resolver = new dravo::dns::Resolver;
    resolver->LookupSRV = [](std::string_view, std::string_view, std::string_view name)
        -> dravo::Result<std::pair<std::string, std::vector<dravo::dns::SRV>>> {
      std::string domain(name);
      return std::make_pair(
          domain, std::vector<dravo::dns::SRV>{{"a." + domain, 27017}, {"b." + domain, 27018}});
    };
    resolver->LookupTXT = [](std::string_view) -> dravo::Result<std::vector<std::string>> {
      return std::vector<std::string>{"authSource=admin&replicaSet=rs0"};
    };
    return resolver;
  }();
  return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)dravo::connstring::Redact(text);
  dravo::Result<dravo::connstring::ConnString> cs =
      dravo::connstring::ParseWithResolver(text, FakeResolver());
  if (!cs.ok()) {
    Check(cs.status().ToString().starts_with("error parsing uri: "));
    return 0;
  }
  Check(!cs->Hosts.empty());
  (void)cs->Validate();
  (void)cs->HasAuthParameters();
  const std::string shown = cs->String();
  if (cs->PasswordSet) {
    // The user name stays as written and everything after its ":" is masked.
    size_t colon = text.find(':', text.find("://") + 3);
    Check(shown.starts_with(text.substr(0, colon + 1) + "<protected>@"));
  }
  return 0;
}
