// Seed lists from DNS: the SRV records that name the servers of a "dravodb+srv"
// connection string, and the options its TXT record may add.
//
// A Resolver is a plain value; its look-ups may run on many threads at once. The
// default resolver and the set of options a TXT record may carry are fixed at
// start-up and shared without locking.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/status/status.h"

namespace dravo::dns {

// One SRV record.
struct SRV {
  std::string Target;
  uint16_t Port = 0;
  uint16_t Priority = 0;
  uint16_t Weight = 0;
};

// Where look-ups go instead of the system's configured name servers: an IPv4
// address and a UDP/TCP port.
struct NameServer {
  std::string Host;
  uint16_t Port = 53;
};

struct Resolver {
  // (service, protocol, name) -> (canonical name, records): the records of
  // "_<service>._<protocol>.<name>", lowest priority first.
  std::function<Result<std::pair<std::string, std::vector<SRV>>>(
      std::string_view service, std::string_view protocol, std::string_view name)>
      LookupSRV;
  // name -> one text per TXT record (the strings of a record joined).
  std::function<Result<std::vector<std::string>>(std::string_view name)> LookupTXT;

  // The seed list ("target:port" texts) of the single host named in `host`. With
  // `stop_on_err` the first record outside the host's domain fails the call;
  // otherwise such records are left out.
  Result<std::vector<std::string>> ParseHosts(std::string_view host, bool stop_on_err) const;
  // The "name=value" options of the host's TXT record; none when it has none or
  // the look-up fails.
  Result<std::vector<std::string>> GetConnectionArgsFromTXT(std::string_view host) const;

  Result<std::vector<std::string>> fetchSeedlistFromSRV(std::string_view host,
                                                        bool stop_on_err) const;
};

// Look-ups through the system's resolver configuration.
const Resolver& DefaultResolver();
// Look-ups sent to one given name server only (tests point it at a local server).
Resolver NewResolver(NameServer server);

// Returns an error unless `record_from_srv` lies within the domain of
// `input_host_name` (both without a trailing dot).
Status validateSRVResult(std::string_view record_from_srv, std::string_view input_host_name);
// Returns an error unless every "name=value" piece names an option a TXT record may set.
Status validateTXTResult(const std::vector<std::string>& pieces);

// The lower-cased option names a TXT record may carry.
const std::vector<std::string>& allowedTXTOptions();

}  // namespace dravo::dns
