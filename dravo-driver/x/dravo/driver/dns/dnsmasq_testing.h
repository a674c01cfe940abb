// dnsmasq as a name server for tests of DNS seed lists. Test code only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace dravo::dns::testing {

// dnsmasq on a private loopback port, stopped by its process id.
class Dnsmasq {
 public:
  static std::string Binary() {
    for (const char* p : {"/usr/sbin/dnsmasq", "/usr/bin/dnsmasq", "/sbin/dnsmasq"}) {
      if (::access(p, X_OK) == 0) return p;
    }
    return "";
  }

  // A loopback port free for both UDP and TCP: dnsmasq listens on both, and a
  // port that is free for one may be held by another test's TCP socket.
  static uint16_t FreePort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in addr = Loopback(0);
      socklen_t len = sizeof addr;
      if (::bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          ::getsockname(udp, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(udp);
        continue;
      }
      int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
      const bool both = ::bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(tcp);
      ::close(udp);
      if (both) return ntohs(addr.sin_port);
    }
    return 0;
  }

  // Serves `records` on `port`, or on a free port when it is 0. A running server
  // is stopped first, so a test can change the records under the same port.
  // Returns once dnsmasq accepts on its TCP port; a server that could not bind
  // is started again (on another port when the caller left the choice to us).
  bool Start(const std::vector<std::string>& records, uint16_t port = 0) {
    Stop();
    for (int attempt = 0; attempt < 10; ++attempt) {
      port_ = port != 0 ? port : FreePort();
      if (port_ != 0 && Spawn(records) && WaitServing()) return true;
      Stop();
      ::usleep(200 * 1000);
    }
    return false;
  }

  ~Dnsmasq() { Stop(); }
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  uint16_t port() const { return port_; }

 private:
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
  }

  bool Spawn(const std::vector<std::string>& records) {
    const passwd* pw = ::getpwuid(::geteuid());
    std::vector<std::string> args = {Binary(),
                                     "--keep-in-foreground",
                                     "--conf-file=/dev/null",
                                     "--no-resolv",
                                     "--no-hosts",
                                     "--pid-file=",
                                     "--listen-address=127.0.0.1",
                                     "--bind-interfaces",
                                     "--port=" + std::to_string(port_)};
    if (pw != nullptr) args.push_back(std::string("--user=") + pw->pw_name);
    args.insert(args.end(), records.begin(), records.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  // Up to 5 s for the TCP listener; false as soon as dnsmasq has exited.
  bool WaitServing() {
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr = Loopback(port_);
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      if (up) return true;
      ::usleep(50 * 1000);
    }
    return false;
  }

  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace dravo::dns::testing
