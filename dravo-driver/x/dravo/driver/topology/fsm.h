// The topology state machine: folds one server description at a time into the
// topology description (membership, kind, primary, wire-version compatibility). A
// primary's member list decides membership; stale primaries are demoted; servers of
// the wrong kind or another replica set are dropped.
//
// Not thread-safe: the topology calls it only while holding its servers lock. The
// descriptions it returns are never changed afterwards.
#pragma once

#include <optional>
#include <utility>

#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/dravo/description/topology.h"

namespace dravo::topology {

struct fsm : description::Topology {
  primitive::ObjectID maxElectionID{};
  uint32_t maxSetVersion = 0;

  // The new topology description and the description the reporting server keeps.
  std::pair<description::Topology, description::Server> apply(const description::Server& s);
  std::optional<size_t> findServer(const address::Address& addr) const;
  // Membership changes from outside the descriptions (SRV polling).
  void removeServerByAddr(const address::Address& addr);
  description::Topology snapshot() const;

 private:
  std::optional<size_t> findPrimary() const;
  void addServer(const address::Address& addr);
  void removeServer(size_t i);
  bool replaceServer(const description::Server& s);
  void checkIfHasPrimary();
  void updateUnknownWithStandalone(const description::Server& s);
  void updateRSWithoutPrimary(const description::Server& s);
  void updateRSWithPrimaryFromMember(const description::Server& s);
  void updateRSFromPrimary(const description::Server& s);
};

}  // namespace dravo::topology
