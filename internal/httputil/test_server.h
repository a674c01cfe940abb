// A loopback HTTP server for tests of HTTP clients. Test code only.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace dravo::httputil {

// A socket listening on 127.0.0.1 at a free port, which it stores in *port. Until
// someone accepts, connections complete in the kernel and are never answered.
inline int ListenLoopback(int* port) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 16) != 0) {
    ADD_FAILURE() << "cannot listen";
  }
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return listener;
}

// A one-thread HTTP/1.1 server on 127.0.0.1 that answers each request with what the
// handler returns for its path, then closes the connection.
class TestServer {
 public:
  using Handler = std::function<std::string(const std::string& path)>;
  // Sees the whole request head ("PUT /x HTTP/1.1\r\nName: value\r\n...").
  using RequestHandler =
      std::function<std::string(const std::string& path, const std::string& head)>;

  explicit TestServer(Handler handler)
      : TestServer(
            RequestHandler([h = std::move(handler)](const std::string& path, const std::string&) {
              return h(path);
            })) {}
  explicit TestServer(RequestHandler handler) : handler_(std::move(handler)) {
    listener_ = ListenLoopback(&port_);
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
      std::string response = handler_(path, request.substr(0, request.find("\r\n\r\n")));
      for (size_t sent = 0; sent < response.size();) {
        ssize_t n = send(conn, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(conn);
    }
  }

  RequestHandler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> requests_ = 0;
  std::thread thread_;
};

}  // namespace dravo::httputil
