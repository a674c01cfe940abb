/*
 * Prints and compares deployment descriptions, reports whether one can serve a read mode, and
 * builds the selectors that narrow a candidate list. A read-preference selector first checks the
 * candidates' wire versions against a staleness bound, then branches on the topology kind; for
 * replica sets with or without a primary it validates the bound, drops stale secondaries and
 * applies tag sets. The latency selector trims by round-trip time. The composite passes each
 * result to the next selector, so the order of its list can change the outcome.
 */
#include "dravo-driver/dravo/description/topology.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "internal/textfmt/duration.h"

namespace dravo::description {

using readpref::Mode;
using std::chrono::nanoseconds;
using Servers = std::vector<Server>;

std::string_view String(TopologyKind k) {
  switch (k) {
    case TopologyKind::Single:
      return "Single";
    case TopologyKind::ReplicaSet:
      return "ReplicaSet";
    case TopologyKind::ReplicaSetNoPrimary:
      return "ReplicaSetNoPrimary";
    case TopologyKind::ReplicaSetWithPrimary:
      return "ReplicaSetWithPrimary";
    case TopologyKind::Sharded:
      return "Sharded";
  }
  return "Unknown";
}

std::string Topology::String() const {
  std::string servers;
  // Each server is followed by ", ", so a non-empty list ends with a trailing separator before the
  // closing bracket.
  for (const Server& s : Servers) servers += "{ " + s.String() + " }, ";
  return fmt::format("Type: {}, Servers: [{}]", description::String(Kind), servers);
}

bool Topology::Equal(const Topology& other) const {
  if (Kind != other.Kind) return false;
  // The map points into the given vector, which must stay unchanged while the map is used. Entries
  // that share an address collapse to the last one, so the size check below counts distinct
  // addresses.
  auto by_addr = [](const std::vector<Server>& list) {
    std::map<std::string, const Server*> m;
    for (const Server& s : list) m[s.Addr.String()] = &s;
    return m;
  };
  auto mine = by_addr(Servers);
  auto theirs = by_addr(other.Servers);
  if (mine.size() != theirs.size()) return false;
  // An address absent from the other side is compared with this default Server.
  const Server zero;
  for (const auto& [addr, s] : mine) {
    auto it = theirs.find(addr);
    if (!s->Equal(it == theirs.end() ? zero : *it->second)) return false;
  }
  return true;
}

namespace {

bool Any(const Servers& list, std::initializer_list<ServerKind> kinds) {
  return std::any_of(list.begin(), list.end(), [&](const Server& s) {
    return std::find(kinds.begin(), kinds.end(), s.Kind) != kinds.end();
  });
}

bool AnyNamedKind(const Servers& list) {
  // Unknown is left out, so a list holding only servers of that kind counts as having nothing
  // available.
  return Any(list, {ServerKind::Standalone, ServerKind::RSMember, ServerKind::RSPrimary,
                    ServerKind::RSSecondary, ServerKind::RSArbiter, ServerKind::RSGhost,
                    ServerKind::Dravos});
}

bool AvailableFor(const Servers& list, Mode mode) {
  switch (mode) {
    case Mode::PrimaryMode:
      return Any(list, {ServerKind::RSPrimary});
    case Mode::PrimaryPreferredMode:
    case Mode::SecondaryPreferredMode:
    case Mode::NearestMode:
      return Any(list, {ServerKind::RSPrimary, ServerKind::RSSecondary});
    case Mode::SecondaryMode:
      return Any(list, {ServerKind::RSSecondary});
  }
  // Reached only by a mode outside the five, such as 9; then a server of any kind named above is
  // enough.
  return AnyNamedKind(list);
}

Servers OfKind(const Servers& list, ServerKind kind) {
  Servers out;
  for (const Server& s : list) {
    if (s.Kind == kind) out.push_back(s);
  }
  return out;
}

}  // namespace

bool Topology::HasReadableServer(Mode mode) const {
  switch (Kind) {
    case TopologyKind::Single:
    case TopologyKind::Sharded:
      // The mode plays no part here, so a lone standalone also satisfies HasWritableServer.
      return AnyNamedKind(Servers);
    case TopologyKind::ReplicaSetWithPrimary:
      return AvailableFor(Servers, mode);
    case TopologyKind::ReplicaSetNoPrimary:
    case TopologyKind::ReplicaSet:
      // The topology kind outranks the server list: primary mode fails here even if an RSPrimary
      // is listed. Invalid modes must stop here too, because AvailableFor would accept any named
      // kind for them.
      if (mode == Mode::PrimaryMode || !readpref::IsValid(mode)) return false;
      return AvailableFor(Servers, mode);
  }
  return false;
}

namespace {

class Composite : public ServerSelector {
 public:
  explicit Composite(std::vector<SelectorPtr> selectors) : selectors_(std::move(selectors)) {}
  Result<Servers> SelectServer(const Topology& t, const Servers& candidates) const override {
    // With no selectors the candidates come back unchanged. An empty intermediate result does not
    // stop the chain, so a later selector has to accept an empty list.
    Servers current = candidates;
    for (const SelectorPtr& sel : selectors_) {
      Result<Servers> next = sel->SelectServer(t, current);
      if (!next.ok()) return next.status();
      current = std::move(*next);
    }
    return current;
  }

