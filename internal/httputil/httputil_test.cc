#include "internal/httputil/httputil.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "internal/httputil/test_server.h"

namespace dravo::httputil {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// /hops/N redirects N times (relative locations), then answers "arrived".
std::string Hops(const std::string& path) {
  const std::string prefix = "/hops/";
  if (path.rfind(prefix, 0) != 0) return TestServer::Ok(404, "Not Found", "no such page");
  int n = std::stoi(path.substr(prefix.size()));
  if (n == 0) return TestServer::Ok(200, "OK", "arrived");
  return TestServer::Redirect(prefix + std::to_string(n - 1));
}

TEST(CheckRedirectFuncTest, AllowsFiveRedirects) {
  std::vector<Request> via;
  for (int made = 1; made <= 7; ++made) {
    via.push_back(Request{"http://example.invalid/" + std::to_string(made)});
    Status s = CheckRedirectFunc(Request{"http://example.invalid/next"}, via);
    if (made <= 5) {
      EXPECT_TRUE(s.ok()) << made;
    } else {
      EXPECT_EQ(s.ToString(), "too many redirects (5 max)") << made;
    }
  }
}

TEST(GetTest, FollowsFiveRedirects) {
  TestServer server(Hops);
  Result<Response> got = Get(server.Url("/hops/5"));
  ASSERT_TRUE(got.ok()) << got.status().ToString();
  EXPECT_EQ(got->status_code, 200);
  EXPECT_EQ(got->status, "200 OK");
  EXPECT_EQ(got->body, "arrived");
  EXPECT_EQ(server.requests(), 6);
}

TEST(GetTest, SixthRedirectFails) {
  TestServer server(Hops);
  Result<Response> got = Get(server.Url("/hops/6"));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.status().ToString(),
            "Get \"" + server.Url("/hops/0") + "\": too many redirects (5 max)");
  EXPECT_EQ(server.requests(), 6);  // the request after the sixth redirect is never sent
}

TEST(GetTest, ErrorStatusIsAResponse) {
  TestServer server(Hops);
  Result<Response> got = Get(server.Url("/missing"));
  ASSERT_TRUE(got.ok()) << got.status().ToString();
  EXPECT_EQ(got->status_code, 404);
  EXPECT_EQ(got->body, "no such page");
  EXPECT_THAT(got->header, ::testing::Contains(std::make_pair(std::string("Content-Type"),
                                                              std::string("text/plain"))));
}

TEST(GetTest, RedirectToOtherSchemeIsNotFollowed) {
  TestServer server(
      [](const std::string&) { return TestServer::Redirect("file:///etc/hostname"); });
  Result<Response> got = Get(server.Url("/"));
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.status().ToString(), StartsWith("Get \"file:///etc/hostname\": "));
}

TEST(GetTest, RefusedConnectionIsAnError) {
  int port;
  {
    TestServer closed(Hops);
    port = std::stoi(closed.Url("").substr(std::string("http://127.0.0.1:").size()));
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  Result<Response> got = Get(url);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.status().ToString(), StartsWith("Get \"" + url + "\": "));
}

TEST(GetTest, SharedByConcurrentTasks) {
  TestServer server(Hops);
  std::vector<std::thread> tasks;
  std::atomic<int> arrived = 0;
  for (int i = 0; i < 4; ++i) {
    tasks.emplace_back([&] {
      Result<Response> got = Get(server.Url("/hops/2"));
      if (got.ok() && got->body == "arrived") ++arrived;
    });
  }
  for (std::thread& t : tasks) t.join();
  EXPECT_EQ(arrived, 4);
}

TEST(GetTest, BodyPastTheLimitIsRefused) {
  TestServer server(
      [](const std::string&) { return TestServer::Ok(200, "OK", std::string(5000, 'x')); });
  Result<Response> got = Get(server.Url("/"), GetOptions{.max_body_bytes = 4096});
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.status().As<BodyTooLargeError>(), nullptr);
  EXPECT_EQ(got.status().ToString(),
            "Get \"" + server.Url("/") + "\": response body exceeds 4096 bytes");
  Result<Response> fits = Get(server.Url("/"), GetOptions{.max_body_bytes = 5000});
  ASSERT_TRUE(fits.ok()) << fits.status().ToString();
  EXPECT_EQ(fits->body.size(), 5000u);
}

