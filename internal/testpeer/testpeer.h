// Test support: finding the DravoDB test peer and running one pipeline on it in its
// offline mode (`node peer.js --data DIR --aggregate DB.COLL`, the pipeline on
// standard input). Tests that use it fail, never skip, when the peer or node is
// missing.
// Thread-safety: each call starts its own process and uses only the files it names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravo::testpeer {

// The repository's root: DRAVO_SOURCE_DIR when set, else `built_in` (the root the
// test was compiled from).
std::string SourceRoot(const char* built_in);

// peer.js: DRAVODB_PEER (the peer's folder or its script) when set, else
// `repo_root`/../shared/dravodb-peer.
std::string PeerScript(const std::string& repo_root);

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
