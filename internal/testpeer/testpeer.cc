#include "internal/testpeer/testpeer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace dravo::testpeer {

std::string SourceRoot(const char* built_in) {
  if (const char* dir = std::getenv("DRAVO_SOURCE_DIR"); dir != nullptr && *dir != 0) return dir;
  return built_in;
}

std::string PeerScript(const std::string& repo_root) {
  std::string peer;
  if (const char* env = std::getenv("DRAVODB_PEER"); env != nullptr && *env != 0) {
    peer = env;
  } else {
    peer = repo_root + "/../shared/dravodb-peer";
  }
  if (peer.size() < 3 || peer.compare(peer.size() - 3, 3, ".js") != 0) peer += "/peer.js";
  return peer;
}

Result<std::string> PeerDir() {
  std::string script = PeerScript(SourceRoot(DRAVO_REPO_ROOT));
  struct stat st {};
  if (::stat(script.c_str(), &st) != 0) {
    return NewError("the DravoDB test peer is not at " + script + " (set DRAVODB_PEER)");
  }
  return script.substr(0, script.rfind('/'));
}

Result<std::unique_ptr<PeerProcess>> PeerProcess::Start(const std::vector<std::string>& args,
                                                        std::chrono::milliseconds wait) {
  DRAVO_ASSIGN_OR_RETURN(std::string dir, PeerDir());
  int out[2];
  if (::pipe(out) != 0) return NewError("pipe: " + std::string(std::strerror(errno)));
  std::vector<std::string> argv_s = {"node", dir + "/peer.js", "--port", "0"};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return NewError("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execvp("node", argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  pollfd pfd{out[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[256];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  const std::string marker = "listening on 127.0.0.1:";
  size_t at = line.find(marker);
  if (at == std::string::npos) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return NewError("the test peer did not start (is node installed?): " + line);
  }
  int port = std::atoi(line.c_str() + at + marker.size());
  return std::unique_ptr<PeerProcess>(new PeerProcess(pid, port));
}

PeerProcess::~PeerProcess() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

PeerRun Aggregate(const std::string& script, const std::string& data, const std::string& ns,
                  const std::string& pipeline, const std::string& dir) {
  PeerRun r;
  if (access(script.c_str(), R_OK) != 0) {
    r.status = 126;
    r.err = "no test peer at " + script;
    return r;
  }
  std::ofstream(dir + "/in", std::ios::binary) << pipeline;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open((dir + "/in").c_str(), O_RDONLY);
    int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execlp("node", "node", script.c_str(), "--data", data.c_str(), "--aggregate", ns.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(dir + "/out");
  r.err = ReadFile(dir + "/err");
  return r;
}

std::vector<std::string_view> Documents(std::string_view out) {
  std::vector<std::string_view> docs;
  size_t at = 0;
  while (at + 4 <= out.size()) {
    int32_t len = 0;
    std::memcpy(&len, out.data() + at, 4);
    if (len < 5 || at + static_cast<size_t>(len) > out.size()) break;
    docs.push_back(out.substr(at, static_cast<size_t>(len)));
    at += static_cast<size_t>(len);
  }
  return docs;
}

}  // namespace dravo::testpeer
