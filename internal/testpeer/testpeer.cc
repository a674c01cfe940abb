#include "internal/testpeer/testpeer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
