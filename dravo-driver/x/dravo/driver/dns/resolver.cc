// SRV and TXT look-ups through libresolv. Every look-up initialises a resolver
// state of its own, so look-ups on different threads share nothing.
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "dravo-driver/x/dravo/driver/dns/dns.h"

namespace dravo::dns {
namespace {

// Large enough for any answer over TCP; libresolv retries over TCP when a UDP
// answer comes back truncated.
constexpr int kAnswerBufferSize = 65535;

// res_nclose releases what libresolv holds for the state, such as open sockets; delete then frees
// the structure itself. The order matters, since res_nclose reads the structure.
struct StateCloser {
  void operator()(res_state state) const {
    res_nclose(state);
    delete state;
  }
};
using State = std::unique_ptr<struct __res_state, StateCloser>;

// Loads the system configuration first and then overrides it. The order is needed because
// res_ninit fills in the server list and would overwrite an address set earlier.
Result<State> OpenState(const std::optional<NameServer>& server) {
  State state(new struct __res_state());
  std::memset(state.get(), 0, sizeof(struct __res_state));
  if (res_ninit(state.get()) != 0) return NewError("unable to initialise the DNS resolver");
  if (server) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server->Port);
    // inet_pton returns 1 only for dotted IPv4 text, so "localhost" or "::1" is refused here.
    if (inet_pton(AF_INET, server->Host.c_str(), &addr.sin_addr) != 1) {
      return NewError(fmt::format("DNS name server {} is not an IPv4 address", server->Host));
    }
    // A count of one makes the given server the only one asked, with no fallback to the configured
    // servers. The short timeout and two tries apply to this case alone; without a given server
    // the system's settings stand.
    state->nscount = 1;
    state->nsaddr_list[0] = addr;
    state->retrans = 2;
    state->retry = 2;
  }
  return state;
}

// A name that does not exist and a name without records of the wanted type get the same reason.
// Codes not listed fall to "server misbehaving".
std::string LookupError(std::string_view name, int h_errno_value) {
  std::string_view reason;
  switch (h_errno_value) {
    case HOST_NOT_FOUND:
    case NO_DATA:
      reason = "no such host";
      break;
    case TRY_AGAIN:
      reason = "temporary failure in name resolution";
      break;
    default:
      reason = "server misbehaving";
      break;
  }
  return fmt::format("lookup {}: {}", name, reason);
}

// The answer records of `type` for `name`, each with its message for name expansion.
struct Answer {
  // Holds the raw message that `msg` points into, so it must not be resized or freed while `msg`
  // is in use.
  std::vector<unsigned char> bytes;
  ns_msg msg{};
};

// Sends one question and returns the parsed reply. The state is closed on return, which is fine
// because the answer owns its bytes and refers to nothing in the state.
Result<std::unique_ptr<Answer>> Query(const std::optional<NameServer>& server,
                                      const std::string& name, int type) {
  DRAVO_ASSIGN_OR_RETURN(State state, OpenState(server));
  auto answer = std::make_unique<Answer>();
  answer->bytes.resize(kAnswerBufferSize);
  // The name is asked as given: res_nquery does not apply the search list, unlike res_nsearch.
  int n = res_nquery(state.get(), name.c_str(), ns_c_in, type, answer->bytes.data(),
                     static_cast<int>(answer->bytes.size()));
  if (n < 0) return NewError(LookupError(name, state->res_h_errno));
  // libresolv may report a length larger than the buffer, hence the cap. The resize has to come
  // before ns_initparse, which stores pointers into the bytes.
  answer->bytes.resize(static_cast<size_t>(std::min(n, kAnswerBufferSize)));
  if (ns_initparse(answer->bytes.data(), static_cast<int>(answer->bytes.size()), &answer->msg) !=
      0) {
    return NewError(fmt::format("lookup {}: cannot unmarshal DNS message", name));
  }
  return answer;
}

// Reads a big-endian number byte by byte, so `p` needs no alignment: 0x69 0x89 gives 0x6989 =
// 27017.
uint16_t Get16(const unsigned char* p) {
  return static_cast<uint16_t>((static_cast<unsigned>(p[0]) << 8) | p[1]);
}

