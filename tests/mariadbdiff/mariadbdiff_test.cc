// The answers of dravosqld over the DravoDB test peer beside MariaDB's over the same
// data: the corpus beside this file (corpus.sql) runs through both with PyMySQL
// (differential.py), with pushdown on and off. A missing peer, MariaDB or client
// library fails the test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/procutil/exec.h"
#include "internal/testmariadb/testmariadb.h"
#include "internal/testpeer/testpeer.h"

namespace dravo::tests {
namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string Root() {
  const char* env = std::getenv("DRAVO_SOURCE_DIR");
  return env != nullptr && *env != '\0' ? env : DRAVO_REPO_ROOT;
}

// dravosqld over the peer with the sample schema, its output and log in `dir`;
// killed at the end.
class Sqld {
 public:
  Sqld(const std::string& dir, const std::string& peer, int port) : dir_(dir) {
    std::vector<std::string> args = {DRAVOSQLD_PATH,
                                     "--dravo-uri=" + peer,
                                     "--schema=" + Root() + "/examples/shop.sorbel",
                                     "--addr=127.0.0.1:" + std::to_string(port),
                                     "--unixSocketPrefix=" + dir,
                                     "--logPath=" + dir + "/sqld.log"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string out = dir + "/sqld.out";
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Sqld() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Waits up to a minute for the log's "waiting for connections".
  bool Ready() const {
    for (int i = 0; i < 600; ++i) {
      if (Read(dir_ + "/sqld.log").find("waiting for connections") != std::string::npos) {
        return true;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string Output() const { return Read(dir_ + "/sqld.out") + Read(dir_ + "/sqld.log"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

TEST(MariaDBDifferentialTest, CorpusGivesMariaDBsAnswers) {
  char tmpl[] = "/tmp/dravo-mariadbdiff-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto peer_dir = testpeer::PeerDir();
  ASSERT_TRUE(peer_dir.ok()) << peer_dir.status().ToString();
  {
    auto peer = testpeer::PeerProcess::Start({"--data", *peer_dir + "/sample-data"});
    ASSERT_TRUE(peer.ok()) << peer.status().ToString();
    auto mariadb = testmariadb::Server::Start(dir);
    ASSERT_TRUE(mariadb.ok()) << mariadb.status().ToString();
    auto free_port = testmariadb::FreeLoopbackPort();
    ASSERT_TRUE(free_port.ok()) << free_port.status().ToString();
    const int port = *free_port;
    Sqld sqld(dir, (*peer)->address(), port);
    ASSERT_TRUE(sqld.Ready()) << sqld.Output();

    const std::string here = Root() + "/tests/mariadbdiff";
    auto run = procutil::RunProgram(
        "/usr/bin/python3",
        {"python3", here + "/differential.py", "--mariadb", std::to_string((*mariadb)->port()),
         "--dravo", std::to_string(port), "--schema", Root() + "/examples/shop.sorbel", "--data",
         *peer_dir + "/sample-data/shop", "--corpus", here + "/corpus.sql", "--report",
         dir + "/report.txt"},
        procutil::RunBounds{std::chrono::minutes(10), size_t{16} << 20});
    std::string report = Read(dir + "/report.txt");
    EXPECT_TRUE(run.ok()) << run.status().ToString() << "\n" << report;
    if (run.ok()) std::cout << report;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dravo::tests