 private:
  std::vector<SelectorPtr> selectors_;
};

class Latency : public ServerSelector {
 public:
  explicit Latency(nanoseconds latency) : latency_(latency) {}
  Result<Servers> SelectServer(const Topology&, const Servers& candidates) const override {
    // A negative window turns the filter off. A lone candidate is kept even without a measurement,
    // since there is nothing to compare it with.
    if (latency_ < nanoseconds(0) || candidates.size() < 2) return candidates;
    std::optional<nanoseconds> fastest;
    for (const Server& s : candidates) {
      if (s.AverageRTTSet && (!fastest.has_value() || s.AverageRTT < *fastest))
        fastest = s.AverageRTT;
    }
    // With no measurement there is no reference point, so all candidates stay eligible.
    if (!fastest.has_value()) return candidates;
    // The window's end saturates rather than wrapping for huge windows.
    nanoseconds end =
        latency_ > nanoseconds::max() - *fastest ? nanoseconds::max() : *fastest + latency_;
    Servers out;
    for (const Server& s : candidates) {
      // Once one candidate is measured, the unmeasured ones drop out. The end is inclusive: with a
      // fastest time of 10 ms and a 15 ms window it is 25 ms, so 24 ms stays and 26 ms goes.
      if (s.AverageRTTSet && s.AverageRTT <= end) out.push_back(s);
    }
    return out;
  }

