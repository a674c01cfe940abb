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

namespace dravo::httputil {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A one-thread HTTP/1.1 server on 127.0.0.1 that answers each request with what the
// handler returns for its path, then closes the connection.
class TestServer {
 public:
  using Handler = std::function<std::string(const std::string& path)>;

  explicit TestServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 16) != 0) {
      ADD_FAILURE() << "cannot listen";
    }
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestServer() {
    shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
    thread_.join();
    close(listener_);
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int requests() const { return requests_; }

  static std::string Redirect(const std::string& location) {
    return "HTTP/1.1 302 Found\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  static std::string Ok(int code, const std::string& reason, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(code) + " " + reason +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  void Serve() {
    for (;;) {
      int conn = accept(listener_, nullptr, nullptr);
      if (conn < 0) return;
      std::string request;
      char chunk[1024];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        ssize_t n = recv(conn, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        request.append(chunk, static_cast<size_t>(n));
      }
      ++requests_;
      // "GET <path> HTTP/1.1"
      size_t start = request.find(' ') + 1;
      std::string path = request.substr(start, request.find(' ', start) - start);
      std::string response = handler_(path);
      for (size_t sent = 0; sent < response.size();) {
        ssize_t n = send(conn, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(conn);
    }
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> requests_ = 0;
  std::thread thread_;
};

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
  // Listening but never answering: the kernel completes the connection, nobody reads.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  auto start = std::chrono::steady_clock::now();
  Result<Response> got = Get(url, GetOptions{.timeout = std::chrono::milliseconds(300)});
  auto took = std::chrono::steady_clock::now() - start;
  close(listener);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.status().ToString(), "Get \"" + url + "\": no complete response within 300ms");
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(GetTest, MessagesHideUserInformation) {
  TestServer server(Hops);
  std::string url = server.Url("/hops/6");
  url.insert(std::string("http://").size(), "alice:s3cret@");
  Result<Response> got = Get(url);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.status().ToString(), ::testing::Not(HasSubstr("s3cret")));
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
