/*
 * Checks seed lists and TXT options at two levels. The table-driven tests plug FakeDNS into a
 * Resolver, so they exercise the parsing and validation without a network. The last test starts
 * dnsmasq on a loopback port and goes through NewResolver, which adds the real query, message
 * decoding and priority sorting. Error texts are compared literally, so rewording a message in the
 * driver means changing it here too.
 */
#include "dravo-driver/x/dravo/driver/dns/dns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "dravo-driver/x/dravo/driver/dns/dnsmasq_testing.h"

namespace dravo::dns {
namespace {

// A resolver answering from tables, counting the names it was asked for.
struct FakeDNS {
  // Keyed by the full question, such as "_dravodb._tcp.a.b.c"; a trailing dot in the host makes a
  // different key.
  std::map<std::string, std::vector<SRV>> srv;
  // Keyed by the bare host name, with one string per TXT record.
  std::map<std::string, std::vector<std::string>> txt;
  bool txt_fails = false;
  // Filled by LookupSRV alone; TXT questions are not recorded.
  std::vector<std::string> asked;

  // Both lambdas capture `this`, so the FakeDNS must outlive the Resolver and every copy of it.
  // Changes made to the tables later are seen by resolvers already handed out.
  Resolver resolver() {
    Resolver r;
    r.LookupSRV = [this](
                      std::string_view service, std::string_view protocol,
                      std::string_view name) -> Result<std::pair<std::string, std::vector<SRV>>> {
      std::string q =
          "_" + std::string(service) + "._" + std::string(protocol) + "." + std::string(name);
      asked.push_back(q);
      auto it = srv.find(q);
      if (it == srv.end()) return NewError("lookup " + q + ": no such host");
      return std::make_pair(q + ".", it->second);
    };
    r.LookupTXT = [this](std::string_view name) -> Result<std::vector<std::string>> {
      if (txt_fails) return NewError("lookup " + std::string(name) + ": server misbehaving");
      auto it = txt.find(std::string(name));
      // An unknown name is a success without records, unlike `txt_fails`, which is an error.
      // GetConnectionArgsFromTXT turns both into an empty option list.
      if (it == txt.end()) return std::vector<std::string>{};
      return it->second;
    };
    return r;
  }
};

// Must equal the text of the mismatch error in validateSRVResult.
constexpr const char* kSuffix = "Domain suffix from SRV record not matched input domain";

// Runs every case twice, first leaving bad records out and then stopping at the first one, so one
// table pins both modes.
TEST(SeedList, ChecksEachTargetAgainstTheInputDomain) {
  struct Case {
    std::string host;
    std::vector<SRV> records;
    std::vector<std::string> kept;  // without stopping on errors
    std::string stop_error;         // with stopping; empty when all are valid
  };
  // The rejected targets fail at different checks: "x" has fewer than two labels, "b.c" has fewer
  // labels than "a.b.c", and "x.b.d" differs in its last label. Trailing dots are tried on the
  // target and on the host, and neither may reach the seed text.
  const std::vector<Case> cases = {
      {"a.b.c", {{"x.b.c", 27017}, {"y.z.b.c", 27018}}, {"x.b.c:27017", "y.z.b.c:27018"}, ""},
      {"a.b.c", {{"x.b.d", 1}, {"x.b.c", 2}}, {"x.b.c:2"}, kSuffix},
      {"a.b.c", {{"b.c", 1}}, {}, kSuffix},
      {"a.b.c", {{"x.B.c", 1}}, {}, kSuffix},
      {"a.b.c", {{"x.b.c.", 1}}, {"x.b.c:1"}, ""},
      {"a.b.c.", {{"x.b.c", 1}}, {"x.b.c:1"}, ""},
      {"a.b.c", {{"x", 1}}, {}, "DNS name must contain at least 2 labels"},
      // A host of fewer than three labels is a whole domain: records must lie inside it.
      {"example.com",
       {{"db.example.com", 1}, {"evil.com", 2}, {"xexample.com", 3}},
       {"db.example.com:1"},
       kSuffix},
      {"h", {{"x.h", 1}, {"x.y", 2}}, {"x.h:1"}, kSuffix},
      {"example.com", {{"a.b.example.com.", 7}}, {"a.b.example.com:7"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    FakeDNS dns;
    // The host is appended unchanged, so the "a.b.c." case also shows that the look-up receives
    // the dot.
    dns.srv["_dravodb._tcp." + c.host] = c.records;
    Resolver r = dns.resolver();
    auto kept = r.ParseHosts(c.host, false);
    // Must hold even for cases where no record survives: leaving records out is not an error.
    ASSERT_TRUE(kept.ok()) << kept.status().ToString();
    EXPECT_EQ(*kept, c.kept);
    auto stopped = r.ParseHosts(c.host, true);
    if (c.stop_error.empty()) {
      ASSERT_TRUE(stopped.ok());
      EXPECT_EQ(*stopped, c.kept);
    } else {
      ASSERT_FALSE(stopped.ok());
      EXPECT_EQ(stopped.status().ToString(), c.stop_error);
    }
  }
}

TEST(SeedList, RefusesPortsAndHostLists) {
  FakeDNS dns;
  Resolver r = dns.resolver();
  EXPECT_EQ(r.ParseHosts("a.b.c:27017", true).status().ToString(),
            "URI with srv must not include a port number");
  EXPECT_EQ(r.ParseHosts("a.b.c,d.b.c", true).status().ToString(),
            "URI with SRV must include one and only one hostname");
  // Shows that both refusals above came before any SRV question was sent.
  EXPECT_TRUE(dns.asked.empty());
  // A failed look-up comes back as the resolver reported it.
  EXPECT_EQ(r.ParseHosts("none.b.c", true).status().ToString(),
            "lookup _dravodb._tcp.none.b.c: no such host");
}

TEST(SeedList, ReadsOptionsFromTXT) {
  struct Case {
    std::vector<std::string> records;
    std::vector<std::string> options;
    std::string error;
  };
  // Covers names in mixed case, which are accepted and returned as written, and stray separators,
  // which yield no empty options. One bad piece fails the whole record: "authSource=admin" is not
  // returned when "ssl=true" follows it.
  const std::vector<Case> cases = {
      {{"authSource=admin&replicaSet=rs0"}, {"authSource=admin", "replicaSet=rs0"}, ""},
      {{";authsource=x;;REPLICASET=y&"}, {"authsource=x", "REPLICASET=y"}, ""},
      {{"authSource=admin&ssl=true"}, {}, "Cannot specify option 'ssl' in TXT record"},
      {{"authSource"}, {}, "Invalid TXT record"},
      {{}, {}, ""},
      {{"a=1", "b=2"}, {}, "multiple records from TXT not supported"},
  };
  for (const Case& c : cases) {
    FakeDNS dns;
    dns.txt["a.b.c"] = c.records;
    auto got = dns.resolver().GetConnectionArgsFromTXT("a.b.c");
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.status().ToString();
      EXPECT_EQ(*got, c.options);
    } else {
      EXPECT_EQ(got.status().ToString(), c.error);
    }
  }
  // A failing look-up must look like a host without options, not like an error.
  FakeDNS failing;
  failing.txt_fails = true;
  auto none = failing.resolver().GetConnectionArgsFromTXT("a.b.c");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

using testing::Dnsmasq;

TEST(SeedList, ResolvesThroughARealNameServer) {
  // A machine without dnsmasq fails this test; it is not skipped.
  ASSERT_FALSE(Dnsmasq::Binary().empty()) << "dnsmasq is not installed (scripts/setup.sh)";
  Dnsmasq server;
  // The numbers after each target are port, priority and weight. db0 has priority 1 and the other
  // two have 0, so db0 must come last whatever order the server answers in.
  ASSERT_TRUE(server.Start({
      "--srv-host=_dravodb._tcp.cluster.example.test,db1.example.test,27017,0,5",
      "--srv-host=_dravodb._tcp.cluster.example.test,db2.other.test,27018,0,5",
      "--srv-host=_dravodb._tcp.cluster.example.test,db0.example.test,27019,1,5",
      "--txt-record=cluster.example.test,authSource=admin&replicaSet=rs0",
  }));
  Resolver r = NewResolver({"127.0.0.1", server.port()});
  Result<std::vector<std::string>> seeds = NewError("not asked");
  // Start waits for the TCP listener only, while a look-up normally begins over UDP, so early
  // failures are retried. The pauses add up to at most 100 * 50 ms = 5 s, besides the time the
  // look-ups take; the last error stays in `seeds` for the assertion.
  for (int i = 0; i < 100; ++i) {
    seeds = r.ParseHosts("cluster.example.test", false);
    if (seeds.ok()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(seeds.ok()) << seeds.status().ToString();
  // Lowest priority first; the record outside the domain is left out.
  EXPECT_EQ(*seeds, (std::vector<std::string>{"db1.example.test:27017", "db0.example.test:27019"}));
  // db2 lies outside "example.test", so the strict mode fails wherever that record stands among
  // the answers.
  EXPECT_EQ(r.ParseHosts("cluster.example.test", true).status().ToString(), kSuffix);
  auto txt = r.GetConnectionArgsFromTXT("cluster.example.test");
  ASSERT_TRUE(txt.ok()) << txt.status().ToString();
  EXPECT_EQ(*txt, (std::vector<std::string>{"authSource=admin", "replicaSet=rs0"}));
  auto missing = r.ParseHosts("missing.example.test", true);
  ASSERT_FALSE(missing.ok());
  // Only the prefix is compared, so any reason LookupError gives for the unknown name will pass.
  EXPECT_NE(missing.status().ToString().find("lookup _dravodb._tcp.missing.example.test: "),
            std::string::npos);
}

}  // namespace
}  // namespace dravo::dns