Result<std::pair<std::string, std::vector<SRV>>> LookupSRVWith(
    const std::optional<NameServer>& server, std::string_view service, std::string_view protocol,
    std::string_view name) {
  std::string qname = fmt::format("_{}._{}.{}", service, protocol, name);
  DRAVO_ASSIGN_OR_RETURN(auto answer, Query(server, qname, ns_t_srv));
  std::string cname;
  std::vector<SRV> records;
  const unsigned char* base = ns_msg_base(answer->msg);
  const unsigned char* end = ns_msg_end(answer->msg);
  for (int i = 0; i < ns_msg_count(answer->msg, ns_s_an); ++i) {
    ns_rr rr;
    if (ns_parserr(&answer->msg, ns_s_an, i, &rr) != 0) {
      return NewError(fmt::format("lookup {}: cannot unmarshal DNS message", qname));
    }
    // The answer section can also hold CNAME records that lead to the wanted name; they are passed
    // over.
    if (ns_rr_type(rr) != ns_t_srv) continue;
    // The owner of the first SRV record, which is the name reached after any aliases.
    if (cname.empty()) cname = std::string(ns_rr_name(rr)) + ".";
    // Priority, weight and port take two bytes each and the target needs at least one more, so 7
    // is the smallest length the reads below can handle.
    if (ns_rr_rdlen(rr) < 7) {
      return NewError(fmt::format("lookup {}: cannot unmarshal DNS message", qname));
    }
    const unsigned char* rdata = ns_rr_rdata(rr);
    char target[NS_MAXDNAME];
    // Names in a message may be compressed into pointers to earlier bytes, so the expansion needs
    // the whole message and not just this record.
    if (dn_expand(base, end, rdata + 6, target, sizeof target) < 0) {
      return NewError(fmt::format("lookup {}: cannot unmarshal DNS message", qname));
    }
    SRV srv;
    srv.Priority = Get16(rdata);
    srv.Weight = Get16(rdata + 2);
    srv.Port = Get16(rdata + 4);
    // dn_expand writes no final dot. It is added to mark a full name, and fetchSeedlistFromSRV
    // takes it off again.
    srv.Target = std::string(target) + ".";
    records.push_back(std::move(srv));
  }
  // A reply with nothing but other record types counts as "no such host", so a successful result
  // holds at least one record.
  if (records.empty()) return NewError(LookupError(qname, NO_DATA));
  // Lowest priority first; within a priority the server's order stands.
  std::stable_sort(records.begin(), records.end(),
                   [](const SRV& a, const SRV& b) { return a.Priority < b.Priority; });
  return std::make_pair(std::move(cname), std::move(records));
}

// Joins the strings of each record without a separator: the data 3 "abc" 2 "de" becomes "abcde".
// Unlike the SRV look-up it may succeed with an empty list.
Result<std::vector<std::string>> LookupTXTWith(const std::optional<NameServer>& server,
                                               std::string_view name) {
  std::string qname(name);
  DRAVO_ASSIGN_OR_RETURN(auto answer, Query(server, qname, ns_t_txt));
  std::vector<std::string> texts;
  for (int i = 0; i < ns_msg_count(answer->msg, ns_s_an); ++i) {
    ns_rr rr;
    if (ns_parserr(&answer->msg, ns_s_an, i, &rr) != 0) {
      return NewError(fmt::format("lookup {}: cannot unmarshal DNS message", qname));
    }
    if (ns_rr_type(rr) != ns_t_txt) continue;
    const unsigned char* p = ns_rr_rdata(rr);
    const unsigned char* end = p + ns_rr_rdlen(rr);
    std::string text;
    while (p < end) {
      size_t len = *p++;
      // A length byte that points past the record's end would make the append read foreign bytes,
      // so the whole look-up fails instead.
      if (len > static_cast<size_t>(end - p)) {
        return NewError(fmt::format("lookup {}: cannot unmarshal DNS message", qname));
      }
      text.append(reinterpret_cast<const char*>(p), len);
      p += len;
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// The lambdas hold their own copies of `server`, so the Resolver does not depend on the caller's
// value. With nullopt each look-up uses the system configuration.
Resolver MakeResolver(std::optional<NameServer> server) {
  Resolver r;
  r.LookupSRV = [server](std::string_view service, std::string_view protocol,
                         std::string_view name) {
    return LookupSRVWith(server, service, protocol, name);
  };
  r.LookupTXT = [server](std::string_view name) { return LookupTXTWith(server, name); };
  return r;
}

}  // namespace

// Built on the first call; C++ makes that initialisation thread-safe. No resolver state is kept in
// it, as each query opens its own.
const Resolver& DefaultResolver() {
  static const Resolver kDefault = MakeResolver(std::nullopt);
  return kDefault;
}

Resolver NewResolver(NameServer server) { return MakeResolver(std::move(server)); }

}  // namespace dravo::dns
