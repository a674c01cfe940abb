// The topology against the DravoDB test peer: lifecycle, selection time-outs, a live
// three-member replica set with failover, a whole aggregate through a topology made
// from a connection string, and TLS.
#include "dravo-driver/x/dravo/driver/topology/topology.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "dravo-driver/x/dravo/driver/auth/auth.h"
#include "dravo-driver/x/dravo/driver/connstring/connstring.h"
#include "dravo-driver/x/dravo/driver/drivertest/peer.h"
#include "dravo-driver/x/dravo/driver/operation/aggregate.h"
#include "dravo-driver/x/dravo/driver/operation/command.h"
#include "dravo-driver/x/dravo/driver/test_json.h"
#include "dravo-driver/x/dravo/driver/topology/test_util.h"
#include "dravodb/ssl/ssl.h"
#include "openssl/testing/test_pki.h"

namespace dravo::topology {
namespace {

using namespace std::chrono_literals;
using drivertest::PeerProcess;
using testing::Const;

// The duration is captured by value, so the option stays valid after this call returns. Zero sets
// no limit of the topology's own: SelectionTimesOutOrEndsWithTheContext passes 0s and the
// selection ends only when its context does.
Option SelectionTimeout(Duration d) {
  return [d](config& c) {
    c.serverSelectionTimeout = d;
    return Status::OK();
  };
}

// Assigns the whole seed list instead of adding to it, so the topology starts from exactly these
// addresses.
Option Seeds(std::vector<std::string> seeds) {
  return [seeds](config& c) {
    c.seedList = seeds;
    return Status::OK();
  };
}

// Heartbeats run every 300 ms instead of the default ten seconds, so a test sees a role change or
// a lost member quickly. The settings are appended to the options passed in, which keeps those
// added by others.
Option FastHeartbeat() {
  return WithServerOptions([](std::vector<ServerOption> opts) {
    opts.push_back(WithHeartbeatInterval(Const<Duration>(300ms)));
    opts.push_back(WithHeartbeatTimeout(Const<Duration>(2s)));
    return opts;
  });
}

// The callback ignores the connection string handed to it and returns the one parsed from the URI.
// Parsing happens when the callback runs, not here, and since the callback has no Status to
// return, a bad URI is thrown as InternalFault.
Option FromConnString(const std::string& uri) {
  return WithConnString([uri](connstring::ConnString) {
    auto cs = connstring::Parse(uri);
    if (!cs.ok()) throw InternalFault(cs.status().ToString());
    return *cs;
  });
}

// Tag sets are passed on only when there are some, so a mode without tags is built with no tag
// option at all. An invalid combination throws, because the result is used directly as an
// argument.
description::SelectorPtr ReadPref(readpref::Mode mode, std::vector<tag::Set> tags = {}) {
  std::vector<readpref::Option> opts;
  if (!tags.empty()) opts.push_back(readpref::WithTagSets(std::move(tags)));
  auto rp = readpref::New(mode, opts);
  if (!rp.ok()) throw InternalFault(rp.status().ToString());
  return description::ReadPrefSelector(*rp);
}

// Folds success and failure into one string, so that comparing it with an expected address prints
// the selection error when the test fails. "?" stands for a server that is not a SelectedServer.
std::string Selected(const Result<driver::ServerPtr>& r) {
  if (!r.ok()) return "error: " + r.status().ToString();
  auto* s = dynamic_cast<SelectedServer*>(r->get());
  return s == nullptr ? "?" : s->server()->address().String();
}

// Asking for port 0 lets the system choose. All listeners stay open until the last port is read,
// otherwise the same port could be handed out twice; they are destroyed on return, so that the
// peers can bind the ports.
std::vector<int> FreePorts(int n) {
  std::vector<std::unique_ptr<netconn::Listener>> ls;
  std::vector<int> ports;
  for (int i = 0; i < n; ++i) {
    auto l = netconn::Listen("tcp", "127.0.0.1:0");
    if (!l.ok()) throw InternalFault(l.status().ToString());
    const std::string a = (*l)->Addr();
    ports.push_back(std::stoi(a.substr(a.rfind(':') + 1)));
    ls.push_back(std::move(l).value());
  }
  return ports;
}

// Throws instead of using ASSERT, which works only in functions returning void. The caller owns
// the peer and must hold the pointer for as long as the test talks to it.
std::unique_ptr<PeerProcess> StartPeer(std::vector<std::string> args) {
  auto p = PeerProcess::Start(args);
  if (!p.ok()) throw InternalFault("peer: " + p.status().ToString());
  return std::move(p).value();
}

TEST(TopologyTest, LifecycleErrors) {
  // No server is needed here: Connect only starts the monitoring and succeeds although the seed
  // does not answer.
  auto t = Topology::New({Seeds({"127.0.0.1:1"})});
  ASSERT_TRUE(t.ok());
  EXPECT_EQ((*t)->Disconnect(Context::Background()).ToString(), "topology is closed");
  // Before Connect a selection is refused as closed at once, rather than waiting for its time-out.
  EXPECT_TRUE((*t)->SelectServer(Context::Background(), ReadPref(readpref::Mode::PrimaryMode))
                  .status()
                  .Is(ErrTopologyClosed()));
  ASSERT_TRUE((*t)->Connect().ok());
  EXPECT_EQ((*t)->Connect().ToString(), "topology is connected or connecting");
  ASSERT_TRUE((*t)->Disconnect(Context::Background()).ok());
  // A disconnected topology is back in the state of a new one, so a second Disconnect gives the
  // same error as the one before Connect.
  EXPECT_EQ((*t)->Disconnect(Context::Background()).ToString(), "topology is closed");
}

TEST(TopologyTest, FailedConnectStopsWhatItStartedAndCanBeRetried) {
  // The counter is shared by all copies of the option, so it counts the calls over both servers.
  auto calls = std::make_shared<std::atomic<int>>(0);
  bool fail = true;
  auto t = Topology::New(
      {Seeds({"127.0.0.1:1", "127.0.0.1:2"}), WithServerOptions([calls, &fail](auto opts) {
         opts.push_back([calls, &fail](serverConfig&) {
           // The increment runs on every call, whatever `fail` holds. With two seeds the first
           // call passes and the second returns the error, so Connect fails partway through its
           // servers.
           return ++*calls == 2 && fail ? NewError("no second server") : Status::OK();
         });
         return opts;
       })});
  ASSERT_TRUE(t.ok());
  EXPECT_EQ((*t)->Connect().ToString(), "no second server");
  // The failed Connect must leave the topology closed, not half connected: "topology is closed" is
  // the answer of one that was never started, and only from that state can Connect be called
  // again.
  EXPECT_EQ((*t)->Disconnect(Context::Background()).ToString(), "topology is closed");
  fail = false;
  EXPECT_TRUE((*t)->Connect().ok());
  EXPECT_TRUE((*t)->Disconnect(Context::Background()).ok());
}

// Feeds descriptions to apply() directly instead of waiting for a server to send them. This
// depends on the default heartbeat interval: FastHeartbeat would let failed checks overwrite the
// applied descriptions.
TEST(TopologyTest, StaleTopologyVersionsAndSlowSubscribers) {
  auto t = Topology::New({Seeds({"127.0.0.1:1"})});
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE((*t)->Connect().ok());
  // The first heartbeat fails at once; the next one is ten seconds away.
  for (int i = 0; i < 100 && (*t)->Description().Servers[0].LastError.ok(); ++i) {
    // At most 100 rounds of 20 ms, about two seconds. Going on before the first failure is
    // recorded would let it arrive between the apply() calls below and replace what they stored.
    std::this_thread::sleep_for(20ms);
  }
  auto sub = (*t)->Subscribe();
  ASSERT_TRUE(sub.ok());
  // One process ID for all the descriptions: counters can be ordered only within the same process.
  const primitive::ObjectID pid = primitive::NewObjectID();
  // The session time-out serves as a marker: it shows which of the descriptions apply() gave back.
  auto standalone = [&](int64_t counter, uint32_t minutes) {
    description::Server s;
    s.Addr = address::Address("127.0.0.1:1");
    s.CanonicalAddr = s.Addr;
    s.Kind = description::ServerKind::Standalone;
    s.WireVersion = description::VersionRange{0, 9};
    s.SessionTimeoutMinutes = minutes;
    s.TopologyVersion = description::TopologyVersion{pid, counter};
    return s;
  };
  EXPECT_EQ((*t)->apply(standalone(5, 30)).SessionTimeoutMinutes, 30u);
  // An older counter of the same process is dropped: the stored one comes back.
  EXPECT_EQ((*t)->apply(standalone(4, 10)).SessionTimeoutMinutes, 30u);
  // A standalone as the one seed turns the topology's kind into Single.
  EXPECT_EQ((*t)->Description().Kind, description::TopologyKind::Single);
  // The subscriber that did not read holds only the latest description.
  EXPECT_EQ(sub->Updates->size(), 1u);
  auto latest = sub->Updates->TryReceive();
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->Kind, description::TopologyKind::Single);
  ASSERT_TRUE((*t)->Disconnect(Context::Background()).ok());
  bool closed = false;
  // The one buffered description was read above, so this receive finds the channel empty and can
  // report that it was closed.
  sub->Updates->TryReceive(&closed);
  EXPECT_TRUE(closed);
  // After the disconnect nothing is applied.
  EXPECT_EQ((*t)->apply(standalone(9, 1)).SessionTimeoutMinutes, 1u);
  EXPECT_EQ((*t)->Description().Servers.size(), 0u);
}

TEST(TopologyTest, SelectionTimesOutOrEndsWithTheContext) {
  auto t = Topology::New({Seeds({"127.0.0.1:1"}), SelectionTimeout(300ms), FastHeartbeat()});
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE((*t)->Connect().ok());
  auto r = (*t)->SelectServer(Context::Background(), ReadPref(readpref::Mode::PrimaryMode));
  ASSERT_FALSE(r.ok());
  // The outer error type tells that selection failed, the wrapped one tells why. The two halves of
  // this test differ only in that wrapped cause.
  const auto* sse = r.status().As<ServerSelectionError>();
  ASSERT_NE(sse, nullptr);
  EXPECT_TRUE(sse->Wrapped.Is(ErrServerSelectionTimeout()));
  // rfind with position 0 compares just the start of the text. What follows describes the topology
  // at that moment and is not fixed.
  EXPECT_EQ(r.status().ToString().rfind(
                "server selection error: server selection timeout, current topology: { Type: ", 0),
            0u)
      << r.status().ToString();
  ASSERT_TRUE((*t)->Disconnect(Context::Background()).ok());

  auto u = Topology::New({Seeds({"127.0.0.1:1"}), SelectionTimeout(0s)});
  ASSERT_TRUE(u.ok());
  ASSERT_TRUE((*u)->Connect().ok());
  // With the topology's own limit off, this 300 ms deadline is the only thing that ends the wait,
  // so the wrapped error must be the context's.
  auto [ctx, cancel] = WithTimeout(Context::Background(), 300ms);
  auto s = (*u)->SelectServer(ctx, ReadPref(readpref::Mode::PrimaryMode));
  ASSERT_NE(s.status().As<ServerSelectionError>(), nullptr);
  EXPECT_TRUE(s.status().As<ServerSelectionError>()->Wrapped.Is(ContextDeadlineExceeded()));
  ASSERT_TRUE((*u)->Disconnect(Context::Background()).ok());
}

TEST(TopologyTest, ReplicaSetDiscoverySelectionAndFailover) {
  const std::vector<int> ports = FreePorts(3);
  auto addr = [&](int i) { return "127.0.0.1:" + std::to_string(ports[i]); };
  // Only the two data-bearing members go into this list. The arbiter, member 2, is announced
  // through its own argument.
  const std::string hosts = addr(0) + "," + addr(1);
  // Each member is told the same set name, hosts and arbiter, so whichever one is asked can lead
  // the driver to the others. `extra` adds what differs, such as tags or the primary's address.
  auto member = [&](int i, const std::string& role, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "--port", std::to_string(ports[i]), "--replset", "rs0",    "--replset-hosts",
        hosts,    "--replset-arbiters",     addr(2),     "--role", role};
    args.insert(args.end(), extra.begin(), extra.end());
    return StartPeer(args);
  };
  auto primary = member(0, "primary", {"--tags", "dc:ny"});
  auto secondary = member(1, "secondary", {"--tags", "dc:sf", "--replset-primary", addr(0)});
  auto arbiter = member(2, "arbiter");

