// The streaming heartbeat: a server that reports a topology version gets one
// awaitable check and then pushes its descriptions without further requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "dravo-driver/x/dravo/driver/test_json.h"
#include "dravo-driver/x/dravo/driver/topology/server.h"
#include "dravo-driver/x/dravo/driver/topology/test_util.h"
#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"

namespace dravo::topology {
namespace {

using namespace std::chrono_literals;
using driver::Buffer;
using driver::Json;

// memcpy because the field may sit at an address that is not aligned for an int32_t.
int32_t I32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Reads one length-prefixed message, in however many pieces the socket delivers it. The first four
// bytes give the length of the whole message, themselves included, so a length of 16 leaves 12
// bytes for the second loop. False means a failed read or a length outside 16 to 1 << 24, and it
// ends the serving loop of the test.
bool ReadMessage(netconn::Conn& c, Buffer* out) {
  out->assign(4, 0);
  size_t got = 0;
  while (got < 4) {
    netconn::IoResult r = c.Read(std::span<uint8_t>(out->data() + got, 4 - got));
    // Bytes that arrive together with an error still count, so the error matters only while the
    // prefix is incomplete.
    got += r.n;
    if (!r.err.ok() && got < 4) return false;
  }
  const int32_t len = I32(out->data());
  if (len < 16 || len > 1 << 24) return false;
  out->resize(static_cast<size_t>(len));
  while (got < out->size()) {
    netconn::IoResult r = c.Read(std::span<uint8_t>(out->data() + got, out->size() - got));
    got += r.n;
    if (!r.err.ok() && got < out->size()) return false;
  }
  return true;
}

// The processId is the same for every counter, so the client sees one server process whose state
// advances: Hello(2) is newer than Hello(1).
Buffer Hello(int64_t counter) {
  return Json(R"({"ismaster": true, "minWireVersion": 0, "maxWireVersion": 9,
                  "topologyVersion": {"processId": {"$oid": "5f0000000000000000000001"},
                                      "counter": {"$numberLong": ")" +
              std::to_string(counter) + R"("}}, "ok": 1})");
}

Buffer Msg(const Buffer& doc, int32_t response_to, bool more_to_come) {
  Buffer m;
  // This is the position of the length field, not a length; UpdateLength fills the field in once
  // the body is complete.
  const int32_t len =
      wiremessage::AppendHeaderStart(m, 100, response_to, wiremessage::OpCode::OpMsg);
  wiremessage::AppendMsgFlags(m, more_to_come ? wiremessage::MoreToCome : 0);
  wiremessage::AppendMsgSectionType(m, wiremessage::SectionType::SingleDocument);
  m.insert(m.end(), doc.begin(), doc.end());
  bsoncore::UpdateLength(m, len, static_cast<int32_t>(m.size()));
  return m;
}

Buffer Reply(const Buffer& doc, int32_t response_to) {
  Buffer m;
  const int32_t len =
      wiremessage::AppendHeaderStart(m, 100, response_to, wiremessage::OpCode::OpReply);
  const uint8_t fixed[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  m.insert(m.end(), fixed, fixed + sizeof fixed);
  m.insert(m.end(), doc.begin(), doc.end());
  bsoncore::UpdateLength(m, len, static_cast<int32_t>(m.size()));
  return m;
}

void Send(netconn::Conn& c, const Buffer& m) {
  // A write can fail once the client has hung up; the serving loop then ends at its next read.
  c.Write(std::span<const uint8_t>(m)).err.IgnoreError();
}

// The handshake reports counter 1, and the one awaitable request is answered with counters 2, 3
// and 4, 100 ms apart. A client that asked again after each change would send more requests
// carrying a topologyVersion, and the count would exceed 1.
TEST(StreamingHeartbeat, OneAwaitableCheckThenPushedDescriptions) {
  // Declared before the listener because its threads write to them: the listener is destroyed
  // first and joins those threads.
  std::atomic<int> awaitable_requests{0};
  std::atomic<bool> exhaust_allowed{false};
  testing::FakeListener server([&](netconn::ConnPtr c) {
    Buffer req;
    while (ReadMessage(*c, &req)) {
      const int32_t id = I32(req.data() + 4);
      if (I32(req.data() + 12) == 2004) {  // the handshake of a new connection
        Send(*c, Reply(Hello(1), id));
        continue;
      }
      // The document starts at byte 21, after 16 bytes of header, 4 of flags and 1 of section
      // type, the layout that Msg writes too.
      bsoncore::Document body(driver::ByteView(req).subspan(21));
      if (body.Lookup("topologyVersion").Data.empty()) {  // a ping of the round-trip monitor
        Send(*c, Msg(Json(R"({"ok": 1})"), id, false));
        continue;
      }
      ++awaitable_requests;
      exhaust_allowed =
          (static_cast<uint32_t>(I32(req.data() + 16)) & wiremessage::ExhaustAllowed) != 0;
      // The three messages answer the same request id and all set MoreToCome, the last one
      // included, so the client goes on reading instead of sending a new request.
      for (int64_t n = 2; n <= 4; ++n) {
        std::this_thread::sleep_for(100ms);
        Send(*c, Msg(Hello(n), id, true));
      }
      // Then silence: the client keeps listening until it is told to stop.
    }
  });
  std::atomic<int> awaited_successes{0};
  auto mon = std::make_shared<event::ServerMonitor>();
  mon->ServerHeartbeatSucceeded = [&](const event::ServerHeartbeatSucceededEvent& e) {
    if (e.Awaited) ++awaited_successes;
  };
  auto srv =
      Server::ConnectServer(address::Address(server.address()), nullptr, primitive::NewObjectID(),
                            {[mon](serverConfig& c) {
                               c.serverMonitor = mon;
                               return Status::OK();
                             },
                             WithHeartbeatInterval(testing::Const<Duration>(200ms))});
  ASSERT_TRUE(srv.ok()) << srv.status().ToString();
  bool reached = false;
  // Up to 200 polls of 25 ms allow about 5 seconds, against roughly 300 ms of pushes.
  for (int i = 0; i < 200 && !reached; ++i) {
    const auto tv = (*srv)->Description().TopologyVersion;
    reached = tv.has_value() && tv->Counter == 4;
    if (!reached) std::this_thread::sleep_for(25ms);
  }
  EXPECT_TRUE(reached);
  EXPECT_EQ(awaitable_requests.load(), 1);  // the later descriptions came unasked
  EXPECT_TRUE(exhaust_allowed.load());
  EXPECT_GE(awaited_successes.load(), 3);
  EXPECT_TRUE((*srv)->Disconnect(Context::Background()).ok());
}

}  // namespace
}  // namespace dravo::topology
