/*
 * Exercises the selectors and the topology queries on hand-built servers, with no network or real
 * clock. Make builds a server, Pref a read preference, and Addrs reduces a selection to its
 * addresses in order, so most checks compare short string lists. Staleness and latency cases sit
 * on both sides of their limits, and error cases compare the exact message text.
 */
#include "dravo-driver/dravo/description/topology.h"

#include <gtest/gtest.h>

namespace dravo::description {
namespace {

using readpref::Mode;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The wire version range reaches 13, so these servers pass the staleness version check unless a
// test lowers it. The round-trip time stays unset, which makes a server unmeasured until
// SetAverageRTT is called.
Server Make(const char* addr, ServerKind kind, tag::Set tags = {}) {
  Server s;
  s.Addr = addr;
  s.CanonicalAddr = addr;
  s.Kind = kind;
  s.Tags = std::move(tags);
  s.WireVersion = NewVersionRange(0, 13);
  return s;
}

std::vector<std::string> Addrs(const Result<std::vector<Server>>& r) {
  // A failed selection is recorded here and then yields an empty list, so a test that expects no
  // servers cannot pass on an error by mistake.
  EXPECT_TRUE(r.ok()) << r.status().ToString();
  std::vector<std::string> out;
  if (r.ok()) {
    for (const Server& s : *r) out.push_back(s.Addr.Text());
  }
  return out;
}

readpref::ReadPref Pref(Mode m, std::vector<readpref::Option> opts = {}) {
  Result<readpref::ReadPref> rp = readpref::New(m, std::move(opts));
  EXPECT_TRUE(rp.ok()) << rp.status().ToString();
  // After a recorded failure the primary preference lets the test run on instead of dereferencing
  // an error.
  return rp.ok() ? *rp : readpref::Primary();
}

TEST(SelectionTest, LatencyWindow) {
  std::vector<Server> c = {
      Make("a", ServerKind::RSSecondary).SetAverageRTT(milliseconds(24)),
      Make("b", ServerKind::RSSecondary),
      Make("c", ServerKind::RSSecondary).SetAverageRTT(milliseconds(10)),
      Make("d", ServerKind::RSSecondary).SetAverageRTT(milliseconds(26)),
  };
  Topology t;
  SelectorPtr l = LatencySelector(milliseconds(15));
  // The fastest time is 10 ms, so the window ends at 25 ms: 24 ms is inside, 26 ms outside, and
  // the unmeasured "b" is dropped.
  EXPECT_EQ(Addrs(l->SelectServer(t, c)), (std::vector<std::string>{"a", "c"}));
  // A single candidate is returned untouched, measured or not.
  EXPECT_EQ(Addrs(l->SelectServer(t, {c[1]})), (std::vector<std::string>{"b"}));
  EXPECT_EQ(Addrs(l->SelectServer(t, {c[3]})), (std::vector<std::string>{"d"}));
  std::vector<Server> unmeasured = {Make("x", ServerKind::RSSecondary),
                                    Make("y", ServerKind::RSSecondary)};
  EXPECT_EQ(Addrs(l->SelectServer(t, unmeasured)), (std::vector<std::string>{"x", "y"}));
  // A negative window disables the filter, so even the unmeasured server stays.
  EXPECT_EQ(Addrs(LatencySelector(milliseconds(-1))->SelectServer(t, c)).size(), 4u);
  // The largest window must not overflow when added to the fastest time; it keeps all measured
  // servers but still drops "b".
  EXPECT_EQ(Addrs(LatencySelector(std::chrono::nanoseconds::max())->SelectServer(t, c)),
            (std::vector<std::string>{"a", "c", "d"}));
}

TEST(SelectionTest, ReadPreferenceAndTags) {
  tag::Set ny{{"dc", "ny"}};
  Topology rs;
  rs.Kind = TopologyKind::ReplicaSetWithPrimary;
  rs.Servers = {Make("p", ServerKind::RSPrimary),
                Make("s1", ServerKind::RSSecondary, {{"dc", "sf"}}),
                Make("s2", ServerKind::RSSecondary), Make("arb", ServerKind::RSArbiter)};
  const std::vector<Server>& c = rs.Servers;
  auto select = [&](const Topology& t, Mode m, std::vector<tag::Set> sets) {
    std::vector<readpref::Option> opts;
    // The option is added only when there are sets, because New refuses any option, even an empty
    // one, with primary mode.
    if (!sets.empty()) opts.push_back(readpref::WithTagSets(std::move(sets)));
    return Addrs(ReadPrefSelector(Pref(m, std::move(opts)))->SelectServer(t, t.Servers));
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(select(rs, Mode::PrimaryMode, {}), V{"p"});
  // The primary has no tags, yet it is returned, since tags apply only to the secondary fallback.
  EXPECT_EQ(select(rs, Mode::PrimaryPreferredMode, {ny}), V{"p"});
  EXPECT_EQ(select(rs, Mode::SecondaryMode, {}), (V{"s1", "s2"}));
  // s1 carries dc=sf and s2 has no tags, so neither matches.
  EXPECT_EQ(select(rs, Mode::SecondaryMode, {ny}), V{});
  // No secondary carries dc=ny: the untagged primary serves.
  EXPECT_EQ(select(rs, Mode::SecondaryPreferredMode, {ny}), V{"p"});
  // Unlike the two preferred modes, nearest applies the tags to the primary as well, so nothing is
  // left.
  EXPECT_EQ(select(rs, Mode::NearestMode, {ny}), V{});
  EXPECT_EQ(select(rs, Mode::NearestMode, {}), (V{"p", "s1", "s2"}));
  // An empty set after an unmatched one returns the whole list; untagged servers
  // never match a non-empty set.
  EXPECT_EQ(select(rs, Mode::SecondaryMode, {ny, tag::Set{}}), (V{"s1", "s2"}));
  // The first set matches nothing, so the second one decides.
  EXPECT_EQ(select(rs, Mode::NearestMode, {ny, tag::Set{{"dc", "sf"}}}), V{"s1"});

  Topology no_primary = rs;
  no_primary.Kind = TopologyKind::ReplicaSetNoPrimary;
  // c still refers to the servers of rs; only the copy loses its primary and arbiter.
  no_primary.Servers = {c[1], c[2]};
  EXPECT_EQ(select(no_primary, Mode::PrimaryPreferredMode, {}), (V{"s1", "s2"}));
  EXPECT_EQ(select(no_primary, Mode::PrimaryMode, {}), V{});

  Topology unsupported = rs;
  Result<std::vector<Server>> bad =
      ReadPrefSelector(Pref(static_cast<Mode>(0)))->SelectServer(unsupported, c);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().ToString(), "unsupported mode: 0");

  Topology plain = rs;
  plain.Kind = TopologyKind::ReplicaSet;
  // The list holds usable servers, but this topology kind gives an empty success for all five
  // modes.
  for (uint8_t m = 1; m <= 5; ++m) EXPECT_EQ(select(plain, static_cast<Mode>(m), {}), V{});
  Topology single;
  single.Kind = TopologyKind::Single;
  single.Servers = {Make("st", ServerKind::Standalone)};
  // The standalone is returned although secondary mode was asked for.
  EXPECT_EQ(select(single, Mode::SecondaryMode, {}), V{"st"});
  Topology sharded;
  sharded.Kind = TopologyKind::Sharded;
  sharded.Servers = {Make("st", ServerKind::Standalone), Make("r", ServerKind::Dravos)};
  // A sharded topology keeps only servers of kind Dravos, whatever the mode, so the standalone is
  // dropped.
  EXPECT_EQ(select(sharded, Mode::PrimaryMode, {}), V{"r"});
}

TEST(SelectionTest, Staleness) {
  // Secondary mode is used because New refuses a staleness option with primary mode.
  auto stale = [](seconds max) {
    return Pref(Mode::SecondaryMode, {readpref::WithMaxStaleness(max)});
  };
  // A fixed time point keeps the estimates exact and independent of when the test runs.
  const auto t0 = std::chrono::system_clock::time_point(seconds(1000000));
  Server p = Make("p", ServerKind::RSPrimary);
  p.LastUpdateTime = t0;
  p.LastWriteTime = t0 - seconds(2);
  p.HeartbeatInterval = seconds(10);
  Server s = Make("s", ServerKind::RSSecondary);
  s.LastUpdateTime = t0;
  s.LastWriteTime = t0 - seconds(100);
  s.HeartbeatInterval = seconds(10);
  Topology rs;
  rs.Kind = TopologyKind::ReplicaSetWithPrimary;
  rs.Servers = {p, s};
  // Estimate (100 - 2) + 10 = 108 s.
  EXPECT_EQ(Addrs(ReadPrefSelector(stale(seconds(108)))->SelectServer(rs, rs.Servers)),
            std::vector<std::string>{"s"});
  // The bound is inclusive: 108 s accepts the estimate, and one second less rejects it.
  EXPECT_TRUE(Addrs(ReadPrefSelector(stale(seconds(107)))->SelectServer(rs, rs.Servers)).empty());

  // Without a primary the freshest secondary is the reference.
  Server fresh = s;
  fresh.Addr = "f";
  fresh.LastWriteTime = t0 - seconds(5);
  Topology np;
  np.Kind = TopologyKind::ReplicaSetNoPrimary;
  np.Servers = {s, fresh};
  // The reference is the write at t0 - 5 s, so "s" is estimated at (100 - 5) + 10 = 105 s and "f"
  // at 0 + 10 = 10 s.
  EXPECT_EQ(Addrs(ReadPrefSelector(stale(seconds(105)))->SelectServer(np, np.Servers)),
            (std::vector<std::string>{"s", "f"}));
  EXPECT_EQ(Addrs(ReadPrefSelector(stale(seconds(104)))->SelectServer(np, np.Servers)),
            std::vector<std::string>{"f"});

  Result<std::vector<Server>> low =
      ReadPrefSelector(stale(seconds(89)))->SelectServer(rs, rs.Servers);
  EXPECT_EQ(low.status().ToString(), "max staleness (1m29s) must be greater than or equal to 90s");
  // 90 s is the lowest bound accepted. The secondary's 108 s estimate exceeds it, so the selection
  // succeeds with an empty list; only ok() matters here.
  EXPECT_TRUE(ReadPrefSelector(stale(seconds(90)))->SelectServer(rs, rs.Servers).ok());
  Topology slow = rs;
  // Validation reads the interval of the first server, so index 0 is the one to change: 81 + 10 =
  // 91 s is above the 90 s bound.
  slow.Servers[0].HeartbeatInterval = seconds(81);
  EXPECT_EQ(
      ReadPrefSelector(stale(seconds(90)))->SelectServer(slow, slow.Servers).status().ToString(),
      "max staleness (1m30s) must be greater than or equal to the heartbeat interval (1m21s) "
      "plus idle write period (10s)");

  // Old servers refuse staleness in every topology; Unknown ones do not count.
  Server old = Make("o", ServerKind::Standalone);
  // A maximum wire version of 4 is just below the required 5.
  old.WireVersion = NewVersionRange(0, 4);
  Topology single;
  single.Kind = TopologyKind::Single;
  single.Servers = {old};
  EXPECT_EQ(ReadPrefSelector(stale(seconds(120)))
                ->SelectServer(single, single.Servers)
                .status()
                .ToString(),
            "max staleness is only supported for servers 3.4 or newer");
  old.Kind = ServerKind::Unknown;
  // single.Servers still holds the Standalone copy; the version check reads the candidates passed
  // in, so the Unknown one is accepted.
  EXPECT_TRUE(ReadPrefSelector(stale(seconds(120)))->SelectServer(single, {old}).ok());
}

TEST(SelectionTest, Composite) {
  Topology t;
  t.Kind = TopologyKind::Single;
  std::vector<Server> c = {Make("a", ServerKind::Standalone).SetAverageRTT(milliseconds(1)),
                           Make("b", ServerKind::Standalone).SetAverageRTT(milliseconds(100))};
  SelectorPtr both =
      CompositeSelector({ReadPrefSelector(readpref::Primary()), LatencySelector(milliseconds(15))});
  // With kind Single the read preference keeps both servers, then the latency window ends at 1 +
  // 15 = 16 ms and drops "b".
  EXPECT_EQ(Addrs(both->SelectServer(t, c)), std::vector<std::string>{"a"});
  EXPECT_EQ(Addrs(CompositeSelector({})->SelectServer(t, c)).size(), 2u);
  Status fail = NewError("no");
  int later_calls = 0;
  // The lambdas capture fail and later_calls by reference, so both must outlive the selector.
  SelectorPtr failing = CompositeSelector(
      {std::make_shared<ServerSelectorFunc>([&](const Topology&, const std::vector<Server>&) {
         return Result<std::vector<Server>>(fail);
       }),
       std::make_shared<ServerSelectorFunc>([&](const Topology&, const std::vector<Server>& in) {
         ++later_calls;
         return Result<std::vector<Server>>(in);
       })});
  EXPECT_TRUE(failing->SelectServer(t, c).status().Is(fail));
  // The zero count shows that the chain stopped at the error instead of running the second
  // selector.
  EXPECT_EQ(later_calls, 0);
}

TEST(TopologyTest, AvailabilityEqualityPrinting) {
  Topology np;
  np.Kind = TopologyKind::ReplicaSetNoPrimary;
  // A primary is listed on purpose although the kind says there is none, to show that the kind
  // decides.
  np.Servers = {Make("p", ServerKind::RSPrimary), Make("s", ServerKind::RSSecondary)};
  EXPECT_FALSE(np.HasReadableServer(Mode::PrimaryMode));
  EXPECT_FALSE(np.HasWritableServer());
  EXPECT_TRUE(np.HasReadableServer(Mode::SecondaryMode));
  EXPECT_FALSE(np.HasReadableServer(static_cast<Mode>(0)));
  Topology wp = np;
  wp.Kind = TopologyKind::ReplicaSetWithPrimary;
  EXPECT_TRUE(wp.HasWritableServer());
  EXPECT_TRUE(wp.HasReadableServer(static_cast<Mode>(9)));  // any named kind
  Topology single;
  single.Kind = TopologyKind::Single;
  single.Servers = {Make("st", ServerKind::Standalone)};
  // For kind Single any server of a named kind counts as writable, a standalone included.
  EXPECT_TRUE(single.HasWritableServer());
  single.Servers = {Make("u", ServerKind::Unknown)};
  EXPECT_FALSE(single.HasReadableServer(Mode::NearestMode));
  // A default topology has kind 0, which has no readable server.
  EXPECT_FALSE(Topology().HasReadableServer(Mode::NearestMode));

  Topology reordered = wp;
  std::swap(reordered.Servers[0], reordered.Servers[1]);
  // Order, round-trip time and set name all differ from wp, and the topologies must still compare
  // equal.
  reordered.Servers[0] = reordered.Servers[0].SetAverageRTT(milliseconds(3));
  reordered.SetName = "other";
  EXPECT_TRUE(wp.Equal(reordered));
  Topology fewer = wp;
  fewer.Servers.pop_back();
  EXPECT_FALSE(wp.Equal(fewer));
  Topology renamed = wp;
  renamed.Servers[1].Addr = "t";
  // The list keeps its length, so the difference has to be found through the address and not the
  // size check.
  renamed.Servers[1].CanonicalAddr = "t";
  EXPECT_FALSE(wp.Equal(renamed));
  // Both hold the same servers; only the kind differs.
  EXPECT_FALSE(wp.Equal(np));

  Topology one;
  one.Kind = TopologyKind::Single;
  one.Servers = {Make("DB1", ServerKind::Standalone)};
  // The host is printed in lower case with the default port, an unset round-trip time prints as 0,
  // and the separator after the last server is part of the format.
  EXPECT_EQ(one.String(),
            "Type: Single, Servers: [{ Addr: db1:27017, Type: Standalone, Average RTT: 0 }, ]");
  EXPECT_EQ(Topology().String(), "Type: Unknown, Servers: []");
  EXPECT_EQ(String(TopologyKind::ReplicaSetNoPrimary), "ReplicaSetNoPrimary");
}

}  // namespace
}  // namespace dravo::description
