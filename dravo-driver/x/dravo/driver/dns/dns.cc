/*
 * Turns the host of an SRV connection string into "target:port" seeds, and the host's TXT record
 * into options. ParseHosts insists on a single host and hands it to fetchSeedlistFromSRV, which
 * calls LookupSRV and passes each target through validateSRVResult. GetConnectionArgsFromTXT calls
 * LookupTXT, splits the one record it accepts and has validateTXTResult check the pieces. Both
 * look-up functions must be set on the Resolver before these calls.
 */
#include "dravo-driver/x/dravo/driver/dns/dns.h"

#include <fmt/format.h>

#include <algorithm>

#include "internal/strutil/strutil.h"
#include "internal/textfmt/hostport.h"

namespace dravo::dns {
namespace {

// Removes at most one dot, so "x.b.c." becomes "x.b.c". The result is a view into the argument's
// storage, which must outlive it.
std::string_view TrimOneDot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

}  // namespace

// Entries must be lower case, because validateTXTResult lower-cases a piece's name before
// searching here.
const std::vector<std::string>& allowedTXTOptions() {
  static const std::vector<std::string> kAllowed = {"authsource", "replicaset"};
  return kAllowed;
}

Result<std::vector<std::string>> Resolver::ParseHosts(std::string_view host,
                                                      bool stop_on_err) const {
  std::vector<std::string_view> parts = strutil::SplitAny(host, ",", false);
  if (parts.size() != 1) return NewError("URI with SRV must include one and only one hostname");
  return fetchSeedlistFromSRV(parts[0], stop_on_err);
}

Result<std::vector<std::string>> Resolver::fetchSeedlistFromSRV(std::string_view host,
                                                                bool stop_on_err) const {
  // Success is the error case here: "a.b.c:27017" splits into host and port and is refused before
  // any look-up.
  if (textfmt::SplitHostPort(host).ok()) {
    return NewError("URI with srv must not include a port number");
  }
  if (!LookupSRV) throw InternalFault("a resolver without an SRV look-up");
  DRAVO_ASSIGN_OR_RETURN(auto answer, LookupSRV("dravodb", "tcp", host));
  // Only the comparison uses the trimmed host; the look-up above gets the name as the caller wrote
  // it.
  std::string_view input_domain = TrimOneDot(host);
  std::vector<std::string> seeds;
  for (const SRV& record : answer.second) {
    std::string_view target = TrimOneDot(record.Target);
    if (Status s = validateSRVResult(target, input_domain); !s.ok()) {
      if (stop_on_err) return s;
      // When every record is skipped the call still succeeds, with an empty seed list.
      continue;
    }
    seeds.push_back(fmt::format("{}:{}", target, record.Port));
  }
  return seeds;
}

Status validateSRVResult(std::string_view record_from_srv, std::string_view input_host_name) {
  std::vector<std::string_view> record = strutil::SplitAny(record_from_srv, ".", false);
  std::vector<std::string_view> input = strutil::SplitAny(input_host_name, ".", false);
  if (record.size() < 2) return NewError("DNS name must contain at least 2 labels");
  static const Status kMismatch =
      NewError("Domain suffix from SRV record not matched input domain");
  // A host of one or two labels is a whole domain ("example.com"): comparing only its
  // labels after the first would accept any host under the top-level domain, so the
  // record must lie inside the host itself.
  if (input.size() < 3) {
    // The leading dot forces a label boundary: "xexample.com" ends in "example.com" but not in
    // ".example.com".
    std::string suffix = "." + std::string(input_host_name);
    if (record_from_srv.size() <= suffix.size() ||
        record_from_srv.substr(record_from_srv.size() - suffix.size()) != suffix) {
      return kMismatch;
    }
    return Status::OK();
  }
  // Keeps the subtraction below from wrapping and leaves the record at least one label of its own
  // before the shared suffix.
  if (record.size() < input.size()) return kMismatch;
  // For record "y.z.b.c" and input "a.b.c" the offset is 4 - 2 = 2, so "b" meets record[2] and "c"
  // meets record[3].
  size_t offset = record.size() - (input.size() - 1);
  for (size_t i = 1; i < input.size(); ++i) {
    if (input[i] != record[offset + i - 1]) return kMismatch;
  }
  return Status::OK();
}

Result<std::vector<std::string>> Resolver::GetConnectionArgsFromTXT(std::string_view host) const {
  if (!LookupTXT) throw InternalFault("a resolver without a TXT look-up");
  // A failed TXT look-up means the domain adds no options.
  Result<std::vector<std::string>> records = LookupTXT(host);
  if (!records.ok() || records->empty()) return std::vector<std::string>{};
  if (records->size() > 1) return NewError("multiple records from TXT not supported");
  std::vector<std::string> pieces;
  // Empty pieces are dropped, so ";a=1;;b=2&" gives two. Each view is copied into a string because
  // the record's text dies with this call.
  for (std::string_view piece : strutil::SplitAny((*records)[0], ";&", true))
    pieces.emplace_back(piece);
  DRAVO_RETURN_IF_ERROR(validateTXTResult(pieces));
  return pieces;
}

Status validateTXTResult(const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) {
    // The first '=' ends the name, so a value may contain more of them. Values are not checked,
    // and the pieces keep their own spelling.
    size_t eq = piece.find('=');
    if (eq == std::string::npos) return NewError("Invalid TXT record");
    std::string_view name = std::string_view(piece).substr(0, eq);
    if (!strutil::StringSliceContains(allowedTXTOptions(), strutil::ToLower(name))) {
      return NewError(fmt::format("Cannot specify option '{}' in TXT record", name));
    }
  }
  return Status::OK();
}

}  // namespace dravo::dns
