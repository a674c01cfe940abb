// Test support: finding the DravoDB test peer, starting it as a server, and running
// one pipeline on it in its offline mode (`node peer.js --data DIR --aggregate
// DB.COLL`, the pipeline on standard input). Tests that use it fail, never skip, when
// the peer or node is missing.
// Thread-safety: each call starts its own process and uses only the files it names.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/status/status.h"

namespace dravo::testpeer {

// The repository's root: DRAVO_SOURCE_DIR when set, else `built_in` (the root the
// test was compiled from).
std::string SourceRoot(const char* built_in);

// peer.js: DRAVODB_PEER (the peer's folder or its script) when set, else
// `repo_root`/../shared/dravodb-peer.
std::string PeerScript(const std::string& repo_root);

// The peer's folder: PeerScript of the source root (DRAVO_SOURCE_DIR, else the root
// this library was built from) without the script's name; an error when peer.js is
// missing.
Result<std::string> PeerDir();

// One running peer server, stopped (by its process id) when destroyed.
class PeerProcess {
 public:
  // Starts `node peer.js --port 0` with the extra arguments and waits up to `wait`
  // for its "listening on" line (a large data folder takes longer to load; a loaded
  // machine takes seconds to start node at all).
  static Result<std::unique_ptr<PeerProcess>> Start(
      const std::vector<std::string>& args,
      std::chrono::milliseconds wait = std::chrono::seconds(30));
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  pid_t pid() const { return pid_; }

 private:
  PeerProcess(pid_t pid, int port) : pid_(pid), port_(port) {}
  pid_t pid_;
  int port_;
};

// The whole file, or the empty text when it cannot be read.
std::string ReadFile(const std::string& path);

struct PeerRun {
  // The exit status; 127 when node could not be started, 126 when the script or the
  // run's files are missing.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `pipeline` over the collection `ns` of the data folder `data`, with the files
// in, out and err of the folder `dir`.
PeerRun Aggregate(const std::string& script, const std::string& data, const std::string& ns,
                  const std::string& pipeline, const std::string& dir);

// The documents of a run's output, which is BSON documents one after another; a
// truncated or malformed tail ends the list. The views point into `out`.
std::vector<std::string_view> Documents(std::string_view out);

// True when the run never reached the peer (node, the script or the files missing).
inline bool NotStarted(const PeerRun& r) {
  return r.status == 127 || r.status == 126 || r.status < 0;
}

}  // namespace dravo::testpeer