  // One seed: the secondary. The rest is discovered.
  auto t = Topology::New({FromConnString("dravodb://" + addr(1) + "/?replicaSet=rs0"),
                          SelectionTimeout(10s), FastHeartbeat()});
  ASSERT_TRUE(t.ok()) << t.status().ToString();
  ASSERT_TRUE((*t)->Connect().ok());
  // The seed is a secondary, so this selection has to wait until its answer has revealed the
  // primary and that one has been checked too. The 10 s limit leaves room for both steps.
  EXPECT_EQ(
      Selected((*t)->SelectServer(Context::Background(), ReadPref(readpref::Mode::PrimaryMode))),
      addr(0));
  EXPECT_EQ(
      Selected((*t)->SelectServer(Context::Background(), ReadPref(readpref::Mode::SecondaryMode))),
      addr(1));
  // Nearest accepts the primary as well as the secondary, so the tags alone decide: dc:ny is
  // carried by member 0 only.
  EXPECT_EQ(Selected((*t)->SelectServer(
                Context::Background(),
                ReadPref(readpref::Mode::NearestMode, tag::NewTagSetsFromMaps({{{"dc", "ny"}}})))),
            addr(0));
  description::Topology d = (*t)->Description();
  EXPECT_EQ(d.Kind, description::TopologyKind::ReplicaSetWithPrimary);
  EXPECT_EQ(d.SetName, "rs0");
  // Three servers from one seed: the arbiter is tracked as well, although no selection above
  // returns it.
  EXPECT_EQ(d.Servers.size(), 3u);

