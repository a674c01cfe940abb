/*
 * Checks the exact JSON of a record and what the uploading tracker sends and logs. Make builds
 * records at a fixed time with fixed versions and latency, so that only the identifier differs
 * between runs. For uploads, Endpoint plays the server on a thread of its own and keeps the
 * request it read, while CapturedLog collects the tracker's log lines in memory. Each upload case
 * then compares both sides: the log text with the outcome, and the request with the expected POST.
 */
#include "evaluator/metrics/record.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "evaluator/plan/explain.h"
#include "log/log.h"
#include "log/test_util.h"
#include "parser/parse.h"

namespace dravo::metrics {
namespace {

using std::chrono::sys_days;

struct CapturedLog {
  std::shared_ptr<log::testing::MemoryWriter> writer =
      std::make_shared<log::testing::MemoryWriter>();
  std::shared_ptr<log::ParentLogger> root;
  CapturedLog() {
    log::LoggerOptions options;
    options.buffer.timer = std::make_shared<log::testing::ManualFlushTimer>();
    options.redirect_fds = {};
    root = std::make_shared<log::ParentLogger>("METRICS", writer, options);
    // The tracker logs at kDev, so the logger is set to that level for its lines to reach the
    // writer.
    root->SetVerbosity(log::kDev);
  }
  std::string Text() {
    // Lines may still sit in the logger's buffer, so they are flushed before the writer is read.
    root->Flush();
    return writer->data();
  }
};

RecordPtr Make(std::string_view sql, std::shared_ptr<evaluator::PlanStats> stats = nullptr) {
  auto stmt = parser::Parse(sql);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and fits only
  // void functions.
  EXPECT_TRUE(stmt.ok()) << sql;
  auto now = sys_days(std::chrono::year(2021) / 12 / 15) + std::chrono::hours(17);
  auto r = NewRecord(*stmt, "4.0", "v2.99.0", stats, 12, now);
  EXPECT_TRUE(r.ok());
  return *r;
}

TEST(RecordTest, JSONForm) {
  auto stats = std::make_shared<evaluator::PlanStats>();
  auto a = std::make_shared<evaluator::ExplainRecord>();
  a->ID = 1;
  a->StageType = "DravoSourceStage";
  auto b = std::make_shared<evaluator::ExplainRecord>();
  b->ID = 2;
  b->StageType = "FilterStage";
  // Only this stage has sources and a failure, so the expected text shows both keys here and
  // neither on stage 1.
  b->Sources = {1};
  b->PushdownFailures.push_back(std::make_shared<evaluator::PushdownFailure>(
      "FilterStage", "a<b & c>d", std::map<std::string, std::string>{}));
  stats->Explain = {a, b};
  RecordPtr r = Make("SELECT 1", stats);
  ASSERT_EQ(r->ID.size(), 36u);
  // Index 14 is the first digit of the third group (8 digits, hyphen, 4 digits, hyphen), which
  // holds the UUID's version.
  EXPECT_EQ(r->ID[14], '4');
  auto j = r->ToJSON();
  ASSERT_TRUE(j.ok());
  // 1701432000000 is 2023-12-01 12:00 UTC: two years after December 2021, on day 1 at noon.
  std::string expected_tail =
      "\"protocol\":1,\"expire_at\":{\"$date\":{\"$numberLong\":\"1701432000000\"}},"
      "\"query\":{\"sql\":\"select 1\",\"meta\":{\"functions\":[],\"joins\":[],\"unions\":[],"
      "\"subqueries\":[]},\"plan\":{\"fully_pushed_down\":false,\"stages\":[{\"id\":1,"
      "\"stage_type\":\"DravoSourceStage\"},{\"id\":2,\"stage_type\":\"FilterStage\","
      "\"sources\":[1],\"pushdown_errors\":[{\"name\":\"FilterStage\",\"reason\":"
      "\"a\\u003cb \\u0026 c\\u003ed\"}]}]},\"execution\":{\"success\":true,\"latency_ms\":12}},"
      "\"variables\":{\"dravodb_version\":\"4.0\",\"dravosqld_version\":\"v2.99.0\"}}";
  // The identifier is random, so it is taken from the record; the rest is compared whole, key
  // order included.
  EXPECT_EQ(*j, "{\"_id\":\"" + r->ID + "\"," + expected_tail);

  RecordPtr counted = Make("SELECT COUNT(*), abs(1) FROM a JOIN b ON a.x = b.x UNION SELECT 1");
  std::string cj = *counted->ToJSON();
  EXPECT_NE(cj.find("{\"name\":\"count\",\"count\":1}"), std::string::npos) << cj;
  EXPECT_NE(cj.find("\"unions\":[{\"kind\":"), std::string::npos) << cj;
}

// A loopback HTTP endpoint that answers every request with `status` (or never).
class Endpoint {
 public:
  explicit Endpoint(std::string status) : status_(std::move(status)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so the system picks a free one, which getsockname
    // reads back below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Listening starts before the thread does, so a client that connects before accept is queued,
    // not refused.
    listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      // One connection is accepted and served, after which the thread ends; each case therefore
      // needs its own Endpoint.
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      size_t cl = req.find("Content-Length: ");
      // 16 is the length of "Content-Length: ", and stoul stops at the line's end.
      size_t want = cl == std::string::npos ? 0 : std::stoul(req.substr(cl + 16));
      // The reads above may have taken in part of the body. With the blank line at offset 150 and
      // 200 bytes read, 200 - 150 - 4 = 46 body bytes are already here.
      size_t have = req.size() - req.find("\r\n\r\n") - 4;
      while (have < want) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
        have += static_cast<size_t>(n);
      }
      {
        // The request is published before the answer is written, so Request works for an endpoint
        // that stays silent too.
        std::lock_guard lock(mu_);
        request_ = req;
        have_request_ = true;
      }
      got_request_.notify_all();
      if (!status_.empty()) {
        // The length of 4 is that of "nope", so the client knows the body is complete without
        // waiting for the close.
        std::string resp = "HTTP/1.1 " + status_ + "\r\nContent-Length: 4\r\n\r\nnope";
        (void)!write(c, resp.data(), resp.size());
      } else {
        while (!stop_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      close(c);
    });
  }
  // The flag ends a silent endpoint's wait and the shutdown wakes a pending accept on Linux; the
  // join comes last, while the members the thread uses still exist.
  ~Endpoint() {
    stop_.store(true);
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/records"; }
  // The request the endpoint read, once it has read one (empty after a minute without).
  std::string Request() {
    std::unique_lock lock(mu_);
    // The predicate covers a request that arrived before the wait began, as well as spurious
    // wake-ups.
    got_request_.wait_for(lock, std::chrono::minutes(1), [this] { return have_request_; });
    return request_;
  }

 private:
  std::mutex mu_;
  std::condition_variable got_request_;
  bool have_request_ = false;
  std::string request_;
  std::string status_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(TrackerTest, LumetUploads) {
  struct Case {
    std::string status;
    std::string log;
  };
  std::vector<Case> cases = {
      {"201 Created", "sent 2 metrics records to lumet"},
      {"200 OK", "unexpected response from lumet: 200 OK nope"},
      {"", "failed to send metrics records to lumet: Post"},
  };
  for (const Case& c : cases) {
    CapturedLog lg;
    // Holds the request text the endpoint read, kept outside the block so that it outlives the
    // endpoint.
    std::string url;
    {
      Endpoint ep(c.status);
      auto tracker = NewLumetTracker(lg.root, ep.URL(), std::chrono::milliseconds(500));
      // An endpoint that never answers is left at the tracker's time-out; a tracker
      // that waited for it would end the test by its own time-out.
      tracker->Track({Make("SELECT 1"), Make("SELECT 2")});
      url = ep.Request();
    }
    EXPECT_NE(lg.Text().find(c.log), std::string::npos) << lg.Text();
    EXPECT_NE(url.find("POST /records"), std::string::npos);
    EXPECT_NE(url.find("Content-Type: application/json"), std::string::npos);
    EXPECT_NE(url.find("[{\"_id\":"), std::string::npos);
  }
}

}  // namespace
}  // namespace dravo::metrics