 private:
  nanoseconds latency_;
};

constexpr nanoseconds kIdleWritePeriod = std::chrono::seconds(10);

// A bound must clear two floors: a fixed 90 s, and the heartbeat interval plus the idle write
// period. With an 81 s heartbeat, 90 s passes the first but fails the second, which needs 91 s.
Status VerifyMaxStaleness(const readpref::ReadPref& rp, const Topology& t) {
  auto [max, set] = rp.MaxStaleness();
  if (!set) return Status::OK();
  if (max < std::chrono::seconds(90)) {
    return NewError(fmt::format("max staleness ({}) must be greater than or equal to 90s",
                                textfmt::FormatDuration(max)));
  }
  if (!t.Servers.empty()) {
    // The interval comes from the topology's first server, not from the candidates; front()
    // depends on the emptiness check above.
    nanoseconds h = t.Servers.front().HeartbeatInterval;
    if (max < h + kIdleWritePeriod) {
      return NewError(fmt::format(
          "max staleness ({}) must be greater than or equal to the heartbeat interval ({}) plus "
          "idle write period ({})",
          textfmt::FormatDuration(max), textfmt::FormatDuration(h),
          textfmt::FormatDuration(kIdleWritePeriod)));
    }
  }
  return Status::OK();
}

Servers EligibleSecondaries(const readpref::ReadPref& rp, const Servers& candidates) {
  Servers secondaries = OfKind(candidates, ServerKind::RSSecondary);
  auto [max, set] = rp.MaxStaleness();
  if (secondaries.empty() || !set) return secondaries;
  Servers out;
  // The primary is looked up among the candidates, so if an earlier selector in a chain removed
  // it, the estimate without a primary is used instead.
  auto primary = std::find_if(candidates.begin(), candidates.end(),
                              [](const Server& s) { return s.Kind == ServerKind::RSPrimary; });
  if (primary != candidates.end()) {
    nanoseconds p_lag = primary->LastUpdateTime - primary->LastWriteTime;
    for (const Server& s : secondaries) {
      // Subtracting the primary's own gap between update and write leaves how far the secondary
      // trails it; the heartbeat interval allows for further drift until the next check. Gaps of
      // 40 s and 5 s with a 10 s heartbeat give 45 s.
      nanoseconds estimate = (s.LastUpdateTime - s.LastWriteTime) - p_lag + s.HeartbeatInterval;
      if (estimate <= max) out.push_back(s);
    }
    return out;
  }
  // Without a primary the newest write among the secondaries is the reference, so the freshest
  // secondary's estimate is just its heartbeat interval.
  auto latest = secondaries.front().LastWriteTime;
  for (const Server& s : secondaries) {
    if (s.LastWriteTime > latest) latest = s.LastWriteTime;
  }
  for (const Server& s : secondaries) {
    nanoseconds estimate = (latest - s.LastWriteTime) + s.HeartbeatInterval;
    if (estimate <= max) out.push_back(s);
  }
  return out;
}

Servers FilterByTags(const Servers& list, const std::vector<tag::Set>& sets) {
  if (sets.empty()) return list;
  // Sets are fallbacks in order of preference, not a union: the first one that matches a server
  // decides, and later sets are not tried.
  for (const tag::Set& set : sets) {
    if (set.empty()) return list;
    Servers matched;
    for (const Server& s : list) {
      if (!s.Tags.empty() && s.Tags.ContainsAll(set.Tags())) matched.push_back(s);
    }
    if (!matched.empty()) return matched;
  }
  return {};
}

Result<Servers> SelectReplicaSet(const readpref::ReadPref& rp, const Topology& t,
                                 const Servers& candidates) {
  // Runs before the mode is looked at, so an unacceptable bound is an error even when a primary
  // could have served the read.
  Status verified = VerifyMaxStaleness(rp, t);
  if (!verified.ok()) return verified;
  const std::vector<tag::Set>& sets = rp.TagSets();
  switch (rp.GetMode()) {
    case Mode::PrimaryMode:
      return OfKind(candidates, ServerKind::RSPrimary);
    case Mode::PrimaryPreferredMode: {
      Servers primaries = OfKind(candidates, ServerKind::RSPrimary);
      // A primary is returned without regard to tags or staleness; both apply only to the
      // fallback.
      if (!primaries.empty()) return primaries;
      return FilterByTags(EligibleSecondaries(rp, candidates), sets);
    }
    case Mode::SecondaryMode:
      return FilterByTags(EligibleSecondaries(rp, candidates), sets);
    case Mode::SecondaryPreferredMode: {
      Servers secondaries = FilterByTags(EligibleSecondaries(rp, candidates), sets);
      // The fallback is decided after filtering, so secondaries that exist but are too stale or
      // wrongly tagged still lead to the primary.
      if (!secondaries.empty()) return secondaries;
      return OfKind(candidates, ServerKind::RSPrimary);
    }
    case Mode::NearestMode: {
      // The primary skips the staleness filter but not the tag filter, so tag sets can exclude it.
      Servers all = OfKind(candidates, ServerKind::RSPrimary);
      Servers secondaries = EligibleSecondaries(rp, candidates);
      all.insert(all.end(), secondaries.begin(), secondaries.end());
      return FilterByTags(all, sets);
    }
  }
  // readpref::New accepts any mode value, so an unsupported one first surfaces here.
  return NewError(fmt::format("unsupported mode: {}", static_cast<unsigned>(rp.GetMode())));
}

Result<Servers> SelectByReadPref(const readpref::ReadPref& rp, const Topology& t,
                                 const Servers& candidates) {
  if (rp.MaxStaleness().second) {
    for (const Server& s : candidates) {
      // Checked for all topology kinds, before the switch. Servers of kind Unknown or without a
      // wire version are skipped; a maximum of 4 is refused and 5 is accepted.
      if (s.Kind != ServerKind::Unknown && s.WireVersion.has_value() && s.WireVersion->Max < 5) {
        return NewError("max staleness is only supported for servers 3.4 or newer");
      }
    }
  }
  switch (t.Kind) {
    case TopologyKind::Single:
      // A direct connection ignores mode and tags.
      return candidates;
    case TopologyKind::ReplicaSetNoPrimary:
    case TopologyKind::ReplicaSetWithPrimary:
      return SelectReplicaSet(rp, t, candidates);
    case TopologyKind::Sharded:
      return OfKind(candidates, ServerKind::Dravos);
    case TopologyKind::ReplicaSet:
      break;
  }
  // A plain ReplicaSet or an unlisted kind gives an empty success, which callers read as nothing
  // suitable yet, not as a failure.
  return Servers{};
}

}  // namespace

SelectorPtr CompositeSelector(std::vector<SelectorPtr> selectors) {
  return std::make_shared<Composite>(std::move(selectors));
}

SelectorPtr LatencySelector(nanoseconds latency) { return std::make_shared<Latency>(latency); }

SelectorPtr ReadPrefSelector(readpref::ReadPref rp) {
  return std::make_shared<ServerSelectorFunc>(
      [rp = std::move(rp)](const Topology& t, const Servers& candidates) {
        return SelectByReadPref(rp, t, candidates);
      });
}

}  // namespace dravo::description