  // No member carries these tags: the selection waits and times out.
  {
    // A topology of its own with a 1 s limit, since the wait is expected to run to its end and
    // would take 10 s on the first one.
    auto short_t = Topology::New({FromConnString("dravodb://" + addr(1) + "/?replicaSet=rs0"),
                                  SelectionTimeout(1s), FastHeartbeat()});
    ASSERT_TRUE((*short_t)->Connect().ok());
    auto r = (*short_t)->SelectServer(
        Context::Background(),
        ReadPref(readpref::Mode::SecondaryMode, tag::NewTagSetsFromMaps({{{"dc", "tokyo"}}})));
    // If a server is selected after all, the failure message names its address.
    ASSERT_NE(r.status().As<ServerSelectionError>(), nullptr) << Selected(r);
    EXPECT_TRUE(r.status().As<ServerSelectionError>()->Wrapped.Is(ErrServerSelectionTimeout()));
    ASSERT_TRUE((*short_t)->Disconnect(Context::Background()).ok());
  }

  // The primary goes away and the secondary comes back as the primary.
  primary.reset();
  // The old secondary must be gone before its replacement starts, because both use port ports[1].
  secondary.reset();
  secondary = member(1, "primary");
  const auto start = std::chrono::steady_clock::now();
  std::string now_primary;
  // Until a heartbeat notices the change, a selection may still return the old primary or fail, so
  // it is repeated. The 15 s are checked between selections only; one selection can itself take up
  // to 10 s.
  while (std::chrono::steady_clock::now() - start < 15s) {
    now_primary =
        Selected((*t)->SelectServer(Context::Background(), ReadPref(readpref::Mode::PrimaryMode)));
    if (now_primary == addr(1)) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(now_primary, addr(1));
  // The member that went away is known to be down.
  for (const auto& s : (*t)->Description().Servers) {
    // Member 0 is still among the hosts the new primary reports, so its entry stays in the list
    // with an error instead of vanishing.
    if (s.Addr.String() == addr(0)) {
      EXPECT_EQ(s.Kind, description::ServerKind::Unknown);
      EXPECT_FALSE(s.LastError.ok());
    }
  }
  ASSERT_TRUE((*t)->Disconnect(Context::Background()).ok());
}

// Two topologies share one peer that demands a login, the first with the right password and the
// second with a wrong one.
TEST(TopologyTest, AggregateThroughATopologyFromAConnectionString) {
  auto dir = drivertest::PeerDir();
  ASSERT_TRUE(dir.ok()) << dir.status().ToString();
  auto peer = StartPeer({"--data", *dir + "/sample-data", "--auth", "app:secret"});
  auto t = Topology::New({FromConnString("dravodb://app:secret@" + peer->address() +
                                         "/admin?appName=topo-test&compressors=zlib")});
  ASSERT_TRUE(t.ok()) << t.status().ToString();
  ASSERT_TRUE((*t)->Connect().ok());
  // The pipeline is written as a document whose keys are the stage positions, here the single
  // stage "0".
  driver::Buffer pipeline = driver::Json(R"({"0": {"$count": "n"}})");
  operation::Aggregate agg{driver::View(pipeline)};
  agg.Collection("orders").Database("shop").Deployment(*t);
  Status s = agg.Execute(Context::Background());
  ASSERT_TRUE(s.ok()) << s.ToString();
  // The cursor is built from the server's reply, so Result comes only after Execute has succeeded.
  auto bc = agg.Result({});
  ASSERT_TRUE(bc.ok()) << bc.status().ToString();
  ASSERT_TRUE((*bc)->Next(Context::Background()));
  std::vector<bsoncore::Document> docs;
  ASSERT_TRUE((*bc)->Batch().Documents(&docs).ok());
  // $count reduces the whole collection to one document, {"n": <count>}.
  ASSERT_EQ(docs.size(), 1u);
  // The count is accepted as a 64-bit or a 32-bit integer, as the width depends on the server.
  EXPECT_GT(docs[0].Lookup("n").AsInt64OK().value_or(docs[0].Lookup("n").Int32()), 0);
  (*bc)->Close(Context::Background()).IgnoreError();
  ASSERT_TRUE((*t)->Disconnect(Context::Background()).ok());

  // Wrong credentials fail the opening, and the selected server is marked unknown.
  auto bad = Topology::New({FromConnString("dravodb://app:wrong@" + peer->address() + "/admin")});
  // Connect succeeds in spite of the wrong password: it does not wait for a login, so the refusal
  // shows up in the first operation.
  ASSERT_TRUE((*bad)->Connect().ok());
  operation::Aggregate agg2{driver::View(pipeline)};
  agg2.Collection("orders").Database("shop").Deployment(*bad);
  Status e = agg2.Execute(Context::Background());
  EXPECT_FALSE(e.ok());
  // The error is a ConnectionError, not a command's error: the login is part of opening the
  // connection, so the aggregate itself was never sent.
  EXPECT_NE(e.As<ConnectionError>(), nullptr) << e.ToString();
  // The failed opening reached its server, which cleared its pool.
  description::Server any;
  // The address is enough for the lookup in FindServer; the other fields keep their defaults.
  any.Addr = address::Address(peer->address());
  auto found = (*bad)->FindServer(any);
  ASSERT_TRUE(found.ok() && *found != nullptr);
  // Clearing a pool raises its generation, so at least 1 means that the failed login did clear it.
  EXPECT_GE((*found)->server()->connectionPool().generation(), 1u);
  ASSERT_TRUE((*bad)->Disconnect(Context::Background()).ok());
}

TEST(TopologyTest, AHungHeartbeatHandshakeIsBoundedByItsTimeout) {
  auto peer = StartPeer({});
  // The admin connection is dialled before the delay is switched on, and separately from the
  // topology, so the fail point can be set without being held up by it.
  auto admin = drivertest::PeerConnection::Dial("127.0.0.1", peer->port());
  ASSERT_TRUE(admin.ok());
  // Each isMaster is answered after 5000 ms, far beyond the 300 ms heartbeat time-out set below.
  driver::Buffer fp = driver::Json(
      R"({"dravoPeerFailPoint": "delay", "mode": "alwaysOn",
          "data": {"commands": ["isMaster"], "blockTimeMS": 5000}})");
  ASSERT_TRUE(
      drivertest::RunCommand(Context::Background(), *admin, "admin", driver::View(fp)).ok());
  auto t = Topology::New({Seeds({peer->address()}), WithServerOptions([](auto opts) {
                            opts.push_back(WithHeartbeatTimeout(Const<Duration>(300ms)));
                            return opts;
                          })});
  ASSERT_TRUE(t.ok());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE((*t)->Connect().ok());
  // The heartbeat's own time-out, not the peer's answer after 5 s, ends the check: a
  // check that waited for the answer would find the server known, without an error.
  while ((*t)->Description().Servers[0].LastError.ok() &&
         std::chrono::steady_clock::now() - start < 60s) {
    std::this_thread::sleep_for(20ms);
  }
  const description::Server s = (*t)->Description().Servers[0];
  EXPECT_EQ(s.Kind, description::ServerKind::Unknown);
  // The handshake text shows where the check ended: while the monitor's connection was being
  // opened, not in a later heartbeat on an open one.
  EXPECT_NE(s.LastError.ToString().find("error occured during connection handshake"),
            std::string::npos)
      << s.LastError.ToString();
  ASSERT_TRUE((*t)->Disconnect(Context::Background()).ok());
}

