/*
 * Feeds hand-made server descriptions to the topology state machine and checks the topology and
 * the server entry that come back. Member() stands for one server's report and Seeded() for the
 * starting state; apply() folds the first into the second. The state machine keeps its state
 * between calls, so where a test applies several reports to one fsm, their order is part of the
 * case. No network is involved.
 */
#include "dravo-driver/x/dravo/driver/topology/fsm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::topology {
namespace {

using description::ServerKind;
using description::TopologyKind;

// Addr and CanonicalAddr start out equal, so a report counts as coming from the server's own
// address unless a test changes one of them. The wire range 0 to 9 is one the state machine
// accepts.
description::Server Member(std::string addr, ServerKind kind, std::string set = "rs",
                           std::vector<std::string> members = {}) {
  description::Server s;
  s.Addr = address::Address(addr);
  s.CanonicalAddr = address::Address(addr);
  s.Kind = kind;
  s.SetName = std::move(set);
  for (auto& m : members) s.Members.emplace_back(m);
  s.WireVersion = description::VersionRange{0, 9};
  return s;
}

// Each seed passes through String() first, so the stored address has the form that String() gives,
// the same form Addrs() compares.
fsm Seeded(std::vector<std::string> seeds, TopologyKind kind = TopologyKind{},
           std::string set = "") {
  fsm f;
  f.Kind = kind;
  f.SetName = std::move(set);
  for (auto& a : seeds) {
    f.Servers.push_back(
        description::NewDefaultServer(address::Address(address::Address(a).String())));
  }
  return f;
}

std::vector<std::string> Addrs(const description::Topology& t) {
  std::vector<std::string> out;
  for (const auto& s : t.Servers) out.push_back(s.Addr.String());
  return out;
}

// Only the last byte differs between ids, so Id(2) stands for a later election than Id(1).
primitive::ObjectID Id(uint8_t last) {
  primitive::ObjectID id;
  id.bytes[11] = last;
  return id;
}

TEST(FsmTest, StandaloneWithOneSeedMakesSingleAndWithTwoIsRemoved) {
  fsm one = Seeded({"a:1"});
  auto [t1, r1] = one.apply(Member("a:1", ServerKind::Standalone, ""));
  EXPECT_EQ(t1.Kind, TopologyKind::Single);
  EXPECT_EQ(t1.Servers[0].Kind, ServerKind::Standalone);

  // With two seeds a standalone cannot be the whole deployment: a:1 is dropped, and the kind stays
  // at its default because nothing is known of b:1 yet.
  fsm two = Seeded({"a:1", "b:1"});
  auto [t2, r2] = two.apply(Member("a:1", ServerKind::Standalone, ""));
  EXPECT_EQ(t2.Kind, TopologyKind{});
  EXPECT_EQ(Addrs(t2), std::vector<std::string>{"b:1"});
}

TEST(FsmTest, ReplicaSetDiscoveryPrimaryMembershipAndNewPrimary) {
  fsm f = Seeded({"a:1"});
  // With no primary known, a secondary's member list adds servers: one seed grows to three, in
  // list order.
  auto [t1, r1] = f.apply(Member("a:1", ServerKind::RSSecondary, "rs", {"a:1", "b:1", "c:1"}));
  EXPECT_EQ(t1.Kind, TopologyKind::ReplicaSetNoPrimary);
  EXPECT_EQ(t1.SetName, "rs");
  EXPECT_EQ(Addrs(t1), (std::vector<std::string>{"a:1", "b:1", "c:1"}));

  auto p = Member("a:1", ServerKind::RSPrimary, "rs", {"a:1", "b:1"});
  p.SetVersion = 1;
  p.ElectionID = Id(1);
  // A primary's list also removes: c:1 is missing from it and goes.
  auto [t2, r2] = f.apply(p);
  EXPECT_EQ(t2.Kind, TopologyKind::ReplicaSetWithPrimary);
  EXPECT_EQ(Addrs(t2), (std::vector<std::string>{"a:1", "b:1"}));

  auto q = Member("b:1", ServerKind::RSPrimary, "rs", {"a:1", "b:1"});
  q.SetVersion = 2;
  q.ElectionID = Id(2);
  auto [t3, r3] = f.apply(q);
  EXPECT_EQ(t3.Kind, TopologyKind::ReplicaSetWithPrimary);
  // The replaced primary stays in the list as Unknown, with the reason in LastError, because b:1's
  // member list still names it.
  EXPECT_EQ(t3.Servers[0].Kind, ServerKind::Unknown);
  EXPECT_EQ(t3.Servers[0].LastError.ToString(), "was a primary, but a new primary was discovered");
  EXPECT_EQ(t3.Servers[1].Kind, ServerKind::RSPrimary);

  // The old primary again, with an older election: stale, and no primary remains
  // in its entry.
  auto stale = p;
  // The fsm has by now seen set version 2 with Id(2); this report carries 1 with Id(1) and so
  // loses.
  auto [t4, r4] = f.apply(stale);
  EXPECT_EQ(t4.Servers[0].LastError.ToString(),
            "was a primary, but its set version or election id is stale");
  EXPECT_EQ(t4.Kind, TopologyKind::ReplicaSetWithPrimary);  // b is still primary

  // A primary with set version 0 takes no part in the stale check.
  auto zero = Member("a:1", ServerKind::RSPrimary, "rs", {"a:1", "b:1"});
  auto [t5, r5] = f.apply(zero);
  EXPECT_EQ(t5.Servers[0].Kind, ServerKind::RSPrimary);
  EXPECT_EQ(t5.Servers[1].Kind, ServerKind::Unknown);
}

TEST(FsmTest, DispatchTable) {
  // One report from a:1 is applied to a fresh topology of a:1 and b:1; want_addrs is compared in
  // order.
  struct Case {
    const char* name;
    TopologyKind topo;
    std::string configured_set;
    description::Server in;
    TopologyKind want_kind;
    std::vector<std::string> want_addrs;
  };
  // The report comes from a:1 but calls itself z:1, so a:1 is dropped after the topology has taken
  // on the replica set kind. b:1 stays although the list names only a:1, since no primary has
  // spoken.
  auto other_canonical = Member("a:1", ServerKind::RSSecondary, "rs", {"a:1"});
  other_canonical.CanonicalAddr = address::Address("z:1");
  const std::vector<Case> cases = {
      {"dravos in replica set removed",
       TopologyKind::ReplicaSetNoPrimary,
       "rs",
       Member("a:1", ServerKind::Dravos, ""),
       TopologyKind::ReplicaSetNoPrimary,
       {"b:1"}},
      {"standalone in sharded removed",
       TopologyKind::Sharded,
       "",
       Member("a:1", ServerKind::Standalone, ""),
       TopologyKind::Sharded,
       {"b:1"}},
      {"dravos in unknown makes sharded",
       TopologyKind{},
       "",
       Member("a:1", ServerKind::Dravos, ""),
       TopologyKind::Sharded,
       {"a:1", "b:1"}},
      {"member under another canonical address removed",
       TopologyKind{},
       "",
       other_canonical,
       TopologyKind::ReplicaSetNoPrimary,
       {"b:1"}},
      {"member of another set removed",
       TopologyKind::ReplicaSetNoPrimary,
       "rs",
       Member("a:1", ServerKind::RSSecondary, "other", {"a:1"}),
       TopologyKind::ReplicaSetNoPrimary,
       {"b:1"}},
      {"single keeps any member",
       TopologyKind::Single,
       "",
       Member("a:1", ServerKind::RSArbiter),
       TopologyKind::Single,
       {"a:1", "b:1"}},
  };
  for (const Case& c : cases) {
    fsm f = Seeded({"a:1", "b:1"}, c.topo, c.configured_set);
    auto [t, r] = f.apply(c.in);
    EXPECT_EQ(t.Kind, c.want_kind) << c.name;
    EXPECT_EQ(Addrs(t), c.want_addrs) << c.name;
  }
}

TEST(FsmTest, SingleWithAnotherSetNameKeepsAnEmptyDescription) {
  // The only server of a Single topology is not removed on a set name mismatch; its entry is
  // blanked instead, and the returned server description shows the same.
  fsm f = Seeded({"a:1"}, TopologyKind::Single, "rs");
  auto [t, r] = f.apply(Member("a:1", ServerKind::RSPrimary, "other", {"a:1"}));
  EXPECT_EQ(r.Kind, ServerKind::Unknown);
  EXPECT_TRUE(r.SetName.empty());
  EXPECT_EQ(t.Servers[0].Kind, ServerKind::Unknown);
}

TEST(FsmTest, IncompatibleWireVersionsSetTheCompatibilityError) {
  // One range lies below what the driver supports and one above it. The error belongs to the
  // topology and names the server, while the server itself is still classified as Standalone.
  for (auto range : {description::VersionRange{0, 1}, description::VersionRange{10, 11}}) {
    fsm f = Seeded({"a:1"});
    auto in = Member("a:1", ServerKind::Standalone, "");
    in.WireVersion = range;
    auto [t, r] = f.apply(in);
    EXPECT_FALSE(t.CompatibilityErr.ok());
    EXPECT_NE(t.CompatibilityErr.ToString().find("a:1"), std::string::npos);
    EXPECT_EQ(r.Kind, ServerKind::Standalone);
  }
  fsm f = Seeded({"a:1"});
  auto [t, r] = f.apply(Member("a:1", ServerKind::Standalone, ""));
  EXPECT_TRUE(t.CompatibilityErr.ok());
}

TEST(FsmTest, SessionTimeoutIsTheLowestOfDataBearingServers) {
  // Servers that have not reported do not count, so the first answer is 30. Then min(30, 10) = 10,
  // and 20 from c:1 changes nothing. When c:1 turns into an arbiter with 5 it holds no data, so
  // the lowest of 30 and 10 remains.
  fsm f = Seeded({"a:1", "b:1", "c:1"}, TopologyKind::ReplicaSetNoPrimary, "rs");
  auto with = [](std::string addr, ServerKind k, uint32_t minutes) {
    auto s = Member(addr, k, "rs", {"a:1", "b:1", "c:1"});
    s.SessionTimeoutMinutes = minutes;
    return s;
  };
  EXPECT_EQ(f.apply(with("a:1", ServerKind::RSSecondary, 30)).first.SessionTimeoutMinutes, 30u);
  EXPECT_EQ(f.apply(with("b:1", ServerKind::RSSecondary, 10)).first.SessionTimeoutMinutes, 10u);
  EXPECT_EQ(f.apply(with("c:1", ServerKind::RSSecondary, 20)).first.SessionTimeoutMinutes, 10u);
  EXPECT_EQ(f.apply(with("c:1", ServerKind::RSArbiter, 5)).first.SessionTimeoutMinutes, 10u);
}

}  // namespace
}  // namespace dravo::topology
