/*
 * Folds server reports, one at a time, into the known picture of the deployment. apply is the way
 * in: it adjusts the session time-out, picks a branch by the topology's kind and then the server's
 * kind, checks wire versions over the whole list and returns a copy of the result. The branches
 * edit Servers, SetName and Kind in place and find servers by address text. The highest set
 * version and election id carry over between calls, so the order of reports matters, and since
 * nothing is locked here, calls must not overlap.
 */
#include "dravo-driver/x/dravo/driver/topology/fsm.h"

#include <algorithm>

#include "dravo-driver/x/dravo/driver/topology/server.h"

namespace dravo::topology {
namespace {

using description::ServerKind;
using description::TopologyKind;

// Strictly greater, with the first differing byte deciding: the ranges are swapped so that the
// test is b < a. Equal ids give false, so a primary may report the same election again.
bool IdGreater(const primitive::ObjectID& a, const primitive::ObjectID& b) {
  return std::lexicographical_compare(b.bytes.begin(), b.bytes.end(), a.bytes.begin(),
                                      a.bytes.end());
}

bool IsZero(const primitive::ObjectID& id) {
  return std::all_of(id.bytes.begin(), id.bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

std::optional<size_t> fsm::findServer(const address::Address& addr) const {
  const std::string want = addr.String();
  for (size_t i = 0; i < Servers.size(); ++i) {
    if (Servers[i].Addr.String() == want) return i;
  }
  return std::nullopt;
}

std::optional<size_t> fsm::findPrimary() const {
  for (size_t i = 0; i < Servers.size(); ++i) {
    if (Servers[i].Kind == ServerKind::RSPrimary) return i;
  }
  return std::nullopt;
}

void fsm::addServer(const address::Address& addr) {
  Servers.push_back(description::NewDefaultServer(address::Address(addr.String())));
}

// i must be a valid index. Later entries move down by one, so indexes found earlier must not be
// used after this.
void fsm::removeServer(size_t i) { Servers.erase(Servers.begin() + static_cast<ptrdiff_t>(i)); }

void fsm::removeServerByAddr(const address::Address& addr) {
  if (auto i = findServer(addr)) removeServer(*i);
}

// Never adds a server: a report for an address that is not in the list changes nothing and gives
// false.
bool fsm::replaceServer(const description::Server& s) {
  auto i = findServer(s.Addr);
  if (!i) return false;
  Servers[*i] = s;
  return true;
}

// Overwrites Kind with one of the two replica set kinds whatever it was, so it belongs only on
// replica set paths.
void fsm::checkIfHasPrimary() {
  Kind = findPrimary() ? TopologyKind::ReplicaSetWithPrimary : TopologyKind::ReplicaSetNoPrimary;
}

description::Topology fsm::snapshot() const {
  description::Topology t;
  t.Servers = Servers;
  t.SetName = SetName;
  t.Kind = Kind;
  t.SessionTimeoutMinutes = SessionTimeoutMinutes;
  t.CompatibilityErr = CompatibilityErr;
  return t;
}

std::pair<description::Topology, description::Server> fsm::apply(const description::Server& s) {
  const uint32_t old_timeout = SessionTimeoutMinutes;
  const std::vector<description::Server> before = Servers;
  CompatibilityErr = Status::OK();
  // Zero means no time-out is known yet, so the lowest among this report and the data-bearing
  // servers is taken: a report of 30 beside servers with 20 and 10 gives 10. A data-bearing server
  // that still has 0 keeps the result at 0.
  if (old_timeout == 0) {
    uint32_t t = s.SessionTimeoutMinutes;
    for (const auto& e : before) {
      if (e.DataBearing() && e.SessionTimeoutMinutes < t) t = e.SessionTimeoutMinutes;
    }
    // Once set, the value only goes down, and only on the word of a data-bearing server: with 30
    // held, a report of 10 gives 10, and a later 30 changes nothing.
    SessionTimeoutMinutes = t;
  } else if (s.DataBearing() && s.SessionTimeoutMinutes < old_timeout) {
    SessionTimeoutMinutes = s.SessionTimeoutMinutes;
  }
  // A server already dropped from the list can still have a report under way; it must not bring
  // itself back.
  if (!findServer(s.Addr)) return {snapshot(), s};

  description::Server reported = s;
  const bool rs_member = s.Kind == ServerKind::RSMember || s.Kind == ServerKind::RSSecondary ||
                         s.Kind == ServerKind::RSArbiter;
  switch (Kind) {
    case TopologyKind::Single:
      if (s.Kind == ServerKind::Standalone || s.Kind == ServerKind::Dravos) {
        if (!SetName.empty()) {
          removeServerByAddr(s.Addr);
        } else {
          replaceServer(s);
        }
      } else if (s.Kind == ServerKind::Unknown) {
        replaceServer(s);
      } else {
        // A direct connection keeps its only server even when the set name is wrong, but stores it
        // as a default description, and the caller gets that description back too.
        if (!SetName.empty() && s.SetName != SetName) {
          reported = description::NewDefaultServer(s.Addr);
        }
        replaceServer(reported);
      }
      break;
    case TopologyKind::ReplicaSetNoPrimary:
      if (s.Kind == ServerKind::Unknown || s.Kind == ServerKind::RSGhost) {
        replaceServer(s);
      } else if (s.Kind == ServerKind::Standalone || s.Kind == ServerKind::Dravos) {
        removeServerByAddr(s.Addr);
      } else if (s.Kind == ServerKind::RSPrimary) {
        updateRSFromPrimary(s);
      } else if (rs_member) {
        updateRSWithoutPrimary(s);
      }
      break;
    case TopologyKind::ReplicaSetWithPrimary:
      if (s.Kind == ServerKind::Unknown || s.Kind == ServerKind::RSGhost) {
        replaceServer(s);
        // The server that became unknown may have been the primary, so the kind has to be worked
        // out again.
        checkIfHasPrimary();
      } else if (s.Kind == ServerKind::Standalone || s.Kind == ServerKind::Dravos) {
        removeServerByAddr(s.Addr);
        checkIfHasPrimary();
      } else if (s.Kind == ServerKind::RSPrimary) {
        updateRSFromPrimary(s);
      } else if (rs_member) {
        updateRSWithPrimaryFromMember(s);
      }
      break;
    case TopologyKind::Sharded:
      if (s.Kind == ServerKind::Unknown || s.Kind == ServerKind::Dravos) {
        replaceServer(s);
      } else {
        removeServerByAddr(s.Addr);
      }
      break;
    default:  // Unknown
      if (s.Kind == ServerKind::Unknown || s.Kind == ServerKind::RSGhost) {
        replaceServer(s);
      } else if (s.Kind == ServerKind::Standalone) {
        updateUnknownWithStandalone(s);
      } else if (s.Kind == ServerKind::RSPrimary) {
        updateRSFromPrimary(s);
      } else if (s.Kind == ServerKind::Dravos) {
        Kind = TopologyKind::Sharded;
        replaceServer(s);
      } else if (rs_member) {
        // Set before the update, so the topology stays a replica set even if the update removes
        // this server.
        Kind = TopologyKind::ReplicaSetNoPrimary;
        updateRSWithoutPrimary(s);
      }
      break;
  }

  // Looks at the whole list, not just the reporting server, so one incompatible server keeps the
  // error set while others report. Servers that have not given a wire version are skipped.
  for (const auto& e : Servers) {
    if (!e.WireVersion) continue;
    if (e.WireVersion->Max < SupportedWireVersions.Min) {
      CompatibilityErr = NewError("server at " + e.Addr.String() + " reports wire version " +
                                  std::to_string(e.WireVersion->Max) +
                                  ", but this version of the driver requires at " + "least " +
                                  std::to_string(SupportedWireVersions.Min) + " (DravoDB 2.6)");
      return {snapshot(), s};
    }
    if (e.WireVersion->Min > SupportedWireVersions.Max) {
      CompatibilityErr = NewError("server at " + e.Addr.String() + " requires wire version " +
                                  std::to_string(e.WireVersion->Min) +
                                  ", but this version of the driver only supports up to " +
                                  std::to_string(SupportedWireVersions.Max));
      return {snapshot(), s};
    }
  }
  return {snapshot(), reported};
}

void fsm::updateUnknownWithStandalone(const description::Server& s) {
  // A standalone cannot be one of several servers, so with more than one in the list it is dropped
  // and the kind stays open.
  if (Servers.size() > 1) {
    removeServerByAddr(s.Addr);
    return;
  }
  Kind = TopologyKind::Single;
  replaceServer(s);
}

void fsm::updateRSWithoutPrimary(const description::Server& s) {
  if (SetName.empty()) {
    SetName = s.SetName;
  } else if (SetName != s.SetName) {
    removeServerByAddr(s.Addr);
    return;
  }
  // Members are added before the address check below, so a server reached under another name still
  // contributes its member list before its own entry is removed.
  for (const auto& m : s.Members) {
    if (!findServer(m)) addServer(m);
  }
  if (s.Addr.String() != s.CanonicalAddr.String()) {
    removeServerByAddr(s.Addr);
    return;
  }
  replaceServer(s);
}

void fsm::updateRSWithPrimaryFromMember(const description::Server& s) {
  if (s.SetName != SetName || s.Addr.String() != s.CanonicalAddr.String()) {
    removeServerByAddr(s.Addr);
    checkIfHasPrimary();
    return;
  }
  replaceServer(s);
  // The reporting member may itself have been the primary until now, in which case replacing its
  // entry leaves the set without one.
  if (!findPrimary()) Kind = TopologyKind::ReplicaSetNoPrimary;
}

void fsm::updateRSFromPrimary(const description::Server& s) {
  if (SetName.empty()) {
    SetName = s.SetName;
  } else if (SetName != s.SetName) {
    removeServerByAddr(s.Addr);
    checkIfHasPrimary();
    return;
  }
  if (s.SetVersion != 0 && !IsZero(s.ElectionID)) {
    // Either value being older is enough to refuse the claim: with a highest set version of 5, a
    // report with 4 is stale whatever its election id. The server stays in the list with an error,
    // and the stored maxima do not change.
    if (maxSetVersion > s.SetVersion || IdGreater(maxElectionID, s.ElectionID)) {
      replaceServer(description::NewServerFromError(
          s.Addr, NewError("was a primary, but its set version or election id is stale")));
      checkIfHasPrimary();
      return;
    }
    maxElectionID = s.ElectionID;
  }
  if (s.SetVersion > maxSetVersion) maxSetVersion = s.SetVersion;
  // The old primary is demoted before the new one is stored, so the list never holds two. If both
  // are the same server, the next step overwrites the error entry.
  if (auto p = findPrimary()) {
    Servers[*p] = description::NewServerFromError(
        Servers[*p].Addr, NewError("was a primary, but a new primary was discovered"));
  }
  replaceServer(s);
  // Runs from the end because each removal shifts the entries after it. The primary's list is
  // decisive: even the primary goes if its address is not among its members, and the final check
  // then finds no primary.
  for (size_t i = Servers.size(); i-- > 0;) {
    const std::string a = Servers[i].Addr.String();
    const bool member = std::any_of(s.Members.begin(), s.Members.end(),
                                    [&](const address::Address& m) { return m.String() == a; });
    if (!member) removeServer(i);
  }
  for (const auto& m : s.Members) {
    if (!findServer(m)) addServer(m);
  }
  checkIfHasPrimary();
}

}  // namespace dravo::topology