// A heartbeat that times out while the pool's connections are answered meets a server
// that is slow, not gone: it stays known and selectable, its pool kept.
TEST(TopologyTest, ASlowHeartbeatWhileOperationsAreAnsweredKeepsTheServer) {
  auto peer = StartPeer({});
  auto admin = drivertest::PeerConnection::Dial("127.0.0.1", peer->port());
  ASSERT_TRUE(admin.ok());
  // The monitor's callback runs on another thread, hence the atomic. It is declared before the
  // topology, so it outlives the monitoring that refers to it.
  std::atomic<int> failed{0};
  auto mon = std::make_shared<event::ServerMonitor>();
  mon->ServerHeartbeatFailed = [&](const event::ServerHeartbeatFailedEvent&) { ++failed; };
  auto t = Topology::New({Seeds({peer->address()}), WithServerOptions([mon](auto opts) {
                            opts.push_back(WithHeartbeatTimeout(Const<Duration>(300ms)));
                            opts.push_back(WithHeartbeatInterval(Const<Duration>(500ms)));
                            opts.push_back([mon](serverConfig& c) {
                              c.serverMonitor = mon;
                              return Status::OK();
                            });
                            return opts;
                          })});
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE((*t)->Connect().ok());
  // Selected before the delay is switched on, so the server is already known when its heartbeats
  // begin to fail.
  auto first = (*t)->SelectServer(Context::Background(), ReadPref(readpref::Mode::PrimaryMode));
  ASSERT_TRUE(first.ok()) << first.status().ToString();
  // The baseline for the end of the test: an unchanged generation there means that the pool was
  // not cleared in between.
  const uint64_t generation =
      dynamic_cast<SelectedServer*>(first->get())->server()->connectionPool().generation();
  // Operations keep being answered while every heartbeat is held past its time-out.
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  // A ping about every 20 ms gives the pool's connections a steady flow of answers, which is what
  // tells a slow server from a lost one. Only successful pings are counted.
  std::thread load([&] {
    driver::Buffer ping = driver::Json(R"({"ping": 1})");
    while (!stop.load()) {
      operation::Command op(driver::View(ping));
      op.Database("admin").Deployment(*t);
      if (op.Execute(Context::Background()).ok()) ++answered;
      std::this_thread::sleep_for(20ms);
    }
  });
  // The delay of 2000 ms exceeds the 300 ms time-out but names only the handshake and heartbeat
  // commands, so the pings are answered as before.
  driver::Buffer fp = driver::Json(
      R"({"dravoPeerFailPoint": "delay", "mode": "alwaysOn",
          "data": {"commands": ["isMaster", "hello"], "blockTimeMS": 2000}})");
  ASSERT_TRUE(
      drivertest::RunCommand(Context::Background(), *admin, "admin", driver::View(fp)).ok());
  // The heartbeats held: the monitor's own, then its new connections' handshakes.
  auto heartbeats = [&]() -> size_t {
    driver::Buffer q = driver::Json(R"({"dravoPeerCommandLog": 1, "name": "isMaster"})");
    auto log = drivertest::RunCommand(Context::Background(), *admin, "admin", driver::View(q));
    std::vector<bsoncore::Value> commands;
    if (!log.ok() ||
        !bsoncore::Array(log->View().Lookup("commands").Array()).Values(&commands).ok()) {
      // A failed query counts as zero, so the waiting loop just asks again.
      return 0;
    }
    return commands.size();
  };
  // The log already holds earlier handshakes and heartbeats, so the wait is relative: with 3
  // entries now, it goes on until there are 7.
  const size_t before = heartbeats();
  const auto start = std::chrono::steady_clock::now();
  while (heartbeats() < before + 4 && std::chrono::steady_clock::now() - start < 60s) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GE(heartbeats(), before + 4);
  // Without a reported failure the checks below would prove nothing, as the heartbeats might
  // simply have succeeded.
  EXPECT_GE(failed.load(), 1);
  const description::Server s = (*t)->Description().Servers[0];
  EXPECT_EQ(s.Kind, description::ServerKind::Standalone) << s.LastError.ToString();
  // One second is enough because the server should still be known. Had it been marked unknown, the
  // selection would have to wait for a heartbeat, and those are held.
  auto [ctx, cancel] = WithTimeout(Context::Background(), 1s);
  auto again = (*t)->SelectServer(ctx, ReadPref(readpref::Mode::PrimaryMode));
  cancel();
  EXPECT_TRUE(again.ok()) << again.status().ToString();
  stop.store(true);
  // The thread uses the topology and local variables by reference, so it must end before they go
  // away. Joining also makes the answered count final.
  load.join();
  EXPECT_GT(answered.load(), 0);
  EXPECT_EQ(dynamic_cast<SelectedServer*>(first->get())->server()->connectionPool().generation(),
            generation);
  driver::Buffer off = driver::Json(R"({"dravoPeerFailPoint": "delay", "mode": "off"})");
  ASSERT_TRUE(
      drivertest::RunCommand(Context::Background(), *admin, "admin", driver::View(off)).ok());
  ASSERT_TRUE((*t)->Disconnect(Context::Background()).ok());
}

