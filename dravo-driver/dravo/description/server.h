// Server: a value snapshot of what one database server said about itself in its
// last handshake or heartbeat reply. Descriptions are copied, never changed in
// place: every operation that changes one returns a changed copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/dravo/address/address.h"
#include "dravo-driver/tag/tag.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "internal/status/status.h"

namespace dravo::description {

// Each replica-set kind is RSMember plus one higher bit of its own.
enum class ServerKind : uint32_t {
  Unknown = 0,
  Standalone = 1,
  RSMember = 2,
  RSPrimary = 6,
  RSSecondary = 10,
  RSArbiter = 18,
  RSGhost = 34,
  Dravos = 256,
};
std::string_view String(ServerKind k);

// The wire-protocol versions a server speaks.
struct VersionRange {
  int32_t Min = 0;
  int32_t Max = 0;

  bool Includes(int32_t v) const { return Min <= v && v <= Max; }
  // "[min, max]".
  std::string String() const;
  friend bool operator==(const VersionRange&, const VersionRange&) = default;
};
inline VersionRange NewVersionRange(int32_t min, int32_t max) { return {min, max}; }
// Both absent, or both present with equal bounds.
bool Equals(const std::optional<VersionRange>& a, const std::optional<VersionRange>& b);

struct TopologyVersion {
  primitive::ObjectID ProcessID;
  int64_t Counter = 0;
};
// "counter" must be a 64-bit integer and "processId" an ObjectID; other keys are
// ignored and a missing key leaves its field zero.
Result<TopologyVersion> NewTopologyVersion(bsoncore::Document doc);
// -1 when either is absent or the processes differ (the incoming one counts as
// newer), else the order of the held counter against the incoming one.
int CompareToIncoming(const std::optional<TopologyVersion>& held,
                      const std::optional<TopologyVersion>& incoming);

struct Server {
  address::Address Addr;
  std::vector<std::string> Arbiters;
  std::chrono::nanoseconds AverageRTT{0};
  bool AverageRTTSet = false;
  std::vector<std::string> Compression;
  address::Address CanonicalAddr;
  primitive::ObjectID ElectionID;
  std::chrono::nanoseconds HeartbeatInterval{0};
  std::vector<std::string> Hosts;
  Status LastError;
  std::chrono::system_clock::time_point LastUpdateTime{};
  std::chrono::system_clock::time_point LastWriteTime{};
  uint32_t MaxBatchCount = 0;
  uint32_t MaxDocumentSize = 0;
  uint32_t MaxMessageSize = 0;
  std::vector<address::Address> Members;
  std::vector<std::string> Passives;
  address::Address Primary;
  bool ReadOnly = false;
  uint32_t SessionTimeoutMinutes = 0;
  std::string SetName;
  uint32_t SetVersion = 0;
  tag::Set Tags;
  std::optional<description::TopologyVersion> TopologyVersion;
  ServerKind Kind = ServerKind::Unknown;
  std::optional<VersionRange> WireVersion;

  Server SetAverageRTT(std::chrono::nanoseconds rtt) const;
  // Standalone, RSPrimary, RSSecondary and Dravos.
  bool DataBearing() const;
  // Compares what the server said about itself; timings, sizes, Compression,
  // Members and ReadOnly take no part, so a new round-trip time alone never
  // makes a description differ.
  bool Equal(const Server& other) const;
  // "Addr: <canonical>, Type: <kind>[, Tag sets: <tags>], Average RTT: <ns>[, Last error: <text>]".
  std::string String() const;
};

// The description of a reply. Never fails: a bad reply gives a description whose
// LastError tells why, of kind Unknown.
Server NewServer(const address::Address& addr, bsoncore::Document reply);
// Only Addr, LastError and TopologyVersion set; kind Unknown.
Server NewServerFromError(const address::Address& addr, Status err,
                          std::optional<description::TopologyVersion> tv = std::nullopt);
inline Server NewDefaultServer(const address::Address& addr) {
  return NewServerFromError(addr, Status::OK());
}

}  // namespace dravo::description