TEST(GetTest, SilentServerTimesOut) {
  int port = 0;
  int listener = ListenLoopback(&port);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  Result<Response> got = Get(url, GetOptions{.timeout = std::chrono::milliseconds(300)});
  close(listener);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.status().ToString(), "Get \"" + url + "\": no complete response within 300ms");
}

TEST(GetTest, MessagesHideUserInformation) {
  TestServer server(Hops);
  std::string url = server.Url("/hops/6");
  url.insert(std::string("http://").size(), "alice:s3cret@");
  Result<Response> got = Get(url);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.status().ToString(), ::testing::Not(HasSubstr("s3cret")));
}

TEST(RequestTest, PutAndHeadersReachTheServer) {
  std::string head;
  TestServer server([&](const std::string&, const std::string& h) {
    head = h;
    return TestServer::Ok(201, "Created", "made");
  });
  GetOptions opts;
  opts.headers = {{"X-One", "1"}, {"X-Two", "two words"}};
  Result<Response> got = Put(server.Url("/thing"), "body", opts);
  ASSERT_TRUE(got.ok()) << got.status().ToString();
  EXPECT_EQ(got->status_code, 201);
  EXPECT_EQ(head.rfind("PUT /thing HTTP/1.1", 0), 0u) << head;
  EXPECT_THAT(head, HasSubstr("\r\nX-One: 1\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nX-Two: two words"));
}

TEST(RequestTest, ContextEndsTheExchange) {
  int port = 0;
  int listener = ListenLoopback(&port);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  {
    // Its deadline, when it comes before the time-out.
    auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::milliseconds(200));
    GetOptions opts;
    opts.timeout = std::chrono::seconds(30);
    opts.context = ctx;
    Result<Response> got = Post(url, "text/plain", "x", opts);
    cancel();
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(EndedByContext(got.status()));
    EXPECT_EQ(got.status().ToString(), "Post \"" + url + "\": context deadline exceeded");
  }
  {
    // Its cancellation, while the server is silent.
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::thread canceller([cancel = cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      cancel();
    });
    GetOptions opts;
    opts.context = ctx;
    Result<Response> got = Get(url, opts);
    canceller.join();
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(EndedByContext(got.status()));
    EXPECT_EQ(got.status().ToString(), "Get \"" + url + "\": context canceled");
  }
  {
    // Its own time-out first: not the context's end.
    auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::seconds(30));
    GetOptions opts;
    opts.timeout = std::chrono::milliseconds(200);
    opts.context = ctx;
    Result<Response> got = Get(url, opts);
    cancel();
    ASSERT_FALSE(got.ok());
    EXPECT_FALSE(EndedByContext(got.status()));
  }
  close(listener);
}

TEST(UserInfoTest, StripAndMask) {
  struct Case {
    std::string url, stripped, masked;
  };
  const Case cases[] = {
      {"http://h/p", "http://h/p", "http://h/p"},
      {"http://u:pw@h:1/p?q=a@b", "http://h:1/p?q=a@b", "http://u:<protected>@h:1/p?q=a@b"},
      {"dravodb://u@h", "dravodb://h", "dravodb://u@h"},
      {"dravodb://u:p@ss/w@h1,h2/db", "dravodb://h1,h2/db", "dravodb://u:<protected>@h1,h2/db"},
      {"no scheme u:p@h", "no scheme u:p@h", "no scheme u:p@h"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripUserInfo(c.url), c.stripped) << c.url;
    EXPECT_EQ(MaskPassword(c.url), c.masked) << c.url;
  }
}

}  // namespace
}  // namespace dravo::httputil