TEST(TopologyTest, AnAddressEndingInSockIsAUnixSocket) {
  // The process ID keeps test runs on the same machine from sharing a socket file.
  const std::string path = "/tmp/dravo-topology-" + std::to_string(::getpid()) + ".sock";
  auto peer = StartPeer({"--socket", path});
  // Generous: the selection waits for the first heartbeat, which on a loaded machine can
  // take seconds; a working socket answers at once either way.
  auto t = Topology::New({Seeds({path}), SelectionTimeout(30s)});
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE((*t)->Connect().ok());
  auto srv = (*t)->SelectServer(Context::Background(), ReadPref(readpref::Mode::PrimaryMode));
  ASSERT_TRUE(srv.ok()) << srv.status().ToString();
  auto conn = (*srv)->Connection(Context::Background());
  ASSERT_TRUE(conn.ok()) << conn.status().ToString();
  auto* selected = dynamic_cast<SelectedServer*>(srv->get());
  ASSERT_NE(selected, nullptr);
  // The monitor hands a heartbeat's result to the topology, which wakes the selection,
  // before the server keeps it as its own description: right after selection the
  // server's copy may still be the default one for a moment.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (selected->Description().Server.Kind == description::ServerKind::Unknown &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(selected->Description().Server.Kind, description::ServerKind::Standalone);
  // The ID begins with the address the connection was made to, so this prefix shows that it went
  // through the socket path and not through a host and port.
  EXPECT_EQ((*conn)->ID().rfind(path + "[-", 0), 0u) << (*conn)->ID();
  ASSERT_TRUE((*conn)->Close().ok());
  ASSERT_TRUE((*t)->Disconnect(Context::Background()).ok());
}

