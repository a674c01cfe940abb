// SRV seed-list polling through dnsmasq: members follow the records as they are
// added, removed or left unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "dravo-driver/x/dravo/driver/dns/dnsmasq_testing.h"
#include "dravo-driver/x/dravo/driver/topology/test_util.h"
#include "dravo-driver/x/dravo/driver/topology/topology.h"

namespace dravo::topology {
namespace {

using namespace std::chrono_literals;
using dns::testing::Dnsmasq;
using testing::Const;

std::vector<std::string> Members(const description::Topology& t) {
  std::vector<std::string> out;
  for (const auto& s : t.Servers) out.push_back(s.Addr.String());
  std::sort(out.begin(), out.end());
  return out;
}

// Waits (at most 10 s) until `done` holds.
template <typename F>
bool WaitFor(F done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

std::vector<std::string> Records(const std::vector<std::pair<std::string, int>>& targets) {
  std::vector<std::string> out;
  for (const auto& [host, port] : targets) {
    out.push_back("--srv-host=_dravodb._tcp.cluster.example.test," + host + "," +
                  std::to_string(port) + ",0,5");
  }
  return out;
}

TEST(DiffHostList, ComparesHostsAsGiven) {
  description::Topology t;
  for (const char* a : {"a.example.test:1", "b.example.test:2"}) {
    t.Servers.push_back(description::NewDefaultServer(address::Address(a)));
  }
  hostListDiff same = diffHostList(t, {"b.example.test:2", "a.example.test:1"});
  EXPECT_TRUE(same.Added.empty() && same.Removed.empty());
  hostListDiff changed =
      diffHostList(t, {"A.example.test:1", "c.example.test:3", "b.example.test:2"});
  EXPECT_EQ(changed.Added, (std::vector<std::string>{"A.example.test:1", "c.example.test:3"}));
  EXPECT_EQ(changed.Removed, std::vector<std::string>{"a.example.test:1"});
}

TEST(SRVPolling, MembersFollowTheRecords) {
  ASSERT_FALSE(Dnsmasq::Binary().empty()) << "dnsmasq is not installed (scripts/setup.sh)";
  Dnsmasq server;
  // The name server logs each query, so the test can tell when the poller has looked.
  const std::string query_log = ::testing::TempDir() + "srv-polling-queries.log";
  std::remove(query_log.c_str());
  std::vector<std::string> logged =
      Records({{"db1.example.test", 27017}, {"db2.example.test", 27018}});
  logged.insert(logged.end(), {"--log-queries", "--log-facility=" + query_log});
  ASSERT_TRUE(server.Start(logged));
  auto lookups = [&] {
    std::ifstream in(query_log);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find("query[SRV] _dravodb._tcp.cluster.example.test") != std::string::npos) ++n;
    }
    return n;
  };
  // Two more look-ups: the poller sends one only after it has applied the one before.
  auto two_more_lookups = [&] {
    const size_t seen = lookups();
    return WaitFor([&] { return lookups() >= seen + 2; });
  };
  const dns::Resolver resolver = dns::NewResolver({"127.0.0.1", server.port()});
  const std::string uri = "dravodb+srv://cluster.example.test/shop?tls=false";
  Result<connstring::ConnString> cs = NewError("not parsed");
  ASSERT_TRUE(WaitFor([&] {
    cs = connstring::ParseWithResolver(uri, resolver);
    return cs.ok();
  })) << cs.status().ToString();

  auto topo = Topology::New({
      WithConnString(Const(*cs)),
      WithURI(Const(uri)),
      WithDNSResolver(Const(std::optional<dns::Resolver>(resolver))),
      WithRescanSRVInterval(Const(Duration(200ms))),
      WithServerOptions(
          Const(std::vector<ServerOption>{WithHeartbeatInterval(Const(Duration(300ms)))})),
  });
  ASSERT_TRUE(topo.ok()) << topo.status().ToString();
  ASSERT_TRUE((*topo)->Connect().ok());
  auto sub = (*topo)->Subscribe();
  ASSERT_TRUE(sub.ok());
  const std::vector<std::string> first = {"db1.example.test:27017", "db2.example.test:27018"};
  EXPECT_EQ(Members((*topo)->Description()), first);

  // Unchanged records: the members stay, and nobody is told of a change.
  ASSERT_TRUE(two_more_lookups()) << lookups();
  EXPECT_EQ(Members((*topo)->Description()), first);
  while (sub->Updates->TryReceive()) {
  }
  ASSERT_TRUE(two_more_lookups()) << lookups();
  for (auto d = sub->Updates->TryReceive(); d; d = sub->Updates->TryReceive()) {
    EXPECT_EQ(Members(*d), first);  // heartbeat failures only, never a membership change
  }

  // A failed look-up switches to the heartbeat interval ...
  server.Stop();
  EXPECT_TRUE(WaitFor([&] { return (*topo)->pollingAtHeartbeatInterval(); }));
  EXPECT_EQ(Members((*topo)->Description()), first);

  // ... and the next good one back, with db2 removed and db3 added.
  ASSERT_TRUE(server.Start(Records({{"db1.example.test", 27017}, {"db3.example.test", 27019}}),
                           server.port()));
  const std::vector<std::string> second = {"db1.example.test:27017", "db3.example.test:27019"};
  EXPECT_TRUE(WaitFor([&] { return Members((*topo)->Description()) == second; }))
      << ::testing::PrintToString(Members((*topo)->Description()));
  EXPECT_TRUE(WaitFor([&] { return !(*topo)->pollingAtHeartbeatInterval(); }));

  EXPECT_TRUE((*topo)->Disconnect(Context::Background()).ok());
}

}  // namespace
}  // namespace dravo::topology