TEST(TopologyTest, TlsFromTheConnectionString) {
  const auto& pki = openssl::testing::TestPki();
  auto peer =
      StartPeer({"--tls-cert", pki.Path("server.pem"), "--tls-key", pki.Path("server.key")});
  // Builds a new topology for each URI, so no connection or server state carries over from one
  // case to the next. The 3 s selection limit bounds the cases that must fail, since a failed TLS
  // handshake leaves no server to select.
  auto ping = [&](const std::string& uri) {
    auto t = Topology::New({FromConnString(uri), SelectionTimeout(3s), FastHeartbeat()});
    if (!t.ok()) return t.status();
    if (Status s = (*t)->Connect(); !s.ok()) return s;
    driver::Buffer cmd = driver::Json(R"({"ping": 1})");
    operation::Command c(driver::View(cmd));
    c.Database("admin").Deployment(*t);
    // The command's status is kept before the disconnect, whose own result does not matter here.
    Status s = c.Execute(Context::Background());
    (*t)->Disconnect(Context::Background()).IgnoreError();
    return s;
  };
  EXPECT_TRUE(
      ping("dravodb://" + peer->address() + "/?tls=true&tlsCAFile=" + pki.Path("ca.pem")).ok());
  // Without the test CA the server's certificate is not trusted.
  EXPECT_FALSE(ping("dravodb://" + peer->address() + "/?tls=true").ok());
  // tlsInsecure turns off the certificate check, so the connection succeeds without the CA file
  // that the previous case lacked.
  EXPECT_TRUE(ping("dravodb://" + peer->address() + "/?tls=true&tlsInsecure=true").ok());
  // A plain connection to a TLS server does not get through either.
  EXPECT_FALSE(ping("dravodb://" + peer->address() + "/").ok());

  // The server's own TLS settings for the database reach the connections through
  // their dialer.
  dravo::config::Config cfg;
  cfg.dravodb.net.ssl.enabled = true;
  cfg.dravodb.net.ssl.minimum_tls_version = "TLS1_2";
  cfg.dravodb.net.ssl.ca_file = pki.Path("ca.pem");
  auto dial = ssl::SqldDialer(cfg);
  ASSERT_TRUE(dial.ok()) << dial.status().ToString();
  // Neither a connection string nor a TLS option is given here, so the encryption can come from
  // the dialer alone.
  auto t = Topology::New(
      {Seeds({peer->address()}), SelectionTimeout(3s),
       WithServerOptions([dial = *dial](std::vector<ServerOption> opts) {
         // The dialer is a setting of the connection, so it is nested in the server's options. It
         // is captured by value because these callbacks run later, when the topology creates its
         // servers and connections.
         opts.push_back(WithConnectionOptions([dial](std::vector<ConnectionOption> copts) {
           copts.push_back(WithDialer(Const<DialerPtr>(std::make_shared<DialerFunc>(dial))));
           return copts;
         }));
         return opts;
       })});
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE((*t)->Connect().ok());
  driver::Buffer cmd = driver::Json(R"({"ping": 1})");
  operation::Command c(driver::View(cmd));
  c.Database("admin").Deployment(*t);
  EXPECT_TRUE(c.Execute(Context::Background()).ok());
  ASSERT_TRUE((*t)->Disconnect(Context::Background()).ok());
}

// The client-certificate login: the user comes from the certificate's subject, the
// handshake carries the login, and a certificate the server does not know is refused.
TEST(TopologyTest, ClientCertificateLogin) {
  const auto& pki = openssl::testing::TestPki();
  // The peer asks every client for a certificate signed by the test CA and knows one user in
  // $external, whose name is the certificate's full subject.
  auto peer = StartPeer({"--tls-cert", pki.Path("server.pem"), "--tls-key", pki.Path("server.key"),
                         "--tls-ca", pki.Path("ca.pem"), "--tls-client-cert", "required", "--auth",
                         "CN=client,OU=test,O=dravo@$external:unused"});
  // Names no client certificate: each case below appends its own file, or none.
  const std::string base = "dravodb://" + peer->address() +
                           "/?tls=true&tlsCAFile=" + pki.Path("ca.pem") +
                           "&authMechanism=DRAVODB-X509";
  // Success means only that monitoring has started. A refused certificate shows up in the first
  // command, and the caller has to disconnect the topology.
  auto open = [&](const std::string& uri) -> Result<std::shared_ptr<Topology>> {
    auto t = Topology::New({FromConnString(uri), SelectionTimeout(3s), FastHeartbeat()});
    if (!t.ok()) return t.status();
    DRAVO_RETURN_IF_ERROR((*t)->Connect());
    return *t;
  };
  auto run = [](const std::shared_ptr<Topology>& t, const std::string& json) {
    driver::Buffer cmd = driver::Json(json);
    operation::Command c(driver::View(cmd));
    c.Database("admin").Deployment(t);
    Status s = c.Execute(Context::Background());
    // The reply is copied because the command that holds it ends with this function. After a
    // failure the document is empty.
    return std::make_pair(s, s.ok() ? bsoncore::OwnedDocument::CopyOf(c.Result().Bytes())
                                    : bsoncore::OwnedDocument());
  };

  auto t = open(base + "&tlsCertificateKeyFile=" + pki.Path("client_bundle.pem"));
  ASSERT_TRUE(t.ok()) << t.status().ToString();
  // This command needs a login, unlike the bare ping of the TLS test, so its success shows that
  // the certificate was accepted as a user.
  auto [listed, unused] = run(*t, R"({"listDatabases": 1})");
  EXPECT_TRUE(listed.ok()) << listed.ToString();
  // The speculative form in the handshake did the login: no separate command went out.
  auto [logged, log] = run(*t, R"({"dravoPeerCommandLog": 1, "name": "authenticate"})");
  ASSERT_TRUE(logged.ok()) << logged.ToString();
  std::vector<bsoncore::Value> entries;
  ASSERT_TRUE(bsoncore::Array(log.View().Lookup("commands").Array()).Values(&entries).ok());
  EXPECT_EQ(entries.size(), 0u);

  // The command form on a live connection: servers before wire version 5 are told the
  // user, which must be the certificate's subject.
  auto srv = (*t)->SelectServer(Context::Background(), ReadPref(readpref::Mode::PrimaryMode));
  ASSERT_TRUE(srv.ok()) << srv.status().ToString();
  auto conn = (*srv)->Connection(Context::Background());
  ASSERT_TRUE(conn.ok()) << conn.status().ToString();
  // The same wrong user is refused at wire version 4 and accepted at 5, so the cases pin down the
  // version at which the name stops being sent.
  struct Case {
    const char* user;
    int32_t max_wire;
    bool ok;
  } cases[] = {
      {"CN=client,OU=test,O=dravo", 4, true},
      {"CN=someone,OU=test,O=dravo", 4, false},
      {"CN=someone,OU=test,O=dravo", 5, true},  // the user is not sent, the certificate decides
  };
  for (const Case& c : cases) {
    auto a =
        auth::CreateAuthenticator("DRAVODB-X509", auth::Cred{"$external", c.user, "", false, {}});
    ASSERT_TRUE(a.ok());
    auth::Config cfg;
    // The version is set by hand, not taken from the peer, which lets both forms of the command
    // run over the same connection.
    cfg.Description.WireVersion = description::VersionRange{0, c.max_wire};
    cfg.Connection = conn->get();
    Status s = (*a)->Auth(Context::Background(), cfg);
    EXPECT_EQ(s.ok(), c.ok) << c.user << " " << c.max_wire << ": " << s.ToString();
    if (!c.ok) {
      // The prefix shows that the command was sent and refused in the exchange, not stopped
      // earlier in the driver.
      EXPECT_EQ(s.ToString().rfind("round trip error: ", 0), 0u) << s.ToString();
    }
  }
  ASSERT_TRUE((*conn)->Close().ok());
  (*t)->Disconnect(Context::Background()).IgnoreError();

  // A certificate of the right CA whose subject is no user, and one of no trusted CA.
  for (const char* bundle : {"other_bundle.pem", "self_bundle.pem"}) {
    auto bad = open(base + "&tlsCertificateKeyFile=" + pki.Path(bundle));
    // Opening works even with a certificate that will be refused, so a failure here would point to
    // the bundle file or the URI instead.
    ASSERT_TRUE(bad.ok()) << bad.status().ToString();
    auto [refused, none] = run(*bad, R"({"listDatabases": 1})");
    EXPECT_FALSE(refused.ok()) << bundle;
    (*bad)->Disconnect(Context::Background()).IgnoreError();
  }
  // Without any certificate the server refuses the connection.
  auto anon = open(base);
  ASSERT_TRUE(anon.ok()) << anon.status().ToString();
  // Even a ping fails, because the connection itself is not established and no command gets as far
  // as the server.
  EXPECT_FALSE(run(*anon, R"({"ping": 1})").first.ok());
  (*anon)->Disconnect(Context::Background()).IgnoreError();
}

}  // namespace
}  // namespace dravo::topology
